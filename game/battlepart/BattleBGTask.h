// The background task of the battle: it loads the three background scenes, draws the shown
// one, moves the battle camera to the views the battle asks for, shakes it, keeps the VXO camera
// and the characters' screen positions in step, and switches scenes behind a fade to black.
#pragma once

#include "game/battlepart/BattleTask.h"

class CBattleChar;
struct D3DXVECTOR3;

class CWork_BattleBGTask : public CWork_Battle {
public:
    enum : DWORD { EyeX, EyeY, EyeZ, OffsetX, OffsetY, OffsetZ, TargetX, TargetY, TargetZ };

    CWork_BattleBGTask() = default;
    ~CWork_BattleBGTask() override = default;

    static HRESULT Show(CTaskInfo* task);
    static int IsReady(const CTaskInfo* task);
    static int IsCameraFree(const CTaskInfo* task);
    static int IsCameraFreeOrNone(const CTaskInfo* task);
    static HRESULT FocusCamera(CTaskInfo* task, INT32 side, INT32 slot, DWORD ms);
    static HRESULT FocusOnChar(CTaskInfo* task, CBattleChar* character, DWORD ms);
    static void Shake(CTaskInfo* task);
    static HRESULT SwitchToSecondScene(CTaskInfo* task, bool on);
    static HRESULT SwitchToThirdScene(CTaskInfo* task, bool on);
    // The eye tweens plus the offset tweens.
    static HRESULT GetEyeWithOffset(const CTaskInfo* task, float* x, float* y, float* z);

    DWORD m_Fading = 0;
    DWORD m_TargetScene = 0;
    DWORD m_Animate = 1;
    CTweenValue m_Camera[9];
    CTweenValue m_Fade;
    const float* m_pShake = nullptr;
    CFixedTween m_ShakeTimer;
};

// The second scene used when the record names none, and the fixed third scene.
inline constexpr const WCHAR* kBattleSecondScene = u"イメージBG02.vgs";
inline constexpr const WCHAR* kBattleThirdScene = u"イメージBG02b.vgs";

HRESULT StartBattleBGTask(CTaskInfo* parent, CTaskInfo** slotRef);

// The states, by name so that the battle and tests can tell where the task stands.
CTaskResult BattleBG_Setup(CTaskInfo* task);
CTaskResult BattleBG_CameraSetup(CTaskInfo* task);
CTaskResult BattleBG_TextureWait1(CTaskInfo* task);
CTaskResult BattleBG_TextureWait2(CTaskInfo* task);
CTaskResult BattleBG_Activate(CTaskInfo* task);
CTaskResult BattleBG_FirstFrame(CTaskInfo* task);
CTaskResult BattleBG_Camera(CTaskInfo* task);
CTaskResult BattleBG_CameraMove(CTaskInfo* task);
CTaskResult BattleBG_FadeOutStart(CTaskInfo* task);
CTaskResult BattleBG_FadeOut(CTaskInfo* task);
CTaskResult BattleBG_Switch(CTaskInfo* task);
CTaskResult BattleBG_FadeIn(CTaskInfo* task);
CTaskResult BattleBG_Draw(CTaskInfo* task);
