// Before training the player picks the partner: four partner buttons in a diamond, her large
// portrait sliding in while she is pointed at, and a back button. The choice (1 to 4, 0 for going
// back) goes into the caller's result word.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/GameUtil.h"
#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/status/SZSprite.h"
#include "game/training/SZSound.h"
#include "game/training/SideScreenUtil.h"

namespace GsUIF {
class CControl;
class CItem;
struct SNotify;
} // namespace GsUIF

constexpr DWORD kTrainingSelectButtons = 5;
constexpr DWORD kTrainingSelectBack = 5;
constexpr DWORD kTrainingSelectLabels = 6;

class CTWork_TrainingCharSelect : public ITaskWork {
public:
    CTWork_TrainingCharSelect() = default;
    ~CTWork_TrainingCharSelect() override;
    CTWork_TrainingCharSelect(const CTWork_TrainingCharSelect&) = delete;
    CTWork_TrainingCharSelect& operator=(const CTWork_TrainingCharSelect&) = delete;

    HRESULT Setup(CTaskInfo* task, GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                  DWORD* result);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    void OnNotify(const GsUIF::SNotify* notify);
    void PointButton(DWORD id);
    void LeaveButton(DWORD id);
    void ChooseButton(DWORD id);
    void Release();

    // The face column of a partner (1 to 4): her affection level + her pose.
    DWORD GetFaceColumn(DWORD partner) const;
    // The voice entry of a partner for a random value.
    DWORD GetVoiceEntry(DWORD partner, int random) const;

    SSideScreenButton m_Buttons[kTrainingSelectButtons];
    CTaskInfo* m_Task = nullptr;
    GsUIF::CControl* m_Control = nullptr;
    GsUIF::CItem* m_Root = nullptr;
    CSTexture m_Pictures[kTrainingSelectButtons];
    CSZTexture m_Sheet;
    CSZTexture m_Portrait;
    DWORD* m_Result = nullptr;
    DWORD m_Pose[kTrainingSelectButtons] = {};
    INT32 m_PortraitX = 0;
    DWORD m_Pointed = 0;
    INT32 m_GlowDirection = 0;
    CSZText m_Labels[kTrainingSelectLabels];
    CTweenValue m_ScreenTween;
    CTweenValue m_DescriptionTween;
    DWORD m_State = 0;
    WORD m_ScreenAlpha = 0;
    WORD m_DescriptionAlpha = 0;
    WORD m_Glow = 0;
    bool m_SlidePending = false;
    bool m_FadeInPending = false;
    bool m_FadeOutPending = false;
    CCursorAnimation m_Pulse;
    CSZSound m_Voice;
    INT32 m_Affection[kTrainingSelectButtons] = {};

private:
    HRESULT Interact();
    HRESULT CreateButtons(GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId);
};

// layout is always 1.
HRESULT StartTrainingCharSelect(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority,
                                DWORD drawPriority, GsUIF::CControl* control,
                                GsUIF::CItem* parentItem, WORD itemId, DWORD* result, DWORD layout);

CTaskResult TrainingCharSelectMoveProc(CTaskInfo* task);
CTaskResult TrainingCharSelectDrawProc(CTaskInfo* task);
CTaskResult TrainingCharSelectReleaseProc(CTaskInfo* task);
DWORD TrainingCharSelectItemProc(GsUIF::CItem* item, DWORD message, void* parameter,
                                 UINT_PTR userData);
