#include "game/battlepart/BattleCockpit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/game/battlepart/BattleDisplayTestSupport.h"

namespace {

using namespace battleui;

class BattleCockpitTest : public battletest::CBattleDisplayTest {
protected:
    CTaskInfo* StartCockpit() {
        CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotCockpit);
        EXPECT_EQ(StartBattleCockpit(Root(), &slot), S_OK);
        return slot;
    }
    static CWork_BattleCocpit* Work(CTaskInfo* task) {
        return BattleWorkOf<CWork_BattleCocpit>(task);
    }
};

TEST_F(BattleCockpitTest, WithoutAnActorOnlyThePanelAndDialAreDrawn) {
    AddFighter(0, 0);
    CTaskInfo* cockpit = StartCockpit();
    const auto drawn = Drawn(cockpit);
    for (const RECT& r : {kCockpitBase, kCockpitPlateBack, kCockpitPlateFront, kDialLower,
                          kDialUpper, kPicturePlaceholder, kFormationFrame}) {
        EXPECT_EQ(Count(drawn, r), 1u) << r.left << "," << r.top;
    }
    for (const RECT& r : {kCockpitHpFrame, kCockpitNamePlate, kCockpitGauge, kCockpitGaugeLow}) {
        EXPECT_EQ(Count(drawn, r), 0u) << r.left << "," << r.top;
    }
    // No formation can be chosen here: every cover is drawn, turned with the dial.
    for (INT32 i = 0; i < 6; ++i) {
        EXPECT_EQ(Count(drawn, kDialCovers[i]), 1u) << i;
    }
}

TEST_F(BattleCockpitTest, AnEnemyAsActorClearsIt) {
    CBattleChar* member = AddFighter(0, 0);
    CBattleChar* enemy = AddFighter(1, 0);
    CTaskInfo* cockpit = StartCockpit();
    ASSERT_EQ(SetCockpitActor(cockpit, member), S_OK);
    EXPECT_EQ(Work(cockpit)->m_pActor, member);
    EXPECT_EQ(std::u16string(Work(cockpit)->m_NameLabel.GetText()),
              std::u16string(member->GetChar()->GetDisplayName()));
    ASSERT_EQ(SetCockpitActor(cockpit, enemy), S_OK);
    EXPECT_EQ(Work(cockpit)->m_pActor, nullptr);
    EXPECT_FALSE(Work(cockpit)->m_NameLabel.IsCreated());
    EXPECT_EQ(SetCockpitActor(nullptr, member), S_OK);
}

// The gauge below 30 % is the low one; its width follows the percentage.
TEST_F(BattleCockpitTest, TheHpGaugeTurnsLowBelowThirtyPercent) {
    CBattleChar* member = AddFighter(0, 0);
    CTaskInfo* cockpit = StartCockpit();
    ASSERT_EQ(SetCockpitActor(cockpit, member), S_OK);
    CCharData* c = member->GetChar();
    const INT32 maxHp = c->GetMaxHp();
    ASSERT_GT(maxHp, 0);
    for (const INT32 percent : {29, 30, 100}) {
        INT32 hp = 1;
        while (hp * 100 / maxHp < percent) {
            ++hp;
        }
        c->SetHp(hp);
        const auto drawn = Drawn(cockpit);
        const bool low = percent < 30;
        EXPECT_EQ(Count(drawn, kCockpitGaugeLow), low ? 1u : 0u) << percent;
        EXPECT_EQ(Count(drawn, kCockpitGauge), low ? 0u : 1u) << percent;
        const battletest::SDrawnQuad* gauge = Find(drawn, low ? kCockpitGaugeLow : kCockpitGauge);
        ASSERT_NE(gauge, nullptr);
        EXPECT_FLOAT_EQ(gauge->x1 - gauge->x0, static_cast<float>(132 * percent / 100)) << percent;
        EXPECT_EQ(Count(drawn, kCockpitHpFrame), 1u);
    }
}

// The dial takes the short way round; the turn runs 200 ms.
TEST_F(BattleCockpitTest, TheDialTurnsTheShortWay) {
    CTaskInfo* cockpit = StartCockpit();
    struct SCase {
        INT32 from, to;
        float start, end;
    };
    for (const SCase& c :
         {SCase{0, 5, 60, 120}, SCase{1, 2, 0, -60}, SCase{3, 0, 240, 60}, SCase{4, 1, 180, 0}}) {
        CWork_BattleCocpit* w = Work(cockpit);
        const auto angle = static_cast<float>(GetCockpitDialAngle(c.from));
        w->m_DialAngle.StartMs(0, angle, angle, 0);
        ASSERT_EQ(TurnCockpitDial(cockpit, c.to), 0);
        EXPECT_TRUE(IsCockpitDialTurning(cockpit));
        EXPECT_FLOAT_EQ(w->m_DialAngle.GetStartValue(), c.start) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(w->m_DialAngle.GetEndValue(), c.end) << c.from << "->" << c.to;
        EXPECT_EQ(w->m_DialIndex, c.to);
        Frames(cockpit, 1, 199);
        EXPECT_TRUE(IsCockpitDialTurning(cockpit));
        Frames(cockpit, 1, 1);
        EXPECT_FALSE(IsCockpitDialTurning(cockpit));
    }
    EXPECT_FALSE(IsCockpitDialTurning(nullptr));
}

} // namespace
