/*
 * Runs the settings dialog as an interrupt task over a still picture of the game. StartConfigMode
 * creates the task with its work object, registers the screen capture and leaves the task pending
 * as interrupt root. ConfigProc_Start then turns the capture into a texture, starts the background
 * under itself and opens the dialog, and ConfigProc_Wait polls until the dialog is gone. The
 * capture must be registered before the start step, which takes the texture's size and source from
 * it; the work's destructor gives these resources back.
 */
#include "common/systemoption/configmode/ConfigMode.h"

#include <algorithm>
#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/tasks/interruptBg.h"
#include "lib/app/Logger.h"

namespace {

constexpr INT32 kDefaultFormat = -1;

// The frozen picture behind the dialog.
HRESULT FrozenBackground(CTaskInfo** slot, CTaskInfo* parent, CVTexture* texture) {
    return StartInterruptBg(slot, parent, texture);
}

ConfigModeBackgroundStarter s_StartBackground = &FrozenBackground;
CTaskWorkAlloc<CTWork_ConfigInter> s_WorkAlloc;

CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

// ConfigProc_Start only logs a dialog that fails to open, so this check is also what ends the mode
// in that case.
CTaskResult ConfigProc_Wait(CTaskInfo* task) {
    if (IsSettingsDialogOpen()) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(AdvanceTaskProc, TaskProc_Deactivate);
    return CTaskResult::Continue;
}

CTaskResult ConfigProc_Start(CTaskInfo* task) {
    CTWork_ConfigInter* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = g_Graphics.CreateVTexture(&work->m_pVTexture, work->m_Capture.GetSize(), 1, kDefaultFormat,
                                   false, u"");
    if (FAILED(hr)) {
        // The destructor deletes a non-null texture, so a failed creation must leave null here.
        work->m_pVTexture = nullptr;
        return Fatal(SRCLOC, hr);
    }
    hr = work->m_pVTexture->AttachSource(&work->m_Capture);
    if (SUCCEEDED(hr)) {
        hr = work->m_pVTexture->Upload(true);
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = s_StartBackground(&work->m_pBgTask, task, work->m_pVTexture);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    if (!GetModelessSettingsDialog().OpenSettingsDialogModeless(g_hMainWnd, nullptr, nullptr, false,
                                                                true)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    task->SetMoveProc(ConfigProc_Wait, nullptr);
    return CTaskResult::Continue;
}

HRESULT InitWork(CTWork_ConfigInter* work, CTaskInfo* task) {
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    // One square side covers both dimensions: a 1280 x 720 back buffer gives 1280, rounded up to
    // 2048.
    const DWORD side =
        RoundUpToPowerOfTwo(std::max(params.BackBufferWidth, params.BackBufferHeight));
    HRESULT hr = work->m_Capture.Create(&g_Graphics, side, kDefaultFormat);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = AddScreenCaptureTarget(&work->m_Capture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    work->m_pTask = task;
    return S_OK;
}

} // namespace

DWORD RoundUpToPowerOfTwo(DWORD n) {
    DWORD side = 1;
    // For 1025 the test passes over 1024 and returns 2048. Above 0x80000000 nothing fits, and the
    // count ends the loop once the shift has turned side into 0.
    for (int i = 0; i < 32; ++i, side <<= 1) {
        if (side >= n) {
            return side;
        }
    }
    return 0xFFFFFFFF;
}

// Goes from user to used: the capture is unregistered and the background task stopped before the
// texture it was given is deleted, and the capture, being the texture's source, is released last.
CTWork_ConfigInter::~CTWork_ConfigInter() {
    RemoveScreenCaptureTarget(&m_Capture);
    StopTaskAndClearSlot(m_pBgTask);
    if (m_pVTexture != nullptr) {
        g_Graphics.DeleteVTexture(m_pVTexture);
        m_pVTexture = nullptr;
    }
    m_Capture.Release();
}

ConfigModeBackgroundStarter SetConfigModeBackgroundStarter(ConfigModeBackgroundStarter starter) {
    // Null stands for FrozenBackground in both directions, so passing the returned value back in
    // restores the earlier starter.
    ConfigModeBackgroundStarter previous =
        s_StartBackground == &FrozenBackground ? nullptr : s_StartBackground;
    s_StartBackground = starter != nullptr ? starter : &FrozenBackground;
    return previous;
}

HRESULT StartConfigMode(BYTE* callerByte) {
    if (g_pTaskController != nullptr && g_pTaskController->GetPendingInterruptTask() != nullptr) {
        return HR_INTERRUPT_PENDING;
    }
    CTaskInfo* task = CreateTask(SRCLOC, nullptr, u"");
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    auto* work = static_cast<CTWork_ConfigInter*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_WorkAlloc, &typeid(CTWork_ConfigInter)));
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->SetMoveProc(ConfigProc_Start, nullptr);
    task->SetDrawProc(IdleTaskProc, nullptr);
    work->m_CallerByte = callerByte != nullptr ? *callerByte : 0;
    work->m_pCallerByte = callerByte;
    // Has to succeed before SetInterruptTask; on failure the task is deleted without ever having
    // become pending.
    const HRESULT hr = InitWork(work, task);
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    SkipFrameTime();
    SetInterruptTask(task);
    return S_OK;
}
