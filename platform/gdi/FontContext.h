// The font context behind the GDI calls: one FreeType library for the process, used under
// one lock, so fonts work without a window and from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

namespace mirabu {

// Synthetic glyphs: box glyphs with fixed metrics, so layout does not depend on the fonts
// installed. Selected by the face name below (any size, "@" for vertical), or for every font
// while UseSyntheticGlyphs(true) is in force (fonts already made follow the switch).
//
// Metrics, with E the em size (lfHeight < 0: -lfHeight; lfHeight > 0: lfHeight; 0: 16):
//   tmHeight = E, tmAscent = E - E / 4, tmDescent = E / 4, no internal or external leading;
//   narrow advance N = max(1, E / 2), wide advance E; tmAveCharWidth = N, tmMaxCharWidth = E;
//   tmWeight = the requested weight (400 for 0; no emboldening), tmCharSet = SHIFTJIS_CHARSET,
//   tmPitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE | FF_MODERN.
//   Wide characters: U+1100 and above except the half-width forms U+FF61..U+FFDF and
//   U+FFE8..U+FFEE; every other character is narrow.
//   Glyph: a solid box (advance - 2) x (E - 2) (at least 1 x 1) with its upper-left corner at
//   (1, tmAscent - 1): a 1-pixel margin inside its cell, full coverage at every level.
//   U+0020, U+3000 and controls below U+0020 are empty, with the advance of their class.
//   Vertical ("@"): wide characters are upright, narrow ones turned, as for any vertical face.
inline constexpr const WCHAR* kSyntheticFaceName = u"MirabuTestBox";

void UseSyntheticGlyphs(bool on);
bool IsUsingSyntheticGlyphs();

// RAII switch for tests.
class CScopedSyntheticGlyphs {
public:
    explicit CScopedSyntheticGlyphs(bool on = true) : m_old(IsUsingSyntheticGlyphs()) {
        UseSyntheticGlyphs(on);
    }
    ~CScopedSyntheticGlyphs() { UseSyntheticGlyphs(m_old); }
    CScopedSyntheticGlyphs(const CScopedSyntheticGlyphs&) = delete;
    CScopedSyntheticGlyphs& operator=(const CScopedSyntheticGlyphs&) = delete;

private:
    bool m_old;
};

// Diagnostics: the font file behind the font selected into the DC ("" for synthetic glyphs
// or a bad DC).
std::string GetSelectedFontFile(HDC dc);
// The lines drawn on the DC with LineTo, from and to, in order (none for a bad DC).
std::vector<std::pair<POINT, POINT>> GetDrawnLines(HDC dc);

} // namespace mirabu
