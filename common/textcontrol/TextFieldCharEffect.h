// Per-character effects of a text field: a factory gives every character its own unit; the
// field advances the units with elapsed time and lets each one change its character's
// transform when it is drawn.
#pragma once

#include <memory>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Starts as {0, 0, 1, 1, 0} for every character at every draw.
struct STextCharTransform {
    INT32 dx;
    INT32 dy;
    float scaleX;
    float scaleY;
    float rotation;
};

// The plain unit does nothing.
class CTextFieldCharaEffectUnit {
public:
    CTextFieldCharaEffectUnit() = default;
    virtual ~CTextFieldCharaEffectUnit() = default;
    CTextFieldCharaEffectUnit(const CTextFieldCharaEffectUnit&) = delete;
    CTextFieldCharaEffectUnit& operator=(const CTextFieldCharaEffectUnit&) = delete;

    virtual HRESULT ApplyTransform(STextCharTransform* transform);
    virtual HRESULT Update(DWORD elapsedMs);
    // Brings the character to rest.
    virtual HRESULT Finish();
    virtual HRESULT Stop();
    virtual HRESULT Resume();
};

// The plain factory makes plain units.
class CTextFieldCharaEffect {
public:
    CTextFieldCharaEffect() = default;
    virtual ~CTextFieldCharaEffect() = default;
    CTextFieldCharaEffect(const CTextFieldCharaEffect&) = delete;
    CTextFieldCharaEffect& operator=(const CTextFieldCharaEffect&) = delete;

    // Null when out of memory.
    virtual std::unique_ptr<CTextFieldCharaEffectUnit> CreateUnit();
};

// A random jitter: the offset glides from one random target to the next once a period.
class CTextFieldCharaEffectUnit_Vibration : public CTextFieldCharaEffectUnit {
public:
    CTextFieldCharaEffectUnit_Vibration(INT32 amplitudeX, INT32 amplitudeY, DWORD period,
                                        BYTE active);

    HRESULT ApplyTransform(STextCharTransform* transform) override;
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Finish() override;
    HRESULT Stop() override;
    void PickNextTarget();

    INT32 GetOffsetX() const { return m_offsetX; }
    INT32 GetOffsetY() const { return m_offsetY; }
    INT32 GetNextTargetX() const { return m_nextX; }
    INT32 GetNextTargetY() const { return m_nextY; }
    INT32 GetPreviousTargetX() const { return m_previousX; }
    INT32 GetPreviousTargetY() const { return m_previousY; }

private:
    INT32 m_amplitudeX;
    INT32 m_amplitudeY;
    DWORD m_elapsed = 0;
    DWORD m_period;
    BYTE m_active;
    INT32 m_previousX = 0;
    INT32 m_previousY = 0;
    INT32 m_nextX = 0;
    INT32 m_nextY = 0;
    INT32 m_offsetX = 0;
    INT32 m_offsetY = 0;
};

class CTextFieldCharaEffect_Vibration : public CTextFieldCharaEffect {
public:
    HRESULT SetParams(INT32 amplitudeX, INT32 amplitudeY, DWORD period);
    std::unique_ptr<CTextFieldCharaEffectUnit> CreateUnit() override;

private:
    INT32 m_amplitudeX = 0;
    INT32 m_amplitudeY = 0;
    DWORD m_period = 0;
    BYTE m_active = 1;
};

// A scale that shrinks from the start size to 1 over the duration, counted from the first draw.
class CTextFieldCharaEffectUnit_Pump : public CTextFieldCharaEffectUnit {
public:
    CTextFieldCharaEffectUnit_Pump(float startX, float startY, DWORD duration);

    HRESULT ApplyTransform(STextCharTransform* transform) override;
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Finish() override;
    HRESULT Resume() override;

    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }

private:
    float m_startX;
    float m_startY;
    DWORD m_elapsed = 0;
    DWORD m_duration;
    float m_scaleX;
    float m_scaleY;
    BYTE m_held = 1;
};

class CTextFieldCharaEffect_Pump : public CTextFieldCharaEffect {
public:
    HRESULT SetParams(float startX, float startY, DWORD duration);
    std::unique_ptr<CTextFieldCharaEffectUnit> CreateUnit() override;

private:
    float m_startX = 1.0f;
    float m_startY = 1.0f;
    DWORD m_duration = 0;
};
