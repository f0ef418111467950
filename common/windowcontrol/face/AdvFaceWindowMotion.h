// The motions of one face: waits, a wait for other motions, moves, scales, turns, fades and a
// shake. They are made by type number (the same numbers name the face commands of the save
// data), set up with the script's arguments and queued on a face, which runs them.
#pragma once

#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvFaceWindow {

class CFaceObject;

enum : DWORD {
    FaceMotionWait = 1,
    FaceMotionTypeWait = 2,
    FaceMotionPosition = 3,
    FaceMotionScale = 4,
    FaceMotionAngle = 5,
    FaceMotionOpacity = 6,
    FaceMotionVibration = 7,
    FaceMotionTypeCount = 8,
};

class IFaceObjectMotion {
public:
    virtual ~IFaceObjectMotion() = default;
    virtual HRESULT Update(DWORD) { return S_OK; }
    virtual HRESULT Start(CFaceObject* face) {
        m_Target = face;
        return S_OK;
    }
    virtual HRESULT Stop() {
        m_Target = nullptr;
        return S_OK;
    }
    // A motion never started counts as finished.
    virtual bool IsFinished() const { return m_Target == nullptr; }
    virtual bool IsBlocking() const { return false; }
    virtual DWORD GetType() const { return 0; }

protected:
    CFaceObject* m_Target = nullptr;
};

class CFaceMotion_Wait : public virtual IFaceObjectMotion {
public:
    HRESULT Setup(DWORD duration);
    HRESULT Start(CFaceObject* face) override;
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Stop() override;
    bool IsBlocking() const override { return !IsFinished(); }
    DWORD GetType() const override { return FaceMotionWait; }

private:
    DWORD m_Duration = 0;
    DWORD m_Elapsed = 0;
};

class CFaceMotion_TypeWait : public virtual IFaceObjectMotion {
public:
    HRESULT Setup(DWORD type);
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Stop() override;
    bool IsBlocking() const override { return !IsFinished(); }
    DWORD GetType() const override { return FaceMotionTypeWait; }

private:
    DWORD m_Awaited = 0;
};

// Position, scale, angle and opacity: from the face's value at the start to the target, linear.
template <DWORD Type, typename Value, int Count>
class CFaceMotion_Linear : public virtual IFaceObjectMotion {
public:
    HRESULT Start(CFaceObject* face) override;
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Stop() override;
    DWORD GetType() const override { return Type; }

protected:
    void Apply();

    DWORD m_Duration = 0;
    DWORD m_Elapsed = 0;
    Value m_From[Count] = {};
    Value m_To[Count] = {};
};

class CFaceMotion_Position : public CFaceMotion_Linear<FaceMotionPosition, float, 2> {
public:
    HRESULT Setup(float x, float y, DWORD duration);
};

class CFaceMotion_Scale : public CFaceMotion_Linear<FaceMotionScale, float, 2> {
public:
    HRESULT Setup(float x, float y, DWORD duration);
};

class CFaceMotion_Angle : public CFaceMotion_Linear<FaceMotionAngle, float, 1> {
public:
    HRESULT Setup(float angle, DWORD duration);
};

class CFaceMotion_Opacity : public CFaceMotion_Linear<FaceMotionOpacity, WORD, 1> {
public:
    HRESULT Setup(WORD opacity, DWORD duration);
};

class CFaceMotion_Vibration : public virtual IFaceObjectMotion {
public:
    // p1 the speed in segments a second (its quarter, at least 50, the decay rates), p2 and p3
    // the amplitudes in pixels.
    HRESULT Setup(DWORD p1, DWORD p2, DWORD p3, DWORD duration);
    HRESULT Start(CFaceObject* face) override;
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Stop() override;
    DWORD GetType() const override { return FaceMotionVibration; }
    const CVibrateMotion& Motion() const { return m_Vibrate; }

private:
    void Apply();

    DWORD m_Duration = 0;
    DWORD m_P1 = 0;
    DWORD m_P2 = 0;
    DWORD m_P3 = 0;
    CVibrateMotion m_Vibrate;
};

// Types 1..7.
HRESULT CreateFaceMotion(DWORD type, IFaceObjectMotion** out);

// Null gives S_FALSE, a motion of another class 0x80040204.
template <typename T> HRESULT CastFaceMotion(IFaceObjectMotion* motion, T** out) {
    *out = nullptr;
    if (motion == nullptr) {
        return S_FALSE;
    }
    *out = dynamic_cast<T*>(motion);
    return *out != nullptr ? S_OK : HR_BAD_WORK_TYPE;
}

} // namespace AdvFaceWindow
