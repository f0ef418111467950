/*
 * Routes each hand-over from the adventure to another part of the game through one replaceable
 * object. The default methods forward to global functions, adjusting argument order and adding
 * fixed values where those functions want more than the adventure supplies. Callers fetch the
 * current object with GetAdvHandOverParts, and a replacement overrides just the methods it wants
 * to change.
 */
#include "game/AdvPart/AdvHandOverParts.h"

#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleTask.h"
#include "game/datachar/EnemyAppList.h"
#include "game/dungeon/DungeonTask.h"
#include "game/fieldmap/FieldMapTask.h"
#include "game/heroineselect/HeroineSelect.h"
#include "game/training/TrainingCharSelect.h"
#include "game/training/TrainingScene.h"
#include "lib/app/Logger.h"

namespace {

CAdvHandOverParts s_DefaultParts;
// Starts at the defaults and never becomes null, so callers can use it unchecked. It does not own
// its target: a registered object must stay alive until another one takes its place.
CAdvHandOverParts* s_Parts = &s_DefaultParts;

// The item id the training and select screens' widget items take.
constexpr WORD kSelectScreenItemId = 2200;

} // namespace

HRESULT CAdvHandOverParts::StartDungeon(CTaskInfo* parent, CTaskInfo* scenarioTask,
                                        CTaskInfo** slot, WORD itemId) {
    return ::StartDungeon(parent, scenarioTask, slot, 0, itemId);
}

INT32 CAdvHandOverParts::EndDungeon(CTaskInfo* dungeon) {
    // Without the leading :: the name would resolve to this member again and the call would
    // recurse without end.
    return ::EndDungeon(dungeon);
}

INT32 CAdvHandOverParts::ReleaseDungeonScene(CTaskInfo* dungeon) {
    return ::ReleaseDungeonScene(dungeon);
}

INT32 CAdvHandOverParts::RestoreDungeonScene(CTaskInfo* dungeon) {
    return ::RestoreDungeonScene(dungeon);
}

const SEnemyAppList* CAdvHandOverParts::FindEnemyGroup(const WCHAR* name) {
    return FindAdvEnemyAppList(name);
}

HRESULT CAdvHandOverParts::SetupEnemies(BattleParam* param, const SEnemyAppList* group) {
    return SetupBattleEnemies(param, group);
}

void CAdvHandOverParts::ReleaseEnemies(BattleParam* param) {
    ReleaseBattleEnemies(param);
}

HRESULT CAdvHandOverParts::StartBattle(CTaskInfo* parent, CTaskInfo** slot, BattleParam* param) {
    return ::StartBattle(parent, slot, param);
}

HRESULT CAdvHandOverParts::StartFieldMap(CTaskInfo** slot, CTaskInfo* parent, BYTE* mouseFlag,
                                         DWORD word) {
    return ::StartFieldMap(slot, parent, mouseFlag, word);
}

bool CAdvHandOverParts::IsFieldMapThumbnailReady(CTaskInfo* fieldMap) {
    return ::IsFieldMapThumbnailReady(fieldMap);
}

HRESULT CAdvHandOverParts::ShowFieldMap(CTaskInfo* fieldMap, bool show) {
    return ::ShowFieldMap(fieldMap, show ? TRUE : FALSE);
}

HRESULT CAdvHandOverParts::LoadFieldMapDefinition() {
    return ::LoadFieldMapDefinition(&g_FieldMapDefData);
}

HRESULT CAdvHandOverParts::StartTrainingScene(CTaskInfo* parent, CTaskInfo** slot,
                                              DWORD movePriority, GsUIF::CControl* control,
                                              DWORD drawPriority, INT32 partner) {
    // The global function takes drawPriority before control, the reverse of this method's order.
    return ::StartTrainingScene(parent, slot, movePriority, drawPriority, control, nullptr,
                                kSelectScreenItemId, partner);
}

HRESULT CAdvHandOverParts::StartTrainingCharSelect(CTaskInfo* parent, CTaskInfo** slot,
                                                   DWORD movePriority, GsUIF::CControl* control,
                                                   DWORD drawPriority, DWORD* result) {
    return ::StartTrainingCharSelect(parent, slot, movePriority, drawPriority, control, nullptr,
                                     kSelectScreenItemId, result, 1);
}

// The draw priority is unnamed because the default screen takes none; a replacement still receives
// it.
HRESULT CAdvHandOverParts::StartHeroineSelect(CTaskInfo* parent, CTaskInfo** slot,
                                              GsUIF::CControl* control, DWORD, DWORD* result) {
    return ::StartHeroineSelect(parent, slot, control, nullptr, kSelectScreenItemId, result);
}

CAdvHandOverParts* GetAdvHandOverParts() {
    return s_Parts;
}

CAdvHandOverParts* SetAdvHandOverParts(CAdvHandOverParts* parts) {
    // The returned pointer is never null, so handing it back later restores exactly the earlier
    // registration, be it a replacement or the defaults.
    CAdvHandOverParts* previous = s_Parts;
    s_Parts = parts != nullptr ? parts : &s_DefaultParts;
    return previous;
}
