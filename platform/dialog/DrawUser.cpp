// The drawing calls owner-drawn and custom-drawn items make on a painter's context: rectangles
// with brushes, 3-D edges, focus rectangles and icons.
#include "platform/dialog/DialogInternal.h"

#include "platform/gdi/WinGdi.h"
#include "platform/window/WindowSystem.h"

#include <algorithm>

namespace {

using mirabu::dialog::CCanvas;
using mirabu::dialog::SysColour;

// A brush's colour: a solid brush, or a system colour index + 1.
bool BrushColour(HBRUSH brush, COLORREF* colour) {
    // Handle values 1 to 32 are not looked up as brushes: they mean a system colour index + 1, so
    // COLOR_WINDOW + 1, which is 6, gives colour 5. Other values, null included, go to the GDI
    // layer, whose answer tells the callers whether there is a colour to paint with.
    const auto value = reinterpret_cast<ULONG_PTR>(brush);
    if (value >= 1 && value <= 32) {
        *colour = SysColour(static_cast<int>(value) - 1);
        return true;
    }
    return mirabu::gdi::GetBrushColour(brush, colour);
}

// The four one-pixel sides of r in top-left and bottom-right colours.
void Border(CCanvas& c, const RECT& r, UINT sides, COLORREF tl, COLORREF br) {
    // Right and bottom are exclusive, so those sides lie at right - 1 and bottom - 1. They are
    // drawn after top and left, which gives the top-right and bottom-left corners the br colour.
    if (sides & BF_TOP) {
        c.HLine(r.left, r.right, r.top, tl);
    }
    if (sides & BF_LEFT) {
        c.VLine(r.left, r.top, r.bottom, tl);
    }
    if (sides & BF_BOTTOM) {
        c.HLine(r.left, r.right, r.bottom - 1, br);
    }
    if (sides & BF_RIGHT) {
        c.VLine(r.right - 1, r.top, r.bottom, br);
    }
}

// Moves in only the sides that were drawn, so the next ring or the fill still reaches the edge
// where a side was left out.
RECT Shrunk(const RECT& r, UINT sides) {
    return {r.left + ((sides & BF_LEFT) ? 1 : 0), r.top + ((sides & BF_TOP) ? 1 : 0),
            r.right - ((sides & BF_RIGHT) ? 1 : 0), r.bottom - ((sides & BF_BOTTOM) ? 1 : 0)};
}

} // namespace

// Brushes are made on first request and kept in the table for later calls. A caller must not
// delete one, as the same handle is handed out again.
HBRUSH GetSysColorBrush(int index) {
    static HBRUSH brushes[32] = {};
    if (index < 0 || index >= 32) {
        return nullptr;
    }
    if (brushes[index] == nullptr) {
        brushes[index] = CreateSolidBrush(SysColour(index));
    }
    return brushes[index];
}

// Returns 0 and paints nothing when dc is no live canvas, rect is null or the brush yields no
// colour.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    CCanvas* c = CCanvas::FromDc(dc);
    COLORREF colour = 0;
    if (!c || !rect || !BrushColour(brush, &colour)) {
        return 0;
    }
    c->Fill(*rect, colour);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    CCanvas* c = CCanvas::FromDc(dc);
    COLORREF colour = 0;
    if (!c || !rect || !BrushColour(brush, &colour)) {
        return 0;
    }
    c->Frame(*rect, colour);
    return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    CCanvas* c = CCanvas::FromDc(dc);
    if (!c || !rect) {
        return FALSE;
    }
    c->DottedFrame(*rect, SysColour(COLOR_WINDOWTEXT));
    return TRUE;
}

// Draws up to two one-pixel rings, the outer first, and shrinks r after each. With EDGE_RAISED and
// BF_RECT on {0, 0, 10, 10} the rings take pixels 0 and 9, then 1 and 8, and {2, 2, 8, 8} is left
// for the fill and for BF_ADJUST.
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
    CCanvas* c = CCanvas::FromDc(dc);
    if (!c || !rect) {
        return FALSE;
    }
    const UINT sides = flags & BF_RECT;
    RECT r = *rect;
    const UINT outer = edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
    const UINT inner = edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
    if (outer != 0) {
        COLORREF tl = 0, br = 0;
        // BF_MONO wins over BF_FLAT, and both win over the raised or sunken bits; the inner ring
        // keeps the same precedence.
        if (flags & BF_MONO) {
            tl = br = SysColour(COLOR_WINDOWFRAME);
        } else if (flags & BF_FLAT) {
            tl = br = SysColour(COLOR_BTNSHADOW);
        } else if (outer & BDR_RAISEDOUTER) {
            tl = SysColour(COLOR_3DLIGHT);
            br = SysColour(COLOR_3DDKSHADOW);
        } else {
            tl = SysColour(COLOR_BTNSHADOW);
            br = SysColour(COLOR_BTNHIGHLIGHT);
        }
        Border(*c, r, sides, tl, br);
        r = Shrunk(r, sides);
    }
    if (inner != 0) {
        COLORREF tl = 0, br = 0;
        if (flags & (BF_MONO | BF_FLAT)) {
            tl = br = SysColour((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
        } else if (inner & BDR_RAISEDINNER) {
            tl = SysColour(COLOR_BTNHIGHLIGHT);
            br = SysColour(COLOR_BTNSHADOW);
        } else {
            tl = SysColour(COLOR_3DDKSHADOW);
            br = SysColour(COLOR_3DLIGHT);
        }
        Border(*c, r, sides, tl, br);
        r = Shrunk(r, sides);
    }
    if (flags & BF_MIDDLE) {
        c->Fill(r, SysColour((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    if (flags & BF_ADJUST) {
        *rect = r;
    }
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
    CCanvas* c = CCanvas::FromDc(dc);
    mirabu::SCursorPicture picture;
    if (!c || !mirabu::GetCursorPicture(icon, &picture)) {
        return FALSE;
    }
    if (picture.systemId != 0 || picture.argb.empty()) {
        // A system shape: the arrow's outline.
        const int h = cy > 0 ? cy : 32;
        // With cy = 0 the height is 32 and size is 20, so the tip of the triangle lies at (x + 13,
        // y + 13).
        const int size = std::min(h, 20);
        c->FillTriangle({x, y}, {x, y + size}, {x + size * 2 / 3, y + size * 2 / 3},
                        SysColour(COLOR_WINDOW));
        c->Line(x, y, x, y + size, SysColour(COLOR_WINDOWTEXT));
        c->Line(x, y, x + size * 2 / 3, y + size * 2 / 3, SysColour(COLOR_WINDOWTEXT));
        c->Line(x, y + size, x + size * 2 / 3, y + size * 2 / 3, SysColour(COLOR_WINDOWTEXT));
        return TRUE;
    }
    const int w = cx > 0 ? cx : picture.width;
    const int h = cy > 0 ? cy : picture.height;
    for (int py = 0; py < h; ++py) {
        // Nearest-neighbour scaling: a picture 32 high drawn 16 high reads rows 0, 2, ... 30. As
        // py < h, sy stays below picture.height.
        const int sy = py * picture.height / h;
        for (int px = 0; px < w; ++px) {
            const int sx = px * picture.width / w;
            const std::uint32_t argb =
                picture.argb[static_cast<size_t>(sy) * static_cast<size_t>(picture.width) +
                             static_cast<size_t>(sx)];
            // There is no blending: a pixel is drawn whole from alpha 128 upward and skipped below
            // it.
            if ((argb >> 24) < 128) {
                continue;
            }
            c->Pixel(x + px, y + py,
                     RGB(static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
                         static_cast<BYTE>(argb)));
        }
    }
    return TRUE;
}
