// The panel along the bottom of the battle screen: the acting party member's picture, name, HP
// and skill, and the formation dial.
#pragma once

#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/TextLabel.h"

class CWork_BattleCocpit : public CWork_Battle {
public:
    CWork_BattleCocpit();
    ~CWork_BattleCocpit() override = default;

    HRESULT SetActor(CBattleChar* actor);
    HRESULT SetLabelText(CTextLabel* label, const WCHAR* text);
    void ResetDial();
    void TurnDial(INT32 index);
    HRESULT Draw(INT32 originX, INT32 originY);

    CBattleChar* m_pActor = nullptr;
    CTextLabel m_NameLabel;
    CTextLabel m_SkillLabel;
    CTextLabel m_KindLabel;
    INT32 m_DialIndex = 0;
    INT32 m_DialTarget = 60;
    CTweenValue m_DialAngle;
    CTweenValue m_FlashAlpha;
};
