/*
 * Turns one character into coverage layers and layout metrics, and describes how they are packed
 * and drawn. Render rasterises the code through GDI into the face layer, RebuildLayers derives the
 * edge and hollow layers from it, and Place turns the glyph origin and font metrics into
 * positions. Restyle enters at RebuildLayers with the face already held, so it relies on the
 * metrics of an earlier Render. BuildDrawRecord and the box getters read what those steps stored.
 */
#include "common/textcontrol/TextCharaImage.h"

#include <algorithm>
#include <cstdlib>

#include "common/main.h"
#include "common/textcontrol/DrawText.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

bool HasAll(DWORD flags, DWORD bits) {
    return (flags & bits) == bits;
}

bool IsEmpty(const CAlphaSurface& s) {
    return s.width == 0 || s.height == 0;
}

INT32 Width(const CAlphaSurface& s) {
    return static_cast<INT32>(s.width);
}

INT32 Height(const CAlphaSurface& s) {
    return static_cast<INT32>(s.height);
}

} // namespace

CTextCharaImage::~CTextCharaImage() = default;

void CTextCharaImage::ClearMetrics() {
    m_inkX = m_inkY = m_inkWidth = m_inkHeight = 0;
    m_abcA = m_abcB = m_abcC = 0;
    m_glyphHeight = m_advance = m_cellHeight = m_cellWidth = 0;
    m_ascent = m_internalLeading = 0;
    m_cellIncX = m_cellIncY = 0;
    m_extLeft = m_extTop = 0;
    m_rotOffsetX = m_rotOffsetY = 0;
    m_originX = m_originY = 0;
}

bool CTextCharaImage::Render(HFONT font, const TEXTMETRICW* metrics, const STextCharStyle* style) {
    if (style == nullptr) {
        LOG_ERROR();
        return false;
    }
    // The old layers go before the device context or the font can fail, so a failed Render does
    // not keep the previous glyph's picture.
    m_face.Release();
    m_edge.Release();
    m_hollow.Release();
    if (m_code == 0) {
        ClearMetrics();
        m_style = *style;
        return true;
    }
    HDC dc = GetDC(g_hMainWnd);
    if (dc == nullptr) {
        LogHResultError(SRCLOC, HResultFromLastError());
        return false;
    }
    bool ok = false;
    // GDI does not delete a font that is still selected into a device context, so the previous
    // object goes back whether or not RenderSelected succeeded. Null means nothing was selected
    // and there is nothing to restore.
    HGDIOBJ previous = SelectObject(dc, font);
    if (previous == nullptr) {
        LogHResultError(SRCLOC, HResultFromLastError());
    } else {
        ok = RenderSelected(dc, metrics, *style);
        SelectObject(dc, previous);
    }
    ReleaseDC(g_hMainWnd, dc);
    return ok;
}

bool CTextCharaImage::RenderSelected(HDC dc, const TEXTMETRICW* metrics,
                                     const STextCharStyle& style) {
    TEXTMETRICW own;
    if (metrics == nullptr) {
        if (!GetTextMetricsW(dc, &own)) {
            LogHResultError(SRCLOC, HResultFromLastError());
            return false;
        }
        metrics = &own;
    }
    const UINT level = style.quality;
    const DWORD glyphFlags = style.effectFlags & CHAR_GLYPH_FLAGS_MASK;
    SGlyphMetrics gm;
    // Two passes: this call has no buffer and fetches the metrics, whose black box sizes the
    // surface that the second call fills.
    if (!RasterizeGlyph(nullptr, 0, nullptr, dc, m_code, level, glyphFlags, &gm)) {
        LOG_ERROR();
        return false;
    }
    INT32 left = 0;
    INT32 top = 0;
    INT32 width = 0;
    INT32 height = 0;
    // A glyph without ink gets no layers and a zero ink size, but the metrics below are still
    // stored, so it keeps its advance.
    if (gm.blackBoxX != 0 && gm.blackBoxY != 0) {
        if (!m_face.Create(gm.blackBoxX, gm.blackBoxY, 4, false)) {
            LOG_ERROR();
            return false;
        }
        if (!RasterizeGlyph(m_face.GetBits(), m_face.pitch, nullptr, dc, m_code, level, glyphFlags,
                            nullptr)) {
            LOG_ERROR();
            return false;
        }
        if (!RebuildLayers(style, &left, &top, &width, &height)) {
            LOG_ERROR();
            return false;
        }
    }
    ABC abc;
    // GDI answers this for TrueType fonts only; with another kind the render fails here although
    // the face is already built.
    if (!GetCharABCWidthsW(dc, m_code, m_code, &abc)) {
        LogHResultError(SRCLOC, HResultFromLastError());
        return false;
    }
    m_abcA = abc.abcA;
    m_abcB = static_cast<INT32>(abc.abcB);
    m_abcC = abc.abcC;
    m_glyphHeight =
        static_cast<WORD>((style.effectFlags & CHAR_EFFECT_FIXED_HEIGHT) != 0 ? style.fixedHeight
                                                                              : metrics->tmHeight);
    m_advance = static_cast<WORD>(m_abcA + m_abcB + m_abcC);
    m_ascent = static_cast<WORD>(metrics->tmAscent);
    m_internalLeading = static_cast<WORD>(metrics->tmInternalLeading);
    m_cellIncX = gm.cellIncX;
    m_cellIncY = gm.cellIncY;
    m_originX = static_cast<INT16>(gm.originX);
    m_originY = static_cast<INT16>(gm.originY);
    // Has to come last: Place reads the origin, ascent, leading, advance and height stored above.
    Place(left, top, width, height, style);
    return true;
}

// Drops both derived layers first, so a style without an edge ends up with none. The style is
// stored only once the layers are built. An empty face skips the extents and the edge.
bool CTextCharaImage::RebuildLayers(const STextCharStyle& style, INT32* left, INT32* top,
                                    INT32* width, INT32* height) {
    m_edge.Release();
    m_hollow.Release();
    *left = 0;
    *top = 0;
    *width = Width(m_face);
    *height = Height(m_face);
    if (!IsEmpty(m_face)) {
        CalcExtents(style, left, top, width, height);
        if ((style.effectFlags & CHAR_EFFECT_EDGE) != 0 && !BuildEdge(style)) {
            return false;
        }
    }
    m_style = style;
    return true;
}

// Lays the face at (0, 0) and joins it with the rectangles of the edge and the shadow. A 20 wide
// face with edge 2 and a plain shadow at 3 has the edge at -2 to 22 and the shadow at 3 to 23,
// giving left = 2 and width = 23 + 2 = 25.
void CTextCharaImage::CalcExtents(const STextCharStyle& style, INT32* left, INT32* top,
                                  INT32* width, INT32* height) const {
    const DWORD flags = style.effectFlags;
    const INT32 w = Width(m_face);
    const INT32 h = Height(m_face);
    const bool edge = (flags & CHAR_EFFECT_EDGE) != 0;
    const bool shadow = (flags & CHAR_EFFECT_SHADOW) != 0;
    RECT e = {0, 0, w, h};
    if (edge) {
        e = {-style.edgeX, -style.edgeY, w + style.edgeX, h + style.edgeY};
    }
    RECT s = {0, 0, w, h};
    if (shadow) {
        // A shadow cast by the edge or hollow layer is as large as the edged glyph: in the same
        // example it covers 1 to 25 and the width becomes 27.
        if (edge && (flags & (CHAR_EFFECT_SHADOW_EDGE | CHAR_EFFECT_SHADOW_HOLLOW)) != 0) {
            s = e;
        }
        s.left += style.shadowX;
        s.right += style.shadowX;
        s.top += style.shadowY;
        s.bottom += style.shadowY;
    }
    const INT32 edgeLeft = edge ? e.left : 0;
    const INT32 edgeTop = edge ? e.top : 0;
    const INT32 shadowLeft = shadow ? s.left : 0;
    const INT32 shadowTop = shadow ? s.top : 0;
    *left = -std::min(edgeLeft, shadowLeft);
    *top = -std::min(edgeTop, shadowTop);
    *width = std::max(shadow ? s.right : w, edge ? e.right : w) + *left;
    *height = std::max(edge ? e.bottom : h, shadow ? s.bottom : h) + *top;
}

// The edge surface is larger than the face by ex and ey on each side, so face column x lies at
// edge column x + ex. The hollow layer has the same size, which lets BuildDrawRecord place either
// with the same offsets.
bool CTextCharaImage::BuildEdge(const STextCharStyle& style) {
    const INT32 ex = std::abs(static_cast<INT32>(style.edgeX));
    const INT32 ey = std::abs(static_cast<INT32>(style.edgeY));
    const INT32 w = Width(m_face);
    const INT32 h = Height(m_face);
    if (!m_edge.Create(static_cast<DWORD>(w + 2 * ex), static_cast<DWORD>(h + 2 * ey), 4, false)) {
        LOG_ERROR();
        return false;
    }
    m_edge.Clear();
    // Every face texel spreads a third of itself over the square of offsets around it.
    for (INT32 y = 0; y < h; ++y) {
        const BYTE* face = m_face.GetBits() + static_cast<ptrdiff_t>(y) * m_face.pitch;
        for (INT32 x = 0; x < w; ++x) {
            // A full texel adds 85 to each place it reaches, so three overlapping ones make full
            // coverage. Values 0 to 2 add nothing.
            const int third = face[x] / 3;
            if (third == 0) {
                continue;
            }
            for (INT32 oy = 0; oy <= 2 * ey; ++oy) {
                BYTE* out = m_edge.GetBits() + static_cast<ptrdiff_t>(y + oy) * m_edge.pitch + x;
                for (INT32 ox = 0; ox <= 2 * ex; ++ox) {
                    // Summed as int and capped, since a byte would wrap: 200 + 85 becomes 255, not
                    // 29.
                    const int sum = out[ox] + third;
                    out[ox] = static_cast<BYTE>(sum > 255 ? 255 : sum);
                }
            }
        }
    }
    if ((style.effectFlags & (CHAR_EFFECT_EDGE_HOLLOW | CHAR_EFFECT_SHADOW_HOLLOW)) == 0) {
        return true;
    }
    if (!m_hollow.Create(m_edge.width, m_edge.height, 4, false)) {
        LOG_ERROR();
        return false;
    }
    for (INT32 y = 0; y < Height(m_edge); ++y) {
        const BYTE* edge = m_edge.GetBits() + static_cast<ptrdiff_t>(y) * m_edge.pitch;
        BYTE* out = m_hollow.GetBits() + static_cast<ptrdiff_t>(y) * m_hollow.pitch;
        const INT32 fy = y - ey;
        const BYTE* face = fy >= 0 && fy < h
                               ? m_face.GetBits() + static_cast<ptrdiff_t>(fy) * m_face.pitch
                               : nullptr;
        for (INT32 x = 0; x < Width(m_edge); ++x) {
            const INT32 fx = x - ex;
            const int cut = face != nullptr && fx >= 0 && fx < w ? face[fx] : 0;
            // Face coverage can exceed the edge's: a lone full texel has 85 in the edge and 255 in
            // the face, so the difference stops at 0.
            out[x] = static_cast<BYTE>(std::max(edge[x] - cut, 0));
        }
    }
    return true;
}

// Needs the metrics of the last rendering. Upright, with ascent 20, leading 4, origin (1, 15) and
// extensions of 2, the ink starts at (1 - 2, 4 - 15 + 20 - 2) = (-1, 7).
void CTextCharaImage::Place(INT32 left, INT32 top, INT32 width, INT32 height,
                            const STextCharStyle& style) {
    if ((style.effectFlags & CHAR_GLYPH_ROTATE) == 0) {
        m_inkX = m_originX - left;
        m_inkY = m_internalLeading - m_originY + m_ascent - top;
        m_cellWidth = m_advance;
        m_cellHeight = m_glyphHeight;
        m_rotOffsetX = 0;
        m_rotOffsetY = 0;
    } else {
        // A rotated glyph swaps the cell's width and height, and its box reaches left from the
        // position: a height of 24 gives an offset of -25.
        m_rotOffsetX = static_cast<INT16>(-1 - m_glyphHeight);
        m_inkX = m_originX - m_internalLeading - m_ascent - left - 1;
        m_inkY = -(m_originY + top);
        m_cellWidth = m_glyphHeight;
        m_cellHeight = m_advance;
        m_rotOffsetY = 0;
    }
    m_extLeft = static_cast<INT16>(left);
    m_extTop = static_cast<INT16>(top);
    m_inkWidth = width;
    m_inkHeight = height;
    m_style = style;
}

bool CTextCharaImage::Restyle(const STextCharStyle* style, bool* rebuilt) {
    if (style == nullptr) {
        LOG_ERROR();
        return false;
    }
    // What needs a new rendering stays as rendered.
    STextCharStyle merged = *style;
    merged.effectFlags = (style->effectFlags & ~CHAR_GLYPH_FLAGS_MASK) |
                         (m_style.effectFlags & CHAR_GLYPH_FLAGS_MASK);
    merged.quality = m_style.quality;
    merged.fixedHeight = m_style.fixedHeight;
    // The edge size shapes the edge and hollow layers, so it counts only with the edge on. A
    // changed shadow offset needs no new layer, because BuildDrawRecord reads it from the style.
    const bool sameEdge = (merged.effectFlags & CHAR_EFFECT_EDGE) == 0 ||
                          (merged.edgeX == m_style.edgeX && merged.edgeY == m_style.edgeY);
    if (merged.effectFlags == m_style.effectFlags && sameEdge) {
        m_style = merged;
        if (rebuilt != nullptr) {
            *rebuilt = false;
        }
        return true;
    }
    if (rebuilt != nullptr) {
        *rebuilt = true;
    }
    INT32 left = 0;
    INT32 top = 0;
    INT32 width = 0;
    INT32 height = 0;
    if (!RebuildLayers(merged, &left, &top, &width, &height)) {
        LOG_ERROR();
        return false;
    }
    Place(left, top, width, height, merged);
    return true;
}

bool CTextCharaImage::BuildDrawRecord(SGlyphDrawRecord* record) const {
    if (record == nullptr) {
        LOG_ERROR();
        return false;
    }
    *record = {};
    const DWORD flags = m_style.effectFlags;
    // Place subtracted the extensions from the ink position; adding them back gives the face's own
    // corner, from which all three placements are measured.
    const INT32 fx = m_extLeft + m_inkX;
    const INT32 fy = m_extTop + m_inkY;
    const INT32 faceW = Width(m_face);
    const INT32 edgeW = Width(m_edge);
    // Widths 20, 24 and 24 make a block of 68 with the face at column 0, the edge at 20 and the
    // hollow layer at 44; the sourceX values below depend on this order.
    record->blockWidth = m_face.width + m_edge.width + m_hollow.width;
    record->blockHeight = std::max({m_face.height, m_edge.height, m_hollow.height});
    for (const CAlphaSurface* s : {&m_face, &m_edge, &m_hollow}) {
        if (!IsEmpty(*s)) {
            record->surfaces[record->surfaceCount++] = s;
        }
    }
    if (!HasAll(flags, CHAR_EFFECT_EDGE | CHAR_EFFECT_EDGE_HOLLOW)) {
        record->face = {fx, fy, 0, 0, faceW, Height(m_face)};
    }
    if ((flags & CHAR_EFFECT_SHADOW) != 0) {
        const INT32 dx = m_style.shadowX;
        const INT32 dy = m_style.shadowY;
        const INT32 ex = m_style.edgeX;
        const INT32 ey = m_style.edgeY;
        // The edge layer begins ex left of the face, so its shadow does too: face at 5, edge 2 and
        // shadow 3 put it at 6. When both shadow flags are set, the edge layer is chosen over the
        // hollow one.
        if (HasAll(flags, CHAR_EFFECT_SHADOW | CHAR_EFFECT_EDGE | CHAR_EFFECT_SHADOW_EDGE)) {
            record->shadow = {dx - ex + fx, dy - ey + fy, faceW, 0, edgeW, Height(m_edge)};
        } else if (HasAll(flags,
                          CHAR_EFFECT_SHADOW | CHAR_EFFECT_EDGE | CHAR_EFFECT_SHADOW_HOLLOW)) {
            record->shadow = {dx - ex + fx,    dy - ey + fy,    faceW + edgeW, 0,
                              Width(m_hollow), Height(m_hollow)};
        } else {
            record->shadow = {dx + fx, dy + fy, 0, 0, faceW, Height(m_face)};
        }
    }
    if ((flags & CHAR_EFFECT_EDGE) != 0) {
        const INT32 ax = std::abs(static_cast<INT32>(m_style.edgeX));
        const INT32 ay = std::abs(static_cast<INT32>(m_style.edgeY));
        if ((flags & CHAR_EFFECT_EDGE_HOLLOW) != 0) {
            record->edge = {fx - ax, fy - ay, faceW + edgeW, 0, Width(m_hollow), Height(m_hollow)};
        } else {
            record->edge = {fx - ax, fy - ay, faceW, 0, edgeW, Height(m_edge)};
        }
    }
    return true;
}

bool CTextCharaImage::GetLayoutBox(RECT* box) const {
    if (box == nullptr) {
        LOG_ERROR();
        return false;
    }
    box->left = m_extLeft + m_rotOffsetX;
    box->top = m_extTop + m_rotOffsetY;
    box->right = box->left + m_cellWidth;
    box->bottom = box->top + m_cellHeight;
    return true;
}

bool CTextCharaImage::GetInkBox(RECT* box) const {
    if (box == nullptr) {
        LOG_ERROR();
        return false;
    }
    box->left = m_inkX;
    box->top = m_inkY;
    box->right = m_inkX + m_inkWidth;
    box->bottom = m_inkY + m_inkHeight;
    return true;
}
