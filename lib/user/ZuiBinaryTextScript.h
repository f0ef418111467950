// The text of the message being shown: one record per displayed line, each a u32 length and that
// many CP932 bytes with inline control bytes, after a u32 record count. A mark kept at the start
// of the message lets the text after it be rebuilt from scratch (and a saved stream comes back
// rolled back to its mark). Stored as a "ZBTS" block: a header with the used size and the mark,
// then the buffer, each followed by its CRC-16.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kZbtsDefaultRecordLimit = 0x10000000;
// The longest text AppendText takes.
constexpr DWORD kZbtsMaxAppendText = 1024;
// Magic, data size, mark count, mark length and the header CRC.
constexpr DWORD kZbtsHeaderSize = 18;

class CZbtsStream {
public:
    CZbtsStream() = default;
    explicit CZbtsStream(DWORD recordLimit) : m_RecordLimit(recordLimit) {}
    virtual ~CZbtsStream();
    CZbtsStream(const CZbtsStream&) = delete;
    CZbtsStream& operator=(const CZbtsStream&) = delete;

    // Empties the stream and its mark; the buffer is kept.
    void Clear();
    HRESULT Reserve(DWORD bytes);
    // piece: a u32 length and its bytes. Without newRecord the bytes continue the last record.
    HRESULT AppendRecord(const BYTE* piece, bool newRecord);
    HRESULT NewRecord();
    void SetMark();
    HRESULT Rollback();
    // Rolls back to the mark, then appends the text; each '\n' starts a new record.
    HRESULT AppendText(const char* text);
    // Rolls back, then appends count consecutive pieces: the first continues the last record.
    HRESULT RollbackAndAppend(DWORD count, const BYTE* pieces);
    HRESULT Assign(const CZbtsStream* other);
    HRESULT Write(HANDLE file) const;
    // Read into a cleared stream: a used size larger than the stored one fails.
    HRESULT Read(HANDLE file);

    DWORD GetCapacity() const { return m_Capacity; }
    DWORD GetUsed() const { return m_Used; }
    DWORD GetRecordCount() const;
    // The records after the count (null without a buffer).
    const BYTE* GetRecords() const { return m_Buffer != nullptr ? m_Buffer + 4 : nullptr; }
    // Record index (from 0) as a length-prefixed record, or null.
    const BYTE* GetRecord(DWORD index) const;
    // The last record, or null without one.
    const BYTE* GetLastRecord() const;
    DWORD GetMarkCount() const { return m_MarkCount; }
    DWORD GetMarkLength() const { return m_MarkLength; }
    DWORD GetMarkOffset() const { return m_MarkOffset; }
    DWORD GetLastOffset() const { return m_LastOffset; }
    DWORD GetRecordLimit() const { return m_RecordLimit; }

private:
    // Makes room for n more bytes.
    HRESULT Grow(DWORD bytes);
    void SetRecordCount(DWORD count);
    // Offset after count records, walking from the first.
    DWORD WalkRecords(DWORD count) const;

    DWORD m_Capacity = 0;
    DWORD m_Used = 0;
    BYTE* m_Buffer = nullptr;
    DWORD m_MarkCount = 0;
    DWORD m_MarkLength = 0;
    DWORD m_MarkOffset = 0;
    DWORD m_LastOffset = 0;
    DWORD m_RecordLimit = kZbtsDefaultRecordLimit;
};

// The longest text a CZuiString holds, in bytes.
constexpr INT32 kZuiStringMaxLength = 1024;

// A counted CP932 byte string; the bytes are owned and always end in a 0 (null when empty).
class CZuiString {
public:
    CZuiString() = default;
    virtual ~CZuiString();
    CZuiString(const CZuiString&) = delete;
    CZuiString& operator=(const CZuiString&) = delete;

    HRESULT Clear();
    // A failure (null bytes, a negative length or more than 1024 bytes) keeps the old text.
    bool Assign(const char* bytes, INT32 length);
    bool Assign(const char* text);
    bool Assign(const CZuiString* other);
    bool Assign(const CZuiString& other) { return Assign(&other); }

    DWORD GetLength() const { return m_Length; }
    // The bytes with their terminating 0, or null when nothing was assigned.
    const char* GetBuffer() const { return m_Buffer; }
    // The bytes, "" when empty.
    const char* GetText() const { return m_Buffer != nullptr ? m_Buffer : ""; }

private:
    DWORD m_Length = 0;
    char* m_Buffer = nullptr;
};

// Displayed characters of a text: a control byte 0x01 (2 parameter bytes) or 0x02 (3) counts as
// one, 0x03 (1) and the other control bytes as none, a CP932 double-byte character as one.
// -1 when a character or a control's parameters run past the length.
INT32 ZbtsCountChars(const char* text, DWORD length);
// ZbtsCountChars over one length-prefixed record.
INT32 ZbtsRecordCharCount(const BYTE* record);

// Writes a record (u32 length, then the bytes) into destination; a negative length runs to the
// terminating 0. Nothing is written for null pointers or a record larger than the destination.
void ZbtsMakeRecord(BYTE* destination, DWORD destinationSize, const char* bytes, INT32 length);
