/*
 * Exercises the message text that is revealed row by row over time: set-up refusals, feed timing
 * and modes, appending to a shown text, skin styles, layout, character effects and the window's
 * fade. A test calls Init, then Set or SetText to lay out the lines and start the feed, then
 * Update with elapsed milliseconds to advance it. Progress is read back as the current row with
 * its shown characters, or as the vertices of the last row drawn. The text, glyph cache and test
 * skin are shared through the fixture, and changes to the skin count from the next layout on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/textcontrol/TextFieldChar.h"
#include "common/textcontrol/TextInfoBuffer.h"
#include "common/windowcontrol/PolyWindowSet.h"
#include "tests/common/textcontrol/AdvTextTestSupport.h"

using advtexttest::AdvTextFixture;
using advtexttest::Bytes;
using advtexttest::Lines;
using gfxtest::LogLines;

namespace {

// Adds short ways to observe the text to the shared fixture: feed position, the face colour of one
// character and the amount drawn.
class AdvTextTest : public AdvTextFixture {
protected:
    // A feed position: the current row, and how many characters of it are shown.
    struct SFeed {
        DWORD row;
        DWORD shown;
    };
    SFeed Feed() const { return {text.GetCurrentRow(), text.GetShownChars()}; }
    DWORD Face(size_t index) {
        // The index counts through the whole field, and the line feed between two rows takes an
        // index too: in "ABC", "DE" the D is at 4.
        STextCharStyle style;
        EXPECT_TRUE(text.GetTextField()->GetChar(index)->GetStyle(&style));
        return style.faceColor;
    }
    // Vertices of the last row drawn.
    DWORD DrawnVertices() {
        EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
        EXPECT_EQ(text.Draw(), S_OK);
        g_Graphics.EndScene();
        // The count is compared with that of a single character, so a result of 2 * perChar means
        // that two characters were drawn.
        return text.GetTextField()->GetRender().GetVertexCount();
    }
};

TEST_F(AdvTextTest, RefusalsBeforeAndAtInitialize) {
    LogLines log;
    const std::string lines = Lines({"AB"});
    // Text set before Initialize finds nothing to work with and is refused.
    EXPECT_EQ(Set(lines, 1, 50), HR_MISSING_OBJECT);
    // Each of the four calls spoils a single argument: no rows, no glyph cache, no skin procedure,
    // no character style procedure. None of them keeps the later Init from succeeding.
    EXPECT_EQ(text.Initialize(0, 0, nullptr, nullptr, 1, &cache, &advtexttest::STestSkin::SkinProc,
                              &advtexttest::STestSkin::CharProc, nullptr, 0),
              E_INVALIDARG);
    EXPECT_EQ(text.Initialize(4, 0, nullptr, nullptr, 1, nullptr, &advtexttest::STestSkin::SkinProc,
                              &advtexttest::STestSkin::CharProc, nullptr, 0),
              E_INVALIDARG);
    EXPECT_EQ(text.Initialize(4, 0, nullptr, nullptr, 1, &cache, nullptr,
                              &advtexttest::STestSkin::CharProc, nullptr, 0),
              E_INVALIDARG);
    EXPECT_EQ(text.Initialize(4, 0, nullptr, nullptr, 1, &cache, &advtexttest::STestSkin::SkinProc,
                              nullptr, nullptr, 0),
              E_INVALIDARG);
    ASSERT_EQ(Init(), S_OK);
    // Compared for equality, so no other flag may be set right after Initialize.
    EXPECT_EQ(text.GetFlags(), CAdvText::FLAG_INITIALIZED);
    EXPECT_EQ(text.SetText(0, 1, nullptr, 0, 0, 50, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(Set(lines, 0, 50), E_INVALIDARG);
    // Modes 0 to 2 exist, so 3 is the first value refused.
    EXPECT_EQ(text.SetFeedMode(3), E_INVALIDARG);
    EXPECT_EQ(text.SetFeedMode(2), S_OK);
    // The value 63 has all six low bits set; 64 is the first beyond them.
    EXPECT_EQ(text.SetDefaultAlignment(64), E_INVALIDARG);
    EXPECT_EQ(text.SetDefaultAlignment(63), S_OK);
    EXPECT_EQ(text.GetDefaultAlignment(), 63u);
    // A failing skin procedure fails the text.
    skin.skinResult = E_ABORT;
    // The skin procedure's own error code comes back unchanged.
    EXPECT_EQ(Set(lines, 1, 50), E_ABORT);
    // More rows than the capacity.
    skin.skinResult = S_OK;
    // Initializing again gives the text room for a single row, so the two lines below do not fit.
    ASSERT_EQ(Init(1), S_OK);
    EXPECT_EQ(Set(Lines({"A", "B"}), 2, 50), E_FAIL);
    text.Terminate();
    EXPECT_EQ(text.GetFlags() & CAdvText::FLAG_INITIALIZED, 0u);
}

// Rows of 3 and 2 characters at 50 ms a character, updated every 50 ms.
TEST_F(AdvTextTest, FeedRowByRowAfterTheStartDelay) {
    ASSERT_EQ(Init(), S_OK);
    text.Clear();
    ASSERT_EQ(Set(Lines({"ABC", "DE"}), 2, 50), S_OK);
    ASSERT_EQ(text.GetRowCount(), 2u);
    EXPECT_EQ(text.GetRowLength(0), 3u);
    EXPECT_EQ(text.GetRowLength(1), 2u);
    EXPECT_EQ(text.GetAppendedCount(), 6u); // ABC, the line feed, DE
    EXPECT_TRUE(text.IsFeeding());
    EXPECT_EQ(text.GetStartDelay(), CAdvText::kStartDelay);
    EXPECT_EQ(DrawnVertices(), 0u);

    // The first two updates are spent on the start delay, whose length is counted in updates. The
    // third shows A. After C the next update already shows D, so the line feed costs no step of
    // its own.
    const SFeed steps[] = {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}};
    DWORD perChar = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        ASSERT_EQ(text.Update(50), S_OK);
        EXPECT_EQ(Feed().row, steps[i].row) << i;
        EXPECT_EQ(Feed().shown, steps[i].shown) << i;
        EXPECT_TRUE(text.IsFeeding()) << i;
        if (i == 2) {
            // Measured while exactly one character is visible, and used as the unit for the later
            // counts.
            perChar = DrawnVertices();
            ASSERT_GT(perChar, 0u);
        } else if (i == 3) {
            EXPECT_EQ(DrawnVertices(), 2 * perChar); // the current row with its two characters
        }
    }
    // Showing the last character does not end the feed; one more step does. Five characters
    // therefore take 2 + 5 + 1 = 8 updates.
    ASSERT_EQ(text.Update(50), S_OK);
    EXPECT_FALSE(text.IsFeeding());
    EXPECT_EQ(text.GetFeedState(), CAdvText::FEED_COMPLETE);
    EXPECT_EQ(Feed().row, 1u);
    EXPECT_EQ(Feed().shown, 2u);
    EXPECT_NE(text.GetFlags() & CAdvText::FLAG_FEED_COMPLETED, 0u);
    EXPECT_EQ(DrawnVertices(), 2 * perChar);
}

TEST_F(AdvTextTest, OneLongUpdateStepsSeveralTimesAndCarriesTheRest) {
    ASSERT_EQ(Init(), S_OK);
    ASSERT_EQ(Set(Lines({"ABC", "DE"}), 2, 50), S_OK);
    // Time during the start delay is not kept.
    ASSERT_EQ(text.Update(400), S_OK);
    ASSERT_EQ(text.Update(400), S_OK);
    // Two updates of 400 ms have used up the delay and shown nothing, although each would have
    // been long enough for the whole text.
    EXPECT_EQ(Feed().shown, 0u);
    // The 175 ms hold three steps of 50, which show A, B and C, and leave 25 ms over.
    ASSERT_EQ(text.Update(175), S_OK);
    EXPECT_EQ(Feed().row, 0u);
    EXPECT_EQ(Feed().shown, 3u);
    EXPECT_EQ(text.GetCarriedTime(), 25u);
    // The carried 25 ms and the new 25 ms make one full step, which moves on to D and leaves
    // nothing.
    ASSERT_EQ(text.Update(25), S_OK);
    EXPECT_EQ(Feed().row, 1u);
    EXPECT_EQ(Feed().shown, 1u);
    EXPECT_EQ(text.GetCarriedTime(), 0u);
}

TEST_F(AdvTextTest, NoTimePerCharacterShowsEverythingAtOnce) {
    ASSERT_EQ(Init(), S_OK);
    ASSERT_EQ(Set(Lines({"ABC", "DE"}), 2, 0), S_OK);
    // With 0 ms a character the feed is over inside SetText, without a call to Update.
    EXPECT_FALSE(text.IsFeeding());
    EXPECT_EQ(Feed().row, 2u); // past the last row: every row drawn whole
    EXPECT_EQ(Feed().shown, 2u);
    EXPECT_NE(text.GetFlags() & CAdvText::FLAG_FEED_COMPLETED, 0u);
    const DWORD all = DrawnVertices();
    EXPECT_GT(all, 0u);

    // Completing a feed that is not running answers S_FALSE and leaves it as it was.
    EXPECT_EQ(text.CompleteFeed(), S_FALSE);
    EXPECT_EQ(Feed().row, 2u);
    EXPECT_EQ(Feed().shown, 2u);
    EXPECT_EQ(text.GetFeedState(), CAdvText::FEED_COMPLETE);
}

TEST_F(AdvTextTest, FeedModesAtOnceAndAllRows) {
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(text.CompleteFeed(), S_FALSE); // idle
    EXPECT_EQ(text.GetFeedState(), CAdvText::FEED_IDLE);

    ASSERT_EQ(text.SetFeedMode(CAdvText::FEED_AT_ONCE), S_OK);
    ASSERT_EQ(Set(Lines({"ABC", "DE"}), 2, 50), S_OK);
    EXPECT_TRUE(text.IsFeeding());
    // In this mode a single update of 1 ms completes the text, without waiting for the two updates
    // of the start delay.
    ASSERT_EQ(text.Update(1), S_OK);
    EXPECT_FALSE(text.IsFeeding());
    // The position rests on the last row with its two characters, unlike a text set with no time
    // per character, which ends past the last row.
    EXPECT_EQ(Feed().row, 1u);
    EXPECT_EQ(Feed().shown, 2u);

    // All rows together: each step shows one more character in every row.
    text.Clear();
    ASSERT_EQ(text.SetFeedMode(CAdvText::FEED_ALL_ROWS), S_OK);
    ASSERT_EQ(Set(Lines({"ABC", "DE"}), 2, 50), S_OK);
    // The delay counts calls, so two updates of 0 ms are enough to use it up.
    ASSERT_EQ(text.Update(0), S_OK);
    ASSERT_EQ(text.Update(0), S_OK);
    ASSERT_EQ(text.Update(50), S_OK);
    EXPECT_EQ(Feed().shown, 1u);
    const DWORD oneRow = DrawnVertices(); // the last row drawn: one character
    // Two steps at once raise the shared count from 1 to 3. The shorter row stops at its two
    // characters, and the feed goes on although every character is now visible.
    ASSERT_EQ(text.Update(100), S_OK);
    EXPECT_EQ(Feed().shown, 3u);
    EXPECT_TRUE(text.IsFeeding());
    EXPECT_EQ(DrawnVertices(), 2 * oneRow); // row 1 has only two
    // As in the row-by-row feed, one further step is needed to finish.
    ASSERT_EQ(text.Update(50), S_OK);
    EXPECT_FALSE(text.IsFeeding());
    EXPECT_EQ(Feed().shown, CAdvText::kAllChars);

    // Completing by hand in mode 2 shows all of every row.
    text.Clear();
    ASSERT_EQ(Set(Lines({"ABC"}), 1, 50), S_OK);
    // No update has run yet, so completing by hand also skips the start delay. The mode set
    // earlier is still in force after Clear.
    EXPECT_EQ(text.CompleteFeed(), S_OK);
    EXPECT_EQ(Feed().shown, CAdvText::kAllChars);
}

TEST_F(AdvTextTest, OpacityIsClampedAndLimitsTheVertexAlpha) {
    ASSERT_EQ(Init(), S_OK);
    EXPECT_EQ(text.GetOpacity(), 256u);
    // Values outside 0 to 256 are clamped and still answer S_OK: 300 becomes 256 and -5 becomes 0.
    EXPECT_EQ(text.SetOpacity(300), S_OK);
    EXPECT_EQ(text.GetOpacity(), 256u);
    ASSERT_EQ(Set(Lines({"AB"}), 1, 0), S_OK);
    ASSERT_GT(DrawnVertices(), 0u);
    const CTextFieldCharRender& render = text.GetTextField()->GetRender();
    for (DWORD i = 0; i < render.GetVertexCount(); ++i) {
        // Full opacity is 256, or 0x100, which does not fit the alpha byte. It has to be limited
        // to 0xFF, since its low byte alone would be 0 and make the text invisible.
        EXPECT_EQ(render.Vertices()[i].diffuse >> 24, 0xFFu) << i;
    }
    EXPECT_EQ(text.SetOpacity(-5), S_OK);
    EXPECT_EQ(text.GetOpacity(), 0u);
}

TEST_F(AdvTextTest, ASecondTextContinuesAfterTheFirst) {
    ASSERT_EQ(Init(), S_OK);
    ASSERT_EQ(Set(Lines({"AB"}), 1, 50), S_OK);
    // Two updates pass in the delay and two show A and B. The feed is not yet complete when the
    // second text arrives.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(text.Update(50), S_OK);
    }
    EXPECT_EQ(Feed().shown, 2u);

    // The same line grown by C, then a new line; the font entry before the start (A) is not
    // applied again, the one at C is.
    CTextFontInfoBuffer fonts;
    // The first entry covers column 0, the A already laid out; the second covers column 2, the new
    // C.
    STextFontInfo red{kFontFaceUnchanged, 0, 0, 1, kFontSizeUnchanged, 0x0000FF,
                      kFontColorUnchanged};
    STextFontInfo byDefault{kFontFaceUnchanged, 0, 2, 1, kFontSizeUnchanged, kFontColorDefault,
                            kFontColorUnchanged};
    ASSERT_EQ(fonts.Add(&red), S_OK);
    ASSERT_EQ(fonts.Add(&byDefault), S_OK);
    const std::string second = Lines({"ABC", "DE"});
    ASSERT_EQ(
        text.SetText(0, 2, Bytes(second), 0, 2, 50, &fonts, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    CTextField* field = text.GetTextField();
    ASSERT_EQ(field->GetCharCount(), 6u);
    EXPECT_EQ(field->GetChar(2)->GetCode(), u'C');
    EXPECT_EQ(Face(0), 0xFFFFFFu);
    // The default colour code gives C the 0xE0E0E0 face, while A keeps the 0xFFFFFF it was laid
    // out with.
    EXPECT_EQ(Face(2), 0xE0E0E0u);
    // The count runs on over both texts: AB, then C with the line feed, then DE.
    EXPECT_EQ(text.GetAppendedCount(), 2u + 2u + 2u);
    // The feed goes on from the second character of row 0.
    EXPECT_EQ(Feed().shown, 2u);
    EXPECT_TRUE(text.IsFeeding());
    // Three updates show only one more character, because the start delay of two updates applies
    // again to the second text.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(text.Update(50), S_OK);
    }
    EXPECT_EQ(Feed().shown, 3u);

    // A start line equal to the line count appends nothing.
    ASSERT_EQ(
        text.SetText(0, 2, Bytes(second), 2, 0, 50, nullptr, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    // Nothing was added to the six characters, and both rows remain.
    EXPECT_EQ(field->GetCharCount(), 6u);
    EXPECT_EQ(text.GetRowCount(), 2u);
}

// A control sequence (0x01 and its two bytes) converts to three characters, which is how the
// info buffers count columns: text appended after one starts at the converted column, so the
// entry of a character shown before is not applied again and the new character's entry is.
TEST_F(AdvTextTest, AnAppendAfterAControlSequenceStartsAtTheConvertedColumn) {
    ASSERT_EQ(Init(), S_OK);
    ASSERT_EQ(Set(Lines({"\x01XYA"}), 1, 0), S_OK);
    CTextField* field = text.GetTextField();
    // This count is the index the next character will get, so the A shown now is at before - 1.
    const DWORD before = field->GetCharCount();
    ASSERT_EQ(Face(before - 1), 0xFFFFFFu);

    CTextFontInfoBuffer fonts;
    // The control sequence takes columns 0 to 2, which puts A in column 3 and B in column 4.
    STextFontInfo onA{kFontFaceUnchanged, 0, 3, 1, kFontSizeUnchanged, 0x0000FF,
                      kFontColorUnchanged};
    STextFontInfo onB{kFontFaceUnchanged, 0, 4, 1, kFontSizeUnchanged, 0x00FF00,
                      kFontColorUnchanged};
    ASSERT_EQ(fonts.Add(&onA), S_OK);
    ASSERT_EQ(fonts.Add(&onB), S_OK);
    // The start character 4 is the converted column of B. Counted this way, the entry for column 3
    // lies before the start and is left out.
    ASSERT_EQ(text.SetText(0, 1, Bytes(Lines({"\x01XYAB"})), 0, 4, 0, &fonts, nullptr, nullptr,
                           nullptr, nullptr),
              S_OK);
    ASSERT_EQ(field->GetCharCount(), before + 1);
    EXPECT_EQ(field->GetChar(before)->GetCode(), u'B');
    EXPECT_EQ(Face(before - 1), 0xFFFFFFu); // A keeps its look
    EXPECT_EQ(Face(before), 0x00FF00u);
}

TEST_F(AdvTextTest, StartOutOfRangeIsReported) {
    LogLines log;
    ASSERT_EQ(Init(), S_OK);
    const std::string lines = Lines({"ABC", "DE"});
    EXPECT_EQ(Set(lines, 2, 50, 3, 0), E_INVALIDARG);
    EXPECT_EQ(log.Count(u"追加オフセットが範囲外です。\n:line=2, offset=3"), 1u);
    // The start character 3 is past the end of DE, which has two characters. This answers E_FAIL,
    // whereas a bad start line answers E_INVALIDARG.
    EXPECT_EQ(Set(lines, 2, 50, 1, 3), E_FAIL);
    EXPECT_EQ(log.Count(u"追加オフセットが範囲外です。\n:char=2, offset=3"), 1u);
    // Both refusals came before any character was appended.
    EXPECT_EQ(text.GetTextField()->GetCharCount(), 0u);
    EXPECT_EQ(Set(lines, 2, 50, 1, 2), S_OK); // the whole line skipped: an empty line
}

// A glyph the rasteriser cannot make fails the text instead of leaving it missing.
TEST_F(AdvTextTest, AFailedAppendFailsTheText) {
    LogLines log;
    ASSERT_EQ(Init(), S_OK);
    // The skin asks for a size of 5000 so that making the glyph fails.
    skin.block.size = 5000;
    skin.style.quality = 5;
    EXPECT_EQ(Set(Lines({"\x82\xa0"}), 1, 50), E_FAIL);
    EXPECT_GT(log.Errors(), 0u);
    // A text that failed leaves no feed running.
    EXPECT_FALSE(text.IsFeeding());
}

TEST_F(AdvTextTest, RubyAndPlainStyleFromTheSkin) {
    ASSERT_EQ(Init(), S_OK);
    CTextRubyInfoBuffer ruby;
    const STextRubyInfo entry{1, 0, 0, 2, 0, 2, "\x82\xa0"};
    ASSERT_EQ(ruby.Add(&entry), S_OK);
    skin.block.align = TEXT_ALIGN_ROW_CENTER;
    ASSERT_EQ(text.SetText(0, 1, Bytes(Lines({"\x8a\xbf\x8e\x9a"})), 0, 0, 0, nullptr, &ruby,
                           nullptr, nullptr, nullptr),
              S_OK);
    CTextField* field = text.GetTextField();
    ASSERT_EQ(field->GetRubyCharCount(), 1u);
    EXPECT_EQ(field->GetRubyChar(0)->GetStyle().fixedHeight, 12);
    // The skin's row group replaces the default one.
    EXPECT_EQ(field->GetChar(0)->align,
              (TEXT_ALIGN_DEFAULT & ~TEXT_ALIGN_ROW_MASK) | TEXT_ALIGN_ROW_CENTER);
    EXPECT_EQ(field->GetChar(0)->size, 24);

    STextCharStyle style;
    ASSERT_TRUE(field->GetChar(0)->GetStyle(&style));
    EXPECT_NE(style.effectFlags & CHAR_EFFECT_SHADOW, 0u);
    EXPECT_FALSE(text.IsPlainStyleApplied());
    text.SetPlainStyle(true);
    // Setting the plain style only records the wish; the characters change when Relayout runs.
    EXPECT_FALSE(text.IsPlainStyleApplied()); // only at the next layout
    ASSERT_EQ(text.Relayout(true), S_OK);
    EXPECT_TRUE(text.IsPlainStyleApplied());
    ASSERT_TRUE(field->GetChar(1)->GetStyle(&style));
    EXPECT_EQ(style.effectFlags & CAdvText::kPlainEffectMask, 0u);
    EXPECT_EQ(style.quality, 0);
    EXPECT_NE(style.effectFlags & CHAR_EFFECT_SHADOW_EDGE, 0u); // the rest stays
    text.SetPlainStyle(false);
    // The new quality reaches the characters at the next layout, which shows that Relayout asks
    // the style procedure again.
    skin.style.quality = 3;
    ASSERT_EQ(text.Relayout(false), S_OK);
    EXPECT_FALSE(text.IsPlainStyleApplied());
    ASSERT_TRUE(field->GetChar(1)->GetStyle(&style));
    EXPECT_NE(style.effectFlags & CHAR_EFFECT_EDGE, 0u);
    EXPECT_EQ(style.quality, 3);
}

TEST_F(AdvTextTest, PositionAndLastCharacter) {
    ASSERT_EQ(Init(), S_OK);
    ASSERT_EQ(text.SetPosition(30, 40), S_OK);
    ASSERT_EQ(Set(Lines({"ABC", "DE"}), 2, 0), S_OK);
    EXPECT_EQ(text.GetTextField()->GetX(), 30);
    RECT last{};
    ASSERT_EQ(text.GetLastCharRect(&last), S_OK);
    // Characters are 12 wide, so in the second row D spans x 30 to 42 and E, the last one, 42 to
    // 54.
    EXPECT_EQ(last.left, 30 + 12);
    EXPECT_EQ(last.right, 30 + 24);
    // The second row starts below the first, which is at least the 24 of the character size high.
    EXPECT_GT(last.top, 40 + 24);
    RECT all{};
    ASSERT_EQ(text.GetTextRect(&all), S_OK);
    EXPECT_GE(all.left, 30);
    EXPECT_GE(all.bottom, last.bottom - 1);
    // A new position is taken at the next layout.
    ASSERT_EQ(text.SetPosition(100, 40), S_OK);
    EXPECT_EQ(text.GetTextField()->GetX(), 30);
    ASSERT_EQ(text.Relayout(false), S_OK);
    EXPECT_EQ(text.GetTextField()->GetX(), 100);
}

TEST_F(AdvTextTest, CharacterEffects) {
    LogLines log;
    ASSERT_EQ(Init(), S_OK);
    ASSERT_EQ(Set(Lines({"AB"}), 1, 0), S_OK);
    CTextField* field = text.GetTextField();
    for (DWORD kind = 1; kind <= 3; ++kind) {
        ASSERT_EQ(text.SetCharEffect(kind), S_OK);
        // The unit is fetched from the character again for each kind, since a pointer kept from an
        // earlier effect need not outlive it.
        auto* unit =
            dynamic_cast<CTextFieldCharaEffectUnit_Vibration*>(field->GetChar(0)->effect.get());
        ASSERT_NE(unit, nullptr) << kind;
        // For kinds 1 to 3 the kind is also the largest horizontal shift, in either direction.
        EXPECT_LE(std::abs(unit->GetNextTargetX()), static_cast<INT32>(kind));
    }
    const float scales[] = {1.3f, 1.6f, 2.0f};
    for (DWORD kind = 4; kind <= 6; ++kind) {
        ASSERT_EQ(text.SetCharEffect(kind), S_OK);
        auto* unit = dynamic_cast<CTextFieldCharaEffectUnit_Pump*>(field->GetChar(1)->effect.get());
        ASSERT_NE(unit, nullptr) << kind;
        // Kinds 4 to 6 pick their scale by kind - 4: kind 4 gives 1.3 and kind 6 gives 2.0.
        EXPECT_FLOAT_EQ(unit->GetScaleX(), scales[kind - 4]);
    }
    CTextFieldCharaEffect* kept = field->GetCharEffect();
    EXPECT_EQ(text.SetCharEffect(7), E_INVALIDARG);
    // An unknown kind leaves the effect in use as it was, down to the same object.
    EXPECT_EQ(field->GetCharEffect(), kept);
    EXPECT_EQ(CAdvText::CreateCharEffect(0), nullptr);
    // Kind 0 has no effect object; setting it removes the effect from the field and from its
    // characters.
    ASSERT_EQ(text.SetCharEffect(0), S_OK);
    EXPECT_EQ(field->GetCharEffect(), nullptr);
    EXPECT_EQ(field->GetChar(0)->effect, nullptr);
}

// The window's fade drives both texts through the window-text interface.
TEST_F(AdvTextTest, TheWindowFadeSetsOpacity) {
    // Neither text is initialized in this test: opacity can be set without a layout.
    CAdvText name;
    AdvWindow::CWindowRender renders[3];
    // The fade lasts 200 ms and holds pointers to the renders and texts, which are declared before
    // it and so outlive it.
    SAdvWindowFadeSetup setup{1, 200, &renders[0], &renders[1], &renders[2], &text, &name};
    CAdvWindowMotion_Fade fade;
    ASSERT_EQ(fade.Setup(&setup), S_OK);
    // Setup alone already brings the opacity to 0, before any time has passed.
    EXPECT_EQ(text.GetOpacity(), 0u);
    ASSERT_EQ(fade.Update(100), S_OK);
    // After 100 of 200 ms the opacity is 256 * 100 / 200 = 128; the second 100 ms complete it at
    // 256.
    EXPECT_EQ(name.GetOpacity(), 128u);
    ASSERT_EQ(fade.Update(100), S_OK);
    EXPECT_EQ(text.GetOpacity(), 256u);
}

} // namespace
