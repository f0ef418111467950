// The VXO animation effect: one animation of the effect archive played over the screen by a VXO
// player. Its owner waits until it no longer plays and then stops it; a finished motion stays on
// screen as its held last frame until then.
#pragma once

#include <memory>

#include "common/effectcontrol/screeneffect/VxoPlayer.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

struct VxoAnimationParam {
    const WCHAR* fileName = nullptr;   // without extension; required
    const WCHAR* motionName = nullptr; // null or empty: "出力"
    DWORD reserved[2] = {};
    BYTE loop = 0;
    BYTE endFlag = 0;
    BYTE viewportGiven = 0;
    INT32 viewportX = 0;
    INT32 viewportY = 0;
    INT32 viewportWidth = 0;
    INT32 viewportHeight = 0;
};

class CTWork_VxoAnimation : public ITaskWork {
public:
    // Releases the player's textures, objects and data before the player itself.
    ~CTWork_VxoAnimation() override;

    CTaskResult Update(CTaskInfo* task);
    CTaskResult Draw(CTaskInfo* task);

    std::unique_ptr<IVxoPlayer> m_pPlayer;
    IVxoCamera* m_pCamera = nullptr; // shared, not owned
    BYTE m_Loop = 0;
    BYTE m_EndFlag = 0;
    CTaskInfo* m_pTask = nullptr;
    BYTE m_Playing = 0;
};

// E_INVALIDARG without a param or file name; E_FAIL when no player can be made.
HRESULT StartVxoAnimation(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                          const VxoAnimationParam* param);
bool IsVxoAnimationPlaying(CTaskInfo* task);
bool QueryVxoAnimationFlag(CTaskInfo* task);
CTaskResult VxoAnimationMoveProc(CTaskInfo* task);
CTaskResult VxoAnimationDrawProc(CTaskInfo* task);
