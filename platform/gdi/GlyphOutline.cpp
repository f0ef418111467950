// Glyphs with GDI's rules: style, vertical forms and the caller's transform applied to the
// outline, black boxes on whole pixels, bitmaps in GDI's row layouts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <cstring>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/WinError.h"
#include "platform/gdi/GdiInternal.h"

namespace mirabu::gdi {

namespace {

// Packs the signed whole part and the unsigned fraction into 16.16. Minus one half is value -1
// with fract 0x8000, giving -65536 + 32768 = -32768.
constexpr FT_Fixed ToFixed(const FIXED& f) {
    return static_cast<FT_Fixed>(f.value) * 65536 + f.fract;
}

// Integer division truncates toward zero, so negatives need their own branch to round down: -1
// gives -(64 / 64) = -1, where plain division would give 0.
constexpr FT_Pos FloorPix(FT_Pos v) {
    return v >= 0 ? v / 64 : -((-v + 63) / 64);
}
constexpr FT_Pos CeilPix(FT_Pos v) {
    return -FloorPix(-v);
}
// Halves go up: 32 gives 1 and -32 gives 0.
constexpr FT_Pos RoundPix(FT_Pos v) {
    return FloorPix(v + 32);
}

} // namespace

// Styles a glyph in a fixed order: embolden, slant, turn for vertical writing, caller's matrix,
// then measure. The steps do not commute, so reordering them changes the shape. They edit outlines
// loaded for this call, not the font. On false, out may be partly filled.
bool BuildGlyph(SRealizedFont& font, UINT code, bool glyphIndex, const MAT2* mat,
                SGlyphImage* out) {
    IGlyphSource& src = *font.source;
    const SSourceMetrics& m = src.Metrics();
    // The horizontal glyph is loaded even for vertical fonts, since its advance helps decide
    // whether the character stands upright and it is the fallback when no vertical form loads.
    SSourceGlyph horizontal;
    if (!src.LoadGlyph(code, glyphIndex, false, &horizontal)) {
        return false;
    }
    SSourceGlyph* g = &horizontal;

    // Vertical faces stand full-width characters upright; others stay as they are and are
    // turned with the line.
    bool upright = false;
    if (font.vertical) {
        // True from three quarters of the em: with an em of 16, an advance of 12 passes (48 >= 48)
        // and 11 does not (44).
        const bool wideAdvance = horizontal.advance * 4 >= m.em * 3;
        // A glyph index says nothing about the character, so width alone decides. For characters,
        // wide codes always stand upright, codes below 0x80 never do, and the rest go by their
        // advance.
        upright = glyphIndex ? wideAdvance : (IsWideCode(code) || (code >= 0x80 && wideAdvance));
    }
    // Declared outside the branch because g may point to it for the rest of the function.
    SSourceGlyph verticalForm;
    if (upright && !glyphIndex && src.LoadGlyph(code, false, true, &verticalForm)) {
        g = &verticalForm;
    }

    FT_Outline& o = g->outline.Get();
    const bool empty = g->outline.Empty();
    int advance = g->advance;
    if (font.boldStrength > 0) {
        if (!empty) {
            // Widen to the right only, as GDI's emboldening does.
            FT_Outline_EmboldenXY(&o, font.boldStrength * 64, 0);
            FT_Outline_Translate(&o, font.boldStrength * 32, 0);
        }
        // Blank glyphs widen too, so spaces keep step with the emboldened text.
        advance += font.boldStrength;
    }
    if (font.slant && !empty) {
        // Moves x by y * 0x366A / 0x10000, about 0.21: a point 10 pixels above the baseline goes
        // about 2 pixels right, descenders go left, and the baseline and the advance stay put.
        FT_Matrix shear = {0x10000, 0x366A, 0, 0x10000};
        FT_Outline_Transform(&o, &shear);
    }
    if (upright) {
        // A quarter turn to the left, so that the writer's quarter turn to the right for the
        // column stands the glyph up: the em box's top comes to x = 0 and the glyph's advance
        // box is centred across the cell.
        if (!empty) {
            // Maps (x, y) to (-y, x), so a point at the em top lands at -emTop and the shift by
            // emTop brings it to 0.
            FT_Matrix left = {0, -0x10000, 0x10000, 0};
            FT_Outline_Transform(&o, &left);
            // Spare room between the cell height and the advance, halved and rounded down. Ascent
            // 14, descent 2 and advance 16 give -4 and an offset of -2, so the advance box spans
            // -2 to 14, exactly the cell.
            const int across = m.ascent - m.descent - advance;
            const int offset = across >= 0 ? across / 2 : -((-across + 1) / 2);
            FT_Outline_Translate(&o, static_cast<FT_Pos>(m.emTop) * 64,
                                 static_cast<FT_Pos>(offset) * 64);
        }
        // Replaced only now, because the centring above needs the horizontal advance.
        advance = g->vertAdvance;
    }

    FT_Matrix t = {0x10000, 0, 0, 0x10000};
    if (mat != nullptr) {
        // GDI: x' = x * eM11 + y * eM21, y' = x * eM12 + y * eM22.
        t = {ToFixed(mat->eM11), ToFixed(mat->eM21), ToFixed(mat->eM12), ToFixed(mat->eM22)};
    }
    const bool identity = t.xx == 0x10000 && t.xy == 0 && t.yx == 0 && t.yy == 0x10000;
    if (!identity && !empty) {
        FT_Outline_Transform(&o, &t);
    }
    // The advance goes through the same matrix as the outline, so scaling or turning the glyph
    // scales or turns its step. With eM11 at one half, an advance of 16 gives gmCellIncX 8. It is
    // set before the empty case returns, so blanks still advance.
    FT_Vector inc = {static_cast<FT_Pos>(advance) * 64, 0};
    FT_Vector_Transform(&inc, &t);
    out->gm.gmCellIncX = static_cast<SHORT>(RoundPix(inc.x));
    out->gm.gmCellIncY = static_cast<SHORT>(RoundPix(inc.y));

    if (empty) {
        // GDI reports a 1 x 1 black box for a glyph without ink.
        out->empty = true;
        out->gm.gmBlackBoxX = 1;
        out->gm.gmBlackBoxY = 1;
        out->gm.gmptGlyphOrigin = {0, 0};
        out->width = out->height = 0;
        return true;
    }
    FT_BBox box;
    if (FT_Outline_Get_BBox(&o, &box) != 0) {
        return false;
    }
    // Rounds outward so that partly covered pixels belong to the box, and keeps it at least one
    // pixel wide and high. An xMin of 70 and an xMax of 200 give 1 and 4, a width of 3.
    const FT_Pos x0 = FloorPix(box.xMin);
    const FT_Pos y0 = FloorPix(box.yMin);
    const FT_Pos x1 = std::max(CeilPix(box.xMax), x0 + 1);
    const FT_Pos y1 = std::max(CeilPix(box.yMax), y0 + 1);
    // Bounds each side to 32767, which keeps the pitch computed later well inside an int.
    if (x1 - x0 > 0x7FFF || y1 - y0 > 0x7FFF) {
        return false;
    }
    out->empty = false;
    out->width = static_cast<int>(x1 - x0);
    out->height = static_cast<int>(y1 - y0);
    out->gm.gmBlackBoxX = static_cast<UINT>(out->width);
    out->gm.gmBlackBoxY = static_cast<UINT>(out->height);
    // The origin is the box's upper left corner with y up, hence y1 and not y0.
    out->gm.gmptGlyphOrigin = {static_cast<LONG>(x0), static_cast<LONG>(y1)};
    // The rasteriser places the outline relative to the bitmap's corner, so the box must start at
    // (0, 0) or ink would be clipped. The copy that follows is needed because the loaded outlines
    // die on return.
    FT_Outline_Translate(&o, -x0 * 64, -y0 * 64);
    return out->outline.CopyFrom(o);
}

namespace {

bool Render(SGlyphImage& glyph, BYTE* buffer, int pitch, unsigned char mode) {
    if (glyph.empty) {
        return true;
    }
    // The rasteriser draws over what is already there, so old bytes would show through; clearing
    // also zeroes the row padding.
    std::memset(buffer, 0, static_cast<size_t>(pitch) * static_cast<size_t>(glyph.height));
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = static_cast<unsigned>(glyph.height);
    bitmap.width = static_cast<unsigned>(glyph.width);
    // A positive pitch makes FreeType store the top row first.
    bitmap.pitch = pitch;
    bitmap.buffer = buffer;
    bitmap.pixel_mode = mode;
    bitmap.num_grays = mode == FT_PIXEL_MODE_GRAY ? 256 : 2;
    return FT_Outline_Get_Bitmap(Library(), &glyph.outline.Get(), &bitmap) == 0;
}

} // namespace

bool RenderGray(SGlyphImage& glyph, BYTE* buffer, int pitch) {
    return Render(glyph, buffer, pitch, FT_PIXEL_MODE_GRAY);
}

bool RenderMono(SGlyphImage& glyph, BYTE* buffer, int pitch) {
    return Render(glyph, buffer, pitch, FT_PIXEL_MODE_MONO);
}

} // namespace mirabu::gdi

using namespace mirabu::gdi;

// Serves the usual two calls: one without a buffer to learn the size, one to fill it. Metrics are
// written in both, before any buffer check, so they are set even when the buffer proves too small.
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* gm, DWORD bufferSize,
                       void* buffer, const MAT2* mat) {
    const UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
    if (mat == nullptr || (kind != GGO_METRICS && kind != GGO_BITMAP && kind != GGO_GRAY2_BITMAP &&
                           kind != GGO_GRAY4_BITMAP && kind != GGO_GRAY8_BITMAP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    std::lock_guard lock(FontLock());
    auto font = FontOfDC(dc);
    SRealizedFont* r = font != nullptr ? font->Realize() : nullptr;
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    SGlyphImage glyph;
    if (!BuildGlyph(*r, ch, (format & GGO_GLYPH_INDEX) != 0, mat, &glyph)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    if (gm != nullptr) {
        *gm = glyph.gm;
    }
    if (kind == GGO_METRICS) {
        return 1;
    }
    // A glyph without ink needs no bitmap, so 0 is a success here and differs from GDI_ERROR.
    if (glyph.empty) {
        return 0;
    }
    // Rows are padded to four bytes. A one-bit row of 33 pixels takes 64 / 32 * 4 = 8 bytes, and a
    // grey row of 5 pixels takes 8.
    const int pitch = kind == GGO_BITMAP ? (glyph.width + 31) / 32 * 4 : (glyph.width + 3) & ~3;
    const unsigned long long size =
        static_cast<unsigned long long>(pitch) * static_cast<unsigned long long>(glyph.height);
    // Checked before the size query answers, so a caller is never told to allocate a bitmap that
    // would then be refused.
    if (size > kMaxBitmapBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return GDI_ERROR;
    }
    if (buffer == nullptr || bufferSize == 0) {
        return static_cast<DWORD>(size);
    }
    if (bufferSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return GDI_ERROR;
    }
    BYTE* bits = static_cast<BYTE*>(buffer);
    if (kind == GGO_BITMAP) {
        if (!RenderMono(glyph, bits, pitch)) {
            return GDI_ERROR;
        }
        return static_cast<DWORD>(size);
    }
    if (!RenderGray(glyph, bits, pitch)) {
        return GDI_ERROR;
    }
    // The formats count from 0 up to and including this number, so GGO_GRAY8_BITMAP has 65 values.
    const unsigned levels = kind == GGO_GRAY2_BITMAP ? 4 : kind == GGO_GRAY4_BITMAP ? 16 : 64;
    for (unsigned long long i = 0; i < size; ++i) {
        // Rescales in place with rounding: for 64 levels, 255 gives 16447 / 255 = 64 and 128 gives
        // 8319 / 255 = 32. Zero stays zero, so padding is unaffected.
        bits[i] = static_cast<BYTE>((bits[i] * levels + 127) / 255);
    }
    return static_cast<DWORD>(size);
}

BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* abc) {
    if (abc == nullptr || last < first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(FontLock());
    auto font = FontOfDC(dc);
    SRealizedFont* r = font != nullptr ? font->Realize() : nullptr;
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The exit test sits at the end of the body, so a last of 0xFFFFFFFF ends the loop rather than
    // wrapping c to 0. The caller's array needs last - first + 1 entries, and those before a
    // failing glyph are already written.
    for (UINT c = first;; ++c) {
        SGlyphImage glyph;
        if (!BuildGlyph(*r, c, false, nullptr, &glyph)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        ABC& out = abc[c - first];
        out.abcA = glyph.gm.gmptGlyphOrigin.x;
        out.abcB = glyph.gm.gmBlackBoxX;
        // Chosen so that A + B + C equals the advance: 16 with A 1 and B 13 leaves 2. It goes
        // negative when ink passes the advance, hence the cast of the unsigned abcB.
        out.abcC = glyph.gm.gmCellIncX - out.abcA - static_cast<int>(out.abcB);
        if (c == last) {
            break;
        }
    }
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size) {
    if (size == nullptr || count < 0 || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(FontLock());
    auto font = FontOfDC(dc);
    SRealizedFont* r = font != nullptr ? font->Realize() : nullptr;
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    LONG width = 0;
    // NextCodePoint moves i, by two for a surrogate pair, so the pair is measured as one glyph.
    for (size_t i = 0; i < static_cast<size_t>(count);) {
        const UINT c = NextCodePoint(text, static_cast<size_t>(count), i);
        SGlyphImage glyph;
        // A glyph that cannot be built adds no width and does not fail the call.
        if (BuildGlyph(*r, c, false, nullptr, &glyph)) {
            width += glyph.gm.gmCellIncX;
        }
    }
    size->cx = width;
    // The height comes from the font, so empty text still reports a full line height with a width
    // of 0.
    size->cy = r->tm.tmHeight;
    return TRUE;
}
