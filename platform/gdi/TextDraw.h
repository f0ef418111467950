// A line of text drawn straight into a 32-bit surface, for the platform's own dialogs.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/WinTypes.h"

namespace mirabu {

// A 32-bit (X8R8G8B8 / A8R8G8B8) surface; pitch in bytes.
struct STextSurface {
    std::uint32_t* pixels;
    int width;
    int height;
    int pitch;
};

// Draws `text` with `font` (no line breaks, no kerning) so that its cell's upper-left corner
// is at (x, y); colour is 0x00RRGGBB, blended by 8-bit coverage (alpha rises with coverage).
// Clipped to the surface. A vertical font draws its glyphs along x as they come out of
// GetGlyphOutlineW with the identity transform. False for a bad font or surface.
bool DrawTextLine(const STextSurface& surface, HFONT font, int x, int y, std::u16string_view text,
                  std::uint32_t colour);

// The line's advance width and the font's tmHeight; {0, 0} for a bad font.
SIZE MeasureTextLine(HFONT font, std::u16string_view text);

} // namespace mirabu
