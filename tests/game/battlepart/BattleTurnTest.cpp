#include <gtest/gtest.h>

#include <string>

#include "common/windowcontrol/MessageDialog.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattlePhase.h"
#include "platform/base/Random.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"

namespace {

constexpr WCHAR kEscapeFailed[] = u"逃走に失敗してしまった！！";
constexpr WCHAR kEscaped[] = u"逃走に成功しました！";
constexpr WCHAR kNoKits[] = u"逃走に成功しましたが、\n\n戦闘不能者を治療するための救急キットがなく"
                            u"なりました……\n\nこれ以上、探索を続ける事は出来ません。\n学院へ帰還"
                            u"します。";

// "Foe" attacks party slot 0 while standing and party slot 1 once it has fallen.
std::string FoeAi() {
    std::string none;
    for (int i = 0; i < 8; ++i) {
        none += "\t\t0";
    }
    return "CharAI\n1\t2\t1\tatk\t100" + none + "\t1\t100\t0\t0\t0\t0\t0\n" + "1\t2\t0\tatk\t100" +
           none + "\t1\t0\t100\t0\t0\t0\t0\n";
}

// A turn's phases run one by one on a real battle task, the fighters without their tasks.
class BattleTurnTest : public battletest::CBattleStageTest {
protected:
    std::string ExtraDefineRows() const override {
        return chartest::DefineRow(
            8, "Foe", 1,
            {{3, "H_Grow"}, {7, "H_GrowE"}, {8, "H_SkAtk"}, {13, "FtrBtl"}, {14, "F_AI"}});
    }
    void SetUp() override {
        battletest::CBattleStageTest::SetUp();
        WriteTable("F_AI.bin", FoeAi());
        ASSERT_EQ(StartBattle(Root(), &m_Battle, &m_Param), S_OK);
        ASSERT_EQ(g_BattleCtrl.Init(), S_OK);
    }
    void TearDown() override {
        GetGameCommonStatus()->SetReviveStock(0);
        battletest::CBattleStageTest::TearDown();
    }

    // "Foe" set up as the battle's enemies are, with its first attack skill.
    CBattleChar* AddFoe(DWORD slot) {
        CCharData* c = nullptr;
        EXPECT_EQ(LoadCharacterByName(true, u"Foe", &c), S_OK);
        EXPECT_EQ(LearnAllTableSkills(c), S_OK);
        EXPECT_EQ(c->SetAttackSkill(
                      static_cast<CSkillData*>(c->GetSkillCtrl()->GetOwned(0)->GetAt(0)), 0),
                  S_OK);
        EXPECT_EQ(m_Param.SetChar(1, static_cast<INT32>(slot), slot, c), S_OK);
        EXPECT_EQ(g_BattleCtrl.SetupChar(&m_Work, 1, slot, c, 0), S_OK);
        CBattleChar* foe = g_BattleCtrl.GetChar(1, slot);
        for (INT32 n = 0; foe != nullptr && n < BattleMotionSlotCount; ++n) {
            battletest::MarkReady(foe->GetSlot(n));
        }
        return foe;
    }
    // Equips the member's attack skill with the uses.
    void Arm(CBattleChar* c, INT32 uses) {
        m_Record.kind = SkillKindAttack;
        m_Record.skill.uses = uses;
        ASSERT_EQ(m_Skill.SetRecord(&m_Record), S_OK);
        ASSERT_EQ(c->GetChar()->SetAttackSkill(&m_Skill, 0), S_OK);
    }
    // An effect of the skill definition put on the character.
    void PutEffect(CBattleChar* c, INT32 kind, const SSkillDefine& define, CBattleChar* caster) {
        m_EffectRecord.kind = kind;
        m_EffectRecord.skill.define = &define;
        ASSERT_EQ(m_Effect.SetRecord(&m_EffectRecord), S_OK);
        ASSERT_EQ(c->GetChar()->AddSkillEffect(3, caster != nullptr ? caster->GetChar() : nullptr,
                                               &m_Effect),
                  S_OK);
    }
    // The text of the open dialog, and the dialog closed.
    static std::u16string TakeDialog() {
        CTaskInfo*& dialog = *GetBattleSlotRef(BattleSlotDialog);
        if (dialog == nullptr) {
            return u"(none)";
        }
        auto* w = dynamic_cast<CTWork_MessageDialogVx*>(dialog->GetWork());
        std::u16string text = w != nullptr ? w->m_Message : u"";
        DeleteTask(dialog, __FILE__, __LINE__);
        dialog = nullptr;
        return text;
    }
    CTaskResult Step() { return Frame(m_Battle, 33); }

    CTaskInfo* m_Battle = nullptr;
    SSkillData m_Record{};
    CSkillData m_Skill;
    SSkillData m_EffectRecord{};
    CSkillData m_Effect;
};

// A member without uses left loses its turn: no command is asked for.
TEST_F(BattleTurnTest, AMemberWithoutUsesLosesItsTurn) {
    CBattleChar* member = AddFighter(0, 0);
    AddFoe(0);
    Arm(member, 0);
    g_BattleCtrl.SetActor(member);
    m_Battle->SetMoveProc(BattlePhase_PartyCommand, nullptr);
    ASSERT_EQ(Step(), CTaskResult::Continue);
    EXPECT_EQ(m_Battle->GetMoveProc(), BattlePhase_EndAction);
    EXPECT_EQ(GetBattleSlotTask(BattleSlotTargetSelect), nullptr);
}

// The escape draws from the C generator and the xorshift seeded with the time: failing opens
// its dialog and hands the turn to the enemies; succeeding lets the party leave first.
TEST_F(BattleTurnTest, AnEscapeFailsOrSucceeds) {
    CBattleChar* member = AddFighter(0, 0);
    CBattleChar* enemy = AddFoe(0);
    const struct {
        unsigned seed;
        bool escapes;
    } cases[] = {{1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        g_BattleCtrl.SetActingSide(0);
        g_BattleCtrl.BuildTurnOrder(false);
        ASSERT_EQ(g_BattleCtrl.GetActor(), member);
        mirabu::CrtSrand(c.seed);
        m_Battle->SetMoveProc(BattlePhase_Escape, nullptr);
        ASSERT_EQ(Step(), CTaskResult::Continue);
        if (!c.escapes) {
            EXPECT_EQ(TakeDialog(), kEscapeFailed);
            ASSERT_EQ(m_Battle->GetMoveProc(), BattlePhase_WaitDialog);
            EXPECT_EQ(m_Battle->m_NextProc, BattlePhase_EndAction);
            ASSERT_EQ(Step(), CTaskResult::Continue);
            ASSERT_EQ(m_Battle->GetMoveProc(), BattlePhase_EndAction);
            ASSERT_EQ(Step(), CTaskResult::Continue);
            EXPECT_EQ(g_BattleCtrl.GetActingSide(), 1);
            EXPECT_EQ(g_BattleCtrl.GetActor(), enemy);
            continue;
        }
        // No dialog yet: the party fades out before the result.
        EXPECT_EQ(TakeDialog(), u"(none)");
        EXPECT_NE(m_Battle->GetMoveProc(), BattlePhase_WaitDialog);
        EXPECT_NE(m_Battle->GetMoveProc(), BattlePhase_Escape);
    }
}

// After a successful escape the fallen are treated from the stock; a stock too small ends the
// battle as a defeat.
TEST_F(BattleTurnTest, AnEscapeTreatsTheFallenFromTheStock) {
    CBattleChar* members[3] = {AddFighter(0, 0), AddFighter(0, 1, u"Hero"), AddFighter(0, 2)};
    AddFoe(0);
    const std::u16string treated = u"逃走に成功しました。\n\n戦闘不能者を救急キットを使用して治療"
                                   u"しました。\n\n※ 治療者リスト ※\n表示\n表示\n";
    const struct {
        DWORD stock;
        INT32 fallen;
        std::u16string text;
        TaskProc next;
        INT32 result;
    } cases[] = {
        {0, 0, kEscaped, BattlePhase_Escaped, BattleResultVictory},
        {2, 2, treated, BattlePhase_Escaped, BattleResultVictory},
        {1, 2, kNoKits, BattlePhase_Defeat, BattleResultDefeat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stock * 10 + c.fallen);
        for (INT32 i = 0; i < 3; ++i) {
            members[i]->GetChar()->SetHp(i < c.fallen ? 0 : 10);
        }
        GetGameCommonStatus()->SetReviveStock(c.stock);
        m_Param.result = BattleResultVictory;
        m_Battle->SetMoveProc(BattlePhase_EscapeResult, nullptr);
        ASSERT_EQ(Step(), CTaskResult::Continue);
        EXPECT_EQ(TakeDialog(), c.text);
        EXPECT_EQ(m_Battle->m_NextProc, c.next);
        EXPECT_EQ(m_Param.result, c.result);
    }
}

// Poison takes its share of the maximum HP after the member's action but never the last point.
TEST_F(BattleTurnTest, PoisonLeavesOneHp) {
    CBattleChar* member = AddFighter(0, 0);
    SSkillDefine poison{};
    poison.chance = 100;
    poison.poison = 50;
    PutEffect(member, SkillKindSpecial, poison, nullptr);
    ASSERT_EQ(member->GetChar()->GetPoisonDamage(), member->GetChar()->GetMaxHp() / 2);
    const struct { INT32 hp, after; } cases[] = {{50, 1}, {150, 50}, {0, 0}};
    g_BattleCtrl.SetActor(member);
    for (const auto& c : cases) {
        member->GetChar()->SetHp(c.hp);
        ASSERT_EQ(PoisonTick(m_Battle), S_OK);
        EXPECT_EQ(member->GetHp(), c.after) << c.hp;
    }
}

// The enemy's choice names the fallen member of slot 0: the attack goes to a living member.
TEST_F(BattleTurnTest, AChoiceOfAFallenTargetHitsALivingMember) {
    CBattleChar* fallen = AddFighter(0, 0);
    CBattleChar* living = AddFighter(0, 3);
    CBattleChar* enemy = AddFoe(0);
    ASSERT_NE(enemy->GetChar()->GetAttackSkill(0), nullptr);
    fallen->GetChar()->SetHp(0);
    mirabu::CrtSrand(5);
    g_BattleCtrl.SetActor(enemy);
    m_Battle->SetMoveProc(BattlePhase_NextActor, nullptr);
    ASSERT_EQ(Step(), CTaskResult::Continue);
    EXPECT_EQ(m_Battle->GetMoveProc(), BattlePhase_Execute);
    EXPECT_EQ(g_BattleCtrl.GetTarget(), living);
    EXPECT_EQ(enemy->GetCurrentSkill(), enemy->GetChar()->GetAttackSkill(0));
}

// A fallen enemy whose choice for its last moment names a target acts before it goes down,
// once: after its action the next knock-out lays it down.
TEST_F(BattleTurnTest, AFallenEnemyReactsOnce) {
    CBattleChar* member = AddFighter(0, 0);
    CBattleChar* chosen = AddFighter(0, 1);
    CBattleChar* enemy = AddFoe(0);
    enemy->GetChar()->SetHp(0);
    g_BattleCtrl.SetActor(member);
    g_BattleCtrl.SetTarget(enemy);
    mirabu::CrtSrand(3);
    m_Battle->SetMoveProc(BattlePhase_KnockOut, nullptr);
    ASSERT_EQ(Step(), CTaskResult::Continue);
    EXPECT_EQ(g_BattleCtrl.GetInterruptActor(), enemy);
    EXPECT_EQ(g_BattleCtrl.GetSavedTarget(), chosen);
    EXPECT_NE(enemy->GetFlags() & BattleCharActsKnockedOut, 0u);
    EXPECT_EQ(m_Battle->m_NextProc, BattlePhase_EndAction);
    // Its own action ends with the knock-outs again: now it goes down.
    g_BattleCtrl.SetInterruptActor(nullptr);
    g_BattleCtrl.SetActor(enemy);
    g_BattleCtrl.SetTarget(chosen);
    m_Battle->SetMoveProc(BattlePhase_KnockOut, nullptr);
    ASSERT_EQ(Step(), CTaskResult::Continue);
    EXPECT_EQ(g_BattleCtrl.GetInterruptActor(), nullptr);
    EXPECT_EQ(g_BattleCtrl.GetTarget(), chosen);
    EXPECT_EQ(enemy->GetCurrentSlotIndex(), BattleMotionDead);
}

// A follow-up of the chain table hits the living target again before anyone is knocked out.
TEST_F(BattleTurnTest, AFollowUpHitsBeforeTheKnockOuts) {
    CBattleChar* actor = AddFighter(0, 0, u"Hero");
    CBattleChar* target = AddFoe(0);
    CBattleChar* fallen = AddFoe(1);
    CSkillData* attack = nullptr;
    ASSERT_EQ(actor->GetChar()->MakeSkillUsable(u"atk", &attack), S_OK);
    CSkillData* follow = nullptr;
    ASSERT_EQ(actor->GetChar()->MakeSkillUsable(u"atk2", &follow), S_OK);
    fallen->GetChar()->SetHp(0);
    // "atk" is followed by "atk2" with a draw below 50.
    const struct {
        int draw;
        bool follows;
    } cases[] = {{49, true}, {50, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        actor->ClearFlags(BattleCharFollowUp);
        actor->SetCurrentSkill(attack);
        g_BattleCtrl.SetActor(actor);
        g_BattleCtrl.SetTarget(target);
        mirabu::CrtSrand(chartest::SeedForDraws({c.draw}));
        m_Battle->SetMoveProc(BattlePhase_AfterHit, nullptr);
        ASSERT_EQ(Step(), CTaskResult::Continue);
        EXPECT_EQ(m_Battle->GetMoveProc(), c.follows ? BattlePhase_Execute : BattlePhase_KnockOut);
        EXPECT_EQ(actor->GetCurrentSkill(), c.follows ? follow : attack);
        EXPECT_EQ((actor->GetFlags() & BattleCharFollowUp) != 0, c.follows);
        EXPECT_NE(fallen->GetCurrentSlotIndex(), BattleMotionDead);
    }
}

// A member covering the target takes the hit in its place and strikes back; so does a target in
// the counter stance.
TEST_F(BattleTurnTest, CoverTakesTheHitAndCountersLikeTheCounterStance) {
    CBattleChar* target = AddFighter(0, 0);
    CBattleChar* coverer = AddFighter(0, 1);
    CBattleChar* enemy = AddFoe(0);
    SSkillDefine guard{};
    guard.chance = 100;
    guard.effectFlags = 0x8;
    const struct {
        const char* name;
        bool covered, stance;
        CBattleChar* hit;
        bool counters;
    } cases[] = {
        {"plain", false, false, target, false},
        {"covered", true, false, coverer, true},
        {"counter stance", false, true, target, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (CBattleChar* m : {target, coverer}) {
            for (int turn = 0; turn < 4; ++turn) {
                ASSERT_EQ(m->GetChar()->UpdateSkillEffects(1), S_OK); // earlier ones end
            }
            m->GetChar()->SetFlags(m->GetChar()->GetFlags() & ~0x300u);
        }
        if (c.covered) {
            PutEffect(target, SkillKindSupport, guard, coverer);
        }
        if (c.stance) {
            PutEffect(target, SkillKindSpecial, guard, nullptr);
        }
        CBattleChar* found = FindBattleCoverer(target);
        EXPECT_EQ(found != nullptr ? found : target, c.hit);
        g_BattleCtrl.SetActor(enemy);
        g_BattleCtrl.SetTarget(c.hit);
        m_Battle->SetMoveProc(BattlePhase_CounterCheck, nullptr);
        ASSERT_EQ(Step(), CTaskResult::Repeat);
        EXPECT_EQ(m_Battle->GetMoveProc() != BattlePhase_AfterHit, c.counters);
    }
}

} // namespace

namespace {

// Effects and covers last a number of cycles: they count down when a cycle starts (after the
// enemies' phase), never between the party's and the enemies' phases, and end at 0.
TEST_F(BattleTurnTest, EffectsAndCoversCountDownAtEachCycleStart) {
    CBattleChar* member = AddFighter(0, 0);
    CBattleChar* coverer = AddFighter(0, 1);
    AddFoe(0);
    SSkillDefine buff{};
    mirabu::Utf8ToUtf16("buff").copy(buff.name, 24);
    buff.chance = 100;
    buff.stat4Bonus = 5;
    SSkillDefine cover{};
    mirabu::Utf8ToUtf16("cover").copy(cover.name, 24);
    cover.chance = 100;
    cover.effectFlags = 0x8;
    SSkillData coverRecord{};
    coverRecord.kind = SkillKindSupport;
    coverRecord.skill.define = &cover;
    CSkillData coverSkill;
    ASSERT_EQ(coverSkill.SetRecord(&coverRecord), S_OK);
    PutEffect(member, SkillKindSupport, buff, nullptr); // three turns
    ASSERT_EQ(member->GetChar()->AddSkillEffect(3, coverer->GetChar(), &coverSkill), S_OK);
    CSkillEffectStack* effects = member->GetChar()->GetSkillEffects();
    ASSERT_EQ(effects->GetCount(), 1u);
    ASSERT_EQ(coverer->GetChar()->GetCovered(), member->GetChar());

    const auto turnsLeft = [&]() {
        auto* e = static_cast<SSkillEffect*>(effects->GetAt(0));
        return e != nullptr ? e->turns : 0;
    };
    // Phase ends from the enemies' side: each even step starts a cycle.
    g_BattleCtrl.SetActingSide(1);
    const struct {
        INT32 sideAfter, effectTurns, coverTurns;
    } steps[] = {{0, 2, 2}, {1, 2, 2}, {0, 1, 1}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}};
    for (const auto& s : steps) {
        g_BattleCtrl.SetActor(nullptr);
        m_Battle->SetMoveProc(BattlePhase_EndAction, nullptr);
        ASSERT_EQ(Step(), CTaskResult::Continue);
        ASSERT_EQ(g_BattleCtrl.GetActingSide(), s.sideAfter);
        EXPECT_EQ(turnsLeft(), s.effectTurns);
        EXPECT_EQ(coverer->GetChar()->GetCoverTurns(), s.coverTurns);
    }
    EXPECT_EQ(effects->GetCount(), 0u);
    EXPECT_EQ(coverer->GetChar()->GetCovered(), nullptr);
    EXPECT_EQ(FindBattleCoverer(member), nullptr);
}

} // namespace
