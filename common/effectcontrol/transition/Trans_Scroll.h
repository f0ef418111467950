// The scroll: the old screen pushed out of one edge while the new screen follows it in.
#pragma once

#include "common/effectcontrol/transition/Transition.h"

class CTWork_Trans_Scroll : public CTWork_TransitionBase {
public:
    DWORD m_Direction = 0; // 0 up, 1 right, 2 down, 3 left
    DWORD m_Distance = 0;  // at most the screen's width (1, 3) or height (0, 2)
    DWORD m_Duration = 0;  // 1..30000 ms
    DWORD m_Elapsed = 0;
};

HRESULT StartTransScroll(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                         DWORD distance, DWORD drPrio);
CTaskResult ScrollMoveProc(CTaskInfo* task);
CTaskResult ScrollDrawProc(CTaskInfo* task);

// How far the pictures have moved.
INT32 ScrollOffset(const CTWork_Trans_Scroll* work);
// The new scene drawn so far at one position, the old screen at the other.
void ScrollDrawPair(CTWork_Trans_Scroll* work, INT32 newX, INT32 newY, INT32 oldX, INT32 oldY);
void ScrollDrawUp(CTWork_Trans_Scroll* work);
void ScrollDrawRight(CTWork_Trans_Scroll* work);
void ScrollDrawDown(CTWork_Trans_Scroll* work);
void ScrollDrawLeft(CTWork_Trans_Scroll* work);
extern void (*const ScrollDrawerTable[4])(CTWork_Trans_Scroll* work);
