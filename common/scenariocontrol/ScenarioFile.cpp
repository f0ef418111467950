/*
 * Loads compiled scripts from an archive into one memory block and moves a cursor over their code
 * records and string data. OpenCompiledScript hands a duplicated file handle to
 * CCdReader3Factor::Load, which checks the CRCs and sizes, descrambles the entry names and builds
 * the pointer tables that the name lookups search. CCdReader31 is then attached to the loaded
 * reader and keeps raw pointers into its block, so it must be attached again after a reload. Label
 * seeks depend on the offset checks made during loading and do not repeat them.
 */
#include "common/scenariocontrol/ScenarioFile.h"

#include <cstring>
#include <new>
#include <string>

#include "common/scenariocontrol/ScenarioFormat.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Text.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// The failure of ReadFileCrc as an HRESULT (it has logged the cause).
HRESULT ReadFailure() {
    const DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, so a failed read that left no error code would look like a
    // success without the E_FAIL fallback.
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Compares an entry's name with key as unsigned bytes, the shorter first on a common prefix.
int CompareEntryName(const BYTE* entry, const std::string& key) {
    const DWORD length = CCdReader3Factor::GetEntryNameLength(entry);
    const size_t common = length < key.size() ? length : key.size();
    const int c =
        common != 0 ? std::memcmp(CCdReader3Factor::GetEntryName(entry), key.data(), common) : 0;
    if (c != 0) {
        return c;
    }
    if (length == key.size()) {
        return 0;
    }
    // Entry "ab" against key "abc": the 2 common bytes are equal and 2 < 3, so the result is -1
    // and the entry sorts first.
    return length < key.size() ? -1 : 1;
}

constexpr size_t kMaxKeyBytes = 1024;
constexpr size_t kMaxLabelExistsBytes = 128;

} // namespace

CCdReader3Factor::~CCdReader3Factor() {
    Unload();
}

// Loading by name is not supported: the call still frees the current script, then reports
// E_NOTIMPL. Scripts come in through the overload that takes a handle.
HRESULT CCdReader3Factor::Load(const WCHAR*) {
    Unload();
    return E_NOTIMPL;
}

HRESULT CCdReader3Factor::Unload() {
    // This gives up only the reader's own share of the block; the bytes live on while another
    // shared owner holds them. The entry array has no such sharing and is freed at once, so the
    // table pointers into it are cleared below.
    m_Block.reset();
    delete[] m_Entries;
    m_BlockSize = 0;
    m_Entries = nullptr;
    for (DWORD i = 0; i < scenario::kTableCount; ++i) {
        m_Table[i] = nullptr;
        m_Count[i] = 0;
    }
    m_Code = nullptr;
    m_Data = nullptr;
    m_CodeSize = 0;
    m_DataSize = 0;
    return S_OK;
}

// Takes over the handle only on success, when it closes it; after a failure the handle is still
// open and belongs to the caller. The previous script is dropped first, so a failed load leaves
// the reader empty.
HRESULT CCdReader3Factor::Load(HANDLE file, DWORD size) {
    Unload();

    BYTE header[scenario::kHeaderSize + scenario::kCrcSize];
    WORD crc = GetCrc16Init();
    if (!ReadFileCrc(file, header, sizeof(header), &crc)) {
        return ReadFailure();
    }
    // The CRC was run over the header together with its stored CRC, which comes to 0 when the two
    // agree. The tables and blocks below are checked in the same way.
    if (crc != 0 || std::memcmp(header, scenario::kMagic, 4) != 0 ||
        le::Load32(header + scenario::kOffVersion) != scenario::kVersion) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    DWORD counts[scenario::kTableCount];
    DWORD sizes[scenario::kTableCount];
    // Each table is described by two 32-bit words, its entry count and then its size in bytes.
    for (DWORD i = 0; i < scenario::kTableCount; ++i) {
        counts[i] = le::Load32(header + scenario::kOffTables + 8 * i);
        sizes[i] = le::Load32(header + scenario::kOffTables + 8 * i + 4);
    }
    const DWORD codeSize = le::Load32(header + scenario::kOffCodeSize);
    const DWORD dataSize = le::Load32(header + scenario::kOffDataSize);

    // Every size is bounded by the bytes really there before anything is allocated.
    UINT64 left = 0;
    HRESULT hr = GetFileBytesLeft(file, &left);
    if (FAILED(hr)) {
        return hr;
    }
    // The stated size includes the header just read. A size smaller than the header gives 0
    // instead of wrapping around, and the smaller of the two limits is then used.
    const UINT64 stated = size > sizeof(header) ? size - sizeof(header) : 0;
    if (stated < left) {
        left = stated;
    }
    // Summed in 64 bits because the 32-bit sizes could wrap: two sizes of 0x80000000 would add up
    // to 0 and slip under the limit.
    UINT64 bodySize = UINT64(codeSize) + dataSize;
    UINT64 entryCount = 0;
    for (DWORD i = 0; i < scenario::kTableCount; ++i) {
        // Every entry needs at least its fixed part, so a count too large for its table is refused
        // here. This also bounds the pointer array allocated below.
        if (UINT64(counts[i]) * scenario::kEntryFixedSize > sizes[i]) {
            LOG_ERROR();
            return HR_RECORD_CHECK;
        }
        bodySize += sizes[i];
        entryCount += counts[i];
    }
    if (codeSize % scenario::kRecordSize != 0 || bodySize + 5 * scenario::kCrcSize > left) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }

    BYTE* block = new (std::nothrow) BYTE[bodySize != 0 ? bodySize : 1];
    const BYTE** entries = new (std::nothrow) const BYTE*[entryCount != 0 ? entryCount : 1];
    if (block != nullptr) {
        try {
            m_Block = std::shared_ptr<BYTE[]>(block);
        } catch (const std::bad_alloc&) {
            block = nullptr; // the shared owner could not be made; it freed the block
        }
    }
    // Either allocation may have failed alone, so both are released; reset and delete[] accept
    // null.
    if (block == nullptr || entries == nullptr) {
        m_Block.reset();
        delete[] entries;
        LogHResultError(SRCLOC, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    // The cast loses nothing: bodySize passed the check against left, which is no larger than the
    // 32-bit size argument.
    m_BlockSize = static_cast<DWORD>(bodySize);
    m_Entries = entries;

    BYTE* at = block;
    const BYTE** entryAt = entries;
    for (DWORD t = 0; t < scenario::kTableCount; ++t) {
        // Read without a CRC because the stored one covers the descrambled entries. It is summed
        // entry by entry in the loop, once each length and name has been restored.
        if (!ReadFileCrc(file, at, sizes[t], nullptr)) {
            hr = ReadFailure();
            Unload();
            return hr;
        }
        crc = GetCrc16Init();
        DWORD pos = 0;
        for (DWORD e = 0; e < counts[t]; ++e) {
            BYTE* entry = at + pos;
            // The subtraction cannot wrap, since the length check below keeps pos from passing the
            // end of the table.
            if (sizes[t] - pos < scenario::kEntryFixedSize) {
                LOG_ERROR();
                Unload();
                return HR_RECORD_CHECK;
            }
            const DWORD value = le::Load32(entry);
            const DWORD length = le::Load32(entry + 4) ^ scenario::kScrambleWord;
            // The plain length is written back into the block, both for the CRC and so that
            // GetEntryNameLength can later read it directly.
            le::Store32(entry + 4, length);
            // The length is compared with the space left rather than added to pos, so a huge value
            // cannot overflow. The entry's value must be the start of a record inside the code,
            // which is what lets SeekTable use it unchecked.
            if (length > sizes[t] - pos - scenario::kEntryFixedSize || value >= codeSize ||
                value % scenario::kRecordSize != 0) {
                LOG_ERROR();
                Unload();
                return HR_RECORD_CHECK;
            }
            BYTE* name = entry + scenario::kEntryFixedSize;
            for (DWORD i = 0; i < length; ++i) {
                name[i] ^= scenario::kScrambleKey;
            }
            CalcCrc16(entry, scenario::kEntryFixedSize + length, &crc);
            *entryAt++ = entry;
            pos += scenario::kEntryFixedSize + length;
        }
        BYTE stored[scenario::kCrcSize];
        if (!ReadFileCrc(file, stored, sizeof(stored), &crc)) {
            hr = ReadFailure();
            Unload();
            return hr;
        }
        // The entries fill the table exactly; its CRC covers them all.
        if (pos != sizes[t] || crc != 0) {
            LOG_ERROR();
            Unload();
            return HR_RECORD_CHECK;
        }
        // entryAt has moved past this table's entries, so stepping back by the count finds the
        // first one. With counts of 3 and 2 it stands at 5 after the second table, which therefore
        // starts at 3.
        m_Table[t] = entryAt - counts[t];
        m_Count[t] = counts[t];
        at += sizes[t];
    }

    const DWORD blockSizes[2] = {codeSize, dataSize};
    const BYTE* starts[2] = {};
    // The CRCs of these two blocks cover the bytes as stored. The data block stays scrambled in
    // memory, and ReadString undoes that for each string it copies.
    for (DWORD b = 0; b < 2; ++b) {
        crc = GetCrc16Init();
        BYTE stored[scenario::kCrcSize];
        if (!ReadFileCrc(file, at, blockSizes[b], &crc) ||
            !ReadFileCrc(file, stored, sizeof(stored), &crc)) {
            hr = ReadFailure();
            Unload();
            return hr;
        }
        if (crc != 0) {
            LOG_ERROR();
            Unload();
            return HR_RECORD_CHECK;
        }
        starts[b] = at;
        at += blockSizes[b];
    }

    CloseHandle(file);
    m_Code = starts[0];
    m_Data = starts[1];
    m_CodeSize = codeSize;
    m_DataSize = dataSize;
    return S_OK;
}

const BYTE* const* CCdReader3Factor::GetTable(DWORD table, DWORD* count) const {
    if (table >= scenario::kTableCount) {
        if (count != nullptr) {
            *count = 0;
        }
        return nullptr;
    }
    if (count != nullptr) {
        *count = m_Count[table];
    }
    return m_Table[table];
}

DWORD CCdReader3Factor::GetEntryValue(const BYTE* entry) {
    return le::Load32(entry);
}
DWORD CCdReader3Factor::GetEntryNameLength(const BYTE* entry) {
    return le::Load32(entry + 4);
}
const BYTE* CCdReader3Factor::GetEntryName(const BYTE* entry) {
    return entry + scenario::kEntryFixedSize;
}

// Binary search by code page 932 bytes, so the entries must be in ascending CompareEntryName
// order. With 5 entries, a key at index 3 is compared with index 2, then with (3 + 4) / 2 = 3.
// Among equal names, whichever the search meets first is returned.
INT32 CCdReader3Factor::FindName(const BYTE* const* entries, DWORD count, const WCHAR* name) {
    if (entries == nullptr || count == 0 || name == nullptr) {
        return -1;
    }
    std::string key = mirabu::Utf16ToCp932(name);
    // A longer key is cut, so from there on only its first 1024 bytes take part in the match.
    if (key.size() > kMaxKeyBytes) {
        key.resize(kMaxKeyBytes);
    }
    INT64 low = 0;
    INT64 high = INT64(count) - 1;
    while (low <= high) {
        const INT64 mid = (low + high) / 2;
        const int c = CompareEntryName(entries[mid], key);
        if (c == 0) {
            return static_cast<INT32>(mid);
        }
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return -1;
}

INT32 CCdReader3Factor::LookupName(const BYTE* const* entries, DWORD count, const WCHAR* name) {
    const INT32 index = FindName(entries, count, name);
    return index < 0 ? -1 : static_cast<INT32>(GetEntryValue(entries[index]));
}

// The cursor does not own the file, so the reader must stay loaded while it is attached. Passing
// null detaches it, after which the getters return 0.
void CCdReader31::Attach(const CCdReader3Factor* file) {
    m_File = file;
    m_Code = file != nullptr ? file->GetCodeStart() : nullptr;
    m_DataCursor = file != nullptr ? file->GetDataStart() : nullptr;
    m_CurrentKind = 0;
}

// Steps one record and returns 1 when the cursor wraps to the start. With 2 records the first call
// returns 0 and the second returns 1. Having no file or no code also returns 1, so a loop that
// runs until the wrap still ends.
int CCdReader31::Next() {
    if (m_File == nullptr || m_File->GetCodeSize() == 0) {
        m_CurrentKind = 0;
        return 1;
    }
    // Remembers the kind of the record being left, not of the one moved to; a wrap clears it
    // again.
    m_CurrentKind = GetKind();
    m_Code += scenario::kRecordSize;
    if (m_Code >= m_File->GetCodeStart() + m_File->GetCodeSize()) {
        m_Code = m_File->GetCodeStart();
        m_CurrentKind = 0;
        return 1;
    }
    return 0;
}

void CCdReader31::SeekOffset(DWORD offset) {
    if (m_File == nullptr) {
        return;
    }
    // An offset outside the code or inside a record falls back to the code start, so the cursor
    // always stands on a record boundary.
    if (offset >= m_File->GetCodeSize() || offset % scenario::kRecordSize != 0) {
        offset = 0;
    }
    m_Code = m_File->GetCodeStart() + offset;
}

bool CCdReader31::SeekTable(DWORD table, const WCHAR* name) {
    if (m_File == nullptr) {
        return false;
    }
    DWORD count = 0;
    const BYTE* const* entries = m_File->GetTable(table, &count);
    const INT32 value = CCdReader3Factor::LookupName(entries, count, name);
    // An unknown name leaves the cursor where it was.
    if (value < 0) {
        return false;
    }
    m_Code = m_File->GetCodeStart() + value; // checked against the code at load
    return true;
}

// The tables are numbered from 0, so SeekLabel1 searches table 0 and SeekLabel3 table 2.
bool CCdReader31::SeekLabel1(const WCHAR* name) {
    return SeekTable(0, name);
}
bool CCdReader31::SeekLabel3(const WCHAR* name) {
    return SeekTable(2, name);
}

// A record holds a 16-bit kind at byte 0, a 16-bit aux at byte 2 and a 32-bit value at byte 4, all
// little-endian. The size test in these getters matters because with empty code m_Code points at
// no record.
WORD CCdReader31::GetKind() const {
    return m_File != nullptr && m_File->GetCodeSize() != 0 ? le::Load16(m_Code) : 0;
}

WORD CCdReader31::GetAux() const {
    return m_File != nullptr && m_File->GetCodeSize() != 0 ? le::Load16(m_Code + 2) : 0;
}

DWORD CCdReader31::GetValue() const {
    return m_File != nullptr && m_File->GetCodeSize() != 0 ? le::Load32(m_Code + 4) : 0;
}

// An offset stays meaningful when the script is loaded again at another address, unlike the
// pointer; SeekOffset turns it back into a position.
DWORD CCdReader31::GetCodeOffset() const {
    return m_File != nullptr ? static_cast<DWORD>(m_Code - m_File->GetCodeStart()) : 0;
}

DWORD CCdReader31::GetDataOffset() const {
    return m_File != nullptr ? static_cast<DWORD>(m_DataCursor - m_File->GetDataStart()) : 0;
}

bool CCdReader31::SetDataOffset(DWORD offset) {
    // A length of 0 tests the position alone; ReadString checks the length of each read. A refused
    // offset leaves the cursor unmoved.
    if (m_File == nullptr || !m_File->IsDataRange(offset, 0)) {
        return false;
    }
    m_DataCursor = m_File->GetDataStart() + offset;
    return true;
}

// Copies n bytes from the data cursor, descrambled, and adds the terminator, so destination needs
// room for n + 1 bytes. The cursor advances only on success, which makes successive calls read
// successive strings.
HRESULT CCdReader31::ReadString(char* destination, DWORD n) {
    if (destination == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Emptied before the range check, so the caller has a valid empty string even when the read is
    // refused.
    destination[0] = 0;
    if (m_File == nullptr || !m_File->IsDataRange(GetDataOffset(), n)) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    for (DWORD i = 0; i < n; ++i) {
        destination[i] = static_cast<char>(m_DataCursor[i] ^ scenario::kScrambleKey);
    }
    destination[n] = 0;
    m_DataCursor += n;
    return S_OK;
}

HRESULT OpenCompiledScript(const WCHAR* archive, const WCHAR* name, CArchiveReader* file,
                           CCdReader3Factor* reader) {
    std::u16string entryName(name);
    entryName += u".bin";
    HRESULT hr = OpenDataFile(file, archive, entryName.c_str(), nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    DWORD size = 0;
    hr = file->GetSize32(&size);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Load closes the handle it is given, so it gets a duplicate. The caller's file stays open,
    // and LoadScenarioFile still needs it for the write time and the digest.
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    hr = file->DuplicateFileHandle(&duplicate);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = reader->Load(duplicate, size);
    if (FAILED(hr)) {
        // Load has not taken the duplicate when it fails, so it is closed here.
        CloseHandle(duplicate);
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

HRESULT LoadScenarioFile(const WCHAR* name, ScenarioFileEntry* entry, const WCHAR* archive) {
    if (name == nullptr || entry == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Both readers and the digest are cleared before anything can fail, so nothing of the previous
    // script's contents remains under a failed load.
    entry->reader.Unload();
    entry->debugReader.Unload();
    std::memset(entry->digest, 0, sizeof(entry->digest));

    CArchiveReader file;
    HRESULT hr = OpenCompiledScript(archive != nullptr ? archive : kScenarioArchive, name, &file,
                                    &entry->reader);
    if (FAILED(hr)) {
        return hr;
    }
    FILETIME lastWrite{};
    // The write time is optional: if it cannot be read, the load goes on.
    if (GetFileTime(file.GetHandle(), nullptr, nullptr, &lastWrite)) {
        entry->lastWrite = lastWrite;
    }
    hr = file.CalcFileMd5(entry->digest);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // The script itself had loaded, but without a digest the call fails, so it is unloaded
        // again to match the other failures.
        entry->reader.Unload();
        return hr;
    }
    file.Close();
    mirabu::WStrCopy(entry->name, kScenarioNameChars, name);
    return S_OK;
}

// Returns S_OK when table 0 of the script has the label and HR_NOT_FOUND when it does not; other
// failures mean that the script could not be loaded. Each call loads the whole script into local
// objects, so scripts already loaded are not disturbed.
HRESULT ScenarioLabelExists(const WCHAR* file, const WCHAR* label) {
    if (file == nullptr || label == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CArchiveReader source;
    CCdReader3Factor reader;
    const HRESULT hr = OpenCompiledScript(kScenarioArchive, file, &source, &reader);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD count = 0;
    const BYTE* const* entries = reader.GetTable(0, &count);
    const std::u16string_view wanted(label);
    for (DWORD i = 0; i < count; ++i) {
        DWORD length = CCdReader3Factor::GetEntryNameLength(entries[i]);
        // Only the first 128 bytes of a stored name are compared, so an entry of 130 bytes matches
        // a label equal to its first 128. The scan visits the entries one by one and does not
        // depend on their order.
        if (length > kMaxLabelExistsBytes) {
            length = kMaxLabelExistsBytes;
        }
        const std::u16string name = mirabu::Cp932ToUtf16(std::string_view(
            reinterpret_cast<const char*>(CCdReader3Factor::GetEntryName(entries[i])), length));
        if (name == wanted) {
            return S_OK;
        }
    }
    return HR_NOT_FOUND;
}
