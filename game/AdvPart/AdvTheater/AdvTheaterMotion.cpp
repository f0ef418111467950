/*
 * Animates a theater object's position, scale, rotation, opacity and camera over time. A motion's
 * Setup captures the object's present values and works out the target; Update is then given the
 * elapsed milliseconds and writes the value for that moment back to the object. Move, scale and
 * rotate share the timing and blending of CAdvTheaterVxoMotion_Vector and supply just Read and
 * Apply. The two swings have no end time and keep oscillating around the angles found at setup.
 * Setup has to come before Update, which relies on the captured start values.
 */
#include "game/AdvPart/AdvTheater/AdvTheaterMotion.h"

#include <algorithm>
#include <cmath>

#include "game/AdvPart/AdvTheater/AdvTheaterPlayer.h"
#include "game/AdvPart/ScriptHandlers/APS_Transition.h"
#include "lib/app/DataFileUtil.h"
#include "common/scenariocontrol/StdCommands.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"
#include "platform/d3d/D3DX9.h"

namespace {

constexpr float kTwoPi = static_cast<float>(2.0 * 3.14159265358979323846);

// The result runs from 0 to 1 while elapsed stays within duration. Callers must rule out a
// duration of 0, which would give infinity or NaN.
float Fraction(DWORD elapsed, DWORD duration) {
    return static_cast<float>(elapsed) / static_cast<float>(duration);
}

// Takes the caller's location, so the log points at the motion that failed and not at this helper.
HRESULT NoObject(const SSrcLocation* at) {
    return LogPrintfHr(E_INVALIDARG, at, LogLevelError, u"error");
}

} // namespace

// ---- move, scale, rotate

HRESULT CAdvTheaterVxoMotion_Vector::Begin(CAdvTheaterVxo* obj, const float given[3], DWORD time,
                                           bool relative) {
    if (obj == nullptr) {
        return NoObject(SRCLOC);
    }
    elapsed = 0;
    duration = time;
    // Read goes through the object member and not through obj, so that member must already be set
    // when a setup calls Begin.
    HRESULT hr = ScriptLogFailure(SRCLOC, Read(start));
    if (FAILED(hr)) {
        return hr;
    }
    for (int i = 0; i < 3; ++i) {
        // With start 10 and given 5, a relative motion ends at 15 and an absolute one at 5.
        end[i] = relative ? start[i] + given[i] : given[i];
    }
    return S_OK;
}

HRESULT CAdvTheaterVxoMotion_Vector::Update(DWORD elapsedMs) {
    if (object == nullptr) {
        return NoObject(SRCLOC);
    }
    // A motion with time 0 was already applied by its setup. Returning here also keeps Fraction
    // from dividing by 0.
    if (duration == 0) {
        return S_OK;
    }
    // Clamping makes the last step land on t = 1 however long the frame was: with a duration of
    // 1000, 990 plus 16 gives 1000 and not 1006.
    elapsed = std::min(elapsed + elapsedMs, duration);
    const float t = Fraction(elapsed, duration);
    float value[3];
    for (int i = 0; i < 3; ++i) {
        value[i] = start[i] + (end[i] - start[i]) * t;
    }
    return ScriptLogFailure(SRCLOC, Apply(value));
}

HRESULT CAdvTheaterVxoMotion_Vector::Finish() {
    if (!IsRunning()) {
        return S_OK;
    }
    // With elapsed at its end, an update of 0 ms gives t = 1 and applies the end value.
    elapsed = duration;
    return Update(0);
}

HRESULT CAdvTheaterVxoMotion_Transration::Setup(CAdvTheaterVxo* obj, float x, float y, float z,
                                                DWORD time, bool relative) {
    const float given[3] = {x, y, z};
    HRESULT hr = Begin(obj, given, time, relative);
    // Update does nothing for a duration of 0, so an immediate move has to be applied here. The
    // scale and rotation setups do the same.
    if (SUCCEEDED(hr) && time == 0) {
        hr = ScriptLogFailure(SRCLOC, obj->SetPosition(end));
    }
    return hr;
}
HRESULT CAdvTheaterVxoMotion_Transration::Read(float out[3]) {
    return object->GetPosition(out);
}
HRESULT CAdvTheaterVxoMotion_Transration::Apply(const float value[3]) {
    return object->SetPosition(value);
}

HRESULT CAdvTheaterVxoMotion_Scaling::Setup(CAdvTheaterVxo* obj, float sx, float sy, DWORD time,
                                            bool relative) {
    const float given[3] = {sx, sy, 0.0f};
    HRESULT hr = Begin(obj, given, time, relative);
    // The third component passed to Begin is only a filler. Left alone, it would make an absolute
    // scaling shrink z to 0, so the target is set to 1 for both absolute and relative scaling.
    end[2] = 1.0f;
    if (SUCCEEDED(hr) && time == 0) {
        hr = ScriptLogFailure(SRCLOC, obj->SetScale(end));
    }
    return hr;
}
HRESULT CAdvTheaterVxoMotion_Scaling::Read(float out[3]) {
    return object->GetScale(out);
}
HRESULT CAdvTheaterVxoMotion_Scaling::Apply(const float value[3]) {
    return object->SetScale(value);
}

HRESULT CAdvTheaterVxoMotion_Rotation::Setup(CAdvTheaterVxo* obj, float ax, float ay, float az,
                                             DWORD time, bool relative) {
    const float given[3] = {ax, ay, az};
    HRESULT hr = Begin(obj, given, time, relative);
    if (SUCCEEDED(hr) && time == 0) {
        hr = ScriptLogFailure(SRCLOC, obj->SetRotation(end));
    }
    return hr;
}
HRESULT CAdvTheaterVxoMotion_Rotation::Read(float out[3]) {
    return object->GetRotation(out);
}
HRESULT CAdvTheaterVxoMotion_Rotation::Apply(const float value[3]) {
    return object->SetRotation(value);
}

// ---- fade

HRESULT CAdvTheaterVxoMotion_Opacity::Setup(CAdvTheaterVxo* obj, INT32 alpha, DWORD time,
                                            bool relative) {
    if (obj == nullptr) {
        return NoObject(SRCLOC);
    }
    elapsed = 0;
    duration = time;
    HRESULT hr = ScriptLogFailure(SRCLOC, obj->GetOpacity(&start));
    if (FAILED(hr)) {
        return hr;
    }
    const float wanted = relative ? static_cast<float>(alpha) + start : static_cast<float>(alpha);
    // The target is clamped, not the blended value, so a fade spends its full time within the
    // range. A relative change of 100 from an opacity of 200 aims at 255 and not at 300.
    end = std::clamp(wanted, 0.0f, 255.0f);
    if (time == 0) {
        return ScriptLogFailure(SRCLOC, obj->SetOpacity(end));
    }
    return S_OK;
}

HRESULT CAdvTheaterVxoMotion_Opacity::Update(DWORD elapsedMs) {
    if (object == nullptr) {
        return NoObject(SRCLOC);
    }
    if (duration == 0) {
        return S_OK;
    }
    elapsed = std::min(elapsed + elapsedMs, duration);
    return ScriptLogFailure(
        SRCLOC, object->SetOpacity(start + (end - start) * Fraction(elapsed, duration)));
}

HRESULT CAdvTheaterVxoMotion_Opacity::Finish() {
    if (!IsRunning()) {
        return S_OK;
    }
    elapsed = duration;
    return Update(0);
}

// ---- walk

HRESULT CAdvTheaterVxoMotion_Walking::Setup(CAdvTheaterVxo* obj, float bobHeight, DWORD period,
                                            float x, float y, float z, DWORD time, bool relative) {
    if (obj == nullptr) {
        return NoObject(SRCLOC);
    }
    duration = time;
    stepPeriod = period;
    elapsed = 0;
    stepElapsed = 0;
    HRESULT hr = ScriptLogFailure(SRCLOC, obj->GetPosition(start));
    if (FAILED(hr)) {
        return hr;
    }
    const float given[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        end[i] = relative ? start[i] + given[i] : given[i];
    }
    float angles[3];
    hr = ScriptLogFailure(SRCLOC, obj->GetRotation(angles));
    if (FAILED(hr)) {
        return hr;
    }
    D3DXMATRIX rotation;
    // The function takes yaw, pitch and roll, which are the angles around y, x and z, hence the
    // index order 1, 0, 2. The stored angles are in degrees.
    D3DXMatrixRotationYawPitchRoll(&rotation, DegreesToRadians(angles[1]),
                                   DegreesToRadians(angles[0]), DegreesToRadians(angles[2]));
    const D3DXVECTOR3 up(0.0f, bobHeight, 0.0f);
    D3DXVECTOR3 turned;
    // The bob follows the object's own up direction: with a roll of 90 degrees it runs along x
    // instead of y. It is worked out once, so turning the object later in the walk does not change
    // it.
    D3DXVec3TransformCoord(&turned, &up, &rotation);
    bob[0] = turned.x;
    bob[1] = turned.y;
    bob[2] = turned.z;
    // An immediate walk only places the object at its end; with running false, Finish has nothing
    // left to do.
    if (time == 0) {
        running = false;
        return ScriptLogFailure(SRCLOC, obj->SetPosition(end));
    }
    running = true;
    return S_OK;
}

HRESULT CAdvTheaterVxoMotion_Walking::Update(DWORD elapsedMs) {
    if (object == nullptr) {
        return NoObject(SRCLOC);
    }
    if (duration == 0) {
        return S_OK;
    }
    bool done = false;
    elapsed += elapsedMs;
    // Reaching the end of the path does not yet end the walk. elapsed is held at duration while
    // the current step is completed on the spot. With a duration of 1000 and a period of 400, the
    // path ends halfway through the third step and the walk stops at 1200.
    if (elapsed >= duration) {
        elapsed = duration;
        done = true;
    }
    // A step period of 0 has no bob; the walk still moves over its duration.
    float s = 0.0f;
    if (stepPeriod != 0) {
        stepElapsed += elapsedMs;
        if (stepElapsed >= stepPeriod) {
            // Once the path is done, the step that completes is the last one. Pinning stepElapsed
            // to the full period gives a bob of 0, so the object comes to rest exactly at end.
            if (done) {
                running = false;
                stepElapsed = stepPeriod;
            } else {
                // Subtracting keeps the remainder, so the rhythm does not drift with the frame
                // length: 390 plus 16 at a period of 400 continues at 6.
                stepElapsed -= stepPeriod;
            }
        }
        // The shift by 0.75 starts the sine at its lowest point. s is 0 at the start of a step, 1
        // at half the period and 0 again at its end, so the bob only rises from the path and never
        // dips below it.
        s = 0.5f + 0.5f * std::sin(kTwoPi * (Fraction(stepElapsed, stepPeriod) + 0.75f));
    } else if (done) {
        // With no step to complete, the walk ends as soon as its time is up.
        running = false;
    }
    const float t = Fraction(elapsed, duration);
    float position[3];
    for (int i = 0; i < 3; ++i) {
        position[i] = start[i] + (end[i] - start[i]) * t + bob[i] * s;
    }
    return ScriptLogFailure(SRCLOC, object->SetPosition(position));
}

HRESULT CAdvTheaterVxoMotion_Walking::Finish() {
    if (!running) {
        return S_OK;
    }
    elapsed = duration;
    // Both clocks must be moved to their ends. With elapsed alone, Update would leave the object
    // in the middle of a step and the walk still running.
    stepElapsed = stepPeriod;
    return Update(0);
}

// ---- swing

HRESULT CAdvTheaterVxoMotion_Swing::Setup(CAdvTheaterVxo* obj, float amplitudeZ, DWORD periodZ,
                                          float amplitudeX, DWORD periodX, float amplitudeY,
                                          DWORD periodY) {
    if (obj == nullptr) {
        return NoObject(SRCLOC);
    }
    float angles[3];
    const HRESULT hr = ScriptLogFailure(SRCLOC, obj->GetRotation(angles));
    if (FAILED(hr)) {
        return hr;
    }
    // The channels follow the parameter order z, x, y, while the object's angles are stored as x,
    // y, z. Update undoes this order when it builds its result.
    channels[0] = {angles[2], amplitudeZ, 0, periodZ};
    channels[1] = {angles[0], amplitudeX, 0, periodX};
    channels[2] = {angles[1], amplitudeY, 0, periodY};
    return S_OK;
}

HRESULT CAdvTheaterVxoMotion_Swing::Update(DWORD elapsedMs) {
    if (object == nullptr) {
        return NoObject(SRCLOC);
    }
    float value[3];
    for (int i = 0; i < 3; ++i) {
        SChannel& c = channels[i];
        value[i] = c.base;
        // A channel with period 0 or an amplitude of at most 0.001 rests at its base angle; the
        // period test also prevents a division by 0.
        if (c.period != 0 && c.amplitude > 0.001f) {
            c.elapsed += elapsedMs;
            if (c.elapsed >= c.period) {
                c.elapsed -= c.period;
            }
            // With amplitude 10 and period 1000, the angle is base + 10 at 250 ms, base at 500 ms
            // and base - 10 at 750 ms.
            value[i] = c.base + c.amplitude * std::sin(kTwoPi * Fraction(c.elapsed, c.period));
        }
    }
    // All three angles are written on each update, resting channels included, so a rotation set
    // elsewhere in the meantime is overwritten.
    const float angles[3] = {value[1], value[2], value[0]};
    return ScriptLogFailure(SRCLOC, object->SetRotation(angles));
}

// ---- random swing

HRESULT CAdvTheaterVxoMotion_RandomSwing::Setup(CAdvTheaterVxo* obj, float minimum, float maximum,
                                                DWORD shortest, DWORD longest) {
    if (obj == nullptr) {
        return NoObject(SRCLOC);
    }
    // The conditions are written positively and then negated so that a NaN amplitude is refused as
    // well. A shortest period of at least 1 keeps the durations drawn in Update above 0.
    if (!(minimum <= maximum && minimum >= 0.001f && maximum <= 360.0f) ||
        !(shortest <= longest && shortest >= 1 && longest <= 30000)) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    float angles[3];
    const HRESULT hr = ScriptLogFailure(SRCLOC, obj->GetRotation(angles));
    if (FAILED(hr)) {
        return hr;
    }
    amplitudeMin = minimum;
    amplitudeMax = maximum;
    periodMin = shortest;
    periodMax = longest;
    base = angles[2];
    from = 0.0f;
    // The first swing goes from the base to the largest amplitude. It covers only one side, so it
    // gets half the longest period; the lower bound of 1 matters when longest is 1, where the half
    // would be 0.
    delta = amplitudeMax;
    elapsed = 0;
    duration = std::max<DWORD>(periodMax / 2, 1);
    return S_OK;
}

HRESULT CAdvTheaterVxoMotion_RandomSwing::Update(DWORD elapsedMs) {
    if (object == nullptr) {
        return NoObject(SRCLOC);
    }
    elapsed = std::min(elapsed + elapsedMs, duration);
    const float angle = from + delta * EaseSine(Fraction(elapsed, duration));
    float angles[3];
    // The angles are read afresh and only z is replaced, so x and y changes made by others
    // survive.
    HRESULT hr = ScriptLogFailure(SRCLOC, object->GetRotation(angles));
    if (FAILED(hr)) {
        return hr;
    }
    angles[2] = base + angle;
    hr = ScriptLogFailure(SRCLOC, object->SetRotation(angles));
    if (FAILED(hr)) {
        return hr;
    }
    if (elapsed >= duration) {
        const DWORD r1 = static_cast<DWORD>(mirabu::CrtRand()) % 256;
        // The factor is 1/256, so the random part runs from 0 to 255/256 of the range. With limits
        // 2 and 10, r1 = 128 gives 2 + 8 * 0.5 = 6.
        float a = amplitudeMin + (amplitudeMax - amplitudeMin) * (r1 * 0.00390625f);
        from = from + delta;
        // The next target lies on the other side of the base. Coming from 10, an amplitude of 6
        // becomes -6 and delta becomes -16.
        if (from > 0.0f) {
            a = -a;
        }
        delta = a - from;
        const DWORD r2 = static_cast<DWORD>(mirabu::CrtRand()) % 256;
        // With periods 1000 and 3000, r2 = 128 gives 1000 + (2000 * 128 >> 8) = 2000. The product
        // stays far below the DWORD limit because Setup caps the period at 30000.
        duration = periodMin + (((periodMax - periodMin) * r2) >> 8);
        elapsed = 0;
    }
    return S_OK;
}

// Has no running test: each call turns z back to the angle found at setup and leaves x and y
// alone. The random state is not reset, so a further Update would resume the swing.
HRESULT CAdvTheaterVxoMotion_RandomSwing::Finish() {
    if (object == nullptr) {
        return NoObject(SRCLOC);
    }
    float angles[3];
    HRESULT hr = ScriptLogFailure(SRCLOC, object->GetRotation(angles));
    if (SUCCEEDED(hr)) {
        angles[2] = base;
        hr = ScriptLogFailure(SRCLOC, object->SetRotation(angles));
    }
    return hr;
}

// ---- camera preset move

HRESULT CAdvTheaterVxoMotion_CamPresetMove::Setup(CAdvTheaterVxo* obj, DWORD preset, bool select,
                                                  bool eased, DWORD time) {
    if (obj == nullptr) {
        return NoObject(SRCLOC);
    }
    const DWORD cameras = obj->GetCameraCount();
    // An object without cameras and a preset beyond the last camera give different error codes.
    if (cameras == 0) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    if (preset >= cameras) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    const DWORD current = obj->GetCameraIndex();
    // The target values can only be read from the selected camera. The start state is therefore
    // taken first, then the preset is selected for the second reading, and the former camera is
    // selected again where it should stay current.
    HRESULT hr = ScriptLogFailure(SRCLOC, obj->GetCameraState(startEye, startTarget, &startZoom));
    if (SUCCEEDED(hr)) {
        hr = ScriptLogFailure(SRCLOC, obj->SelectCamera(preset));
    }
    if (SUCCEEDED(hr)) {
        hr = ScriptLogFailure(SRCLOC, obj->GetCameraState(endEye, endTarget, &endZoom));
    }
    if (FAILED(hr)) {
        return hr;
    }
    elapsed = 0;
    if (time != 0) {
        index = preset;
        duration = time;
        selectAtEnd = select;
        ease = eased;
        // The move starts from the camera that was current; the preset itself is selected at the
        // end, and only if select was given.
        return ScriptLogFailure(SRCLOC, obj->SelectCamera(current));
    }
    // An immediate change with select keeps the preset selected. Without it the former camera
    // comes back and only takes over the preset's eye, target and zoom.
    if (!select) {
        hr = ScriptLogFailure(SRCLOC, obj->SelectCamera(current));
    }
    obj->SetCamera(endEye, endTarget, &endZoom);
    return hr;
}

HRESULT CAdvTheaterVxoMotion_CamPresetMove::Update(DWORD elapsedMs) {
    if (object == nullptr) {
        return NoObject(SRCLOC);
    }
    if (duration == 0) {
        return S_OK;
    }
    elapsed += elapsedMs;
    if (elapsed >= duration) {
        elapsed = duration;
        if (selectAtEnd) {
            const HRESULT hr = ScriptLogFailure(SRCLOC, object->SelectCamera(index));
            // Cleared even when the selection fails, so it is tried only once although later
            // updates still pass through here.
            selectAtEnd = false;
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    float t = Fraction(elapsed, duration);
    if (ease) {
        // Easing changes only the pace; eye, target and zoom share the same t and so stay in step.
        t = EaseSine(t);
    }
    float eye[3], target[3];
    for (int i = 0; i < 3; ++i) {
        eye[i] = startEye[i] + (endEye[i] - startEye[i]) * t;
        target[i] = startTarget[i] + (endTarget[i] - startTarget[i]) * t;
    }
    const float zoom = startZoom + (endZoom - startZoom) * t;
    object->SetCamera(eye, target, &zoom);
    return S_OK;
}

HRESULT CAdvTheaterVxoMotion_CamPresetMove::Finish() {
    if (!IsRunning()) {
        return S_OK;
    }
    // The update of 0 ms then takes the end branch, including a pending camera selection.
    elapsed = duration;
    return Update(0);
}
