/*
 * Checks four on-screen battle tasks by stepping them frame by frame with chosen elapsed times:
 * the information text, the plane filter, the escape button and the formation check. A test starts
 * its task into a battle slot, sets the global input state where needed, runs frames, then reads
 * the result from the task's work object or a query function. Input has to be in place before the
 * frame that should see it.
 */
#include "game/battlepart/BattleScreenTasks.h"

#include <gtest/gtest.h>

#include <string>

#include "common/FrameStep.h"
#include "lib/app/InputPlus.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using battletest::STaskSystem;

class BattleScreenTasksTest : public ::testing::Test {
protected:
    // g_Input and g_WheelNotches are globals that outlive the fixture, so a click or wheel turn
    // left in them would reach the next test.
    void TearDown() override {
        g_Input.Update(false, false, 0, false, false);
        g_WheelNotches = 0;
    }
    CTaskInfo* Root() { return m_Tasks.controller.GetRootTask(); }
    static void Frames(CTaskInfo* task, int n, DWORD ms) {
        for (int i = 0; i < n; ++i) {
            STaskSystem::Frame(task, ms);
        }
    }
    // Packs the position as a mouse message does, x in the low word and y in the high word: (700,
    // 500) becomes 0x01F402BC. The mask keeps the sign bits of a negative x out of y. Just the low
    // 32 bits of pressed are passed on.
    static void Press(UINT64 pressed, INT32 x, INT32 y) {
        g_Input.Update(false, false, 0, false, false);
        g_Input.SetMousePos(static_cast<LPARAM>((y << 16) | (x & 0xFFFF)));
        g_Input.MergeActions(static_cast<DWORD>(pressed), 0, static_cast<DWORD>(pressed), 0, 0, 0,
                             0, 0);
    }

    STaskSystem m_Tasks;
};

std::u16string Front(CTaskInfo* task) {
    return dynamic_cast<CWork_BattleInfomation*>(task->GetWork())->m_pFront->text;
}

TEST_F(BattleScreenTasksTest, InformationTextsWaitForTheHoldTime) {
    // A reference to the slot itself, so it shows the task pointer that the start call writes
    // there.
    CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotInfomation);
    ASSERT_EQ(StartBattleInfomation(Root(), &slot, u"one", 5060, 5070, false), S_OK);
    CTaskInfo* info = slot;
    Frames(info, 3, 100);
    auto* w = dynamic_cast<CWork_BattleInfomation*>(info->GetWork());
    // A copy of the slide position after 300 ms, which the repeated start must leave as it is.
    const INT32 x = w->m_pFront->x.GetValue();
    // The same text again does not restart the slide.
    ASSERT_EQ(StartBattleInfomation(Root(), &slot, u"one", 5060, 5070, false), S_OK);
    EXPECT_EQ(w->m_pFront->x.GetValue(), x);
    EXPECT_EQ(info->GetMoveProc(), BattleInfo_Normal);

    // Within the hold time a second text waits and a third replaces it.
    ASSERT_EQ(StartBattleInfomation(Root(), &slot, u"two", 5060, 5070, false), S_OK);
    ASSERT_EQ(StartBattleInfomation(Root(), &slot, u"three", 5060, 5070, false), S_OK);
    EXPECT_EQ(info->GetMoveProc(), BattleInfo_Waiting);
    EXPECT_EQ(Front(info), u"one");
    Frames(info, 11, 100); // 1400 ms of the 1500 held
    EXPECT_EQ(Front(info), u"one");
    Frames(info, 1, 100);
    // "two" is never shown: one text can wait at a time, and "three" took its place.
    EXPECT_EQ(Front(info), u"three");
    EXPECT_EQ(info->GetMoveProc(), BattleInfo_Normal);

    // Force switches at once.
    ASSERT_EQ(StartBattleInfomation(Root(), &slot, u"four", 5060, 5070, true), S_OK);
    // No frame runs between the forced start and this check, so the switch happens inside the
    // call.
    EXPECT_EQ(Front(info), u"four");
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartBattleInfomation(Root(), &slot, nullptr, 5060, 5070, true), E_INVALIDARG);
    }
}

TEST_F(BattleScreenTasksTest, PlanesCoverAndUncover) {
    CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotPlaneLow);
    ASSERT_EQ(StartPlaneFilter(Root(), &slot, 5002, 5012), S_OK);
    CTaskInfo* plane = slot;
    auto* w = dynamic_cast<CWork_BattlePlaneFilter*>(plane->GetWork());
    EXPECT_TRUE(IsPlaneSteady(plane));
    EXPECT_EQ(GetPlaneDirection(plane), PlaneUncover);

    ASSERT_EQ(FadePlane(plane, 300, PlaneCover, kPlaneBlack, 255), S_OK);
    EXPECT_FALSE(IsPlaneSteady(plane));
    Frames(plane, 2, 100);
    // 200 of 300 ms towards 255 gives 170.
    EXPECT_NEAR(w->m_Alpha.GetValue(), 170, 1);
    Frames(plane, 1, 100);
    EXPECT_EQ(w->m_State, PlaneHeld);
    EXPECT_EQ(w->m_EndAlpha, 255);

    // Uncovering from 255 fades back to nothing and ends off.
    ASSERT_EQ(FadePlane(plane, 200, PlaneUncover, kPlaneBlack, 255), S_OK);
    // The fade starts from the alpha the plane was held at, so halfway through the 200 ms it
    // stands near 127.
    EXPECT_EQ(w->m_StartAlpha, 255);
    Frames(plane, 1, 100);
    EXPECT_NEAR(w->m_Alpha.GetValue(), 127, 1);
    Frames(plane, 1, 100);
    EXPECT_EQ(w->m_State, PlaneOff);
    EXPECT_EQ(w->m_Alpha.GetValue(), 0);
    EXPECT_TRUE(IsPlaneSteady(plane));
    // A plane that is off draws nothing, as its draw procedure is the idle one.
    EXPECT_EQ(plane->GetDrawProc(), IdleTaskProc);

    // Cover from the present alpha, not from 0.
    ASSERT_EQ(SetPlane(plane, PlaneCover, kPlaneWhite, 128), S_OK);
    ASSERT_EQ(FadePlane(plane, 100, PlaneCover, kPlaneWhite, 255), S_OK);
    // Starting from 0 here would make the half-covered plane jump back before it covers.
    EXPECT_EQ(w->m_StartAlpha, 128);
    EXPECT_FALSE(IsPlaneSteady(nullptr));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartPlaneFilter(nullptr, &slot, 1, 1), E_INVALIDARG);
    }
}

TEST_F(BattleScreenTasksTest, TheEscapeButtonIsPressedOnlyInTheClickFrame) {
    CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotEscape);
    ASSERT_EQ(StartEscapeButton(Root(), &slot), S_OK);
    CTaskInfo* escape = slot;
    const struct {
        UINT64 pressed;
        INT32 x, y;
        bool expected;
    } frames[] = {
        {0x1, 700, 500, true},  // click inside
        {0, 700, 500, false},   // the next frame
        {0x80, 790, 620, true}, // decide while hovering
        {0x1, 600, 500, false}, // click outside
        {0x1, 794, 500, false}, // just outside on the right
    };
    // The rows run in order on one task, so the second row proves that the click of the first does
    // not last.
    for (const auto& f : frames) {
        Press(f.pressed, f.x, f.y);
        STaskSystem::Frame(escape, 16);
        EXPECT_EQ(IsEscapePressed(escape), f.expected) << f.x << "," << f.y;
    }
    // Hidden, the button takes no clicks.
    ASSERT_EQ(HideEscapeButton(escape), S_OK);
    // The same click as in the first row, which counted while the button was shown.
    Press(0x1, 700, 500);
    STaskSystem::Frame(escape, 16);
    EXPECT_FALSE(IsEscapePressed(escape));
    EXPECT_FALSE(IsEscapePressed(nullptr));
}

TEST_F(BattleScreenTasksTest, TheFormationCheckAsksForTheNextOrThePrevious) {
    CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotFormation);
    ASSERT_EQ(StartFormationChange(Root(), &slot), S_OK);
    CTaskInfo* check = slot;
    const struct {
        INT32 wheel;
        UINT64 pressed;
        INT32 x, y;
        bool requested;
        bool direction;
    } frames[] = {
        {-1, 0, 0, 0, true, false},     // wheel back: the previous formation
        {0, 0, 0, 0, false, false},     // nothing: no request, direction kept
        {2, 0, 0, 0, true, true},       // wheel forward: the next
        {0, 0x400, 0, 0, true, false},  // previous page
        {-1, 0x800, 0, 0, true, true},  // next page overrides the wheel
        {0, 0x1, 200, 480, true, true}, // click on the check
        {0, 0x1, 50, 480, false, true}, // click beside it
    };
    for (const auto& f : frames) {
        // Set for each row, since the count is a global and the -1 of the first row would
        // otherwise still request a change in the second.
        g_WheelNotches = f.wheel;
        Press(f.pressed, f.x, f.y);
        STaskSystem::Frame(check, 16);
        // Starts as the opposite of what is expected, so the check passes only if the call writes
        // the direction, even in rows without a request.
        bool direction = !f.direction;
        EXPECT_EQ(GetFormationChange(check, &direction), f.requested) << f.wheel << f.pressed;
        EXPECT_EQ(direction, f.direction) << f.wheel << f.pressed;
    }
    // -1 shows the controller's selected formation.
    auto* w = dynamic_cast<CWork_BattleFormationChange*>(check->GetWork());
    // A value set by hand, so that the -1 call has something to overwrite.
    w->m_ShownIndex = 3;
    ASSERT_EQ(SetFormationIndex(check, -1), S_OK);
    EXPECT_EQ(w->m_ShownIndex, g_BattleCtrl.GetSelectedFormation());
    EXPECT_TRUE(w->m_Flash.IsRunning());
    ASSERT_EQ(SetFormationIndex(check, 2), S_OK);
    EXPECT_EQ(w->m_ShownIndex, 2);
    // Without a task the direction reads as true, the next formation.
    EXPECT_TRUE(GetFormationDirection(nullptr));
}

} // namespace
