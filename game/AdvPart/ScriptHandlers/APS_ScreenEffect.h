// The adventure's screen-effect commands: vibration, flash, surprise, shake, focus lines, VXO
// effects over the screen and smoothing. Timed effects are waited for; endless ones and the
// smoothing are kept in the adventure's save record so that a resumed game starts them again.
#pragma once

#include <string>

#include "common/scenariocontrol/StdCommands.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CParamCtrl3;
namespace AdvPart {
class CTWork_Adventure;
}

// Ids of the command table.
constexpr DWORD kScriptVibrateId = 108;
constexpr DWORD kScriptVibrateExId = 109;
constexpr DWORD kScriptStopVibrateId = 110;
constexpr DWORD kScriptFlashId = 111;
constexpr DWORD kScriptFlashExId = 112;
constexpr DWORD kScriptSurpriseId = 113;
constexpr DWORD kScriptNotImplemented114Id = 114;
constexpr DWORD kScriptShakeId = 115;
constexpr DWORD kScriptShakeExId = 116;
constexpr DWORD kScriptStopShakeId = 117;
constexpr DWORD kScriptFocusLineId = 118;
constexpr DWORD kScriptFocusLineExId = 119;
constexpr DWORD kScriptStopFocusLineId = 120;
constexpr DWORD kScriptPlayVxoEffectId = 121;
constexpr DWORD kScriptPlayVxoEffectExId = 122;
constexpr DWORD kScriptStopVxoEffectId = 123;
constexpr DWORD kScriptSmoothId = 269;
constexpr DWORD kScriptSmoothExId = 270;
constexpr DWORD kScriptCheckSmoothChangeId = 271;
constexpr DWORD kScriptStopSmoothId = 272;
constexpr DWORD kScriptWaitVxoEffectId = 507;

// The draw priority of the scene effects (the filter group).
constexpr DWORD kAdvEffectDrawPriority = 0x06000000;

// ---- shared by the adventure's effect commands

// The adventure work, after the skip rules of the frame; a failure is logged.
HRESULT BeginAdvEffectCommand(CTaskInfo* machineTask, AdvPart::CTWork_Adventure** adventure);
// The same, and the command's count parameters decoded.
HRESULT BeginAdvEffectCommand(CTaskInfo* machineTask, CScenarioThread* thread, DWORD count,
                              CParamCtrl3* params, AdvPart::CTWork_Adventure** adventure);
// ScenarioNext; sameFrame lets the next command run in this frame.
HRESULT EndAdvEffectCommand(CScenarioThread* thread, bool* keepRunning, bool sameFrame);
// The player's screen-effect setting.
bool AreScreenEffectsOn();
// A script's 24-bit priority in the group of its layer type (0 and 3 the filter group, 1 the
// background, 2 the bust-ups, 4 the top; 5 and above the background group).
DWORD GetAdvLayerDrawPriority(DWORD layerType, DWORD priority);

// ---- records

// The surprise presets: scale steps, peak, copy blend, copies, overlay colour, opacity, blend.
struct SSurprisePreset {
    float stepX;
    float stepY;
    DWORD peak;
    DWORD copyBlendMode;
    DWORD copies;
    DWORD overlayColour;
    DWORD overlayOpacity;
    DWORD overlayBlendMode;
};
constexpr DWORD kSurprisePresetCount = 9;
extern const SSurprisePreset SurprisePresetTable[kSurprisePresetCount];

// The longest effect name in bytes, and the longest file or motion part in characters.
constexpr size_t kVxoEffectNameBytes = 260;
// "file" or "file:motion" (code page 932) into its two parts; without a colon the motion is
// empty. E_INVALIDARG for a part over 260 characters.
HRESULT SplitVxoEffectName(const char* name, std::u16string* file, std::u16string* motion);

// The wait work of the VXO effect waits.
class CZuiWork_EffectWait : public IScriptCommandWork {
public:
    BYTE skippable = 0;
};

// ---- handlers

MIRABU_SCRIPT_HANDLER(APS_Vibrate);
MIRABU_SCRIPT_HANDLER(APS_VibrateEx);
MIRABU_SCRIPT_HANDLER(APS_StopVibrate);
MIRABU_SCRIPT_HANDLER(APS_Flash);
MIRABU_SCRIPT_HANDLER(APS_FlashEx);
MIRABU_SCRIPT_HANDLER(APS_Surprise);
MIRABU_SCRIPT_HANDLER(APS_NotImplemented114);
MIRABU_SCRIPT_HANDLER(APS_Shake);
MIRABU_SCRIPT_HANDLER(APS_ShakeEx);
MIRABU_SCRIPT_HANDLER(APS_StopShake);
MIRABU_SCRIPT_HANDLER(APS_FocusLine);
MIRABU_SCRIPT_HANDLER(APS_FocusLineEx);
MIRABU_SCRIPT_HANDLER(APS_StopFocusLine);
MIRABU_SCRIPT_HANDLER(APS_PlayVxoEffect);
MIRABU_SCRIPT_HANDLER(APS_PlayVxoEffectEx);
MIRABU_SCRIPT_HANDLER(APS_StopVxoEffect);
MIRABU_SCRIPT_HANDLER(APS_WaitVxoEffect);
MIRABU_SCRIPT_HANDLER(APS_Smooth);
MIRABU_SCRIPT_HANDLER(APS_SmoothEx);
MIRABU_SCRIPT_HANDLER(APS_CheckSmoothChange);
MIRABU_SCRIPT_HANDLER(APS_StopSmooth);

MIRABU_SCRIPT_HANDLER(VibrateEndWait);
MIRABU_SCRIPT_HANDLER(FlashEndWait);
MIRABU_SCRIPT_HANDLER(SurpriseEndWait);
MIRABU_SCRIPT_HANDLER(ShakeEndWait);
MIRABU_SCRIPT_HANDLER(FocusLineEndWait);
MIRABU_SCRIPT_HANDLER(VxoEffectEndWait);

void AddScreenEffectScriptCommands(ScriptCommandHandler* table, DWORD count);
