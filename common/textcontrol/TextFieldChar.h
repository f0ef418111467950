// The characters of a text field: a glyph image with its place in the field, its font, its
// colour key and where the glyph cache packed it.
#pragma once

#include <memory>

#include "common/textcontrol/TextCharaImage.h"
#include "common/textcontrol/TextField.h"

class CTextField::CChar : public CTextCharaImage {
public:
    explicit CChar(CTextField* field) : m_field(field) {}

    // Renders with the style's colour resolved through the colour key; the base colour stays.
    bool Render(HFONT font, const TEXTMETRICW* metrics, const STextCharStyle* style);
    // A given style also sets the base colour; null keeps the current style.
    bool Restyle(const STextCharStyle* style, bool* rebuilt);
    // The image's style with the base colour as face colour.
    bool GetStyle(STextCharStyle* style) const;
    bool GetBounds(RECT* rect) const;
    // A line feed: no glyph, a square cell of the text's size.
    void MakeLineFeed(WORD size);
    bool IsLineFeed() const { return GetCode() == 10; }

    CTextField* m_field;
    INT16 x = 0;
    INT16 y = 0;
    DWORD faceId = 0;
    WORD size = 0;
    WORD weight = 0;
    DWORD align = 0;
    INT16 advanceX = 0;
    INT16 advanceY = 0;
    DWORD colorKey = 0xFFFFFFFF;
    DWORD baseColor = 0;
    SGlyphDrawRecord record = {};
    DWORD textureIndex = 0;
    POINT texturePosition = {};
    // Layout: the centre along the row in 1/256 pixel; DrawRow: the drawn mark.
    INT32 scratch = 0;
    std::unique_ptr<CTextFieldCharaEffectUnit> effect;

private:
    STextCharStyle Resolved(const STextCharStyle& style) const;
};

class CTextField::CRubyChar : public CTextCharaImage {
public:
    INT16 x = 0;
    INT16 y = 0;
    CChar* anchor = nullptr; // none: neither uploaded nor drawn
    size_t group = 0;
    SGlyphDrawRecord record = {};
    DWORD textureIndex = 0;
    POINT texturePosition = {};
};
