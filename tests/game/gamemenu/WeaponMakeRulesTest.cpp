// The weapon-making rules over a small tree of the character "Hero": blueprint conditions, the
// blueprint check, the tree's evaluation, crafting and equipping.
#include "game/gamemenu/Weapon/WeaponMakeRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gameresults/GameResults.h"
#include "common/gameres/SystemVoice.h"
#include "common/soundcontrol/SoundControl.h"
#include "tests/common/soundcontrol/SoundSceneTestSupport.h"
#include "tests/game/datachar/CharFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// These ids map to nodes 0, 5, 10 and 20 of the tree. kW4 is a level 5 id: "HeroA_l4_001", node
// 15, is kept for the case of a recipe without a weapon record, so it has no constant here.
constexpr const WCHAR* kW1 = u"HeroA_l1_001";
constexpr const WCHAR* kW2 = u"HeroA_l2_001";
constexpr const WCHAR* kW3 = u"HeroA_l3_001";
constexpr const WCHAR* kW4 = u"HeroA_l5_001";

// Builds one tab-separated row for the weapon table. Of the 23 numeric columns only the second is
// non-zero, so weapons built here differ in display name and id alone.
std::string WeaponRow(const std::string& display, const std::string& id) {
    std::string row = display + "\t" + id + "\t短\t0";
    for (int i = 0; i < 23; ++i) {
        row += i == 1 ? "\t7" : "\t0";
    }
    return row + "\t説明\n";
}

// A prerequisite keeps its position from the vector, so passing u"" leaves a gap between two
// filled slots, as kW3's entry does. The loop has no bound of its own: the vector must fit the
// prerequisites array.
SWeaponMakeInfo Info(const WCHAR* id, UINT32 condition, std::vector<const WCHAR*> prerequisites,
                     INT32 x = 0, INT32 y = 0) {
    // Zeroing the struct leaves the unfilled prerequisite slots as empty strings, which the rules
    // must skip.
    SWeaponMakeInfo info{};
    mirabu::WStrCopy(info.weaponName, 64, id);
    info.x = x;
    info.y = y;
    for (size_t i = 0; i < prerequisites.size(); ++i) {
        mirabu::WStrCopy(info.prerequisites[i], 64, prerequisites[i]);
    }
    info.condition = condition;
    return info;
}

// Shared ground for the tests below: it writes small tables to disk, loads them into the game's
// globals, fills tree 3 and loads the character whose id selects that tree. Much of the state is
// global, so what a test changes there has to be undone in TearDown.
class WeaponMakeRulesTest : public chartest::CCharTest {
protected:
    void SetUp() override {
        chartest::CCharTest::SetUp();
        // The id given here must match the tree filled below through GetWeaponMakeInfoList(3).
        // With another id the character would be looked up in a different tree list.
        WriteDefinitions(3);
        WriteTable("H_Wpn.bin", "WeaponData\n" + WeaponRow("一の剣", "HeroA_l1_001") +
                                    WeaponRow("二の剣", "HeroA_l2_001") +
                                    WeaponRow("三の剣", "HeroA_l3_001") +
                                    WeaponRow("五の剣", "HeroA_l5_001"));
        // Ids out of order: the tree walks them in id order. One names no node, one has no
        // weapon record.
        WriteTable("H_WpnGrow.bin", "WeaponGrowth\n"
                                    "HeroA_l5_001\tore\t1\t\t0\t\t0\t\t0\t\t0\n"
                                    "HeroA_l1_001\therb\t2\tore\t0\t\t0\t\t0\t\t0\n"
                                    "HeroA_l2_001\therb\t3\tgem\t1\t\t0\t\t0\t\t0\n"
                                    "HeroA_l3_001\t\t0\t\t0\t\t0\t\t0\t\t0\n"
                                    "HeroA_x\t\t0\t\t0\t\t0\t\t0\t\t0\n"
                                    "HeroA_l4_001\t\t0\t\t0\t\t0\t\t0\t\t0\n");
        // "atk" in the first weapon's row is the attack skill the equipping test looks for in the
        // formations.
        WriteTable("H_WpnSkill.bin", "WeaponSkill\n"
                                     "HeroA_l1_001\tatk\tsp\tcover\n"
                                     "HeroA_l2_001\tatk2\t\t\n");
        WriteTable("ItemData001.bin", "ItemData\n"
                                      "1\t薬草\therb\t0\t99\t0\t0\t0\t草\n"
                                      "2\t鉱石\tore\t0\t99\t0\t0\t0\t石\n"
                                      "3\t宝石\tgem\t0\t99\t0\t0\t0\t石\n");
        // Results 9 to 12 are the ones crafting can unlock for character ids 2 to 5.
        std::string results = "TrialResult\n";
        for (int id = 9; id <= 12; ++id) {
            results += std::to_string(id) + "\tr\t0\tmessage\ttitle\t0\t0\t0\t0\n";
        }
        WriteTable("TrialResult.bin", results);
        // Reads the tables written above, so any new table has to be written before this call.
        LoadGlobalTables(kDataCharArchive);
        g_GlobalSaveData.Reset();
        GetWeaponMakeDataList()->Clear();
        m_Tree = GetWeaponMakeInfoList(3);
        // One entry for each case: kW1 is free, kW2 needs any prerequisite, kW3 needs every
        // non-empty one, and kW4 has a kind that is never met. "HeroA_l1_002" is never made, so
        // kW2 opening after kW1 alone shows that one prerequisite is enough.
        for (const SWeaponMakeInfo& info :
             {Info(kW1, 0, {}, 10, 20), Info(kW2, 2, {kW1, u"HeroA_l1_002"}),
              Info(kW3, 3, {kW1, u"", kW2}), Info(kW4, 1, {})}) {
            // The loop variable refers to a temporary list, so the tree gets its own heap copy to
            // own.
            m_Tree->Add(std::make_unique<SWeaponMakeInfo>(info));
        }
        LoadHero(&m_Hero);
    }
    void TearDown() override {
        // Tree ids count from 1. Every tree is cleared, not just number 3, because the test of
        // unlocked results also fills trees 1, 2, 4 and 5.
        for (DWORD id = 1; id <= kWeaponTreeCount; ++id) {
            GetWeaponMakeInfoList(id)->Clear();
        }
        GetWeaponMakeDataList()->Clear();
        // The equipping test places the character in formations 1 and 4; without the reset they
        // would carry over into the next test.
        g_StdPartyInfo.Reset();
        g_ResultPopupMessages.clear();
        g_ResultPopupItems.clear();
        g_GlobalSaveData.Reset();
        ReleaseGlobalTables();
        chartest::CCharTest::TearDown();
    }
    // Hero with the given id and Plain, whose id has no tree.
    void WriteDefinitions(int heroId) {
        const std::map<int, std::string> tables = {
            {0, "H_Wpn"},   {1, "H_WpnGrow"}, {2, "H_WpnSkill"}, {3, "H_Grow"},
            {4, "H_SkAtk"}, {5, "H_SkSp"},    {6, "H_SkSup"}};
        WriteTable("CharDefine.bin", "CharDefine\n" +
                                         chartest::DefineRow(heroId, "Hero", 1, tables) +
                                         chartest::DefineRow(6, "Plain", 1, {{3, "H_Grow"}}));
        // A fatal assertion leaves only this helper, not the test that called it. The same holds
        // for Own and Made.
        ASSERT_EQ(S_OK, m_Definitions.Load(u"DC.arc", u"CharDefine.bin"));
    }
    void Own(const WCHAR* item, int count) { ASSERT_EQ(S_OK, AddItemByName(item, count, nullptr)); }
    // Returns 0 both for an item missing from the stock and for one whose count has run down, so a
    // check against 0 does not tell the two apart.
    static INT32 Owned(const WCHAR* item) {
        const CItemData* data = GetItemStock()->FindItem(item);
        return data != nullptr ? data->GetCount() : 0;
    }
    void Made(const WCHAR* id) { ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"Hero", id)); }

    // Borrowed from the global lists and not owned here; TearDown empties the list but does not
    // delete it.
    CWeaponMakeInfoList* m_Tree = nullptr;
    CCharData m_Hero;
    // Tests clear this just before the call under test, so that a matching message can only come
    // from that call.
    testsupport::CCapturedLog m_Log;
};

// A node is (level - 1) * 5 + number - 1, so "l3_005" gives 2 * 5 + 4 = 14. Level 5 has the single
// node 20, which shares rank 4 with level 4. The prefix may be any five characters, but its
// length, the lower-case "l" and the end of the id must match exactly; anything else gives 21 with
// rank 0.
TEST(WeaponNodeTest, NodeIdsAndRanks) {
    const struct {
        const WCHAR* id;
        DWORD node;
        DWORD rank;
    } cases[] = {
        {u"HeroA_l1_001", 0, 1},  {u"XXXXX_l1_005", 4, 1},   {u"HeroA_l2_001", 5, 2},
        {u"HeroA_l3_005", 14, 3}, {u"HeroA_l4_005", 19, 4},  {u"HeroA_l5_001", 20, 4},
        {u"HeroA_L1_001", 21, 0}, {u"HeroA_l1_001x", 21, 0}, {u"HeroAB_l1_001", 21, 0},
        {u"HeroA_l5_002", 21, 0}, {u"HeroA", 21, 0},         {u"", 21, 0},
    };
    for (const auto& c : cases) {
        const DWORD node = GetWeaponNodeIndex(c.id);
        EXPECT_EQ(node, c.node) << mirabu::Utf16ToUtf8(c.id);
        EXPECT_EQ(GetWeaponNodeRank(node), c.rank) << mirabu::Utf16ToUtf8(c.id);
    }
    EXPECT_EQ(GetWeaponNodeIndex(nullptr), kWeaponNoNode);
}

TEST_F(WeaponMakeRulesTest, TreeTableByCharacterId) {
    const struct {
        INT32 id;
        bool found;
        const WCHAR* file;
        INT32 height;
    } cases[] = {{0, false, nullptr, 0},
                 {1, true, u"WeaponTree001.bin", 715},
                 {3, true, u"WeaponTree003.bin", 660},
                 {5, true, u"WeaponTree005.bin", 550},
                 {6, false, nullptr, 0}};
    for (const auto& c : cases) {
        SWeaponTreeInfo tree{};
        ASSERT_EQ(GetWeaponTreeInfo(c.id, &tree), c.found) << c.id;
        // The rows without a tree carry a null file name, from which no string may be built.
        if (c.found) {
            EXPECT_EQ(tree.list, GetWeaponMakeInfoList(DWORD(c.id)));
            EXPECT_EQ(std::u16string(tree.fileName), c.file);
            EXPECT_EQ(tree.width, 364);
            EXPECT_EQ(tree.height, c.height);
        }
    }
}

// Kind 0 is met whatever the prerequisites. Kind 2 needs at least one made, so an empty list
// fails; kind 3 needs every non-empty one, so an empty list passes. Kinds 1, 4 and 0xFFFFFFFF are
// never met.
TEST_F(WeaponMakeRulesTest, ConditionKinds) {
    const std::vector<const WCHAR*> none;
    const struct {
        UINT32 kind;
        std::vector<const WCHAR*> prerequisites;
        std::vector<const WCHAR*> made;
        bool met;
    } cases[] = {
        {0, {kW2}, {}, true},
        {2, {}, {}, false},
        {2, {kW2, kW3}, {}, false},
        {2, {kW2, kW3}, {kW3}, true},
        {3, {}, {}, true},
        {3, {kW2, u"", kW3}, {kW3}, false},
        {3, {kW2, u"", kW3}, {kW2, kW3}, true},
        {1, {}, {}, false},
        {4, {}, {}, false},
        {0xFFFFFFFF, {}, {}, false},
    };
    for (const auto& c : cases) {
        // Made records pile up in the global list, so a weapon from an earlier case could satisfy
        // a later one.
        GetWeaponMakeDataList()->Clear();
        for (const WCHAR* id : c.made) {
            Made(id);
        }
        // Another character's made weapons do not count.
        ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"Other", kW2));
        const SWeaponMakeInfo info = Info(kW1, c.kind, c.prerequisites);
        EXPECT_EQ(IsBlueprintConditionMet(&info, &m_Hero), c.met) << c.kind;
    }
}

TEST_F(WeaponMakeRulesTest, TheBlueprintCheckReportsEachWeaponOnce) {
    // The old entry shows that the check replaces the caller's list instead of appending to it.
    std::vector<std::u16string> names = {u"stale"};
    ASSERT_EQ(S_OK, CheckWeaponBlueprints(&m_Hero, &names));
    // The list holds display names, while the known and made records are kept by weapon id.
    EXPECT_EQ(names, std::vector<std::u16string>{u"一の剣"});
    EXPECT_TRUE(GetWeaponMakeDataList()->IsKnown(u"Hero", kW1));
    ASSERT_EQ(S_OK, CheckWeaponBlueprints(&m_Hero, &names));
    EXPECT_TRUE(names.empty());

    // Making the first weapon opens the second (any prerequisite) and then the third (every
    // non-empty one) once the second is made too.
    Made(kW1);
    ASSERT_EQ(S_OK, CheckWeaponBlueprints(&m_Hero, &names));
    EXPECT_EQ(names, std::vector<std::u16string>{u"二の剣"});
    Made(kW2);
    // The list of names is optional: with a null pointer the newly opened weapons are still
    // recorded as known.
    ASSERT_EQ(S_OK, CheckWeaponBlueprints(&m_Hero, nullptr));
    EXPECT_TRUE(GetWeaponMakeDataList()->IsKnown(u"Hero", kW3));
    EXPECT_FALSE(GetWeaponMakeDataList()->IsKnown(u"Hero", kW4));

    EXPECT_EQ(E_INVALIDARG, CheckWeaponBlueprints(nullptr, &names));
    // A character without a tree: nothing is checked.
    CCharData plain;
    LoadHero(&plain, false, "Plain");
    m_Log.Clear();
    // S_FALSE passes SUCCEEDED, so a caller that must notice a missing tree has to compare the
    // exact code.
    EXPECT_EQ(S_FALSE, CheckWeaponBlueprints(&plain, &names));
    EXPECT_TRUE(m_Log.Contains(u"error"));
}

TEST_F(WeaponMakeRulesTest, EvaluationReadsRecordsAndMaterials) {
    // Two herbs are exactly what the first recipe asks for. Its ore entry has count 0 and needs no
    // stock. The second recipe asks for 3 herbs and a gem, so it falls short on both.
    Own(u"herb", 2);
    // A script made the second weapon (both flags); the first has only a known record.
    ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"Hero", kW2));
    ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetKnown(u"Hero", kW1));
    ASSERT_EQ(S_OK, m_Hero.EquipWeapon(kW2));
    CWeaponTreeState tree;
    tree.SetTargets({kW3, u"", u"Nowhere_l1_001"});
    m_Log.Clear();
    ASSERT_EQ(S_OK, tree.Evaluate(&m_Hero));

    const SWeaponNodeState& first = tree.GetNode(0);
    EXPECT_TRUE(first.known && first.sufficient);
    EXPECT_FALSE(first.made || first.equipped || first.target);
    EXPECT_EQ(first.info->x, 10);
    // The second needs a gem never owned: it counts 0.
    const SWeaponNodeState& second = tree.GetNode(5);
    EXPECT_TRUE(second.known && second.made && second.equipped);
    EXPECT_FALSE(second.sufficient);
    // Only SetMade was called for this weapon, yet it also counts as known.
    EXPECT_TRUE(GetWeaponMakeDataList()->IsKnown(u"Hero", kW2));
    // Its recipe lists no materials, so it is sufficient with nothing owned. That is independent
    // of being known, which it is not.
    const SWeaponNodeState& third = tree.GetNode(10);
    EXPECT_TRUE(third.target && third.sufficient);
    EXPECT_FALSE(third.known);
    EXPECT_EQ(third.rank, 3u);
    EXPECT_EQ(tree.GetNode(20).rank, 4u);
    // No weapon record: skipped and logged; the node keeps its recipe only.
    const SWeaponNodeState& fourth = tree.GetNode(15);
    EXPECT_NE(fourth.recipe, nullptr);
    EXPECT_EQ(fourth.weapon, nullptr);
    EXPECT_TRUE(m_Log.Contains(u"\"HeroA_x\" のレベルＩＤを取得できませんでした。"));
    EXPECT_TRUE(m_Log.Contains(u"\"HeroA_l4_001\" の武器情報がありません。"));

    // Without a tree list entry the weapon has no settings; without a tree the evaluation fails.
    m_Tree->Clear();
    m_Log.Clear();
    ASSERT_EQ(S_OK, tree.Evaluate(&m_Hero));
    // The known record from above still exists, yet the node no longer shows it: evaluating again
    // rebuilds the node instead of keeping its earlier state.
    EXPECT_FALSE(tree.GetNode(0).known);
    EXPECT_TRUE(m_Log.Contains(u"\"HeroA_l1_001\" の武器ツリー設定がありません。"));
    CCharData plain;
    LoadHero(&plain, false, "Plain");
    // Unlike the blueprint check, which answers S_FALSE here, the evaluation returns a real
    // failure.
    EXPECT_EQ(E_FAIL, tree.Evaluate(&plain));
}

TEST_F(WeaponMakeRulesTest, CraftingTakesMaterialsUnlocksAndChecksBlueprints) {
    Own(u"herb", 5);
    Own(u"ore", 4);
    // Marks the first weapon as known beforehand, so the names reported by Craft below hold just
    // what the crafting itself opened.
    ASSERT_EQ(S_OK, CheckWeaponBlueprints(&m_Hero, nullptr));
    CWeaponTreeState tree;
    tree.SetTargets({kW1, kW3});
    ASSERT_EQ(S_OK, tree.Evaluate(&m_Hero));
    std::vector<std::u16string> names;
    tree.Craft(&m_Hero, 0, &names);
    // 2 herbs taken; the ore entry with count 0 is left alone.
    EXPECT_EQ(Owned(u"herb"), 3);
    EXPECT_EQ(Owned(u"ore"), 4);
    EXPECT_TRUE(GetWeaponMakeDataList()->IsMade(u"Hero", kW1));
    EXPECT_TRUE(tree.GetNode(0).made);
    EXPECT_EQ(names, std::vector<std::u16string>{u"二の剣"});
    // The crafted weapon leaves the targets; the one not yet made stays.
    EXPECT_EQ(tree.GetTargets(), std::vector<std::u16string>{kW3});
    // Character id 3 unlocks result 10.
    EXPECT_TRUE(g_GlobalSaveData.TestResultFlag(10));

    // Crafting checks no materials again: counts stop at 0 and a missing item is skipped.
    tree.Craft(&m_Hero, 5, &names);
    // The second recipe takes the 3 herbs left from 5 - 2, giving 0. The gem it also asks for was
    // never in stock, and the weapon is made all the same.
    EXPECT_EQ(Owned(u"herb"), 0);
    EXPECT_EQ(Owned(u"gem"), 0);
    EXPECT_EQ(names, std::vector<std::u16string>{u"三の剣"});
    // No weapon on the node: nothing happens.
    tree.Craft(&m_Hero, 15, &names);
    EXPECT_FALSE(GetWeaponMakeDataList()->IsMade(u"Hero", u"HeroA_l4_001"));
}

TEST_F(WeaponMakeRulesTest, TargetsOutsideEveryMembersTreeAreDropped) {
    CWeaponTreeState tree;
    // "Other_l1_001" is well formed and would map to node 0, so a target has to be matched by its
    // whole id and not by its node.
    tree.SetTargets({kW3, u"Nowhere_l1_001", kW4, u"", u"Other_l1_001", u"sixth"});
    EXPECT_EQ(tree.GetTargets().size(), 5u);
    m_Log.Clear();
    tree.DropUnreachableTargets({nullptr, &m_Hero});
    // kW4 stays although its blueprint can never open: being in a member's tree is enough. The
    // null member is passed over.
    EXPECT_EQ(tree.GetTargets(), (std::vector<std::u16string>{kW3, kW4}));
    EXPECT_TRUE(m_Log.Contains(u"\"Nowhere_l1_001\""));
    EXPECT_TRUE(m_Log.Contains(u"\"Other_l1_001\""));
    // With no member at all every target goes: the page can be left.
    tree.DropUnreachableTargets({});
    EXPECT_TRUE(tree.GetTargets().empty());
}

TEST_F(WeaponMakeRulesTest, CraftingUnlocksTheResultOfTheCharactersId) {
    const struct {
        int id;
        DWORD result; // 0: none
    } cases[] = {{1, 0}, {2, 9}, {3, 10}, {4, 11}, {5, 12}};
    // Ids 2 to 5 unlock result id + 7, and id 1 unlocks none. Flags and made records are cleared
    // for each case, because an earlier flag would fail the check that no other result is set.
    for (const auto& c : cases) {
        g_GlobalSaveData.Reset();
        GetWeaponMakeDataList()->Clear();
        WriteDefinitions(c.id);
        GetWeaponMakeInfoList(DWORD(c.id))
            ->Add(std::make_unique<SWeaponMakeInfo>(Info(kW1, 0, {})));
        CCharData hero;
        // Loaded after the definitions were rewritten, so this character carries the case's id;
        // m_Hero still has id 3.
        LoadHero(&hero);
        CWeaponTreeState tree;
        ASSERT_EQ(S_OK, tree.Evaluate(&hero));
        tree.Craft(&hero, 0, nullptr);
        for (DWORD result = 9; result <= 12; ++result) {
            EXPECT_EQ(g_GlobalSaveData.TestResultFlag(result), result == c.result) << c.id;
        }
    }
}

// Stream k of the demo's crafting voices is k + 1 loud blocks of 100 ms: the length of what
// played tells the stream.
TEST_F(WeaponMakeRulesTest, CraftingPlaysOneOfTheCharactersThreeVoices) {
    using namespace mirabu::audio;
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
    SetAudioBackend(EAudioBackend::Null);
    // Playback advances by the StepNullDevice calls below and not by real time, which makes the
    // captured length repeatable.
    SetNullDeviceSteppedByHand(true);
    SetNullDeviceCount(1);
    ASSERT_TRUE(CDS2::Initialize(window));
    CSystemInf::SetDefaults(&g_SystemInf);
    g_SoundEnabled = true;
    ASSERT_TRUE(InitSoundSystem(window));
    soundtest::WriteBytes(m_Root / "gd" / "WeaponMakeVoice0000.bin",
                          soundtest::DemoBank("gd/WeaponMakeVoice0000"));
    std::set<int> heard;
    // Tries seeds until all three voices have been heard, 12 at most. The set is compared after
    // the loop, so a voice that never comes up fails the test.
    for (unsigned seed = 1; seed <= 12 && heard.size() < 3; ++seed) {
        GetWeaponMakeDataList()->Clear();
        CWeaponTreeState tree;
        ASSERT_EQ(S_OK, tree.Evaluate(&m_Hero));
        // Seeded after Evaluate and right before Craft, because the expected voice comes from the
        // first number of a second generator with the same seed. Any other draw in between would
        // shift the result.
        mirabu::CrtSrand(seed);
        // Each character id has three streams in a row, so id 3 starts at (3 - 1) * 3 = 6 and
        // picks 6, 7 or 8.
        const int expected = 6 + mirabu::CCrtRandom(seed).Next() % 3; // character id 3
        StartNullCapture();
        tree.Craft(&m_Hero, 0, nullptr);
        // 150 steps of 441 frames are 1.5 seconds at 44100 Hz, enough for the longest voice here:
        // stream 8 with 9 blocks, or 900 ms.
        for (int step = 0; step < 150; ++step) {
            ASSERT_TRUE(StepNullDevice(441));
        }
        const std::vector<std::int16_t> capture = TakeNullCapture();
        // Starting with first at the end and last at 0 makes a silent capture fail the check below
        // instead of yielding a length.
        size_t first = capture.size();
        size_t last = 0;
        for (size_t i = 0; i < capture.size(); ++i) {
            if (std::abs(int(capture[i])) > 300) {
                first = std::min(first, i);
                last = i;
            }
        }
        ASSERT_LT(first, last) << seed;
        // The capture interleaves two channels and a block is 4410 frames. Stream 6 spans about
        // 61740 samples, and 61740 / 2 / 4410 = 7 blocks. Rounding absorbs the quiet samples at
        // either edge.
        const int blocks = int(std::lround(double(last - first) / 2 / 4410));
        EXPECT_EQ(blocks, expected + 1) << seed;
        heard.insert(blocks - 1);
        // Lets go of this voice before the next seed, so that its sound cannot run into the next
        // capture.
        g_SystemVoice.Release();
    }
    EXPECT_EQ(heard, (std::set<int>{6, 7, 8}));
    // Taken down in the reverse order of the setup. The backend and the random seed are global
    // too, so both are put back for later tests.
    g_SystemVoice.GetPlayer()->Close();
    ShutdownSoundSystem();
    CDS2::Terminate();
    SetAudioBackend(EAudioBackend::Auto);
    mirabu::CrtSrand(1);
}

// Without sound the crafting voice is not even opened: nothing to fail on a missing device.
TEST_F(WeaponMakeRulesTest, CraftingWithoutSoundOpensNoVoice) {
    CSystemInf::SetDefaults(&g_SystemInf);
    g_SoundEnabled = false;
    // The voice file is present, so a quiet log cannot be explained by a missing bank.
    soundtest::WriteBytes(m_Root / "gd" / "WeaponMakeVoice0000.bin",
                          soundtest::DemoBank("gd/WeaponMakeVoice0000"));
    CWeaponTreeState tree;
    ASSERT_EQ(S_OK, tree.Evaluate(&m_Hero));
    m_Log.Clear();
    tree.Craft(&m_Hero, 0, nullptr);
    EXPECT_FALSE(m_Log.Contains(u"SystemVoice"));
    EXPECT_FALSE(m_Log.Contains(u"E_PENDING"));
}

TEST_F(WeaponMakeRulesTest, EquippingReachesEveryFormationOfTheCharacter) {
    ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetKnownAndMade(u"Hero", kW1));
    // The character joins the formations before the weapon is equipped, so Equip itself has to
    // carry the change into them.
    for (DWORD f : {1u, 4u}) {
        ASSERT_EQ(g_StdPartyInfo.GetFormation(f)->SetMember(0, 2, &m_Hero), S_OK);
    }
    CWeaponTreeState tree;
    ASSERT_EQ(S_OK, tree.Evaluate(&m_Hero));
    EXPECT_FALSE(tree.GetNode(0).equipped);
    tree.Equip(&m_Hero, 0);
    // Equip updates the node directly; the tree is not evaluated again in between.
    EXPECT_TRUE(tree.GetNode(0).equipped);
    ASSERT_NE(m_Hero.GetWeapon(), nullptr);
    for (DWORD f : {1u, 4u}) {
        const CSkillData* attack =
            g_StdPartyInfo.GetFormation(f)->GetSlot(2)->skills.GetAttackSkill(0);
        ASSERT_NE(attack, nullptr) << f;
        EXPECT_EQ(std::u16string(attack->GetIdentifier()), u"atk");
    }
}

} // namespace
