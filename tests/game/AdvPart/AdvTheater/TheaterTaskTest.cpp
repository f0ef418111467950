// The theater task under a task controller and the scenario's theater commands: the task's
// frames, its failures and the shared pools it releases; a scenario and a theater script
// meeting at anchors; the commands before the theater is open, with anchor 0 on an ended
// script and while the scenario skips.
#include "common/ErrorReport.h"
#include "common/main.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/MathCommands.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvTheater/AdvTheater.h"
#include "game/AdvPart/ScriptHandlers/APS_Theater.h"
#include "tests/game/AdvPart/AdvTheater/TheaterTestSupport.h"
#include "tests/support/FrameInput.h"

namespace theatertest {
namespace {

constexpr DWORD kTableCount = 512;

const ScriptCommandHandler* TheaterScenarioTable() {
    static ScriptCommandHandler table[kTableCount] = {};
    static const bool filled = [] {
        AddStandardScriptCommands(table, kTableCount);
        AddMathScriptCommands(table, kTableCount);
        AddTheaterScriptCommands(table, kTableCount);
        return true;
    }();
    (void)filled;
    return table;
}

// A task controller (on a recording device: the theater's own drawing finds no device and
// draws nothing), the theater task under its root and a scenario machine whose user object is
// an adventure work holding that task.
class TheaterTaskTest : public TheaterTest {
protected:
    void SetUp() override {
        TheaterTest::SetUp();
        player.reset(); // the task's player is the one under test
        g_MainThreadId = GetCurrentThreadId();
        tasktest::ClearExitError();
        ASSERT_TRUE(controller.Init(&router, &graphics));
        testsupport::GiveFrameInput(&controller);
        controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        g_pTaskController = &controller;
        ASSERT_EQ(names.Add(u"rv", 0), S_OK);
        ASSERT_EQ(local.Create(4, &names), S_OK);
        ASSERT_EQ(global.Create(4, nullptr), S_OK);
        savedLocal = g_ScenarioVariables;
        g_ScenarioVariables = &local;
        g_SkipMode = 0;
        SetForcedSkip(false);
    }
    void TearDown() override {
        if (machine != nullptr) {
            KillTask(machine);
        }
        controller.ReleaseAll();
        g_pTaskController = nullptr;
        g_ScenarioVariables = savedLocal;
        g_SkipMode = 0;
        SetForcedSkip(false);
        tasktest::ClearExitError();
        TheaterTest::TearDown();
    }

    void OpenTheater() {
        ASSERT_EQ(
            CreateAdvTheaterTask(&adventure.theaterTask, controller.GetRootTask(), 0, 0x4000000),
            S_OK);
        // A task moves from the frame after the one that added it.
        ASSERT_TRUE(controller.Run());
    }
    IAdvTheater* Player() { return GetAdvTheaterPlayer(adventure.theaterTask); }
    CAdvTheaterPlayer* Stage() { return static_cast<CAdvTheaterPlayer*>(Player()); }

    // The scenario "main" from "start"; $a is the marker.
    void StartScenario(const std::string& body) {
        const std::string source = ".var rv 0x8000\n.var a 0x8001\nstart:\n" + body +
                                   "\nend:\n    yield\n    jump \"end\", \"\"\n";
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(source, "main", &binary, &errors)) << errors;
        WriteFile("zui/main.bin", binary);
        ASSERT_EQ(CreateScenarioTask(&machine, nullptr, 0, &list, &global, &local,
                                     ScriptVariableLocalBase, TheaterScenarioTable(), kTableCount,
                                     nullptr, nullptr, &adventure),
                  S_OK);
        ASSERT_EQ(ScenarioTaskStart(machine, &list, u"main", u"start", false), S_OK);
        machine->SetMoveProc(IdleTaskProc, nullptr);
    }
    INT32 Marker() { return local.GetValues()[1]; }
    // The machine, then every task (the theater among them).
    void Frame() {
        g_FrameElapsedMs = kFrameMs;
        ASSERT_EQ(ScenarioTaskFrame(machine), CTaskResult::Continue);
        ASSERT_TRUE(controller.Run());
    }

    GsUIF::CControl router;
    tasktest::FakeGraphics graphics;
    CTaskController controller;
    AdvPart::CTWork_Adventure adventure;
    CScenarioVariableNameList names;
    CScenarioVariable local, global;
    CScenarioVariable* savedLocal = nullptr;
    CLocalSceneParamList list;
    CTaskInfo* machine = nullptr;
};

TEST_F(TheaterTaskTest, TheTaskRunsItsPlayerAndReleasesTheSharedPools) {
    OpenTheater();
    CTaskInfo* task = adventure.theaterTask;
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetFlags() & (TASKFLAG_MOVE | TASKFLAG_DRAW), TASKFLAG_MOVE | TASKFLAG_DRAW);
    EXPECT_EQ(task->DrPrio(), 0x4000000u);
    ASSERT_NE(Player(), nullptr);
    EXPECT_TRUE(CTestVXOPlay::IsSharedReady());
    EXPECT_EQ(std::u16string(CTestVXOPlay::GetPackName()), u"atcp");

    WriteScript("t", "vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\n");
    ASSERT_EQ(Player()->Start(u"t"), S_OK);
    // A frame without a device: the scene cannot begin, nothing is drawn, the task lives on.
    ASSERT_TRUE(controller.Run());
    EXPECT_TRUE(Player()->IsEnded());
    EXPECT_NE(Stage()->FindVxo(1), nullptr);
    EXPECT_EQ(g_ExitErrorCode, 0u);

    StopTaskAndClearSlot(adventure.theaterTask);
    adventure.theaterTask = nullptr;
    ASSERT_TRUE(controller.Run());
    EXPECT_FALSE(CTestVXOPlay::IsSharedReady());
}

TEST_F(TheaterTaskTest, AFailingScriptBecomesTheExitError) {
    OpenTheater();
    WriteScript("t", "#46\n");
    testsupport::CExpectedErrors failed; // from the start on
    ASSERT_EQ(Player()->Start(u"t"), S_OK);
    controller.Run();
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(E_FAIL));
}

TEST_F(TheaterTaskTest, CastsOfOtherTasksFail) {
    CTWork_AdvTheater* work = nullptr;
    testsupport::CExpectedErrors refused; // every cast here is refused
    EXPECT_EQ(CastAdvTheaterWork(nullptr, &work), E_INVALIDARG);
    CTaskInfo* bare = CreateTask(SRCLOC, nullptr, u"");
    EXPECT_EQ(CastAdvTheaterWork(bare, &work), HR_MISSING_OBJECT);
    CTaskWorkAlloc<tasktest::TestWork> factory;
    AttachTaskWork(bare, DeleteTaskWorkProc, &factory, &typeid(tasktest::TestWork));
    EXPECT_EQ(CastAdvTheaterWork(bare, &work), HR_BAD_WORK_TYPE);
    EXPECT_EQ(GetAdvTheaterPlayer(bare), nullptr);
    DeleteTask(bare, __FILE__, __LINE__);
}

TEST_F(TheaterTaskTest, ScenarioAndTheaterMeetAtTwoAnchors) {
    OpenTheater();
    WriteScript("t", "vxo_create 9, \"stage.vxo\", \"main\", \"\", 0, 0, 0\nwait 32\nanchor 5\n"
                     "vxo_visible 9, 1\nwait 16\nanchor 6\nvxo_visible 9, 0\n");
    StartScenario("theater_start 0, \"t\"\nset $a, 1\ntheater_wait_anchor 0, 5\nset $a, 2\n"
                  "theater_wait_anchor 0, 6\nset $a, 3\n");
    // Per frame: the scenario's marker, the theater's marker object, the theater ended.
    const struct {
        INT32 marker;
        bool shown, ended;
    } frames[] = {
        {1, false, false}, // the scenario waits at 5; the theater waits its 32 ms
        {1, true, false},  // the theater passes anchor 5 and waits at 6
        {2, false, true},  // the scenario passes 5 and waits at 6, which the theater passes
        {3, false, true},  // the scenario passes 6
    };
    for (const auto& f : frames) {
        Frame();
        EXPECT_EQ(Marker(), f.marker);
        CAdvTheaterVxo* marker = Stage()->FindVxo(9);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->visible, f.shown);
        EXPECT_EQ(Player()->IsEnded(), f.ended);
    }
}

TEST_F(TheaterTaskTest, TheaterCommandsGoOnWhereThereIsNothingToWaitFor) {
    WriteScript("t", "nop 0\n");
    WriteScript("slow", "wait 100000\nvxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\n"
                        "anchor 5\n");
    const struct {
        const char* name;
        bool open, skipping;
        std::string body;
        int frame; // in which the marker is set
        const char16_t* logged;
    } cases[] = {
        {"closed", false, false,
         "theater_start 0, \"t\"\ntheater_reset 0\ntheater_wait_anchor 0, 5\n", 1, nullptr},
        {"ended", true, false, "theater_start 0, \"t\"\nyield\ntheater_wait_anchor 0, 0\n", 2,
         nullptr},
        {"no anchor", true, false, "theater_wait_anchor 0, -1\n", 1,
         u"アンカーのＩＤに 0xffffffff は指定できません。"},
        {"no script", true, false, "theater_start 0, \"nothing\"\n", 1,
         u"スクリプト \"nothing\" をロードできませんでした。"},
        {"skipping", true, true, "theater_start 0, \"slow\"\ntheater_wait_anchor 0, 5\n", 2,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        if (c.open) {
            OpenTheater();
        }
        g_SkipMode = c.skipping ? 1 : 0;
        StartScenario(c.body + "set $a, 1\n");
        int frame = 0;
        while (Marker() != 1 && frame < 10) {
            ++frame;
            Frame();
        }
        EXPECT_EQ(frame, c.frame);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
        if (c.skipping) {
            EXPECT_NE(Stage()->FindVxo(1), nullptr); // the theater ran through its wait
            EXPECT_FALSE(Player()->IsSkip());        // and the flag ended with the command
        }
        KillTask(machine);
        machine = nullptr;
        local.ZeroAll();
        if (adventure.theaterTask != nullptr) {
            StopTaskAndClearSlot(adventure.theaterTask);
            adventure.theaterTask = nullptr;
            controller.Run();
        }
    }
}

TEST_F(TheaterTaskTest, ResetClearsTheStage) {
    OpenTheater();
    WriteScript("t", "vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\nanchor 5\n");
    StartScenario("theater_start 0, \"t\"\nyield\ntheater_reset 0\nset $a, 1\n");
    Frame();
    EXPECT_NE(Stage()->FindVxo(1), nullptr);
    Frame();
    EXPECT_EQ(Marker(), 1);
    EXPECT_EQ(Stage()->FindVxo(1), nullptr);
    EXPECT_FALSE(Stage()->IsStarted());
}

} // namespace
} // namespace theatertest
