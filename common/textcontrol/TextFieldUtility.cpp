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
