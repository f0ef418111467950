/*
 * Lists the chunks of a scene file and reads checksummed records from it. Scan walks the chunk
 * headers from the current file position, the find calls pick an entry, and SeekToPayload moves
 * the same handle to its data, where ReadRecord can start. ReadRecord runs the header, the virtual
 * Read and the CRC test in file order; its two callbacks share m_crc and m_available, so the bytes
 * must be taken in exactly the order they were stored. The handle is borrowed from the caller
 * throughout and is not closed here.
 */
#include "game/vgssceneutil/VGSIO.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"

namespace {

constexpr HRESULT kEndOfFile = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);

// An error code of 0 would convert to S_OK and make a failed call look like a success, so it
// becomes E_FAIL.
HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

bool GetPosition(HANDLE file, ULONGLONG* position) {
    LARGE_INTEGER zero = {};
    LARGE_INTEGER at = {};
    // A move by zero bytes from the current position changes nothing but reports where the file
    // stands.
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT)) {
        return false;
    }
    *position = static_cast<ULONGLONG>(at.QuadPart);
    return true;
}

} // namespace

int CMMChankList::Scan(HANDLE file, LONGLONG length) {
    Clear();
    m_file = file;
    ULONGLONG base = 0;
    if (file == INVALID_HANDLE_VALUE || !GetPosition(file, &base)) {
        return 0;
    }
    m_base = base;
    ULONGLONG distance = 0;
    LONGLONG remaining = length;
    for (;;) {
        BYTE header[vgs::kChunkHeaderSize];
        DWORD read = 0;
        // A short or failed header read is the normal end of the list: the result is 0 and the
        // chunks found so far stay listed.
        if (!ReadFile(file, header, sizeof(header), &read, nullptr) || read < sizeof(header)) {
            return 0;
        }
        const DWORD size = DWORD(header[0]) | DWORD(header[1]) << 8 | DWORD(header[2]) << 16 |
                           DWORD(header[3]) << 24;
        const DWORD tag = DWORD(header[4]) | DWORD(header[5]) << 8 | DWORD(header[6]) << 16 |
                          DWORD(header[7]) << 24;
        // The size is widened before 8 is added, so a size near the 32-bit limit does not wrap.
        auto* entry = new (std::nothrow) SMMChank{tag, ULONGLONG(size) + 8, distance, nullptr};
        if (entry == nullptr) {
            Clear();
            return -4;
        }
        (m_tail != nullptr ? m_tail->next : m_head) = entry;
        m_tail = entry;
        // Payloads are padded to an even length. A size of 5 is listed with length 13, but takes 8
        // + 6 = 14 bytes, so the next chunk lies 14 further on.
        const ULONGLONG padded = ULONGLONG(size) + (size & 1);
        remaining -= LONGLONG(8 + padded);
        if (remaining < 1) {
            return 0; // a chunk running past the length is still listed
        }
        distance += 8 + padded;
        LARGE_INTEGER skip;
        skip.QuadPart = LONGLONG(padded);
        if (!SetFilePointerEx(file, skip, nullptr, FILE_CURRENT)) {
            return 0;
        }
    }
}

DWORD CMMChankList::CountTag(DWORD tag) const {
    DWORD count = 0;
    for (const SMMChank* e = m_head; e != nullptr; e = e->next) {
        if (tag == 0 || e->tag == tag) {
            ++count;
        }
    }
    return count;
}

const SMMChank* CMMChankList::FindFirst(DWORD tag) {
    // One cursor serves the whole list, so a second search started inside a FindFirst/FindNext
    // loop takes over the position of the first.
    m_cursor = nullptr;
    for (SMMChank* e = m_head; e != nullptr; e = e->next) {
        if (tag == 0 || e->tag == tag) {
            m_cursor = e;
            break;
        }
    }
    return m_cursor;
}

const SMMChank* CMMChankList::FindNext(DWORD tag) {
    if (m_cursor == nullptr) {
        return nullptr;
    }
    SMMChank* e = m_cursor->next;
    while (e != nullptr && tag != 0 && e->tag != tag) {
        e = e->next;
    }
    m_cursor = e;
    return e;
}

HANDLE CMMChankList::SeekToPayload(const SMMChank* entry, LONG extra) {
    if (entry == nullptr || m_file == INVALID_HANDLE_VALUE) {
        return INVALID_HANDLE_VALUE;
    }
    LARGE_INTEGER at;
    // With a base of 100, a distance of 14 and the 8-byte header, the payload starts at 122; extra
    // is then added to reach a field inside it.
    at.QuadPart = LONGLONG(m_base + entry->distance + vgs::kChunkHeaderSize) + extra;
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN)) {
        return INVALID_HANDLE_VALUE;
    }
    return m_file;
}

// Entries handed out by the find calls die here, and Scan calls this first, so no entry pointer
// may be kept across a new scan.
void CMMChankList::Clear() {
    while (m_head != nullptr) {
        SMMChank* next = m_head->next;
        delete m_head;
        m_head = next;
    }
    m_tail = m_cursor = nullptr;
}

HRESULT CVGSIO::Read(HANDLE, ByteReader, StringReader) {
    return S_OK;
}

DWORD CVGSIO::GetRecordSize() {
    return 0;
}

void CVGSIO::ResetHeader(DWORD flags) {
    m_header = 1;
    m_flags = flags;
    std::memset(m_name, 0, sizeof(m_name));
}

void CVGSIO::SetName(const WCHAR* name) {
    std::memset(m_name, 0, sizeof(m_name));
    // Stopping one unit short of the array keeps the last unit zero, so a name that is too long is
    // cut but still terminated.
    for (DWORD i = 0; name != nullptr && name[i] != 0 && i + 1 < vgs::kNameUnits; ++i) {
        m_name[i] = name[i];
    }
}

HRESULT CVGSIO::ReadU32(HANDLE file, ByteReader readBytes, DWORD* out) {
    BYTE raw[4];
    const HRESULT hr = (this->*readBytes)(file, raw, 4);
    if (SUCCEEDED(hr)) {
        *out = le::Load32(raw);
    }
    return hr;
}

HRESULT CVGSIO::ReadFloats(HANDLE file, ByteReader readBytes, float* out, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        DWORD bits = 0;
        const HRESULT hr = ReadU32(file, readBytes, &bits);
        if (FAILED(hr)) {
            return hr;
        }
        // Copies the bit pattern; an assignment would convert the integer to a float value.
        std::memcpy(&out[i], &bits, 4);
    }
    return S_OK;
}

HRESULT CVGSIO::CheckAvailable(ULONGLONG bytes) const {
    return bytes > m_available ? kEndOfFile : S_OK;
}

HRESULT CVGSIO::ReadRecord(HANDLE file, ULONGLONG available) {
    if (file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    m_scratch = 0;
    // Started before the header is read, so the checksum covers the value, the flags and the name
    // as well as the fields of the element.
    m_crc = GetCrc16Init();
    m_available = available;
    HRESULT hr = ReadU32(file, &CVGSIO::ReadBytesCallback, &m_header);
    if (SUCCEEDED(hr)) {
        hr = ReadU32(file, &CVGSIO::ReadBytesCallback, &m_flags);
    }
    if (SUCCEEDED(hr)) {
        hr = ReadStringCallback(file, m_name, sizeof(m_name));
    }
    if (SUCCEEDED(hr)) {
        hr = Read(file, &CVGSIO::ReadBytesCallback, &CVGSIO::ReadStringCallback);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckRecordCrc(file);
    }
    // Lifts the limit again after success and failure alike, so it does not carry over to later
    // direct calls of the callbacks.
    m_available = ~0ull;
    return hr;
}

HRESULT CVGSIO::ReadBytesCallback(HANDLE file, void* destination, DWORD bytes) {
    if (bytes < 1) {
        return S_OK;
    }
    if (FAILED(CheckAvailable(bytes))) {
        return kEndOfFile;
    }
    if (!ReadFileCrc(file, destination, bytes, &m_crc)) {
        return LastErrorResult();
    }
    m_available -= bytes;
    return S_OK;
}

HRESULT CVGSIO::ReadStringCallback(HANDLE file, WCHAR* destination, DWORD capacityBytes) {
    if (destination == nullptr || file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    std::memset(destination, 0, capacityBytes);
    DWORD count = 0;
    HRESULT hr = ReadU32(file, &CVGSIO::ReadBytesCallback, &count);
    if (FAILED(hr)) {
        return hr;
    }
    // Computed in 64 bits: a count of 0x80000000 would double to 0 in 32 bits and pass the check
    // below.
    const ULONGLONG stored = ULONGLONG(count) * 2;
    if (FAILED(hr = CheckAvailable(stored))) {
        return hr;
    }
    // A string longer than its field keeps what fits with a terminator; the rest is still read
    // and checksummed.
    const DWORD keep = capacityBytes >= 2 ? capacityBytes / 2 - 1 : 0;
    DWORD written = 0;
    ULONGLONG left = stored;
    while (left > 0) {
        BYTE piece[512] = {};
        const DWORD want = DWORD(std::min<ULONGLONG>(left, sizeof(piece)));
        DWORD got = 0;
        if (!ReadFile(file, piece, want, &got, nullptr)) {
            return LastErrorResult();
        }
        // Both the stored length and the buffer size are even, so no unit is ever split between
        // two pieces.
        for (DWORD i = 0; i + 1 < want; i += 2) {
            const WCHAR unit = vgs::ScrambleUnit(WCHAR(piece[i] | piece[i + 1] << 8));
            // The converted unit goes back into the buffer because the CRC below is taken over the
            // converted text, not over the bytes as stored.
            piece[i] = BYTE(unit);
            piece[i + 1] = BYTE(unit >> 8);
            if (written < keep) {
                destination[written++] = unit;
            }
        }
        CalcCrc16(piece, want, &m_crc);
        m_available -= want;
        left -= want;
    }
    return S_OK;
}

// Reads the two bytes with ReadFile directly, since passing them through the callback would change
// the very checksum they are compared with.
HRESULT CVGSIO::CheckRecordCrc(HANDLE file) {
    BYTE stored[2];
    DWORD read = 0;
    if (!ReadFile(file, stored, 2, &read, nullptr)) {
        return LastErrorResult();
    }
    if (read < 2) {
        return kEndOfFile;
    }
    return stored[0] == crc16::StoredHigh(m_crc) && stored[1] == crc16::StoredLow(m_crc) ? S_OK
                                                                                         : E_FAIL;
}

DWORD VGSStringUnits(const WCHAR* text) {
    DWORD n = 0;
    while (text != nullptr && n < vgs::kNameUnits && text[n] != 0) {
        ++n;
    }
    return n;
}

// The box is inverted on purpose: the first Extend replaces both limits. With x = 2, min becomes
// min(FLT_MAX, 2) = 2 and max becomes max(-FLT_MAX, 2) = 2.
void CVGSBoundingBox::SetEmpty() {
    for (int i = 0; i < 3; ++i) {
        min[i] = FLT_MAX;
        max[i] = -FLT_MAX;
    }
}

void CVGSBoundingBox::Extend(float x, float y, float z) {
    const float p[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], p[i]);
        max[i] = std::max(max[i], p[i]);
    }
}
