// The screen shake: each frame the picture drawn so far is drawn again at an offset that follows
// a triangle or sine wave, optionally decaying over a number of half swings; its parameters are
// saved as the "SHAK" block.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinTypes.h"

class CTexture;
class IRFile;
class IRWFile;

struct ShakeParams {
    INT32 amplitudeX = 0; // the sign gives the first direction
    INT32 amplitudeY = 0;
    DWORD period = 0;   // ms of a full swing
    DWORD swings = 0;   // half periods until the end; 0 endless
    DWORD waveType = 0; // SHAKE_WAVE_*
    BYTE decay = 0;     // the amplitude falls to 0 over the swings
};

constexpr DWORD SHAKE_WAVE_TRIANGLE = 0;
constexpr DWORD SHAKE_WAVE_SINE = 1;
// Tag, six fields, CRC-16.
constexpr DWORD SHAKE_BLOCK_SIZE = 27;

class CTaskWork_Shake : public ITaskWork {
public:
    HRESULT Initialize(CTaskInfo* task, CTexture* texture, INT32 amplitudeX, INT32 amplitudeY,
                       DWORD period, DWORD swings, DWORD waveType, BYTE decay, BYTE honourSetting);
    void Update(DWORD elapsed);
    void DrawShaken();

    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    DWORD m_HalfSwingsDone = 0;
    DWORD m_Time = 0; // within the half period
    DWORD m_WaveType = 0;
    DWORD m_Swings = 0;
    DWORD m_HalfPeriod = 0;
    INT32 m_AmplitudeX = 0;
    INT32 m_AmplitudeY = 0;
    BYTE m_Decay = 0;
    BYTE m_HonourSetting = 0;
    DWORD m_Step = 0; // 0, 1 (the peak was drawn) or 2
    CTaskInfo* m_pTask = nullptr;
    CTexture* m_pTexture = nullptr;
};

HRESULT StartScreenShake(CTaskInfo** slot, CTaskInfo* parent, const ShakeParams* params,
                         DWORD mvPrio, DWORD drPrio, DWORD honourSetting);
// A running shake dies away over the given half swings (0: endless again, without decay).
HRESULT SetScreenShakeCycles(CTaskInfo* task, DWORD swings);
HRESULT SaveScreenShakeState(IRWFile* file, const ShakeParams* params);
// The record is written only from a block whose tag and CRC are sound.
HRESULT LoadScreenShakeState(IRFile* file, ShakeParams* params);
CTaskResult ShakeMoveProc(CTaskInfo* task);
CTaskResult ShakeDrawProc(CTaskInfo* task);
