/*
 * Draws one line of UTF-16 text into a 32-bit pixel surface, or measures it without drawing. Both
 * entry points take the font lock, realize the font behind the handle and step through the text by
 * code point, asking BuildGlyph for the glyph's metrics. Drawing then has RenderGray fill a
 * coverage bitmap, which BlendGlyph clips and mixes into the surface. Both sum gmCellIncX and skip
 * glyphs that cannot be built, so the measured width equals the pen's travel.
 */
#include "platform/gdi/TextDraw.h"

#include <vector>

#include "platform/gdi/GdiInternal.h"

namespace mirabu {

namespace {

// One 8-bit channel: src over dst with coverage a.
inline std::uint32_t Mix(std::uint32_t src, std::uint32_t dst, std::uint32_t a) {
    // The 127 rounds to nearest: src 10 over dst 0 at a = 250 is 2500 / 255, giving 10 instead of
    // 9.
    return (src * a + dst * (255 - a) + 127) / 255;
}

void BlendGlyph(const STextSurface& s, const BYTE* cov, int pitch, int w, int h, int left, int top,
                std::uint32_t colour) {
    const std::uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    for (int row = 0; row < h; ++row) {
        const int y = top + row;
        if (y < 0 || y >= s.height) {
            continue;
        }
        // Pitch counts bytes, so the row step is taken on a byte pointer.
        auto* line = reinterpret_cast<std::uint32_t*>(reinterpret_cast<BYTE*>(s.pixels) +
                                                      static_cast<std::ptrdiff_t>(y) * s.pitch);
        for (int col = 0; col < w; ++col) {
            const int x = left + col;
            const std::uint32_t a = cov[static_cast<size_t>(row) * pitch + col];
            if (x < 0 || x >= s.width || a == 0) {
                continue;
            }
            const std::uint32_t d = line[x];
            const std::uint32_t da = d >> 24;
            // An opaque pixel stays opaque, as a + 255 - a is 255; da = 128 under a = 128 gives
            // 128 + 63 = 191.
            line[x] = ((a + da * (255 - a) / 255) << 24) | (Mix(r, (d >> 16) & 0xFF, a) << 16) |
                      (Mix(g, (d >> 8) & 0xFF, a) << 8) | Mix(b, d & 0xFF, a);
        }
    }
}

} // namespace

bool DrawTextLine(const STextSurface& surface, HFONT font, int x, int y, std::u16string_view text,
                  std::uint32_t colour) {
    if (surface.pixels == nullptr || surface.width <= 0 || surface.height <= 0 ||
        surface.pitch < surface.width * 4) {
        return false;
    }
    std::lock_guard lock(gdi::FontLock());
    auto f = gdi::FontFromHandle(font);
    gdi::SRealizedFont* r = f != nullptr ? f->Realize() : nullptr;
    if (r == nullptr) {
        return false;
    }
    const int baseline = y + r->tm.tmAscent;
    int pen = x;
    std::vector<BYTE> coverage;
    // No increment here: NextCodePoint moves i on, so a skipped glyph cannot stall the loop.
    for (size_t i = 0; i < text.size();) {
        const UINT c = gdi::NextCodePoint(text.data(), text.size(), i);
        gdi::SGlyphImage glyph;
        if (!gdi::BuildGlyph(*r, c, false, nullptr, &glyph)) {
            continue;
        }
        // Rows are rounded up to 4 bytes: width 5 gives 8.
        const int pitch = (glyph.width + 3) & ~3;
        if (!glyph.empty &&
            static_cast<unsigned long long>(pitch) * glyph.height <= gdi::kMaxBitmapBytes) {
            coverage.assign(static_cast<size_t>(pitch) * glyph.height, 0);
            if (gdi::RenderGray(glyph, coverage.data(), pitch)) {
                BlendGlyph(surface, coverage.data(), pitch, glyph.width, glyph.height,
                           pen + glyph.gm.gmptGlyphOrigin.x, baseline - glyph.gm.gmptGlyphOrigin.y,
                           colour);
            }
        }
        // Outside the test above, so spaces still advance the pen.
        pen += glyph.gm.gmCellIncX;
    }
    return true;
}

SIZE MeasureTextLine(HFONT font, std::u16string_view text) {
    std::lock_guard lock(gdi::FontLock());
    auto f = gdi::FontFromHandle(font);
    gdi::SRealizedFont* r = f != nullptr ? f->Realize() : nullptr;
    if (r == nullptr) {
        return {0, 0};
    }
    LONG width = 0;
    for (size_t i = 0; i < text.size();) {
        const UINT c = gdi::NextCodePoint(text.data(), text.size(), i);
        gdi::SGlyphImage glyph;
        if (gdi::BuildGlyph(*r, c, false, nullptr, &glyph)) {
            width += glyph.gm.gmCellIncX;
        }
    }
    return {width, r->tm.tmHeight};
}

} // namespace mirabu
