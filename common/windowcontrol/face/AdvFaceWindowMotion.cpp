/*
 * Implements the motions a face can queue: two kinds of wait, four linear changes of position,
 * scale, angle or opacity, and a vibration. CreateFaceMotion makes a motion by type number, its
 * Setup stores the target and times, and the face later calls Start, Update and, through Update,
 * Stop. The linear motions write the face's own values and leave them at the target. The vibration
 * writes the separate motion values and returns them to neutral at its end.
 */
#include "common/windowcontrol/face/AdvFaceWindowMotion.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "common/windowcontrol/face/AdvFaceWindow.h"
#include "lib/app/Logger.h"

namespace AdvFaceWindow {

HRESULT CFaceMotion_Wait::Setup(DWORD duration) {
    m_Duration = duration;
    // Elapsed equal to duration is the state Stop leaves behind too, so a motion that is queued
    // but not started does not count as running. Start sets it to 0. The linear motions do the
    // same.
    m_Elapsed = duration;
    return S_OK;
}

HRESULT CFaceMotion_Wait::Start(CFaceObject* face) {
    IFaceObjectMotion::Start(face);
    m_Elapsed = 0;
    return S_OK;
}

HRESULT CFaceMotion_Wait::Update(DWORD elapsedMs) {
    if (IsFinished()) {
        return S_OK;
    }
    m_Elapsed += elapsedMs;
    if (m_Elapsed >= m_Duration) {
        return Stop();
    }
    return S_OK;
}

HRESULT CFaceMotion_Wait::Stop() {
    if (IsFinished()) {
        return S_OK;
    }
    // Set before the base class's Stop, so the wait also reads as finished when it is stopped
    // early.
    m_Elapsed = m_Duration;
    return IFaceObjectMotion::Stop();
}

HRESULT CFaceMotion_TypeWait::Setup(DWORD type) {
    m_Awaited = type;
    return S_OK;
}

// Takes no account of time. The face updates its queue from front to back, so when an earlier
// motion of the awaited type ends, the wait sees it in the same pass.
HRESULT CFaceMotion_TypeWait::Update(DWORD) {
    if (IsFinished()) {
        return S_OK;
    }
    // The wait itself is no running motion of its type: a wait for waits must be able to end.
    if (!m_Target->HasRunningMotion(m_Awaited, this)) {
        return Stop();
    }
    return S_OK;
}

HRESULT CFaceMotion_TypeWait::Stop() {
    if (IsFinished()) {
        return S_OK;
    }
    return IFaceObjectMotion::Stop();
}

namespace {

// The face's value each member starts from and sets.
template <DWORD Type> struct SLinearAccess;

template <> struct SLinearAccess<FaceMotionPosition> {
    static void Get(const CFaceObject& f, float* v) {
        v[0] = f.GetX();
        v[1] = f.GetY();
    }
    static void Set(CFaceObject* f, const float* v) { f->SetPosition(v[0], v[1]); }
};

template <> struct SLinearAccess<FaceMotionScale> {
    static void Get(const CFaceObject& f, float* v) {
        v[0] = f.GetScaleX();
        v[1] = f.GetScaleY();
    }
    static void Set(CFaceObject* f, const float* v) { f->SetScale(v[0], v[1]); }
};

template <> struct SLinearAccess<FaceMotionAngle> {
    static void Get(const CFaceObject& f, float* v) { v[0] = f.GetAngle(); }
    static void Set(CFaceObject* f, const float* v) { f->SetAngle(v[0]); }
};

template <> struct SLinearAccess<FaceMotionOpacity> {
    static void Get(const CFaceObject& f, WORD* v) { v[0] = f.GetOpacity(); }
    static void Set(CFaceObject* f, const WORD* v) { f->SetOpacity(v[0]); }
};

} // namespace

// Reads the starting value now and not in Setup, so a motion begins wherever the motions before it
// have left the face.
template <DWORD Type, typename Value, int Count>
HRESULT CFaceMotion_Linear<Type, Value, Count>::Start(CFaceObject* face) {
    IFaceObjectMotion::Start(face);
    m_Elapsed = 0;
    if (face != nullptr) {
        SLinearAccess<Type>::Get(*face, m_From);
    }
    return S_OK;
}

template <DWORD Type, typename Value, int Count>
HRESULT CFaceMotion_Linear<Type, Value, Count>::Update(DWORD elapsedMs) {
    if (IsFinished()) {
        return S_OK;
    }
    m_Elapsed += elapsedMs;
    // The last step goes through Stop, which pulls an overshoot back: at 290 of 300 ms, a step of
    // 16 gives 306, m_Elapsed becomes 300 and the face lands on the target.
    if (m_Elapsed >= m_Duration) {
        return Stop();
    }
    Apply();
    return S_OK;
}

template <DWORD Type, typename Value, int Count>
HRESULT CFaceMotion_Linear<Type, Value, Count>::Stop() {
    if (IsFinished()) {
        return S_OK;
    }
    m_Elapsed = m_Duration;
    // Has to follow the line above, which makes t equal to 1. Stopping early therefore jumps to
    // the target and does not freeze the face halfway.
    Apply();
    return IFaceObjectMotion::Stop();
}

template <DWORD Type, typename Value, int Count>
void CFaceMotion_Linear<Type, Value, Count>::Apply() {
    if (m_Target == nullptr) {
        return;
    }
    // A duration of 0 counts as complete and avoids the division by zero.
    const float t =
        m_Duration == 0 ? 1.0f : static_cast<float>(m_Elapsed) / static_cast<float>(m_Duration);
    Value v[Count];
    for (int i = 0; i < Count; ++i) {
        // Opacity is a whole number, and the fraction is cut off: halfway from 255 to 0 gives 127.
        // The float values keep theirs, so 10 to 30 at a quarter gives 15.
        if constexpr (std::is_same_v<Value, WORD>) {
            const double d = m_From[i] + (static_cast<double>(m_To[i]) - m_From[i]) * t;
            v[i] = static_cast<WORD>(static_cast<INT32>(d));
        } else {
            v[i] = m_From[i] + t * (m_To[i] - m_From[i]);
        }
    }
    SLinearAccess<Type>::Set(m_Target, v);
}

// The template's members are defined in this .cpp alone, so each combination in use has to be
// instantiated here. A new linear type also needs its own SLinearAccess.
template class CFaceMotion_Linear<FaceMotionPosition, float, 2>;
template class CFaceMotion_Linear<FaceMotionScale, float, 2>;
template class CFaceMotion_Linear<FaceMotionAngle, float, 1>;
template class CFaceMotion_Linear<FaceMotionOpacity, WORD, 1>;

HRESULT CFaceMotion_Position::Setup(float x, float y, DWORD duration) {
    m_To[0] = x;
    m_To[1] = y;
    m_Duration = m_Elapsed = duration;
    return S_OK;
}

HRESULT CFaceMotion_Scale::Setup(float x, float y, DWORD duration) {
    m_To[0] = x;
    m_To[1] = y;
    m_Duration = m_Elapsed = duration;
    return S_OK;
}

HRESULT CFaceMotion_Angle::Setup(float angle, DWORD duration) {
    m_To[0] = angle;
    m_Duration = m_Elapsed = duration;
    return S_OK;
}

// A target above 255 is not cut here but at each step in SetOpacity: a fade from 0 to 300 over
// 1000 ms is already full at about 850 ms.
HRESULT CFaceMotion_Opacity::Setup(WORD opacity, DWORD duration) {
    m_To[0] = opacity;
    m_Duration = m_Elapsed = duration;
    return S_OK;
}

HRESULT CFaceMotion_Vibration::Setup(DWORD p1, DWORD p2, DWORD p3, DWORD duration) {
    m_P1 = p1;
    m_P2 = p2;
    m_P3 = p3;
    m_Duration = duration;
    return S_OK;
}

HRESULT CFaceMotion_Vibration::Start(CFaceObject* face) {
    IFaceObjectMotion::Start(face);
    // One decay serves offsets, scales and angle: a quarter of m_P1, but at least 50. An m_P1 of
    // 400 gives 100, and 100 gives 50. The values handed over are shifted left by 16 bits, so only
    // the low 16 bits of m_P1, m_P2 and m_P3 survive.
    const DWORD s = std::max<DWORD>(m_P1 / 4, 50) << 16;
    VibrateParams p;
    p.amplitudeX = m_P2 << 16;
    p.decayX = s;
    p.amplitudeY = m_P3 << 16;
    p.decayY = s;
    p.scaleXDecay = s;
    p.scaleYDecay = s;
    p.angleDecay = s;
    p.speed = m_P1 << 16;
    p.minTime = m_Duration;
    p.segmentCount = 4;
    // Set up at each Start, so a queue that is played again shakes from the beginning.
    const HRESULT hr = m_Vibrate.Setup(&p);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CFaceMotion_Vibration::Update(DWORD elapsedMs) {
    if (IsFinished()) {
        return S_OK;
    }
    m_Vibrate.Advance(elapsedMs);
    // The end comes from the state of m_Vibrate, not from comparing times here; m_Duration goes in
    // only as minTime.
    if (m_Vibrate.GetState() == CVibrateMotion::StateIdle) {
        return Stop();
    }
    Apply();
    return S_OK;
}

// Replaces the face's motion values and does not add to them, so of two vibrations on one face the
// later in the queue wins.
void CFaceMotion_Vibration::Apply() {
    if (m_Target == nullptr) {
        return;
    }
    m_Target->SetMotionOffset(static_cast<float>(m_Vibrate.GetOffsetX()),
                              static_cast<float>(m_Vibrate.GetOffsetY()));
    float sx = 1.0f;
    float sy = 1.0f;
    float angle = 0.0f;
    m_Vibrate.GetScaleAndAngle(&sx, &sy, &angle);
    m_Target->SetMotionScale(sx, sy);
    m_Target->SetMotionAngle(angle);
}

HRESULT CFaceMotion_Vibration::Stop() {
    if (IsFinished()) {
        return S_OK;
    }
    m_Vibrate.Hold();
    // The face keeps its motion values until they are set again, so without this reset it would
    // stay shifted, scaled and turned as in the last step.
    m_Target->SetMotionOffset(0.0f, 0.0f);
    m_Target->SetMotionScale(1.0f, 1.0f);
    m_Target->SetMotionAngle(0.0f);
    return IFaceObjectMotion::Stop();
}

namespace {

// Gives null when memory runs out, which CreateFaceMotion turns into E_OUTOFMEMORY.
template <typename T> IFaceObjectMotion* NewMotion() {
    return new (std::nothrow) T;
}

// By type number.
using MotionFactory = IFaceObjectMotion* (*)();
// The order has to match the type numbers. A type added without an entry here would leave a null
// pointer for CreateFaceMotion to call; the null at 0 is never reached, because type 0 is refused.
constexpr MotionFactory kMotionFactories[FaceMotionTypeCount] = {
    nullptr,
    &NewMotion<CFaceMotion_Wait>,
    &NewMotion<CFaceMotion_TypeWait>,
    &NewMotion<CFaceMotion_Position>,
    &NewMotion<CFaceMotion_Scale>,
    &NewMotion<CFaceMotion_Angle>,
    &NewMotion<CFaceMotion_Opacity>,
    &NewMotion<CFaceMotion_Vibration>,
};

} // namespace

// The motion comes back without its Setup done, and it belongs to the caller until AddMotion takes
// it over. On failure *out is left untouched.
HRESULT CreateFaceMotion(DWORD type, IFaceObjectMotion** out) {
    if (out == nullptr || type == 0 || type >= FaceMotionTypeCount) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    IFaceObjectMotion* motion = kMotionFactories[type]();
    if (motion == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_OUTOFMEMORY;
    }
    *out = motion;
    return S_OK;
}

} // namespace AdvFaceWindow
