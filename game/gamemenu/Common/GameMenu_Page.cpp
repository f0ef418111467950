#include "game/gamemenu/Common/GameMenu_Page.h"

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/battlepart/TextLabel.h"
#include "game/battlepart/TweenValue.h"
#include "game/gameresults/GameResultsPresents.h"
#include "game/gamemenu/FormationList/GameMenu_FormationList.h"
#include "game/gamemenu/Item/GameMenu_Item.h"
#include "game/gamemenu/TopMenu/GameMenu_TopMenu.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon.h"
#include "game/gamemenu/status/Status.h"
#include "game/gamemenu/unitset/GameMenu_UnitSet.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

INT32 SendGameMenuPageResult(CTaskInfo* page, DWORD code, DWORD value, DWORD argument) {
    SGameMenuPageResult result;
    result.child = page;
    result.code = code;
    result.value = value;
    result.argument = argument;
    // The record lives on this stack frame, so the receiver must finish with it before the call
    // returns and must not keep the pointer.
    return page->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<UINT_PTR>(&result));
}

namespace {

// By page number; a page's own start call replaces the placeholder of its number.
GameMenuPageStartProc s_PageStarts[GAMEMENU_PAGE_PRESENTS + 1] = {
    nullptr,
    StartTopMenuPage,               // top
    StartItemPageFromMenu,          // item
    StartWeaponPageFromMenu,        // weapon
    StartStatusPageFromMenu,        // status
    StartFormationListPageFromMenu, // formation list
    StartSkillSetPageFromMenu,      // skill set
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    StartResultsPresentsPage,
};

} // namespace

// Entries 0 and 7 to 13 are empty, and a number past the table, such as GAMEMENU_PAGE_END (16),
// also gives null, so a caller has to filter such numbers before calling the result.
GameMenuPageStartProc GetGameMenuPageStart(DWORD page) {
    return page <= GAMEMENU_PAGE_PRESENTS ? s_PageStarts[page] : nullptr;
}

GameMenuPageStartProc SetGameMenuPageStart(DWORD page, GameMenuPageStartProc start) {
    // Only a number that already has a start call can be changed. Storing null empties an entry
    // for good, because the next call for that number stops here.
    if (page > GAMEMENU_PAGE_PRESENTS || s_PageStarts[page] == nullptr) {
        return nullptr;
    }
    GameMenuPageStartProc previous = s_PageStarts[page];
    s_PageStarts[page] = start;
    return previous;
}

// ---- the placeholder page

namespace {

constexpr DWORD kFadeMs = 300;
constexpr DWORD kCancelAction = 0x100;
constexpr INT32 kNumberSize = 48;
constexpr UINT kNumberCache[2] = {256, 64};

class CTWork_GameMenuStubPage : public IGameMenuPage {
public:
    enum : DWORD { Opening, Running, Leaving, Left };

    ~CTWork_GameMenuStubPage() override {
        // Either pointer is still null when the start call failed before the item was created;
        // then there is nothing to destroy.
        if (m_pItem != nullptr && m_pControl != nullptr) {
            m_pControl->DestroyItem(m_pItem);
        }
    }

    bool IsOpening() const override { return m_Phase == Opening; }

    HRESULT Activate() override {
        m_pItem->Enable(true);
        m_pItem->SetFocus(false);
        m_pControl->RequestHitTest();
        return S_OK;
    }

    void Leave() {
        // Cancel counts only while running. A second press during the fade-out would otherwise
        // send the frame a second result.
        if (m_Phase != Running) {
            return;
        }
        // The phase changes before the result goes out, because the frame handles the message
        // inside the send and already opens the next page there.
        m_Phase = Leaving;
        m_pItem->Enable(false);
        m_Fade.StartMs(kFadeMs, 255, 0, 0);
        // Leaving the top page closes the menu; every other page returns to the top page.
        if (m_Page == GAMEMENU_PAGE_TOP) {
            SendGameMenuPageResult(m_pTask, 1, GAMEMENU_PAGE_END, 0);
        } else {
            SendGameMenuPageResult(m_pTask, 0, 0, 0);
        }
    }

    // Moves the phase on when the fade has run out: Opening to Running after 300 ms, Leaving to
    // Left after another 300 ms. In between, only the fade advances.
    HRESULT Run(DWORD elapsedMs) {
        m_Fade.AdvanceMs(elapsedMs);
        if (m_Phase == Opening && !m_Fade.IsRunning()) {
            m_Phase = Running;
            // Nothing activates the presents screen: it takes the input itself.
            if (m_Page == GAMEMENU_PAGE_PRESENTS) {
                return Activate();
            }
        } else if (m_Phase == Leaving && !m_Fade.IsRunning()) {
            // Left matches neither branch above, so the task is stopped once.
            m_Phase = Left;
            StopTask(m_pTask);
        }
        return S_OK;
    }

    HRESULT Draw() {
        WCHAR text[16] = {};
        mirabu::FormatW(text, 16, u"%u", m_Page);
        // The fade value is the text's alpha: it climbs from 0 to 255 on opening and falls back to
        // 0 on leaving.
        return m_Number.Draw(380, 270, text, static_cast<INT32>(m_Fade.GetValue()), 0xFFFFFFFF);
    }

    // The user value is the work pointer handed to CreatePlainItem. A cancel press is consumed
    // here; other messages go to the default handler.
    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user) {
        if (message == GsUIF::FM_INPUT &&
            (static_cast<const GsUIF::SInputRecord*>(parameter)->pressed & kCancelAction) != 0) {
            reinterpret_cast<CTWork_GameMenuStubPage*>(user)->Leave();
            return 0;
        }
        return GsUIF::DefaultItemProc(item, message, parameter, user);
    }

    CTaskInfo* m_pTask = nullptr;
    DWORD m_Page = 0;
    DWORD m_Phase = Opening;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pItem = nullptr;
    CTweenValue m_Fade;
    CTextLabel m_Number;
};

CTaskWorkAlloc<CTWork_GameMenuStubPage> s_StubAlloc;

} // namespace

// Builds the task, its work, the number label and the widget item in that order. Each failure
// after CreateTask deletes the task before returning, so the caller gets either a joined page or
// an error.
HRESULT StartGameMenuStubPage(const SGameMenuPageArgs& args) {
    if (args.parent == nullptr || args.control == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* task = CreateTask(SRCLOC, args.slot, u"");
    if (task == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    auto* work = static_cast<CTWork_GameMenuStubPage*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_StubAlloc, &typeid(CTWork_GameMenuStubPage)));
    if (work == nullptr) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    work->m_pTask = task;
    work->m_Page = args.page;
    work->m_pControl = args.control;
    HRESULT hr = work->m_Number.Create(&g_Graphics, 2, kNumberCache);
    if (SUCCEEDED(hr)) {
        work->m_Number.GetFormat()->size = kNumberSize;
        hr = GsUIF::CreatePlainItem(&work->m_pItem, args.control, args.parentItem, args.itemId,
                                    reinterpret_cast<UINT_PTR>(work), 0,
                                    &CTWork_GameMenuStubPage::ItemProc,
                                    reinterpret_cast<UINT_PTR>(work), GsUIF::ITEM_FOCUSABLE);
    }
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // The item stays disabled until Activate, which the frame calls after the opening fade and
    // after other pages have gone.
    work->m_pItem->Enable(false);
    work->m_Fade.StartMs(kFadeMs, 0, 255, 0);
    task->MvPrio() = args.mvPrio;
    task->DrPrio() = args.drPrio;
    task->SetMoveProc(GameMenuPageMoveProc<CTWork_GameMenuStubPage>, nullptr);
    task->SetDrawProc(GameMenuPageDrawProc<CTWork_GameMenuStubPage>, nullptr);
    task->Show();
    // Joining the parent comes last, when the item, fade, priorities and procs are all set.
    if (!AddTask(args.parent, task, 0)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
