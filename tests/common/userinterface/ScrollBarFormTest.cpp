/*
 * Checks the scroll bar's arithmetic and input handling, once for a bar at the screen origin and
 * once at (300, 200). At, PressAt and HitRect convert between the bar's own coordinates and the
 * screen, so one set of numbers serves both places. Range, page and position give the thumb's
 * length, travel and offset, which decide the part a pointer hits and where a drag leads. In the
 * notes n20 carries the position, and the part numbers are 0 for increment, 1 for decrement, 2 for
 * the thumb and 3 for paging forward.
 */
#include <string>
#include <vector>

#include "common/userinterface/ScrollBarForm.h"
#include "tests/common/userinterface/WidgetTestSupport.h"

namespace {

using namespace widgettest;
using Strings = std::vector<std::string>;

// Every case runs for a bar at the screen origin and for the same bar at (300, 200): relative
// results must not differ.
class ScrollBarTest : public WidgetTest, public ::testing::WithParamInterface<POINT> {
protected:
    // A horizontal bar is 120x20 with 10-pixel arrows (track 100 from x 10); a vertical one
    // 20x120 (track 100 from y 10).
    CScrollBarForm* MakeBar(DWORD mode, INT32 thumbSize = 0, INT32 trackLength = 100) {
        // The parent is made without ITEM_FOCUSABLE, so the bar alone can take the focus among the
        // items made here. The bar's length is the track plus two arrows of 10 pixels: a track of
        // 90 gives 110.
        parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
        const bool vertical = (mode & SCROLLBAR_VERTICAL) != 0;
        const INT32 length = trackLength + 20;
        SScrollBarParam param{mode, 10, thumbSize};
        bar = Make(parent, FORMCLASS_SCROLLBAR, 1, ITEM_FOCUSABLE, GetParam().x, GetParam().y,
                   vertical ? 20 : length, vertical ? length : 20, &param);
        return bar != nullptr ? reinterpret_cast<CScrollBarForm*>(bar->GetUserData()) : nullptr;
    }
    // A point relative to the bar's item.
    SFrame At(INT32 x, INT32 y, DWORD held = 0) const {
        return MouseAt(GetParam().x + x, GetParam().y + y, held);
    }
    SFrame PressAt(INT32 x, INT32 y) const {
        return Press(kLeftClick, GetParam().x + x, GetParam().y + y);
    }
    // A hit rectangle relative to the bar's item.
    RECT HitRect(const CScrollBarForm* form, DWORD part) const {
        // The form keeps its hit rectangles in screen coordinates, so the bar's absolute position
        // is taken off.
        const RECT& r = form->GetHitRect(part);
        const INT32 x = bar->GetAbsX();
        const INT32 y = bar->GetAbsY();
        return RECT{r.left - x, r.top - y, r.right - x, r.bottom - y};
    }

    CItem* parent = nullptr;
    CItem* bar = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Placements, ScrollBarTest,
                         ::testing::Values(POINT{0, 0}, POINT{300, 200}));

// RECT is a plain C struct without operator==, so the edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_P(ScrollBarTest, ThumbMetrics) {
    struct Case {
        const char* what;
        INT32 track;
        INT32 minThumb; // 0: left alone
        INT32 range;
        INT32 page;
        INT32 position;
        INT32 thumb;
        INT32 travel;
        INT32 offset;
    };
    // The thumb is track * page / range, raised to the minimum; travel is the track left over; the
    // offset is travel * position / range. The second case gives 90 * 1 / 3 = 30, raised to 40, so
    // travel is 50 and the offset 50 * 1 / 3 = 16.67 becomes 17. The third gives 100 * 4 / 10 =
    // 40, travel 60 and 60 * 3 / 10 = 18.
    const Case cases[] = {
        {"page fills the range", 100, 0, 10, 10, 0, 100, 0, 0},
        {"minimum thumb", 90, 40, 3, 1, 1, 40, 50, 17},
        {"page in proportion", 100, 0, 10, 4, 3, 40, 60, 18},
        {"range raised to 1", 100, 0, 0, 1, 0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        CScrollBarForm* form = MakeBar(0, 0, c.track);
        ASSERT_NE(form, nullptr);
        if (c.minThumb != 0) {
            form->SetThumbLength(c.minThumb);
        }
        form->SetRange(c.range);
        form->SetPage(c.page);
        form->SetValue(c.position);
        EXPECT_EQ(form->GetThumbLength(), c.thumb) << c.what;
        EXPECT_EQ(form->GetTravel(), c.travel) << c.what;
        EXPECT_EQ(form->GetThumbOffset(), c.offset) << c.what;
        EXPECT_TRUE(SameRect(HitRect(form, SCROLLBAR_HIT_THUMB),
                             RECT{10 + c.offset, 0, 10 + c.offset + c.thumb, 20}))
            << c.what;
        control.DestroyItem(parent);
    }
}

TEST_P(ScrollBarTest, RangePageAndValueLimits) {
    CScrollBarForm* form = MakeBar(0);
    form->SetRange(0);
    EXPECT_EQ(form->GetRange(), 1);
    form->SetRange(50000);
    EXPECT_EQ(form->GetRange(), SCROLLBAR_MAX_RANGE);
    form->SetPage(40000);
    EXPECT_EQ(form->GetPage(), SCROLLBAR_MAX_RANGE);
    form->SetValue(100);
    // Shrinking the range pulls both the page and the position down to 10 with it.
    form->SetRange(10);
    EXPECT_EQ(form->GetPage(), 10);
    EXPECT_EQ(form->GetPosition(), 10);

    // Page range: arrows stop at range - page, SetValue does not; the thumb stops at its end.
    control.DestroyItem(parent);
    form = MakeBar(SCROLLBAR_PAGE_RANGE);
    form->SetRange(10);
    form->SetPage(4);
    // The last page starts at 10 - 4 = 6, where the thumb has used up its whole travel.
    form->SetValue(6);
    const INT32 endOffset = form->GetThumbOffset();
    EXPECT_EQ(endOffset, form->GetTravel());
    Frames({At(115, 10), PressAt(115, 10), KeyUp(kLeftClick)});
    EXPECT_EQ(form->GetPosition(), 6);
    // The position may pass 6 up to the full range of 10, but the thumb is held at its end instead
    // of running off the track.
    form->SetValue(10);
    EXPECT_EQ(form->GetPosition(), 10);
    EXPECT_EQ(form->GetThumbOffset(), endOffset);
    form->SetValue(-5);
    EXPECT_EQ(form->GetPosition(), 0);
}

TEST_P(ScrollBarTest, RangeFunctions) {
    CScrollBarForm* form = MakeBar(0);
    // The four numbers are minimum, maximum, step and page. (110 - 10) / 5 gives the range of 20,
    // while the page is taken as it stands.
    const INT32 range[4] = {10, 110, 5, 4};
    ASSERT_TRUE(SetScrollBarRange(form, range));
    EXPECT_EQ(form->GetRange(), 20);
    EXPECT_EQ(form->GetPage(), 4);
    // Values outside 10 to 110 are clamped to the ends. 37 gives (37 - 10) / 5 = 5.4, which
    // becomes position 5.
    const std::pair<INT32, INT32> values[] = {{3, 0}, {10, 0}, {37, 5}, {110, 20}, {200, 20}};
    for (const auto& [value, position] : values) {
        ASSERT_TRUE(SetScrollBarValue(form, range, value));
        EXPECT_EQ(form->GetPosition(), position) << value;
    }

    // A step of 0 would divide by zero: refused, nothing changed.
    const INT32 zeroStep[4] = {0, 100, 0, 10};
    testsupport::CCapturedLog log;
    EXPECT_FALSE(SetScrollBarRange(form, zeroStep));
    EXPECT_FALSE(SetScrollBarValue(form, zeroStep, 50));
    EXPECT_FALSE(SetScrollBarValue(nullptr, range, 1));
    EXPECT_FALSE(SetScrollBarRange(form, nullptr));
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(form->GetRange(), 20);
    EXPECT_EQ(form->GetPosition(), 20);
}

TEST_P(ScrollBarTest, PartRectanglesAreRelativeAndHitWhereDrawn) {
    CScrollBarForm* form = MakeBar(0);
    struct Part {
        DWORD part;
        INT32 rect[4];
    };
    // These part numbers differ from those in the notes: 0 is the decrement arrow, 1 the increment
    // arrow and 2 the whole track. The four values are left, top, right and bottom.
    const Part parts[] = {{0, {0, 0, 10, 20}}, {1, {110, 0, 120, 20}}, {2, {10, 0, 110, 20}}};
    for (const Part& p : parts) {
        INT32 out[4] = {};
        ASSERT_TRUE(GetScrollBarPartRect(form, p.part, out));
        EXPECT_EQ(std::vector<INT32>(out, out + 4), std::vector<INT32>(p.rect, p.rect + 4));
    }
    INT32 out[4];
    testsupport::CCapturedLog log;
    EXPECT_FALSE(GetScrollBarPartRect(form, 3, out));
    EXPECT_FALSE(GetScrollBarPartRect(form, 0, nullptr));
    EXPECT_TRUE(log.Contains(u"error"));

    // Over each part on the screen the bar reports that part.
    form->SetRange(10);
    form->SetPage(2);
    form->SetValue(5);
    // Range 10, page 2 and position 5 give a thumb of 20 at offset 40, so it covers x 50 to 70.
    // The points 15 and 105 are track on either side of it.
    const std::pair<INT32, DWORD> points[] = {{5, SCROLLBAR_HIT_DECREMENT},
                                              {115, SCROLLBAR_HIT_INCREMENT},
                                              {15, SCROLLBAR_HIT_PAGE_BACK},
                                              {105, SCROLLBAR_HIT_PAGE_FORWARD},
                                              {form->GetThumbOffset() + 12, SCROLLBAR_HIT_THUMB}};
    for (const auto& [x, part] : points) {
        Frame(At(x, 10));
        EXPECT_EQ(form->GetHover(), part) << x;
        EXPECT_EQ(form->GetCurrent(), part) << x;
    }
    // Moved later, the bar is hit at its new place.
    bar->SetPosition(GetParam().x + 100, GetParam().y + 100);
    // The bar moved by (100, 100), so (215, 110) is its own point (115, 10), on the increment
    // arrow.
    Frame(At(215, 110));
    EXPECT_EQ(form->GetCurrent(), SCROLLBAR_HIT_INCREMENT);
    EXPECT_TRUE(SameRect(HitRect(form, SCROLLBAR_HIT_INCREMENT), RECT{110, 0, 120, 20}));
}

TEST_P(ScrollBarTest, ArrowsAndPagesStepAndRepeatWhileHeld) {
    CScrollBarForm* form = MakeBar(0);
    form->SetRange(20);
    form->SetPage(5);
    recorder.Clear();
    // The press steps to 1 and the first repeat to 2; the second repeat comes with the pointer off
    // the arrow and adds no n20.
    Frames({At(115, 10), PressAt(115, 10), SFrame{kLeftClick, 0, kLeftClick},
            At(200, 200, kLeftClick), SFrame{kLeftClick, 0, kLeftClick}, KeyUp(kLeftClick)});
    // Off the part nothing repeats; the release reports the part left, once for the release
    // and once as the part under the pointer takes over.
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n2@1", "n16@1:0:1", "n17@1:0:1", "n20@1:1", "n20@1:2",
                                             "n18@1:0:1", "n19@1:0:1", "n19@1:0:1"}));
    EXPECT_EQ(form->GetPosition(), 2);
    recorder.Clear();
    // The thumb is 25 long and near the start, so x 100 is track beyond it and the press adds the
    // page of 5 to 2.
    Frames({At(100, 10), PressAt(100, 10), KeyUp(kLeftClick)});
    EXPECT_EQ(form->GetPosition(), 7);
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n16@1:3:1", "n17@1:3:1", "n20@1:7", "n16@1:3:1"}));
    EXPECT_FALSE(control.IsCaptured());
}

TEST_P(ScrollBarTest, AThumbDragLeavingTheAreaSnapsBackAndResumes) {
    CScrollBarForm* form = MakeBar(0);
    form->SetRange(10);
    form->SetPage(1);
    ASSERT_EQ(form->GetThumbLength(), 10);
    ASSERT_EQ(form->GetTravel(), 90);
    Frame(At(15, 10));
    recorder.Clear();
    // The press at 15 grabs the thumb, so moving to 60 shifts it by 45 of 90 pixels, half the
    // range of 10. Leaving the area gives n18 and goes back to the starting position 0; returning
    // resumes the drag at 5. The motionless frame reports 5 once more.
    Frames({PressAt(15, 10), At(60, 10, kLeftClick),
            // 32 pixels below the track is outside the area.
            At(60, 52, kLeftClick), At(60, 10, kLeftClick),
            // Held still: the part under the pointer is the thumb again.
            SFrame{kLeftClick}, KeyUp(kLeftClick)});
    EXPECT_EQ(recorder.FormNotes(),
              (Strings{"n17@1:2:1", "n20@1:0", "n20@1:5", "n18@1:2:1", "n20@1:0", "n17@1:2:1",
                       "n20@1:5", "n20@1:5", "n16@1:2:1"}));
    EXPECT_EQ(form->GetPosition(), 5);
    EXPECT_EQ(form->GetThumbOffset(), 45);
    EXPECT_EQ(form->GetState(), CScrollBarForm::PartCurrent);
    EXPECT_FALSE(control.IsCaptured());

    // A page that fills the range leaves nothing to drag.
    form->SetPage(10);
    // Travel is 0 here, so a drag has no distance to turn into a position. The bar ends at 0, not
    // at the earlier 5.
    Frames({At(50, 10), PressAt(50, 10), At(90, 10, kLeftClick), KeyUp(kLeftClick)});
    EXPECT_EQ(form->GetPosition(), 0);
    EXPECT_EQ(form->GetThumbOffset(), 0);
}

TEST_P(ScrollBarTest, TrackAsThumbCentresTheThumbAndSnaps) {
    CScrollBarForm* form = MakeBar(SCROLLBAR_TRACK_IS_THUMB | SCROLLBAR_SNAP);
    form->SetRange(10);
    form->SetPage(1);
    // The press lands far from the thumb, which starts at offset 0, and still begins a drag. 65 *
    // 10 / 90 is 7.2, so the position is 7, and snapping puts the thumb at 7 * 90 / 10.
    Frames({At(80, 10), PressAt(80, 10)});
    // The thumb's centre (offset + 5) goes to x 80 - 10: offset 65, position 7 (snapped to 63).
    EXPECT_EQ(form->GetPosition(), 7);
    EXPECT_EQ(form->GetThumbOffset(), 63);
    EXPECT_EQ(form->GetState(), CScrollBarForm::Dragging);
    Frame(KeyUp(kLeftClick));
}

TEST_P(ScrollBarTest, KeysStepAndDecideMakesItAPage) {
    CScrollBarForm* form = MakeBar(SCROLLBAR_VERTICAL);
    form->SetRange(50);
    form->SetPage(10);
    ASSERT_TRUE(bar->SetFocus(false));
    // Down is pressed with decide held, so the step is the page of 10 instead of 1. The next frame
    // holds decide alone, which releases down and gives n19.
    Frames({KeyPress(kDown, kDecide), SFrame{kDecide}});
    EXPECT_EQ(form->GetPosition(), 10);
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n3@1", "n17@1:0:0", "n20@1:10", "n19@1:0:0"}));
    EXPECT_FALSE(control.IsCaptured());
    recorder.Clear();
    // The press steps to 11, the plain held frame adds nothing and the repeat frame steps to 12.
    Frames({KeyPress(kDown), SFrame{kDown}, SFrame{kDown, 0, kDown}, KeyUp(kDown)});
    EXPECT_EQ(form->GetPosition(), 12);
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n17@1:0:0", "n20@1:11", "n20@1:12", "n19@1:0:0"}));
    recorder.Clear();
    Frames({KeyPress(kUp), KeyUp(kUp)});
    // The first n19 still belongs to the increment part used by the last key; up works on part 1.
    EXPECT_EQ(recorder.FormNotes(), (Strings{"n19@1:0:0", "n17@1:1:0", "n20@1:11", "n19@1:1:0"}));
    // Horizontal keys do nothing on a vertical bar: the default procedure moves the focus.
    Frame(KeyPress(kRight));
    // The bar has no focusable neighbour, so the focus stays although the key was passed on.
    EXPECT_EQ(control.GetFocusItem(), bar);
    EXPECT_EQ(form->GetPosition(), 11);
}

TEST_P(ScrollBarTest, TheWheelScrollsByTheSystemLines) {
    CScrollBarForm* form = MakeBar(SCROLLBAR_PAGE_RANGE);
    form->SetRange(10);
    form->SetPage(4);
    Frame(At(60, 10));
    SFrame toward;
    toward.wheel = -3;
    // Each frame moves 3 positions but sends a single n20. The second ends on 6, which is also the
    // limit of 10 - 4.
    Frames({toward, toward});
    EXPECT_EQ(form->GetPosition(), 6);
    SFrame away;
    away.wheel = 2;
    Frame(away);
    EXPECT_EQ(form->GetPosition(), 4);
    EXPECT_EQ(recorder.Filter("n20@"), (Strings{"n20@1:3", "n20@1:6", "n20@1:4"}));
}

TEST_P(ScrollBarTest, HitPartsOnlyModeLeavesTheGapsToOthers) {
    CScrollBarForm* form = MakeBar(SCROLLBAR_HIT_PARTS_ONLY);
    ASSERT_NE(form, nullptr);
    // The arrows and the track fill the bar: a bar with a shorter track leaves a gap.
    form->Layout(-1, 0, 0, 120, 20, 50);
    // The 50-pixel track follows the 10-pixel arrow and ends at x 60, so 70 hits nothing while 30
    // is on the track.
    Frame(At(70, 10));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    Frame(At(30, 10));
    EXPECT_EQ(control.GetFocusItem(), bar);
}

} // namespace
