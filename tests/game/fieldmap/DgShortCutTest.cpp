/*
 * Plays the short-cut dialog frame by frame under a parent task and checks its tables, its states
 * and the result it writes. The fixture packs the two picture archives into the test folder before
 * a test calls Start, which hands the dialog m_Result to write into. Help texts travel the other
 * way: the dialog reports them to the parent's message procedure, which stores them through
 * s_Help. A test reaches live buttons with SlideIn and then sends a decision or a cancel.
 */
#include "game/fieldmap/DgShortCut/DgShortCut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ErrorReport.h"
#include "common/userinterface/WidgetRoot.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tools/wndkit/WndKit.h"
#include "tests/support/StrictRun.h"

namespace {

// ShortCutParentProc gets no fixture pointer, so it reaches the running test's help list through
// this one. It is set in SetUp and cleared in TearDown.
std::vector<std::u16string>* s_Help = nullptr;

INT32 ShortCutParentProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT) {
        return DefaultTaskMessageProc(task, message, param);
    }
    const auto* help = reinterpret_cast<const TaskChildTextResult*>(param);
    // Only results with code 0 are kept as help texts; other codes are swallowed without a record.
    if (help->code == 0) {
        s_Help->push_back(help->text);
    }
    return 0;
}

class DgShortCutTest : public dialogtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        s_Help = &help;
        std::filesystem::create_directories(folder / "gd");
        for (const char* name : {"DgShortCut.kav", "DgShortCutDiff.kav"}) {
            std::string kav, error;
            ASSERT_TRUE(wndkit::BuildFieldMapKav(name, &kav, &error)) << error;
            std::ofstream(folder / "gd" / name, std::ios::binary) << kav;
        }
        m_Parent = CreateTask(SRCLOC, &NewSlot(), u"Parent");
        m_Parent->SetMoveProc(IdleTaskProc, nullptr);
        m_Parent->SetWorkReleaseProc(DetachTaskWorkProc);
        m_Parent->SetMessageProc(ShortCutParentProc);
        ASSERT_TRUE(AddTask(nullptr, m_Parent, 0));
    }
    void TearDown() override {
        // Cleared first, so the pointer never outlives the vector it points to.
        s_Help = nullptr;
        DialogTest::TearDown();
    }
    HRESULT Start(DWORD route, DWORD chapter) {
        // 0xEEEE is neither the 0 of a cancel nor a place number, so a result not yet written can
        // be told apart.
        m_Result = 0xEEEE;
        return StartDgShortCut(&m_Task, m_Parent, nullptr, &router, router.GetRootItem(), 114,
                               route, chapter, &m_Result);
    }
    CTWork_DgShortCut* Work() {
        CTWork_DgShortCut* work = nullptr;
        EXPECT_EQ(S_OK, GetTaskWork(m_Task, &work));
        return work;
    }
    // Frames until the buttons take input.
    void SlideIn() {
        // The slide-in gets at most 40 frames, so a dialog stuck before state 8 fails the test
        // instead of hanging it.
        for (int i = 0; i < 40 && Work()->GetState() != 8; ++i) {
            Idle(1);
        }
        ASSERT_EQ(8u, Work()->GetState());
    }

    std::vector<std::u16string> help;
    CTaskInfo* m_Parent = nullptr;
    CTaskInfo* m_Task = nullptr;
    DWORD m_Result = 0;
};

TEST(DgShortCutTablesTest, ChaptersAndRoutes) {
    const struct {
        DWORD chapter, slots, picture;
    } chapters[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1}, {7, 7, 6}, {8, 1, 0}, {15, 7, 6}};
    for (const auto& c : chapters) {
        const SDgShortCutChapter& entry = GetDgShortCutChapter(c.chapter);
        EXPECT_EQ(c.slots, entry.slotCount) << c.chapter;
        EXPECT_EQ(c.picture, entry.picture) << c.chapter;
        for (DWORD k = 0; k < entry.slotCount; ++k) {
            EXPECT_EQ(INT32(k), entry.slots[k].place);
        }
    }
    EXPECT_EQ(326, GetDgShortCutChapter(0).slots[0].buttonX);
    EXPECT_EQ(218, GetDgShortCutChapter(1).slots[0].buttonY);
    // Places 0 to 5 give 1 to 6 on all four routes; only place 6 depends on the route. Route 2
    // gives 11 there, the number the decision test expects.
    const DWORD lastPlace[] = {7, 9, 11, 13};
    for (DWORD route = 0; route < 4; ++route) {
        for (DWORD place = 0; place < 6; ++place) {
            EXPECT_EQ(place + 1, GetDgShortCutDungeonPlace(route, place));
        }
        EXPECT_EQ(lastPlace[route], GetDgShortCutDungeonPlace(route, 6));
    }
}

TEST_F(DgShortCutTest, RoutesOutsideTheTableAreRefused) {
    testsupport::CExpectedErrors refused;
    // Routes run from 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(E_INVALIDARG, Start(4, 0));
    EXPECT_EQ(E_INVALIDARG, Start(static_cast<DWORD>(-1), 0));
    EXPECT_EQ(nullptr, m_Task);
}

TEST_F(DgShortCutTest, ADecisionFlashesSixTimesThenFadesToBlack) {
    ASSERT_EQ(S_OK, Start(2, 15));
    // Chapter 15 has seven slots in the table, hence seven entries.
    EXPECT_EQ(7u, Work()->GetEntryCount());
    // Right click counts only once the buttons are live.
    Step(dialogtest::Key(dialogtest::kRightClick));
    EXPECT_EQ(0xEEEEu, m_Result);
    SlideIn();
    EXPECT_EQ(0, Work()->GetSlideX());
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(std::u16string(kDgShortCutDefaultHelp), help.back());
    // Focus sends the place's help text, losing it the default one.
    Step({0, 0, 0, 341, 384});
    EXPECT_EQ(std::u16string(u"結晶洞窟・奥地から再探索を始めます。"), help.back());
    Step({0, 0, 0, 10, 10});
    EXPECT_EQ(std::u16string(kDgShortCutDefaultHelp), help.back());
    Step({0, 0, 0, 170, 392});
    EXPECT_EQ(std::u16string(u"方舟から再探索を始めます。"), help.back());
    Step(dialogtest::Key(dialogtest::kDecide));
    // The focused button is place 6, counted from 0, and route 2 maps it to 11.
    EXPECT_EQ(11u, m_Result);
    EXPECT_EQ(6, Work()->GetDecidedPlace());
    int changes = 0;
    bool lit = false;
    int frames = 0;
    Step({}, 10);
    while (Work()->GetState() == 4) {
        Step({}, 10);
        // The state is read again because the step may have ended the flashing. Only the change
        // from dark to lit is counted, so one full flash adds one.
        if (Work()->GetState() == 4 && Work()->IsBlinkLit() != lit) {
            lit = !lit;
            changes += lit ? 1 : 0;
        }
        // The cap turns an endless flash into a failure.
        ASSERT_LT(++frames, 200);
    }
    EXPECT_EQ(6, changes);
    // A cancel now changes nothing.
    Step(dialogtest::Key(dialogtest::kCancel));
    EXPECT_EQ(11u, m_Result);
    for (int i = 0; i < 60 && Work()->GetState() != 0; ++i) {
        Idle(1);
    }
    EXPECT_EQ(255, Work()->GetFadeAlpha());
    EXPECT_FALSE(IsDgShortCutRunning(m_Task));
    EXPECT_FALSE(HasExitError());
}

TEST_F(DgShortCutTest, ACancelWritesZeroAndSlidesOut) {
    ASSERT_EQ(S_OK, Start(0, 8));
    EXPECT_EQ(1u, Work()->GetEntryCount());
    SlideIn();
    Idle(1);
    const std::vector<std::uint32_t> frame = BackBuffer();
    const std::filesystem::path out = OutputFolder("fieldmap") / "short_cut.png";
    // The picture is written before the comparison, so it is there to look at when the comparison
    // fails.
    ASSERT_TRUE(WritePicture(out, frame));
    goldentest::ExpectGolden(frame, out,
                             std::filesystem::path(MIRABU_SOURCE_DIR) / "tests/game/fieldmap",
                             "short_cut", 4, 0.005);
    Step(dialogtest::Key(dialogtest::kCancel));
    // The zero is written at once, while the task still has its slide to 800 ahead.
    EXPECT_EQ(0u, m_Result);
    EXPECT_TRUE(IsDgShortCutRunning(m_Task));
    for (int i = 0; i < 40 && Work()->GetState() != 0; ++i) {
        Idle(1);
    }
    EXPECT_EQ(800, Work()->GetSlideX());
    EXPECT_FALSE(IsDgShortCutRunning(m_Task));
    EXPECT_FALSE(HasExitError());
}

} // namespace
