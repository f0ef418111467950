// The menu's top page, status page and item page over a party of five, driven by the widget
// notifications and the frame's actions as the player gives them.
#include <gtest/gtest.h>

#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/gamemenu/Item/GameMenu_Item.h"
#include "game/gamemenu/TopMenu/GameMenu_TopMenu.h"
#include "game/gamemenu/TopMenu/GameMenu_TopMenu_Work.h"
#include "game/gamemenu/status/StatusWork.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/game/gamemenu/PartyPagesTestSupport.h"

namespace {

using menutest::PartyPagesTest;
using Top = CTWork_GmTopMenu;
using mirabu::CD3DRecorder;
using mirabu::ED3DCall;
using mirabu::SD3DCall;

// Both this bit and the next one step back to the previous member on the status page.
constexpr DWORD kLeft = 0x20;
constexpr DWORD kPreviousPage = 0x400;

// Swaps the page's question and save services for fakes that answer at once, so a test chooses the
// player's answer and the save's result beforehand and reads afterwards what was asked and saved.
class TopMenuTest : public PartyPagesTest {
protected:
    void SetUp() override {
        PartyPagesTest::SetUp();
        // The call returns the services that were in place; TearDown puts them back, because they
        // are shared by the whole program.
        m_Services = SetTopMenuServices({FakeQuery, FakeSave});
        s_Answer = 0;
        s_Saved.clear();
        s_SaveResult = S_OK;
    }
    void TearDown() override {
        SetTopMenuServices(m_Services);
        PartyPagesTest::TearDown();
    }
    // Answers inside the call: it writes the prepared answer to the result and starts no task,
    // leaving the task pointer untouched.
    static HRESULT FakeQuery(CTaskInfo**, CTaskInfo*, DWORD, DWORD, DWORD* result, BYTE*,
                             SQueryRecord record) {
        s_Question = record.message;
        *result = s_Answer;
        return S_OK;
    }
    // Writes no file. It notes the slot, so a test can tell both where and how often the page
    // saved.
    static HRESULT FakeSave(const WCHAR*, const WCHAR*, DWORD slot) {
        s_Saved.push_back(slot);
        return s_SaveResult;
    }
    // Opens the menu and runs until the top page takes input.
    Top* OpenTop(GameMenuOpenParam param) {
        EXPECT_EQ(Open(param), S_OK);
        Top* top = nullptr;
        // Both conditions count, since a page can be in its running state or locked independently
        // of each other, and the tests send decisions right after this returns.
        const bool ready = RunUntil([&] {
            top = Page<Top>(CTWork_GameMenu::SlotTop);
            return top != nullptr && top->GetState() == Top::StateRunning &&
                   !top->GetItem()->IsLocked();
        });
        EXPECT_TRUE(ready) << LogText();
        // A page that never got ready is returned as null, so the caller's assertion stops the
        // test.
        return ready ? top : nullptr;
    }
    // Delivers the notification directly, without a frame. The tests rely on this when they check
    // the page's fields on the next line.
    void Decide(Top* top, WORD id) { Notify(top->GetItem(), id, GsUIF::NOTIFY_DECIDE); }

    STopMenuServices m_Services{};
    // Static because the services are plain functions and cannot reach the fixture object. SetUp
    // therefore has to reset what an earlier test left.
    static inline DWORD s_Answer = 0;
    static inline std::u16string s_Question;
    static inline std::vector<DWORD> s_Saved;
    static inline HRESULT s_SaveResult = S_OK;
};

// One key has two meanings: while a plate or a placement is marked, cancel only removes the mark,
// and the menu closes on a cancel with nothing marked.
TEST_F(TopMenuTest, CancelClearsAPendingSwapElseClosesTheMenu) {
    Place({0, 1, 2, 3, 4});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    Decide(top, Top::IdFirstPlate + 1);
    // The source is the plate's index, the id less IdFirstPlate, and -1 means that none is marked.
    EXPECT_EQ(top->GetOrderSource(), 1);
    Frame(menutest::kActionCancel);
    EXPECT_EQ(top->GetOrderSource(), -1);
    EXPECT_EQ(top->GetState(), Top::StateRunning);
    Decide(top, Top::IdFirstPlacement + 2);
    EXPECT_EQ(top->GetPlacementSource(), 2);
    Frame(menutest::kActionCancel);
    EXPECT_EQ(top->GetPlacementSource(), -1);
    Frame(menutest::kActionCancel);
    ASSERT_TRUE(RunUntilCallerResumes()) << LogText();
    EXPECT_EQ(m_result.code, DWORD(GAMEMENU_CLOSED));
}

// Plates count formation slots, empty ones included, not members: with the order -1, 4 the member
// stands on plate 1, and its status page must show m_Chars[4].
TEST_F(TopMenuTest, APlatePickedTwiceOpensThatMembersStatus) {
    const struct {
        std::vector<int> order;
        WORD plate;
        int shown;
    } cases[] = {
        {{0, 1, 2, 3, 4}, 2, 2},
        {{0, -1, 2, 3}, 2, 2}, // an empty slot before it
        {{-1, 4}, 1, 4},
    };
    // Each case closes the menu completely before the next one places a new party.
    for (const auto& c : cases) {
        Place(c.order);
        Top* top = OpenTop(Param());
        ASSERT_NE(top, nullptr);
        Decide(top, WORD(Top::IdFirstPlate + c.plate));
        Decide(top, WORD(Top::IdFirstPlate + c.plate));
        CTWork_Status* status = nullptr;
        ASSERT_TRUE(RunUntil([&] {
            status = Page<CTWork_Status>(CTWork_GameMenu::SlotStatus);
            return status != nullptr && status->GetState() == CTWork_Status::StateRunning;
        })) << LogText();
        EXPECT_EQ(status->GetMember(), &m_Chars[c.shown]) << c.plate;
        // This cancel leaves the status page for the top page. The next one may be sent only when
        // the top page runs again, and it closes the menu.
        Frame(menutest::kActionCancel);
        ASSERT_TRUE(RunUntil([&] {
            return Page<Top>(CTWork_GameMenu::SlotTop) != nullptr &&
                   Page<Top>(CTWork_GameMenu::SlotTop)->GetState() == Top::StateRunning;
        }));
        Frame(menutest::kActionCancel);
        ASSERT_TRUE(RunUntilCallerResumes()) << LogText();
    }
}

TEST_F(TopMenuTest, TwoPlatesSwapAndTheChainArrowsFollow) {
    Place({0, 1, 2, 3, 4}); // chain bits 1, 4, 8, 0, 1
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->GetComboLine(1).IsActive());
    EXPECT_TRUE(top->GetComboLine(2).IsActive());
    EXPECT_FALSE(top->GetComboLine(3).IsActive());
    Decide(top, Top::IdFirstPlate + 1);
    Decide(top, Top::IdFirstPlate + 3);
    // The swap is made in the party itself, not just on the plates.
    EXPECT_EQ(m_party.GetMember(1), &m_Chars[3]);
    EXPECT_EQ(m_party.GetMember(3), &m_Chars[1]);
    EXPECT_EQ(top->GetOrderSource(), -1);
    // With members 1 and 3 exchanged the chain bits read 1, 0, 8, 4, 1 from front to back, and no
    // arrow is left.
    for (DWORD i = 0; i < 5; ++i) {
        EXPECT_FALSE(top->GetComboLine(i).IsActive()) << i;
    }
    EXPECT_EQ(top->GetPlate(1).GetCharacter(), &m_Chars[3]);
}

// The same empty placement picked twice just drops the mark; there is no member whose page could
// open.
TEST_F(TopMenuTest, PlacementsSwapAndAnEmptyOnePickedTwiceLeavesNothing) {
    Place({0, 1});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    Decide(top, Top::IdFirstPlacement + 5);
    Decide(top, Top::IdFirstPlacement + 5);
    EXPECT_EQ(top->GetPlacementSource(), -1);
    EXPECT_EQ(top->GetState(), Top::StateRunning);
    Decide(top, Top::IdFirstPlacement + 0);
    // Placement 4 is empty, so the swap amounts to a move: member 0 now stands at 4 and placement
    // 0 is free.
    Decide(top, Top::IdFirstPlacement + 4);
    EXPECT_EQ(m_party.GetFormation(0)->FindSlotByPosition(4)->member, &m_Chars[0]);
    EXPECT_TRUE(top->GetFormationPanel().IsPositionOccupied(4));
    EXPECT_FALSE(top->GetFormationPanel().IsPositionOccupied(0));
}

// The variable is set before the menu opens. Command 1 is then hidden, and a search to the right
// from command 0 must land on command 2, so that the keys never stop on a button that can't be
// seen.
TEST_F(TopMenuTest, TheWeaponRestrictionTakesTheButtonOutOfTheKeyRing) {
    ASSERT_EQ(CreateGlobalScenarioVariables(1), S_OK);
    ASSERT_EQ(RegisterGlobalScenarioVariable(u"bWeaponDisable", 0), S_OK);
    *FindGlobalScenarioVariable(u"bWeaponDisable") = 1;
    Place({0, 1});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->GetCommand(1)->IsHidden());
    GsUIF::CItem* items = top->GetItem();
    ASSERT_TRUE(items->FindChildById(0)->SetFocus(false));
    EXPECT_EQ(items->FindChildById(0)->FindNavigationTarget(
                  GsUIF::FIND_RIGHT | GsUIF::FIND_ENABLED | GsUIF::FIND_FOCUSABLE),
              items->FindChildById(2));
}

// In mode 2, button 8 asks before it suspends. Refusing must leave no trace but the focus on the
// button; agreeing saves once and closes the menu with the title code.
TEST_F(TopMenuTest, TheDungeonsSuspendAsksSavesAndEnds) {
    Place({0, 1});
    GameMenuOpenParam param = Param();
    param.mode = 0x2;
    Top* top = OpenTop(param);
    ASSERT_NE(top, nullptr);
    s_Answer = 2; // "キャンセル"
    Decide(top, 8);
    // The answer is already there when the question is asked, so two frames are enough for the
    // page to take input again.
    Frames(2);
    EXPECT_EQ(s_Question, u"ゲームを中断保存してタイトル画面に戻ります。\nよろしいですか？");
    EXPECT_EQ(top->GetState(), Top::StateRunning);
    EXPECT_TRUE(s_Saved.empty());
    EXPECT_TRUE(top->GetItem()->FindChildById(8)->HasFocus());
    s_Answer = 1; // "はい"
    Decide(top, 8);
    ASSERT_TRUE(RunUntilCallerResumes()) << LogText();
    // Compares the whole list, so a second save or one to another slot would fail too.
    EXPECT_EQ(s_Saved, std::vector<DWORD>{Top::kSuspendSlot});
    EXPECT_EQ(m_result.code, DWORD(GAMEMENU_TITLE));
}

// S_FALSE passes the SUCCEEDED test, so the page has to tell it from S_OK to notice that nothing
// was saved. It must then unlock and stay open.
TEST_F(TopMenuTest, AFailedSuspendSaveReturnsToInput) {
    Place({0});
    GameMenuOpenParam param = Param();
    param.mode = 0x2;
    Top* top = OpenTop(param);
    ASSERT_NE(top, nullptr);
    s_Answer = 1;
    s_SaveResult = S_FALSE;
    Decide(top, 8);
    Frames(2);
    EXPECT_EQ(top->GetState(), Top::StateRunning);
    EXPECT_FALSE(top->GetItem()->IsLocked());
}

TEST_F(TopMenuTest, TheWindowButtonPostsTheSwitchAndFollowsTheModeAfterAReset) {
    // Passes the device's lost and reset events to the task controller, as the resets below need.
    // The destructor takes the callbacks off again even when an assertion leaves the test early.
    struct SResetRoute {
        SResetRoute() {
            g_Graphics.SetDeviceCallbacks(
                [](CGraphics*, DWORD) { return g_pTaskController->OnDeviceLost(); },
                [](CGraphics*, DWORD) { return g_pTaskController->OnDeviceReset(); }, 0);
        }
        ~SResetRoute() { g_Graphics.SetDeviceCallbacks(nullptr, nullptr, 0); }
    } route;
    Place({0});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    MSG msg{};
    // Clears WM_APP messages posted earlier. Of the two checks after the decision, the first then
    // finds the button's message and the second shows that there was only one.
    while (PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE)) {
    }
    Decide(top, 6);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    // The device's mode after each reset: the button's pieces and help follow it.
    const struct {
        // The button offers the mode the device is not in: in a window its help speaks of full
        // screen. Only the source column changes with the mode, 286 or 191; the rows stay 771 for
        // normal and 799 for highlight.
        DWORD mode;
        INT32 normal;
        INT32 highlight;
        const char16_t* help;
    } modes[] = {{GRAPHICS_SCREEN_WINDOW, 286, 286, u"ゲーム画面を全画面表示に変更します。"},
                 {GRAPHICS_SCREEN_FULL, 191, 191, u"ゲーム画面をウィンドウ表示に変更します。"},
                 {GRAPHICS_SCREEN_WINDOW, 286, 286, u"ゲーム画面を全画面表示に変更します。"}};
    for (const auto& m : modes) {
        // A row whose mode the device already has is checked without a reset, which covers the
        // button as the page first built it.
        if (m.mode != g_Graphics.GetScreenMode()) {
            ASSERT_EQ(g_Graphics.ResetDevice(m.mode, true), S_OK) << m.mode;
            Frame();
        }
        const CGsMenuButton* button = top->GetCommand(6);
        EXPECT_EQ(button->GetName(), m.help) << m.mode;
        EXPECT_EQ(button->GetNormal().sx, m.normal) << m.mode;
        EXPECT_EQ(button->GetNormal().sy, 771) << m.mode;
        EXPECT_EQ(button->GetHighlight().sx, m.highlight) << m.mode;
        EXPECT_EQ(button->GetHighlight().sy, 799) << m.mode;
    }
}

// The page stays locked from the request until the help image has gone, so that the cancel closing
// the image does not also act on the page.
TEST_F(TopMenuTest, TheHelpRequestShowsTheHelpImageUntilCancel) {
    Place({0});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    // No button of the page carries the request: an item of the page sends it.
    GsUIF::SItemDesc desc{};
    desc.id = Top::IdHelp;
    GsUIF::CItem* help = nullptr;
    ASSERT_EQ(m_router.CreateItem(&help, top->GetItem(), GsUIF::FORMCLASS_BUTTON, &desc, nullptr),
              S_OK);
    Decide(top, Top::IdHelp);
    EXPECT_TRUE(top->GetItem()->IsLocked());
    CGameMenu_HelpImage* image = Menu()->GetResources()->GetHelpImage();
    // Twenty frames are 320 ms, time for the image to appear here and to disappear again further
    // down.
    Frames(20);
    EXPECT_TRUE(image->IsShown());
    EXPECT_NE(top->GetState(), Top::StateRunning);
    EXPECT_TRUE(top->GetItem()->IsLocked());
    Frame(menutest::kActionCancel);
    Frames(20);
    EXPECT_FALSE(image->IsShown());
    EXPECT_EQ(top->GetState(), Top::StateRunning);
    EXPECT_FALSE(top->GetItem()->IsLocked());
    // The cancel that closed the help left the menu open.
    EXPECT_NE(Menu(), nullptr);
}

TEST_F(TopMenuTest, TheQuitButtonAsksTheQuitQuery) {
    // A static can be used by the lambda without a capture. It is set to zero on each run, since
    // its initial value applies only once per program.
    static int s_Asked = 0;
    s_Asked = 0;
    m_controller.SetQuitQueryFactory([](CTaskInfo**, DWORD*) {
        ++s_Asked;
        return S_OK;
    });
    Place({0});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    // The factory reports success but creates no task, so the page has nothing to wait for and
    // must be unlocked again two frames later.
    Decide(top, 9);
    Frames(2);
    EXPECT_EQ(s_Asked, 1);
    EXPECT_EQ(top->GetState(), Top::StateRunning);
    EXPECT_FALSE(top->GetItem()->IsLocked());
    m_controller.SetQuitQueryFactory(nullptr);
}

// The member plates draw from the menu's common picture: the page's own picture carries the
// formation panel, its portraits and the commands where the plates' faces and names would be.
TEST_F(TopMenuTest, ThePlatesDrawFromTheCommonPicture) {
    Place({0, 1, 2});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    CVTexture* common = Menu()->GetResources()->GetCommonTexture(0);
    ASSERT_NE(common, nullptr);
    // All five plates are checked, including 3 and 4, which have no member.
    for (DWORD i = 0; i < 5; ++i) {
        EXPECT_EQ(top->GetPlate(i).GetTexture(), common) << i;
    }
}

// The back-to-title question belongs to the system-function task started under the page: it
// must draw over the page's plates and formation panel.
TEST_F(TopMenuTest, TheBackToTitleQuestionDrawsOverThePage) {
    Place({0, 1});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    Decide(top, 4);
    // Read without a frame in between: the decision itself starts the task.
    CTaskInfo* function = top->GetSystemFunctionTask();
    ASSERT_NE(function, nullptr) << LogText();
    CTaskInfo* page = Menu()->GetPageTask(CTWork_GameMenu::SlotTop);
    ASSERT_NE(page, nullptr);
    // A task with the higher draw priority is drawn later and so covers the other.
    EXPECT_GT(function->DrPrio(), page->DrPrio());
}

TEST_F(TopMenuTest, ThePresentsCommandOpensItsPageAndComesBack) {
    // Puts a stub in place of the real page and keeps the old start procedure, which the last line
    // restores. The table is shared by later tests.
    const GameMenuPageStartProc presents =
        SetGameMenuPageStart(GAMEMENU_PAGE_PRESENTS, StartGameMenuStubPage);
    Place({0});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    Decide(top, Top::IdPresents);
    // EXPECT_TRUE and not ASSERT_TRUE, because a fatal assertion here would return before the
    // start procedure is restored.
    EXPECT_TRUE(RunUntil([&] {
        CTaskInfo* page = Menu()->GetPageTask(CTWork_GameMenu::SlotPresents);
        return page != nullptr && page->IsActive();
    }));
    Frames(30);
    Frame(menutest::kActionCancel);
    EXPECT_TRUE(RunUntil([&] {
        Top* again = Page<Top>(CTWork_GameMenu::SlotTop);
        return again != nullptr && again->GetState() == Top::StateRunning;
    }));
    SetGameMenuPageStart(GAMEMENU_PAGE_PRESENTS, presents);
}

// ---- status page

class StatusPageTest : public TopMenuTest {
protected:
    // The order lists the character in each formation slot, with -1 for a gap, and the plate is a
    // slot index. Returns null when the top page never got ready.
    CTWork_Status* OpenStatus(std::vector<int> order, WORD plate) {
        Place(order);
        Top* top = OpenTop(Param());
        if (top == nullptr) {
            return nullptr;
        }
        Decide(top, WORD(Top::IdFirstPlate + plate));
        Decide(top, WORD(Top::IdFirstPlate + plate));
        CTWork_Status* status = nullptr;
        RunUntil([&] {
            status = Page<CTWork_Status>(CTWork_GameMenu::SlotStatus);
            return status != nullptr && status->GetState() == CTWork_Status::StateRunning;
        });
        return status;
    }
};

// From member 2 the neighbours are 0 and 4, as the gaps at slots 1 and 3 are passed over. The
// table index counts from 0, one less than the member's id.
TEST_F(StatusPageTest, PagingSkipsGapsAndWraps) {
    CTWork_Status* status = OpenStatus({0, -1, 2, -1, 4}, 2);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetMemberCount(), 3u);
    EXPECT_EQ(status->GetMember(), &m_Chars[2]);
    EXPECT_EQ(status->GetTableIndex(1), 0); // previous: id 1
    EXPECT_EQ(status->GetTableIndex(2), 4); // next: id 5
    // Each step starts from the member the one before it showed: 2 goes on to 4, wraps to 0, wraps
    // back to 4, and the wheel then goes to 2 and to 4. In the last row the key and the wheel both
    // ask for the previous member; one step gives 2, two would give 0.
    const struct {
        DWORD actions;
        INT32 wheel;
        int shown;
    } steps[] = {
        {0x40, 0, 4}, {0x800, 0, 0},         {kLeft, 0, 4}, {0, 1, 2},
        {0, -1, 4},   {kPreviousPage, 1, 2}, // a key and the wheel in one frame step once
    };
    for (const auto& s : steps) {
        g_WheelNotches = s.wheel;
        Frame(s.actions);
        // Frame does not touch the wheel count, so it is cleared here to keep the notch from
        // counting in a later frame.
        g_WheelNotches = 0;
        EXPECT_EQ(status->GetMember(), &m_Chars[s.shown]) << s.actions << " " << s.wheel;
    }
}

// With nobody else to go to, both neighbours are the member itself, and a paging key leaves it
// shown.
TEST_F(StatusPageTest, AOneMemberFormationPagesToItself) {
    CTWork_Status* status = OpenStatus({3}, 0);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetTableIndex(1), 3);
    EXPECT_EQ(status->GetTableIndex(2), 3);
    Frame(0x40);
    EXPECT_EQ(status->GetMember(), &m_Chars[3]);
}

TEST_F(StatusPageTest, CancelDuringTheOpeningFadeIsIgnored) {
    Place({0, 1});
    Top* top = OpenTop(Param());
    ASSERT_NE(top, nullptr);
    Decide(top, Top::IdFirstPlate);
    Decide(top, Top::IdFirstPlate);
    CTWork_Status* status = nullptr;
    // Waits only until the page's work exists, not until it runs, in order to catch it while it is
    // still opening.
    ASSERT_TRUE(RunUntil([&] {
        status = Page<CTWork_Status>(CTWork_GameMenu::SlotStatus);
        return status != nullptr;
    }));
    ASSERT_EQ(status->GetState(), CTWork_Status::StateOpening);
    Frame(menutest::kActionCancel);
    EXPECT_NE(status->GetState(), CTWork_Status::StateClosing);
}

TEST_F(StatusPageTest, SignedStatsDrawTheirSignRows) {
    CTWork_Status* status = OpenStatus({0}, 0);
    ASSERT_NE(status, nullptr);
    // The drawing check rests on this test value: of the four signed stats just this one is
    // negative.
    ASSERT_EQ(status->GetValues()[CTWork_Status::ValueSigned + 1], -5);
    CD3DRecorder recorder;
    // Attached for a single frame, so that each sign is counted once.
    mirabu::AttachRecorder(g_Graphics.GetDevice(), &recorder);
    Frame();
    mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
    // Quads by their source corner on picture 0 (512 square): plus (490, 443), minus (490, 460).
    size_t plus = 0, minus = 0;
    for (const SD3DCall* draw : recorder.Find(ED3DCall::Draw)) {
        const auto vertices = draw->Vertices();
        // Six vertices make one quad of two triangles. The smallest texture coordinates among them
        // give its upper left corner whatever the vertex order, and scaling by 512 with rounding
        // turns 0.95703125 back into 490. Draws too short for a quad are passed over.
        for (size_t q = 0; q + 6 <= vertices.size(); q += 6) {
            float left = 1.0f, top = 1.0f;
            for (size_t v = q; v < q + 6; ++v) {
                left = std::min(left, vertices[v].tex[0][0]);
                top = std::min(top, vertices[v].tex[0][1]);
            }
            const int x = int(left * 512.0f + 0.5f), y = int(top * 512.0f + 0.5f);
            plus += x == 490 && y == 443 ? 1 : 0;
            minus += x == 490 && y == 460 ? 1 : 0;
        }
    }
    // Four signed stats give three plus signs and, for the -5, one minus sign.
    EXPECT_EQ(plus, 3u);
    EXPECT_EQ(minus, 1u);
}

// Ranks are held to 0 to 5, signed stats to -1000 to 999, and the others tried here do not go
// below 0. A log line appears only when the value was changed, so a rank of exactly 5 stays
// silent.
TEST(StatusValues, ShownValuesAreClampedToTheirRange) {
    testsupport::CCapturedLog log;
    const struct {
        INT32 raw;
        DWORD which;
        INT32 shown;
        bool logged;
    } cases[] = {
        {7, CTWork_Status::ValueRanks, 5, true},
        {-1, CTWork_Status::ValueRanks + 8, 0, true},
        {5, CTWork_Status::ValueRanks, 5, false},
        {-5, CTWork_Status::ValueSigned, -5, false},
        {-1001, CTWork_Status::ValueSigned, -1000, true},
        {1000, CTWork_Status::ValueSigned + 3, 999, true},
        {-3, 0, 0, true},
        {123456, 2, 123456, false},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that an earlier case's line does not count.
        log.Clear();
        EXPECT_EQ(CTWork_Status::ShownValue(c.raw, c.which), c.shown) << c.raw;
        EXPECT_EQ(!log.Lines().empty(), c.logged) << c.raw;
    }
}

// ---- item page

class ItemPageTest : public TopMenuTest {
protected:
    void TearDown() override {
        // The stock keeps pointers to m_Items and must let go of them before the fixture is
        // destroyed.
        for (DWORD c = 0; c < CItemStock::kCategoryCount; ++c) {
            GetItemStock()->GetCategory(c).RemoveAll();
        }
        TopMenuTest::TearDown();
    }
    // Owned items: (sort text, id, count, seen).
    void Own(const std::vector<std::tuple<std::u16string, INT32, INT16, bool>>& items) {
        // Destroys the items of an earlier call, so the stock has to be empty before Own is called
        // again. The vector then gets its full size at once, which keeps the addresses given to
        // the stock valid.
        m_Items.clear();
        m_Items.resize(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            SItemData record{};
            record.number = std::get<1>(items[i]);
            mirabu::WStrCopy(record.identifier, 18, std::get<0>(items[i]).c_str());
            mirabu::WStrCopy(record.name, 25, u"名前");
            record.limit = 99;
            ASSERT_EQ(m_Items[i].SetRecord(&record), S_OK);
            // A count of 0 leaves the item in the stock with nothing owned, the case the page must
            // not list.
            if (std::get<2>(items[i]) > 0) {
                m_Items[i].AddCount(WORD(std::get<2>(items[i])));
            }
            m_Items[i].SetValue(std::get<3>(items[i]) ? CTWork_GmItem::kSeenFlag : 0);
            // Items alternate between the first two categories, so the page has to gather its list
            // from more than one.
            GetItemStock()->GetCategory(i % 2).Add(record.identifier, &m_Items[i]);
        }
    }
    CTWork_GmItem* OpenItems() {
        Place({0});
        Top* top = OpenTop(Param());
        if (top == nullptr) {
            return nullptr;
        }
        Decide(top, 0);
        CTWork_GmItem* page = nullptr;
        RunUntil([&] {
            page = Page<CTWork_GmItem>(CTWork_GameMenu::SlotItem);
            return page != nullptr && page->GetState() == CTWork_GmItem::StateIdle;
        });
        return page;
    }
    std::vector<CItemData> m_Items;
};

// A row holds nine items and five rows fit: 45 items fill them exactly, and the 46th needs a sixth
// row and with it the scroll bar.
TEST_F(ItemPageTest, RowsAndTheScrollBarFollowTheListedItems) {
    const struct {
        int count;
        DWORD rows;
        bool bar;
    } cases[] = {{0, 0, false}, {45, 5, false}, {46, 6, true}};
    for (const auto& c : cases) {
        std::vector<std::tuple<std::u16string, INT32, INT16, bool>> items;
        for (int i = 0; i < c.count; ++i) {
            // Two letters keep the keys distinct and in index order past 26 items: i = 27 gives
            // kBb. List position and index therefore agree.
            items.emplace_back(u"k" + std::u16string(1, char16_t(u'A' + i / 26)) +
                                   std::u16string(1, char16_t(u'a' + i % 26)),
                               i + 1, INT16(1), true);
        }
        items.emplace_back(u"zero", 999, INT16(0), false); // count 0: not listed
        Own(items);
        CTWork_GmItem* page = OpenItems();
        ASSERT_NE(page, nullptr) << LogText();
        EXPECT_EQ(page->GetList().size(), size_t(c.count));
        EXPECT_EQ(page->GetRowCount(), c.rows);
        EXPECT_EQ(page->GetScrollBar() != nullptr, c.bar);
        if (c.bar) {
            // One row down shifts the list by nine: slot 0 shows entry 9, slot 36 shows entry 45,
            // the last one, and slot 37 is empty.
            GsUIF::NotifyParent(page->GetScrollBar(), GsUIF::NOTIFY_POSITION, 1);
            EXPECT_EQ(page->GetFirstRow(), 1u);
            EXPECT_EQ(page->GetSlotItem(0), page->GetList()[9]);
            EXPECT_EQ(page->GetSlotItem(36), page->GetList()[45]);
            EXPECT_EQ(page->GetSlotItem(37), nullptr);
        }
        // Pointing at slot 0 shows that item's name; with an empty list the text must stay empty.
        Notify(page->GetItem(), 0, GsUIF::NOTIFY_FOCUS_BY_MOUSE);
        EXPECT_EQ(std::u16string(page->GetNameText()), c.count > 0 ? u"名前" : u"");
        Frame(menutest::kActionCancel);
        ASSERT_TRUE(RunUntil([&] { return Page<Top>(CTWork_GameMenu::SlotTop) != nullptr; }));
        // The wait above ends as soon as the top page's work exists. These 480 ms let it open
        // before the cancel that closes the menu.
        Frames(30);
        Frame(menutest::kActionCancel);
        ASSERT_TRUE(RunUntilCallerResumes()) << LogText();
        // Done before the next case, whose call to Own destroys the items these entries point to.
        for (DWORD cat = 0; cat < CItemStock::kCategoryCount; ++cat) {
            GetItemStock()->GetCategory(cat).RemoveAll();
        }
    }
}

// Sorting goes by text and then by id: alpha comes first, then same with id 1, then same with id
// 2, which is the reverse of the order they were added in. An equal text must not make one entry
// replace another.
TEST_F(ItemPageTest, ItemsSharingASortTextAreAllListedAndLoseTheirMarkOnClose) {
    Own({{u"same", 2, 3, false}, {u"same", 1, 4, false}, {u"alpha", 5, 1, true}});
    CTWork_GmItem* page = OpenItems();
    ASSERT_NE(page, nullptr) << LogText();
    ASSERT_EQ(page->GetList().size(), 3u);
    EXPECT_EQ(page->GetList()[0], &m_Items[2]);
    EXPECT_EQ(page->GetList()[1], &m_Items[1]); // by id within one sort text
    EXPECT_EQ(page->GetList()[2], &m_Items[0]);
    Frames(3);
    // Being displayed is not enough: the item still counts as unseen while the page is open, and
    // the flag is set when it closes.
    EXPECT_EQ(m_Items[0].GetValue() & CTWork_GmItem::kSeenFlag, 0);
    Frame(menutest::kActionCancel);
    // The page is done when its work is gone or its state is back at 0; either may be what a frame
    // finds first.
    ASSERT_TRUE(RunUntil([&] {
        return Page<CTWork_GmItem>(CTWork_GameMenu::SlotItem) == nullptr ||
               Page<CTWork_GmItem>(CTWork_GameMenu::SlotItem)->GetState() == 0;
    }));
    for (const CItemData& item : m_Items) {
        EXPECT_NE(item.GetValue() & CTWork_GmItem::kSeenFlag, 0);
    }
}

} // namespace
