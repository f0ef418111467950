// The compiled scenario reader on arbitrary files: load, then every label of every table
// looked up and sought, the code walked record by record, string parameters read from the
// data block, and the whole file listed back by the assembler's lister.
// Each input is tried as it stands and once more with its five CRCs stamped to match, so
// that mutations of sizes, names and records get past the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/scenariocontrol/ScenarioFile.h"
#include "common/scenariocontrol/ScenarioFormat.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace {

constexpr DWORD kMaxRecordsWalked = 4096;

// Stamps the header, table, code and data CRCs as the reader checks them; false when the
// header's sizes do not describe the bytes there.
bool StampCrcs(std::string* bytes) {
    using namespace scenario;
    const size_t headerEnd = kHeaderSize + kCrcSize;
    if (bytes->size() < headerEnd) {
        return false;
    }
    fuzzsupport::StampCrc(bytes, 0, kHeaderSize, kHeaderSize);
    size_t at = headerEnd;
    for (DWORD t = 0; t < kTableCount; ++t) {
        const DWORD count = fuzzsupport::GetU32(*bytes, kOffTables + 8 * t);
        const DWORD size = fuzzsupport::GetU32(*bytes, kOffTables + 8 * t + 4);
        if (size > bytes->size() - at || bytes->size() - at - size < kCrcSize) {
            return false;
        }
        // The table CRC runs over the entries with lengths and names unscrambled.
        std::string plain = bytes->substr(at, size);
        size_t pos = 0;
        for (DWORD e = 0; e < count && size - pos >= kEntryFixedSize; ++e) {
            const DWORD length = fuzzsupport::GetU32(plain, pos + 4) ^ kScrambleWord;
            for (int i = 0; i < 4; ++i) {
                plain[pos + 4 + i] = char(BYTE(length >> (8 * i)));
            }
            if (length > size - pos - kEntryFixedSize) {
                break;
            }
            for (DWORD i = 0; i < length; ++i) {
                plain[pos + kEntryFixedSize + i] ^= char(kScrambleKey);
            }
            pos += kEntryFixedSize + length;
        }
        const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(plain.data()), pos);
        (*bytes)[at + size] = char(crc16::StoredHigh(crc));
        (*bytes)[at + size + 1] = char(crc16::StoredLow(crc));
        at += size + kCrcSize;
    }
    for (const DWORD off : {kOffCodeSize, kOffDataSize}) {
        const DWORD size = fuzzsupport::GetU32(*bytes, off);
        if (size > bytes->size() - at || bytes->size() - at - size < kCrcSize) {
            return false;
        }
        fuzzsupport::StampCrc(bytes, at, size, at + size);
        at += size + kCrcSize;
    }
    return true;
}

void Walk(const CCdReader3Factor& file) {
    CCdReader31 cursor;
    cursor.Attach(&file);
    std::vector<char> text;

    for (DWORD table = 0; table < 4; ++table) {
        DWORD count = 0;
        const BYTE* const* entries = file.GetTable(table, &count);
        for (DWORD i = 0; i < count && i < 256; ++i) {
            const DWORD length = CCdReader3Factor::GetEntryNameLength(entries[i]);
            const std::u16string name = mirabu::Cp932ToUtf16(std::string_view(
                reinterpret_cast<const char*>(CCdReader3Factor::GetEntryName(entries[i])), length));
            CCdReader3Factor::LookupName(entries, count, name.c_str());
            if (table == 0) {
                cursor.SeekLabel1(name.c_str());
            } else if (table == 2) {
                cursor.SeekLabel3(name.c_str());
            }
            if (cursor.GetCodeOffset() >= file.GetCodeSize() && file.GetCodeSize() != 0) {
                std::abort(); // a label led the cursor out of the code
            }
        }
    }
    cursor.SeekLabel1(u"");
    cursor.SeekLabel3(u"\xFFFF");

    cursor.SeekOffset(0);
    for (DWORD n = 0; n < kMaxRecordsWalked; ++n) {
        const WORD kind = cursor.GetKind();
        const WORD aux = cursor.GetAux();
        const DWORD value = cursor.GetValue();
        if (kind == ScenarioParamString) {
            if (value != scenario::kStringAtCursor) {
                cursor.SetDataOffset(value);
            }
            text.resize(size_t(aux) + 1);
            cursor.ReadString(text.data(), aux);
        } else if (kind == ScenarioParamData) {
            cursor.SetDataOffset(value);
        }
        cursor.SeekOffset(cursor.GetCodeOffset()); // stays where it is
        if (cursor.Next() != 0) {
            break;
        }
    }
    // Past the end of the data the cursor must refuse, not read.
    cursor.SetDataOffset(file.GetDataSize());
    text.resize(2);
    if (SUCCEEDED(cursor.ReadString(text.data(), 1))) {
        std::abort();
    }
    (void)tavoasm::ListScenario(file);
}

void LoadAndWalk(std::string_view bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"s.bin", bytes);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::abort();
    }
    CCdReader3Factor file;
    if (FAILED(file.Load(h, DWORD(bytes.size())))) {
        CloseHandle(h); // still the caller's on failure
        return;
    }
    Walk(file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    LoadAndWalk(bytes);
    if (StampCrcs(&bytes) && bytes != std::string_view(reinterpret_cast<const char*>(data), size)) {
        LoadAndWalk(bytes);
    }
    return 0;
}
