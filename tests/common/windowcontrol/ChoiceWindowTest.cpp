// The choice Window() by scripted mouse and keys: layout, disabled and hidden choices, the pops,
// the quick start, the tray's mask and the result numbering.
#include "common/directgraphics/Surface.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "tests/common/windowcontrol/TrayTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using namespace dialogtest;
using namespace traytest;
using transtest::WorkOf;

// The copy is bounded by the text alone, so a text must fit into record.text.
SChoiceRecord Choice(const char16_t* text, DWORD kind) {
    SChoiceRecord record;
    std::u16string_view view(text);
    std::copy(view.begin(), view.end(), record.text);
    record.kind = kind;
    return record;
}

// Adds the glyph textures and the answer a choice window is created with. A test opens the window,
// feeds it frames through Step, and reads both the window's work object and result.
class ChoiceWindowTest : public TrayTest {
protected:
    // The base comes first, since the glyph textures are created on the device in g_Graphics.
    void SetUp() override {
        TrayTest::SetUp();
        const UINT sizes[2] = {256, 256};
        ASSERT_EQ(glyphs.Create(&g_Graphics, 2, sizes), S_OK);
    }
    // The tasks go before the glyphs, because a window still open was given a pointer to them. The
    // base's own tear-down comes last.
    void TearDown() override {
        controller.ReleaseAll();
        glyphs.Release();
        TrayTest::TearDown();
    }

    // Opens the Window() and runs it until it waits for the pick (or 60 frames).
    CTWork_Dest* Open(const std::vector<SChoiceRecord>& records, bool quick = false,
                      CTaskInfo* tray = nullptr, CSSurface* thumbnail = nullptr) {
        // The slot is held by reference and its address kept, so Window() follows the task and
        // reads null once the slot is cleared.
        CTaskInfo*& slot = NewSlot();
        EXPECT_EQ(CreateChoiceWindow(&slot, ownerTask, 15, 0xFE000005, DWORD(records.size()),
                                     records.data(), &glyphs, &result, tray, thumbnail, quick),
                  S_OK);
        windowSlot = &slot;
        LoadChoicePicture(Window());
        // A window counts as active while it animates, and inactive while it waits for the pick.
        // At 16 ms a frame, 60 frames allow 960 ms. Tests check m_State afterwards, since running
        // out of frames also ends the loop.
        for (int i = 0; i < 60 && Window() != nullptr && IsChoiceWindowActive(Window()); ++i) {
            Step({});
        }
        // Null when the task has already gone from its slot, so callers assert on it before
        // reading the window.
        return Window() != nullptr ? WorkOf<CTWork_Dest>(Window()) : nullptr;
    }
    // Runs until the Window()'s task stops.
    bool RunToEnd() {
        // The slot is read again before each frame, as the task may have left it during the last
        // one. The limit of 80 frames turns a window that never ends into a failed test instead of
        // a hang.
        for (int i = 0; i < 80 && Window() != nullptr && Window()->IsActive(); ++i) {
            Step({});
        }
        return Window() == nullptr || !Window()->IsActive();
    }
    CTaskInfo* Window() const { return windowSlot != nullptr ? *windowSlot : nullptr; }
    // A point well inside the button: buttons lie 79 pixels apart, so 40 below the top is about
    // the middle of a row.
    static POINT Centre(const SChoiceItem& item) {
        return {item.button->GetAbsX() + 300, item.button->GetAbsY() + 40};
    }

    CTextFieldCharTextureBuffer glyphs;
    // Starts at a value that is no index into a choice list, so an answer that was never written
    // cannot pass for a choice.
    DWORD result = 0xEE;
    // The address of the slot, not the task itself, so it stays usable after the task has ended.
    CTaskInfo** windowSlot = nullptr;
};

// The values fit a list centred on y = 300 with 79 pixels a row: 300 - count * 79 / 2 in whole
// numbers. One choice gives 300 - 39 = 261, three give 300 - 118 = 182, and ten give 300 - 395 =
// -95, so a long list starts above the screen.
TEST(ChoiceLayoutTest, ButtonTops) {
    EXPECT_EQ(ChoiceButtonTop(1, 0), 261);
    EXPECT_EQ(ChoiceButtonTop(2, 0), 221);
    EXPECT_EQ(ChoiceButtonTop(2, 1), 300);
    EXPECT_EQ(ChoiceButtonTop(3, 0), 182);
    EXPECT_EQ(ChoiceButtonTop(10, 0), -95);
    EXPECT_EQ(ChoiceButtonTop(10, 9), -95 + 9 * 79);
}

TEST(ChoicePopTest, CurvesAndDelays) {
    SChoiceItem item;
    item.animation = CHOICE_POP_IN;
    item.duration = 200;
    item.delay = 50;
    // The first 50 ms are used up by the delay, so nothing shows yet.
    EXPECT_FALSE(item.Advance(50, false));
    EXPECT_EQ(item.alpha, 0);
    EXPECT_FALSE(item.Advance(50, false));
    // 50 of 200 ms is a quarter: alpha is 256 / 4 = 64, while the scale follows the square root,
    // 0.5 * 0.2 + 0.8 = 0.9.
    EXPECT_EQ(item.alpha, 64);
    EXPECT_FLOAT_EQ(item.scaleX, std::sqrt(0.25f) * 0.2f + 0.8f);
    // The total is now 250 ms, the delay plus the duration, and Advance returns true at the end of
    // the pop.
    EXPECT_TRUE(item.Advance(150, false));
    EXPECT_EQ(item.alpha, 256);
    EXPECT_FLOAT_EQ(item.scaleY, 1.0f);
    item.animation = CHOICE_POP_OUT;
    item.position = 0;
    EXPECT_FALSE(item.Advance(100, false));
    // Half of the duration gives half of 256: the delay is not counted again on the way out.
    EXPECT_EQ(item.alpha, 128);
    item.animation = CHOICE_FADE_OUT;
    // The skip argument finishes the animation even though no time passes.
    EXPECT_TRUE(item.Advance(0, true));
    EXPECT_EQ(item.alpha, 0);
    EXPECT_FLOAT_EQ(item.scaleX, 1.0f);
}

TEST_F(ChoiceWindowTest, KeysSkipDisabledAndTheResultNamesTheCallersChoice) {
    CTWork_SystemTray* tray = MakeTray(0xF);
    ASSERT_NE(tray, nullptr);
    // Parks the mouse above the first button, whose top is at 182, so that it does not disturb the
    // key input.
    Step({0, 0, 0, 10, 10});
    CTWork_Dest* dest =
        Open({Choice(u"隠れた道", CHOICE_HIDDEN), Choice(u"北へ進む", CHOICE_SELECTABLE),
              Choice(u"南へ戻る", CHOICE_DISABLED), Choice(u"待つ", CHOICE_SELECTABLE)},
             false, Owner().tray);
    ASSERT_NE(dest, nullptr);
    ASSERT_EQ(dest->m_State, 10u);
    // The hidden record gets no item, and the layout is that of three buttons.
    ASSERT_EQ(dest->m_Count, 3u);
    EXPECT_EQ(dest->m_Items[0].button->GetAbsY(), 182);
    // The number counts the caller's records from 1, hidden ones included; the index into m_Items
    // counts only what is shown.
    EXPECT_EQ(dest->m_Items[0].number, 2);
    EXPECT_TRUE(dest->m_Items[1].button->IsLocked());
    EXPECT_EQ(dest->m_Items[1].look, 3u);
    ASSERT_EQ(tray->m_Clients.count(Window()), 1u);
    // The window registers a button mask with the tray under its own task. The mask changes once a
    // choice is made and the entry goes when the window ends.
    EXPECT_EQ(tray->m_Clients[Window()], ~kTrayAllButtons);

    // A click on the disabled choice does nothing.
    const POINT disabled = Centre(dest->m_Items[1]);
    Step(MouseDown(kLeftClick, disabled.x, disabled.y));
    Step(MouseUp(kLeftClick, disabled.x, disabled.y));
    EXPECT_EQ(dest->m_State, 10u);
    EXPECT_EQ(dest->m_Chosen, -1);

    // Keys: the first choice takes the focus, down skips the disabled one.
    GetDialogControl().SetFocus(dest->m_Items[0].button, false);
    // The window takes the focus over into m_Cursor when a frame runs, not in SetFocus itself.
    Step({});
    EXPECT_EQ(dest->m_Cursor, 0);
    EXPECT_EQ(dest->m_Items[0].look, 1u);
    Step(Key(kDown));
    EXPECT_EQ(dest->m_Cursor, 2);
    // Cancel on a button drops its focus.
    Step(Key(kCancel));
    EXPECT_EQ(GetDialogControl().GetFocusItem(), nullptr);
    EXPECT_EQ(dest->m_State, 10u);
    GetDialogControl().SetFocus(dest->m_Items[2].button, false);
    Step({});
    Step(Key(kDecide));
    EXPECT_EQ(dest->m_Chosen, 2);
    Step({});
    // Shown item 2 has number 4, and the result is that number less 1.
    EXPECT_EQ(result, 3u); // the fourth record: "rv" 4
    EXPECT_EQ(tray->m_Clients[Window()], ~0x3u);
    // Active again, because the buttons now animate out.
    EXPECT_TRUE(IsChoiceWindowActive(Window()));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(tray->m_Clients.count(Window()), 0u);
}

TEST_F(ChoiceWindowTest, PopsFastForwardAndQuickStart) {
    CTWork_Dest* dest = nullptr;
    CTaskInfo*& slot = NewSlot();
    const std::vector<SChoiceRecord> records = {Choice(u"はい", 0), Choice(u"いいえ", 0),
                                                Choice(u"あとで", 0)};
    // Created by hand, since Open would run past the pops to be looked at here.
    ASSERT_EQ(CreateChoiceWindow(&slot, ownerTask, 15, 0xFE000005, 3, records.data(), &glyphs,
                                 &result, nullptr, nullptr, false),
              S_OK);
    windowSlot = &slot;
    dest = WorkOf<CTWork_Dest>(Window());
    LoadChoicePicture(Window());
    // State 7 is where the buttons pop in; the loop stops there before any visible progress is
    // needed.
    for (int i = 0; i < 20 && dest->m_State < 7; ++i) {
        Step({});
    }
    ASSERT_EQ(dest->m_State, 7u);
    EXPECT_EQ(dest->m_Items[0].button->GetAbsY(), 182);
    Step({}, 50);
    // Each button starts 50 ms after the one before: at 50 ms the first is a quarter in and the
    // second still at 0.
    EXPECT_EQ(dest->m_Items[0].alpha, 64);
    EXPECT_EQ(dest->m_Items[1].alpha, 0);
    Step({}, 50);
    EXPECT_EQ(dest->m_Items[1].alpha, 64);
    // Fast forward ends every pop at once, and later ones in this Window().
    Step({kFastForward, kFastForward, 0, -1, -1});
    EXPECT_EQ(dest->m_Items[2].alpha, 256);
    for (int i = 0; i < 5 && IsChoiceWindowActive(Window()); ++i) {
        Step({});
    }
    ASSERT_EQ(dest->m_State, 10u);
    // The skip must be cleared by the time the window waits, or the pop out after the pick would
    // be skipped too.
    EXPECT_EQ(dest->m_Flags & CTWork_Dest::FlagSkip, 0u);
    const POINT at = Centre(dest->m_Items[1]);
    Step(MouseDown(kLeftClick, at.x, at.y));
    Step(MouseUp(kLeftClick, at.x, at.y));
    EXPECT_EQ(dest->m_Chosen, 1);
    Step({});
    Step({});
    Step({}, 16);
    EXPECT_LT(dest->m_Items[0].alpha, 256); // popping out again, not skipped
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(result, 1u);

    // Quick start: no pop in, the first button focused, no input until enabled.
    dest = Open({Choice(u"はい", 0), Choice(u"いいえ", 0)}, true);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->m_Items[1].alpha, 256);
    // The locked root keeps the decide key below from choosing anything.
    EXPECT_TRUE(dest->m_pRoot->IsLocked());
    Step(Key(kDecide));
    EXPECT_EQ(dest->m_Chosen, -1);
    EXPECT_EQ(EnableChoiceWindow(Window(), true), S_OK);
    EXPECT_FALSE(dest->m_pRoot->IsLocked());
    GsUIF::CItem* first = GetChoiceWindowInputItem(Window(), true);
    EXPECT_EQ(first, dest->m_Items[0].button);
    // True asks for the first button and false for the last.
    EXPECT_EQ(GetChoiceWindowInputItem(Window(), false), dest->m_Items[1].button);
    GetDialogControl().SetFocus(first, false);
    Step({});
    Step(Key(kDecide));
    EXPECT_EQ(dest->m_Chosen, 0);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(EnableChoiceWindow(nullptr, true), 1);
}

TEST_F(ChoiceWindowTest, BadListsAndTheThumbnail) {
    testsupport::CCapturedLog log;
    // One choice is disabled and the other hidden, which leaves nothing to pick.
    const std::vector<SChoiceRecord> none = {Choice(u"a", CHOICE_DISABLED),
                                             Choice(u"b", CHOICE_HIDDEN)};
    EXPECT_EQ(CreateChoiceWindow(&NewSlot(), ownerTask, 15, 0, 2, none.data(), &glyphs, &result,
                                 nullptr, nullptr, false),
              E_FAIL);
    EXPECT_TRUE(log.Contains(u"選択可能な選択肢が１つもありません。"));
    // The second record's kind, 3, is not a known one.
    const std::vector<SChoiceRecord> bad = {Choice(u"a", 0), Choice(u"b", 3)};
    EXPECT_EQ(CreateChoiceWindow(&NewSlot(), ownerTask, 15, 0, 2, bad.data(), &glyphs, &result,
                                 nullptr, nullptr, false),
              E_INVALIDARG);
    // Eleven is one more than the longest list laid out above. The list holds two records, so the
    // call must stop before reading a third.
    EXPECT_EQ(CreateChoiceWindow(&NewSlot(), ownerTask, 15, 0, 11, bad.data(), &glyphs, &result,
                                 nullptr, nullptr, false),
              E_INVALIDARG);
    EXPECT_FALSE(IsChoiceWindowActive(nullptr));

    // A thumbnail is made from the screen once the buttons have popped in.
    CSSurface thumbnail;
    CTWork_Dest* dest = Open({Choice(u"はい", 0)}, false, nullptr, &thumbnail);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->m_State, 10u);
    EXPECT_EQ(dest->m_Items[0].button->GetAbsY(), 261);
    EXPECT_EQ(thumbnail.GetWidth(), 100u);
    EXPECT_EQ(thumbnail.GetHeight(), 75u);
    // The capture is global and the surface local, so the capture is released while the surface
    // still exists.
    g_ThumbnailCapture.Release();
}

} // namespace
