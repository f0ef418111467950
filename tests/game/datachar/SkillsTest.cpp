// Owned and equipped skills, their saved record, and the skill effect stack.
#include <gtest/gtest.h>

#include "tests/game/datachar/CharFixture.h"
#include "tests/support/StrictRun.h"

namespace {

using chartest::CCharTest;
using chartest::DrawsSince;
using chartest::SeedForDraws;

// All other fields are zero. The kind matters, because it decides which field the uses are read
// from.
SSkillData AttackRecord(const char16_t* identifier, INT32 uses) {
    SSkillData record{};
    record.kind = SkillKindAttack;
    mirabu::WStrCopy(record.identifier, 32, identifier);
    record.skill.uses = uses;
    return record;
}

TEST(SkillDataTest, UsesAndColours) {
    const SSkillData three = AttackRecord(u"a", 3);
    CSkillData skill;
    ASSERT_EQ(S_OK, skill.SetRecord(&three));
    EXPECT_EQ(3, skill.GetMaxUses());
    // One call more than there are uses: the fourth still succeeds and the count stops at 0
    // instead of going negative.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(S_OK, skill.ConsumeUse());
    }
    EXPECT_EQ(0, skill.GetUsesLeft());
    EXPECT_FALSE(skill.HasUsesLeft());
    skill.Refill();
    EXPECT_EQ(3, skill.GetUsesLeft());

    // Special and support skills keep their uses in the field after the turns.
    SSkillData special{};
    special.kind = SkillKindSupport;
    special.skill.flagsOrUses = 10;
    CSkillData ten;
    ASSERT_EQ(S_OK, ten.SetRecord(&special));
    // With ten uses, 3 left is not yet low and 2 is. Both colours are red when low and white
    // otherwise, but in different byte orders: 255 has red in its lowest byte, while the ARGB form
    // has it below a full alpha.
    const struct {
        INT32 left;
        bool low;
    } cases[] = {{10, false}, {3, false}, {2, true}, {0, true}};
    for (const auto& c : cases) {
        ten.SetUsesLeft(c.left);
        EXPECT_EQ(c.low, ten.IsUsesLow()) << c.left;
        EXPECT_EQ(c.low ? 255u : 0xFFFFFFu, ten.GetUsesColour()) << c.left;
        EXPECT_EQ(c.low ? 0xFFFF0000u : 0xFFFFFFFFu, ten.GetUsesColourArgb()) << c.left;
    }
    const SSkillData none = AttackRecord(u"n", 0);
    CSkillData never;
    ASSERT_EQ(S_OK, never.SetRecord(&none));
    // Nothing is left here either, yet a skill whose record gives 0 uses does not count as low,
    // unlike the skill of ten that was used up.
    EXPECT_FALSE(never.IsUsesLow());

    // A finishing skill has no uses.
    SSkillData sl{};
    sl.kind = SkillKindSLEffect;
    CSkillData finish;
    ASSERT_EQ(S_OK, finish.SetRecord(&sl));
    // Setting a count has no effect on this kind; it stays at 0.
    finish.SetUsesLeft(5);
    EXPECT_EQ(0, finish.GetUsesLeft());
    EXPECT_FALSE(finish.IsUsesLow());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, finish.SetRecord(nullptr));
    }
}

TEST_F(CCharTest, ControllerOwnsMakesUsableLearnsAndRefills) {
    CSkillCtrl skills;
    ASSERT_EQ(S_OK, skills.Load(&m_Defines, u"DC.arc", u"H_SkAtk.bin", u"H_SkSp.bin",
                                u"H_SkSup.bin", u"H_SkSL.bin"));
    // Loading fills only the owned lists. A skill reaches the usable list when it is made usable
    // or learned. Both lists are chosen by table number, 0 for attack and 2 for support.
    EXPECT_EQ(2u, skills.GetOwned(0)->GetCount());
    EXPECT_EQ(0u, skills.GetUsable(0)->GetCount());
    ASSERT_NE(nullptr, skills.GetFinishSkill(3));
    EXPECT_EQ(u"CH003_Finish", std::u16string(skills.GetFinishSkill(3)->GetIdentifier()));
    EXPECT_EQ(nullptr, skills.GetFinishSkill(4));
    // The skill points into m_Defines and has no copy of the definition, so the definitions must
    // stay loaded as long as the skill is used.
    EXPECT_EQ(m_Defines.FindByName(u"Up"), skills.GetFinishSkill(3)->GetDefine());

    CSkillData* atk = nullptr;
    ASSERT_EQ(S_OK, skills.MakeAttackUsable(u"atk", &atk));
    ASSERT_NE(nullptr, atk);
    EXPECT_EQ(atk, skills.FindUsableSkill(u"atk"));
    // Starts out non-null to show that the call itself clears it. A name that is not in the
    // special table is no error: the result is S_OK with a null skill, so callers have to check
    // the pointer.
    CSkillData* missing = atk;
    EXPECT_EQ(S_OK, skills.MakeSpecialUsable(u"atk", &missing));
    EXPECT_EQ(nullptr, missing);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, skills.MakeSupportUsable(nullptr, nullptr));
    }

    // Takes every owned support skill, so "cover" becomes usable without being named.
    ASSERT_EQ(S_OK, skills.LearnAllSupport());
    EXPECT_EQ(2u, skills.GetOwned(2)->GetCount());
    EXPECT_NE(nullptr, skills.FindUsableSkill(u"cover"));

    atk->ConsumeUse();
    // The list hands out untyped entries, hence the cast. The use is taken through the owned list,
    // so the refill is checked on two kinds of skill.
    auto* cover = static_cast<CSkillData*>(skills.GetOwned(2)->GetAt(1));
    cover->ConsumeUse();
    skills.RefillAll();
    EXPECT_EQ(3, atk->GetUsesLeft());
    EXPECT_EQ(2, cover->GetUsesLeft());

    // Only the usable list is emptied; the owned skills stay and can be made usable again.
    skills.ClearUsable();
    EXPECT_EQ(nullptr, skills.FindUsableSkill(u"atk"));
    EXPECT_EQ(2u, skills.GetOwned(0)->GetCount());
}

TEST_F(CCharTest, UnitSlotsAndRecord) {
    CSkillCtrl skills;
    // The last table is optional: a null name leaves it out and the load still succeeds.
    ASSERT_EQ(S_OK, skills.Load(&m_Defines, u"DC.arc", u"H_SkAtk.bin", u"H_SkSp.bin",
                                u"H_SkSup.bin", nullptr));
    CSkillData* atk = nullptr;
    CSkillData* cover = nullptr;
    ASSERT_EQ(S_OK, skills.MakeAttackUsable(u"atk2", &atk));
    ASSERT_EQ(S_OK, skills.MakeSupportUsable(u"cover", &cover));

    CSkillUnit unit;
    {
        testsupport::CExpectedErrors refused;
        // A unit has one attack slot, so index 1 is refused when setting. Reading index 1 further
        // down just gives null.
        EXPECT_EQ(E_INVALIDARG, unit.SetAttackSkill(atk, 1));
    }
    EXPECT_EQ(nullptr, unit.GetAttackSkill(0));
    ASSERT_EQ(S_OK, unit.SetAttackSkill(atk, 0));
    EXPECT_EQ(nullptr, unit.GetAttackSkill(1));
    ASSERT_EQ(S_OK, unit.SetSupportSkill(cover, 0));

    const std::u16string path = PathOf("unit.bin");
    CSkillUnit empty;
    {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
        // Two records are written one after the other, a filled one and an empty one, and read
        // back in the same order.
        ASSERT_EQ(S_OK, unit.Save(file.GetHandle()));
        ASSERT_EQ(S_OK, empty.Save(file.GetHandle()));
    }
    CRWFile file;
    ASSERT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
    CSkillUnit read;
    ASSERT_EQ(S_OK, read.Load(file.GetHandle(), &skills));
    // Skills are resolved through the controller, so the unit gets the very objects that are
    // usable there.
    EXPECT_EQ(atk, read.GetAttackSkill(0));
    EXPECT_EQ(nullptr, read.GetSpecialSkill(0));
    EXPECT_EQ(cover, read.GetSupportSkill(0));
    // Goes into the unit that was just filled: an empty record must clear the old slots. It also
    // shows that the first load stopped exactly at the end of its record.
    ASSERT_EQ(S_OK, read.Load(file.GetHandle(), &skills));
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_EQ(nullptr, read.GetSlot(i));
    }
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, read.Load(file.GetHandle(), nullptr));
        EXPECT_EQ(E_INVALIDARG, unit.Save(INVALID_HANDLE_VALUE));
    }
}

TEST_F(CCharTest, CopiedControllerOwnsItsRecords) {
    // On the heap so that it can be deleted before the copy is examined; records still shared with
    // it would then be gone.
    auto* source = new CSkillCtrl;
    ASSERT_EQ(S_OK,
              source->Load(&m_Defines, u"DC.arc", u"H_SkAtk.bin", nullptr, nullptr, u"H_SkSL.bin"));
    CSkillData* atk = nullptr;
    ASSERT_EQ(S_OK, source->MakeAttackUsable(u"atk", &atk));
    atk->ConsumeUse();
    CSkillCtrl copy;
    ASSERT_EQ(S_OK, copy.Assign(source));
    delete source;
    CSkillData* copied = copy.FindUsableSkill(u"atk");
    ASSERT_NE(nullptr, copied);
    // The copy takes over the current count: one of three uses was spent, so 2 are left.
    EXPECT_EQ(2, copied->GetUsesLeft());
    EXPECT_EQ(3, copied->GetMaxUses());
    copied->Refill();
    EXPECT_EQ(3, copied->GetUsesLeft());
    // "atk2" was never made usable in the source, and copying does not change that.
    EXPECT_EQ(nullptr, copy.FindUsableSkill(u"atk2"));
    EXPECT_NE(nullptr, copy.GetFinishSkill(3)->GetRecord());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, copy.Assign(nullptr));
    }
}

// Effects on Hero, whose level stats hold the resistances (positions 17 to 22).
class CSkillEffectTest : public CCharTest {
protected:
    void SetUp() override {
        CCharTest::SetUp();
        LoadHero(&m_Hero);
    }
    // Hero with one resistance rank.
    void SetResistance(DWORD position, INT32 rank) {
        // The stats are only handed out as const, so the rank is written straight into Hero's own
        // values. It stays until it is set again.
        const_cast<INT32*>(m_Hero.GetLevelStats())[position] = rank;
    }
    static SSkillDefine Define(const char16_t* name, void (*set)(SSkillDefine*)) {
        SSkillDefine d{};
        mirabu::WStrCopy(d.name, 25, name);
        // Certain to hold unless the callback lowers it.
        d.chance = 100;
        set(&d);
        // Must come after the callback, as the kind is derived from the fields it sets. Fields
        // changed later do not change the kind.
        d.effectKind = DeriveSkillEffectKind(d);
        return d;
    }
    CCharData m_Hero;
    CSkillEffectStack m_Stack;
};

TEST_F(CSkillEffectTest, ChanceAgainstResistance) {
    SSkillDefine lower = Define(u"Lower", [](SSkillDefine* d) {
        d->stat4Bonus = -5;
        d->level = 3;
        d->chance = 40;
    });
    // Resistance 5 against level 3: no hold and no draw.
    SetResistance(19, 5);
    // Seeding right before the call lets DrawsSince tell how many random numbers the call took.
    mirabu::CrtSrand(7);
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &lower, false));
    EXPECT_EQ(0u, m_Stack.GetCount());
    EXPECT_EQ(0, DrawsSince(7));

    // Without resistance the draw decides: not above the chance holds.
    SetResistance(19, 0);
    const struct {
        int draw;
        DWORD count;
    } draws[] = {{41, 0}, {40, 1}};
    for (const auto& c : draws) {
        // An entry from the previous round would be of the same kind and could decide the outcome
        // in place of the draw.
        m_Stack.Clear();
        // Picks a seed whose first draw is the wanted number: 41 is above the chance of 40 and
        // fails, 40 is not and holds.
        const unsigned seed = SeedForDraws({c.draw});
        mirabu::CrtSrand(seed);
        ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &lower, false));
        EXPECT_EQ(c.count, m_Stack.GetCount()) << c.draw;
        EXPECT_EQ(1, DrawsSince(seed));
    }

    // A chance of 99 holds for every draw.
    SSkillDefine sure =
        Define(u"Sure", [](SSkillDefine* d) { d->statBonus[0] = 3, d->chance = 99; });
    // The hardest draw for this chance: 99 is not above 99.
    mirabu::CrtSrand(SeedForDraws({99}));
    m_Stack.Clear();
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &sure, false));
    EXPECT_EQ(1u, m_Stack.GetCount());

    // Nothing for negative turns, no definition, or a definition of no kind.
    SSkillDefine nothing = Define(u"None", [](SSkillDefine*) {});
    // The always-new flag is set in these three calls, so the same-kind rule cannot be what keeps
    // them out. Each returns S_OK and the count stays at 1.
    EXPECT_EQ(S_OK, m_Stack.Add(&m_Hero, -1, nullptr, &sure, true));
    EXPECT_EQ(S_OK, m_Stack.Add(&m_Hero, 1, nullptr, nullptr, true));
    EXPECT_EQ(S_OK, m_Stack.Add(&m_Hero, 1, nullptr, &nothing, true));
    EXPECT_EQ(1u, m_Stack.GetCount());
}

TEST_F(CSkillEffectTest, SameKindRemovalCountDownAndSum) {
    // All three set the same bonus and so share one kind, which makes them compete for one entry.
    SSkillDefine ten = Define(u"A10", [](SSkillDefine* d) { d->statBonus[0] = 10; });
    SSkillDefine five = Define(u"B5", [](SSkillDefine* d) { d->statBonus[0] = 5; });
    SSkillDefine tenAgain = Define(u"C10", [](SSkillDefine* d) { d->statBonus[0] = 10; });
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 4, &m_Hero, &ten, false));
    // Equal strength: the first stays with its turns.
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 9, nullptr, &tenAgain, false));
    ASSERT_EQ(1u, m_Stack.GetCount());
    auto* entry = static_cast<SSkillEffect*>(m_Stack.Find(u"A10"));
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(4, entry->turns);
    // Only a weaker one of the same kind takes the old one's place (the source stays).
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 6, nullptr, &five, false));
    ASSERT_EQ(1u, m_Stack.GetCount());
    // Looked up again under the new name, because the entry now belongs to B5: turns went from 4
    // to 6.
    entry = static_cast<SSkillEffect*>(m_Stack.Find(u"B5"));
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(6, entry->turns);
    EXPECT_EQ(&m_Hero, entry->source);
    // Kinds 1 to 3 need both the bonus and the percent to be weaker.
    SSkillDefine strong = Define(u"S", [](SSkillDefine* d) { d->stat4Bonus = 10; });
    // The bonus is weaker, 5 against 10, but both percents are 0 and so equal. That is not weaker
    // in both, and W is dropped.
    SSkillDefine weak = Define(u"W", [](SSkillDefine* d) { d->stat4Bonus = 5; });
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &strong, false));
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &weak, false));
    EXPECT_NE(nullptr, m_Stack.Find(u"S"));
    EXPECT_EQ(nullptr, m_Stack.Find(u"W"));

    // Always new: both stack, and a name already there is not added again.
    m_Stack.Clear();
    // Changed after Define, so the kind stays that of the first bonus, while Sum still counts the
    // new field.
    ten.stat4Bonus = 10;
    five.stat4Bonus = 5;
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &ten, true));
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &five, true));
    // The name is there already: the count stays at 2, and the 3 turns given here do not replace
    // the 2.
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 3, nullptr, &ten, true));
    EXPECT_EQ(2u, m_Stack.GetCount());
    EXPECT_EQ(2, static_cast<SSkillEffect*>(m_Stack.Find(u"A10"))->turns);

    INT32 base[kCharStatCount] = {};
    // The base only serves percent effects. The sum holds the effects alone, so the 31 is not part
    // of the 15 expected below.
    base[4] = 31;
    INT32 sum[kCharStatCount];
    // A value no effect produces, so a field that Sum failed to clear would show up as 77.
    std::fill(std::begin(sum), std::end(sum), 77);
    CCharData* source = nullptr;
    ASSERT_EQ(S_OK, m_Stack.Sum(sum, base, &source));
    // 10 from A10 and 5 from B5; the first entry of statBonus adds up the same way in position 7.
    EXPECT_EQ(15, sum[4]);
    EXPECT_EQ(15, sum[7]);
    EXPECT_EQ(0, sum[3]);
    EXPECT_EQ(nullptr, source);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, m_Stack.Sum(nullptr, base, &source));
    }

    SSkillDefine half = Define(u"Half", [](SSkillDefine* d) { d->stat4Percent = 50; });
    SSkillDefine poison = Define(u"Poison", [](SSkillDefine* d) {
        d->poison = 7;
        d->effectFlags = 0x4;
    });
    m_Stack.Clear();
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 0, nullptr, &half, false));
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, &m_Hero, &poison, false));
    ASSERT_EQ(S_OK, m_Stack.Sum(sum, base, &source));
    // 50 percent of the base 31 is 15.5, cut down to 15.
    EXPECT_EQ(15, sum[4]);
    EXPECT_EQ(7, sum[CharStatPoison]);
    EXPECT_EQ(0x4, sum[28]);
    EXPECT_EQ(&m_Hero, source);

    // 0 turns go at the next count-down.
    ASSERT_EQ(S_OK, m_Stack.CountDown(1));
    EXPECT_EQ(nullptr, m_Stack.Find(u"Half"));
    EXPECT_EQ(1, static_cast<SSkillEffect*>(m_Stack.Find(u"Poison"))->turns);

    // A removing skill takes poison and removable entries, adds nothing, draws nothing.
    SSkillDefine removable = Define(u"Rem", [](SSkillDefine* d) { d->effectFlags = 0x1; });
    SSkillDefine cure = Define(u"Cure", [](SSkillDefine* d) { d->effectFlags = 0x20; });
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &removable, false));
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &ten, false));
    // Poison, Rem and A10. The cure takes the first two and leaves A10, which is neither poison
    // nor removable.
    ASSERT_EQ(3u, m_Stack.GetCount());
    mirabu::CrtSrand(3);
    ASSERT_EQ(S_OK, m_Stack.Add(&m_Hero, 2, nullptr, &cure, false));
    EXPECT_EQ(0, DrawsSince(3));
    EXPECT_EQ(1u, m_Stack.GetCount());
    EXPECT_NE(nullptr, m_Stack.Find(u"A10"));
}

} // namespace
