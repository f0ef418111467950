/*
 * Drives a button form through scripted input frames and checks its notifications, state, focus
 * and mouse capture, then checks object ownership in the menu list. The recorder logs what the
 * items report, "n4@1" being notification 4 from item 1. Its log grows until cleared, so tests
 * clear it before the step they look at. Pointer position and focus carry over between frames, so
 * the order of frames matters.
 */
#include <string>
#include <vector>

#include "common/userinterface/ButtonForm.h"
#include "common/userinterface/MenuList.h"
#include "tests/common/userinterface/WidgetTestSupport.h"

namespace {

using namespace widgettest;
using Strings = std::vector<std::string>;

// A button at (100, 100) sized 100x40 under a full-screen parent item.
class ButtonTest : public WidgetTest {
protected:
    // The parent is made on the first call and reused, so several buttons can share it and a
    // replacement lands in the same place.
    CItem* MakeButton(SButtonParam* param, WORD id = 1, INT32 x = 100) {
        if (parent == nullptr) {
            parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
        }
        return Make(parent, FORMCLASS_BUTTON, id, ITEM_FOCUSABLE, x, 100, 100, 40, param);
    }
    CButtonForm* Form(CItem* button) {
        return reinterpret_cast<CButtonForm*>(button->GetUserData());
    }

    CItem* parent = nullptr;
};

TEST_F(ButtonTest, MouseSequences) {
    struct Case {
        const char* what;
        std::vector<SFrame> frames;
        Strings notes;
        bool focusAfter;
    };
    // n2 is the pointer arriving, n4 the press, n5 a repeat while held, n6 dragging off, n7 losing
    // the focus and n10 the click. Dragging off does not end the press: coming back gives n4 again
    // and the release then clicks, while a release outside gives n7 and no click.
    const Case cases[] = {
        {"click",
         {MouseAt(120, 120), Press(), KeyUp(kLeftClick), SFrame{}},
         {"n2@1", "n4@1", "n10@1"},
         true},
        {"press, drag out, release outside",
         {MouseAt(120, 120), Press(), MouseAt(300, 300, kLeftClick), KeyUp(kLeftClick), SFrame{}},
         {"n2@1", "n4@1", "n6@1", "n7@1"},
         false},
        {"press, out, back, release",
         {MouseAt(120, 120), Press(), MouseAt(300, 300, kLeftClick), MouseAt(121, 121, kLeftClick),
          KeyUp(kLeftClick), SFrame{}},
         {"n2@1", "n4@1", "n6@1", "n4@1", "n10@1"},
         true},
        {"held click repeats",
         {MouseAt(120, 120), Press(), SFrame{kLeftClick, 0, kLeftClick}, KeyUp(kLeftClick)},
         {"n2@1", "n4@1", "n5@1", "n10@1"},
         true},
        {"right click does nothing of its own",
         {MouseAt(120, 120), Press(kRightClick), SFrame{}},
         {"n2@1"},
         true},
    };
    for (const Case& c : cases) {
        CItem* button = MakeButton(nullptr);
        recorder.Clear();
        for (const SFrame& frame : c.frames) {
            Frame(frame);
        }
        EXPECT_EQ(recorder.FormNotes(), c.notes) << c.what;
        EXPECT_EQ(control.GetFocusItem() == button, c.focusAfter) << c.what;
        EXPECT_FALSE(control.IsCaptured()) << c.what;
        // Moves the pointer off the button before it is destroyed, so the next case starts away
        // from it and gets its own n2.
        Frame(MouseAt(700, 500));
        control.DestroyItem(button);
    }
}

TEST_F(ButtonTest, ThePressCapturesTheMouseUntilTheRelease) {
    CItem* button = MakeButton(nullptr);
    Frames({MouseAt(120, 120), Press()});
    EXPECT_TRUE(control.IsCaptured());
    EXPECT_EQ(Form(button)->GetState(), CButtonForm::Pressed);
    recorder.Clear();
    Frame(MouseAt(300, 300, kLeftClick));
    // The pointer is 100 pixels beyond the button's right edge at 200, yet the capture still sends
    // the mouse message to item 1.
    EXPECT_EQ(recorder.Filter("mouse@"), (Strings{"mouse@1:300,300,0"}));
    EXPECT_EQ(Form(button)->GetState(), CButtonForm::PressedOutside);
}

TEST_F(ButtonTest, OptionsOfTheCreationParameter) {
    // pressWhileHeld: entering with the click held presses without a fresh click.
    SButtonParam whileHeld{1, 0};
    CItem* button = MakeButton(&whileHeld);
    Frames({MouseAt(50, 50, kLeftClick), MouseAt(120, 120, kLeftClick)});
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n2@1", "n4@1"}));
    // No fresh press took place, so the mouse is not captured, yet the release over the button
    // below still clicks.
    EXPECT_FALSE(control.IsCaptured());
    Frame(KeyUp(kLeftClick));
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n2@1", "n4@1", "n10@1"}));
    control.DestroyItem(button);

    // rightButtonToo: the right click presses too.
    SButtonParam right{0, 1};
    button = MakeButton(&right);
    recorder.Clear();
    Frames({MouseAt(121, 121), Press(kRightClick), KeyUp(kRightClick)});
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n2@1", "n4@1", "n10@1"}));
}

TEST_F(ButtonTest, KeysDecideCancelAndMoveOn) {
    CItem* first = MakeButton(nullptr, 1, 100);
    CItem* second = MakeButton(nullptr, 2, 300);
    ASSERT_TRUE(first->SetFocus(false));
    Frame(KeyPress(kDecide));
    Frame(KeyPress(kCancel));
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n3@1", "n11@1", "n15@1"}));
    EXPECT_EQ(control.GetFocusItem(), first);
    // Arrows are not the button's: the default procedure moves the focus.
    recorder.Clear();
    Frame(KeyPress(kRight));
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n7@1", "n3@2"}));
    EXPECT_EQ(control.GetFocusItem(), second);
    // A parent that answers the cancel key takes the focus from the button.
    recorder.Answer(100, NOTIFY_CANCEL, 1);
    // Item 100 is the parent. Without its answer of 1, the earlier cancel key reported n15 and
    // left the focus in place.
    recorder.Clear();
    Frame(KeyPress(kCancel));
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n15@2", "n7@2"}));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
}

TEST_F(ButtonTest, ADisabledFocusedButtonStillReportsTheCancelKey) {
    CItem* button = MakeButton(nullptr);
    ASSERT_TRUE(button->SetFocus(false));
    // The parent keeps the focus on the button while it is disabled.
    recorder.Answer(100, NOTIFY_FOCUS_GOING, 1);
    // The parent's answer of 1 refuses the focus change, which is how a disabled button can go on
    // holding the focus.
    button->Enable(false);
    ASSERT_EQ(control.GetFocusItem(), button);
    recorder.Clear();
    // The control gives no input to a disabled focus; a screen may hand it over itself.
    Frame(KeyPress(kDecide));
    EXPECT_TRUE(recorder.Filter("input@").empty());
    // The form itself filters here: decide and click give result 0 and no note, while cancel is
    // reported as n15.
    for (DWORD action : {kDecide, kLeftClick, kCancel}) {
        SInputRecord input{action, action, 0, 0};
        EXPECT_EQ(button->SendMessage(FM_INPUT, &input), 0u);
    }
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n15@1"}));
    EXPECT_EQ(Form(button)->GetState(), CButtonForm::Focused);
}

TEST_F(ButtonTest, AClickMayDestroyTheButton) {
    MakeButton(nullptr);
    // The handler destroys the item while its own notification is still running, so the form must
    // not touch its members after sending the click.
    recorder.OnNotify(NOTIFY_CLICK, [&](const SNotify& n) { control.DestroyItem(n.item); });
    Frames({MouseAt(120, 120), Press(), KeyUp(kLeftClick)});
    EXPECT_EQ(parent->FindChildById(1), nullptr);
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    EXPECT_FALSE(control.IsCaptured());
    // The hit test asked for by the release still runs.
    CItem* next = MakeButton(nullptr, 2);
    // The pointer still rests at (120, 120), over the new button, so an empty frame is enough to
    // focus it.
    Frame(SFrame{});
    EXPECT_EQ(control.GetFocusItem(), next);
}

TEST_F(ButtonTest, GetTextLeavesTheBufferAlone) {
    CItem* button = MakeButton(nullptr);
    WCHAR buffer[4] = u"abc";
    // A result of 1 does not mean that text was written: the button keeps "abc", while the plain
    // item below empties the buffer and returns 1 too.
    EXPECT_EQ(button->SendMessage(FM_GETTEXT, buffer), 1u);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    CItem* item = MakeItem(parent, 2, 0);
    EXPECT_EQ(item->SendMessage(FM_GETTEXT, buffer), 1u);
    EXPECT_EQ(buffer[0], 0);
}

class CountedObject : public GsMenu::CMenuObject {
public:
    explicit CountedObject(int* alive) : m_alive(alive) { ++*m_alive; }
    ~CountedObject() override { --*m_alive; }

private:
    int* m_alive;
};

TEST(MenuListTest, EntriesOwnTheirObjects) {
    int alive = 0;
    struct SRecord {
        int value;
    };
    {
        GsMenu::CMenu<SRecord> menu;
        menu.Add(SRecord{1}, new CountedObject(&alive));
        // A null object is allowed and still makes an entry, hence 3 entries but 2 live objects.
        menu.Add(SRecord{2}, nullptr);
        auto* third = menu.Add(SRecord{3}, new CountedObject(&alive));
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->record.value, 3);
        EXPECT_EQ(menu.GetCount(), 3u);
        EXPECT_EQ(menu.GetEntries().front().record.value, 1);
        EXPECT_EQ(alive, 2);
        menu.Clear();
        EXPECT_EQ(menu.GetCount(), 0u);
        EXPECT_EQ(alive, 0);
        // Added after Clear so that the list has an object left to delete when it goes out of
        // scope.
        menu.Add(SRecord{4}, new CountedObject(&alive));
    }
    EXPECT_EQ(alive, 0);
    // Nothing made yet: the release leaves everything empty.
    ReleaseMenuResources();
    EXPECT_EQ(g_MenuVTexture, nullptr);
}

} // namespace
