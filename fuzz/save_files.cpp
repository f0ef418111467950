// The readers of the player's save files on arbitrary bytes: the slot's whole check and its
// header and thumbnail reader, the save lists' digest check, and the global save's reader.
// Each input is tried as it stands and once more with its CRCs and digest stamped to match, so
// that mutations of sizes, offsets and lengths get past the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/directgraphics/Surface.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/SaveFile.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/File.h"
#include "lib/app/MD5.h"

namespace {

// The PNG decoder is not the target here: it reads the bytes it is given and nothing more.
HRESULT WritePng(HANDLE, CSSurface*, const RECT*) {
    return E_NOTIMPL;
}
HRESULT ReadPng(CSSurface*, HANDLE file, DWORD byteCount) {
    std::string bytes(byteCount < 4096 ? byteCount : 4096, '\0');
    return ReadSaveBytes(file, bytes.data(), DWORD(bytes.size()), nullptr);
}

void StampCrc(std::string* bytes, size_t from, size_t crcAt) {
    if (crcAt + 2 > bytes->size() || from > crcAt) {
        return;
    }
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(bytes->data()) + from, crcAt - from);
    (*bytes)[crcAt] = static_cast<char>(crc16::StoredHigh(crc));
    (*bytes)[crcAt + 1] = static_cast<char>(crc16::StoredLow(crc));
}

void StampSlot(std::string* bytes) {
    StampCrc(bytes, SAVE_START_SIZE, LOCAL_CONTAINER_SIZE - 2);
    StampCrc(bytes, SLOT_HEADER_CHUNK_OFFSET, SLOT_THUMBNAIL_OFFSET - 2);
    if (bytes->size() >= LOCAL_CONTAINER_SIZE) {
        const size_t table = le::Load32(reinterpret_cast<const BYTE*>(bytes->data()) + 30);
        StampCrc(bytes, table, table + SLOT_TABLE_SIZE - 2);
    }
    if (bytes->size() >= SLOT_DIGEST_SIZE) {
        CMD5 md5;
        md5.Init();
        BYTE digest[16];
        md5.Update(bytes->data(), DWORD(bytes->size() - SLOT_DIGEST_SIZE));
        md5.Final(digest);
        std::memcpy(bytes->data() + bytes->size() - SLOT_DIGEST_SIZE, digest, sizeof(digest));
    }
}

void StampGlobal(std::string* bytes) {
    StampCrc(bytes, SAVE_START_SIZE, GLOBAL_CONTAINER_SIZE - 2);
    size_t at = GLOBAL_CONTAINER_SIZE;
    for (const size_t size : {60, 60, 4, 4, 4, 4, 4}) {
        StampCrc(bytes, at, at + 8 + size);
        at += 8 + size + 2;
    }
    for (int set = 0; set < 2; ++set) {
        StampCrc(bytes, at, at + 8);
        at += 10;
    }
}

void ReadAll(const std::string& bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"save.bin", bytes);
    {
        CRWFile file;
        if (SUCCEEDED(file.Open(path.c_str(), true, false, false))) {
            SLocalSaveLayout layout;
            if (SUCCEEDED(CheckLocalSaveFile(&file, &layout))) {
                UINT64 next = UINT64(layout.containerSize) + SLOT_TABLE_SIZE;
                for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
                    if (layout.offsets[i] != next || next + layout.sizes[i] > layout.length) {
                        std::abort(); // the check let a table through that does not fit
                    }
                    next += layout.sizes[i];
                }
            }
            CSSurface surface;
            SLocalSaveHeader header;
            file.Seek64(0, FILE_BEGIN);
            ReadLocalSaveFile(file.GetHandle(), &header, true, &surface, nullptr);
            if (header.sceneTitle[SLOT_TITLE_CHARS - 1] != 0 ||
                header.comment[SLOT_COMMENT_CHARS - 1] != 0) {
                std::abort(); // texts read back are always terminated
            }
        }
    }
    VerifyLocalSaveFile(path.c_str());
    {
        CRWFile file;
        if (SUCCEEDED(file.Open(path.c_str(), true, false, false))) {
            GlobalSaveRecord record;
            ReadGlobalSaveFile(file.GetHandle(), &record, nullptr, nullptr);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    static const SThumbnailPngCodec codec = {&WritePng, &ReadPng};
    SetThumbnailPngCodec(&codec);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ReadAll(bytes);
    std::string stamped = bytes;
    StampSlot(&stamped);
    if (stamped != bytes) {
        ReadAll(stamped);
    }
    stamped = bytes;
    StampGlobal(&stamped);
    if (stamped != bytes) {
        ReadAll(stamped);
    }
    return 0;
}
