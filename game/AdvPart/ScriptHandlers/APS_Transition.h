// The adventure's transition commands: one of 39 transition effects over the scene the next
// commands build, a wait for it, and the fade-outs that cover the screen with a colour and
// then clear the whole scene, leaving a background of that colour.
#pragma once

#include "common/scenariocontrol/StdCommands.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Ids of the command table.
constexpr DWORD kScriptStartTransitionId = 124;
constexpr DWORD kScriptWaitTransitionId = 125;
constexpr DWORD kScriptFadeOutId = 126;
constexpr DWORD kScriptNotImplemented127Id = 127;
constexpr DWORD kScriptFadeOutWhiteId = 128;
constexpr DWORD kScriptNotImplemented129Id = 129;
constexpr DWORD kScriptFadeOutColorId = 130;
constexpr DWORD kScriptNotImplemented131Id = 131;

constexpr DWORD kTransitionEffectCount = 39;

// The wait work of the fade-outs: the colour of the background they leave (0x00RRGGBB).
class CZuiWork_Fade : public IScriptCommandWork {
public:
    DWORD colour = 0;
};

// Degrees into radians in single precision.
float DegreesToRadians(float degrees);

// Starts transition effect 0..38 into the slot.
HRESULT StartAdvTransition(CTaskInfo** slot, CTaskInfo* parent, DWORD effect, DWORD time,
                           DWORD drawPriority, DWORD wipeWidth);

MIRABU_SCRIPT_HANDLER(APS_StartTransition);
MIRABU_SCRIPT_HANDLER(APS_WaitTransition);
MIRABU_SCRIPT_HANDLER(APS_FadeOut);
MIRABU_SCRIPT_HANDLER(APS_FadeOutWhite);
MIRABU_SCRIPT_HANDLER(APS_FadeOutColor);
MIRABU_SCRIPT_HANDLER(APS_NotImplemented127);
MIRABU_SCRIPT_HANDLER(APS_NotImplemented129);
MIRABU_SCRIPT_HANDLER(APS_NotImplemented131);
MIRABU_SCRIPT_HANDLER(TransitionEndWait);
MIRABU_SCRIPT_HANDLER(FadeOutEndWait);

void AddTransitionScriptCommands(ScriptCommandHandler* table, DWORD count);
