// The adventure's sound commands: music, sound effects and voices with their fades shortened
// while the player skips, the sound stack, and the waits for effects and voices to end.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

constexpr DWORD kApsPlayBgmId = 85;
constexpr DWORD kApsStopBgmId = 86;
constexpr DWORD kApsChangeBgmId = 87;
constexpr DWORD kApsSetBgmVolumeId = 88;
constexpr DWORD kApsPlaySeId = 89;
constexpr DWORD kApsStopSeId = 90;
constexpr DWORD kApsSetSeVolumeId = 91;
constexpr DWORD kApsPlayVoiceId = 92;
constexpr DWORD kApsStopVoiceId = 93;
constexpr DWORD kApsPushSoundId = 94;
constexpr DWORD kApsPopSoundId = 95;
constexpr DWORD kApsClearSoundStackId = 96;
constexpr DWORD kApsWaitSeId = 105;
constexpr DWORD kApsWaitVoiceId = 106;
constexpr DWORD kApsPlayBgmOnceId = 287;

MIRABU_SCRIPT_HANDLER(APS_PlayBgm);
MIRABU_SCRIPT_HANDLER(APS_PlayBgmOnce);
MIRABU_SCRIPT_HANDLER(APS_StopBgm);
MIRABU_SCRIPT_HANDLER(APS_ChangeBgm);
MIRABU_SCRIPT_HANDLER(APS_SetBgmVolume);
MIRABU_SCRIPT_HANDLER(APS_PlaySe);
MIRABU_SCRIPT_HANDLER(APS_StopSe);
MIRABU_SCRIPT_HANDLER(APS_SetSeVolume);
MIRABU_SCRIPT_HANDLER(APS_PlayVoice);
MIRABU_SCRIPT_HANDLER(APS_StopVoice);
MIRABU_SCRIPT_HANDLER(APS_PushSound);
MIRABU_SCRIPT_HANDLER(APS_PopSound);
MIRABU_SCRIPT_HANDLER(APS_ClearSoundStack);
MIRABU_SCRIPT_HANDLER(APS_WaitSe);
MIRABU_SCRIPT_HANDLER(APS_WaitVoice);

// Places the sound commands at their ids of a table of count entries.
void AddSoundScriptCommands(ScriptCommandHandler* table, DWORD count);
