/*
 * Fills style and format records with the values a text starts out with, and scales a number by
 * one of seven size levels.
 */
#include "common/textcontrol/TextFieldUtility.h"

#include "lib/app/Logger.h"

HRESULT InitCharStyle(STextCharStyle* style, DWORD version) {
    if (style == nullptr || version != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    style->faceColor = 0xFFFFFF;
    style->effectFlags = CHAR_EFFECT_SHADOW | CHAR_EFFECT_EDGE | CHAR_EFFECT_SHADOW_EDGE;
    style->quality = 5;
    style->shadowX = 1;
    style->shadowY = 1;
    style->shadowColor = 0x99373E;
    style->shadowAlpha = 255;
    style->edgeX = 1;
    style->edgeY = 1;
    style->edgeColor = 0x99373E;
    style->edgeAlpha = 255;
    style->fixedHeight = 0;
    return S_OK;
}

HRESULT InitTextFormat(STextFormat* format, DWORD version) {
    if (format == nullptr || version != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    format->faceId = 0;
    format->size = 24;
    format->weight = 0;
    return InitCharStyle(&format->style, 0);
}

INT32 ScaleBySizeLevel(INT32 value, INT32 level) {
    static constexpr INT32 kPercent[7] = {25, 50, 75, 100, 150, 200, 300};
    const INT32 index = level < 1 ? 0 : (level > 7 ? 6 : level - 1);
    // Level 3 of 24 gives 24 x 75 / 100 = 18; fractions are dropped, so level 1 of 25 gives 6. The
    // product is taken unsigned because an overflow then wraps instead of being undefined.
    return static_cast<INT32>(static_cast<UINT32>(value) * static_cast<UINT32>(kPercent[index])) /
           100;
}
