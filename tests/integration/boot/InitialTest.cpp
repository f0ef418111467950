// The root task's start-up chain and the game restart chain, run frame by frame on a task
// controller with the real worker thread.
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/tasksystem/TaskControler.h"
#include "platform/base/Clock.h"
#include "tests/integration/boot/BootTestSupport.h"

namespace {

using namespace boottest;

// The frame in which the part after the chain first ran; -1 until then.
int s_PartFrame = -1;
// Index of the frame in progress, counted from 0. Frame() raises it only after Run() returns, so a
// task proc reads the number of the frame it runs in, and after Frame() the frame just run is
// s_Frame - 1.
int s_Frame = 0;

// Stands in for both the logo and the adventure. It records only its first call and returns
// Continue, so running more frames than a test needs does not change s_PartFrame.
CTaskResult FakePartProc(CTaskInfo*) {
    if (s_PartFrame < 0) {
        s_PartFrame = s_Frame;
    }
    return CTaskResult::Continue;
}

// Reports success but leaves both output parameters untouched, so no quit query task comes from
// here.
HRESULT FakeQuitFactory(CTaskInfo**, DWORD*) {
    return S_OK;
}

// Drives a real controller and worker thread by hand. A test puts a start-up proc on the root
// task, steps frames, then checks the recorded calls, the exit error and s_PartFrame.
class InitialTest : public CBootFixture {
protected:
    void SetUp() override {
        CBootFixture::SetUp();
        ASSERT_EQ(g_Worker.Start(nullptr, 0), 0u);
        g_pTaskController = new CTaskController();
        subsystems.WireTaskController(g_pTaskController);
        ASSERT_TRUE(
            g_pTaskController->Init(subsystems.GetWidgetRoot(), subsystems.GetTaskGraphics()));
        subsystems.logoStart = FakePartProc;
        subsystems.adventureStart = FakePartProc;
        subsystems.quitFactory = FakeQuitFactory;
        // Base for the one-second wait. Frame() adds no time by default, so the clock stays at
        // 5000 however many frames the worker's jobs need.
        g_FrameClock.totalRaw = 5000;
        // Slot 0 selects the new-game path of the restart chain; the load tests set another slot
        // before their first frame.
        g_RestoreSlot = 0;
        s_PartFrame = -1;
        s_Frame = 0;
    }
    void TearDown() override {
        // The controller goes first, while the worker is still running, in the reverse of the
        // order in SetUp.
        delete g_pTaskController;
        g_pTaskController = nullptr;
        g_Worker.Stop();
        CBootFixture::TearDown();
    }

    CTaskInfo* Root() { return g_pTaskController->GetRootTask(); }

    // One frame, `ms` later than the last.
    bool Frame(DWORD ms = 0) {
        g_FrameClock.totalRaw += ms;
        const bool goOn = g_pTaskController->Run();
        ++s_Frame;
        return goOn;
    }

    // Frames without time passing until the root runs `proc` (the worker's jobs finish on
    // their own thread); false when the run ended first.
    bool RunUntil(TaskProc proc) {
        // The proc is checked before a frame is run, so a root already on `proc` returns true
        // without another frame. The bound turns a chain that hangs into a failed test after at
        // least 20000 one-millisecond sleeps.
        for (int i = 0; i < 20000; ++i) {
            if (Root()->GetMoveProc() == proc) {
                return true;
            }
            if (!Frame()) {
                return false;
            }
            Sleep(1);
        }
        return false;
    }

    // Frames until the run ends; false when it does not within the bound.
    bool RunUntilEnd() {
        for (int i = 0; i < 20000; ++i) {
            if (!Frame()) {
                return true;
            }
            Sleep(1);
        }
        return false;
    }
};

TEST_F(InitialTest, TheLogoStartsInTheFirstFramePastOneSecond) {
    Root()->SetMoveProc(InitialProc_Start, nullptr);
    ASSERT_TRUE(RunUntil(InitialProc_Finish));
    EXPECT_TRUE(calls.Has("Game.LoadOnWorkerThread"));

    // Exactly one second after the start: still waiting.
    g_FrameClock.totalRaw = 6000;
    // The clock is now 1000 ms past the 5000 of SetUp, and this frame adds nothing. The wait needs
    // more than a second, so the root keeps both its proc and its work.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Root()->GetMoveProc(), InitialProc_Finish);
    EXPECT_NE(Root()->GetWork(), nullptr);

    // At 6001 the wait is over. This frame only switches the root to the part and releases the
    // work; the part itself first runs in the next frame, which the s_PartFrame check below
    // confirms.
    ASSERT_TRUE(Frame(1));
    EXPECT_EQ(Root()->GetMoveProc(), FakePartProc);
    EXPECT_EQ(Root()->GetWork(), nullptr);
    EXPECT_EQ(GetTaskSystemMode(), TASK_SYSTEM_MODE_GAME);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(s_PartFrame, s_Frame - 1);

    const auto all = calls.Calls();
    const std::vector<std::string> mainThreadOrder = {"CreateScreenTexture",
                                                      "InitWaitScreen",
                                                      "LoadWaitScreenPicture",
                                                      "InitTransManager",
                                                      "Game.CreateDeviceResources",
                                                      "InitSoundStack",
                                                      "StartWindowSkinInit",
                                                      "CreateSpriteVertexBuffer",
                                                      "InitializeMessageDialogResources",
                                                      "InitializeQueryDialogResources",
                                                      "InitSoundManager",
                                                      "RegisterDefaultSounds",
                                                      "Game.LoadOnWorkerThread",
                                                      "InitSceneObjectManager",
                                                      "ReloadMessageDialogTexture",
                                                      "LoadControlGuide",
                                                      "Game.ResetForNewGame"};
    // The whole list is compared, so a missing, extra or moved call fails the test. The worker's
    // load is part of the sequence too.
    EXPECT_EQ(all, mainThreadOrder);
}

TEST_F(InitialTest, AJobFailingInItsThirdStepEndsWithItsResult) {
    // ERROR_DISK_FULL is 112, or 0x70, which HRESULT_FROM_WIN32 turns into 0x80070070. The report
    // has to show those same digits after "hr".
    const HRESULT failure = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    subsystems.results["InitializeQueryDialogResources"] = failure;
    Root()->SetMoveProc(InitialProc_Start, nullptr);
    ASSERT_TRUE(RunUntilEnd());
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(failure));
    EXPECT_EQ(g_ExitErrorType, EXIT_CODE_HR);
    const std::u16string report =
        BuildExitErrorReport(g_ExitErrorKind, g_ExitErrorType, g_ExitErrorCode);
    EXPECT_NE(report.find(u"hr80070070"), std::u16string::npos) << mirabu::Utf16ToUtf8(report);
    EXPECT_FALSE(calls.Has("InitSceneObjectManager"));
    EXPECT_FALSE(calls.Has("ReloadMessageDialogTexture"));
}

// A job that fails without leaving a result code.
class CSilentlyFailingJob : public IThreadJob {
public:
    // Returns failure without telling the handler anything, so the start-up has no result code to
    // pass on and ends with E_FAIL instead.
    DWORD Run(IThreadJobHandlerInterface*) override { return THREADJOB_FAILED; }
    void Cancel() override {}
};

TEST_F(InitialTest, AJobFailingWithoutACodeStillEndsWithAReport) {
    subsystems.skinJob = new CSilentlyFailingJob();
    Root()->SetMoveProc(InitialProc_Start, nullptr);
    ASSERT_TRUE(RunUntilEnd());
    EXPECT_TRUE(HasExitError());
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(E_FAIL));
    EXPECT_FALSE(calls.Has("CreateSpriteVertexBuffer")); // the start-up job never ran
}

TEST_F(InitialTest, MainThreadStepFailuresAreFatal) {
    for (const char* step : {"CreateScreenTexture", "InitTransManager", "InitSoundStack",
                             "StartWindowSkinInit", "LoadControlGuide"}) {
        SCOPED_TRACE(step);
        subsystems.results[step] = E_OUTOFMEMORY;
        Root()->SetMoveProc(InitialProc_Start, nullptr);
        ASSERT_TRUE(RunUntilEnd());
        EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(E_OUTOFMEMORY));
        // Rebuilds the controller, worker and counters by hand so that each step fails in a fresh
        // start-up. The last SetUp leaves a live fixture for the test framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(InitialTest, ClosingBeforeTheStartUpIsReadyEndsWithoutAQuestion) {
    Root()->SetMoveProc(InitialProc_Start, nullptr);
    ASSERT_TRUE(Frame());
    g_pTaskController->RequestQuitQuery();
    // The request is handled in the next frame, which ends the run at once, with neither a quit
    // query task nor an exit error.
    EXPECT_FALSE(Frame());
    EXPECT_EQ(g_pTaskController->GetQuitQueryTask(), nullptr);
    EXPECT_FALSE(HasExitError());
}

TEST_F(InitialTest, OnceReadyClosingAsksThroughTheQuitQuery) {
    Root()->SetMoveProc(InitialProc_Start, nullptr);
    ASSERT_TRUE(RunUntil(InitialProc_Finish));
    g_pTaskController->RequestQuitQuery();
    // The same request no longer ends the run once the root has reached InitialProc_Finish.
    EXPECT_TRUE(Frame());
}

TEST_F(InitialTest, ARootThatStillHoldsAWorkIsRefused) {
    Root()->SetMoveProc(InitialProc_Start, nullptr);
    ASSERT_TRUE(RunUntil(InitialProc_Finish));
    for (TaskProc proc : {InitialProc_Start, Initial_ResetGameProc}) {
        // The root still holds the start-up's work at InitialProc_Finish, and SetMoveProc does not
        // release it. Both entry procs must refuse to run over it.
        Root()->SetMoveProc(proc, nullptr);
        EXPECT_FALSE(Frame());
        EXPECT_TRUE(log.Contains(u"タスクのワークが設定されたままです。"));
        // Cleared so that the second proc has to log the message itself.
        log.Clear();
    }
}

TEST_F(InitialTest, ANewGameWritesThePrivateSlotsAndEntersInTheThirdFrame) {
    Root()->SetMoveProc(Initial_ResetGameProc, nullptr);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Frame());
    }
    // Frames 0 to 2 belong to the chain, so the part first runs in the fourth Frame() call. The
    // fifth only shows that the run goes on.
    EXPECT_EQ(s_PartFrame, 3);
    EXPECT_EQ(calls.Calls(),
              (std::vector<std::string>{"Game.InitSaveData", "ResetAdventureState",
                                        "Game.ResetForNewGame", "ClearDebugModeVariable",
                                        "Game.OnSaveDataLoaded 0", "Game.WriteLocalSave 122",
                                        "Game.WriteLocalSave 123", "Game.WriteLocalSave 124",
                                        "Game.WriteLocalSave 125", "Game.OnEnterAdventure"}));
}

TEST_F(InitialTest, ALoadRestoresTheSlotAndEntersInTheFourthFrame) {
    g_RestoreSlot = 7;
    Root()->SetMoveProc(Initial_ResetGameProc, nullptr);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(Frame());
    }
    // One frame later than for a new game, where the part starts in frame 3.
    EXPECT_EQ(s_PartFrame, 4);
    EXPECT_TRUE(calls.Has("RestoreLocalSaveSlot 7"));
    EXPECT_TRUE(calls.Has("Game.OnSaveDataLoaded 7"));
    EXPECT_FALSE(calls.Has("Game.WriteLocalSave 122"));
}

TEST_F(InitialTest, AFailedPrivateSlotWriteStopsTheGame) {
    // Results are keyed by the recorded call text, slot number included, so a single slot can
    // fail: 122 is written, 123 fails and 124 is never tried.
    game.results["Game.WriteLocalSave 123"] = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    Root()->SetMoveProc(Initial_ResetGameProc, nullptr);
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(calls.Has("Game.WriteLocalSave 122"));
    EXPECT_FALSE(calls.Has("Game.WriteLocalSave 124"));
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)));
    // Still the start value, so the adventure was never entered.
    EXPECT_EQ(s_PartFrame, -1);
}

TEST_F(InitialTest, ABrokenRestoreReportsBrokenSaveData) {
    g_RestoreSlot = 3;
    subsystems.results["RestoreLocalSaveSlot 3"] = HR_RECORD_CHECK;
    Root()->SetMoveProc(Initial_ResetGameProc, nullptr);
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(Frame());
    // The restore's own code becomes the exit code unchanged, and the chain stops before the game
    // is told that a save was loaded.
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(HR_RECORD_CHECK));
    EXPECT_FALSE(calls.Has("Game.OnSaveDataLoaded 3"));
}

} // namespace
