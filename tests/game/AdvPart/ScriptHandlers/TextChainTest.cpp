// The text command's chain of waits on a running new game with the real message window (the
// demo skin), frame by frame: display, feed, page wait, skip, auto, read texts and voices.
#include <gtest/gtest.h>

#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SystemInf.h"
#include "common/windowcontrol/AdvWindow.h"
#include "lib/app/ByteOrder.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using advscripttest::AdvScriptTest;
using advscripttest::kIdle;
using advscripttest::Var;
using TextChainTest = AdvScriptTest;

bool IsRead(DWORD number) {
    return g_ReadTextSwitch.IsSet(u"main2", number);
}

TEST_F(TextChainTest, AClickAdvancesThePageAndOnlyThenMarksTheTextRead) {
    Start(std::string(R"(
start:
    set $3, 0
    text 5, 0, name("Aki"), "hello"
    set $3, 1
)") + kIdle);
    Frames(60);
    CTaskInfo* window = m_Adventure->GetCurrentWindowTask();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(AdvWindow::IsShown(window));
    EXPECT_TRUE((Page().m_TextFlags & 1) != 0); // the name is on the plate
    EXPECT_TRUE(m_Adventure->clickWaitActive);
    EXPECT_FALSE(IsRead(5));
    EXPECT_EQ(Var(), 0);
    Click();
    EXPECT_TRUE(IsRead(5));
    EXPECT_EQ(Page().m_Text.GetRecordCount(), 0u);
    EXPECT_FALSE(m_Adventure->clickWaitActive);
    // A click's page ends the command without running the next one in that frame.
    EXPECT_EQ(Var(), 0);
    Frames(1);
    EXPECT_EQ(Var(), 1);
    EXPECT_FALSE(HasExitError());
}

// Under skip a read text passes in one frame without its voices; the page wait advances in the
// next and runs the next command in it. An unread text stops the skip with the notice and keeps
// its voices. A voice of another character is added to the page first: that character is marked
// only when the page's voices play.
class TextSkipTest : public AdvScriptTest {
protected:
    void ShowUnderSkip(bool read, DWORD character) {
        ASSERT_FALSE(IsCharacterFlagSet(character));
        if (read) {
            ASSERT_EQ(g_ReadTextSwitch.Set(u"main2", 9), S_OK);
        }
        g_SystemInf.SetConfirmationEnabled(CONFIRM_SKIP_UNREAD, true);
        Start("start:\n    set $3, 0\n    text_voice[value=" +
              std::to_string(character * 100000 + 1) +
              "]\n    text 9, 300001, \"line\"\n    set $3, 1\n" + kIdle);
        Idle(1);
        g_SkipMode = 1;
        FramesUntilShown(5);
        ASSERT_NE(Page().m_Text.GetRecordCount(), 0u);
        EXPECT_EQ(Var(), 0);
        EXPECT_EQ(IsCharacterFlagSet(character), !read);
        EXPECT_EQ(g_SkipMode != 0, read);
    }
};

TEST_F(TextSkipTest, ReadTextsPassInOneFrameWithoutVoices) {
    ShowUnderSkip(true, 7);
    EXPECT_EQ(controller.GetPendingInterruptTask(), nullptr);
    Idle(1);
    EXPECT_EQ(Var(), 1);
    EXPECT_EQ(Page().m_Text.GetRecordCount(), 0u);
}

TEST_F(TextSkipTest, UnreadTextsStopTheSkipWithTheNoticeAndKeepTheirVoices) {
    ShowUnderSkip(false, 8);
    // The notice is an interrupt screen of its own over the suspended game.
    Idle(1);
    EXPECT_NE(dynamic_cast<CTWork_MessageDialogInter*>(controller.GetRootTask()->GetWork()),
              nullptr);
    EXPECT_FALSE(IsRead(9));
}

TEST_F(TextChainTest, DisplayModeOneAdvancesWithoutAClick) {
    Start(std::string(R"(
start:
    text_display_mode 1
    set $3, 0
    text 1, 0, "one"
    set $3, 1
    text 2, 0, "two"
    set $3, 2
)") + kIdle);
    Idle(30);
    EXPECT_EQ(Var(), 2);
    EXPECT_TRUE(IsRead(1));
    EXPECT_TRUE(IsRead(2));
    EXPECT_EQ(m_Adventure->saveData.textDisplayMode, 1);
}

TEST_F(TextChainTest, BlockedAdvanceShowsNothingAndPassesAtOnce) {
    Start(std::string(R"(
start:
    set $3, 0
    text 3, 0, name("Aki"), "hidden"
    set $3, 1
)") + kIdle);
    m_Adventure->autoAdvanceBlocked = true;
    Idle(6);
    EXPECT_EQ(Var(), 1);
    EXPECT_EQ(Page().m_Text.GetRecordCount(), 0u);
    EXPECT_FALSE(AdvWindow::IsShown(m_Adventure->GetCurrentWindowTask()));
    EXPECT_TRUE(IsRead(3));
}

// The quit query holds the page wait: clicks meant for the query do not advance the text.
TEST_F(TextChainTest, TheQuitQueryHoldsThePageWait) {
    Start(std::string(R"(
start:
    set $3, 0
    text 6, 0, "wait"
    set $3, 1
)") + kIdle);
    Idle(60);
    ASSERT_TRUE(m_Adventure->clickWaitActive);
    controller.SetQuitQueryFactory([](CTaskInfo** slot, DWORD* quitWhenEnded) {
        *quitWhenEnded = 0;
        CTaskInfo* query = CreateTask(SRCLOC, slot, u"Quit");
        query->SetMoveProc(IdleTaskProc, nullptr);
        query->SetWorkReleaseProc(IdleTaskProc); // no work to release
        return AddTask(nullptr, query, 0) ? S_OK : E_FAIL;
    });
    controller.RequestQuitQuery();
    Idle(1);
    ASSERT_TRUE(IsQuitQueryActive());
    for (int i = 0; i < 3; ++i) {
        Click();
    }
    EXPECT_FALSE(IsRead(6));
    EXPECT_EQ(Var(), 0);
}

// A tray that cannot be made (its picture is gone) leaves the text to show and wait without one.
TEST_F(TextChainTest, ATrayThatCannotBeMadeLeavesThePageWithoutOne) {
    Start(std::string(R"(
start:
    set $3, 0
    text 7, 0, "no tray"
    set $3, 1
)") + kIdle);
    KillTask(m_Adventure->systemTrayTask);
    ReleaseSystemTrayResources();
    {
        testsupport::CExpectedErrors noTray; // the page looks for the tray it cannot make
        for (int i = 0; i < 60 && !m_Adventure->clickWaitActive; ++i) {
            Idle(1);
        }
    }
    ASSERT_TRUE(m_Adventure->clickWaitActive);
    EXPECT_EQ(m_Adventure->systemTrayTask, nullptr);
    EXPECT_EQ(Page().m_Text.GetRecordCount(), 1u);
    Click();
    Idle(1);
    EXPECT_EQ(Var(), 1);
    EXPECT_TRUE(IsRead(7));
    EXPECT_FALSE(HasExitError());
}

// A save taken while a page waits, loaded in a fresh run, shows that page and its faces again:
// the save holds the page as it stood before the text, which the resumed text command shows whole
// once more (not after itself, which would turn its name into text).
TEST_F(TextChainTest, ASaveTakenMidPageShowsThePageAndItsFacesWhenLoaded) {
    constexpr DWORD kSaveFile = 122;
    Start(std::string(R"(
start:
    set $3, 0
    face_set 1, 1, 1
    text 5, 0, name("Aki"), "saved"
    set $3, 1
)") + kIdle);
    for (int i = 0; i < 60 && !m_Adventure->clickWaitActive; ++i) {
        Idle(1);
    }
    ASSERT_TRUE(m_Adventure->clickWaitActive);
    ASSERT_EQ(m_Adventure->adventureTask->SendMessage(TASKMSG_PREPARE_SAVE, 0), S_OK);
    ASSERT_EQ(SavePrivateDataFile(kSaveFile, GetLivePrivateData()), S_OK);

    // The fresh run: no game and an empty live state, then the save and the ADV part.
    KillTask(m_Part);
    Idle(1);
    ReleaseLocalSaveData();
    ASSERT_EQ(RegisterLocalSaveData(&g_LiveSaveData), S_OK);
    ASSERT_EQ(LoadPrivateDataFile(kSaveFile, GetLivePrivateData(), false), S_OK);
    testsupport::CCapturedLog log;
    ASSERT_NO_FATAL_FAILURE(StartPart());
    for (int i = 0; i < 120 && !m_Adventure->clickWaitActive; ++i) {
        Idle(1);
    }
    ASSERT_TRUE(m_Adventure->clickWaitActive);
    CTaskInfo* window = m_Adventure->GetCurrentWindowTask();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(AdvWindow::IsShown(window));
    EXPECT_TRUE((Page().m_TextFlags & 1) != 0); // the name on the plate again
    ASSERT_EQ(Page().m_Text.GetRecordCount(), 2u);
    const BYTE* line = Page().m_Text.GetRecord(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line + 4), le::Load32(line)), "saved");
    CTWork_AdvWindow* windowWork = nullptr;
    ASSERT_EQ(AdvWindow::GetAdvWindowWork(window, &windowWork), S_OK);
    EXPECT_NE(windowWork->Faces().FindFace(1), nullptr);
    EXPECT_FALSE(log.Contains(u"ネームを強制解除します。"));
    Click();
    Idle(1);
    EXPECT_EQ(Var(), 1);
    EXPECT_TRUE(IsRead(5));
    EXPECT_FALSE(HasExitError());
}

// A name may only start a page: after text on the page it is reported and shown as text.
TEST_F(TextChainTest, ANameAfterTextOnThePageBecomesText) {
    Start(std::string(R"(
start:
    text 4, 0, name("Aki"), "late"
)") + kIdle);
    testsupport::CCapturedLog log;
    const BYTE earlier[] = {2, 0, 0, 0, 'h', 'i'};
    ASSERT_EQ(Page().m_Text.AppendRecord(earlier, true), S_OK);
    Idle(4);
    EXPECT_TRUE(log.Contains(u"テキストクリア直後でなければネームを表示することはできません。"));
    EXPECT_EQ(Page().m_TextFlags & 1, 0u);
    EXPECT_EQ(Page().m_Text.GetRecordCount(), 2u); // "hiAki", "late"
}

} // namespace
