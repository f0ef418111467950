/*
 * Tests the life of the ADV part's task: how it starts its adventure, how the adventure opens and
 * runs a scenario, and how an end code leads to the next part. The fixture starts a part on a new
 * game, calling its procedures directly where a test wants to see the state between two frames.
 * Tests of other starts write a start kind, scenario name or label into the live save and then
 * create a second adventure under the same part, because creation takes its settings from there.
 * Scripts assembled on the spot set global variable 3, whose value tells how far the scenario has
 * come. The global save data, restore slot and managers are shared state, which is why setup and
 * teardown keep a fixed order.
 */
#include "game/AdvPart/AdvPart.h"
#include "game/title/TitlePart.h"

#include <gtest/gtest.h>

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/Folders.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/DataFile.h"
#include "game/AdvPart/AdvAdventure.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/windowcontrol/SystemTray.h"
#include "game/SaveData/PrivateSaveData.h"
#include "platform/base/Text.h"
#include "tests/common/soundcontrol/SoundSceneTestSupport.h"
#include "tests/common/windowcontrol/BuiltSkinSupport.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace {

using transtest::WorkOf;

// A second adventure beside the part's own takes its own input item.
constexpr WORD kSecondItemId = ADV_ADVENTURE_ITEM_ID + 1;

// A new game's scenario: one value, a frame, another value, then frames for ever.
constexpr const char* kMainScript = R"(
.var gA 3
start:
    set $gA, 7
    yield
    set $gA, 9
loop:
    yield
    jump "loop", ""
)";

// The program's device, widget root and task controller, the build's window skin and window
// archive, the tray picture, and the test's scripts as loose files of the data folder.
class AdvPartTaskTest : public dialogtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(skintest::CopyBuiltWindowData(folder));
        ASSERT_NO_FATAL_FAILURE(skintest::LoadWindowSkinNow());
        ASSERT_TRUE(GsUIF::g_UIControl.Initialize());
        ASSERT_EQ(AdvObject::g_AdvObjectManager.Init(800, 600, &controller, &g_Graphics, 10), S_OK);
        ASSERT_EQ(g_SoundManager.Init(&controller, true), S_OK);
        // The script must be on disk before the part starts, because the start already creates the
        // scenario task for "main2".
        WriteScript("main2", kMainScript);
        if (g_GlobalVariables.GetValues() == nullptr) {
            ASSERT_EQ(CreateGlobalScenarioVariables(64), S_OK);
        }
        g_LocalVariableNames.Clear();
        ASSERT_EQ(g_LocalVariableNames.Add(u"lFirst", 0), S_OK);
        ASSERT_EQ(RegisterLocalSaveData(&g_LiveSaveData), S_OK);
        g_RestoreSlot = 9;
        part = CreateTask(SRCLOC, &NewSlot(), u"AdvPart");
        ASSERT_TRUE(AddTask(nullptr, part, 0));
        // Called directly so that no frame has passed when a test body begins: the adventure
        // exists, but its opening has not run yet.
        ASSERT_EQ(CTWork_AdvPart::Start(part), CTaskResult::Continue);
        ASSERT_EQ(GetTaskWork(part, &work), S_OK);
    }
    void TearDown() override {
        g_CountPlayTime = false;
        g_RestoreSlot = 0;
        // The tray's picture goes while the device that made it is still there.
        ReleaseSystemTrayResources();
        // The tasks are released here, before the object manager, the sound manager and the widget
        // root they use are taken down.
        DialogTest::TearDown();
        AdvObject::g_AdvObjectManager.Release();
        g_SoundManager.Release();
        GsUIF::g_UIControl.Terminate();
        ReleaseLocalSaveData();
        ReleaseSkinDatabase();
        g_LocalVariableNames.Clear();
    }
    void WriteScript(const std::string& name, const std::string& source) {
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(source, name, &binary, &errors)) << errors;
        const std::filesystem::path path = folder / "zui" / (name + ".bin");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(binary.data(), static_cast<std::streamsize>(binary.size()));
    }
    // A fatal assertion cannot be used in a function that returns a value, so a failure is noted
    // and the caller gets null.
    AdvPart::CTWork_Adventure* Adventure() {
        AdvPart::CTWork_Adventure* adventure = nullptr;
        EXPECT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
        return adventure;
    }
    // Hands the part a child's result as a message and returns the part's answer. The result lives
    // on this stack frame, so it is valid only during the call.
    INT32 Report(CTaskInfo* child, DWORD code, DWORD value) {
        TaskChildResult result{child, code, value};
        return part->SendMessage(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&result));
    }
    // Frames until the adventure runs the scenario (at most the given number).
    void RunToRunning(CTaskInfo* task, int frames) {
        // The move procedure tells the adventure's phase. The loop stops as soon as it is Running,
        // without a further frame, so a test sees the variables just as the phase change left
        // them.
        for (int i = 0; i < frames && task->GetMoveProc() != AdvPart::CTWork_Adventure::Running;
             ++i) {
            Step({});
        }
        ASSERT_EQ(task->GetMoveProc(), AdvPart::CTWork_Adventure::Running);
    }

    CTaskInfo* part = nullptr;
    CTWork_AdvPart* work = nullptr;
    // A second adventure's slot, which outlives the test body until the controller is released.
    CTaskInfo* secondSlot = nullptr;
};

TEST_F(AdvPartTaskTest, StartMakesTheAdventureItsOnlyChildAndCountsPlayTime) {
    ASSERT_NE(work->adventureTask, nullptr);
    EXPECT_EQ(work->adventureTask->GetParent(), part);
    EXPECT_EQ(work->adventureTask->MvPrio(), ADV_ADVENTURE_PRIORITY);
    AdvPart::CTWork_Adventure* adventure = nullptr;
    EXPECT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
    EXPECT_TRUE(g_CountPlayTime);
    // After its start the part has nothing to do per frame; it waits for the child's result
    // message to choose what comes next.
    EXPECT_EQ(part->GetMoveProc(), IdleTaskProc);
    // A second start on a task that still has its work is refused.
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(CTWork_AdvPart::Start(part), CTaskResult::Error);
    }
}

TEST_F(AdvPartTaskTest, EachEndCodeChoosesItsNextPart) {
    struct Case {
        DWORD code;
        DWORD value;
        TaskProc next;
        DWORD slot;
    };
    // The restore slot is 9 before each report, which shows who writes it. A load copies its
    // value, 0 included. A restart sets 0 and ignores the 7 sent with it. A return to the title
    // leaves the 9 alone.
    const Case cases[] = {
        {ADV_END_LOAD, 5, Initial_ResetGameProc, 5},
        {ADV_END_LOAD, 0, Initial_ResetGameProc, 0},
        {ADV_END_RESTART, 7, CTWork_AdvPart::Start, 0},
        {ADV_END_TITLE, 0, StartTitlePart, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_RestoreSlot = 9;
        // End released the work in the pass before, so the part is started afresh with the default
        // message procedure, and the work pointer is fetched again because the old one is dead.
        if (part->GetWork() == nullptr) {
            part->SetMessageProc(DefaultTaskMessageProc);
            ASSERT_EQ(CTWork_AdvPart::Start(part), CTaskResult::Continue);
            ASSERT_EQ(GetTaskWork(part, &work), S_OK);
        }
        EXPECT_EQ(Report(work->adventureTask, c.code, c.value), 0);
        EXPECT_EQ(g_RestoreSlot, c.slot);
        // The choice has to be read before End runs, since it is kept in the work that End
        // releases.
        EXPECT_EQ(work->nextPartProc, c.next);
        EXPECT_EQ(part->GetMoveProc(), CTWork_AdvPart::End);

        // End is called directly, so the next part's procedure is set as the move procedure but
        // not run; the test can then go on with the same task.
        ASSERT_EQ(CTWork_AdvPart::End(part), CTaskResult::Continue);
        EXPECT_FALSE(g_CountPlayTime);
        EXPECT_EQ(part->GetWork(), nullptr);
        EXPECT_EQ(part->GetMoveProc(), c.next);
    }
}

TEST_F(AdvPartTaskTest, ForeignResultsAndOtherMessagesAreIgnored) {
    // The stranger is a real child of the part, so this shows that being a child is not enough:
    // the result must come from the adventure task itself.
    CTaskInfo* stranger = CreateTask(SRCLOC, nullptr, u"Stranger");
    stranger->SetWorkReleaseProc(IdleTaskProc); // no work to release
    ASSERT_TRUE(AddTask(part, stranger, 0));
    EXPECT_EQ(Report(stranger, ADV_END_TITLE, 0), 0);
    EXPECT_EQ(Report(nullptr, ADV_END_TITLE, 0), 0);
    // The right sender, but a code the part does not act on.
    EXPECT_EQ(Report(work->adventureTask, 3, 0), 0);
    EXPECT_EQ(part->SendMessage(TASKMSG_SETTINGS_CHANGED, 0), 0);
    // None of the four messages may leave a trace: no next part is chosen, the part still idles
    // and the play time still counts.
    EXPECT_EQ(work->nextPartProc, nullptr);
    EXPECT_EQ(part->GetMoveProc(), IdleTaskProc);
    EXPECT_NE(work->adventureTask, nullptr);
    EXPECT_TRUE(g_CountPlayTime);
    // End without a chosen part fails.
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(CTWork_AdvPart::End(part), CTaskResult::Error);
    }
}

TEST_F(AdvPartTaskTest, TheAdventureReportsItsEndToThePart) {
    AdvPart::CTWork_Adventure* adventure = nullptr;
    ASSERT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
    // The result reaches the part within this call, so the slot and the next part can be checked
    // without running a frame.
    ASSERT_EQ(adventure->SendEndResult(ADV_END_LOAD, 3), S_OK);
    EXPECT_TRUE(adventure->handOverPending);
    EXPECT_EQ(g_RestoreSlot, 3u);
    EXPECT_EQ(work->nextPartProc, Initial_ResetGameProc);
}

TEST_F(AdvPartTaskTest, ANewGameRunsMain2FromItsStartOnceTheOpeningHasRun) {
    AdvPart::CTWork_Adventure* adventure = Adventure();
    ASSERT_NE(adventure->scenarioTask, nullptr);
    EXPECT_EQ(adventure->scenarioTask->GetParent(), work->adventureTask);
    // The scenario task is made at the start but held back, so no script line can run against a
    // scene the opening has not finished.
    EXPECT_TRUE(adventure->scenarioTask->HasFlag(TASKFLAG_PAUSE));
    EXPECT_EQ(adventure->saveData.startKind, AdvStartResume);
    EXPECT_TRUE(adventure->handOverPending);
    EXPECT_EQ(work->adventureTask->GetMoveProc(), AdvPart::CTWork_Adventure::Opening);

    // The handlers reach the adventure through the machine.
    SAdvScriptAccess access;
    ASSERT_EQ(GetAdventureWork(adventure->scenarioTask, &access), S_OK);
    EXPECT_EQ(access.adventure, adventure);

    // Index 3 is the number that ".var gA 3" gives the variable in the script, so the test reads
    // what the script sets.
    INT32* value = g_GlobalVariables.GetPtr(3);
    ASSERT_NE(value, nullptr);
    *value = 0;
    // The opening builds the scene; the script runs from its last frame on.
    ASSERT_NO_FATAL_FAILURE(RunToRunning(work->adventureTask, 8));
    // The script has run up to its first yield by now: 7 is set, and the 9 after the yield has to
    // wait for a later frame.
    EXPECT_EQ(*value, 7);
    EXPECT_EQ(adventure->fadeTask, nullptr); // a new game does not fade in
    EXPECT_FALSE(adventure->handOverPending);
    EXPECT_FALSE(adventure->scenarioTask->HasFlag(TASKFLAG_PAUSE));
    ASSERT_NE(adventure->GetMessageWindow(0), nullptr);
    EXPECT_EQ(adventure->GetCurrentWindow(), 0);
    ASSERT_NE(adventure->waitIconTask, nullptr);
    ASSERT_NE(adventure->systemTrayTask, nullptr);
    EXPECT_TRUE(adventure->systemTrayTask->HasFlag(TASKFLAG_DRAW));
    EXPECT_EQ(WorkOf<CTWork_SystemTray>(adventure->systemTrayTask)->m_Disabled, 0);
    ASSERT_NE(adventure->inputItem, nullptr);
    // Once the scenario runs, the player's input must get through, so the item may no longer be
    // disabled.
    EXPECT_EQ(adventure->inputItem->GetFlags() & GsUIF::ITEM_DISABLED, 0u);
    for (int frame = 0; frame < 3 && *value != 9; ++frame) {
        Step({});
    }
    EXPECT_EQ(*value, 9);
}

TEST_F(AdvPartTaskTest, MessagesToTheAdventure) {
    AdvPart::CTWork_Adventure* adventure = Adventure();
    testsupport::CCapturedLog log;
    // A child result without its data must be answered with 0 and an error in the log.
    EXPECT_EQ(work->adventureTask->SendMessage(TASKMSG_CHILD_RESULT, 0), 0);
    EXPECT_TRUE(log.Contains(u"error"));
    // A stranger's result is not the adventure's business.
    CTaskInfo stranger;
    TaskChildResult result{&stranger, 2, 1};
    INT32 answer = -1;
    // False means the result was not taken, so a task that is not one of the adventure's own
    // cannot change its state.
    EXPECT_FALSE(adventure->OnChildResult(&result, &answer));
    // Saving stores the adventure's record in the live save.
    adventure->saveData.textDisplayMode = 1;
    EXPECT_EQ(work->adventureTask->SendMessage(TASKMSG_PREPARE_SAVE, 0), S_OK);
    EXPECT_EQ(GetLivePrivateData()->advRecord.textDisplayMode, 1);
}

TEST_F(AdvPartTaskTest, StartKindsChooseWhereTheScenarioBegins) {
    // The variable shows the entry point. From "start" the first running frame leaves 1, and the 2
    // follows only after the yield; from "second" it is 2 at once.
    WriteScript("side", R"(
.var gA 3
start:
    set $gA, 1
    yield
second:
    set $gA, 2
loop:
    yield
    jump "loop", ""
)");
    struct Case {
        BYTE kind;
        const WCHAR* label;
        BYTE advMode;
        bool fade;
        INT32 first;
    };
    // A resume and a repair fade in, a restart and a child do not. The two repairs differ in the
    // label alone: without one the script begins at its top and gives 1, with "second" it gives 2.
    const Case cases[] = {
        {AdvStartResume, u"", 0, true, 1},       {AdvStartRestart, u"second", 0, false, 2},
        {AdvStartChild, u"second", 3, false, 2}, {AdvStartRepair, u"", 0, true, 1},
        {AdvStartRepair, u"second", 0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CLocalSavePrivateData* live = GetLivePrivateData();
        // These fields are the input of the creation below, so they must be set before it in every
        // pass.
        live->advRecord.startKind = c.kind;
        live->sceneParams.SetScenarioName(u"side");
        live->sceneParams.SetRestoreLabel(c.label);
        CTaskInfo* slot = nullptr;
        // The new task hangs under the part beside the first adventure, which stays the one the
        // part listens to.
        ASSERT_EQ(CreateAdventureTask(&slot, part, ADV_ADVENTURE_PRIORITY, nullptr, kSecondItemId),
                  S_OK);
        AdvPart::CTWork_Adventure* adventure = nullptr;
        ASSERT_EQ(GetTaskWork(slot, &adventure), S_OK);
        EXPECT_EQ(adventure->advMode, c.advMode);
        // The kind is used up by the start: whatever it was, the adventure's own record now says
        // resume.
        EXPECT_EQ(adventure->saveData.startKind, AdvStartResume);
        // The fade-in waits, paused, for the opening.
        EXPECT_EQ(adventure->fadeTask != nullptr, c.fade);
        INT32* value = g_GlobalVariables.GetPtr(3);
        *value = 0;
        // Starts that fade in reach Running only once the fade is over, so they get far more
        // frames than the 8 that are enough for a new game.
        ASSERT_NO_FATAL_FAILURE(RunToRunning(slot, 40));
        EXPECT_EQ(adventure->fadeTask, nullptr);
        EXPECT_EQ(*value, c.first);
        // A child adventure offers none of the tray's functions.
        EXPECT_EQ(adventure->GetTrayButtonMask(), c.advMode == 3 ? 0u : 0xFu);
        KillTask(slot);
    }
    // An unknown kind fails the start, which leaves no task behind.
    GetLivePrivateData()->advRecord.startKind = 7;
    CTaskInfo* slot = nullptr;
    {
        testsupport::CExpectedErrors unknownKind;
        EXPECT_EQ(CreateAdventureTask(&slot, part, ADV_ADVENTURE_PRIORITY, nullptr, kSecondItemId),
                  E_FAIL);
    }
    // The caller's pointer must still be null, so that nobody goes on to use or kill a task whose
    // start failed.
    EXPECT_EQ(slot, nullptr);
}

TEST_F(AdvPartTaskTest, AChangedScriptRollsBackOnlyWithARestoreLabel) {
    // The running new game recorded main2's script; now the file changes.
    ASSERT_NO_FATAL_FAILURE(RunToRunning(work->adventureTask, 8));
    // The added yield stands behind the endless jump and is never reached. The scenario would play
    // the same; only the assembled file differs from the one recorded.
    WriteScript("main2", std::string(kMainScript) + "    yield\n");
    // (A resume records the new script, so the roll-back comes first.)
    for (const WCHAR* label : {u"start", u""}) {
        SCOPED_TRACE(label[0] != 0 ? "with a label" : "without a label");
        // The scenario name is left as the running game set it, so the second adventure loads the
        // changed "main2".
        CLocalSavePrivateData* live = GetLivePrivateData();
        live->advRecord.startKind = AdvStartResume;
        live->sceneParams.SetRestoreLabel(label);
        CTaskInfo* slot = nullptr;
        ASSERT_EQ(CreateAdventureTask(&slot, part, ADV_ADVENTURE_PRIORITY, nullptr, kSecondItemId),
                  S_OK);
        AdvPart::CTWork_Adventure* adventure = nullptr;
        ASSERT_EQ(GetTaskWork(slot, &adventure), S_OK);
        // No frame is run before these checks, since the creation itself decides. Without a label
        // the changed script is simply resumed; with one the adventure is sent back to its restore
        // point and gets no scenario task yet.
        if (label[0] == 0) {
            EXPECT_EQ(slot->GetMoveProc(), AdvPart::CTWork_Adventure::Opening);
            EXPECT_NE(adventure->scenarioTask, nullptr);
        } else {
            EXPECT_EQ(slot->GetMoveProc(), AdvPart::CTWork_Adventure::RestartFromRestorePoint);
            EXPECT_EQ(adventure->scenarioTask, nullptr);
        }
        KillTask(slot);
    }
}

TEST_F(AdvPartTaskTest, AGameMenuToReopenKeepsTheFadeAndTheTrayWaiting) {
    CLocalSavePrivateData* live = GetLivePrivateData();
    live->advRecord.startKind = AdvStartResume;
    // This flag alone makes the difference to a plain resume, which would finish its fade before
    // the scenario runs.
    live->advRecord.reopenGameMenu = 1;
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(CreateAdventureTask(&slot, part, ADV_ADVENTURE_PRIORITY, nullptr, kSecondItemId),
              S_OK);
    AdvPart::CTWork_Adventure* adventure = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &adventure), S_OK);
    // Eight frames are enough here because the scenario does not wait for the fade.
    ASSERT_NO_FATAL_FAILURE(RunToRunning(slot, 8));
    ASSERT_NE(adventure->fadeTask, nullptr);
    EXPECT_TRUE(IsFadeRunning(adventure->fadeTask));
    // The tray stays disabled, where a new game has 0 at this point, while the script below is
    // already free to run.
    EXPECT_EQ(WorkOf<CTWork_SystemTray>(adventure->systemTrayTask)->m_Disabled, 1);
    EXPECT_FALSE(adventure->scenarioTask->HasFlag(TASKFLAG_PAUSE));
    KillTask(slot);
}

TEST_F(AdvPartTaskTest, AResumedEffectThatCannotStartIsLoggedAndTheGameGoesOn) {
    CLocalSavePrivateData* live = GetLivePrivateData();
    live->advRecord.startKind = AdvStartResume;
    // The vibration gets usable values, so one effect that starts stands beside one that fails;
    // the failure must not take the other with it.
    live->advRecord.vibrateActive = 1;
    live->advRecord.vibrateState.amplitudeX = 4;
    live->advRecord.vibrateState.speed = 10;
    // No blur pass: the smoothing refuses to start.
    live->advRecord.smoothActive = 1;
    live->advRecord.smoothState = {};
    // The capture has to begin before the adventure is created, or a message logged during the
    // start would be missed.
    testsupport::CCapturedLog log;
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(CreateAdventureTask(&slot, part, ADV_ADVENTURE_PRIORITY, nullptr, kSecondItemId),
              S_OK);
    AdvPart::CTWork_Adventure* adventure = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &adventure), S_OK);
    // Reaching Running is itself part of the test: a refused effect must not stop the opening.
    ASSERT_NO_FATAL_FAILURE(RunToRunning(slot, 40));
    EXPECT_NE(adventure->vibrateTask, nullptr);
    EXPECT_EQ(adventure->smoothTask, nullptr);
    EXPECT_TRUE(log.Contains(u"E_INVALIDARG"));
    KillTask(slot);
}

TEST_F(AdvPartTaskTest, HandlersReachTheAdventureThroughTheMachinesUserObject) {
    AdvPart::CTWork_Adventure* adventure = nullptr;
    ASSERT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
    // These tasks are never run or added to the controller; only their addresses are compared, to
    // see that the right pointer lands in the right field.
    CTaskInfo dungeon;
    CTaskInfo fieldMap;
    adventure->dungeonTask = &dungeon;
    adventure->fieldMapTask = &fieldMap;

    CTaskInfo machineTask;
    SAdvScriptAccess access;
    {
        testsupport::CExpectedErrors refused;
        // The ways to fail are tried from the outside in: a task without work, no task at all,
        // then a machine that has no user object.
        EXPECT_TRUE(FAILED(GetAdventureWork(&machineTask, &access))); // no work
        EXPECT_TRUE(FAILED(GetAdventureWork(nullptr, &access)));
    }
    CTWork_Scenario machine;
    machineTask.SetWork(&machine);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(GetAdventureWork(&machineTask, &access), E_FAIL); // no user object
    }
    // The second argument is the user object, the one link by which a handler gets from its
    // machine to the adventure.
    machine.SetCallback(nullptr, adventure);

    ASSERT_EQ(GetAdventureWork(&machineTask, &access), S_OK);
    EXPECT_EQ(access.machine, &machine);
    EXPECT_EQ(access.adventure, adventure);
    EXPECT_EQ(access.dungeonTask, &dungeon);

    SAdvPartScriptContext context;
    // The marker's address shows that filling the context leaves the reserved field as the caller
    // set it.
    int marker = 0;
    context.reserved = &marker;
    ASSERT_EQ(GetAdvPartScriptContext(&machineTask, &context), S_OK);
    EXPECT_EQ(context.machine, &machine);
    EXPECT_EQ(context.reserved, &marker);
    // The machine's task here has no parent, so the adventure's task must have been found through
    // the adventure and not by going up the task tree.
    EXPECT_EQ(context.adventureTask, work->adventureTask);
    EXPECT_EQ(context.dungeonTask, &dungeon);
    EXPECT_EQ(context.fieldMapTask, &fieldMap);

    // The machine is declared after its task and so is destroyed first; the task must let go of it
    // before that. The adventure lives on until teardown, so it must not keep the addresses of
    // local tasks either.
    machineTask.SetWork(nullptr);
    adventure->dungeonTask = nullptr;
    adventure->fieldMapTask = nullptr;
}

// A roll-back to a restore point restarts the adventure as a repair: the music the restore
// point's sound record holds plays on in the restarted story (the demo's tune on the null sound
// device).
TEST_F(AdvPartTaskTest, ARepairPlaysTheRestorePointsMusic) {
    ASSERT_NO_FATAL_FAILURE(RunToRunning(work->adventureTask, 8));
    // The bank files have to be in the data folder before the sound system and its banks are set
    // up below.
    soundtest::WriteBytes(folder / "bgm0000.bin", soundtest::DemoBank("bgm"));
    soundtest::WriteBytes(folder / "silent.bin", soundtest::DemoSilence());
    testsupport::CNullSoundDevice device;
    ASSERT_TRUE(device.IsOpen());
    ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
    ASSERT_TRUE(g_SoundEnabled);
    ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
    ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));
    // The same id is looked up before and after the restart, so the test follows one piece of
    // music and not just any sound.
    const DWORD musicId = AdvSound::SndMakeId(SOUND_KIND_BGM, 1);
    ASSERT_EQ(ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256), S_OK);
    ASSERT_NE(g_SoundManager.FindObject(musicId), nullptr);
    ASSERT_TRUE(g_SoundManager.FindObject(musicId)->IsPlayerPlaying());

    // The restore point's record, as the roll-back copies it into the running save.
    CLocalSavePrivateData* live = GetLivePrivateData();
    // The record must be taken while the music plays, because creating the second adventure
    // removes the sound objects it is taken from.
    ASSERT_EQ(live->soundSnapshot.CopyStateFrom(&g_SoundManager, nullptr, nullptr), S_OK);
    live->advRecord.startKind = AdvStartRepair;
    live->sceneParams.SetRestoreLabel(u"");
    ASSERT_EQ(
        CreateAdventureTask(&secondSlot, part, ADV_ADVENTURE_PRIORITY, nullptr, kSecondItemId),
        S_OK);
    // The restart drops the sounds that played before it; its opening plays the record's.
    EXPECT_EQ(g_SoundManager.FindObject(musicId), nullptr);
    // From here on the test uses no fatal checks of its own: leaving early would skip the shutdown
    // at the end while the sound system is still up.
    RunToRunning(secondSlot, 40);
    // Some more frames pass so that the music has to be playing in the running story, not just at
    // the moment the opening ends.
    for (int frame = 0; frame < 4; ++frame) {
        Step({});
    }
    AdvSound::CSndObject* music = g_SoundManager.FindObject(musicId);
    EXPECT_NE(music, nullptr);
    // The pointer is tested again because the check above does not stop the test when the music is
    // missing.
    EXPECT_TRUE(music != nullptr && music->IsLooping());
    EXPECT_TRUE(music != nullptr && music->IsPlayerPlaying());
    // The sounds go before the device.
    KillTask(secondSlot);
    // The adventure is ended first, then the sounds, then the sound system. The device is a local
    // object and closes only when the test returns, so it outlasts them all.
    g_SoundManager.DeleteAllObjects();
    ShutdownSoundSystem();
}

} // namespace
