/*
 * Checks the radio group and the edit box by feeding them input frames and comparing the resulting
 * notifications, focus and capture. The radio tests follow two separate values: the current
 * button, which pointer and keys move, and the checked one. Radio notes end with the button and a
 * flag, 0 for key steps and 1 for mouse steps. The edit tests run on a headless main window whose
 * recorded calls show when the caret and the IME are switched on and off.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "common/main.h"
#include "common/userinterface/EditBoxForm.h"
#include "common/userinterface/RadioButtonForm.h"
#include "platform/window/HeadlessWindow.h"
#include "tests/common/userinterface/WidgetTestSupport.h"

namespace {

using namespace widgettest;
using Strings = std::vector<std::string>;

// A group item at (100, 100) sized 300x40 holding three 80x40 buttons 20 pixels apart; a plain
// focusable item beside it to move the focus to.
class RadioTest : public WidgetTest {
protected:
    // Bit i of disabledMask disables button i, so 0b110 leaves just button 0 enabled. On the
    // screen the buttons span x 100-180, 200-280 and 300-380. The param and the sources end with
    // this call, so the form cannot read them after its creation.
    CRadioButtonForm* MakeGroup(DWORD mode, DWORD disabledMask = 0) {
        parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
        SRadioButtonSource sources[3];
        for (DWORD i = 0; i < 3; ++i) {
            const DWORD flags = (disabledMask >> i) & 1 ? RADIO_BUTTON_DISABLED : 0;
            sources[i] = {flags, static_cast<INT16>(100 * i), 0, 80, 40};
        }
        SRadioParam param{mode, 3, sources};
        group = Make(parent, FORMCLASS_RADIO, 1, ITEM_FOCUSABLE, 100, 100, 300, 40, &param);
        other = MakeItem(parent, 2, ITEM_FOCUSABLE, 500, 100, 50, 40);
        return group != nullptr ? reinterpret_cast<CRadioButtonForm*>(group->GetUserData())
                                : nullptr;
    }
    // The centre of button i on the screen.
    static SFrame OnButton(DWORD i, DWORD held = 0) { return MouseAt(140 + 100 * i, 120, held); }

    CItem* parent = nullptr;
    CItem* group = nullptr;
    CItem* other = nullptr;
};

TEST_F(RadioTest, KeysWrapAroundAndReportTheCurrentButtonTwiceOnAChange) {
    CRadioButtonForm* form = MakeGroup(RADIO_LEFT_RIGHT_KEYS);
    ASSERT_TRUE(group->SetFocus(false));
    EXPECT_EQ(form->GetCurrent(), 0u);
    // Left from button 0 wraps to 2, right wraps back to 0 and the next right goes to 1. A change
    // gives n25 for the button left, then n22 twice for the new one.
    Frames({KeyPress(kLeft), KeyPress(kRight), KeyPress(kRight)});
    EXPECT_EQ(recorder.FormNotes(),
              (Strings{"n3@1", "n25@1:0:0", "n22@1:2:0", "n22@1:2:0", "n25@1:2:0", "n22@1:0:0",
                       "n22@1:0:0", "n25@1:0:0", "n22@1:1:0", "n22@1:1:0"}));
    // Up and down belong to the other mode: the default procedure moves the focus on.
    Frame(KeyPress(kDown));
    EXPECT_EQ(control.GetFocusItem(), other);

    // With one enabled button a step stays and reports it once.
    control.DestroyItem(parent);
    // The old group and its form went with the parent, so form and the fixture's pointers must be
    // renewed before use.
    form = MakeGroup(RADIO_UP_DOWN_KEYS, 0b110);
    ASSERT_TRUE(group->SetFocus(false));
    recorder.Clear();
    // The step skips the disabled buttons 1 and 2 and comes back to 0. The group uses up the key,
    // so the focus does not move to the other item.
    Frame(KeyPress(kDown));
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n22@1:0:0"}));
    EXPECT_EQ(control.GetFocusItem(), group);
}

TEST_F(RadioTest, AllButtonsDisabledLeavesKeysAndWheelToOthers) {
    CRadioButtonForm* form = MakeGroup(RADIO_LEFT_RIGHT_KEYS | RADIO_WHEEL, 0b111);
    ASSERT_TRUE(group->SetFocus(false));
    recorder.Clear();
    SFrame wheel;
    wheel.wheel = -2;
    Frame(wheel);
    EXPECT_EQ(form->GetCurrent(), 0u);
    // With no button to step to, the group leaves the key to move the focus. The n25 for that
    // carries flag 1 although a key caused it.
    Frame(KeyPress(kRight));
    // Only the focus change is reported.
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n25@1:0:1", "n7@1"}));
    EXPECT_EQ(control.GetFocusItem(), other);
}

TEST_F(RadioTest, TheWheelStepsOnePerNotch) {
    CRadioButtonForm* form = MakeGroup(RADIO_WHEEL);
    Frame(OnButton(0));
    recorder.Clear();
    SFrame toward;
    toward.wheel = -2;
    Frame(toward);
    // Two notches go forward from 0 to 2 and the single opposite notch goes back to 1. That makes
    // three steps with two n22 each, the 6 counted below.
    EXPECT_EQ(form->GetCurrent(), 2u);
    SFrame away;
    away.wheel = 1;
    Frame(away);
    EXPECT_EQ(form->GetCurrent(), 1u);
    EXPECT_EQ(recorder.Filter("n22@").size(), 6u);
}

TEST_F(RadioTest, ClicksCheckOnlyWhenReleasedOnThePressedButton) {
    CRadioButtonForm* form = MakeGroup(0);
    Frames({OnButton(1), Press(), OnButton(2, kLeftClick), KeyUp(kLeftClick)});
    // Entering gives n2 and n22, the press n23 and dragging off n24. The release on button 2 then
    // drops button 1 with n25 and makes 2 current without checking it.
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n2@1", "n22@1:1:1", "n23@1:1:1", "n24@1:1:1",
                                             "n25@1:1:1", "n25@1:1:1", "n22@1:2:1"}));
    EXPECT_EQ(form->GetChecked(), RADIO_NONE);
    EXPECT_FALSE(control.IsCaptured());

    recorder.Clear();
    // The pointer still rests on button 2, so Press needs no position. Moving off to button 0
    // gives n24, coming back n23 again, and the release on the pressed button checks it with n26.
    Frames({Press(), OnButton(0, kLeftClick), OnButton(2, kLeftClick), KeyUp(kLeftClick)});
    EXPECT_EQ(recorder.FormNotes(),
              (Strings{"n23@1:2:1", "n24@1:2:1", "n23@1:2:1", "n26@1:2:1", "n22@1:2:1"}));
    EXPECT_EQ(form->GetChecked(), 2u);

    // The decide key checks the current button; focus by key starts on the checked one.
    ASSERT_TRUE(other->SetFocus(false));
    recorder.Clear();
    ASSERT_TRUE(group->SetFocus(false));
    EXPECT_EQ(form->GetCurrent(), 2u);
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n3@1"}));
    Frame(OnButton(0));
    recorder.Clear();
    Frame(KeyPress(kDecide));
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n27@1:0:0"}));
    EXPECT_EQ(form->GetChecked(), 0u);
}

TEST_F(RadioTest, ButtonsOnlyHitTestLeavesTheGaps) {
    MakeGroup(RADIO_HIT_BUTTONS_ONLY, 0b010);
    // x 190 lies in the gap between button 0, ending at 180, and button 1, starting at 200; 290
    // below falls in the gap from 280 to 300.
    Frame(MouseAt(190, 120));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    // A disabled button still hits the group, though no button becomes current there.
    Frame(OnButton(1));
    EXPECT_EQ(control.GetFocusItem(), group);
    EXPECT_EQ(reinterpret_cast<CRadioButtonForm*>(group->GetUserData())->GetCurrent(), RADIO_NONE);
    Frame(MouseAt(290, 120));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
}

TEST_F(RadioTest, ANullRecordPointerFailsTheCreation) {
    testsupport::CCapturedLog log;
    SRadioParam param{0, 2, nullptr};
    SItemDesc desc{};
    desc.id = 1;
    desc.flags = ITEM_FOCUSABLE;
    CItem* item = nullptr;
    EXPECT_EQ(control.CreateItem(&item, nullptr, FORMCLASS_RADIO, &desc, &param), E_FAIL);
    EXPECT_EQ(item, nullptr);
    EXPECT_TRUE(log.Contains(u"no imp."));
    // A failed creation must not leave a half-made item in the tree.
    EXPECT_TRUE(root->GetChildren().empty());
}

LRESULT PlainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// An edit box at (50, 60) sized 200x24 on a headless main window.
class EditTest : public WidgetTest {
protected:
    // The global main window is swapped for a headless one before the items exist. TearDown goes
    // the other way round: items first, then the window, then the saved handle.
    void SetUp() override {
        m_savedMain = g_hMainWnd;
        g_hMainWnd = CreateHeadlessWindow(u"EditTest", &PlainWindowProc, WS_OVERLAPPEDWINDOW);
        ASSERT_NE(g_hMainWnd, nullptr);
        WidgetTest::SetUp();
        parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
        edit = Make(parent, FORMCLASS_EDIT, 1, ITEM_FOCUSABLE, 50, 60, 200, 24);
        other = MakeItem(parent, 2, ITEM_FOCUSABLE, 400, 60, 50, 24);
        // Drops what the set-up recorded, so that the first Calls() holds just the test's own
        // calls.
        mirabu::TakeRecordedCalls();
    }
    void TearDown() override {
        WidgetTest::TearDown();
        DestroyWindow(g_hMainWnd);
        g_hMainWnd = m_savedMain;
        mirabu::ResetWindowSystem();
    }
    // Taking the calls empties the record, so each result covers the time since the last one.
    // Calls that name neither a caret nor the IME are lost.
    static Strings Calls() {
        Strings out;
        for (const std::string& call : mirabu::TakeRecordedCalls()) {
            if (call.find("Caret") != std::string::npos || call.find("IME") != std::string::npos) {
                out.push_back(call);
            }
        }
        return out;
    }
    DWORD State() const { return reinterpret_cast<CEditBoxForm*>(edit->GetUserData())->GetState(); }

    CItem* parent = nullptr;
    CItem* edit = nullptr;
    CItem* other = nullptr;

private:
    HWND m_savedMain = nullptr;
};

TEST_F(EditTest, DecideStartsAndEndsEditingWithCaretAndIme) {
    ASSERT_TRUE(edit->SetFocus(false));
    EXPECT_EQ(State(), CEditBoxForm::Focused);
    Frame(KeyPress(kDecide));
    // The caret is 2 wide and as tall as the box, 24, and starts at the box's corner (50, 60).
    EXPECT_EQ(Calls(),
              (Strings{"WINNLSEnableIME 1", "CreateCaret 2 24", "SetCaretPos 50 60", "ShowCaret"}));
    EXPECT_TRUE(mirabu::IsImeEnabled(g_hMainWnd));
    EXPECT_TRUE(control.IsCaptured());
    EXPECT_EQ(State(), CEditBoxForm::Editing);

    // While editing the arrows stay in the box.
    Frame(KeyPress(kRight));
    EXPECT_EQ(control.GetFocusItem(), edit);
    EXPECT_TRUE(Calls().empty());

    Frame(KeyPress(kDecide));
    EXPECT_EQ(Calls(), (Strings{"DestroyCaret", "WINNLSEnableIME 0"}));
    EXPECT_FALSE(control.IsCaptured());
    // Ending the edit undoes the caret, the IME and the capture but not the state, so State()
    // alone does not tell whether a caret is shown.
    EXPECT_EQ(State(), CEditBoxForm::Editing);
    // Still editing until the focus moves: arrows do nothing.
    Frame(KeyPress(kRight));
    EXPECT_EQ(control.GetFocusItem(), edit);

    WCHAR buffer[4] = u"abc";
    EXPECT_EQ(edit->SendMessage(FM_GETTEXT, buffer), 1u);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(EditTest, LosingTheFocusWhileEditingRemovesTheCaret) {
    Frames({MouseAt(60, 70), Press()});
    EXPECT_EQ(Calls(),
              (Strings{"WINNLSEnableIME 1", "CreateCaret 2 24", "SetCaretPos 50 60", "ShowCaret"}));
    // Losing the focus must run the same clean-up as a second decide key, or the caret would
    // outlive the editing.
    ASSERT_TRUE(other->SetFocus(false));
    EXPECT_EQ(Calls(), (Strings{"DestroyCaret", "WINNLSEnableIME 0"}));
    EXPECT_FALSE(mirabu::IsImeEnabled(g_hMainWnd));
    EXPECT_EQ(State(), CEditBoxForm::Unfocused);
    // The box's n9 comes before its n7, and the n8 of the new item comes last. The final field of
    // n8 is 1 for the mouse and 0 for SetFocus(false).
    EXPECT_EQ(recorder.Notes(), (Strings{"n8@1<null:1", "n2@1", "n9@1>2", "n7@1", "n8@2<1:0"}));
    // Arrows move on from a focused box that is not editing.
    ASSERT_TRUE(edit->SetFocus(false));
    Frame(KeyPress(kRight));
    EXPECT_EQ(control.GetFocusItem(), other);
}

} // namespace
