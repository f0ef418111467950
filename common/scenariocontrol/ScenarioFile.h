// The compiled scenario file "TAVO": one file read whole into memory (three sorted name
// tables, a code block of 8-byte records and a data block), and a cursor over it.
#pragma once

#include <memory>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// One loaded compiled scenario. Everything in it has been checked at load: the CRCs, the
// entries of each name table inside the table, label values on records inside the code.
class CCdReader3Factor {
public:
    CCdReader3Factor() = default;
    virtual ~CCdReader3Factor();
    CCdReader3Factor(const CCdReader3Factor&) = delete;
    CCdReader3Factor& operator=(const CCdReader3Factor&) = delete;

    // Reads from the handle's current position; size bounds what may be read. On success the
    // reader owns the data and the handle is closed; on failure the caller still owns it and
    // the reader is empty.
    virtual HRESULT Load(HANDLE file, DWORD size);
    // Not supported: unloads, E_NOTIMPL.
    virtual HRESULT Load(const WCHAR* path);
    virtual HRESULT Unload();

    bool IsLoaded() const { return m_Block != nullptr; }

    // Name tables: 0 labels, 1 function labels, 2 return labels. Entries point at
    // {u32 value, u32 length, length name bytes in code page 932}, unscrambled.
    const BYTE* const* GetTable(DWORD table, DWORD* count) const;
    static DWORD GetEntryValue(const BYTE* entry);
    static DWORD GetEntryNameLength(const BYTE* entry);
    static const BYTE* GetEntryName(const BYTE* entry);

    // Index of the entry with that name (binary search over the sorted table), or -1.
    static INT32 FindName(const BYTE* const* entries, DWORD count, const WCHAR* name);
    // The entry's value, or -1.
    static INT32 LookupName(const BYTE* const* entries, DWORD count, const WCHAR* name);

    const BYTE* GetCodeStart() const { return m_Code; }
    DWORD GetCodeSize() const { return m_CodeSize; }
    const BYTE* GetDataStart() const { return m_Data; }
    // Keeps the loaded bytes (tables, code and data) alive after the reader unloads or is
    // destroyed, for whoever must still read them; null while nothing is loaded.
    std::shared_ptr<const void> PinBlock() const { return m_Block; }
    DWORD GetDataSize() const { return m_DataSize; }
    // [offset, offset + length) lies inside the data block.
    bool IsDataRange(DWORD offset, DWORD length) const {
        return offset <= m_DataSize && length <= m_DataSize - offset;
    }

private:
    std::shared_ptr<BYTE[]> m_Block; // the file's tables, code and data
    DWORD m_BlockSize = 0;
    const BYTE** m_Entries = nullptr; // entry pointers of the three tables in turn
    const BYTE* const* m_Table[3] = {};
    DWORD m_Count[3] = {};
    const BYTE* m_Code = nullptr;
    const BYTE* m_Data = nullptr;
    DWORD m_CodeSize = 0;
    DWORD m_DataSize = 0;
};

// A cursor over the code block and the data block of one loaded file.
class CCdReader31 {
public:
    CCdReader31() = default;
    virtual ~CCdReader31() = default;

    // The cursors at the starts, current kind 0.
    void Attach(const CCdReader3Factor* file);
    const CCdReader3Factor* GetFile() const { return m_File; }

    // Steps over the record at the cursor; 1 when it wrapped to the start of the code.
    int Next();
    // Code cursor to that offset, or to the start when the offset is not a record inside the
    // code.
    void SeekOffset(DWORD offset);
    bool SeekLabel1(const WCHAR* name);
    bool SeekLabel3(const WCHAR* name);

    // The record under the code cursor (zeros for an empty code block).
    WORD GetKind() const;
    WORD GetAux() const;
    DWORD GetValue() const;
    DWORD GetCodeOffset() const;
    DWORD GetCurrentKind() const { return m_CurrentKind; }

    // The data cursor: an offset from the start of the data block.
    DWORD GetDataOffset() const;
    // False, moving nothing, past the end of the data.
    bool SetDataOffset(DWORD offset);
    // Unscrambles n bytes at the data cursor into destination (n + 1 bytes, terminated) and
    // advances; bytes past the end of the data give HR_RECORD_CHECK and an empty string.
    HRESULT ReadString(char* destination, DWORD n);

private:
    bool SeekTable(DWORD table, const WCHAR* name);

    const CCdReader3Factor* m_File = nullptr;
    const BYTE* m_Code = nullptr;
    const BYTE* m_DataCursor = nullptr;
    DWORD m_CurrentKind = 0;
};

constexpr DWORD kScenarioNameChars = 129;

// The cached form of one script.
struct ScenarioFileEntry {
    CCdReader3Factor reader;
    CCdReader3Factor debugReader; // the ".debug" companion is never read
    WCHAR name[kScenarioNameChars] = {};
    BYTE digest[16] = {};
    FILETIME lastWrite = {};
};

class CArchiveReader;

// Opens "<name>.bin" of the archive (a loose file first) and loads it into reader; the file
// stays open.
HRESULT OpenCompiledScript(const WCHAR* archive, const WCHAR* name, CArchiveReader* file,
                           CCdReader3Factor* reader);
// Loads "<name>.bin" of the archive ("zui.arc" unless named) into entry (readers, digest, time,
// name).
HRESULT LoadScenarioFile(const WCHAR* name, ScenarioFileEntry* entry,
                         const WCHAR* archive = nullptr);
// S_OK when the label table of that script holds the label, HR_NOT_FOUND when not.
HRESULT ScenarioLabelExists(const WCHAR* file, const WCHAR* label);

// The scenario archive.
constexpr const WCHAR* kScenarioArchive = u"zui.arc";
