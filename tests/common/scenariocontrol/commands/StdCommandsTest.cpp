/*
 * Runs the control-flow commands (jumps, calls, switches, waits and threads) as small scripts and
 * checks which marks they reach and in which frame. #600 records a mark under the path of its
 * thread, so "0/1:2" is mark 2 from child 1 of the root. RunFrames keeps these prefixes and puts a
 * "|" before each frame, while RunValues returns the bare values. Skip mode, forced skip and mouse
 * input are shared state, so the tests that change them put them back after each case.
 */
#include "CommandsTestSupport.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/utilitys/Utility.h"

namespace cmdtest {
namespace {

using Values = std::vector<std::string>;

// The branch under test stands first; the marks it can reach record:
//   -1 the command after it, 1 / 11 / 12 labels of main, 2 / 3 labels of lib
// Jump targets halt there; call targets return, so a call records its target and then -1.
const char kBranchMain[] = R"(
start:
    set $a, 5
    set $rv, 7
.return back
    %s
    #600 -1
    wait 100000, 0
target:
    #600 1
    wait 100000, 0
sub:
    #600 1
    ret
t_one:
    #600 11
    wait 100000, 0
t_two:
    #600 12
    wait 100000, 0
s_two:
    #600 12
    ret
)";

// The first command stands before any label, so a jump with an empty label lands on mark 3.
const char kLib[] = R"(
    #600 3
    wait 100000, 0
ljump:
    #600 2
    wait 100000, 0
lsub:
    #600 2
    ret
)";

// Puts the command in place of the first "%s". The pattern must contain one: without it find gives
// npos and replace throws.
std::string Fill(const char* pattern, const std::string& command) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, command);
    return text;
}

class StdCommandsTest : public CommandsTest {
protected:
    // Tests can name "lib" in a jump or call without writing it themselves.
    void SetUp() override {
        CommandsTest::SetUp();
        WriteScript("lib", kLib);
    }
};

TEST_F(StdCommandsTest, BranchesJumpAndCallByMode) {
    struct SCase {
        const char* command;
        Values marks;
    };
    // a is 5 and rv is 7 when the branch runs. Most calls take their return label as the last
    // operand, but plain call takes it first. A switch compares its key with each triple in turn
    // and uses the default when none matches; in call mode the return label at the end is not part
    // of a triple, so call_switch with four operands has only its default.
    const SCase cases[] = {
        {R"(jump "target", "")", {"1"}},
        {R"(jump "ljump", "lib")", {"2"}},
        {R"(jump "", "lib")", {"3"}}, // no label: the first command of the file
        {R"(call "back", "sub", "")", {"1", "-1"}},
        {R"(call "back", "lsub", "lib")", {"2", "-1"}},
        {R"(if_rv 7, "target", "")", {"1"}},
        {R"(if_rv 8, "target", "")", {"-1"}},
        {R"(call_if_rv 7, "sub", "", "back")", {"1", "-1"}},
        {R"(if_eq $a, 5, "target", "")", {"1"}},
        {R"(if_eq $a, 6, "target", "")", {"-1"}},
        {R"(if_ne 3, 4, "ljump", "lib")", {"2"}},
        {R"(if_ne 4, 4, "target", "")", {"-1"}},
        {R"(if_lt -5, 2, "target", "")", {"1"}},
        {R"(if_lt 2, 2, "target", "")", {"-1"}},
        {R"(if_gt 3, 2, "target", "")", {"1"}},
        {R"(if_gt 2, 3, "target", "")", {"-1"}},
        {R"(if_le 2, 2, "target", "")", {"1"}},
        {R"(if_le 3, 2, "target", "")", {"-1"}},
        {R"(if_ge 2, 2, "target", "")", {"1"}},
        {R"(if_ge 1, 2, "target", "")", {"-1"}},
        {R"(call_if_eq 3, 3, "sub", "", "back")", {"1", "-1"}},
        {R"(call_if_lt 5, 2, "sub", "", "back")", {"-1"}},
        {R"(call_if_ge 5, 2, "lsub", "lib", "back")", {"2", "-1"}},
        // the second range behaves the same
        {R"(if_rv_b 7, "target", "")", {"1"}},
        {R"(if_gt_b 3, 2, "target", "")", {"1"}},
        {R"(call_if_le_b 2, 3, "sub", "", "back")", {"1", "-1"}},
        {R"(call_if_ne_b 2, 2, "sub", "", "back")", {"-1"}},
        // switch: key, default label and file, triples (value, label, file)
        {R"(switch 2, "target", "", 1, "t_one", "", 2, "t_two", "")", {"12"}},
        {R"(switch 1, "target", "", 1, "t_one", "", 2, "t_two", "")", {"11"}},
        {R"(switch 5, "target", "", 1, "t_one", "", 2, "t_two", "")", {"1"}},
        {R"(switch 3, "target", "", 3, "ljump", "lib")", {"2"}},
        {R"(switch 9, "ljump", "lib", 3, "t_one", "")", {"2"}},
        {R"(switch 1, "target", "", 1)", {"1"}}, // n = 4 in mode 1: no triple
        {R"(switch_b $a, "target", "", 5, "t_two", "")", {"12"}},
        {R"(call_switch 2, "sub", "", "back")", {"1", "-1"}}, // n = 4 in mode 2: no triple
        {R"(call_switch 2, "sub", "", 2, "s_two", "", "back")", {"12", "-1"}},
        {R"(call_switch 9, "sub", "", 2, "s_two", "", "back")", {"1", "-1"}},
        {R"(call_switch_b 3, "sub", "", 3, "lsub", "lib", "back")", {"2", "-1"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.command);
        m_Failed = false;
        CTaskInfo* task = Start(Fill(kBranchMain, c.command));
        // A second frame adds no marks, because each path ends in the long wait.
        EXPECT_EQ(RunValues(task, 2), c.marks);
        EXPECT_FALSE(m_Failed);
    }
}

TEST_F(StdCommandsTest, MalformedBranchesAndCallsEndTheRun) {
    // The raw form #N[value=m] sets the mode directly, 1 for a jump and 2 for a call, and so
    // reaches combinations the named commands do not produce. The named cases below fail on a
    // label or file that does not exist.
    const char* commands[] = {
        R"(#15[value=3] 1, 1, "target", "")", // mode neither jump nor call
        R"(#22[value=0] 1, "target", "")",
        R"(#23[value=1] "back", "sub", "")", // a call must be in call mode
        R"(#15[value=1] 1, 1)",              // fewer operands than the command reads
        R"(#14[value=2] 7, "sub", "")",      // mode 2 without its return label
        R"(#22[value=1] 1, "target")",
        R"(#22[value=2] 1, "sub", "")",
        R"(#12 "f")",
        R"(#13 "target")",
        R"(if_eq 1, 1, "nowhere", "")",
        R"(jump "target", "missing")",
        R"(call_args "nowhere", "", "back")",
        R"(#15[value=1] 1, 1, 5, "")", // a label that is no string
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        m_Failed = false;
        CTaskInfo* task = Start(Fill(kBranchMain, command));
        testsupport::CExpectedErrors refused;
        // Not even -1 is recorded: a malformed branch ends the run instead of falling through to
        // the next command.
        EXPECT_EQ(RunValues(task, 1), Values{});
        EXPECT_TRUE(m_Failed);
    }
}

TEST_F(StdCommandsTest, ReturnWithoutCallEndsTheRun) {
    CTaskInfo* task = Start("start:\n    #600 1\n    ret\n    #600 2\n");
    testsupport::CExpectedErrors refused;
    // The mark before ret is kept and the one after it is never reached.
    EXPECT_EQ(RunValues(task, 1), Values{"1"});
    EXPECT_TRUE(m_Failed);
}

// Arguments are the call's operands by position; a reference names the caller's operand,
// which may itself be a reference of the caller's caller.
TEST_F(StdCommandsTest, CallWithArgumentsTwoLevelsDeep) {
    // f2 writes through two levels of reference: its %2 is f1's %2, which is $a, and its %3 leads
    // to cell(7) in the record of main's call.
    WriteScript("lib2", R"(
.function f2
    #600 %2, %3
    add %2, 10
    add %3, 1
    ret
)");
    CTaskInfo* task = Start(R"(
start:
    set $a, 5
.return back1
    call_args "f1", "", $a, cell(7), "back1"
    #600 $a
    wait 100000, 0
.function f1
    #600 %2, %3
.return back2
    call_args "f2", "lib2", %2, %3, "back2"
    #600 %2, %3
    ret
)");
    // Both functions first see 5 and 7. After f2 adds 10 and 1, f1 reads 15 and 8 through its own
    // references, and main finds 15 in a.
    EXPECT_EQ(RunValues(task, 1), (Values{"5", "7", "5", "7", "15", "8", "15"}));
    EXPECT_FALSE(m_Failed);
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    // Each ret must take back what its call pushed, or the stack would grow with every call.
    EXPECT_TRUE(root->GetParamAccess()->GetStack()->empty());
    EXPECT_EQ(root->GetRecord()->GetCallDepth(), 0u);
}

TEST_F(StdCommandsTest, PassingOverCommandsAndYielding) {
    // Marks 1 and 2 fall in the same frame, so skip, advance and the two nop commands only pass
    // over themselves and do not give up the frame.
    CTaskInfo* task = Start(R"(
start:
    skip 1, "two", $a
    #600 1
    advance
    nop_int_text 5, "text"
    nop_param 7
    #600 2
    unimplemented 1, 2
    #600 3
    unimplemented_b
    #600 4
loop:
    yield
    #600 5
    jump "loop", ""
)");
    // Unimplemented commands report and go on in the next frame; a yield loop runs one
    // round a frame.
    testsupport::CExpectedErrors reported;
    EXPECT_EQ(RunFrames(task, 5),
              (Values{"|", "0:1", "0:2", "|", "0:3", "|", "0:4", "|", "0:5", "|", "0:5"}));
    EXPECT_FALSE(m_Failed);
}

TEST_F(StdCommandsTest, ALongButFiniteLoopRunsInOneFrame) {
    // 600,000 handler calls without giving up the frame.
    CTaskInfo* task = Start(R"(
start:
loop:
    add $a, 1
    if_lt $a, 300000, "loop", ""
    #600 $a
    wait 100000, 0
)");
    // Only one frame is run, so a loop that gave up the frame on the way would leave no record.
    EXPECT_EQ(RunValues(task, 1), (Values{"300000"}));
    EXPECT_FALSE(m_Failed);
}

TEST_F(StdCommandsTest, ExitThreadInTheRootGoesOn) {
    CTaskInfo* task = Start("start:\n    thread_exit\n    #600 1\n    wait 100000, 0\n");
    // In a child thread_exit stops the thread, but in the root the next command runs in the same
    // frame.
    EXPECT_EQ(RunValues(task, 1), Values{"1"});
    EXPECT_FALSE(m_Failed);
}

// The frame (counted from 0) in which the command after the wait runs.
int FrameOfMark(const Values& frames, const std::string& mark) {
    // Starts at -1 because a "|" stands before the records of frame 0. The same value is returned
    // for a mark that never appears.
    int frame = -1;
    for (const std::string& record : frames) {
        if (record == "|") {
            ++frame;
        } else if (record == mark) {
            return frame;
        }
    }
    return -1;
}

TEST_F(StdCommandsTest, TimedWaits) {
    struct SCase {
        const char* wait;
        int clickFrame;  // left click pressed in this frame (-1 none)
        bool forcedSkip; // set before the wait starts
        int endFrame;
    };
    // The second operand says whether a click or forced skip may end the wait. Even a length of 0
    // or below lasts until the next frame. For 1000 ms, 62 frames give only 992, so the wait ends
    // in frame 63 at 1008.
    const SCase cases[] = {
        {"wait 0, 0", -1, false, 1},
        {"wait 100, 0", -1, false, 7}, // 16 ms frames: 7 x 16 >= 100
        {"wait 1000, 1", 3, false, 3},
        {"wait 1000, 1", -1, true, 1},
        {"wait 1000, 0", 3, false, 63}, // clicks do not shorten it
        {"wait 1000, 0", -1, true, 63}, // and it clears the forced skip
        {"wait -5, 0", -1, false, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.wait);
        SetForcedSkip(c.forcedSkip);
        CTaskInfo* task =
            Start(std::string("start:\n    ") + c.wait + "\n    #600 1\n    wait 100000, 0\n");
        Values frames;
        // 70 frames reach past the longest case, which ends in frame 63.
        for (int frame = 0; frame < 70; ++frame) {
            // The button counts as pressed for this one frame only, and the input has to be set
            // before the frame runs. That is why the loop steps the frames itself and rebuilds the
            // "|" layout FrameOfMark reads.
            m_Input.pressed = frame == c.clickFrame ? 1 : 0;
            Records().clear();
            ASSERT_TRUE(Frame(task));
            frames.push_back("|");
            frames.insert(frames.end(), Records().begin(), Records().end());
        }
        m_Input.pressed = 0;
        EXPECT_EQ(FrameOfMark(frames, "0:1"), c.endFrame);
        // A forced skip left over would shorten waits in later scripts.
        SetForcedSkip(false);
    }
}

TEST_F(StdCommandsTest, TwoThreadsWaitEachTheirOwnTime) {
    CTaskInfo* task = Start(R"(
start:
    thread_start 1, "", "t1", 0
    wait 100, 0
    #600 1
    wait 100000, 0
t1:
    wait 50, 0
    #600 2
    wait 100000, 0
)");
    // Both waits start in frame 0, and nine frames cover the later mark in frame 7.
    const Values frames = RunFrames(task, 9);
    EXPECT_EQ(FrameOfMark(frames, "0/1:2"), 4); // 4 x 16 >= 50
    EXPECT_EQ(FrameOfMark(frames, "0:1"), 7);   // 7 x 16 >= 100
}

TEST_F(StdCommandsTest, ThreadsStartStopWaitAndExit) {
    // Within a frame the root runs before its children. It waits for thread 1 through two frames,
    // then kills thread 2 before that one's turn, so no third 20 appears. Waiting for the killed
    // thread 2 ends at once, and 100, 101 and 102 share a frame.
    CTaskInfo* task = Start(R"(
start:
    thread_start 1, "", "t1", 0
    thread_start 2, "lib3", "lt2", 0
    thread_start 1, "", "t1", 0
    thread_start 0, "", "t1", 0
    thread_start 65536, "", "t1", 0
    thread_wait 1, 0
    #600 100
    thread_kill 2
    #600 101
    thread_wait 2, 0
    #600 102
    wait 100000, 0
t1:
    #600 1
    yield
    #600 2
    thread_exit
    #600 99
)");
    // Written after Start but before the first frame, in which thread_start needs the file.
    WriteScript("lib3", "lt2:\n    #600 20\n    yield\n    jump \"lt2\", \"\"\n");
    testsupport::CExpectedErrors refused; // the second start of thread 1, threads 0 and 65536
    EXPECT_EQ(RunFrames(task, 3), (Values{"|", "0/1:1", "0/2:20", "|", "0/1:2", "0/2:20", "|",
                                          "0:100", "0:101", "0:102"}));
    // A refused thread_start is reported, but the script goes on.
    EXPECT_FALSE(m_Failed);
    EXPECT_EQ(ScenarioTaskGetRootThread(task)->GetChildCount(), 0u);
    EXPECT_EQ(ListOf(0)->GetThreadCount(), 0u);
}

TEST_F(StdCommandsTest, ThreadWaitEndsOnSkipOnlyWhenAsked) {
    struct SCase {
        int endOnSkip;
        bool skipMode;
        bool click;
        bool ends; // in the first frame, killing the child
    };
    // The first operand of each case is the wait's own flag. Without it skip mode does not end the
    // wait; with it either skip mode or a click does.
    const SCase cases[] = {
        {0, true, false, false},
        {1, false, false, false},
        {1, true, false, true},
        {1, false, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.endOnSkip << c.skipMode << c.click);
        g_SkipMode = c.skipMode ? 1 : 0;
        m_Input.pressed = c.click ? 1 : 0;
        CTaskInfo* task =
            Start("start:\n    thread_start 3, \"\", \"spin\", 0\n    thread_wait 3, " +
                  std::to_string(c.endOnSkip) +
                  "\n    #600 1\n    wait 100000, 0\nspin:\n    yield\n    jump "
                  "\"spin\", \"\"\n");
        EXPECT_EQ(RunValues(task, 1), c.ends ? Values{"1"} : Values{});
        // Ending the wait early also kills the child it waited for; otherwise the child is still
        // spinning.
        EXPECT_EQ(ScenarioTaskGetRootThread(task)->GetChildCount(), c.ends ? 0u : 1u);
        // The skip state and the input would otherwise carry over into the next case.
        g_SkipMode = 0;
        m_Input.pressed = 0;
        SetForcedSkip(false);
    }
}

TEST_F(StdCommandsTest, ThreadWaitForAnIdNoChildCanHaveGoesOn) {
    // Both ids come to child 1's id when cut to 16 bits.
    for (const char* id : {"65537", "-65535"}) {
        SCOPED_TRACE(id);
        CTaskInfo* task = Start(std::string("start:\n    thread_start 1, \"\", \"spin\", 0\n"
                                            "    thread_wait ") +
                                id +
                                ", 0\n    #600 1\n    wait 100000, 0\nspin:\n    yield\n"
                                "    jump \"spin\", \"\"\n");
        EXPECT_EQ(RunValues(task, 1), Values{"1"});
        // Child 1 spins forever, so a wait that took the id for 1 would never let the mark
        // through. The child must also still be there, not killed by the wait.
        EXPECT_EQ(ScenarioTaskGetRootThread(task)->GetChildCount(), 1u);
        EXPECT_FALSE(m_Failed);
    }
}

TEST_F(StdCommandsTest, KillAllThreadsTakesGrandchildrenAlong) {
    CTaskInfo* task = Start(R"(
start:
    thread_start 1, "", "t1", 0
    thread_start 2, "", "spin", 0
    yield
    thread_kill_all
    #600 100
    wait 100000, 0
t1:
    thread_start 5, "", "spin", 0
    #600 1
    wait 100000, 0
spin:
    yield
    jump "spin", ""
)");
    // In frame 0 the root starts two children and yields; child 1 then starts thread 5 and records
    // 1.
    EXPECT_EQ(RunValues(task, 1), Values{"1"});
    // A thread is found by its whole path of ids from the root: root 0, child 1, grandchild 5.
    const WORD grandchild[] = {0, 1, 5};
    EXPECT_NE(ListOf(0)->Find(grandchild, 3), nullptr);
    // Threads 1, 2 and 5; the root is not counted in the list.
    EXPECT_EQ(ListOf(0)->GetThreadCount(), 3u);
    EXPECT_EQ(RunValues(task, 1), Values{"100"});
    EXPECT_EQ(ScenarioTaskGetRootThread(task)->GetChildCount(), 0u);
    // The list must be empty as well as the root's children, since thread 5 hangs below child 1
    // and not below the root.
    EXPECT_EQ(ListOf(0)->GetThreadCount(), 0u);
    EXPECT_FALSE(m_Failed);
}

} // namespace
} // namespace cmdtest
