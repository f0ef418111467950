/*
 * Runs short scripts of formatting commands and reads what they leave on the current page: ruby
 * and font entries, speaker, voices and the scene's font settings. Each test starts its script,
 * runs a fixed number of frames and then checks the page, so the yields in a script decide which
 * commands a check can see. Refused values are checked through the captured log as well.
 */
#include <gtest/gtest.h>

#include "common/savecontrol/LocalSceneParam.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using advscripttest::AdvScriptTest;
using advscripttest::kIdle;
using advscripttest::Var;

TEST_F(AdvScriptTest, FormatCommandsFillThePageFromWhereItsTextEnds) {
    Start(std::string(R"(
start:
    ruby_add 1, 3, 2, 7, "ab", 5
    ruby_add 2, 3, 1, 0, "c", 6
    ruby_add 0, 1, 1, 0, "x", 1
    font_base 6, 0xFF000007, 0xFF000001
    font_face 1
    font_range 1, 2, 3, 0xFFFE, 0xFF000001, 0xFF000000
    char_effect 3
    char_effect 7
)") + kIdle);
    testsupport::CCapturedLog log;
    // The end of the text must be set before the first frame, since the commands turn their line
    // and column into page positions from it.
    Page().m_TextEnd = {2, 5, 0};
    Frames(3);

    // Line 1 continues the page's last line; later lines count columns from their start.
    const CTextRubyInfoBuffer& ruby = Page().m_Ruby[0];
    ASSERT_EQ(ruby.GetCount(), 2u);
    const STextRubyInfo& a = ruby.GetItem(0).entry;
    EXPECT_EQ(std::make_tuple(a.groupId, a.line, a.column, a.count, a.flags),
              std::make_tuple(5u, WORD(2), WORD(7), WORD(2), WORD(3)));
    EXPECT_TRUE(ruby.GetItem(0).closed);
    const STextRubyInfo& b = ruby.GetItem(1).entry;
    EXPECT_EQ(std::make_tuple(b.groupId, b.line, b.column, b.count),
              std::make_tuple(6u, WORD(3), WORD(2), WORD(1)));
    EXPECT_TRUE(log.Contains(u"開始行の範囲は 1 ～ 30000 の間にしてください。"));

    // An invalid colour is reported; the size and the sub colour are still stored.
    const CLocalSceneParam* record = m_Adventure->sceneParam->GetMainRecord();
    EXPECT_EQ(record->GetFontSize(), 200u);
    EXPECT_EQ(record->GetFontSubColour(), 0x99373Eu);
    EXPECT_EQ(record->GetFontSubColour2(), 0x99373Eu);
    EXPECT_TRUE(log.Contains(u"フォントカラーの指定が不正です。"));
    EXPECT_EQ(Page().m_SkinValue, -1);
    EXPECT_TRUE(log.Contains(u"フォントフェイスＩＤが不正です。"));

    ASSERT_EQ(Page().m_Fonts[0].GetCount(), 1u);
    const STextFontInfo& f = Page().m_Fonts[0].GetItem(0).entry;
    EXPECT_EQ(std::make_tuple(f.faceId, f.line, f.column, f.count, f.sizeCode, f.colorCode,
                              f.shadowColorCode),
              std::make_tuple(kFontFaceUnchanged, WORD(2), WORD(6), WORD(3), kFontSizeBase,
                              kFontColorBase, kFontColorUnchanged));

    // Kind 7 would fail the next text: reported at the command, the old kind kept.
    EXPECT_EQ(Page().m_CharEffect, 3u);
    EXPECT_TRUE(log.Contains(u"7 は無効な文字エフェクト番号です。"));
    EXPECT_FALSE(HasExitError());
}

TEST_F(AdvScriptTest, DeletingRubyLeavesAClosedRemovalEntry) {
    Start(std::string(R"(
start:
    ruby_add 1, 1, 1, 0, "a", 3
    ruby_add 1, 2, 1, 0, "b", 4
    ruby_delete 3
    yield
    ruby_delete 0
)") + kIdle);
    Frames(1);
    // The reference follows the live buffer, so the checks after the second frame see the later
    // deletion. Deleting group 3 drops its entry and appends one with count 0, hence the order 4,
    // 3.
    const CTextRubyInfoBuffer& ruby = Page().m_Ruby[0];
    ASSERT_EQ(ruby.GetCount(), 2u);
    EXPECT_EQ(ruby.GetItem(0).entry.groupId, 4u);
    EXPECT_EQ(ruby.GetItem(1).entry.groupId, 3u);
    EXPECT_EQ(ruby.GetItem(1).entry.count, 0u);
    Frames(1);
    // Group 0 stands for all groups: both earlier entries go and a single removal entry stays.
    ASSERT_EQ(ruby.GetCount(), 1u);
    EXPECT_EQ(ruby.GetItem(0).entry.groupId, 0u);
    EXPECT_EQ(ruby.GetItem(0).entry.count, 0u);
    EXPECT_TRUE(ruby.GetItem(0).closed);
}

} // namespace

namespace {

TEST_F(AdvScriptTest, SpeakerVoiceAndEmptyCommandsOnThePage) {
    std::string source = R"(
start:
    text_speaker 5
    text_ignored2 1, 2
    text_ignored1 3
    text_nop
    text_newline
    text_break 0, 4
    yield
    text_speaker -3
)";
    // Thirteen voices: the page keeps twelve.
    for (int i = 1; i <= 13; ++i) {
        source += "    text_voice[value=" + std::to_string(100000 + i) + "]\n";
    }
    Start(source + kIdle);
    testsupport::CCapturedLog log;
    Frames(1);
    EXPECT_EQ(Page().m_ColorKey, 5);
    EXPECT_EQ(Page().m_Text.GetRecordCount(), 0u);
    EXPECT_EQ(Page().m_Ruby[0].GetCount(), 0u);
    EXPECT_TRUE(log.Contains(u"自動改行が有効になっているので何もせず通過します。"));
    Frames(1);
    // A negative speaker such as -3 is stored as -1.
    EXPECT_EQ(Page().m_ColorKey, -1);
    ASSERT_EQ(Page().m_VoiceCount, kTextInfoMaxVoices);
    // Index 11 holds the twelfth voice, so the thirteenth is the one refused.
    EXPECT_EQ(Page().m_VoiceIds[11], 100012u);
    EXPECT_TRUE(log.Contains(u"これ以上音声を追加することはできません。"));
    EXPECT_FALSE(HasExitError());
}

} // namespace
