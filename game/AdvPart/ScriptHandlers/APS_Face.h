// The face commands: each appends one face-window command to the page's list, which the next
// text of the page plays.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

// The commands themselves, for the command table.
namespace AdvFaceCommands {
MIRABU_SCRIPT_HANDLER(APS_SetFacePicture);
MIRABU_SCRIPT_HANDLER(APS_SetFace);
MIRABU_SCRIPT_HANDLER(APS_FaceWait);
MIRABU_SCRIPT_HANDLER(APS_FaceMove);
MIRABU_SCRIPT_HANDLER(APS_FaceScale);
MIRABU_SCRIPT_HANDLER(APS_FaceRotate);
MIRABU_SCRIPT_HANDLER(APS_FaceFade);
MIRABU_SCRIPT_HANDLER(APS_FaceVibrate);
MIRABU_SCRIPT_HANDLER(APS_FaceWaitMove);
MIRABU_SCRIPT_HANDLER(APS_FaceWaitScale);
MIRABU_SCRIPT_HANDLER(APS_FaceWaitRotate);
MIRABU_SCRIPT_HANDLER(APS_FaceWaitFade);
MIRABU_SCRIPT_HANDLER(APS_FaceWaitVibrate);
} // namespace AdvFaceCommands

void AddFaceScriptCommands(ScriptCommandHandler* table, DWORD count);
