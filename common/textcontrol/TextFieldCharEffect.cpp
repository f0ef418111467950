/*
 * Animates single characters by shaking or scaling them. A factory holds the parameters and copies
 * them into each unit it creates, so SetParams reaches only units created afterwards. A unit's
 * Update advances its clock and works out the offset or scale; ApplyTransform then folds that
 * result into the caller's transform, so the two can run at different rates.
 */
#include "common/textcontrol/TextFieldCharEffect.h"

#include <new>

#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

// A failed allocation gives a null pointer, not an exception, so callers must check the result.
template <class TUnit, class... TArgs>
std::unique_ptr<CTextFieldCharaEffectUnit> MakeUnit(TArgs... args) {
    return std::unique_ptr<CTextFieldCharaEffectUnit>(new (std::nothrow) TUnit(args...));
}

// Picks from both signs evenly spread around 0: amplitude 3 takes the remainder by 7, 0 to 6, and
// shifts it to -3 to 3.
INT32 RandomTarget(INT32 amplitude) {
    if (amplitude == 0) {
        return 0;
    }
    return mirabu::CrtRand() % (2 * amplitude + 1) - amplitude;
}

} // namespace

HRESULT CTextFieldCharaEffectUnit::ApplyTransform(STextCharTransform*) {
    return S_OK;
}
HRESULT CTextFieldCharaEffectUnit::Update(DWORD) {
    return S_OK;
}
HRESULT CTextFieldCharaEffectUnit::Finish() {
    return S_OK;
}
HRESULT CTextFieldCharaEffectUnit::Stop() {
    return S_OK;
}
HRESULT CTextFieldCharaEffectUnit::Resume() {
    return S_OK;
}

std::unique_ptr<CTextFieldCharaEffectUnit> CTextFieldCharaEffect::CreateUnit() {
    return MakeUnit<CTextFieldCharaEffectUnit>();
}

// ---- vibration

CTextFieldCharaEffectUnit_Vibration::CTextFieldCharaEffectUnit_Vibration(INT32 amplitudeX,
                                                                         INT32 amplitudeY,
                                                                         DWORD period, BYTE active)
    : m_amplitudeX(amplitudeX), m_amplitudeY(amplitudeY), m_period(period), m_active(active) {
    PickNextTarget();
}

// The old target becomes the new start, which keeps the movement free of jumps.
void CTextFieldCharaEffectUnit_Vibration::PickNextTarget() {
    m_previousX = m_nextX;
    m_previousY = m_nextY;
    m_nextX = RandomTarget(m_amplitudeX);
    m_nextY = RandomTarget(m_amplitudeY);
}

HRESULT CTextFieldCharaEffectUnit_Vibration::Update(DWORD elapsedMs) {
    m_elapsed += elapsedMs;
    // Time past the period is dropped: with period 100, 90 + 30 restarts at 0, and this update
    // shows exactly the target just reached.
    if (m_elapsed >= m_period) {
        m_elapsed = 0;
        PickNextTarget();
    }
    const float t =
        m_period == 0 ? 0.0f : static_cast<float>(m_elapsed) / static_cast<float>(m_period);
    // Going from -2 to 4 at half the period gives 6 * 0.5 - 2 = 1.
    m_offsetX = static_cast<INT32>(static_cast<float>(m_nextX - m_previousX) * t) + m_previousX;
    m_offsetY = static_cast<INT32>(static_cast<float>(m_nextY - m_previousY) * t) + m_previousY;
    return S_OK;
}

HRESULT CTextFieldCharaEffectUnit_Vibration::ApplyTransform(STextCharTransform* transform) {
    if (transform == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    transform->dx += m_offsetX;
    transform->dy += m_offsetY;
    return S_OK;
}

// Targets picked from now on are 0, so the character glides back to rest.
HRESULT CTextFieldCharaEffectUnit_Vibration::Finish() {
    // The leg under way still runs to its old target and the next one leads to 0, so Update must
    // keep being called until both are over.
    m_amplitudeX = 0;
    m_amplitudeY = 0;
    return S_OK;
}

HRESULT CTextFieldCharaEffectUnit_Vibration::Stop() {
    // A unit whose active flag is 0 ignores the stop and keeps shaking.
    return m_active != 0 ? Finish() : S_OK;
}

HRESULT CTextFieldCharaEffect_Vibration::SetParams(INT32 amplitudeX, INT32 amplitudeY,
                                                   DWORD period) {
    m_amplitudeX = amplitudeX;
    m_amplitudeY = amplitudeY;
    m_period = period;
    return S_OK;
}

std::unique_ptr<CTextFieldCharaEffectUnit> CTextFieldCharaEffect_Vibration::CreateUnit() {
    return MakeUnit<CTextFieldCharaEffectUnit_Vibration>(m_amplitudeX, m_amplitudeY, m_period,
                                                         m_active);
}

// ---- pump

CTextFieldCharaEffectUnit_Pump::CTextFieldCharaEffectUnit_Pump(float startX, float startY,
                                                               DWORD duration)
    : m_startX(startX), m_startY(startY), m_duration(duration), m_scaleX(startX), m_scaleY(startY) {
}

HRESULT CTextFieldCharaEffectUnit_Pump::Update(DWORD elapsedMs) {
    // Time does not count while the unit is held, so the start scale lasts until ApplyTransform or
    // Resume releases it.
    if (m_held != 0) {
        return S_OK;
    }
    // Comparing the time left avoids overflow in the sum and caps the clock at the duration: at
    // 150 of 200, a step of 60 gives 200.
    m_elapsed = m_duration - m_elapsed <= elapsedMs ? m_duration : m_elapsed + elapsedMs;
    const float t =
        m_duration == 0 ? 0.0f : static_cast<float>(m_elapsed) / static_cast<float>(m_duration);
    const float k = 1.0f - t;
    // The distance from 1 shrinks linearly: start 3 after 50 of 200 gives 1 + 2 * 0.75 = 2.5.
    m_scaleX = 1.0f + (m_startX - 1.0f) * k;
    m_scaleY = 1.0f + (m_startY - 1.0f) * k;
    return S_OK;
}

// The first draw that shows the character starts its course.
HRESULT CTextFieldCharaEffectUnit_Pump::ApplyTransform(STextCharTransform* transform) {
    if (transform == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    transform->scaleX *= m_scaleX;
    transform->scaleY *= m_scaleY;
    return Resume();
}

HRESULT CTextFieldCharaEffectUnit_Pump::Finish() {
    m_scaleX = 1.0f;
    m_scaleY = 1.0f;
    // With the clock at its end, a later Update arrives at scale 1 again and does not replay the
    // course.
    m_elapsed = m_duration;
    m_held = 0;
    return S_OK;
}

HRESULT CTextFieldCharaEffectUnit_Pump::Resume() {
    m_held = 0;
    return S_OK;
}

HRESULT CTextFieldCharaEffect_Pump::SetParams(float startX, float startY, DWORD duration) {
    m_startX = startX;
    m_startY = startY;
    m_duration = duration;
    return S_OK;
}

std::unique_ptr<CTextFieldCharaEffectUnit> CTextFieldCharaEffect_Pump::CreateUnit() {
    return MakeUnit<CTextFieldCharaEffectUnit_Pump>(m_startX, m_startY, m_duration);
}
