// The dungeon tables: written by rpgpack, read back through the game's classes, and their
// lookups on the seeded C library generator.
#include <gtest/gtest.h>

#include <set>

#include "game/dungeon/DungeonTables.h"
#include "platform/base/Random.h"
#include "tests/game/dungeon/DungeonFixture.h"

namespace {

// Supplies one source text for table files and checks what the game's table classes answer from
// them. The fixture writes the text out afresh before each test, one file per bracketed section,
// and the tests load those files by name. Rows are chosen so that a draw is either forced by
// weights of 0 and 100 or confined to a small set of values. Where chance remains, the tests run
// over many draws and compare the set of outcomes, so they do not depend on a single random
// number. Captured logs tell a normal answer from a fallback that returns a similar value.
const char kTables[] = "[FLOORS.bin FloorData]\n"
                       "1\t1\tF1\tmaze.vgs\tenemy.bin\tgather.bin\ttalk.bin\tev\n"
                       "2\t1\tF2\tmaze.vgs\tenemy.bin\tgather.bin\ttalk.bin\tev\n"
                       "3\t2\tF3\tmaze.vgs\tenemy.bin\tgather.bin\ttalk.bin\tev\n"
                       "[STEPS.bin Hosuu]\n"
                       "# table 0 sums to 100, table 1 to 60, table 2 to 50\n"
                       "3\t5\t60\t30\t0\n"
                       "10\t12\t40\t30\t0\n"
                       "20\t20\t0\t0\t50\n"
                       "[UNWEIGHTED.bin Hosuu]\n"
                       "5\t9\t0\t0\t0\n"
                       "[CHANGE.bin Hosuu]\n"
                       "0\t2\t0\t0\t0\n"
                       "3\t9\t100\t100\t100\n"
                       "[CHOICE.bin OtherChoise]\n"
                       "0\t100\t0\t100\t0\t0\t100\t0\t0\t0\t100\n"
                       "0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
                       "30\t30\t40\t0\t0\t0\t0\t0\t0\t0\t0\n"
                       "[SHORT.bin OtherChoise]\n"
                       "100\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
                       "[GATHER.bin SaisyuItemList]\n"
                       "1\t7\therb\t300\tore\t600\tなし\t1000\t\t1000\t\t1000\n"
                       "2\t9\tmystery\t1000\t\t1000\t\t1000\t\t1000\t\t1000\n"
                       "[SCENES.bin EnsyutuFileList]\n"
                       "4\tintro.vxo\tなし\tなし\tb.vxo\t\t\t\t\n";

class CDungeonTablesTest : public CDungeonDataTest {
protected:
    void SetUp() override {
        CDungeonDataTest::SetUp();
        WriteDungeon(kTables);
    }
};

TEST_F(CDungeonTablesTest, RpgpackSourcesListBackThroughTheGameClasses) {
    std::vector<rpgpack::SDungeonFile> files;
    std::string error;
    ASSERT_TRUE(rpgpack::ParseDungeonSource(kTables, &files, &error)) << error;
    // One file per section of kTables; adding a section means raising this count.
    ASSERT_EQ(8u, files.size());
    for (const auto& file : files) {
        std::string bytes;
        ASSERT_TRUE(mirabu::ReadWholeFile(PathOf("DG/" + file.member), &bytes));
        std::string text;
        HRESULT hr = S_OK;
        ASSERT_TRUE(rpgpack::List(file.table.layout->kind, bytes, &text, &hr)) << file.member;
        // The listing must match the formatted source exactly, so a field lost or altered on the
        // way through the binary form shows up here.
        EXPECT_EQ(tablec::FormatSource(file.table), text) << file.member;
    }
    // Errors name the source line.
    EXPECT_FALSE(rpgpack::ParseDungeonSource("[A.bin Hosuu]\n1\t2\n", &files, &error));
    EXPECT_EQ(0u, error.find("2: ")) << error;
    // A row ahead of any section header has no file to go to and is refused.
    EXPECT_FALSE(rpgpack::ParseDungeonSource("1\t2\n", &files, &error));
}

TEST_F(CDungeonTablesTest, PlainNamesStayInsideTheDataFolder) {
    // Places a copy directly in the data folder, outside DG, so that loading it has to use the
    // plain-file route.
    std::filesystem::copy_file(m_Root / "DG" / "FLOORS.bin", m_Root / "PLAIN.bin");
    CFloorDataTable floors;
    EXPECT_EQ(S_OK, floors.Load(u"FLOORS.bin"));
    EXPECT_EQ(3u, floors.GetCount());
    {
        testsupport::CExpectedErrors missed; // the archive is tried first: its miss is logged
        EXPECT_EQ(S_OK, floors.Load(u"PLAIN.bin"));
    }
    EXPECT_EQ(3u, floors.GetCount());
    // All but the last of these are path forms that are refused; the last is an ordinary name with
    // no file. The answer is the same E_INVALIDARG, and the three records loaded before are
    // dropped rather than kept.
    for (const WCHAR* name : {u"../PLAIN.bin", u"/PLAIN.bin", u"DG/../../PLAIN.bin",
                              u"x\\..\\PLAIN.bin", u"..", u"MISSING.bin"}) {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, floors.Load(name)) << mirabu::Utf16ToUtf8(name);
        EXPECT_EQ(0u, floors.GetCount());
    }
}

TEST_F(CDungeonTablesTest, TopFloorOfAPlace) {
    CFloorDataTable floors;
    ASSERT_EQ(S_OK, floors.Load(u"FLOORS.bin"));
    testsupport::CCapturedLog log;
    INT32 floor = -1;
    EXPECT_EQ(S_OK, floors.GetShouTopFloor(2, &floor));
    // The answer is a record index counted from 0: place 2 first appears in the third record, F3,
    // hence 2.
    EXPECT_EQ(2, floor);
    // An unknown place still returns S_OK, with the record count, 3, as the floor. A caller has to
    // check the index itself, for example by GetRecord giving null.
    EXPECT_EQ(S_OK, floors.GetShouTopFloor(5, &floor));
    EXPECT_EQ(3, floor);
    EXPECT_TRUE(log.Contains(u"テーブルか敵が範囲外です Table = 5 MAX = 3"));
    EXPECT_EQ(nullptr, floors.GetRecord(DWORD(floor)));
    EXPECT_EQ(E_FAIL, floors.GetShouTopFloor(1, nullptr));
}

TEST_F(CDungeonTablesTest, StepCountsStayInTheRecordsRanges) {
    CHosuuTable steps;
    CHosuuTable unweighted;
    ASSERT_EQ(S_OK, steps.Load(u"STEPS.bin"));
    ASSERT_EQ(S_OK, unweighted.Load(u"UNWEIGHTED.bin"));
    // The ranges 3 to 5 and 10 to 12, both ends included, which are the records weighted in tables
    // 0 and 1.
    const std::set<INT32> firstTwo = {3, 4, 5, 10, 11, 12};
    struct {
        CHosuuTable* table;
        DWORD number;
        std::set<INT32> values;
        bool fallback; // some draws find no winning record
    } const cases[] = {
        {&steps, 0, firstTwo, false},
        {&steps, 1, firstTwo, true}, // a miss draws from the last weighted record
        {&steps, 2, {20}, true},     // only the last record is weighted
        {&unweighted, 0, {1}, true}, // nothing weighted at all
        {&steps, 3, {-1}, false},    // no such table
    };
    for (const auto& c : cases) {
        // A fresh log for each case, so that a fallback in one table cannot satisfy the check of
        // the next.
        testsupport::CCapturedLog log;
        // Table 1 has weights 30 and 30, so about 40 draws in 100 find no winner; 300 seeds make
        // both a hit and a miss practically certain to occur.
        for (unsigned seed = 1; seed <= 300; ++seed) {
            mirabu::CrtSrand(seed);
            const INT32 value = c.table->Choice(c.number);
            ASSERT_TRUE(c.values.count(value)) << "table " << c.number << " gave " << value;
        }
        // Checked in both directions: table 0, whose weights fill 100, and the number out of range
        // must not log a lost draw.
        EXPECT_EQ(c.fallback, log.Contains(u"抽選が当選しませんでした")) << c.number;
    }
}

TEST_F(CDungeonTablesTest, TableChangeTest) {
    // Here a row's range is a count to be matched and its three figures are percentages, one per
    // table: a count of 1 falls in 0 to 2 at 0 percent, a count of 5 in 3 to 9 at 100.
    CHosuuTable change;
    ASSERT_EQ(S_OK, change.Load(u"CHANGE.bin"));
    mirabu::CrtSrand(7);
    EXPECT_FALSE(change.CheckChange(0, 1)); // covered, 0 percent
    EXPECT_TRUE(change.CheckChange(1, 5));  // covered, 100 percent
    EXPECT_TRUE(change.CheckChange(2, 50)); // no record covers the count
    EXPECT_FALSE(change.CheckChange(3, 5)); // no such table
}

TEST_F(CDungeonTablesTest, ChoiceTables) {
    COtherChoiseTable choice;
    COtherChoiseTable shortChoice;
    ASSERT_EQ(S_OK, choice.Load(u"CHOICE.bin"));
    ASSERT_EQ(S_OK, shortChoice.Load(u"SHORT.bin"));
    testsupport::CCapturedLog log;
    mirabu::CrtSrand(3);
    std::set<DWORD> classes;
    for (int i = 0; i < 200; ++i) {
        // The row begins 0, 100, 0, so class 1 wins whatever the generator gives.
        EXPECT_EQ(1u, choice.ChoiceEnemy(0));
        // Weights 30, 30 and 40 leave every class possible; 200 draws are enough to see all three.
        classes.insert(choice.ChoiceEnemy(2));
    }
    EXPECT_EQ((std::set<DWORD>{0, 1, 2}), classes);
    // Class 0 is also what a row without weights gives, so only the log line separates this from a
    // real win.
    EXPECT_EQ(0u, choice.ChoiceEnemy(1));
    EXPECT_TRUE(log.Contains(u"ChoiceEnemy : 当選しませんでした 合計確率 = 0"));

    // The calls run while this array is being filled, after the log capture began, which is why
    // their range messages can be looked for below.
    struct {
        bool expected;
        bool got;
    } const tests[] = {
        {true, choice.ChoiceGetStar(0, 1)},       {false, choice.ChoiceGetStar(0, 0)},
        {true, choice.ChoiceUseStar(0, 0)},       {false, choice.ChoiceUseStar(0, 1)},
        {true, choice.ChoiceSaisyuEntyou(0, 0)},  {false, choice.ChoiceSaisyuEntyou(0, 1)},
        {true, choice.ChoiceSaisyuStar(0)},       {false, choice.ChoiceSaisyuStar(1)},
        {false, choice.ChoiceGetStar(3, 0)},      {false, choice.ChoiceSaisyuEntyou(0, 2)},
        {false, shortChoice.ChoiceGetStar(2, 0)}, {false, shortChoice.ChoiceSaisyuStar(1)},
    };
    for (size_t i = 0; i < std::size(tests); ++i) {
        EXPECT_EQ(tests[i].expected, tests[i].got) << i;
    }
    EXPECT_TRUE(log.Contains(u"ChoiceGetStar : テーブルか敵が範囲外です Table = 3 Enemy = 0"));
    EXPECT_TRUE(log.Contains(u"ChoiceSaisyuEntyou : テーブルか敵が範囲外です Table = 0 count = 2"));
    // A file of fewer records answers class 0 and false past them.
    EXPECT_EQ(0u, shortChoice.ChoiceEnemy(2));
    EXPECT_TRUE(log.Contains(u"モード敵が範囲外です Mode = 2"));
    EXPECT_EQ(0u, choice.ChoiceEnemy(3));
}

TEST_F(CDungeonTablesTest, GatheringLists) {
    CSaisyuItemList gather;
    ASSERT_EQ(S_OK, gather.Load(u"GATHER.bin"));
    WORD kind = 0;
    EXPECT_EQ(1u, gather.GetKind(0, &kind));
    // Lists are numbered from 1 and the answer is 0 for success, 1 for failure. With two rows, 0
    // and 3 are both outside.
    EXPECT_EQ(0u, gather.GetKind(1, &kind));
    EXPECT_EQ(7, kind);
    EXPECT_EQ(1u, gather.GetKind(3, &kind));

    testsupport::CCapturedLog log;
    // Filled beforehand to show that a failed choice empties the buffer instead of leaving the old
    // name.
    WCHAR name[kSaisyuNameChars] = u"stale";
    EXPECT_EQ(1u, gather.Choice(0, name, 0));
    EXPECT_EQ(u"", std::u16string(name));
    std::set<std::u16string> names;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        mirabu::CrtSrand(seed);
        ASSERT_EQ(0u, gather.Choice(1, name, 0));
        names.insert(name);
        // A bonus of a whole thousand always wins the first entry; minus a thousand never wins.
        ASSERT_EQ(0u, gather.Choice(1, name, 1000));
        ASSERT_EQ(u"herb", std::u16string(name));
        // The bonus applies to the later entries as well: even one at 1000 drops to 0, so the
        // whole draw fails.
        ASSERT_EQ(1u, gather.Choice(1, name, -1000));
    }
    EXPECT_EQ((std::set<std::u16string>{u"herb", u"ore", u"なし"}), names);
    // The name for nothing is a valid outcome and is not looked up as an item.
    EXPECT_FALSE(log.Contains(u"アイテム [なし]"));
    // An item name missing from the item data is logged but does not fail the choice.
    EXPECT_EQ(0u, gather.Choice(2, name, 0));
    EXPECT_TRUE(log.Contains(u"採取 リスト[ 2]  : アイテム [mystery] が存在しません。"));
}

TEST_F(CDungeonTablesTest, StagedSceneNames) {
    CEnsyutuFileList scenes;
    ASSERT_EQ(S_OK, scenes.Load(u"SCENES.bin"));
    // The first argument is the row's position, not its leading number 4. The other two pick a
    // name at 2 * second + third: (1, 1) gives 3, the fourth name, b.vxo.
    EXPECT_EQ(u"intro.vxo", std::u16string(scenes.GetName(0, 0, 0)));
    EXPECT_EQ(nullptr, scenes.GetName(0, 0, 1)); // なし
    EXPECT_EQ(u"b.vxo", std::u16string(scenes.GetName(0, 1, 1)));
    EXPECT_EQ(nullptr, scenes.GetName(0, 2, 0)); // empty
    EXPECT_EQ(nullptr, scenes.GetName(1, 0, 0));
}

} // namespace
