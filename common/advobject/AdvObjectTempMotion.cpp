/*
 * Moves a scene object for a time by changing its module offset, scale and rotation, then, as the
 * option bits choose, stops the object's task or marks the module finished. Both motions follow
 * one path: Load or SetParameters fills m_Params, Start checks it and copies it into a separate
 * running state, and Step advances that state and hands the result to m_Owner. A changed record
 * therefore takes effect at the next Start, except for the option bits, which Step reads straight
 * from m_Params. Step has no effect until Start has accepted a record and the module has an owner.
 */
#include "common/advobject/AdvObjectTempMotion.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"

namespace AdvObject {

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// The shake's saved fields: seven words and the half flag.
void ShakeFields(SShakeParams& p, SBufferField (&fields)[8]) {
    // The fields are listed one by one because the struct ends in three padding bytes: 7 * 4 + 1 =
    // 29 bytes are saved, not 32. Load and Save share this table, so its order is the saved
    // layout.
    fields[0] = {&p.option, 4};
    fields[1] = {&p.mode, 4};
    fields[2] = {&p.interval, 4};
    fields[3] = {&p.rangeX, 4};
    fields[4] = {&p.rangeY, 4};
    fields[5] = {&p.time, 4};
    fields[6] = {&p.cycle, 4};
    fields[7] = {&p.half, 1};
}

// The end of a timed motion: stop the object's task, or let the object remove the module.
void EndMotion(CModule* module, DWORD option) {
    // The stop bit wins when both bits are set. With neither, the module is left as it is.
    if ((option & TEMPMOTION_STOP_TASK) != 0) {
        if (module->m_Owner != nullptr) {
            module->m_Owner->StopTask();
        }
    } else if ((option & TEMPMOTION_REMOVE) != 0) {
        module->m_Flags |= MODULEFLAG_FINISHED;
    }
}

// Copies only when the caller's size is exactly the record's, so a refused call leaves the target
// untouched.
bool CopyRecord(void* to, const void* from, DWORD size, DWORD expected) {
    if (size != expected || to == nullptr || from == nullptr) {
        LOG_ERROR();
        return false;
    }
    std::memcpy(to, from, size);
    return true;
}

} // namespace

// ---- shake

CModule* CModule_TempMotion_Shake::Create(CModule* module) {
    return CreateModuleOf<CModule_TempMotion_Shake>(module);
}

HRESULT CModule_TempMotion_Shake::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    SBufferField fields[8];
    ShakeFields(m_Params, fields);
    if (!ReadFieldsFromBuffer(fields, 8, cursor, remaining, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CModule_TempMotion_Shake::Save(BYTE** cursor, DWORD* room, WORD* crc) {
    SBufferField fields[8];
    ShakeFields(m_Params, fields);
    if (!WriteFieldsToBuffer(fields, 8, cursor, room, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// A refused record is only logged: the result is still S_OK and m_Shaker keeps its earlier state,
// so a module never started before stays inactive.
HRESULT CModule_TempMotion_Shake::Start() {
    // A swing shorter than 1 ms would divide every step by zero.
    if (m_Params.mode > SHAKE_SINE || (m_Params.time >> 1) == 0) {
        LOG_ERROR();
        return S_OK;
    }
    // Clearing the whole state also resets the swing count. The record's time covers two swings,
    // one to each side, so 400 ms gives a length of 200.
    m_Shaker = SShaker{};
    m_Shaker.active = true;
    m_Shaker.mode = m_Params.mode;
    m_Shaker.cycle = m_Params.cycle;
    m_Shaker.length = m_Params.time >> 1;
    m_Shaker.rangeX = m_Params.rangeX;
    m_Shaker.rangeY = m_Params.rangeY;
    return S_OK;
}

bool CModule_TempMotion_Shake::GetDescription(WCHAR* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return false;
    }
    WCHAR cycle[16];
    if (m_Params.cycle == kShakeCycleInfinite) {
        mirabu::FormatW(cycle, 16, u"infinity");
    } else {
        mirabu::FormatW(cycle, 16, u"%u", m_Params.cycle);
    }
    mirabu::FormatW(text, length,
                    u"Option=0x%08x, Mode=%u, Interval=%u, RangeX=%d, RangeY=%d, Time=%u, "
                    u"Cycle=%s, +Half=%s",
                    m_Params.option, m_Params.mode, m_Params.interval, m_Params.rangeX,
                    m_Params.rangeY, m_Params.time, cycle, GetYesNoString(m_Params.half != 0));
    return true;
}

bool CModule_TempMotion_Shake::SetParameters(const void* record, DWORD size) {
    return CopyRecord(&m_Params, record, size, sizeof(SShakeParams));
}

bool CModule_TempMotion_Shake::GetParameters(void* record, DWORD size) {
    return CopyRecord(record, &m_Params, size, sizeof(SShakeParams));
}

// Moves the time within the swing and derives the offset from it. With length 200, rangeX 10 and
// the triangle, a first step of 50 ms gives f = 0.25, wave = 0.5 and x = 5; a further 60 ms passes
// the middle, so t is set to 100 and x is 10.
void CModule_TempMotion_Shake::Advance(DWORD elapsedMs) {
    SShaker& s = m_Shaker;
    const DWORD length = s.length;
    s.t += elapsedMs;
    // The local count is what t has reached, s.halves what was already shown. s.halves grows by
    // one per call, so one very long frame cannot end a swing unseen: with length 200, a first
    // step of 450 ms puts t back to 100.
    const DWORD halves = s.t * 2 / length;
    if (s.halves < halves) {
        ++s.halves;
        // A frame that passes the swing's middle shows it, so the peak is never skipped.
        if ((s.halves & 1) != 0) {
            s.t = (s.halves * length) >> 1;
        }
    }
    // The remainder carries into the next swing: at length 200, a t of 230 continues at 30. The
    // parity of swings then picks the side.
    if (s.t >= length) {
        ++s.swings;
        s.halves = 0;
        s.t %= length;
    }
    const double f = static_cast<double>(s.t) / static_cast<double>(length);
    const bool even = (s.swings & 1) == 0;
    const bool rising = s.t < (length >> 1);
    double wave = 0.0;
    if (s.mode == SHAKE_TRIANGLE) {
        if (even) {
            wave = rising ? 2.0 * f : 2.0 - 2.0 * f;
        } else {
            wave = rising ? -2.0 * f : 2.0 * f - 2.0;
        }
    } else if (s.mode == SHAKE_SINE) {
        // An even swing goes to the negative side here, opposite to the triangle: at the middle,
        // sin(-pi / 2) is -1.
        wave = std::sin((even ? -1.0 : 1.0) * std::numbers::pi * f);
    }
    s.x = static_cast<INT32>(s.rangeX * wave);
    s.y = static_cast<INT32>(s.rangeY * wave);
}

// cycle counts single swings, so 3 ends after the third. The infinite value is the largest DWORD
// and needs no case of its own.
bool CModule_TempMotion_Shake::IsRunning() {
    return m_Shaker.active && m_Shaker.swings < m_Shaker.cycle;
}

bool CModule_TempMotion_Shake::Step(DWORD elapsedMs) {
    if (!m_Shaker.active || m_Owner == nullptr) {
        return true;
    }
    Advance(elapsedMs);
    // The shake replaces the owner's module offset, while the vibrate adds to it.
    m_Owner->SetModuleOffset(SIntPair{m_Shaker.x, m_Shaker.y});
    if (!IsRunning()) {
        EndMotion(this, m_Params.option);
    }
    return true;
}

// ---- vibrate

CVibrateNoise g_VibrateNoise;

signed char CVibrateNoise::operator[](UINT64 index) {
    if (!m_Filled) {
        mirabu::CCrtRandom random(1);
        for (signed char& entry : m_Table) {
            entry = static_cast<signed char>(random.Next() & 0xFF);
        }
        m_Filled = true;
    }
    // The remainder folds an index past the end back to the start, so DrawPoints can add to its
    // random number without a range check.
    return m_Table[index % kVibrateNoiseSize];
}

CModule* CModule_TempMotion_Vibrate::Create(CModule* module) {
    return CreateModuleOf<CModule_TempMotion_Vibrate>(module);
}

HRESULT CModule_TempMotion_Vibrate::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    // This record has no padding, 4 * 4 + 2 * 5 * 4 = 56 bytes, so it is stored as one block in
    // struct order.
    const SBufferField field{&m_Params, sizeof(m_Params)};
    if (!ReadFieldsFromBuffer(&field, 1, cursor, remaining, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CModule_TempMotion_Vibrate::Save(BYTE** cursor, DWORD* room, WORD* crc) {
    const SBufferField field{&m_Params, sizeof(m_Params)};
    if (!WriteFieldsToBuffer(&field, 1, cursor, room, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Draws the nine points that bound eight segments. When continuing, the last point becomes the
// first, so the path has no jump; otherwise point 0 keeps the zeros from Start and the motion
// begins at rest.
void CModule_TempMotion_Vibrate::DrawPoints(bool continuing) {
    SVibrator& v = m_Vibrator;
    if (continuing) {
        v.x[0] = v.x[kPoints - 1];
        v.y[0] = v.y[kPoints - 1];
        v.scaleX[0] = v.scaleX[kPoints - 1];
        v.scaleY[0] = v.scaleY[kPoints - 1];
        v.angle[0] = v.angle[kPoints - 1];
    }
    for (int i = 1; i < kPoints; ++i) {
        const UINT64 r = static_cast<UINT64>(mirabu::CrtRand());
        // A noise byte of -128 to 127 times 512 is -1.0 to just under 1.0 in 16.16. The float
        // values below are divided by 512 instead and stay within a quarter, so a scale range of
        // 40 moves the scale by 10 percent at most.
        v.x[i] = g_VibrateNoise[r] * 512;
        v.y[i] = g_VibrateNoise[r + 1] * 512;
        v.scaleX[i] = static_cast<float>(g_VibrateNoise[r + 3]) / 512.0f;
        v.scaleY[i] = static_cast<float>(g_VibrateNoise[r + 4]) / 512.0f;
        v.angle[i] = static_cast<float>(g_VibrateNoise[r + 5]) / 512.0f;
    }
}

HRESULT CModule_TempMotion_Vibrate::Start() {
    const SVibrateParams& p = m_Params;
    // time is a divisor in Advance and must not be zero. The signed test also refuses values above
    // 0x7FFFFFFF.
    if (static_cast<INT32>(p.time) <= 0 || static_cast<INT32>(p.interval) <= 0 || p.speed == 0) {
        LOG_ERROR();
        return S_OK;
    }
    SVibrator& v = m_Vibrator;
    v = SVibrator{};
    v.active = true;
    v.time = p.time;
    v.interval = p.interval;
    v.speed = p.speed;
    v.beginX = p.begin.x;
    v.beginY = p.begin.y;
    v.beginScaleX = static_cast<float>(p.begin.scaleX);
    v.beginScaleY = static_cast<float>(p.begin.scaleY);
    v.beginAngle = static_cast<float>(p.begin.angle);
    v.endX = p.end.x;
    v.endY = p.end.y;
    v.endScaleX = static_cast<float>(p.end.scaleX);
    v.endScaleY = static_cast<float>(p.end.scaleY);
    v.endAngle = static_cast<float>(p.end.angle);
    // These hold until the first interval has passed. Until then phase and segment are 0 and point
    // 0 is zero, so the object does not move yet.
    v.rangeX = v.beginX;
    v.rangeY = v.beginY;
    v.rangeScaleX = v.beginScaleX;
    v.rangeScaleY = v.beginScaleY;
    v.rangeAngle = v.beginAngle;
    DrawPoints(false);
    return S_OK;
}

bool CModule_TempMotion_Vibrate::GetDescription(WCHAR* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return false;
    }
    const SVibrateParams& p = m_Params;
    mirabu::FormatW(text, length,
                    u"Option=0x%08x, Time=%u, Interval=%u, Speed=%u, [ BeginRange x=%d, y=%d, "
                    u"sx=%d, sy=%d, ang=%d ] [ EndRange x=%d, y=%d, sx=%d, sy=%d, ang=%d ]",
                    p.option, p.time, p.interval, p.speed, p.begin.x, p.begin.y, p.begin.scaleX,
                    p.begin.scaleY, p.begin.angle, p.end.x, p.end.y, p.end.scaleX, p.end.scaleY,
                    p.end.angle);
    return true;
}

bool CModule_TempMotion_Vibrate::SetParameters(const void* record, DWORD size) {
    return CopyRecord(&m_Params, record, size, sizeof(SVibrateParams));
}

bool CModule_TempMotion_Vibrate::GetParameters(void* record, DWORD size) {
    return CopyRecord(record, &m_Params, size, sizeof(SVibrateParams));
}

namespace {

// One range between begin and end at F/256 of the time, in 16.16 pixels.
INT32 RangeAt(INT32 begin, INT32 end, UINT64 f) {
    // From 4 to 8 pixels at f = 128: 262144 + (262144 * 128 >> 8) = 393216, which is 6.0.
    const INT64 span = static_cast<INT64>(end - begin) * 65536;
    return static_cast<INT32>((static_cast<INT64>(begin) * 65536) +
                              ((span * static_cast<INT64>(f)) >> 8));
}

// The object's scale value moved by a signed percentage v.
float ScaleBy(float value, float v) {
    // Equal percentages up and down are reciprocal: 100 doubles the value and -100 halves it. The
    // factor thus stays above zero however large v is.
    if (v > 0.0f) {
        return value + value * v / 100.0f;
    }
    if (v < 0.0f) {
        return value * 100.0f / (100.0f - v);
    }
    return value;
}

} // namespace

void CModule_TempMotion_Vibrate::Advance(DWORD elapsedMs, SIntPair* offset, SFloatPair* scale,
                                         float* rotation) {
    SVibrator& v = m_Vibrator;
    // Clamping to time lets f and share end at exactly 256 and 1, and makes IsRunning false.
    v.elapsed = v.elapsed + elapsedMs > v.time ? v.time : v.elapsed + elapsedMs;
    v.stepTimer += elapsedMs;
    // The timer restarts from zero, so a long frame counts as a single tick, while elapsed still
    // takes its full length.
    if (v.stepTimer >= v.interval) {
        v.stepTimer = 0;
        // 524288 is eight segments of 65536. Speed 100 adds 52428 per tick, so the second tick
        // enters the next segment at phase 0; speed 125 adds 65536 and enters a new segment on
        // each tick.
        v.phase += static_cast<DWORD>(static_cast<UINT64>(v.speed) * 524288u / 1000u);
        if (v.phase > 0xFFFF) {
            ++v.segment;
            v.phase = 0;
            // Segment 7 runs from point 7 to point 8, the last one, so s + 1 below stays inside
            // the arrays.
            if (v.segment > 7) {
                v.segment = 0;
                DrawPoints(true);
            }
        }
        const UINT64 f = static_cast<UINT64>(v.elapsed) * 256u / v.time;
        v.rangeX = RangeAt(v.beginX, v.endX, f);
        v.rangeY = RangeAt(v.beginY, v.endY, f);
        const float share = static_cast<float>(v.elapsed) / static_cast<float>(v.time);
        v.rangeScaleX = v.beginScaleX + (v.endScaleX - v.beginScaleX) * share;
        v.rangeScaleY = v.beginScaleY + (v.endScaleY - v.beginScaleY) * share;
        v.rangeAngle = v.beginAngle + (v.endAngle - v.beginAngle) * share;
    }
    const DWORD s = v.segment;
    auto point = [&](const INT32* p) {
        return p[s] + static_cast<INT32>((static_cast<INT64>(p[s + 1] - p[s]) * v.phase) >> 16);
    };
    // Two 16.16 factors make a product with 32 fraction bits, and both shifts together leave whole
    // pixels: 0.5 (32768) times 10 pixels (655360) gives 5.
    offset->x += static_cast<INT32>(((static_cast<INT64>(point(v.x)) * v.rangeX) >> 16) >> 16);
    offset->y += static_cast<INT32>(((static_cast<INT64>(point(v.y)) * v.rangeY) >> 16) >> 16);
    const float g = static_cast<float>(v.phase) / 65536.0f;
    auto between = [&](const float* p) { return p[s] + (p[s + 1] - p[s]) * g; };
    scale->x = ScaleBy(scale->x, between(v.scaleX) * v.rangeScaleX);
    scale->y = ScaleBy(scale->y, between(v.scaleY) * v.rangeScaleY);
    *rotation += between(v.angle) * v.rangeAngle;
}

bool CModule_TempMotion_Vibrate::IsRunning() {
    return m_Vibrator.active && m_Vibrator.elapsed < m_Vibrator.time;
}

bool CModule_TempMotion_Vibrate::Step(DWORD elapsedMs) {
    if (!m_Vibrator.active || m_Owner == nullptr) {
        return true;
    }
    // The motion works on top of the owner's current module values, so they are read first and
    // written back changed.
    SIntPair offset = m_Owner->GetModuleOffset();
    SFloatPair scale = m_Owner->GetModuleScale();
    float rotation = m_Owner->GetModuleRotation();
    Advance(elapsedMs, &offset, &scale, &rotation);
    if ((m_Params.option & TEMPMOTION_UNIFORM_SCALE) != 0) {
        scale.x = scale.y;
    }
    m_Owner->SetModuleOffset(offset);
    m_Owner->SetModuleScale(scale);
    // Angles are in tenths of a degree, so 3600 is a full turn. The sign is kept.
    m_Owner->SetModuleRotation(std::fmod(rotation, 3600.0f));
    if (!IsRunning()) {
        EndMotion(this, m_Params.option);
    }
    return true;
}

} // namespace AdvObject
