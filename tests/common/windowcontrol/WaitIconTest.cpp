// The click-wait icon: one cell a frame at most, no cells, a hidden icon, and what restarts it.
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/WaitIcon.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace dialogtest;
using transtest::WorkOf;

// An icon of four cells, 100 ms each, on one 256-texel texture. Tests either call the work's
// Update directly with a chosen time or let whole frames run through Idle.
class WaitIconTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        const DWORD sides[1] = {256};
        ASSERT_EQ(textures.Create(&g_Graphics, 1, sides), S_OK);
        record.frame = 4;
        record.interval = 100;
        record.srcX = 10;
        record.srcY = 20;
        record.srcW = 16;
        record.srcH = 16;
        // The step equals the cell width, so the cells lie side by side.
        record.nextCell[0] = 16;
        SWaitIconCreate create{5, 0x10};
        ASSERT_EQ(CreateWaitIcon(&icon, nullptr, &create), S_OK);
        ASSERT_EQ(SetWaitIconSkin(icon, &record, &textures, 300, 400), S_OK);
        work = WorkOf<CTWork_WaitIcon>(icon);
        ASSERT_NE(work, nullptr);
    }
    void TearDown() override {
        // The icon's task is released before the textures it was given.
        controller.ReleaseAll();
        textures.Release();
        DialogTest::TearDown();
    }

    AdvWindow::CSkinVTextureList textures;
    SWaitIconSkin record;
    CTaskInfo* icon = nullptr;
    CTWork_WaitIcon* work = nullptr;
};

TEST_F(WaitIconTest, SlowFramesAdvanceOneCellEach) {
    for (DWORD i = 1; i <= 4; ++i) {
        // Each call moves one cell and takes off one interval of 100 ms, though 250 ms have
        // passed. The remaining 150 ms add up, to 600 after four calls, while the cell wraps back
        // to 0.
        work->Update(250);
        EXPECT_EQ(work->m_Frame, i % 4);
        EXPECT_EQ(work->m_Elapsed, 150 * i);
    }
    // No cells: nothing advances, nothing is drawn.
    SWaitIconSkin empty = record;
    empty.frame = 0;
    ASSERT_EQ(SetWaitIconSkin(icon, &empty, &textures, 0, 0), S_OK);
    work->Update(250);
    EXPECT_EQ(work->m_Frame, 0u);
    EXPECT_EQ(work->DrawIcon(), S_OK);
}

TEST_F(WaitIconTest, HiddenStandsStillAndTheSameRecordRunsOn) {
    Idle(3, 50);
    EXPECT_EQ(work->m_Frame, 0u); // created hidden
    ShowTask(icon);
    Idle(3, 50);
    // 150 ms shown: one cell after 100 ms, with 50 ms left over.
    EXPECT_EQ(work->m_Frame, 1u);
    HideTask(icon);
    Idle(5, 50);
    EXPECT_EQ(work->m_Frame, 1u);
    ShowTask(icon);
    Idle(1, 50);
    // The 50 ms left from before hiding and this frame's 50 ms make a full interval. Reaching it
    // exactly is enough to advance.
    EXPECT_EQ(work->m_Frame, 2u);

    ASSERT_EQ(SetWaitIconSkin(icon, &record, &textures, 310, 410), S_OK);
    ASSERT_EQ(SetWaitIconPosition(icon, 320, 420), S_OK);
    // A new position with the same record keeps the running cell.
    EXPECT_EQ(work->m_Frame, 2u);
    EXPECT_EQ(work->m_X, 320);
    SWaitIconSkin other = record;
    // Another source row means another picture, so both the cell and the elapsed time start again.
    other.srcY = 40;
    ASSERT_EQ(SetWaitIconSkin(icon, &other, &textures, 320, 420), S_OK);
    EXPECT_EQ(work->m_Frame, 0u);
    EXPECT_EQ(work->m_Elapsed, 0u);
    // Placement words alone do not restart it.
    Idle(2, 50);
    other.opacity = 128;
    ASSERT_EQ(SetWaitIconSkin(icon, &other, &textures, 320, 420), S_OK);
    // The two frames of 50 ms since the restart gave one cell, and the change of opacity keeps it.
    EXPECT_EQ(work->m_Frame, 1u);

    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(SetWaitIconSkin(icon, nullptr, &textures, 0, 0), E_INVALIDARG);
        EXPECT_EQ(CreateWaitIcon(&NewSlot(), nullptr, nullptr), E_INVALIDARG);
    }
}

} // namespace
