// The "AdvM" block of a slot save, written by the scene-object manager and the sound manager
// around their own state bytes:
//   tag "AdvM", u32 body size N (little-endian), CRC-16 of those 8 bytes,
//   N body bytes, CRC-16 of the tag followed by the body (the size is not covered).
// CRCs are stored high byte first. Position in the save alone tells the two managers' blocks
// apart.
#pragma once

#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr BYTE kAdvMBlockTag[4] = {'A', 'd', 'v', 'M'};
// Tag, size and header CRC before the body; the body CRC after it.
constexpr DWORD kAdvMBlockHeaderSize = 10;
constexpr DWORD kAdvMBlockTrailerSize = 2;
constexpr DWORD GetAdvMBlockSize(DWORD bodySize) {
    return kAdvMBlockHeaderSize + bodySize + kAdvMBlockTrailerSize;
}

// Writes the whole block at the file's position. A failed write gives the system error as an
// HRESULT.
HRESULT WriteAdvMBlock(HANDLE file, const BYTE* body, DWORD size);
inline HRESULT WriteAdvMBlock(HANDLE file, const std::vector<BYTE>& body) {
    return WriteAdvMBlock(file, body.data(), static_cast<DWORD>(body.size()));
}

// Reads one block from the file's position into *body. A wrong tag or CRC gives
// HR_RECORD_CHECK (0x8007049C); a failed or short read (a size beyond the end of the file among
// them, refused before anything is allocated) the system error as an HRESULT. On failure
// *body is left empty.
HRESULT ReadAdvMBlock(HANDLE file, std::vector<BYTE>* body);
