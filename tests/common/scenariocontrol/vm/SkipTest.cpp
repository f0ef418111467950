#include <gtest/gtest.h>

#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/utilitys/Utility.h"

namespace {

class FakeInput final : public IScenarioInput {
public:
    UINT64 GetHeldActions() override { return held; }
    UINT64 GetPressedActions() override { return pressed; }
    INT32 GetWheelNotches() override { return wheel; }
    bool IsWheelAdvancesText() override { return wheelAdvances; }
    bool IsClickCancelsSkip() override { return clickCancelsSkip; }
    bool IsClickCancelsAuto() override { return clickCancelsAuto; }
    bool IsQuitQueryActive() override { return quitQuery; }

    UINT64 held = 0;
    UINT64 pressed = 0;
    INT32 wheel = 0;
    bool wheelAdvances = true;
    bool clickCancelsSkip = true;
    bool clickCancelsAuto = true;
    bool quitQuery = false;
};

class SkipTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetScenarioInput(&input);
        g_SkipMode = g_AutoMode = g_ForcedSkip = 0;
    }
    void TearDown() override {
        SetScenarioInput(nullptr);
        g_SkipMode = g_AutoMode = g_ForcedSkip = 0;
    }
    FakeInput input;
};

TEST_F(SkipTest, InterruptInputForcesTheSkipAndCancelsTheModesItIsAllowedTo) {
    struct SCase {
        const char* name;
        UINT64 held, pressed;
        INT32 wheel;
        bool cancelSkip;
        bool forced;
        BYTE skipAfter, autoAfter;
    };
    const SCase cases[] = {
        {"nothing", 0, 0, 0, true, false, 1, 1},
        {"fast forward held", 0x1000, 0, 0, true, true, 0, 0},
        {"fast forward, skip kept", 0x1000, 0, 0, false, true, 1, 0},
        {"backlog pressed", 0, 0x8000, 0, true, true, 0, 0},
        {"up pressed is no interrupt", 0, 0x8, 0, true, false, 1, 1},
        {"wheel away from the player", 0, 0, 1, true, true, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_SkipMode = g_AutoMode = 1;
        g_ForcedSkip = 0;
        input.held = c.held;
        input.pressed = c.pressed;
        input.wheel = c.wheel;
        input.clickCancelsSkip = c.cancelSkip;
        EXPECT_EQ(CheckScenarioSkip(), c.forced);
        EXPECT_EQ(g_SkipMode, c.skipAfter);
        EXPECT_EQ(g_AutoMode, c.autoAfter);
        EXPECT_TRUE(IsScenarioSkipping() == (c.forced || c.skipAfter != 0));
    }
}

TEST_F(SkipTest, AdvanceRequests) {
    BYTE byKey = 9;
    input.wheel = 1; // away from the player: no advance
    EXPECT_FALSE(IsAdvanceRequested(&byKey));
    input.wheel = -1;
    EXPECT_TRUE(IsAdvanceRequested(&byKey));
    EXPECT_EQ(byKey, 1);
    input.wheel = 0;
    g_SkipMode = 1;
    EXPECT_TRUE(IsAdvanceRequested(&byKey));
    EXPECT_EQ(byKey, 0);
    input.quitQuery = true;
    EXPECT_FALSE(IsAdvanceRequested(&byKey));
}

} // namespace
