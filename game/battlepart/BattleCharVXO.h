// The motion task of a battle character: it advances the character's motions every frame and
// moves the character through the field along value tweens (out to a target and back, along a
// fixed path, aside in a clash, fading).
#pragma once

#include "game/battlepart/BattleTask.h"

class CBattleChar;

// One point of a fixed path: dx and dy are relative to where the point starts.
struct SBattlePathPoint {
    DWORD stop;
    INT32 ms;
    float dx, dy;
    INT32 roll;
    float spare1, spare2;
    INT32 xMode, yMode;
};

class CWork_BattleCharVXO : public CWork_Battle {
public:
    CWork_BattleCharVXO() { m_Alpha.Start(0, 255, 255); }
    ~CWork_BattleCharVXO() override = default;

    CBattleChar* m_pChar = nullptr;
    INT32 m_PathIndex = 0;
    INT32 m_PathLength = 0;
    const SBattlePathPoint* m_pPath = nullptr;
    CFixedTween m_Alpha;
    CTweenValue m_X, m_Y, m_Z;
    CTweenValue m_Roll;
    CTweenValue m_Spare[2];
    CPingPongTween m_Arc;
    DWORD m_WaitingForRest = 0;
    // The state the move state hands over to when it ends (null: none).
    TaskProc m_FollowUp = nullptr;
};

struct SBattleFieldPoint {
    float x, y, z;
};
// Home position and approach point of a side and slot in the current layout.
SBattleFieldPoint GetBattleHomePosition(INT32 side, INT32 slot);
SBattleFieldPoint GetBattleApproachPoint(INT32 side, INT32 slot);

HRESULT CreateBattleCharTask(CTaskInfo* parent, CBattleChar* character);
HRESULT EndBattleCharTask(CBattleChar* character);
HRESULT IdleBattleCharTask(CBattleChar* character);
HRESULT WaitBattleCharLoaded(CBattleChar* character);
HRESULT SetBattleCharMotion(CBattleChar* character, INT32 slot, bool restart);
int PollBattleCharLoads(CBattleChar* character, HRESULT* hr, INT32 which);
HRESULT StartBattleCharApproach(CBattleChar* character, CBattleChar* target);
HRESULT StartBattleCharReturn(CBattleChar* character, CBattleChar* target);
DWORD GetBattleCharReturnTime(CBattleChar* character);
HRESULT StartBattleCharClash(CBattleChar* character, CBattleChar* other, DWORD ms);
HRESULT SetBattleCharCommandWait(CBattleChar* character);
HRESULT ReturnBattleCharHome(CBattleChar* character);
HRESULT StartBattleCharMove(CBattleChar* character);
HRESULT PlayBattleCharPathA(CBattleChar* character);
HRESULT PlayBattleCharPathB(CBattleChar* character);
HRESULT PlayBattleCharPathC(CBattleChar* character);
HRESULT FadeBattleChar(CBattleChar* character, bool visible);
HRESULT DimBattleChar(CBattleChar* character, bool full);
HRESULT FinishBattleCharMoves(CBattleChar* character);
int IsBattleCharMoving(CBattleChar* character);
int IsBattleCharTaskIdle(CBattleChar* character);
int IsBattleCharAtStopPoint(CBattleChar* character);

// The task's states.
CTaskResult BattleCharVXO_Preload(CTaskInfo* task);
CTaskResult BattleCharVXO_LoadWait(CTaskInfo* task);
CTaskResult BattleCharVXO_Rest(CTaskInfo* task);
CTaskResult BattleCharVXO_Move(CTaskInfo* task);
CTaskResult BattleCharVXO_RestThenMove(CTaskInfo* task);
CTaskResult BattleCharVXO_ReleaseHoldAndRecheck(CTaskInfo* task);
CTaskResult BattleCharVXO_ReleaseHold(CTaskInfo* task);
CTaskResult BattleCharVXO_MoveThenRest(CTaskInfo* task);
CTaskResult BattleCharVXO_MoveThenWait(CTaskInfo* task);
CTaskResult BattleCharVXO_WaitMotion(CTaskInfo* task);
CTaskResult BattleCharVXO_Home(CTaskInfo* task);
CTaskResult BattleCharVXO_PathA(CTaskInfo* task);
CTaskResult BattleCharVXO_PathB(CTaskInfo* task);
CTaskResult BattleCharVXO_PathC(CTaskInfo* task);
