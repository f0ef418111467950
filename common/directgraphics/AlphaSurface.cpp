/*
 * Keeps a plane of bytes whose rows run down or up in memory. The member bits holds the lowest
 * address of the allocation whatever the sign of pitch, so Fill and Clear walk upward from it with
 * the absolute pitch, and GetBits alone turns to row 0. Create drops the old plane once its
 * arguments pass, so a later failure leaves the object empty.
 */
#include "common/directgraphics/AlphaSurface.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "common/directgraphics/GsCopy.h"
#include "lib/app/Logger.h"

namespace {

// Widens to 64 bits before negating, because the lowest INT32 has no positive counterpart in 32
// bits.
DWORD RowBytes(INT32 pitch) {
    return static_cast<DWORD>(pitch < 0 ? -static_cast<std::int64_t>(pitch) : pitch);
}

} // namespace

CAlphaSurface::~CAlphaSurface() {
    Release();
}

bool CAlphaSurface::Create(DWORD w, DWORD h, DWORD alignment, bool bottomUp) {
    if (w == 0 || h == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if ((alignment & (alignment - 1)) != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    Release();
    std::uint64_t rowBytes = w;
    if (alignment > 1) {
        // Rounds up by adding alignment - 1 and masking the low bits: width 13 with alignment 4
        // gives 16 & ~3 = 16.
        rowBytes = (rowBytes + alignment - 1) & ~static_cast<std::uint64_t>(alignment - 1);
    }
    // A row that does not fit the signed pitch, or a plane beyond the address space, is a
    // failed allocation rather than a short one.
    const std::uint64_t total = rowBytes * h;
    if (rowBytes > INT32_MAX || h > INT32_MAX || total / h != rowBytes || total > SIZE_MAX) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    bits = new (std::nothrow) BYTE[static_cast<size_t>(total)];
    if (bits == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    width = w;
    height = h;
    pitch = bottomUp ? -static_cast<INT32>(rowBytes) : static_cast<INT32>(rowBytes);
    return true;
}

void CAlphaSurface::Release() {
    delete[] bits;
    bits = nullptr;
    width = 0;
    height = 0;
    pitch = 0;
}

bool CAlphaSurface::Fill(BYTE value) {
    if (bits == nullptr) {
        return false;
    }
    FillRows8(bits, static_cast<INT32>(RowBytes(pitch)), value, static_cast<INT32>(width),
              static_cast<INT32>(height));
    return true;
}

bool CAlphaSurface::Clear() {
    if (bits == nullptr) {
        return false;
    }
    std::memset(bits, 0, static_cast<size_t>(RowBytes(pitch)) * height);
    return true;
}

BYTE* CAlphaSurface::GetBits() const {
    if (bits == nullptr || pitch >= 0) {
        return bits;
    }
    // With height 3 and pitch -16, row 0 is at bits + 32 and row 2 at bits + 32 - 32, the start of
    // the allocation.
    return bits + static_cast<size_t>(height - 1) * RowBytes(pitch);
}
