// LsBinary2 table files: a 32-byte header, then fixed-layout records each followed by its
// CRC-16, strings stored as length-prefixed scrambled code page 932. CLsBinary2 carries the
// primitive readers and writers (on a loaded buffer, or straight on a file for save records);
// TLsBinary2<T> reads a whole table into one array of records.
#pragma once

#include <algorithm>
#include <new>

#include "lib/app/LsBinary2Format.h"
#include "lib/app/Logger.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CLsBinary2 {
public:
    struct SHeader {
        DWORD id = lsbinary2::kBlankId;
        WORD versionA = 0;
        WORD versionB = 0;
        DWORD count = 0;
        BYTE reserved[20] = {};
    };

    // The readers a table's record reader is handed: the buffer's or the file's.
    using ByteReader = HRESULT (CLsBinary2::*)(HANDLE file, void* destination, int size);
    using StringReader = HRESULT (CLsBinary2::*)(HANDLE file, WCHAR* destination,
                                                 DWORD capacityBytes);

    CLsBinary2() = default;
    virtual ~CLsBinary2();
    CLsBinary2(const CLsBinary2&) = delete;
    CLsBinary2& operator=(const CLsBinary2&) = delete;

    // Table side.
    HRESULT ReadHeader(HANDLE file);
    // The rest of the file, at most maxBytes of it, as the buffer the record readers take from;
    // S_FALSE and no buffer when nothing is left. The bytes are read as the records reach them,
    // so a table refused early never reads (or makes room for) the rest of a large file.
    HRESULT LoadFileBuffer(HANDLE file, DWORD maxBytes = 0xFFFFFFFF);
    // Leaves the file past the whole buffer, where reading the rest at once would have left it.
    void FreeFileBuffer();
    void ResetCrc() { m_Crc = 0; }
    // A read past the buffer fails with HR_RECORD_CHECK.
    HRESULT ReadBytes(HANDLE file, void* destination, int size);
    HRESULT ReadString(HANDLE file, WCHAR* destination, DWORD capacityBytes);
    HRESULT CheckCrc(HANDLE file);

    // File side (save records).
    HRESULT ReadBytesFromFile(HANDLE file, void* destination, int size);
    HRESULT ReadStringFromFile(HANDLE file, WCHAR* destination, DWORD capacityBytes);
    HRESULT ReadCrcFromFile(HANDLE file);
    HRESULT WriteBytes(HANDLE file, const void* source, int size);
    HRESULT WriteString(HANDLE file, const WCHAR* text);
    HRESULT WriteCrc(HANDLE file);

    WORD GetCrc() const { return m_Crc; }
    const SHeader& GetHeader() const { return m_Header; }
    DWORD GetFileBufferSize() const { return m_BufferSize; }

protected:
    void ResetHeader() { m_Header = SHeader{}; }
    void CopyHeader(const CLsBinary2& other) { m_Header = other.m_Header; }

private:
    HRESULT ReadStringVia(HANDLE file, WCHAR* destination, DWORD capacityBytes, bool fromFile);
    HRESULT TakeBuffer(void* destination, DWORD size);
    // Reads the buffer on from the file until at least `need` bytes of it are there;
    // fileThere: the file already stands just past the bytes read so far.
    HRESULT FillBuffer(DWORD need, bool fileThere = false);

    SHeader m_Header;
    WORD m_Crc = 0;
    BYTE* m_pBuffer = nullptr;
    DWORD m_BufferSize = 0; // the buffer's length: the bytes of the file it stands for
    DWORD m_Cursor = 0;
    DWORD m_Filled = 0;                          // bytes of the buffer read so far
    DWORD m_Capacity = 0;                        // room made for it so far
    HANDLE m_hBufferFile = INVALID_HANDLE_VALUE; // the file the buffer is read from
    LONGLONG m_BufferStart = 0;                  // where in the file the buffer starts
};

template <class T> class TLsBinary2 : public CLsBinary2 {
public:
    TLsBinary2() = default;
    ~TLsBinary2() override { Release(); }

    virtual bool CheckId(DWORD) { return true; }
    virtual bool CheckVersion(WORD, WORD) { return true; }
    virtual DWORD GetRecordSize() { return 0; }
    // Clears the record, then reads its fields through the two readers.
    virtual HRESULT ReadRecordFields(HANDLE, ByteReader, StringReader, T*) { return 0; }

    // Reads a whole table from the file's position; maxBytes bounds what may be read after
    // the header (an archive member's size).
    HRESULT Load(HANDLE file, DWORD maxBytes = 0xFFFFFFFF);
    void Release();
    void Reset();
    HRESULT Assign(const TLsBinary2* other);
    HRESULT ReadRecord(HANDLE file, T* record);

    T* GetRecord(DWORD index) { return index < m_Count ? &m_pRecords[index] : nullptr; }
    const T* GetRecord(DWORD index) const { return index < m_Count ? &m_pRecords[index] : nullptr; }
    DWORD GetCount() const { return m_Count; }
    T* GetRecords() { return m_pRecords; }
    const T* GetRecords() const { return m_pRecords; }

protected:
    // The fewest bytes one record takes in the file, its CRC included; a header count that
    // cannot fit into the data is refused before anything is allocated.
    virtual DWORD GetMinStoredRecordSize() { return lsbinary2::kCrcBytes; }

private:
    static constexpr DWORD kFirstCapacity = 16;

    T* m_pRecords = nullptr;
    DWORD m_Count = 0;
};

template <class T> void TLsBinary2<T>::Reset() {
    ResetCrc();
    ResetHeader();
    FreeFileBuffer();
}

template <class T> void TLsBinary2<T>::Release() {
    delete[] m_pRecords;
    m_pRecords = nullptr;
    m_Count = 0;
    Reset();
}

template <class T> HRESULT TLsBinary2<T>::Assign(const TLsBinary2* other) {
    if (other == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    Release();
    CopyHeader(*other);
    if (other->m_Count >= 1) {
        m_pRecords = new (std::nothrow) T[other->m_Count];
        if (m_pRecords == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            Release();
            return E_OUTOFMEMORY;
        }
        std::copy(other->m_pRecords, other->m_pRecords + other->m_Count, m_pRecords);
        m_Count = other->m_Count;
    }
    return S_OK;
}

template <class T> HRESULT TLsBinary2<T>::ReadRecord(HANDLE file, T* record) {
    if (record == nullptr || file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    return ReadRecordFields(file, &CLsBinary2::ReadBytes, &CLsBinary2::ReadString, record);
}

template <class T> HRESULT TLsBinary2<T>::Load(HANDLE file, DWORD maxBytes) {
    if (file == INVALID_HANDLE_VALUE) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    Release();
    HRESULT hr = ReadHeader(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    DWORD count = GetHeader().count;
    if (count == 0) {
        return S_OK;
    }
    count = std::min(count, lsbinary2::kMaxRecords);
    if (!CheckId(GetHeader().id) || !CheckVersion(GetHeader().versionA, GetHeader().versionB)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        Release();
        return E_FAIL;
    }
    hr = LoadFileBuffer(file,
                        maxBytes > lsbinary2::kHeaderSize ? maxBytes - lsbinary2::kHeaderSize : 0);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        Release();
        return hr;
    }
    if (UINT64(count) * GetMinStoredRecordSize() > GetFileBufferSize()) {
        LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"count %u does not fit in %u bytes",
                    count, GetFileBufferSize());
        Release();
        return HR_RECORD_CHECK;
    }
    // The array grows as records arrive (by doubling, up to the claimed count), so a damaged
    // table that claims thousands of records makes room only for those read before the damage.
    // An intact table ends with exactly `count` records, as one allocation of them would.
    DWORD capacity = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (i == capacity) {
            const DWORD grown = std::min(count, std::max(kFirstCapacity, capacity * 2));
            T* records = new (std::nothrow) T[grown];
            if (records == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                Release();
                return E_OUTOFMEMORY;
            }
            std::move(m_pRecords, m_pRecords + i, records);
            delete[] m_pRecords;
            m_pRecords = records;
            capacity = grown;
        }
        ResetCrc();
        hr = ReadRecord(file, &m_pRecords[i]);
        if (SUCCEEDED(hr)) {
            hr = CheckCrc(file);
        }
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            Release();
            return hr;
        }
    }
    m_Count = count;
    FreeFileBuffer();
    return S_OK;
}
