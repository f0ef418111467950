// The game's tables loaded from tablec fixtures in a data folder.
#include <gtest/gtest.h>

#include "game/datachar/DataChar.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/CCharDefineDataList.h"
#include "game/datachar/charinfo/skillinfo/SkillTables.h"
#include "game/datachar/dungeondata/CDTalkTable.h"
#include "tests/game/datachar/TableFixture.h"
#include "tests/support/StrictRun.h"

namespace {

using CTablesTest = CTableTest;

// One definition record's cells with the given id and name.
std::string DefineRow(int id, const std::string& name) {
    std::string row =
        std::to_string(id) + "\t" + name + "\t表示\t0\tpic\t\t3\t\t\t\t100\t120\t5\t100";
    // Twenty cells for table names, of which only the fourth is filled, with "Alice_g" for Alice.
    // Each round writes its tab first, so the row has the right number of cells even where they
    // are empty.
    for (int i = 0; i < 20; ++i) {
        row += i == 3 ? "\t" + name + "_g" : "\t";
    }
    return row + "\t0\tプロフィール\t\n";
}

TEST_F(CTablesTest, GrowthAddsUpExperienceInFileOrder) {
    std::string source = "CharGrowth\n";
    // Level and experience of each row. The levels are out of order and 2 occurs twice, so the
    // running totals 0, 100, 350 and 357 can only follow the order in the file.
    const int rows[][2] = {{1, 0}, {3, 100}, {2, 250}, {2, 7}};
    for (const auto& row : rows) {
        source += std::to_string(row[0]) + "\t" + std::to_string(row[1]);
        // Each remaining cell holds its own column number, so a value read from the wrong column
        // would be noticed.
        for (int i = 2; i < 26; ++i) {
            source += "\t" + std::to_string(i);
        }
        source += "\n";
    }
    WriteTable("grow.bin", source);
    CCharGrowthList growth;
    ASSERT_EQ(S_OK, growth.Load(u"DC.arc", u"grow.bin"));
    ASSERT_EQ(4u, growth.GetCount());
    EXPECT_EQ(0, growth.GetRecord(0)->values[CharStatTotalExperience]);
    EXPECT_EQ(100, growth.GetRecord(1)->values[CharStatTotalExperience]);
    EXPECT_EQ(350, growth.GetRecord(2)->values[CharStatTotalExperience]);
    EXPECT_EQ(357, growth.GetRecord(3)->values[CharStatTotalExperience]);
    EXPECT_EQ(25, growth.GetRecord(0)->values[25]);
    // The filler cells are all 2 or more, so the 0 shows that none of them lands in this field.
    EXPECT_EQ(0, growth.GetRecord(0)->values[CharStatPoison]);
    // The lookup goes by the level in the row, not by its place, and the first of two equal levels
    // wins: index 2, not 3.
    EXPECT_EQ(growth.GetRecord(2), growth.FindLevel(2));
    EXPECT_EQ(growth.GetRecord(1), growth.FindLevel(3));
    EXPECT_EQ(nullptr, growth.FindLevel(4));
}

TEST_F(CTablesTest, DefinitionsByName) {
    // A long name: with "_g" the table name has 22 characters and must come back whole.
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    WriteTable("CharDefine.bin", "CharDefine\n" + DefineRow(1, "Alice") + DefineRow(2, twenty) +
                                     DefineRow(3, "Alice"));
    CCharDefineDataList list;
    ASSERT_EQ(S_OK, list.Load(u"DC.arc", u"CharDefine.bin"));
    ASSERT_EQ(3u, list.GetCount());
    // Records 1 and 3 are both called Alice. Both stay in the list, and the lookup gives the
    // first.
    EXPECT_EQ(list.GetRecord(0), list.FindByName(u"Alice"));
    const SCharDefineData* longName = list.FindByName(mirabu::Utf8ToUtf16(twenty).c_str());
    ASSERT_NE(nullptr, longName);
    EXPECT_EQ(2, longName->id);
    EXPECT_EQ(u"ABCDEFGHIJKLMNOPQRST_g", std::u16string(longName->tableNames[3]));
    EXPECT_EQ(u"プロフィール", std::u16string(longName->profile));
    EXPECT_EQ(nullptr, list.FindByName(u"Nobody"));
    EXPECT_EQ(nullptr, list.FindByName(nullptr));
}

TEST(SkillEffectKindTest, FirstFieldThatIsSet) {
    // The cases fix the order in which fields are tried: recovery gives 0, stat 4 to 6 give 1 to
    // 3, statBonus[i] gives 4 + i, poison gives 12, and only then come the flags. Among flags the
    // lowest bit wins, so 0x2 with 0x20 gives 14 and not 18. A flag outside the list, such as
    // 0x40, leaves -1.
    struct SCase {
        void (*set)(SSkillDefine*);
        INT32 kind;
    };
    const SCase cases[] = {
        {[](SSkillDefine*) {}, -1},
        {[](SSkillDefine* d) { d->effectFlags = 0x40; }, -1},
        {[](SSkillDefine* d) { d->recovery = 5, d->stat4Bonus = 1; }, 0},
        {[](SSkillDefine* d) { d->stat4Percent = -10; }, 1},
        {[](SSkillDefine* d) { d->stat5Bonus = 1, d->poison = 3; }, 2},
        {[](SSkillDefine* d) { d->stat6Percent = 1; }, 3},
        {[](SSkillDefine* d) { d->statBonus[0] = 1; }, 4},
        {[](SSkillDefine* d) { d->statBonus[7] = 1, d->effectFlags = 1; }, 11},
        {[](SSkillDefine* d) { d->poison = 3, d->effectFlags = 1; }, 12},
        {[](SSkillDefine* d) { d->effectFlags = 1; }, 13},
        {[](SSkillDefine* d) { d->effectFlags = 0x2 | 0x20; }, 14},
        {[](SSkillDefine* d) { d->effectFlags = 0x4; }, 15},
        {[](SSkillDefine* d) { d->effectFlags = 0x8; }, 16},
        {[](SSkillDefine* d) { d->effectFlags = 0x10 | 0x20; }, 17},
        {[](SSkillDefine* d) { d->effectFlags = 0x20; }, 18},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Zeroed anew for each case, so that no field set by an earlier one takes part.
        SSkillDefine define{};
        cases[i].set(&define);
        EXPECT_EQ(cases[i].kind, DeriveSkillEffectKind(define)) << "case " << i;
    }
}

class CSkillTablesTest : public CTablesTest {
protected:
    void SetUp() override {
        CTablesTest::SetUp();
        WriteTable(
            "SkillDefine.bin",
            "SkillDefine\n"
            "斬撃\t1\t0\t100\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t3\t0\t50\t0\t0\t0\n"
            "Heal\t1\t1\t100\t30\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n");
        // Three rows for three outcomes: a definition that exists, an identifier used twice with
        // an empty definition name, and a definition name that no row has.
        WriteTable("atk.bin", "SkillAtack\n"
                              "切る\tcut\t1\t10\t0\t2\t0\t斬撃\t0\t1\t5\n"
                              "Cut again\tcut\t2\t20\t0\t0\t0\t\t0\t0\t5\n"
                              "Stab\tstab\t3\t30\t0\t0\t0\tNoSuch\t0\t0\t5\n");
        WriteTable("sup.bin", "SkillSuport\nCure\tcure\t1\t0\t1\t2\t3\tHeal\t2\t4\n");
        WriteTable("sl.bin", "SkillSLEffect\nFinal\tfinal\t7\t8\tHeal\t9\n");
        // Loaded before any skill table, because the loader looks up definition names in it.
        ASSERT_EQ(S_OK, m_Defines.Load(u"DC.arc", u"SkillDefine.bin"));
    }
    CSkillDefine m_Defines;
};

TEST_F(CSkillTablesTest, LoaderResolvesDefinitions) {
    ASSERT_EQ(2u, m_Defines.GetCount());
    // The kinds follow from the loaded fields: 12 stands for poison and 0 for recovery.
    EXPECT_EQ(12, m_Defines.FindByName(u"斬撃")->effectKind);
    EXPECT_EQ(0, m_Defines.FindByName(u"Heal")->effectKind);
    EXPECT_EQ(nullptr, m_Defines.FindByName(nullptr));

    CSkillLoader loader;
    // The table for special skills is left out with a null name; it stays empty and the load
    // succeeds.
    ASSERT_EQ(S_OK, loader.Load(&m_Defines, u"DC.arc", u"atk.bin", nullptr, u"sup.bin", u"sl.bin"));
    EXPECT_EQ(3u, loader.GetTable(0)->GetCount());
    EXPECT_EQ(0u, loader.GetTable(1)->GetCount());
    // Two records share "cut": both stay, the index keeps the first.
    const SSkillData* cut = loader.Find(0, u"cut");
    ASSERT_NE(nullptr, cut);
    EXPECT_EQ(u"切る", std::u16string(cut->name));
    EXPECT_EQ(SkillKindAttack, cut->kind);
    EXPECT_EQ(5, cut->skill.uses);
    // The record leads to the entry in m_Defines itself, so m_Defines must outlive the loader and
    // its copies.
    EXPECT_EQ(m_Defines.FindByName(u"斬撃"), GetSkillRecordDefine(*cut));
    EXPECT_EQ(nullptr, GetSkillRecordDefine(*loader.GetTable(0)->GetRecord(1))); // empty name
    EXPECT_EQ(nullptr, GetSkillRecordDefine(*loader.Find(0, u"stab")));          // unknown
    const SSkillData* cure = loader.Find(2, u"cure");
    ASSERT_NE(nullptr, cure);
    EXPECT_EQ(SkillKindSupport, cure->kind);
    EXPECT_EQ(4, cure->skill.flagsOrUses);
    const SSkillData* final = loader.Find(3, u"final");
    ASSERT_NE(nullptr, final);
    EXPECT_EQ(9, final->sl.value3);
    EXPECT_EQ(m_Defines.FindByName(u"Heal"), GetSkillRecordDefine(*final));

    // A copy owns its records.
    CSkillLoader copy;
    ASSERT_EQ(S_OK, copy.Assign(&loader));
    // The source is emptied before the copy is read, so records shared between the two would be
    // missed below.
    loader.Clear();
    EXPECT_EQ(nullptr, loader.Find(0, u"cut"));
    ASSERT_NE(nullptr, copy.Find(0, u"cut"));
    EXPECT_EQ(u"切る", std::u16string(copy.Find(0, u"cut")->name));
    EXPECT_EQ(3u, copy.GetTable(0)->GetCount());
    // Every table with its index, and the definitions as they were resolved.
    EXPECT_EQ(m_Defines.FindByName(u"斬撃"), GetSkillRecordDefine(*copy.Find(0, u"cut")));
    ASSERT_NE(nullptr, copy.Find(2, u"cure"));
    EXPECT_EQ(4, copy.Find(2, u"cure")->skill.flagsOrUses);
    EXPECT_EQ(m_Defines.FindByName(u"Heal"), GetSkillRecordDefine(*copy.Find(2, u"cure")));
    ASSERT_NE(nullptr, copy.Find(3, u"final"));
    EXPECT_EQ(9, copy.Find(3, u"final")->sl.value3);
    EXPECT_EQ(m_Defines.FindByName(u"Heal"), GetSkillRecordDefine(*copy.Find(3, u"final")));
    EXPECT_EQ(0u, copy.GetTable(1)->GetCount());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, copy.Assign(nullptr));
    }
}

TEST_F(CSkillTablesTest, AFailingTableEmptiesTheLoader) {
    testsupport::CCapturedLog log;
    CSkillLoader loader;
    EXPECT_EQ(E_INVALIDARG,
              loader.Load(&m_Defines, nullptr, u"atk.bin", nullptr, nullptr, nullptr));
    // The attack table is read without trouble and the next one is missing. The loader then drops
    // what it had, so a failed load never leaves some tables filled.
    EXPECT_TRUE(FAILED(
        loader.Load(&m_Defines, u"DC.arc", u"atk.bin", u"missing.bin", u"sup.bin", nullptr)));
    EXPECT_EQ(0u, loader.GetTable(0)->GetCount());
    EXPECT_EQ(nullptr, loader.Find(0, u"cut"));
    EXPECT_TRUE(log.Contains(u"DataChar File Open Error. (DC.arc - missing.bin)"));
}

TEST_F(CTablesTest, TalksAreRunsOfOneId) {
    // The ids run 5, 5, 7, 5, which makes three talks: a new one starts whenever the id changes,
    // so the last row is a talk of its own. Find returns the first run of an id, hence two lines
    // for 5.
    WriteTable("talk.bin", "DTalk\n5\t0\tA\tone\n5\t1\tB\ttwo\n7\t2\tC\tthree\n5\t3\tD\tfour\n", {},
               "DG");
    CDTalkTable table;
    ASSERT_EQ(S_OK, table.Load(u"DG.arc", u"talk.bin"));
    EXPECT_EQ(3u, table.GetTalkCount());
    const SDTalk* five = table.Find(5);
    ASSERT_NE(nullptr, five);
    ASSERT_EQ(2, five->lineCount);
    EXPECT_EQ(u"one", std::u16string(five->lines[0]->text));
    EXPECT_EQ(u"two", std::u16string(five->lines[1]->text));
    ASSERT_NE(nullptr, table.Find(7));
    EXPECT_EQ(1, table.Find(7)->lineCount);
    EXPECT_EQ(nullptr, table.Find(6));
    // The pointer five must not be used after this.
    table.Clear();
    EXPECT_EQ(nullptr, table.Find(5));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, table.Load(u"DG.arc", nullptr));
    }
}

TEST_F(CTablesTest, GlobalTablesAndTrialResults) {
    WriteTable("TrialResult.bin", "TrialResult\n"
                                  "14\t初勝利\t1\t勝ちました\t称号\t1\t0\t-1\t2\n"
                                  "15\tSecond\t3\tmsg\ttitle\t0\t0\t0\t0\n"
                                  "14\tDuplicate\t9\t\t\t0\t0\t0\t0\n");
    WriteTable("CharDefine.bin", "CharDefine\n" + DefineRow(1, "Alice"));
    // SkillDefine.bin is damaged, SLEffect.bin missing: both logged, both empty.
    tablec::SFaults flip;
    flip.flips.push_back({0, 1, 0});
    WriteTable("SkillDefine.bin",
               "SkillDefine\nX\t1\t0\t100\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t3\t0\t0\t0"
               "\t0\t0\n",
               flip);
    // Set up before loading, because LoadGlobalTables gives this test no result to check and
    // failures show only in the log.
    testsupport::CCapturedLog log;
    LoadGlobalTables(kDataCharArchive);
    EXPECT_EQ(1u, GetCharCtrl()->GetDefinitions().GetCount());
    EXPECT_EQ(0u, GetSkillDefine()->GetCount());
    EXPECT_EQ(0u, GetSLEffectSetting()->GetCount());
    // The tables are independent: two failed, yet this one has all its rows, the repeated id
    // included.
    EXPECT_EQ(3u, GetTrialResultList()->GetCount());
    EXPECT_TRUE(log.Contains(u"DataChar File Open Error. (DC.arc - SLEffect.bin)"));
    EXPECT_TRUE(log.Contains(u" Load Error. (DC.arc - SkillDefine.bin)"));
    EXPECT_TRUE(log.Contains(u"(DC.arc - TrialResult.bin) : 3 records"));

    const STrialResult* first = FindTrialResult(14);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(u"初勝利", std::u16string(first->name));
    // The row ends in four cells, 1, 0, -1 and 2, which fill entries 1 to 4. Entry 0 has no cell
    // and holds -1.
    EXPECT_EQ(-1, first->pagePositions[0]);
    EXPECT_EQ(1, first->pagePositions[1]);
    EXPECT_EQ(2, first->pagePositions[4]);
    EXPECT_EQ(nullptr, FindTrialResult(16));

    // Empties the lists, so the pointer first must not be used any more.
    ReleaseGlobalTables();
    EXPECT_EQ(nullptr, FindTrialResult(14));
    EXPECT_EQ(0u, GetCharCtrl()->GetDefinitions().GetCount());
}

} // namespace
