// Timed motions of the screens: the cosine blink of cursors and focus glows.
#pragma once

#include "platform/base/WinTypes.h"

// An alpha that swells from 0 to 255 and back once a period, along a cosine.
class CCircularBlinkMotion {
public:
    explicit CCircularBlinkMotion(DWORD periodMs) : m_Period(periodMs != 0 ? periodMs : 1) {}
    virtual ~CCircularBlinkMotion() = default;

    // Advances the blink; the alpha of the new point.
    BYTE Update(DWORD elapsedMs);
    // Restarts at that fraction of the period (0.5: full alpha).
    void SetPhase(float fraction);

    BYTE GetAlpha() const { return m_Alpha; }
    DWORD GetPeriod() const { return m_Period; }
    DWORD GetTime() const { return m_Time; }

private:
    void Evaluate();

    DWORD m_Period;
    DWORD m_Time = 0;
    BYTE m_Alpha = 0;
};

// The focus glow of menus and dialogs.
class CCursorBlinkMotion : public CCircularBlinkMotion {
public:
    static constexpr DWORD kPeriodMs = 800;
    CCursorBlinkMotion() : CCircularBlinkMotion(kPeriodMs) {}
};
