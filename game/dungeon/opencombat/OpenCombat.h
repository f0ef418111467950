// The cut-in that wipes the dungeon away before a battle: black bands sweep across the screen in
// alternating directions while four pieces of a picture fly with them.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/status/SZSprite.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CWork_OpenCombat : public ITaskWork {
public:
    // Pixels per frame, whatever the frame time; past the end the cut-in is no longer active.
    static constexpr INT32 kStep = 30;
    static constexpr INT32 kEnd = 1205;

    CWork_OpenCombat() = default;
    ~CWork_OpenCombat() override = default;

    HRESULT Setup(CTaskInfo* task, bool mirrored);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    void Release();

    CTaskInfo* m_pTask = nullptr;
    CSZTexture m_Picture;
    INT32 m_Position = 0;
    BYTE m_Running = 0;
    CTweenValue m_BandAlpha;
    BYTE m_Active = 0;
    BYTE m_Mirrored = 0;
};

// Nothing when the slot already holds a task.
HRESULT StartOpenCombat(CTaskInfo* parent, CTaskInfo** slot, bool mirrored);
bool IsOpenCombatActive(CTaskInfo* task);
