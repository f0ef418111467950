// The menu frame: owns the shared resources, opens one page at a time as a child task, waits
// for each page's opening, switches the header's title, routes the pages' results and ends the
// menu.
#pragma once

#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "game/gamemenu/Common/GameMenu_Page.h"

class CTWork_GameMenu : public ITaskWork {
public:
    static constexpr DWORD kStateCount = 21;
    // Page task slots.
    enum : DWORD {
        SlotTop = 0,
        SlotStatus = 1,
        SlotSkillSet = 2,
        SlotItem = 3,
        SlotFormationList = 4,
        SlotWeapon = 5,
        SlotPresents = 6,
        SlotCount = 7,
    };

    CTWork_GameMenu() = default;
    ~CTWork_GameMenu() override;
    CTWork_GameMenu(const CTWork_GameMenu&) = delete;
    CTWork_GameMenu& operator=(const CTWork_GameMenu&) = delete;

    HRESULT Initialize(CTaskInfo* task, const GameMenuParam* param);
    HRESULT Run(DWORD elapsedMs);
    HRESULT Draw();
    HRESULT OpenPage(DWORD page, DWORD argument);
    // The message result: 0, or the failure of the page it opened.
    INT32 OnChildResult(const SGameMenuPageResult* result);
    void Release();

    static CTaskResult MoveProc(CTaskInfo* task);
    static CTaskResult DrawProc(CTaskInfo* task);
    static INT32 OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param);

    DWORD GetState() const { return m_State; }
    CTaskInfo* GetPageTask(DWORD slot) const { return slot < SlotCount ? m_pPages[slot] : nullptr; }
    CGameMenuResources* GetResources() { return &m_Resources; }
    GsUIF::CItem* GetItem() const { return m_pItem; }
    CTaskInfo* GetTask() const { return m_pTask; }

private:
    using StateProc = HRESULT (CTWork_GameMenu::*)(DWORD elapsedMs);
    static const StateProc kStates[kStateCount];

    HRESULT Nothing(DWORD) { return S_OK; }
    HRESULT WaitBackground(DWORD);
    HRESULT BackgroundReady(DWORD);
    HRESULT OpenStartPage(DWORD);
    HRESULT AfterStartPage(DWORD);
    HRESULT End(DWORD);
    HRESULT Stop(DWORD);
    HRESULT WaitPageOpening(DWORD);
    HRESULT WaitPresentsStart(DWORD);
    HRESULT WaitPresentsEnd(DWORD);
    // Another page task than `slot` still moves.
    bool IsOtherPageMoving(DWORD slot) const;
    SGameMenuPageArgs MakePageArgs(DWORD page, DWORD slot, DWORD argument);

    CTaskInfo* m_pTask = nullptr;
    DWORD m_State = 0;
    CGameMenuResources m_Resources;
    DWORD m_Flags = 0;
    DWORD m_Context = 0;
    CStdPartyInfo* m_pParty = nullptr;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pItem = nullptr;
    CTaskInfo* m_pPages[SlotCount] = {};
    GameMenuResult* m_pResult = nullptr;
    DWORD m_StartPage = 0;
    DWORD m_StartPageState = 0;
    WCHAR m_Texts[GAMEMENU_TEXT_COUNT][GAMEMENU_TEXT_CHARS] = {};
    const WCHAR* m_TextPointers[GAMEMENU_TEXT_COUNT] = {};
};
