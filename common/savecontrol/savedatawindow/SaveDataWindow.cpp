#include "common/savecontrol/savedatawindow/SaveDataWindow.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/gameres/SystemVoice.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kFadeMs = 200;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kActionPreviousPage = 0x400;
constexpr DWORD kActionNextPage = 0x800;
constexpr DWORD kActionSave = 0x100000;
constexpr DWORD kActionLoad = 0x200000;
constexpr DWORD kSeCursor = 1;
constexpr DWORD kSeClose = 4;
constexpr DWORD kSeLoad = 16;
constexpr DWORD kVoiceSetLoad = 1;
constexpr DWORD kConfirmTitle = 7;
constexpr DWORD kQueryStyle = 0x101;
constexpr DWORD kQueryDefaultCursor = 0x20;
constexpr DWORD kQueryPriority = 10;
constexpr DWORD kQueryDrawPriority = 0xFE00C738;

bool FastForwardHeld() {
    return (g_Input.GetHeldActions() & kActionFastForward) != 0;
}

bool AnimationSkipped() {
    return !g_SystemInf.IsInterfaceAnimation() || IsSkipInputActive() || FastForwardHeld();
}

} // namespace

CTWork_SaveDataWindow::~CTWork_SaveDataWindow() {
    Release();
}

void CTWork_SaveDataWindow::Release() {
    StopTaskAndClearSlot(m_pDialog);
}

HRESULT CTWork_SaveDataWindow::BuildModeSwitchList() {
    m_SwitchModeCount = 0;
    const DWORD flags = m_pRequest->flags;
    for (DWORD mode = SAVEWIN_MODE_SAVE; mode <= SAVEWIN_MODE_DELETE; ++mode) {
        if (mode == m_Mode || (mode == SAVEWIN_MODE_SAVE && (flags & SAVEWIN_NO_SAVE) != 0) ||
            (mode == SAVEWIN_MODE_LOAD && (flags & SAVEWIN_NO_LOAD) != 0)) {
            continue;
        }
        if (m_SwitchModeCount == 2) {
            return E_FAIL;
        }
        m_SwitchModes[m_SwitchModeCount++] = mode;
    }
    return S_OK;
}

HRESULT CTWork_SaveDataWindow::Initialize(CTaskInfo* task, SaveDataWindowRequest* request) {
    if (task == nullptr || request == nullptr) {
        return E_INVALIDARG;
    }
    const bool allowed =
        (request->mode == SAVEWIN_MODE_SAVE && (request->flags & SAVEWIN_NO_SAVE) == 0) ||
        (request->mode == SAVEWIN_MODE_LOAD && (request->flags & SAVEWIN_NO_LOAD) == 0) ||
        request->mode == SAVEWIN_MODE_DELETE;
    if (!allowed) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_pRequest = request;
    m_pTask = task;
    m_Mode = request->mode;
    m_MouseMode = request->mouseFlag != nullptr ? *request->mouseFlag : 0;
    task->SetMoveProc(SaveDataWindowMoveProc, nullptr);
    task->SetDrawProc(SaveDataWindowDrawProc, nullptr);
    task->Hide();
    const HRESULT hr = BuildModeSwitchList();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_Page = g_SystemInf.GetSaveScreenPage();
    if (m_Page >= kSaveDataPages || (m_Mode != SAVEWIN_MODE_LOAD && m_Page >= kSaveDataAutoPage)) {
        m_Page = 0;
    }
    m_State = SDWS_OPEN;
    m_NoFocusSound = 0;
    return S_OK;
}

DWORD CTWork_SaveDataWindow::PageCount() const {
    return m_Mode == SAVEWIN_MODE_LOAD ? kSaveDataPages : kSaveDataAutoPage;
}

void CTWork_SaveDataWindow::RefreshPage() {}

void CTWork_SaveDataWindow::ChangePage(DWORD page) {
    m_Page = page;
    RefreshPage();
}

bool CTWork_SaveDataWindow::DialogRunning() const {
    return m_pDialog != nullptr && m_pDialog->IsActive();
}

void CTWork_SaveDataWindow::Next(DWORD state, bool repeat) {
    m_State = state;
    m_Repeat = m_Repeat || repeat;
}

void CTWork_SaveDataWindow::SetAlpha(WORD alpha) {
    m_Alpha = alpha;
}

// Advances the fade clock; true when the fade has reached its end.
bool CTWork_SaveDataWindow::FadeStep(DWORD elapsed) {
    m_FadeTime += elapsed;
    if (AnimationSkipped() || m_FadeTime >= kFadeMs) {
        m_FadeTime = kFadeMs;
    }
    return m_FadeTime >= kFadeMs;
}

void CTWork_SaveDataWindow::RememberPage() {
    g_SystemInf.SetSaveScreenPage(m_Page);
}

HRESULT CTWork_SaveDataWindow::ShowQuery(const WCHAR* message, const WCHAR* button1,
                                         const WCHAR* button2, DWORD style, DWORD kind) {
    SQueryRecord record;
    record.message = message;
    record.captions[0] = button1;
    record.captions[1] = button2;
    record.style = style | 0x10000000;
    record.kind = kind;
    const HRESULT hr = StartQueryDialogVx(&m_pDialog, m_pTask, kQueryPriority, kQueryDrawPriority,
                                          &m_Answer, &m_MouseMode, record);
    if (hr == 1) {
        m_Answer = 1;
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CTWork_SaveDataWindow::InputState() {
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    const DWORD pages = PageCount();
    const UINT64 repeat = g_Input.GetRepeatActions();
    const UINT64 pressed = g_Input.GetPressedActions();
    if (g_WheelNotches < 0 || (repeat & kActionNextPage) != 0) {
        const DWORD notches = g_WheelNotches < 0 ? static_cast<DWORD>(-g_WheelNotches) : 0;
        m_MouseMode = notches != 0 ? 1 : 0;
        PlayStaticSe(kSeCursor);
        ChangePage((m_Page + (notches != 0 ? notches : 1) % pages) % pages);
        return S_OK;
    }
    if (g_WheelNotches > 0 || (repeat & kActionPreviousPage) != 0) {
        const DWORD notches = g_WheelNotches > 0 ? static_cast<DWORD>(g_WheelNotches) : 0;
        m_MouseMode = notches != 0 ? 1 : 0;
        PlayStaticSe(kSeCursor);
        ChangePage((m_Page + pages - (notches != 0 ? notches : 1) % pages) % pages);
        return S_OK;
    }
    if ((pressed & (kActionCancel | kActionRightClick)) != 0) {
        m_MouseMode = (pressed & kActionRightClick) != 0 ? 1 : 0;
        m_pRequest->slot = SAVEWIN_NO_SLOT;
        PlayStaticSe(kSeClose);
        Next(SDWS_CLOSE, true);
        return S_OK;
    }
    for (DWORD i = 0; i < m_SwitchModeCount; ++i) {
        const DWORD mode = m_SwitchModes[i];
        if ((mode == SAVEWIN_MODE_SAVE && (pressed & kActionSave) != 0) ||
            (mode == SAVEWIN_MODE_LOAD && (pressed & kActionLoad) != 0)) {
            m_TargetMode = mode;
            PlayStaticSe(kSeCursor);
            Next(SDWS_MODE_SWITCH_START, true);
            return S_OK;
        }
    }
    return S_OK;
}

HRESULT CTWork_SaveDataWindow::RunState(DWORD elapsed) {
    HRESULT hr = S_OK;
    switch (m_State) {
        case SDWS_IDLE:
            break;
        case SDWS_OPEN:
            m_pTask->Show();
            RefreshPage();
            if (!g_SystemInf.IsInterfaceAnimation() && !FastForwardHeld()) {
                SetAlpha(255);
                Next(SDWS_ACTIVATE);
            } else {
                SetAlpha(0);
                Next(SDWS_FADE_IN);
            }
            m_FadeTime = 0;
            if (m_pRequest->openMessage != nullptr) {
                hr = StartMessageDialogVx(&m_pDialog, m_pTask, 0, m_pTask->DrPrio() + 1,
                                          &m_MouseMode, m_pRequest->openMessage, 21, 0, 0);
                hr = FAILED(hr) ? hr : S_OK;
            }
            break;
        case SDWS_FADE_IN: {
            const bool done = FadeStep(elapsed);
            SetAlpha(static_cast<WORD>(m_FadeTime * 255 / kFadeMs));
            if (done) {
                Next(SDWS_FADE_IN_DONE);
            }
            break;
        }
        case SDWS_FADE_IN_DONE:
            Next(SDWS_ACTIVATE);
            break;
        case SDWS_ACTIVATE:
            if (!DialogRunning()) {
                Next(SDWS_INPUT);
            }
            break;
        case SDWS_CLOSE:
            RememberPage();
            m_FadeTime = 0;
            Next(SDWS_FADE_OUT);
            break;
        case SDWS_FADE_OUT: {
            const bool done = FadeStep(elapsed);
            SetAlpha(static_cast<WORD>(255 - m_FadeTime * 255 / kFadeMs));
            if (done) {
                Next(SDWS_FADE_OUT_DONE);
            }
            break;
        }
        case SDWS_FADE_OUT_DONE:
            Next(SDWS_DEACTIVATE);
            break;
        case SDWS_DEACTIVATE:
            m_pTask->Stop();
            Next(SDWS_IDLE);
            break;
        case SDWS_LEAVE_FADE:
            RememberPage();
            hr = StartFade(&m_pDialog, m_pTask, kFadeMs, 0, 0, 0, 0, m_pTask->DrPrio() + 1);
            Next(SDWS_LEAVE_FADE_WAIT);
            break;
        case SDWS_LEAVE_FADE_WAIT: {
            if (!g_SystemInf.IsInterfaceAnimation() || IsSkipInputActive()) {
                StopTaskAndClearSlot(m_pDialog);
            }
            if (m_pDialog != nullptr && IsFadeRunning(m_pDialog)) {
                break;
            }
            TaskChildResult result = {m_pTask, 0, 0};
            m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                         reinterpret_cast<TaskMsgParam>(&result));
            m_pTask->Stop();
            Next(SDWS_IDLE);
            break;
        }
        case SDWS_INPUT:
            hr = InputState();
            break;
        case SDWS_RESTORE_FOCUS:
            Next(SDWS_INPUT);
            break;
        case SDWS_MODE_SWITCH_START:
            Next(SDWS_MODE_SWITCH);
            break;
        case SDWS_MODE_SWITCH:
            m_Mode = m_TargetMode;
            m_pRequest->mode = m_Mode;
            hr = BuildModeSwitchList();
            if (m_Mode != SAVEWIN_MODE_LOAD && m_Page >= kSaveDataAutoPage) {
                ChangePage(0);
            } else {
                RefreshPage();
            }
            Next(SDWS_RESTORE_FOCUS);
            break;
        case SDWS_PAGE_SWITCH:
            ChangePage(m_NewPage);
            Next(SDWS_RESTORE_FOCUS);
            break;
        case SDWS_SPARE16:
            Next(SDWS_SPARE17);
            break;
        case SDWS_SPARE17:
            Next(SDWS_RESTORE_FOCUS);
            break;
        case SDWS_SAVE_CONFIRM:
        case SDWS_LOAD_CONFIRM:
        case SDWS_DELETE_CONFIRM:
            // Slot operations need the slot buttons; without them nothing is decided.
            Next(SDWS_RESTORE_FOCUS);
            break;
        case SDWS_SAVE_CONFIRM_WAIT:
        case SDWS_LOAD_CONFIRM_WAIT:
        case SDWS_SAVE:
        case SDWS_DELETE:
            if (!DialogRunning()) {
                Next(SDWS_RESTORE_FOCUS);
            }
            break;
        case SDWS_LOAD:
            PlayStaticSe(kSeLoad);
            g_SystemVoice.Prepare(kVoiceSetLoad);
            g_SystemVoice.Play();
            Next((m_pRequest->flags & SAVEWIN_FADE_OUT) != 0 ? SDWS_LEAVE_FADE : SDWS_CLOSE);
            break;
        case SDWS_QUIT_GAME:
            if (g_pTaskController != nullptr) {
                g_pTaskController->RequestQuitQuery();
            }
            Next(SDWS_RESTORE_FOCUS);
            break;
        case SDWS_TITLE_CONFIRM:
            m_Answer = 2;
            if (g_SystemInf.IsConfirmationEnabled(kConfirmTitle)) {
                hr = ShowQuery(g_ReturnToTitleQuery.message, g_ReturnToTitleQuery.captions[0],
                               g_ReturnToTitleQuery.captions[1],
                               kQueryStyle | (m_MouseMode == 0 ? kQueryDefaultCursor : 0),
                               kConfirmTitle);
            } else {
                m_Answer = 1;
            }
            Next(SDWS_TITLE_CONFIRM_WAIT);
            break;
        case SDWS_TITLE_CONFIRM_WAIT:
            if (DialogRunning()) {
                break;
            }
            if (m_Answer == 1) {
                m_pRequest->mode = SAVEWIN_MODE_RETURN_TO_TITLE;
                Next((m_pRequest->flags & SAVEWIN_FADE_OUT) != 0 ? SDWS_LEAVE_FADE : SDWS_CLOSE);
            } else {
                Next(SDWS_RESTORE_FOCUS);
            }
            break;
        default:
            return E_FAIL;
    }
    return hr;
}

HRESULT CTWork_SaveDataWindow::Update(DWORD elapsed) {
    m_ScreenBlink.Update(elapsed);
    m_CursorBlink.Update(elapsed);
    do {
        m_Repeat = false;
        const HRESULT hr = RunState(elapsed);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    } while (m_Repeat);
    return S_OK;
}

CTaskResult SaveDataWindowMoveProc(CTaskInfo* task) {
    CTWork_SaveDataWindow* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Update(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

CTaskResult SaveDataWindowDrawProc(CTaskInfo* task) {
    CTWork_SaveDataWindow* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Continue;
    }
    return CTaskResult::Continue;
}
