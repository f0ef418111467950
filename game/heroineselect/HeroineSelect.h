// The holiday choice: four standing heroines side by side; pointing at one brings her background
// and question up, choosing her plays one of her lines and hands her number (1 to 4) back. The
// game menu can be opened from the screen; a load or the way back to the title chosen there goes
// to the parent as a child result.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/GameMenu.h"
#include "game/gamemenu/status/SZSprite.h"
#include "game/heroineselect/UnLinkLoad.h"
#include "game/training/SZSound.h"
#include "game/training/SideScreenUtil.h"

namespace GsUIF {
class CControl;
class CItem;
struct SNotify;
} // namespace GsUIF

class CWork_HeroineSelect : public ITaskWork {
public:
    CWork_HeroineSelect() = default;
    ~CWork_HeroineSelect() override;
    CWork_HeroineSelect(const CWork_HeroineSelect&) = delete;
    CWork_HeroineSelect& operator=(const CWork_HeroineSelect&) = delete;

    HRESULT Setup(CTaskInfo* task, GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                  DWORD* result);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    void OnNotify(const GsUIF::SNotify* notify);
    void PointHeroine(DWORD id);
    void ChooseHeroine();
    HRESULT OpenMenu();
    HRESULT AfterMenu();
    void Release();

    // The picture of "HeroineSelect.kav" for a heroine and pose (0 idle, 1 pointed, 2 chosen).
    DWORD GetPicture(DWORD heroine, DWORD pose) const;
    // Her part record {x, y, source x, source y, width, height} at her affection level.
    const SSZPart& GetPlace(DWORD heroine) const;
    DWORD GetVoiceEntry(DWORD heroine, int random) const;

    CTaskInfo* m_Task = nullptr;
    GsUIF::CControl* m_Control = nullptr;
    GsUIF::CItem* m_Root = nullptr;
    CSZTexture m_SheetA;
    CSZTexture m_SheetB;
    CSZTexture m_Bg;
    CSZText m_Question;
    CSZSound m_Voice;
    DWORD m_Pointed = 0;
    SSideScreenButton m_Buttons[kSideScreenHeroines];
    DWORD* m_Result = nullptr;
    INT32 m_Affection[kSideScreenHeroines] = {};
    CTweenValue m_FadeTween;
    DWORD m_State = 0;
    WORD m_FadeAlpha = 0;
    BYTE m_Chosen = 0;
    UnLinkLoad m_Loader;
    CSZTexture m_Test;
    GameMenuResult m_MenuResult;
    CTaskInfo* m_MenuTask = nullptr;

private:
    HRESULT ShowPose(DWORD heroine, DWORD pose);
    HRESULT CreateButtons(GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId);
    HRESULT RestoreTextures();
};

HRESULT StartHeroineSelect(CTaskInfo* parent, CTaskInfo** slot, GsUIF::CControl* control,
                           GsUIF::CItem* parentItem, WORD itemId, DWORD* result);

CTaskResult HeroineSelectMoveProc(CTaskInfo* task);
CTaskResult HeroineSelectDrawProc(CTaskInfo* task);
CTaskResult HeroineSelectReleaseProc(CTaskInfo* task);
DWORD HeroineSelectItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData);
