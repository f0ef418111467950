/*
 * Checks the rules of the battle chain with tables of cases. The state is split: g_BattleCtrl
 * holds the count and the running flag, while the target's flags tell which link came last.
 * UpdateBattleChain changes both with each hit, CanContinueBattleChain reads the target's flags,
 * and GrantBattleChainActions turns the count, the skill's class and its rates into extra actions.
 * As the controller is global, it is reset around the tests and between the cases that change it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattlePhase.h"
#include "platform/base/Random.h"

namespace {

// Unscoped, so that a value can index kBits and be printed as a number. The order has to match
// that table.
enum ESkillClass { None, Starter, Class2, Class3 };

// An attack skill of a class, with the connect and re-action values (x 10 percent).
std::unique_ptr<CSkillData> AttackSkill(ESkillClass c, INT32 connect = 0, INT32 reaction = 0) {
    // Indexed by ESkillClass. The bits do not follow the class order: Class2 is 0x8 and Class3 is
    // 0x4.
    static const INT32 kBits[] = {0, 0x1, 0x8, 0x4};
    SSkillData record{};
    record.kind = SkillKindAttack;
    record.skill.flagsOrUses = kBits[c];
    // The fields run the other way round from the parameters: value4 takes the re-action rate and
    // value5 the connect rate.
    record.skill.value4 = reaction;
    record.skill.value5 = connect;
    record.skill.uses = 5;
    auto skill = std::make_unique<CSkillData>();
    EXPECT_EQ(skill->SetRecord(&record), S_OK);
    return skill;
}

class BattleChainTest : public ::testing::Test {
protected:
    void SetUp() override { g_BattleCtrl.Reset(); }
    void TearDown() override { g_BattleCtrl.Reset(); }

    static bool Running() { return (g_BattleCtrl.GetFlags() & BattleCtrlChainRunning) != 0; }
    // Keeps just the chain flags, so other flags on the target do not disturb the comparison. A
    // second chain flag left set would make it fail.
    static DWORD State(const CBattleChar& t) {
        return t.GetFlags() &
               (BattleCharChainOpened | BattleCharChainAfter2 | BattleCharChainAfter3);
    }
};

// A starter opens the chain at 1, and then the two link classes must alternate: Starter, Class3,
// Class2 counts 1, 2, 3. The same class twice in a row drops the count to 0 and clears the flags.
// A second starter straight after the first keeps the chain at 1, but after a link it breaks it.
TEST_F(BattleChainTest, LinksCountUpAndAWrongLinkResets) {
    const struct {
        std::vector<ESkillClass> hits;
        INT32 count;
        bool running;
        DWORD state;
    } cases[] = {
        {{Starter}, 1, true, BattleCharChainOpened},
        {{Starter, Starter}, 1, true, BattleCharChainOpened},
        {{Starter, Class3}, 2, true, BattleCharChainAfter3},
        {{Starter, Class3, Class2}, 3, true, BattleCharChainAfter2},
        {{Starter, Class2}, 2, true, BattleCharChainAfter2},
        {{Starter, Class2, Class3}, 3, true, BattleCharChainAfter3},
        {{Class3}, 0, false, 0},        // a non-starter on a fresh target
        {{Starter, None}, 0, false, 0}, // a classless hit ends it
        {{Starter, Class3, Class3}, 0, false, 0},
        {{Starter, Class2, Class2}, 0, false, 0},
        {{Starter, Class3, Starter}, 0, false, 0},
    };
    for (const auto& c : cases) {
        g_BattleCtrl.Reset();
        // A new target for each case, because the last link is remembered in its flags.
        CBattleChar target;
        for (ESkillClass hit : c.hits) {
            const auto skill = AttackSkill(hit);
            UpdateBattleChain(&target, skill.get());
        }
        const std::string where = "case of " + std::to_string(c.hits.size()) + " hits ending " +
                                  std::to_string(c.hits.back());
        EXPECT_EQ(g_BattleCtrl.GetChainCount(), c.count) << where;
        EXPECT_EQ(Running(), c.running) << where;
        EXPECT_EQ(State(target), c.state) << where;
    }
}

// The flags are set directly, without playing any hits. An opened target takes either link class,
// and after a link just the other one. With no chain flag set, even a classless skill passes.
TEST_F(BattleChainTest, WhoCanContinue) {
    const struct {
        DWORD state;
        ESkillClass next;
        bool can;
    } cases[] = {
        {BattleCharChainOpened, Class2, true},   {BattleCharChainOpened, Class3, true},
        {BattleCharChainOpened, Starter, false}, {BattleCharChainAfter2, Class3, true},
        {BattleCharChainAfter2, Class2, false},  {BattleCharChainAfter3, Class2, true},
        {BattleCharChainAfter3, Class3, false},  {0, None, true},
    };
    for (const auto& c : cases) {
        CBattleChar target;
        target.AddFlags(c.state);
        const auto skill = AttackSkill(c.next);
        EXPECT_EQ(CanContinueBattleChain(&target, skill.get()), c.can) << c.state << c.next;
    }
}

// At C = 2 the link's class grants; at C = 1 the connect rate, then the re-action rate roll.
TEST_F(BattleChainTest, GrantsByCountClassAndRates) {
    // At count 2, Class3 grants the next character a chain action and Class2 grants the actor a
    // re-action, and the count is used up. At 1 the connect rate comes first. If it fails, or the
    // next character has already acted, the re-action rate decides for the actor. At 3 nothing is
    // granted, even with full rates.
    const struct {
        INT32 count;
        ESkillClass link;
        INT32 connect, reaction;
        bool nextActed;
        DWORD actorFlags, nextFlags;
        INT32 countAfter;
    } cases[] = {
        {2, Class3, 0, 0, false, 0, BattleCharChainGranted, 0},
        {2, Class2, 0, 0, false, BattleCharReactionGranted, 0, 0},
        {1, Starter, 10, 10, false, 0, BattleCharChainGranted, 1},
        {1, Starter, 10, 10, true, BattleCharReactionGranted, 0, 1},
        {1, Starter, 0, 10, false, BattleCharReactionGranted, 0, 1},
        {1, Starter, 0, 0, false, 0, 0, 1},
        {3, Starter, 10, 10, false, 0, 0, 3},
    };
    for (const auto& c : cases) {
        g_BattleCtrl.Reset();
        g_BattleCtrl.SetChainCount(c.count);
        CBattleChar actor, next;
        if (c.nextActed) {
            next.AddFlags(BattleCharActed);
        }
        const auto skill = AttackSkill(c.link, c.connect, c.reaction);
        // A fixed seed makes the rolls repeatable. The rates are 0 or 10, meaning 0 or 100
        // percent, so the expected grants do not hang on a lucky number.
        mirabu::CrtSrand(1);
        GrantBattleChainActions(&actor, &next, skill.get());
        // Masks out BattleCharActed, which some cases set on the next character themselves.
        const DWORD grants = BattleCharChainGranted | BattleCharReactionGranted;
        EXPECT_EQ(actor.GetFlags() & grants, c.actorFlags) << c.count << " " << c.link;
        EXPECT_EQ(next.GetFlags() & grants, c.nextFlags) << c.count << " " << c.link;
        EXPECT_EQ(g_BattleCtrl.GetChainCount(), c.countAfter) << c.count << " " << c.link;
    }
}

} // namespace
