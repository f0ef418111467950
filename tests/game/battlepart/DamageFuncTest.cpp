/*
 * Checks the damage calculation through CBattleCtrl: the damage, recovery and applied amount for
 * one target, and the set of entries a skill's range fills. The fixture builds each fighter from a
 * growth table of its own and each skill from a record, so a test case controls all the numbers
 * that enter the formula. A test adds fighters to the controller, calls CalcDamage with the target
 * first and the attacker second, and reads the entries of the controller's CDamageFunc.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/battlepart/BattleCtrl.h"
#include "tests/game/battlepart/BattleTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

struct SFighter {
    INT32 side, position;
    INT32 attack, defence;
    INT32 strength, resist; // element 1 strength and resistance
    INT32 hp = 100;
};

class DamageFuncTest : public battletest::CBattleTest {
protected:
    void TearDown() override {
        // The controller refers to characters that the fixture owns, so it must let go of them
        // before they are deleted.
        ctrl.Reset();
        for (CCharData* c : loaded) {
            delete c;
        }
        CBattleTest::TearDown();
    }
    // A character with a one-row growth table of its own, set up in the controller.
    CBattleChar* Add(const SFighter& f) {
        // The number of characters loaded so far makes the name unique: F0_Grow, F1_Grow and so
        // on. The list is not emptied when a test resets the controller, so a later case does not
        // reuse an earlier table.
        const std::string table = "F" + std::to_string(loaded.size()) + "_Grow";
        WriteTable(
            table + ".bin",
            "CharGrowth\n" +
                chartest::GrowRow(
                    1, 0, f.hp, {{4, f.attack}, {5, f.defence}, {7, f.strength}, {11, f.resist}}));
        SCharDefineData define{};
        // copy writes at most 23 characters and no terminator; the zeros from the initialisation
        // of define end the name.
        mirabu::Utf8ToUtf16(table).copy(define.tableNames[3], 23);
        auto* c = new CCharData;
        // Recorded before anything can fail, so TearDown deletes the character even if loading its
        // table goes wrong.
        loaded.push_back(c);
        EXPECT_EQ(c->LoadTables(false, GetSkillDefine(), &define, u"DC.arc"), S_OK);
        // The table has a single row, for level 1, and this level makes the character take its
        // values.
        EXPECT_EQ(c->SetLevel(1, false), S_OK);
        c->SetSide(f.side);
        c->SetPosition(f.position);
        EXPECT_EQ(ctrl.SetupChar(nullptr, f.side, f.position, c, 0), S_OK);
        return ctrl.GetChar(f.side, f.position);
    }
    // A skill of that kind and own power, with the definition when given.
    CSkillData* Skill(INT32 kind, INT32 power, const SSkillDefine* define) {
        SSkillData record{};
        record.kind = kind;
        // The skill's own power is set here, apart from the power in the definition, which the
        // buff case fills separately.
        record.skill.power = power;
        record.skill.define = define;
        record.skill.uses = 9;
        // Callers keep the raw pointer. Holding each skill by unique_ptr keeps its address valid
        // when the vector grows.
        auto& skill = skills.emplace_back(std::make_unique<CSkillData>());
        EXPECT_EQ(skill->SetRecord(&record), S_OK);
        return skill.get();
    }
    const CDamageFunc::SEntry& EntryOf(const CBattleChar* target) {
        // The position alone is the index, which fits a skill that aims at a single target or
        // side. When both sides are hit, side 1 starts at entry 6 instead.
        return ctrl.GetDamageFunc()->GetEntry(static_cast<DWORD>(target->GetPosition()));
    }

    CBattleCtrl ctrl;
    std::vector<CCharData*> loaded;
    std::vector<std::unique_ptr<CSkillData>> skills;
};

} // namespace

TEST_F(DamageFuncTest, OutcomeOfOneEntry) {
    SSkillDefine hpHalf{};
    hpHalf.hpPercent = 50;
    SSkillDefine selfHeal{};
    selfHeal.range = 1;
    selfHeal.recovery = 20;
    SSkillDefine guard{};
    guard.chance = 100;
    guard.effectFlags = 0x2;
    SSkillDefine buff{};
    buff.power = 10;
    struct SCase {
        const char* name;
        SFighter attacker, target;
        INT32 kind, power;
        const SSkillDefine* define;
        INT32 targetHp; // 0: full
        bool guards;
        INT32 damage, recovery, applied;
    };
    // P is attack plus skill power, 10 + 10 = 20, and the divisor is defence plus P, 5 + 20 = 25.
    // So 480 / 25 = 19.2 gives 19 and 400 / 25 gives 16. The front row bonus counts for targets on
    // side 1, while side 0 gains a larger divisor in its back row, 400 / 30 = 13. Guarding leaves
    // damage at 19 and halves what is applied, rounded down to 9. Half of 1 HP rounds down to 0.
    const SCase cases[] = {
        // P = 20, B = 120 * 400 / 100 = 480 against the front row, 400 against the back row.
        {"front row", {0, 0, 10, 0, 0, 0}, {1, 0, 0, 5, 0, 0}, 1, 10, nullptr, 0, false, 19, 0, 19},
        {"back row", {0, 0, 10, 0, 0, 0}, {1, 3, 0, 5, 0, 0}, 1, 10, nullptr, 0, false, 16, 0, 16},
        // The rows meet between positions 2 and 3.
        {"front row's last", {0, 0, 10, 0, 0, 0}, {1, 2, 0, 5, 0, 0}, 1, 10, nullptr, 0, false, 19, 0, 19},
        {"party front row's last",
         {1, 0, 10, 0, 0, 0},
         {0, 2, 0, 5, 0, 0},
         1,
         10,
         nullptr,
         0,
         false,
         16,
         0,
         16},
        // A skill aimed at the attacker's own side never hurts: 19 against an enemy.
        {"buff on an ally", {0, 0, 10, 0, 0, 0}, {0, 1, 0, 5, 0, 0}, 3, 10, &buff, 0, false, 0, 0, 0},
        // A party member in the back row: divisor (5 + 20) * 120 / 100 = 30.
        {"party back row",
         {1, 0, 10, 0, 0, 0},
         {0, 3, 0, 5, 0, 0},
         1,
         10,
         nullptr,
         0,
         false,
         13,
         0,
         13},
        {"element d = 0",
         {0, 0, 10, 0, 10, 0},
         {1, 3, 0, 5, 0, 10},
         1,
         10,
         nullptr,
         0,
         false,
         16,
         0,
         16},
        // d = -20: defence 25, base 2500 / 75 = 33, minus trunc(0.1 x 33).
        {"negative d",
         {0, 0, 40, 0, 10, 0},
         {1, 3, 0, 5, 0, 30},
         1,
         10,
         nullptr,
         0,
         false,
         30,
         0,
         30},
        {"HP percent at 1 HP",
         {0, 0, 10, 0, 0, 0},
         {1, 3, 0, 5, 0, 0},
         2,
         10,
         &hpHalf,
         1,
         false,
         0,
         0,
         0},
        {"guarding", {0, 0, 10, 0, 0, 0}, {1, 0, 0, 5, 0, 0}, 1, 10, nullptr, 0, true, 19, 0, 9},
        // P = -1: B = 1 over a divisor of 0, which counts as 1.
        {"divisor 0", {0, 0, 0, 0, 0, 0}, {1, 3, 0, 1, 0, 0}, 1, -1, nullptr, 0, false, 1, 0, 1},
    };
    for (const SCase& c : cases) {
        // Empties both sides, since most cases place fighters on the same positions again.
        ctrl.Reset();
        CBattleChar* a = Add(c.attacker);
        CBattleChar* t = Add(c.target);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(t, nullptr);
        // Lowered after Add, which sets the fighter up with full HP from its table.
        if (c.targetHp != 0) {
            t->GetChar()->SetHp(c.targetHp);
        }
        if (c.guards) {
            ASSERT_EQ(t->GetChar()->AddSkillEffect(2, nullptr, Skill(2, 0, &guard)), S_OK);
        }
        ASSERT_EQ(ctrl.CalcDamage(t, a, Skill(c.kind, c.power, c.define)), S_OK) << c.name;
        EXPECT_EQ(EntryOf(t).target, t) << c.name;
        EXPECT_EQ(EntryOf(t).damage, c.damage) << c.name;
        EXPECT_EQ(EntryOf(t).recovery, c.recovery) << c.name;
        EXPECT_EQ(EntryOf(t).applied, c.applied) << c.name;
    }

    // On oneself: no damage, but the recovery of the definition.
    ctrl.Reset();
    // Standing at position 1 puts the result in entry 1. The skill has power 10, yet damage must
    // be 0 because user and target are the same.
    CBattleChar* self = Add({0, 1, 10, 0, 0, 0});
    Add({1, 0, 0, 5, 0, 0});
    ASSERT_EQ(ctrl.CalcDamage(self, self, Skill(3, 10, &selfHeal)), S_OK);
    EXPECT_EQ(EntryOf(self).target, self);
    EXPECT_EQ(EntryOf(self).damage, 0);
    EXPECT_EQ(EntryOf(self).recovery, 20);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(ctrl.CalcDamage(nullptr, self, Skill(3, 10, &selfHeal)), E_INVALIDARG);
    }
}

TEST_F(DamageFuncTest, TargetsByRange) {
    CBattleChar* p0 = Add({0, 0, 10, 0, 0, 0});
    CBattleChar* p1 = Add({0, 1, 10, 0, 0, 0});
    Add({1, 0, 10, 0, 0, 0});
    CBattleChar* e2 = Add({1, 2, 10, 0, 0, 0});
    // She stays in the controller but must not be hit, so entry 1 is missing from every expected
    // set.
    p1->GetChar()->SetHp(0); // knocked out
    struct SCase {
        INT32 kind, range;
        std::set<DWORD> filled;
    };
    // Range 0 takes the named target at position 2, range 1 the user at position 0, and range 3
    // the positions held on side 1, 0 and 2. Range 4 takes both sides: entry 0 for the user, then
    // 6 + 0 and 6 + 2 for side 1. Range 5 fills nothing, and the call still succeeds.
    const SCase cases[] = {
        {2, 0, {2}},       {2, 1, {0}}, {3, 2, {0}}, {2, 3, {0, 2}},
        {2, 4, {0, 6, 8}}, {2, 5, {}},  {1, 4, {2}}, // an attack skill never uses its definition's
                                                     // range
    };
    for (const SCase& c : cases) {
        SSkillDefine define{};
        define.range = c.range;
        // The controller is not reset between cases, so the exact comparison below also shows that
        // each calculation clears the entries of the one before: entry 2 of the first case must be
        // empty in the second.
        ASSERT_EQ(ctrl.CalcDamage(e2, p0, Skill(c.kind, 10, &define)), S_OK);
        std::set<DWORD> filled;
        for (DWORD i = 0; i < CDamageFunc::kEntryCount; ++i) {
            if (ctrl.GetDamageFunc()->GetEntry(i).target != nullptr) {
                filled.insert(i);
            }
        }
        EXPECT_EQ(filled, c.filled) << c.kind << " " << c.range;
    }
}
