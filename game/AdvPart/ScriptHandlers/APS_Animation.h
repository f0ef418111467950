// The adventure's picture-animation commands: scene objects that play numbered JPEG frames of
// the effect archive, created playing or loaded in advance, started, stopped, waited for and
// deleted by the script.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

constexpr DWORD kApsLoadAnimationId = 508;
constexpr DWORD kApsWaitAnimationId = 509;
constexpr DWORD kApsDeleteAnimationId = 510;
constexpr DWORD kApsPlayAnimationId = 512;
constexpr DWORD kApsStopAnimationId = 513;
constexpr DWORD kApsStartAnimationId = 514;

MIRABU_SCRIPT_HANDLER(APS_LoadAnimation);
MIRABU_SCRIPT_HANDLER(APS_WaitAnimation);
MIRABU_SCRIPT_HANDLER(APS_DeleteAnimation);
MIRABU_SCRIPT_HANDLER(APS_PlayAnimation);
MIRABU_SCRIPT_HANDLER(APS_StopAnimation);
MIRABU_SCRIPT_HANDLER(APS_StartAnimation);

// The wait of command 508: until every frame of the animation is loaded.
class CZuiWork_Animation_LoadWait : public IScriptCommandWork {
public:
    DWORD objectId = 0;
    DWORD moduleKey = 1;
};

// The wait of command 509: until the animation ends, then the object goes.
class CZuiWork_AnimationWait : public IScriptCommandWork {
public:
    DWORD objectId = 0;
    DWORD moduleKey = 1;
    BYTE skippable = 0;
};

// Places the animation commands at their ids of a table of count entries.
void AddAnimationScriptCommands(ScriptCommandHandler* table, DWORD count);
