/*
 * Moves checksummed records between a file and memory, along a buffered path for tables and a
 * direct path for save records. For a table, ReadHeader comes first, then LoadFileBuffer, after
 * which the Read calls pull bytes through TakeBuffer, and that calls FillBuffer once it runs past
 * what has been read. Both paths, and the writers too, share the running m_Crc, which nothing here
 * sets back to zero, so callers use ResetCrc before each record. String text enters the CRC in its
 * unscrambled form on reading and writing alike.
 */
#include "lib/app/LsBinary2.h"

#include <algorithm>
#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "platform/base/CodePage.h"
#include "platform/base/Text.h"

using namespace lsbinary2;

CLsBinary2::~CLsBinary2() {
    // The file handle is borrowed and not closed here, but a buffer that is still loaded moves its
    // file position one last time.
    FreeFileBuffer();
}

HRESULT CLsBinary2::ReadHeader(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    BYTE raw[kHeaderSize];
    DWORD got = 0;
    if (!ReadFile(file, raw, kHeaderSize, &got, nullptr)) {
        return HResultFromLastError();
    }
    // ReadFile succeeds at the end of a file with fewer bytes, so a short header needs its own
    // test. m_Header keeps its former content on either failure.
    if (got != kHeaderSize) {
        return E_FAIL;
    }
    m_Header.id = le::Load32(raw + kHeaderIdOffset);
    m_Header.versionA = le::Load16(raw + kHeaderVersionAOffset);
    m_Header.versionB = le::Load16(raw + kHeaderVersionBOffset);
    m_Header.count = le::Load32(raw + kHeaderCountOffset);
    std::memcpy(m_Header.reserved, raw + 12, sizeof(m_Header.reserved));
    return S_OK;
}

namespace {

// The first room made for a table's buffer; it doubles as the records reach past it.
constexpr DWORD kFirstBufferBytes = 4096;

} // namespace

HRESULT CLsBinary2::LoadFileBuffer(HANDLE file, DWORD maxBytes) {
    if (file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    // Must come before the position is queried: dropping an earlier buffer seeks its file, which
    // may be this same handle.
    FreeFileBuffer();
    LARGE_INTEGER size{};
    HRESULT hr = GetFileSizeOfHandle(file, &size);
    if (FAILED(hr)) {
        return hr;
    }
    LONGLONG start = 0;
    if (!MoveFilePointer(file, 0, FILE_CURRENT, &start)) {
        return HResultFromLastError();
    }
    // A position at or past the end leaves nothing. With size 1000, start 32 and maxBytes 500,
    // rest is 968 and bytes is 500; the minimum is taken in 64 bits so that the narrowing cannot
    // cut a large rest.
    const UINT64 rest = size.QuadPart > start ? UINT64(size.QuadPart - start) : 0;
    const DWORD bytes = static_cast<DWORD>(std::min<UINT64>(rest, maxBytes));
    if (bytes == 0) {
        return S_FALSE;
    }
    // Set before the first fill, because FillBuffer caps its room at m_BufferSize and reads from
    // m_hBufferFile.
    m_hBufferFile = file;
    m_BufferStart = start;
    m_BufferSize = bytes;
    m_Cursor = 0;
    // The file stands where the buffer starts: the first piece needs no seek.
    hr = FillBuffer(std::min(bytes, kFirstBufferBytes), true);
    if (FAILED(hr)) {
        FreeFileBuffer();
        return hr;
    }
    return S_OK;
}

// Callers keep need within m_BufferSize. S_OK does not promise that need bytes arrived, since the
// file may end early; TakeBuffer tests m_Filled again for that reason.
HRESULT CLsBinary2::FillBuffer(DWORD need, bool fileThere) {
    if (need <= m_Filled) {
        return S_OK;
    }
    if (need > m_Capacity) {
        DWORD capacity = std::max(m_Capacity, kFirstBufferBytes);
        while (capacity < need) {
            // Comparing with half the size keeps the doubling from overflowing. For need 10000 and
            // m_BufferSize 12000, capacity goes 4096, 8192, then straight to 12000.
            capacity = capacity > m_BufferSize / 2 ? m_BufferSize : capacity * 2;
        }
        capacity = std::min(std::max(capacity, need), m_BufferSize);
        BYTE* grown = new (std::nothrow) BYTE[capacity];
        if (grown == nullptr) {
            return E_OUTOFMEMORY;
        }
        if (m_Filled != 0) {
            std::memcpy(grown, m_pBuffer, m_Filled);
        }
        // The old block goes only once its bytes are copied, so a failed allocation leaves the
        // buffer usable as it was.
        delete[] m_pBuffer;
        m_pBuffer = grown;
        m_Capacity = capacity;
    }
    // The record readers never touch the file, but a table's own reader may: read from where
    // the buffer left off, not from wherever the file stands.
    if (!fileThere &&
        !MoveFilePointer(m_hBufferFile, m_BufferStart + m_Filled, FILE_BEGIN, nullptr)) {
        return HResultFromLastError();
    }
    // Fills all the room, not just need, so that small reads seldom reach the file.
    const DWORD wanted = m_Capacity - m_Filled;
    DWORD got = 0;
    if (!ReadFile(m_hBufferFile, m_pBuffer + m_Filled, wanted, &got, nullptr)) {
        return HResultFromLastError();
    }
    m_Filled += got;
    if (got < wanted) {
        // A file that shrank meanwhile: only what arrived is interpreted.
        m_BufferSize = m_Filled;
    }
    return S_OK;
}

void CLsBinary2::FreeFileBuffer() {
    // The seek needs m_BufferStart and m_BufferSize, so it precedes their clearing. A repeated
    // call finds no file and moves nothing.
    if (m_hBufferFile != INVALID_HANDLE_VALUE) {
        (void)MoveFilePointer(m_hBufferFile, m_BufferStart + m_BufferSize, FILE_BEGIN, nullptr);
        m_hBufferFile = INVALID_HANDLE_VALUE;
    }
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_BufferSize = 0;
    m_Cursor = 0;
    m_Filled = 0;
    m_Capacity = 0;
    m_BufferStart = 0;
}

HRESULT CLsBinary2::TakeBuffer(void* destination, DWORD size) {
    // m_Cursor never passes m_Filled, nor m_Filled m_BufferSize, so the subtraction cannot wrap,
    // where adding size to the cursor could. At cursor 98 of 100, a request for 4 bytes is refused
    // and the cursor stays.
    if (m_pBuffer == nullptr || size > m_BufferSize - m_Cursor) {
        return HR_RECORD_CHECK;
    }
    if (size > m_Filled - m_Cursor) {
        const HRESULT hr = FillBuffer(m_Cursor + size);
        if (FAILED(hr)) {
            return hr;
        }
        if (size > m_Filled - m_Cursor) {
            return HR_RECORD_CHECK; // the file ended early
        }
    }
    std::memcpy(destination, m_pBuffer + m_Cursor, size);
    m_Cursor += size;
    return S_OK;
}

// The handle is only validated; the bytes come from the buffer. ReadBytesFromFile has the same
// signature, so a record reader can be handed either one.
HRESULT CLsBinary2::ReadBytes(HANDLE file, void* destination, int size) {
    if (file == INVALID_HANDLE_VALUE || destination == nullptr) {
        return E_INVALIDARG;
    }
    if (size < 1) {
        return S_OK;
    }
    const HRESULT hr = TakeBuffer(destination, static_cast<DWORD>(size));
    if (FAILED(hr)) {
        return hr;
    }
    CalcCrc16(destination, static_cast<DWORD>(size), &m_Crc);
    return S_OK;
}

HRESULT CLsBinary2::ReadString(HANDLE file, WCHAR* destination, DWORD capacityBytes) {
    return ReadStringVia(file, destination, capacityBytes, false);
}

HRESULT CLsBinary2::ReadStringFromFile(HANDLE file, WCHAR* destination, DWORD capacityBytes) {
    return ReadStringVia(file, destination, capacityBytes, true);
}

// Takes a length prefix, then length + 1 bytes of text. All of them are consumed and checksummed
// even when the text is cut, or the next field and the CRC would be read from the wrong place.
HRESULT CLsBinary2::ReadStringVia(HANDLE file, WCHAR* destination, DWORD capacityBytes,
                                  bool fromFile) {
    if (file == INVALID_HANDLE_VALUE || destination == nullptr) {
        return E_INVALIDARG;
    }
    BYTE lengthBytes[kStringLengthBytes];
    HRESULT hr = fromFile ? ReadBytesFromFile(file, lengthBytes, kStringLengthBytes)
                          : ReadBytes(file, lengthBytes, kStringLengthBytes);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD length = le::Load32(lengthBytes);
    // An empty string has no text bytes, not even a terminator, and leaves destination untouched,
    // so the caller must have cleared it.
    if (length == 0) {
        return S_OK;
    }
    if (length > kMaxStringLength) {
        return HR_RECORD_CHECK;
    }
    // Units of the field left for text; one stays for the terminator.
    const DWORD capacity = capacityBytes / sizeof(WCHAR);
    DWORD stored = 0;
    // A field too small for one unit gets nothing written, yet its bytes are still read. A 7-byte
    // field gives 3 units: two of text and the terminator.
    bool ended = capacity == 0;
    if (capacity > 0) {
        destination[0] = 0;
    }
    // One spare byte carries a lead byte that a piece boundary split from its trail byte.
    char piece[kReadPieceBytes + 1];
    DWORD carried = 0;
    WCHAR wide[kReadPieceBytes + 1];
    DWORD remaining = length + 1;
    while (remaining > 0) {
        const DWORD n = std::min(remaining, kReadPieceBytes);
        BYTE* raw = reinterpret_cast<BYTE*>(piece) + carried;
        if (fromFile) {
            // No CRC is passed here because these bytes are still scrambled; they are counted
            // below, after Unscramble.
            if (!ReadFileCrc(file, raw, n, nullptr)) {
                return HResultFromLastError();
            }
        } else {
            hr = TakeBuffer(raw, n);
            if (FAILED(hr)) {
                return hr;
            }
        }
        for (DWORD i = 0; i < n; ++i) {
            raw[i] = Unscramble(raw[i]);
        }
        // Covers just the n new bytes; a carried lead byte was counted with its own piece.
        CalcCrc16(raw, n, &m_Crc);
        remaining -= n;
        DWORD usable = carried + n;
        carried = 0;
        // The walk starts at the front because a trail byte may have a lead byte's value: in 0x83
        // 0x83 the second completes the first. In 0x41 0x83 the last byte is a lead and is carried
        // over.
        if (remaining > 0) {
            DWORD i = 0;
            while (i < usable) {
                if (mirabu::IsCp932LeadByte(static_cast<BYTE>(piece[i])) && i + 1 == usable) {
                    carried = 1;
                    break;
                }
                i += mirabu::IsCp932LeadByte(static_cast<BYTE>(piece[i])) ? 2 : 1;
            }
            usable -= carried;
        }
        if (!ended && usable > 0) {
            // Given an explicit length, the conversion passes zero bytes through as ordinary
            // units, so the loop below looks for the end of the text itself.
            const int units = MultiByteToWideChar(CP_932, 0, piece, static_cast<int>(usable), wide,
                                                  static_cast<int>(kReadPieceBytes + 1));
            for (int u = 0; u < units && !ended; ++u) {
                if (wide[u] == 0) {
                    ended = true;
                } else if (stored + 1 < capacity) {
                    destination[stored++] = wide[u];
                } else {
                    ended = true; // cut to the field
                }
            }
            destination[stored] = 0;
        }
        // Done after the conversion, which still needed piece[0]. The next piece is then read in
        // behind the carried byte.
        if (carried != 0) {
            piece[0] = piece[usable];
        }
    }
    return S_OK;
}

HRESULT CLsBinary2::CheckCrc(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    BYTE stored[kCrcBytes];
    const HRESULT hr = TakeBuffer(stored, kCrcBytes);
    if (FAILED(hr)) {
        return hr;
    }
    // High byte first, unlike the little-endian header fields: 0x12 0x34 gives 0x1234. The two
    // bytes are not added to m_Crc.
    const WORD crc = static_cast<WORD>((stored[0] << 8) | stored[1]);
    return crc == m_Crc ? S_OK : HR_RECORD_CHECK;
}

HRESULT CLsBinary2::ReadBytesFromFile(HANDLE file, void* destination, int size) {
    if (file == INVALID_HANDLE_VALUE || destination == nullptr) {
        return E_INVALIDARG;
    }
    if (size < 1) {
        return S_OK;
    }
    if (!ReadFileCrc(file, destination, static_cast<DWORD>(size), &m_Crc)) {
        return HResultFromLastError();
    }
    return S_OK;
}

HRESULT CLsBinary2::ReadCrcFromFile(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    BYTE stored[kCrcBytes];
    // Passing m_Crc here would change the value about to be compared.
    if (!ReadFileCrc(file, stored, kCrcBytes, nullptr)) {
        return HResultFromLastError();
    }
    const WORD crc = static_cast<WORD>((stored[0] << 8) | stored[1]);
    return crc == m_Crc ? S_OK : HR_RECORD_CHECK;
}

HRESULT CLsBinary2::WriteBytes(HANDLE file, const void* source, int size) {
    if (file == INVALID_HANDLE_VALUE || source == nullptr) {
        return E_INVALIDARG;
    }
    if (size < 1) {
        return S_OK;
    }
    if (!WriteFileCrc(file, source, static_cast<DWORD>(size), &m_Crc)) {
        return HResultFromLastError();
    }
    return S_OK;
}

HRESULT CLsBinary2::WriteString(HANDLE file, const WCHAR* text) {
    if (file == INVALID_HANDLE_VALUE || text == nullptr) {
        return E_INVALIDARG;
    }
    const size_t units = mirabu::WStrLen(text);
    // The prefix is an upper bound fixed before conversion, two bytes a unit, not the converted
    // size. "AB" stores length 4, then two text bytes and three zeros, which makes length + 1.
    const DWORD length = static_cast<DWORD>(units * sizeof(WCHAR));
    BYTE lengthBytes[kStringLengthBytes];
    le::Store32(lengthBytes, length);
    HRESULT hr = WriteBytes(file, lengthBytes, kStringLengthBytes);
    if (FAILED(hr) || length == 0) {
        return hr;
    }
    // At most two bytes a unit, so the text always leaves room for a zero byte.
    char converted[kWritePieceUnits * 2];
    DWORD written = 0;
    size_t done = 0;
    while (done < units) {
        size_t n = std::min<size_t>(units - done, kWritePieceUnits);
        // Never split a surrogate pair between two pieces.
        if (n > 1 && done + n < units && text[done + n - 1] >= 0xD800 &&
            text[done + n - 1] <= 0xDBFF) {
            --n;
        }
        const int bytes = WideCharToMultiByte(CP_932, 0, text + done, static_cast<int>(n),
                                              converted, sizeof(converted), nullptr, nullptr);
        if (bytes > 0) {
            // Counted before scrambling, to match ReadStringVia; the write below passes no CRC, or
            // the text would be counted twice.
            CalcCrc16(converted, static_cast<DWORD>(bytes), &m_Crc);
            for (int i = 0; i < bytes; ++i) {
                converted[i] = static_cast<char>(Scramble(static_cast<BYTE>(converted[i])));
            }
            if (!WriteFileCrc(file, converted, static_cast<DWORD>(bytes), nullptr)) {
                return HResultFromLastError();
            }
            written += static_cast<DWORD>(bytes);
        }
        done += n;
    }
    static constexpr BYTE kZeros[kZeroPieceBytes] = {};
    // Pads up to the promised length, also making up for a piece that converted to nothing. The
    // zeros skip Scramble while the reader unscrambles them, so the CRCs agree only as long as
    // Unscramble maps zero to zero.
    while (written < length + 1) {
        const DWORD n = std::min(length + 1 - written, kZeroPieceBytes);
        hr = WriteBytes(file, kZeros, static_cast<int>(n));
        if (FAILED(hr)) {
            return hr;
        }
        written += n;
    }
    return S_OK;
}

HRESULT CLsBinary2::WriteCrc(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    // Stored in the order in which CheckCrc and ReadCrcFromFile reassemble it. m_Crc keeps its
    // value, so another record needs ResetCrc first.
    const BYTE stored[kCrcBytes] = {crc16::StoredHigh(m_Crc), crc16::StoredLow(m_Crc)};
    if (!WriteFileCrc(file, stored, kCrcBytes, nullptr)) {
        return HResultFromLastError();
    }
    return S_OK;
}
