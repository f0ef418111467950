/*
 * Drives a battle turn as a chain of phase functions on one task; each phase polls until its
 * condition holds, then names its successor through SetMoveProc. The main path runs from
 * BattlePhase_PartyPhaseStart through ActorStart, WaitCamera and NextActor, then splits into the
 * player's command or the enemy's choice, and both meet again at BattlePhase_Execute.
 * BattlePhase_EndAction closes an action, picks the next actor or swaps sides, and loops back by
 * way of BattlePhase_Judge. Formation changes and escapes branch off while the player's command is
 * awaited. The phases share the actor, target, acting side and flags in g_BattleCtrl, and reach
 * displays and planes through the battle slots.
 */
#include <algorithm>

#include "platform/base/Format.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleBGTask.h"
#include "game/battlepart/BattleCharVXO.h"
#include "game/battlepart/BattleCharVXODraw.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattlePhaseUtil.h"
#include "game/battlepart/BattleScreenTasks.h"
#include "game/battlepart/BattleTargetSelect.h"
#include "platform/base/Clock.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"

using namespace battlephase;

namespace {

// Index into the current stats; only bit 0 of that value is tested here, so other bits may be set
// without counting as a status.
constexpr DWORD kCharStatStatus = 28;
// Used for both status scripts: BattlePhase_ActorStart plays either script under this number, and
// BattlePhase_NextActor then shows it as an overlay without having to know which one it was.
constexpr INT32 kMotionStatus = 13;
constexpr INT32 kMotionConnect = 8;
constexpr INT32 kMotionRestart = 9;

// Must agree with the two conditions in BattlePhase_ActorStart that start a status script. A
// character that passes here without a script started there would be given an overlay motion that
// was not prepared. The character must not be null.
bool HasStatus(const CBattleChar* c) {
    const INT32* stats = c->GetChar()->GetCurrentStats();
    return stats[CharStatPoison] > 0 || (stats[kCharStatStatus] & 1) != 0;
}

CTaskInfo* Slot(DWORD n) {
    return GetBattleSlotTask(n);
}

CTaskInfo* Bg() {
    return Slot(BattleSlotBackground);
}

// The formation change's wait for the moves and the dial; then the command of the new actor.
CTaskResult FormationWait(CTaskInfo* task);
CTaskResult FormationSettle(CTaskInfo* task);
CTaskResult EscapeWaitMoves(CTaskInfo* task);

// Looks at side 0 only, so enemy movement does not hold up a formation change. Empty slots and
// characters not yet set up count as still.
bool AnyPartyMoving() {
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        if (c != nullptr && c->IsSetUp() && IsBattleCharMoving(c) != 0) {
            return true;
        }
    }
    return false;
}

// Covers both sides, unlike AnyPartyMoving. The flag is tested first in the lambda, so once one
// mover is found the remaining characters are not queried.
bool AnyMoving() {
    bool moving = false;
    ForEachChar([&](CBattleChar* c) { moving = moving || IsBattleCharMoving(c) != 0; });
    return moving;
}

// Moves the selection by one and then brings the cockpit dial and the formation display to the
// same index. The battle formation itself is untouched until FormationWait applies it, so this can
// run several times in a row.
void StepFormation(bool next) {
    if (next) {
        g_BattleCtrl.SelectNextFormation(false);
    } else {
        g_BattleCtrl.SelectPrevFormation(false);
    }
    const INT32 index = g_BattleCtrl.GetSelectedFormation();
    TurnCockpitDial(Slot(BattleSlotCockpit), index);
    SetFormationIndex(Slot(BattleSlotFormation), index);
}

// Starts or restarts a change. The direction is read from the formation subtask, which is why that
// subtask has to stay open when the command displays are closed.
void BeginFormationChange(CTaskInfo* task, bool fade) {
    if (fade) {
        for (DWORD slot = 0; slot < 6; ++slot) {
            CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
            if (IsLiving(c)) {
                FadeBattleChar(c, false);
            }
        }
    }
    StepFormation(GetFormationDirection(Slot(BattleSlotFormation)));
    task->SetMoveProc(FormationWait, nullptr);
}

// Collects further presses while anything still moves, then applies just the final selection.
// Three quick presses step the selection three times but lead to one ChangeFormation call.
CTaskResult FormationWait(CTaskInfo* task) {
    bool direction = true;
    if (GetFormationChange(Slot(BattleSlotFormation), &direction)) {
        StepFormation(direction);
    }
    if (AnyPartyMoving() || IsCockpitDialTurning(Slot(BattleSlotCockpit))) {
        return CTaskResult::Continue;
    }
    // A negative index means no formation is selected. The change is skipped, but the turn order
    // is still rebuilt and the party still brought back.
    if (const INT32 index = g_BattleCtrl.GetSelectedFormation(); index >= 0) {
        const HRESULT hr =
            g_BattleCtrl.ChangeFormation(GetBattleParam(), static_cast<DWORD>(index));
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    // Has to follow ChangeFormation, so that the order and the actor shown in the cockpit belong
    // to the new formation. The actor may differ from the one who was choosing before.
    g_BattleCtrl.BuildTurnOrder(false);
    SetCockpitActor(Slot(BattleSlotCockpit), g_BattleCtrl.GetActor());
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        if (c != nullptr && c->IsSetUp()) {
            ReturnBattleCharHome(c);
            FadeBattleChar(c, true);
        }
    }
    task->SetMoveProc(FormationSettle, nullptr);
    return CTaskResult::Continue;
}

// Waits for the party to come back into place. A new press during that time restarts the whole
// change; once everyone is still, the command phase is entered again and sets up its displays for
// the current actor.
CTaskResult FormationSettle(CTaskInfo* task) {
    if (!AnyPartyMoving()) {
        task->SetMoveProc(BattlePhase_PartyCommand, nullptr);
        return CTaskResult::Continue;
    }
    if (GetFormationChange(Slot(BattleSlotFormation), nullptr)) {
        BeginFormationChange(task, true);
    }
    return CTaskResult::Continue;
}

// Holds back the escape result until the party's exit and any other movement on the field have
// ended.
CTaskResult EscapeWaitMoves(CTaskInfo* task) {
    if (AnyMoving()) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(BattlePhase_EscapeResult, nullptr);
    return CTaskResult::Repeat;
}

HRESULT Dialog(CTaskInfo* task, const WCHAR* text) {
    return OpenDialog(Work(task), task, text, 0, nullptr);
}

} // namespace

// The formation display is started only when side 0 is about to act. It is set to the selected
// index straight away so that it matches the formation in use.
CTaskResult BattlePhase_PartyPhaseStart(CTaskInfo* task) {
    if (g_BattleCtrl.GetActingSide() == 0) {
        const HRESULT hr = StartFormationChange(task, GetBattleSlotRef(BattleSlotFormation));
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        SetFormationIndex(Slot(BattleSlotFormation), g_BattleCtrl.GetSelectedFormation());
    }
    task->SetMoveProc(BattlePhase_ActorStart, nullptr);
    return CTaskResult::Repeat;
}

// Prepares the field before an actor is chosen: waiting motions, party drawing, planes, camera and
// status scripts. All steps share one result, so the first failure makes the later ones fall
// through to the single check at the end.
CTaskResult BattlePhase_ActorStart(CTaskInfo* task) {
    HRESULT hr = S_OK;
    // ForEachLiving gives the lambda no way to stop the walk, so each step tests the shared result
    // itself. This keeps a later success from overwriting an earlier failure.
    ForEachLiving([&](CBattleChar* c) {
        if (SUCCEEDED(hr)) {
            hr = SetBattleCharMotion(c, BattleMotionWait, true);
        }
        if (SUCCEEDED(hr)) {
            hr = WaitBattleCharLoaded(c);
        }
    });
    if (SUCCEEDED(hr)) {
        // The drawing is created the first time through and refreshed on later turns, because its
        // slot is filled by then.
        hr = Slot(BattleSlotPartyMotion) == nullptr
                 ? StartPartyMotionDrawing(task, GetBattleSlotRef(BattleSlotPartyMotion))
                 : RefreshPartyMotionDrawing(Slot(BattleSlotPartyMotion));
    }
    if (SUCCEEDED(hr)) {
        hr = SetCharDrawingVisible(Slot(BattleSlotCharDrawing), true);
    }
    if (SUCCEEDED(hr) && GetPlaneDirection(Slot(BattleSlotPlaneMid)) != PlaneUncover) {
        hr = UncoverPlane(BattleSlotPlaneMid, 270, 255);
    }
    if (SUCCEEDED(hr)) {
        hr = CWork_BattleBGTask::FocusCamera(Bg(), -1, -1, 100);
    }
    CWork_Battle* work = Work(task);
    ForEachLiving([&](CBattleChar* c) {
        if (FAILED(hr)) {
            return;
        }
        const INT32* stats = c->GetChar()->GetCurrentStats();
        // Poison takes precedence: a character with poison above 0 and bit 0 of the status value
        // set gets only Status01VXO. Both scripts use the same motion number, so only one can be
        // shown.
        if (stats[CharStatPoison] > 0) {
            hr = PlayScriptMotion(task, work, c, kMotionStatus, u"Status01VXO");
        } else if ((stats[kCharStatStatus] & 1) != 0) {
            hr = PlayScriptMotion(task, work, c, kMotionStatus, u"Status02VXO");
        }
    });
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(BattlePhase_PlaneWait, BattlePhase_WaitCamera);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_WaitCamera(CTaskInfo* task) {
    if (!CWork_BattleBGTask::IsCameraFreeOrNone(Bg())) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(BattlePhase_NextActor, nullptr);
    return CTaskResult::Continue;
}

// Hands control to the side that owns the current actor: side 0 goes to the command phase, while
// the other side chooses here and goes directly to execution.
CTaskResult BattlePhase_NextActor(CTaskInfo* task) {
    HRESULT hr = S_OK;
    // A false return covers both loading in progress and a load failure; the result code tells
    // them apart. Setting the status overlays has to wait for this, since the scripts were started
    // only in BattlePhase_ActorStart.
    if (!AreAllCharsLoaded(&hr)) {
        return FAILED(hr) ? Fail(SRCLOC, hr) : CTaskResult::Continue;
    }
    ForEachLiving([](CBattleChar* c) {
        if (HasStatus(c)) {
            c->SetOverlayMotion(kMotionStatus, true, true);
        }
    });
    CBattleChar* actor = g_BattleCtrl.GetActor();
    // With nobody left to act, the order is rebuilt and BattlePhase_EndAction takes over; it
    // accepts a null actor.
    if (actor == nullptr) {
        g_BattleCtrl.BuildTurnOrder(false);
        task->SetMoveProc(BattlePhase_EndAction, nullptr);
        return CTaskResult::Continue;
    }
    SetCockpitActor(Slot(BattleSlotCockpit), actor);
    if (actor->GetSide() == 0) {
        task->SetMoveProc(BattlePhase_PartyCommand, nullptr);
        return CTaskResult::Continue;
    }
    // An actor with this flag skips the choice, because EnemyChooseAction would first clear the
    // skill and target it already holds. BattlePhase_EndAction removes the flag, so it covers one
    // action.
    if ((actor->GetFlags() & BattleCharActsKnockedOut) == 0) {
        hr = EnemyChooseAction(Work(task), actor, 0);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    // EnemyChooseAction returns success with no skill set when it found nothing to do, so the null
    // skill is the signal for this fallback. HasFighters has to be asked first: the loop draws
    // random slots and leaves only on finding a living member.
    if (actor->GetCurrentSkill() == nullptr && g_BattleCtrl.HasFighters(0)) {
        // The choice named nobody alive: any living party member with the attack skill.
        for (;;) {
            CBattleChar* c =
                g_BattleCtrl.GetCharQuiet(0, static_cast<DWORD>(mirabu::CrtRand() % 6));
            if (IsLiving(c)) {
                g_BattleCtrl.SetTarget(c);
                break;
            }
        }
        actor->SetCurrentSkill(actor->GetChar()->GetAttackSkill(0));
    }
    task->SetMoveProc(BattlePhase_Execute, nullptr);
    return CTaskResult::Continue;
}

// Sets skill and target together or leaves both null. A missing choice or a target that is not
// living still returns S_OK, and the caller supplies a substitute; only bad arguments or a chosen
// skill that cannot be found are errors.
HRESULT EnemyChooseAction(CWork_Battle* work, CBattleChar* actor, INT32 mode) {
    if (work == nullptr || actor == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kPhaseTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    actor->SetCurrentSkill(nullptr);
    g_BattleCtrl.SetTarget(nullptr);
    CCharAILoader* ai = actor->GetChar()->GetAI();
    // The AI is given all twelve places anew for each choice, with null for empty or fallen ones,
    // so that no member from an earlier turn lingers in its table.
    for (DWORD side = 0; side < 2; ++side) {
        for (DWORD slot = 0; slot < 6; ++slot) {
            CBattleChar* c = g_BattleCtrl.GetCharQuiet(static_cast<INT32>(side), slot);
            ai->SetMember(side, slot, IsLiving(c) ? c->GetChar() : nullptr);
        }
    }
    const SSkillRate* choice = ai->ChooseAction(actor->GetChar(), mode == 1);
    if (choice == nullptr) {
        return S_OK;
    }
    CSkillData* skill = actor->GetChar()->GetSkillCtrl()->FindUsableSkill(choice->identifier);
    if (skill == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_FAIL, kPhaseTitle, u"Error.");
        return E_FAIL;
    }
    // A negative side or slot means no target was chosen. It is tested before the cast to DWORD,
    // which would turn -1 into a huge slot number.
    CBattleChar* target = ai->GetChosenSide() >= 0 && ai->GetChosenSlot() >= 0
                              ? g_BattleCtrl.GetCharQuiet(ai->GetChosenSide(),
                                                          static_cast<DWORD>(ai->GetChosenSlot()))
                              : nullptr;
    if (!IsLiving(target)) {
        return S_OK;
    }
    actor->SetCurrentSkill(skill);
    g_BattleCtrl.SetTarget(target);
    return S_OK;
}

// Opens everything the player needs to choose a target, then leaves the polling to
// BattlePhase_WaitCommand. It is also entered after a formation change, so the actor is read
// afresh and may be null.
CTaskResult BattlePhase_PartyCommand(CTaskInfo* task) {
    CBattleChar* actor = g_BattleCtrl.GetActor();
    if (actor == nullptr) {
        task->SetMoveProc(BattlePhase_EndAction, nullptr);
        return CTaskResult::Continue;
    }
    HRESULT hr = S_OK;
    // An actor without a usable skill gives up the action: no displays are opened, and
    // BattlePhase_EndAction moves on to the next one.
    if (!actor->GetChar()->HasUsableSkill()) {
        hr = UncoverPlane(BattleSlotPlaneLow, 200, 128);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        task->SetMoveProc(BattlePhase_EndAction, nullptr);
        return CTaskResult::Continue;
    }
    if (CTaskInfo* check = Slot(BattleSlotFormation); check != nullptr) {
        ShowBattleSubtask(check);
    }
    if (CTaskInfo* escape = Slot(BattleSlotEscape); escape != nullptr) {
        hr = ShowEscapeButton(escape);
    }
    if (SUCCEEDED(hr)) {
        hr = SetBattleCharCommandWait(actor);
    }
    if (SUCCEEDED(hr)) {
        hr = CWork_BattleBGTask::FocusCamera(Bg(), -1, -1, 200);
    }
    if (SUCCEEDED(hr)) {
        hr = StartCharParamsDisplay(task, GetBattleSlotRef(BattleSlotCharParams));
    }
    if (SUCCEEDED(hr)) {
        // The selection task receives a reference to the controller's target, so the player's
        // choice lands in g_BattleCtrl and needs no copying when the selection ends.
        hr = StartTargetSelect(task, GetBattleSlotRef(BattleSlotTargetSelect),
                               g_BattleCtrl.GetTargetRef());
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    CWork_Battle* work = Work(task);
    // A status overlay set in BattlePhase_NextActor must stay visible, so the restart and connect
    // overlays are given only to actors without a status.
    if (!HasStatus(actor)) {
        if ((actor->GetFlags() & BattleCharReactionGranted) != 0) {
            RunCharScriptLabel(work, actor, u"ReStert");
            actor->SetOverlayMotion(kMotionRestart, true, true);
        }
        if ((actor->GetFlags() & BattleCharChainGranted) != 0) {
            RunCharScriptLabel(work, actor, u"Connect");
            actor->SetOverlayMotion(kMotionConnect, true, true);
        }
    }
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        if (c != actor && IsLiving(c)) {
            DimBattleChar(c, false);
        }
    }
    const WCHAR* format = u"%s の行動順番です。\n行動対象を選択してください。";
    if ((actor->GetFlags() & BattleCharReactionGranted) != 0) {
        format = u"※　再動発動　※\n%s の再動行動です。\n行動対象を選択してください。";
    } else if ((actor->GetFlags() & BattleCharChainGranted) != 0) {
        format = u"※　連携発動　※\n%s の連携行動です。\n行動対象を選択してください。";
    }
    WCHAR text[CBattleCtrl::kTextChars] = {};
    mirabu::FormatW(text, CBattleCtrl::kTextChars, format, actor->GetChar()->GetDisplayName());
    hr = ShowBattleText(task, text);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(BattlePhase_WaitCommand, nullptr);
    return CTaskResult::Continue;
}

// Checks formation, then escape, then target selection, and acts on the first that applies. If a
// formation press and an escape press arrive together, the formation change wins.
CTaskResult BattlePhase_WaitCommand(CTaskInfo* task) {
    // The formation subtask is deliberately not closed here, unlike on the other two exits, since
    // FormationWait goes on reading presses from it.
    if (GetFormationChange(Slot(BattleSlotFormation), nullptr)) {
        CloseBattleInfomation(Slot(BattleSlotCharParams));
        CloseBattleInfomation(Slot(BattleSlotTargetSelect));
        task->SetMoveProc(BattlePhase_FormationChange, nullptr);
        return CTaskResult::Continue;
    }
    if (IsEscapePressed(Slot(BattleSlotEscape))) {
        CloseBattleInfomation(Slot(BattleSlotCharParams));
        CloseBattleInfomation(Slot(BattleSlotTargetSelect));
        CloseBattleInfomation(Slot(BattleSlotFormation));
        task->SetMoveProc(BattlePhase_Escape, nullptr);
        return CTaskResult::Continue;
    }
    CTaskInfo* select = Slot(BattleSlotTargetSelect);
    // Selection counts as finished when its task has reached BattlePhase_End or its slot is empty.
    // In either case the turn goes on to execution.
    if (select != nullptr && select->GetMoveProc() != BattlePhase_End) {
        return CTaskResult::Continue;
    }
    CBattleChar* actor = g_BattleCtrl.GetActor();
    HideEscapeButton(Slot(BattleSlotEscape));
    CloseBattleInfomation(Slot(BattleSlotFormation));
    // Undoes the dimming that BattlePhase_PartyCommand applied to the other party members.
    ForEachLiving([&](CBattleChar* c) {
        if (c != actor) {
            DimBattleChar(c, true);
        }
    });
    // Removes the restart or connect overlay. An actor with a status is left alone, because its
    // overlay is the status motion, which has to remain.
    if (actor != nullptr && !HasStatus(actor)) {
        actor->SetOverlayMotion(-1, false, true);
    }
    if (GetPlaneDirection(Slot(BattleSlotPlaneLow)) != PlaneUncover) {
        UncoverPlane(BattleSlotPlaneLow, 200, 128);
    }
    CloseBattleInfomation(Slot(BattleSlotCharParams));
    task->SetMoveProc(BattlePhase_Execute, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_FormationChange(CTaskInfo* task) {
    BeginFormationChange(task, true);
    return CTaskResult::Continue;
}

// Success and failure part here: success fades the party out and waits for movement to end, while
// failure shows a message and then spends the action through BattlePhase_EndAction.
CTaskResult BattlePhase_Escape(CTaskInfo* task) {
    HideEscapeButton(Slot(BattleSlotEscape));
    // The first draw decides how many numbers to take from the freshly seeded generator, and the
    // last one taken decides the outcome. With r at 0 the loop does not run, v stays 0 and the
    // escape succeeds; a final v of 1275 gives 75 and fails.
    const INT32 r = mirabu::CrtRand() % 100;
    XorShiftSeed(timeGetTime());
    DWORD v = 0;
    for (INT32 i = 0; i < r; ++i) {
        v = XorShiftRand();
    }
    if (v % 100 < 50) {
        for (DWORD slot = 0; slot < 6; ++slot) {
            CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
            if (IsLiving(c)) {
                FadeBattleChar(c, false);
            }
        }
        task->SetMoveProc(EscapeWaitMoves, nullptr);
        return CTaskResult::Continue;
    }
    const HRESULT hr = Dialog(task, u"逃走に失敗してしまった！！");
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(BattlePhase_WaitDialog, BattlePhase_EndAction);
    return CTaskResult::Continue;
}

// Settles the escape by comparing the revive stock with the number of fallen party members. The
// stock is only read here, not reduced.
CTaskResult BattlePhase_EscapeResult(CTaskInfo* task) {
    CountBattleStat(BattleCountEscapes);
    CGameCommonStatusSaveData* status = GetGameCommonStatus();
    // Without a save status the stock counts as 0, so a single fallen member is then enough to
    // turn the escape into a defeat.
    const INT32 stock = status != nullptr ? static_cast<INT32>(status->GetReviveStock()) : 0;
    // The list is kept by character id; ids outside 1..6 follow in slot order.
    const WCHAR* byId[6] = {};
    const WCHAR* others[6] = {};
    INT32 fallen = 0;
    INT32 otherCount = 0;
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        if (c == nullptr || !c->IsSetUp() || c->GetHp() >= 1) {
            continue;
        }
        ++fallen;
        const INT32 id = c->GetChar()->GetDefineId();
        // Id 3 goes to byId[2] whatever its slot, while id 9 is appended to others. With fallen
        // ids 9, 5 and 2 in slot order, the list reads 2, 5, 9. Six slots mean that others cannot
        // receive more than six names.
        if (id >= 1 && id <= 6) {
            byId[id - 1] = c->GetChar()->GetDisplayName();
        } else {
            others[otherCount++] = c->GetChar()->GetDisplayName();
        }
    }
    HRESULT hr = S_OK;
    TaskProc next = BattlePhase_Escaped;
    // Each fallen member needs one unit of stock. A stock of 2 with 3 fallen gives -1 and defeat;
    // 2 with 2 gives 0 and the escape stands. The result is stored before the dialog opens, so it
    // is already in place when BattlePhase_Defeat is reached.
    if (stock - fallen < 0) {
        hr = Dialog(task, u"逃走に成功しましたが、\n\n戦闘不能者を治療するための救急キットがなく"
                          u"なりました……\n\nこれ以上、探索を続ける事は出来ません。\n学院へ帰還"
                          u"します。");
        GetBattleParam()->result = BattleResultDefeat;
        next = BattlePhase_Defeat;
    } else if (fallen > 0) {
        std::u16string list;
        for (const WCHAR* name : byId) {
            if (name != nullptr) {
                list += name;
                list += u"\n";
            }
        }
        for (INT32 i = 0; i < otherCount; ++i) {
            list += others[i];
            list += u"\n";
        }
        WCHAR names[256] = {};
        mirabu::WStrCopy(names, 256, list);
        WCHAR text[256] = {};
        mirabu::FormatW(text, 256, u"%s\n\n%s\n%s",
                        u"逃走に成功しました。\n\n戦闘不能者を救急キットを使用して治療しました。",
                        u"※ 治療者リスト ※", names);
        hr = Dialog(task, text);
    } else {
        hr = Dialog(task, u"逃走に成功しました！");
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(BattlePhase_WaitDialog, next);
    return CTaskResult::Continue;
}

// Names no successor of its own: the phases that install this wait pass theirs as the second
// argument of SetMoveProc. The turn order is rebuilt only after the dialog has closed.
CTaskResult BattlePhase_WaitDialog(CTaskInfo* task) {
    if (!IsDialogClosed()) {
        return CTaskResult::Continue;
    }
    g_BattleCtrl.BuildTurnOrder(true);
    task->SetMoveProc(nullptr, nullptr);
    return CTaskResult::Continue;
}

// Applies poison to the actor whose action is ending, so it must run before BattlePhase_EndAction
// replaces that actor. An actor that is absent or not living, or damage below 1, counts as success
// with nothing done.
HRESULT PoisonTick(CTaskInfo* task) {
    if (task == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kPhaseTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    CBattleChar* actor = g_BattleCtrl.GetActor();
    if (!IsLiving(actor)) {
        return S_OK;
    }
    const INT32 d = actor->GetChar()->GetPoisonDamage();
    if (d < 1) {
        return S_OK;
    }
    actor->SetMotion(BattleMotionDamage, true);
    INT32 x = 0;
    INT32 y = 0;
    actor->GetRootScreenPosition(&x, &y);
    // Two entries per side, as the pool was laid out: entries 0 to 7 only.
    ShowDamageNumber(task, actor->GetPosition() + 2 * actor->GetSide(), 1, d, x, y);
    // Poison cannot knock out: 5 HP with 8 damage gives max(1, -3), which leaves 1 HP. The number
    // and text still show the full 8.
    actor->GetChar()->SetHp(std::max(1, actor->GetHp() - d));
    WCHAR text[256] = {};
    mirabu::FormatW(text, 256, u"%s が毒により\n%d ダメージを受けました。",
                    actor->GetChar()->GetDisplayName(), d);
    return ShowBattleText(task, text);
}

// Closes one action and decides who is next. The outgoing actor is kept in a local variable
// because most of the cleanup refers to it, and the controller's actor is replaced only after that
// cleanup.
CTaskResult BattlePhase_EndAction(CTaskInfo* task) {
    g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlChainRunning});
    CBattleChar* actor = g_BattleCtrl.GetActor();
    if (actor != nullptr) {
        // An actor that fell during its own action keeps its motion and does not use up a skill
        // charge.
        if (actor->GetHp() > 0) {
            actor->SetMotion(BattleMotionWait, true);
            if (CSkillData* skill = actor->GetCurrentSkill(); skill != nullptr) {
                skill->ConsumeUse();
            }
        }
        actor->ClearFlags(BattleCharActsKnockedOut);
    }
    HRESULT hr = PoisonTick(task);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    SetCockpitActor(Slot(BattleSlotCockpit), nullptr);
    const CBattleChar* next = g_BattleCtrl.GetNextActor();
    // Chain totals carry over only when the outgoing actor held a chain or reaction grant and
    // another actor follows. The next actor is looked up before the order advances, while the
    // question still refers to this action.
    if (actor == nullptr || next == nullptr ||
        (actor->GetFlags() & (BattleCharChainGranted | BattleCharReactionGranted)) == 0) {
        g_BattleCtrl.SetChainCount(0);
        g_BattleCtrl.SetChainDamage(0);
    }
    CloseBattleInfomation(Slot(BattleSlotChain));
    // The flag marks that the chain view is on screen. Clearing it along with the scene switch
    // makes the flash and the switch happen once per chain view.
    if ((g_BattleCtrl.GetFlags() & BattleCtrlChainView) != 0) {
        FlashPlane(BattleSlotPlaneMid, 300, kPlaneWhite);
        CWork_BattleBGTask::SwitchToSecondScene(Bg(), false);
        g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlChainView});
    }
    // Moves are finished before characters are sent home. Poisoned characters are not sent home
    // here, and the outgoing actor alone keeps its chain bits after this loop.
    ForEachChar([&](CBattleChar* c) {
        FinishBattleCharMoves(c);
        if (c->GetChar()->GetCurrentStats()[CharStatPoison] <= 0) {
            ReturnBattleCharHome(c);
        }
        c->ClearFlags(BattleCharFinishing);
        if (c != actor) {
            c->ClearFlags(BattleCharChainBits);
        }
        if (c->GetSide() == 0 && c->GetHp() > 0) {
            FadeBattleChar(c, true);
        }
    });
    g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlHitApplied});
    // An interrupt takes the turn ahead of the normal order, using the target saved for it. If B
    // interrupts A, A is saved and B acts; when B's action ends without a new interrupt, A is
    // restored as the actor and AdvanceActor moves on from A.
    if (CBattleChar* interrupt = g_BattleCtrl.GetInterruptActor(); interrupt != nullptr) {
        if (actor != nullptr && (actor->GetFlags() & BattleCharActsKnockedOut) == 0) {
            g_BattleCtrl.SetSavedActor(actor);
        }
        g_BattleCtrl.SetActor(interrupt);
        g_BattleCtrl.SetTarget(g_BattleCtrl.GetSavedTarget());
        g_BattleCtrl.SetInterruptActor(nullptr);
    } else {
        // Restoring has to come before AdvanceActor, so that the order continues from the
        // interrupted actor and not from the one who cut in.
        if (CBattleChar* saved = g_BattleCtrl.GetSavedActor(); saved != nullptr) {
            g_BattleCtrl.SetActor(saved);
            g_BattleCtrl.SetSavedActor(nullptr);
        }
        g_BattleCtrl.AdvanceActor();
    }
    if (g_BattleCtrl.GetActor() != nullptr) {
        task->SetMoveProc(BattlePhase_Judge, BattlePhase_ActorStart);
        return CTaskResult::Continue;
    }
    // Reached when the acting side has run out of actors. Side 0 hands over to side 1; when side 1
    // is done the round is over, so skill effects of the living on both sides are updated once per
    // round, not once per side.
    if (g_BattleCtrl.GetActingSide() == 0) {
        g_BattleCtrl.SetActingSide(1);
    } else {
        ForEachLiving([](CBattleChar* c) { c->GetChar()->UpdateSkillEffects(1); });
        g_BattleCtrl.SetActingSide(0);
    }
    // Rebuilt after the acting side is switched, so that the order is made with the new side in
    // force. BattlePhase_Judge is installed before the next side's start phase.
    g_BattleCtrl.BuildTurnOrder(false);
    task->SetMoveProc(BattlePhase_Judge, BattlePhase_PartyPhaseStart);
    return CTaskResult::Continue;
}
