// The phases of the battle task: the start-up to the first turn, the turns with their commands
// and enemy choices, the actions with their hits, counters, follow-ups and knock-outs, chains and
// finishing blows, the judgement after every action and the endings. Each phase is a move proc
// of the battle task; a waiting proc goes on to the pending proc set with it.
#pragma once

#include "game/battlepart/BattleTask.h"

class CBattleChar;
class CSkillData;

// Generic waits: the control script's event in the work, the work's wait timer, the screen
// planes becoming steady.
CTaskResult BattlePhase_RunScript(CTaskInfo* task);
CTaskResult BattlePhase_WaitTimer(CTaskInfo* task);
CTaskResult BattlePhase_PlaneWait(CTaskInfo* task);

// Start-up, judgement and endings.
CTaskResult BattlePhase_Planes(CTaskInfo* task);
CTaskResult BattlePhase_Loading(CTaskInfo* task);
CTaskResult BattlePhase_Judge(CTaskInfo* task);
CTaskResult BattlePhase_Victory(CTaskInfo* task);
CTaskResult BattlePhase_Defeat(CTaskInfo* task);
CTaskResult BattlePhase_Escaped(CTaskInfo* task);
CTaskResult BattlePhase_AfterResult(CTaskInfo* task);
CTaskResult BattlePhase_Shutdown(CTaskInfo* task);

// Turns and commands.
CTaskResult BattlePhase_PartyPhaseStart(CTaskInfo* task);
CTaskResult BattlePhase_ActorStart(CTaskInfo* task);
CTaskResult BattlePhase_WaitCamera(CTaskInfo* task);
CTaskResult BattlePhase_NextActor(CTaskInfo* task);
CTaskResult BattlePhase_PartyCommand(CTaskInfo* task);
CTaskResult BattlePhase_WaitCommand(CTaskInfo* task);
CTaskResult BattlePhase_FormationChange(CTaskInfo* task);
CTaskResult BattlePhase_Escape(CTaskInfo* task);
CTaskResult BattlePhase_EscapeResult(CTaskInfo* task);
CTaskResult BattlePhase_WaitDialog(CTaskInfo* task);
CTaskResult BattlePhase_EndAction(CTaskInfo* task);

// Actions, chains and finishing blows.
CTaskResult BattlePhase_Execute(CTaskInfo* task);
CTaskResult BattlePhase_HitResolve(CTaskInfo* task);
CTaskResult BattlePhase_CounterCheck(CTaskInfo* task);
CTaskResult BattlePhase_AfterHit(CTaskInfo* task);
CTaskResult BattlePhase_KnockOut(CTaskInfo* task);
CTaskResult BattlePhase_Continuation(CTaskInfo* task);
CTaskResult BattlePhase_FinishStart(CTaskInfo* task);

// n below 1 fades the music out; otherwise n plays unless it already does and the others stop.
HRESULT PlayBattleBgm(INT32 n);

// The battle's trial counters in the global save, each belonging to trial result 14 + n.
enum : DWORD {
    BattleCountEnemies = 0,
    BattleCountType2Enemies = 1,
    BattleCountType1Enemies = 2,
    BattleCountBattles = 3,
    BattleCountEscapes = 4,
    BattleCountFinishBlows = 5,
};
// Raises the counter (saturating) and checks its trial result with the new count.
DWORD CountBattleStat(DWORD counter);
INT32 CheckTrialResult(INT32 id, DWORD value);

// Whether every set-up fighter has its motion images; a failed load is returned in hr.
bool AreAllCharsLoaded(HRESULT* hr);

HRESULT EnemyChooseAction(CWork_Battle* work, CBattleChar* actor, INT32 mode);
HRESULT PoisonTick(CTaskInfo* task);
// The coverer of the target: the caster of a covering effect on it, overridden by every living
// party member that covers it (the last in slot order), marked as covering; null when none.
CBattleChar* FindBattleCoverer(CBattleChar* target);
// Applies the controller's outcome table of the current action; quiet keeps reactions still.
HRESULT ApplyActionResults(CTaskInfo* task, bool quiet);
INT32 RunCharScriptLabel(CWork_Battle* work, CBattleChar* character, const WCHAR* label);

// The chain update of one attack hit on the target (the controller's chain fields).
void UpdateBattleChain(CBattleChar* target, const CSkillData* skill);
// The grants after a hit that the next actor cannot continue (chain counter 1 or 2).
void GrantBattleChainActions(CBattleChar* actor, CBattleChar* next, const CSkillData* skill);
// Whether the skill can continue the chain on the target.
bool CanContinueBattleChain(const CBattleChar* target, const CSkillData* skill);
// Repeats of a finishing blow in a row before it stops by itself.
constexpr INT32 kFinishRepeatLimit = 8;
