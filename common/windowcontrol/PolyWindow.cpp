/*
 * Builds and draws a resizable textured frame from a three-by-three grid of cells. Setup checks
 * and copies a description, the setters record a value and a change bit, and Update turns pending
 * bits into new arrays or new vertices. Draw runs Update itself, then sends the arrays to the
 * device, once for a backdrop if there is one and once for the frame. CountQuads sizes the arrays
 * and Rebuild fills them, so both must choose cells and tiles by the same helpers. Setup has to
 * come before SetSize, whose clamping uses its limits.
 */
#include "common/windowcontrol/PolyWindow.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "lib/app/Logger.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

constexpr INT32 kDefaultMaxWidth = 800;
constexpr INT32 kDefaultMaxHeight = 600;

// Column (0 left, 1 centre, 2 right) and row (0 top, 1 middle, 2 bottom) of each part.
constexpr BYTE kPartColumn[POLY_PART_COUNT] = {0, 2, 0, 2, 1, 1, 0, 2, 1};
// Both tables are indexed in POLY_PART_ order, so a change to that enum must be made here too.
// POLY_PART_RIGHT, entry 7, gives column 2 and row 1.
constexpr BYTE kPartRow[POLY_PART_COUNT] = {0, 0, 2, 2, 0, 2, 1, 1, 1};

// Lengths of the three cells of one axis.
struct SAxis {
    INT32 len[3];
};

// The three lengths add up to size in both branches. With borders 20 and 30, size 100 gives 20,
// 50, 30; size 25 cannot hold both borders, so it is halved to 12, 0, 13 and the centre vanishes.
// A size of zero or less gives no positive length, and PartDrawn then rejects the cells.
SAxis LayoutAxis(INT32 size, INT32 nearSize, INT32 farSize) {
    SAxis axis{};
    if (size < nearSize + farSize) {
        axis.len[0] = size / 2;
        axis.len[2] = size - axis.len[0];
        axis.len[1] = 0;
    } else {
        axis.len[0] = nearSize;
        axis.len[2] = farSize;
        axis.len[1] = size - nearSize - farSize;
    }
    return axis;
}

// Natural lengths of the columns and rows.
void NaturalLengths(const INT32* frame, INT32 columns[3], INT32 rows[3]) {
    // The frame array lists both borders before the centre; the reordering makes index 1 the
    // centre on both axes, as the part tables expect.
    columns[0] = frame[POLY_FRAME_LEFT];
    columns[1] = frame[POLY_FRAME_HCENTER];
    columns[2] = frame[POLY_FRAME_RIGHT];
    rows[0] = frame[POLY_FRAME_TOP];
    rows[1] = frame[POLY_FRAME_VCENTER];
    rows[2] = frame[POLY_FRAME_BOTTOM];
}

// Reads only the low two bits of mode, so a vertical mode must be shifted down first. Wrap rounds
// up: 100 pixels over 32 texels is 131 / 32 = 4 tiles, the last one cut. POLY_SIZING_NONE gives 0,
// which makes the quad count of the whole part 0.
UINT64 TileCount(DWORD mode, INT32 length, INT32 natural) {
    switch (mode & 0x3) {
        case POLY_SIZING_WRAP:
            if (length <= 0 || natural <= 0) {
                return 1;
            }
            return (static_cast<UINT64>(length) + static_cast<UINT64>(natural) - 1) /
                   static_cast<UINT64>(natural);
        case POLY_SIZING_NONE:
            return 0;
        default:
            return 1;
    }
}

// CountQuads and Rebuild both ask this, so a cell left out of the count is also left out of the
// vertices.
bool PartDrawn(const SPolyWindowPart& part, INT32 cellW, INT32 cellH, INT32 naturalW,
               INT32 naturalH) {
    return (part.sizing & POLY_PART_SKIP) == 0 && cellW > 0 && cellH > 0 && naturalW > 0 &&
           naturalH > 0;
}

// Quads of a description laid out at w x h.
UINT64 CountQuads(const SPolyWindowDesc& desc, INT32 w, INT32 h) {
    INT32 naturalCol[3];
    INT32 naturalRow[3];
    NaturalLengths(desc.frame, naturalCol, naturalRow);
    const SAxis cols = LayoutAxis(w, desc.frame[POLY_FRAME_LEFT], desc.frame[POLY_FRAME_RIGHT]);
    const SAxis rows = LayoutAxis(h, desc.frame[POLY_FRAME_TOP], desc.frame[POLY_FRAME_BOTTOM]);
    UINT64 quads = 0;
    for (DWORD i = 0; i < POLY_PART_COUNT; ++i) {
        const SPolyWindowPart& part = desc.parts[i];
        const INT32 cellW = cols.len[kPartColumn[i]];
        const INT32 cellH = rows.len[kPartRow[i]];
        const INT32 natW = naturalCol[kPartColumn[i]];
        const INT32 natH = naturalRow[kPartRow[i]];
        if (!PartDrawn(part, cellW, cellH, natW, natH)) {
            continue;
        }
        // With sizing 0x22, a 100 by 50 cell of 32 by 32 texels needs 4 * 2 = 8 quads.
        quads += TileCount(part.sizing, cellW, natW) *
                 TileCount(part.sizing >> POLY_SIZING_V_SHIFT, cellH, natH);
    }
    return quads;
}

// One tile on one axis: screen span and texel span.
struct STile {
    INT32 p0, p1;
    INT32 t0, t1;
};

// Stretch spreads the natural texels over the whole cell. The other modes place tiles one natural
// length apart and cut the one that passes the cell's end: with length 100 and natural 32, tile 3
// covers 96 to 128, so 28 is cut off and 4 texels remain. A Fixed part is tile 0 alone, so a
// longer cell stays partly empty.
STile MakeTile(DWORD mode, INT32 start, INT32 length, INT32 natural, INT32 source, DWORD index,
               bool farSide) {
    if ((mode & 0x3) == POLY_SIZING_STRETCH) {
        return {start, start + length, source, source + natural};
    }
    STile tile{start + static_cast<INT32>(index) * natural,
               start + static_cast<INT32>(index + 1) * natural, source, source + natural};
    const INT32 end = start + length;
    if (tile.p1 > end) {
        // The cut tile keeps the texels toward the frame's outside.
        const INT32 overhang = tile.p1 - end;
        tile.p1 = end;
        if (farSide) {
            tile.t0 += overhang;
        } else {
            tile.t1 -= overhang;
        }
    }
    return tile;
}

// The vertices are already in screen coordinates, so lighting and depth play no part. Culling is
// off because a negative scale on one axis reverses the winding of the triangles.
void SetFrameRenderStates(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_CLIPPING, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
}

} // namespace

CPolyWindow::CPolyWindow() = default;

CPolyWindow::~CPolyWindow() {
    FreeArrays();
    delete[] m_StatusOffsets;
}

void CPolyWindow::FreeArrays() {
    delete[] m_Vertices;
    delete[] m_BackdropVertices;
    delete[] m_Indices;
    m_Vertices = nullptr;
    m_BackdropVertices = nullptr;
    m_Indices = nullptr;
    m_QuadCapacity = 0;
    m_VertexCount = 0;
    m_TriangleCount = 0;
}

// All checks and the allocation come before the first member is written, so a refused description
// leaves the previous one in place. The vertex arrays are not built here; ChangeAlloc leaves that
// to the next Update.
HRESULT CPolyWindow::Setup(const SPolyWindowDesc* desc) {
    if (desc == nullptr || desc->texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    for (INT32 size : desc->frame) {
        if (size < 0) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
    }
    for (const SPolyWindowPart& part : desc->parts) {
        if (part.x < 0 || part.y < 0) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
    }
    // Three lengths near INT32_MAX would overflow a 32-bit sum, so it is formed in 64 bits and
    // checked before it is narrowed.
    const INT64 naturalW = static_cast<INT64>(desc->frame[POLY_FRAME_LEFT]) +
                           desc->frame[POLY_FRAME_RIGHT] + desc->frame[POLY_FRAME_HCENTER];
    const INT64 naturalH = static_cast<INT64>(desc->frame[POLY_FRAME_TOP]) +
                           desc->frame[POLY_FRAME_BOTTOM] + desc->frame[POLY_FRAME_VCENTER];
    if (naturalW > INT32_MAX || naturalH > INT32_MAX) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const INT32 minW = desc->minWidth < 0 ? static_cast<INT32>(naturalW) : desc->minWidth;
    const INT32 minH = desc->minHeight < 0 ? static_cast<INT32>(naturalH) : desc->minHeight;
    // The default maximum gives way to a larger minimum: a natural width of 900 with no limits set
    // gives 900 for both, not an 800 that the next check would refuse.
    const INT32 maxW = desc->maxWidth < 0 ? std::max(kDefaultMaxWidth, minW) : desc->maxWidth;
    const INT32 maxH = desc->maxHeight < 0 ? std::max(kDefaultMaxHeight, minH) : desc->maxHeight;
    if (minW > maxW || minH > maxH) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Every vertex must be reachable by a 16-bit index at the largest size.
    if (CountQuads(*desc, maxW, maxH) > kPolyWindowMaxQuads) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    POINT* offsets = nullptr;
    if (desc->statusOffsets != nullptr && desc->statusCount != 0) {
        offsets = new (std::nothrow) POINT[desc->statusCount];
        if (offsets == nullptr) {
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        std::copy(desc->statusOffsets, desc->statusOffsets + desc->statusCount, offsets);
    }
    delete[] m_StatusOffsets;
    m_StatusOffsets = offsets;
    // This also copies the caller's offsets pointer, so the next line replaces it with the frame's
    // own copy and the caller may free its array.
    m_Desc = *desc;
    m_Desc.statusOffsets = offsets;
    m_Desc.statusCount = offsets != nullptr ? desc->statusCount : 0;
    m_Desc.minWidth = minW;
    m_Desc.minHeight = minH;
    m_Desc.maxWidth = maxW;
    m_Desc.maxHeight = maxH;
    m_NaturalW = static_cast<INT32>(naturalW);
    m_NaturalH = static_cast<INT32>(naturalH);
    // The new description may have fewer statuses, so an old index could point past the offsets.
    m_Status = 0;
    m_Changes |= ChangeAlloc | ChangePosition;
    return S_OK;
}

HRESULT CPolyWindow::SetPosition(INT32 x, INT32 y) {
    m_X = x;
    m_Y = y;
    m_Changes |= ChangePosition;
    return S_OK;
}

HRESULT CPolyWindow::SetSize(INT32 w, INT32 h) {
    // The limits apply to the whole frame, margins included. With limits 64 and 800, a width of 10
    // is stored as 64, so GetWidth can differ from what was asked for. The inner std::max keeps
    // the upper bound from falling below the lower one, which std::clamp requires.
    m_W = std::clamp(w, m_Desc.minWidth, std::max(m_Desc.minWidth, m_Desc.maxWidth));
    m_H = std::clamp(h, m_Desc.minHeight, std::max(m_Desc.minHeight, m_Desc.maxHeight));
    m_Changes |= ChangeSize;
    return S_OK;
}

HRESULT CPolyWindow::SetSizeRec(const SIZE* size) {
    if (size == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return SetSize(size->cx, size->cy);
}

HRESULT CPolyWindow::SetPivot(const float* xy) {
    if (xy == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return SetPivotXY(xy[0], xy[1]);
}

HRESULT CPolyWindow::SetPivotXY(float x, float y) {
    // Whole-pixel pivots keep an unscaled frame on whole pixels: 12.7 becomes 12 and -0.5 becomes
    // -1.
    m_PivotX = std::floor(x);
    m_PivotY = std::floor(y);
    m_Changes |= ChangePivot;
    return S_OK;
}

HRESULT CPolyWindow::SetScale(const float* xy) {
    if (xy == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return SetScaleXY(xy[0], xy[1]);
}

HRESULT CPolyWindow::SetScaleXY(float x, float y) {
    m_ScaleX = x;
    m_ScaleY = y;
    m_Changes |= ChangeScale;
    return S_OK;
}

HRESULT CPolyWindow::SetOpacity(BYTE opacity) {
    m_Opacity = opacity;
    m_Changes |= ChangeLook;
    return S_OK;
}

HRESULT CPolyWindow::SetColor(DWORD rgb) {
    // Stored from the low byte up: 0xFF8040 becomes 0x40, 0x80, 0xFF. The top byte is dropped, as
    // alpha comes from SetOpacity.
    m_Color[0] = static_cast<BYTE>(rgb);
    m_Color[1] = static_cast<BYTE>(rgb >> 8);
    m_Color[2] = static_cast<BYTE>(rgb >> 16);
    m_Changes |= ChangeLook;
    return S_OK;
}

HRESULT CPolyWindow::SetDrawMode(DWORD mode) {
    if (mode >= BLEND_MODE_COUNT) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_BlendMode = mode;
    m_Changes |= ChangeLook;
    return S_OK;
}

HRESULT CPolyWindow::SetStatus(DWORD index) {
    // Without status offsets the count is 0, so even index 0 is refused and Rebuild uses a zero
    // offset.
    if (index >= m_Desc.statusCount) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_Status = index;
    m_Changes |= ChangeStatus;
    return S_OK;
}

HRESULT CPolyWindow::SetBackdrop(CVTexture* texture, const RECT* source, BYTE alpha) {
    if (texture != nullptr && source == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The test spares a rebuild when the same texture and rectangle come again. New pixels in that
    // texture need none either, as the vertices hold no pixel data.
    if (texture != m_Backdrop ||
        (texture != nullptr &&
         (source->left != m_BackdropRect.left || source->top != m_BackdropRect.top ||
          source->right != m_BackdropRect.right || source->bottom != m_BackdropRect.bottom))) {
        m_Changes |= ChangeBackdrop;
    }
    m_Backdrop = texture;
    if (texture != nullptr) {
        m_BackdropRect = *source;
    }
    m_BackdropAlpha = alpha;
    return S_OK;
}

HRESULT CPolyWindow::Update() {
    if ((m_Changes & ChangeAlloc) != 0) {
        FreeArrays();
        m_Changes &= ~static_cast<DWORD>(ChangeAlloc);
        // The arrays are sized for the largest allowed frame, so later size changes rewrite
        // vertices without allocating. Each quad takes 4 vertices and 6 indices, and the count is
        // at least 1 even when no part is drawn.
        const DWORD quads = static_cast<DWORD>(
            std::max<UINT64>(1, CountQuads(m_Desc, m_Desc.maxWidth, m_Desc.maxHeight)));
        m_Indices = new (std::nothrow) WORD[quads * 6];
        m_Vertices = new (std::nothrow) SSpriteVertex[quads * 4];
        m_BackdropVertices = new (std::nothrow) SLayerVertex[quads * 4];
        if (m_Indices == nullptr || m_Vertices == nullptr || m_BackdropVertices == nullptr) {
            FreeArrays();
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        m_QuadCapacity = quads;
        return Rebuild();
    }
    if ((m_Changes & ChangeRebuild) != 0) {
        return Rebuild();
    }
    return S_OK;
}

HRESULT CPolyWindow::Rebuild() {
    if (m_Vertices == nullptr || m_Desc.texture == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    const GsBlendFunc::IBlendFuncBase* blend = GsBlendFunc::GetBlendFunc(m_BlendMode);
    if (blend == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    D3DCOLOR color = 0;
    // Colour, opacity and blend mode all go into the vertex colour, so a change to any of them
    // needs a rebuild. The bytes are passed high to low, the reverse of how SetColor stores them.
    HRESULT hr = blend->MakeTextureColor(&color, m_Color[2], m_Color[1], m_Color[0], m_Opacity);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }

    const INT32 x0 = m_X + m_Desc.margin[0];
    const INT32 y0 = m_Y + m_Desc.margin[1];
    const INT32 innerW = m_W - m_Desc.margin[0] - m_Desc.margin[2];
    const INT32 innerH = m_H - m_Desc.margin[1] - m_Desc.margin[3];
    // Margins below zero could lay out more quads than the arrays hold.
    if (CountQuads(m_Desc, innerW, innerH) > m_QuadCapacity) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const SAxis cols =
        LayoutAxis(innerW, m_Desc.frame[POLY_FRAME_LEFT], m_Desc.frame[POLY_FRAME_RIGHT]);
    const SAxis rows =
        LayoutAxis(innerH, m_Desc.frame[POLY_FRAME_TOP], m_Desc.frame[POLY_FRAME_BOTTOM]);
    const INT32 colStart[3] = {x0, x0 + cols.len[0], x0 + cols.len[0] + cols.len[1]};
    const INT32 rowStart[3] = {y0, y0 + rows.len[0], y0 + rows.len[0] + rows.len[1]};
    INT32 naturalCol[3];
    INT32 naturalRow[3];
    NaturalLengths(m_Desc.frame, naturalCol, naturalRow);
    // One offset moves the source of all nine parts, so each status look must repeat the same part
    // layout elsewhere in the texture.
    const POINT offset = m_StatusOffsets != nullptr ? m_StatusOffsets[m_Status] : POINT{0, 0};
    const float texSize = static_cast<float>(m_Desc.texture->GetSize());
    const float posX = static_cast<float>(m_X);
    const float posY = static_cast<float>(m_Y);
    // The pivot is the point that lands on the frame's position: at m_X 100, pivot 50 and scale 2,
    // pixel 120 goes to 100 + (20 - 50) * 2 - 0.5 = 39.5. The half pixel lines texels up with
    // Direct3D 9 pixel centres.
    auto screenX = [&](INT32 x) {
        return posX + (static_cast<float>(x - m_X) - m_PivotX) * m_ScaleX - 0.5f;
    };
    auto screenY = [&](INT32 y) {
        return posY + (static_cast<float>(y - m_Y) - m_PivotY) * m_ScaleY - 0.5f;
    };

    DWORD quad = 0;
    for (DWORD i = 0; i < POLY_PART_COUNT; ++i) {
        const SPolyWindowPart& part = m_Desc.parts[i];
        const DWORD col = kPartColumn[i];
        const DWORD row = kPartRow[i];
        const INT32 cellW = cols.len[col];
        const INT32 cellH = rows.len[row];
        const INT32 natW = naturalCol[col];
        const INT32 natH = naturalRow[row];
        if (!PartDrawn(part, cellW, cellH, natW, natH)) {
            continue;
        }
        const DWORD hMode = part.sizing & 0x3;
        const DWORD vMode = (part.sizing >> POLY_SIZING_V_SHIFT) & 0x3;
        const UINT64 hTiles = TileCount(hMode, cellW, natW);
        const UINT64 vTiles = TileCount(vMode, cellH, natH);
        if (hTiles == 0 || vTiles == 0) {
            continue;
        }
        // A stretched axis cannot be combined with several tiles on the other. Sizing 0x21
        // stretches across and wraps down: 32 texels in a 32-pixel cell make one tile and pass,
        // but in a 50-pixel cell they make two and the rebuild fails, so the outcome depends on
        // the frame's size.
        if ((hMode == POLY_SIZING_STRETCH && vTiles != 1) ||
            (vMode == POLY_SIZING_STRETCH && hTiles != 1)) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
        const INT32 sourceX = part.x + offset.x;
        const INT32 sourceY = part.y + offset.y;
        for (DWORD ty = 0; ty < vTiles; ++ty) {
            const STile v = MakeTile(vMode, rowStart[row], cellH, natH, sourceY, ty, row == 2);
            for (DWORD tx = 0; tx < hTiles; ++tx) {
                const STile h = MakeTile(hMode, colStart[col], cellW, natW, sourceX, tx, col == 2);
                SSpriteVertex* q = m_Vertices + quad * 4;
                const float left = screenX(h.p0);
                const float right = screenX(h.p1);
                const float top = screenY(v.p0);
                const float bottom = screenY(v.p1);
                const float u0 = static_cast<float>(h.t0) / texSize;
                const float u1 = static_cast<float>(h.t1) / texSize;
                const float v0 = static_cast<float>(v.t0) / texSize;
                const float v1 = static_cast<float>(v.t1) / texSize;
                // The corners go left to right, then top to bottom, and the index pattern 0, 1, 2
                // and 1, 3, 2 depends on that order.
                q[0] = {left, top, 0.5f, 1.0f, color, u0, v0};
                q[1] = {right, top, 0.5f, 1.0f, color, u1, v0};
                q[2] = {left, bottom, 0.5f, 1.0f, color, u0, v1};
                q[3] = {right, bottom, 0.5f, 1.0f, color, u1, v1};
                WORD* index = m_Indices + quad * 6;
                // Setup allows at most 16384 quads, so the last k is 16383 * 4 = 65532 and k + 3
                // is 65535, the largest WORD.
                const WORD k = static_cast<WORD>(quad * 4);
                index[0] = k;
                index[1] = static_cast<WORD>(k + 1);
                index[2] = static_cast<WORD>(k + 2);
                index[3] = static_cast<WORD>(k + 1);
                index[4] = static_cast<WORD>(k + 3);
                index[5] = static_cast<WORD>(k + 2);
                ++quad;
            }
        }
    }
    m_VertexCount = quad * 4;
    m_TriangleCount = quad * 2;

    if (m_Backdrop != nullptr) {
        const float size = static_cast<float>(m_Backdrop->GetSize());
        const float l = static_cast<float>(m_BackdropRect.left);
        const float t = static_cast<float>(m_BackdropRect.top);
        const float r = static_cast<float>(m_BackdropRect.right);
        const float b = static_cast<float>(m_BackdropRect.bottom);
        const D3DCOLOR backdropColor = (static_cast<DWORD>(m_BackdropAlpha) << 24) | 0xFFFFFFu;
        // The second texture coordinate comes from the vertex's screen position, mapping 800 by
        // 600 pixels onto the source rectangle, so the backdrop stays still while the frame moves
        // over it. With a rectangle from 0 to 800 in a texture of size 1024, x = 400 gives 400.25
        // / 1024.
        for (DWORD n = 0; n < m_VertexCount; ++n) {
            const SSpriteVertex& s = m_Vertices[n];
            m_BackdropVertices[n] = {s.x,
                                     s.y,
                                     s.z,
                                     s.rhw,
                                     backdropColor,
                                     s.u,
                                     s.v,
                                     s.x * (r - l) / (size * 800.0f) + (l + 0.25f) / size,
                                     s.y * (b - t) / (size * 600.0f) + (t + 0.25f) / size};
        }
    }
    // Cleared only on success, so after a failure the next Update tries the rebuild again.
    m_Changes &= ~static_cast<DWORD>(ChangeRebuild);
    return S_OK;
}

HRESULT CPolyWindow::Draw(CGraphics* graphics, const RECT* clip) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    HRESULT hr = Update();
    if (FAILED(hr)) {
        return hr;
    }
    if (m_TriangleCount == 0) {
        return S_OK;
    }
    IDirect3DDevice9* device = graphics->GetDevice();
    if (device == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    if (m_Backdrop != nullptr) {
        graphics->RestoreDefaultStates();
        graphics->ApplyTextureFilter(0);
        graphics->ApplyTextureFilter(1);
        device->SetVertexShader(nullptr);
        device->SetFVF(FVF_SCREEN_LAYER);
        device->SetTexture(0, m_Desc.texture->GetTexture());
        device->SetTexture(1, m_Backdrop->GetTexture());
        GsBlendFunc::Normal::SetTextureRenderStates(device, m_BackdropAlpha);
        GsBlendFunc::Normal::SetTextureStageStates(device, 0);
        // D3DTA_CURRENT is the result of stage 0, where the frame texture is bound, so the
        // backdrop's colour is multiplied by the frame's.
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        SetFrameRenderStates(device);
        hr = SetClipViewport(device, clip);
        if (SUCCEEDED(hr)) {
            hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_VertexCount,
                                                m_TriangleCount, m_Indices, D3DFMT_INDEX16,
                                                m_BackdropVertices, sizeof(SLayerVertex));
        }
        // Unbound before the result is checked, so a failed draw does not leave the device holding
        // the backdrop texture either.
        device->SetTexture(1, nullptr);
        if (FAILED(hr)) {
            device->SetTexture(0, nullptr);
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    graphics->RestoreDefaultStates();
    graphics->ApplyTextureFilter(0);
    device->SetVertexShader(nullptr);
    device->SetFVF(FVF_SPRITE);
    device->SetTexture(0, m_Desc.texture->GetTexture());
    const GsBlendFunc::IBlendFuncBase* blend = GsBlendFunc::GetBlendFunc(m_BlendMode);
    if (blend == nullptr) {
        device->SetTexture(0, nullptr);
        LOG_ERROR();
        return E_FAIL;
    }
    blend->SetTextureRenderStates(device, m_Opacity);
    blend->SetTextureStageStates(device, 0);
    SetFrameRenderStates(device);
    hr = SetClipViewport(device, clip);
    if (SUCCEEDED(hr)) {
        // The same indices serve both passes; only the vertex array and its stride differ, and
        // they must match the format set above.
        hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_VertexCount, m_TriangleCount,
                                            m_Indices, D3DFMT_INDEX16, m_Vertices,
                                            sizeof(SSpriteVertex));
    }
    device->SetTexture(0, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
