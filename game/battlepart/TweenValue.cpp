/*
 * Moves values over time for animations and countdowns, and supplies random numbers and sines. For
 * a float tween, Start turns the duration, ends and mode into the coefficients of one quadratic,
 * which Advance evaluates at the elapsed time. CPingPongTween runs that movement twice, the second
 * time with the ends swapped. CFixedTween adds a constant step instead. The random generator keeps
 * its state in g_XorShift, shared by all callers.
 */
#include "game/battlepart/TweenValue.h"

#include <array>
#include <cmath>

namespace {

constexpr float kTinyDuration = 0.000001f;

float MsToSeconds(double ms) {
    return static_cast<float>(ms / 1000.0);
}

// Swapping 1 and -1 lets the way back retrace the way out: a leg that sped up returns slowing
// down. Other modes keep their easing.
INT16 MirrorMode(INT16 mode) {
    if (mode == 1) {
        return -1;
    }
    if (mode == -1) {
        return 1;
    }
    return mode;
}

} // namespace

void CTweenValue::Start(float duration, float from, float to, INT32 mode) {
    m_elapsed = 0;
    m_mode = static_cast<INT16>(mode & 0xFFFF);
    m_duration = duration;
    m_startValue = from;
    m_endValue = to;
    m_offset = 0;
    m_value = m_prevValue = from;
    if (!(duration > kTinyDuration)) {
        m_velocity = 0;
        m_value = m_prevValue = to;
    } else if (m_mode == 0) {
        m_acceleration = 0;
        m_velocity = (to - from) / duration;
    } else {
        // From 0 to 100 in 2 seconds the acceleration is 50, so after 1 second a positive mode
        // stands at 25. A negative mode counts m_elapsed from -2 up to 0 on the mirrored curve and
        // then stands at 100 - 25 = 75.
        m_acceleration = 2.0f * (to - from) / (duration * duration);
        m_velocity = 0;
        if (m_mode < 0) {
            m_offset = to - from;
            m_acceleration = -m_acceleration;
            m_elapsed = -duration;
        }
    }
    if (std::fabs(to - from) < kTinyDuration) {
        m_value = to;
        if (IsRunning()) {
            m_elapsed = m_duration;
        }
    }
}

void CTweenValue::StartMs(DWORD ms, float from, float to, INT32 mode) {
    Start(MsToSeconds(ms), from, to, mode);
}

void CTweenValue::StartMsSigned(INT32 ms, float from, float to, INT32 mode) {
    Start(MsToSeconds(ms), from, to, mode);
}

int CTweenValue::Advance(float dt) {
    m_prevValue = m_value;
    m_elapsed += dt;
    const float t = GetTime();
    if (t < m_duration) {
        m_value =
            (m_elapsed * m_acceleration * 0.5f + m_velocity) * m_elapsed + m_startValue + m_offset;
        return 1;
    }
    m_value = m_endValue;
    if (!(t >= m_duration)) {
        m_elapsed = m_duration;
    }
    return 0;
}

int CTweenValue::AdvanceMs(DWORD ms) {
    return Advance(MsToSeconds(ms));
}

bool CTweenValue::IsRunning() const {
    return GetTime() < m_duration;
}

void CTweenValue::Finish() {
    if (IsRunning()) {
        m_elapsed = m_duration;
    }
    m_value = m_endValue;
}

// Duration and time are both 0, so IsRunning is false, and the end equals the start, so a later
// Advance does not move the value.
void CTweenValue::HoldAtStart() {
    m_mode = 0;
    m_elapsed = 0;
    m_duration = 0;
    m_endValue = m_startValue;
    m_offset = 0;
    m_velocity = 0;
    m_value = m_prevValue = m_startValue;
}

void CPingPongTween::StartMs(DWORD ms, float from, float to, INT32 mode) {
    m_returned = 0;
    Start(static_cast<float>(ms / 1000.0 * 0.5), from, to, mode);
}

void CPingPongTween::StartMsSigned(INT32 ms, float from, float to, INT32 mode) {
    m_returned = 0;
    Start(static_cast<float>(ms / 1000.0 * 0.5), from, to, mode);
}

int CPingPongTween::Advance(float dt) {
    if (CTweenValue::Advance(dt) != 0) {
        return 1;
    }
    if (m_returned != 0) {
        return 0;
    }
    // Read before Start resets the time. With linear legs of 0.5 seconds from 0 to 10, a step from
    // 0.375 to 0.625 overshoots by 125 ms, and the way back begins at 7.5.
    const INT32 overshootMs = static_cast<INT32>((GetTime() - m_duration) * 1000.0f);
    Start(m_duration, m_endValue, m_startValue, MirrorMode(m_mode));
    m_returned = 1;
    return CTweenValue::Advance(MsToSeconds(std::abs(overshootMs)));
}

// Redefined because Advance is not virtual: the inherited AdvanceMs would never start the way
// back.
int CPingPongTween::AdvanceMs(DWORD ms) {
    return Advance(MsToSeconds(ms));
}

void CFixedTween::Start(INT32 ms, INT32 from, INT32 to) {
    m_remaining = ms;
    if (ms > 0) {
        // From 0 to 100 in 300 ms the truncated step shows 49 after 150 ms. Advance sets the exact
        // end when the time runs out, so the loss does not remain.
        m_step = (static_cast<INT64>(to) - from) * (INT64{1} << 32) / ms;
        m_current = static_cast<INT64>(from) * (INT64{1} << 32);
    } else {
        m_step = 0;
        m_current = static_cast<INT64>(to) * (INT64{1} << 32);
    }
    m_start = from;
    m_end = to;
    // Equal ends finish at once, so a countdown needs two different ends.
    if (from == to) {
        m_remaining = 0;
        m_current = static_cast<INT64>(to) * (INT64{1} << 32);
    }
}

int CFixedTween::Advance(INT32 ms) {
    if (m_remaining <= 0) {
        return 0;
    }
    m_remaining -= ms;
    if (m_remaining > 0) {
        m_current += m_step * ms;
    } else {
        m_remaining = 0;
        m_current = static_cast<INT64>(m_end) * (INT64{1} << 32);
    }
    return m_remaining > 0 ? 1 : 0;
}

INT32 CFixedTween::Finish() {
    m_remaining = 0;
    m_current = static_cast<INT64>(m_end) * (INT64{1} << 32);
    return m_end;
}

namespace {

DWORD g_XorShift[4] = {123456789u, 362436069u, 521288629u, 88675123u};

DWORD SeedStep(DWORD v) {
    return (v ^ (v >> 30)) * 1812433253u;
}

} // namespace

void XorShiftSeed(DWORD seed) {
    g_XorShift[0] = SeedStep(seed);
    // The added constants keep the state from being all zero, which would yield only zeros: seed 0
    // gives 0 and then 1.
    g_XorShift[1] = SeedStep(g_XorShift[0]) + 1;
    g_XorShift[2] = SeedStep(g_XorShift[1]) + 2;
    g_XorShift[3] = SeedStep(g_XorShift[2]) + 3;
}

DWORD XorShiftRand() {
    const DWORD t = g_XorShift[0] ^ (g_XorShift[0] << 11);
    g_XorShift[0] = g_XorShift[1];
    g_XorShift[1] = g_XorShift[2];
    g_XorShift[2] = g_XorShift[3];
    g_XorShift[3] = g_XorShift[3] ^ (g_XorShift[3] >> 19) ^ t ^ (t >> 8);
    return g_XorShift[3];
}

void GetXorShiftState(DWORD out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = g_XorShift[i];
    }
}

double SinDegrees(INT32 degrees) {
    // Entry k = sin(k / 10 degrees), 0 to 90 degrees inclusive.
    static const std::array<double, 901> table = [] {
        std::array<double, 901> t{};
        for (int k = 0; k <= 900; ++k) {
            t[k] = std::sin(k * (3.14159265358979323846 / 1800.0));
        }
        t[900] = 1.0;
        return t;
    }();
    // C++ remainders keep the sign, so -30 becomes 330 and folds to -table[300].
    INT32 a = degrees % 360;
    if (a < 0) {
        a += 360;
    }
    if (a < 90) {
        return table[10 * a];
    }
    if (a < 180) {
        return table[10 * (180 - a)];
    }
    if (a < 270) {
        return -table[10 * (a - 180)];
    }
    return -table[10 * (360 - a)];
}
