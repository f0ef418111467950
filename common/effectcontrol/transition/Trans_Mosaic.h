// The mosaic: the old screen coarsens into ever larger blocks up to the middle, then the new
// scene refines from large blocks back to pixels.
#pragma once

#include "common/effectcontrol/transition/Transition.h"

constexpr DWORD MOSAIC_MIN_DURATION_MS = 10;
constexpr DWORD MOSAIC_LARGEST_BLOCK = 100;

class CTWork_Trans_Mosaic : public CTWork_TransitionBase {
public:
    DWORD m_Duration = 0; // 10..30000 ms
    DWORD m_Elapsed = 0;
    INT32 m_Middle = 0; // duration / 2
    DWORD m_LargestBlock = 0;
    DWORD m_Block = 0; // 1..largest, in pixels
};

HRESULT StartTransMosaic(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drPrio);
// Advances the clock by the frame time and sets the block size; the end stops the task.
void ApplyMosaicTime(CTaskInfo* task, CTWork_Trans_Mosaic* work, DWORD frameMs);
void DrawMosaicScreen(CTWork_Trans_Mosaic* work);
CTaskResult MosaicMoveProc(CTaskInfo* task);
CTaskResult MosaicDrawProc(CTaskInfo* task);
