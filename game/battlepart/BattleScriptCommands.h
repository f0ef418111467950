// The 56 battle script commands and their table (index = command id).
#pragma once

#include "game/battlepart/BattleScript.h"

class CBattleChar;

constexpr DWORD kBattleScriptCommandCount = 56;
extern const BtlCmdHandler BattleScriptCommandTable[kBattleScriptCommandCount];

// The battle character whose own script runs (null while the common script runs).
CBattleChar* GetScriptRunningChar();
void SetScriptRunningChar(CBattleChar* battleChar);

// Plays a screen effect of the battle's effect drawing task: file, motion and two optional
// names. Until one is set, the effect commands only step on.
using BattleEffectPlayer = HRESULT (*)(const WCHAR* file, const WCHAR* motion, const WCHAR* name1,
                                       const WCHAR* name2);
BattleEffectPlayer SetBattleEffectPlayer(BattleEffectPlayer player);
BattleEffectPlayer GetBattleEffectPlayer();

#define MIRABU_BATTLE_COMMAND(name)                                                                \
    HRESULT name([[maybe_unused]] CTaskInfo* battleTask,                                           \
                 [[maybe_unused]] CWork_Battle* battleWork,                                        \
                 [[maybe_unused]] CBattleScript* script, [[maybe_unused]] bool* keepRunning)

// Base handlers.
MIRABU_BATTLE_COMMAND(BtlCmd_Nop);         // 0
MIRABU_BATTLE_COMMAND(BtlCmd_ParamRecord); // 1-9
// Flow.
MIRABU_BATTLE_COMMAND(BtlCmd_Return);         // 10
MIRABU_BATTLE_COMMAND(BtlCmd_Jump);           // 11
MIRABU_BATTLE_COMMAND(BtlCmd_IfResult);       // 12, 21
MIRABU_BATTLE_COMMAND(BtlCmd_IfEqual);        // 13, 22
MIRABU_BATTLE_COMMAND(BtlCmd_IfNotEqual);     // 14, 23
MIRABU_BATTLE_COMMAND(BtlCmd_IfLess);         // 15, 24
MIRABU_BATTLE_COMMAND(BtlCmd_IfGreater);      // 16, 25
MIRABU_BATTLE_COMMAND(BtlCmd_IfLessEqual);    // 17, 26
MIRABU_BATTLE_COMMAND(BtlCmd_IfGreaterEqual); // 18, 27
MIRABU_BATTLE_COMMAND(BtlCmd_Switch);         // 19, 28
MIRABU_BATTLE_COMMAND(BtlCmd_Call);           // 20
MIRABU_BATTLE_COMMAND(BtlCmd_Select);         // 38
MIRABU_BATTLE_COMMAND(BtlCmd_EndSelect);      // 39
MIRABU_BATTLE_COMMAND(BtlCmd_Case);           // 40
MIRABU_BATTLE_COMMAND(BtlCmd_Break);          // 41
MIRABU_BATTLE_COMMAND(BtlCmd_Stop);           // 42
// Arithmetic.
MIRABU_BATTLE_COMMAND(BtlCmd_Set);    // 29
MIRABU_BATTLE_COMMAND(BtlCmd_Add);    // 30
MIRABU_BATTLE_COMMAND(BtlCmd_Sub);    // 31
MIRABU_BATTLE_COMMAND(BtlCmd_Mul);    // 32
MIRABU_BATTLE_COMMAND(BtlCmd_Div);    // 33
MIRABU_BATTLE_COMMAND(BtlCmd_And);    // 34
MIRABU_BATTLE_COMMAND(BtlCmd_Or);     // 35
MIRABU_BATTLE_COMMAND(BtlCmd_Xor);    // 36
MIRABU_BATTLE_COMMAND(BtlCmd_Random); // 37
// The battle scene.
MIRABU_BATTLE_COMMAND(BtlCmd_SetBackground); // 43
MIRABU_BATTLE_COMMAND(BtlCmd_GetBackground); // 44
// The running character.
MIRABU_BATTLE_COMMAND(BtlCmd_PlayMotion);      // 45
MIRABU_BATTLE_COMMAND(BtlCmd_PlayMotionPair);  // 46
MIRABU_BATTLE_COMMAND(BtlCmd_SetPreloadSteps); // 47
MIRABU_BATTLE_COMMAND(BtlCmd_GetSkillNumber);  // 48
MIRABU_BATTLE_COMMAND(BtlCmd_PlayEffect);      // 49
MIRABU_BATTLE_COMMAND(BtlCmd_PlayEffectEx);    // 50
MIRABU_BATTLE_COMMAND(BtlCmd_PlayVoice);       // 51
MIRABU_BATTLE_COMMAND(BtlCmd_GetHpPercent);    // 52
MIRABU_BATTLE_COMMAND(BtlCmd_IsActor);         // 53
MIRABU_BATTLE_COMMAND(BtlCmd_SetActionKind);   // 54
MIRABU_BATTLE_COMMAND(BtlCmd_TestSkillClass);  // 55

// The common end of a handler: go on with the next command.
inline HRESULT StepOn(CBattleScript* script, bool* keepRunning) {
    *keepRunning = true;
    return script->NextCommand();
}
