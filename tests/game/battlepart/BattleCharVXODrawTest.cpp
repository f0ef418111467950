/*
 * Runs the tasks that draw characters and their effects, and the sort that orders characters by
 * depth. A parent task collects the results its children send, so a test can compare them with
 * what it saw in each frame. An effect starts from a script label and plays on the drawing task,
 * which has to be started before it. A skill effect display then waits until that task is idle.
 * The last test follows the party's motion tasks through their slots.
 */
#include <gtest/gtest.h>

#include "common/main.h"
#include "game/battlepart/BattleCharVXO.h"
#include "game/battlepart/BattleCharVXODraw.h"
#include "lib/app/ThreadWorker.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

// Child results the parent task heard, by code.
std::vector<DWORD>& Results() {
    // The message proc below is a plain function and cannot reach the fixture, so the codes are
    // kept in a static.
    static std::vector<DWORD> codes;
    return codes;
}

class BattleCharVXODrawTest : public battletest::CBattleStageTest {
protected:
    void SetUp() override {
        CBattleStageTest::SetUp();
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        // The list outlives a test, so codes from an earlier one have to go.
        Results().clear();
        m_Parent = CreateTask(SRCLOC, nullptr, u"parent");
        ASSERT_NE(m_Parent, nullptr);
        m_Parent->SetWorkReleaseProc(IdleTaskProc); // no work to release
        // The lambda must capture nothing to serve as a message proc. It copies the code out of
        // the result instead of keeping the pointer.
        m_Parent->SetMessageProc([](CTaskInfo*, DWORD message, TaskMsgParam param) -> INT32 {
            if (message == TASKMSG_CHILD_RESULT) {
                Results().push_back(reinterpret_cast<TaskChildResult*>(param)->code);
            }
            return 0;
        });
        ASSERT_TRUE(AddTask(Root(), m_Parent, 0));
    }
    void TearDown() override {
        // Ends the worker's jobs before the base fixture takes the stage down.
        g_Worker.Stop();
        CBattleStageTest::TearDown();
    }
    // One frame with the worker's jobs done before it.
    CTaskResult Step(CTaskInfo* task, DWORD ms) {
        g_Worker.WaitUntilIdle();
        return Frame(task, ms);
    }

    CTaskInfo* m_Parent = nullptr;
};

} // namespace

TEST_F(BattleCharVXODrawTest, AnEffectRunsUntilItsMotionEndsAndReportsItsHits) {
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartCharDrawing(nullptr, GetBattleSlotRef(BattleSlotCharDrawing)), E_INVALIDARG);
    }
    ASSERT_EQ(StartCharDrawing(m_Parent, GetBattleSlotRef(BattleSlotCharDrawing)), S_OK);
    CTaskInfo* task = GetBattleSlotTask(BattleSlotCharDrawing);
    EXPECT_EQ(task->MvPrio(), 5032u);
    EXPECT_EQ(task->DrPrio(), 5042u);
    EXPECT_EQ(IsCharDrawingIdle(task), 1);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(IsCharDrawingIdle(nullptr), E_INVALIDARG);
    }

    // The script's effect command plays on the drawing task.
    CBattleChar* c = AddFighter(0, 0);
    CTaskInfo battle;
    // The drawing task is not passed in: the script command finds it by itself and puts it
    // straight into texture loading.
    ASSERT_EQ(c->RunScriptLabel(&battle, &m_Work, u"ActiveSkillEffectVXO"), S_OK);
    EXPECT_EQ(task->GetMoveProc(), BattleCharDraw_LoadTextures);
    EXPECT_EQ(IsCharDrawingIdle(task), 0);
    const float at[3] = {10, 0, 5};
    ASSERT_EQ(SetEffectActive(task, 1, 0, at), S_OK);

    int frames = 0;
    size_t hitFrames = 0;
    // Runs until the drawing is idle again, with 50 frames as a limit against an endless loop.
    while (frames < 50 && IsCharDrawingIdle(task) == 0) {
        ASSERT_EQ(Step(task, 100), CTaskResult::Continue);
        ++frames;
        // Read right after the frame that may have sent a result, so the number of frames with the
        // hit bit must equal the number of results.
        hitFrames += g_BattleCtrl.GetEffectPlayer(0)->IsEventBit2() ? 1 : 0;
    }
    // 0.5 s of motion in 100 ms frames, after the frames that load the images.
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 8);
    EXPECT_EQ(IsEffectRunning(task), 0);
    // Each frame in which effect player 0 marks the hit sends the hit result.
    EXPECT_GE(hitFrames, 1u);
    EXPECT_EQ(Results().size(), hitFrames);
    for (DWORD code : Results()) {
        EXPECT_EQ(code, 1u);
    }
}

// The farthest character comes first, and ties depend on the swaps. With 5, 5, 10 the first entry
// changes places with the third, giving c, b, a. A stable sort would give c, a, b, so replacing
// the algorithm would change the drawing order.
TEST_F(BattleCharVXODrawTest, DepthOrderIsTheExchangeSort) {
    CBattleChar a, b, c;
    const struct {
        std::vector<float> distances;
        std::vector<CBattleChar*> order;
    } cases[] = {
        {{5, 5, 10}, {&c, &b, &a}},
        {{10, 5, 5}, {&a, &b, &c}},
        {{1, 3, 2}, {&b, &c, &a}},
    };
    for (const auto& k : cases) {
        SBattleDepthEntry entries[3] = {
            {&a, k.distances[0]}, {&b, k.distances[1]}, {&c, k.distances[2]}};
        SortBattleDepthOrder(entries, 3);
        EXPECT_EQ((std::vector<CBattleChar*>{entries[0].character, entries[1].character,
                                             entries[2].character}),
                  k.order);
    }
}

TEST_F(BattleCharVXODrawTest, ASkillEffectWithoutALabelEndsOnItsFirstFrame) {
    CBattleChar* c = AddFighter(0, 0);
    // The drawing task must be running before the labelled effect further down, which plays on it.
    ASSERT_EQ(StartCharDrawing(m_Parent, GetBattleSlotRef(BattleSlotCharDrawing)), S_OK);
    CTaskInfo** slot = GetBattleSlotRef(43);
    ASSERT_EQ(StartSkillEffect(m_Parent, slot, 5031, 5041, nullptr, c), S_OK);
    ASSERT_NE(*slot, nullptr);
    // Without a label there is nothing to wait for: the first frame moves to the end proc, and the
    // second ends the task and sets its slot to null.
    EXPECT_EQ(Frame(*slot, 16), CTaskResult::Continue);
    EXPECT_EQ((*slot)->GetMoveProc(), BattlePhase_End);
    EXPECT_EQ(Frame(*slot, 16), CTaskResult::Continue);
    EXPECT_EQ(*slot, nullptr);

    // With a label the script starts the effect; the display waits for the drawing to be idle.
    ASSERT_EQ(StartSkillEffect(m_Parent, slot, 5031, 5041, u"ActiveSkillEffectVXO", c), S_OK);
    // Kept apart from the slot, which is set to null when a display ends.
    CTaskInfo* display = *slot;
    EXPECT_EQ(Frame(display, 16), CTaskResult::Continue);
    EXPECT_EQ(IsCharDrawingIdle(GetBattleSlotTask(BattleSlotCharDrawing)), 0);
    // The drawing task gets no frame of its own here and stays busy, so the display must not reach
    // its end proc.
    EXPECT_EQ(Frame(display, 16), CTaskResult::Continue);
    EXPECT_NE(display->GetMoveProc(), BattlePhase_End);
}

TEST_F(BattleCharVXODrawTest, ThePartyGoesHomeBeforeEachActor) {
    m_Param.SetBackground(0, u"none.vgs", nullptr);
    testsupport::CExpectedErrors noBackground; // without a background task the depth order finds no eye
    CBattleChar* living = AddFighter(0, 0);
    CBattleChar* fallen = AddFighter(0, 1);
    // Both motion tasks start out idle, so that a change of proc can come from the party drawing
    // alone.
    for (CBattleChar* c : {living, fallen}) {
        ASSERT_EQ(CreateBattleCharTask(Root(), c), S_OK);
        ASSERT_EQ(IdleBattleCharTask(c), S_OK);
    }
    // No hit points left: this one has to stay idle while the living character is sent home.
    fallen->GetChar()->SetHp(0);
    CTaskInfo** slot = GetBattleSlotRef(4);
    ASSERT_EQ(StartPartyMotionDrawing(m_Parent, slot), S_OK);
    EXPECT_EQ((*slot)->MvPrio(), 5004u);
    ASSERT_EQ(Frame(*slot, 16), CTaskResult::Continue);
    // Finds a character's motion task through its slot number and returns the proc it is in.
    auto proc = [](CBattleChar* c) {
        return GetBattleSlotTask(static_cast<DWORD>(c->GetMotionSlot()))->GetMoveProc();
    };
    EXPECT_EQ(proc(living), BattleCharVXO_Home);
    EXPECT_EQ(proc(fallen), IdleTaskProc);
    // Without the background task the depth order has no eye.
    EXPECT_EQ(Frame(*slot, 16), CTaskResult::Error);
}
