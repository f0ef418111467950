// The fade task: one colour over the whole screen whose opacity runs linearly from clear to full
// or back over a duration, then holds its end until the owner stops the task.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD FADE_MAX_DURATION_MS = 30000;

class CTWrok_Fade : public ITaskWork {
public:
    HRESULT Setup(CTaskInfo* task, DWORD duration, DWORD colour, BYTE fromColour, DWORD blendMode,
                  DWORD mvPrio, DWORD drPrio);
    // The opacity of the elapsed time.
    void UpdateOpacity();

    CTaskInfo* m_pTask = nullptr;
    DWORD m_Duration = 0;     // 1..30000 ms
    DWORD m_Colour = 0;       // 0x00BBGGRR
    INT32 m_StartOpacity = 0; // 0 or 255
    INT32 m_OpacityDelta = 0; // +255 or -255
    DWORD m_BlendMode = 0;    // 0..6
    DWORD m_Elapsed = 0;      // 0..duration
    BYTE m_Opacity = 0;
    BYTE m_Paused = 0;
};

// The fade's integer law: start + ((elapsed << 12) / duration * delta >> 12), the shift floored.
BYTE FadeOpacity(INT32 start, INT32 delta, DWORD elapsed, DWORD duration);

// fromColour non-zero fades the colour away (the scene fades in); zero fades to the colour.
HRESULT StartFade(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD colour,
                  BYTE fromColour, DWORD blendMode, DWORD mvPrio, DWORD drPrio);
// Black from the first drawn frame on, over everything (its draw priority -16 sorts last).
HRESULT StartFadeBlackInstant(CTaskInfo** slot, CTaskInfo* parent);
// The fade has not reached its end yet (paused counts as running).
bool IsFadeRunning(CTaskInfo* task);
// S_FALSE for a null task.
HRESULT PauseFade(CTaskInfo* task, BYTE paused);

CTaskResult FadeMoveProc(CTaskInfo* task);
CTaskResult FadeDrawProc(CTaskInfo* task);
