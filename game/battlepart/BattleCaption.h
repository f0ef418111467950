// The finishing-blow caption: bands fade in, nine letters fly in one after another, the caption
// holds and zooms away.
#pragma once

#include "game/battlepart/BattleDisplays.h"

class CWork_BattleDrawFinishBlow : public CWork_Battle {
public:
    static constexpr INT32 kLetters = 9;
    CWork_BattleDrawFinishBlow() = default;
    ~CWork_BattleDrawFinishBlow() override = default;

    CTweenValue m_BandAlpha[2];
    INT32 m_Out = 0;
    CFixedTween m_Reveal;
    CTweenValue m_X[kLetters], m_Y[kLetters];
    CTweenValue m_Scale[kLetters];
    CFixedTween m_Alpha[kLetters];
};

// Where letter i starts and ends (top-left), for the tests.
POINT GetCaptionLetterStart(INT32 i);
POINT GetCaptionLetterEnd(INT32 i);
