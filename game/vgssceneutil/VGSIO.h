// The chunk directory of a VGS scene file and the base of every scene element: the common
// record header and the checksummed reading of one record.
#pragma once

#include <cfloat>

#include "game/vgssceneutil/VgsFormat.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// One chunk: its tag, its length with the 8-byte header (without the pad byte) and its
// distance from where the scan began.
struct SMMChank {
    DWORD tag;
    ULONGLONG length;
    ULONGLONG distance;
    SMMChank* next;
};

class CMMChankList {
public:
    CMMChankList() = default;
    ~CMMChankList() { Clear(); }
    CMMChankList(const CMMChankList&) = delete;
    CMMChankList& operator=(const CMMChankList&) = delete;

    // 0, or -4 when an entry cannot be allocated (the list is then empty).
    int Scan(HANDLE file, LONGLONG length);
    DWORD CountTag(DWORD tag) const;
    // tag 0 walks every chunk.
    const SMMChank* FindFirst(DWORD tag);
    const SMMChank* FindNext(DWORD tag);
    // INVALID_HANDLE_VALUE for a missing entry or a closed file.
    HANDLE SeekToPayload(const SMMChank* entry, LONG extra);
    void Clear();

    ULONGLONG GetBase() const { return m_base; }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    ULONGLONG m_base = 0;
    SMMChank* m_head = nullptr;
    SMMChank* m_tail = nullptr;
    SMMChank* m_cursor = nullptr;
};

class CVGSIO {
public:
    using ByteReader = HRESULT (CVGSIO::*)(HANDLE file, void* destination, DWORD bytes);
    using StringReader = HRESULT (CVGSIO::*)(HANDLE file, WCHAR* destination, DWORD capacityBytes);

    CVGSIO() = default;
    virtual ~CVGSIO() = default;

    // The kind's fields after the common header, through the two readers.
    virtual HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString);
    // The record length with the CRC.
    virtual DWORD GetRecordSize();

    // One record at the file position, CRC checked. At most `available` bytes of the scene
    // are left from the position: counts that ask for more end the record as an early end of
    // file before anything is allocated for them.
    HRESULT ReadRecord(HANDLE file, ULONGLONG available = ~0ull);
    HRESULT ReadBytesCallback(HANDLE file, void* destination, DWORD bytes);
    HRESULT ReadStringCallback(HANDLE file, WCHAR* destination, DWORD capacityBytes);
    HRESULT CheckRecordCrc(HANDLE file);

    // 0x80070026 unless `bytes` more bytes are left in the scene.
    HRESULT CheckAvailable(ULONGLONG bytes) const;

    DWORD GetHeaderValue() const { return m_header; }
    DWORD GetFlags() const { return m_flags; }
    void SetFlags(DWORD flags) { m_flags = flags; }
    const WCHAR* GetName() const { return m_name; }
    void SetName(const WCHAR* name);
    bool IsActive() const { return (m_flags & 1) != 0; }

protected:
    // Little-endian fields through the record's byte reader.
    HRESULT ReadU32(HANDLE file, ByteReader readBytes, DWORD* out);
    HRESULT ReadFloats(HANDLE file, ByteReader readBytes, float* out, DWORD count);

    // Header value 1, flags, empty name.
    void ResetHeader(DWORD flags);

    DWORD m_scratch = 0;
    WORD m_crc = 0;
    DWORD m_header = 1;
    DWORD m_flags = 0;
    WCHAR m_name[vgs::kNameUnits] = {};
    ULONGLONG m_available = ~0ull;
};

// The stored units of a string field (without the terminator).
DWORD VGSStringUnits(const WCHAR* text);

class CVGSBoundingBox : public CVGSIO {
public:
    CVGSBoundingBox() { SetEmpty(); }
    void SetEmpty();
    void Extend(float x, float y, float z);

    float min[3];
    float max[3];
};
