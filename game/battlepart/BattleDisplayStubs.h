// Stand-ins for the battle displays that are not drawn yet: the cockpit, the character
// parameters, the damage numbers, the chain and finishing-blow captions and the results screen.
// Each starts a task in its slot that draws nothing, so the phases run as they will with the
// drawn displays; the damage numbers and the results screen end by themselves.
#pragma once

#include "game/battlepart/BattleTask.h"

class CBattleChar;

enum : DWORD {
    BattleSlotPartyMotion = 4,
    BattleSlotTargetSelect = 18,
    BattleSlotDamageFirst = 19,
    BattleSlotDamageCount = 12,
    BattleSlotSkillEffect = 43,
    BattleSlotFinishBlow = 45,
    BattleSlotCockpit = 46,
    BattleSlotChain = 47,
    BattleSlotCharParams = 48,
    BattleSlotResults = 51,
};

// What a stand-in was last told, for the tests.
class CWork_BattleStubDisplay : public CWork_Battle {
public:
    CWork_BattleStubDisplay() = default;
    ~CWork_BattleStubDisplay() override = default;
    const CBattleChar* m_pChar = nullptr;
    INT32 m_Values[4] = {};
};

HRESULT StartBattleCockpit(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT SetCockpitActor(CTaskInfo* task, const CBattleChar* actor);
HRESULT TurnCockpitDial(CTaskInfo* task, INT32 formation);
bool IsCockpitDialTurning(const CTaskInfo* task);

HRESULT StartCharParamsDisplay(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT SetCharParamsFocus(CTaskInfo* task, INT32 side, INT32 slot);

// kind 1 damage, 3 recovery. entry -1 takes the first free pool entry; with none free the number
// is not shown.
HRESULT ShowDamageNumber(CTaskInfo* parent, INT32 entry, INT32 kind, INT32 amount, INT32 x,
                         INT32 y);

HRESULT StartChainDisplay(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT UpdateChainDisplay(CTaskInfo* task, INT32 roll);

HRESULT StartFinishBlowDisplay(CTaskInfo* parent, CTaskInfo** slotRef);

HRESULT StartBattleResults(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio);
