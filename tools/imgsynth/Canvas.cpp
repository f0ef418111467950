/*
 * Paints pictures in memory from a subject word, a colour, a text and a seed, and encodes them as
 * PNG or JPEG bytes. PaintSubject picks a painter, which takes its proportions from the canvas
 * size and lays down its parts from back to front. Most shapes reach the pixels through
 * CCanvas::Blend, which clips and composites, while Fill clips and overwrites, alpha included.
 * Variation comes from Noise, a pure function of position and seed, so apart from text drawn with
 * the system's fonts the same arguments give the same picture. EncodeCanvasPng and
 * EncodeCanvasJpeg take the finished canvas.
 */
#include "tools/imgsynth/Canvas.h"

#include <png.h>

#include <algorithm>
#include <array>

#include "platform/base/Text.h"
#include "platform/gdi/TextDraw.h"
#include "platform/gdi/WinGdi.h"
#include "tools/imgsynth/ImgSynth.h"

namespace imgsynth {

namespace {

constexpr Argb kSkin = 0xFFF2D2BC;
constexpr Argb kInk = 0xFF20141C;

// Colours are laid out as 0xAARRGGBB: shift 24 is alpha, 16 red, 8 green and 0 blue.
BYTE Channel(Argb c, int shift) {
    return BYTE((c >> shift) & 0xFF);
}

// Nothing is masked here, so a value above 255 would spill into the channel above it. Callers
// clamp first.
Argb Pack(DWORD a, DWORD r, DWORD g, DWORD b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// src over dst, both straight alpha; 8-bit arithmetic rounded once.
Argb Over(Argb dst, Argb src) {
    const DWORD sa = src >> 24;
    if (sa == 0) {
        return dst;
    }
    if (sa == 255) {
        return src;
    }
    const DWORD da = dst >> 24;
    // The destination counts only where the source lets it through. Source alpha 128 over an
    // opaque 255 gives 128 + (255 * 127 + 127) / 255 = 128 + 127 = 255, so an opaque ground stays
    // opaque.
    const DWORD outA = sa + (da * (255 - sa) + 127) / 255;
    if (outA == 0) {
        return 0;
    }
    DWORD channels[3];
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        const DWORD s = Channel(src, shift);
        const DWORD d = Channel(dst, shift);
        // Weighted by coverage: src by sa, dst by da * (1 - sa).
        const DWORD ws = s * sa * 255;
        const DWORD wd = d * da * (255 - sa);
        // Dividing by the resulting alpha undoes the weighting, since the pixels are not
        // premultiplied. Source 200 at alpha 128 over an opaque 100: (6528000 + 3238500 + 32512) /
        // 65025 = 150. The products stay far below the 32-bit limit.
        channels[i] = (ws + wd + outA * 255 / 2) / (outA * 255);
    }
    return Pack(outA, std::min<DWORD>(channels[0], 255), std::min<DWORD>(channels[1], 255),
                std::min<DWORD>(channels[2], 255));
}

// Integer square root, rounded down, found one binary digit at a time without floating point. For
// 10 the bit starts at 4: 10 >= 4 leaves 6 with r = 4, then with bit 1, 6 >= 5 leaves 1 with r =
// 3. Zero and negative input give 0.
INT32 ISqrt(INT64 v) {
    if (v <= 0) {
        return 0;
    }
    INT64 r = 0;
    INT64 bit = INT64(1) << 62;
    while (bit > v) {
        bit >>= 2;
    }
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return INT32(r);
}

// Floor division for the polygon's crossings.
INT64 FloorDiv(INT64 a, INT64 b) {
    INT64 q = a / b;
    // C++ division rounds towards zero, so an inexact quotient with operands of different sign is
    // one too high: -7 / 2 gives -3 and is lowered to -4. Without this, shapes reaching left of x
    // = 0 would be rounded differently from those to the right.
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// A canvas of the same size painted by `paint`, copied into the rectangle of `target`.
template <typename Paint>
void PaintInto(CCanvas* target, INT32 x, INT32 y, INT32 w, INT32 h, Paint paint) {
    // Neither w nor h may be negative, as the casts would turn them into huge sizes. The part
    // starts as its own canvas, so the painter scales its subject to the rectangle rather than to
    // the target.
    CCanvas part{DWORD(w), DWORD(h)};
    paint(&part);
    for (INT32 row = 0; row < h; ++row) {
        for (INT32 col = 0; col < w; ++col) {
            // Blending instead of overwriting lets the target show through wherever the part
            // stayed clear, and drops what falls outside the target.
            target->Blend(x + col, y + row, part.At(col, row));
        }
    }
}

// A dark rim around everything drawn, `width` texels wide.
void OutlineShape(CCanvas* c, Argb colour, INT32 width) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    // The shape is recorded before any rim is drawn. Testing the live canvas instead would count
    // fresh rim texels as shape and let the rim spread across the picture. Alpha of 128 or more
    // counts as solid, so on an opaque ground there is nothing left to outline.
    std::vector<BYTE> solid(size_t(w) * size_t(h));
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            solid[size_t(y) * size_t(w) + size_t(x)] = (c->At(x, y) >> 24) >= 128 ? 1 : 0;
        }
    }
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            if (solid[size_t(y) * size_t(w) + size_t(x)] != 0) {
                continue;
            }
            bool near = false;
            for (INT32 dy = -width; dy <= width && !near; ++dy) {
                for (INT32 dx = -width; dx <= width && !near; ++dx) {
                    const INT32 nx = x + dx;
                    const INT32 ny = y + dy;
                    // A solid texel must lie within a disc, not a square, so the rim keeps its
                    // thickness round corners. Width 1 looks at the four direct neighbours, width
                    // 2 at twelve texels. The bounds are tested before the index is used.
                    near = dx * dx + dy * dy <= width * width && nx >= 0 && ny >= 0 && nx < w &&
                           ny < h && solid[size_t(ny) * size_t(w) + size_t(nx)] != 0;
                }
            }
            if (near) {
                c->Fill(x, y, 1, 1, colour);
            }
        }
    }
}

// Each texel's colour scaled by a little noise, so flat areas read as a material.
void Grain(CCanvas* c, INT32 x, INT32 y, INT32 w, INT32 h, int spread, DWORD seed) {
    for (INT32 row = y; row < y + h; ++row) {
        for (INT32 col = x; col < x + w; ++col) {
            const Argb at = c->At(col, row);
            // The scale swings around 100 percent. A spread of 8 gives 96 plus 0 to 7, so 96 to
            // 103 percent.
            const int pct = 100 - spread / 2 + Noise(col, row, seed) * spread / 256;
            c->Fill(col, row, 1, 1, Shade(at, pct));
        }
    }
}

// The tag's lower edge lies at `bottom`. PaintFigure and PaintMonster repeat the height formula to
// keep room for it, so change all three together. On a canvas 280 high the tag is 20 high, its
// text 15 and its corner radius 6.
void NameTag(CCanvas* c, std::string_view name, INT32 bottom) {
    if (name.empty()) {
        return;
    }
    const INT32 w = INT32(c->Width());
    const INT32 tagH = std::max<INT32>(14, INT32(c->Height()) / 14);
    STextStyle style;
    style.size = tagH * 3 / 4;
    style.colour = 0xFFFFFFFF;
    style.bold = true;
    const INT32 textW = c->MeasureText(name, style).cx;
    // The box stops one texel short of each side of the canvas, but a longer name keeps its text
    // size and is not shrunk to fit.
    const INT32 tagW = std::min(w - 2, textW + tagH);
    const INT32 x = (w - tagW) / 2;
    const INT32 y = bottom - tagH;
    c->RoundRect(x, y, tagW, tagH, tagH / 3, 0xE0181C30);
    c->Frame(x + 1, y + 1, tagW - 2, tagH - 2, 1, 0xFFE8D080);
    c->TextIn(x, y, tagW, tagH, name, style);
}

// Head with hair and eyes: centre, half width; the colour tints the hair.
void PaintHead(CCanvas* c, INT32 cx, INT32 cy, INT32 rx, Argb colour) {
    // The head is a fifth taller than wide: rx 50 gives ry 60. Later shapes cover earlier ones, so
    // the back hair must come before the face, and the fringe and eyes after it.
    const INT32 ry = rx * 6 / 5;
    const Argb hair = Shade(colour, 55);
    // Hair behind the head, falling to the shoulders.
    c->Polygon({{cx - rx * 13 / 10, cy - ry / 3},
                {cx + rx * 13 / 10, cy - ry / 3},
                {cx + rx * 12 / 10, cy + ry * 17 / 10},
                {cx - rx * 12 / 10, cy + ry * 17 / 10}},
               hair);
    c->Ellipse(cx, cy - ry / 6, rx * 13 / 10, ry * 12 / 10, hair);
    c->Ellipse(cx, cy, rx, ry, kSkin);
    // The fringe.
    c->Polygon({{cx - rx * 11 / 10, cy - ry / 4},
                {cx - rx, cy - ry * 9 / 10},
                {cx + rx, cy - ry * 9 / 10},
                {cx + rx * 11 / 10, cy - ry / 4},
                {cx + rx / 3, cy - ry / 2},
                {cx, cy - ry / 5},
                {cx - rx / 3, cy - ry / 2}},
               hair);
    // Rounds off the straight upper edge that the fringe polygon leaves.
    c->Ellipse(cx, cy - ry * 7 / 10, rx * 9 / 10, ry * 4 / 10, hair);
    // Eyes with a glint, the pupils in the character's colour.
    for (INT32 side : {-1, 1}) {
        // Multiplying by side before dividing keeps the two eyes mirrored, since integer division
        // rounds both towards zero: rx 50 gives -20 and 20.
        const INT32 ex = cx + side * rx * 2 / 5;
        const INT32 ey = cy + ry / 8;
        // The lower limits matter on small canvases, because Ellipse draws nothing once a radius
        // has shrunk to 0.
        c->Ellipse(ex, ey, std::max<INT32>(2, rx / 6), std::max<INT32>(3, ry / 5), 0xFFFFFFFF);
        c->Ellipse(ex, ey + 1, std::max<INT32>(1, rx / 8), std::max<INT32>(2, ry / 6),
                   Shade(colour, 70));
        c->Ellipse(ex - 1, ey - 1, std::max<INT32>(1, rx / 20), std::max<INT32>(1, ry / 20),
                   0xFFFFFFFF);
    }
    // A small closed mouth.
    c->Line(cx - rx / 6, cy + ry * 55 / 100, cx + rx / 6, cy + ry * 55 / 100,
            std::max<INT32>(1, rx / 14), 0xFFA04850);
}

void SkyGradient(CCanvas* c, INT32 h, Argb top, Argb bottom) {
    c->VerticalGradient(0, 0, INT32(c->Width()), h, top, bottom);
}

void Stars(CCanvas* c, INT32 h, DWORD seed) {
    const INT32 w = INT32(c->Width());
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            const BYTE n = Noise(x, y, seed);
            // Two independent draws thin out the stars: about 1 in 256 texels passes the first and
            // 100 in 256 of those the second, so roughly one texel in 655 holds a star. Changing
            // the seed offsets moves or recolours them.
            if (n == 255 && Noise(x, y, seed + 3) < 100) {
                const BYTE level = BYTE(150 + Noise(x, y, seed + 1) % 100);
                // The level runs from 150 to 249 and blue gets 30 more, capped at 255 so that it
                // cannot spill into green.
                c->Blend(x, y, Pack(255, level, level, std::min(255, level + 30)));
                // About 30 in 256 stars also get a half-transparent cross around them. Blend drops
                // the arms that leave the canvas.
                if (Noise(x, y, seed + 2) < 30) {
                    c->Blend(x - 1, y, 0x80FFFFFF);
                    c->Blend(x + 1, y, 0x80FFFFFF);
                    c->Blend(x, y - 1, 0x80FFFFFF);
                    c->Blend(x, y + 1, 0x80FFFFFF);
                }
            }
        }
    }
}

} // namespace

// Scales red, green and blue and leaves alpha alone. Results are held to 0 to 255, so 200 at 150
// percent becomes 255, and a negative percentage gives black. Painters can therefore add noise to
// a percentage without checking its range.
Argb Shade(Argb colour, int percent) {
    const auto s = [percent](DWORD v) {
        return std::min<DWORD>(255, DWORD(std::max(0, int(v) * percent / 100)));
    };
    return Pack(colour >> 24, s(Channel(colour, 16)), s(Channel(colour, 8)), s(Channel(colour, 0)));
}

// Replaces the alpha; it does not multiply it with the one already there.
Argb WithAlpha(Argb colour, BYTE alpha) {
    return (colour & 0x00FFFFFFu) | (DWORD(alpha) << 24);
}

// Hashes position and seed into a byte from 0 to 255. No state is kept, so the order in which
// texels are painted does not matter. Unsigned arithmetic wraps by definition, which makes
// negative coordinates fine as well. Painters pass coarser coordinates, such as x / 16, to give a
// whole patch one value, and seed + n for a separate pattern.
BYTE Noise(INT32 x, INT32 y, DWORD seed) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u +
                      seed * 2246822519u + 0x9E3779B9u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return BYTE(h & 0xFF);
}

// The width is widened before the multiplication, so the product is not cut to 32 bits.
CCanvas::CCanvas(DWORD width, DWORD height, Argb fill)
    : m_Width(width), m_Height(height), m_Pixels(size_t(width) * height, fill) {}

// Reads outside the canvas give transparent black instead of failing, so callers need no bounds
// test of their own.
Argb CCanvas::At(INT32 x, INT32 y) const {
    if (x < 0 || y < 0 || x >= INT32(m_Width) || y >= INT32(m_Height)) {
        return 0;
    }
    return m_Pixels[size_t(y) * m_Width + size_t(x)];
}

// Overwrites without compositing, so a translucent colour replaces what was there and leaves the
// texel translucent. The loops start and stop at the canvas edges, and a width or height of 0 or
// less paints nothing.
void CCanvas::Fill(INT32 x, INT32 y, INT32 w, INT32 h, Argb colour) {
    for (INT32 row = std::max(y, 0); row < y + h && row < INT32(m_Height); ++row) {
        for (INT32 col = std::max(x, 0); col < x + w && col < INT32(m_Width); ++col) {
            m_Pixels[size_t(row) * m_Width + size_t(col)] = colour;
        }
    }
}

// The clipping point for the blended shapes: Ellipse, Ring, RoundRect and others may run past the
// edges because texels outside are ignored here.
void CCanvas::Blend(INT32 x, INT32 y, Argb colour) {
    if (x < 0 || y < 0 || x >= INT32(m_Width) || y >= INT32(m_Height)) {
        return;
    }
    Argb& at = m_Pixels[size_t(y) * m_Width + size_t(x)];
    at = Over(at, colour);
}

void CCanvas::BlendRect(INT32 x, INT32 y, INT32 w, INT32 h, Argb colour) {
    for (INT32 row = y; row < y + h; ++row) {
        for (INT32 col = x; col < x + w; ++col) {
            Blend(col, row, colour);
        }
    }
}

// Four bars drawn with Fill, so the frame replaces what it covers and leaves the inside untouched.
// The side bars are shortened by the thickness at both ends, as the top and bottom bars already
// hold the corners.
void CCanvas::Frame(INT32 x, INT32 y, INT32 w, INT32 h, INT32 thickness, Argb colour) {
    Fill(x, y, w, thickness, colour);
    Fill(x, y + h - thickness, w, thickness, colour);
    Fill(x, y + thickness, thickness, h - 2 * thickness, colour);
    Fill(x + w - thickness, y + thickness, thickness, h - 2 * thickness, colour);
}

void CCanvas::RoundRect(INT32 x, INT32 y, INT32 w, INT32 h, INT32 radius, Argb colour) {
    // A radius above half the shorter side would make opposite corners overlap, so it is cut down
    // to that.
    radius = std::max<INT32>(0, std::min({radius, w / 2, h / 2}));
    for (INT32 row = 0; row < h; ++row) {
        for (INT32 col = 0; col < w; ++col) {
            // Distance into a corner zone, 0 between the zones. With w 10 and radius 3, columns 0
            // to 9 give 3, 2, 1, 0, 0, 0, 0, 1, 2, 3. Where both distances are set, the disc test
            // cuts the corner: (3, 1) has 10 > 9 and is left out, (3, 0) stays. Each texel is
            // blended once, so a translucent colour comes out even.
            const INT32 dx =
                col < radius ? radius - col : (col >= w - radius ? col - (w - 1 - radius) : 0);
            const INT32 dy =
                row < radius ? radius - row : (row >= h - radius ? row - (h - 1 - radius) : 0);
            if (dx * dx + dy * dy <= radius * radius) {
                Blend(x + col, y + row, colour);
            }
        }
    }
}

void CCanvas::VerticalGradient(INT32 x, INT32 y, INT32 w, INT32 h, Argb top, Argb bottom) {
    for (INT32 row = 0; row < h; ++row) {
        // Dividing by h - 1 makes the last row exactly the bottom colour. A single row would
        // divide by 0, so it uses 1 and takes the top colour.
        const INT32 den = std::max<INT32>(1, h - 1);
        // Weighted mean, rounded to nearest. From 0 to 100 over 5 rows, row 1 gives (0 * 3 + 100 *
        // 1 + 2) / 4 = 25. Alpha is mixed in the same way.
        const auto mix = [&](int shift) {
            return DWORD((INT32(Channel(top, shift)) * (den - row) +
                          INT32(Channel(bottom, shift)) * row + den / 2) /
                         den);
        };
        BlendRect(x, y + row, w, 1, Pack(mix(24), mix(16), mix(8), mix(0)));
    }
}

void CCanvas::Ellipse(INT32 cx, INT32 cy, INT32 rx, INT32 ry, Argb colour) {
    if (rx <= 0 || ry <= 0) {
        return;
    }
    // Everything is doubled so that texel centres, which lie at halves, become whole odd numbers;
    // the factor 4 is that doubling squared. The centre is thus a corner between texels, and the
    // shape is symmetric around it. With rx = ry = 2 the limit is 64: offset (3, 1) gives 40 and
    // is painted, (3, 3) gives 72 and is not, leaving a 4 by 4 block without its corners.
    const INT64 limit = INT64(4) * rx * rx * ry * ry;
    for (INT32 y = cy - ry - 1; y <= cy + ry; ++y) {
        for (INT32 x = cx - rx - 1; x <= cx + rx; ++x) {
            const INT64 dx = 2 * INT64(x) + 1 - 2 * INT64(cx);
            const INT64 dy = 2 * INT64(y) + 1 - 2 * INT64(cy);
            if (dx * dx * ry * ry + dy * dy * rx * rx <= limit) {
                Blend(x, y, colour);
            }
        }
    }
}

void CCanvas::Ring(INT32 cx, INT32 cy, INT32 outer, INT32 inner, Argb colour) {
    for (INT32 y = cy - outer - 1; y <= cy + outer; ++y) {
        for (INT32 x = cx - outer - 1; x <= cx + outer; ++x) {
            const INT64 dx = 2 * INT64(x) + 1 - 2 * INT64(cx);
            const INT64 dy = 2 * INT64(y) + 1 - 2 * INT64(cy);
            const INT64 d = dx * dx + dy * dy;
            // The outer radius is included and the inner one excluded, so two rings that share a
            // radius neither overlap nor leave a gap. An inner radius of 0 gives a full disc.
            if (d <= 4 * INT64(outer) * outer && d > 4 * INT64(inner) * inner) {
                Blend(x, y, colour);
            }
        }
    }
}

// Fills row by row: collects where the edges cross the row's centre line, sorts the crossings and
// paints between pairs. This is the even-odd rule, so the winding direction is irrelevant and
// parts covered twice by the outline become holes. Edges are hard, with no partial coverage. Fewer
// than three points paint nothing.
void CCanvas::Polygon(const std::vector<POINT>& points, Argb colour) {
    if (points.size() < 3) {
        return;
    }
    INT32 top = points[0].y;
    INT32 bottom = points[0].y;
    for (const POINT& p : points) {
        top = std::min<INT32>(top, p.y);
        bottom = std::max<INT32>(bottom, p.y);
    }
    std::vector<INT64> crossings;
    for (INT32 y = std::max<INT32>(top, 0); y < bottom && y < INT32(m_Height); ++y) {
        // Crossings of the row's centre line, in 1/256 texels.
        const INT64 centre2 = 2 * INT64(y) + 1;
        crossings.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            const POINT a = points[i];
            const POINT b = points[(i + 1) % points.size()];
            const INT64 ay2 = 2 * INT64(a.y);
            const INT64 by2 = 2 * INT64(b.y);
            // Doubled corner heights are even and the centre line is odd, so a line never hits a
            // corner and a level edge never counts. Each row therefore gets an even number of
            // crossings.
            if ((ay2 <= centre2 && centre2 < by2) || (by2 <= centre2 && centre2 < ay2)) {
                // Position along the edge, scaled by 256. For the edge from (0, 0) to (4, 8) and
                // row 2: 5 * 4 * 256 / 16 = 320, which is 1.25 texels.
                const INT64 num = (centre2 - ay2) * (INT64(b.x) - a.x) * 256;
                crossings.push_back(INT64(a.x) * 256 + FloorDiv(num, by2 - ay2));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Starts at the first texel whose centre is at or right of the crossing: for 320, (320
            // - 128 + 255) / 256 = 1, and texel 1 has its centre at 384. The right end is
            // exclusive, so two polygons with a common edge do not both paint the texels along it,
            // which would show with a translucent colour.
            for (INT32 x = INT32(FloorDiv(crossings[i] - 128 + 255, 256));
                 INT64(x) * 256 + 128 < crossings[i + 1]; ++x) {
                Blend(x, y, colour);
            }
        }
    }
}

// Draws the stroke as a four-cornered polygon with flat ends. When both ends coincide there is no
// direction to widen across, so it becomes a dot.
void CCanvas::Line(INT32 x0, INT32 y0, INT32 x1, INT32 y1, INT32 width, Argb colour) {
    const INT64 dx = INT64(x1) - x0;
    const INT64 dy = INT64(y1) - y0;
    const INT32 length = ISqrt(dx * dx + dy * dy);
    if (length == 0) {
        Ellipse(x0, y0, std::max<INT32>(1, width / 2), std::max<INT32>(1, width / 2), colour);
        return;
    }
    // Half the width across the stroke, rounded, at least half a texel each way.
    const INT32 ox = INT32(-dy * width / (2 * length));
    const INT32 oy = INT32(dx * width / (2 * length));
    // When both offsets round to 0 the polygon would have no area, so one side is moved by a
    // texel. A level line of width 1 from (0, 5) to (10, 5) gets ey = 1 and covers exactly row 5.
    // With width 4 the offsets are 2 each way and cover rows 3 to 6.
    const INT32 ex = ox == 0 && oy == 0 ? (dy != 0 ? 1 : 0) : ox;
    const INT32 ey = ox == 0 && oy == 0 ? (dx != 0 ? 1 : 0) : oy;
    Polygon({{x0 + ex, y0 + ey}, {x1 + ex, y1 + ey}, {x1 - ox, y1 - oy}, {x0 - ox, y0 - oy}},
            colour);
}

namespace {

// The negative height asks for the size of the characters rather than of the line cell. The caller
// owns the font and must pass it to DeleteObject.
HFONT MakeFont(const STextStyle& style) {
    return CreateFontW(-std::max<INT32>(4, style.size), 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL,
                       0, 0, 0, 128, 0, 0, 0, 0,
                       style.mincho ? u"ＭＳ Ｐ明朝" : u"ＭＳ Ｐゴシック");
}

} // namespace

// Gives the plain extent of the line: the outline and the second bold pass of DrawWords reach
// beyond it. A font that cannot be made gives a size of zero.
SIZE CCanvas::MeasureText(std::string_view utf8, const STextStyle& style) const {
    HFONT font = MakeFont(style);
    if (font == nullptr) {
        return {0, 0};
    }
    const SIZE size = mirabu::MeasureTextLine(font, mirabu::Utf8ToUtf16(utf8));
    DeleteObject(font);
    return size;
}

// Draws one line into a bare pixel buffer, so it serves pictures that are not a CCanvas too. y is
// the top of the line, and x is its left edge, centre or right edge, depending on the alignment. A
// buffer smaller than width * height is refused before anything is drawn.
bool DrawWords(std::vector<Argb>* pixels, DWORD width, DWORD height, INT32 x, INT32 y,
               std::string_view utf8, const STextStyle& style) {
    if (pixels->size() < size_t(width) * height) {
        return false;
    }
    HFONT font = MakeFont(style);
    if (font == nullptr) {
        return false;
    }
    const std::u16string text = mirabu::Utf8ToUtf16(utf8);
    const SIZE size = mirabu::MeasureTextLine(font, text);
    INT32 left = x;
    if (style.align == EAlign::Centre) {
        left = x - size.cx / 2;
    } else if (style.align == EAlign::Right) {
        left = x - size.cx;
    }
    const mirabu::STextSurface surface = {pixels->data(), INT32(width), INT32(height),
                                          INT32(width) * 4};
    bool ok = true;
    // The outline is the same text drawn at the 20 offsets around the centre whose squared
    // distance is at most 5, a 5 by 5 block without its corners. It must come before the text,
    // which then covers the middle. An outline value of 0 means none, so opaque black, 0xFF000000,
    // still counts as a colour.
    if (style.outline != 0) {
        for (INT32 dy = -2; dy <= 2; ++dy) {
            for (INT32 dx = -2; dx <= 2; ++dx) {
                if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= 5) {
                    // The draw stands before && ok, so the remaining passes still run after one
                    // has failed. The mask removes the alpha, so a translucent style colour has no
                    // effect on text.
                    ok = mirabu::DrawTextLine(surface, font, left + dx, y + dy, text,
                                              style.outline & 0x00FFFFFF) &&
                         ok;
                }
            }
        }
    }
    ok = mirabu::DrawTextLine(surface, font, left, y, text, style.colour & 0x00FFFFFF) && ok;
    // Bold is thickened once more by a second pass one texel to the right, on top of the bold font
    // weight.
    if (style.bold) {
        ok =
            mirabu::DrawTextLine(surface, font, left + 1, y, text, style.colour & 0x00FFFFFF) && ok;
    }
    DeleteObject(font);
    return ok;
}

bool DrawWordsIn(std::vector<Argb>* pixels, DWORD width, DWORD height, INT32 x, INT32 y, INT32 w,
                 INT32 h, std::string_view utf8, STextStyle style) {
    HFONT font = MakeFont(style);
    if (font == nullptr) {
        return false;
    }
    const SIZE size = mirabu::MeasureTextLine(font, mirabu::Utf8ToUtf16(utf8));
    DeleteObject(font);
    // style is a copy, so forcing the alignment does not reach the caller. Text larger than the
    // box is centred all the same and sticks out evenly on both sides.
    style.align = EAlign::Centre;
    return DrawWords(pixels, width, height, x + w / 2, y + (h - size.cy) / 2, utf8, style);
}

bool CCanvas::Text(INT32 x, INT32 y, std::string_view utf8, const STextStyle& style) {
    return DrawWords(&m_Pixels, m_Width, m_Height, x, y, utf8, style);
}

bool CCanvas::TextIn(INT32 x, INT32 y, INT32 w, INT32 h, std::string_view utf8, STextStyle style) {
    return DrawWordsIn(&m_Pixels, m_Width, m_Height, x, y, w, h, utf8, style);
}

// ---- the painted subjects

void PaintBrickWall(CCanvas* c, Argb brick, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 rows = 8;
    const INT32 bh = std::max<INT32>(2, h / rows);
    const INT32 bw = std::max<INT32>(4, w / 4);
    const INT32 mortar = std::max<INT32>(1, bh / 8);
    c->Fill(0, 0, w, h, Shade(Rgb(0x8A8478), 100));
    for (INT32 y = 0; y < h; ++y) {
        const INT32 row = y / bh;
        const INT32 inRow = y % bh;
        // Odd rows move by half a brick. The modulo below wraps the shifted position, so the brick
        // cut at the right edge continues at the left.
        const INT32 shift = (row % 2) * bw / 2;
        for (INT32 x = 0; x < w; ++x) {
            const INT32 sx = (x + shift) % w;
            const INT32 col = sx / bw;
            const INT32 inCol = sx % bw;
            if (inRow < mortar || inCol < mortar) {
                c->Fill(x, y, 1, 1, Shade(Rgb(0x6E6A62), 80 + Noise(x, y, seed) % 30));
                continue;
            }
            // Noise of the brick's column and row gives a whole brick one tone, from 78 to 113
            // percent. The per-texel noise further down then adds -7 to 6.
            int pct = 78 + Noise(col, row, seed + 7) % 36;
            // Lit upper edge and shaded lower edge. On a canvas 128 high a course is 16 rows: 0
            // and 1 are mortar, 2 is light and 15 is dark.
            if (inRow == mortar) {
                pct += 18;
            } else if (inRow == bh - 1) {
                pct -= 20;
            }
            pct += Noise(x, y, seed) % 14 - 7;
            c->Fill(x, y, 1, 1, Shade(brick, pct));
        }
    }
}

void PaintStoneWall(CCanvas* c, Argb stone, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 rows = 4;
    const INT32 bh = std::max<INT32>(4, h / rows);
    const INT32 bevel = std::max<INT32>(1, bh / 10);
    for (INT32 row = 0; row * bh < h; ++row) {
        // Three blocks a row with jittered joints; the row wraps so the texture tiles.
        INT32 cuts[3];
        for (INT32 k = 0; k < 3; ++k) {
            // A third of the width per block, a jitter below a sixth and a shift per row. With w
            // 60, the third joint of row 1 falls at 52 to 61, and 60 and 61 wrap to 0 and 1. Such
            // wrapping can upset the order, hence the sort that the block search below depends on.
            cuts[k] =
                (k * w / 3 + INT32(Noise(row, k, seed) % DWORD(std::max(1, w / 6))) + row * w / 5) %
                w;
        }
        std::sort(std::begin(cuts), std::end(cuts));
        for (INT32 y = row * bh; y < (row + 1) * bh && y < h; ++y) {
            const INT32 inRow = y - row * bh;
            for (INT32 x = 0; x < w; ++x) {
                // Left of the first joint lies the block that began at the last joint and wrapped
                // round the edge, so its distance is measured from cuts[2] one width earlier.
                INT32 block = 0;
                INT32 fromLeft = x - cuts[2] + w;
                INT32 toRight = cuts[0] - x;
                for (INT32 k = 0; k < 3; ++k) {
                    if (x >= cuts[k]) {
                        block = k + 1;
                        fromLeft = x - cuts[k];
                        toRight = (k + 1 < 3 ? cuts[k + 1] : cuts[0] + w) - x;
                    }
                }
                if (toRight <= 0) {
                    toRight += w;
                }
                const bool joint = inRow < bevel || fromLeft < bevel;
                // Blocks 0 and 3 are the two ends of the same wrapped block. The modulo gives both
                // the same tone, without which a seam would show at the texture's edge.
                int pct = 80 + Noise(block % 3, row, seed + 3) % 30;
                // The order of the tests settles the corners: joint first, then the light upper
                // and left bevel, then the dark lower and right one.
                if (joint) {
                    pct = 35;
                } else if (inRow < 3 * bevel || fromLeft < 3 * bevel) {
                    pct += 22;
                } else if (inRow >= bh - 2 * bevel || toRight <= 2 * bevel) {
                    pct -= 25;
                }
                pct += Noise(x, y, seed) % 16 - 8;
                c->Fill(x, y, 1, 1, Shade(stone, pct));
            }
        }
    }
}

void PaintWoodFloor(CCanvas* c, Argb wood, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 ph = std::max<INT32>(3, h / 4);
    for (INT32 y = 0; y < h; ++y) {
        const INT32 plank = y / ph;
        const INT32 inPlank = y % ph;
        // One joint per plank at a position drawn from its number. The width must be at least 1
        // because of the remainder.
        const INT32 joint = INT32(Noise(plank, 0, seed) % DWORD(w));
        for (INT32 x = 0; x < w; ++x) {
            if (inPlank == 0 || x == joint) {
                c->Fill(x, y, 1, 1, Shade(wood, 40));
                continue;
            }
            int pct = 82 + Noise(plank, 1, seed) % 26;
            // Grain: streaks along the plank.
            pct += Noise((x + joint) / 6, y, seed + plank) % 18 - 9;
            if (inPlank == 1) {
                pct += 12;
            }
            c->Fill(x, y, 1, 1, Shade(wood, pct));
        }
    }
}

void PaintGrass(CCanvas* c, Argb grass, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            // Patches of lighter and darker ground, blades as short upright streaks.
            int pct = 80 + Noise(x / 16, y / 16, seed) % 30;
            // Dividing y alone by 3 makes upright streaks, one texel wide and three high.
            pct += Noise(x, y / 3, seed + 1) % 24 - 12;
            c->Fill(x, y, 1, 1, Shade(grass, pct));
        }
    }
    // One bright blade for 64 texels, so 1024 on a canvas of 256 by 256. A noise byte scaled by w
    // / 256 spreads them over the canvas, and the extra 0 to 3 breaks up the grid this leaves on
    // larger ones. Fill clips blades that pass the edge.
    for (INT32 k = 0; k < w * h / 64; ++k) {
        const INT32 x = INT32(Noise(k, 0, seed + 2)) * w / 256 + INT32(Noise(k, 1, seed + 2) % 4);
        const INT32 y = INT32(Noise(k, 2, seed + 2)) * h / 256 + INT32(Noise(k, 3, seed + 2) % 4);
        c->Fill(x, y, 1, 3, Shade(grass, 130));
    }
}

void PaintCeiling(CCanvas* c, Argb stone, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 slab = std::max<INT32>(4, w / 2);
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            const INT32 ix = x % slab;
            const INT32 iy = y % slab;
            int pct = 70 + Noise(x / slab, y / slab, seed) % 20;
            // Two dark texels at the top and left of each slab form the gap, and the next two are
            // lightened as a bevel.
            if (ix < 2 || iy < 2) {
                pct = 30;
            } else if (ix < 4 || iy < 4) {
                pct += 15;
            }
            pct += Noise(x, y, seed + 1) % 12 - 6;
            c->Fill(x, y, 1, 1, Shade(stone, pct));
        }
    }
}

void PaintDoor(CCanvas* c, Argb wood, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    // The wall covers the whole canvas first; the frame and the planks are painted over it.
    PaintStoneWall(c, Rgb(0x8C8C94), seed);
    const INT32 left = w / 6;
    const INT32 right = w - w / 6;
    const INT32 top = h / 5;
    const INT32 archRy = (right - left) / 3;
    // The frame, then the planks inside it.
    c->Fill(left - 2, top, right - left + 4, h - top, Shade(wood, 35));
    c->Ellipse((left + right) / 2, top, (right - left) / 2 + 2, archRy + 2, Shade(wood, 35));
    // The planks go to a canvas of their own, with x counted from the door's left edge, because
    // they have to be cut to the arch afterwards.
    CCanvas planks(DWORD(right - left), DWORD(h));
    const INT32 pw = std::max<INT32>(2, (right - left) / 4);
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < right - left; ++x) {
            int pct = 80 + Noise(x / pw, 0, seed) % 20 + Noise(x, y / 5, seed + 9) % 14 - 7;
            if (x % pw == 0) {
                pct = 40;
            }
            planks.Fill(x, y, 1, 1, Shade(wood, pct));
        }
    }
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = left; x < right; ++x) {
            // Inside the arch's half ellipse above the top, the rectangle below it.
            const INT64 dx = 2 * INT64(x) + 1 - (left + right);
            const INT64 dy = 2 * INT64(y) + 1 - 2 * INT64(top);
            // rx2 and ry2 are the doubled radii, matching the doubled dx and dy. On a width of 120
            // the door runs from 20 to 100: half of it is 40, so rx2 is 80, and archRy is 26, so
            // ry2 is 52.
            const INT64 rx2 = right - left;
            const INT64 ry2 = 2 * INT64(archRy);
            if (y >= top || dx * dx * ry2 * ry2 + dy * dy * rx2 * rx2 <= rx2 * rx2 * ry2 * ry2) {
                c->Fill(x, y, 1, 1, planks.At(x - left, y));
            }
        }
    }
    // Iron bands with rivets and a ring handle.
    for (INT32 band : {top + (h - top) / 5, h - (h - top) / 4}) {
        c->Fill(left, band, right - left, std::max<INT32>(2, h / 24), Rgb(0x3A3A40));
        // Starts half a plank in and moves by whole planks, which puts a rivet in the middle of
        // each.
        for (INT32 x = left + pw / 2; x < right; x += pw) {
            c->Fill(x, band + std::max<INT32>(2, h / 24) / 2 - 1, 2, 2, Rgb(0xA0A0A8));
        }
    }
    const INT32 r = std::max<INT32>(2, w / 14);
    c->Ring(right - (right - left) / 5, top + (h - top) / 2, r, r * 2 / 3, Rgb(0xB0A070));
}

void PaintStairs(CCanvas* c, Argb stone, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 steps = 4;
    const INT32 sh = std::max<INT32>(2, h / steps);
    for (INT32 y = 0; y < h; ++y) {
        const INT32 inStep = y % sh;
        for (INT32 x = 0; x < w; ++x) {
            // The tread's front edge is bright, the riser below it dark.
            int pct = inStep < sh / 3 ? 105 : 70;
            // The first and last row of a step override the tread and riser tones, giving a sharp
            // edge between one step and the next.
            if (inStep == 0) {
                pct = 130;
            } else if (inStep == sh - 1) {
                pct = 40;
            }
            pct += Noise(x, y, seed) % 14 - 7;
            c->Fill(x, y, 1, 1, Shade(stone, pct));
        }
    }
    Grain(c, 0, 0, w, h, 8, seed + 5);
}

void PaintLadder(CCanvas* c, Argb wood, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    // A dark shaft with a ladder going down it.
    for (INT32 y = 0; y < h; ++y) {
        // pct grows from 10 at the top to 24 at the bottom, and the shade is 100 - 4 * pct, so the
        // shaft darkens from 60 percent to 4 percent.
        const int pct = 10 + y * 15 / std::max<INT32>(1, h);
        c->Fill(0, y, w, 1, Shade(Rgb(0x403838), 100 - pct * 4));
    }
    const INT32 rail = std::max<INT32>(1, w / 10);
    for (INT32 x : {w / 5, w - w / 5 - rail}) {
        c->Fill(x, 0, rail, h, Shade(wood, 90));
        c->Fill(x, 0, 1, h, Shade(wood, 120));
    }
    // The first rung is an eighth down and the others follow a quarter apart, so half a gap
    // remains at either end.
    for (INT32 y = h / 8; y < h; y += std::max<INT32>(2, h / 4)) {
        c->Fill(w / 5, y, w - 2 * (w / 5), std::max<INT32>(1, rail * 2 / 3), Shade(wood, 100));
    }
    Grain(c, 0, 0, w, h, 10, seed);
}

void PaintCrystal(CCanvas* c, Argb colour, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    c->VerticalGradient(0, 0, w, h, Shade(colour, 140), Shade(colour, 60));
    // Facets: diagonal bright and dark bands.
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            // Diagonal stripes a quarter of the width wide, cycling through three tones. They
            // scale the gradient read back from the canvas, so that has to be painted first.
            const INT32 band = ((x + y) * 4 / std::max<INT32>(1, w)) % 3;
            const int pct = band == 0 ? 125 : band == 1 ? 95 : 75;
            c->Fill(x, y, 1, 1, Shade(c->At(x, y), pct + Noise(x, y, seed) % 8 - 4));
        }
    }
    c->Ellipse(w / 3, h / 3, std::max<INT32>(1, w / 10), std::max<INT32>(1, h / 10), 0xC0FFFFFF);
}

void PaintNightSky(CCanvas* c, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    SkyGradient(c, h, Rgb(0x060A20), Rgb(0x38305A));
    Stars(c, h, seed);
    // The stars come before the moon so that none shines through it. First a faint halo of twice
    // the radius, then the bright disc, then a dark disc of three quarters of the radius, moved up
    // and to the right, which leaves a crescent.
    const INT32 r = std::max<INT32>(3, h / 14);
    c->Ellipse(w * 4 / 5, h / 6, r * 2, r * 2, 0x18FFF0C0);
    c->Ellipse(w * 4 / 5, h / 6, r, r, Rgb(0xFFF4D0));
    c->Ellipse(w * 4 / 5 + r / 3, h / 6 - r / 4, r * 3 / 4, r * 3 / 4, Rgb(0x1A1C3A));
}

void PaintField(CCanvas* c, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 horizon = h * 55 / 100;
    SkyGradient(c, horizon, Rgb(0x4878C0), Rgb(0xC8DCF0));
    for (INT32 k = 0; k < 6; ++k) {
        // Each cloud is two translucent ellipses, denser where they overlap. Their centres keep to
        // the upper sky, from h / 10 down to about half the horizon's height further.
        const INT32 cx = INT32(Noise(k, 0, seed) * w / 256);
        const INT32 cy = h / 10 + INT32(Noise(k, 1, seed) * DWORD(horizon / 2) / 256);
        const INT32 rx = w / 12 + INT32(Noise(k, 2, seed) % DWORD(w / 12 + 1));
        c->Ellipse(cx, cy, rx, rx / 3, 0xA0FFFFFF);
        c->Ellipse(cx + rx / 3, cy - rx / 6, rx / 2, rx / 4, 0xA0FFFFFF);
    }
    // Far hills, then near ones.
    for (INT32 layer = 0; layer < 2; ++layer) {
        std::vector<POINT> hill;
        // The outline starts at the lower left corner and ends at the lower right one, closing the
        // hill below its ridge. The second layer lies h / 30 lower and is painted over the first.
        hill.push_back({0, h});
        const INT32 steps = 8;
        for (INT32 k = 0; k <= steps; ++k) {
            const INT32 rise = INT32(Noise(k, layer, seed + 11) % DWORD(h / 8 + 1));
            hill.push_back({k * w / steps, horizon - h / 20 + layer * h / 30 - rise});
        }
        hill.push_back({w, h});
        c->Polygon(hill, layer == 0 ? Rgb(0x6080A0) : Rgb(0x4A7A48));
    }
    // Fill covers the lower parts of the hills, so this has to come after them. The grass
    // brightens from about 70 percent at the horizon to 109 at the bottom, before the noise.
    for (INT32 y = horizon; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            const int pct = 70 + (y - horizon) * 40 / std::max<INT32>(1, h - horizon) +
                            Noise(x / 3, y, seed) % 20 - 10;
            c->Fill(x, y, 1, 1, Shade(Rgb(0x5C9A48), pct));
        }
    }
    // A worn path across the field.
    c->Polygon({{w * 2 / 5, horizon + 4}, {w * 3 / 5, horizon + 4}, {w * 9 / 10, h}, {w / 10, h}},
               0x50C8B080);
}

void PaintRoom(CCanvas* c, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 floorTop = h * 72 / 100;
    // Striped wall paper.
    for (INT32 x = 0; x < w; ++x) {
        const bool stripe = (x / std::max<INT32>(1, w / 40)) % 2 == 0;
        c->Fill(x, 0, 1, floorTop, stripe ? Rgb(0xC8B498) : Rgb(0xBCA88C));
    }
    // The grain goes on before the skirting, the window and the picture, so they stay smooth.
    Grain(c, 0, 0, w, floorTop, 8, seed);
    c->Fill(0, floorTop - h / 12, w, h / 12, Rgb(0x6A4A30));
    c->Fill(0, floorTop - h / 12, w, 3, Rgb(0x8A6A48));
    // The window with the night outside.
    const INT32 wx = w / 8;
    const INT32 wy = h / 8;
    const INT32 ww = w * 3 / 10;
    const INT32 wh = h * 38 / 100;
    // The sky is painted at the window's size, so the moon and stars scale with it. The frame and
    // the cross bars follow because the opaque sky would cover them.
    PaintInto(c, wx, wy, ww, wh, [seed](CCanvas* sky) { PaintNightSky(sky, seed + 1); });
    c->Frame(wx - 8, wy - 8, ww + 16, wh + 16, 8, Rgb(0x7A5636));
    c->Fill(wx + ww / 2 - 3, wy, 6, wh, Rgb(0x7A5636));
    c->Fill(wx, wy + wh / 2 - 3, ww, 6, Rgb(0x7A5636));
    // A picture frame and a shelf.
    c->Fill(w * 6 / 10, h / 6, w / 5, h / 5, Rgb(0x5A3C24));
    // Inset by 8 on all sides, so 8 texels of the brown rectangle remain as the picture's frame.
    PaintInto(c, w * 6 / 10 + 8, h / 6 + 8, w / 5 - 16, h / 5 - 16,
              [seed](CCanvas* p) { PaintSea(p, seed + 2); });
    PaintInto(c, 0, floorTop, w, h - floorTop,
              [seed](CCanvas* f) { PaintWoodFloor(f, Rgb(0x9A6A40), seed + 3); });
}

void PaintSea(CCanvas* c, DWORD seed) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 horizon = h * 52 / 100;
    SkyGradient(c, horizon, Rgb(0x3A3070), Rgb(0xF0A060));
    const INT32 r = std::max<INT32>(2, h / 9);
    // The sun is centred on the horizon, and the water painted next hides its lower half.
    c->Ellipse(w / 2, horizon, r * 2, r * 2, 0x30FFD080);
    c->Ellipse(w / 2, horizon, r, r, Rgb(0xFFE0A0));
    c->VerticalGradient(0, horizon, w, h - horizon, Rgb(0x3A4E80), Rgb(0x0C1838));
    // Waves: short bright strokes, more of them near the sun's path.
    for (INT32 y = horizon + 2; y < h; y += std::max<INT32>(2, h / 60)) {
        for (INT32 x = 0; x < w; x += 2) {
            // Dividing x by 6 makes neighbouring start positions share a value, so the strokes run
            // together into longer ones.
            const BYTE n = Noise(x / 6, y, seed);
            const INT32 fromPath = std::abs(x - w / 2);
            // Strokes are five times as likely within the sun's path, 120 against 24 in 256. The
            // path's half width grows in steps from 2 * r at the horizon to 7 * r at the bottom.
            const INT32 chance =
                fromPath < r * (2 + (y - horizon) * 6 / std::max(1, h - horizon)) ? 120 : 24;
            if (n < chance) {
                // Draws below 60 are warm and the rest up to the chance are bluish, so bluish
                // strokes occur only inside the path.
                c->BlendRect(x, y, 6, 1, n < 60 ? 0x90FFD8A0 : 0x509AB0E0);
            }
        }
    }
}

// Expects a clear canvas: OutlineShape finds the figure by its alpha, and on an opaque ground
// would see no outside to draw a rim on.
void PaintFigure(CCanvas* c, Argb colour, std::string_view name) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 cx = w / 2;
    const INT32 cy = h * 12 / 100;
    const INT32 rx = w * 14 / 100;
    const INT32 ry = rx * 6 / 5;
    // The same height as in NameTag plus a gap of 2. With h 280 and a name, tag is 22 and the hem
    // ends at 256, while the tag itself begins at 259.
    const INT32 tag = name.empty() ? 0 : std::max<INT32>(14, h / 14) + 2;
    const INT32 hem = h - tag - 2;
    const INT32 shoulder = cy + ry + h / 20;
    const Argb dark = Shade(colour, 70);
    // Arms, then the body (a long coat), then the neck and the head.
    for (INT32 side : {-1, 1}) {
        // side mirrors the x offsets, so one set of numbers describes both arms.
        c->Polygon({{cx + side * w * 24 / 100, shoulder},
                    {cx + side * w * 34 / 100, shoulder + h / 20},
                    {cx + side * w * 38 / 100, shoulder + h * 30 / 100},
                    {cx + side * w * 28 / 100, shoulder + h * 30 / 100},
                    {cx + side * w * 22 / 100, shoulder + h / 10}},
                   dark);
        c->Ellipse(cx + side * w * 33 / 100, shoulder + h * 31 / 100, w / 18, w / 16, kSkin);
    }
    c->Polygon({{cx - w * 24 / 100, shoulder},
                {cx + w * 24 / 100, shoulder},
                {cx + w * 20 / 100, shoulder + h * 18 / 100},
                {cx + w * 34 / 100, hem},
                {cx - w * 34 / 100, hem},
                {cx - w * 20 / 100, shoulder + h * 18 / 100}},
               colour);
    // Collar, belt and a fold down the middle.
    c->Polygon({{cx - w / 10, shoulder}, {cx + w / 10, shoulder}, {cx, shoulder + h / 12}},
               Shade(colour, 140));
    c->Fill(cx - w * 20 / 100, shoulder + h * 18 / 100, w * 40 / 100, std::max<INT32>(2, h / 60),
            Shade(colour, 45));
    c->Line(cx, shoulder + h / 12, cx, hem, std::max<INT32>(1, w / 80), Shade(colour, 60));
    c->Fill(cx - rx / 3, cy + ry - 2, rx * 2 / 3, shoulder - cy - ry + 4, Shade(kSkin, 90));
    PaintHead(c, cx, cy, rx, colour);
    // After all body parts, so that one rim surrounds the whole silhouette, and before the tag,
    // which would otherwise get a rim as well.
    OutlineShape(c, kInk, std::max<INT32>(1, w / 100));
    NameTag(c, name, h - 1);
}

void PaintCard(CCanvas* c, Argb colour, std::string_view name) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    c->VerticalGradient(0, 0, w, h, Shade(colour, 150), Shade(colour, 60));
    // The figure gets a clear canvas of its own so that its rim can be found; blending it
    // afterwards leaves the gradient visible around it. The frame comes last and covers whatever
    // reaches the edge.
    PaintInto(c, 0, 0, w, h,
              [colour, name](CCanvas* figure) { PaintFigure(figure, colour, name); });
    c->Frame(0, 0, w, h, std::max<INT32>(2, w / 48), Rgb(0xE0C070));
}

void PaintMonster(CCanvas* c, Argb colour, std::string_view name) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 tag = name.empty() ? 0 : std::max<INT32>(14, h / 14) + 2;
    const INT32 bottom = h - tag - 2;
    const INT32 cx = w / 2;
    const INT32 rx = w * 40 / 100;
    // The body fills the space from a fifth of the height down to the tag. With h 280 and a name,
    // bottom is 256, ry 100 and cy 156, so it spans 56 to 256 and the horns reach up to 21.
    const INT32 ry = (bottom - h / 5) / 2;
    const INT32 cy = bottom - ry;
    // Horns, the body, the belly, the eyes and a grin.
    for (INT32 side : {-1, 1}) {
        // Painted before the body, which hides the roots of the horns.
        c->Polygon({{cx + side * rx / 3, cy - ry * 7 / 10},
                    {cx + side * rx * 2 / 3, cy - ry - h / 8},
                    {cx + side * rx * 3 / 4, cy - ry / 2}},
                   Shade(colour, 60));
    }
    c->Ellipse(cx, cy, rx, ry, colour);
    c->Ellipse(cx, cy + ry / 3, rx * 6 / 10, ry * 5 / 10, Shade(colour, 135));
    for (INT32 side : {-1, 1}) {
        const INT32 ex = cx + side * rx * 2 / 5;
        c->Ellipse(ex, cy - ry / 4, rx / 5, rx / 5, 0xFFFFF8E0);
        // The pupils sit one texel outwards and one down from the eyes' centres.
        c->Ellipse(ex + side, cy - ry / 4 + 1, rx / 10, rx / 8, kInk);
    }
    c->Polygon({{cx - rx / 3, cy + ry / 6},
                {cx + rx / 3, cy + ry / 6},
                {cx + rx / 5, cy + ry / 3},
                {cx - rx / 5, cy + ry / 3}},
               kInk);
    OutlineShape(c, kInk, std::max<INT32>(1, w / 60));
    NameTag(c, name, h - 1);
}

void PaintFace(CCanvas* c, Argb colour, std::string_view name) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    c->VerticalGradient(0, 0, w, h, Shade(colour, 45), Shade(colour, 20));
    const INT32 cx = w / 2;
    const INT32 rx = w * 26 / 100;
    const INT32 cy = h * 44 / 100;
    // Shoulders in the character's colour below the head.
    c->Ellipse(cx, h + h / 10, w * 45 / 100, h * 32 / 100, colour);
    c->Polygon({{cx - w / 12, h * 80 / 100}, {cx + w / 12, h * 80 / 100}, {cx, h * 92 / 100}},
               Shade(colour, 140));
    PaintHead(c, cx, cy, rx, colour);
    c->Frame(0, 0, w, h, std::max<INT32>(2, w / 36), Rgb(0xE0C070));
    // A thin dark line directly inside the frame, inset by the frame's own thickness.
    c->Frame(std::max<INT32>(2, w / 36), std::max<INT32>(2, w / 36),
             w - 2 * std::max<INT32>(2, w / 36), h - 2 * std::max<INT32>(2, w / 36), 1,
             Rgb(0x504020));
    NameTag(c, name, h - std::max<INT32>(2, w / 36) - 1);
}

void PaintBust(CCanvas* c, Argb colour) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    // Head and shoulders on a clear ground in the left half of the upper part of the picture:
    // the panel that shows it keeps the rest of its own pieces visible around it.
    const INT32 cx = w / 4;
    const INT32 cy = h * 33 / 100;
    const INT32 rx = w * 14 / 100;
    // The ellipse is wider than the space to the left of cx, so the left shoulder is clipped at
    // the canvas edge.
    c->Ellipse(cx, h * 62 / 100, w * 30 / 100, h * 20 / 100, colour);
    c->Polygon({{cx - w / 20, h * 45 / 100}, {cx + w / 20, h * 45 / 100}, {cx, h * 54 / 100}},
               Shade(colour, 140));
    PaintHead(c, cx, cy, rx, colour);
}

void PaintMouth(CCanvas* c, int open) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    c->Fill(0, 0, w, h, kSkin);
    const INT32 cx = w / 2;
    const INT32 cy = h / 2;
    if (open <= 0) {
        c->Line(cx - w / 6, cy, cx + w / 6, cy, std::max<INT32>(1, h / 10), Rgb(0xA04850));
    } else {
        // 1 is half open and anything higher fully open: a height radius of h / 6 or h / 3. The
        // second ellipse is placed in the lower half of the mouth.
        const INT32 ry = open == 1 ? h / 6 : h / 3;
        c->Ellipse(cx, cy, w / 6 + open, std::max<INT32>(1, ry), Rgb(0x803040));
        c->Ellipse(cx, cy + ry / 2, w / 9, std::max<INT32>(1, ry / 2), Rgb(0xD07078));
    }
}

void PaintSlash(CCanvas* c, Argb colour) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 r = std::min(w, h) * 45 / 100;
    const INT32 cx = w / 2;
    const INT32 cy = h / 2;
    // A crescent: inside the big circle, outside one shifted towards the top right.
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            const INT64 dx = 2 * INT64(x) + 1 - 2 * INT64(cx);
            const INT64 dy = 2 * INT64(y) + 1 - 2 * INT64(cy);
            // dx and dy are doubled, so r / 2 here is a shift of a quarter of the radius.
            // Subtracting it in x and adding it in y moves the inner circle right and up.
            const INT64 ix = dx - r / 2;
            const INT64 iy = dy + r / 2;
            const INT64 outer = dx * dx + dy * dy;
            const INT64 inner = ix * ix + iy * iy;
            // 81 / 100 is 0.9 squared: the circle cut away has nine tenths of the big one's
            // radius, compared without a square root.
            if (outer <= 4 * INT64(r) * r && inner > 4 * INT64(r) * r * 81 / 100) {
                // Brightest along the cutting edge.
                const INT64 edge = inner - 4 * INT64(r) * r * 81 / 100;
                // Opacity falls with the distance from the inner circle but not below 60. With r
                // 90 and edge 16200 it is 255 - 127 = 128. Texels with edge below r * r / 3 = 2700
                // are white instead of coloured.
                const BYTE a = BYTE(std::max<INT64>(60, 255 - edge * 255 / (4 * INT64(r) * r)));
                c->Blend(x, y, WithAlpha(edge < INT64(r) * r / 3 ? 0xFFFFFFFF : colour, a));
            }
        }
    }
}

void PaintSpark(CCanvas* c, Argb colour) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 cx = w / 2;
    const INT32 cy = h / 2;
    const INT32 r = std::min(w, h) / 2 - 1;
    // Eight rays (long and short by turns) at the eight compass points.
    constexpr std::array<std::array<INT32, 2>, 8> kDirections = {
        {{0, -100}, {71, -71}, {100, 0}, {71, 71}, {0, 100}, {-71, 71}, {-100, 0}, {-71, -71}}};
    // Directions are in hundredths, 71 standing for the diagonal's 0.707. Each ray is a triangle
    // with its tip at len and a base of two points across the centre. For the upward ray with r 45
    // the tip is 45 above the centre and the base 5 to either side.
    for (size_t k = 0; k < kDirections.size(); ++k) {
        const INT32 len = k % 2 == 0 ? r : r * 3 / 5;
        const INT32 dx = kDirections[k][0];
        const INT32 dy = kDirections[k][1];
        const INT32 half = std::max<INT32>(1, r / 9);
        c->Polygon({{cx + dx * len / 100, cy + dy * len / 100},
                    {cx - dy * half / 100, cy + dx * half / 100},
                    {cx + dy * half / 100, cy - dx * half / 100}},
                   WithAlpha(colour, 220));
    }
    c->Ellipse(cx, cy, r / 3, r / 3, WithAlpha(colour, 160));
    // The opaque core goes last and hides the place where the translucent rays overlap.
    c->Ellipse(cx, cy, r / 5, r / 5, 0xFFFFFFFF);
}

void PaintRing(CCanvas* c, Argb colour) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 r = std::min(w, h) / 2 - 1;
    // Three rings inside one another, from wide and faint to thin and white. With r 64 they run
    // from 64 to 48, 60 to 52 and 56 to 54, which looks like a glow around a bright line.
    c->Ring(w / 2, h / 2, r, r * 3 / 4, WithAlpha(colour, 90));
    c->Ring(w / 2, h / 2, r * 15 / 16, r * 13 / 16, WithAlpha(colour, 230));
    c->Ring(w / 2, h / 2, r * 7 / 8, r * 27 / 32, 0xFFFFFFFF);
}

void PaintShadow(CCanvas* c) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT64 scale = INT64(w) * w * h * h;
    for (INT32 y = 0; y < h; ++y) {
        for (INT32 x = 0; x < w; ++x) {
            const INT64 dx = 2 * INT64(x) + 1 - w;
            const INT64 dy = 2 * INT64(y) + 1 - h;
            // Squared distance from the centre, scaled so that the ellipse touching the canvas
            // sides is at 256. The alpha falls from about 150 in the middle to 0 there; halfway
            // out d is 64 and the alpha 112. Texels beyond the ellipse are left as they were.
            const INT64 d = (dx * dx * h * h + dy * dy * w * w) * 256 / scale;
            if (d < 256) {
                c->Fill(x, y, 1, 1, WithAlpha(0, BYTE(150 * (256 - d) / 256)));
            }
        }
    }
}

void PaintLabel(CCanvas* c, Argb colour, std::string_view text) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    const INT32 radius = std::max<INT32>(2, h / 5);
    c->RoundRect(0, 0, w, h, radius, colour);
    // A translucent white layer on the upper half gives the gloss. It goes before the text so that
    // the letters are not veiled.
    c->RoundRect(2, 2, w - 4, h / 2 - 2, radius, 0x30FFFFFF);
    STextStyle style;
    style.size = std::max<INT32>(8, h * 55 / 100);
    style.colour = 0xFFFFFFFF;
    style.outline = 0xFF101020;
    c->TextIn(0, 0, w, h, text, style);
}

void PaintLogo(CCanvas* c, std::string_view text) {
    const INT32 w = INT32(c->Width());
    const INT32 h = INT32(c->Height());
    // The seed is fixed, so the logo's sky does not change with the seed given to PaintSubject.
    PaintNightSky(c, 17);
    STextStyle style;
    style.size = std::max<INT32>(8, h / 8);
    style.colour = Rgb(0xF8E0A0);
    style.outline = Rgb(0x302010);
    style.mincho = true;
    style.bold = true;
    c->TextIn(0, h / 3, w, h / 4, text, style);
    c->Fill(w / 4, h / 3 + h / 4 + 4, w / 2, 2, Rgb(0xC0A060));
}

// Matches the whole word, case included. An unknown subject returns false with the canvas
// untouched, and arguments that a subject has no use for are ignored. A new painter needs a branch
// here to be reachable by name.
bool PaintSubject(CCanvas* c, std::string_view subject, Argb colour, std::string_view text,
                  DWORD seed) {
    if (subject == "brick") {
        PaintBrickWall(c, colour, seed);
    } else if (subject == "stone") {
        PaintStoneWall(c, colour, seed);
    } else if (subject == "wood") {
        PaintWoodFloor(c, colour, seed);
    } else if (subject == "grass") {
        PaintGrass(c, colour, seed);
    } else if (subject == "ceiling") {
        PaintCeiling(c, colour, seed);
    } else if (subject == "door") {
        PaintDoor(c, colour, seed);
    } else if (subject == "stairs") {
        PaintStairs(c, colour, seed);
    } else if (subject == "ladder") {
        PaintLadder(c, colour, seed);
    } else if (subject == "crystal") {
        PaintCrystal(c, colour, seed);
    } else if (subject == "nightsky") {
        PaintNightSky(c, seed);
    } else if (subject == "field") {
        PaintField(c, seed);
    } else if (subject == "room") {
        PaintRoom(c, seed);
    } else if (subject == "sea") {
        PaintSea(c, seed);
    } else if (subject == "figure") {
        PaintFigure(c, colour, text);
    } else if (subject == "card") {
        PaintCard(c, colour, text);
    } else if (subject == "monster") {
        PaintMonster(c, colour, text);
    } else if (subject == "bust") {
        PaintBust(c, colour);
    } else if (subject == "face") {
        PaintFace(c, colour, text);
    } else if (subject.size() == 6 && subject.substr(0, 5) == "mouth" && subject[5] >= '0' &&
               subject[5] <= '2') {
        // The length and range tests above let through exactly mouth0, mouth1 and mouth2, so the
        // digit is a valid opening.
        PaintMouth(c, subject[5] - '0');
    } else if (subject == "slash") {
        PaintSlash(c, colour);
    } else if (subject == "spark") {
        PaintSpark(c, colour);
    } else if (subject == "ring") {
        PaintRing(c, colour);
    } else if (subject == "shadow") {
        PaintShadow(c);
    } else if (subject == "label") {
        PaintLabel(c, colour, text);
    } else if (subject == "logo") {
        PaintLogo(c, text);
    } else {
        return false;
    }
    return true;
}

// ---- files

namespace {

// Called by libpng for each piece of output; the pointer is the string given to png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void NoFlush(png_structp) {}

// libpng requires that an error handler does not return. The jump lands at the setjmp in
// EncodeCanvasPng, which cleans up.
void Fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void Quiet(png_structp, png_const_charp) {}

} // namespace

// Returns the PNG as bytes, or an empty string on failure. With opaque the alpha is dropped rather
// than blended against a ground, so clear texels show their bare colour values.
std::string EncodeCanvasPng(const CCanvas& c, bool opaque) {
    const int channels = opaque ? 3 : 4;
    std::vector<BYTE> bytes;
    bytes.reserve(c.Pixels().size() * size_t(channels));
    for (Argb p : c.Pixels()) {
        bytes.push_back(Channel(p, 16));
        bytes.push_back(Channel(p, 8));
        bytes.push_back(Channel(p, 0));
        if (!opaque) {
            bytes.push_back(Channel(p, 24));
        }
    }
    std::vector<png_bytep> rows(c.Height());
    for (DWORD y = 0; y < c.Height(); ++y) {
        // The rows point into bytes, which must not grow or move from here until the image is
        // written.
        rows[y] = bytes.data() + size_t(y) * c.Width() * size_t(channels);
    }
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &Fail, &Quiet);
    if (png == nullptr) {
        return {};
    }
    png_infop info = png_create_info_struct(png);
    // A libpng error in the calls below comes back here a second time with a nonzero value, and
    // the partial output is dropped. The vectors and the string are created before this point, so
    // the jump skips no destructor; keep it so when adding locals.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Must come before the first write, since it tells libpng where the bytes go.
    png_set_write_fn(png, &out, &AppendBytes, &NoFlush);
    png_set_IHDR(png, info, c.Width(), c.Height(), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The alpha is dropped here as well, so paint an opaque ground first if clear areas should have a
// certain colour.
std::string EncodeCanvasJpeg(const CCanvas& c, int quality) {
    std::vector<BYTE> rgb;
    rgb.reserve(c.Pixels().size() * 3);
    for (Argb p : c.Pixels()) {
        rgb.insert(rgb.end(), {Channel(p, 16), Channel(p, 8), Channel(p, 0)});
    }
    return MakeRgbJpeg(rgb, c.Width(), c.Height(), quality);
}

} // namespace imgsynth
