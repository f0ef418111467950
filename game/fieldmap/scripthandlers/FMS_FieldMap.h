// The scenario's field-map commands: the map to show, the events offered at its places,
// per-place switches, the scene's camera, light, fog and bloom and the date line. They work on
// the current field-map save data; the map itself is started by the adventure.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

constexpr DWORD kFmsSetFieldMapId = 347;
constexpr DWORD kFmsAddEventId = 348;
constexpr DWORD kFmsStartFxAnimationId = 350;
constexpr DWORD kFmsWaitFxAnimationId = 351;
constexpr DWORD kFmsSelectCameraId = 352;
constexpr DWORD kFmsSelectLightId = 353;
constexpr DWORD kFmsSelectFogId = 354;
constexpr DWORD kFmsSelectBloomId = 355;
constexpr DWORD kFmsAddEventExId = 356;
constexpr DWORD kFmsCountEventsId = 357;
constexpr DWORD kFmsCountEventsByIdId = 358;
constexpr DWORD kFmsClearRecordsId = 361;
constexpr DWORD kFmsRemoveEventsId = 362;
constexpr DWORD kFmsRemoveRecordId = 363;
constexpr DWORD kFmsSetPlaceFlagId = 364;
constexpr DWORD kFmsSetDayAndTimeId = 365;
constexpr DWORD kFmsSetPlaceFlag2Id = 366;
constexpr DWORD kFmsSetDateModeId = 425;
constexpr DWORD kFmsSetScriptValue2Id = 426;
constexpr DWORD kFmsSetMapNameId = 427;
constexpr DWORD kFmsSetScriptValues12Id = 430;
constexpr DWORD kFmsSetScriptValue3Id = 441;

// The wait of the effect-animation commands: one frame.
class CZuiWork_FieldMapFxAnimWait : public IScriptCommandWork {
public:
    explicit CZuiWork_FieldMapFxAnimWait(DWORD buffer) : buffer(buffer) {}
    DWORD buffer;
};

MIRABU_SCRIPT_HANDLER(FMS_SetFieldMap);
MIRABU_SCRIPT_HANDLER(FMS_AddEvent);
MIRABU_SCRIPT_HANDLER(FMS_StartFxAnimation);
MIRABU_SCRIPT_HANDLER(FMS_WaitFxAnimation);
MIRABU_SCRIPT_HANDLER(FMS_FxAnimationPoll);
MIRABU_SCRIPT_HANDLER(FMS_SelectCamera);
MIRABU_SCRIPT_HANDLER(FMS_SelectLight);
MIRABU_SCRIPT_HANDLER(FMS_SelectFog);
MIRABU_SCRIPT_HANDLER(FMS_SelectBloom);
MIRABU_SCRIPT_HANDLER(FMS_AddEventEx);
MIRABU_SCRIPT_HANDLER(FMS_CountEvents);
MIRABU_SCRIPT_HANDLER(FMS_CountEventsById);
MIRABU_SCRIPT_HANDLER(FMS_ClearRecords);
MIRABU_SCRIPT_HANDLER(FMS_RemoveEvents);
MIRABU_SCRIPT_HANDLER(FMS_RemoveRecord);
MIRABU_SCRIPT_HANDLER(FMS_SetPlaceFlag);
MIRABU_SCRIPT_HANDLER(FMS_SetDayAndTime);
MIRABU_SCRIPT_HANDLER(FMS_SetPlaceFlag2);
MIRABU_SCRIPT_HANDLER(FMS_SetDateMode);
MIRABU_SCRIPT_HANDLER(FMS_SetScriptValue2);
MIRABU_SCRIPT_HANDLER(FMS_SetMapName);
MIRABU_SCRIPT_HANDLER(FMS_SetScriptValues12);
MIRABU_SCRIPT_HANDLER(FMS_SetScriptValue3);

// Places the field-map commands at their ids of a table of count entries.
void AddFieldMapScriptCommands(ScriptCommandHandler* table, DWORD count);
