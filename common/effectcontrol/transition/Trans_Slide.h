// The slide in (the new screen moves in over the still old one) and the slide out (the old
// screen moves away and uncovers the new scene), in eight directions.
#pragma once

#include "common/effectcontrol/transition/Transition.h"

class CTWork_Trans_Slide : public CTWork_TransitionBase {
public:
    DWORD m_Duration = 0; // 1..30000 ms
    DWORD m_Elapsed = 0;
    INT32 m_TotalX = 0;
    INT32 m_TotalY = 0;
    INT32 m_CurrentX = 0;
    INT32 m_CurrentY = 0;
};

struct SSlideDirection {
    INT32 x;
    INT32 y;
};
// By direction 0..7: up, up-right, right, down-right, down, down-left, left, up-left.
extern const SSlideDirection SlideDirectionTable[8];

HRESULT StartTransSlideIn(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                          DWORD drPrio);
HRESULT StartTransSlideOut(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                           DWORD drPrio);
// Advances the clock by ms and moves the current offset (the whole way when the task stops).
void ApplySlideTime(CTaskInfo* task, CTWork_Trans_Slide* work, DWORD ms);
CTaskResult SlideMoveProc(CTaskInfo* task);
CTaskResult SlideInDrawProc(CTaskInfo* task);
CTaskResult SlideOutDrawProc(CTaskInfo* task);
