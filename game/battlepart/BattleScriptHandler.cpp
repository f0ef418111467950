/*
 * Holds the table that turns a command id into its handler, along with the two pointers the
 * character commands depend on: the running character and the effect player. Both start as null
 * and are plain globals shared by all scripts, so whoever runs a character's script has to set the
 * character first.
 */
#include "game/battlepart/BattleScriptCommands.h"

namespace {

// Borrowed, not owned: nothing here clears it when the character is destroyed.
CBattleChar* g_pRunningChar = nullptr;
BattleEffectPlayer g_EffectPlayer = nullptr;

} // namespace

CBattleChar* GetScriptRunningChar() {
    return g_pRunningChar;
}

void SetScriptRunningChar(CBattleChar* battleChar) {
    g_pRunningChar = battleChar;
}

// Returns the player that was set before, so a caller can put it back later.
BattleEffectPlayer SetBattleEffectPlayer(BattleEffectPlayer player) {
    const BattleEffectPlayer previous = g_EffectPlayer;
    g_EffectPlayer = player;
    return previous;
}

BattleEffectPlayer GetBattleEffectPlayer() {
    return g_EffectPlayer;
}

MIRABU_BATTLE_COMMAND(BtlCmd_Nop) {
    return StepOn(script, keepRunning);
}

// Executed as a command, a parameter record is stepped over on its own.
MIRABU_BATTLE_COMMAND(BtlCmd_ParamRecord) {
    return StepOn(script, keepRunning);
}

// The position is the command id, so entries must not be reordered. The conditions stand twice, at
// 12 to 19 and again at 21 to 28, with the same handlers.
const BtlCmdHandler BattleScriptCommandTable[kBattleScriptCommandCount] = {
    BtlCmd_Nop,
    BtlCmd_ParamRecord,
    BtlCmd_ParamRecord,
    BtlCmd_ParamRecord,
    BtlCmd_ParamRecord,
    BtlCmd_ParamRecord,
    BtlCmd_ParamRecord,
    BtlCmd_ParamRecord,
    BtlCmd_ParamRecord,
    BtlCmd_ParamRecord,
    BtlCmd_Return,
    BtlCmd_Jump,
    BtlCmd_IfResult,
    BtlCmd_IfEqual,
    BtlCmd_IfNotEqual,
    BtlCmd_IfLess,
    BtlCmd_IfGreater,
    BtlCmd_IfLessEqual,
    BtlCmd_IfGreaterEqual,
    BtlCmd_Switch,
    BtlCmd_Call,
    BtlCmd_IfResult,
    BtlCmd_IfEqual,
    BtlCmd_IfNotEqual,
    BtlCmd_IfLess,
    BtlCmd_IfGreater,
    BtlCmd_IfLessEqual,
    BtlCmd_IfGreaterEqual,
    BtlCmd_Switch,
    BtlCmd_Set,
    BtlCmd_Add,
    BtlCmd_Sub,
    BtlCmd_Mul,
    BtlCmd_Div,
    BtlCmd_And,
    BtlCmd_Or,
    BtlCmd_Xor,
    BtlCmd_Random,
    BtlCmd_Select,
    BtlCmd_EndSelect,
    BtlCmd_Case,
    BtlCmd_Break,
    BtlCmd_Stop,
    BtlCmd_SetBackground,
    BtlCmd_GetBackground,
    BtlCmd_PlayMotion,
    BtlCmd_PlayMotionPair,
    BtlCmd_SetPreloadSteps,
    BtlCmd_GetSkillNumber,
    BtlCmd_PlayEffect,
    BtlCmd_PlayEffectEx,
    BtlCmd_PlayVoice,
    BtlCmd_GetHpPercent,
    BtlCmd_IsActor,
    BtlCmd_SetActionKind,
    BtlCmd_TestSkillClass,
};
