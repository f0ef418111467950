/*
 * The battle controller is tested for the order in which fighters act, for choosing another
 * formation and for changing to it during a battle. AddMember enters a character in the battle
 * parameters and sets it up as a fighter on side 0, after which the tests ask the controller for
 * it by side and position. Formation tests also need the party, which is reached through
 * param.party and has to be set before the parameters are used.
 */
#include <gtest/gtest.h>

#include "common/textcontrol/FontTable.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleParam.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "tests/game/battlepart/BattleTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

class BattleCtrlTest : public battletest::CBattleTest {
protected:
    void SetUp() override {
        CBattleTest::SetUp();
        // The formations' names lay out with face 0.
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
    }
    void TearDown() override {
        // The controller and the party are emptied before the font table and the base fixture are
        // taken down, in the reverse of the order in which they were built up.
        ctrl.Reset();
        party.Reset();
        g_FontTable.RemoveAll();
        CBattleTest::TearDown();
    }
    // A party member placed on side 0 at the position.
    CBattleChar* AddMember(INT32 position, bool enemyTables = false) {
        CCharData* c = nullptr;
        EXPECT_EQ(LoadCharacterByName(enemyTables, u"Hero", &c), S_OK);
        // The position also serves as the index within the side, so members are added at different
        // positions.
        EXPECT_EQ(param.SetChar(0, position, static_cast<DWORD>(position), c), S_OK);
        EXPECT_EQ(ctrl.SetupChar(nullptr, 0, static_cast<DWORD>(position), c, 0), S_OK);
        return ctrl.GetChar(0, static_cast<DWORD>(position));
    }

    CBattleCtrl ctrl;
    CStdPartyInfo party;
    BattleParam param;
};

} // namespace

TEST_F(BattleCtrlTest, TurnOrderAndGrantedActions) {
    {
        testsupport::CCapturedLog log;
        // Sides are 0 and 1, so side 2 gives null and a logged message.
        EXPECT_EQ(ctrl.GetChar(2, 0), nullptr);
        EXPECT_TRUE(log.Contains(u"Invalid Argument."));
    }
    CBattleChar* a = AddMember(0);
    CBattleChar* b = AddMember(1);
    CBattleChar* c = AddMember(2);
    EXPECT_TRUE(ctrl.HasFighters(0));
    EXPECT_FALSE(ctrl.HasFighters(1));

    // The knocked out get no turn.
    b->GetChar()->SetHp(0);
    // The acting side and the HP must be in place before the order is built. With the second
    // member at 0 HP the order is a, c, and c has turn index 1, not 2.
    ctrl.SetActingSide(0);
    ctrl.BuildTurnOrder(false);
    ASSERT_EQ(ctrl.GetActor(), a);
    EXPECT_EQ(ctrl.GetNextActor(), c);
    EXPECT_EQ(c->GetTurnIndex(), 1);

    // A granted chain keeps the actor current once.
    a->AddFlags(BattleCharChainGranted);
    EXPECT_TRUE(ctrl.AdvanceActor());
    EXPECT_EQ(ctrl.GetActor(), a);
    EXPECT_TRUE(ctrl.AdvanceActor());
    EXPECT_EQ(ctrl.GetActor(), c);
    EXPECT_NE(a->GetFlags() & BattleCharActed, 0u);
    EXPECT_FALSE(ctrl.AdvanceActor());
    EXPECT_EQ(ctrl.GetActor(), nullptr);

    // Nobody alive: no actor.
    a->GetChar()->SetHp(0);
    c->GetChar()->SetHp(0);
    ctrl.BuildTurnOrder(false);
    EXPECT_EQ(ctrl.GetActor(), nullptr);
}

TEST_F(BattleCtrlTest, FormationsToSwitchTo) {
    param.party = &party;
    CCharData* members[4] = {};
    for (CCharData*& m : members) {
        ASSERT_EQ(LoadCharacter(u"Hero", &m), S_OK);
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(party.AddMember(members[i]), S_OK);
    }
    // Three members: nothing to switch to.
    ASSERT_EQ(ctrl.SetupParty(&param), S_OK);
    EXPECT_EQ(ctrl.GetFormationCount(), 0);
    EXPECT_EQ(ctrl.SelectNextFormation(false), -1);
    EXPECT_EQ(ctrl.SelectPrevFormation(true), -1);

    ASSERT_EQ(party.AddMember(members[3]), S_OK);
    ASSERT_EQ(party.SelectFormation(2), S_OK);
    // The controller is set up again after the party has changed, and now counts six formations.
    ASSERT_EQ(ctrl.SetupParty(&param), S_OK);
    EXPECT_EQ(ctrl.GetFormationCount(), 6);
    // With true the call names the neighbour and leaves the selection at 2, while false also
    // selects it, so the next call answers 1 and the selection follows.
    EXPECT_EQ(ctrl.SelectNextFormation(true), 3);
    EXPECT_EQ(ctrl.GetSelectedFormation(), 2);
    EXPECT_EQ(ctrl.SelectPrevFormation(false), 1);
    EXPECT_EQ(ctrl.GetSelectedFormation(), 1);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(ctrl.SetupParty(nullptr), E_INVALIDARG);
    }
}

TEST_F(BattleCtrlTest, ChangeFormationTakesSkillsByIdentifier) {
    param.party = &party;
    // A member with its own skill objects (bit 1): the slot's skills are found by identifier.
    CCharData* hero = nullptr;
    ASSERT_EQ(LoadCharacterByName(true, u"Hero", &hero), S_OK);
    ASSERT_EQ(LearnAllTableSkills(hero), S_OK);
    ASSERT_NE(hero->GetFlags() & CharFlagEnemyTables, 0u);
    ASSERT_EQ(party.AddMember(hero), S_OK);
    CFormation* next = party.GetFormation(1);
    // The hero stands at position 0 in the current formation and at position 3 in formation 1, so
    // the change has to move the fighter.
    next->SwapPositions(0, 3);
    CSkillData* slotSkill = hero->GetSkillCtrl()->FindUsableSkill(u"atk2");
    ASSERT_NE(slotSkill, nullptr);
    // A use count of 1 marks this skill, so that the test can see it carried over to the fighter's
    // own object.
    slotSkill->SetUsesLeft(1);
    next->FindSlotByPosition(3)->skills.SetAttackSkill(slotSkill, 0);

    ASSERT_EQ(param.SetChar(0, 0, 0, hero), S_OK);
    ASSERT_EQ(ctrl.SetupChar(nullptr, 0, 0, hero, 0), S_OK);
    CBattleChar* fighter = ctrl.GetChar(0, 0);
    ASSERT_EQ(ctrl.ChangeFormation(&param, 1), S_OK);
    EXPECT_EQ(party.GetCurrentFormationIndex(), 1u);
    EXPECT_EQ(ctrl.GetChar(0, 0), nullptr);
    EXPECT_EQ(ctrl.GetChar(0, 3), fighter);
    EXPECT_EQ(fighter->GetPosition(), 3);
    // The place in the order stays 0 although the position is now 3.
    EXPECT_EQ(ctrl.GetOrder(0, 0), fighter);
    CSkillData* equipped = fighter->GetChar()->GetAttackSkill(0);
    ASSERT_NE(equipped, nullptr);
    EXPECT_NE(equipped, slotSkill); // the copy's own object
    EXPECT_EQ(std::u16string(equipped->GetIdentifier()), u"atk2");
    EXPECT_EQ(equipped->GetUsesLeft(), 1);

    // A formation that does not exist changes nothing.
    {
        testsupport::CExpectedErrors noSuchFormation;
        // An unknown index logs an error but still answers S_OK, so the fighter's place is what
        // shows that nothing happened.
        EXPECT_EQ(ctrl.ChangeFormation(&param, 9), S_OK);
    }
    EXPECT_EQ(ctrl.GetChar(0, 3), fighter);
}
