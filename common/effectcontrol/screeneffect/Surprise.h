// The surprise: the frame drawn so far drawn again as up to 16 enlarged, fading copies centred on
// the screen, with an optional colour over it, swelling and ebbing once along a half sine.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinTypes.h"

class CTexture;

constexpr DWORD SURPRISE_MAX_DURATION_MS = 32767;
constexpr DWORD SURPRISE_MAX_COPIES = 16;

class CTaskWork_Surprise : public ITaskWork {
public:
    // Counts the time down and sets the pulse; the task stops when it runs out.
    void Update(CTaskInfo* task, DWORD elapsed);
    void Draw();
    // The opacity of copy k (1 .. n - 1) of n.
    WORD CopyAlpha(DWORD k) const;

    INT32 m_Remaining = 0;
    DWORD m_Duration = 0; // 1..32767 ms
    float m_ScaleStepX = 0.0f;
    float m_ScaleStepY = 0.0f;
    DWORD m_CopyAlpha = 0;
    DWORD m_CopyBlendMode = 0;
    DWORD m_CopyCountPlusOne = 1; // 1..17
    DWORD m_FillColour = 0;       // 0xRRGGBB
    DWORD m_FillStrength = 0;     // 0 no fill
    DWORD m_FillBlendMode = 0;
    DWORD m_FillPulse = 0;
    float m_ScaleX = 0.0f;
    float m_ScaleY = 0.0f;
    CTexture* m_pTexture = nullptr;
};

HRESULT StartScreenSurprise(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                            DWORD duration, float scaleStepX, float scaleStepY, DWORD copyAlpha,
                            DWORD copyBlendMode, DWORD copies, DWORD fillColour, DWORD fillStrength,
                            DWORD fillBlendMode);
CTaskResult SurpriseMoveProc(CTaskInfo* task);
CTaskResult SurpriseDrawProc(CTaskInfo* task);
