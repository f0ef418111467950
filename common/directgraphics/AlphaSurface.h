// A plane of one byte per pixel (coverage or opacity) that lives beside a picture: glyph coverage
// and the thumbnail's mosaic mask. Plain memory, no Direct3D object behind it.
#pragma once

#include "platform/base/WinTypes.h"

class CAlphaSurface {
public:
    CAlphaSurface() = default;
    virtual ~CAlphaSurface();
    CAlphaSurface(const CAlphaSurface&) = delete;
    CAlphaSurface& operator=(const CAlphaSurface&) = delete;

    // Rows are width bytes rounded up to alignment (0 or a power of two); a bottom-up plane has
    // a negative pitch and its row 0 last in memory. The memory is not cleared.
    bool Create(DWORD width, DWORD height, DWORD alignment, bool bottomUp);
    void Release();
    // The width bytes of every row; the padding stays as it is.
    bool Fill(BYTE value);
    // All of the memory, padding included.
    bool Clear();
    // Row 0; row r lies at GetBits() + r * pitch.
    BYTE* GetBits() const;

    BYTE* bits = nullptr;
    DWORD width = 0;
    DWORD height = 0;
    INT32 pitch = 0;
};
