// CRC-16/XMODEM (polynomial 0x1021, initial 0, MSB first), stored high byte first
// after each record; a reader accepts a record when the running CRC over the
// record and its stored CRC comes back to 0. Plus the size-prefixed data chunk.
#pragma once

#include <array>
#include <cstddef>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRWFile;

namespace crc16 {

constexpr WORD kPolynomial = 0x1021;

// kTables[k][v]: the register after byte v followed by k zero bytes, from 0. kTables[0] is the
// classic one-byte table.
constexpr std::array<std::array<WORD, 256>, 8> MakeTables() {
    std::array<std::array<WORD, 256>, 8> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x8000) ? ((c << 1) ^ kPolynomial) : (c << 1);
        }
        tables[0][i] = static_cast<WORD>(c & 0xFFFF);
    }
    for (unsigned k = 1; k < 8; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const WORD c = tables[k - 1][i];
            tables[k][i] = static_cast<WORD>((c << 8) ^ tables[0][c >> 8]);
        }
    }
    return tables;
}
inline constexpr std::array<std::array<WORD, 256>, 8> kTables = MakeTables();

// Runs crc over size bytes in memory order. Header-only so that the tools reading our
// files share the one definition without linking the program's library.
// Eight bytes a step: the register is linear in the message, so after eight bytes it is the
// CRC of those bytes with the old register added (XOR) to the first two, and that is the sum of
// each byte's CRC carried past the bytes after it (kTables[7 - j] for byte j). The tail runs a
// byte at a time.
constexpr WORD Update(WORD crc, const BYTE* data, size_t size) {
    size_t i = 0;
    for (; size - i >= 8; i += 8) {
        const BYTE* p = data + i;
        crc = static_cast<WORD>(kTables[7][((crc >> 8) ^ p[0]) & 0xFF] ^
                                kTables[6][(crc ^ p[1]) & 0xFF] ^ kTables[5][p[2]] ^
                                kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
                                kTables[1][p[6]] ^ kTables[0][p[7]]);
    }
    for (; i < size; ++i) {
        crc = static_cast<WORD>((crc << 8) ^ kTables[0][((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

// The two stored bytes of a CRC, high byte first.
constexpr BYTE StoredHigh(WORD crc) {
    return static_cast<BYTE>(crc >> 8);
}
constexpr BYTE StoredLow(WORD crc) {
    return static_cast<BYTE>(crc & 0xFF);
}

} // namespace crc16

// Size of the data chunk header: u16 magic 0xDAFA, u32 size, CRC.
constexpr DWORD DATA_CHUNK_HEADER_SIZE = 8;
constexpr WORD DATA_CHUNK_MAGIC = 0xDAFA;

WORD CalcCrc16(const void* data, DWORD size, WORD* running);
constexpr WORD GetCrc16Init() {
    return 0;
}
bool ReadFileCrc(HANDLE file, void* buffer, DWORD size, WORD* running);
bool WriteFileCrc(HANDLE file, const void* buffer, DWORD size, WORD* running);
bool CopyMemoryCrc(const void* source, void* destination, DWORD size, WORD* running);
HRESULT WriteDataChunkHeader(HANDLE file, DWORD size);
HRESULT ReadDataChunkHeader(HANDLE file, DWORD* size);

// Writer of one chunk at a time: Begin writes a placeholder header, End fills in the size.
// The handle is borrowed, never closed here; the destructor does not finish a chunk.
class CDataChunk {
public:
    CDataChunk() = default;
    virtual ~CDataChunk() = default;
    CDataChunk(const CDataChunk&) = delete;
    CDataChunk& operator=(const CDataChunk&) = delete;

    HRESULT Begin(IRWFile* file);
    HRESULT BeginOnHandle(HANDLE file);
    // S_FALSE when no chunk is open.
    HRESULT End();

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    LONGLONG m_HeaderPos = -1;
};
