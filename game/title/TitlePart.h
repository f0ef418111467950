// The title part: the title screen over the menu's 3D background with New game, Load and Exit.
// The root task then restarts the game (new or loaded) or ends the program.
#pragma once

#include "common/animationcontrol/KeyFrame.h"
#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/KavUtility.h"
#include "game/gamemenu/Common/GameMenu_Bg.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The title screen's answers to the part.
constexpr DWORD TITLE_RESULT_NEW_GAME = 0;
constexpr DWORD TITLE_RESULT_LOAD = 1;
constexpr DWORD TITLE_RESULT_EXIT = 2;
constexpr WORD TITLE_ROOT_ITEM_ID = 1200;
constexpr DWORD TITLE_BUTTON_COUNT = 3;
constexpr DWORD TITLE_BGM = 1;
// The slot the game menu's suspend writes; Load offers to resume it first.
constexpr DWORD TITLE_SUSPEND_SLOT = 121;
constexpr WCHAR TITLE_RESUME_QUERY[] = u"中断したゲームを再開しますか？";

class CTWork_TitlePart : public ITaskWork {
public:
    ~CTWork_TitlePart() override;

    static CTaskResult Wait(CTaskInfo* task);
    static CTaskResult End(CTaskInfo* task);
    static INT32 OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param);

    CTaskInfo* child = nullptr;
    TaskProc nextStart = nullptr;
};

class CTWork_TitleTrial : public ITaskWork {
public:
    struct SButton {
        GsUIF::CItem* item = nullptr;
        DWORD look = 0; // 0 normal, 1 focused, 2 pressed
    };

    CTWork_TitleTrial() = default;
    ~CTWork_TitleTrial() override;

    HRESULT Setup(CTaskInfo* task);
    HRESULT Update(DWORD ms);
    HRESULT Render();
    HRESULT CreateItems();
    void OnButtonAction(GsUIF::CItem* item);
    void OnChildResult(const TaskChildResult* result, INT32* answer);

    CTaskInfo* task = nullptr;
    CTaskInfo* fadeTask = nullptr;
    CTaskInfo* functionTask = nullptr;
    CTaskInfo* queryTask = nullptr; // the question whether to resume a suspended game
    DWORD queryAnswer = 0;
    CSTextureArray pictures;
    CVTexture* texture = nullptr;
    DWORD state = 0;
    GsUIF::CItem* rootItem = nullptr;
    SButton buttons[TITLE_BUTTON_COUNT];
    DWORD result = 0;
    DWORD loadSlot = 0;
    BYTE byMouse = 0;
    CCursorBlinkMotion blink;
    CGameMenu_Bg background;
};

CTaskResult StartTitlePart(CTaskInfo* task);
HRESULT StartTitleScreen(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                         DWORD drawPriority);
CTaskResult TitleScreen_Move(CTaskInfo* task);
CTaskResult TitleScreen_Draw(CTaskInfo* task);
INT32 TitleScreen_Message(CTaskInfo* task, DWORD message, TaskMsgParam param);
DWORD TitleScreen_ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData);
