/*
 * Exercises the parameters that describe a battle: the checked setters, building the enemy side
 * from a group, rolling the drops into list and stock, and the scene arguments of the background.
 * Enemies are created by SetupBattleEnemies in the parameter's side 1 and must be handed back with
 * ReleaseBattleEnemies, which also empties the character map. Calls meant to be refused sit in a
 * CExpectedErrors scope. Random choices are made repeatable by seeding the CRT generator first.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/battlepart/BattleParam.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "tests/game/battlepart/BattleTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using BattleParamTest = battletest::CBattleTest;

// Indices 0 to 2 are the front row and the following ones the back row, so 4 lands in back[1].
// Members not listed stay zeroed, with an empty name and level 0.
SEnemyAppList Group(std::initializer_list<std::pair<int, int>> members) {
    SEnemyAppList group{};
    for (const auto& [index, level] : members) {
        SEnemyEntry& entry = index < 3 ? group.front[index] : group.back[index - 3];
        // The group starts zeroed, so the copied name keeps its terminator.
        std::u16string(u"Hero").copy(entry.name, 15);
        entry.level = level;
    }
    return group;
}

} // namespace

TEST_F(BattleParamTest, SettersResetAndCaps) {
    BattleParam param;
    EXPECT_EQ(param.type, -1);
    EXPECT_EQ(param.music, 3);
    EXPECT_EQ(std::u16string(param.scriptName), u"BtlCom");

    ASSERT_EQ(param.SetBackground(4, u"first", u"second"), S_OK);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(param.SetBackground(13, u"x", u"y"), E_INVALIDARG);
    }
    // The refused call leaves the index at 4 although it has already emptied the names.
    EXPECT_EQ(param.background.index, 4);
    EXPECT_EQ(param.background.name1[0], 0); // cleared before the check
    ASSERT_EQ(param.SetBackground(-1, u"only", nullptr), S_OK);
    // An index of -1 changes the names and keeps the background chosen before.
    EXPECT_EQ(param.background.index, 4);
    EXPECT_EQ(std::u16string(param.background.name1), u"only");
    EXPECT_EQ(param.background.name2[0], 0);

    ASSERT_EQ(param.SetGainedExp(0, 2, 123456789), S_OK);
    // 123456789 is capped at eight nines rather than refused.
    EXPECT_EQ(param.GetGainedExp(0, 2), 99999999u);
    {
        testsupport::CExpectedErrors refused;
        // Sides are 0 and 1, so 2 is the first one out of range.
        EXPECT_EQ(param.SetGainedExp(2, 0, 1), E_INVALIDARG);
        EXPECT_EQ(param.SetBattleType(3, 0), E_INVALIDARG);
        EXPECT_EQ(param.SetSubType(2), E_INVALIDARG);
    }

    // Reset keeps the result and the drops.
    param.result = BattleResultVictory;
    param.dropCount = 1;
    param.Reset();
    EXPECT_EQ(param.background.index, -1);
    EXPECT_EQ(param.result, BattleResultVictory);
    EXPECT_EQ(param.dropCount, 1u);
}

TEST_F(BattleParamTest, EnemiesFromAGroup) {
    BattleParam param;
    // Members with an empty name or level 0 are not loaded.
    SEnemyAppList group = Group({{0, 1}, {1, 0}, {4, 2}});
    group.front[2].level = 5; // no name
    ASSERT_EQ(param.SetBattleType(2, 0), S_OK);
    ASSERT_EQ(SetupBattleEnemies(&param, &group), S_OK);
    ASSERT_NE(param.GetChar(1, 0), nullptr);
    // Slot 1 has a name but level 0, slot 2 a level but no name; either lack leaves the slot empty
    // without moving the others up.
    EXPECT_EQ(param.GetChar(1, 1), nullptr);
    EXPECT_EQ(param.GetChar(1, 2), nullptr);
    ASSERT_NE(param.GetChar(1, 4), nullptr);
    EXPECT_EQ(param.GetChar(1, 4)->GetLevel(), 2);
    // Type 2 loads the front row with the enemy tables.
    EXPECT_EQ(param.GetChar(1, 0)->GetMaxHp(), 101);
    EXPECT_EQ(param.GetChar(1, 0)->GetFlags() & 0x3u, 0x2u);
    EXPECT_EQ(param.GetChar(1, 4)->GetPosition(), 4);
    EXPECT_EQ(param.GetChar(1, 4)->GetSide(), 1);
    EXPECT_NE(param.GetChar(1, 4)->GetAttackSkill(0), nullptr);
    ReleaseBattleEnemies(&param);
    EXPECT_EQ(param.GetChar(1, 0), nullptr);
    // Releasing clears the parameter's slots and also takes the characters out of the shared map.
    EXPECT_EQ(GetCharCtrl()->GetMap().GetCount(), 0u);

    // Type 1: one used member, drawn until a used one comes, at front position 2.
    const SEnemyAppList pair = Group({{0, 1}, {4, 2}});
    // Each pair is the rolls to force and the level expected. Rolls 1, 4 skip the unused member 1
    // and take member 4, level 2; rolls 3, 5, 0 skip two unused ones and take member 0, level 1.
    for (const auto& [draws, level] :
         {std::pair{std::vector<int>{1, 4}, 2}, {std::vector<int>{3, 5, 0}, 1}}) {
        BattleParam single;
        ASSERT_EQ(single.SetBattleType(1, 0), S_OK);
        // Seeds the generator so that its next rolls of six come out as listed; no other draw may
        // come between this and the setup.
        mirabu::CrtSrand(SeedForSixes(draws));
        ASSERT_EQ(SetupBattleEnemies(&single, &pair), S_OK);
        for (DWORD slot = 0; slot < 6; ++slot) {
            EXPECT_EQ(single.GetChar(1, slot) != nullptr, slot == 2) << slot;
        }
        EXPECT_EQ(single.GetChar(1, 2)->GetLevel(), level);
        // The low two flag bits are 0x1 here, against 0x2 for the type 2 enemies above.
        EXPECT_EQ(single.GetChar(1, 2)->GetFlags() & 0x3u, 0x1u);
        ReleaseBattleEnemies(&single);
    }

    // A type-1 group without a used member would never end its draws.
    BattleParam empty;
    ASSERT_EQ(empty.SetBattleType(1, 0), S_OK);
    const SEnemyAppList none = Group({{1, 0}});
    testsupport::CCapturedLog log;
    // A group with nobody to draw gives S_FALSE, which passes a SUCCEEDED check, so callers have
    // to compare the result itself.
    EXPECT_EQ(SetupBattleEnemies(&empty, &none), S_FALSE);
    EXPECT_TRUE(log.Contains(u"Error."));
    EXPECT_EQ(SetupBattleEnemies(nullptr, &none), E_INVALIDARG);
}

TEST_F(BattleParamTest, DropsPastTheListStayInTheStock) {
    std::string drops = "CharDropList\n";
    // 55 identical rows for one enemy, more than the drop list holds.
    for (int i = 0; i < 55; ++i) {
        drops += "1\t99\therb\t100\tpotion\t0\t\t0\t\t0\n";
    }
    WriteTable("H_Drop.bin", drops);
    BattleParam param;
    ASSERT_EQ(param.SetBattleType(0, 0), S_OK);
    const SEnemyAppList group = Group({{0, 1}});
    ASSERT_EQ(SetupBattleEnemies(&param, &group), S_OK);
    testsupport::CCapturedLog log;
    ASSERT_EQ(param.RollDrops(), S_OK);
    EXPECT_EQ(param.dropCount, BattleParam::kDropCapacity);
    // All 55 herbs reach the stock; the capacity limits only the list kept in the parameter.
    EXPECT_EQ(GetItemStock()->FindInCategory(1, u"herb")->GetCount(), 55);
    EXPECT_TRUE(log.Contains(u"drop list full"));
    ReleaseBattleEnemies(&param);
}

TEST_F(BattleParamTest, BackgroundSceneArguments) {
    CBattleBG bg;
    EXPECT_EQ(bg.GetShown(), 0u);
    EXPECT_EQ(bg.GetCurrentScene(), bg.GetScene(0));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(bg.LoadScene(nullptr, 0), E_INVALIDARG);
        // Scene slots run from 0 to 2, so 3 is refused for loading and for selecting.
        EXPECT_EQ(bg.LoadScene(u"fb01_01.vgs", 3), E_INVALIDARG);
        EXPECT_EQ(bg.SelectScene(3, false), E_INVALIDARG);
    }
    HRESULT hr = E_FAIL;
    EXPECT_EQ(bg.PollScene(&hr, 3), 0);
    // A scene that is not there fails its load.
    {
        testsupport::CExpectedErrors missing;
        // The missing file is reported by LoadScene itself, before any poll.
        EXPECT_TRUE(FAILED(bg.LoadScene(u"missing.vgs", 1)));
    }
    bg.ReleaseScenes();
}
