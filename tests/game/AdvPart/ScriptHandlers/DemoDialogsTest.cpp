// Three lines of the demo's kind, then the yes/no query and, after "no", the message box, drawn
// as pictures into <build>/adventure/.
#include <gtest/gtest.h>

#include "common/scenariocontrol/ScenarioTask.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "common/windowcontrol/QueryDialogLocal.h"
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"

namespace {

// Answer 1 jumps to "again" past the message box; any other answer falls through to it. The raw
// string hands the script two backslashes and an n, which the box must show as one line break.
const char* const kDialogScene = R"(start:
    window_skin "Standard"
    window_open
    face_picture 1
    text 1, 1, name("アキ"), "ようこそ。ここは物語のはじまりです。", "クリックで次へ進みます。"
    text 2, 2, name("ユウ"), "名前と声のある台詞は、", "既読になるとスキップできます。"
    text 3, 3, "名前のない地の文。漢字にはルビも振れます。", ruby(1, 10, 2, 0, "かんじ")
    restore_point_124 "start"
    query_yes_no "はじめから読みなおしますか？", 0, 0
    if_rv 1, "again", ""
    message_box "物語はまだ続きます。\\nまたいつでもどうぞ。"
again:
    window_close
    jump "start", ""
)";

class DemoDialogsTest : public advscripttest::AdvScriptTest {
protected:
    // The dialog the script waits on, after at most limit frames.
    CZuiWork_Dialog* WaitForDialog(int limit) {
        // The root thread's current work is the wait itself, so a dialog is found by asking for
        // work of that type that holds a task. The check comes before the frame: an open dialog
        // costs none, but one opening in the last frame still gives null.
        CScenarioThread* thread = ScenarioTaskGetRootThread(m_Adventure->scenarioTask);
        for (int i = 0; i < limit; ++i) {
            if (auto* wait = thread->GetWorkAs<CZuiWork_Dialog>();
                wait != nullptr && wait->dialogTask != nullptr) {
                return wait;
            }
            Idle(1);
        }
        return nullptr;
    }
};

TEST_F(DemoDialogsTest, TheQueryAnsweredNoLeadsToTheMessageBox) {
    Start(kDialogScene);
    for (int line = 0; line < 3; ++line) {
        for (int i = 0; i < 200 && !m_Adventure->clickWaitActive; ++i) {
            Idle(1);
        }
        ASSERT_TRUE(m_Adventure->clickWaitActive) << line;
        Click();
        Idle(1);
    }
    CZuiWork_Dialog* query = WaitForDialog(60);
    ASSERT_NE(query, nullptr);
    CTWork_QueryDialogVx* asking = nullptr;
    // The wait holds only the dialog's task: that task's work has the message, and its m_pDialog
    // is another task whose work has the buttons.
    ASSERT_EQ(GetTaskWork(query->dialogTask, &asking), S_OK);
    EXPECT_EQ(asking->m_Message, u"はじめから読みなおしますか？");
    Idle(30);
    EXPECT_TRUE(WritePicture(OutputFolder("adventure") / "main2-query.png", BackBuffer()));

    // The player clicks the second button, "いいえ".
    CTWork_QueryDialog* buttons = nullptr;
    ASSERT_EQ(GetTaskWork(asking->m_pDialog, &buttons), S_OK);
    const GsUIF::CItem* no = buttons->m_Buttons[1].item;
    // The click goes to the button's centre: a left edge of 100 and a width of 80 give x = 140.
    const INT32 x = no->GetAbsX() + no->GetWidth() / 2;
    const INT32 y = no->GetAbsY() + no->GetHeight() / 2;
    Step(dialogtest::MouseHeld(0, x, y));
    Step(dialogtest::MouseDown(dialogtest::kLeftClick, x, y));
    Step(dialogtest::MouseUp(dialogtest::kLeftClick, x, y));
    CZuiWork_Dialog* box = nullptr;
    // The thread can still report the answered query, so only a different wait counts as the box.
    // WaitForDialog(1) runs a frame of its own when it finds nothing, so a pass takes one or two
    // frames.
    for (int i = 0; i < 60 && (box == nullptr || box == query); ++i) {
        Idle(1);
        box = WaitForDialog(1);
    }
    ASSERT_NE(box, nullptr);
    CTWork_MessageDialogVx* message = nullptr;
    ASSERT_EQ(GetTaskWork(box->dialogTask, &message), S_OK);
    EXPECT_EQ(message->m_Message, u"物語はまだ続きます。\nまたいつでもどうぞ。");
    Idle(30);
    EXPECT_TRUE(WritePicture(OutputFolder("adventure") / "main2-message-box.png", BackBuffer()));
    EXPECT_FALSE(HasExitError());
}

} // namespace
