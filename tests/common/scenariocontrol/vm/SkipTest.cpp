/*
 * Checks how one frame's buttons and wheel act on skip mode, auto mode, the forced skip and the
 * request to go on to the next text. A test feeds in a mask of held buttons, a mask of newly
 * pressed ones and a wheel step, calls the function under test and reads the global mode flags
 * back. The settings object decides which modes input may cancel, so tests change it as well. All
 * of this is global state, which the fixture resets around each test. The quit query case also
 * needs a working task controller, which it builds and installs itself.
 */
#include <gtest/gtest.h>

#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/savecontrol/SystemInf.h"
#include "common/main.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "platform/base/Sync.h"
#include "tests/common/scenariocontrol/FrameInput.h"
#include "tests/common/scenariocontrol/NullTaskGraphics.h"
#include "tests/support/FrameInput.h"

namespace {

using scenariotest::SetFrameInput;

// Settings, frame input and the three mode flags outlive a test, so they are reset on both sides:
// before, so a test starts from known values, and after, so other tests in the program do not
// inherit them.
class SkipTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_SystemInf = CSystemInf();
        SetFrameInput(0, 0);
        g_SkipMode = g_AutoMode = g_ForcedSkip = 0;
    }
    void TearDown() override {
        g_SystemInf = CSystemInf();
        SetFrameInput(0, 0);
        g_SkipMode = g_AutoMode = g_ForcedSkip = 0;
    }
};

TEST_F(SkipTest, TheOptionsAreOnUntilTheSettingsSayOtherwise) {
    const CSystemInf settings;
    EXPECT_TRUE(settings.IsClickCancelsSkip());
    EXPECT_TRUE(settings.IsClickCancelsAuto());
    EXPECT_TRUE(settings.IsWheelAdvancesText());
}

TEST_F(SkipTest, InterruptInputForcesTheSkipAndCancelsTheModesItIsAllowedTo) {
    struct SCase {
        const char* name;
        UINT64 held, pressed;
        INT32 wheel;
        bool wheelAdvances;
        bool cancelSkip;
        bool forced;
        BYTE skipAfter, autoAfter;
    };
    // Both modes start at 1 in each row. The "skip kept" row turns off cancelling for skip alone:
    // the skip is still forced and auto still drops to 0, because the loop leaves the auto setting
    // at its default of on.
    const SCase cases[] = {
        {"nothing", 0, 0, 0, true, true, false, 1, 1},
        {"fast forward held", 0x1000, 0, 0, true, true, true, 0, 0},
        {"fast forward, skip kept", 0x1000, 0, 0, true, false, true, 1, 0},
        {"backlog pressed", 0, 0x8000, 0, true, true, true, 0, 0},
        {"decide held but not pressed", 0x80, 0, 0, true, true, false, 1, 1},
        {"up pressed is no interrupt", 0, 0x8, 0, true, true, false, 1, 1},
        {"wheel away from the player", 0, 0, 1, true, true, true, 0, 0},
        {"wheel with the option off", 0, 0, -1, false, true, false, 1, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_SkipMode = g_AutoMode = 1;
        g_ForcedSkip = 0;
        SetFrameInput(c.held, c.pressed, c.wheel);
        // Settings are written in each pass because the values of the previous row would otherwise
        // carry over.
        g_SystemInf.SetWheelAdvancesText(c.wheelAdvances);
        g_SystemInf.SetClickCancelsSkip(c.cancelSkip);
        EXPECT_EQ(IsSkipInputActive(), c.forced);
        EXPECT_EQ(CheckScenarioSkip(), c.forced);
        EXPECT_EQ(g_SkipMode, c.skipAfter);
        EXPECT_EQ(g_AutoMode, c.autoAfter);
        // Either cause is enough: in the "nothing" row the skip is not forced, yet skipping is
        // reported because skip mode is still 1.
        EXPECT_TRUE(IsScenarioSkipping() == (c.forced || c.skipAfter != 0));
    }
}

TEST_F(SkipTest, StopsCancelOnlyTheModesTheSettingsAllow) {
    g_SkipMode = g_AutoMode = 1;
    // Skip keeps its default permission, so the stop clears skip and leaves auto at 1.
    g_SystemInf.SetClickCancelsAuto(false);
    CancelModesAtStop();
    EXPECT_EQ(g_SkipMode, 0);
    EXPECT_EQ(g_AutoMode, 1);
    // Without input nothing is cancelled and the forced skip is not set.
    g_SkipMode = 1;
    EXPECT_FALSE(UpdateForcedSkip());
    CancelModesOnSkipInput();
    EXPECT_EQ(g_SkipMode, 1);
}

TEST_F(SkipTest, AdvanceRequests) {
    // 9 is neither of the results expected below, so a later 0 or 1 shows that the call wrote the
    // key.
    BYTE byKey = 9;
    SetFrameInput(0, 0, 1); // away from the player: no advance
    EXPECT_FALSE(IsAdvanceRequested(&byKey));
    SetFrameInput(0, 0, -1);
    EXPECT_TRUE(IsAdvanceRequested(&byKey));
    EXPECT_EQ(byKey, 1);
    // The wheel step of -1 is still set from above, so the option alone turns the answer to false.
    g_SystemInf.SetWheelAdvancesText(false);
    EXPECT_FALSE(IsAdvanceRequested(&byKey));
    SetFrameInput(0, 0x1); // left click
    EXPECT_TRUE(IsAdvanceRequested(&byKey));
    EXPECT_EQ(byKey, 1);
    SetFrameInput(0x1000, 0); // fast forward held
    EXPECT_TRUE(IsAdvanceRequested(&byKey));
    EXPECT_EQ(byKey, 0);
    SetFrameInput(0, 0);
    // With no input at all, skip mode by itself requests the advance and reports key 0, as the
    // held fast forward does.
    g_SkipMode = 1;
    EXPECT_TRUE(IsAdvanceRequested(&byKey));
    EXPECT_EQ(byKey, 0);

    // Not while the quit query is shown.
    g_MainThreadId = GetCurrentThreadId();
    CTaskController controller;
    GsUIF::CControl widgets;
    CNullTaskGraphics graphics;
    graphics.device = true; // the frame draws
    ASSERT_TRUE(controller.Init(&widgets, &graphics));
    testsupport::GiveFrameInput(&controller);
    controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
    // Stands in for the real query: an idle task placed in the slot the controller passes, added
    // and shown. S_OK reports that it was created.
    controller.SetQuitQueryFactory([](CTaskInfo** slot, DWORD*) -> HRESULT {
        CTaskInfo* task = CreateTask(SRCLOC, slot, u"Quit");
        task->SetMoveProc(IdleTaskProc, nullptr);
        task->SetWorkReleaseProc(DetachTaskWorkProc);
        AddTask(nullptr, task, 0);
        ShowTask(task);
        return S_OK;
    });
    // The global is pointed at a stack object, so the old pointer has to be back in place before
    // this test returns.
    CTaskController* previous = g_pTaskController;
    g_pTaskController = &controller;
    // The request comes first and one Run follows it; the query is expected to be active after
    // that frame.
    controller.RequestQuitQuery();
    ASSERT_TRUE(controller.Run());
    ASSERT_TRUE(IsQuitQueryActive());
    EXPECT_FALSE(IsAdvanceRequested(&byKey));
    controller.ReleaseAll();
    g_pTaskController = previous;
}

TEST_F(SkipTest, SkipOrAdvanceInputOfTheSystemScreens) {
    struct SCase {
        UINT64 held, pressed;
        INT32 wheel;
        bool input;
    };
    // Held and pressed are told apart here: 0x2000 counts when pressed but not when held, while
    // 0x1000 counts when held. A wheel step of 1 counts too, although IsAdvanceRequested turns it
    // down.
    const SCase cases[] = {
        {0, 0, 0, false},      {0, 0x2, 0, true},    {0, 0x40, 0, true},
        {0, 0x4, 0, false}, // middle click is not one of them
        {0, 0x8000, 0, false}, {0x1000, 0, 0, true}, {0, 0x80000, 0, true},
        {0, 0x4000, 0, true},  {0, 0x2000, 0, true}, {0x2000, 0, 0, false},
        {0, 0, 1, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.held << " " << c.pressed << " " << c.wheel);
        SetFrameInput(c.held, c.pressed, c.wheel);
        EXPECT_EQ(IsSkipOrAdvanceInput(), c.input);
    }
}

} // namespace
