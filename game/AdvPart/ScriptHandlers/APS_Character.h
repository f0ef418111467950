// Script commands that change the role-playing side's party: characters join and leave, get
// a level, weapons and skills; formations are filled and emptied; the party is healed and its
// skill uses refilled.
#pragma once

#include "game/AdvPart/ScriptHandlers/APS_Generic.h"

// Ids of the command table.
constexpr DWORD kAdvJoinCharacterId = 398;
constexpr DWORD kAdvIgnoreCharacterNameId = 399;
constexpr DWORD kAdvHealPartyId = 402;
constexpr DWORD kAdvRefillPartySkillsId = 404;
constexpr DWORD kAdvRemovePartyMemberId = 422;
constexpr DWORD kAdvAddPartyMemberId = 423;
constexpr DWORD kAdvJoinCharacterAtLevelId = 528;
constexpr DWORD kAdvSetFormationSkillId = 529;
constexpr DWORD kAdvSetCharacterLevelId = 530;
constexpr DWORD kAdvMakeWeaponId = 531;
constexpr DWORD kAdvEquipWeaponId = 532;
constexpr DWORD kAdvClearFormationId = 533;
constexpr DWORD kAdvSetFormationMemberId = 534;

MIRABU_SCRIPT_HANDLER(APS_JoinCharacter);
MIRABU_SCRIPT_HANDLER(APS_JoinCharacterAtLevel);
MIRABU_SCRIPT_HANDLER(APS_IgnoreCharacterName);
MIRABU_SCRIPT_HANDLER(APS_AddPartyMember);
MIRABU_SCRIPT_HANDLER(APS_RemovePartyMember);
MIRABU_SCRIPT_HANDLER(APS_SetCharacterLevel);
MIRABU_SCRIPT_HANDLER(APS_HealParty);
MIRABU_SCRIPT_HANDLER(APS_RefillPartySkills);
MIRABU_SCRIPT_HANDLER(APS_ClearFormation);
MIRABU_SCRIPT_HANDLER(APS_SetFormationMember);
MIRABU_SCRIPT_HANDLER(APS_SetFormationSkill);
MIRABU_SCRIPT_HANDLER(APS_MakeWeapon);
MIRABU_SCRIPT_HANDLER(APS_EquipWeapon);

void AddCharacterScriptCommands(ScriptCommandHandler* table, DWORD count);
