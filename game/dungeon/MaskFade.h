// The mask fade: covers or uncovers the screen with a patterned mask picture and a colour. The
// pattern comes in over the first half, the colour fills the screen over the second; uncovering
// runs backwards.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kMaskFadeMaxMs = 30000;
// The frame time while fast forward is held.
constexpr DWORD kMaskFadeFastMs = 264;

class CTWrok_MaskFade : public ITaskWork {
public:
    // direction non-zero uncovers.
    HRESULT Setup(CTaskInfo* task, DWORD duration, DWORD colour, DWORD pattern, DWORD direction,
                  DWORD mvPrio, DWORD drPrio);
    void Advance(DWORD ms);
    HRESULT Draw();

    CTaskInfo* m_pTask = nullptr;
    DWORD m_Duration = 0;
    DWORD m_Colour = 0;
    INT32 m_StartAlpha = 0;
    INT32 m_AlphaDelta = 0;
    DWORD m_Elapsed = 0;
    BYTE m_Alpha = 0;
    BYTE m_Paused = 0;
    CVGSKVTexture m_Mask;
};

// What one alpha draws: the mask picture's opacity and the colour fill's on top of it.
struct SMaskFadeLayers {
    WORD mask = 0;
    WORD fill = 0;
};
SMaskFadeLayers MaskFadeLayers(BYTE alpha);

HRESULT StartMaskFade(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD colour,
                      DWORD pattern, DWORD direction, DWORD mvPrio, DWORD drPrio);
// False for a null task or one without a mask fade (logged).
bool IsMaskFadeRunning(CTaskInfo* task);

CTaskResult MaskFadeStepProc(CTaskInfo* task);
CTaskResult MaskFadeDrawProc(CTaskInfo* task);
