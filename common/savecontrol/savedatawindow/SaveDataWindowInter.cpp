/*
 * Hosts the save/load/delete screen as an interrupt root and starts the quick-load and quick-save
 * dialogs. Opening builds the root task, prepares its capture and registers it as the interrupt
 * task. The root's first move step starts the frozen background and the screen, and later steps
 * wait until the screen is no longer active and then switch to deactivation. The root's work
 * object carries the tasks, the capture and the caller's request between these steps, and its
 * destructor stops the tasks before it releases the capture.
 */
#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/gameres/SystemVoice.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/savedatawindow/SaveDataWindow.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kScreenPriority = 1000;
constexpr DWORD kQuickLoadStyle = 0x10000121;
constexpr DWORD kSeQuickSaved = 15;
constexpr DWORD kVoiceSetSave = 0;

CTaskWorkAlloc<CTWork_SaveDataWindowInter> s_InterAlloc;
CTaskWorkAlloc<CTWork_SaveDataWindow> s_ScreenAlloc;

// Records the error and its place for the exit, then gives the value a move procedure returns to
// report failure.
CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

// Polls the screen once per move step. A null screen pointer counts as ended, just like an
// inactive task, so the root cannot wait for a screen that is gone.
CTaskResult InterProc_Wait(CTaskInfo* task) {
    CTWork_SaveDataWindowInter* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    if (work->m_pScreen != nullptr && work->m_pScreen->IsActive()) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(AdvanceTaskProc, TaskProc_Deactivate);
    return CTaskResult::Continue;
}

// Runs until both children have started, then replaces itself with InterProc_Wait so that they are
// not started twice.
CTaskResult InterProc_Start(CTaskInfo* task) {
    CTWork_SaveDataWindowInter* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = StartInterruptCaptureBackground(task, &work->m_Capture, &work->m_pCaptureVideo,
                                         &work->m_pBackground);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = StartSaveDataWindowTask(&work->m_pScreen, task, kScreenPriority, kScreenPriority,
                                 work->m_pRequest);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(InterProc_Wait, nullptr);
    return CTaskResult::Continue;
}

INT32 InterMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT || param == 0) {
        return 0;
    }
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    CTWork_SaveDataWindowInter* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return 0;
    }
    // Results of other children, and other codes from the screen, leave the frozen background
    // visible.
    if (result->child == work->m_pScreen && result->code == 0) {
        HideTask(work->m_pBackground);
    }
    return 0;
}

} // namespace

// The children go first because the background draws from the capture. The flag tells the release
// whether PrepareInterruptCapture had succeeded, since a task can also be deleted before that
// point.
CTWork_SaveDataWindowInter::~CTWork_SaveDataWindowInter() {
    StopTaskAndClearSlot(m_pScreen);
    StopTaskAndClearSlot(m_pBackground);
    ReleaseInterruptCapture(&m_Capture, &m_pCaptureVideo, m_CaptureRegistered);
}

HRESULT OpenSaveDataWindow(SaveDataWindowRequest* request) {
    if (request == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // Tested before anything is created, so a refused call leaves nothing to undo.
    if (g_pTaskController != nullptr && g_pTaskController->GetPendingInterruptTask() != nullptr) {
        return HR_INTERRUPT_PENDING;
    }
    CTaskInfo* task = CreateTask(SRCLOC, nullptr, u"");
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    auto* work = static_cast<CTWork_SaveDataWindowInter*>(AttachTaskWork(
        task, DeleteTaskWorkProc, &s_InterAlloc, &typeid(CTWork_SaveDataWindowInter)));
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->SetMoveProc(InterProc_Start, nullptr);
    task->SetDrawProc(IdleTaskProc, nullptr);
    task->SetMessageProc(InterMessageProc);
    HRESULT hr = PrepareInterruptCapture(&work->m_Capture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    // Set only after the preparation succeeded; the destructor passes it on when it releases the
    // capture.
    work->m_CaptureRegistered = true;
    work->m_pTask = task;
    work->m_pRequest = request;
    SetInterruptTask(task);
    SkipFrameTime();
    // A screen that cannot save needs no thumbnail, so flags of 0x10000001 (capture and no save)
    // skip the capture.
    if ((request->flags & SAVEWIN_CAPTURE) != 0 && (request->flags & SAVEWIN_NO_SAVE) == 0) {
        // The screen opens without it; a save then writes a cleared thumbnail.
        hr = CaptureScreenForThumbnail();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    return S_OK;
}

HRESULT QueryQuickLoad(DWORD* answer, BYTE* mouseFlag) {
    const HRESULT hr = StartQueryDialogInter(
        nullptr, answer, mouseFlag, u"クイックロードします。よろしいですか？", u"はい",
        u"キャンセル", nullptr, nullptr, kQuickLoadStyle, CONFIRM_QUICK_LOAD);
    // The result 1 is a success code, so it passes through to the caller without being logged.
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT ShowQuickSaveDone(BYTE* mouseFlag) {
    PlayStaticSe(kSeQuickSaved);
    g_SystemVoice.Prepare(kVoiceSetSave);
    g_SystemVoice.Play();
    const HRESULT hr =
        StartMessageDialogInter(nullptr, mouseFlag, u"クイックセーブ完了", CONFIRM_QUICK_SAVE, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT StartSaveDataWindowTask(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                                SaveDataWindowRequest* request) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    auto* work = static_cast<CTWork_SaveDataWindow*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_ScreenAlloc, &typeid(CTWork_SaveDataWindow)));
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    // Initialization comes before AddTask, so a screen that failed to set up is deleted without
    // ever joining the parent.
    HRESULT hr = work->Initialize(task, request);
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    if (!AddTask(parent, task, 0)) {
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    return S_OK;
}
