/*
 * Checks the script commands that change the common game status and unlock results, and how a
 * script goes on once the game menu has closed. A fake menu records the calls instead of opening
 * anything.
 */
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/AdvPart/AdvCommandTestSupport.h"

namespace {

using advcommandtest::AdvCommandTest;

using advcommandtest::CFakeGameMenu;

class GameMenuCommandsTest : public AdvCommandTest {};

// The revive stock is held within 0 to 9 and both star counts within 0 to 5, so 15 becomes 9 and
// -3 becomes 0. Each command also ends auto and skip mode.
TEST_F(GameMenuCommandsTest, StatusValuesAreClampedAndTheModesEnd) {
    struct Case {
        const char* line;
        DWORD revive, starA, starB;
    };
    const Case cases[] = {
        {"revive_stock 15", 9, 0, 0}, {"revive_stock -3", 0, 0, 0}, {"revive_stock 4", 4, 0, 0},
        {"star_count_a 6", 0, 5, 0},  {"star_count_b -1", 0, 0, 0}, {"star_count_b 2", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The leading yield puts the command into the next frame, so the modes switched on below
        // are active when it runs.
        ASSERT_NO_FATAL_FAILURE(Begin(std::string("yield\n ") + c.line));
        g_AutoMode = 1;
        g_SkipMode = 1;
        EXPECT_EQ(FramesToNext(), 1);
        const CGameCommonStatusSaveData* status = GetGameCommonStatus();
        EXPECT_EQ(status->GetReviveStock(), c.revive);
        EXPECT_EQ(status->GetStarCountA(), c.starA);
        EXPECT_EQ(status->GetStarCountB(), c.starB);
        EXPECT_EQ(g_AutoMode, 0);
        EXPECT_EQ(g_SkipMode, 0);
    }
}

// Number 30 does not reach the menu as an unlock but as the completion check; 12 goes through as a
// normal unlock.
TEST_F(GameMenuCommandsTest, ResultThirtyIsTheCompletionCheck) {
    CFakeGameMenu results;
    ASSERT_NO_FATAL_FAILURE(Begin("unlock_result 30\n unlock_result 12"));
    EXPECT_EQ(FramesToNext(), 0);
    EXPECT_EQ(results.calls, (std::vector<std::string>{"complete", "unlock 12"}));
}

TEST_F(GameMenuCommandsTest, AfterTheMenuTheNextCommandRunsInTheFollowingFrame) {
    for (const bool handOver : {false, true}) {
        SCOPED_TRACE(handOver);
        ASSERT_NO_FATAL_FAILURE(Begin("halt_script"));
        // The menu closes: the adventure resumes the idle thread with the follow-up.
        adventure->handOverPending = handOver;
        ASSERT_EQ(ScenarioSetHandler(RootThread(), GameMenuResume, nullptr), S_OK);
        // A pending hand-over keeps the script from going on; without one the next command runs in
        // frame 2.
        EXPECT_EQ(FramesToNext(3), handOver ? -1 : 2);
    }
}

} // namespace
