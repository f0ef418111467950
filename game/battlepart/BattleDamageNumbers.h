// The numbers that rise over a fighter that is hit or healed: digits revealed right to left,
// each bouncing (damage) or zooming in (healing), held, then faded out.
#pragma once

#include "game/battlepart/BattleDisplays.h"

class CWork_DrawDamage;
typedef void (*DamageDigitProc)(CWork_DrawDamage* work, struct SDamageDigit* digit, INT32 dt);

struct SDamageDigit {
    DWORD texture = 0;
    DWORD digitSet = 0;
    DWORD value = 0;
    SBattleSpriteEx sprite{};
    INT32 offsetX = 0, offsetY = 0;
    DamageDigitProc proc = nullptr;
    DamageDigitProc nextProc = nullptr;
    bool drawn = false;
    CFixedTween phase;
    INT16 bounces = 0;
    CFixedTween alpha;
    CTweenValue offset;
    CTweenValue scale;
};

class CWork_DrawDamage : public CWork_Battle {
public:
    static constexpr INT32 kDigits = 12;
    CWork_DrawDamage() = default;
    ~CWork_DrawDamage() override = default;

    HRESULT Setup(INT32 style, INT32 value, INT32 x, INT32 y, DWORD colour);
    // True once every counted digit has finished its step.
    bool AreDigitsIdle() const;

    DWORD m_ExitRequested = 0;
    INT32 m_X = 0, m_Y = 0;
    INT32 m_Style = 0;
    INT32 m_Value = 0;
    BYTE m_Decimal[kDigits] = {};
    INT32 m_DigitCount = 0;
    CFixedTween m_Reveal;
    SDamageDigit m_Digit[kDigits];
    CTweenValue m_Hold;
    bool m_Holding = false;
};

// The digit steps, for the tests.
void DamageDigitIdle(CWork_DrawDamage* work, SDamageDigit* digit, INT32 dt);
