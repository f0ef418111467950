/*
 * Paints a full-screen colour fill as a task, timed by a small table of segments. StartScreenFlash
 * fills the work and builds the table before the task is added; after that the move procedure
 * feeds the frame's milliseconds to Update, and the draw procedure paints with whatever m_Alpha
 * Update left. The two procedures meet only in the work, so a frame whose scene fails to begin
 * still advances the timing.
 */
#include "common/effectcontrol/screeneffect/Flash.h"

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/effectcontrol/transition/Transition.h"

HRESULT StartScreenFlash(CTaskInfo** slot, CTaskInfo* parent, DWORD colour, DWORD maxAlpha,
                         DWORD blendMode, DWORD fadeIn, DWORD hold, DWORD fadeOut, DWORD cycles,
                         DWORD mvPrio, DWORD drPrio) {
    // Zero does not mean endless: Update compares after counting, so 0 would end after one cycle
    // just as 1 does.
    if (cycles == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = nullptr;
    CTaskWork_Flash* work = nullptr;
    const HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    work->m_Colour = colour;
    work->m_MaxAlpha = maxAlpha;
    work->m_BlendMode = blendMode;
    work->m_CycleCount = cycles;
    work->SetupSegments(fadeIn, hold, fadeOut);
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(FlashMoveProc, nullptr);
    task->SetDrawProc(FlashDrawProc, nullptr);
    ShowTask(task);
    AddTask(parent, task, 0);
    return S_OK;
}

void CTaskWork_Flash::SetupSegments(DWORD fadeIn, DWORD hold, DWORD fadeOut) {
    DWORD n = 0;
    if (fadeIn != 0) {
        // The procedure is stored first because the duration line moves n on; swapped, the two
        // tables would be one entry apart.
        m_SegmentProcs[n] = &CTaskWork_Flash::RampUp;
        m_SegmentDurations[n++] = fadeIn;
    }
    // Without a rise there is always a hold, even of 0 ms.
    if (hold != 0 || fadeIn == 0) {
        m_SegmentProcs[n] = &CTaskWork_Flash::HoldFull;
        m_SegmentDurations[n++] = hold;
    }
    if (fadeOut != 0) {
        m_SegmentProcs[n] = &CTaskWork_Flash::RampDown;
        m_SegmentDurations[n++] = fadeOut;
    }
    // Sits at index m_SegmentCount, where Update leaves the index after the last cycle; the four
    // slots hold up to three segments and this entry.
    m_SegmentProcs[n] = &CTaskWork_Flash::EndSegment;
    m_SegmentCount = n;
    m_Time = 0;
    m_SegmentIndex = 0;
    m_Alpha = 0;
    m_CyclesDone = 0;
    m_Rendered[0] = m_Rendered[1] = m_Rendered[2] = 0;
}

bool CTaskWork_Flash::Update(CTaskInfo* task, DWORD elapsed) {
    // i stays on the segment being left, so its procedure still runs with t == d. With a rise of
    // 100 ms and 60 ms frames, t is 60, then 120 cut to 100; the index moves on and the surplus 20
    // ms is dropped.
    const DWORD i = m_SegmentIndex;
    const DWORD d = m_SegmentDurations[i];
    DWORD t = m_Time + elapsed;
    if (t < d) {
        m_Time = t;
    } else {
        t = d;
        if (m_Rendered[i] != 0) {
            // Its end value has been drawn: the next segment starts from 0.
            m_Time = 0;
            m_SegmentIndex = i + 1;
            if (m_SegmentIndex >= m_SegmentCount) {
                if (++m_CyclesDone >= m_CycleCount) {
                    // Returning here skips the segment procedure, so m_Alpha keeps the value of
                    // the previous update.
                    StopTask(task);
                    return true;
                }
                m_SegmentIndex = 0;
                m_Rendered[0] = m_Rendered[1] = m_Rendered[2] = 0;
            }
        } else {
            m_Time = d;
        }
    }
    m_Rendered[i] = 1;
    if (!(this->*m_SegmentProcs[i])(task, t, d)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

bool CTaskWork_Flash::RampUp(CTaskInfo*, DWORD t, DWORD d) {
    // d is not 0, since SetupSegments adds a ramp only for a nonzero time. Multiplying first keeps
    // the fraction: 255 * 60 / 100 = 153.
    m_Alpha = m_MaxAlpha * t / d;
    return true;
}

bool CTaskWork_Flash::HoldFull(CTaskInfo*, DWORD, DWORD) {
    m_Alpha = m_MaxAlpha;
    return true;
}

bool CTaskWork_Flash::RampDown(CTaskInfo*, DWORD t, DWORD d) {
    m_Alpha = m_MaxAlpha - m_MaxAlpha * t / d;
    return true;
}

bool CTaskWork_Flash::EndSegment(CTaskInfo*, DWORD, DWORD) {
    return true;
}

CTaskResult FlashMoveProc(CTaskInfo* task) {
    CTaskWork_Flash* work = FetchEffectWork<CTaskWork_Flash>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    work->Update(task, g_FrameElapsedMs);
    return CTaskResult::Continue;
}

CTaskResult FlashDrawProc(CTaskInfo* task) {
    CTaskWork_Flash* work = FetchEffectWork<CTaskWork_Flash>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // A scene that cannot begin skips the frame, as every other effect does.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    const RECT screen = BackBufferRect();
    const HRESULT hr =
        FillRectByBlendMode(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0.0f, work->m_Colour,
                            static_cast<WORD>(work->m_Alpha), work->m_BlendMode);
    // A failed fill is only logged, so that EndScene still closes the scene.
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
