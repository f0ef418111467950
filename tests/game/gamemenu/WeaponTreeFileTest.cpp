// The weapon tree files of "gd.arc" as the game's data load reads them: a good tree, damaged
// and missing files, and ids longer than their field.
#include "game/gamemenu/Weapon/WeaponTreeFile.h"

#include <gtest/gtest.h>

#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/GameData.h"
#include "game/gamemenu/Weapon/WeaponMakeRules.h"
#include "tests/game/datachar/TableFixture.h"
#include "tools/rpgpack/RpgPack.h"

namespace {

// Writes weapon tree files, loads them through LoadWeaponTrees and checks the resulting lists and
// log lines. The first test gives each tree a different condition (good, truncated, altered,
// missing, overlong ids) and loads them in one call, so a bad file also has to leave its
// neighbours intact. The second compiles the demo's own data and plays the first crafting step for
// each of its characters. The tree lists are global, so the fixture clears them after every test.
const char* const kRows = "Wpn01_l1_001\t12\t655\t\t\t\t\t\t\t\t\t\t\t0\n"
                          "Wpn01_l2_001\t-3\t500\tWpn01_l1_001\t\tb\t\t\tf1\t\t\t\tf5\t3\n";

// The log is captured for the fixture's whole life, so that lines written during a load can be
// searched afterwards.
class WeaponTreeFileTest : public CTableTest {
protected:
    void TearDown() override {
        for (DWORD id = 1; id <= kWeaponTreeCount; ++id) {
            GetWeaponMakeInfoList(id)->Clear();
        }
        CTableTest::TearDown();
    }
    // Parses tab-separated source rows into a table and writes it into the "gd" folder, damaged as
    // faults says; by default it is left whole. The name has a fixed "00" before the number, so it
    // suits ids of one digit. A failed assertion leaves this helper but not the calling test.
    void WriteTree(int id, const std::string& rows, const tablec::SFaults& faults = {}) {
        tablec::STable table;
        std::string error;
        ASSERT_TRUE(rpgpack::ParseWeaponTreeSource(rows, &table, &error)) << error;
        WriteParsed("WeaponTree00" + std::to_string(id) + ".bin", table, faults, "gd");
    }
    testsupport::CCapturedLog m_Log;
};

TEST_F(WeaponTreeFileTest, EveryTreeLoadsOrStaysEmpty) {
    WriteTree(1, kRows);
    tablec::SFaults truncated;
    truncated.truncate = 60;
    WriteTree(2, kRows, truncated);
    tablec::SFaults flipped;
    flipped.flips.push_back({1, 2, 0});
    WriteTree(3, kRows, flipped);
    // The record writer writes ids longer than the field as given.
    tablec::STable longIds;
    // This table is filled by hand instead of being parsed from source text, to get the
    // 70-character ids into the file.
    longIds.layout = &kWeaponTreeLayout;
    const std::u16string longId(70, u'L');
    longIds.records.push_back(
        {longId, u"1", u"2", longId, u"", u"", u"", u"", u"", u"", u"", u"", u"", u"2"});
    WriteParsed("WeaponTree005.bin", longIds, {}, "gd");
    // Stale entries go.
    GetWeaponMakeInfoList(4)->Add(std::make_unique<SWeaponMakeInfo>());

    // One call loads all the trees. List 4 holds an entry but has no file, so it must be emptied
    // even though nothing is read for it.
    LoadWeaponTrees(u"gd.arc");

    CWeaponMakeInfoList* first = GetWeaponMakeInfoList(1);
    ASSERT_EQ(first->GetCount(), 2u);
    const SWeaponMakeInfo* second = first->GetAt(1);
    EXPECT_EQ(std::u16string(second->weaponName), u"Wpn01_l2_001");
    EXPECT_EQ(second->x, -3);
    EXPECT_EQ(second->y, 500);
    EXPECT_EQ(std::u16string(second->prerequisites[0]), u"Wpn01_l1_001");
    // Empty columns keep their place: the second prerequisite is blank and "b" still lands at
    // index 2, as "f5" does at index 4 of the further ids.
    EXPECT_EQ(std::u16string(second->prerequisites[2]), u"b");
    EXPECT_EQ(std::u16string(second->furtherIds[4]), u"f5");
    EXPECT_EQ(second->condition, 3u);
    // Find returns the list's own entry, not a copy, so the pointers can be compared.
    EXPECT_EQ(first->Find(u"Wpn01_l1_001"), first->GetAt(0));

    // Damaged files are errors, the missing one a warning; none stops the load.
    EXPECT_EQ(GetWeaponMakeInfoList(2)->GetCount(), 0u);
    EXPECT_EQ(GetWeaponMakeInfoList(3)->GetCount(), 0u);
    EXPECT_EQ(GetWeaponMakeInfoList(4)->GetCount(), 0u);
    // Level and text must match on the same line; a line with the right text at another level does
    // not count.
    auto logged = [&](DWORD level, std::u16string_view text) {
        for (const auto& line : m_Log.Lines()) {
            if (line.level == level && line.text.find(text) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(logged(LogLevelError, u"error : gd.arc - WeaponTree002.bin"));
    EXPECT_TRUE(logged(LogLevelError, u"error : gd.arc - WeaponTree003.bin"));
    EXPECT_TRUE(logged(LogLevelWarning, u"weapon tree missing : gd.arc - WeaponTree004.bin"));
    // Makes sure the missing file is not reported as an error as well as a warning.
    EXPECT_FALSE(logged(LogLevelError, u"WeaponTree004.bin"));

    // Longer ids are cut to their 64-unit fields.
    const SWeaponMakeInfo* cut = GetWeaponMakeInfoList(5)->GetAt(0);
    ASSERT_NE(cut, nullptr);
    // 63 characters and the terminator fill the 64 units, so 7 of the 70 are dropped.
    EXPECT_EQ(std::u16string(cut->weaponName), std::u16string(63, u'L'));
    EXPECT_EQ(std::u16string(cut->prerequisites[0]), std::u16string(63, u'L'));
    // The last column still reads correctly, so the overlong ids did not shift or overwrite what
    // follows them.
    EXPECT_EQ(cut->condition, 2u);
}

// The demo's trees place every weapon of its five characters, and each character's first weapon
// is made from the items the dungeon gathers.
TEST_F(WeaponTreeFileTest, TheDemoTreesPlaceEveryWeapon) {
    std::string error;
    // The character tables are compiled from the demo's sources into the test's own folder, where
    // the load below finds them.
    ASSERT_TRUE(tablec::CompileArchive(
        mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/DC"), PathOf("DC.arc"), &error))
        << error;
    for (int id = 1; id <= 5; ++id) {
        std::string rows;
        const std::string name = "WeaponTree00" + std::to_string(id);
        ASSERT_TRUE(mirabu::ReadWholeFile(
            mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/gd/" + name + ".txt"),
            &rows));
        WriteTree(id, rows);
    }
    LoadGlobalTables(kDataCharArchive);
    LoadWeaponTrees(u"gd.arc");
    for (INT32 id = 1; id <= 5; ++id) {
        SCOPED_TRACE(id);
        SWeaponTreeInfo tree{};
        ASSERT_TRUE(GetWeaponTreeInfo(id, &tree));
        EXPECT_EQ(tree.list->GetCount(), kWeaponNodeCount);
        CCharData* character = nullptr;
        // Tree ids count from 1 and definition records from 0, hence id - 1.
        ASSERT_EQ(S_OK, LoadCharacterByName(
                            false, GetCharCtrl()->GetDefinitions().GetRecord(DWORD(id - 1))->name,
                            &character));
        // Forgets what the previous character made, so that the single new blueprint expected
        // below belongs to this one.
        GetWeaponMakeDataList()->Clear();
        std::vector<std::u16string> names;
        ASSERT_EQ(S_OK, CheckWeaponBlueprints(character, &names));
        EXPECT_EQ(names.size(), 1u);
        CWeaponTreeState state;
        ASSERT_EQ(S_OK, state.Evaluate(character));
        for (DWORD node = 0; node < kWeaponNodeCount; ++node) {
            const SWeaponNodeState& n = state.GetNode(node);
            ASSERT_TRUE(n.weapon != nullptr && n.info != nullptr && n.recipe != nullptr) << node;
            // The whole 44 by 47 button has to fit on the canvas, not just its corner: on a canvas
            // 364 wide, x may be at most 320.
            EXPECT_TRUE(n.info->x >= 0 && n.info->x + 44 <= tree.width) << node;
            EXPECT_TRUE(n.info->y >= 0 && n.info->y + 47 <= tree.height) << node;
        }
        EXPECT_TRUE(state.GetNode(0).known);
        // This must hold for every character in the loop, so the items left after one character's
        // Craft must not suffice for the next one's first weapon.
        EXPECT_FALSE(state.GetNode(0).sufficient);
        // The first weapon (the one a member joins with) takes two herbs and an ore.
        ASSERT_EQ(S_OK, AddItemByName(u"herb", 1, nullptr));
        ASSERT_EQ(S_OK, AddItemByName(u"ore", 1, nullptr));
        // Adding an item does not update a state already evaluated, so Evaluate runs again after
        // each change. One herb and one ore are still one herb short.
        ASSERT_EQ(S_OK, state.Evaluate(character));
        EXPECT_FALSE(state.GetNode(0).sufficient);
        ASSERT_EQ(S_OK, AddItemByName(u"herb", 1, nullptr));
        ASSERT_EQ(S_OK, state.Evaluate(character));
        EXPECT_TRUE(state.GetNode(0).sufficient);
        // The state takes in the change itself: made, and later equipped, are read without another
        // Evaluate. The list still holds the name from the blueprint check when it is passed in.
        state.Craft(character, 0, &names);
        EXPECT_TRUE(state.GetNode(0).made);
        // The next weapon of the first level and the first of the second follow.
        EXPECT_EQ(names.size(), 2u);
        state.Equip(character, 0);
        EXPECT_TRUE(state.GetNode(0).equipped);
    }
    GetWeaponMakeDataList()->Clear();
    // The characters were loaded with the global tables in place, so they are removed before the
    // tables are released.
    GetCharCtrl()->RemoveAll();
    ReleaseGlobalTables();
}

} // namespace
