// The small value helpers of the battle and the other game screens: eased floats, a fixed-point
// integer tween that doubles as a countdown, the battle's xorshift generator and a sine of
// whole degrees.
#pragma once

#include "platform/base/WinTypes.h"

// A float moved from a start to an end value over a duration in seconds: mode 0 linear, a
// positive mode accelerating, a negative one decelerating.
class CTweenValue {
public:
    void Start(float duration, float from, float to, INT32 mode);
    void StartMs(DWORD ms, float from, float to, INT32 mode);
    void StartMsSigned(INT32 ms, float from, float to, INT32 mode);
    // 1 while running, 0 once finished.
    int Advance(float dt);
    int AdvanceMs(DWORD ms);
    bool IsRunning() const;
    float GetValue() const { return m_value; }
    float GetPrevValue() const { return m_prevValue; }
    float GetStartValue() const { return m_startValue; }
    float GetEndValue() const { return m_endValue; }
    void Finish();
    // Stands still at the start value, not running.
    void HoldAtStart();

protected:
    // The time measured from the start of the movement.
    float GetTime() const { return m_mode >= 0 ? m_elapsed : m_elapsed + m_duration; }

    float m_duration = 0;
    float m_elapsed = 0;
    float m_velocity = 0;
    float m_acceleration = 0;
    float m_value = 0;
    float m_prevValue = 0;
    float m_startValue = 0;
    float m_endValue = 0;
    INT16 m_mode = 0;
    float m_offset = 0;
};

// Goes out and comes back once; each leg takes half the given time.
class CPingPongTween : public CTweenValue {
public:
    void StartMs(DWORD ms, float from, float to, INT32 mode);
    void StartMsSigned(INT32 ms, float from, float to, INT32 mode);
    int Advance(float dt);
    int AdvanceMs(DWORD ms);
    bool HasReturned() const { return m_returned != 0; }

private:
    DWORD m_returned = 0;
};

// An integer moved linearly over milliseconds in 32.32 fixed point.
class CFixedTween {
public:
    void Start(INT32 ms, INT32 from, INT32 to);
    // 1 while time remains.
    int Advance(INT32 ms);
    INT32 GetValue() const { return static_cast<INT32>(m_current >> 32); }
    INT32 Finish();
    bool IsRunning() const { return m_remaining > 0; }
    INT32 GetRemaining() const { return m_remaining; }

private:
    INT32 m_remaining = 0;
    INT64 m_step = 0;
    INT64 m_current = 0;
    INT32 m_start = 0;
    INT32 m_end = 0;
};

// The battle's xorshift128 generator (one state for the program).
void XorShiftSeed(DWORD seed);
DWORD XorShiftRand();
// The state words x, y, z, w.
void GetXorShiftState(DWORD out[4]);

// Sine of whole degrees from a quarter table of tenths of a degree; the cosine is
// SinDegrees(n + 90).
double SinDegrees(INT32 degrees);
