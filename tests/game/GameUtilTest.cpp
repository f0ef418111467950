/*
 * Checks the cursor's animated value, the bloom texture's lifetime, the affection lookup, the
 * script command table and the random byte table. Tests that reach the game's services create a
 * CFakeGameServices first, so it is installed before the code under test runs and outlives the
 * objects declared after it. The table tests compare handler addresses and do not run the
 * commands. They write the id ranges out by hand, so a command that gets or loses a handler must
 * be moved in these lists as well.
 */
#include "game/GameUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "common/scenariocontrol/AdvObjectCommands.h"
#include "common/scenariocontrol/MathCommands.h"
#include "common/scenariocontrol/StdCommands.h"
#include "game/fieldmap/scripthandlers/FMS_FieldMap.h"
#include "platform/base/Random.h"
#include "tests/game/GameTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// The expected values fit a sine around half of 255 with a period of 600 ms: 127 at the start, the
// peak after a quarter (150), the middle again at 300 and zero at 450.
TEST(CursorAnimationTest, BlinkPulsesOverThePeriod) {
    CCursorAnimation cursor;
    cursor.SetPreset(0);
    ASSERT_EQ(S_OK, cursor.SetMode(CCursorAnimation::ModeBlink));
    // (elapsed since the mode was set, value)
    const std::pair<DWORD, WORD> expected[] = {{0, 127}, {150, 255}, {300, 127}, {450, 0}};
    DWORD at = 0;
    for (const auto& [time, value] : expected) {
        // Update takes the time since the last call, not the total, so each step passes the
        // difference: 0, then 150 three times.
        cursor.Update(time - at);
        at = time;
        EXPECT_EQ(value, cursor.GetValue()) << time << " ms";
    }

    // 700 ms in small steps wraps to the value at 100 ms.
    CCursorAnimation later, reference;
    later.SetMode(CCursorAnimation::ModeBlink);
    reference.SetMode(CCursorAnimation::ModeBlink);
    for (int i = 0; i < 70; ++i) {
        // 70 steps of 10 ms make 700 ms, one full period of 600 and 100 more. Exact equality with
        // a single 100 ms step also shows that small steps lose no time to rounding.
        later.Update(10);
    }
    reference.Update(100);
    EXPECT_EQ(reference.GetValue(), later.GetValue());
}

TEST(CursorAnimationTest, ModeChangesAndRefusals) {
    testsupport::CCapturedLog log;
    CCursorAnimation cursor;
    cursor.SetMode(CCursorAnimation::ModeBlink);
    // A quarter period brings the blink to its peak. A restart would drop the value to 127, which
    // is how the repeated SetMode below is told apart from a fresh one.
    cursor.Update(150);
    ASSERT_EQ(255, cursor.GetValue());
    // Asking for the running mode again keeps it where it was.
    EXPECT_EQ(S_OK, cursor.SetMode(CCursorAnimation::ModeBlink));
    EXPECT_EQ(255, cursor.GetValue());

    // A refused mode must leave the running one in place, so the mode is read back after the
    // error.
    EXPECT_EQ(E_INVALIDARG, cursor.SetMode(4));
    EXPECT_EQ(CCursorAnimation::ModeBlink, cursor.GetMode());

    cursor.SetPreset(3); // modulo 2: the second preset
    EXPECT_EQ(S_OK, cursor.SetMode(CCursorAnimation::ModeHold));
    EXPECT_EQ(100, cursor.GetValue());

    EXPECT_EQ(E_INVALIDARG, cursor.LoadPreset(0, nullptr));
    CCursorAnimation::SPreset preset{};
    // The index wraps here as in SetPreset: 2 modulo 2 is 0, so this loads the first preset, whose
    // amplitude of 255 and period of 600 ms are the ones the blink test relies on.
    EXPECT_EQ(S_OK, cursor.LoadPreset(2, &preset));
    EXPECT_EQ(255u, preset.amplitude);
    EXPECT_EQ(600u, preset.period);

    cursor.Stop();
    EXPECT_EQ(CCursorAnimation::ModeStopped, cursor.GetMode());
    EXPECT_EQ(0, cursor.GetValue());
}

// The fade needs 500 ms to reach zero, given as five steps of 100. The value may stay level
// between steps but must not rise.
TEST(CursorAnimationTest, FadeFallsToZeroAndThenStops) {
    CCursorAnimation cursor;
    cursor.SetMode(CCursorAnimation::ModeFade);
    EXPECT_EQ(200, cursor.GetValue()); // the fade start value of preset 0
    WORD previous = cursor.GetValue();
    for (int i = 0; i < 5; ++i) {
        cursor.Update(100);
        EXPECT_LE(cursor.GetValue(), previous);
        previous = cursor.GetValue();
    }
    EXPECT_EQ(0, cursor.GetValue());
    // The update that reaches zero still leaves the mode at fade; only the next one stops the
    // cursor. Code that waits for ModeStopped therefore sees it one update after the value is
    // gone.
    EXPECT_EQ(CCursorAnimation::ModeFade, cursor.GetMode());
    cursor.Update(16);
    EXPECT_EQ(CCursorAnimation::ModeStopped, cursor.GetMode());
}

TEST(BloomTextureTest, CreatingTwiceKeepsOneTexture) {
    gametest::CFakeGameServices services;
    CBloomTexture bloom;
    EXPECT_EQ(nullptr, bloom.GetTexture());
    ASSERT_EQ(S_OK, bloom.CreateTexture());
    ASSERT_EQ(S_OK, bloom.CreateTexture());
    // The live set counts textures created and not yet deleted, so a second creation that leaked
    // the first texture would show as 2.
    EXPECT_EQ(1u, services.live.size());
    EXPECT_EQ(256u, services.lastSize);
    EXPECT_NE(nullptr, bloom.GetTexture());

    bloom.ReleaseTexture();
    EXPECT_TRUE(services.live.empty());
    EXPECT_EQ(nullptr, bloom.GetTexture());

    testsupport::CCapturedLog log;
    // The texture was released above, so this call has to ask the services for a new one and meets
    // the failure. The log must name the error code.
    services.createResult = E_OUTOFMEMORY;
    EXPECT_EQ(E_OUTOFMEMORY, bloom.CreateTexture());
    EXPECT_TRUE(log.Contains(u"E_OUTOFMEMORY"));

    // A scene keeps both sources.
    CVGSKVScene scene;
    EXPECT_EQ(S_OK, scene.SetupBloom(&g_BloomTexture1, &g_BloomTexture2));
    EXPECT_EQ(&g_BloomTexture2, scene.GetBloomWork().textureB);
}

TEST(HeroineAffectionTest, ReadsOnlyTheAskedVariables) {
    gametest::CFakeGameServices services;
    services.variables = {{u"nLove_CH002", 5}, {u"nLove_CH004", 42}};
    int third = -1;
    // Null outputs mean the caller does not want that value. Only the third is asked for, so only
    // its variable may be looked up; the list is compared before the next call adds to it.
    GetHeroineAffection(nullptr, nullptr, &third, nullptr);
    EXPECT_EQ(42, third);
    EXPECT_EQ(std::vector<std::u16string>{u"nLove_CH004"}, services.variablesRead);

    testsupport::CCapturedLog log;
    // Starting from -1 shows that all four are written. The second and fourth have no variable in
    // the map, so they become 0 and an error is logged.
    int a = -1, b = -1, c = -1, d = -1;
    GetHeroineAffection(&a, &b, &c, &d);
    EXPECT_EQ((std::vector<int>{5, 0, 42, 0}), (std::vector<int>{a, b, c, d}));
    EXPECT_TRUE(log.Contains(u"error"));
}

// Ids from first to last.
std::set<DWORD> Ids(std::initializer_list<std::pair<DWORD, DWORD>> ranges) {
    // Both ends are included, so {2, 9} gives eight ids. Ranges that overlap merge silently in the
    // set, which is why the long lists are also checked by size.
    std::set<DWORD> ids;
    for (const auto& [first, last] : ranges) {
        for (DWORD id = first; id <= last; ++id) {
            ids.insert(id);
        }
    }
    return ids;
}

TEST(GameTablesTest, CommandTableHasTheEmptySkippedAndAdvancingIds) {
    ASSERT_EQ(538u, GetScriptCommandCount());
    const ScriptCommandHandler* table = GetScriptCommandTable();
    ASSERT_NE(nullptr, table);
    // The entries fall into four kinds: null, the skipping handler, the advancing handler and real
    // commands. The first three are gathered here and compared as whole sets, so an id that
    // changes kind fails whichever way it moved.
    std::set<DWORD> empty, skipped, advancing;
    for (DWORD id = 0; id < GetScriptCommandCount(); ++id) {
        if (table[id] == nullptr) {
            empty.insert(id);
        } else if (table[id] == ScriptSkipCommand) {
            skipped.insert(id);
        } else if (table[id] == ScriptAdvance) {
            advancing.insert(id);
        }
    }
    EXPECT_EQ(empty, (std::set<DWORD>{147, 470, 471, 472}));
    EXPECT_EQ(skipped, Ids({{0, 0},     {176, 258}, {260, 268}, {273, 286}, {288, 293}, {297, 306},
                            {308, 313}, {315, 317}, {319, 331}, {343, 343}, {359, 360}, {367, 397},
                            {400, 401}, {403, 403}, {405, 410}, {412, 414}, {424, 424}, {428, 428},
                            {432, 432}, {436, 440}, {444, 469}, {473, 484}, {497, 499}}));
    EXPECT_EQ(skipped.size(), 240u);
    EXPECT_EQ(advancing, Ids({{2, 9}, {11, 11}}));
    // The standard and math commands are in their places.
    EXPECT_EQ(table[10], ScriptReturn);
    EXPECT_EQ(table[500], ScriptStartThread);
    EXPECT_EQ(table[504], ScriptExitThread);
    EXPECT_EQ(table[33], ScriptMathSet);
    EXPECT_EQ(table[53], ScriptRandom);

    // A script that reaches an empty id gets the machine's report.
    testsupport::CCapturedLog log;
    // Only the lookup is tried. A null entry comes back as the ScenarioInvalidCommand handler
    // instead of null, and the log names the id.
    CScenarioThread thread;
    thread.SetCommandTable(table, GetScriptCommandCount(), nullptr);
    EXPECT_EQ(thread.LookupHandler(147), ScenarioInvalidCommand);
    EXPECT_TRUE(log.Contains(u"指定されたコマンドは利用できません。\nID=147"));
}

// What a registration leaves alone.
HRESULT UntouchedEntry(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool*) {
    // The tests compare only its address, which marks a slot that no registration wrote.
    return E_UNEXPECTED;
}

TEST(GameTablesTest, EveryIdBelongsToOneGroupAndEachFileRegistersItsOwn) {
    using Ranges = std::initializer_list<std::pair<DWORD, DWORD>>;
    const std::set<DWORD> standard =
        Ids({{10, 10}, {12, 32}, {54, 54}, {102, 103}, {344, 344}, {500, 504}});
    const std::set<DWORD> math = Ids({{33, 53}});
    const std::set<DWORD> objects = Ids({{132, 145}, {148, 150}, {505, 506}});
    const Ranges adventure = {
        {1, 1},     {55, 101},  {104, 131}, {146, 146}, {151, 175}, {259, 259}, {269, 272},
        {287, 287}, {294, 296}, {307, 307}, {314, 314}, {318, 318}, {332, 342}, {345, 346},
        {349, 349}, {398, 399}, {402, 402}, {404, 404}, {411, 411}, {415, 423}, {429, 429},
        {431, 431}, {433, 435}, {442, 443}, {485, 496}, {507, 515}, {518, 521}, {523, 523},
        {525, 526}, {528, 535}, {537, 537}};
    const Ranges fieldMapAndDungeon = {{347, 348}, {350, 358}, {361, 366}, {425, 427},
                                       {430, 430}, {441, 441}, {516, 517}, {522, 522},
                                       {524, 524}, {527, 527}, {536, 536}};
    const std::set<DWORD> others[] = {
        Ids({{0, 0},     {176, 258}, {260, 268}, {273, 286}, {288, 293}, {297, 306},
             {308, 313}, {315, 317}, {319, 331}, {343, 343}, {359, 360}, {367, 397},
             {400, 401}, {403, 403}, {405, 410}, {412, 414}, {424, 424}, {428, 428},
             {432, 432}, {436, 440}, {444, 469}, {473, 484}, {497, 499}}),
        Ids({{2, 9}, {11, 11}}), Ids({{147, 147}, {470, 472}}), Ids(adventure),
        Ids(fieldMapAndDungeon)};
    EXPECT_EQ(Ids(adventure).size(), 186u);

    // Each id in exactly one group.
    std::map<DWORD, int> seen;
    // Counting, rather than merging the sets, is what reveals an id listed in two groups.
    for (const std::set<DWORD>* group : {&standard, &math, &objects}) {
        for (DWORD id : *group) {
            ++seen[id];
        }
    }
    for (const std::set<DWORD>& group : others) {
        for (DWORD id : group) {
            ++seen[id];
        }
    }
    // 538 different ids with 537 as the greatest leave no gap from 0 up. The groups add up to the
    // same number: 31 standard, 21 math, 19 object, 240 skipped, 9 advancing, 4 empty, 186
    // adventure and 28 field map and dungeon.
    ASSERT_EQ(seen.size(), 538u);
    EXPECT_EQ(seen.rbegin()->first, 537u);
    for (const auto& [id, count] : seen) {
        EXPECT_EQ(count, 1) << id;
    }

    // Each registration writes its group and nothing else, and the table keeps it. The standard
    // file also puts the skipping id 0 and the advancing ids in place.
    std::set<DWORD> standardFile = standard;
    standardFile.insert(0);
    standardFile.merge(Ids({{2, 9}, {11, 11}}));
    const std::set<DWORD> fieldMap =
        Ids({{347, 348}, {350, 358}, {361, 366}, {425, 427}, {430, 430}, {441, 441}});
    using Add = void (*)(ScriptCommandHandler*, DWORD);
    const std::pair<Add, const std::set<DWORD>*> files[] = {
        {AddFieldMapScriptCommands, &fieldMap},
        {AddStandardScriptCommands, &standardFile},
        {AddMathScriptCommands, &math},
        {AddAdvObjectScriptCommands, &objects},
    };
    const ScriptCommandHandler* table = GetScriptCommandTable();
    for (const auto& [add, ids] : files) {
        // A fresh table for each registration, so that what one writes cannot hide what another
        // misses or overwrites.
        std::vector<ScriptCommandHandler> scratch(kScriptCommandCount, UntouchedEntry);
        add(scratch.data(), kScriptCommandCount);
        for (DWORD id = 0; id < kScriptCommandCount; ++id) {
            const bool mine = ids->count(id) != 0;
            // Fails both ways: when a registration leaves one of its own ids alone and when it
            // writes an id of another group.
            EXPECT_EQ(scratch[id] != UntouchedEntry, mine) << id;
            if (mine) {
                // The finished table must hold the same handler, so nothing registered later may
                // replace it.
                EXPECT_EQ(table[id], scratch[id]) << id;
            }
        }
    }
}

TEST(GameTablesTest, RandomBytes) {
    // The low bytes of the runtime generator's unseeded sequence.
    mirabu::CCrtRandom generator;
    for (DWORD i = 0; i < 64; ++i) {
        // The table holds signed bytes, so the low byte is cast before comparing: 0xFF counts as
        // -1.
        EXPECT_EQ(static_cast<std::int8_t>(generator.Next() & 0xFF), g_RandomByteTable[i]) << i;
    }
    // A fixed first value, which holds the table in place even if the generator and the table
    // changed together.
    EXPECT_EQ(41, g_RandomByteTable[0]);
}

} // namespace
