// The vibration: a picture moved along a fixed jittery path of seven points while its scale and
// rotation pulse, all five movements dying away at the end. CVibrateMotion computes it; the screen
// vibration draws the whole frame with it and keeps the pad's motor running meanwhile; its
// parameters are saved as the "VIBB" block. Values are 16.16 fixed point.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "lib/dx/PadVibration.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTexture;
class IRFile;
class IRWFile;

struct VibrateParams {
    DWORD amplitudeX = 0; // pixels
    DWORD decayX = 0;     // per second
    DWORD amplitudeY = 0;
    DWORD decayY = 0;
    DWORD scaleXAmplitude = 0; // 0x10000 = +100 %
    DWORD scaleXDecay = 0;
    DWORD scaleYAmplitude = 0;
    DWORD scaleYDecay = 0;
    DWORD angleAmplitude = 0; // in DrawTexture's rotation unit
    DWORD angleDecay = 0;
    DWORD speed = 0;        // path segments per second
    DWORD minTime = 0;      // ms; 0 endless
    DWORD segmentCount = 0; // still to run; VIBRATE_ENDLESS endless
};

constexpr DWORD VIBRATE_ENDLESS = 0xFFFFFFFF;
constexpr DWORD VIBRATE_MAX_TIME = 0xFFFFF;
constexpr DWORD VIBRATE_PATH_POINTS = 7;
// Tag, 13 words, CRC-16.
constexpr DWORD VIBRATE_BLOCK_SIZE = 58;

struct SVibratePathPoint {
    INT32 x;
    INT32 y;
};
extern const SVibratePathPoint VibratePathTable[VIBRATE_PATH_POINTS];

class CVibrateMotion {
public:
    enum : DWORD { StateIdle = 0, StateRunning = 1, StateEnding = 2 };

    HRESULT Setup(const VibrateParams* params);
    void Advance(DWORD elapsedMs);
    void GetScaleAndAngle(float* scaleX, float* scaleY, float* angle) const;
    void Stop() { m_State = StateIdle; }
    // Runs to the end of the current segment, then decays.
    void Hold();

    const VibrateParams& Params() const { return m_Params; }
    INT32 GetOffsetX() const { return m_OffsetX; }
    INT32 GetOffsetY() const { return m_OffsetY; }
    DWORD GetSegment() const { return m_Segment; }
    DWORD GetTime() const { return m_Time; }
    INT32 GetPhase() const { return m_Phase; }
    INT32 GetScaleX() const { return m_ScaleX; }
    INT32 GetScaleY() const { return m_ScaleY; }
    INT32 GetAngle() const { return m_Angle; }
    DWORD GetState() const { return m_State; }

private:
    void Compute(DWORD t);
    void EndingStep(DWORD elapsedMs);

    VibrateParams m_Params;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    DWORD m_Segment = 0;
    DWORD m_Time = 0;
    INT32 m_Phase = 0;
    INT32 m_FromX = 0;
    INT32 m_ToX = 0;
    INT32 m_FromY = 0;
    INT32 m_ToY = 0;
    INT32 m_ScaleX = 0x10000;
    INT32 m_ScaleY = 0x10000;
    INT32 m_Angle = 0;
    DWORD m_State = StateIdle;
};

class CTaskWork_VibrateB : public ITaskWork {
public:
    ~CTaskWork_VibrateB() override;
    // Copies the frame drawn so far and draws it again moved, scaled and turned about the
    // screen's centre.
    HRESULT DrawVibrated(const RECT* clip, INT32 dx, INT32 dy, INT32 scaleX, INT32 scaleY,
                         INT32 angle, CTexture* texture);

    CTexture* m_pTexture = nullptr;
    BYTE m_HonourSetting = 0;
    CVibrateMotion m_Motion;
    CPadVibration m_Pad;
};

HRESULT StartScreenVibrate(CTaskInfo** slot, CTaskInfo* parent, const VibrateParams* params,
                           DWORD mvPrio, DWORD drPrio, BYTE honourSetting);
// The vibration dies away; the task ends by itself when it has.
HRESULT StopScreenVibrate(CTaskInfo* task);
HRESULT SaveScreenVibrateState(IRWFile* file, const VibrateParams* params);
// The record is written only from a block whose tag and CRC are sound.
HRESULT LoadScreenVibrateState(IRFile* file, VibrateParams* params);
CTaskResult VibrateMoveProc(CTaskInfo* task);
CTaskResult VibrateDrawProc(CTaskInfo* task);
