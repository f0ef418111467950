// Weapons and their skill groups, chain attacks, AI rules and drop lists.
#include <gtest/gtest.h>

#include "tests/game/datachar/CharFixture.h"
#include "tests/support/StrictRun.h"

namespace {

using chartest::CCharTest;
using chartest::DrawsSince;
using chartest::SeedForDraws;

std::vector<std::u16string> Names(const std::vector<const WCHAR*>& list) {
    return {list.begin(), list.end()};
}

TEST_F(CCharTest, WeaponSkillGroups) {
    WriteTable("ws.bin", "WeaponSkill\n"
                         "Sword\tCut\t\t\n"
                         "\tStab\tGuard\t\n"
                         "Sword\tSlash\t\t\n"
                         "Spear\tPierce\t\tHeal\n");
    CWeaponSkillList list;
    ASSERT_EQ(S_OK, list.Load(u"DC.arc", u"ws.bin"));
    EXPECT_EQ(2u, list.GetGroupCount());
    const SWeaponSkillGroup* sword = list.FindByName(u"Sword");
    ASSERT_NE(nullptr, sword);
    using V = std::vector<std::u16string>;
    EXPECT_EQ((V{u"Cut", u"Stab", u"Slash"}), Names(sword->attack));
    EXPECT_EQ((V{u"Guard"}), Names(sword->special));
    EXPECT_TRUE(sword->support.empty());
    const SWeaponSkillGroup* spear = list.FindByName(u"Spear");
    ASSERT_NE(nullptr, spear);
    EXPECT_EQ((V{u"Pierce"}), Names(spear->attack));
    EXPECT_EQ((V{u"Heal"}), Names(spear->support));

    WriteTable("one.bin", "WeaponSkill\nAxe\tChop\tBlock\tRest\n");
    ASSERT_EQ(S_OK, list.Load(u"DC.arc", u"one.bin"));
    EXPECT_EQ(1u, list.GetGroupCount());
    EXPECT_EQ(nullptr, list.FindByName(u"Sword"));
    EXPECT_EQ((V{u"Rest"}), Names(list.FindByName(u"Axe")->support));

    WriteTable("empty.bin", "WeaponSkill\n");
    ASSERT_EQ(S_OK, list.Load(u"DC.arc", u"empty.bin"));
    EXPECT_EQ(0u, list.GetGroupCount());
    {
        testsupport::CExpectedErrors missing;
        EXPECT_NE(S_OK, list.Load(u"DC.arc", u"missing.bin"));
    }
}

TEST_F(CCharTest, WeaponDataAndGrowthCopies) {
    auto* data = new CWeaponData;
    ASSERT_EQ(S_OK, data->Load(u"DC.arc", u"H_Wpn.bin"));
    CWeaponData copy;
    ASSERT_EQ(S_OK, copy.Assign(data));
    delete data;
    ASSERT_NE(nullptr, copy.FindByName(u"Sword"));
    EXPECT_EQ(10, copy.FindByName(u"Sword")->bonuses[1]);

    CWeaponGrowthList growth;
    ASSERT_EQ(S_OK, growth.Load(u"DC.arc", u"H_WpnGrow.bin"));
    EXPECT_EQ(nullptr, growth.FindByName(u"Sword"));
    ASSERT_NE(nullptr, growth.FindByName(u"Spear"));
    EXPECT_EQ(2, growth.FindByName(u"Spear")->materials[0].count);
}

TEST_F(CCharTest, ChainRolls) {
    WriteTable("chain.bin", "CAtackElement\n"
                            "never\t0\tx\t0\ty\t0\n"
                            "always\t100\ta2\t100\ta3\t0\n"
                            "always\t0\tz\t0\tz\t0\n");
    CCAtackElementLoader chains;
    ASSERT_EQ(S_OK, chains.Load(u"DC.arc", u"chain.bin"));

    // The first list of a name is kept; 100 always goes on, at most two follow-ups.
    mirabu::CrtSrand(SeedForDraws({99, 99}));
    ASSERT_NE(nullptr, chains.SelectList(u"always"));
    const SSkillRate* next = chains.RollNextChain();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(u"a2", std::u16string(next->identifier));
    next = chains.RollNextChain();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(u"a3", std::u16string(next->identifier));
    EXPECT_EQ(2, chains.GetStep());
    mirabu::CrtSrand(5);
    EXPECT_EQ(nullptr, chains.RollNextChain());
    EXPECT_EQ(0, DrawsSince(5));

    // A rate of 0 never goes on; the failed roll deselects the list.
    mirabu::CrtSrand(SeedForDraws({0}));
    ASSERT_NE(nullptr, chains.SelectList(u"never"));
    EXPECT_EQ(nullptr, chains.RollNextChain());
    EXPECT_EQ(nullptr, chains.GetCurrentList());
    mirabu::CrtSrand(5);
    EXPECT_EQ(nullptr, chains.RollNextChain());
    // An identifier that starts no list rolls without drawing.
    EXPECT_EQ(nullptr, chains.SelectList(u"unknown"));
    EXPECT_EQ(nullptr, chains.RollNextChain());
    EXPECT_EQ(0, DrawsSince(5));

    CCAtackElementLoader copy;
    ASSERT_EQ(S_OK, copy.Assign(&chains));
    EXPECT_EQ(copy.GetRecord(1), copy.SelectList(u"always"));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, copy.Assign(nullptr));
    }
}

TEST_F(CCharTest, DropRolls) {
    WriteTable("drop.bin", "CharDropList\n"
                           "5\t5\tfive\t100\tfiveV\t0\t\t0\t\t0\n"
                           "1\t9\tnever\t0\talways\t100\t\t0\t\t0\n"
                           "1\t9\tsure\t100\tnot\t0\t\t0\t\t0\n");
    CCharDorpListLoader drops;
    ASSERT_EQ(S_OK, drops.Load(u"DC.arc", u"drop.bin"));
    const SCharDropList* out[3] = {};
    const struct {
        int level;
        bool variant;
        std::vector<DWORD> dropped;
        int draws;
    } cases[] = {
        {5, false, {0, 2}, 3}, {4, false, {2}, 2}, {6, true, {1}, 2},
        {5, true, {1}, 3},     {10, false, {}, 0},
    };
    for (const auto& c : cases) {
        mirabu::CrtSrand(11);
        const int n = drops.RollDrops(c.level, c.variant, out, 3);
        ASSERT_EQ(int(c.dropped.size()), n) << c.level;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(drops.GetRecord(c.dropped[i]), out[i]) << c.level;
        }
        EXPECT_EQ(c.draws, DrawsSince(11)) << c.level;
    }
    // The caller's array is never overrun; every record in range still draws.
    const SCharDropList* one[1] = {};
    mirabu::CrtSrand(11);
    EXPECT_EQ(1, drops.RollDrops(5, false, one, 1));
    EXPECT_EQ(drops.GetRecord(0), one[0]);
    EXPECT_EQ(3, DrawsSince(11));
    EXPECT_EQ(0, drops.RollDrops(5, false, nullptr, 3));
}

// A battle of Hero characters for the AI: the party side 0, the enemy side 1.
class CCharAITest : public CCharTest {
protected:
    CCharData* Add(INT32 side, INT32 slot, INT32 hp) {
        auto* c = new CCharData;
        m_Chars.emplace_back(c);
        LoadHero(c);
        c->SetSide(side);
        c->SetPosition(slot);
        c->SetHp(hp);
        m_AI.SetMember(side, slot, c);
        return c;
    }
    // One rule's cells: pattern, row, condition, nine choices, method, slot rates.
    static std::string Rule(int row, int condition, std::vector<std::string> choices, int method,
                            std::string slots = "17\t17\t17\t17\t16\t16") {
        std::string text = "1\t" + std::to_string(row) + "\t" + std::to_string(condition);
        for (size_t i = 0; i < 9; ++i) {
            text += "\t" + (i < choices.size() ? choices[i] : std::string("\t0"));
        }
        return text + "\t" + std::to_string(method) + "\t" + slots + "\n";
    }
    void LoadRules(const std::string& rules) {
        WriteTable("ai.bin", "CharAI\n" + rules);
        ASSERT_EQ(S_OK, m_AI.Load(u"DC.arc", u"ai.bin"));
    }
    CCharAILoader m_AI;
    std::vector<std::unique_ptr<CCharData>> m_Chars;
};

TEST_F(CCharAITest, RowsConditionsAndDying) {
    CCharData* self = Add(1, 2, 200);
    Add(0, 0, 200);
    LoadRules(Rule(1, 1, {"back\t100"}, 6) + Rule(0, 0, {"dying\t100"}, 6) +
              Rule(2, 11, {"zero\t100"}, 6) + Rule(2, 54, {"any\t100"}, 6));
    // Row 1 never at position 2; condition 0 only when dying; condition 11 never for the living.
    const SSkillRate* choice = m_AI.ChooseAction(self, false);
    ASSERT_NE(nullptr, choice);
    EXPECT_EQ(u"any", std::u16string(choice->identifier));
    EXPECT_EQ(0, m_AI.GetChosenSide());
    EXPECT_EQ(0, m_AI.GetChosenSlot());
    EXPECT_EQ(nullptr, m_AI.ChooseAction(self, true));
    self->SetHp(0);
    choice = m_AI.ChooseAction(self, true);
    ASSERT_NE(nullptr, choice);
    EXPECT_EQ(u"dying", std::u16string(choice->identifier));
    self->SetHp(1);
    // Row 1 in the back row, row 2 anywhere; condition 1 holds for any living character.
    self->SetPosition(4);
    m_AI.SetMember(1, 4, self);
    EXPECT_EQ(u"back", std::u16string(m_AI.ChooseAction(self, false)->identifier));
    // A rule that holds but has no choice for the draw answers null; no later rule is tried.
    LoadRules(Rule(2, 1, {"\t0"}, 6) + Rule(2, 54, {"any\t100"}, 6));
    EXPECT_EQ(nullptr, m_AI.ChooseAction(self, false));
}

TEST_F(CCharAITest, ChoiceRates) {
    CCharData* self = Add(1, 0, 200);
    Add(0, 3, 200);
    LoadRules(Rule(2, 1, {"a1\t30", "a2\t30", "a3\t40"}, 6));
    mirabu::CrtSrand(SeedForDraws({59}));
    EXPECT_EQ(u"a2", std::u16string(m_AI.ChooseAction(self, false)->identifier));
    EXPECT_EQ(0, m_AI.GetChosenSide());
    EXPECT_EQ(3, m_AI.GetChosenSlot());

    // Self rates are compared one by one, not summed.
    LoadRules(Rule(2, 1, {"\t0", "\t0", "\t0", "s1\t20", "s2\t50", "s3\t0"}, 6));
    mirabu::CrtSrand(SeedForDraws({30}));
    EXPECT_EQ(u"s2", std::u16string(m_AI.ChooseAction(self, false)->identifier));
    EXPECT_EQ(1, m_AI.GetChosenSide());
    EXPECT_EQ(0, m_AI.GetChosenSlot());
}

TEST_F(CCharAITest, TargetMethods) {
    CCharData* self = Add(1, 0, 200);
    Add(0, 0, 200);
    CCharData* strong = Add(0, 1, 150);
    Add(0, 2, 0);
    // Position 4 of the level stats: slot 1 the highest.
    strong->GetBonuses()[4] = 20;
    strong->RecalcStats(false);
    const struct {
        int method;
        INT32 slot;
    } methods[] = {{2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 1}, {9, -1}};
    for (const auto& m : methods) {
        LoadRules(Rule(2, 1, {"hit\t100"}, m.method));
        ASSERT_NE(nullptr, m_AI.ChooseAction(self, false));
        EXPECT_EQ(m.slot, m_AI.GetChosenSlot()) << m.method;
        EXPECT_EQ(m.slot < 0 ? -1 : 0, m_AI.GetChosenSide()) << m.method;
    }

    // Method 0 takes a candidate of the condition: none after a count condition.
    LoadRules(Rule(2, 54, {"hit\t100"}, 0));
    mirabu::CrtSrand(1);
    ASSERT_NE(nullptr, m_AI.ChooseAction(self, false));
    EXPECT_EQ(0, m_AI.GetCandidateCount());
    EXPECT_EQ(-1, m_AI.GetChosenSlot());
    EXPECT_EQ(1, DrawsSince(1));
    // Condition 23 (other side at 100 percent or more) makes slot 0 the only candidate.
    LoadRules(Rule(2, 23, {"hit\t100"}, 0));
    ASSERT_NE(nullptr, m_AI.ChooseAction(self, false));
    EXPECT_EQ(1, m_AI.GetCandidateCount());
    EXPECT_EQ(0, m_AI.GetChosenSlot());

    // Method 1 with slot rates that reach only slot 2 (knocked out): 21 attempts, then none.
    LoadRules(Rule(2, 1, {"hit\t100"}, 1, "0\t0\t10\t0\t0\t0"));
    mirabu::CrtSrand(9);
    ASSERT_NE(nullptr, m_AI.ChooseAction(self, false));
    EXPECT_EQ(-1, m_AI.GetChosenSide());
    EXPECT_EQ(-1, m_AI.GetChosenSlot());
    EXPECT_EQ(1 + 21, DrawsSince(9));
}

} // namespace
