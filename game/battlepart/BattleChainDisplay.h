// The chain plate that rolls up the damage total of a running chain, and the small HP panels
// over the fighters while a command and a target are chosen.
#pragma once

#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/TextLabel.h"

class CWork_BattleDrawCommbo : public CWork_Battle {
public:
    CWork_BattleDrawCommbo() = default;
    ~CWork_BattleDrawCommbo() override = default;
    void SlideIn(DWORD ms);

    CTweenValue m_PlateX, m_PlateY;
    INT32 m_ShownCount = 0;
    INT32 m_ShownTotal = 0;
    CFixedTween m_Total;
};

class CWork_BattleDrawCharParams : public CWork_Battle {
public:
    CWork_BattleDrawCharParams();
    ~CWork_BattleDrawCharParams() override = default;
    HRESULT SetupNameLabels();
    HRESULT SetLabelText(CTextLabel* label, const WCHAR* text);
    void SetFocus(INT32 side, INT32 slot);
    HRESULT SetFade(INT32 side, INT32 slot, bool on);

    INT32 m_FocusSide = -1;
    INT32 m_FocusSlot = -1;
    CFixedTween m_Fade[12];
    CTextLabel m_Names[12];
};
