// The scene-object script commands: create, delete, show and set up objects, give them
// pictures, start and stop key-frame motions on them, and wait for pictures and motions.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

// Ids of the command table.
constexpr DWORD kScriptObjectCreateId = 132;
constexpr DWORD kScriptObjectDeleteId = 133;
constexpr DWORD kScriptObjectShowId = 134;
constexpr DWORD kScriptObjectAlignId = 135;
constexpr DWORD kScriptObjectOffsetId = 136;
constexpr DWORD kScriptObjectPositionId = 137;
constexpr DWORD kScriptObjectScaleId = 138;
constexpr DWORD kScriptObjectRotationId = 139;
constexpr DWORD kScriptObjectOpacityId = 140;
constexpr DWORD kScriptObjectColorId = 141;
constexpr DWORD kScriptObjectBlendId = 142;
constexpr DWORD kScriptObjectImageId = 143;
constexpr DWORD kScriptObjectImageVariantId = 144;
constexpr DWORD kScriptObjectImageLoadWaitId = 145;
constexpr DWORD kScriptObjectMoveId = 148;
constexpr DWORD kScriptObjectFadeId = 149;
constexpr DWORD kScriptObjectMoveWaitId = 150;
constexpr DWORD kScriptObjectZoomId = 505;
constexpr DWORD kScriptObjectSpinId = 506;

MIRABU_SCRIPT_HANDLER(ObjectCreate);
MIRABU_SCRIPT_HANDLER(ObjectDelete);
MIRABU_SCRIPT_HANDLER(ObjectShow);
MIRABU_SCRIPT_HANDLER(ObjectAlign);
MIRABU_SCRIPT_HANDLER(ObjectOffset);
MIRABU_SCRIPT_HANDLER(ObjectPosition);
MIRABU_SCRIPT_HANDLER(ObjectScale);
MIRABU_SCRIPT_HANDLER(ObjectRotation);
MIRABU_SCRIPT_HANDLER(ObjectOpacity);
MIRABU_SCRIPT_HANDLER(ObjectColor);
MIRABU_SCRIPT_HANDLER(ObjectBlend);
MIRABU_SCRIPT_HANDLER(ObjectImage);
MIRABU_SCRIPT_HANDLER(ObjectImageVariant);
MIRABU_SCRIPT_HANDLER(ObjectImageLoadWait);
MIRABU_SCRIPT_HANDLER(ObjectImageLoadWaitContinue);
MIRABU_SCRIPT_HANDLER(ObjectMove);
MIRABU_SCRIPT_HANDLER(ObjectFade);
MIRABU_SCRIPT_HANDLER(ObjectMoveWait);
MIRABU_SCRIPT_HANDLER(ObjectMoveWaitContinue);
MIRABU_SCRIPT_HANDLER(ObjectZoom);
MIRABU_SCRIPT_HANDLER(ObjectSpin);

// The wait objects.
class CZuiWork_ObjectImageLoadWait : public IScriptCommandWork {
public:
    BYTE type = 0;
    DWORD localId = 0;
    BYTE block = 0; // wait for each pending load instead of polling
};

class CZuiWork_ObjectMoveWait : public IScriptCommandWork {
public:
    DWORD objectId = 0;
    DWORD slot = 0;
    BYTE skippable = 0;
};

// Places the scene-object commands at their ids of a table of count entries.
void AddAdvObjectScriptCommands(ScriptCommandHandler* table, DWORD count);
