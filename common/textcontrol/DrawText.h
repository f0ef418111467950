// Glyph rasterising: a character of a GDI font into 8-bit coverage at one of seven quality
// levels (1-bit, 5, 17 or 65 gray levels, the last three also at twice the size and reduced),
// upright or turned for vertical writing, with the gamma curve the text is drawn with.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/gdi/WinGdi.h"

constexpr UINT GLYPH_LEVEL_MAX = 6;

struct SGlyphMetrics {
    DWORD blackBoxX;
    DWORD blackBoxY;
    INT32 originX; // upper-left corner of the black box, y up from the baseline
    INT32 originY;
    INT16 cellIncX;
    INT16 cellIncY;
};

// Coverage 0..255 -> drawn alpha: a square-root curve lifted by 10%.
extern BYTE g_GlyphGammaTable[256];
BYTE* BuildGlyphGammaTable(BYTE* table);

// Rasterises the character of the font selected into dc. bits (may be null) is the glyph's
// (0, 0); only the black box clipped by clip (glyph coordinates, may be null) is written.
// Levels above 6 count as 6; glyph flag 0x1 turns the glyph 90 degrees. A glyph without ink
// has a 0 x 0 black box and writes nothing. False when GDI fails, or when neither bits nor
// metrics are asked for.
bool RasterizeGlyph(BYTE* bits, INT32 pitch, const RECT* clip, HDC dc, UINT code, UINT level,
                    DWORD glyphFlags, SGlyphMetrics* metrics);

// Halves width x height coverage values in place, each output the mean of a 2 x 2 block. An
// odd last column takes the upper texel of each pair halved, an odd last row the left texel
// halved, the odd corner its texel quartered. Output rows keep the pitch.
void DownsampleCoverage2x2(BYTE* bits, INT32 pitch, UINT width, UINT height);

// The font's metrics as the main window's device context measures them.
HRESULT GetFontTextMetrics(TEXTMETRICW* metrics, HFONT font);
