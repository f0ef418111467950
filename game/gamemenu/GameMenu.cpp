/*
 * Opens the game menu as an interrupt over the caller's screen and carries its answer back.
 * OpenGameMenu copies the opening record into a wrapper task, prepares the backdrop and registers
 * the task as the interrupt. The wrapper then starts the backdrop and the menu frame, waits for
 * the frame to end and stops itself, while its message procedure writes the frame's answer into
 * the caller's result record. That record is held only by pointer, so it must outlive the menu.
 * Two helpers stand apart from this: one reads the scenario's restrictions, the other refills a
 * character's formation skills after a weapon change.
 */
#include "game/gamemenu/GameMenu.h"

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/windowcontrol/MessageDialog.h"
#include "game/datachar/NameMap.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Common/GameMenu_Work.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"

namespace {

constexpr DWORD kMenuDrawPriority = 10;
// Both bits are needed: flags of 0x102 pass the test in OpenGameMenu, 0x100 alone does not.
constexpr DWORD kCaptureFlags = GAMEMENU_FUNC_CAPTURE | GAMEMENU_FUNC_SAVE_ALLOWED;

// Null means the real menu is used. The pointer is not owned, and nothing here deletes it.
IGameMenu* s_GameMenu = nullptr;
CTaskWorkAlloc<CTWrok_GameMenuInter> s_InterAlloc;
CTaskWorkAlloc<CTWork_GameMenu> s_MenuAlloc;

// Runs one step of the wrapper. Any failing HRESULT, such as one from CreateMenu, is recorded as
// the exit error and ends in CTaskResult::Error.
CTaskResult GameMenuInter_Start(CTaskInfo* task) {
    CTWrok_GameMenuInter* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Run(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

INT32 GameMenuInter_OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT || param == 0) {
        return 0;
    }
    CTWrok_GameMenuInter* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return 0;
    }
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    // The backdrop also runs for this wrapper, so only results from the menu task count. The null
    // test matters before the menu exists, when a null child would equal the null m_pMenuTask.
    if (result->child == nullptr || result->child != work->m_pMenuTask) {
        return 0;
    }
    // Only a load carries a value, the slot number. The other two answers leave value at the zero
    // OpenGameMenu put there.
    switch (result->code) {
        case GAMEMENU_LOAD_SLOT:
            work->m_pResult->code = GAMEMENU_LOAD_SLOT;
            work->m_pResult->value = result->value;
            break;
        case GAMEMENU_END:
        case GAMEMENU_TITLE:
            work->m_pResult->code = result->code;
            break;
        // Other codes stop nothing and leave the record alone, so a plain close is reported by the
        // GAMEMENU_CLOSED it was reset to.
        default:
            return 0;
    }
    // Stopping the menu is enough to end the wrapper too: WaitMenuEnd finds the task inactive on a
    // later step.
    StopTask(work->m_pMenuTask);
    StopTask(work->m_pBackdropTask);
    return 0;
}

} // namespace

// ---- the wrapper

CTWrok_GameMenuInter::~CTWrok_GameMenuInter() {
    // The tasks go first because the backdrop task was started on the texture and video pointer
    // released below. The flag tells the release whether PrepareInterruptCapture had succeeded, as
    // this also runs when opening failed early.
    KillTask(m_pMenuTask);
    KillTask(m_pBackdropTask);
    ReleaseInterruptCapture(&m_Backdrop, &m_pBackdropVideo, m_BackdropRegistered);
}

HRESULT CTWrok_GameMenuInter::Run(DWORD elapsedMs) {
    using Handler = HRESULT (CTWrok_GameMenuInter::*)(DWORD);
    // The order must match StateIdle, StateCreateMenu and StateWaitMenuEnd, since m_State is the
    // index.
    static constexpr Handler kStates[StateCount] = {
        &CTWrok_GameMenuInter::Idle,
        &CTWrok_GameMenuInter::CreateMenu,
        &CTWrok_GameMenuInter::WaitMenuEnd,
    };
    return m_State < StateCount ? (this->*kStates[m_State])(elapsedMs) : S_OK;
}

HRESULT CTWrok_GameMenuInter::CreateMenu(DWORD) {
    HRESULT hr =
        StartInterruptCaptureBackground(m_pTask, &m_Backdrop, &m_pBackdropVideo, &m_pBackdropTask);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // The record itself lives only for this call, but its text pointers lead into m_Texts, which
    // lasts as long as the wrapper.
    GameMenuParam param;
    param.startPage = m_StartPage;
    param.flags = m_Flags;
    param.context = m_Context;
    param.control = m_pControl;
    param.parentItem = m_pParentItem;
    param.itemId = m_ItemId;
    param.party = m_pParty;
    param.result = m_pResult;
    for (DWORD i = 0; i < GAMEMENU_TEXT_COUNT; ++i) {
        param.texts[i] = m_Texts[i];
    }
    hr = StartGameMenuTask(&m_pMenuTask, m_pTask, 0, kMenuDrawPriority, &param);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_State = StateWaitMenuEnd;
    return S_OK;
}

HRESULT CTWrok_GameMenuInter::WaitMenuEnd(DWORD) {
    // A null menu pointer counts as ended, just like an inactive task.
    if (m_pMenuTask != nullptr && m_pMenuTask->IsActive()) {
        return S_OK;
    }
    // Stopping the wrapper ends the interrupt and resumes the caller's tree.
    StopTask(m_pTask);
    // Idle does nothing, so another step after the stop request can't stop the task a second time.
    m_State = StateIdle;
    return S_OK;
}

HRESULT OpenGameMenu(CTaskInfo** slot, CTaskInfo* caller, GameMenuOpenParam* param) {
    if (param == nullptr || param->result == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (s_GameMenu != nullptr) {
        return s_GameMenu->Open(slot, caller, param);
    }
    // Checked before anything is created, so a refused call has nothing to undo.
    if (g_pTaskController != nullptr && g_pTaskController->GetPendingInterruptTask() != nullptr) {
        return LogPrintfHr(HR_INTERRUPT_PENDING, SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task == nullptr
                     ? nullptr
                     : static_cast<CTWrok_GameMenuInter*>(AttachTaskWork(
                           task, DeleteTaskWorkProc, &s_InterAlloc, &typeid(CTWrok_GameMenuInter)));
    // Covers both failures: no task, or a task whose work could not be attached. Only the second
    // leaves a task to delete.
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        if (task != nullptr) {
            DeleteTask(task, __FILE__, __LINE__);
        }
        return E_OUTOFMEMORY;
    }
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->SetMoveProc(GameMenuInter_Start, nullptr);
    task->SetMessageProc(GameMenuInter_OnMessage);
    work->m_pTask = task;
    work->m_pCaller = caller;
    work->m_State = CTWrok_GameMenuInter::StateCreateMenu;
    work->m_pResult = param->result;
    work->m_pMouseFlag = param->mouseFlag;
    work->m_Text = param->text != nullptr ? param->text : u"";
    work->m_pControl = param->control;
    work->m_pParentItem = param->parentItem;
    // Keeps the low 16 bits: 0x12345 becomes 0x2345.
    work->m_ItemId = static_cast<WORD>(param->itemId);
    work->m_StartPage = param->menuValue;
    work->m_Flags = param->functions;
    work->m_Context = param->mode;
    work->m_pParty = param->party;
    for (DWORD i = 0; i < GAMEMENU_TEXT_COUNT; ++i) {
        // Copied because the opening record sits on the caller's stack and may be gone by the time
        // CreateMenu runs.
        mirabu::WStrCopy(work->m_Texts[i], GAMEMENU_TEXT_CHARS, param->texts[i]);
    }
    // The backdrop comes first so that a failure leaves no pending interrupt behind.
    HRESULT hr = PrepareInterruptCapture(&work->m_Backdrop);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    work->m_BackdropRegistered = true;
    // The thumbnail is captured now, before the menu covers the screen. A failed capture is only
    // logged and the menu opens anyway. The capture bit is dropped in both cases, so 0x102 reaches
    // the frame as 0x2.
    if ((work->m_Flags & kCaptureFlags) == kCaptureFlags) {
        hr = CaptureScreenForThumbnail();
        if (FAILED(hr)) {
            LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
        work->m_Flags &= ~GAMEMENU_FUNC_CAPTURE;
    }
    *param->result = GameMenuResult{};
    // Comes last, when no step can fail any more. Until this point an error leaves the caller's
    // result record untouched.
    SetInterruptTask(task);
    return S_OK;
}

HRESULT StartGameMenuTask(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                          GameMenuParam* param) {
    if (param == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    if (task == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    auto* work = static_cast<CTWork_GameMenu*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_MenuAlloc, &typeid(CTWork_GameMenu)));
    if (work == nullptr) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    HRESULT hr = work->Initialize(task, param);
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    // The task joins the tree only after Initialize has succeeded, so a half-built menu is never
    // run. Until then each failure has to delete it here.
    if (!AddTask(parent, task, 0)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// ---- restrictions and skills

void GetGameMenuRestrictions(BYTE out[4]) {
    if (out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    // The order fixes the meaning of out[0] to out[3] for the callers.
    static constexpr const WCHAR* kNames[4] = {u"bFormationDisable", u"bSkillSetDisable",
                                               u"bWeaponDisable", u"bSpArmor"};
    for (DWORD i = 0; i < 4; ++i) {
        // Folds any nonzero value into 1, so a variable holding 5 gives 1.
        out[i] = GetScenarioVariableValue(kNames[i], 0) != 0 ? 1 : 0;
    }
}

HRESULT ResyncFormationSkills(CCharData* character, const WCHAR* weapon) {
    if (character == nullptr || weapon == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = character->EquipWeapon(weapon);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    static constexpr const WCHAR* kKinds[3] = {u"attack", u"special", u"support"};
    CSkillCtrl* skills = character->GetSkillCtrl();
    // Looked up after EquipWeapon, so the usable lists are read with the new weapon in place. A
    // null entry means that kind has no usable skill.
    CSkillData* first[3] = {};
    for (DWORD kind = 0; kind < 3; ++kind) {
        first[kind] = static_cast<CSkillData*>(skills->GetUsable(kind)->GetAt(0));
    }
    for (DWORD f = 0; f < CStdPartyInfo::kFormationCount; ++f) {
        CFormation* formation = g_StdPartyInfo.GetFormation(f);
        for (DWORD s = 0; formation != nullptr && s < CFormation::kSlotCount; ++s) {
            CFormation::SSlot* slot = formation->GetSlot(s);
            // Empty slots and other members are passed over. The search goes on after a match, so
            // the character is updated wherever it stands in each formation.
            if (slot == nullptr || slot->member != character) {
                continue;
            }
            for (DWORD kind = 0; kind < 3; ++kind) {
                // A missing kind is logged but doesn't stop the update; the null goes to the
                // setter like any other choice.
                if (first[kind] == nullptr) {
                    LogPrintf(SRCLOC, LogLevelError, u"error : \"%s\" has no %s skill",
                              character->GetName(), kKinds[kind]);
                }
            }
            slot->skills.SetAttackSkill(first[0], 0);
            slot->skills.SetSpecialSkill(first[1], 0);
            slot->skills.SetSupportSkill(first[2], 0);
        }
    }
    // Done once, after all the slots are changed, because the edits above touch only the stored
    // formations.
    hr = g_StdPartyInfo.ApplyCurrentFormation();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// Passing null brings the real menu back. The returned pointer lets the caller restore what was
// registered before.
IGameMenu* SetGameMenu(IGameMenu* menu) {
    IGameMenu* previous = s_GameMenu;
    s_GameMenu = menu;
    return previous;
}
