/*
 * The battle cockpit is started as a task, and the tests check what it draws by counting quads per
 * source rectangle. StartCockpit puts the task in its battle slot, SetCockpitActor decides whose
 * name, HP and skill appear, and Drawn collects the quads of one drawing. Values that are not
 * visible in the quads, such as the dial's tween and the name label, are read from the task's
 * work. HP and skill are changed on the fighter itself, and the cockpit shows them at the next
 * drawing.
 */
#include "game/battlepart/BattleCockpit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/game/battlepart/BattleDisplayTestSupport.h"

namespace {

using namespace battleui;

class BattleCockpitTest : public battletest::CBattleDisplayTest {
protected:
    CTaskInfo* StartCockpit() {
        // The reference is to the slot's own pointer, so the task started below is read back
        // through it.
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
    // These parts belong to the panel and the dial and are expected once each, while the
    // rectangles of the second loop need an actor.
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
    // An enemy is no error: the call succeeds, but the earlier member is dropped and its name
    // label released.
    ASSERT_EQ(SetCockpitActor(cockpit, enemy), S_OK);
    EXPECT_EQ(Work(cockpit)->m_pActor, nullptr);
    EXPECT_FALSE(Work(cockpit)->m_NameLabel.IsCreated());
    // Without a cockpit the call does nothing and still succeeds.
    EXPECT_EQ(SetCockpitActor(nullptr, member), S_OK);
}

// The gauge below 30 % is the low one; its width follows the percentage.
TEST_F(BattleCockpitTest, TheHpGaugeTurnsLowBelowThirtyPercent) {
    CBattleChar* member = AddFighter(0, 0);
    CTaskInfo* cockpit = StartCockpit();
    ASSERT_EQ(SetCockpitActor(cockpit, member), S_OK);
    CCharData* c = member->GetChar();
    const INT32 maxHp = c->GetMaxHp();
    // The percentage below divides by the maximum.
    ASSERT_GT(maxHp, 0);
    for (const INT32 percent : {29, 30, 100}) {
        INT32 hp = 1;
        // This finds the smallest HP whose whole percentage reaches the wanted one. With a maximum
        // of 200 that is 58 for 29, 60 for 30 and 200 for 100. The maximum must be at least 100,
        // or a step of one HP could jump over the percentage.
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
        // The full gauge is 132 wide and the width is cut to whole pixels: 38 at 29 percent, 39 at
        // 30 and 132 at 100.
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
    // Neighbouring positions are 60 degrees apart. From 0 to 5 the dial goes on from 60 to 120,
    // and from 1 to 2 it goes below zero to -60 instead of up to 300. The last two cases are half
    // turns, where both ways are equally long, and the angle falls by 180.
    for (const SCase& c :
         {SCase{0, 5, 60, 120}, SCase{1, 2, 0, -60}, SCase{3, 0, 240, 60}, SCase{4, 1, 180, 0}}) {
        CWork_BattleCocpit* w = Work(cockpit);
        const auto angle = static_cast<float>(GetCockpitDialAngle(c.from));
        // Equal start and end values park the dial at the old position before the turn is asked
        // for.
        w->m_DialAngle.StartMs(0, angle, angle, 0);
        ASSERT_EQ(TurnCockpitDial(cockpit, c.to), 0);
        EXPECT_TRUE(IsCockpitDialTurning(cockpit));
        EXPECT_FLOAT_EQ(w->m_DialAngle.GetStartValue(), c.start) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(w->m_DialAngle.GetEndValue(), c.end) << c.from << "->" << c.to;
        // The index names the new position as soon as the turn begins, not when it ends.
        EXPECT_EQ(w->m_DialIndex, c.to);
        // One millisecond before the end the dial still counts as turning.
        Frames(cockpit, 1, 199);
        EXPECT_TRUE(IsCockpitDialTurning(cockpit));
        Frames(cockpit, 1, 1);
        EXPECT_FALSE(IsCockpitDialTurning(cockpit));
    }
    EXPECT_FALSE(IsCockpitDialTurning(nullptr));
}

// The HP numbers and gauge need a maximum; a skill of kind 4 shows the no-limit mark in place of
// both use counts.
TEST_F(BattleCockpitTest, NumbersFollowTheMaximumHpAndTheSkillKind) {
    const auto digits = [](const std::vector<battletest::SDrawnQuad>& drawn) {
        return std::count_if(drawn.begin(), drawn.end(), [](const battletest::SDrawnQuad& d) {
            // A digit is known by its source rectangle: the top of the digit row and a left edge
            // within the ten digit widths.
            return d.top == kCockpitDigitY && d.left >= kCockpitDigitX &&
                   d.left < kCockpitDigitX + 10 * kCockpitDigitW;
        });
    };
    struct SCase {
        bool noMaximum;
        INT32 skillKind; // 0: none
        size_t gauges, digits, marks;
    };
    // Full HP 200 is three digits twice; five uses left of five, one digit twice.
    const SCase cases[] = {
        {false, 0, 1, 6, 0},
        {true, 0, 0, 0, 0},
        {true, SkillKindSLEffect, 0, 0, 2},
        {true, SkillKindAttack, 0, 2, 0},
        {false, SkillKindSLEffect, 1, 6, 2},
    };
    CBattleChar* member = AddFighter(0, 0);
    CCharData* data = member->GetChar();
    ASSERT_EQ(data->GetMaxHp(), 200);
    CTaskInfo* cockpit = StartCockpit();
    for (const SCase& c : cases) {
        // The fighter's maximum is 200, so a bonus of -200 brings it to 0. The bonus takes effect
        // with RecalcStats, which therefore comes before the HP is set.
        data->GetBonuses()[CharStatHp] = c.noMaximum ? -200 : 0;
        ASSERT_EQ(data->RecalcStats(false), S_OK);
        data->SetHp(200);
        ASSERT_EQ(data->GetMaxHp(), c.noMaximum ? 0 : 200);
        SSkillData record{};
        record.kind = c.skillKind;
        record.skill.uses = 5;
        CSkillData skill;
        ASSERT_EQ(skill.SetRecord(&record), S_OK);
        // This fills the uses left up to the record's five, which gives the two digits of the
        // attack case.
        skill.Refill();
        // Kind 0 stands for no skill, so the one built above is not handed over.
        member->SetCurrentSkill(c.skillKind != 0 ? &skill : nullptr);
        ASSERT_EQ(SetCockpitActor(cockpit, member), S_OK);
        const auto drawn = Drawn(cockpit);
        const std::string at = std::to_string(c.noMaximum) + "/" + std::to_string(c.skillKind);
        EXPECT_EQ(Count(drawn, kCockpitGauge) + Count(drawn, kCockpitGaugeLow), c.gauges) << at;
        EXPECT_EQ(static_cast<size_t>(digits(drawn)), c.digits) << at;
        EXPECT_EQ(Count(drawn, kNoLimitMark), c.marks) << at;
        EXPECT_EQ(Count(drawn, kCockpitHpFrame), 1u) << at;
        // The actor and the skill are taken back before the local skill object goes out of scope.
        ASSERT_EQ(SetCockpitActor(cockpit, nullptr), S_OK);
        member->SetCurrentSkill(nullptr);
    }
}

} // namespace
