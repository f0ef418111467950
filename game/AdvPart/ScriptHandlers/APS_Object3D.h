// The commands of the scene's 3D object: start, show and hide, stop, its camera, and its
// sub-animation with the wait for its end.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

constexpr DWORD kApsObject3DStartId = 154;
constexpr DWORD kApsObject3DWaitLoadId = 155;
constexpr DWORD kApsObject3DShowId = 156;
constexpr DWORD kApsObject3DStopId = 157;
constexpr DWORD kApsObject3DSetCamPositionId = 158;
constexpr DWORD kApsObject3DSetCamLookAtId = 159;
constexpr DWORD kApsObject3DSetCamFovId = 160;
constexpr DWORD kApsObject3DPlaySubAnimationId = 161;
constexpr DWORD kApsObject3DWaitSubAnimationId = 162;
constexpr DWORD kApsObject3DReserved1Id = 163;
constexpr DWORD kApsObject3DReserved2Id = 164;
constexpr DWORD kApsObject3DStopSubAnimationId = 165;

// The wait of command 162.
class CZuiWork_Object3DSubAnimWait : public IScriptCommandWork {
public:
    BYTE skippable = 0; // the skip may cut the wait short
};

MIRABU_SCRIPT_HANDLER(APS_Object3DStart);
MIRABU_SCRIPT_HANDLER(APS_Object3DWaitLoad);
MIRABU_SCRIPT_HANDLER(APS_Object3DShow);
MIRABU_SCRIPT_HANDLER(APS_Object3DStop);
MIRABU_SCRIPT_HANDLER(APS_Object3DSetCamPosition);
MIRABU_SCRIPT_HANDLER(APS_Object3DSetCamLookAt);
MIRABU_SCRIPT_HANDLER(APS_Object3DSetCamFov);
MIRABU_SCRIPT_HANDLER(APS_Object3DPlaySubAnimation);
MIRABU_SCRIPT_HANDLER(APS_Object3DWaitSubAnimation);
MIRABU_SCRIPT_HANDLER(APS_Object3DWaitSubAnimationContinue);
MIRABU_SCRIPT_HANDLER(APS_Object3DReserved1);
MIRABU_SCRIPT_HANDLER(APS_Object3DReserved2);
MIRABU_SCRIPT_HANDLER(APS_Object3DStopSubAnimation);

void AddObject3DScriptCommands(ScriptCommandHandler* table, DWORD count);
