// The commands that hand the game over to another part and bring its outcome back into the
// script: battles, the training scene, the select screens, the dungeon and the field map.
#pragma once

#include "game/AdvPart/ScriptHandlers/APS_Generic.h"

constexpr DWORD kApsBattleId = 259;
constexpr DWORD kApsBattleExId = 431;
constexpr DWORD kApsTrainingId = 518;
constexpr DWORD kApsSelectScreenId = 519;
constexpr DWORD kApsEnterDungeonId = 341;
constexpr DWORD kApsLeaveDungeonId = 511;
constexpr DWORD kApsReenterDungeonId = 515;
constexpr DWORD kApsEnterFieldMapId = 346;
constexpr DWORD kApsReturnToFieldMapId = 349;

// The wait of the battle commands.
class CZuiWork_Battle : public IScriptCommandWork {};

// The wait of the training scene and the select screens: the screen's answer.
class CZuiWork_Training : public IScriptCommandWork {
public:
    DWORD result = 0;
};

MIRABU_SCRIPT_HANDLER(APS_Battle);
MIRABU_SCRIPT_HANDLER(APS_BattleEx);
MIRABU_SCRIPT_HANDLER(APS_BattleContinue);
MIRABU_SCRIPT_HANDLER(APS_Training);
MIRABU_SCRIPT_HANDLER(APS_TrainingContinue);
MIRABU_SCRIPT_HANDLER(APS_SelectScreen);
MIRABU_SCRIPT_HANDLER(APS_SelectScreenContinue);
MIRABU_SCRIPT_HANDLER(APS_EnterDungeon);
MIRABU_SCRIPT_HANDLER(APS_LeaveDungeon);
MIRABU_SCRIPT_HANDLER(APS_ReenterDungeon);
MIRABU_SCRIPT_HANDLER(APS_EnterFieldMap);
MIRABU_SCRIPT_HANDLER(APS_ReturnToFieldMap);

void AddHandOverScriptCommands(ScriptCommandHandler* table, DWORD count);
