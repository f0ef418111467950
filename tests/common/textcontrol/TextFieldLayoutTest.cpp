#include <gtest/gtest.h>

#include <vector>

#include "tests/common/textcontrol/TextFieldTestSupport.h"

using fieldtest::FieldFixture;

namespace {

class FieldLayout : public FieldFixture {
protected:
    std::vector<int> Xs() {
        std::vector<int> xs;
        for (size_t i = 0; i < field.GetCharCount(); ++i) {
            xs.push_back(Char(i).x);
        }
        return xs;
    }
    std::vector<int> Ys() {
        std::vector<int> ys;
        for (size_t i = 0; i < field.GetCharCount(); ++i) {
            ys.push_back(Char(i).y);
        }
        return ys;
    }
    std::vector<int> RowCounts() {
        std::vector<int> counts;
        for (INT32 r = 0; r < field.GetRowCount(); ++r) {
            counts.push_back(field.GetRowCharCount(r));
        }
        return counts;
    }
};

TEST_F(FieldLayout, RowsBreakBeforeTheFirstCharacterThatDoesNotFit) {
    field.SetCharSpace(2);
    ASSERT_EQ(Append(u"あいうえおか"), S_OK);
    Layout();
    // 26, 52, 78: the fourth would end at 104.
    EXPECT_EQ(RowCounts(), (std::vector<int>{3, 3}));
    EXPECT_EQ(field.GetRows()[0].width, 78);
    EXPECT_EQ(field.GetRows()[0].height, 24);
    EXPECT_EQ(Xs(), (std::vector<int>{0, 26, 52, 0, 26, 52}));
    EXPECT_EQ(Ys(), (std::vector<int>{0, 0, 0, 24, 24, 24}));
    EXPECT_EQ(field.GetRowCharCount(2), -1);

    // A character wider than the field stays on the row it starts.
    ASSERT_EQ(field.SetSize(10, 100), S_OK);
    Layout();
    EXPECT_EQ(RowCounts(), (std::vector<int>(6, 1)));
    EXPECT_EQ(field.GetRows()[0].width, 26);
}

TEST_F(FieldLayout, LineFeedsEndRowsAndEmptyLinesKeepTheirHeight) {
    ASSERT_EQ(Append(u"AB\n"), S_OK);
    Layout();
    EXPECT_EQ(RowCounts(), (std::vector<int>{2})); // no row after the last line feed
    ASSERT_EQ(Append(u"\nCD", 40), S_OK);
    Layout();
    EXPECT_EQ(RowCounts(), (std::vector<int>{2, 0, 2}));
    EXPECT_EQ(field.GetRows()[1].height, 40); // the second line feed's cell
    // The rows stack: 24, 40, then C and D at the bottom of their own 40-high row.
    EXPECT_EQ(Char(4).y, 64);
    EXPECT_EQ(Char(2).x, 0); // line feeds keep (0, 0)
    EXPECT_EQ(Char(2).y, 0);
}

TEST_F(FieldLayout, IndentsAndRowGroups) {
    field.SetCharSpace(2);
    ASSERT_EQ(field.SetSize(80, 100), S_OK);
    const STextIndentRecord indent{0, 1};
    ASSERT_EQ(field.SetIndent(&indent), S_OK);
    ASSERT_EQ(Append(u"「あいうえ"), S_OK);
    Layout();
    // The continuation row starts after the bracket (its advance and the space).
    EXPECT_EQ(RowCounts(), (std::vector<int>{3, 2}));
    EXPECT_EQ(Xs(), (std::vector<int>{0, 26, 52, 26, 52}));

    // Centred: the row length includes the indent, which is not added as a shift.
    field.Clear();
    ASSERT_EQ(field.SetIndent(&indent), S_OK);
    ASSERT_EQ(Append(u"「あいうえ", 24, TEXT_ALIGN_ROW_CENTER), S_OK);
    Layout();
    EXPECT_EQ(Xs(), (std::vector<int>{1, 27, 53, 1, 27})); // L = 26 + 52

    // Justified row of two: the second ends one character space before the edge.
    ASSERT_EQ(field.SetSize(100, 100), S_OK);
    field.Clear();
    ASSERT_EQ(Append(u"あい", 24, TEXT_ALIGN_ROW_JUSTIFY), S_OK);
    Layout();
    EXPECT_EQ(Xs(), (std::vector<int>{0, 74}));
    // ...and a justified row of one stands at the start.
    field.Clear();
    ASSERT_EQ(Append(u"あ", 24, TEXT_ALIGN_ROW_JUSTIFY), S_OK);
    Layout();
    EXPECT_EQ(Xs(), (std::vector<int>{0}));
    // End rows and the cross group of each character.
    field.Clear();
    ASSERT_EQ(Append(u"あ", 24, TEXT_ALIGN_ROW_END | TEXT_ALIGN_CROSS_TOP), S_OK);
    ASSERT_EQ(Append(u"A", 12, TEXT_ALIGN_CROSS_CENTER), S_OK);
    ASSERT_EQ(Append(u"B", 12, TEXT_ALIGN_CROSS_BOTTOM), S_OK);
    Layout();
    EXPECT_EQ(Xs(), (std::vector<int>{58, 84, 92})); // L = 26 + 8 + 8 = 42
    EXPECT_EQ(Ys(), (std::vector<int>{0, 6, 12}));
}

TEST_F(FieldLayout, BlockAlignment) {
    field.SetLineSpace(8);
    ASSERT_EQ(Append(u"あ\nい"), S_OK);
    struct SCase {
        DWORD block;
        std::vector<int> ys;
    } const cases[] = {{0, {0, 32}}, {1, {26, 58}}, {2, {52, 84}}, {3, {0, 76}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.block);
        field.SetLayoutFlags(c.block);
        Layout();
        EXPECT_EQ(Char(0).y, c.ys[0]);
        EXPECT_EQ(Char(2).y, c.ys[1]);
    }
    // Distributed rows: the first at 0, the last ending at the height, equal gaps.
    ASSERT_EQ(Append(u"\nう"), S_OK);
    field.SetLayoutFlags(3);
    Layout();
    EXPECT_EQ(Ys(), (std::vector<int>{0, 0, 38, 0, 76}));
    // Rows that do not fit stack as at the start.
    ASSERT_EQ(field.SetSize(100, 60), S_OK);
    Layout();
    EXPECT_EQ(Ys(), (std::vector<int>{0, 0, 32, 0, 64}));
    // One row is centred.
    field.Clear();
    ASSERT_EQ(Append(u"あ"), S_OK);
    Layout();
    EXPECT_EQ(Ys(), (std::vector<int>{18}));
}

TEST_F(FieldLayout, VerticalColumnsProceedLeftwards) {
    field.SetLayoutFlags(TEXT_LAYOUT_VERTICAL);
    field.SetLineSpace(4);
    ASSERT_EQ(field.SetSize(100, 60), S_OK);
    ASSERT_EQ(Append(u"あいう\nえ"), S_OK);
    Layout();
    EXPECT_EQ(RowCounts(), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(field.GetRows()[0].width, 24);
    EXPECT_EQ(field.GetRows()[0].height, 48);
    EXPECT_EQ(Xs(), (std::vector<int>{0, 0, -28, 0, -56}));
    EXPECT_EQ(Ys(), (std::vector<int>{0, 24, 0, 0, 0}));

    // Distributed columns: the first at the right edge, the last at x 0.
    field.SetLayoutFlags(TEXT_LAYOUT_VERTICAL | 3);
    Layout();
    EXPECT_EQ(Xs(), (std::vector<int>{76, 76, 38, 0, 0}));
}

class FieldRuby : public FieldLayout {
protected:
    // Ruby of two 12-pixel characters over the two 24-pixel characters of line 0.
    void AddRuby(WORD flags, WORD line = 0) {
        STextRubyRecord r{};
        r.line = line;
        r.count = 2;
        r.flags = flags;
        r.text = u"るび";
        r.size = 12;
        InitCharStyle(&r.style, 0);
        ASSERT_EQ(field.AddRuby(&r), S_OK);
    }
};

TEST_F(FieldRuby, DistributionModes) {
    field.SetCharSpace(2);
    // Base span A = 26 + 24 = 50 over ruby span U = 24; the ruby stands 12 above row 1.
    struct SCase {
        WORD flags;
        int first;
        int second;
        size_t anchors[2]; // the base whose centre is nearest
    } const cases[] = {
        {0, 0, 12, {1, 1}},  // start
        {1, 13, 25, {1, 2}}, // centre: (A - U) / 2
        {2, 26, 38, {2, 2}}, // end
        {3, 6, 31, {1, 2}},  // spread: two gaps of 13, half a gap first
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.flags);
        field.Clear();
        ASSERT_EQ(Append(u"\nあい"), S_OK);
        AddRuby(c.flags, 1);
        Layout();
        EXPECT_EQ(Ruby(0).x, c.first);
        EXPECT_EQ(Ruby(1).x, c.second);
        EXPECT_EQ(Ruby(0).y, 12);
        EXPECT_EQ(Ruby(0).anchor, &Char(c.anchors[0]));
        EXPECT_EQ(Ruby(1).anchor, &Char(c.anchors[1]));
    }
    // Ruby wider than its base is centred over it.
    field.Clear();
    ASSERT_EQ(Append(u"A"), S_OK);
    AddRuby(3);
    Layout();
    EXPECT_EQ(Ruby(0).x, -6);
    EXPECT_EQ(Ruby(1).x, 6);
}

TEST_F(FieldRuby, BasesPastTheTextAndEmptyRuby) {
    ASSERT_EQ(Append(u"あい"), S_OK);
    AddRuby(0, 5);
    // An empty ruby text is kept but not placed.
    STextRubyRecord empty{};
    empty.count = 1;
    empty.text = u"";
    empty.size = 12;
    InitCharStyle(&empty.style, 0);
    ASSERT_EQ(field.AddRuby(&empty), S_OK);
    Layout();
    EXPECT_EQ(Ruby(0).x, 0);
    EXPECT_EQ(Ruby(0).y, 0);
    EXPECT_EQ(Ruby(0).anchor, nullptr);

    // A column at the end of its line moves to the next line.
    field.Clear();
    ASSERT_EQ(Append(u"あい\nうえ"), S_OK);
    STextRubyRecord r{};
    r.line = 0;
    r.column = 2;
    r.count = 1;
    r.text = u"る";
    r.size = 12;
    InitCharStyle(&r.style, 0);
    ASSERT_EQ(field.AddRuby(&r), S_OK);
    Layout();
    EXPECT_EQ(Ruby(0).anchor, nullptr); // line 1 has no column 2
    r.column = 1;
    r.line = 1;
    ASSERT_EQ(field.AddRuby(&r), S_OK);
    Layout();
    EXPECT_EQ(Ruby(1).anchor, &Char(4));
    EXPECT_EQ(Ruby(1).x, 24);
}

TEST_F(FieldRuby, VerticalRubyStandsRightOfItsColumn) {
    field.SetLayoutFlags(TEXT_LAYOUT_VERTICAL);
    ASSERT_EQ(Append(u"あい"), S_OK);
    STextRubyRecord r{};
    r.count = 2;
    r.flags = 1;
    r.text = u"る";
    r.size = 12;
    InitCharStyle(&r.style, 0);
    ASSERT_EQ(field.AddRuby(&r), S_OK);
    Layout();
    // Centred along the column (48 - 12) / 2; x = base x + the ruby's own width + 1.
    EXPECT_EQ(Ruby(0).y, 18);
    EXPECT_EQ(Ruby(0).x, 13);
    EXPECT_EQ(Ruby(0).anchor, &Char(0));
}

} // namespace
