// Timed changes of one stage object: moves, scales, rotations, fades, walks with a bobbing
// step, swings, random swings and camera moves between the object's camera presets. An object
// holds at most one; it advances it each frame and lets it go once it reports finished.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CAdvTheaterVxo;

class IAdvTheaterVxoMotion {
public:
    virtual ~IAdvTheaterVxoMotion() = default;
    virtual HRESULT Update(DWORD elapsedMs) = 0;
    // Jumps to the end state.
    virtual HRESULT Finish() = 0;
    // The motion still changes the object.
    virtual bool IsRunning() = 0;
    // The object may let the motion go.
    virtual bool IsFinished() = 0;

    // Set by the object that takes the motion; not owned.
    CAdvTheaterVxo* object = nullptr;
};

// The shared scheme of moves, scales and rotations: start + (end - start) x t.
class CAdvTheaterVxoMotion_Vector : public IAdvTheaterVxoMotion {
public:
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Finish() override;
    bool IsRunning() override { return elapsed < duration; }
    bool IsFinished() override { return elapsed >= duration; }

    float start[3] = {}, end[3] = {};
    DWORD elapsed = 0, duration = 0;

protected:
    HRESULT Begin(CAdvTheaterVxo* obj, const float given[3], DWORD time, bool relative);
    virtual HRESULT Read(float out[3]) = 0;
    virtual HRESULT Apply(const float value[3]) = 0;
};

class CAdvTheaterVxoMotion_Transration : public CAdvTheaterVxoMotion_Vector {
public:
    HRESULT Setup(CAdvTheaterVxo* obj, float x, float y, float z, DWORD duration, bool relative);

protected:
    HRESULT Read(float out[3]) override;
    HRESULT Apply(const float value[3]) override;
};

class CAdvTheaterVxoMotion_Scaling : public CAdvTheaterVxoMotion_Vector {
public:
    // z always ends at 1.0.
    HRESULT Setup(CAdvTheaterVxo* obj, float sx, float sy, DWORD duration, bool relative);

protected:
    HRESULT Read(float out[3]) override;
    HRESULT Apply(const float value[3]) override;
};

class CAdvTheaterVxoMotion_Rotation : public CAdvTheaterVxoMotion_Vector {
public:
    // Degrees.
    HRESULT Setup(CAdvTheaterVxo* obj, float ax, float ay, float az, DWORD duration, bool relative);

protected:
    HRESULT Read(float out[3]) override;
    HRESULT Apply(const float value[3]) override;
};

class CAdvTheaterVxoMotion_Opacity : public IAdvTheaterVxoMotion {
public:
    // 0..255; the end is held to that range.
    HRESULT Setup(CAdvTheaterVxo* obj, INT32 alpha, DWORD duration, bool relative);
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Finish() override;
    bool IsRunning() override { return elapsed < duration; }
    bool IsFinished() override { return elapsed >= duration; }

    float start = 0.0f, end = 0.0f;
    DWORD elapsed = 0, duration = 0;
};

// A move with a bob along the object's up axis; after the duration the running step is
// completed, so the walk stops on the ground.
class CAdvTheaterVxoMotion_Walking : public IAdvTheaterVxoMotion {
public:
    HRESULT Setup(CAdvTheaterVxo* obj, float bobHeight, DWORD stepPeriod, float x, float y, float z,
                  DWORD duration, bool relative);
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Finish() override;
    bool IsRunning() override { return running; }
    bool IsFinished() override { return !running; }

    float start[3] = {}, end[3] = {}, bob[3] = {};
    DWORD elapsed = 0, duration = 0, stepElapsed = 0, stepPeriod = 0;
    bool running = false;
};

// Endless sine swings of the z, x and y angles around where they stood.
class CAdvTheaterVxoMotion_Swing : public IAdvTheaterVxoMotion {
public:
    HRESULT Setup(CAdvTheaterVxo* obj, float amplitudeZ, DWORD periodZ, float amplitudeX,
                  DWORD periodX, float amplitudeY, DWORD periodY);
    HRESULT Update(DWORD elapsedMs) override;
    // The angles stay where they are.
    HRESULT Finish() override { return S_OK; }
    bool IsRunning() override { return true; }
    bool IsFinished() override { return false; }

    struct SChannel {
        float base = 0.0f, amplitude = 0.0f;
        DWORD elapsed = 0, period = 0;
    } channels[3]; // z, x, y
};

// A rocking of the z angle from side to side with random amplitudes and durations (the C
// library generator).
class CAdvTheaterVxoMotion_RandomSwing : public IAdvTheaterVxoMotion {
public:
    HRESULT Setup(CAdvTheaterVxo* obj, float amplitudeMin, float amplitudeMax, DWORD periodMin,
                  DWORD periodMax);
    HRESULT Update(DWORD elapsedMs) override;
    // Back to the base z angle.
    HRESULT Finish() override;
    bool IsRunning() override { return true; }
    bool IsFinished() override { return false; }

    float base = 0.0f, amplitudeMin = 0.0f, amplitudeMax = 0.0f;
    DWORD periodMin = 0, periodMax = 0;
    float from = 0.0f, delta = 0.0f;
    DWORD elapsed = 0, duration = 0;
};

// Moves the shared camera from the current preset to another preset of the object.
class CAdvTheaterVxoMotion_CamPresetMove : public IAdvTheaterVxoMotion {
public:
    HRESULT Setup(CAdvTheaterVxo* obj, DWORD index, bool selectAtEnd, bool ease, DWORD duration);
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Finish() override;
    bool IsRunning() override { return elapsed < duration; }
    bool IsFinished() override { return elapsed >= duration; }

    float startEye[3] = {}, startTarget[3] = {}, startZoom = 0.0f;
    float endEye[3] = {}, endTarget[3] = {}, endZoom = 0.0f;
    DWORD elapsed = 0, duration = 0, index = 0;
    bool selectAtEnd = false, ease = false;
};
