// The key assignment's rules, names and "KyAI" block, the analog thresholds' "AKSt" chunks, and
// both handed to the input layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveFile.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/KeyAssignInfo.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/InputPlus.h"
#include "lib/dx/360Controller.h"
#include "lib/dx/JoyStick.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "platform/window/WinUser.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/TemporaryAddress.h"
#include "tools/savetool/SaveTool.h"

namespace {

using testsupport::CTempFolder;

using KeySet = std::set<std::tuple<UINT64, int, int>>;

using testsupport::P;

// Checks the key assignment from its rules in memory to its saved bytes and on to the input layer.
// Plain tests fill a CKeyAssignInfo through AddEntry and read it back by its FindFirst and
// FindNext cursor. KeyBlockTest sends key sets and analog packs through a real file, so that
// single bytes can be changed and the reader's result codes compared. The last tests hand keys,
// mouse options and thresholds to BuildInputKeyMap and ApplyAnalogSettings and look at what the
// pads and the input object hold afterwards.
KeyCode Kb(BYTE vk, bool shift = false, bool ctrl = false, bool alt = false) {
    return KeyCode::Make(KEYCODE_DEVICE_KEYBOARD, vk, shift, ctrl, alt);
}

// Returns the name as UTF-8, to be compared with narrow literals. The function's own result goes
// out through named, because an unknown key gets a text as well: code 0x07 gives "[@07]" together
// with false.
std::string Name(const KeyCode& key, bool* named = nullptr) {
    WCHAR out[KEYCODE_NAME_LENGTH];
    const bool ok = GetKeyCodeName(out, &key);
    if (named != nullptr) {
        *named = ok;
    }
    return mirabu::Utf16ToUtf8(out);
}

// Round trips use one file in a temporary folder. Write and WritePack return the bytes the writer
// left there; Read and ReadPack first put the given bytes into the file and then read it from the
// start. All four share the path, so each call replaces what the one before it wrote, and a test
// keeps the returned string if it needs the bytes again.
class KeyBlockTest : public ::testing::Test {
protected:
    std::string Write(const CKeyAssignInfo& keys) {
        CRWFile file;
        EXPECT_EQ(file.Open(Path().c_str(), true, true, true), S_OK);
        EXPECT_EQ(keys.Write(file.GetHandle()), S_OK);
        // Closed before Bytes opens the same path, so that the whole content is there and the
        // first handle is not in the way.
        file.Close();
        return Bytes();
    }
    HRESULT Read(const std::string& bytes, CKeyAssignInfo* keys) {
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(Path(), bytes));
        CRWFile file;
        EXPECT_EQ(file.Open(Path().c_str(), true, false, false), S_OK);
        // The result is returned without a check, since the tests for damaged blocks expect a
        // failure here.
        return keys->Read(file.GetHandle());
    }
    std::string WritePack(const CAnalogKeySettingPack& pack) {
        CRWFile file;
        EXPECT_EQ(file.Open(Path().c_str(), true, true, true), S_OK);
        EXPECT_EQ(pack.WriteToHandle(file.GetHandle()), S_OK);
        file.Close();
        return Bytes();
    }
    HRESULT ReadPack(const std::string& bytes, CAnalogKeySettingPack* pack) {
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(Path(), bytes));
        CRWFile file;
        EXPECT_EQ(file.Open(Path().c_str(), true, false, false), S_OK);
        return pack->ReadFromHandle(file.GetHandle());
    }
    std::u16string Path() const { return m_folder.Wide("block.bin"); }
    std::string Bytes() const {
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(Path(), &bytes));
        return bytes;
    }

    CTempFolder m_folder;
    testsupport::CCapturedLog m_log;
};

// Computes the CRC over size bytes beginning at from and stores it in the two bytes behind them,
// the StoredHigh byte first. Those two bytes must already exist in the string. The empty key block
// has 8 header bytes and 2 spare zeros, so a call with 0 and 8 fills bytes 8 and 9. Tests call it
// after changing a byte, so that the reader gets past the checksum to the rule being tested.
void StampCrc(std::string* bytes, size_t from, size_t size) {
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(bytes->data()) + from, size);
    (*bytes)[from + size] = char(crc16::StoredHigh(crc));
    (*bytes)[from + size + 1] = char(crc16::StoredLow(crc));
}

// Walks the whole set, as action 0 in FindFirst sets no filter. The walk uses the set's own
// cursor, so the set cannot be const and a search already under way is lost. The modifier flags
// are not in the tuples: A and Ctrl+A give the same device and code.
std::vector<std::tuple<UINT64, int, int>> Entries(CKeyAssignInfo* keys) {
    std::vector<std::tuple<UINT64, int, int>> out;
    for (const KeyAssignEntry* e = keys->FindFirst(0, 0); e != nullptr; e = keys->FindNext()) {
        out.emplace_back(e->action, e->key.device, e->key.code);
    }
    return out;
}

TEST(KeyAssignInfoTest, AddEntryKeepsOneActionPerKeyAndPlaceholdersAlone) {
    testsupport::CCapturedLog log;
    CKeyAssignInfo keys;
    const KeyCode a = Kb('A'), ctrlA = Kb('A', false, true), none = KeyCode::Placeholder();
    const struct {
        DWORD action;
        KeyCode key;
        bool added;
    } steps[] = {
        {0x100, a, true},     // A cancels
        {0x80, ctrlA, true},  // Ctrl+A decides: the flags differ
        {0x80, a, false},     // A is already bound
        {0x100, a, false},    // even to the same action
        {0x80, none, false},  // decide has a key
        {0x200, none, true},  // menu has none
        {0x200, none, false}, // twice
        {0, Kb('B'), false},  // no action
    };
    // The steps share one set and build on each other, so a wrong answer in one row also changes
    // later rows. Three rows are added, which the count below confirms.
    for (const auto& s : steps) {
        EXPECT_EQ(keys.AddEntry(s.action, 0, &s.key) != nullptr, s.added)
            << s.action << " " << Name(s.key);
    }
    EXPECT_EQ(keys.AddEntry(0x80, 0, nullptr), nullptr);
    EXPECT_EQ(keys.GetCount(), 3u);
    EXPECT_EQ(keys.FindActionOfKey(&ctrlA), 0x80u);
    // A placeholder can be looked up like a key and gives the action that holds it. A key that
    // nobody has gives 0, which cannot be mistaken for an action because AddEntry refuses action
    // 0.
    EXPECT_EQ(keys.FindActionOfKey(&none), 0x200u);
    EXPECT_EQ(keys.FindActionOfKey(P(Kb('B'))), 0u);

    // A merge replaces menu's placeholder, keeps a placeholder off an action with a key, and
    // refuses a key already bound.
    CKeyAssignInfo other;
    ASSERT_NE(other.AddEntry(0x200, 0, P(Kb(VK_SPACE))), nullptr);
    ASSERT_NE(other.AddEntry(0x100, 0, &none), nullptr);
    // The merge works on a copy, so keys still has its three entries for the Assign at the end.
    CKeyAssignInfo merged(keys);
    ASSERT_TRUE(merged.Merge(other));
    // The order follows the action and not the time of adding: 0x80 stands first although 0x100
    // was added before it. The 'A' under 0x80 is Ctrl+A.
    EXPECT_EQ(Entries(&merged), (std::vector<std::tuple<UINT64, int, int>>{
                                    {0x80, 0, 'A'}, {0x100, 0, 'A'}, {0x200, 0, VK_SPACE}}));
    CKeyAssignInfo clash;
    ASSERT_NE(clash.AddEntry(0x400, 0, &a), nullptr);
    EXPECT_FALSE(merged.Merge(clash));

    // Order, cursor and removal.
    EXPECT_EQ(merged.IndexOf(merged.FindFirst(0x200, 0)), 2);
    // Action 0x200 has a single entry, the last of the three, so nothing follows it.
    EXPECT_EQ(merged.FindNext(), nullptr);
    EXPECT_TRUE(merged.RemoveKey(&ctrlA));
    EXPECT_FALSE(merged.RemoveKey(&ctrlA));
    // The placeholder is no longer in the merged set, since Space took its place under 0x200.
    EXPECT_FALSE(merged.RemoveKey(&none));
    EXPECT_TRUE(merged.RemoveAction(0x200, 0));
    EXPECT_FALSE(merged.RemoveAction(0x200, 0));
    // Ctrl+A and the entry of 0x200 are gone, which leaves plain A under 0x100.
    EXPECT_EQ(merged.GetCount(), 1u);
    EXPECT_TRUE(merged.Assign(keys));
    EXPECT_EQ(merged.GetCount(), 3u);
}

TEST(KeyAssignInfoTest, KeyNames) {
    // Devices 1, 16 and 32 share one way of naming and 33 and 36 another. On the first kind
    // buttons start at 0x20, so 0x3F is button 0x3F - 0x20 + 1 = 32, while 0x40 lies behind the
    // last one and is shown as a raw code. On device 33 the unknown button 30 still counts as
    // named. The Ctrl key with its own flag set is written once, not as "Ctrl+Ctrl".
    const struct {
        KeyCode key;
        const char* name;
        bool named;
    } cases[] = {
        {Kb(VK_CONTROL, false, true), "Ctrl", true},
        {Kb(VK_F5, true, false, true), "Shift+Alt+F5", true},
        {Kb('Q', true, true, true), "Ctrl+Shift+Alt+Q", true},
        {Kb('7'), "7", true},
        {Kb(0xE2), "BackSlash", true},
        {Kb(0x07), "[@07]", false},
        {Kb(0x07, false, true), "Ctrl+[@07]", false},
        {KeyCode::Placeholder(), "<未設定>", true},
        {KeyCode::Make(1, 0x20), "ボタン 1", true},
        {KeyCode::Make(16, 0x3F), "ボタン 32", true},
        {KeyCode::Make(1, 0x0D), "スライダー 2(+)", true},
        {KeyCode::Make(32, 0x1F), "Pov4 ←", true},
        {KeyCode::Make(1, 0x40), "[@40]", false},
        {KeyCode::Make(33, 10), "A", true},
        {KeyCode::Make(36, 23), "右スティック ↓", true},
        {KeyCode::Make(33, 30), "Button 30", true},
        {KeyCode::Make(40, 1), "no device", true},
    };
    for (const auto& c : cases) {
        bool named = false;
        EXPECT_EQ(Name(c.key, &named), c.name);
        EXPECT_EQ(named, c.named) << c.name;
    }
    WCHAR out[KEYCODE_NAME_LENGTH];
    {
        // Lives in this block alone, so it covers the call with the null key and not the one after
        // the block.
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(GetKeyCodeName(out, nullptr));
    }
    // Index 23, the right stick pushed down, still has a name above; 24 is refused.
    EXPECT_FALSE(GetPadButtonName(24, out));
}

TEST(KeyAssignInfoTest, TheFiftyFiveDefaults) {
    // Row by row as the defaults are added: action, then (device, code) per key.
    const std::vector<std::tuple<UINT64, int, int>> table = {
        {0x8, 0, 0x26},       {0x8, 1, 0x03},       {0x8, 1, 0x10},        {0x8, 33, 0},
        {0x8, 33, 18},        {0x10, 0, 0x28},      {0x10, 1, 0x02},       {0x10, 1, 0x18},
        {0x10, 33, 1},        {0x10, 33, 19},       {0x20, 0, 0x25},       {0x20, 1, 0x01},
        {0x20, 1, 0x1C},      {0x20, 33, 2},        {0x20, 33, 16},        {0x40, 0, 0x27},
        {0x40, 1, 0x00},      {0x40, 1, 0x14},      {0x40, 33, 3},         {0x40, 33, 17},
        {0x80, 0, 0x0D},      {0x80, 1, 0x20},      {0x80, 33, 10},        {0x100, 0, 0x1B},
        {0x100, 1, 0x21},     {0x100, 33, 11},      {0x200, 0, 0x5D},      {0x200, 0, 0x20},
        {0x200, 1, 0x23},     {0x200, 33, 13},      {0x400, 0, 0x21},      {0x400, 1, 0x24},
        {0x400, 33, 8},       {0x800, 0, 0x22},     {0x800, 1, 0x25},      {0x800, 33, 9},
        {0x10000, 0, 0x73},   {0x1000, 0, 0x11},    {0x1000, 1, 0x22},     {0x1000, 33, 12},
        {0x4000, 0, 0x75},    {0x4000, 33, 4},      {0x2000, 0, 0x76},     {0x8000, 0, 0x08},
        {0x8000, 33, 5},      {0x100000, 0, 0x71},  {0x200000, 0, 0x72},   {0x400000, 0, 0x77},
        {0x400000, 33, 14},   {0x800000, 0, 0x78},  {0x800000, 33, 15},    {0x80000, 0, 0x70},
        {0x1000000, 0, 0x10}, {0x2000000, 0, 0x09}, {0x10000000, 0, 0x4D},
    };
    // Ties the table to the constant, so that adding a default means changing both.
    ASSERT_EQ(table.size(), DEFAULT_KEY_ASSIGN_COUNT);
    CKeyAssignInfo keys;
    // The set does not start empty: this placeholder of 0x8 must be gone once the defaults are in,
    // as the table has no row for it.
    keys.AddEntry(0x8, 0, P(KeyCode::Placeholder()));
    ASSERT_TRUE(SetDefaultKeyAssign(&keys));
    // The set keeps them by action, then code word; insertion order within equal actions and
    // the table's rows give the same set.
    KeySet expected(table.begin(), table.end());
    const auto entries = Entries(&keys);
    EXPECT_EQ(KeySet(entries.begin(), entries.end()), expected);
    // Within an action the device counts before the code, as the compared word is device << 8 |
    // code. For 0x80 that gives 0x000D for Enter, 0x0120 for the button of device 1 and 0x210A for
    // device 33, so keyboard keys come first.
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b)
                                                : (std::get<1>(a) << 8 | std::get<2>(a)) <
                                                      (std::get<1>(b) << 8 | std::get<2>(b));
    }));
}

TEST_F(KeyBlockTest, TheKeyBlockBytesAndItsRefusals) {
    CKeyAssignInfo one;
    ASSERT_NE(one.AddEntry(0x80, 0x2, P(Kb('A', true, false, true))), nullptr);
    // The header is the tag and the entry count, 8 bytes, with its CRC behind it. The length is
    // passed because the zeros would otherwise end the literal early.
    std::string expected("KyAI\x01\0\0\0", 8);
    WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(expected.data()), 8);
    expected += {char(crc16::StoredHigh(crc)), char(crc16::StoredLow(crc))};
    // The 19 bytes are a tag, the two numbers given to AddEntry as little-endian 32-bit values,
    // the key code 0x41 with zeros behind it, and at the end the modifier flags 0, 1, 1 of a key
    // with Shift and Alt but without Ctrl. The record has a CRC of its own, which makes it 21
    // bytes in the file.
    const std::string record("As@:\x80\0\0\0\x02\0\0\0\x41\0\0\0\0\x01\x01", 19);
    crc = crc16::Update(0, reinterpret_cast<const BYTE*>(record.data()), 19);
    expected += record + std::string{char(crc16::StoredHigh(crc)), char(crc16::StoredLow(crc))};
    EXPECT_EQ(Write(one), expected);

    CKeyAssignInfo back;
    ASSERT_EQ(Read(expected, &back), S_OK);
    EXPECT_EQ(Write(back), expected);
    CKeyAssignInfo defaults;
    SetDefaultKeyAssign(&defaults);
    const std::string all = Write(defaults);
    // back still holds the single key from the read before, so equal entries also show that a read
    // replaces the set and does not add to it.
    ASSERT_EQ(Read(all, &back), S_OK);
    EXPECT_EQ(Entries(&back), Entries(&defaults));

    // A count of 0 with a fitting CRC is a valid block and leaves the set empty.
    std::string empty("KyAI\0\0\0\0\0\0", 10);
    StampCrc(&empty, 0, 8);
    ASSERT_EQ(Read(empty, &back), S_OK);
    EXPECT_EQ(back.GetCount(), 0u);

    std::string flag = expected;
    // The first record starts at 10, after 8 header bytes and 2 of CRC. Its byte 17 is a modifier
    // flag, which may be 0 or 1; the value 2 is refused although the CRC is made to fit.
    flag[10 + 17] = 2;
    StampCrc(&flag, 10, 19);
    // The header followed by the same 21-byte record twice, with the count raised to 2. Each
    // checksum fits, so what fails is the second binding of one key, and that has a code of its
    // own, E_FAIL.
    std::string twice = expected.substr(0, 10) + expected.substr(10) + expected.substr(10);
    twice[4] = 2;
    StampCrc(&twice, 0, 8);
    std::string tag = expected;
    tag[3] = 'J';
    std::string flipped = expected;
    flipped[10 + 6] ^= 0x10;
    const struct {
        const char* name;
        std::string bytes;
        HRESULT hr;
    } bad[] = {{"flag 2", flag, HR_RECORD_CHECK},
               {"bound twice", twice, E_FAIL},
               {"tag", tag, HR_RECORD_CHECK},
               {"flipped", flipped, HR_RECORD_CHECK},
               {"cut", expected.substr(0, 20), HR_HANDLE_EOF}};
    // The changed tag and the flipped bit keep their old CRC, which no longer matches. The cut
    // block has the 10 header bytes and 10 of the record's 21, so the file ends inside the record.
    for (const auto& b : bad) {
        EXPECT_EQ(Read(b.bytes, &back), b.hr) << b.name;
    }
    // Reading and writing answer an invalid handle with different codes.
    EXPECT_EQ(back.Read(INVALID_HANDLE_VALUE), E_INVALIDARG);
    EXPECT_EQ(one.Write(INVALID_HANDLE_VALUE), HR_RECORD_CHECK);
}

TEST_F(KeyBlockTest, TheAnalogChunks) {
    CAnalogKeySettingPack pack;
    for (DWORD pad = 0; pad < ANALOG_DIRECTINPUT_PADS; ++pad) {
        for (DWORD axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
            EXPECT_EQ(pack.GetDirectInput(pad)->GetThreshold(axis, axis % 2 == 0), 819u);
            // Only the plus side is changed, and the value tells where it belongs: pad 15 and axis
            // 5 give 15 x 100 + 5 = 1505, which GetRz(true) finds again below while GetRz(false)
            // still has the default.
            pack.GetDirectInput(pad)->SetThreshold(axis, true, pad * 100 + axis);
        }
    }
    EXPECT_EQ(pack.GetXInput()->GetSlider(1, false), 6553u);
    pack.GetXInput()->SetSlider(1, false, 77);
    // The axes run from 0 to 7. For index 8 setting fails and reading gives 0.
    EXPECT_EQ(pack.GetXInput()->SetThreshold(8, true, 1), E_INVALIDARG);
    EXPECT_EQ(pack.GetXInput()->GetThreshold(8, true), 0u);

    const std::string bytes = WritePack(pack);
    // Sixteen DirectInput pads and the XInput set make 17 chunks, each a header with 66 bytes
    // behind it.
    ASSERT_EQ(bytes.size(), 17u * (SAVE_CHUNK_HEADER_SIZE + 66));
    CAnalogKeySettingPack back;
    ASSERT_EQ(ReadPack(bytes, &back), S_OK);
    EXPECT_EQ(back.GetDirectInput(15)->GetRz(true), 1505u);
    EXPECT_EQ(back.GetDirectInput(15)->GetRz(false), 819u);
    EXPECT_EQ(back.GetXInput()->GetSlider(1, false), 77u);
    EXPECT_EQ(back.GetXInput()->GetKind(), ANALOG_KIND_XINPUT);
    // Back to the defaults, so that the 1505 at the end of the test must come from one of the
    // reads below.
    back.Reset();
    EXPECT_EQ(back.GetDirectInput(15)->GetRz(true), 819u);
    EXPECT_EQ(back.GetXInput()->GetSlider(1, false), 6553u);

    // Tag and version get a new CRC over the 12 header bytes, so it is their value that is
    // refused. The changed data byte keeps the old one. A wrong tag and a wrong checksum share the
    // code HR_CHUNK_CRC, while a wrong version has its own.
    std::string tag = bytes;
    tag[0] = 'B';
    StampCrc(&tag, 0, 12);
    std::string version = bytes;
    version[4] = 1;
    StampCrc(&version, 0, 12);
    std::string data = bytes;
    data[SAVE_CHUNK_HEADER_SIZE + 3] ^= 1;
    EXPECT_EQ(ReadPack(tag, &back), HR_CHUNK_CRC);
    EXPECT_EQ(ReadPack(version, &back), HR_SAVE_VERSION);
    EXPECT_EQ(ReadPack(data, &back), HR_CHUNK_CRC);
    // One byte is missing at the very end, so the chunks before the last are complete and already
    // stored when the read fails.
    EXPECT_EQ(ReadPack(bytes.substr(0, bytes.size() - 1), &back), HR_HANDLE_EOF);
    EXPECT_EQ(back.GetDirectInput(15)->GetRz(true), 1505u); // what was read stays
}

// Covers the way from saved options and keys to what the input layer is given. BuildInputKeyMap
// takes the mouse options from the global g_SystemInf and not from a parameter, so SetMouseOptions
// has to run before it, and TearDown puts the defaults back for the tests that follow.
class InputMapTest : public ::testing::Test {
protected:
    void TearDown() override { CSystemInf::SetDefaults(&g_SystemInf); }
    // The mouse options come from the settings file, which also holds values no setter takes.
    void SetMouseOptions(int right, int middle) {
        std::ostringstream err;
        ASSERT_TRUE(savetool::BuildSettingsFile(m_folder.Wide("sys.bin"),
                                                {"RightClickAction=" + std::to_string(right),
                                                 "MiddleClickAction=" + std::to_string(middle)},
                                                err))
            << err.str();
        // The reader fills a key set and an analog pack as well. Both are dropped here, since the
        // test brings its own keys.
        CKeyAssignInfo keys;
        CAnalogKeySettingPack analog;
        ASSERT_EQ(ReadSystemFileFromPath(m_folder.Wide("sys.bin").c_str(), &g_SystemInf, &keys,
                                         &analog, nullptr),
                  S_OK);
    }
    // Collects what the right and middle buttons are bound to. Actions up to 0x4 are left out:
    // they belong to the fixed clicks, which the test counts separately. In a multiset a binding
    // made twice would show.
    static std::multiset<std::pair<UINT64, int>> Mouse(const CInputPlus& input) {
        std::multiset<std::pair<UINT64, int>> out;
        for (const auto& [action, key] : input.GetKeyAssigns()) {
            if (key.device == 0 && (key.key == VK_RBUTTON || key.key == VK_MBUTTON) &&
                action > 0x4) {
                out.emplace(action, key.key);
            }
        }
        return out;
    }

    CTempFolder m_folder;
};

TEST_F(InputMapTest, MouseOptionsKeysAndPadButtons) {
    using M = std::multiset<std::pair<UINT64, int>>;
    const UINT64 menu = INPUT_ACTION_MOUSE_MENU, hide = INPUT_ACTION_MOUSE_HIDE;
    // The options mean 0 for the menu, 1 for hiding and 2 for nothing. The middle button follows
    // its own option only while the right one is 0 or 1: {0, 0} binds both to the menu, but {2, 0}
    // binds neither.
    const struct {
        int right, middle;
        M expected;
    } options[] = {
        {0, 0, {{menu, VK_RBUTTON}, {menu, VK_MBUTTON}}},
        {0, 1, {{menu, VK_RBUTTON}, {hide, VK_MBUTTON}}},
        {0, 2, {{menu, VK_RBUTTON}}},
        {1, 0, {{hide, VK_RBUTTON}, {menu, VK_MBUTTON}}},
        {1, 1, {{hide, VK_RBUTTON}, {hide, VK_MBUTTON}}},
        {1, 2, {{hide, VK_RBUTTON}}},
        {2, 0, {}},
        {2, 1, {}},
        {2, 2, {}},
    };
    // One key for each way through the build. Enter and the button of device 32 go to the input
    // object, the buttons of devices 36 and 33 to the pad map, and the placeholder and device 37
    // to neither.
    CKeyAssignInfo keys;
    ASSERT_NE(keys.AddEntry(0x80, 0, P(Kb(VK_RETURN, true))), nullptr);
    ASSERT_NE(keys.AddEntry(0x200, 0, P(KeyCode::Placeholder())), nullptr);
    ASSERT_NE(keys.AddEntry(0x100, 0, P(KeyCode::Make(32, 0x21))), nullptr);
    ASSERT_NE(keys.AddEntry(0x100, 0, P(KeyCode::Make(36, 11))), nullptr);
    ASSERT_NE(keys.AddEntry(0x400, 0, P(KeyCode::Make(33, 8))), nullptr);
    ASSERT_NE(keys.AddEntry(0x800, 0, P(KeyCode::Make(37, 1))), nullptr);
    for (const auto& o : options) {
        SCOPED_TRACE(std::to_string(o.right) + "/" + std::to_string(o.middle));
        SetMouseOptions(o.right, o.middle);
        CInputPlus input;
        C360KeyMap padMap;
        ASSERT_TRUE(BuildInputKeyMap(&input, &padMap, &keys));
        EXPECT_EQ(Mouse(input), o.expected);
        // Three clicks, Enter without its shift flag and the DirectInput pad's button.
        EXPECT_EQ(input.GetKeyAssignCount(), 3 + o.expected.size() + 2);
        EXPECT_EQ(input.GetKeyAssigns().count(0x80), 1u);
        EXPECT_EQ(input.GetKeyAssigns().find(0x100)->second.device, 32);
        // The pad map keeps an action and a button mask but no device, so the buttons of 36 and 33
        // stand side by side in it.
        EXPECT_EQ(padMap.Entries(),
                  (std::multimap<UINT64, DWORD>{{0x100, PadButtonIndexToMask(11)},
                                                {0x400, PadButtonIndexToMask(8)}}));
    }

    // A pad button moved to another action loses the old one.
    C360KeyMap padMap;
    CInputPlus input;
    ASSERT_TRUE(BuildInputKeyMap(&input, &padMap, &keys));
    ASSERT_TRUE(keys.RemoveKey(P(KeyCode::Make(33, 8))));
    ASSERT_NE(keys.AddEntry(0x800, 0, P(KeyCode::Make(33, 8))), nullptr);
    // The same objects are filled a second time. The build has to drop the old contents first, or
    // button 8 would still trigger 0x400 as well as 0x800.
    ASSERT_TRUE(BuildInputKeyMap(&input, &padMap, &keys));
    EXPECT_EQ(padMap.Entries().count(0x400), 0u);
    EXPECT_EQ(padMap.Entries().count(0x800), 1u);
    testsupport::CExpectedErrors refused;
    EXPECT_FALSE(BuildInputKeyMap(&input, nullptr, &keys));
}

TEST(AnalogSettingsTest, ThresholdsReachThePads) {
    CAnalogKeySettingPack pack;
    for (DWORD pad = 0; pad < ANALOG_DIRECTINPUT_PADS; ++pad) {
        for (DWORD axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
            // Steps of 20 per pad, 2 per axis and 1 per side keep all values apart, so a mix-up of
            // pads, axes or sides would show. Pad 3, axis 7, minus side is 101 + 60 + 14 = 175,
            // still below pad 4's first value, 180.
            pack.GetDirectInput(pad)->SetThreshold(axis, true, 100 + pad * 20 + axis * 2);
            pack.GetDirectInput(pad)->SetThreshold(axis, false, 101 + pad * 20 + axis * 2);
        }
    }
    for (DWORD axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
        pack.GetXInput()->SetThreshold(axis, true, 1000 + axis * 10);
        pack.GetXInput()->SetThreshold(axis, false, 1005 + axis * 10);
    }
    static CJoyStick pads[ANALOG_DIRECTINPUT_PADS];
    C360Controller xinput;
    ASSERT_EQ(ApplyAnalogSettings(pads, &xinput, &pack), S_OK);
    for (DWORD pad = 0; pad < ANALOG_DIRECTINPUT_PADS; ++pad) {
        for (DWORD axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
            EXPECT_EQ(pads[pad].GetAxisThreshold(axis, true), 100 + pad * 20 + axis * 2);
            EXPECT_EQ(pads[pad].GetAxisThreshold(axis, false), 101 + pad * 20 + axis * 2);
        }
    }
    // X+, X-, Y+, Y-, Rx+, Rx-, Ry+, Ry-, slider 1+, slider 2+.
    const DWORD levels[PAD_ANALOG_LEVEL_COUNT] = {1000, 1005, 1010, 1015, 1030,
                                                  1035, 1040, 1045, 1060, 1070};
    // Not each threshold has a level. Axes 2 and 5 are left out, so 1020 and 1050 do not occur,
    // and the sliders use their plus side alone: 1060 and 1070, but not 1065 or 1075.
    for (DWORD level = 0; level < PAD_ANALOG_LEVEL_COUNT; ++level) {
        EXPECT_EQ(xinput.GetAnalogThreshold(level), levels[level]) << level;
    }
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(ApplyAnalogSettings(pads, &xinput, nullptr), E_INVALIDARG);
}

} // namespace
