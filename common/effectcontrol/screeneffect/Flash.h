// The screen flash: one colour over the whole screen whose opacity rises, holds and falls, one
// or more times; the task stops itself after its last cycle.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinTypes.h"

class CTaskWork_Flash : public ITaskWork {
public:
    using SegmentProc = bool (CTaskWork_Flash::*)(CTaskInfo* task, DWORD t, DWORD d);

    // Rise (when not 0), hold (when not 0 or without a rise), fall (when not 0).
    void SetupSegments(DWORD fadeIn, DWORD hold, DWORD fadeOut);
    // false when a segment failed (logged).
    bool Update(CTaskInfo* task, DWORD elapsed);

    bool RampUp(CTaskInfo* task, DWORD t, DWORD d);
    bool HoldFull(CTaskInfo* task, DWORD t, DWORD d);
    bool RampDown(CTaskInfo* task, DWORD t, DWORD d);
    bool EndSegment(CTaskInfo* task, DWORD t, DWORD d);

    DWORD m_Colour = 0; // 0xRRGGBB
    DWORD m_MaxAlpha = 0;
    DWORD m_BlendMode = 0;
    DWORD m_CycleCount = 0;
    DWORD m_SegmentDurations[4] = {};
    SegmentProc m_SegmentProcs[4] = {};
    BYTE m_Rendered[3] = {};
    DWORD m_Time = 0;
    DWORD m_SegmentIndex = 0;
    DWORD m_SegmentCount = 0;
    DWORD m_Alpha = 0;
    DWORD m_CyclesDone = 0;
};

HRESULT StartScreenFlash(CTaskInfo** slot, CTaskInfo* parent, DWORD colour, DWORD maxAlpha,
                         DWORD blendMode, DWORD fadeIn, DWORD hold, DWORD fadeOut, DWORD cycles,
                         DWORD mvPrio, DWORD drPrio);
CTaskResult FlashMoveProc(CTaskInfo* task);
CTaskResult FlashDrawProc(CTaskInfo* task);
