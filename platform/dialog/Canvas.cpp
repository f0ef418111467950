/*
 * Paints dialog controls in software on a caller's 32-bit pixel buffer, and adds the text, icon,
 * scroll bar and font helpers that go with it. Lines, frames, ellipses and triangles all come down
 * to Fill, which adds the origin and cuts to the clip; Text instead hands DrawTextLine a surface
 * covering just the clip. A canvas uses its own address as its HDC, and FromDc turns such a handle
 * back into a canvas by looking it up in a locked set of live ones. A canvas must therefore
 * outlive any painting done through its handle.
 */
#include "platform/dialog/DialogPaint.h"

#include "platform/gdi/TextDraw.h"
#include "platform/gdi/WinGdi.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace mirabu::dialog {

namespace {

std::mutex& CanvasLock() {
    static std::mutex m;
    return m;
}
// Addresses of the canvases between construction and destruction. Hold CanvasLock for each access.
std::set<const CCanvas*>& LiveCanvases() {
    static std::set<const CCanvas*> s;
    return s;
}

// COLORREF keeps red in the low byte, while a pixel keeps it in bits 16 to 23. RGB(200, 30, 30) is
// 0x1E1EC8 and becomes 0xC81E1E; the top byte stays 0.
constexpr std::uint32_t ToPixel(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left) {
        r.right = r.left;
    }
    if (r.bottom < r.top) {
        r.bottom = r.top;
    }
    return r;
}

} // namespace

DWORD SysColour(int index);

// The buffer stays the caller's: the destructor only unregisters the canvas and frees no pixels.
// The pitch is in bytes, not pixels.
CCanvas::CCanvas(std::uint32_t* pixels, int width, int height, int pitchBytes)
    : pixels_(pixels), width_(width), height_(height),
      pitch_(pitchBytes), clip_{0, 0, width, height}, dc_(reinterpret_cast<HDC>(this)) {
    std::lock_guard lk(CanvasLock());
    LiveCanvases().insert(this);
}

CCanvas::~CCanvas() {
    std::lock_guard lk(CanvasLock());
    LiveCanvases().erase(this);
}

// Only compares the pointer value and doesn't dereference it, so a handle from elsewhere gives
// null. The lock covers the lookup alone; the caller has to keep the canvas alive while using the
// result.
CCanvas* CCanvas::FromDc(HDC dc) {
    std::lock_guard lk(CanvasLock());
    auto* c = reinterpret_cast<const CCanvas*>(dc);
    return LiveCanvases().count(c) ? const_cast<CCanvas*>(c) : nullptr;
}

// Takes surface pixels, without the origin added. Cutting to the surface here is what keeps Fill
// and Text inside the buffer, as neither checks the bounds again.
void CCanvas::SetClip(const RECT& r) {
    clip_ = Intersect(r, RECT{0, 0, width_, height_});
}

void CCanvas::Fill(const RECT& r, COLORREF colour) {
    RECT b{r.left + origin_.x, r.top + origin_.y, r.right + origin_.x, r.bottom + origin_.y};
    b = Intersect(b, clip_);
    const std::uint32_t px = ToPixel(colour);
    for (int y = b.top; y < b.bottom; ++y) {
        // Rows are stepped in bytes because the pitch may be larger than width * 4; the cast to
        // ptrdiff_t keeps the product from overflowing an int.
        auto* line = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels_) +
                                                      static_cast<std::ptrdiff_t>(y) * pitch_);
        std::fill(line + b.left, line + b.right, px);
    }
}

void CCanvas::Pixel(int x, int y, COLORREF colour) {
    Fill({x, y, x + 1, y + 1}, colour);
}

// x1 is exclusive, and x1 <= x0 draws nothing because Fill's intersection comes out empty.
void CCanvas::HLine(int x0, int x1, int y, COLORREF colour) {
    Fill({x0, y, x1, y + 1}, colour);
}

void CCanvas::VLine(int x, int y0, int y1, COLORREF colour) {
    Fill({x, y0, x + 1, y1}, colour);
}

void CCanvas::Frame(const RECT& r, COLORREF colour) {
    // Without this, a zero-width rectangle with some height would still get two vertical lines,
    // one of them at right - 1, outside it.
    if (r.right <= r.left || r.bottom <= r.top) {
        return;
    }
    HLine(r.left, r.right, r.top, colour);
    HLine(r.left, r.right, r.bottom - 1, colour);
    VLine(r.left, r.top, r.bottom, colour);
    VLine(r.right - 1, r.top, r.bottom, colour);
}

// Bresenham's algorithm with both end points drawn. dy is held negative, so err balances the two
// axes. From (0,0) to (3,1), err starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
void CCanvas::Line(int x0, int y0, int x1, int y1, COLORREF colour) {
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        Pixel(x0, y0, colour);
        if (x0 == x1 && y0 == y1) {
            break;
        }
        // Taken once, so that both tests below see the error from before this step; one pass may
        // move x, y or both.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Dots are counted from the left and top edges, not around the perimeter, so two can touch at a
// corner: with a width of 4 the top row has x = 0 and 2, and the right column starts at x = 3.
void CCanvas::DottedFrame(const RECT& r, COLORREF colour) {
    for (int x = r.left; x < r.right; x += 2) {
        Pixel(x, r.top, colour);
        Pixel(x, r.bottom - 1, colour);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        Pixel(r.left, y, colour);
        Pixel(r.right - 1, y, colour);
    }
}

void CCanvas::FillEllipse(const RECT& r, COLORREF colour) {
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
    if (rx <= 0 || ry <= 0) {
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        // Each row is sampled at its pixel centre. For a 4 by 4 box, row 0 gives dy = -0.75 and a
        // half width of about 1.32, so columns 1 and 2 are filled; row 1 gives about 1.94 and
        // fills all four.
        double dy = (y + 0.5 - cy) / ry;
        double span = 1.0 - dy * dy;
        if (span < 0) {
            continue;
        }
        double half = rx * std::sqrt(span);
        int x0 = static_cast<int>(std::lround(cx - half));
        int x1 = static_cast<int>(std::lround(cx + half));
        HLine(x0, x1, y, colour);
    }
}

// For each row, finds where the row's centre line crosses the edges and fills between the
// outermost crossings. (0,0), (8,0), (4,4) gives rows 7, 5, 3 and 1 pixels wide: row 0 crosses at
// 0.5 and 7.5, which round to 1 and 8.
void CCanvas::FillTriangle(POINT a, POINT b, POINT c, COLORREF colour) {
    int top = std::min({a.y, b.y, c.y}), bottom = std::max({a.y, b.y, c.y});
    POINT pts[3] = {a, b, c};
    for (int y = top; y <= bottom; ++y) {
        double yc = y + 0.5;
        // lo starts above hi, so a row that no edge crosses draws nothing. The last row, y ==
        // bottom, is such a row, since its centre lies below all three points.
        double lo = 1e9, hi = -1e9;
        for (int i = 0; i < 3; ++i) {
            POINT p = pts[i], q = pts[(i + 1) % 3];
            // Skips edges wholly above or below the centre line, and level ones, which would
            // divide by zero below.
            if ((yc < p.y && yc < q.y) || (yc > p.y && yc > q.y) || p.y == q.y) {
                continue;
            }
            double t = (yc - p.y) / static_cast<double>(q.y - p.y);
            double x = p.x + t * (q.x - p.x);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo <= hi) {
            HLine(static_cast<int>(std::lround(lo)), static_cast<int>(std::lround(hi)), y, colour);
        }
    }
}

// Two one-pixel rings, with the inside left untouched. The top and left lines stop one pixel
// short, so the bottom and right colours own the shared corners.
void CCanvas::Edge(const RECT& r, bool sunken) {
    COLORREF outerTl = SysColour(sunken ? COLOR_BTNSHADOW : COLOR_3DLIGHT);
    COLORREF outerBr = SysColour(sunken ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW);
    COLORREF innerTl = SysColour(sunken ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT);
    COLORREF innerBr = SysColour(sunken ? COLOR_3DLIGHT : COLOR_BTNSHADOW);
    HLine(r.left, r.right - 1, r.top, outerTl);
    VLine(r.left, r.top, r.bottom - 1, outerTl);
    HLine(r.left, r.right, r.bottom - 1, outerBr);
    VLine(r.right - 1, r.top, r.bottom, outerBr);
    HLine(r.left + 1, r.right - 2, r.top + 1, innerTl);
    VLine(r.left + 1, r.top + 1, r.bottom - 2, innerTl);
    HLine(r.left + 1, r.right - 1, r.bottom - 2, innerBr);
    VLine(r.right - 2, r.top + 1, r.bottom - 1, innerBr);
}

void CCanvas::Text(HFONT font, int x, int y, std::u16string_view text, COLORREF colour) {
    if (clip_.right <= clip_.left || clip_.bottom <= clip_.top || text.empty()) {
        return;
    }
    // The surface starts at the clip's top left pixel, so the text position is made relative to
    // it: x = 3 with origin 4 and clip left 10 becomes -3, a start left of the surface.
    auto* base = reinterpret_cast<std::uint8_t*>(pixels_) +
                 static_cast<std::ptrdiff_t>(clip_.top) * pitch_ + clip_.left * 4;
    STextSurface s{reinterpret_cast<std::uint32_t*>(base), clip_.right - clip_.left,
                   clip_.bottom - clip_.top, pitch_};
    DrawTextLine(s, font, x + origin_.x - clip_.left, y + origin_.y - clip_.top, text,
                 ToPixel(colour));
}

// ---- text helpers ---------------------------------------------------------------------------

SIZE MeasureText(HFONT font, std::u16string_view text) {
    return MeasureTextLine(font, text);
}

// The fallback keeps the result positive, so row heights built on it can be used as divisors.
int FontHeight(HFONT font) {
    SIZE s = MeasureTextLine(font, u"");
    return s.cy > 0 ? s.cy : 12;
}

// Splits at line breaks first, then wraps each line that is too wide. Blank lines survive, and
// empty text gives one empty line; a width of 0 or less turns wrapping off.
std::vector<std::u16string> WrapText(HFONT font, std::u16string_view text, int width) {
    std::vector<std::u16string> out;
    std::vector<std::u16string> hard;
    std::u16string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t ch = text[i];
        if (ch == u'\r' || ch == u'\n') {
            hard.push_back(cur);
            cur.clear();
            // CR LF counts as one break; without the skip it would add a blank line.
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
        } else {
            cur += ch;
        }
    }
    hard.push_back(cur);
    for (const auto& line : hard) {
        if (width <= 0 || MeasureTextLine(font, line).cx <= width) {
            out.push_back(line);
            continue;
        }
        size_t start = 0;
        while (start < line.size()) {
            // Longest prefix that fits; at least one character.
            size_t lo = start + 1, hi = line.size();
            // Binary search, which relies on the width growing with the length. mid rounds up so
            // that lo = mid makes progress: with lo 4 and hi 5, rounding down would pick 4 for
            // ever.
            while (lo < hi) {
                size_t mid = (lo + hi + 1) / 2;
                if (MeasureTextLine(font, std::u16string_view(line).substr(start, mid - start))
                        .cx <= width) {
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            size_t end = lo;
            if (end < line.size()) {
                // The search includes the character just after the fitting prefix. With room for
                // five characters, "ab cd ef" finds the space at 5 and sets end to 6, so the next
                // piece starts at "ef". A space at start itself doesn't count, and a word without
                // a usable space is cut where it stops fitting.
                size_t space = line.rfind(u' ', end);
                if (space != std::u16string::npos && space > start) {
                    end = space + 1;
                }
            }
            std::u16string piece = line.substr(start, end - start);
            // Drops the spaces at a wrap, including the one that may lie past the width. The last
            // piece of a line keeps its own.
            while (!piece.empty() && piece.back() == u' ' && end < line.size()) {
                piece.pop_back();
            }
            out.push_back(piece);
            start = end;
        }
    }
    return out;
}

// Removes each '&' that has a character after it and keeps that character, so "&&" shows as "&".
// The index refers to the returned text and marks the first mnemonic, or is -1: "A&&B&C" gives
// "A&BC" and 3. A single '&' at the end stays.
std::u16string StripMnemonic(std::u16string_view text, int* mnemonicIndex) {
    std::u16string out;
    int index = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&' && index < 0) {
                index = static_cast<int>(out.size());
            }
        }
        out += text[i];
    }
    if (mnemonicIndex) {
        *mnemonicIndex = index;
    }
    return out;
}

void DrawMnemonicText(CCanvas& canvas, HFONT font, int x, int y, std::u16string_view text,
                      COLORREF colour, bool noPrefix) {
    if (noPrefix) {
        canvas.Text(font, x, y, text, colour);
        return;
    }
    int index = -1;
    std::u16string shown = StripMnemonic(text, &index);
    canvas.Text(font, x, y, shown, colour);
    if (index >= 0) {
        // The underline runs between the widths of the text before the letter and the text
        // including it, so it follows the text as measured from its start.
        int x0 = x + MeasureText(font, std::u16string_view(shown).substr(0, index)).cx;
        int x1 = x + MeasureText(font, std::u16string_view(shown).substr(0, index + 1)).cx;
        int h = FontHeight(font);
        canvas.HLine(x0, x1, y + h - 1, colour);
    }
}

void DrawSystemIcon(CCanvas& c, int iconId, int x, int y) {
    const RECT box{x, y, x + 32, y + 32};
    switch (iconId) {
        case 32513: { // error: a red disc with a white cross
            c.FillEllipse({box.left + 1, box.top + 1, box.right - 1, box.bottom - 1},
                          RGB(200, 30, 30));
            // Each stroke is drawn three times, shifted by one pixel, to thicken it.
            for (int d = -1; d <= 1; ++d) {
                c.Line(x + 10 + d, y + 10, x + 21 + d, y + 21, RGB(255, 255, 255));
                c.Line(x + 21 + d, y + 10, x + 10 + d, y + 21, RGB(255, 255, 255));
            }
            break;
        }
        case 32515: { // warning: a yellow triangle with "!"
            c.FillTriangle({x + 16, y + 1}, {x + 31, y + 30}, {x + 1, y + 30}, RGB(90, 70, 0));
            // Painted over the larger dark triangle, whose uncovered rim becomes the outline; the
            // order matters.
            c.FillTriangle({x + 16, y + 4}, {x + 29, y + 29}, {x + 3, y + 29}, RGB(255, 205, 40));
            c.Fill({x + 15, y + 11, x + 18, y + 22}, RGB(0, 0, 0));
            c.Fill({x + 15, y + 24, x + 18, y + 27}, RGB(0, 0, 0));
            break;
        }
        case 32514:   // question: a blue disc with "?"
        case 32516: { // information: a blue disc with "i"
            c.FillEllipse({box.left + 1, box.top + 1, box.right - 1, box.bottom - 1},
                          RGB(30, 90, 200));
            const COLORREF w = RGB(255, 255, 255);
            if (iconId == 32516) {
                c.Fill({x + 14, y + 7, x + 18, y + 11}, w);
                c.Fill({x + 14, y + 13, x + 18, y + 25}, w);
            } else {
                // The "?" is a top bar, a right side, a middle bar, a stem at the left and, after
                // a two-pixel gap, a dot.
                c.Fill({x + 11, y + 8, x + 21, y + 11}, w);
                c.Fill({x + 18, y + 8, x + 21, y + 16}, w);
                c.Fill({x + 14, y + 15, x + 21, y + 18}, w);
                c.Fill({x + 14, y + 15, x + 17, y + 21}, w);
                c.Fill({x + 14, y + 23, x + 17, y + 26}, w);
            }
            break;
        }
        case 0:
            break;
        default: // application: a small window
            c.Fill(box, RGB(255, 255, 255));
            c.Frame(box, RGB(0, 0, 0));
            c.Fill({x + 1, y + 1, x + 31, y + 7}, RGB(0, 0, 128));
            break;
    }
}

void DrawVScrollBar(CCanvas& c, const RECT& r, int pos, int page, int total, bool enabled) {
    RECT bar{r.right - SCROLLBAR_WIDTH, r.top, r.right, r.bottom};
    c.Fill(bar, RGB(233, 233, 233));
    const int h = bar.bottom - bar.top;
    // On a bar shorter than two full arrows, each gets half, so they don't overlap and the track
    // isn't negative.
    const int arrow = std::min(SCROLLBAR_WIDTH, h / 2);
    const COLORREF arrowColour = SysColour(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    const int mx = bar.left + SCROLLBAR_WIDTH / 2;
    c.FillTriangle({mx, bar.top + arrow / 2 - 2}, {mx + 4, bar.top + arrow / 2 + 2},
                   {mx - 4, bar.top + arrow / 2 + 2}, arrowColour);
    c.FillTriangle({mx - 4, bar.bottom - arrow / 2 - 2}, {mx + 4, bar.bottom - arrow / 2 - 2},
                   {mx, bar.bottom - arrow / 2 + 2}, arrowColour);
    const int track = h - 2 * arrow;
    // total > page keeps maxPos above 0 for the division below, and a track over 8 has room for
    // the smallest thumb.
    if (enabled && total > page && page > 0 && track > 8) {
        // With a track of 100, page 10 and total 50, the thumb is 20 and maxPos 40; pos 20 puts it
        // 40 below the upper arrow, and pos 40 puts it at 80, flush with the track's end.
        int thumb = std::max(8, track * page / total);
        int maxPos = total - page;
        int top = bar.top + arrow + (track - thumb) * std::clamp(pos, 0, maxPos) / maxPos;
        c.Fill({bar.left + 2, top, bar.right - 2, top + thumb}, RGB(192, 192, 192));
    }
}

// One shared handle per face and height, kept in the map for later calls, so callers must not
// delete it. The lock is held across creation, so two threads asking for the same font don't
// create it twice.
HFONT DialogFont(std::u16string_view face, int height) {
    static std::mutex m;
    static std::map<std::pair<std::u16string, int>, HFONT> fonts;
    std::lock_guard lk(m);
    auto key = std::make_pair(std::u16string(face), height);
    auto it = fonts.find(key);
    if (it != fonts.end()) {
        return it->second;
    }
    // LF_FACESIZE includes the terminator, hence the - 1. The map key keeps the full face name.
    std::u16string name(face.substr(0, LF_FACESIZE - 1));
    HFONT f = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, name.c_str());
    fonts[key] = f;
    return f;
}

} // namespace mirabu::dialog
