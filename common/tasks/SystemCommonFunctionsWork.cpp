/*
 * Carries out one menu function as a chain of numbered phases, one per move step. Save runs 5, 7,
 * 8, load 6, 7, 8, quick save 1, 2, quick load 3, 4, backlog 10 to 12, settings 13 to 15 and back
 * to title 16 to 18; a slot to load leads on to 9, and a return to title from the save screen to
 * 18. A chain that succeeds gives back the input level, goes to the idle phase 0 and sends the
 * parent a last message. Nothing here stops the task itself.
 */
#include "common/tasks/SystemCommonFunctionsWork.h"

#include <array>

#include "common/FrameStep.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasks/SystemCommonFunctions.h"
#include "common/windowcontrol/QueryDialog.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kQueryMvPrio = 10;
constexpr DWORD kQueryStyle = 0x10000121;
constexpr DWORD kTitleFadeMs = 200;
constexpr DWORD kTitleFadeDrPrio = 0xFFFFFFF0;
// The phase each kind starts in.
constexpr DWORD kFirstPhase[SystemFunctionKindCount] = {5, 6, 1, 3, 10, 13, 16};

using PhaseProc = HRESULT (*)(CTWork_SystemCommonFunctions* work, DWORD elapsed);

// A screen opens or closes in this frame: its long frame moves no animation and is not paced.
void ZeroStep() {
    SkipFrameTime();
}

// A screen refusing to open while another one runs: the function ends as if closed.
bool IsRefusedOpen(HRESULT hr) {
    return hr == static_cast<HRESULT>(0x80040200);
}

const SSystemFunctionServices& Services() {
    return GetSystemFunctionServices();
}

HRESULT PhaseIdle(CTWork_SystemCommonFunctions*, DWORD) {
    return S_OK;
}

HRESULT PhaseQuickSaveCapture(CTWork_SystemCommonFunctions* w, DWORD) {
    const HRESULT hr = Services().captureScreenForThumbnail();
    if (FAILED(hr)) {
        return hr;
    }
    w->m_Phase = 2;
    return S_OK;
}

HRESULT PhaseQuickSave(CTWork_SystemCommonFunctions* w, DWORD) {
    HRESULT hr = Services().makeThumbnail(nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    // A failed save shows its own message.
    hr = Services().quickSaveWithMessage(nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    hr = Services().showQuickSaveDone(&w->m_CallerByte);
    if (FAILED(hr)) {
        return hr;
    }
    return w->Finish();
}

HRESULT PhaseQuickLoadQuery(CTWork_SystemCommonFunctions* w, DWORD) {
    const HRESULT hr = Services().queryQuickLoad(&w->m_Answer, &w->m_CallerByte);
    if (FAILED(hr)) {
        return hr;
    }
    // 1 means the query was not shown, so there is no answer to read; it counts as a yes.
    if (hr == 1) {
        w->m_Answer = 1;
    }
    w->m_Phase = 4;
    return S_OK;
}

HRESULT PhaseQuickLoad(CTWork_SystemCommonFunctions* w, DWORD) {
    if (w->m_Answer != 1) {
        return w->Finish();
    }
    const DWORD slot = Services().getLatestQuickSaveSlot();
    if (slot == 0) {
        // No quick save: loading slot 0 would start a new game and lose the running one.
        return w->Finish();
    }
    // Fills the request as if this slot had been picked on the load screen, so that
    // RouteAfterSaveScreen leads to phase 9. Phase 8 is passed over, and with it the black fade
    // and the screen-closed message.
    w->m_Request = SaveDataWindowRequest{};
    w->m_Request.mode = 1;
    w->m_Request.slot = slot;
    w->m_Request.flags = SAVEWIN_FADE_OUT;
    w->m_Request.mouseFlag = &w->m_CallerByte;
    const HRESULT hr = w->RouteAfterSaveScreen();
    Services().playLoadSound();
    return hr;
}

HRESULT PrepareRequest(CTWork_SystemCommonFunctions* w, DWORD kind) {
    ZeroStep();
    w->m_Request = SaveDataWindowRequest{};
    w->m_Request.mode = kind;
    w->m_Request.flags = w->RequestFlags();
    w->m_Request.mouseFlag = &w->m_CallerByte;
    w->m_Phase = 7;
    return S_OK;
}

HRESULT PhaseSave(CTWork_SystemCommonFunctions* w, DWORD) {
    return PrepareRequest(w, 0);
}

HRESULT PhaseLoad(CTWork_SystemCommonFunctions* w, DWORD) {
    return PrepareRequest(w, 1);
}

HRESULT PhaseOpenSaveScreen(CTWork_SystemCommonFunctions* w, DWORD) {
    ZeroStep();
    const HRESULT hr = Services().openSaveDataWindow(&w->m_Request);
    // A refusal is not treated as an error: the parent gets only the done message, without an
    // opened or closed one before it.
    if (IsRefusedOpen(hr)) {
        LogHResultError(SRCLOC, hr);
        return w->Finish();
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Phase 8 has no test for an open screen; its first run is taken to mean that the screen has
    // closed.
    w->m_Phase = 8;
    return w->NotifyParent(SystemFunctionScreenOpened, 0);
}

HRESULT PhaseSaveScreenClosed(CTWork_SystemCommonFunctions* w, DWORD) {
    ZeroStep();
    // The screen reports back through the request: mode was 0 or 1 on opening, and 5 here leads
    // back to the title. The black fade is started for the same two outcomes that
    // RouteAfterSaveScreen does not simply finish, and before the parent hears of the closing.
    const SaveDataWindowRequest& r = w->m_Request;
    if ((r.flags & SAVEWIN_FADE_OUT) != 0 &&
        (r.mode == 5 || (r.mode == 1 && r.slot != SAVEWIN_NO_SLOT))) {
        const HRESULT hr = StartFadeBlackInstant(&w->m_pFade, w->m_pTask);
        if (FAILED(hr)) {
            return hr;
        }
    }
    const HRESULT hr = w->NotifyParent(SystemFunctionScreenClosed, 0);
    if (FAILED(hr)) {
        return hr;
    }
    return w->RouteAfterSaveScreen();
}

HRESULT PhaseLoadSlot(CTWork_SystemCommonFunctions* w, DWORD) {
    // Level and phase are settled before the message and no member is read after it, so the parent
    // meets a finished function while it handles the slot.
    w->PopInputLevel();
    w->m_Phase = 0;
    return w->NotifyParent(SystemFunctionLoadSlot, w->m_Request.slot);
}

HRESULT PhaseZeroStep(CTWork_SystemCommonFunctions* w, DWORD) {
    ZeroStep();
    // Steps on relative to the current phase because the table uses this entry twice: 10 goes to
    // 11, 13 to 14.
    ++w->m_Phase;
    return S_OK;
}

HRESULT PhaseOpenBackLog(CTWork_SystemCommonFunctions* w, DWORD) {
    ZeroStep();
    const HRESULT hr = Services().openBackLog(nullptr, &w->m_CallerByte);
    if (FAILED(hr)) {
        return hr;
    }
    w->m_Phase = 12;
    return w->NotifyParent(SystemFunctionScreenOpened, 0);
}

HRESULT PhaseScreenClosed(CTWork_SystemCommonFunctions* w, DWORD) {
    ZeroStep();
    // Finish still uses the work after this message, so the parent must not destroy the task in
    // answer to the closed code; the done message follows at once.
    const HRESULT hr = w->NotifyParent(SystemFunctionScreenClosed, 0);
    return FAILED(hr) ? hr : w->Finish();
}

HRESULT PhaseOpenConfig(CTWork_SystemCommonFunctions* w, DWORD) {
    ZeroStep();
    const HRESULT hr = Services().startConfigMode(&w->m_CallerByte);
    if (IsRefusedOpen(hr)) {
        LogHResultError(SRCLOC, hr);
        return w->Finish();
    }
    if (FAILED(hr)) {
        return hr;
    }
    w->m_Phase = 15;
    return w->NotifyParent(SystemFunctionScreenOpened, 0);
}

HRESULT PhaseTitleQuery(CTWork_SystemCommonFunctions* w, DWORD) {
    SQueryRecord record;
    record.message = g_ReturnToTitleQuery.message;
    record.captions[0] = g_ReturnToTitleQuery.captions[0];
    record.captions[1] = g_ReturnToTitleQuery.captions[1];
    record.style = kQueryStyle;
    record.kind = CONFIRM_TITLE;
    record.rootId = 120;
    const HRESULT hr =
        StartQueryDialogVx(&w->m_pQuery, w->m_pTask, kQueryMvPrio, w->m_pTask->DrPrio() + 1,
                           &w->m_Answer, &w->m_CallerByte, record);
    if (FAILED(hr)) {
        return hr;
    }
    if (hr == 1) {
        w->m_Answer = 1;
    }
    w->m_Phase = 17;
    return S_OK;
}

HRESULT PhaseTitleAnswer(CTWork_SystemCommonFunctions* w, DWORD) {
    if (IsTaskActive(w->m_pQuery)) {
        return S_OK;
    }
    // The answer starts at 0 and only 1 is a yes, so a query that ends without writing one also
    // stays in the game.
    if (w->m_Answer != 1) {
        return w->Finish();
    }
    const HRESULT hr =
        StartFade(&w->m_pFade, w->m_pTask, kTitleFadeMs, 0, 0, 0, 0, kTitleFadeDrPrio);
    if (FAILED(hr)) {
        return hr;
    }
    w->m_Phase = 18;
    return S_OK;
}

HRESULT PhaseBackToTitle(CTWork_SystemCommonFunctions* w, DWORD) {
    // Tested before the fade check so that a skip ends the wait in the same step. A return to
    // title from the save screen enters this phase without the 200 ms fade.
    if (IsSkipOrAdvanceInput()) {
        StopTaskAndClearSlot(w->m_pFade);
    }
    if (IsFadeRunning(w->m_pFade)) {
        return S_OK;
    }
    w->PopInputLevel();
    w->m_Phase = 0;
    return w->NotifyParent(SystemFunctionBackToTitleResult, 0);
}

// The index is the phase number that the functions above assign, so inserting an entry shifts
// every later number. With the size fixed at 19, a missing entry would leave a null pointer at the
// end.
const std::array<PhaseProc, 19> kPhases = {
    PhaseIdle, // 0
    PhaseQuickSaveCapture,
    PhaseQuickSave, // 1, 2
    PhaseQuickLoadQuery,
    PhaseQuickLoad, // 3, 4
    PhaseSave,
    PhaseLoad, // 5, 6
    PhaseOpenSaveScreen,
    PhaseSaveScreenClosed,
    PhaseLoadSlot, // 7, 8, 9
    PhaseZeroStep,
    PhaseOpenBackLog,
    PhaseScreenClosed, // 10, 11, 12
    PhaseZeroStep,
    PhaseOpenConfig,
    PhaseScreenClosed, // 13, 14, 15
    PhaseTitleQuery,
    PhaseTitleAnswer,
    PhaseBackToTitle, // 16, 17, 18
};

} // namespace

CTWork_SystemCommonFunctions::~CTWork_SystemCommonFunctions() {
    KillTask(m_pQuery);
    KillTask(m_pFade);
    PopInputLevel();
}

HRESULT CTWork_SystemCommonFunctions::Initialize(CTaskInfo* task, DWORD kind, DWORD flags,
                                                 DWORD mvPrio, DWORD drPrio, const BYTE* callerByte,
                                                 GsUIF::CControl* control) {
    if (task == nullptr || kind >= SystemFunctionKindCount || control == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_pControl = control;
    if (!control->PushInputLevel(nullptr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    // Set only after the push worked: after a failed push the destructor must not pop a level that
    // belongs to someone else.
    m_InputLevelPushed = 1;
    m_pTask = task;
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(SystemCommonFunctionsMoveProc, nullptr);
    task->SetDrawProc(nullptr, nullptr);
    task->SetMessageProc(SystemCommonFunctionsMessageProc);
    m_Flags = flags;
    m_CallerByte = callerByte != nullptr ? *callerByte : 0;
    m_Phase = kFirstPhase[kind];
    return S_OK;
}

HRESULT CTWork_SystemCommonFunctions::RunPhase(DWORD elapsed) {
    const HRESULT hr = m_Phase < kPhases.size() ? kPhases[m_Phase](this, elapsed) : E_UNEXPECTED;
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CTWork_SystemCommonFunctions::NotifyParent(DWORD code, DWORD value) {
    // The record lives on this stack frame, so the parent has to copy what it needs before it
    // answers. A negative answer is read as a failed HRESULT; 0 and positive answers all become
    // S_OK.
    TaskChildResult result{m_pTask, code, value};
    const INT32 answer =
        m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&result));
    if (answer < 0) {
        const HRESULT hr = static_cast<HRESULT>(answer);
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

HRESULT CTWork_SystemCommonFunctions::Finish() {
    PopInputLevel();
    m_Phase = 0;
    return NotifyParent(SystemFunctionDone, 0);
}

void CTWork_SystemCommonFunctions::PopInputLevel() {
    if (m_InputLevelPushed != 0 && m_pControl != nullptr) {
        m_pControl->PopInputLevel(nullptr);
    }
    m_InputLevelPushed = 0;
}

HRESULT CTWork_SystemCommonFunctions::RouteAfterSaveScreen() {
    // Only a load keeps its slot: mode 1 with slot 3 goes to phase 9 and reports 3, mode 0 with
    // slot 3 loses it and finishes, and mode 1 without a slot finishes too.
    if (m_Request.mode != 1) {
        m_Request.slot = SAVEWIN_NO_SLOT;
    }
    if (m_Request.mode == 5) {
        m_Phase = 18;
    } else if (m_Request.mode == 1 && m_Request.slot != SAVEWIN_NO_SLOT) {
        m_Phase = 9;
    } else {
        return Finish();
    }
    return S_OK;
}

DWORD CTWork_SystemCommonFunctions::RequestFlags() const {
    // The first match wins, so flags 3 gives 1; SAVEWIN_FADE_OUT is passed only when neither bit
    // is set.
    if ((m_Flags & SYSFUNC_REQUEST_FLAG_1) != 0) {
        return 1;
    }
    if ((m_Flags & SYSFUNC_REQUEST_FLAG_2) != 0) {
        return 2;
    }
    return SAVEWIN_FADE_OUT;
}
