// The records text fields are styled with and their default values.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Effect flags of a character: the low 16 bits are glyph flags for the rasteriser.
constexpr DWORD CHAR_GLYPH_FLAGS_MASK = 0xFFFF;
constexpr DWORD CHAR_GLYPH_ROTATE = 0x1;              // turned 90 degrees for vertical writing
constexpr DWORD CHAR_EFFECT_SHADOW = 0x10000;         // shadow layer
constexpr DWORD CHAR_EFFECT_EDGE = 0x20000;           // edge layer
constexpr DWORD CHAR_EFFECT_EDGE_HOLLOW = 0x40000;    // the edge minus the face; no face layer
constexpr DWORD CHAR_EFFECT_SHADOW_EDGE = 0x80000;    // the shadow takes the edge's shape
constexpr DWORD CHAR_EFFECT_SHADOW_HOLLOW = 0x100000; // the shadow takes the hollow edge's shape
constexpr DWORD CHAR_EFFECT_FIXED_HEIGHT = 0x200000;  // the style's cell height, not the font's

// Colours are 0x00BBGGRR.
struct STextCharStyle {
    DWORD faceColor;
    DWORD effectFlags;
    BYTE quality; // rasterising level 0..6
    INT16 shadowX;
    INT16 shadowY;
    DWORD shadowColor;
    WORD shadowAlpha;
    INT16 edgeX;
    INT16 edgeY;
    DWORD edgeColor;
    WORD edgeAlpha;
    WORD fixedHeight;
};

// Alignment flags of a text and its characters: a row group (bits 0-1, set by bit 4) and a
// cross group (bits 2-3, set by bit 5).
constexpr DWORD TEXT_ALIGN_ROW_SET = 0x10;
constexpr DWORD TEXT_ALIGN_ROW_MASK = 0x13;
constexpr DWORD TEXT_ALIGN_ROW_START = 0x10;
constexpr DWORD TEXT_ALIGN_ROW_CENTER = 0x11;
constexpr DWORD TEXT_ALIGN_ROW_END = 0x12;
constexpr DWORD TEXT_ALIGN_ROW_JUSTIFY = 0x13;
constexpr DWORD TEXT_ALIGN_CROSS_SET = 0x20;
constexpr DWORD TEXT_ALIGN_CROSS_MASK = 0x2C;
constexpr DWORD TEXT_ALIGN_CROSS_TOP = 0x20;
constexpr DWORD TEXT_ALIGN_CROSS_CENTER = 0x24;
constexpr DWORD TEXT_ALIGN_CROSS_BOTTOM = 0x28;
constexpr DWORD TEXT_ALIGN_DEFAULT = 56; // row start, cross bottom

// Layout flags of a field.
constexpr DWORD TEXT_LAYOUT_BLOCK_MASK = 0x3; // 0 start, 1 centre, 2 end, 3 distribute
constexpr DWORD TEXT_LAYOUT_VERTICAL = 0x80;
constexpr DWORD TEXT_LAYOUT_EDGE_PITCH = 0x200; // the edge counts in the pitch

// The record a text is appended with.
struct STextFormat {
    const WCHAR* text;
    DWORD faceId;
    WORD size;
    WORD weight;
    STextCharStyle style;
    DWORD align;
};

// Fields of STextStyleRange that a style change takes.
constexpr DWORD TEXT_STYLE_FACE = 1;
constexpr DWORD TEXT_STYLE_SIZE = 2; // with the fixed height
constexpr DWORD TEXT_STYLE_WEIGHT = 4;
constexpr DWORD TEXT_STYLE_FACE_COLOR = 8;
constexpr DWORD TEXT_STYLE_SHADOW_COLOR = 16;
constexpr DWORD TEXT_STYLE_EDGE_COLOR = 32;
constexpr DWORD TEXT_STYLE_EFFECT = 64;
constexpr DWORD TEXT_STYLE_SHADOW_OFFSET = 128;
constexpr DWORD TEXT_STYLE_EDGE_SIZE = 256;
constexpr DWORD TEXT_STYLE_SHADOW_ALPHA = 512;
constexpr DWORD TEXT_STYLE_EDGE_ALPHA = 1024;
constexpr DWORD TEXT_STYLE_QUALITY = 2048;

struct STextStyleRange {
    WORD line;
    WORD column;
    DWORD count;
    DWORD faceId;
    WORD size;
    WORD weight;
    STextCharStyle style;
    DWORD mask;
};

// Ruby flags: bits 0-1 the distribution, bit 4 each ruby character takes its base's style.
constexpr WORD RUBY_SPREAD_MASK = 0x3; // 0 start, 1 centre, 2 end, 3 spread
constexpr WORD RUBY_BASE_STYLE = 0x10;

struct STextRubyRecord {
    WORD line;
    WORD column;
    WORD count; // base characters
    WORD flags;
    WORD reserved;
    const WCHAR* text;
    DWORD faceId;
    WORD size;
    WORD weight;
    STextCharStyle style;
};

struct STextIndentRecord {
    WORD line;
    WORD indent; // characters
};

struct STextDefColorRecord {
    WORD line;
    WORD column;
    DWORD colorKey;
};

// Version 0 only; E_INVALIDARG for another version or a null record.
HRESULT InitCharStyle(STextCharStyle* style, DWORD version);
// Face 0, size 24, weight 0 and the default style; the text and the alignment stay.
HRESULT InitTextFormat(STextFormat* format, DWORD version);
// value x {25, 50, 75, 100, 150, 200, 300}[level] / 100, the level clamped to 1..7.
INT32 ScaleBySizeLevel(INT32 value, INT32 level);
