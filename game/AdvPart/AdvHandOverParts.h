// The parts of the game the adventure hands the screen over to: the dungeon, battles, the field
// map, the training scene and the select screens. The adventure reaches them through one
// replaceable object, so that parts built later register themselves and tests run small
// stand-ins that send scripted child results.
#pragma once

#include "common/tasksystem/TaskInfo.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class BattleParam;
struct SEnemyAppList;
namespace GsUIF {
class CControl;
}

class CAdvHandOverParts {
public:
    virtual ~CAdvHandOverParts() = default;

    // The dungeon (the game's own by default).
    virtual HRESULT StartDungeon(CTaskInfo* parent, CTaskInfo* scenarioTask, CTaskInfo** slot,
                                 WORD itemId);
    virtual INT32 EndDungeon(CTaskInfo* dungeon);
    virtual INT32 ReleaseDungeonScene(CTaskInfo* dungeon);
    virtual INT32 RestoreDungeonScene(CTaskInfo* dungeon);

    // Battles (the game's own by default): the scenario's enemy group of a name or null; a
    // positive result of the set-up means no enemy could be set.
    virtual const SEnemyAppList* FindEnemyGroup(const WCHAR* name);
    virtual HRESULT SetupEnemies(BattleParam* param, const SEnemyAppList* group);
    virtual void ReleaseEnemies(BattleParam* param);
    virtual HRESULT StartBattle(CTaskInfo* parent, CTaskInfo** slot, BattleParam* param);

    // The field map (the game's own by default).
    virtual HRESULT StartFieldMap(CTaskInfo** slot, CTaskInfo* parent, BYTE* mouseFlag, DWORD word);
    virtual bool IsFieldMapThumbnailReady(CTaskInfo* fieldMap);
    virtual HRESULT ShowFieldMap(CTaskInfo* fieldMap, bool show);
    virtual HRESULT LoadFieldMapDefinition();

    // The training scene and the select screens (the game's own by default). The select
    // screens write the player's choice into *result before they end.
    virtual HRESULT StartTrainingScene(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority,
                                       GsUIF::CControl* control, DWORD drawPriority, INT32 partner);
    virtual HRESULT StartTrainingCharSelect(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority,
                                            GsUIF::CControl* control, DWORD drawPriority,
                                            DWORD* result);
    virtual HRESULT StartHeroineSelect(CTaskInfo* parent, CTaskInfo** slot,
                                       GsUIF::CControl* control, DWORD drawPriority, DWORD* result);
};

CAdvHandOverParts* GetAdvHandOverParts();
// Returns the parts registered before; null puts the defaults back.
CAdvHandOverParts* SetAdvHandOverParts(CAdvHandOverParts* parts);

// Codes of the field map's requests. Those with texts come as a TaskChildTextResult.
enum : DWORD {
    FieldMapRequestContinue = 0,        // text: save title, reply: scenario file, extra: label
    FieldMapRequestLoadSlot = 1,        // value: the slot
    FieldMapRequestEnd = 2,             // back to the title
    FieldMapRequestChildAdventure = 3,  // text: scenario, reply: label
    FieldMapRequestReleaseTextures = 4, // the game menu opens
    FieldMapRequestRestoreTextures = 5, // the game menu closed
};
// Codes of the dungeon's requests.
enum : DWORD {
    DungeonRequestCreateWindows = 0,
    DungeonRequestKillWindows = 1,
    DungeonRequestClearText = 2,
    DungeonRequestIsHalted = 3,
    DungeonRequestResume = 4,
    DungeonRequestReleaseScene = 5,
    DungeonRequestRestoreScene = 6,
    DungeonRequestBlockAutoAdvance = 7,
    DungeonRequestEnd = 8,
    DungeonRequestLoadSlot = 9,
    DungeonRequestReturn = 10,
    DungeonRequestReleaseTextures = 11,
    DungeonRequestRestoreTextures = 12,
};
// Codes of the select screens' requests.
enum : DWORD {
    SelectScreenRequestLoadSlot = 1,
    SelectScreenRequestEnd = 2,
};
