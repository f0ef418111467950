// Message dialogs: the confirmation gate, the box and its size, the close rules, the pops and the
// interrupt variant over a suspended game.
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace dialogtest;
using transtest::EScene;
using transtest::Scene;
using transtest::WorkOf;

// Fixture for the dialog tests that run frame by frame. A test opens a dialog with Open, which
// leaves it in state 4, where it takes input, then feeds it frames with Step and waits for the
// closing with RunToEnd. The test holds the owner's slot, while the dialog is a separate task
// looked up from that owner. That task is not there yet when the start call returns, so its work
// has to be fetched again while waiting.
class MessageDialogTest : public DialogTest {
protected:
    // Starts a Vx dialog and runs it until it takes input; its work (null on failure).
    CTWork_MessageDialog* Open(CTaskInfo*& slot, DWORD kind, DWORD selector = 0,
                               const WCHAR* text = u"セーブしました。") {
        // The dialog gets the address of mouseClose, so a test can read from the fixture how the
        // dialog was closed.
        EXPECT_EQ(StartMessageDialogVx(&slot, nullptr, 0, 50, &mouseClose, text, kind, selector, 0),
                  S_OK);
        // The limit of 40 frames turns a dialog that does not get ready into a failed expectation
        // instead of an endless loop.
        for (int i = 0; i < 40 && (Dialog(slot) == nullptr || Dialog(slot)->m_State != 4); ++i) {
            Step({});
        }
        // EXPECT does not leave the test, so the callers check the returned pointer themselves
        // before they use it.
        CTWork_MessageDialog* dialog = Dialog(slot);
        EXPECT_TRUE(dialog != nullptr && dialog->m_State == 4);
        return dialog;
    }
    // Null while the owner has no dialog yet, which lets the loop in Open use it as its waiting
    // condition.
    CTWork_MessageDialog* Dialog(CTaskInfo* owner) {
        CTaskInfo* task = DialogOf(owner);
        return task != nullptr ? WorkOf<CTWork_MessageDialog>(task) : nullptr;
    }
    // Runs frames until the owner's slot empties; false when it does not within a second.
    bool RunToEnd(CTaskInfo*& slot) {
        // 60 frames of about 16 ms make 960 ms. The slot is taken by reference, so the loop sees
        // it being cleared.
        for (int i = 0; i < 60 && slot != nullptr; ++i) {
            Step({});
        }
        return slot == nullptr;
    }

    // 0xEE means not written yet: closing stores 0 for a key and 1 for the mouse, so an untouched
    // value stays distinguishable from both.
    BYTE mouseClose = 0xEE;
};

// The table pins the width rule and the offsets. A text of 760 gives 760 + 80 = 840, while 700 +
// 80 = 780 is below the minimum and gives 800. Anchor mode 0 puts the left edge on the anchor, 1
// the middle (-420 for 840) and 2 the right edge (-840). Vertically the box is centred in all
// three modes, with the half cut off: a height of 111 gives -55.
TEST(MessageDialogLayoutTest, BoxSizeAndOffset) {
    struct SCase {
        INT32 textWidth;
        INT32 textHeight;
        bool box;
        DWORD anchorMode;
        SMessageDialogLayout expected;
    } cases[] = {
        {700, 26, false, 1, {800, 106, -400, -53}}, {760, 26, false, 1, {840, 106, -420, -53}},
        {100, 24, true, 1, {800, 111, -400, -55}},  {760, 26, false, 2, {840, 106, -840, -53}},
        {760, 26, false, 0, {840, 106, 0, -53}},
    };
    for (const SCase& c : cases) {
        const SMessageDialogLayout got =
            LayoutMessageDialog(c.textWidth, c.textHeight, c.box, 97, c.anchorMode);
        EXPECT_EQ(got.width, c.expected.width) << c.textWidth;
        EXPECT_EQ(got.height, c.expected.height) << c.textWidth;
        EXPECT_EQ(got.offsetX, c.expected.offsetX) << c.textWidth;
        EXPECT_EQ(got.offsetY, c.expected.offsetY) << c.textWidth;
    }
}

// Alpha runs linearly and the scale along a square root from 0.7 up to 1. At 75 of 150 ms the
// alpha is 255 / 2 cut to 127 and the scale about 0.91. Popping out mirrors this: halfway the
// alpha is 255 - 127 = 128, not 127, and at the end both values are back at the start of the
// pop-in.
TEST(DialogPopTest, CurvesOfTheDialogs) {
    DWORD alpha = 0;
    float scale = 0;
    DialogPopIn(0, 150, &alpha, &scale);
    EXPECT_EQ(alpha, 0u);
    EXPECT_FLOAT_EQ(scale, 0.7f);
    DialogPopIn(75, 150, &alpha, &scale);
    EXPECT_EQ(alpha, 127u);
    EXPECT_FLOAT_EQ(scale, std::sqrt(0.5f) * 0.3f + 0.7f);
    DialogPopOut(150, 150, &alpha, &scale);
    EXPECT_EQ(alpha, 0u);
    EXPECT_FLOAT_EQ(scale, 0.7f);
    DialogPopOut(50, 100, &alpha, &scale);
    EXPECT_EQ(alpha, 128u);
}

// The picture is shared state, already loaded when the test starts. Loading again succeeds and
// keeps the same texture, so pointers such as the one in the frame description stay valid.
// Reloading works on an existing texture and does not load a missing one.
TEST_F(MessageDialogTest, DialogPictureLoadsOnceAndReloadNeedsIt) {
    CVTexture* texture = GetDialogTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetSize(), 512u);
    EXPECT_EQ(LoadDialogImage(), S_OK);
    EXPECT_EQ(GetDialogTexture(), texture);
    EXPECT_EQ(GetDialogFrameDesc(1)->texture, texture);

    // Released before the file is deleted, so that the initialisers below have to read the picture
    // and run into the missing file.
    ReleaseMessageDialogResources();
    EXPECT_EQ(GetDialogTexture(), nullptr);
    {
        testsupport::CExpectedErrors notLoaded;
        EXPECT_EQ(ReloadMessageDialogTexture(), HR_MISSING_OBJECT);
    }
    std::filesystem::remove(folder / "wnd" / "dialog.kav");
    {
        testsupport::CExpectedErrors missing;
        EXPECT_TRUE(FAILED(InitializeMessageDialogResources()));
        EXPECT_TRUE(FAILED(InitializeQueryDialogResources()));
    }
    // The failed initialisers must leave no half-made texture behind, or the reload below would
    // not report a missing object.
    EXPECT_EQ(GetDialogTexture(), nullptr);
    {
        testsupport::CExpectedErrors notLoaded;
        EXPECT_EQ(ReloadMessageDialogTexture(), HR_MISSING_OBJECT);
    }
}

TEST_F(MessageDialogTest, MeasuredTextSetsTheBox) {
    CTaskInfo*& slot = NewSlot();
    CTWork_MessageDialog* dialog = Open(slot, CONFIRM_ALWAYS);
    ASSERT_NE(dialog, nullptr);
    EXPECT_GT(dialog->m_TextWidth, 0);
    EXPECT_GT(dialog->m_TextHeight, 0);
    // The expected box is computed from the text size the dialog measured itself, so the test does
    // not depend on the metrics of a font.
    const SMessageDialogLayout layout =
        LayoutMessageDialog(dialog->m_TextWidth, dialog->m_TextHeight, false, 97, 1);
    EXPECT_EQ(dialog->m_Width, layout.width);
    EXPECT_EQ(dialog->m_Height, layout.height);
    // Anchor and offset cancel out for a box of the minimum width: 400 - 400 = 0, so it reaches
    // from edge to edge of the 800 wide window. Vertically it is centred on 300.
    EXPECT_EQ(dialog->m_AnchorX + dialog->m_OffsetX, 0);
    EXPECT_EQ(dialog->m_pRoot->GetAbsX(), 0);
    EXPECT_EQ(dialog->m_pRoot->GetAbsY(), 300 + layout.offsetY);
    // Without a box its button is there but disabled.
    EXPECT_EQ(dialog->m_pBoxTarget, nullptr);
    EXPECT_TRUE(dialog->m_Box.item->IsLocked());
}

// Selectors 0 and 1 centre the text in the box, 2 to 4 leave its x at 0, and 5 is out of range and
// refused without filling the slot. For example, a text 300 wide in a box of 800 with its left
// edge at 0 starts at (800 - 300) / 2 = 250.
TEST_F(MessageDialogTest, SelectorsPlaceTheText) {
    for (DWORD selector : {0u, 1u, 2u, 3u, 4u}) {
        CTaskInfo*& slot = NewSlot();
        CTWork_MessageDialog* dialog = Open(slot, CONFIRM_ALWAYS, selector);
        ASSERT_NE(dialog, nullptr);
        const INT32 expected = selector <= 1 ? dialog->m_AnchorX + dialog->m_OffsetX +
                                                   (dialog->m_Width - dialog->m_TextWidth) / 2
                                             : 0;
        EXPECT_EQ(dialog->m_pText->GetX(), expected) << selector;
        EXPECT_EQ(dialog->m_pText->GetWidth(), dialog->m_TextWidth) << selector;
        // Each dialog is closed and has left its slot before the next selector is tried.
        Step(Key(kCancel));
        EXPECT_TRUE(RunToEnd(slot));
    }
    CTaskInfo*& slot = NewSlot();
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartMessageDialogVx(&slot, nullptr, 0, 0, nullptr, u"x", CONFIRM_ALWAYS, 5, 0),
                  E_INVALIDARG);
    }
    EXPECT_EQ(slot, nullptr);
}

// One table for both dialog kinds: switched-off kinds and kind 20 answer 1 and show nothing,
// 21 shows without a box, an enabled kind below 19 shows the box.
TEST_F(MessageDialogTest, ConfirmationGateOfBothDialogs) {
    // Just this kind is switched off; CONFIRM_SAVE stays enabled and gives the case with a box.
    // The expected 1 equals S_FALSE, which counts as success, so a FAILED check would not notice
    // that nothing was shown.
    g_SystemInf.SetConfirmationEnabled(CONFIRM_LOAD, false);
    struct SCase {
        DWORD kind;
        HRESULT hr;
        bool box;
    } cases[] = {
        {CONFIRM_LOAD, 1, false},      {CONFIRM_NEVER, 1, false},  {19, 1, false},
        {CONFIRM_ALWAYS, S_OK, false}, {CONFIRM_SAVE, S_OK, true},
    };
    for (const SCase& c : cases) {
        // Kind 19 is no confirmation kind: both dialogs refuse it with a log line.
        std::optional<testsupport::CExpectedErrors> unknownKind;
        if (c.kind == 19) {
            // Emplaced in the optional, the scope for expected errors lasts to the end of this
            // pass and so covers the message and the query dialog, while the other kinds run
            // without it.
            unknownKind.emplace();
        }
        CTaskInfo*& message = NewSlot();
        EXPECT_EQ(StartMessageDialogVx(&message, nullptr, 0, 0, nullptr, u"m", c.kind, 0, 0), c.hr)
            << c.kind;
        if (c.hr != 1) {
            // The start call leaves the dialog to later frames, so a few have to pass before its
            // task can be looked up.
            Idle(3);
            ASSERT_NE(DialogOf(message), nullptr);
            EXPECT_EQ(WorkOf<CTWork_MessageDialog>(DialogOf(message))->m_pBoxTarget != nullptr,
                      c.box);
        }
        EXPECT_EQ(message == nullptr, c.hr == 1);
        StopTaskAndClearSlot(message);
        Idle(2);

        CTaskInfo*& query = NewSlot();
        // The answer must still be 0xEE at the end: neither a refused start nor an opened dialog
        // without input may write one.
        DWORD result = 0xEE;
        SQueryRecord record;
        record.message = u"q";
        record.style = 0x10000021;
        record.kind = c.kind;
        EXPECT_EQ(StartQueryDialogVx(&query, nullptr, 0, 0, &result, nullptr, record), c.hr)
            << c.kind;
        if (c.hr != 1) {
            Idle(3);
            ASSERT_NE(DialogOf(query), nullptr);
            EXPECT_EQ(WorkOf<CTWork_QueryDialog>(DialogOf(query))->m_pBoxTarget != nullptr, c.box);
        }
        EXPECT_EQ(query == nullptr, c.hr == 1);
        EXPECT_EQ(result, 0xEEu);
        StopTaskAndClearSlot(query);
        Idle(2);
    }
}

TEST_F(MessageDialogTest, TickedBoxSwitchesTheKindOff) {
    CTaskInfo*& slot = NewSlot();
    CTWork_MessageDialog* dialog = Open(slot, CONFIRM_SAVE);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->m_pBoxTarget, nullptr);
    const GsUIF::CItem* box = dialog->m_Box.item;
    const INT32 x = box->GetAbsX() + 5;
    const INT32 y = box->GetAbsY() + 5;
    // A frame with the pointer over the box and no button held comes first; hovering alone makes
    // the box, index 0, the cursor's place.
    Step(MouseHeld(0, x, y));
    EXPECT_EQ(dialog->m_Cursor, 0);
    Step(MouseDown(kLeftClick, x, y));
    Step(MouseUp(kLeftClick, x, y));
    EXPECT_EQ(*dialog->m_pBoxTarget, 1u);
    // With the box focused Decide toggles it back and forth; Cancel still closes.
    Step(Key(kDecide));
    EXPECT_EQ(*dialog->m_pBoxTarget, 0u);
    Step(Key(kDecide));
    EXPECT_EQ(*dialog->m_pBoxTarget, 1u);
    EXPECT_EQ(dialog->m_State, 4u);
    Step(Key(kCancel));
    EXPECT_TRUE(RunToEnd(slot));
    // The box was ticked with the mouse, but the value tells how the dialog was closed, and that
    // was the Cancel key.
    EXPECT_EQ(mouseClose, 0);
    // A box value of 1 means the confirmation is no longer wanted, so the kind is off after
    // closing and the next start answers 1 without a dialog.
    EXPECT_FALSE(g_SystemInf.IsConfirmationEnabled(CONFIRM_SAVE));

    CTaskInfo*& again = NewSlot();
    EXPECT_EQ(StartMessageDialogVx(&again, nullptr, 0, 0, nullptr, u"m", CONFIRM_SAVE, 0, 0), 1);
    EXPECT_EQ(again, nullptr);
}

// Without a box a direction or fast forward closes the dialog as well; with a box a direction
// leaves it open. A mouse click closes on release, so pressing and holding leaves state 4 and the
// value 0xEE, and the frame with the release brings state 5 or above and the value 1.
TEST_F(MessageDialogTest, CloseRules) {
    struct SCase {
        const char* name;
        DWORD kind;
        std::vector<SInput> inputs;
        bool closed;
        BYTE byMouse;
    };
    const std::vector<SCase> cases = {
        {"direction without box", CONFIRM_ALWAYS, {Key(kUp)}, true, 0},
        {"fast forward without box", CONFIRM_ALWAYS, {Key(kFastForward)}, true, 0},
        {"direction with box", CONFIRM_SAVE, {Key(kLeft)}, false, 0xEE},
        {"cancel with box", CONFIRM_SAVE, {Key(kCancel)}, true, 0},
        {"decide with box", CONFIRM_SAVE, {Key(kDecide)}, true, 0},
        {"click counts on release",
         CONFIRM_SAVE,
         {MouseDown(kLeftClick, 20, 20), MouseHeld(kLeftClick, 20, 20)},
         false,
         0xEE},
        {"click released",
         CONFIRM_SAVE,
         {MouseDown(kLeftClick, 20, 20), MouseHeld(kLeftClick, 20, 20),
          MouseUp(kLeftClick, 20, 20)},
         true,
         1},
        {"right click released",
         CONFIRM_ALWAYS,
         {MouseDown(kRightClick, 20, 20), MouseUp(kRightClick, 20, 20)},
         true,
         1},
    };
    for (const SCase& c : cases) {
        // The cases share the settings, the pointer and mouseClose, so these are put back before
        // each one. The pointer is parked at 10, 10 with no button held, away from the last case's
        // clicks.
        g_SystemInf.SetConfirmationEnabled(CONFIRM_SAVE, true);
        mouseClose = 0xEE;
        Step(MouseHeld(0, 10, 10));
        CTaskInfo*& slot = NewSlot();
        CTWork_MessageDialog* dialog = Open(slot, c.kind);
        ASSERT_NE(dialog, nullptr) << c.name;
        for (const SInput& in : c.inputs) {
            Step(in);
        }
        // Read directly after the last input, while the closing dialog still exists; from state 5
        // on it is on its way out.
        EXPECT_EQ(dialog->m_State >= 5, c.closed) << c.name;
        EXPECT_EQ(mouseClose, c.byMouse) << c.name;
        if (!c.closed) {
            // An empty frame lets go of a button the case may still hold, then Cancel closes the
            // dialog so that the next case starts without it.
            Step({});
            Step(Key(kCancel));
        }
        EXPECT_TRUE(RunToEnd(slot)) << c.name;
    }
}

TEST_F(MessageDialogTest, PopsTakeOneFrameWhenSkipped) {
    // Frames of 16 ms from the opening frame to the one that takes input.
    const auto framesToInput = [this](const SInput& held) {
        CTaskInfo*& slot = NewSlot();
        EXPECT_EQ(StartMessageDialogVx(&slot, nullptr, 0, 0, nullptr, u"m", CONFIRM_ALWAYS, 0, 0),
                  S_OK);
        int frames = 0;
        while (frames < 40 && (DialogOf(slot) == nullptr ||
                               WorkOf<CTWork_MessageDialog>(DialogOf(slot))->m_State != 4)) {
            Step(held);
            ++frames;
        }
        // The dialog is stopped rather than closed by input, so the next count starts from a fresh
        // owner.
        StopTaskAndClearSlot(slot);
        Idle(2);
        return frames;
    };
    // The owner's first frame, its start, the dialog's show, the pop, the pop's end.
    const int animated = framesToInput({});
    SInput fastForward;
    // Just the held state is set, not a fresh press: a press of fast forward would close a dialog
    // without a box, while holding it shortens the pop.
    fastForward.held = kFastForward;
    EXPECT_EQ(framesToInput(fastForward), 5);
    g_SystemInf.SetInterfaceAnimation(false);
    EXPECT_EQ(framesToInput({}), 5);
    // 5 + 150 / 20 is 12 frames. At 16 ms the pop needs about 10 frames, so dividing by 20 leaves
    // room for uneven frame times.
    EXPECT_GE(animated, 5 + 150 / 20); // 150 ms of frames of about 16 ms
}

TEST_F(MessageDialogTest, InterruptVariantSuspendsTheGame) {
    Scene().scene = EScene::Grid;
    Idle(1);
    CTaskInfo*& slot = NewSlot();
    BYTE closedByMouse = 0xEE;
    ASSERT_EQ(
        StartMessageDialogInter(&slot, &closedByMouse, u"クイックセーブ完了", CONFIRM_ALWAYS, 0),
        S_OK);
    // This variant fills the slot at once, although the interrupt itself starts in a later frame.
    ASSERT_NE(slot, nullptr);
    // Only one interrupt root may be pending: the second opens nothing.
    CTaskInfo*& second = NewSlot();
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartMessageDialogInter(&second, nullptr, u"x", CONFIRM_ALWAYS, 0), HR_OWN_BASE);
        EXPECT_EQ(second, nullptr);
        CTaskInfo*& query = NewSlot();
        DWORD answer = 0;
        EXPECT_EQ(StartQueryDialogInter(&query, &answer, nullptr, u"x", nullptr, nullptr, nullptr,
                                        nullptr, 0, CONFIRM_ALWAYS),
                  HR_OWN_BASE);
    }

    Step({}); // the capture is taken and the interrupt starts
    EXPECT_EQ(controller.GetRootTask(), slot);
    // The suspended scene must add no entries to its list of elapsed times, so the length is kept
    // and compared after 20 frames.
    const size_t moves = Scene().elapsed.size();
    Scene().scene = EScene::Red; // the suspended scene draws nothing more
    Idle(20);
    EXPECT_EQ(Scene().elapsed.size(), moves);
    auto* owner = WorkOf<CTWork_MessageDialogInter>(slot);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(owner->m_pBackground, nullptr);
    // The captured grid shows around the dialog.
    EXPECT_EQ(Pixel(10, 10), transtest::SceneColour(EScene::Grid, 10, 10));
    EXPECT_EQ(Pixel(790, 590), transtest::SceneColour(EScene::Grid, 790, 590));

    // The click lies far from the dialog and still closes it, as a click does anywhere for this
    // kind. The 20 frames after it cover the pop-out and the return to the game.
    Step(MouseDown(kLeftClick, 50, 50));
    Step(MouseUp(kLeftClick, 50, 50));
    Idle(20);
    EXPECT_EQ(closedByMouse, 1);
    EXPECT_GT(Scene().elapsed.size(), moves);
    EXPECT_EQ(controller.GetSuspendedCount(), 0u);
    // The scene runs again and its new red picture replaces the capture.
    EXPECT_EQ(Pixel(10, 10), transtest::SceneColour(EScene::Red, 10, 10));
}

} // namespace
