// The system functions asked for while a text waits for its click, on a running new game with
// the real tray and message window: the screens are fakes that record how they were opened and
// close at once (the quick save is the real one), the game menu a fake behind its interface.
#include <gtest/gtest.h>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/directgraphics/Surface.h"
#include "common/savecontrol/AutoSave.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasks/SystemCommonFunctions.h"
#include "common/windowcontrol/AdvWindow.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/ThisGame.h"
#include "game/gamemenu/GameMenu.h"
#include "game/title/TitlePart.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using advscripttest::AdvScriptTest;
using advscripttest::kIdle;
using advscripttest::Var;

// Input actions of the functions' keys.
constexpr DWORD kMenuKey = 0x200;
constexpr DWORD kBacklogKey = 0x8000;
constexpr DWORD kHideKey = 0x10000;
constexpr DWORD kSettingsKey = 0x80000;
constexpr DWORD kSaveKey = 0x100000;
constexpr DWORD kLoadKey = 0x200000;
constexpr DWORD kQuickSaveKey = 0x400000;
constexpr DWORD kQuickLoadKey = 0x800000;

// What the fake screens saw, and how they answer.
struct SFakes {
    std::vector<SaveDataWindowRequest> screens;
    std::vector<DWORD> screenMouseBytes;
    DWORD loadSlot = SAVEWIN_NO_SLOT; // the slot the load screen picks
    int backlogs = 0;
    int settings = 0;
    int queries = 0;
    HRESULT capture = S_OK;
    std::vector<GameMenuOpenParam> menus;
    GameMenuResult menuAnswer;
};
SFakes& Fakes() {
    static SFakes fakes;
    return fakes;
}

HRESULT FakeSaveScreen(SaveDataWindowRequest* request) {
    Fakes().screens.push_back(*request);
    Fakes().screenMouseBytes.push_back(request->mouseFlag != nullptr ? *request->mouseFlag : 99);
    if (request->mode == SAVEWIN_MODE_LOAD) {
        request->slot = Fakes().loadSlot;
    }
    return S_OK;
}
HRESULT FakeQuery(DWORD*, BYTE*) {
    ++Fakes().queries;
    return 1; // confirmation off: yes
}
HRESULT FakeBacklog(CTaskInfo*, BYTE*) {
    ++Fakes().backlogs;
    return S_OK;
}
HRESULT FakeSettings(BYTE*) {
    ++Fakes().settings;
    return S_OK;
}
HRESULT FakeCapture() {
    return FAILED(Fakes().capture) ? Fakes().capture : CaptureScreenForThumbnail();
}

class CFakeSystemGameMenu : public IGameMenu {
public:
    HRESULT Open(CTaskInfo** slot, CTaskInfo*, GameMenuOpenParam* param) override {
        EXPECT_EQ(slot, nullptr);
        Fakes().menus.push_back(*param);
        *param->result = Fakes().menuAnswer;
        return S_OK;
    }
};

class AdvSystemFunctionsTest : public AdvScriptTest {
protected:
    void SetUp() override {
        AdvScriptTest::SetUp();
        Fakes() = SFakes{};
        SSystemFunctionServices services = DefaultSystemFunctionServices();
        services.openSaveDataWindow = FakeSaveScreen;
        services.queryQuickLoad = FakeQuery;
        services.openBackLog = FakeBacklog;
        services.startConfigMode = FakeSettings;
        services.captureScreenForThumbnail = FakeCapture;
        m_Services = SetSystemFunctionServices(services);
        m_Menu = SetGameMenu(&m_FakeMenu);
        // Slot files beside the test's data; the restore points the slot carries exist.
        mirabu::WStrCopy(g_SaveFolder, MAX_PATH, mirabu::Utf8ToUtf16(folder.string() + "/"));
        for (DWORD slot = 123; slot <= 125; ++slot) {
            std::ofstream(SlotFile(slot), std::ios::binary) << "point";
        }
        m_Game = g_pGame;
        g_pGame = &m_ThisGame;
        ASSERT_EQ(g_QuickSaveSlots.Initialize(10, 111), S_OK);
        g_SystemInf.SetConfirmationEnabled(CONFIRM_QUICK_SAVE, false);
        // The pointer away from the tray: a click is the text's.
        Step({0, 0, 0, 400, 300});
    }
    void TearDown() override {
        AdvScriptTest::TearDown();
        g_QuickSaveSlots.Clear();
        g_pGame = m_Game;
        g_SaveFolder[0] = 0;
        SetGameMenu(m_Menu);
        SetSystemFunctionServices(m_Services);
    }
    std::filesystem::path SlotFile(DWORD slot) const {
        char name[32];
        std::snprintf(name, sizeof name, "MirabuOverture%03u.bin", slot);
        return folder / name;
    }

    // A new game whose first text waits for its click.
    void StartAtTextWait() {
        Start(std::string("start:\n    set $3, 0\n    text 1, 0, \"wait\"\n    set $3, 1\n") +
              kIdle);
        Frames(60);
        ASSERT_TRUE(m_Adventure->clickWaitActive);
        ASSERT_EQ(Var(), 0);
    }
    // Frames until the adventure runs the scenario again and the waiting command has taken
    // up its wait.
    void FramesUntilRunning(int limit) {
        for (int i = 0; i < limit && m_Adventure->adventureTask->GetMoveProc() !=
                                         AdvPart::CTWork_Adventure::Running;
             ++i) {
            Idle(1);
        }
        Idle(2);
    }
    // The text still waits; a click ends it.
    void ExpectTheTextStillWaits() {
        FramesUntilRunning(10);
        EXPECT_EQ(m_Adventure->adventureTask->GetMoveProc(), AdvPart::CTWork_Adventure::Running);
        EXPECT_FALSE(m_Adventure->scenarioTask->HasFlag(TASKFLAG_PAUSE));
        EXPECT_FALSE(m_Adventure->texturesReleased);
        Frames(3);
        EXPECT_EQ(Var(), 0);
        EXPECT_TRUE(m_Adventure->clickWaitActive);
        Click();
        Frames(2);
        EXPECT_EQ(Var(), 1);
    }
    // The ADV part's reaction to the adventure's end.
    CTWork_AdvPart* Part() {
        CTWork_AdvPart* part = nullptr;
        EXPECT_EQ(GetTaskWork(m_Part, &part), S_OK);
        return part;
    }
    // Frames until the adventure has sent its end.
    void FramesUntilEnded(int limit) {
        for (int i = 0; i < limit && m_Part->GetMoveProc() != CTWork_AdvPart::End; ++i) {
            Idle(1);
        }
        ASSERT_EQ(m_Part->GetMoveProc(), CTWork_AdvPart::End);
    }

    SSystemFunctionServices m_Services{};
    CFakeSystemGameMenu m_FakeMenu;
    IGameMenu* m_Menu = nullptr;
    CThisGame m_ThisGame;
    CGame* m_Game = nullptr;
};

// The screens open as the keys ask and the text goes on waiting after each; a failed thumbnail
// capture before the save screen only leaves the save without a picture.
TEST_F(AdvSystemFunctionsTest, EachKeyOpensItsScreenAndTheTextWaitsOnAfterwards) {
    StartAtTextWait();
    Fakes().capture = E_OUTOFMEMORY;
    {
        testsupport::CExpectedErrors noCapture; // the failing capture is reported
        for (const DWORD key : {kSaveKey, kLoadKey, kBacklogKey, kSettingsKey}) {
            SCOPED_TRACE(key);
            Step(dialogtest::Key(key));
            FramesUntilRunning(10);
            EXPECT_EQ(m_Adventure->adventureTask->GetMoveProc(), AdvPart::CTWork_Adventure::Running);
            EXPECT_EQ(Var(), 0);
            EXPECT_TRUE(m_Adventure->clickWaitActive);
        }
    }
    ASSERT_EQ(Fakes().screens.size(), 2u);
    EXPECT_EQ(Fakes().screens[0].mode, SAVEWIN_MODE_SAVE);
    EXPECT_EQ(Fakes().screens[1].mode, SAVEWIN_MODE_LOAD);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Fakes().screens[i].flags, SAVEWIN_FADE_OUT);
        EXPECT_EQ(Fakes().screens[i].mouseFlag, &m_Adventure->openedByMouse);
        EXPECT_EQ(Fakes().screenMouseBytes[i], 0u); // asked for by key, not by the tray
    }
    EXPECT_EQ(Fakes().backlogs, 1);
    EXPECT_EQ(Fakes().settings, 1);
    EXPECT_FALSE(HasExitError());
    ExpectTheTextStillWaits();
}

class AdvLoadTest : public AdvSystemFunctionsTest, public ::testing::WithParamInterface<DWORD> {};

// A slot picked on the load screen covers the screen and ends the adventure with {0, slot}:
// slot 0 is a new game.
TEST_P(AdvLoadTest, APickedSlotEndsTheAdventureForTheLoad) {
    StartAtTextWait();
    Fakes().loadSlot = GetParam();
    g_RestoreSlot = 9;
    Step(dialogtest::Key(kLoadKey));
    ASSERT_NO_FATAL_FAILURE(FramesUntilEnded(20));
    EXPECT_EQ(Part()->nextPartProc, Initial_ResetGameProc);
    EXPECT_EQ(g_RestoreSlot, GetParam());
    EXPECT_EQ(m_Adventure->adventureTask->GetMoveProc(), IdleTaskProc);
    EXPECT_EQ(m_Adventure->GetCurrentWindowTask(), nullptr); // the scene's windows are gone
    EXPECT_EQ(Var(), 0);
    EXPECT_FALSE(HasExitError());
}

INSTANTIATE_TEST_SUITE_P(Slots, AdvLoadTest, ::testing::Values(0u, 5u));

struct SQuickSaveCase {
    bool confirm;
    HRESULT capture;
};

class AdvQuickSaveTest : public AdvSystemFunctionsTest,
                         public ::testing::WithParamInterface<SQuickSaveCase> {};

// The quick save goes into the ring's first slot and the notice shows when its confirmation is
// on; without a capture the save is written all the same, with a cleared thumbnail.
TEST_P(AdvQuickSaveTest, AQuickSaveWritesTheFirstRingSlot) {
    const SQuickSaveCase c = GetParam();
    StartAtTextWait();
    g_SystemInf.SetConfirmationEnabled(CONFIRM_QUICK_SAVE, c.confirm);
    Fakes().capture = c.capture;
    testsupport::CCapturedLog log;
    Step(dialogtest::Key(kQuickSaveKey));
    Idle(3);
    EXPECT_TRUE(std::filesystem::exists(SlotFile(111)));
    EXPECT_FALSE(std::filesystem::exists(SlotFile(112)));
    EXPECT_EQ(GetLatestQuickSaveSlot(), 111u);
    auto* notice = dynamic_cast<CTWork_MessageDialogInter*>(controller.GetRootTask()->GetWork());
    if (c.confirm) {
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->m_Message, u"クイックセーブ完了");
        // The notice takes the keys until it has closed, not the text.
        for (int i = 0; i < 60 && dynamic_cast<CTWork_MessageDialogInter*>(
                                      controller.GetRootTask()->GetWork()) != nullptr;
             ++i) {
            Step(dialogtest::Key(dialogtest::kDecide));
        }
        EXPECT_EQ(dynamic_cast<CTWork_MessageDialogInter*>(controller.GetRootTask()->GetWork()),
                  nullptr);
        EXPECT_EQ(Var(), 0);
    } else {
        EXPECT_EQ(notice, nullptr);
    }
    EXPECT_EQ(FAILED(c.capture), log.Contains(u"0x8007000e"));
    EXPECT_FALSE(HasExitError());
    ExpectTheTextStillWaits();
}

INSTANTIATE_TEST_SUITE_P(Cases, AdvQuickSaveTest,
                         ::testing::Values(SQuickSaveCase{true, S_OK}, SQuickSaveCase{false, S_OK},
                                           SQuickSaveCase{false, E_OUTOFMEMORY}));

// Quick load outside the functions of the adventure (a child adventure) only stops auto mode;
// inside them it loads the newest quick save.
TEST_F(AdvSystemFunctionsTest, QuickLoadOutsideTheMaskOnlyStopsTheModes) {
    StartAtTextWait();
    Step(dialogtest::Key(kQuickSaveKey));
    Idle(3);
    ASSERT_EQ(GetLatestQuickSaveSlot(), 111u);
    FramesUntilRunning(10);

    m_Adventure->advMode = 3;
    g_SystemInf.SetClickCancelsAuto(true);
    g_AutoMode = 1;
    Step(dialogtest::Key(kQuickLoadKey));
    Idle(3);
    EXPECT_EQ(g_AutoMode, 0);
    EXPECT_EQ(Fakes().queries, 0);
    EXPECT_EQ(m_Adventure->adventureTask->GetMoveProc(), AdvPart::CTWork_Adventure::Running);
    EXPECT_EQ(Var(), 0);

    m_Adventure->advMode = 0;
    g_RestoreSlot = 9;
    Step(dialogtest::Key(kQuickLoadKey));
    ASSERT_NO_FATAL_FAILURE(FramesUntilEnded(20));
    EXPECT_EQ(Fakes().queries, 1);
    EXPECT_EQ(g_RestoreSlot, 111u);
    EXPECT_FALSE(HasExitError());
}

// A click on the tray is the tray's: no function starts and the text does not advance.
TEST_F(AdvSystemFunctionsTest, AClickOnTheTrayIsSwallowed) {
    StartAtTextWait();
    Step(dialogtest::MouseDown(dialogtest::kLeftClick, kTrayX + 1, kTrayY + 1));
    Step(dialogtest::MouseUp(dialogtest::kLeftClick, kTrayX + 1, kTrayY + 1));
    Idle(3);
    EXPECT_EQ(Var(), 0);
    EXPECT_EQ(m_Adventure->adventureTask->GetMoveProc(), AdvPart::CTWork_Adventure::Running);
    EXPECT_TRUE(Fakes().screens.empty());
}

// In auto mode the wait for the tray's countdown takes the frame: a click does not end it.
TEST_F(AdvSystemFunctionsTest, InAutoModeTheAutoWaitTakesTheAdvance) {
    g_SystemInf.SetClickCancelsAuto(false);
    StartAtTextWait();
    g_AutoMode = 1;
    ASSERT_EQ(SetSystemTrayCountdown(m_Adventure->systemTrayTask, 1000), S_OK);
    Click();
    Idle(2);
    EXPECT_EQ(Var(), 0);
    EXPECT_EQ(g_AutoMode, 1);
    // Once the countdown has run out the page goes on by itself.
    Idle(70);
    EXPECT_EQ(Var(), 1);
}

// Hidden windows come back with the next click, which the text does not see.
TEST_F(AdvSystemFunctionsTest, HiddenWindowsComeBackWithAClick) {
    StartAtTextWait();
    CTaskInfo* window = m_Adventure->GetCurrentWindowTask();
    Step(dialogtest::Key(kHideKey));
    Idle(2);
    EXPECT_TRUE(m_Adventure->windowsHidden[HiddenWindows]);
    EXPECT_FALSE(window->HasFlag(TASKFLAG_DRAW));
    EXPECT_FALSE(m_Adventure->systemTrayTask->HasFlag(TASKFLAG_DRAW));
    Click();
    Idle(2);
    EXPECT_FALSE(m_Adventure->windowsHidden[HiddenWindows]);
    EXPECT_TRUE(window->HasFlag(TASKFLAG_DRAW));
    ExpectTheTextStillWaits();
}

// A game menu left over from the save opens at the first wait, whatever the tray reports, with
// the functions the adventure allows; the flag is cleared.
TEST_F(AdvSystemFunctionsTest, ALeftOverGameMenuOpensAtTheFirstWait) {
    Start(std::string("start:\n    set $3, 0\n    text 1, 0, \"wait\"\n    set $3, 1\n") + kIdle);
    m_Adventure->saveData.reopenGameMenu = 1;
    mirabu::WStrCopy(m_Adventure->gameMenuTexts[2], GAMEMENU_TEXT_CHARS, u"note");
    Frames(60);
    ASSERT_EQ(Fakes().menus.size(), 1u);
    const GameMenuOpenParam& param = Fakes().menus[0];
    EXPECT_EQ(param.functions, GAMEMENU_FUNC_SAVE | GAMEMENU_FUNC_LOAD | GAMEMENU_FUNC_TEXTS);
    EXPECT_EQ(param.mode, GAMEMENU_MODE_ADVENTURE);
    EXPECT_EQ(param.itemId, 2000u);
    EXPECT_EQ(param.result, &m_Adventure->gameMenuRequest);
    EXPECT_EQ(std::u16string(param.texts[2]), u"note");
    EXPECT_EQ(m_Adventure->saveData.reopenGameMenu, 0);
    EXPECT_EQ(m_Adventure->gameMenuTexts[2][0], 0);
    ExpectTheTextStillWaits();
    EXPECT_EQ(Fakes().menus.size(), 1u);
}

// The scenario's own game menu: the modes end, the texts reach the menu with the scenario's
// functions, and once the menu has closed the script goes on.
struct SScriptMenuCase {
    const char* command;
    DWORD functions;
    const char16_t* lastText;
};

class AdvScriptGameMenuTest : public AdvSystemFunctionsTest,
                              public ::testing::WithParamInterface<SScriptMenuCase> {};

TEST_P(AdvScriptGameMenuTest, TheScenarioOpensTheGameMenuAndGoesOnAfterIt) {
    const SScriptMenuCase c = GetParam();
    Start(std::string("start:\n    set $3, 0\n    yield\n    ") + c.command + "\n    set $3, 1\n" +
          kIdle);
    g_AutoMode = 1;
    g_SkipMode = 1;
    for (int i = 0; i < 20 && Fakes().menus.empty(); ++i) {
        Idle(1);
    }
    ASSERT_EQ(Fakes().menus.size(), 1u);
    EXPECT_EQ(g_AutoMode, 0);
    EXPECT_EQ(g_SkipMode, 0);
    const GameMenuOpenParam& param = Fakes().menus[0];
    EXPECT_EQ(param.functions, c.functions);
    EXPECT_EQ(param.menuValue, 3u);
    EXPECT_EQ(std::u16string(param.texts[4]), c.lastText);
    EXPECT_EQ(Var(), 0);
    FramesUntilRunning(10);
    EXPECT_EQ(Var(), 1);
    EXPECT_FALSE(HasExitError());
}

constexpr DWORD kScenarioMenuFunctions = 4 + GAMEMENU_FUNC_SAVE + GAMEMENU_FUNC_LOAD;
INSTANTIATE_TEST_SUITE_P(
    Commands, AdvScriptGameMenuTest,
    ::testing::Values(SScriptMenuCase{"open_game_menu", kScenarioMenuFunctions, u""},
                      // The texts' flag is the crafting flag the scenario already gives.
                      SScriptMenuCase{R"(open_game_menu_texts "a", "b", "c", "d", "e")",
                                      kScenarioMenuFunctions | GAMEMENU_FUNC_TEXTS, u"e"}));

struct SMenuCase {
    DWORD code;
    UINT_PTR value;
    TaskProc next; // of the ADV part; null: the scenario goes on
    DWORD restoreSlot;
};

class AdvGameMenuTest : public AdvSystemFunctionsTest,
                        public ::testing::WithParamInterface<SMenuCase> {};

TEST_P(AdvGameMenuTest, TheMenusAnswerDecidesHowTheAdventureGoesOn) {
    const SMenuCase c = GetParam();
    StartAtTextWait();
    Fakes().menuAnswer.code = c.code;
    Fakes().menuAnswer.value = c.value;
    g_RestoreSlot = 9;
    Step(dialogtest::Key(kMenuKey));
    if (c.next == nullptr) {
        ExpectTheTextStillWaits();
    } else {
        ASSERT_NO_FATAL_FAILURE(FramesUntilEnded(10));
        EXPECT_EQ(Part()->nextPartProc, c.next);
        EXPECT_EQ(g_RestoreSlot, c.restoreSlot);
        EXPECT_EQ(Var(), 0);
    }
    EXPECT_EQ(Fakes().menus.size(), 1u);
    EXPECT_FALSE(HasExitError());
}

INSTANTIATE_TEST_SUITE_P(Answers, AdvGameMenuTest,
                         ::testing::Values(SMenuCase{GAMEMENU_CLOSED, 0, nullptr, 9},
                                           SMenuCase{GAMEMENU_LOAD_SLOT, 7, Initial_ResetGameProc,
                                                     7},
                                           SMenuCase{GAMEMENU_END, 0, StartTitlePart, 9},
                                           SMenuCase{GAMEMENU_TITLE, 0, StartTitlePart, 9}));

// Hand-overs that restart the adventure: a tutorial picked in the game menu runs as a child
// adventure of its own and gives the parent back with the menu open; the restore points roll
// the scene back to their labels.
class AdvRestartTest : public AdvSystemFunctionsTest {
protected:
    void WriteScript(const std::string& name, const std::string& source) {
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(".var rv 0x8000\n" + source, name, &binary, &errors))
            << errors;
        std::ofstream(folder / "zui" / (name + ".bin"), std::ios::binary) << binary;
    }
    // Frames until the scripts set the marker (at most limit).
    void FramesUntilVar(INT32 value, int limit) {
        for (int i = 0; i < limit && Var() != value; ++i) {
            Idle(1);
        }
        ASSERT_EQ(Var(), value);
    }
};

TEST_F(AdvRestartTest, ATutorialFromTheGameMenuKeepsTheParentsRecords) {
    StartAtTextWait();
    WriteScript("tut", "begin:\n    set $3, 5\n    return_from_child\n" + std::string(kIdle));
    CLocalSavePrivateData* live = GetLivePrivateData();
    ASSERT_EQ(live->weaponMaking.SetKnownAndMade(u"Aki", u"Sword"), S_OK);
    live->dungeon.state.floor = 7;
    live->dungeon.state.stepCounter = 1234;

    Fakes().menuAnswer.code = GAMEMENU_CHILD_ADVENTURE;
    Fakes().menuAnswer.value = reinterpret_cast<UINT_PTR>(u"tut");
    Fakes().menuAnswer.value2 = reinterpret_cast<UINT_PTR>(u"begin");
    Step(dialogtest::Key(kMenuKey));
    ASSERT_NO_FATAL_FAILURE(FramesUntilEnded(10));
    EXPECT_EQ(Part()->nextPartProc, CTWork_AdvPart::Start);
    // The tutorial runs on a fresh state.
    EXPECT_EQ(live->weaponMaking.GetCount(), 0u);
    EXPECT_EQ(live->advRecord.startKind, AdvStartChild);
    Fakes().menuAnswer = GameMenuResult{};
    ASSERT_NO_FATAL_FAILURE(FramesUntilVar(5, 80));
    // Its end restarts the parent, which opens the game menu at its first wait.
    for (int i = 0; i < 120 && Fakes().menus.size() < 2; ++i) {
        Idle(1);
    }
    ASSERT_EQ(Fakes().menus.size(), 2u);
    EXPECT_TRUE(live->weaponMaking.IsMade(u"Aki", u"Sword"));
    EXPECT_EQ(live->dungeon.state.floor, 7);
    EXPECT_EQ(live->dungeon.state.stepCounter, 1234u);
    EXPECT_FALSE(HasExitError());
}

class AdvRestorePointTest : public AdvRestartTest, public ::testing::WithParamInterface<int> {};

TEST_P(AdvRestorePointTest, TheRestartResumesAtTheRestoreLabel) {
    const std::string point = std::to_string(GetParam());
    Start("start:\n    set $3, 0\n    restore_point_" + point + " \"again\"\n    set $3, 1\n" +
          "    return_to_restore_point_" + point + "\n    set $3, 7\nagain:\n    set $3, 2\n" +
          kIdle);
    ASSERT_NO_FATAL_FAILURE(FramesUntilEnded(10));
    EXPECT_EQ(Part()->nextPartProc, CTWork_AdvPart::Start);
    EXPECT_EQ(Var(), 1);
    ASSERT_NO_FATAL_FAILURE(FramesUntilVar(2, 80));
    EXPECT_FALSE(HasExitError());
}

INSTANTIATE_TEST_SUITE_P(Points, AdvRestorePointTest, ::testing::Values(124, 125));

} // namespace
