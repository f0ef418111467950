// The adventure's windows: which wait icon shows and where, hiding the windows, releasing their
// textures, the tray's functions and its results. The window is the message window with the demo
// skin under the program's widget root; the tray and the choice window stand in as plain tasks
// where only their flags matter.
#include "tests/common/windowcontrol/DialogTestSupport.h"

#include <memory>
#include <optional>

#include "common/Folders.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/SystemInf.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/AdvWindow.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "common/windowcontrol/SystemTrayWork.h"
#include "common/windowcontrol/WaitIcon.h"
#include "game/AdvPart/AdvAdventure.h"
#include "platform/base/Text.h"
#include "tests/common/windowcontrol/BuiltSkinSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using transtest::WorkOf;

// The rows fix the precedence: the dungeon hides the icon even in auto mode or with a click
// awaited, then auto beats skip and skip beats fast. With those off, modes 1, 3 and 4 have icons
// of their own, while modes 0 and 2 show the push icon only if a click is awaited. The first row
// sets all three switches and still expects the auto icon.
TEST(AdvWaitIconKind, FollowsModesInOrder) {
    struct Case {
        bool autoMode, skip, fast;
        DWORD mode;
        bool click, dungeon;
        DWORD kind;
    };
    const Case cases[] = {
        {true, true, true, 1, true, false, WaitIconAuto},
        {false, true, true, 1, false, false, WaitIconSkip},
        {false, false, true, 3, false, false, WaitIconFast},
        {false, false, false, 1, false, false, WaitIconVoice},
        {false, false, false, 3, false, false, WaitIconBreak},
        {false, false, false, 4, true, false, WaitIconPageEnd},
        {false, false, false, 0, true, false, WaitIconPush},
        {false, false, false, 2, true, false, WaitIconPush},
        {false, false, false, 2, false, false, WaitIconHidden},
        {false, false, false, 0, false, false, WaitIconHidden},
        {true, false, false, 0, true, true, WaitIconHidden},
        {false, false, false, 0, true, true, WaitIconHidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.autoMode << c.skip << c.fast << c.mode << c.click << c.dungeon);
        EXPECT_EQ(ChooseWaitIconKind(c.autoMode, c.skip, c.fast, c.mode, c.click, c.dungeon),
                  c.kind);
    }
}

// Builds an adventure work around a real task, with a built skin and a text page of its own. The
// globals it replaces are saved in SetUp and put back in TearDown, so tests may change the modes
// and the system settings freely.
class AdvWindowsTest : public dialogtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Hands the data folder in use to savedFolder, which TearDown copies back into
        // g_DataFolder.
        ASSERT_NO_FATAL_FAILURE(skintest::LoadBuiltWindowSkin(savedFolder));
        ASSERT_TRUE(GsUIF::g_UIControl.Initialize());
        savedPage = g_ScenarioTextInfo;
        // The adventure takes the window's skin name and position from this global page, so it
        // must point at the test's page before a window is created.
        g_ScenarioTextInfo = &page;
        ASSERT_EQ(page.SetSpeakerName(u"Standard"), S_OK);
        // Tests overwrite the automatic wait times in the shared settings, so a copy is kept for
        // TearDown.
        savedInf.CopyFrom(&g_SystemInf);
        g_AutoMode = 0;
        g_SkipMode = 0;

        CTaskInfo* task = CreateTask(SRCLOC, &NewSlot(), u"Adventure");
        task->SetWorkReleaseProc(IdleTaskProc); // the test holds the work
        ASSERT_TRUE(AddTask(nullptr, task, 0));
        adventure = std::make_unique<AdvPart::CTWork_Adventure>();
        // The work is owned by the unique_ptr and only refers to the task, which is why the task's
        // release procedure must not free it.
        adventure->adventureTask = task;
    }
    // The tasks must go before the work, because window tasks write to their slots in it while
    // being released. The skin database is released after that, when no window is left to use its
    // skins.
    void TearDown() override {
        // The window tasks clear their slots in the work as they go.
        controller.ReleaseAll();
        adventure.reset();
        GsUIF::g_UIControl.Terminate();
        DialogTest::TearDown();
        g_ScenarioTextInfo = savedPage;
        g_AutoMode = 0;
        g_SkipMode = 0;
        g_SystemInf.CopyFrom(&savedInf);
        ReleaseSkinDatabase();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, savedFolder);
    }
    // A plain task under the adventure, visible, standing in for a window.
    CTaskInfo* PlainTask(const char16_t* name) {
        CTaskInfo* task = CreateTask(SRCLOC, &NewSlot(), name);
        task->SetWorkReleaseProc(IdleTaskProc); // no work to release
        EXPECT_TRUE(AddTask(adventure->adventureTask, task, 0));
        ShowTask(task);
        return task;
    }
    // Creates the window first, since the icon is placed against it, and then runs a frame so that
    // both have been through the task loop.
    void CreateWindowAndIcon() {
        ASSERT_EQ(adventure->CreateMessageWindow(), S_OK);
        ASSERT_EQ(adventure->CreateWaitIcon(), S_OK);
        Frame(16);
    }

    // The data folder from before the test, filled while the built skin is loaded.
    WCHAR savedFolder[MAX_PATH] = {};
    CAdvTextInfoPack* savedPage = nullptr;
    // Stands in for the scenario's current page while the test runs. Its speaker name chooses the
    // skin, "Standard" unless a test changes it.
    CAdvTextInfoPack page;
    CSystemInf savedInf;
    std::unique_ptr<AdvPart::CTWork_Adventure> adventure;
};

TEST_F(AdvWindowsTest, MessageWindowTakesThePagesSkinAndPlace) {
    // The first two stored values of the page become the window's x and y, here 40 and 420.
    page.m_Stored[0] = 40;
    page.m_Stored[1] = 420;
    ASSERT_EQ(adventure->CreateMessageWindow(), S_OK);
    EXPECT_EQ(adventure->GetCurrentWindow(), 0);
    CTaskInfo* window = adventure->GetMessageWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(adventure->GetMessageWindow(1), nullptr);
    EXPECT_EQ(adventure->GetCurrentWindowTask(), window);
    {
        testsupport::CExpectedErrors refused;
        // Only slot 0 holds a window, so selecting slot 1 is refused and the current window stays
        // 0.
        EXPECT_EQ(adventure->SetCurrentWindow(1), E_INVALIDARG);
    }
    EXPECT_EQ(adventure->SetCurrentWindow(0), S_OK);

    POINT at = {};
    SIZE size = {};
    ASSERT_EQ(AdvWindow::GetRect(window, &at, &size), S_OK);
    EXPECT_EQ(at.x, 40);
    EXPECT_EQ(at.y, 420);
    SIZE skinSize = {};
    // The page gives a position but the size comes from the skin, so the window must have the
    // message skin's default size.
    ASSERT_EQ(FindSkinData(u"Standard")->GetMessageWindowSkin()->info->GetDefaultSize(&skinSize),
              S_OK);
    EXPECT_EQ(size.cx, skinSize.cx);
    EXPECT_EQ(size.cy, skinSize.cy);

    // A skin the database lacks fails the creation.
    ASSERT_EQ(page.SetSpeakerName(u"Missing"), S_OK);
    // Empties the slot by hand, so that the second call starts without a window and meets the
    // missing skin.
    adventure->messageWindowTask[0] = nullptr;
    {
        testsupport::CExpectedErrors missingSkin;
        EXPECT_TRUE(FAILED(adventure->CreateMessageWindow()));
    }
}

// Against the 800 by 600 screen, the option's high hex digit picks x and its middle digit y: 0 is
// the near edge, 1 the middle, 2 the far edge. The low digit picks the base: 0 the screen, 1 the
// window, 2 its text area. So 0x210 on the screen gives x 800 and y 300.
TEST_F(AdvWindowsTest, IconPlacementFollowsBaseAndAnchors) {
    ASSERT_EQ(adventure->CreateMessageWindow(), S_OK);
    CTaskInfo* window = adventure->GetMessageWindow(0);
    POINT wp = {};
    SIZE ws = {};
    ASSERT_EQ(AdvWindow::GetRect(window, &wp, &ws), S_OK);
    RECT text = {};
    ASSERT_EQ(AdvWindow::GetTextRect(window, &text), S_OK);

    struct Case {
        DWORD option;
        bool withWindow;
        SSkinAnchor x, y;
        HRESULT hr;
        INT32 ex, ey;
    };
    // The anchors shift the 16-pixel icon around the chosen point. Begin adds just the margin, End
    // also takes off the full size, and Center takes off half of it. For 0x120 that gives x = 400
    // - 16 - 4 = 380 and y = 600 - 8 + 2 = 594.
    const SSkinAnchor begin{SkinAnchorBegin, 0};
    const SSkinAnchor end{SkinAnchorEnd, -4};
    const SSkinAnchor centre{SkinAnchorCenter, 2};
    // A digit of 3 is out of range in each place, but the result differs: E_INVALIDARG for the x
    // or y digit, E_FAIL for the base digit.
    const Case cases[] = {
        {0x000, false, begin, begin, S_OK, 0, 0},
        {0x210, false, begin, begin, S_OK, 800, 300},
        {0x120, false, end, centre, S_OK, 400 - 16 - 4, 600 - 8 + 2},
        // Without a window only the screen counts.
        {0x221, false, begin, begin, S_OK, 800, 600},
        {0x221, true, begin, begin, S_OK, wp.x + ws.cx, wp.y + ws.cy},
        {0x111, true, begin, begin, S_OK, wp.x + ws.cx / 2, wp.y + ws.cy / 2},
        {0x022, true, end, end, S_OK, text.right - 16 - 4, text.bottom - 16 - 4},
        {0x212, true, begin, begin, S_OK, text.right, text.top + (text.bottom - text.top) / 2},
        {0x030, false, begin, begin, E_INVALIDARG, 0, 0},
        {0x300, true, begin, begin, E_INVALIDARG, 0, 0},
        {0x003, true, begin, begin, E_FAIL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        SWaitIconSkin icon;
        icon.option = c.option;
        icon.areaMargin[0] = c.x;
        icon.areaMargin[1] = c.y;
        icon.srcW = 16;
        icon.srcH = 16;
        POINT at = {-1, -1};
        // Lives until the end of the row and is filled only where a failure is due, so that errors
        // are expected in those rows alone.
        std::optional<testsupport::CExpectedErrors> refused;
        if (FAILED(c.hr))
            refused.emplace();
        EXPECT_EQ(adventure->SetWaitIconPlacement(&at, c.withWindow ? window : nullptr, &icon),
                  c.hr);
        // The point is checked only after success; rows that fail say nothing about its contents.
        if (c.hr == S_OK) {
            EXPECT_EQ(at.x, c.ex);
            EXPECT_EQ(at.y, c.ey);
        }
    }
}

TEST_F(AdvWindowsTest, SameIconOnlyMovesAndBadRequestsAreRefused) {
    CreateWindowAndIcon();
    auto* icon = WorkOf<CTWork_WaitIcon>(adventure->waitIconTask);
    // A click is now awaited while the wait mode is still its initial one, so with auto, skip and
    // fast off the push icon is chosen.
    adventure->SetTextWaitState(true);
    ASSERT_EQ(adventure->UpdateWaitIcon(false, false, false), S_OK);
    EXPECT_EQ(adventure->waitIconKind, DWORD{WaitIconPush});
    EXPECT_EQ(adventure->waitIconWindow, 0);
    EXPECT_TRUE(adventure->waitIconTask->HasFlag(TASKFLAG_DRAW));
    // Values set by hand as markers: a restart of the animation would bring both back to 0.
    icon->m_Frame = 3;
    icon->m_Elapsed = 70;
    // Same kind at the same window: the animation runs on.
    ASSERT_EQ(adventure->UpdateWaitIcon(false, false, false), S_OK);
    EXPECT_EQ(icon->m_Frame, 3u);
    EXPECT_EQ(icon->m_Elapsed, 70u);
    // Another kind restarts it.
    ASSERT_EQ(adventure->UpdateWaitIcon(true, false, false), S_OK);
    EXPECT_EQ(adventure->waitIconKind, DWORD{WaitIconAuto});
    EXPECT_EQ(icon->m_Frame, 0u);
    EXPECT_EQ(icon->m_Elapsed, 0u);

    testsupport::CCapturedLog log;
    // Slot 1 has no window and 7 is not an accepted kind, so each request fails on one bad
    // argument while the other one is good.
    EXPECT_EQ(adventure->ShowWaitIcon(1, WaitIconPush, true), E_INVALIDARG);
    EXPECT_EQ(adventure->ShowWaitIcon(0, 7, true), E_INVALIDARG);
    // Mode 4 is the highest accepted, which the next line confirms from the other side of the
    // limit.
    EXPECT_EQ(adventure->SetWaitIconMode(5), E_INVALIDARG);
    EXPECT_EQ(adventure->SetWaitIconMode(4), S_OK);
    // In the dungeon the icon hides whatever else holds.
    adventure->saveData.dungeonActive = 1;
    // Auto, skip and fast are all on here, yet the dungeon flag wins. Hiding also resets the
    // remembered window to -1, so no slot counts as holding the icon.
    ASSERT_EQ(adventure->UpdateWaitIcon(true, true, true), S_OK);
    EXPECT_EQ(adventure->waitIconKind, DWORD{WaitIconHidden});
    EXPECT_EQ(adventure->waitIconWindow, -1);
    EXPECT_FALSE(adventure->waitIconTask->HasFlag(TASKFLAG_DRAW));
}

// HideWindows(false) hides and HideWindows(true) brings back. Hiding records which windows were
// visible, and only those return. Each direction is refused with E_FAIL when there is nothing for
// it to do, so a second hide cannot overwrite the record with windows that are already hidden.
TEST_F(AdvWindowsTest, HidingRemembersWhatShowedAndRefusesRepeats) {
    CreateWindowAndIcon();
    CTaskInfo* window = adventure->GetMessageWindow(0);
    ShowTask(window);
    adventure->systemTrayTask = PlainTask(u"Tray");
    adventure->choiceWindowTask = PlainTask(u"Choice");
    // The choice window and, below, the wait icon are hidden before the call. If restoring simply
    // showed everything, these two would wrongly appear.
    HideTask(adventure->choiceWindowTask);
    adventure->scenarioTask = PlainTask(u"Machine");
    HideTask(adventure->waitIconTask);

    testsupport::CCapturedLog log;
    EXPECT_EQ(adventure->HideWindows(true), E_FAIL); // nothing hidden
    EXPECT_TRUE(log.Contains(u"warning"));
    ASSERT_EQ(adventure->HideWindows(false), S_OK);
    // The scenario's task is paused along with the hiding, so the script does not run on behind
    // hidden windows.
    EXPECT_TRUE(adventure->scenarioTask->HasFlag(TASKFLAG_PAUSE));
    for (CTaskInfo* task : {window, adventure->systemTrayTask}) {
        EXPECT_FALSE(task->HasFlag(TASKFLAG_DRAW));
    }
    EXPECT_EQ(adventure->HideWindows(false), E_FAIL);
    ASSERT_EQ(adventure->HideWindows(true), S_OK);
    EXPECT_TRUE(window->HasFlag(TASKFLAG_DRAW));
    EXPECT_TRUE(adventure->systemTrayTask->HasFlag(TASKFLAG_DRAW));
    EXPECT_FALSE(adventure->choiceWindowTask->HasFlag(TASKFLAG_DRAW));
    EXPECT_FALSE(adventure->waitIconTask->HasFlag(TASKFLAG_DRAW));
    EXPECT_FALSE(adventure->windowsHidden[HiddenWindows]);
    // Plain tasks do not clear their slots when released, as real window tasks do, so the test
    // detaches them itself before TearDown.
    adventure->systemTrayTask = nullptr;
    adventure->choiceWindowTask = nullptr;
    adventure->scenarioTask = nullptr;
}

// Releasing with true sets a hold on the release. While it is held, a plain release or a plain
// restore is refused and changes nothing; another held release succeeds, and only a restore with
// true ends the hold. Without a hold, repeating a release or a restore succeeds and leaves the
// state alone.
TEST_F(AdvWindowsTest, HeldReleaseNeedsAHeldReleaseOrAForcedRestore) {
    ASSERT_EQ(adventure->CreateMessageWindow(), S_OK);
    testsupport::CCapturedLog log;
    const HRESULT refused = static_cast<HRESULT>(0x80040202u);
    enum Op { Release, Restore };
    struct Step {
        // The argument of the call: for a release it asks for the hold, for a restore it forces
        // the way past one.
        Op op;
        bool flag;
        HRESULT hr;
        bool released, held;
    };
    // The rows share one adventure, each starting from the state the row before it left, so their
    // order is part of the test.
    const Step steps[] = {
        {Release, false, S_OK, true, false},   {Release, false, S_OK, true, false},
        {Restore, false, S_OK, false, false},  {Restore, false, S_OK, false, false},
        {Release, true, S_OK, true, true},     {Release, true, S_OK, true, true},
        {Release, false, refused, true, true}, {Restore, false, refused, true, true},
        {Restore, true, S_OK, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.op == Release ? "release " : "restore ") << s.flag);
        const HRESULT hr = s.op == Release ? adventure->ReleaseSceneTextures(s.flag)
                                           : adventure->RestoreSceneTextures(s.flag);
        EXPECT_EQ(hr, s.hr);
        EXPECT_EQ(adventure->texturesReleased, s.released);
        EXPECT_EQ(adventure->releaseHeld, s.held);
    }
}

// The tray mask is not a plain copy of the saved switches: clearing switch bit 1 (0x1D) removes
// mask bit 2 and gives 0xB. A dungeon without leave to save removes the same bit, and the theater
// removes bits 0 and 2, leaving 0xA. Mode 3 clears the whole mask.
TEST_F(AdvWindowsTest, TrayMaskFollowsModeSwitchesTheaterAndDungeon) {
    CTaskInfo* theater = PlainTask(u"Theater");
    struct Case {
        BYTE advMode;
        DWORD switches;
        bool theater;
        BYTE dungeon, dungeonSave;
        DWORD mask;
        // In every row the menu can open exactly when bit 0 of the mask is set.
        bool menu;
    };
    const Case cases[] = {
        {0, 0x1F, false, 0, 0, 0xF, true},  {3, 0x1F, false, 0, 0, 0x0, false},
        {0, 0x1E, false, 0, 0, 0xE, false}, {0, 0x1D, false, 0, 0, 0xB, true},
        {0, 0x1F, true, 0, 0, 0xA, false},  {0, 0x1F, false, 1, 0, 0xB, true},
        {0, 0x1F, false, 1, 1, 0xF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.advMode) << " " << c.switches << " " << c.theater
                                        << int(c.dungeon) << int(c.dungeonSave));
        adventure->advMode = c.advMode;
        adventure->saveData.trayButtonMask = c.switches;
        // The theater task exists throughout; only the pointer in the work decides whether the
        // theater counts as running.
        adventure->theaterTask = c.theater ? theater : nullptr;
        adventure->saveData.dungeonActive = c.dungeon;
        adventure->saveData.dungeonSaveAllowed = c.dungeonSave;
        EXPECT_EQ(adventure->GetTrayButtonMask(), c.mask);
        EXPECT_EQ(adventure->CanOpenGameMenu(), c.menu);
    }
    adventure->theaterTask = nullptr;
}

TEST_F(AdvWindowsTest, TrayButtonsToggleModesAndAutoWaitComesFromTheSkin) {
    g_SystemInf.SetAutoWaitBase(1000);
    g_SystemInf.SetAutoWaitPerChar(50);
    // No window: the settings' wait.
    EXPECT_EQ(adventure->GetAutoWaitTime(), 1000u);
    ASSERT_EQ(adventure->CreateMessageWindow(), S_OK);
    const SAdvWindowSkinState* skin = AdvWindow::GetSkinState(adventure->GetMessageWindow(0));
    // Once a window exists its skin decides the wait, and the settings' 1000 no longer applies
    // directly. No text has been shown, so the length passed is 0.
    EXPECT_EQ(adventure->GetAutoWaitTime(), skin->message->info->CalcTextTime(0));

    // No tray runs: the auto button still toggles the mode.
    testsupport::CExpectedErrors noTray; // the tray is looked for and not found
    TaskChildResult result{nullptr, TRAY_CODE_AUTO, 0};
    // Skip is switched on first, to show that turning auto on turns skip off: the two modes
    // exclude each other.
    g_SkipMode = 1;
    EXPECT_EQ(adventure->OnTrayResult(&result), 0);
    EXPECT_EQ(g_AutoMode, 1);
    EXPECT_EQ(g_SkipMode, 0);
    // The handler returns 0 and reports through the result's value, which becomes S_FALSE here.
    EXPECT_EQ(result.value, DWORD(S_FALSE));
    // The same button again switches the mode off, and does not bring back the skip mode it
    // replaced.
    EXPECT_EQ(adventure->OnTrayResult(&result), 0);
    EXPECT_EQ(g_AutoMode, 0);
    result.code = TRAY_CODE_SKIP;
    // The same check the other way round: auto is on and must give way when skip is switched on.
    g_AutoMode = 1;
    EXPECT_EQ(adventure->OnTrayResult(&result), 0);
    EXPECT_EQ(g_SkipMode, 1);
    EXPECT_EQ(g_AutoMode, 0);
    EXPECT_EQ(adventure->OnTrayResult(&result), 0);
    EXPECT_EQ(g_SkipMode, 0);
}

} // namespace
