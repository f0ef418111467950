// The drawing of the battle's 3D figures: the character drawing draws the shared VXO tree every
// frame and plays the skill effects on the controller's effect players; the party motion
// drawing sends the fighters home before each actor and orders their motions by depth; the skill
// effect display runs a character's effect label and waits until the effects have ended.
#pragma once

#include "game/battlepart/BattleTask.h"

class CBattleChar;

class CWork_BattleCharVXODraw : public CWork_Battle {
public:
    static constexpr DWORD kPlayers = 32;

    CWork_BattleCharVXODraw();
    ~CWork_BattleCharVXODraw() override = default;

    INT32 m_TextureJobs[kPlayers];
    DWORD m_Active[kPlayers] = {};
    INT32 m_Running = 0;
    INT32 m_EffectStarted = 0;
};

class CWork_BattleDrawPartyVXO : public CWork_Battle {
public:
    CWork_BattleDrawPartyVXO() = default;
    ~CWork_BattleDrawPartyVXO() override = default;

    CBattleChar* m_pChars[12] = {};
};

class CWork_BattleDrawConclusion : public CWork_Battle {
public:
    CWork_BattleDrawConclusion() = default;
    ~CWork_BattleDrawConclusion() override = default;

    const WCHAR* m_pLabel = nullptr;
    CBattleChar* m_pChar = nullptr;
};

HRESULT StartCharDrawing(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT SetCharDrawingVisible(CTaskInfo* task, bool on);
HRESULT PlayBattleEffect(CTaskInfo* task, const WCHAR* file, const WCHAR* motion,
                         const WCHAR* listA, const WCHAR* listB);
// position: x, y, z or null.
HRESULT SetEffectActive(CTaskInfo* task, DWORD value, DWORD index, const float* position);
// Non-zero when idle (a null task answers E_INVALIDARG, which counts as idle).
HRESULT IsCharDrawingIdle(CTaskInfo* task);
HRESULT IsEffectRunning(CTaskInfo* task);

HRESULT StartPartyMotionDrawing(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT RefreshPartyMotionDrawing(CTaskInfo* task);

// One fighter in the depth order.
struct SBattleDepthEntry {
    CBattleChar* character;
    float distance;
};
// The exchange sort by falling distance the depth order uses (not stable).
void SortBattleDepthOrder(SBattleDepthEntry* entries, DWORD count);

HRESULT StartSkillEffect(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio,
                         const WCHAR* label, CBattleChar* character);

CTaskResult BattleCharDraw_LoadTextures(CTaskInfo* task);
CTaskResult BattleCharDraw_Poll(CTaskInfo* task);
CTaskResult BattleCharDraw_Run(CTaskInfo* task);
CTaskResult BattleCharDraw_Draw(CTaskInfo* task);
