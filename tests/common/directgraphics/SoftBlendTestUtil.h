// Pictures in memory for the software blend tests: pixels and an alpha plane filled with
// reproducible noise, top-down or bottom-up, with padding after each row.
#pragma once

#include "common/directgraphics/SoftBlendKernel.h"

#include <gtest/gtest.h>

#include <vector>

namespace softblendtest {

using GsBlendFunc::SoftBlendMode;

inline constexpr DWORD k565[3] = {0xF800, 0x07E0, 0x001F};
inline constexpr DWORD k555[3] = {0x7C00, 0x03E0, 0x001F};

inline GsBlendFunc::SChannels16 Channels565() {
    return GsBlendFunc::MakeChannels16(k565);
}

// A picture owns its buffers, and Pixels and Alpha hand out pointers straight into them, so a
// picture must outlive any record built from it. rowBytes has to stay declared before pixels,
// because members are initialised in declaration order and the buffer size is computed from it.
struct SPicture {
    INT32 width = 0;
    INT32 height = 0;
    INT32 bpp = 4;
    bool bottomUp = false;
    INT32 rowBytes = 0; // with padding
    std::vector<BYTE> pixels;
    std::vector<BYTE> alpha;

    // The odd padding makes the pitch differ from the visible row: 5 pixels of 4 bytes give
    // rowBytes 23, and the alpha plane uses 6 bytes a row. Code that steps by width instead of
    // pitch drifts from the second row on.
    SPicture(INT32 w, INT32 h, INT32 bytesPerPixel, DWORD seed, bool upward = false)
        : width(w), height(h), bpp(bytesPerPixel), bottomUp(upward),
          rowBytes(w * bytesPerPixel + 3), pixels(static_cast<size_t>(rowBytes) * h),
          alpha(static_cast<size_t>(w + 1) * h) {
        Noise(seed);
    }
    // The seed wraps modulo 2^32 and runs on from the pixels into the alpha plane, so one seed
    // fixes both. Padding bytes get noise as well, which lets a comparison of whole buffers reveal
    // writes past a row's end. Seed 0 gives 38 as its first byte.
    void Noise(DWORD seed) {
        for (BYTE& b : pixels) {
            seed = seed * 214013u + 2531011u;
            b = static_cast<BYTE>(seed >> 16);
        }
        for (BYTE& b : alpha) {
            seed = seed * 214013u + 2531011u;
            b = static_cast<BYTE>(seed >> 16);
        }
    }
    // Row 0 and the pitch as the library sees them: a bottom-up picture keeps row 0 last.
    INT32 Pitch() const { return bottomUp ? -rowBytes : rowBytes; }
    INT32 AlphaPitch() const { return bottomUp ? -(width + 1) : width + 1; }
    // With height 3 and rowBytes 23 a bottom-up picture starts at offset 46 and steps by -23, so
    // row 2 lands at offset 0.
    BYTE* Pixels() { return pixels.data() + (bottomUp ? (height - 1) * rowBytes : 0); }
    BYTE* Alpha() { return alpha.data() + (bottomUp ? (height - 1) * (width + 1) : 0); }
    BYTE* At(INT32 x, INT32 y) { return Pixels() + y * Pitch() + x * bpp; }
    BYTE* AlphaAt(INT32 x, INT32 y) { return Alpha() + y * AlphaPitch() + x; }
    DWORD Word(INT32 x, INT32 y) { return GsBlendFunc::kernel::Load16(At(x, y)); }
};

// The operands shared by the rectangle and stretch records; alpha planes are left out unless
// asked for.
template <class P>
void SetOperands(P& p, SPicture& src, SPicture& dst, SPicture& out, DWORD opacity, bool srcAlpha,
                 bool dstAlpha, bool outAlpha, const DWORD* masks) {
    p.srcPixels = src.Pixels();
    p.srcPitch = src.Pitch();
    p.srcAlpha = srcAlpha ? src.Alpha() : nullptr;
    p.srcAlphaPitch = src.AlphaPitch();
    p.dstPixels = dst.Pixels();
    p.dstPitch = dst.Pitch();
    p.dstAlpha = dstAlpha ? dst.Alpha() : nullptr;
    p.dstAlphaPitch = dst.AlphaPitch();
    p.outPixels = out.Pixels();
    p.outPitch = out.Pitch();
    p.outAlpha = outAlpha ? out.Alpha() : nullptr;
    p.outAlphaPitch = out.AlphaPitch();
    p.opacity = opacity;
    for (int i = 0; i < 3; ++i) {
        p.channelMask[i] = masks[i];
    }
}

// A rectangle record over whole pictures.
inline GsBlendFunc::SBlendRectParam RectParam(SPicture& src, SPicture& dst, SPicture& out,
                                              DWORD opacity, bool srcAlpha = false,
                                              bool dstAlpha = false, bool outAlpha = false,
                                              const DWORD* masks = k565) {
    GsBlendFunc::SBlendRectParam p{};
    p.width = out.width;
    p.height = out.height;
    p.bytesPerPixel = out.bpp;
    SetOperands(p, src, dst, out, opacity, srcAlpha, dstAlpha, outAlpha, masks);
    return p;
}

inline void BlendRect(const GsBlendFunc::BlendModeTable<GsBlendFunc::BlendRectFunc>& table,
                      SoftBlendMode mode, const GsBlendFunc::SBlendRectParam& p) {
    // The table is indexed by mode and then by bytes per pixel without a check, so the record's
    // bytesPerPixel must name a filled entry.
    table[static_cast<size_t>(mode)]->func[p.bytesPerPixel](&p);
}

inline std::vector<SoftBlendMode> AllSlots() {
    std::vector<SoftBlendMode> slots;
    for (DWORD i = 0; i < GsBlendFunc::kSoftBlendModeCount; ++i) {
        slots.push_back(static_cast<SoftBlendMode>(i));
    }
    return slots;
}

} // namespace softblendtest
