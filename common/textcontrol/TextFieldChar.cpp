/*
 * Colours one character of a text field before its style goes to the glyph image. baseColor holds
 * the character's own colour, while the image receives the colour its key resolves to. Each render
 * or restyle resolves afresh, and reading the style back puts baseColor in place of the resolved
 * colour.
 */
#include "common/textcontrol/TextFieldChar.h"

#include "lib/app/Logger.h"

STextCharStyle CTextField::CChar::Resolved(const STextCharStyle& style) const {
    STextCharStyle resolved = style;
    if (colorKey != 0xFFFFFFFF) {
        resolved.faceColor = m_field->CallColorKeyProc(colorKey);
    }
    if (resolved.faceColor == 0xFFFFFFFF) {
        resolved.faceColor = baseColor;
    }
    return resolved;
}

bool CTextField::CChar::Render(HFONT font, const TEXTMETRICW* metrics,
                               const STextCharStyle* style) {
    if (style == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // baseColor is the fallback here and is not taken from style, so it must be set beforehand.
    const STextCharStyle resolved = Resolved(*style);
    return CTextCharaImage::Render(font, metrics, &resolved);
}

bool CTextField::CChar::Restyle(const STextCharStyle* style, bool* rebuilt) {
    STextCharStyle source;
    if (style != nullptr) {
        baseColor = style->faceColor;
        source = *style;
    } else {
        // This yields baseColor, so a character whose key was cleared gets its own colour back,
        // not the keyed one.
        GetStyle(&source);
    }
    const STextCharStyle resolved = Resolved(source);
    return CTextCharaImage::Restyle(&resolved, rebuilt);
}

bool CTextField::CChar::GetStyle(STextCharStyle* style) const {
    if (style == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    *style = CTextCharaImage::GetStyle();
    style->faceColor = baseColor;
    return true;
}

bool CTextField::CChar::GetBounds(RECT* rect) const {
    return GetInkBox(rect);
}

void CTextField::CChar::MakeLineFeed(WORD cellSize) {
    SetCode(10);
    SetCellSize(cellSize, cellSize);
}
