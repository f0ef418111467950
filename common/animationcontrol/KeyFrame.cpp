#include "common/animationcontrol/KeyFrame.h"

#include <cmath>
#include <numbers>

BYTE CCircularBlinkMotion::Update(DWORD elapsedMs) {
    // A long frame still lands inside the period.
    m_Time = static_cast<DWORD>((static_cast<UINT64>(m_Time) + elapsedMs) % m_Period);
    Evaluate();
    return m_Alpha;
}

void CCircularBlinkMotion::SetPhase(float fraction) {
    fraction -= std::floor(fraction);
    m_Time = static_cast<DWORD>(fraction * static_cast<float>(m_Period)) % m_Period;
    Evaluate();
}

void CCircularBlinkMotion::Evaluate() {
    const double angle =
        2.0 * std::numbers::pi * static_cast<double>(m_Time) / static_cast<double>(m_Period);
    const double level = 255.0 * (1.0 - (std::cos(angle) / 2.0 + 0.5));
    m_Alpha = static_cast<BYTE>(std::lround(level));
}
