// The dissolve: the new scene added over the old screen up to the middle, then the old screen
// added over the new scene fading out.
#pragma once

#include "common/effectcontrol/transition/Transition.h"

class CTWork_Trans_Dissolve : public CTWork_TransitionBase {
public:
    DWORD m_Duration = 0; // 1..30000 ms
    DWORD m_Elapsed = 0;
    DWORD m_Opacity = 0;  // 0..255
    DWORD m_Middle = 0;   // duration / 2
    BYTE m_FirstHalf = 0; // elapsed < middle
};

HRESULT StartTransDissolve(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drPrio);
CTaskResult DissolveMoveProc(CTaskInfo* task);
CTaskResult DissolveDrawProc(CTaskInfo* task);
