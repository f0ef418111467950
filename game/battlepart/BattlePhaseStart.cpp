/*
 * Drives a battle as a chain of task procs, where a finished step names its successor with
 * SetMoveProc and a waiting step returns Continue until its condition holds. Setup goes from the
 * cover planes through characters, music, a script event, background, loading and displays to the
 * reveal and the party phase. The judgement lets the battle go on or sends it to victory or
 * defeat, and these two and escape meet again in BattlePhase_AfterResult, which settles revives
 * before shutdown. The steps share the task's CWork_Battle, the BattleParam and the numbered task
 * slots. The cover planes are closed after the other slots, so the screen stays covered during
 * teardown.
 */
#include <algorithm>

#include "common/soundcontrol/SoundObjectScript.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleBGTask.h"
#include "game/battlepart/BattleCharVXO.h"
#include "game/battlepart/BattleCharVXODraw.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattlePhaseUtil.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleScreenTasks.h"
#include "game/datachar/DataChar.h"
#include "game/gameresults/GameResults.h"
#include "lib/app/InputPlus.h"
#include "platform/base/Random.h"

using namespace battlephase;

namespace {

constexpr INT32 kDefaultBgm = 13;
constexpr DWORD kBgmFadeMs = 500;
constexpr DWORD kFadeMs = 1200;
constexpr DWORD kTrialFirst = 14;

// Slots the judgement asks to end before the battle ends.
constexpr DWORD kJudgeEnds[] = {18, 49, 19, 20, 21, 22, 23, 24, 25, 26, 43, 46, 48, 52};
// Contains all fourteen slots of kJudgeEnds plus six more, so shutdown also works for endings that
// did not pass through a lost or won judgement, such as an escape.
constexpr DWORD kShutdownEnds[] = {1,  17, 4,  3,  18, 49, 19, 20, 21, 22,
                                   23, 24, 25, 26, 43, 46, 48, 52, 50, 47};

void CloseSlots(const DWORD* slots, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        CloseBattleInfomation(GetBattleSlotTask(slots[i]));
    }
}

CTaskResult Characters(CTaskInfo* task);
CTaskResult Music(CTaskInfo* task);
CTaskResult Background(CTaskInfo* task);
CTaskResult Displays(CTaskInfo* task);
CTaskResult Reveal(CTaskInfo* task);
CTaskResult BackgroundWait(CTaskInfo* task);
CTaskResult ContinueScript(CTaskInfo* task);
CTaskResult VictoryPose(CTaskInfo* task);
CTaskResult Results(CTaskInfo* task);
CTaskResult WaitResults(CTaskInfo* task);
CTaskResult EndPlanes(CTaskInfo* task);
CTaskResult WaitSubtasks(CTaskInfo* task);

// Hands the task to the stored continuation. The field is cleared first, so that the next
// BattlePhase_RunScript takes its own pending proc instead of returning to this old one.
CTaskResult FinishScript(CTaskInfo* task, CWork_Battle* work) {
    TaskProc next = work->m_Continuation;
    work->m_Continuation = nullptr;
    task->SetMoveProc(next, nullptr);
    return CTaskResult::Continue;
}

// Runs one stretch of a script and picks the next proc from the result: a failure code ends in
// Fail, 1 means the script has more to do and ContinueScript takes over, and other success codes
// finish it.
CTaskResult ScriptStep(CTaskInfo* task, const WCHAR* label) {
    CWork_Battle* work = Work(task);
    if (work == nullptr) {
        return Fail(SRCLOC, E_FAIL);
    }
    const HRESULT hr = g_BattleCtrl.RunScriptLabel(task, work, label);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (hr == 1) {
        task->SetMoveProc(ContinueScript, nullptr);
        return CTaskResult::Continue;
    }
    return FinishScript(task, work);
}

// The null label resumes the script already under way, whereas BattlePhase_RunScript passes the
// label to start from. This repeats until ScriptStep sees a result other than 1.
CTaskResult ContinueScript(CTaskInfo* task) {
    return ScriptStep(task, nullptr);
}

CTaskResult Characters(CTaskInfo* task) {
    HRESULT hr = S_OK;
    ForEachChar([&](CBattleChar* c) {
        // The shared hr turns the rest of the loop into no-ops after the first failure, because a
        // callback cannot break out of ForEachChar. The same hr then skips the drawing setup
        // below.
        if (SUCCEEDED(hr)) {
            hr = CreateBattleCharTask(task, c);
        }
        if (SUCCEEDED(hr)) {
            hr = IdleBattleCharTask(c);
        }
    });
    if (SUCCEEDED(hr)) {
        hr = StartCharDrawing(task, GetBattleSlotRef(BattleSlotCharDrawing));
    }
    if (SUCCEEDED(hr)) {
        hr = SetCharDrawingVisible(GetBattleSlotTask(BattleSlotCharDrawing), false);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(Music, nullptr);
    return CTaskResult::Repeat;
}

CTaskResult Music(CTaskInfo* task) {
    BattleParam* param = GetBattleParam();
    if (param == nullptr) {
        return Fail(SRCLOC, E_FAIL);
    }
    // Zero or a negative number would make PlayBattleBgm stop the music, so such a value is
    // replaced by the default track. The returned code is not checked, which lets the battle start
    // even if the sound fails.
    PlayBattleBgm(param->music > 0 ? param->music : kDefaultBgm);
    // Background is registered along with the event label and BattlePhase_RunScript is set right
    // after, so the script runs between the start of the music and the creation of the background.
    Work(task)->SetScriptEvent(u"EM_Start_BG", 1, Background);
    task->SetMoveProc(BattlePhase_RunScript, nullptr);
    return CTaskResult::Continue;
}

CTaskResult Background(CTaskInfo* task) {
    const HRESULT hr = StartBattleBGTask(task, GetBattleSlotRef(BattleSlotBackground));
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(BattlePhase_Loading, nullptr);
    return CTaskResult::Continue;
}

CTaskResult Displays(CTaskInfo* task) {
    HRESULT hr = StartBattleCockpit(task, GetBattleSlotRef(BattleSlotCockpit));
    // Bit 0 of the background flags suppresses the escape button: with flags 1 or 3 its slot gets
    // no task here, with 0 or 2 the button is created but starts hidden.
    if (SUCCEEDED(hr) && (GetBattleParam()->background.flags & 1) == 0) {
        hr = StartEscapeButton(task, GetBattleSlotRef(BattleSlotEscape));
        if (SUCCEEDED(hr)) {
            hr = HideEscapeButton(GetBattleSlotTask(BattleSlotEscape));
        }
    }
    if (SUCCEEDED(hr)) {
        hr = ShowBattleText(task, u"");
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(Reveal, nullptr);
    return CTaskResult::Continue;
}

CTaskResult Reveal(CTaskInfo* task) {
    // The background is shown before the top plane begins to uncover, so the fade opens onto a
    // scene that is already there.
    HRESULT hr = CWork_BattleBGTask::Show(GetBattleSlotTask(BattleSlotBackground));
    if (SUCCEEDED(hr)) {
        hr = UncoverPlane(BattleSlotPlaneTop, kFadeMs, 255);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(BackgroundWait, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BackgroundWait(CTaskInfo* task) {
    // The party phase may not begin while the background camera is still busy with its opening
    // movement.
    if (!CWork_BattleBGTask::IsCameraFree(GetBattleSlotTask(BattleSlotBackground))) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(BattlePhase_PartyPhaseStart, nullptr);
    return CTaskResult::Repeat;
}

// Writes every party member's battle HP back to its character.
void WriteBackHp() {
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        if (c != nullptr && c->IsSetUp() && c->GetSource() != nullptr) {
            c->GetSource()->SetHp(c->GetHp());
        }
    }
}

CTaskResult VictoryPose(CTaskInfo* task) {
    HRESULT hr = S_OK;
    if (!AreAllCharsLoaded(&hr)) {
        // AreAllCharsLoaded returns false both for loads still pending and for a failed one, so hr
        // decides between waiting another turn and giving up.
        return FAILED(hr) ? Fail(SRCLOC, hr) : CTaskResult::Continue;
    }
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        // Only living party members take the pose; fallen ones keep the motion and alpha they had.
        if (IsLiving(c)) {
            c->SetMotion(6, true);
            c->SetAlpha(1.0f);
        }
    }
    StartWait(task, 1200, Results);
    return CTaskResult::Continue;
}

CTaskResult Results(CTaskInfo* task) {
    // HP goes back before the results task starts. Victory is the one outcome that writes it here,
    // as defeat and escape do it in EndOutcome.
    WriteBackHp();
    const HRESULT hr = StartBattleResults(task, GetBattleSlotRef(BattleSlotResults), 5053, 5063);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(WaitResults, nullptr);
    return CTaskResult::Continue;
}

CTaskResult WaitResults(CTaskInfo* task) {
    // The results task is finished once its slot is empty, so no separate completion flag is
    // needed.
    if (GetBattleSlotTask(BattleSlotResults) != nullptr) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(BattlePhase_AfterResult, nullptr);
    return CTaskResult::Repeat;
}

// Shared ending for defeat and escape. It discards the drops and goes straight to
// BattlePhase_AfterResult without a results screen; HP is written back first because that phase
// counts fallen members from it.
CTaskResult EndOutcome(CTaskInfo* task, INT32 result) {
    BattleParam* param = GetBattleParam();
    param->result = result;
    param->ClearDrops();
    WriteBackHp();
    task->SetMoveProc(BattlePhase_AfterResult, nullptr);
    return CTaskResult::Repeat;
}

// Runs one step after BattlePhase_Shutdown so that the covering planes are asked to close later
// than everything beneath them.
CTaskResult EndPlanes(CTaskInfo* task) {
    for (DWORD slot : {BattleSlotPlaneLow, BattleSlotPlaneMid, BattleSlotPlaneTop}) {
        CloseBattleInfomation(GetBattleSlotTask(slot));
    }
    task->SetMoveProc(WaitSubtasks, nullptr);
    return CTaskResult::Continue;
}

CTaskResult WaitSubtasks(CTaskInfo* task) {
    // Closing a task is only a request, so the battle may not reach BattlePhase_End until the
    // subtasks have really ended.
    if (!IsAllBattleSubtasksEnded()) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(BattlePhase_End, nullptr);
    return CTaskResult::Repeat;
}

} // namespace

// Makes n the only playing track, or fades the music out when n is below 1. Asking for a track
// that is already playing succeeds at once and does not restart it.
HRESULT PlayBattleBgm(INT32 n) {
    if (n < 1) {
        const HRESULT hr = ControlBgm(SOUND_OP_STOP, 0, false, kBgmFadeMs, 256);
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kPhaseTitle,
                         u"ＢＧＭを停止することが出来ませんでした。");
        }
        return hr;
    }
    if (IsBgmPlaying(n)) {
        return S_OK;
    }
    // The new track starts before the others are stopped. If it cannot be started, the function
    // returns early and the old music keeps playing.
    const HRESULT hr = ControlBgm(SOUND_OP_PLAY, n, true, 0, 256);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kPhaseTitle,
                     u"ＢＧＭを再生することが出来ませんでした。 BGM = %d", n);
        return hr;
    }
    if (!StopBgmExcept(n, kBgmFadeMs)) {
        BattleReport(SRCLOC, LogLevelError, E_FAIL, kPhaseTitle,
                     u"ＢＧＭを停止することが出来ませんでした。");
        return E_FAIL;
    }
    return S_OK;
}

INT32 CheckTrialResult(INT32 id, DWORD value) {
    const STrialResult* record = FindTrialResult(id);
    // Both sides are widened to 64 bits so that a large unsigned value is not compared as a
    // negative number. Reaching the threshold exactly is enough: threshold 100 unlocks at 100. The
    // saved flag keeps a result from being unlocked twice.
    if (record != nullptr && static_cast<INT64>(record->threshold) <= static_cast<INT64>(value) &&
        !g_GlobalSaveData.TestResultFlag(static_cast<DWORD>(id))) {
        UnlockResult(static_cast<DWORD>(id));
    }
    return 0;
}

// Raises a saved counter and checks the result tied to it. The returned value is the count after
// the increase.
DWORD CountBattleStat(DWORD counter) {
    DWORD& n = g_GlobalSaveData.resultCounters[counter];
    // The counter stays at its maximum instead of wrapping to 0, which would undo the progress
    // measured against the thresholds.
    if (n != 0xFFFFFFFFu) {
        ++n;
    }
    // Result ids follow the counters in order from kTrialFirst, so counter 3 checks id 17.
    // Reordering the counters would tie them to different results.
    CheckTrialResult(static_cast<INT32>(kTrialFirst + counter), n);
    return n;
}

// Polls the slot loads of all characters and returns true only if none is pending and none failed.
// The first failure is kept and ends further polling. When hr is given it is written on every
// call, so callers can tell a failure from a wait.
bool AreAllCharsLoaded(HRESULT* hr) {
    bool loaded = true;
    HRESULT result = S_OK;
    ForEachChar([&](CBattleChar* c) {
        if (FAILED(result)) {
            return;
        }
        HRESULT polled = S_OK;
        if (c->PollSlotLoads(&polled, -2) == 0) {
            loaded = false;
        }
        if (FAILED(polled)) {
            result = polled;
        }
    });
    if (hr != nullptr) {
        *hr = result;
    }
    return loaded && SUCCEEDED(result);
}

CTaskResult BattlePhase_RunScript(CTaskInfo* task) {
    CWork_Battle* work = Work(task);
    if (work == nullptr) {
        return Fail(SRCLOC, E_FAIL);
    }
    // Without a continuation the pending proc follows.
    if (work->m_Continuation == nullptr) {
        // Taken before ScriptStep changes the task's procs. A continuation that is already set
        // wins over the pending proc.
        work->m_Continuation = task->m_NextProc;
    }
    return ScriptStep(task, work->m_ScriptEventLabel);
}

CTaskResult BattlePhase_WaitTimer(CTaskInfo* task) {
    CWork_Battle* work = Work(task);
    if (work == nullptr) {
        return Fail(SRCLOC, E_FAIL);
    }
    work->m_WaitTimer.Advance(static_cast<INT32>(GetBattleElapsed()));
    // The timer is advanced first, so a wait that runs out during this turn also ends in this
    // turn. Clearing the proc is how this phase gives up control.
    if (!work->m_WaitTimer.IsRunning()) {
        task->SetMoveProc(nullptr, nullptr);
    }
    return CTaskResult::Continue;
}

// Holds the task until the three planes have settled. Unlike the other waits it does not fail
// without work data but simply ends.
CTaskResult BattlePhase_PlaneWait(CTaskInfo* task) {
    if (Work(task) == nullptr) {
        task->SetMoveProc(nullptr, nullptr);
        return CTaskResult::Repeat;
    }
    bool steady = true;
    const bool skip = IsSkipInput(&g_Input, false);
    for (DWORD slot : {BattleSlotPlaneTop, BattleSlotPlaneLow, BattleSlotPlaneMid}) {
        CTaskInfo* plane = GetBattleSlotTask(slot);
        if (plane == nullptr) {
            // A plane that does not exist counts as settled, so a missing one cannot block the
            // wait.
            continue;
        }
        if (skip) {
            FinishPlane(plane);
        }
        // After one unsteady plane the remaining ones are no longer queried, but the skip above
        // still reaches each existing plane.
        steady = steady && IsPlaneSteady(plane);
    }
    if (steady) {
        task->SetMoveProc(nullptr, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_Planes(CTaskInfo* task) {
    HRESULT hr = StartPlaneFilter(task, GetBattleSlotRef(BattleSlotPlaneLow), 5002, 5012);
    if (SUCCEEDED(hr)) {
        hr = StartPlaneFilter(task, GetBattleSlotRef(BattleSlotPlaneMid), 5045, 5055);
    }
    if (SUCCEEDED(hr)) {
        hr = StartPlaneFilter(task, GetBattleSlotRef(BattleSlotPlaneTop), 5062, 5072);
    }
    if (SUCCEEDED(hr)) {
        // The top plane turns fully black before any character is created, and it stays so until
        // Reveal, which hides the loading.
        hr = SetPlane(GetBattleSlotTask(BattleSlotPlaneTop), PlaneCover, kPlaneBlack, 255);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(Characters, nullptr);
    return CTaskResult::Repeat;
}

CTaskResult BattlePhase_Loading(CTaskInfo* task) {
    // A failed job never finishes: it ends the wait with the failure instead of hanging it.
    HRESULT hr = S_OK;
    const bool ui = AreUiTexturesLoaded(&hr);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // Characters are polled even while UI textures are still pending, so both kinds of load move
    // forward in the same turn and a failure in either shows up early.
    const bool chars = AreAllCharsLoaded(&hr);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (!ui || !chars || !CWork_BattleBGTask::IsReady(GetBattleSlotTask(BattleSlotBackground))) {
        return CTaskResult::Continue;
    }
    // Placed after the waiting returns so that a battle is counted once and not on every polling
    // turn. Textures are resolved here for the same reason: they have to be loaded first.
    CountBattleStat(BattleCountBattles);
    hr = ResolveUiTextures();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    task->SetMoveProc(Displays, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_Judge(CTaskInfo* task) {
    if (!CWork_BattleBGTask::IsCameraFreeOrNone(GetBattleSlotTask(BattleSlotBackground))) {
        return CTaskResult::Continue;
    }
    INT32 able = 0;
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        // A living member without a usable skill does not count, so a party that still stands but
        // can do nothing loses.
        if (IsLiving(c) && c->GetChar()->HasUsableSkill()) {
            ++able;
        }
    }
    const bool party = g_BattleCtrl.HasFighters(0);
    if (party && g_BattleCtrl.HasFighters(1) && able >= 1) {
        // Both sides can still fight, so the judgement ends without an outcome and the slots stay
        // open.
        task->SetMoveProc(nullptr, nullptr);
        return CTaskResult::Repeat;
    }
    CloseSlots(kJudgeEnds, std::size(kJudgeEnds));
    // Defeat is tested first: if both sides fall together, party is false and the battle is lost.
    // With fighters left, able at 2 and no enemies, it is a victory.
    task->SetMoveProc(!party || able == 0 ? BattlePhase_Defeat : BattlePhase_Victory, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_Victory(CTaskInfo* task) {
    BattleParam* param = GetBattleParam();
    param->result = BattleResultVictory;
    DWORD total = 0;
    for (DWORD slot = 0; slot < 6; ++slot) {
        CCharData* enemy = param->GetChar(1, slot);
        if (enemy == nullptr) {
            continue;
        }
        if (const SCharGrowth* growth = enemy->GetCurrentGrowth(); growth != nullptr) {
            // An enemy without growth data adds no experience but is still counted below.
            total += static_cast<DWORD>(growth->values[CharStatExperience]);
        }
        CountBattleStat(BattleCountEnemies);
        // The flags are independent, so an enemy with flags 3 raises the general counter and both
        // type counters.
        if ((enemy->GetFlags() & 2) != 0) {
            CountBattleStat(BattleCountType2Enemies);
        }
        if ((enemy->GetFlags() & 1) != 0) {
            CountBattleStat(BattleCountType1Enemies);
        }
    }
    for (DWORD slot = 0; slot < 6; ++slot) {
        // Every party slot gets the full total, not a share: enemies worth 30, 30 and 40 give 100
        // to each of the six slots.
        param->SetGainedExp(0, slot, total);
    }
    HRESULT hr = param->RollDrops();
    if (SUCCEEDED(hr)) {
        hr = CWork_BattleBGTask::FocusCamera(GetBattleSlotTask(BattleSlotBackground), -1, -1, 200);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    CWork_Battle* work = Work(task);
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(0, slot);
        if (IsLiving(c)) {
            hr = PlayScriptMotion(task, work, c, 6, u"WinVXO");
            if (FAILED(hr)) {
                return Fail(SRCLOC, hr);
            }
        }
    }
    // The loop below draws random slots until it hits a character that is set up and has no other
    // exit, so it must not start for a side without fighters. Redrawing gives the characters that
    // are set up an even chance whatever slots they occupy.
    if (g_BattleCtrl.HasFighters(0)) {
        for (;;) {
            CBattleChar* c =
                g_BattleCtrl.GetCharQuiet(0, static_cast<DWORD>(mirabu::CrtRand() % 6));
            if (c != nullptr && c->IsSetUp()) {
                RunCharScriptLabel(work, c, u"BtlWin");
                break;
            }
        }
    }
    task->SetMoveProc(VictoryPose, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_Defeat(CTaskInfo* task) {
    return EndOutcome(task, BattleResultDefeat);
}

CTaskResult BattlePhase_Escaped(CTaskInfo* task) {
    return EndOutcome(task, BattleResultEscaped);
}

CTaskResult BattlePhase_AfterResult(CTaskInfo* task) {
    BattleParam* param = GetBattleParam();
    HRESULT hr = S_OK;
    // Track 0 selects the stopping branch of PlayBattleBgm, so the music fades out unless the
    // battle was set to keep it.
    if (param->keepMusic == 0) {
        hr = PlayBattleBgm(0);
    }
    if (SUCCEEDED(hr)) {
        hr = CoverPlane(BattleSlotPlaneTop, kFadeMs, 255);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    CGameCommonStatusSaveData* status = GetGameCommonStatus();
    // Without a status the stock counts as 0, so a single fallen member is enough for defeat.
    INT32 stock = status != nullptr ? static_cast<INT32>(status->GetReviveStock()) : 0;
    for (DWORD slot = 0; slot < 6; ++slot) {
        CCharData* member = param->GetChar(0, slot);
        if (member == nullptr) {
            continue;
        }
        if (member->GetHp() < 1) {
            // Each fallen member uses one revive. The local count may drop below zero, which is
            // what marks the shortage afterwards.
            --stock;
            if (status != nullptr) {
                status->AddReviveStock(-1);
            }
        }
    }
    // Healing has to wait until the fallen are counted, because afterwards nobody would show HP
    // below 1.
    for (DWORD slot = 0; slot < 6; ++slot) {
        if (CCharData* member = param->GetChar(0, slot); member != nullptr) {
            member->HealPercent(100);
        }
    }
    // This can overturn a victory. With a stock of 1 and two members down the count goes 1, 0, -1
    // and the result becomes defeat; with a stock of 2 it ends at 0 and the result stands.
    if (stock < 0) {
        param->result = BattleResultDefeat;
    }
    // BattlePhase_Shutdown is queued behind the plane wait, so teardown starts only when the
    // screen is covered.
    task->SetMoveProc(BattlePhase_PlaneWait, BattlePhase_Shutdown);
    return CTaskResult::Continue;
}

CTaskResult BattlePhase_Shutdown(CTaskInfo* task) {
    CloseSlots(kShutdownEnds, std::size(kShutdownEnds));
    // Both sides are ended, up to twelve characters, before the task that draws them is closed.
    for (DWORD side = 0; side < 2; ++side) {
        for (DWORD slot = 0; slot < 6; ++slot) {
            EndBattleCharTask(g_BattleCtrl.GetCharStorage(side, slot));
        }
    }
    CloseBattleInfomation(GetBattleSlotTask(BattleSlotCharDrawing));
    // The turn order is rebuilt after the character tasks end and before the enemy data is
    // released.
    g_BattleCtrl.BuildTurnOrder(true);
    ReleaseBattleEnemies(GetBattleParam());
    task->SetMoveProc(EndPlanes, nullptr);
    return CTaskResult::Continue;
}
