/*
 * Runs the game menu as a state machine that opens one page at a time over a shared background,
 * header, footer and character picture. Initialize loads the shared resources and enters state 1;
 * the move proc then runs one state handler per frame and advances the shared parts. OpenPage
 * picks the next state, adjusts the shared parts and starts the page's task. A page reports back
 * by message, which reaches OnChildResult and leads to another page, to the end of the menu or to
 * a message for the frame's own parent.
 */
#include "game/gamemenu/Common/GameMenu_Work.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"

namespace {

enum : DWORD { FooterKeep = 0, FooterShow = 1, FooterHide = 2 };

// One row describes how the frame opens a page. The page waits in openingState and rests in the
// state after it, and drawOffset is added to the frame's own draw priority.
struct SPageEntry {
    DWORD page;
    DWORD slot;
    DWORD headerMode; // with menu flag 0x4 the weapon page takes headerModeAlt
    DWORD headerModeAlt;
    DWORD footer;
    DWORD openingState;
    bool hidesStatusPicture;
    WORD itemId;
    DWORD drawOffset;
};

constexpr DWORD kWeaponHeaderFlag = 0x4;
constexpr DWORD kPresentsItemId = 7;

// Each openingState must name a WaitPageOpening entry of kStates with a Nothing entry after it,
// and must be unique, since the row is found again by that number. The presents screen and the end
// have no row: OpenPage handles both before the lookup.
constexpr SPageEntry kPages[] = {
    {GAMEMENU_PAGE_TOP, CTWork_GameMenu::SlotTop, 1, 1, FooterShow, 7, true, 0, 10},
    {GAMEMENU_PAGE_ITEM, CTWork_GameMenu::SlotItem, 2, 2, FooterHide, 9, true, 2, 16},
    {GAMEMENU_PAGE_WEAPON, CTWork_GameMenu::SlotWeapon, 8, 7, FooterKeep, 17, false, 6, 14},
    {GAMEMENU_PAGE_STATUS, CTWork_GameMenu::SlotStatus, 3, 3, FooterKeep, 11, false, 1, 15},
    {GAMEMENU_PAGE_FORMATION_LIST, CTWork_GameMenu::SlotFormationList, 5, 5, FooterKeep, 13, true,
     4, 11},
    {GAMEMENU_PAGE_SKILL_SET, CTWork_GameMenu::SlotSkillSet, 6, 6, FooterKeep, 15, false, 5, 13},
};

const SPageEntry* FindPage(DWORD page) {
    for (const SPageEntry& entry : kPages) {
        if (entry.page == page) {
            return &entry;
        }
    }
    return nullptr;
}

const SPageEntry* FindOpeningState(DWORD state) {
    for (const SPageEntry& entry : kPages) {
        if (entry.openingState == state) {
            return &entry;
        }
    }
    return nullptr;
}

// Gives null for the presents slot, which has no row; OnChildResult uses this to tell it from the
// ordinary pages.
const SPageEntry* FindSlot(DWORD slot) {
    for (const SPageEntry& entry : kPages) {
        if (entry.slot == slot) {
            return &entry;
        }
    }
    return nullptr;
}

CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

} // namespace

// Indexed by m_State, so the order must agree with the state numbers assigned in the code and in
// kPages. Opening the item page, for example, sets 9; once the page is activated the state becomes
// 10, where nothing happens until the page sends a result.
const CTWork_GameMenu::StateProc CTWork_GameMenu::kStates[kStateCount] = {
    &CTWork_GameMenu::Nothing,           // 0 ended
    &CTWork_GameMenu::WaitBackground,    // 1
    &CTWork_GameMenu::BackgroundReady,   // 2
    &CTWork_GameMenu::OpenStartPage,     // 3
    &CTWork_GameMenu::AfterStartPage,    // 4
    &CTWork_GameMenu::End,               // 5
    &CTWork_GameMenu::Stop,              // 6
    &CTWork_GameMenu::WaitPageOpening,   // 7 top
    &CTWork_GameMenu::Nothing,           // 8
    &CTWork_GameMenu::WaitPageOpening,   // 9 item
    &CTWork_GameMenu::Nothing,           // 10
    &CTWork_GameMenu::WaitPageOpening,   // 11 status
    &CTWork_GameMenu::Nothing,           // 12
    &CTWork_GameMenu::WaitPageOpening,   // 13 formation list
    &CTWork_GameMenu::Nothing,           // 14
    &CTWork_GameMenu::WaitPageOpening,   // 15 skill set
    &CTWork_GameMenu::Nothing,           // 16
    &CTWork_GameMenu::WaitPageOpening,   // 17 weapon
    &CTWork_GameMenu::Nothing,           // 18
    &CTWork_GameMenu::WaitPresentsStart, // 19
    &CTWork_GameMenu::WaitPresentsEnd,   // 20
};

CTWork_GameMenu::~CTWork_GameMenu() {
    Release();
}

void CTWork_GameMenu::Release() {
    // Pages go before the resources and the item, because their start arguments gave them pointers
    // to both.
    for (CTaskInfo*& page : m_pPages) {
        KillTask(page);
        page = nullptr;
    }
    m_Resources.Release();
    if (m_pItem != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pItem);
    }
    m_pItem = nullptr;
    m_pControl = nullptr;
    m_pTask = nullptr;
    m_pParty = nullptr;
}

// Checks the parameters, takes its own copy of the texts, installs the task procs and then creates
// the resources and the parent item for the pages' items. On failure it returns at once and leaves
// what was already created to Release.
HRESULT CTWork_GameMenu::Initialize(CTaskInfo* task, const GameMenuParam* param) {
    if (task == nullptr || param == nullptr || param->control == nullptr ||
        param->party == nullptr || param->result == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Accepts 0 (meaning the top page), 1 to 6, 14 and 16. A number such as 7 is refused here,
    // before anything is loaded.
    if (param->startPage != 0 && param->startPage != GAMEMENU_PAGE_PRESENTS &&
        param->startPage != GAMEMENU_PAGE_END && FindPage(param->startPage) == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error : start page %u",
                           param->startPage);
    }
    m_pTask = task;
    m_Flags = param->flags;
    m_Context = param->context;
    m_pParty = param->party;
    m_pResult = param->result;
    m_StartPage = param->startPage;
    for (DWORD i = 0; i < GAMEMENU_TEXT_COUNT; ++i) {
        // Pages receive m_TextPointers, so the pointers must lead to the frame's own copies and
        // not to the caller's strings. A null text becomes an empty one.
        mirabu::WStrCopy(m_Texts[i], GAMEMENU_TEXT_CHARS,
                         param->texts[i] != nullptr ? param->texts[i] : u"");
        m_TextPointers[i] = m_Texts[i];
    }
    task->SetMoveProc(MoveProc, nullptr);
    task->SetDrawProc(DrawProc, nullptr);
    task->SetMessageProc(OnMessage);
    task->Show();
    HRESULT hr = m_Resources.Load();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_pControl = param->control;
    hr = GsUIF::CreatePlainItem(&m_pItem, m_pControl, param->parentItem, param->itemId,
                                reinterpret_cast<UINT_PTR>(this), 0, GsUIF::DefaultItemProc,
                                reinterpret_cast<UINT_PTR>(this), GsUIF::ITEM_OWN_STATE);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Starts the state machine, now that the background it polls and the item it passes to pages
    // exist.
    m_State = 1;
    return S_OK;
}

// The state handler runs first, so a header or footer change it makes is advanced in the same
// frame. The shared parts keep animating in the resting states too. The first failure skips the
// remaining updates and is returned.
HRESULT CTWork_GameMenu::Run(DWORD elapsedMs) {
    HRESULT hr = S_OK;
    if (m_State < kStateCount) {
        const StateProc proc = kStates[m_State];
        hr = (this->*proc)(elapsedMs);
    }
    if (FAILED(hr) || FAILED(hr = m_Resources.GetBg()->Animate(elapsedMs)) ||
        FAILED(hr = m_Resources.GetStatusPicture()->Update(elapsedMs)) ||
        FAILED(hr = m_Resources.GetHeader()->Update(elapsedMs)) ||
        FAILED(hr = m_Resources.GetFooter()->Update(elapsedMs)) ||
        FAILED(hr = m_Resources.GetHelpImage()->Update(elapsedMs))) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// Paints from back to front: background, character picture, header, footer. Pages draw in their
// own tasks, at the frame's draw priority plus their offset.
HRESULT CTWork_GameMenu::Draw() {
    HRESULT hr = m_Resources.GetBg()->Draw();
    // Reset after the background has drawn, so the layers above it start from the default states.
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    if (FAILED(hr) || FAILED(hr = m_Resources.GetStatusPicture()->Draw()) ||
        FAILED(hr = m_Resources.GetHeader()->Draw()) ||
        FAILED(hr = m_Resources.GetFooter()->Draw())) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// ---- states

HRESULT CTWork_GameMenu::WaitBackground(DWORD) {
    const HRESULT hr = m_Resources.GetBg()->PollLoad();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Only 0 means the load is done. Another success code leaves the state at 1, and the poll
    // repeats next frame.
    if (hr == 0) {
        m_Resources.GetBg()->SetShown(true);
        m_State = 2;
    }
    return S_OK;
}

HRESULT CTWork_GameMenu::BackgroundReady(DWORD) {
    m_State = 3;
    return S_OK;
}

HRESULT CTWork_GameMenu::OpenStartPage(DWORD) {
    // Shown first, so that a start page which hides the footer keeps it hidden.
    m_Resources.GetFooter()->Show();
    const HRESULT hr = OpenPage(m_StartPage != 0 ? m_StartPage : GAMEMENU_PAGE_TOP, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // OpenPage has just chosen a state, 7 for the top page for instance. It is set aside while
    // state 4 takes one frame, and AfterStartPage puts it back. Start page 14 saves 19 and start
    // page 16 saves 5 in the same way.
    m_StartPageState = m_State;
    m_State = 4;
    return S_OK;
}

HRESULT CTWork_GameMenu::AfterStartPage(DWORD) {
    // The state the start page's opening set: every page waits for its own opening.
    m_State = m_StartPageState;
    return S_OK;
}

// Starts hiding the bars and disables the parent item. The task itself is stopped one frame later,
// by state 6.
HRESULT CTWork_GameMenu::End(DWORD) {
    m_Resources.GetHeader()->Hide();
    m_Resources.GetFooter()->Hide();
    if (m_pItem != nullptr) {
        m_pItem->Enable(false);
    }
    m_State = 6;
    return S_OK;
}

HRESULT CTWork_GameMenu::Stop(DWORD) {
    StopTask(m_pTask);
    m_State = 0;
    return S_OK;
}

// A page that has sent its result may still be fading out with its task active. Its slot keeps the
// pointer, so this check is how the frame learns that the old page has finished.
bool CTWork_GameMenu::IsOtherPageMoving(DWORD slot) const {
    for (DWORD i = 0; i < SlotCount; ++i) {
        if (i != slot && m_pPages[i] != nullptr && m_pPages[i]->IsActive()) {
            return true;
        }
    }
    return false;
}

HRESULT CTWork_GameMenu::WaitPageOpening(DWORD) {
    // The lookup succeeds because each state that runs this handler is the openingState of a row
    // in kPages.
    const SPageEntry* entry = FindOpeningState(m_State);
    IGameMenuPage* page = nullptr;
    HRESULT hr = GetTaskWork(m_pPages[entry->slot], &page);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Waits for both fades, the new page's opening and the old page's leaving, so that a page is
    // not activated while another is still active.
    if (page->IsOpening() || IsOtherPageMoving(entry->slot)) {
        return S_OK;
    }
    hr = page->Activate();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Moves to the resting state after the opening one, for example from 7 to 8.
    m_State = entry->openingState + 1;
    return S_OK;
}

// The presents screen starts only when the other pages are gone, whereas OpenPage starts an
// ordinary page while the old one is still fading out.
HRESULT CTWork_GameMenu::WaitPresentsStart(DWORD) {
    if (IsOtherPageMoving(SlotPresents)) {
        return S_OK;
    }
    const HRESULT hr = GetGameMenuPageStart(GAMEMENU_PAGE_PRESENTS)(
        MakePageArgs(GAMEMENU_PAGE_PRESENTS, SlotPresents, 0));
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    SkipFrameTime();
    m_State = 20;
    return S_OK;
}

HRESULT CTWork_GameMenu::WaitPresentsEnd(DWORD) {
    // The end is recognized by the task stopping, not by a result message. The top page is opened
    // from here afterwards.
    if (m_pPages[SlotPresents] != nullptr && m_pPages[SlotPresents]->IsActive()) {
        return S_OK;
    }
    return OpenPage(GAMEMENU_PAGE_TOP, 0);
}

// ---- pages

SGameMenuPageArgs CTWork_GameMenu::MakePageArgs(DWORD page, DWORD slot, DWORD argument) {
    SGameMenuPageArgs args;
    args.page = page;
    args.slot = &m_pPages[slot];
    args.parent = m_pTask;
    args.mvPrio = 0;
    args.drPrio = m_pTask->DrPrio();
    args.flags = m_Flags;
    args.context = m_Context;
    args.control = m_pControl;
    args.parentItem = m_pItem;
    args.itemId = page == GAMEMENU_PAGE_PRESENTS ? WORD(kPresentsItemId) : 0;
    args.resources = &m_Resources;
    args.party = m_pParty;
    args.argument = argument;
    args.texts = m_TextPointers;
    if (const SPageEntry* entry = FindPage(page)) {
        // With a frame priority of 100, the top page draws at 110 and the item page at 116.
        args.drPrio += entry->drawOffset;
        args.itemId = entry->itemId;
    }
    // The formation is read at the moment of opening, so the skill-set page gets the one that is
    // current then.
    if (page == GAMEMENU_PAGE_SKILL_SET) {
        args.formationIndex = m_pParty->GetCurrentFormationIndex();
        args.formation = m_pParty->GetFormation(args.formationIndex);
    }
    return args;
}

// Switches the menu to a page. The presents screen and the end only set a state, and later frames
// do the work. For an ordinary page the state, header and footer are set first and its task is
// started within this call.
HRESULT CTWork_GameMenu::OpenPage(DWORD page, DWORD argument) {
    if (page == GAMEMENU_PAGE_PRESENTS) {
        KillTask(m_pPages[SlotPresents]);
        m_pPages[SlotPresents] = nullptr;
        m_State = 19;
        m_Resources.GetHeader()->Hide();
        m_Resources.GetFooter()->Hide();
        return S_OK;
    }
    if (page == GAMEMENU_PAGE_END) {
        m_State = 5;
        return S_OK;
    }
    const SPageEntry* entry = FindPage(page);
    if (entry == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error : page %u", page);
    }
    // Set before the page starts; OpenStartPage reads it back after the call.
    m_State = entry->openingState;
    if (entry->hidesStatusPicture) {
        m_Resources.HideStatusPicture();
    }
    m_Resources.GetHeader()->SetMode((m_Flags & kWeaponHeaderFlag) != 0 ? entry->headerModeAlt
                                                                        : entry->headerMode);
    // FooterKeep matches neither branch and leaves the footer as the previous page had it.
    if (entry->footer == FooterShow) {
        m_Resources.GetFooter()->Show();
    } else if (entry->footer == FooterHide) {
        m_Resources.GetFooter()->Hide();
    }
    // An earlier instance of the same page may still sit in this slot. It is removed first,
    // because the start call receives the slot's address for the new task.
    KillTask(m_pPages[entry->slot]);
    m_pPages[entry->slot] = nullptr;
    const HRESULT hr = GetGameMenuPageStart(page)(MakePageArgs(page, entry->slot, argument));
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    SkipFrameTime();
    return S_OK;
}

// The meaning of a code depends on the sender. From the top page, 1 opens the page in value, and 2
// to 4 are translated and passed up with that value while the menu's state stays as it is. From
// other pages only 0 counts, and it leads back to the top page.
INT32 CTWork_GameMenu::OnChildResult(const SGameMenuPageResult* result) {
    DWORD slot = SlotCount;
    for (DWORD i = 0; i < SlotCount; ++i) {
        if (m_pPages[i] != nullptr && m_pPages[i] == result->child) {
            slot = i;
        }
    }
    HRESULT hr = S_OK;
    if (slot == SlotTop) {
        TaskChildResult up = {m_pTask, 0, result->value};
        switch (result->code) {
            case 1:
                hr = OpenPage(result->value, result->argument);
                break;
            case 2:
                up.code = GAMEMENU_LOAD_SLOT;
                m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<UINT_PTR>(&up));
                break;
            case 3:
                up.code = GAMEMENU_END;
                m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<UINT_PTR>(&up));
                break;
            case 4:
                up.code = GAMEMENU_TITLE;
                m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<UINT_PTR>(&up));
                break;
            default:
                break;
        }
    } else if (result->code == 0 && slot < SlotCount && FindSlot(slot) != nullptr) {
        // A menu that was started directly on the weapon page ends when that page is left, instead
        // of going to the top page.
        if (slot == SlotWeapon && m_StartPage == GAMEMENU_PAGE_WEAPON) {
            m_State = 5;
        } else {
            hr = OpenPage(GAMEMENU_PAGE_TOP, 0);
            if (SUCCEEDED(hr) && slot == SlotItem) {
                m_Resources.GetFooter()->Show();
            }
        }
    }
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        return static_cast<INT32>(hr);
    }
    return 0;
}

// ---- task procedures

CTaskResult CTWork_GameMenu::MoveProc(CTaskInfo* task) {
    CTWork_GameMenu* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Run(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        return Fatal(SRCLOC, hr);
    }
    return CTaskResult::Continue;
}

CTaskResult CTWork_GameMenu::DrawProc(CTaskInfo* task) {
    CTWork_GameMenu* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        g_Graphics.RestoreDefaultStates();
        g_Graphics.ResetTransforms();
        g_Graphics.ResetViewport();
        hr = g_Graphics.BeginScene();
        if (SUCCEEDED(hr)) {
            hr = work->Draw();
            // Once BeginScene has succeeded, EndScene runs even if drawing failed. The drawing
            // error is reported ahead of one from EndScene.
            const HRESULT end = g_Graphics.EndScene();
            hr = FAILED(hr) ? hr : end;
        }
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    return CTaskResult::Continue;
}

// Accepts only child results from a task currently held in a page slot; anything else returns 0
// and has no effect.
INT32 CTWork_GameMenu::OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT || param == 0) {
        return 0;
    }
    CTWork_GameMenu* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return 0;
    }
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    for (CTaskInfo* page : work->m_pPages) {
        if (page != nullptr && page == result->child) {
            // The cast to the longer record relies on the match above: pages send
            // SGameMenuPageResult, while another child might send only the shorter base record.
            return work->OnChildResult(static_cast<const SGameMenuPageResult*>(result));
        }
    }
    return 0;
}
