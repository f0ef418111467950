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

// Version 0 only; E_INVALIDARG for another version or a null record.
HRESULT InitCharStyle(STextCharStyle* style, DWORD version);
