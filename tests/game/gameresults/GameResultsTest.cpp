// Unlocking results and the popup that announces them: the global bits, the completion result,
// the queue, the bar's frames, the presents and their message box.
#include <gtest/gtest.h>

#include "common/windowcontrol/MessageDialog.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "game/dungeon/DungeonWork.h"
#include "game/gameresults/GameResults.h"
#include "tests/game/FlowScreenTestSupport.h"
#include "tests/game/GameStartSupport.h"
#include "tests/support/StrictRun.h"
#include "tools/tablec/TableCompiler.h"

namespace {

// The message and item queues and the popup's task slot are globals shared with the game code, so
// the fixture empties both queues before and after each test. Without that, entries left by one
// test would show up in the next one's popup.
class GameResultsTest : public flowtest::FlowScreenTest {
protected:
    void SetUp() override {
        FlowScreenTest::SetUp();
        // The skin is written into the temporary Data folder first, so that it is in place when
        // the message dialog's resources are initialised.
        ASSERT_TRUE(testsupport::WriteDemoWindowSkin(m_Folder.Path() / "Data"));
        ASSERT_EQ(InitializeMessageDialogResources(), S_OK);
        g_ResultPopupMessages.clear();
        g_ResultPopupItems.clear();
    }
    void TearDown() override {
        // Several tests end with a popup still running. Its task goes first, while the dialog
        // resources it may be using still exist.
        controller.ReleaseAll();
        ReleaseMessageDialogResources();
        g_ResultPopupMessages.clear();
        g_ResultPopupItems.clear();
        FlowScreenTest::TearDown();
    }
    // Gives null both when the slot is empty and when the task has no work of this type, so one
    // null check covers both. The work belongs to the task: a pointer kept across frames is good
    // only while g_ResultPopupTask is set.
    CTWork_GameResults* Popup() {
        CTWork_GameResults* work = nullptr;
        return g_ResultPopupTask != nullptr && SUCCEEDED(GetTaskWork(g_ResultPopupTask, &work))
                   ? work
                   : nullptr;
    }
    // The lookup is dereferenced unchecked, so the id must be a row of the loaded table.
    static std::u16string Message(DWORD id) { return FindTrialResult(INT32(id))->message; }
    // An item that is not in the stock counts as 0, so a test may ask before the first herb has
    // arrived.
    static DWORD Herbs() {
        const CItemData* item = GetItemStock()->FindItem(u"herb");
        return item != nullptr ? DWORD(item->GetCount()) : 0;
    }
    // Answers the present's message box with a decide press until it has closed.
    void CloseBox(CTWork_GameResults* work) {
        // Even frames press and odd frames let go, which makes every press a new one even if the
        // box was not ready for the last. The limit of 60 frames turns a box that never closes
        // into a failure instead of an endless loop.
        for (int frame = 0; frame < 60 && work->messageBox != nullptr; ++frame) {
            ASSERT_TRUE(Frame(flowtest::kFrameMs, 0, frame % 2 == 0 ? 0x80 : 0));
        }
        ASSERT_EQ(work->messageBox, nullptr);
    }
};

TEST_F(GameResultsTest, UnlockingSetsTheBitOnceAndCompletesWithTheLastOfTheTable) {
    // An unknown id sets nothing.
    {
        // The inner scope limits the expected error to this one call.
        testsupport::CExpectedErrors refused;
        UnlockResult(31);
    }
    EXPECT_FALSE(g_GlobalSaveData.TestResultFlag(31));
    EXPECT_EQ(g_ResultPopupTask, nullptr);
    // Already set: no popup and no completion check.
    for (DWORD id = 1; id <= 29; ++id) {
        // The bits are set directly, past UnlockResult, which leaves 1 to 29 complete but 30 still
        // unset. If unlocking 7 again went on to the completion check, 30 would be set and the
        // expectation below would fail.
        g_GlobalSaveData.SetResultFlag(id);
    }
    UnlockResult(7);
    EXPECT_EQ(g_ResultPopupTask, nullptr);
    EXPECT_FALSE(g_GlobalSaveData.TestResultFlag(30));
    // 30 with a gap in 1..29 unlocks nothing.
    g_GlobalSaveData.Reset();
    for (DWORD id = 1; id <= 28; ++id) {
        g_GlobalSaveData.SetResultFlag(id);
    }
    CheckAllResultsComplete();
    EXPECT_FALSE(g_GlobalSaveData.TestResultFlag(30));
    // The 29th: its popup, and result 30's queued behind it.
    UnlockResult(29);
    EXPECT_TRUE(g_GlobalSaveData.TestResultFlag(29));
    EXPECT_TRUE(g_GlobalSaveData.TestResultFlag(30));
    ASSERT_NE(Popup(), nullptr);
    // No frame has run yet, so nothing has been taken from the queues. They run in step: the
    // second item belongs to the second message, the one for result 30.
    EXPECT_EQ(g_ResultPopupMessages, (std::list<std::u16string>{Message(29), Message(30)}));
    EXPECT_EQ(g_ResultPopupItems, (std::list<std::u16string>{u"", u"potion"}));
    EXPECT_TRUE(g_ResultPopupTask->HasFlag(TASKFLAG_RESIDENT));
    EXPECT_TRUE(g_ResultPopupTask->HasFlag(TASKFLAG_STOP_ON_QUERY));
}

TEST_F(GameResultsTest, AnIdThatCannotBeStoredIsRefusedBeforeAnythingIsQueued) {
    std::string error;
    tablec::STable table;
    // The loaded table is replaced by one whose only row is id 600. The id is therefore known, and
    // the refusal tested here is a different one from that of an unknown id.
    ASSERT_TRUE(tablec::ParseSource("TrialResult\n600\tfar\t0\tfar away\therb\t1\t0\t0\t0\n",
                                    &table, &error))
        << error;
    std::filesystem::create_directories(m_Folder.Path() / "Data" / "DC");
    ASSERT_TRUE(tablec::WriteTableFile(m_Folder.Wide("Data/DC/TR.bin"), table, {}, &error));
    ASSERT_EQ(GetTrialResultList()->Load(u"DC.arc", u"TR.bin"), S_OK);
    testsupport::CCapturedLog log;
    UnlockResult(600);
    // A refused unlock leaves no bit behind, so the second call cannot be stopped as already
    // unlocked. It has to be refused in its own right and queue nothing either.
    UnlockResult(600);
    EXPECT_EQ(g_ResultPopupTask, nullptr);
    EXPECT_TRUE(g_ResultPopupMessages.empty());
    EXPECT_TRUE(log.Contains(u"error : result id 600"));
}

TEST_F(GameResultsTest, TheBarSlidesInOpensHoldsAndLeavesFrameByFrame) {
    UnlockResult(2); // no present
    CTWork_GameResults* work = Popup();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->state, CTWork_GameResults::StateSlideIn);
    // The task made in the unlock's frame first moves in the next one.
    const struct {
        int frame; // frames run since the unlock
        DWORD state;
        INT32 y;
        INT32 width;
    } steps[] = {
        {1, 1, 700, 100},   {2, 1, 664, 100},   {7, 1, 485, 100},   {8, 2, 450, 100},
        {9, 2, 450, 133},   {15, 2, 450, 333},  {23, 4, 450, 600},  {172, 4, 450, 600},
        {173, 5, 450, 600}, {180, 5, 450, 366}, {188, 6, 450, 100}, {191, 6, 557, 100},
    };
    // Counts on across the rows, so the rows must stay in rising frame order.
    int ran = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.frame);
        while (ran < step.frame) {
            ASSERT_TRUE(Frame());
            ++ran;
        }
        EXPECT_EQ(work->state, step.state);
        EXPECT_EQ(work->barY, step.y);
        EXPECT_EQ(work->barWidth, step.width);
        if (step.frame == 23) {
            ExpectFrameGolden("popup");
        }
    }
    EXPECT_TRUE(g_ResultPopupMessages.empty());
    // The slide out starts at frame 188 and takes 7 frames. The last row stopped at 191, which
    // leaves 4.
    EXPECT_EQ(FramesUntil([] { return g_ResultPopupTask == nullptr; }, 10), 4);
}

TEST_F(GameResultsTest, ThreeUnlocksInAFrameShowInTurnEachPresentWhenItsBarOpens) {
    UnlockResult(1); // herb
    UnlockResult(2); // nothing
    UnlockResult(3); // nothing
    CTWork_GameResults* work = Popup();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(g_ResultPopupMessages.size(), 3u);
    // Unlocking only queues the present; the stock changes when the bar has opened.
    EXPECT_EQ(Herbs(), 0u);
    // The present comes with the open bar, in its message box.
    ASSERT_EQ(FramesUntil([&] { return work->state == CTWork_GameResults::StatePresent; }, 30), 23);
    EXPECT_EQ(Herbs(), 1u);
    EXPECT_NE(work->messageBox, nullptr);
    ASSERT_NO_FATAL_FAILURE(CloseBox(work));
    // The next two carry nothing: no box, no item; each runs the whole way.
    std::vector<std::u16string> shown;
    // Starting from the present state lets the first bar's hold be recorded even if it has already
    // begun when the loop starts.
    DWORD previous = CTWork_GameResults::StatePresent;
    // The slot is tested before the work is read, because the frame at the end of the body can end
    // the task and free its work. One bar takes about 195 frames, so 1000 leave room for all
    // three.
    for (int frame = 0; frame < 1000 && g_ResultPopupTask != nullptr; ++frame) {
        if (work->state == CTWork_GameResults::StateHold && previous != work->state) {
            shown.push_back(work->body.GetText());
            EXPECT_EQ(work->messageBox, nullptr);
        }
        previous = work->state;
        ASSERT_TRUE(Frame());
    }
    EXPECT_EQ(shown, (std::vector<std::u16string>{Message(1), Message(2), Message(3)}));
    EXPECT_EQ(Herbs(), 1u);
}

TEST_F(GameResultsTest, APresentThatNamesNoItemIsLoggedAndThePopupGoesOn) {
    testsupport::CCapturedLog log;
    // Starts the popup directly, without UnlockResult, so neither the result table nor the global
    // bits play a part.
    ASSERT_EQ(ShowResultPopup(nullptr, &g_ResultPopupTask, u"text", u"nosuch"), S_OK);
    CTWork_GameResults* work = Popup();
    ASSERT_NE(work, nullptr);
    // Frame 23 is where a bar with a real present would enter the present state. Here it is
    // already holding, so the failed lookup costs no extra frame.
    ASSERT_EQ(FramesUntil([&] { return work->state == CTWork_GameResults::StateHold; }, 30), 23);
    EXPECT_EQ(work->messageBox, nullptr);
    EXPECT_TRUE(log.Contains(u"error : present \"nosuch\""));
    EXPECT_GT(FramesUntil([] { return g_ResultPopupTask == nullptr; }, 300), 0);
}

TEST_F(GameResultsTest, TheGamesStartLetsTheUnlockCommandsReachTheResults) {
    gametest::CGameStart start;
    IAdvGameMenuServices* services = GetAdvGameMenuServices();
    ASSERT_NE(services, nullptr);
    services->UnlockResult(4);
    EXPECT_TRUE(g_GlobalSaveData.TestResultFlag(4));
    EXPECT_EQ(g_ResultPopupMessages, (std::list<std::u16string>{Message(4)}));
    // Only bit 4 is set, so the check runs through the service and finds the results incomplete.
    services->CheckAllResultsComplete();
    EXPECT_FALSE(g_GlobalSaveData.TestResultFlag(30));
}

TEST_F(GameResultsTest, TheGamesStartLetsTheDungeonReachTheResults) {
    gametest::CGameStart start;
    IDungeonResults* results = start.dungeonResults;
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(results->IsUnlocked(kExploredResult));
    EXPECT_EQ(results->Unlock(kExploredResult), S_OK);
    EXPECT_TRUE(g_GlobalSaveData.TestResultFlag(kExploredResult));
    EXPECT_TRUE(results->IsUnlocked(kExploredResult));
    EXPECT_EQ(g_ResultPopupMessages, (std::list<std::u16string>{Message(kExploredResult)}));
}

} // namespace
