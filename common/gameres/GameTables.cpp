/*
 * Holds the constant tables of speakers, picture-name prefixes and input actions, and answers
 * lookups in them by index or by linear search. A speaker's number is its row in g_SpeakerTable,
 * and the searches by name and by picture name give such a number for the getters. They report a
 * miss differently: -1 for a name, kSpeakerNone for a picture. Input actions are found by their
 * pair of bit words through one shared helper. The tables are const, so no set-up call is needed.
 */
#include "common/gameres/GameTables.h"

#include "lib/app/Logger.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Text.h"

namespace {

// A macro rather than a function, so that SRCLOC is expanded in the getter that uses it.
#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Only the terminator, so an empty list; FindSpeakerByName treats it like a null altNames.
const WCHAR* const kNoAltNames[] = {nullptr};

} // namespace

// Row order is the speaker numbering, and g_ImagePrefixTable stores these numbers, so moving or
// inserting a row means renumbering there. Too few rows for kSpeakerCount would still compile and
// leave zeroed rows with a null name.
const SSpeakerInfo g_SpeakerTable[kSpeakerCount] = {
    {u"その他女性", 1, 1, 0xF0F0FF, kNoAltNames}, {u"その他男性", 1, 1, 0xFFEFEE, kNoAltNames},
    {u"未分類", 0, 0, 0xEEEEEE, kNoAltNames},     {u"Haldor", 1, 1, 0xE9DAD8, nullptr},
    {u"Amelune", 1, 1, 0xF9E0FF, nullptr},        {u"Zui", 1, 1, 0xC2F4FF, nullptr},
    {u"Pelisa", 1, 1, 0xFFE7CE, nullptr},         {u"Ossane", 1, 1, 0xFFCEDE, nullptr},
    {u"Tamsel", 1, 1, 0xF0F0FF, nullptr},         {u"Borund", 1, 1, 0xFFEFEE, nullptr},
    {u"Lirel", 1, 1, 0xF0F0FF, nullptr},          {u"Grevane", 1, 1, 0xFFEFEE, nullptr},
};

// In each of the three groups, picture number n belongs to speaker n + 2: "bu003_", "FR003_" and
// "FL003_" all give 5. Speakers 0 to 2 have no prefix.
const SImagePrefix g_ImagePrefixTable[kImagePrefixCount] = {
    {u"bu001_", 3},  {u"bu002_", 4},  {u"bu003_", 5},  {u"bu004_", 6},  {u"bu005_", 7},
    {u"bu006_", 8},  {u"bu007_", 9},  {u"bu008_", 10}, {u"bu009_", 11}, {u"FR001_", 3},
    {u"FR002_", 4},  {u"FR003_", 5},  {u"FR004_", 6},  {u"FR005_", 7},  {u"FR006_", 8},
    {u"FR007_", 9},  {u"FR008_", 10}, {u"FR009_", 11}, {u"FL001_", 3},  {u"FL002_", 4},
    {u"FL003_", 5},  {u"FL004_", 6},  {u"FL005_", 7},  {u"FL006_", 8},  {u"FL007_", 9},
    {u"FL008_", 10}, {u"FL009_", 11},
};

// One bit per row, except the last, whose two zero words stand for no action. The rows are not
// sorted by bit, so a row cannot be computed from its bit.
const SInputActionInfo g_InputActionTable[kInputActionCount] = {
    {0x1, 0, u"左クリック", u""},
    {0x2, 0, u"右クリック", u""},
    {0x4, 0, u"中クリック", u""},
    {0x8, 0, u"選択/移動 ↑", u"上方向に移動/上の項目を選択します。"},
    {0x10, 0, u"選択/移動 ↓", u"下方向に移動/下の項目を選択します。"},
    {0x20, 0, u"選択/移動 ←", u"左方向に移動/左の項目を選択します。"},
    {0x40, 0, u"選択/移動 →", u"右方向に移動/右の項目を選択します。"},
    {0x80, 0, u"決定", u"決定します。"},
    {0x100, 0, u"キャンセル", u"キャンセルします。"},
    {0x200, 0, u"メニュー", u"メニューを表示します。"},
    {0x400, 0, u"前切替", u"スクロール↑/前のページに切り替え。"},
    {0x800, 0, u"次切替", u"スクロール↓/次のページに切り替え。"},
    {0x1000, 0, u"早送り", u"押している間、テキストを早送りします。"},
    {0x2000, 0, u"スキップモード", u"スキップモードの ON/OFF をします。"},
    {0x4000, 0, u"オートモード", u"オートモードの ON/OFF をします。"},
    {0x8000, 0, u"バックログ", u"バックログを表示します。"},
    {0x10000, 0, u"ウインドウの表示/消去", u"ウインドウ類の表示/消去を行います。"},
    {0x80000, 0, u"設定", u"設定ダイアログを表示します。"},
    {0x100000, 0, u"セーブ", u"セーブ画面を表示します。"},
    {0x200000, 0, u"ロード", u"ロード画面を表示します。"},
    {0x1000000, 0, u"並行移動",
     u"ダンジョンでの左右方向入力が、押している間は回転から並行移動になります。"},
    {0x2000000, 0, u"ダッシュ",
     u"ダンジョンでの前後方向入力が、押している間は障害物に当たる一歩前まで移動します。"},
    {0x10000000, 0, u"マップ切替", u"ダンジョンでのマップの標準／全画面の切替をします。"},
    {0x400000, 0, u"クイックセーブ", u"クイックセーブを行います。"},
    {0x800000, 0, u"クイックロード", u"クイックロードを行います。"},
    {0, 0, u"なし", u""},
};

namespace {

// Both words must match exactly: 0x1 and 0x2 each have a row, but the combination 0x3 gives null.
// Two zero words find the last row.
const SInputActionInfo* FindInputAction(DWORD bitLow, DWORD bitHigh) {
    for (const SInputActionInfo& action : g_InputActionTable) {
        if (action.bitLow == bitLow && action.bitHigh == bitHigh) {
            return &action;
        }
    }
    return nullptr;
}

} // namespace

// Not logged out of range, unlike the other getters, so the kSpeakerNone of a failed picture
// search can be passed straight in.
const WCHAR* GetSpeakerName(DWORD index) {
    return index < kSpeakerCount ? g_SpeakerTable[index].name : u"unknown";
}

DWORD GetSpeakerColor(DWORD index) {
    if (index >= kSpeakerCount) {
        LOG_ERROR();
        return 0xFFFFFF;
    }
    return g_SpeakerTable[index].color;
}

bool IsSpeakerListed(DWORD index) {
    if (index >= kSpeakerCount) {
        LOG_ERROR();
        return false;
    }
    return g_SpeakerTable[index].listed != 0;
}

bool HasSpeakerVolume(DWORD index) {
    if (index >= kSpeakerCount) {
        LOG_ERROR();
        return false;
    }
    return g_SpeakerTable[index].ownVolume != 0;
}

INT32 FindSpeakerByName(const WCHAR* name) {
    if (name == nullptr) {
        return -1;
    }
    for (DWORD i = 0; i < kSpeakerCount; ++i) {
        const SSpeakerInfo& speaker = g_SpeakerTable[i];
        if (mirabu::WStrCompare(speaker.name, name) == 0) {
            return static_cast<INT32>(i);
        }
        // Alternatives are tried before the next row's main name, so an earlier row's alternative
        // wins over a later row's name.
        for (const WCHAR* const* alt = speaker.altNames; alt != nullptr && *alt != nullptr; ++alt) {
            if (mirabu::WStrCompare(*alt, name) == 0) {
                return static_cast<INT32>(i);
            }
        }
    }
    return -1;
}

DWORD FindSpeakerByImageName(const WCHAR* fileName) {
    if (fileName == nullptr) {
        return kSpeakerNone;
    }
    const int nameLength = static_cast<int>(mirabu::WStrLen(fileName));
    for (const SImagePrefix& entry : g_ImagePrefixTable) {
        const int prefixLength = static_cast<int>(mirabu::WStrLen(entry.prefix));
        // Capped so the comparison never reads past a short name. The prefix keeps its full
        // length, so "bu0" does not match "bu001_", while "BU003_a" is compared as "BU003_" and
        // gives speaker 5.
        const int compared = nameLength < prefixLength ? nameLength : prefixLength;
        if (CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, fileName, compared, entry.prefix,
                           prefixLength) == CSTR_EQUAL) {
            return entry.speaker;
        }
    }
    return kSpeakerNone;
}

const WCHAR* GetInputActionName(DWORD bitLow, DWORD bitHigh) {
    const SInputActionInfo* action = FindInputAction(bitLow, bitHigh);
    return action != nullptr ? action->name : u"unknown";
}

const WCHAR* GetInputActionHelp(DWORD bitLow, DWORD bitHigh) {
    const SInputActionInfo* action = FindInputAction(bitLow, bitHigh);
    return action != nullptr ? action->help : u"unknown";
}
