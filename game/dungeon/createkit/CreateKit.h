// The overlay that turns stars into a kit: the star icons fly in from the bottom corners, meet in
// the middle, flash and fly into the kit slot at the upper left, where the kit icon pulses.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/gamemenu/status/SZSprite.h"
#include "game/training/SZSound.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CWork_CreateKit : public ITaskWork {
public:
    enum : DWORD { StateGather = 1, StateFlash = 2, StateToSlot = 3, StateKit = 4, StateDone = 5 };

    CWork_CreateKit() = default;
    ~CWork_CreateKit() override = default;

    // Mode 0: the left star only; 1: the right star only; 2: both; others: neither.
    HRESULT Setup(CTaskInfo* task, DWORD mode);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    void Release();

    CTaskInfo* m_pTask = nullptr;
    CSZTexture m_Picture;
    CSZSound m_Sound;
    DWORD m_State = 0;
    INT32 m_Frame = 0;
    INT32 m_LeftAlpha = 0;
    INT32 m_RightAlpha = 0;
    INT32 m_GlowAlpha = 0;
    BYTE m_Left = 0;
    BYTE m_Right = 0;
    BYTE m_Active = 0;
    float m_IconScale = 0;
    float m_GlowScale = 0;
    POINT m_P[3] = {};
    POINT m_Q[3] = {};

private:
    HRESULT PlayEntry(DWORD entry);
    HRESULT DrawBoth();
    HRESULT DrawLeft();
    HRESULT DrawRight();
    HRESULT DrawKit();
};

// Nothing when the slot already holds a task.
HRESULT StartCreateKit(CTaskInfo* parent, CTaskInfo** slot, DWORD mode);
bool IsCreateKitActive(CTaskInfo* task);
