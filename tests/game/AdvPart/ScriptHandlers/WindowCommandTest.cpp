/*
 * Runs short scripts through the adventure frame by frame and checks when the message window
 * shows, fades and hides. The scripts write $3 between their commands and Var() reads it back, so
 * a test can tell in which frame a command let the next one run. The tests that need the skip or
 * auto mode set it after Start and before their first Idle.
 */
#include <gtest/gtest.h>

#include "common/windowcontrol/AdvWindow.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using WindowCommandTest = advscripttest::AdvScriptTest;
using advscripttest::kIdle;
using advscripttest::Var;

TEST_F(WindowCommandTest, OpeningUnderSkipFinishesTheFadeInItsFrame) {
    Start(std::string("start:\n    set $3, 0\n    window_open\n    set $3, 1\n") + kIdle);
    g_SkipMode = 1;
    CTaskInfo* window = m_Adventure->GetMessageWindow(0);
    for (int i = 0; i < 5 && !AdvWindow::IsShown(window); ++i) {
        Idle(1);
    }
    ASSERT_TRUE(AdvWindow::IsShown(window));
    EXPECT_FALSE(AdvWindow::IsMotionPlaying(window));
    EXPECT_EQ(Var(), 0);
    // The command after window_open runs one frame after the window is up, even with the fade cut
    // short.
    Idle(1);
    EXPECT_EQ(Var(), 1);
}

// An unskippable wait sees the whole fade even while skipping; a wait with no fade running ends
// and lets the next command run in the next frame.
TEST_F(WindowCommandTest, MotionWaitsHonourTheirSkippableFlag) {
    Start(std::string(R"(
start:
    set $3, 0
    window_show 0, 1, 1
    window_wait 0, 0
    set $3, 1
    window_wait 0, 1
    set $3, 2
)") + kIdle);
    g_SkipMode = 1;
    // Long enough for a skippable fade to have ended, yet still inside this one.
    Idle(5);
    CTaskInfo* window = m_Adventure->GetMessageWindow(0);
    EXPECT_TRUE(AdvWindow::IsMotionPlaying(window));
    EXPECT_EQ(Var(), 0);
    for (int i = 0; i < 20 && Var() == 0; ++i) {
        Idle(1);
    }
    ASSERT_EQ(Var(), 1);
    EXPECT_FALSE(AdvWindow::IsMotionPlaying(window));
    Idle(1);
    EXPECT_EQ(Var(), 2);
}

// A fade-out takes the message window along: with its own fade while the screen fades, at once
// when nothing fades.
TEST_F(WindowCommandTest, AFadeOutHidesTheMessageWindowWithIt) {
    for (const int ms : {1000, 0}) {
        SCOPED_TRACE(ms);
        // The framework has already called SetUp, so each pass tears down first. The window is
        // fetched after Start because it belongs to the new adventure.
        TearDown();
        SetUp();
        Start("start:\n    window_open\n    set $3, 1\n    fade_out " + std::to_string(ms) +
              ", 0\n    set $3, 2\n" + kIdle);
        CTaskInfo* window = m_Adventure->GetMessageWindow(0);
        for (int i = 0; i < 40 && Var() != 1; ++i) {
            Idle(1);
        }
        ASSERT_EQ(Var(), 1); // the fade-out started in this frame
        EXPECT_EQ(AdvWindow::IsMotionPlaying(window), ms != 0);
        // IsShown turns false as soon as the fade-out starts, while the 1000 ms pass is still
        // moving.
        EXPECT_FALSE(AdvWindow::IsShown(window));
        for (int i = 0; i < 100 && Var() != 2; ++i) {
            Idle(1);
        }
        ASSERT_EQ(Var(), 2);
        EXPECT_FALSE(AdvWindow::IsMotionPlaying(window));
        EXPECT_FALSE(HasExitError());
    }
}

TEST_F(WindowCommandTest, RefusedValuesAreReportedAndChangeNothing) {
    Start(std::string(R"(
start:
    tray_enable 0
    window_skin "Standard"
    window_skin "Nowhere"
    text_display_mode 2
    text_output 2
    window_show 1, 1, 0
    text_mode 3
    set $3, 1
)") + kIdle);
    // Set to 1 beforehand so that the 0 checked below must come from the script.
    g_AutoMode = 1;
    testsupport::CCapturedLog log;
    Idle(8);
    EXPECT_EQ(Var(), 1);
    EXPECT_EQ(g_AutoMode, 0);
    EXPECT_FALSE(m_Adventure->trayShown);
    EXPECT_EQ(std::u16string(Page().m_SpeakerName), u"Standard");
    // One report for each of the five refused commands; the marker above shows that the script ran
    // on past them.
    for (const char16_t* report :
         {u"スキン \"Nowhere\" は未定義のスキンです。", u"2 は無効なテキスト送りモード番号です。",
          u"出力先指定が不正です。", u"現状では個別に操作することはできません。",
          u"モード指定が不正です。"}) {
        EXPECT_TRUE(log.Contains(report)) << mirabu::Utf16ToUtf8(report);
    }
    EXPECT_EQ(m_Adventure->saveData.textDisplayMode, 0);
    EXPECT_FALSE(HasExitError());
}

} // namespace
