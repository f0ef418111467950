// GDI fonts and glyphs, as far as the game uses them, on FreeType.
//
// Device contexts here only carry a selected font: there is no drawing through them.
// Every call is safe from any thread (one lock around the font machinery).
//
// Face names: the Japanese system faces map to the IPA fonts ("ＭＳ ゴシック" / "MS Gothic"
// -> IPAGothic, "ＭＳ Ｐゴシック" / "MS PGothic" / "MS UI Gothic" -> IPAPGothic, "ＭＳ 明朝" /
// "MS Mincho" -> IPAMincho, "ＭＳ Ｐ明朝" / "MS PMincho" -> IPAPMincho); any other unknown
// face is chosen by pitch and family. A face name starting with "@" is the vertical form.
// Names are compared without regard to case.
//
// Sizes follow GDI's rule for TrueType fonts: the cell is the font's Windows ascent plus
// descent. A positive height H is the cell: tmHeight = H, tmAscent = round(H * winAscent /
// cell), em = round(H * unitsPerEm / cell), tmInternalLeading = H - em. A negative height is
// the em; tmAscent and tmDescent are the Windows ascent and descent at that em. Weights of 600
// and more on a face without bold are emboldened (1 pixel per 24 of em, at least 1, added to
// the advances); italic on a face without italic is slanted.
//
// GetTextFaceW reports the face really selected: the requested name as the font spells it
// when the request named a real family (any language of its 'name' table), else the chosen
// font's Japanese family name ("IPAゴシック", "IPA Pゴシック", "IPA明朝", "IPA P明朝"), with
// "@" in front for a vertical font.
#pragma once

#include "platform/base/WinTypes.h"

constexpr int LF_FACESIZE = 32;

// Weights.
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_EXTRALIGHT = 200;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_EXTRABOLD = 800;
constexpr LONG FW_HEAVY = 900;

// Character sets.
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE OEM_CHARSET = 255;

// Precision and quality (recorded only).
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;

// Pitch (low 2 bits) and family (high 4 bits) of LOGFONTW.lfPitchAndFamily.
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;

// TEXTMETRICW.tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a *variable* pitch font.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE TMPF_DEVICE = 0x08;

// GetGlyphOutlineW formats.
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_NATIVE = 2;
constexpr UINT GGO_BEZIER = 3;
constexpr UINT GGO_GRAY2_BITMAP = 4;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr UINT GGO_GLYPH_INDEX = 0x0080;
constexpr UINT GGO_UNHINTED = 0x0100;

constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

// AddFontResourceExW flags.
constexpr DWORD FR_PRIVATE = 0x10;
constexpr DWORD FR_NOT_ENUM = 0x20;

// Stock fonts (GetStockObject).
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;

struct LOGFONTW {
    LONG lfHeight; // < 0: character (em) height; > 0: cell height; 0: a cell height of 16;
                   // limited to 16383 either way
    LONG lfWidth;  // recorded only
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};

// 16.16 fixed point.
struct FIXED {
    WORD fract;
    SHORT value;
};

// x' = x * eM11 + y * eM21, y' = x * eM12 + y * eM22 (y up).
struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin; // upper-left corner of the black box; y up from the baseline
    SHORT gmCellIncX;
    SHORT gmCellIncY;
};

// Fonts.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const WCHAR* faceName);
HFONT CreateFontIndirectW(const LOGFONTW* lf);
// Fonts only: copies the LOGFONTW (size >= sizeof(LOGFONTW)), or returns its size for a null
// buffer; 0 on failure.
int GetObjectW(HGDIOBJ obj, int size, void* buffer);
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ obj); // stock objects are never deleted
// Solid brushes: a colour behind a handle, freed with DeleteObject.
HBRUSH CreateSolidBrush(COLORREF colour);
namespace mirabu::gdi {
bool GetBrushColour(HBRUSH brush, COLORREF* colour);
}

// Device contexts. Every DC starts with SYSTEM_FONT selected. The window handle is not
// looked at: a window's DC measures and rasterises like the screen's.
HDC GetDC(HWND wnd);
int ReleaseDC(HWND wnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Returns the previously selected font, or null (the object is not a font or the DC is bad).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);

// Lines from the DC's pen position, which starts at (0, 0). A DC holds no bitmap here, so a line
// only moves the pen; the lines are kept for diagnostics (GetDrawnLines).
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);

// With a null buffer: the length of the face name plus one. Otherwise copies at most
// count - 1 units, terminates, and returns the units copied (without the terminator).
int GetTextFaceW(HDC dc, int count, WCHAR* faceName);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* abc);
// Sum of the advances; cy is tmHeight. No kerning.
BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size);

// GGO_METRICS, GGO_BITMAP (1 bit, most significant first, rows padded to 4 bytes) and the
// gray formats (one byte per pixel, 0..4 / 0..16 / 0..64, rows padded to 4 bytes); rows
// top-down. With a null buffer or a size of 0 the size needed is returned. An empty glyph
// (a space) returns 0 with metrics of a 1 x 1 black box at (0, 0) and its cell increment.
// GGO_METRICS returns 1. GGO_GLYPH_INDEX takes `ch` as a glyph index (no vertical
// alternate); GGO_UNHINTED is accepted and changes nothing. GGO_NATIVE and GGO_BEZIER are not
// supported (GDI_ERROR), nor is a null transform; a buffer too small is GDI_ERROR.
// Glyphs are hinted lightly (vertically), and their advances rounded to whole pixels.
// Vertical ("@") faces: characters U+1100 and above (except the half-width forms), and other
// non-ASCII characters at least 3/4 em wide, come upright with the font's vertical
// alternates ('vert'), turned a quarter to the left so that the rotation
// (eM12 = -1, eM21 = +1) stands them up, with the em box's top at x = 0, the advance box
// centred across the cell, and the vertical advance as their cell increment; all other
// characters come as in the horizontal face.
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* gm, DWORD bufferSize,
                       void* buffer, const MAT2* mat);

// Private fonts: the family names of every face in the file (all languages of its 'name'
// table) become selectable. Returns the number of faces added, 0 on failure (last error
// set). Adding the same file again counts a reference; each Remove drops one.
int AddFontResourceExW(const WCHAR* path, DWORD flags, void* reserved);
int AddFontResourceW(const WCHAR* path);
BOOL RemoveFontResourceExW(const WCHAR* path, DWORD flags, void* reserved);
BOOL RemoveFontResourceW(const WCHAR* path);
