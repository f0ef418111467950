// Opening the menu over a running screen: the refusals, the backdrop and thumbnail capture, the
// caller standing still, the results a top page hands back, and the frame's page states.
#include <typeinfo>

#include "common/savecontrol/SaveDataChunk.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon.h"
#include "tests/game/gamemenu/GameMenuTestSupport.h"

namespace {

using menutest::GameMenuTest;
using menutest::kActionCancel;

// A page that opens at once, records what its start call got, and sends the result it is told.
struct SDoublePage {
    // Counts calls of StartDoublePage, whichever page it stands for. Tests compare it before and
    // after a step to see whether a page was opened again.
    int starts = 0;
    SGameMenuPageArgs args;
    bool opening = false;
    int activations = 0;
    // One-shot request: DoubleMove clears it when it sends the three fields below, so a test sets
    // it again for another result.
    bool send = false;
    DWORD code = 0;
    DWORD value = 0;
    DWORD argument = 0;
};
// Shared by the test, the start function and the page task, so a test can steer a page and read
// what it was given without reaching into its task. It outlives a single test and has to be reset.
SDoublePage s_Double;

// Keeps no state of its own and answers from s_Double. Activate only counts, which lets tests
// check that the frame activated the page exactly once.
class CTWork_DoublePage : public IGameMenuPage {
public:
    bool IsOpening() const override { return s_Double.opening; }
    HRESULT Activate() override {
        ++s_Double.activations;
        return S_OK;
    }
};
CTaskWorkAlloc<CTWork_DoublePage> s_DoubleAlloc;

CTaskResult DoubleMove(CTaskInfo* task) {
    if (s_Double.send) {
        // Cleared before the result goes out, so that it is sent once and not again on the next
        // frame.
        s_Double.send = false;
        SendGameMenuPageResult(task, s_Double.code, s_Double.value, s_Double.argument);
    }
    // The task goes on moving even after it has sent a result. A test that needs the page gone has
    // to stop the task itself, which is how the waiting states of the frame are checked.
    return CTaskResult::Continue;
}

// Stands in for a real page start: it notes the arguments, builds a task in the slot the frame
// named, takes over the priorities it was handed and hangs the task under the given parent. If the
// task cannot be added, the caller gets E_FAIL.
HRESULT StartDoublePage(const SGameMenuPageArgs& args) {
    ++s_Double.starts;
    s_Double.args = args;
    CTaskInfo* task = CreateTask(SRCLOC, args.slot, u"");
    AttachTaskWork(task, DeleteTaskWorkProc, &s_DoubleAlloc, &typeid(CTWork_DoublePage));
    task->MvPrio() = args.mvPrio;
    task->DrPrio() = args.drPrio;
    task->SetMoveProc(DoubleMove, nullptr);
    task->Show();
    return AddTask(args.parent, task, 0) ? S_OK : E_FAIL;
}

class GameMenuEntryTest : public GameMenuTest {
protected:
    void SetUp() override {
        GameMenuTest::SetUp();
        // Starts each test from a fresh double, since counts and a pending send would otherwise
        // carry over from the test before.
        s_Double = SDoublePage{};
        // The call returns the start function it replaces. That one is kept for TearDown, and for
        // the test that wants the real top page.
        m_previousTop = SetGameMenuPageStart(GAMEMENU_PAGE_TOP, StartDoublePage);
    }
    void TearDown() override {
        // The start functions are kept outside the fixture, so the double has to be taken out
        // again or later tests would open it too.
        SetGameMenuPageStart(GAMEMENU_PAGE_TOP, m_previousTop);
        GameMenuTest::TearDown();
    }
    GameMenuPageStartProc m_previousTop = nullptr;
};

TEST_F(GameMenuEntryTest, RefusesMissingRecordsAndASecondInterruptLeavingTheRecordAlone) {
    Frame();
    EXPECT_EQ(OpenGameMenu(nullptr, m_caller, nullptr), E_INVALIDARG);
    // Differs from an accepted record only in the missing result, so the refusal can come from
    // nothing else.
    GameMenuOpenParam noResult = Param();
    noResult.result = nullptr;
    EXPECT_EQ(OpenGameMenu(nullptr, m_caller, &noResult), E_INVALIDARG);
    EXPECT_EQ(m_controller.GetPendingInterruptTask(), nullptr);

    // The menu opened here waits as the controller's interrupt task. As long as it does, the
    // second call below is turned down with a code of its own instead of E_INVALIDARG.
    ASSERT_EQ(Open(Param()), S_OK);
    CTaskInfo* pending = m_controller.GetPendingInterruptTask();
    ASSERT_NE(pending, nullptr);
    // Given values other than zero because an accepted call clears the result. 9, 5 and 6 still
    // standing afterwards shows that the refusal came before any write.
    GameMenuResult other;
    other.flag = 9;
    other.code = 5;
    other.value = 6;
    GameMenuOpenParam second = Param();
    second.result = &other;
    CTaskInfo* slot = nullptr;
    EXPECT_EQ(OpenGameMenu(&slot, m_caller, &second), static_cast<HRESULT>(0x80040200));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(m_controller.GetPendingInterruptTask(), pending);
    EXPECT_EQ(other.flag, 9);
    EXPECT_EQ(other.code, 5u);
    EXPECT_EQ(other.value, 6u);
}

TEST_F(GameMenuEntryTest, CapturesAThumbnailOnlyWhenAskedAndHidesTheCaptureFlagFromPages) {
    const struct {
        DWORD flags;
        bool captured;
        DWORD pageFlags;
    } cases[] = {{0x103, true, 0x3}, {0x1, false, 0x1}, {0x101, false, 0x101}};
    // 0x100 alone does not capture: 0x101 takes no thumbnail and reaches the page unchanged. With
    // 0x2 set as well, 0x103 captures and the page sees 0x103 - 0x100 = 0x3.
    for (const auto& c : cases) {
        // Drops the surface of the case before, so that one found after Open was captured by this
        // call.
        g_ThumbnailCapture.Release();
        s_Double = SDoublePage{};
        ASSERT_EQ(Open(Param(c.flags)), S_OK);
        EXPECT_EQ(g_ThumbnailCapture.GetSurface() != nullptr, c.captured) << c.flags;
        ASSERT_TRUE(RunUntilState(8)) << c.flags;
        EXPECT_EQ(s_Double.args.flags, c.pageFlags);
        EXPECT_EQ(s_Double.activations, 1);
        // Code 1 carries a page to go to, and GAMEMENU_PAGE_END as that page closes the menu. The
        // caller has to be running again before the next case can open another one.
        s_Double.code = 1;
        s_Double.value = GAMEMENU_PAGE_END;
        s_Double.send = true;
        ASSERT_TRUE(RunUntilCallerResumes()) << c.flags;
    }
}

TEST_F(GameMenuEntryTest, TheCallerStandsStillAndAClosedMenuLeavesZeros) {
    Frame();
    // Stale values in the record: the code has to be zero right after Open, and all three fields
    // once the menu has closed.
    m_result.flag = 1;
    m_result.code = 3;
    m_result.value = 4;
    ASSERT_EQ(Open(Param()), S_OK);
    EXPECT_EQ(m_result.code, 0u);
    // The caller's tree stops from the frame after the call.
    Frame();
    // Taken after the extra frame, as the caller may still move in the frame of the call. From
    // here on the count must not change, however long the menu runs.
    const int moves = menutest::s_CallerMoves;
    ASSERT_TRUE(RunUntilState(8));
    Frames(10);
    EXPECT_EQ(menutest::s_CallerMoves, moves);
    // The page and the menu's item hang under the caller's item.
    EXPECT_EQ(s_Double.args.parentItem, Menu()->GetItem());
    EXPECT_EQ(Menu()->GetItem()->GetId(), menutest::kMenuItemId);
    EXPECT_EQ(s_Double.args.drPrio, 20u);
    s_Double.code = 1;
    s_Double.value = GAMEMENU_PAGE_END;
    s_Double.send = true;
    ASSERT_TRUE(RunUntilCallerResumes());
    EXPECT_EQ(m_result.flag, 0);
    EXPECT_EQ(m_result.code, 0u);
    EXPECT_EQ(m_result.value, 0u);
    EXPECT_EQ(m_controller.GetPendingInterruptTask(), nullptr);
}

TEST_F(GameMenuEntryTest, TopPageResultsReachTheCallersRecord) {
    const struct {
        DWORD code;
        DWORD value;
        DWORD result;
        DWORD resultValue;
    } cases[] = {{2, 7, GAMEMENU_LOAD_SLOT, 7}, {3, 7, GAMEMENU_END, 0}, {4, 7, GAMEMENU_TITLE, 0}};
    // Code 2 passes its value on, so 7 arrives as the slot. Codes 3 and 4 are sent with the same 7
    // to show that it is dropped and the caller reads 0.
    for (const auto& c : cases) {
        s_Double = SDoublePage{};
        ASSERT_EQ(Open(Param()), S_OK);
        ASSERT_TRUE(RunUntilState(8));
        s_Double.code = c.code;
        s_Double.value = c.value;
        s_Double.send = true;
        ASSERT_TRUE(RunUntilCallerResumes()) << c.code;
        EXPECT_EQ(m_result.code, c.result) << c.code;
        EXPECT_EQ(m_result.value, c.resultValue) << c.code;
    }
}

TEST_F(GameMenuEntryTest, TheTopPageClosesTheMenuOnCancel) {
    // Puts the real top page back in place of the double from SetUp, since the double does not
    // react to cancel.
    SetGameMenuPageStart(GAMEMENU_PAGE_TOP, m_previousTop);
    ASSERT_EQ(Open(Param()), S_OK);
    ASSERT_TRUE(RunUntilState(8));
    EXPECT_EQ(Menu()->GetResources()->GetHeader()->GetMode(), 1u);
    EXPECT_TRUE(Menu()->GetResources()->GetFooter()->IsShown());
    Frame(kActionCancel);
    ASSERT_TRUE(RunUntilCallerResumes());
    EXPECT_EQ(m_result.code, GAMEMENU_CLOSED);
}

// ---- the frame's pages

TEST_F(GameMenuEntryTest, StartPageThreeOpensTheWeaponPageAndLeavingItEndsTheMenu) {
    // The crafting mode's opening message closes at once.
    struct SQuietDialogs {
        // Installs the quiet services and keeps the former ones. The destructor puts them back,
        // also when a failed ASSERT leaves the test early. The replacement message returns S_OK
        // without making a task, so there is no message to answer.
        SWeaponPageServices saved = SetWeaponPageServices(
            {StartQueryDialogVx, [](CTaskInfo**, CTaskInfo*, DWORD, DWORD, BYTE*, const WCHAR*,
                                    DWORD, DWORD, DWORD) { return S_OK; }});
        ~SQuietDialogs() { SetWeaponPageServices(saved); }
    } quiet;
    ASSERT_EQ(Open(Param(0x5, GAMEMENU_PAGE_WEAPON)), S_OK);
    ASSERT_TRUE(RunUntilState(18));
    EXPECT_EQ(s_Double.starts, 0);
    EXPECT_NE(Menu()->GetPageTask(CTWork_GameMenu::SlotWeapon), nullptr);
    // Flag 0x4: the weapon page's other header.
    EXPECT_EQ(Menu()->GetResources()->GetHeader()->GetMode(), 7u);
    Frame(kActionCancel);
    ASSERT_TRUE(RunUntilCallerResumes());
    // Leaving the weapon page as start page ends the menu without passing through the top page:
    // the double, which still stands for the top page, was never started.
    EXPECT_EQ(s_Double.starts, 0);
    EXPECT_EQ(m_result.code, GAMEMENU_CLOSED);
}

TEST_F(GameMenuEntryTest, EveryPageOpensAsTheStartPageAndLeavesToTheTopPage) {
    const struct {
        DWORD page;
        DWORD slot;
        DWORD running; // the frame's state while the page runs
        DWORD header;
        bool footer;
    } cases[] = {{GAMEMENU_PAGE_ITEM, CTWork_GameMenu::SlotItem, 10, 2, false},
                 {GAMEMENU_PAGE_STATUS, CTWork_GameMenu::SlotStatus, 12, 3, true},
                 {GAMEMENU_PAGE_FORMATION_LIST, CTWork_GameMenu::SlotFormationList, 14, 5, true},
                 {GAMEMENU_PAGE_SKILL_SET, CTWork_GameMenu::SlotSkillSet, 16, 6, true}};
    for (const auto& c : cases) {
        // The fixture has already put the double in the top page's place, so both the start page
        // and the top page after it report to s_Double.
        const GameMenuPageStartProc previous = SetGameMenuPageStart(c.page, StartDoublePage);
        s_Double = SDoublePage{};
        ASSERT_EQ(Open(Param(0x1, c.page)), S_OK);
        ASSERT_TRUE(RunUntilState(c.running)) << c.page;
        EXPECT_EQ(s_Double.starts, 1) << c.page;
        EXPECT_EQ(s_Double.args.page, c.page);
        EXPECT_EQ(s_Double.activations, 1) << c.page;
        Frames(30); // the footer's fade
        EXPECT_EQ(Menu()->GetResources()->GetHeader()->GetMode(), c.header) << c.page;
        EXPECT_EQ(Menu()->GetResources()->GetFooter()->IsShown(), c.footer) << c.page;
        // Leaving the start page shows the top page.
        s_Double.code = 0;
        s_Double.send = true;
        // DoubleMove sends the result when it moves, so this frame has to run before the task is
        // stopped. Stopped first, the page would never have sent anything.
        Frame();
        StopTask(Menu()->GetPageTask(c.slot));
        ASSERT_TRUE(RunUntilState(8)) << c.page;
        // The double was started a second time, and its arguments now name the top page.
        EXPECT_EQ(s_Double.args.page, DWORD(GAMEMENU_PAGE_TOP));
        SetGameMenuPageStart(c.page, previous);
        s_Double.code = 1;
        s_Double.value = GAMEMENU_PAGE_END;
        s_Double.send = true;
        ASSERT_TRUE(RunUntilCallerResumes()) << c.page;
        EXPECT_EQ(m_result.code, DWORD(GAMEMENU_CLOSED));
    }
}

TEST_F(GameMenuEntryTest, RefusesStartPagesThatAreNoPage) {
    CTaskInfo* parent = m_caller;
    // Calls StartGameMenuTask directly with the other fields filled in, so the start page is the
    // one thing left to refuse. The slot must stay null, as no task was made.
    for (DWORD page : {7u, 13u, 15u, 17u}) {
        GameMenuParam param;
        param.startPage = page;
        param.control = &m_router;
        param.party = &m_party;
        param.result = &m_result;
        CTaskInfo* slot = nullptr;
        EXPECT_EQ(StartGameMenuTask(&slot, parent, 0, 10, &param), E_INVALIDARG) << page;
        EXPECT_EQ(slot, nullptr);
    }
}

TEST_F(GameMenuEntryTest, OpenPageRefusesUnknownPagesAndWaitsForAClosingPage) {
    // The party is empty: the placeholder stands in for the status page.
    const GameMenuPageStartProc status =
        SetGameMenuPageStart(GAMEMENU_PAGE_STATUS, StartGameMenuStubPage);
    ASSERT_EQ(Open(Param()), S_OK);
    ASSERT_TRUE(RunUntilState(8));
    CTWork_GameMenu* menu = Menu();
    EXPECT_EQ(menu->OpenPage(7, 0), E_INVALIDARG);
    EXPECT_EQ(menu->GetState(), 8u);

    // The status page's stub opens while the top page still moves: the frame waits in 11.
    ASSERT_EQ(menu->OpenPage(GAMEMENU_PAGE_STATUS, 2), S_OK);
    // The double does not end by itself, so the frame stays in 11 for as long as the test likes.
    // Stopping its task lets the next frame move on to 12.
    Frames(30);
    EXPECT_EQ(menu->GetState(), 11u);
    StopTask(menu->GetPageTask(CTWork_GameMenu::SlotTop));
    Frame();
    EXPECT_EQ(menu->GetState(), 12u);
    // Leaving the status page returns to the top page.
    const int starts = s_Double.starts;
    Frame(kActionCancel);
    ASSERT_TRUE(RunUntilState(8));
    EXPECT_EQ(s_Double.starts, starts + 1);
    SetGameMenuPageStart(GAMEMENU_PAGE_STATUS, status);
}

TEST_F(GameMenuEntryTest, ThePresentsScreenEndsInTheTopPage) {
    // The presents screen's pictures.
    using BuildSet = bool (*)(std::string*, std::string*);
    const std::pair<const char*, BuildSet> sets[] = {
        {"GRPresents.kav", wndkit::BuildPresentsSet},
        {"GRPresentsMosaic.kav", wndkit::BuildPresentsMosaicSet}};
    for (const auto& [name, build] : sets) {
        std::string kav;
        std::string error;
        ASSERT_TRUE(build(&kav, &error)) << error;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the menu opens and looks for it.
        std::ofstream(m_Root / "gd" / name, std::ios::binary) << kav;
    }
    ASSERT_EQ(Open(Param()), S_OK);
    ASSERT_TRUE(RunUntilState(8));
    // The same code 1 that closes the menu with GAMEMENU_PAGE_END opens another page when the
    // value names one.
    s_Double.code = 1;
    s_Double.value = GAMEMENU_PAGE_PRESENTS;
    s_Double.send = true;
    Frame();
    CTWork_GameMenu* menu = Menu();
    EXPECT_EQ(menu->GetState(), 19u);
    EXPECT_EQ(menu->GetResources()->GetHeader()->GetState(), 5u);
    // The top page still moves: the presents screen waits for it.
    Frames(5);
    EXPECT_EQ(menu->GetState(), 19u);
    StopTask(menu->GetPageTask(CTWork_GameMenu::SlotTop));
    ASSERT_TRUE(RunUntilState(20));
    CTaskInfo* presents = menu->GetPageTask(CTWork_GameMenu::SlotPresents);
    ASSERT_NE(presents, nullptr);
    const int starts = s_Double.starts;
    Frames(30);
    Frame(kActionCancel);
    ASSERT_TRUE(RunUntilState(8));
    EXPECT_EQ(s_Double.starts, starts + 1);
}

TEST_F(GameMenuEntryTest, AFailingRoomLoadEndsWithTheFatalReport) {
    std::filesystem::remove(m_Root / "gd" / "イメージBG01.vgs");
    CVGSKVScene scene;
    // Loads the scene directly to learn which error the missing picture gives. The menu has to end
    // with that same code, so it is not written out here.
    const HRESULT missing = scene.Load(kGameMenuArchive, kGameMenuBgScene, false, false);
    ASSERT_TRUE(FAILED(missing));
    ASSERT_EQ(Open(Param()), S_OK);
    // Stops as soon as the error is reported, and after five runs at the latest, so a menu that
    // never reports fails the test instead of hanging it.
    for (int i = 0; i < 5 && !HasExitError(); ++i) {
        m_controller.Run();
    }
    EXPECT_TRUE(HasExitError());
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(missing));
}

} // namespace
