/*
 * Runs a battle action from its start to the hand-over to the next actor, as a series of move
 * procs that wait for motions, effects or camera and then install the next one.
 * BattlePhase_Execute picks a support or attack path by the sides of actor and target. An attack
 * reaches BattlePhase_HitResolve, which leads to a finishing blow, a continuation or the counter
 * check, and later to the knock-outs. Between procs, actor, target and damage table live in
 * g_BattleCtrl, the rest in g_Action. BattleCtrlHitApplied keeps BattlePhase_HitResolve from
 * applying results a second time.
 */
#include <algorithm>
#include <cstdlib>

#include "game/battlepart/BattleBGTask.h"
#include "game/battlepart/BattleCharVXO.h"
#include "game/battlepart/BattleCharVXODraw.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattlePhaseUtil.h"
#include "game/battlepart/BattleScreenTasks.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"

using namespace battlephase;

namespace {

// Index into the current stats of a value read as bits: 2 makes a hit character step back instead
// of showing damage, 8 makes it counterattack.
constexpr DWORD kCharStatStatus = 28;
constexpr DWORD kCharFlagCovered = 0x100;
// Kept in the character data, not in the battle character's own flags. BattlePhase_CounterCheck
// lets a marked target strike back, and BattlePhase_AfterHit removes the mark from the target.
constexpr DWORD kCharFlagCovering = 0x200;
constexpr INT32 kMotionActive = 10;
constexpr INT32 kMotionBack = 11;
constexpr DWORD kEffectMv = 5031;
constexpr DWORD kEffectDr = 5041;

// What one action carries between its phases.
struct SActionState {
    TaskProc path = nullptr;
    CBattleChar* knockOutEntryTarget = nullptr;
    // Counts repeats within one series; a BattlePhase_Execute with a non-finishing actor sets it
    // back to 0.
    INT32 finishRepeats = 0;
    // Set by BattlePhase_FinishStart and picked up by FinishSkillStep; null means that the actor
    // keeps its current skill.
    CSkillData* finishSkill = nullptr;
    bool cutIn = false;
};
SActionState g_Action;

CTaskInfo* Slot(DWORD n) {
    return GetBattleSlotTask(n);
}
CTaskInfo* Bg() {
    return Slot(BattleSlotBackground);
}
CTaskInfo* Drawing() {
    return Slot(BattleSlotCharDrawing);
}

bool IsFinishing(const CBattleChar* c) {
    return c != nullptr && (c->GetFlags() & BattleCharFinishing) != 0;
}

INT32 IdOf(const CBattleChar* c) {
    return c != nullptr ? c->GetChar()->GetDefineId() : -1;
}

// A null character gives the origin, so EffectAt needs no check of its own.
void PositionOf(const CBattleChar* c, float* p) {
    p[0] = p[1] = p[2] = 0;
    if (c != nullptr) {
        c->GetPosition(&p[0], &p[1], &p[2]);
    }
}

HRESULT EffectAt(DWORD index, const CBattleChar* c) {
    float p[3];
    PositionOf(c, p);
    return SetEffectActive(Drawing(), 1, index, p);
}

// The display occupies the skill effect slot, and the attack, counter and wait procs watch that
// slot to learn when it has ended.
HRESULT StartEffectDisplay(CTaskInfo* task, const WCHAR* label, CBattleChar* c) {
    return StartSkillEffect(task, GetBattleSlotRef(BattleSlotSkillEffect), kEffectMv, kEffectDr,
                            label, c);
}

HRESULT FocusOn(const CBattleChar* c, DWORD ms) {
    return CWork_BattleBGTask::FocusCamera(Bg(), c->GetSide(), c->GetPosition(), ms);
}

bool IsEffectShown() {
    return IsEffectRunning(Drawing()) > 0;
}

// A missing character counts as idle, which keeps a wait from hanging when there is no actor or
// target.
bool IsIdle(CBattleChar* c) {
    return c == nullptr || IsBattleCharTaskIdle(c) != 0;
}

// The script motion slot is hidden while the background shows another scene than its first.
void ShowOrHideScriptSlot(CBattleChar* a, CBattleVXOCash* slot) {
    (void)a;
    if (slot == nullptr) {
        return;
    }
    const BattleParam* param = GetBattleParam();
    if (param != nullptr && param->bg.GetShown() != 0) {
        slot->Hide();
    } else {
        slot->Show();
    }
}

// The chain view flag stays set: ApplyActionResults needs it to see that the scene still has to be
// switched back.
void ResetChain(CBattleChar* target) {
    g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlChainRunning});
    g_BattleCtrl.SetChainCount(0);
    g_BattleCtrl.SetChainDamage(0);
    if (target != nullptr) {
        target->ClearFlags(BattleCharChainOpened | BattleCharChainAfter2 | BattleCharChainAfter3);
    }
}

bool IsClass1(const CSkillData* s) {
    return s != nullptr && s->TestAttackFlag1();
}
// Class and flag numbers do not run in parallel: class 2 tests flag 8 and class 3 tests flag 4.
bool IsClass2(const CSkillData* s) {
    return s != nullptr && s->TestAttackFlag8();
}
bool IsClass3(const CSkillData* s) {
    return s != nullptr && s->TestAttackFlag4();
}

void AddChain() {
    g_BattleCtrl.SetChainCount(g_BattleCtrl.GetChainCount() + 1);
}

// Waits until the skill effect display has ended and the target rests, then the pending proc.
CTaskResult WaitEffectAndTarget(CTaskInfo* task) {
    if (Slot(BattleSlotSkillEffect) != nullptr || !IsIdle(g_BattleCtrl.GetTarget())) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(nullptr, nullptr);
    return CTaskResult::Continue;
}

CTaskResult WaitActorIdle(CTaskInfo* task) {
    if (!IsIdle(g_BattleCtrl.GetActor())) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(nullptr, nullptr);
    return CTaskResult::Continue;
}

// Support paths ----------------------------------------------------------------------------------

CTaskResult SupportHit(CTaskInfo* task);

CTaskResult AllyPath(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    HRESULT hr = PlayScriptMotion(task, Work(task), a, kMotionBack, u"BackSkillVXO");
    if (SUCCEEDED(hr)) {
        hr = StartEffectDisplay(task, u"BackSkillEffectVXO", a);
    }
    if (SUCCEEDED(hr)) {
        hr = FocusOn(t, 300);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(SupportHit, nullptr);
    return CTaskResult::Continue;
}

// The first match wins: recovery beats the flags, and effectFlags 6 gives the label for 4 because
// 4 is tested before 2. The strings are passed on as script labels, so changing a spelling changes
// which label is asked for.
const WCHAR* SelfSkillLabel(const SSkillDefine* d) {
    if (d->recovery >= 1) {
        return u"RecoverSkill";
    }
    if ((d->effectFlags & 4) != 0) {
        return u"AllyGurdSkill";
    }
    if ((d->effectFlags & 8) != 0) {
        return u"CounterGurdSkill";
    }
    if ((d->effectFlags & 2) != 0) {
        return u"DefenceSkill";
    }
    return u"SuportSkill";
}

CTaskResult SelfPath(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    CWork_Battle* work = Work(task);
    a->SetScriptSlot(kMotionBack);
    const CSkillData* k = a->GetCurrentSkill();
    if (const SSkillDefine* d = k != nullptr ? k->GetDefine() : nullptr; d != nullptr) {
        RunCharScriptLabel(work, a, SelfSkillLabel(d));
    }
    HRESULT hr = PlayScriptMotion(task, work, a, kMotionBack, u"BackSkillVXO");
    if (SUCCEEDED(hr)) {
        hr = StartEffectDisplay(task, u"BackSkillEffectVXO", a);
    }
    if (SUCCEEDED(hr)) {
        hr = FocusOn(g_BattleCtrl.GetTarget(), 300);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(SupportHit, nullptr);
    return CTaskResult::Continue;
}

CTaskResult SupportHit(CTaskInfo* task) {
    HRESULT hr = S_OK;
    if (!IsEffectShown() || !AreAllCharsLoaded(&hr)) {
        return FAILED(hr) ? Fail(SRCLOC, hr) : CTaskResult::Continue;
    }
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    hr = ApplyActionResults(task, true);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    a->SetMotion(kMotionBack, true);
    a->DetachPlayers(false);
    const CSkillData* k = a->GetCurrentSkill();
    const SSkillDefine* d = k != nullptr ? k->GetDefine() : nullptr;
    // Range 2 on oneself shows an effect at each living target. Numbering skips the others: living
    // targets in entries 0, 2 and 5 use effects 0, 1 and 2.
    if (t == a && d != nullptr && d->range == 2) {
        DWORD player = 0;
        for (DWORD i = 0; i < CDamageFunc::kEntryCount; ++i) {
            const CBattleChar* target = g_BattleCtrl.GetDamageFunc()->GetEntry(i).target;
            if (IsLiving(target)) {
                EffectAt(player++, target);
            }
        }
    } else {
        EffectAt(0, t);
    }
    // Support ends here: no counter, follow-up or knock-out check comes in between.
    task->SetMoveProc(WaitEffectAndTarget, BattlePhase_EndAction);
    return CTaskResult::Continue;
}

// Attack path ------------------------------------------------------------------------------------

CTaskResult AttackWaitActor(CTaskInfo* task);
CTaskResult AttackJump(CTaskInfo* task);
CTaskResult AttackApproach(CTaskInfo* task);
CTaskResult AttackReady(CTaskInfo* task);
CTaskResult AttackHit(CTaskInfo* task);
CTaskResult FinishHit(CTaskInfo* task);

CTaskResult AttackPath(CTaskInfo* task) {
    // A display still in the slot has to end first, since the new one is started in the same slot.
    if (Slot(BattleSlotSkillEffect) != nullptr) {
        return CTaskResult::Continue;
    }
    CBattleChar* a = g_BattleCtrl.GetActor();
    const bool finishing = IsFinishing(a);
    HRESULT hr =
        StartEffectDisplay(task, finishing ? u"FinishSkillEffectVXO" : u"ActiveSkillEffectVXO", a);
    if (SUCCEEDED(hr) && !finishing) {
        hr = PlayScriptMotion(task, Work(task), a, kMotionActive, u"ActiveSkillVXO");
        ShowOrHideScriptSlot(a, a->GetScriptSlot());
    } else if (SUCCEEDED(hr) && (IdOf(a) == 1 || IdOf(a) == 3)) {
        // Among finishing actors, ids 1 and 3 alone load a script motion here. The script slot is
        // hidden for now; without a coverer, AttackHit later selects the motion and decides
        // whether its slot shows.
        a->SetMotion(BattleMotionWait, true);
        hr = PlayScriptMotion(task, Work(task), a, kMotionActive, u"FinishActiveSkillVXO");
        if (CBattleVXOCash* slot = a->GetScriptSlot(); slot != nullptr) {
            slot->Hide();
        }
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(AttackWaitActor, nullptr);
    return CTaskResult::Continue;
}

CTaskResult AttackWaitActor(CTaskInfo* task) {
    if (!IsIdle(g_BattleCtrl.GetActor())) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(AttackJump, nullptr);
    return CTaskResult::Continue;
}

CTaskResult AttackJump(CTaskInfo* task) {
    HRESULT hr = S_OK;
    if (!AreAllCharsLoaded(&hr)) {
        return FAILED(hr) ? Fail(SRCLOC, hr) : CTaskResult::Continue;
    }
    CBattleChar* a = g_BattleCtrl.GetActor();
    // A finishing or follow-up attack skips the approach, so the jump motion is not loaded either.
    // AttackApproach would have run the ActiveSkill label, hence the call for it further down.
    if ((a->GetFlags() & (BattleCharFinishing | BattleCharFollowUp)) == 0) {
        hr = PlayScriptMotion(task, Work(task), a, BattleMotionApproach, u"JampVXO");
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        task->SetMoveProc(AttackApproach, nullptr);
        return CTaskResult::Continue;
    }
    RunCharScriptLabel(Work(task), a, u"ActiveSkill");
    task->SetMoveProc(AttackReady, nullptr);
    return CTaskResult::Repeat;
}

CTaskResult AttackApproach(CTaskInfo* task) {
    HRESULT hr = S_OK;
    if (!AreAllCharsLoaded(&hr)) {
        return FAILED(hr) ? Fail(SRCLOC, hr) : CTaskResult::Continue;
    }
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    RunCharScriptLabel(Work(task), a, u"ActiveSkill");
    hr = StartBattleCharApproach(a, t);
    if (SUCCEEDED(hr)) {
        hr = FocusOn(t, 300);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(AttackReady, nullptr);
    return CTaskResult::Repeat;
}

bool AnyMoving() {
    bool moving = false;
    ForEachChar([&](CBattleChar* c) { moving = moving || IsBattleCharMoving(c) != 0; });
    return moving;
}

CTaskResult AttackReady(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    // A finishing blow waits until no character moves at all; an ordinary attack needs just a free
    // camera and an idle actor.
    if (IsFinishing(a) && AnyMoving()) {
        return CTaskResult::Continue;
    }
    if (!CWork_BattleBGTask::IsCameraFreeOrNone(Bg()) || !IsIdle(a)) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(AttackHit, nullptr);
    return CTaskResult::Repeat;
}

} // namespace

// Makes two searches, of which the later one is stronger: first for the source of the effect on
// the target, then for party members who cover it. Both compare the character as well as its
// source. The target must not be null.
CBattleChar* FindBattleCoverer(CBattleChar* t) {
    CBattleChar* coverer = nullptr;
    if (CCharData* source = t->GetChar()->GetEffectSource(); source != nullptr) {
        ForEachChar([&](CBattleChar* c) {
            if (c->GetChar() == source || c->GetSource() == source) {
                coverer = c;
            }
        });
    }
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        if (!IsLiving(c) || c == t) {
            continue;
        }
        const CCharData* covered = c->GetChar()->GetCovered();
        if (covered != nullptr && (covered == t->GetChar() || covered == t->GetSource())) {
            // The mark is what later allows a counterattack; a caster found by the first search
            // alone gets none here.
            c->GetChar()->SetFlags(c->GetChar()->GetFlags() | kCharFlagCovering);
            coverer = c;
        }
    }
    // A target found as its own coverer, such as the caster of the effect on itself, needs no
    // swap.
    return coverer == t ? nullptr : coverer;
}

namespace {

CTaskResult AttackHit(CTaskInfo* task) {
    if (!IsEffectShown()) {
        return CTaskResult::Continue;
    }
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    const bool finishing = IsFinishing(a);
    float p[3];
    // Read before the swap: the coverer takes this spot after the target has been moved off it.
    PositionOf(t, p);
    HRESULT hr = S_OK;
    if (CBattleChar* c = FindBattleCoverer(t); c != nullptr) {
        c->GetChar()->SetFlags(c->GetChar()->GetFlags() | kCharFlagCovered);
        // The target is shifted aside. On side 1 at x 200, z 50 it goes to x 100, z 40, and the
        // coverer stands at 200, 50; on side 0 it would go to x 300.
        const float dx = t->GetSide() == 1 ? -100.0f : 100.0f;
        t->SetPosition(static_cast<INT32>(p[0] + dx), static_cast<INT32>(p[1]),
                       static_cast<INT32>(p[2] - 10.0f), nullptr);
        c->SetPosition(static_cast<INT32>(p[0]), static_cast<INT32>(p[1]), static_cast<INT32>(p[2]),
                       nullptr);
        // The target changes for the rest of the action, and the damage computed by
        // BattlePhase_Execute was for the old one, so it is computed again.
        g_BattleCtrl.SetTarget(c);
        hr = g_BattleCtrl.CalcDamage(c, a, a->GetCurrentSkill());
    } else {
        a->SetMotion(kMotionActive, true);
        a->DetachPlayers(false);
        ShowOrHideScriptSlot(a, a->GetCurrentSlot());
    }
    if (SUCCEEDED(hr)) {
        hr = UncoverUppermostPlane(300, kPlaneWhite);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    CWork_BattleBGTask::Shake(Bg());
    if (!finishing) {
        FlashPlane(BattleSlotPlaneMid, 100, kPlaneWhite);
    }
    if (finishing) {
        StartWait(task, 850, FinishHit);
        return CTaskResult::Continue;
    }
    // Asked for anew, because a coverer may have taken the target's place.
    EffectAt(0, g_BattleCtrl.GetTarget());
    task->SetMoveProc(BattlePhase_HitResolve, nullptr);
    return CTaskResult::Continue;
}

// Counterattack ----------------------------------------------------------------------------------

CTaskResult CounterHit(CTaskInfo* task);
CTaskResult CounterWait(CTaskInfo* task);

CTaskResult CounterStart(CTaskInfo* task) {
    if (Slot(BattleSlotSkillEffect) != nullptr) {
        return CTaskResult::Continue;
    }
    // Actor and target keep their roles in the controller; just the calls are reversed, so the
    // first attacker is the one computed as being hit.
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    CSkillData* counter = t->GetChar()->GetAttackSkill(0);
    t->SetCurrentSkill(counter);
    HRESULT hr = g_BattleCtrl.CalcDamage(a, t, counter);
    if (SUCCEEDED(hr)) {
        a->SetMotion(BattleMotionWait, true);
        hr = StartEffectDisplay(task, u"ActiveSkillEffectVXO", t);
    }
    if (SUCCEEDED(hr)) {
        hr = PlayScriptMotion(task, Work(task), t, kMotionActive, u"ActiveSkillVXO");
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(CounterHit, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CounterHit(CTaskInfo* task) {
    HRESULT hr = S_OK;
    if (!AreAllCharsLoaded(&hr) || !IsEffectShown()) {
        return FAILED(hr) ? Fail(SRCLOC, hr) : CTaskResult::Continue;
    }
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    t->SetMotion(kMotionActive, true);
    // Id 4 strikes with its x lowered by 80, so 300 becomes 220. The flag is up just for this one
    // call and does not affect later positions.
    if (IdOf(t) == 4) {
        float p[3];
        PositionOf(t, p);
        t->AddFlags(BattleCharSubCoordinates);
        t->SetPosition(static_cast<INT32>(p[0] - 80.0f), static_cast<INT32>(p[1]),
                       static_cast<INT32>(p[2]), nullptr);
        t->ClearFlags(BattleCharSubCoordinates);
    }
    CWork_BattleBGTask::Shake(Bg());
    EffectAt(0, a);
    task->SetMoveProc(CounterWait, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CounterWait(CTaskInfo* task) {
    if (IsCharDrawingIdle(Drawing()) == 0 || Slot(BattleSlotSkillEffect) != nullptr ||
        !IsIdle(g_BattleCtrl.GetTarget())) {
        return CTaskResult::Continue;
    }
    StartWait(task, 500, BattlePhase_AfterHit);
    return CTaskResult::Continue;
}

// Knock-outs -------------------------------------------------------------------------------------

CTaskResult KnockOutWait(CTaskInfo* task) {
    bool playing = false;
    ForEachChar([&](CBattleChar* c) {
        if (c->GetHp() >= 1 || (c->GetFlags() & BattleCharDown) != 0) {
            return;
        }
        if (c->GetCurrentSlotIndex() == BattleMotionDead && c->IsSettled(false) != 0) {
            c->SetMotion(-1, false);
            c->SetOverlayMotion(-1, false, true);
            c->AddFlags(BattleCharDown);
        } else {
            playing = true;
        }
    });
    if (playing) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(WaitActorIdle, BattlePhase_EndAction);
    return CTaskResult::Repeat;
}

// Finishing blows --------------------------------------------------------------------------------

CTaskResult FinishSkillStep(CTaskInfo* task);
CTaskResult CutInCamera(CTaskInfo* task);

// The route without a cut-in: ids other than 1 and 3, and repeated blows, which skip the set-up in
// BattlePhase_FinishStart.
CTaskResult DimPath(CTaskInfo* task) {
    const HRESULT hr = UncoverPlane(BattleSlotPlaneLow, 200, 128);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(FinishSkillStep, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CutInPath(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    if (CWork_BattleBGTask::IsReady(Bg()) == 0 || a->IsHeld(true) == 0) {
        return CTaskResult::Continue;
    }
    a->SetMotion(BattleMotionApproach, true);
    HRESULT hr = UncoverPlane(BattleSlotPlaneLow, 200, 128);
    if (SUCCEEDED(hr)) {
        hr = CoverPlane(BattleSlotPlaneMid, 300, 255, kPlaneWhite);
    }
    if (SUCCEEDED(hr)) {
        hr = CWork_BattleBGTask::FocusOnChar(Bg(), a, 300);
    }
    if (SUCCEEDED(hr)) {
        hr = StartBattleCharClash(a, g_BattleCtrl.GetTarget(), 300);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(CutInCamera, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CutInCamera(CTaskInfo* task) {
    if (!CWork_BattleBGTask::IsCameraFreeOrNone(Bg())) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(FinishSkillStep, nullptr);
    return CTaskResult::Repeat;
}

CTaskResult FinishSkillStep(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    if (a->IsHeld(true) == 0) {
        return CTaskResult::Continue;
    }
    if (CBattleChar* t = g_BattleCtrl.GetTarget(); t != nullptr) {
        // The finishing blow uses up the chain, so the target loses its chain state; the
        // controller's count is not touched here.
        t->ClearFlags(BattleCharChainOpened | BattleCharChainAfter2 | BattleCharChainAfter3);
    }
    a->SetOverlayMotion(-1, false, true);
    CSkillData* current = a->GetCurrentSkill();
    if (current != nullptr) {
        // The use is taken from the skill that led here, before the finishing skill replaces it
        // below. On a repeated blow the current skill can already be that finishing skill, and
        // then its own use is consumed.
        current->ConsumeUse();
    }
    a->SetCurrentSkill(g_Action.finishSkill != nullptr ? g_Action.finishSkill : current);
    SetCockpitActor(Slot(BattleSlotCockpit), a);
    const HRESULT hr = CWork_BattleBGTask::SwitchToThirdScene(Bg(), true);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // Back to the start of an action, now with the finishing flag set; BattlePhase_Execute
    // computes the damage with the new skill and keeps the repeat count.
    task->SetMoveProc(BattlePhase_Execute, nullptr);
    return CTaskResult::Continue;
}

CTaskResult FinishHitWait(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    // Ids 1 and 3 get their results while the effect is still drawn, the others in
    // BattlePhase_HitResolve after it. The flag stops a second application when this proc runs
    // again while waiting.
    if ((IdOf(a) == 1 || IdOf(a) == 3) && (g_BattleCtrl.GetFlags() & BattleCtrlHitApplied) == 0) {
        const HRESULT hr = ApplyActionResults(task, false);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    if (IsCharDrawingIdle(Drawing()) == 0) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(BattlePhase_HitResolve, nullptr);
    return CTaskResult::Repeat;
}

CTaskResult FinishHit(CTaskInfo* task) {
    EffectAt(0, g_BattleCtrl.GetTarget());
    task->SetMoveProc(FinishHitWait, nullptr);
    return CTaskResult::Continue;
}

// Undoes the staging of a finishing blow: scene, planes, faded characters, camera and the actor's
// place. The fades start even after a failed scene switch, because they do not look at hr.
CTaskResult FinishEnd(CTaskInfo* task) {
    HRESULT hr = CWork_BattleBGTask::SwitchToSecondScene(Bg(), false);
    g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlChainView});
    if (SUCCEEDED(hr)) {
        hr = UncoverUppermostPlane(300, kPlaneWhite);
    }
    ForEachLiving([](CBattleChar* c) { FadeBattleChar(c, true); });
    if (SUCCEEDED(hr)) {
        hr = CWork_BattleBGTask::FocusCamera(Bg(), -1, -1, 200);
    }
    if (SUCCEEDED(hr)) {
        hr = StartBattleCharReturn(g_BattleCtrl.GetActor(), g_BattleCtrl.GetTarget());
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    StartWait(task, 300, BattlePhase_KnockOut);
    return CTaskResult::Continue;
}

// Continuation -----------------------------------------------------------------------------------

CTaskResult ContinuationStop(CTaskInfo* task);

CTaskResult ContinuationIdle(CTaskInfo* task) {
    if (!IsIdle(g_BattleCtrl.GetActor())) {
        return CTaskResult::Continue;
    }
    CBattleChar* t = g_BattleCtrl.GetTarget();
    ForEachLiving([&](CBattleChar* c) {
        // The target keeps its chain bits: they decide whether the next actor's skill can carry
        // the chain on.
        if (c != t) {
            c->ClearFlags(BattleCharChainBits);
            c->SetMotion(BattleMotionWait, true);
        }
    });
    task->SetMoveProc(ContinuationStop, nullptr);
    return CTaskResult::Repeat;
}

CTaskResult ContinuationStop(CTaskInfo* task) {
    CBattleChar* t = g_BattleCtrl.GetTarget();
    if (t != nullptr && IsBattleCharAtStopPoint(t) == 0 && !IsIdle(t)) {
        return CTaskResult::Continue;
    }
    HRESULT hr = PoisonTick(task);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // BattlePhase_HitResolve applies results only while this flag is clear, so it has to go before
    // the next actor hits. Poison comes earlier, still under the old actor.
    g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlHitApplied});
    g_BattleCtrl.AdvanceActor();
    CBattleChar* next = g_BattleCtrl.GetActor();
    // Without a next actor nobody will strike the paused target, so its movement is started again
    // before the action ends.
    if (next == nullptr) {
        if (t != nullptr) {
            StartBattleCharMove(t);
        }
        task->SetMoveProc(BattlePhase_EndAction, nullptr);
        return CTaskResult::Continue;
    }
    SetCockpitActor(Slot(BattleSlotCockpit), next);
    hr = CoverPlane(BattleSlotPlaneLow, 200, 128);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(BattlePhase_PartyCommand, nullptr);
    return CTaskResult::Repeat;
}

} // namespace

// Runs a label through to its end. A result of 1 means there is more to do, and null then
// continues: results 1, 1, 0 take three calls. Errors are reported but not returned, so a failing
// script does not stop the calling phase.
INT32 RunCharScriptLabel(CWork_Battle* work, CBattleChar* character, const WCHAR* label) {
    if (character == nullptr || !character->IsSetUp()) {
        return 0;
    }
    CTaskInfo* battle = GetBattleSlotTask(BattleSlotBattle);
    HRESULT hr = character->RunScriptLabel(battle, work, label);
    while (hr == 1) {
        hr = character->RunScriptLabel(battle, work, nullptr);
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kPhaseTitle, u"Error.");
    }
    return 0;
}

// A small state machine held in the target's flags. Class 1 opens with count 1; after that classes
// 2 and 3 have to alternate, each raising the count. Classes 1, 2, 3 thus give 1, 2, 3, while 1,
// 2, 2 falls back to 0. A null skill belongs to no class and resets.
void UpdateBattleChain(CBattleChar* t, const CSkillData* s) {
    const DWORD flags = t->GetFlags();
    const bool running = (g_BattleCtrl.GetFlags() & BattleCtrlChainRunning) != 0;
    if (running && (flags & BattleCharChainOpened) != 0) {
        if (IsClass3(s)) {
            AddChain();
            t->ClearFlags(BattleCharChainOpened);
            t->AddFlags(BattleCharChainAfter3);
        } else if (IsClass2(s)) {
            AddChain();
            t->ClearFlags(BattleCharChainOpened);
            t->AddFlags(BattleCharChainAfter2);
        } else if (!IsClass1(s)) {
            // Reached by a skill of no class; another class 1 hit leaves the opened chain as it
            // is, with the count still 1.
            ResetChain(t);
        }
        return;
    }
    if (running && (flags & BattleCharChainAfter2) != 0) {
        t->ClearFlags(BattleCharChainAfter2);
        if (IsClass3(s)) {
            AddChain();
            t->AddFlags(BattleCharChainAfter3);
        } else {
            ResetChain(t);
        }
        return;
    }
    if (running && (flags & BattleCharChainAfter3) != 0) {
        t->ClearFlags(BattleCharChainAfter3);
        if (IsClass2(s)) {
            AddChain();
            t->AddFlags(BattleCharChainAfter2);
        } else {
            ResetChain(t);
        }
        return;
    }
    // No chain is running, or this target has no part in it: the count is set to 1 instead of
    // raised.
    if (IsClass1(s)) {
        g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() | BattleCtrlChainRunning);
        g_BattleCtrl.SetChainCount(1);
        t->AddFlags(BattleCharChainOpened);
    } else {
        ResetChain(t);
    }
}

// Mirrors the transitions of UpdateBattleChain without changing anything, with one difference:
// after an opening hit another class 1 skill is refused here, though it would not break the chain.
// A target without chain flags accepts every skill.
bool CanContinueBattleChain(const CBattleChar* t, const CSkillData* s) {
    const DWORD flags = t->GetFlags();
    if ((flags & BattleCharChainOpened) != 0 && !IsClass2(s) && !IsClass3(s)) {
        return false;
    }
    if ((flags & BattleCharChainAfter2) != 0 && !IsClass3(s)) {
        return false;
    }
    return (flags & BattleCharChainAfter3) == 0 || IsClass2(s);
}

// Called when the next actor's skill does not fit. At count 2 the grant depends on the class just
// used, and the chain ends; at count 1 it is a matter of chance and the chain is left alone. Other
// counts grant nothing.
void GrantBattleChainActions(CBattleChar* a, CBattleChar* n, const CSkillData* s) {
    const INT32 c = g_BattleCtrl.GetChainCount();
    if (c == 2) {
        if (IsClass3(s)) {
            n->AddFlags(BattleCharChainGranted);
        } else if (IsClass2(s)) {
            a->AddFlags(BattleCharReactionGranted);
        }
        ResetChain(g_BattleCtrl.GetTarget());
        return;
    }
    if (c != 1) {
        return;
    }
    const INT32* stats = a->GetChar()->GetLevelStats();
    // A rate of 30 with a stat of 4 gives 50, so draws 0 to 49 succeed; from 100 on success is
    // certain, and at 0 or below it is ruled out.
    const INT32 connect = s->GetConnectRate() + stats[24] * 5;
    if ((n->GetFlags() & BattleCharActed) == 0 && mirabu::CrtRand() % 100 < connect) {
        n->AddFlags(BattleCharChainGranted);
        return;
    }
    const INT32 reaction = s->GetReactionRate() + stats[25] * 5;
    // Rolled separately, and only when the first grant was not made, so one hit gives at most one
    // of the two.
    if ((a->GetFlags() & BattleCharActed) == 0 && mirabu::CrtRand() % 100 < reaction) {
        a->AddFlags(BattleCharReactionGranted);
    }
}

HRESULT ApplyActionResults(CTaskInfo* task, bool quiet) {
    if (task == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kPhaseTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // Set before the early return for a missing skill, so such a hit also counts as applied and is
    // not tried again.
    g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() | BattleCtrlHitApplied);
    CBattleChar* a = g_BattleCtrl.GetActor();
    CSkillData* s = a != nullptr ? a->GetCurrentSkill() : nullptr;
    if (s == nullptr) {
        return S_OK;
    }
    const SSkillDefine* d = s->GetDefine();
    CBattleChar* current = g_BattleCtrl.GetTarget();
    INT32 n = 0;
    INT32 first = 0;
    for (DWORD i = 0; i < CDamageFunc::kEntryCount; ++i) {
        const CDamageFunc::SEntry& e = g_BattleCtrl.GetDamageFunc()->GetEntry(i);
        CBattleChar* t = e.target;
        // Fallen characters are left out, but the current target is handled even at 0 HP.
        if (t == nullptr || (t->GetHp() <= 0 && t != current)) {
            continue;
        }
        // Healing becomes negative, so one subtraction serves both: with 40 HP, a recovery of 25
        // gives v = -25 and passes 65 to SetHp, while damage of 25 passes 15.
        const INT32 v = e.recovery > 0 ? -e.recovery : e.applied;
        if (n == 0) {
            // The first affected target's value stands for the whole action, in the choice of text
            // and in the chain damage.
            first = v;
        }
        ++n;
        if (!quiet && t->GetSide() != a->GetSide()) {
            const bool guard = (t->GetChar()->GetCurrentStats()[kCharStatStatus] & 2) != 0;
            t->SetMotion(guard ? BattleMotionStepBack : BattleMotionDamage, true);
        }
        if (v != 0) {
            ShowDamageNumber(task, -1, v < 0 ? 3 : 1, std::abs(v),
                             static_cast<INT32>(t->GetScreenX()),
                             static_cast<INT32>(t->GetScreenY()));
        }
        t->GetChar()->SetHp(t->GetHp() - v);
        // Added even when the value is 0, so skills that change no HP still leave their effect. A
        // failure returns at once, and earlier entries keep their changes.
        const HRESULT hr = t->GetChar()->AddSkillEffect(s->GetEffectTurns(), a->GetChar(), s);
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kPhaseTitle, u"Error.");
            return hr;
        }
    }
    WCHAR text[CBattleCtrl::kTextChars] = {};
    const WCHAR* event = nullptr;
    const WCHAR* targetName = current != nullptr ? current->GetChar()->GetDisplayName() : u"";
    const WCHAR* actorName = a->GetChar()->GetDisplayName();
    const WCHAR* skillName = s->GetData().name;
    const bool attack = s->GetKind() == SkillKindAttack;
    constexpr DWORD kN = CBattleCtrl::kTextChars;
    if (n == 1 && (attack || d == nullptr)) {
        if (first < 0) {
            mirabu::FormatW(text, kN, u"%s を\n %d 回復した。", targetName, first);
            event = u"Recover";
        } else {
            mirabu::FormatW(text, kN, u"%s に\n %d のダメージを与えた。", targetName, first);
            event = u"Damage";
        }
        if (!attack) {
            event = nullptr;
        }
    } else if (n == 1) {
        INT32 value = 0;
        switch (d->effectKind) {
            case 1:
                value = d->stat4Bonus + d->stat4Percent;
                break;
            case 2:
                value = d->stat5Bonus + d->stat5Percent;
                break;
            case 3:
                value = d->stat6Bonus + d->stat6Percent;
                break;
            default:
                if (d->effectKind >= 4 && d->effectKind <= 11) {
                    // Kinds 4 to 11 map to statBonus[0] to statBonus[7]; kind 6 reads
                    // statBonus[2].
                    value = d->statBonus[d->effectKind - 4];
                }
                break;
        }
        if (d->effectKind == 18) {
            mirabu::FormatW(text, kN, u"%s の\n状態異常を回復しました。", targetName);
        } else {
            mirabu::FormatW(text, kN, u"%s に\n%s を\n使用しました。\n\n効果：%s", targetName,
                            skillName, d->name);
        }
        if (s->GetKind() != SkillKindSpecial) {
            // Recovery goes first; otherwise a value of -10 gives Obstruct, 10 gives Assist and 0
            // no event.
            event = d->recovery >= 1 ? u"Recover"
                    : value < 0      ? u"Obstruct"
                    : value > 0      ? u"Assist"
                                     : nullptr;
        }
    } else if (attack || d == nullptr) {
        if (first < 0) {
            mirabu::FormatW(text, kN, u"%s が %s で全員を回復した。", actorName, skillName);
            event = u"Recover";
        } else {
            mirabu::FormatW(text, kN, u"%s は\n %s で\n全体にダメージを与えた。", actorName,
                            skillName);
            event = u"Damage";
        }
    } else if (d->effectKind == 18) {
        mirabu::FormatW(text, kN, u"全員の状態異常を回復しました。");
    } else {
        mirabu::FormatW(text, kN, u"全体に %s を\n使用しました。\n\n効果：%s", skillName, d->name);
    }
    if (event != nullptr) {
        RunCharScriptLabel(Work(task), current, event);
    }
    HRESULT hr = ShowBattleText(task, text);
    if (FAILED(hr)) {
        return hr;
    }
    g_BattleCtrl.SetChainDamage(g_BattleCtrl.GetChainDamage() + first);
    const bool view = (g_BattleCtrl.GetFlags() & BattleCtrlChainView) != 0;
    // Below 2 there is no chain to show, so its display closes and the scene switches back, except
    // during a finishing blow, where FinishEnd restores the scene.
    if (g_BattleCtrl.GetChainCount() < 2) {
        if (!IsFinishing(a)) {
            CloseBattleInfomation(Slot(BattleSlotChain));
            if (view) {
                FlashPlane(BattleSlotPlaneMid, 300, kPlaneWhite);
                CWork_BattleBGTask::SwitchToSecondScene(Bg(), false);
                g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlChainView});
            }
        }
    } else if (CTaskInfo* chain = Slot(BattleSlotChain); chain != nullptr) {
        UpdateChainDisplay(chain, 1);
    } else {
        hr = StartChainDisplay(task, GetBattleSlotRef(BattleSlotChain));
        // The view flag keeps the scene from being switched again when it already shows the chain
        // view.
        if (SUCCEEDED(hr) && !view) {
            FlashPlane(BattleSlotPlaneMid, 300, kPlaneWhite);
            CWork_BattleBGTask::SwitchToSecondScene(Bg(), true);
            g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() | BattleCtrlChainView);
        }
    }
    return hr;
}

CTaskResult BattlePhase_Execute(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    if (a == nullptr || t == nullptr) {
        task->SetMoveProc(BattlePhase_EndAction, nullptr);
        return CTaskResult::Continue;
    }
    a->SetOverlayMotion(-1, false, true);
    if (!IsFinishing(a)) {
        g_Action.finishRepeats = 0;
    }
    CSkillData* k = a->GetCurrentSkill();
    // Sides decide, not the kind of skill: the same side means support, and on oneself the self
    // path.
    if (a->GetSide() == t->GetSide()) {
        g_Action.path = t == a ? SelfPath : AllyPath;
    } else {
        g_Action.path = AttackPath;
    }
    if (k == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kPhaseTitle, u"Invalid Argument.");
        return Fail(SRCLOC, E_INVALIDARG);
    }
    a->SetCurrentSkill(k);
    // Fills the damage table that ApplyActionResults reads at the hit; target comes first,
    // attacker second.
    const HRESULT hr = g_BattleCtrl.CalcDamage(t, a, k);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // The lambda captures nothing, as a plain proc pointer requires, so the path goes through
    // g_Action. Waiting here keeps the path from starting while the camera still moves.
    task->SetMoveProc(
        [](CTaskInfo* self) {
            if (!CWork_BattleBGTask::IsCameraFreeOrNone(Bg())) {
                return CTaskResult::Continue;
            }
            self->SetMoveProc(g_Action.path, nullptr);
            return CTaskResult::Repeat;
        },
        nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_HitResolve(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    CSkillData* s = a != nullptr ? a->GetCurrentSkill() : nullptr;
    const bool finishing = IsFinishing(a);
    if (s != nullptr && t != nullptr && !finishing) {
        // Has to come before ApplyActionResults, which reads the chain count to open, update or
        // close the chain display for this same hit.
        UpdateBattleChain(t, s);
    }
    if (s != nullptr && t != nullptr && (g_BattleCtrl.GetFlags() & BattleCtrlHitApplied) == 0) {
        const HRESULT hr = ApplyActionResults(task, false);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    if (finishing && IdOf(a) == 1) {
        const SSkillDefine* r = s != nullptr ? s->GetDefine() : nullptr;
        // A value24 of 30 repeats the blow on draws 0 to 29. BattlePhase_FinishStart sees the
        // finishing flag still set and skips the first-blow set-up. With the limit of 8, at most
        // nine blows come in a row.
        if (r != nullptr && mirabu::CrtRand() % 100 < r->value24) {
            // A chance of 100 or more would repeat for ever.
            if (g_Action.finishRepeats < kFinishRepeatLimit) {
                ++g_Action.finishRepeats;
                task->SetMoveProc(WaitEffectAndTarget, BattlePhase_FinishStart);
                return CTaskResult::Continue;
            }
            LogPrintf(SRCLOC, LogLevelWarning, u"finishing blow repeated %d times in a row",
                      g_Action.finishRepeats);
        }
    }
    if (finishing) {
        // Covers the view for the scene switch; BattlePhase_AfterHit waits for the planes and
        // FinishEnd uncovers them again.
        CoverPlane(BattleSlotPlaneMid, 300, 255, kPlaneWhite);
    }
    if (s != nullptr && a->GetSide() == 0 && !finishing && t != nullptr) {
        if (IsClass1(s)) {
            PlayBattleCharPathA(t);
        } else if (IsClass2(s)) {
            PlayBattleCharPathC(t);
        } else if (IsClass3(s)) {
            PlayBattleCharPathB(t);
        }
        CBattleChar* n = g_BattleCtrl.GetShownNextActor();
        CSkillData* ns = n != nullptr ? n->GetChar()->GetAttackSkill(0) : nullptr;
        if ((g_BattleCtrl.GetFlags() & BattleCtrlChainRunning) != 0) {
            const INT32 c = g_BattleCtrl.GetChainCount();
            // True only for a next actor whose first attack skill does not fit. No next actor, or
            // one without that skill, still goes to the continuation, which ends the action if
            // nobody follows.
            const bool cannot = n != nullptr && ns != nullptr && !CanContinueBattleChain(t, ns);
            if (c == 3) {
                task->SetMoveProc(WaitEffectAndTarget, BattlePhase_FinishStart);
                return CTaskResult::Continue;
            }
            if (!cannot) {
                task->SetMoveProc(WaitEffectAndTarget, BattlePhase_Continuation);
                return CTaskResult::Continue;
            }
            GrantBattleChainActions(a, n, s);
        }
    }
    // Reached by enemy hits, finishing blows that do not repeat, hits outside a chain and chains
    // that cannot go on.
    task->SetMoveProc(WaitEffectAndTarget, BattlePhase_CounterCheck);
    return CTaskResult::Continue;
}

// A target strikes back when its status has the counter bit or when it is marked as covering.
CTaskResult BattlePhase_CounterCheck(CTaskInfo* task) {
    const CBattleChar* t = g_BattleCtrl.GetTarget();
    const bool counter =
        t != nullptr && ((t->GetChar()->GetCurrentStats()[kCharStatStatus] & 8) != 0 ||
                         (t->GetChar()->GetFlags() & kCharFlagCovering) != 0);
    task->SetMoveProc(counter ? CounterStart : BattlePhase_AfterHit, nullptr);
    return CTaskResult::Repeat;
}

CTaskResult BattlePhase_AfterHit(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    a->ClearFlags(BattleCharFollowUp);
    if (t != nullptr) {
        // BattlePhase_CounterCheck has read the marks by now, so they can go before another attack
        // searches for a coverer.
        t->GetChar()->SetFlags(t->GetChar()->GetFlags() & ~(kCharFlagCovered | kCharFlagCovering));
    }
    CSkillData* f = a->RollChainSkill();
    // A follow-up goes through BattlePhase_Execute again from where the actor stands, since no
    // return has been started.
    if (f != nullptr && IsLiving(t)) {
        a->SetMotion(BattleMotionWait, true);
        a->AddFlags(BattleCharFollowUp);
        a->SetCurrentSkill(f);
        task->SetMoveProc(BattlePhase_Execute, nullptr);
        return CTaskResult::Continue;
    }
    if (f == nullptr && IsFinishing(a)) {
        // The actor's return is left to FinishEnd, which comes after the planes have become
        // steady.
        task->SetMoveProc(BattlePhase_PlaneWait, FinishEnd);
        return CTaskResult::Continue;
    }
    if (f == nullptr) {
        const HRESULT hr = StartBattleCharReturn(a, t);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    task->SetMoveProc(BattlePhase_KnockOut, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_KnockOut(CTaskInfo* task) {
    g_Action.knockOutEntryTarget = g_BattleCtrl.GetTarget();
    CWork_Battle* work = Work(task);
    CBattleChar* reacting = nullptr;
    HRESULT hr = S_OK;
    ForEachChar([&](CBattleChar* c) {
        if (reacting != nullptr || FAILED(hr) || c->GetHp() >= 1 ||
            (c->GetFlags() & (BattleCharActsKnockedOut | BattleCharDown)) != 0) {
            return;
        }
        hr = EnemyChooseAction(work, c, 1);
        if (SUCCEEDED(hr) && c->GetCurrentSkill() != nullptr) {
            reacting = c;
        }
    });
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (reacting != nullptr) {
        g_BattleCtrl.SetSavedTarget(g_BattleCtrl.GetTarget());
        g_BattleCtrl.SetTarget(reacting);
        // Bars a second reaction of the same character, so repeated visits here run out of
        // reactions and the deaths are shown.
        reacting->AddFlags(BattleCharActsKnockedOut);
        g_BattleCtrl.SetInterruptActor(reacting);
        task->SetMoveProc(WaitActorIdle, BattlePhase_EndAction);
        return CTaskResult::Continue;
    }
    g_BattleCtrl.SetTarget(g_Action.knockOutEntryTarget);
    ForEachChar([&](CBattleChar* c) {
        if (c->GetHp() >= 1 || (c->GetFlags() & BattleCharDown) != 0) {
            return;
        }
        FadeBattleChar(c, false);
        c->SetMotion(BattleMotionDead, true);
        c->DetachPlayers(false);
        float p[3];
        PositionOf(c, p);
        const SCharDefineData* define = c->GetChar()->GetDefine();
        const INT32 lower = define != nullptr ? define->verticalOffset : 0;
        // Lowered by the defined offset: y 120 with offset 20 becomes 100; without a definition
        // nothing is taken off.
        c->SetPosition(static_cast<INT32>(p[0]), static_cast<INT32>(p[1]) - lower,
                       static_cast<INT32>(p[2]), nullptr);
        WaitBattleCharLoaded(c);
    });
    task->SetMoveProc(KnockOutWait, nullptr);
    return CTaskResult::Continue;
}

// Passes the chain on. The skill's use is taken here, and a target that has fallen goes to the
// knock-outs instead of to the next actor.
CTaskResult BattlePhase_Continuation(CTaskInfo* task) {
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    if (CSkillData* s = a->GetCurrentSkill(); s != nullptr) {
        s->ConsumeUse();
    }
    const HRESULT hr = StartBattleCharReturn(a, t);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(t != nullptr && t->GetHp() < 1 ? BattlePhase_KnockOut : ContinuationIdle,
                      nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_FinishStart(CTaskInfo* task) {
    // Otherwise the hit that led here would count as the finishing blow's own, and its results
    // would be skipped.
    g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlHitApplied});
    CBattleChar* a = g_BattleCtrl.GetActor();
    CBattleChar* t = g_BattleCtrl.GetTarget();
    const INT32 id = IdOf(a);
    HRESULT hr = S_OK;
    TaskProc path = DimPath;
    // First blow of a series: counted, flagged and staged once. A repeat enters with the flag set
    // and keeps DimPath.
    if (!IsFinishing(a)) {
        CountBattleStat(BattleCountFinishBlows);
        a->AddFlags(BattleCharFinishing);
        a->SetOverlayPosition(0, -80, 0, nullptr);
        hr = CoverPlane(BattleSlotPlaneLow, 200, 128);
        if (SUCCEEDED(hr)) {
            hr = StartFinishBlowDisplay(task, GetBattleSlotRef(BattleSlotFinishBlow));
        }
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        a->SetOverlayMotion(BattleMotionCutin, true, false);
        a->SetAlpha(1.0f);
        a->SetCutinViewport(true);
        // Ids 1 and 3 keep themselves and the target in view; ids 2, 4 and 5 fade the whole living
        // party, the actor included.
        if (id == 1 || id == 3) {
            path = CutInPath;
            ForEachLiving([&](CBattleChar* c) {
                if (c != a && c != t) {
                    FadeBattleChar(c, false);
                }
            });
        } else if (id == 2 || id == 4 || id == 5) {
            for (DWORD slot = 0; slot < 6; ++slot) {
                CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
                if (IsLiving(c)) {
                    FadeBattleChar(c, false);
                }
            }
        }
    } else if (id == 1) {
        CoverPlane(BattleSlotPlaneMid, 50, 255, kPlaneWhite);
    }
    // An id of -1 has no finishing skill, and FinishSkillStep then keeps the current one; the text
    // is skipped as well.
    g_Action.finishSkill = id >= 0 ? a->GetChar()->GetSkillCtrl()->GetFinishSkill(id) : nullptr;
    if (g_Action.finishSkill != nullptr) {
        WCHAR text[CBattleCtrl::kTextChars] = {};
        mirabu::FormatW(text, CBattleCtrl::kTextChars, u"%s のフィニッシュ攻撃\n%s が発動",
                        a->GetChar()->GetDisplayName(), g_Action.finishSkill->GetData().name);
        hr = ShowBattleText(task, text);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    a->AddFlags(BattleCharFinishing);
    task->SetMoveProc(path, nullptr);
    return CTaskResult::Continue;
}
