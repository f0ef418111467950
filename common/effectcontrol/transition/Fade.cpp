/*
 * Lays a colour over the picture with an opacity that runs linearly from 0 to 255 or back. Setup
 * fixes start, span and duration; the move step adds the frame time and recomputes the opacity,
 * which the draw step merely uses. A fade at its end goes on being drawn until its owner stops it,
 * so IsFadeRunning, not the existence of the task, tells when it is done.
 */
#include "common/effectcontrol/transition/Fade.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWrok_Fade> s_FadeWorkAlloc;

constexpr DWORD kInstantFadeDrPrio = static_cast<DWORD>(-16);

CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

} // namespace

BYTE FadeOpacity(INT32 start, INT32 delta, DWORD elapsed, DWORD duration) {
    // Progress in 1/4096: 500 of 1000 ms gives 2048, and an opacity of 127 in either direction.
    // The duration must not be 0, and elapsed must stay below 0x100000 or the shift loses its top
    // bits.
    const DWORD ratio = (elapsed << 12) / duration;
    const INT64 product = static_cast<INT64>(ratio) * delta;
    // Arithmetic shift: a fade from the colour floors, so both directions mirror (63 and 191).
    return static_cast<BYTE>(start + (product >> 12));
}

void CTWrok_Fade::UpdateOpacity() {
    m_Opacity = FadeOpacity(m_StartOpacity, m_OpacityDelta, m_Elapsed, m_Duration);
}

HRESULT CTWrok_Fade::Setup(CTaskInfo* task, DWORD duration, DWORD colour, BYTE fromColour,
                           DWORD blendMode, DWORD mvPrio, DWORD drPrio) {
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // A duration of 0 starts at its end.
    const bool instant = duration == 0;
    // One millisecond elapsed out of one avoids a division by zero and gives full progress at
    // once, so IsFadeRunning is false from the start.
    if (instant) {
        duration = 1;
    } else if (duration > FADE_MAX_DURATION_MS) {
        duration = FADE_MAX_DURATION_MS;
    }
    m_pTask = task;
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(FadeMoveProc, nullptr);
    task->SetDrawProc(FadeDrawProc, nullptr);
    task->Show();
    m_StartOpacity = fromColour != 0 ? 255 : 0;
    m_OpacityDelta = fromColour != 0 ? -255 : 255;
    m_Colour = colour;
    m_BlendMode = blendMode;
    m_Duration = duration;
    m_Elapsed = instant ? 1 : 0;
    m_Paused = 0;
    // Computed here already, so that a draw before the first move step uses the right opacity.
    UpdateOpacity();
    return S_OK;
}

HRESULT StartFade(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD colour,
                  BYTE fromColour, DWORD blendMode, DWORD mvPrio, DWORD drPrio) {
    if (blendMode >= BLEND_MODE_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr
                     ? static_cast<CTWrok_Fade*>(AttachTaskWork(
                           task, DeleteTaskWorkProc, &s_FadeWorkAlloc, &typeid(CTWrok_Fade)))
                     : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    const HRESULT hr = work->Setup(task, duration, colour, fromColour, blendMode, mvPrio, drPrio);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    // A task left out of the tree would never run nor leave the slot.
    if (!AddTask(parent, task, 0)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT StartFadeBlackInstant(CTaskInfo** slot, CTaskInfo* parent) {
    // Fading towards the colour with a duration of 0 puts the black at 255 from the first draw.
    return StartFade(slot, parent, 0, 0, 0, BLEND_NORMAL, 0, kInstantFadeDrPrio);
}

bool IsFadeRunning(CTaskInfo* task) {
    if (task == nullptr) {
        return false;
    }
    CTWrok_Fade* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return false;
    }
    // A paused fade still counts as running, since pausing only keeps m_Elapsed from growing.
    return work->m_Elapsed < work->m_Duration;
}

HRESULT PauseFade(CTaskInfo* task, BYTE paused) {
    if (task == nullptr) {
        // S_FALSE passes a SUCCEEDED test, so pausing a fade that does not exist is no failure to
        // the caller.
        return S_FALSE;
    }
    CTWrok_Fade* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    work->m_Paused = paused;
    return S_OK;
}

CTaskResult FadeMoveProc(CTaskInfo* task) {
    CTWrok_Fade* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    if (work->m_Paused == 0) {
        // m_Elapsed is kept at or below m_Duration, so the difference cannot wrap. At 990 of 1000
        // ms, a frame of 16 ms adds just 10.
        const DWORD left = work->m_Duration - work->m_Elapsed;
        work->m_Elapsed += g_FrameElapsedMs < left ? g_FrameElapsedMs : left;
    }
    work->UpdateOpacity();
    // Holds its end: only the owner stops a fade.
    return CTaskResult::Continue;
}

CTaskResult FadeDrawProc(CTaskInfo* task) {
    CTWrok_Fade* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // A scene that cannot be opened costs this one drawing; the fade itself advances in the move
    // step.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    DrawFillRect(&g_Graphics, nullptr, 0, 0, 1.0f, 1.0f, 0.0f, work->m_Colour, work->m_Opacity,
                 work->m_BlendMode);
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
