// The choice commands in a running adventure: the window, the pick into "rv", the auto save
// after it, the refused lists and the modes a choice ends.
#include <gtest/gtest.h>

#include "common/windowcontrol/AdvWindow.h"
#include "common/windowcontrol/Dest.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using advscripttest::kIdle;
using advscripttest::Var;

// The script waits until the test sets variable 3 to 1, then asks; "rv" goes into variable 3.
std::string Asking(const std::string& choice) {
    return R"(
start:
    set $3, 0
gate:
    yield
    if_eq $3, 0, "gate", ""
    )" + choice +
           R"(
    set $3, $rv
)" + kIdle;
}

// What the auto save shows when it fails.
const char16_t kAutoSaveFailed[] = u"オートセーブできませんでした。";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

class ChoiceCommandTest : public advscripttest::AdvScriptTest {
protected:
    void SetUp() override {
        AdvScriptTest::SetUp();
        // The choice window loads its picture through the worker.
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    }
    void TearDown() override {
        if (m_Adventure != nullptr) {
            m_Adventure->theaterTask = nullptr;
            m_Adventure->dungeonTask = nullptr;
        }
        if (m_Other != nullptr) {
            DeleteTask(m_Other, __FILE__, __LINE__);
        }
        controller.ReleaseAll();
        g_Worker.Stop();
        AdvScriptTest::TearDown();
    }

    // Starts the script and lets it reach the choice.
    void Ask(const std::string& choice) {
        Start(Asking(choice));
        Idle(2);
        *g_GlobalVariables.GetPtr(3) = 1;
    }
    // A task that stands for the theater or the dungeon.
    CTaskInfo* m_Other = nullptr;

    CTWork_Dest* Window() const {
        CTaskInfo* task = m_Adventure->choiceWindowTask;
        return task != nullptr && task->IsActive() ? transtest::WorkOf<CTWork_Dest>(task) : nullptr;
    }
    // Frames until the window waits for the pick (its picture loaded by the worker in turn).
    CTWork_Dest* WaitForPick() {
        for (int i = 0; i < 120 && !HasExitError(); ++i) {
            CTWork_Dest* dest = Window();
            if (dest != nullptr && !IsChoiceWindowActive(m_Adventure->choiceWindowTask)) {
                return dest;
            }
            if (dest != nullptr && dest->m_State == 2 && dest->m_JobId != 0xFFFFFFFF) {
                WaitThreadJob(dest->m_JobId);
            }
            if (!StepRan({})) {
                return nullptr;
            }
        }
        return nullptr;
    }
    void Pick(CTWork_Dest* dest, DWORD shown) {
        dest->m_pControl->SetFocus(dest->m_Items[shown].button, false);
        Idle(1);
        Step(dialogtest::Key(dialogtest::kDecide));
    }
};

// The hidden choice counts: the second button shown is the list's third choice, so "rv" is 3. The
// message window hides while the choice is asked; the window's task goes, the next frame ends the
// command with the auto save and the tray, and the command after it runs in the frame after that.
// The save cannot be written here (no game object): its failure is shown and the scenario goes on.
TEST_F(ChoiceCommandTest, ThePickIsItsPlaceInTheListAfterTheAutoSave) {
    Ask(R"(choice_usage[value=3] "北へ", 0, "隠し道", 2, "南へ", 0)");
    CTWork_Dest* dest = WaitForPick();
    ASSERT_NE(dest, nullptr);
    ASSERT_EQ(dest->m_Count, 2u);
    EXPECT_FALSE(AdvWindow::IsShown(m_Adventure->GetMessageWindow(0)));
    testsupport::CCapturedLog log;
    Pick(dest, 1);
    int gone = -1;
    int saved = -1;
    int next = -1;
    for (int frame = 0; frame < 80 && next < 0; ++frame) {
        Idle(1);
        if (gone < 0 && Window() == nullptr) {
            gone = frame;
        }
        if (saved < 0 && log.Contains(kAutoSaveFailed)) {
            saved = frame;
        }
        if (next < 0 && Var() != 1) {
            next = frame;
        }
    }
    ASSERT_GE(gone, 0);
    EXPECT_GT(saved, gone);
    EXPECT_EQ(next, saved + 1);
    EXPECT_EQ(Var(), 3);
    EXPECT_TRUE(m_Adventure->trayShown);
    EXPECT_FALSE(AdvWindow::IsShown(m_Adventure->GetMessageWindow(0)));
    EXPECT_FALSE(HasExitError());
}

template <typename T>
class ChoiceCaseTest : public ChoiceCommandTest, public ::testing::WithParamInterface<T> {};

using NoAutoSaveTest = ChoiceCaseTest<bool>;

TEST_P(NoAutoSaveTest, WhileTheTheaterOrTheDungeonRuns) {
    Ask(R"(choice[value=2] "はい", "いいえ")");
    m_Other = CreateTask(SRCLOC, &NewSlot(), u"Other");
    m_Other->SetWorkReleaseProc(IdleTaskProc); // no work to release
    (GetParam() ? m_Adventure->dungeonTask : m_Adventure->theaterTask) = m_Other;
    CTWork_Dest* dest = WaitForPick();
    ASSERT_NE(dest, nullptr);
    testsupport::CCapturedLog log;
    Pick(dest, 1);
    for (int i = 0; i < 80 && Var() == 1; ++i) {
        Idle(1);
    }
    EXPECT_EQ(Var(), 2);
    EXPECT_FALSE(log.Contains(kAutoSaveFailed));
    EXPECT_FALSE(HasExitError());
}

INSTANTIATE_TEST_SUITE_P(DungeonOrTheater, NoAutoSaveTest, ::testing::Bool());

// What the command refuses fails the scenario before any window shows; what it accepts opens
// the window. A list without a pickable choice reaches the window, which refuses it.
struct SListCase {
    std::string choice;
    DWORD shown; // 0: refused
    const char16_t* report;
    size_t firstLength = 0;
};

std::string Choices(int n) {
    std::string line = "choice[value=" + std::to_string(n) + "] ";
    for (int i = 0; i < n; ++i) {
        line += Quoted("c" + std::to_string(i)) + (i + 1 < n ? ", " : "");
    }
    return line;
}

using ChoiceListTest = ChoiceCaseTest<SListCase>;

TEST_P(ChoiceListTest, IsCheckedBeforeTheWindowShows) {
    const SListCase& c = GetParam();
    testsupport::CCapturedLog log;
    Ask(c.choice);
    CTWork_Dest* dest = WaitForPick();
    EXPECT_EQ(dest != nullptr ? dest->m_Count : 0u, c.shown);
    EXPECT_EQ(HasExitError(), c.shown == 0);
    if (c.report != nullptr) {
        EXPECT_TRUE(log.Contains(c.report));
    }
    if (dest != nullptr) {
        EXPECT_EQ(std::u16string(dest->m_Items[0].text).size(), c.firstLength);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ChoiceListTest,
    ::testing::Values(SListCase{Choices(10), 10, nullptr, 2},
                      SListCase{"choice[value=1] " + Quoted(std::string(60, 'a')), 1, nullptr, 60},
                      SListCase{Choices(11), 0, nullptr},
                      SListCase{R"(choice[value=2] "a")", 0, nullptr},
                      SListCase{R"(choice_usage[value=2] "a", 0, "b")", 0, nullptr},
                      SListCase{"choice[value=1] " + Quoted(std::string(61, 'a')), 0,
                                u"選択肢のテキストが不正です。"},
                      SListCase{R"(choice_usage[value=2] "a", 0, "b", 3)", 0,
                                u"条件の値が不正です。 usage=3"},
                      SListCase{"choice[value=0]", 0, u"選択可能な選択肢が１つもありません。"}));

// A choice ends skip and auto mode as the choice settings say, and clears the forced skip.
using ChoiceModesTest = ChoiceCaseTest<bool>;

TEST_P(ChoiceModesTest, EndAsTheSettingsSay) {
    const bool ends = GetParam();
    g_SystemInf.SetChoiceCancelsSkip(ends);
    g_SystemInf.SetChoiceCancelsAuto(!ends);
    Ask(R"(choice[value=1] "はい")");
    g_SkipMode = 1;
    g_AutoMode = 1;
    for (int i = 0; i < 10 && Window() == nullptr; ++i) {
        Idle(1);
    }
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(g_SkipMode, ends ? 0 : 1);
    EXPECT_EQ(g_AutoMode, ends ? 1 : 0);
    EXPECT_FALSE(GetForcedSkip());
}

INSTANTIATE_TEST_SUITE_P(Settings, ChoiceModesTest, ::testing::Bool());

} // namespace
