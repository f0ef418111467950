// The screen effects' fixed save records ("FCSL", "SHAK", "SMTH", "VIBB"), the face commands
// ("FAMs") and the text history ("TREC" with its "TLIN" lines) on arbitrary bytes. The first byte
// picks the reader; the rest is the block, tried as it stands and once more with its CRCs stamped
// to match, so that mutated fields get past the check. A refused block must leave the caller's
// record as it was (the face list empty, the live history unchanged).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/backlogcontrol/TextHistory.h"
#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "common/windowcontrol/face/AdvFaceWindowSaveData.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/File.h"
#include "platform/base/File.h"

namespace {

// A recognisable pattern in every byte of a record (its padding included), so a refused block
// that wrote into the caller's record shows.
template <typename Record> void FillBytes(Record* record) {
    static_assert(std::is_trivially_copyable_v<Record>);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(record);
    std::fill(bytes, bytes + sizeof(Record), static_cast<unsigned char>(0x5A));
}

template <typename Record, typename Load>
void ReadBlock(const std::string& bytes, const Record& sentinel, Load load) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"block.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return;
    }
    Record record = sentinel;
    if (FAILED(load(&file, &record)) && std::memcmp(&record, &sentinel, sizeof(record)) != 0) {
        std::abort(); // a refused block wrote into the caller's record
    }
}

// The face-command reader on a handle: a refused block leaves no commands.
void ReadFaceBlock(const std::string& bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"fams.bin", bytes);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    AdvFaceWindow::CFaceSaveData data;
    const AdvFaceWindow::SFaceCommand kept{9, 9, 9, 9, 9, 9};
    data.AddCommand(&kept);
    if (FAILED(data.Load(file)) && data.GetCount() != 0) {
        std::abort(); // a refused block left commands behind
    }
    CloseHandle(file);
}

// The history reader on a handle: a refused chunk leaves the live history as it was.
void ReadHistoryBlock(const std::string& bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"trec.bin", bytes);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    CTextRecord history;
    history.SetCapacity(kTextHistoryCapacity);
    history.SetLimit(kTextHistoryPieceLimit);
    const BYTE live[7] = {3, 0, 0, 0, 'l', 'i', 'v'};
    history.AddText(live, 1, 0, nullptr, 0, 0, false, nullptr, 0, 0);
    if (FAILED(history.Read(file)) &&
        (history.GetLineCount() != 1 || history.GetPendingCount() != 1)) {
        std::abort(); // a refused chunk changed the live history
    }
    CloseHandle(file);
}

// Both CRCs of a face block whose count fits the bytes.
void StampFaceCrcs(std::string* bytes) {
    if (bytes->size() < AdvFaceWindow::kFaceSaveHeaderSize + 2) {
        return;
    }
    fuzzsupport::StampCrc(bytes, 0, 8, 8);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
    const size_t count = size_t(b[4]) | size_t(b[5]) << 8 | size_t(b[6]) << 16 | size_t(b[7]) << 24;
    const size_t records = AdvFaceWindow::kFaceSaveHeaderSize;
    if (count <= (bytes->size() - records - 2) / AdvFaceWindow::kFaceCommandSize) {
        const size_t size = count * AdvFaceWindow::kFaceCommandSize;
        fuzzsupport::StampCrc(bytes, records, size, records + size);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const int reader = data[0] % 6;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // The history's header (its lines keep their CRCs as mutated).
    constexpr size_t kHistoryHeaderSize = 16;
    const size_t blockSizes[6] = {FOCUSLINE_BLOCK_SIZE, SHAKE_BLOCK_SIZE,  VIBRATE_BLOCK_SIZE, 0,
                                  SMOOTH_BLOCK_SIZE,    kHistoryHeaderSize};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (reader == 3) {
                StampFaceCrcs(&bytes);
            } else if (bytes.size() >= blockSizes[reader]) {
                const size_t blockSize = blockSizes[reader];
                fuzzsupport::StampCrc(&bytes, 0, blockSize - 2, blockSize - 2);
            } else {
                break;
            }
        }
        if (reader == 0) {
            FocusLineParam sentinel;
            FillBytes(&sentinel);
            ReadBlock(bytes, sentinel,
                      [](IRFile* f, FocusLineParam* p) { return LoadFocusLineState(f, p); });
        } else if (reader == 1) {
            ShakeParams sentinel;
            FillBytes(&sentinel);
            ReadBlock(bytes, sentinel,
                      [](IRFile* f, ShakeParams* p) { return LoadScreenShakeState(f, p); });
        } else if (reader == 2) {
            VibrateParams sentinel;
            FillBytes(&sentinel);
            ReadBlock(bytes, sentinel,
                      [](IRFile* f, VibrateParams* p) { return LoadScreenVibrateState(f, p); });
        } else if (reader == 3) {
            ReadFaceBlock(bytes);
        } else if (reader == 4) {
            SmoothParams sentinel;
            FillBytes(&sentinel);
            ReadBlock(bytes, sentinel,
                      [](IRFile* f, SmoothParams* p) { return LoadScreenSmoothState(f, p); });
        } else {
            ReadHistoryBlock(bytes);
        }
    }
    return 0;
}
