/*
 * Pins down the lookups in the speaker and input action tables: by number, by name, by image name
 * and by action bits. Each test walks a list of cases that mixes real rows with near misses,
 * because callers depend on the exact answer for something not found, such as "unknown", -1 or 12.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/gameres/GameTables.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

namespace {

// Makes a null pointer comparable and printable, as a std::u16string can't be built from one.
std::u16string S(const WCHAR* text) {
    return text != nullptr ? text : u"(null)";
}

TEST(SpeakerTableTest, NamesColoursAndFlags) {
    struct Case {
        DWORD index;
        const WCHAR* name;
        DWORD color;
        bool listed;
        bool volume;
    };
    const Case cases[] = {
        {0, u"その他女性", 0xF0F0FF, true, true}, {2, u"未分類", 0xEEEEEE, false, false},
        {5, u"Zui", 0xC2F4FF, true, true},        {11, u"Grevane", 0xFFEFEE, true, true},
        {12, u"unknown", 0xFFFFFF, false, false}, {1000, u"unknown", 0xFFFFFF, false, false},
    };
    for (const Case& c : cases) {
        // Numbers past the table are logged as the caller's error.
        std::optional<testsupport::CExpectedErrors> pastTheTable;
        if (c.index >= 12) {
            // Built before the first lookup and destroyed at the end of the loop pass, so errors
            // are expected only for this case.
            pastTheTable.emplace();
        }
        EXPECT_EQ(S(GetSpeakerName(c.index)), c.name) << c.index;
        EXPECT_EQ(GetSpeakerColor(c.index), c.color) << c.index;
        EXPECT_EQ(IsSpeakerListed(c.index), c.listed) << c.index;
        EXPECT_EQ(HasSpeakerVolume(c.index), c.volume) << c.index;
    }
}

TEST(SpeakerTableTest, FindByName) {
    // The match is exact, including case. "unknown" is what GetSpeakerName answers past the table,
    // but it is no speaker's name.
    const std::pair<const WCHAR*, INT32> cases[] = {
        {u"未分類", 2},   {u"Haldor", 3}, {u"Grevane", 11}, {u"haldor", -1},
        {u"unknown", -1}, {u"", -1},      {nullptr, -1},
    };
    for (const auto& [name, index] : cases) {
        EXPECT_EQ(FindSpeakerByName(name), index) << mirabu::Utf16ToUtf8(S(name));
    }
}

TEST(SpeakerTableTest, FindByImageName) {
    // In the rows that match, the speaker is the number plus 2: bu001 gives 3 and fr009 gives 11.
    // Capital letters work too, but the underscore after the digits is required. Failures give 12,
    // one past the last speaker.
    const std::pair<const WCHAR*, DWORD> cases[] = {
        {u"bu001_smile.png", 3}, {u"BU003_A", 5},  {u"fr009_x", 11},
        {u"FL005_", 7},          {u"bu00x_a", 12}, {u"bu003", 12},
        {u"bu010_a", 12},        {u"", 12},        {nullptr, 12},
    };
    for (const auto& [name, speaker] : cases) {
        EXPECT_EQ(FindSpeakerByImageName(name), speaker) << mirabu::Utf16ToUtf8(S(name));
    }
}

TEST(InputActionTableTest, NamesAndHelp) {
    struct Case {
        DWORD low;
        DWORD high;
        const WCHAR* name;
        const WCHAR* help;
    };
    // Both halves must match: low bit 0x1 is a known action, but not with 1 in the high half.
    const Case cases[] = {
        {0x1, 0, u"左クリック", u""},
        {0x80, 0, u"決定", u"決定します。"},
        {0x10000000, 0, u"マップ切替", u"ダンジョンでのマップの標準／全画面の切替をします。"},
        {0x800000, 0, u"クイックロード", u"クイックロードを行います。"},
        {0, 0, u"なし", u""},
        {0x20000, 0, u"unknown", u"unknown"},
        {0x1, 1, u"unknown", u"unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(GetInputActionName(c.low, c.high)), c.name) << std::hex << c.low;
        EXPECT_EQ(S(GetInputActionHelp(c.low, c.high)), c.help) << std::hex << c.low;
    }
    // Each action bit has one row.
    for (DWORD i = 0; i < kInputActionCount; ++i) {
        for (DWORD j = i + 1; j < kInputActionCount; ++j) {
            EXPECT_NE(g_InputActionTable[i].bitLow, g_InputActionTable[j].bitLow);
        }
    }
}

} // namespace
