// Query dialogs: styles and answers, the button row, navigation to the box, the mouse capture
// against cancelling, the owner value and the cursor's way back, the glow blink.
#include "common/soundcontrol/SoundControl.h"
#include "platform/sound/AudioSystem.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/support/InstallFolder.h"

namespace {

using namespace dialogtest;
using transtest::WorkOf;

// Fixture for the query dialogs, working like the one for message dialogs: Open brings a dialog to
// state 4, Step feeds input, and the answer arrives in result. Buttons are reached through the
// router's focus or by clicking their items, so the tests exercise the same input path for keys
// and mouse.
class QueryDialogTest : public DialogTest {
protected:
    // With this setting on, a dialog opened without the mouse starts with the focus on its default
    // button, which the key tests rely on.
    void SetUp() override {
        DialogTest::SetUp();
        g_SystemInf.SetCursorToDefaultButton(true);
    }

    // Starts a Vx query and runs it until it takes input; its work (null on failure).
    CTWork_QueryDialog* Open(CTaskInfo*& slot, DWORD style, DWORD kind = CONFIRM_ALWAYS,
                             BYTE* ownerValue = nullptr, const POINT* returnPosition = nullptr) {
        SQueryRecord record;
        record.message = u"上書きします。よろしいですか？";
        record.captions[0] = u"はい";
        record.captions[1] = u"キャンセル";
        record.style = style;
        record.kind = kind;
        record.returnPosition = returnPosition;
        // The member is shared by successive dialogs of one test, so it goes back to 0xEE here;
        // otherwise an old answer could pass for a new one.
        result = 0xEE;
        EXPECT_EQ(StartQueryDialogVx(&slot, nullptr, 0, 50, &result, ownerValue, record), S_OK);
        for (int i = 0; i < 40 && (Dialog(slot) == nullptr || Dialog(slot)->m_State != 4); ++i) {
            Step({});
        }
        CTWork_QueryDialog* dialog = Dialog(slot);
        EXPECT_TRUE(dialog != nullptr && dialog->m_State == 4);
        return dialog;
    }
    CTWork_QueryDialog* Dialog(CTaskInfo* owner) {
        CTaskInfo* task = DialogOf(owner);
        return task != nullptr ? WorkOf<CTWork_QueryDialog>(task) : nullptr;
    }
    bool RunToEnd(CTaskInfo*& slot) {
        for (int i = 0; i < 60 && slot != nullptr; ++i) {
            Step({});
        }
        return slot == nullptr;
    }
    // Absolute position plus half the size, in the coordinates that the mouse inputs use.
    static POINT Centre(const GsUIF::CItem* item) {
        return {item->GetAbsX() + item->GetWidth() / 2, item->GetAbsY() + item->GetHeight() / 2};
    }
    // Three frames: the pointer arrives, the button goes down, the button comes up. Callers can
    // read the answer directly afterwards.
    void Click(const GsUIF::CItem* item) {
        const POINT at = Centre(item);
        Step(MouseHeld(0, at.x, at.y));
        Step(MouseDown(kLeftClick, at.x, at.y));
        Step(MouseUp(kLeftClick, at.x, at.y));
    }
    GsUIF::CItem* Focus() const { return router.GetFocusItem(); }

    DWORD result = 0xEE;
};

TEST(QueryDialogLayoutTest, ButtonRow) {
    // Two buttons of 160 on an 800-wide box: from x 230, 170 apart.
    SQueryDialogLayout l = LayoutQueryDialog(2, 80, 400, 26, false, 97);
    // A button is its caption plus 80, and the step adds a gap of 10. The row counts a gap after
    // the last button too: 400 - 2 * 170 / 2 = 230, which leaves 230 on the left and 240 on the
    // right.
    EXPECT_EQ(l.buttonWidth, 160);
    EXPECT_EQ(l.width, 800);
    EXPECT_EQ(l.firstButtonX, 230);
    EXPECT_EQ(l.buttonStep, 170);
    EXPECT_EQ(l.height, 26 + 126);
    EXPECT_EQ(l.buttonY, l.height - 66);
    EXPECT_EQ(l.offsetX, -400);
    EXPECT_EQ(l.offsetY, -76);
    // Four wide buttons widen the box; the box adds 21 to the height.
    l = LayoutQueryDialog(4, 120, 400, 26, true, 97);
    // A caption of 120 gives buttons of 200 and a width of 900, above the minimum of 800. The
    // height of 173 is halved to 86 with the rest cut off, and the row starts at 450 - 420 = 30.
    EXPECT_EQ(l.width, 4 * 200 + 20 + 80);
    EXPECT_EQ(l.height, 26 + 126 + 21);
    EXPECT_EQ(l.offsetX, -450);
    EXPECT_EQ(l.offsetY, -86);
    EXPECT_EQ(l.firstButtonX, 450 - 4 * 210 / 2);
}

// Phase 0.5 is the peak of 255. Another 400 ms lead to the low point 0, 200 more to the middle,
// 127.5 cut to 127, and 200 more to the peak again. Three whole periods in one update change
// nothing, so a long frame does not upset the phase.
TEST(CursorBlinkTest, CosineWithAnEightHundredMsPeriod) {
    CCursorBlinkMotion blink;
    EXPECT_EQ(blink.GetPeriod(), 800u);
    blink.SetPhase(0.5f);
    EXPECT_EQ(blink.GetAlpha(), 255);
    EXPECT_EQ(blink.Update(400), 0);
    EXPECT_EQ(blink.Update(200), 127);
    EXPECT_EQ(blink.Update(200), 255);
    EXPECT_EQ(blink.Update(800 * 3), 255);
}

// The answer is the button's index plus one, and 0 stands for cancelling. The owner value tells
// whether the mouse was used: it becomes 1 after a click and stays 0 after a key. The right button
// cancels as soon as it is pressed, unlike the message dialog, which waits for the release.
TEST_F(QueryDialogTest, AnswersOfTwoButtonsWithCancel) {
    struct SCase {
        const char* name;
        int button;   // clicked, or -1
        SInput input; // else this
        DWORD answer;
        BYTE owner;
    } cases[] = {
        {"yes clicked", 0, {}, 1, 1},
        {"cancel clicked", 1, {}, 2, 1},
        {"default decided by key", -1, Key(kDecide), 2, 0},
        {"cancel input", -1, Key(kCancel), 0, 0},
        {"right click", -1, MouseDown(kRightClick, 20, 20), 0, 1},
    };
    for (const SCase& c : cases) {
        CTaskInfo*& slot = NewSlot();
        BYTE owner = 0;
        CTWork_QueryDialog* dialog = Open(slot, 0x10000021, CONFIRM_ALWAYS, &owner);
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(dialog->m_Count, 2u);
        EXPECT_EQ(dialog->m_Default, 1);
        // The default has the focus before any input, so Decide alone answers with the second
        // button, 1 + 1 = 2.
        EXPECT_EQ(Focus(), dialog->m_Buttons[1].item) << c.name;
        if (c.button >= 0) {
            Click(dialog->m_Buttons[c.button].item);
        } else {
            Step(c.input);
        }
        // The answer is written with the input, before the dialog has finished closing.
        EXPECT_EQ(result, c.answer) << c.name;
        EXPECT_EQ(owner, c.owner) << c.name;
        EXPECT_TRUE(RunToEnd(slot)) << c.name;
    }
}

TEST_F(QueryDialogTest, ButtonsLieInARow) {
    CTaskInfo*& slot = NewSlot();
    CTWork_QueryDialog* dialog = Open(slot, 0x10000021);
    ASSERT_NE(dialog, nullptr);
    const INT32 bw = dialog->m_Buttons[0].width;
    EXPECT_EQ(dialog->m_Buttons[1].width, bw);
    // The wider caption sets the width of both buttons: captions of 40 and 100 would give 180
    // each.
    EXPECT_EQ(bw, std::max(dialog->m_CaptionWidths[0], dialog->m_CaptionWidths[1]) + 80);
    // The layout takes the caption width and adds the 80 itself, so they are taken off again here.
    const SQueryDialogLayout l =
        LayoutQueryDialog(2, bw - 80, dialog->m_MessageWidth, dialog->m_MessageHeight, false, 97);
    const INT32 left = dialog->m_AnchorX + dialog->m_OffsetX;
    EXPECT_EQ(dialog->m_Buttons[0].item->GetAbsX(), left + l.firstButtonX);
    EXPECT_EQ(dialog->m_Buttons[1].item->GetAbsX() - dialog->m_Buttons[0].item->GetAbsX(), bw + 10);
    EXPECT_EQ(dialog->m_Buttons[0].item->GetHeight(), 46);
    StopTaskAndClearSlot(slot);
}

// With no default button there is nothing to focus, so the cursor is sent to the centre of the
// window. Cancel still answers 0.
TEST_F(QueryDialogTest, NoDefaultGlidesToTheCentre) {
    CTaskInfo*& slot = NewSlot();
    CTWork_QueryDialog* dialog = Open(slot, 0x10000101);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->m_Default, -1);
    EXPECT_EQ(Focus(), nullptr);
    POINT centre = {400, 300};
    // The automatic cursor movement has its target in screen coordinates, so the client point is
    // converted before comparing.
    ClientToScreen(window, &centre);
    EXPECT_EQ(g_CursorAutoMove.target.x, centre.x);
    EXPECT_EQ(g_CursorAutoMove.target.y, centre.y);
    Step(Key(kCancel));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(RunToEnd(slot));
}

// System sound 3 opens a dialog, unless style bit 8 keeps it silent (on the null sound device).
TEST_F(QueryDialogTest, OpeningSoundUnlessSilent) {
    using namespace mirabu::audio;
    SetAudioBackend(EAudioBackend::Null);
    SetNullDeviceSteppedByHand(true);
    SetNullDeviceCount(1);
    // The sound files have to be in the folder before the system sounds are loaded from it.
    ASSERT_TRUE(testsupport::WriteDemoSounds(folder));
    ASSERT_TRUE(InitSoundSystem(window));
    ASSERT_TRUE(LoadStaticSe());
    ASSERT_NE(GetStaticSePlayer(3), nullptr);
    for (DWORD style : {0x10000021u, 0x10000101u}) {
        // Silence before each opening, or the sound of the first dialog could still be playing
        // when the silent one is checked.
        StopStaticSe(STATIC_SE_ALL);
        CTaskInfo*& slot = NewSlot();
        ASSERT_NE(Open(slot, style), nullptr);
        EXPECT_EQ(GetStaticSePlayer(3)->IsPlaying(), style == 0x10000021u) << style;
        StopTaskAndClearSlot(slot);
        Idle(2);
    }
    ReleaseStaticSe();
    ShutdownSoundSystem();
    // The backend choice is global and would otherwise carry over into later tests.
    SetAudioBackend(EAudioBackend::Auto);
}

TEST_F(QueryDialogTest, StyleZeroHasOneButtonAndNoCancel) {
    CTaskInfo*& slot = NewSlot();
    // Started by hand instead of through Open, which would set captions and a style; here the
    // record keeps its own defaults.
    SQueryRecord record;
    record.message = u"完了しました。";
    result = 0xEE;
    ASSERT_EQ(StartQueryDialogVx(&slot, nullptr, 0, 50, &result, nullptr, record), S_OK);
    Idle(12);
    CTWork_QueryDialog* dialog = Dialog(slot);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->m_State, 4u);
    EXPECT_EQ(dialog->m_Count, 1u);
    EXPECT_EQ(dialog->m_Buttons[1].item, nullptr);
    Step(Key(kCancel));
    Step(MouseDown(kRightClick, 20, 20));
    // This style has no cancel, so neither the key nor the right button may close the dialog or
    // write an answer. The one button is the way out.
    EXPECT_EQ(dialog->m_State, 4u);
    EXPECT_EQ(result, 0xEEu);
    Click(dialog->m_Buttons[0].item);
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(RunToEnd(slot));
}

TEST_F(QueryDialogTest, UpAndDownReachTheBoxAndTickingSwitchesTheKindOff) {
    CTaskInfo*& slot = NewSlot();
    CTWork_QueryDialog* dialog = Open(slot, 0x10000021, CONFIRM_DELETE);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->m_pBoxTarget, nullptr);
    GsUIF::CItem* box = dialog->m_Box.item;
    // The first pass leaves the default button 1 with Down, the second leaves button 0 with Up.
    // From the box, Left goes to button 0 and Right to button 1, whichever button the focus came
    // from. The extra Left at the end of the first pass puts the focus on button 0 for the second.
    for (int button : {1, 0}) {
        Step(Key(button == 1 ? kDown : kUp));
        EXPECT_EQ(Focus(), box) << button;
        Step(Key(kLeft));
        EXPECT_EQ(Focus(), dialog->m_Buttons[0].item);
        Step(Key(kRight));
        EXPECT_EQ(Focus(), dialog->m_Buttons[1].item);
        if (button == 1) {
            Step(Key(kLeft));
        }
    }
    Step(Key(kDown));
    ASSERT_EQ(Focus(), box);
    // On the box Decide ticks it and the dialog stays open; on a button it answers.
    Step(Key(kDecide));
    EXPECT_EQ(*dialog->m_pBoxTarget, 1u);
    EXPECT_EQ(dialog->m_State, 4u);
    Step(Key(kLeft));
    Step(Key(kDecide));
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(RunToEnd(slot));
    // The kind goes off together with an answer from a button, and the next query is skipped
    // without writing an answer.
    EXPECT_FALSE(g_SystemInf.IsConfirmationEnabled(CONFIRM_DELETE));
    CTaskInfo*& again = NewSlot();
    SQueryRecord record;
    record.kind = CONFIRM_DELETE;
    DWORD answer = 0xEE;
    EXPECT_EQ(StartQueryDialogVx(&again, nullptr, 0, 0, &answer, nullptr, record), 1);
    EXPECT_EQ(answer, 0xEEu);
    EXPECT_EQ(again, nullptr);
}

TEST_F(QueryDialogTest, RightButtonDoesNotCancelDuringACapture) {
    CTaskInfo*& slot = NewSlot();
    CTWork_QueryDialog* dialog = Open(slot, 0x10000021);
    ASSERT_NE(dialog, nullptr);
    const POINT at = Centre(dialog->m_Buttons[0].item);
    Step(MouseHeld(0, at.x, at.y));
    Step(MouseDown(kLeftClick, at.x, at.y));
    ASSERT_TRUE(router.IsCaptured());
    // The left button stays held while the right one is newly pressed. Without the capture this
    // press would cancel with 0; during it the dialog stays open and unanswered.
    Step({kLeftClick | kRightClick, kRightClick, 0, at.x, at.y});
    EXPECT_EQ(dialog->m_State, 4u);
    EXPECT_EQ(result, 0xEEu);
    StopTaskAndClearSlot(slot);
}

// The return position is given in client coordinates and turns up as a screen target. It is used
// when the answer came by mouse; after a key the cursor is left where it is.
TEST_F(QueryDialogTest, CursorReturnsOnlyAfterAMouseAnswer) {
    const POINT home = {12, 34};
    POINT screenHome = home;
    ClientToScreen(window, &screenHome);
    for (bool byMouse : {true, false}) {
        CTaskInfo*& slot = NewSlot();
        // The owner value is read as well as written: starting with 1 tells the dialog that the
        // user is working with the mouse.
        BYTE owner = byMouse ? 1 : 0;
        CTWork_QueryDialog* dialog = Open(slot, 0x10000021, CONFIRM_ALWAYS, &owner, &home);
        ASSERT_NE(dialog, nullptr);
        // Working with the mouse, the default button does not take the focus.
        EXPECT_EQ(Focus() == nullptr, byMouse);
        if (byMouse) {
            Click(dialog->m_Buttons[0].item);
        } else {
            Step(Key(kDecide));
        }
        Idle(2);
        const bool returned =
            g_CursorAutoMove.target.x == screenHome.x && g_CursorAutoMove.target.y == screenHome.y;
        EXPECT_EQ(returned, byMouse);
        EXPECT_EQ(owner, byMouse ? 1 : 0);
        EXPECT_TRUE(RunToEnd(slot));
        // Cleared so that the target of the mouse pass cannot be mistaken for a return in the key
        // pass.
        g_CursorAutoMove.target = {0, 0};
    }
}

TEST_F(QueryDialogTest, FocusRestartsTheGlowAtItsPeak) {
    CTaskInfo*& slot = NewSlot();
    CTWork_QueryDialog* dialog = Open(slot, 0x10000021);
    ASSERT_NE(dialog, nullptr);
    // Lets the glow run away from its peak first, so that the restart shows in the alpha.
    Idle(10);
    Step(Key(kLeft)); // focus moves: the blink restarts at half its period, then runs 16 ms
    CCursorBlinkMotion expected;
    expected.SetPhase(0.5f);
    // A second motion object gives the exact value, a little below 255, instead of a number worked
    // out by hand.
    EXPECT_EQ(dialog->m_Blink.GetAlpha(), expected.Update(16));
    EXPECT_EQ(dialog->m_Buttons[0].look, DIALOG_LOOK_SELECT);
    EXPECT_EQ(dialog->m_Buttons[1].look, DIALOG_LOOK_READY);
    StopTaskAndClearSlot(slot);
}

// Unlike the message variant, this one leaves the slot empty, so the count of suspended games
// shows when the dialog opens and ends. Decide takes the focused default, the second button, and
// answers 2.
TEST_F(QueryDialogTest, InterVariantAnswersOverTheCapture) {
    CTaskInfo*& slot = NewSlot();
    DWORD answer = 0xEE;
    ASSERT_EQ(StartQueryDialogInter(
                  &slot, &answer, nullptr, u"クイックロードします。よろしいですか？", u"はい",
                  u"キャンセル", nullptr, nullptr, 0x10000121, CONFIRM_QUICK_LOAD),
              S_OK);
    EXPECT_EQ(slot, nullptr); // never stored
    Idle(15);
    ASSERT_EQ(controller.GetSuspendedCount(), 1u);
    Step(Key(kDecide));
    Idle(15);
    EXPECT_EQ(answer, 2u);
    EXPECT_EQ(controller.GetSuspendedCount(), 0u);
    // The box was not ticked, so answering leaves the confirmation switched on.
    EXPECT_TRUE(g_SystemInf.IsConfirmationEnabled(CONFIRM_QUICK_LOAD));
}

} // namespace
