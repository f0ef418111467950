/*
 * Battle fighters are driven frame by frame through their motion tasks, and the tests check where
 * a fighter stands, which motion slot plays and which move procedure the task is in. A test places
 * fighters with Fighter, starts a move such as an approach, return, clash or path, then passes
 * milliseconds to Frame until the move is over. The task is found through the fighter's motion
 * slot, so it must be created first. Layout and chain flags live in the global g_BattleCtrl and
 * fast forward is switched by a helper, so tests that change them set them back.
 */
#include <gtest/gtest.h>

#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleCharVXO.h"
#include "lib/app/InputPlus.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

class BattleCharVXOTest : public battletest::CBattleStageTest {
protected:
    // A fighter with its motion task, placed at home and resting.
    CBattleChar* Fighter(DWORD side, DWORD slot) {
        // The task must exist before the fighter can be sent home. The one frame then lets the
        // task act on that order, so a test begins with the fighter at its home position.
        CBattleChar* c = AddFighter(side, slot);
        EXPECT_EQ(CreateBattleCharTask(Root(), c), S_OK);
        EXPECT_EQ(ReturnBattleCharHome(c), S_OK);
        EXPECT_EQ(Frame(TaskOf(c), 16), CTaskResult::Continue);
        return c;
    }
    static CTaskInfo* TaskOf(const CBattleChar* c) {
        // The motion slot is -1 once the task has been ended, so this lookup holds just while the
        // fighter has a task.
        return GetBattleSlotTask(static_cast<DWORD>(c->GetMotionSlot()));
    }
    static CWork_BattleCharVXO* WorkOf(const CBattleChar* c) {
        // The cast gives null when the task's work is of another type.
        return dynamic_cast<CWork_BattleCharVXO*>(TaskOf(c)->GetWork());
    }
    static std::array<float, 3> Where(CBattleChar* c) {
        std::array<float, 3> p{};
        c->GetPosition(&p[0], &p[1], &p[2]);
        return p;
    }
    // Frames of ms until the task is idle; the frames it took.
    int RunUntilIdle(CBattleChar* c, DWORD ms, int limit = 1000) {
        // A frame runs before the idle check, so the smallest answer is 1. The answer limit + 1
        // means that the task did not become idle within the limit.
        for (int i = 1; i <= limit; ++i) {
            EXPECT_EQ(Frame(TaskOf(c), ms), CTaskResult::Continue);
            if (IsBattleCharTaskIdle(c) != 0) {
                return i;
            }
        }
        return limit + 1;
    }
};

} // namespace

TEST_F(BattleCharVXOTest, TheTaskPreloadsAndWaitsForTheBattle) {
    CBattleChar* c = AddFighter(0, 2);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(CreateBattleCharTask(nullptr, c), E_INVALIDARG);
    }
    ASSERT_EQ(CreateBattleCharTask(Root(), c), S_OK);
    // The pointer is kept because the motion slot is cleared when the task ends, and TaskOf could
    // not find the task after that.
    CTaskInfo* task = TaskOf(c);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(std::u16string(task->GetName()), u"BattleCharVXO00");
    EXPECT_EQ(task->GetMoveProc(), BattleCharVXO_Preload);
    EXPECT_EQ(Frame(task, 16), CTaskResult::Continue);
    EXPECT_EQ(Frame(task, 16), CTaskResult::Continue);
    EXPECT_EQ(task->GetMoveProc(), IdleTaskProc); // every player was marked ready
    EXPECT_EQ(GetBattleCharReturnTime(c), 200u);
    // Ending only switches the move procedure to BattlePhase_End, so the task can still be read
    // here, while the motion slot and the return time are already cleared.
    ASSERT_EQ(EndBattleCharTask(c), S_OK);
    EXPECT_EQ(task->GetMoveProc(), BattlePhase_End);
    EXPECT_EQ(c->GetMotionSlot(), -1);
    EXPECT_EQ(GetBattleCharReturnTime(c), 0u);
}

TEST_F(BattleCharVXOTest, HomeAndApproachPoints) {
    // In these rows the approach point lies 100 nearer to x = 0 than the home point, and its z is
    // 40 less for side 0 and 20 less for side 1. Home (220, 0, 200) gives approach (120, 0, 160),
    // and home (-300, 0, -200) gives (-200, 0, -220).
    const struct {
        bool wide;
        INT32 side, slot;
        SBattleFieldPoint home, approach;
    } cases[] = {
        {false, 0, 0, {220, 0, 200}, {120, 0, 160}},
        {false, 1, 5, {-300, 0, -200}, {-200, 0, -220}},
        {true, 0, 4, {770, 0, 0}, {670, 0, -40}},
        {true, 1, 0, {-350, 0, 400}, {-250, 0, 380}},
    };
    for (const auto& c : cases) {
        g_BattleCtrl.SetFlags(c.wide ? DWORD{BattleCtrlWideLayout} : 0u);
        const SBattleFieldPoint h = GetBattleHomePosition(c.side, c.slot);
        const SBattleFieldPoint a = GetBattleApproachPoint(c.side, c.slot);
        EXPECT_EQ((std::array{h.x, h.y, h.z}), (std::array{c.home.x, c.home.y, c.home.z}));
        EXPECT_EQ((std::array{a.x, a.y, a.z}),
                  (std::array{c.approach.x, c.approach.y, c.approach.z}));
    }
    // The layout flag is global state and must not stay set for the tests that follow.
    g_BattleCtrl.SetFlags(0);
}

TEST_F(BattleCharVXOTest, ApproachKindsMoveAtTwiceTheFrameTime) {
    CBattleChar* attacker = Fighter(0, 4);
    CBattleChar* target = Fighter(1, 1);
    // Kind 0 glides in an arc, kind 3 glides without leaving the ground, and kind 8 is not seen
    // anywhere between the two ends.
    const struct {
        INT32 kind;
        bool glides, arc;
        int frames; // of 125 ms until idle
    } cases[] = {{0, true, true, 4}, {3, true, false, 4}, {8, false, false, 2}};
    for (const auto& k : cases) {
        attacker->SetActionKind(k.kind);
        ASSERT_EQ(StartBattleCharApproach(attacker, target), S_OK);
        EXPECT_EQ(attacker->GetCurrentSlotIndex(), BattleMotionApproach);
        bool between = false, above = false;
        int frames = 0;
        // A 125 ms frame advances the tweens by 250 ms, so 800 ms need 3.2 frames, rounded up to
        // 4. The cap of 200 keeps a move that does not end from hanging the test.
        while (frames < 200 && IsBattleCharTaskIdle(attacker) == 0) {
            ASSERT_EQ(Frame(TaskOf(attacker), 125), CTaskResult::Continue);
            const std::array<float, 3> p = Where(attacker);
            // The attacker's home is at x 370 and the point in front of the target at x -50. Both
            // bounds are exclusive, so standing at either end does not count as gliding.
            between = between || (p[0] > -50 && p[0] < 370);
            above = above || p[1] > 0;
            ++frames;
        }
        // The move state runs its tweens twice a frame: 800 ms take 4 frames of 125 ms.
        EXPECT_EQ(frames, k.frames) << k.kind;
        EXPECT_EQ(between, k.glides) << k.kind;
        EXPECT_EQ(above, k.arc) << k.kind;
        ASSERT_EQ(Frame(TaskOf(attacker), 10), CTaskResult::Continue);
        EXPECT_EQ(Where(attacker), (std::array<float, 3>{-50, 0, -20})) << k.kind;
        // The way home takes a single frame here, so the next kind starts from x 370 again.
        ASSERT_EQ(ReturnBattleCharHome(attacker), S_OK);
        ASSERT_EQ(Frame(TaskOf(attacker), 10), CTaskResult::Continue);
        EXPECT_EQ(Where(attacker), (std::array<float, 3>{370, 0, 0}));
    }
}

TEST_F(BattleCharVXOTest, AHoldingApproachIsNotIdleUntilTheMotionRests) {
    CBattleChar* attacker = Fighter(0, 0);
    CBattleChar* target = Fighter(1, 0);
    // Slot 2 holds on a motion that plays 0.5 s.
    attacker->SetScriptSlot(BattleMotionApproach);
    SBattleVXODesc hold = battletest::Desc(u"hold", 1);
    ASSERT_EQ(attacker->AddScriptStep(&hold, nullptr), S_OK);
    battletest::MarkReady(attacker->GetSlot(BattleMotionApproach));
    attacker->SetActionKind(9);
    ASSERT_EQ(StartBattleCharApproach(attacker, target), S_OK);
    // The move's tweens run on while the motion plays, but the task waits for its rest (0.5 s).
    int rest = 0, idle = 0;
    for (int frame = 1; frame <= 100 && idle == 0; ++frame) {
        ASSERT_EQ(Frame(TaskOf(attacker), 50), CTaskResult::Continue);
        // The first settled frame is kept in rest. At 50 ms a frame, the motion's 0.5 s last 10
        // frames, so rest cannot be below 10, and idle must follow in a later frame. If the task
        // does not become idle, idle stays 0 and the comparison fails.
        rest = rest == 0 && attacker->IsSettled(false) != 0 ? frame : rest;
        idle = IsBattleCharTaskIdle(attacker) != 0 ? frame : 0;
    }
    EXPECT_GE(rest, 10);
    EXPECT_GT(idle, rest);
    ASSERT_EQ(Frame(TaskOf(attacker), 50), CTaskResult::Continue);
    EXPECT_EQ(Where(attacker), (std::array<float, 3>{-50, 0, 180}));
}

TEST_F(BattleCharVXOTest, TheReturnEndsHomeAndPlaysTheWaitMotion) {
    CBattleChar* c = Fighter(0, 1);
    CBattleChar* target = Fighter(1, 2);
    ASSERT_EQ(StartBattleCharReturn(c, target), S_OK);
    EXPECT_EQ(c->GetCurrentSlotIndex(), BattleMotionStepBack);
    // 200 ms of return: no tween moves any more after 100 ms of frames.
    for (int i = 0; i < 10; ++i) {
        // Ten frames of 10 ms, counted twice, use up the 200 ms of the return.
        ASSERT_EQ(Frame(TaskOf(c), 10), CTaskResult::Continue);
    }
    EXPECT_EQ(IsBattleCharMoving(c), 0);
    // What follows the tweens is checked one frame at a time: after the first frame the fighter is
    // on its home point, after the second it plays the wait motion and the task rests.
    ASSERT_EQ(Frame(TaskOf(c), 10), CTaskResult::Continue);
    EXPECT_EQ(Where(c), (std::array<float, 3>{220, 0, 0}));
    ASSERT_EQ(Frame(TaskOf(c), 10), CTaskResult::Continue);
    EXPECT_EQ(c->GetCurrentSlotIndex(), BattleMotionWait);
    EXPECT_EQ(TaskOf(c)->GetMoveProc(), BattleCharVXO_Rest);
}

TEST_F(BattleCharVXOTest, FastForwardMovesEightTimesFaster) {
    CBattleChar* c = Fighter(0, 0);
    CBattleChar* other = Fighter(1, 0);
    // Counted twice, a 125 ms frame advances 250 ms, so 4000 ms take 16 frames. Fast forward makes
    // that 2000 ms a frame, which leaves 2 frames.
    ASSERT_EQ(StartBattleCharClash(c, other, 4000), S_OK);
    battletest::HoldFastForward(true);
    const int fast = RunUntilIdle(c, 125);
    battletest::HoldFastForward(false);
    ASSERT_EQ(StartBattleCharClash(c, other, 4000), S_OK);
    const int normal = RunUntilIdle(c, 125);
    EXPECT_EQ(fast, 2);
    EXPECT_EQ(normal, 16);
}

TEST_F(BattleCharVXOTest, FallenFightersAreNotSentHome) {
    CBattleChar* c = Fighter(0, 3);
    // The task is idled first, so that finding IdleTaskProc afterwards shows that the order was
    // passed over at 0 HP, although the call still answers S_OK.
    ASSERT_EQ(IdleBattleCharTask(c), S_OK);
    c->GetChar()->SetHp(0);
    ASSERT_EQ(ReturnBattleCharHome(c), S_OK);
    EXPECT_EQ(TaskOf(c)->GetMoveProc(), IdleTaskProc);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(ReturnBattleCharHome(nullptr), E_INVALIDARG);
    }
}

TEST_F(BattleCharVXOTest, PathsStopOnTheirStopPointDuringAChain) {
    CBattleChar* c = Fighter(0, 1);
    // The path halts at its stop point while this flag is set, so it must be set before the path
    // is played.
    g_BattleCtrl.SetFlags(BattleCtrlChainRunning);
    ASSERT_EQ(PlayBattleCharPathA(c), S_OK);
    for (int i = 0; i < 200 && IsBattleCharAtStopPoint(c) == 0; ++i) {
        ASSERT_EQ(Frame(TaskOf(c), 10), CTaskResult::Continue);
    }
    ASSERT_EQ(IsBattleCharAtStopPoint(c), 1);
    EXPECT_EQ(TaskOf(c)->GetMoveProc(), BattleCharVXO_Rest);
    EXPECT_EQ(Where(c), (std::array<float, 3>{220, 300 - 250, 0}));
    EXPECT_EQ(c->GetCurrentSlotIndex(), BattleMotionWait);

    // Moved on, the path ends where it began and the task idles.
    g_BattleCtrl.SetFlags(0);
    // Starting the move again takes the fighter on from the stop point, now with the chain flag
    // cleared.
    ASSERT_EQ(StartBattleCharMove(c), S_OK);
    // (between two points the tweens rest for a moment: the task's state tells the end)
    for (int i = 0; i < 200 && TaskOf(c)->GetMoveProc() != IdleTaskProc; ++i) {
        ASSERT_EQ(Frame(TaskOf(c), 10), CTaskResult::Continue);
    }
    EXPECT_EQ(Where(c), (std::array<float, 3>{220, 0, 0}));
    EXPECT_EQ(TaskOf(c)->GetMoveProc(), IdleTaskProc);
    EXPECT_EQ(IsBattleCharAtStopPoint(c), 0);
    ASSERT_EQ(FinishBattleCharMoves(c), S_OK);
}

TEST_F(BattleCharVXOTest, FadesAndDims) {
    CBattleChar* c = Fighter(0, 1);
    ASSERT_EQ(FadeBattleChar(c, false), S_OK);
    EXPECT_EQ(IsBattleCharMoving(c), 1);
    ASSERT_EQ(Frame(TaskOf(c), 150), CTaskResult::Continue);
    // Half of 255 is cut to 127, and the current slot receives the same value as a fraction of
    // 255.
    EXPECT_EQ(WorkOf(c)->m_Alpha.GetValue(), 127);
    EXPECT_FLOAT_EQ(c->GetCurrentSlot()->GetAlpha(), 127 / 255.0f);
    // Dimming runs to 128 whatever the alpha was before, so here it rises from 127.
    ASSERT_EQ(DimBattleChar(c, false), S_OK);
    RunUntilIdle(c, 100);
    EXPECT_EQ(WorkOf(c)->m_Alpha.GetValue(), 128);
    ASSERT_EQ(DimBattleChar(c, true), S_OK);
    // Finishing sets the end value at once, without a frame in between.
    ASSERT_EQ(FinishBattleCharMoves(c), S_OK);
    EXPECT_EQ(WorkOf(c)->m_Alpha.GetValue(), 255);
    EXPECT_EQ(IsBattleCharMoving(c), 0);
}
