// The cross fade: the old screen over the new scene with falling opacity.
#pragma once

#include "common/effectcontrol/transition/Transition.h"

class CTWork_Trans_CrossFade : public CTWork_TransitionBase {
public:
    DWORD m_Progress = 0; // 0..256
    DWORD m_Duration = 0; // 1..30000 ms
    DWORD m_Elapsed = 0;
};

HRESULT StartTransCrossFade(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drPrio);
CTaskResult CrossFadeMoveProc(CTaskInfo* task);
CTaskResult CrossFadeDrawProc(CTaskInfo* task);
