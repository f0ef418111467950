/*
 * Small helpers the battle displays share: one prepares a text label on first use and another
 * draws it and restarts the quad renderer, while the rest compute glyph rectangles and sprite
 * records without touching graphics state.
 */
#include "common/directgraphics/DirectGraphics.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/TextLabel.h"

HRESULT SetBattleLabelText(CTextLabel* label, const WCHAR* text, WORD size, INT32 shadowX,
                           INT32 shadowY, DWORD shadowColour, BYTE shadowAlpha, bool resetFormat) {
    if (label == nullptr || text == nullptr) {
        return E_INVALIDARG;
    }
    if (!label->IsCreated()) {
        const UINT sizes[] = {128, 128};
        const HRESULT hr = label->Create(&g_Graphics, 1, sizes);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Resetting has to come before the field writes below, or it would wipe them; without it,
    // fields not written here keep their earlier values.
    if (resetFormat) {
        label->ResetFormat();
    }
    STextFormat* format = label->GetFormat();
    format->style.effectFlags |= CHAR_EFFECT_SHADOW;
    format->size = size;
    format->style.shadowX = static_cast<INT16>(shadowX);
    format->style.shadowY = static_cast<INT16>(shadowY);
    format->style.shadowColor = shadowColour;
    format->style.shadowAlpha = shadowAlpha;
    return label->SetText(text);
}

HRESULT DrawBattleLabel(CWork_Battle* work, CTextLabel* label, INT32 x, INT32 y, INT32 alpha,
                        DWORD colour) {
    // A missing or uncreated label counts as success, and the quad renderer is left as it was.
    if (label == nullptr || !label->IsCreated()) {
        return S_OK;
    }
    const HRESULT hr = label->Draw(x, y, nullptr, alpha, colour);
    work->m_Quad.Begin(g_Graphics.GetDevice());
    return hr;
}

void MakeDigitRow(INT32 table[80], INT32 left, INT32 top, INT32 width, INT32 height, INT32 step,
                  INT32 advance) {
    for (INT32 i = 0; i < 80; ++i) {
        table[i] = 0;
    }
    // Records are five values long. With left 10, step 20 and width 18, glyph 3 spans x 70 to 88
    // and starts at table[15].
    for (INT32 d = 0; d < 10; ++d) {
        INT32* g = table + 5 * d;
        g[0] = left + step * d;
        g[1] = top;
        g[2] = left + step * d + width;
        g[3] = top + height;
        g[4] = advance;
    }
}

SBattleSprite MakeBattleSprite(INT32 x, INT32 y, const RECT& source, DWORD colour, BYTE alpha) {
    return SBattleSprite{x,
                         y,
                         static_cast<INT32>(source.right - source.left),
                         static_cast<INT32>(source.bottom - source.top),
                         source,
                         colour,
                         alpha};
}
