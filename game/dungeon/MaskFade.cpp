/*
 * Runs a screen fade as a task of its own. StartMaskFade builds the task and its work, the step
 * proc moves the elapsed time forward, and the draw proc turns the resulting alpha into a mask
 * layer and a colour layer. Covering and uncovering differ only in the start and delta of that
 * alpha. Nothing here ends the task when the time is up, so a finished cover goes on being drawn
 * until the task is deleted or hidden elsewhere.
 */
#include "game/dungeon/MaskFade.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/utilitys/DataFile.h"
#include "game/dungeon/CockpitInput.h"
#include "game/dungeon/DungeonTables.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWrok_MaskFade> s_MaskFadeAlloc;

constexpr WCHAR kMaskContainer[] = u"efmask.kav";
// The mask's texels (1, 1) to (80, 60) cover the screen.
constexpr RECT kMaskSource = {1, 1, 80, 60};
constexpr DWORD kWhite = 0xFFFFFF;

} // namespace

// Splits one alpha into two ramps that meet at 128: 64 gives mask 128 and fill 0, 127 gives 254
// and 0, 200 gives 255 and 144. At 255 the fill reaches 254.
SMaskFadeLayers MaskFadeLayers(BYTE alpha) {
    SMaskFadeLayers layers;
    layers.mask = alpha < 128 ? WORD(alpha * 2) : 255;
    layers.fill = alpha >= 128 ? WORD((alpha - 128) * 2) : 0;
    return layers;
}

HRESULT CTWrok_MaskFade::Setup(CTaskInfo* task, DWORD duration, DWORD colour, DWORD pattern,
                               DWORD direction, DWORD mvPrio, DWORD drPrio) {
    if (task == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // A duration of 0 becomes 1 ms with 1 ms already elapsed, so the fade is finished from the
    // start and the duration is never 0.
    const bool instant = duration < 1;
    m_Duration = instant ? 1 : duration > kMaskFadeMaxMs ? kMaskFadeMaxMs : duration;
    m_pTask = task;
    task->SetMoveProc(MaskFadeStepProc, nullptr);
    task->SetDrawProc(MaskFadeDrawProc, nullptr);
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->Show();
    m_StartAlpha = direction != 0 ? 255 : 0;
    m_AlphaDelta = direction != 0 ? -255 : 255;
    m_Colour = colour;
    m_Elapsed = instant ? 1 : 0;
    m_Paused = 0;
    // Worked out here already, so that a draw before the first step has the right alpha.
    m_Alpha = FadeOpacity(m_StartAlpha, m_AlphaDelta, m_Elapsed, m_Duration);
    WCHAR name[kFormatStringChars];
    FormatStringW(name, u"EFMSK_%02d.png", pattern);
    // Pattern 3 loads EFMSK_03.png. A picture that fails to load does not fail the fade: Draw then
    // leaves the mask out and shows only the fill, from alpha 129 on.
    m_Mask.LoadFromSource(kDungeonArchive, kMaskContainer, name);
    return S_OK;
}

void CTWrok_MaskFade::Advance(DWORD ms) {
    if (m_Paused == 0) {
        // The step is cut to the time left, so m_Elapsed stops exactly at m_Duration and this
        // subtraction cannot wrap.
        const DWORD left = m_Duration - m_Elapsed;
        m_Elapsed += ms < left ? ms : left;
    }
    m_Alpha = FadeOpacity(m_StartAlpha, m_AlphaDelta, m_Elapsed, m_Duration);
}

HRESULT CTWrok_MaskFade::Draw() {
    const SMaskFadeLayers layers = MaskFadeLayers(m_Alpha);
    HRESULT hr = S_OK;
    if (m_Mask.IsLoaded() && SUCCEEDED(m_Mask.Realize()) && m_Mask.GetVideoTexture() != nullptr) {
        // 78 by 58 texels are stretched over 800 x 600, a scale of about 10.26 across and 10.34
        // down.
        const float sx = 800.0f / float(kMaskSource.right - kMaskSource.left - 1);
        const float sy = 600.0f / float(kMaskSource.bottom - kMaskSource.top - 1);
        // A colour of 0 gives the mask white instead, while the fill below keeps 0 as it is.
        hr = DrawTexture(&g_Graphics, nullptr, 0, 0, m_Mask.GetVideoTexture(), &kMaskSource, 0, 0,
                         sx, sy, 0, m_Colour != 0 ? m_Colour : kWhite, layers.mask, BLEND_NORMAL);
    }
    if (SUCCEEDED(hr) && layers.fill != 0) {
        hr = DrawFillRect(&g_Graphics, nullptr, 0, 0, 1.0f, 1.0f, 0.0f, m_Colour, layers.fill,
                          BLEND_NORMAL);
    }
    return hr;
}

// Until AddTask succeeds the task is this function's to delete, so the failure paths delete it
// before they return. Setup comes before AddTask so that the task has its procs, priorities and
// alpha when it joins the parent.
HRESULT StartMaskFade(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD colour,
                      DWORD pattern, DWORD direction, DWORD mvPrio, DWORD drPrio) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr
                     ? static_cast<CTWrok_MaskFade*>(AttachTaskWork(
                           task, DeleteTaskWorkProc, &s_MaskFadeAlloc, &typeid(CTWrok_MaskFade)))
                     : nullptr;
    if (work == nullptr) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = work->Setup(task, duration, colour, pattern, direction, mvPrio, drPrio);
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (!AddTask(parent, task, 0)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool IsMaskFadeRunning(CTaskInfo* task) {
    if (task == nullptr) {
        return false;
    }
    CTWrok_MaskFade* work = nullptr;
    if (FAILED(GetTaskWork(task, &work)) || work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error : not a mask fade");
        return false;
    }
    // An instant fade is never running, since 1 < 1 is false. A paused one counts as running for
    // as long as it is held.
    return work->m_Elapsed < work->m_Duration;
}

CTaskResult MaskFadeStepProc(CTaskInfo* task) {
    CTWrok_MaskFade* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // Fast forward counts each step as 264 ms whatever the real frame time: a 1000 ms fade then
    // takes four steps, the last one cut to 208.
    const bool fast = (CurrentCockpitInput().held & CockpitActionFastForward) != 0;
    work->Advance(fast ? kMaskFadeFastMs : g_FrameElapsedMs);
    return CTaskResult::Continue;
}

CTaskResult MaskFadeDrawProc(CTaskInfo* task) {
    CTWrok_MaskFade* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // A frame without a scene is skipped and the task goes on; EndScene is reached only after a
    // BeginScene that worked.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    work->Draw();
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
