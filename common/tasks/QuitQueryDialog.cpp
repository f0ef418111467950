/*
 * Asks the player to confirm closing the game and shades the screen meanwhile.
 * StartEndConfirmation builds a task whose move step is replaced as it goes: the start step opens
 * the query, the wait step dims the screen until the query task ends, then either the cancel step
 * brightens it again or the quit step darkens it fully. The steps share one work object with the
 * shade's alpha and clock, and the draw step only paints that alpha. The answer travels through
 * the caller's quit flag, so that flag must outlive the task.
 */
#include "common/tasks/QuitQueryDialog.h"

#include <algorithm>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/savecontrol/SystemInf.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

bool g_QuitRequested = false;

namespace {

CTaskWorkAlloc<CTWork_EndConfirmation> s_EndConfirmationWorkAlloc;

constexpr DWORD kEndConfirmationMvPrio = 1;
constexpr DWORD kEndConfirmationDrPrio = 0xFFFFFFFE;
constexpr DWORD kQueryMvPrio = 10;
constexpr DWORD kQueryDrPrio = 0xFFFFFFFF;
constexpr DWORD kQueryStyle = 0x10000021;
constexpr DWORD kDimMs = 200;
constexpr DWORD kDarkenMs = 500;
constexpr WORD kDimAlpha = 128;

// Gives null when the lookup fails, which the move steps turn into HR_BAD_WORK_TYPE and the draw
// step into a skipped frame.
CTWork_EndConfirmation* WorkOf(CTaskInfo* task) {
    CTWork_EndConfirmation* work = nullptr;
    return SUCCEEDED(GetTaskWork(task, &work)) ? work : nullptr;
}

} // namespace

CTWork_EndConfirmation::~CTWork_EndConfirmation() {
    // The query was given the modal token and pointers into this object, so it is stopped before
    // the token goes back and the members vanish.
    StopTaskAndClearSlot(m_pQuery);
    if (m_pModalToken != nullptr && m_pControl != nullptr) {
        m_pControl->ReleaseModalToken(m_pModalToken);
    }
    m_pModalToken = nullptr;
}

HRESULT CTWork_EndConfirmation::Initialize(CTaskInfo* task, DWORD* quitFlag, POINT cursor) {
    // Drops what an earlier call left behind; the token has to go back before m_pControl is
    // overwritten, since it belongs to that control.
    StopTaskAndClearSlot(m_pQuery);
    if (m_pModalToken != nullptr && m_pControl != nullptr) {
        m_pControl->ReleaseModalToken(m_pModalToken);
        m_pModalToken = nullptr;
    }
    m_pControl = &GetDialogControl();
    const HRESULT hr = m_pControl->AcquireModalToken(&m_pModalToken);
    // The code is handed on unchanged because StartEndConfirmation tells E_PENDING from other
    // failures.
    if (FAILED(hr)) {
        m_pModalToken = nullptr;
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_pTask = task;
    m_pQuitFlag = quitFlag;
    m_Cursor = cursor;
    m_Answer = 0;
    m_DimAlpha = 0;
    m_Time = 0;
    task->SetMoveProc(EndConfirmationStartProc, nullptr);
    task->SetDrawProc(EndConfirmationDrawProc, nullptr);
    ShowTask(task);
    return S_OK;
}

HRESULT StartEndConfirmation(CTaskInfo** slot, DWORD* quitFlag) {
    if (!g_SystemInf.IsConfirmationEnabled(CONFIRM_QUIT)) {
        *quitFlag = 1;
        return S_OK;
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr ? static_cast<CTWork_EndConfirmation*>(AttachTaskWork(
                                       task, DeleteTaskWorkProc, &s_EndConfirmationWorkAlloc,
                                       &typeid(CTWork_EndConfirmation)))
                                 : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = kEndConfirmationMvPrio;
    task->DrPrio() = kEndConfirmationDrPrio;
    const POINT cursor{g_Input.GetMouseX(), g_Input.GetMouseY()};
    const HRESULT hr = work->Initialize(task, quitFlag, cursor);
    if (hr == E_PENDING) {
        // Another screen is modal: this close is ignored, a later one asks.
        DeleteTask(task, __FILE__, __LINE__);
        *quitFlag = 0;
        return S_FALSE;
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    // The task is added only after Initialize has succeeded, so no step runs without a token and a
    // flag pointer.
    AddTask(nullptr, task, 0);
    return S_OK;
}

CTaskResult EndConfirmationStartProc(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (work == nullptr) {
        SetExitErrorHr(SRCLOC, HR_BAD_WORK_TYPE);
        return CTaskResult::Error;
    }
    SQueryRecord record;
    record.message = u"ゲームを終了します。よろしいですか？";
    record.captions[0] = u"はい";
    record.captions[1] = u"キャンセル";
    record.style = kQueryStyle;
    record.returnPosition = &work->m_Cursor;
    record.kind = CONFIRM_QUIT;
    record.rootId = 0;
    record.modalToken = work->m_pModalToken;
    // The answer is written straight into the controller's flag, not into m_Answer, which goes in
    // as the byte argument.
    const HRESULT hr = StartQueryDialogVx(&work->m_pQuery, task, kQueryMvPrio, kQueryDrPrio,
                                          work->m_pQuitFlag, &work->m_Answer, record);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    work->m_DimAlpha = 0;
    work->m_Time = 0;
    task->SetMoveProc(EndConfirmationWaitProc, nullptr);
    return CTaskResult::Continue;
}

CTaskResult EndConfirmationWaitProc(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (work == nullptr) {
        SetExitErrorHr(SRCLOC, HR_BAD_WORK_TYPE);
        return CTaskResult::Error;
    }
    // The clock is held at 200 ms so that the alpha cannot pass 128 while the query stays open: 50
    // ms gives 50 * 128 / 200 = 32, 200 ms or more gives 128.
    work->m_Time = std::min(work->m_Time + g_FrameElapsedMs, kDimMs);
    work->m_DimAlpha = static_cast<WORD>(work->m_Time * kDimAlpha / kDimMs);
    if (IsTaskActive(work->m_pQuery)) {
        return CTaskResult::Continue;
    }
    // A quick answer can end the query before the dimming is complete. Alpha jumps to 128 and the
    // clock to 0 because both following fades compute from there.
    work->m_DimAlpha = kDimAlpha;
    work->m_Time = 0;
    *work->m_pQuitFlag = *work->m_pQuitFlag == 1 ? 1 : 0;
    if (*work->m_pQuitFlag == 0) {
        task->SetMoveProc(EndConfirmationCancelProc, nullptr);
    } else {
        g_QuitRequested = true;
        task->SetMoveProc(EndConfirmationQuitProc, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult EndConfirmationCancelProc(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (work == nullptr) {
        SetExitErrorHr(SRCLOC, HR_BAD_WORK_TYPE);
        return CTaskResult::Error;
    }
    work->m_Time += g_FrameElapsedMs;
    // At exactly 200 ms the alpha is already 0 and the task lives on; the stop comes with the next
    // step that adds time. The clamp also keeps the unsigned subtraction below from wrapping under
    // 0.
    if (work->m_Time > kDimMs) {
        work->m_Time = kDimMs;
        StopTask(task);
    }
    work->m_DimAlpha = static_cast<WORD>(kDimAlpha - work->m_Time * kDimAlpha / kDimMs);
    return CTaskResult::Continue;
}

CTaskResult EndConfirmationQuitProc(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (work == nullptr) {
        SetExitErrorHr(SRCLOC, HR_BAD_WORK_TYPE);
        return CTaskResult::Error;
    }
    // The controller ends the program before drawing the frame the task stops in: the task
    // stops only once its fully black frame has been drawn.
    if (work->m_Time >= kDarkenMs) {
        StopTask(task);
        return CTaskResult::Continue;
    }
    work->m_Time += g_FrameElapsedMs;
    if (work->m_Time > kDarkenMs) {
        work->m_Time = kDarkenMs;
    }
    // Runs from 128 to 255, starting where the dimming ended: 250 ms gives 250 * 127 / 500 = 63,
    // so 191; 500 ms gives exactly 255, the frame that the stop above waits for.
    work->m_DimAlpha = static_cast<WORD>(work->m_Time * 127 / kDarkenMs + kDimAlpha);
    return CTaskResult::Continue;
}

CTaskResult EndConfirmationDrawProc(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (work == nullptr || FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    const RECT screen{0, 0, 800, 600};
    DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, 0, work->m_DimAlpha, BLEND_NORMAL);
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
