/*
 * Checks the state a text field keeps between calls: the characters and lines an append makes, the
 * styles and colour keys laid over them, the dirty bits that ask for work and the refresh that
 * clears them. Most tests append text, bind a cache and refresh to reach a clean field, then
 * change one thing and look at the dirty bits, the cache and the characters. The cache has to be
 * bound first, since a refresh without one is refused. The last test gives the field a widget item
 * and follows its position and size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/userinterface/WidgetRoot.h"
#include "tests/common/textcontrol/TextFieldTestSupport.h"

using fieldtest::FieldFixture;
using gfxtest::LogLines;

namespace {

class Field : public FieldFixture {};

// Reads the character's own colour. The drawn colour lies in the CTextCharaImage base and needs
// the qualified call; the two differ once a colour key applies.
DWORD Face(CTextField::CChar& c) {
    STextCharStyle style;
    c.GetStyle(&style);
    return style.faceColor;
}

TEST_F(Field, LinesAndStyleRanges) {
    ASSERT_EQ(Append(u"AB\nCD"), S_OK);
    ASSERT_EQ(field.GetCharCount(), 5u);
    ASSERT_EQ(field.GetLineCount(), 2u);
    EXPECT_EQ(field.GetLineCharCount(0), 2u);
    EXPECT_EQ(field.GetLineCharCount(1), 2u);

    // Start from a clean field and a valid cache, so that what is seen after ApplyStyle comes from
    // that call alone.
    Bind();
    ASSERT_EQ(field.Refresh(false), S_OK);
    ASSERT_FALSE(cache.IsInvalid());
    // A colour-only change restyles B and C (the line feed is passed over) and leaves the
    // cache valid: colours are read at draw time.
    STextStyleRange range{};
    range.line = 0;
    range.column = 1;
    // The characters are stored as A 0, B 1, line feed 2, C 3, D 4. Two characters from column 1
    // are therefore indices 1 and 3.
    range.count = 2;
    range.style.faceColor = 0x0000FF;
    range.mask = TEXT_STYLE_FACE_COLOR;
    ASSERT_EQ(field.ApplyStyle(&range), S_OK);
    EXPECT_EQ(Face(Char(0)), 0xFFFFFFu);
    EXPECT_EQ(Face(Char(1)), 0x0000FFu);
    EXPECT_EQ(Face(Char(3)), 0x0000FFu);
    EXPECT_EQ(Face(Char(4)), 0xFFFFFFu);
    EXPECT_EQ(Char(1).CTextCharaImage::GetStyle().faceColor, 0x0000FFu);
    EXPECT_FALSE(cache.IsInvalid());

    // A size change renders again and invalidates; the colour stays the character's.
    range.size = 12;
    range.mask = TEXT_STYLE_SIZE;
    ASSERT_EQ(field.ApplyStyle(&range), S_OK);
    // Narrow box glyphs are half as wide as the em, so size 12 gives a cell of 6.
    EXPECT_EQ(Char(1).GetCellWidth(), 6);
    EXPECT_EQ(Char(1).size, 12);
    EXPECT_EQ(Face(Char(1)), 0x0000FFu);
    EXPECT_TRUE(cache.IsInvalid());

    // Past the end: nothing happens.
    ASSERT_EQ(field.Refresh(false), S_OK);
    range.line = 5;
    range.column = 0;
    range.style.faceColor = 0x00FF00;
    range.mask = TEXT_STYLE_FACE_COLOR | TEXT_STYLE_SIZE;
    EXPECT_EQ(field.ApplyStyle(&range), S_OK);
    EXPECT_EQ(field.GetDirty(), 0u);
    EXPECT_FALSE(cache.IsInvalid());
}

TEST_F(Field, ATextEndingInALineFeedLeavesAnEmptyLastLine) {
    ASSERT_EQ(Append(u"AB\n"), S_OK);
    EXPECT_EQ(field.GetLineCount(), 2u);
    EXPECT_EQ(field.GetLineCharCount(1), 0u);
    ASSERT_EQ(Append(u"CD"), S_OK);
    EXPECT_EQ(field.GetLineCount(), 2u);
    EXPECT_EQ(field.GetLineCharCount(1), 2u);
    // An empty text appends nothing but marks the layout.
    Bind();
    ASSERT_EQ(field.Refresh(false), S_OK);
    ASSERT_EQ(Append(u""), S_OK);
    // Two letters, the line feed and two letters: line feeds count as characters of the field but
    // not in GetLineCharCount.
    EXPECT_EQ(field.GetCharCount(), 5u);
    EXPECT_EQ(field.GetDirty() & CTextField::DIRTY_LAYOUT, CTextField::DIRTY_LAYOUT);
}

// A glyph too large for the rasteriser fails the call after its line feeds were made: the field
// is left as it was, so positions appended later still address the right characters.
TEST_F(Field, AnAppendFailingPartWayLeavesTheFieldAsItWas) {
    ASSERT_EQ(Append(u"AB"), S_OK);
    Bind();
    ASSERT_EQ(field.Refresh(false), S_OK);
    LogLines log;
    // The line feeds come first, so two new lines exist by the time the glyph fails. An append
    // that was not undone would leave three lines here.
    STextFormat huge = Format(u"\n\nあ", 5000);
    huge.style.quality = 5;
    EXPECT_EQ(field.AppendText(&huge), E_FAIL);
    EXPECT_EQ(field.GetCharCount(), 2u);
    EXPECT_EQ(field.GetLineCount(), 1u);
    EXPECT_EQ(field.GetLineCharCount(0), 2u);
    EXPECT_EQ(field.GetDirty(), 0u);
    EXPECT_FALSE(cache.IsInvalid());

    ASSERT_EQ(Append(u"CD"), S_OK);
    STextStyleRange range{};
    range.column = 3;
    range.count = 1;
    range.style.faceColor = 0x123456;
    range.mask = TEXT_STYLE_FACE_COLOR;
    ASSERT_EQ(field.ApplyStyle(&range), S_OK);
    EXPECT_EQ(Char(3).GetCode(), u'D');
    EXPECT_EQ(Face(Char(3)), 0x123456u);
}

TEST_F(Field, RefusalsAndSmallTables) {
    LogLines log;
    EXPECT_EQ(field.SetSize(0, 10), E_INVALIDARG);
    EXPECT_EQ(field.GetWidth(), 100);
    EXPECT_EQ(field.GetHeight(), 100);
    STextCharStyle style;
    EXPECT_EQ(InitCharStyle(&style, 1), E_INVALIDARG);
    EXPECT_EQ(InitCharStyle(nullptr, 0), E_INVALIDARG);
    STextFormat format{};
    format.text = u"x";
    // Set before the call to show that InitTextFormat keeps it while filling in the size and the
    // style.
    format.align = 7;
    EXPECT_EQ(InitTextFormat(&format, 1), E_INVALIDARG);
    ASSERT_EQ(InitTextFormat(&format, 0), S_OK);
    EXPECT_EQ(format.size, 24);
    EXPECT_EQ(format.align, 7u); // the text and the alignment stay
    EXPECT_EQ(format.style.effectFlags, 0x000B0000u);
    EXPECT_EQ(field.AppendText(nullptr), E_INVALIDARG);
    format.text = nullptr;
    EXPECT_EQ(field.AppendText(&format), E_INVALIDARG);
    STextFormat unknown = Format(u"A");
    // The fixture registers face 0 alone. An unknown face is found out while appending and gives
    // E_FAIL, unlike the null arguments above.
    unknown.faceId = 0x2000009;
    EXPECT_EQ(field.AppendText(&unknown), E_FAIL);

    // With 24, level 1 gives a quarter (6), level 4 the value itself and level 5 one and a half
    // times it (36). Negative values round towards zero: a quarter of -3 is 0, not -1.
    struct SScale {
        INT32 value, level, result;
    } const scales[] = {{24, 0, 6},  {24, 1, 6},  {24, 4, 24}, {24, 5, 36},
                        {24, 9, 72}, {-3, 4, -3}, {-3, 1, 0},  {10, 2, 5}};
    for (const SScale& s : scales) {
        EXPECT_EQ(ScaleBySizeLevel(s.value, s.level), s.result) << s.value << " " << s.level;
    }

    // Without a cache nothing is refreshed or drawn.
    EXPECT_EQ(field.Refresh(false), HR_MISSING_OBJECT);
    EXPECT_EQ(field.Draw(255), HR_MISSING_OBJECT);
    // Filled with non-zero values, so the zeros expected from the empty field below must have been
    // written by GetLastCharRect.
    RECT rect = {1, 2, 3, 4};
    EXPECT_EQ(field.GetTextRect(nullptr, false), E_INVALIDARG);

    Bind();
    ASSERT_EQ(field.GetLastCharRect(&rect), S_OK);
    EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0);
    EXPECT_EQ(field.DrawRow(0, 5, 255), S_OK);
    ASSERT_EQ(Append(u"AB"), S_OK);
    // AB makes a single row, row 0. A row index past the end succeeds and queues no characters.
    EXPECT_EQ(field.DrawRow(1, 5, 255), S_OK);
    EXPECT_EQ(field.GetRender().GetCharCount(), 0u);
    ASSERT_EQ(field.GetLastCharRect(&rect), S_OK);
    // This is B's cell, 12 to 24, without the edge and shadow that widen the ink rectangle.
    EXPECT_EQ(rect.left, 12);
    EXPECT_EQ(rect.right, 24);
    EXPECT_EQ(rect.bottom - rect.top, 24);
}

TEST_F(Field, RefreshStagesFollowTheDirtyBits) {
    ASSERT_EQ(Append(u"AB"), S_OK);
    EXPECT_EQ(field.GetDirty(), CTextField::DIRTY_LAYOUT | CTextField::DIRTY_LINKS);
    Bind();
    ASSERT_EQ(field.Refresh(false), S_OK);
    EXPECT_EQ(field.GetDirty(), 0u);
    EXPECT_EQ(field.GetRowCount(), 1);
    RECT ink;
    ASSERT_EQ(field.GetTextRect(&ink, false), S_OK);
    // Box glyphs at x 1 with an edge of 1 and a shadow of 1, 1: B's ink ends at 12 + 13.
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.right, 25);

    // Size and indents wait for the next invalidation or a forced refresh.
    ASSERT_EQ(field.SetSize(12, 100), S_OK);
    ASSERT_EQ(field.Refresh(false), S_OK);
    EXPECT_EQ(field.GetDirty(), CTextField::DIRTY_LAYOUT);
    EXPECT_EQ(field.GetRowCount(), 1);
    ASSERT_EQ(field.Refresh(true), S_OK);
    EXPECT_EQ(field.GetDirty(), 0u);
    EXPECT_EQ(field.GetRowCount(), 2);
    ASSERT_EQ(field.GetTextRect(&ink, true), S_OK);
    // The second row starts at 24, and its ink ends 25 below that because of the edge and shadow.
    EXPECT_EQ(ink.bottom, 24 + 25);

    // RefreshAll reports whether anything changed since the last time.
    EXPECT_EQ(field.RefreshAll(false), S_FALSE);
    EXPECT_EQ(field.RefreshAll(true), S_OK);
}

// The user value carries the address of the test's call counter. Key 7 answers with a colour;
// other keys answer 0xFFFFFFFF, which leaves the character its own colour.
DWORD KeyColors(DWORD key, UINT_PTR user) {
    ++*reinterpret_cast<int*>(user);
    return key == 7 ? 0x0000FF : 0xFFFFFFFF;
}

TEST_F(Field, DefaultColoursGoThroughTheColourKeyProcedure) {
    int calls = 0;
    field.SetColorKeyProc(&KeyColors, reinterpret_cast<UINT_PTR>(&calls));
    ASSERT_EQ(Append(u"ABCD\nEF"), S_OK);
    STextRubyRecord ruby{};
    ruby.line = 1;
    ruby.count = 1;
    ruby.text = u"r";
    ruby.size = 12;
    InitCharStyle(&ruby.style, 0);
    ASSERT_EQ(field.AddRuby(&ruby), S_OK);
    // A key holds from its position up to the next record: key 7 covers B and C, and key 9 runs
    // from D past the line feed to F.
    const STextDefColorRecord from{0, 1, 7};
    const STextDefColorRecord back{0, 3, 9};
    ASSERT_EQ(field.SetDefColor(&from), S_OK);
    ASSERT_EQ(field.SetDefColor(&back), S_OK);
    EXPECT_EQ(field.GetDirty() & CTextField::DIRTY_COLOR_KEYS, CTextField::DIRTY_COLOR_KEYS);
    Bind();
    ASSERT_EQ(field.Refresh(false), S_OK);
    auto drawn = [this](size_t i) { return Char(i).CTextCharaImage::GetStyle().faceColor; };
    EXPECT_EQ(drawn(0), 0xFFFFFFu);
    EXPECT_EQ(drawn(1), 0x0000FFu);
    EXPECT_EQ(drawn(2), 0x0000FFu);
    EXPECT_EQ(drawn(3), 0xFFFFFFu); // key 9 answers -1: the own colour
    EXPECT_EQ(drawn(5), 0xFFFFFFu);
    EXPECT_EQ(Char(6).colorKey, 9u);
    EXPECT_EQ(Face(Char(1)), 0xFFFFFFu); // the base colour stays
    EXPECT_GT(calls, 0);

    // The colour of a base reaches its ruby.
    const STextDefColorRecord line1{1, 0, 7};
    ASSERT_EQ(field.SetDefColor(&line1), S_OK);
    ASSERT_EQ(field.Refresh(true), S_OK);
    EXPECT_EQ(Ruby(0).anchor, &Char(5));
    EXPECT_EQ(Ruby(0).GetStyle().faceColor, 0x0000FFu);
}

TEST_F(Field, OwnWidgetItem) {
    GsUIF::CControl control;
    ASSERT_TRUE(control.Initialize());
    ASSERT_EQ(field.SetPosition(30, 40), S_OK);
    // The fixture initialised the field without a control. This second call makes the item, which
    // takes over the position set just before and the size of 100 set by the fixture.
    ASSERT_EQ(field.Initialize(&gfx, &control, control.GetRootItem(), 5), S_OK);
    GsUIF::CItem* item = field.GetItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetId(), 5);
    EXPECT_EQ(item->GetX(), 30);
    EXPECT_EQ(item->GetWidth(), 100);
    EXPECT_EQ(item->GetDesc().user1, reinterpret_cast<UINT_PTR>(&field));
    EXPECT_EQ(item->GetInputLevel(), 0u);
    EXPECT_EQ(item->SendMessage(GsUIF::FM_SETFOCUS, nullptr), 0u);
    ASSERT_EQ(field.SetSize(50, 20), S_OK);
    EXPECT_EQ(item->GetWidth(), 50);
    ASSERT_EQ(field.SetPosition(3, 4), S_OK);
    EXPECT_EQ(item->GetAbsY(), 4);
    // Uninitialize takes the item out of the tree, which is checked while the control still
    // exists.
    field.Uninitialize();
    EXPECT_EQ(field.GetItem(), nullptr);
    EXPECT_TRUE(control.GetRootItem()->GetChildren().empty());
    control.Terminate();
}

} // namespace
