// The presents screen: a new star's reveal, the page arrows, pointing at covered stars through the
// mosaic's alpha, the information panel and the idle controls.
#include <gtest/gtest.h>

#include "game/gameresults/GameResults.h"
#include "game/gameresults/GameResultsPresents.h"
#include "tests/game/FlowScreenTestSupport.h"

namespace {

class PresentsTest : public flowtest::FlowScreenTest {
protected:
    void SetUp() override {
        FlowScreenTest::SetUp();
        menu = CreateTask(SRCLOC, nullptr, u"Menu");
        menu->SetMoveProc(IdleTaskProc, nullptr);
        menu->SetWorkReleaseProc(IdleTaskProc); // no work to release
        ASSERT_TRUE(AddTask(nullptr, menu, 1));
        Point(400, 590);
    }
    // Opens the screen and runs it to its interactive state (or the reveal); the frames.
    int Open() {
        EXPECT_EQ(StartResultsPresents(menu, &slot, &GsUIF::g_UIControl, nullptr, 7), S_OK);
        EXPECT_EQ(GetTaskWork(slot, &work), S_OK);
        return FramesUntil([&] { return work->state == 3 || work->state == 9; }, 20);
    }
    void Close() {
        // Cancel counts once the opening transition is over.
        ASSERT_GE(FramesUntil([&] { return !IsTaskActive(work->transition); }, 40), 0);
        ASSERT_TRUE(Frame(flowtest::kFrameMs, 0, 0x100));
        EXPECT_EQ(work->state, 4u);
        ASSERT_GE(FramesUntil([&] { return slot == nullptr; }, 40), 0);
    }
    static void Point(INT32 x, INT32 y) {
        g_Input.SetMousePos(LPARAM(UINT32(x) | UINT32(y) << 16));
    }
    void Press(WORD button) {
        GsUIF::CItem* item = work->rootItem->FindChildById(button);
        GsUIF::SNotify notify{GsUIF::NOTIFY_DECIDE, item, 0, 0};
        work->OnButton(&notify);
        ASSERT_GE(FramesUntil([&] { return work->state == 3; }, 20), 0);
    }

    CTaskInfo* menu = nullptr;
    CTaskInfo* slot = nullptr;
    CTWork_GRPresents* work = nullptr;
};

TEST_F(PresentsTest, ANewStarIsRevealedOnceWithItsFlashAndSound) {
    g_GlobalSaveData.SetResultFlag(3);
    ASSERT_GE(Open(), 0);
    EXPECT_EQ(work->state, 9u);
    EXPECT_EQ(work->slots[2].covered, 0);
    EXPECT_EQ(work->slots[0].covered, 1);
    EXPECT_EQ(work->newStars[2], 3);
    EXPECT_TRUE(g_GlobalSaveData.TestResultSeenFlag(3));
    CapturedPeak();
    const struct {
        DWORD from;
        int frames;
    } timeline[] = {{9, 120}, {10, 30}, {11, 60}};
    for (const auto& phase : timeline) {
        SCOPED_TRACE(phase.from);
        const int frames = FramesUntil([&] { return work->state != phase.from; }, 200);
        EXPECT_EQ(frames, phase.frames);
        if (phase.from == 10) {
            EXPECT_EQ(work->flashAlpha, 255.0f);
            EXPECT_FALSE(work->newStarsPending);
        }
        // The system sound comes with the full flash, not before.
        if (phase.from != 11) {
            EXPECT_EQ(CapturedPeak() > 0, phase.from == 10);
        }
    }
    EXPECT_EQ(work->state, 3u);
    EXPECT_EQ(work->flashAlpha, 0.0f);
    ASSERT_TRUE(Frame());
    ExpectFrameGolden("presents");
    Close();
    // Seen: the next opening shows it uncovered without a flash.
    ASSERT_GE(Open(), 0);
    EXPECT_EQ(work->state, 3u);
    EXPECT_EQ(work->slots[2].covered, 0);
    EXPECT_EQ(work->newStars[2], -1);
    Close();
}

TEST_F(PresentsTest, TheArrowsWrapAroundThePagesAndTheTabsChooseOne) {
    ASSERT_GE(Open(), 0);
    const struct {
        WORD button;
        DWORD page;
    } presses[] = {{0, 4}, {1, 1}, {1, 2}, {5, 4}, {1, 1}, {2, 1}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.button);
        ASSERT_NO_FATAL_FAILURE(Press(press.button));
        EXPECT_EQ(work->currentPage, press.page);
    }
    Close();
}

TEST_F(PresentsTest, PointingUsesTheMosaicsAlphaAndCountedResultsShowTheirCounter) {
    g_GlobalSaveData.resultCounters[0] = 7; // result 14, page 2 slot 5
    ASSERT_GE(Open(), 0);
    const SSZPart& first = kPresentsSlots[0];
    // The see-through corner of a covered star shows nothing; its inside shows the panel.
    Point(first.x + 2, first.y + 2);
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(work->panelShown);
    Point(first.x + first.width / 2, first.y + first.height / 2);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(work->panelShown);
    EXPECT_EQ(work->pointedId, 1u);
    EXPECT_EQ(std::u16string(work->nameLabel.GetText()), u"想い出1");
    EXPECT_EQ(std::u16string(work->progressLabel.GetText()), u"残存");

    ASSERT_NO_FATAL_FAILURE(Press(3));
    // A point of its star that no other star of the page covers.
    const SSZPart& counted = kPresentsSlots[PRESENTS_SLOTS + 5];
    Point(counted.x + 300, counted.y + 50);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(work->pointedId, 14u);
    EXPECT_EQ(std::u16string(work->progressLabel.GetText()), u"現在 7");
    EXPECT_EQ(std::u16string(work->numberLabel.GetText()), u"きらめき 14 番星");
    // An uncovered star shows no panel.
    g_GlobalSaveData.SetResultFlag(14);
    g_GlobalSaveData.SetResultSeenFlag(14);
    ASSERT_NO_FATAL_FAILURE(Press(3));
    Point(counted.x + 301, counted.y + 50);
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(work->panelShown);
    Close();
}

TEST_F(PresentsTest, ThePanelStaysOnTheScreen) {
    const struct {
        SSZPart star;
        INT32 x;
        INT32 y;
    } cases[] = {
        {{18, 18, 0, 0, 240, 264}, 80, 100},
        {{521, 193, 0, 0, 264, 400}, 498, 329},
        {{300, 450, 0, 0, 100, 100}, 239, 392},
        {{200, 200, 0, 0, 100, 100}, 139, 186},
    };
    for (const auto& c : cases) {
        const POINT at = PresentsPanelPosition(c.star);
        EXPECT_EQ(at.x, c.x) << c.star.x;
        EXPECT_EQ(at.y, c.y) << c.star.y;
    }
}

TEST_F(PresentsTest, AStillMouseHidesTheControlsAfter180Frames) {
    ASSERT_GE(Open(), 0);
    // The first frame sees the mouse move; 180 still frames follow.
    EXPECT_EQ(FramesUntil([&] { return !work->controlsShown; }, 300), 181);
    Point(401, 590);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(work->controlsShown);
    Close();
}

TEST_F(PresentsTest, TheGameMenusPage14OpensTheScreen) {
    ASSERT_EQ(GetGameMenuPageStart(GAMEMENU_PAGE_PRESENTS), StartResultsPresentsPage);
    SGameMenuPageArgs args;
    args.slot = &slot;
    args.parent = menu;
    args.control = &GsUIF::g_UIControl;
    args.itemId = 7;
    ASSERT_EQ(StartResultsPresentsPage(args), S_OK);
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    EXPECT_EQ(slot->GetParent(), menu);
    EXPECT_EQ(work->rootItem->GetId(), 7);
    ASSERT_GE(FramesUntil([&] { return work->state == 3; }, 20), 0);
    Close();
}

} // namespace
