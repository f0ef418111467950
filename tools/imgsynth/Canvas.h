// Pictures painted in whole texels for the demo data: filled shapes, words in the IPA fonts, and
// a few painted subjects (walls, floors, doors, stairs, skies, figures, faces, effect shapes).
// Everything is integer arithmetic apart from the glyph rasteriser, so a description gives the
// same bytes on every machine with the same font files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

namespace imgsynth {

// 0xAARRGGBB, straight alpha.
using Argb = std::uint32_t;

constexpr Argb Rgb(DWORD rgb) {
    return 0xFF000000u | rgb;
}
// The colour scaled by percent (0..200) per channel, alpha kept.
Argb Shade(Argb colour, int percent);
// The colour with its alpha replaced.
Argb WithAlpha(Argb colour, BYTE alpha);
// A value 0..255 that depends only on its arguments.
BYTE Noise(INT32 x, INT32 y, DWORD seed);

enum class EAlign { Left, Centre, Right };

struct STextStyle {
    INT32 size = 24; // character height in texels
    Argb colour = 0xFFFFFFFF;
    Argb outline = 0; // 0: none; else a two-texel rim in this colour
    bool bold = false;
    bool mincho = false; // the serif face instead of the gothic one
    EAlign align = EAlign::Left;
};

// Words drawn into a width x height picture of 0xAARRGGBB texels: the cell's top edge at y, x
// its left, centre or right by the style. The glyphs' coverage raises the alpha, so words show
// on clear ground too. False when no font could be made.
bool DrawWords(std::vector<Argb>* pixels, DWORD width, DWORD height, INT32 x, INT32 y,
               std::string_view utf8, const STextStyle& style);
// The words centred in the rectangle.
bool DrawWordsIn(std::vector<Argb>* pixels, DWORD width, DWORD height, INT32 x, INT32 y, INT32 w,
                 INT32 h, std::string_view utf8, STextStyle style);

class CCanvas {
public:
    CCanvas(DWORD width, DWORD height, Argb fill = 0);

    DWORD Width() const { return m_Width; }
    DWORD Height() const { return m_Height; }
    const std::vector<Argb>& Pixels() const { return m_Pixels; }
    std::vector<Argb>& Pixels() { return m_Pixels; }
    Argb At(INT32 x, INT32 y) const;

    // Replaces the texels (clipped).
    void Fill(INT32 x, INT32 y, INT32 w, INT32 h, Argb colour);
    // Lays the colour over the texels by its alpha (clipped).
    void Blend(INT32 x, INT32 y, Argb colour);
    void BlendRect(INT32 x, INT32 y, INT32 w, INT32 h, Argb colour);
    // A rim `thickness` texels wide along the inside of the rectangle.
    void Frame(INT32 x, INT32 y, INT32 w, INT32 h, INT32 thickness, Argb colour);
    // A rectangle with rounded corners, laid over.
    void RoundRect(INT32 x, INT32 y, INT32 w, INT32 h, INT32 radius, Argb colour);
    // Rows from `top` to `bottom` (inclusive colours) in even steps.
    void VerticalGradient(INT32 x, INT32 y, INT32 w, INT32 h, Argb top, Argb bottom);
    // The texels whose centres lie inside the ellipse, laid over.
    void Ellipse(INT32 cx, INT32 cy, INT32 rx, INT32 ry, Argb colour);
    // Inside the outer ellipse and outside the inner one.
    void Ring(INT32 cx, INT32 cy, INT32 outer, INT32 inner, Argb colour);
    // A filled polygon (texel centres inside by the even-odd rule), laid over.
    void Polygon(const std::vector<POINT>& points, Argb colour);
    // A straight stroke `width` texels wide.
    void Line(INT32 x0, INT32 y0, INT32 x1, INT32 y1, INT32 width, Argb colour);

    // A line of text whose cell's top edge is at y; x is its left, centre or right by the
    // style's alignment. False when no font could be made.
    bool Text(INT32 x, INT32 y, std::string_view utf8, const STextStyle& style);
    // The width of the line and the font's cell height.
    SIZE MeasureText(std::string_view utf8, const STextStyle& style) const;
    // The line centred in the rectangle.
    bool TextIn(INT32 x, INT32 y, INT32 w, INT32 h, std::string_view utf8, STextStyle style);

private:
    DWORD m_Width;
    DWORD m_Height;
    std::vector<Argb> m_Pixels;
};

// Painted subjects, each over the whole canvas unless it says otherwise.
void PaintBrickWall(CCanvas* c, Argb brick, DWORD seed);
void PaintStoneWall(CCanvas* c, Argb stone, DWORD seed);
void PaintWoodFloor(CCanvas* c, Argb wood, DWORD seed);
void PaintGrass(CCanvas* c, Argb grass, DWORD seed);
void PaintCeiling(CCanvas* c, Argb stone, DWORD seed);
void PaintDoor(CCanvas* c, Argb wood, DWORD seed);
void PaintStairs(CCanvas* c, Argb stone, DWORD seed);
void PaintLadder(CCanvas* c, Argb wood, DWORD seed);
void PaintCrystal(CCanvas* c, Argb colour, DWORD seed);
void PaintNightSky(CCanvas* c, DWORD seed);
// A battle field: sky, far hills and grass.
void PaintField(CCanvas* c, DWORD seed);
// A room: wall paper, a window with the night outside, a wooden floor.
void PaintRoom(CCanvas* c, DWORD seed);
// The sea under an evening sky.
void PaintSea(CCanvas* c, DWORD seed);
// A standing figure (head, hair, body in the colour) on a clear ground, with the name on a tag
// at its feet when the name is not empty.
void PaintFigure(CCanvas* c, Argb colour, std::string_view name);
// The figure on an opaque card of its colour, in a frame.
void PaintCard(CCanvas* c, Argb colour, std::string_view name);
// A monster's outline (a blob with eyes) in the colour, with the name tag.
void PaintMonster(CCanvas* c, Argb colour, std::string_view name);
// A face (head and shoulders) inside a frame.
void PaintFace(CCanvas* c, Argb colour, std::string_view name);
// Head and shoulders on a clear ground, in the left half of the picture's upper part.
void PaintBust(CCanvas* c, Argb colour);
// A mouth of a face: 0 closed, 1 half open, 2 open.
void PaintMouth(CCanvas* c, int open);
// Effect shapes on a clear ground: a crescent slash, a spark burst, a ring, a soft round shadow.
void PaintSlash(CCanvas* c, Argb colour);
void PaintSpark(CCanvas* c, Argb colour);
void PaintRing(CCanvas* c, Argb colour);
void PaintShadow(CCanvas* c);
// A button or plate with a word on it.
void PaintLabel(CCanvas* c, Argb colour, std::string_view text);
// The game's name over a night sky.
void PaintLogo(CCanvas* c, std::string_view text);

// The canvas as an RGBA PNG (or RGB when `opaque`), or as an RGB JPEG of that quality.
std::string EncodeCanvasPng(const CCanvas& c, bool opaque);
std::string EncodeCanvasJpeg(const CCanvas& c, int quality);

// The painted subjects by name, as the command line names them: "brick", "stone", "wood",
// "grass", "ceiling", "door", "stairs", "ladder", "crystal", "nightsky", "field", "room", "sea",
// "figure", "card", "monster", "face", "mouth0".."mouth2", "slash", "spark", "ring", "shadow",
// "label", "logo"; the colour and the text where the subject takes them. False for an unknown name.
bool PaintSubject(CCanvas* c, std::string_view subject, Argb colour, std::string_view text,
                  DWORD seed);

} // namespace imgsynth
