// The menu's first page: the members in action order with their plates and chain arrows, the
// formation's placement slots, the formation selector and the command bar. Two picks on plates
// or on placement slots swap them; a second pick on the same entry opens that member's page.
#pragma once

#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "game/gamemenu/Common/GameMenu_Page.h"
#include "game/gamemenu/status/SZSprite.h"

class CStdPartyInfo;
namespace GsUIF {
struct SNotify;
}

class CTWork_GmTopMenu : public IGameMenuPage {
public:
    // m_State values run from 0 to StateFinal (14), so 15 is the exact size of kStates. A new
    // state needs this raised and a matching handler entry.
    static constexpr DWORD kStateCount = 15;
    // The ids are not all array indexes: 0..9 fit m_Commands directly, but IdPresents is 28 and
    // would run far past the eleven entries, so it has to be mapped to a slot.
    static constexpr DWORD kCommandCount = 11; // ids 0..9 and the presents command
    // The id blocks lie end to end and match the array sizes: plates 10..14, selectors 15..20,
    // placements 21..26, then help at 27. Id 23, for example, is offset 2 in the placement block.
    // Enlarging an array without moving the later ids would make two controls share one id.
    enum : WORD {
        IdFirstPlate = 10,
        IdFirstSelector = 15,
        IdFirstPlacement = 21,
        IdHelp = 27,
        IdPresents = 28,
    };
    enum : DWORD { StateRunning = 5, StateSuspendQuery = 6, StateIdle = 13, StateFinal = 14 };
    static constexpr DWORD kSuspendSlot = 121;

    CTWork_GmTopMenu() = default;
    ~CTWork_GmTopMenu() override;
    // The page holds raw pointers to tasks and items and has its own destructor, so a copy would
    // leave two objects referring to the same ones.
    CTWork_GmTopMenu(const CTWork_GmTopMenu&) = delete;
    CTWork_GmTopMenu& operator=(const CTWork_GmTopMenu&) = delete;

    HRESULT Initialize(CTaskInfo* task, DWORD flags, DWORD context, GsUIF::CControl* control,
                       GsUIF::CItem* parentItem, WORD itemId, CGameMenuResources* resources,
                       CStdPartyInfo* party);
    HRESULT Run(DWORD elapsedMs);
    HRESULT Draw();
    HRESULT OnCommand(WORD id);
    // From the system-functions task.
    void OnChildResult(const TaskChildResult* result);
    HRESULT RefreshPanels(bool apply);
    // Button 6 follows the device's windowed flag.
    void SetWindowModeButton();
    void Reset();

    // True in every state except 0 and StateRunning. It therefore also holds in StateSuspendQuery,
    // StateIdle and StateFinal, not just while the page fades in.
    bool IsOpening() const override { return m_State != 0 && m_State != StateRunning; }
    HRESULT Activate() override;

    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user);

    DWORD GetState() const { return m_State; }
    INT32 GetOrderSource() const { return m_OrderSource; }
    INT32 GetPlacementSource() const { return m_PlacementSource; }
    GsUIF::CItem* GetItem() const { return m_pItem; }
    CGsMenuButton* GetCommand(WORD id);
    const CGmFormationPanel& GetFormationPanel() const { return m_Panel; }
    // The index is not checked here or in GetPlate; both arrays have five entries, so callers must
    // pass 0..4.
    const CGmActComboLine& GetComboLine(DWORD i) const { return m_Lines[i]; }
    const CGmCharaInfoPanel& GetPlate(DWORD i) const { return m_Plates[i]; }
    CTaskInfo* GetSystemFunctionTask() const { return m_pSystemFunction; }
    CTaskInfo* GetQueryTask() const { return m_pQuery; }
    // Hands out the address of the member itself, so whoever holds it can write the answer later.
    // The pointer is valid only as long as this page object lives.
    DWORD* GetQueryAnswer() { return &m_QueryAnswer; }
    WORD GetCoverAlpha() const { return m_CoverAlpha; }

private:
    using StateProc = HRESULT (CTWork_GmTopMenu::*)(DWORD elapsedMs);
    static const StateProc kStates[kStateCount];

    // A do-nothing handler with the table's signature. It leaves m_State alone, so a state using
    // it lasts until something else changes the state.
    HRESULT Nothing(DWORD) { return S_OK; }
    HRESULT Appear(DWORD);
    HRESULT Appearing(DWORD);
    HRESULT Leave(DWORD);
    HRESULT Leaving(DWORD);
    HRESULT Input(DWORD);
    HRESULT SuspendQuery(DWORD);
    HRESULT SuspendAnswer(DWORD);
    HRESULT SuspendFade(DWORD);
    HRESULT HelpShow(DWORD);
    HRESULT HelpWait(DWORD);
    HRESULT HelpEnd(DWORD);
    HRESULT QuitQuery(DWORD);

    HRESULT CreateItems();
    HRESULT CreateButton(GsUIF::CItem** out, WORD id, INT32 x, INT32 y, INT32 width, INT32 height,
                         DWORD up, DWORD down, DWORD left, DWORD right);
    void OnNotify(const GsUIF::SNotify* notify);
    void Footer(const WCHAR* text);
    void DefaultFooter();
    void ReturnToInput(bool focusSave);
    HRESULT StartSystemFunction(DWORD kind);
    void SetOrderSource(INT32 slot);
    void SetPlacementSource(INT32 slot);
    void Send(DWORD code, DWORD value, DWORD argument);
    bool IsPlateEmpty(DWORD slot);
    CGsMenuButton* ButtonOf(WORD id);
    const WCHAR* HelpOf(WORD id) const;

    CTaskInfo* m_pTask = nullptr;
    DWORD m_Flags = 0;
    DWORD m_Context = 0;
    BYTE m_Restrictions[4] = {};
    CGameMenuResources* m_pResources = nullptr;
    CStdPartyInfo* m_pParty = nullptr;
    DWORD m_State = 0;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pItem = nullptr;
    BYTE m_Pointer = 0;
    WORD m_LastButton = 0;
    CSZTexture m_Page;
    CGsSprite m_Sprite;
    WORD m_Alpha = 0;
    CTweenValue m_Fade;
    CGsMenuButton m_Commands[kCommandCount];
    CGsMenuButton m_Selectors[6];
    CGsMenuButton m_Placements[6];
    BYTE m_RealDisabled[kCommandCount] = {};
    CGmCharaInfoPanel m_Plates[5];
    // Runs parallel to m_Plates, one item for each of the five plates.
    GsUIF::CItem* m_pPlateItems[5] = {};
    CGmFormationPanel m_Panel;
    CGmActComboLine m_Lines[5];
    SGmComboRecord m_Combos;
    BYTE m_HasMembers = 0;
    DWORD m_PendingPage = 0;
    DWORD m_PendingArgument = 0;
    CTaskInfo* m_pSystemFunction = nullptr;
    WORD m_CoverAlpha = 0;
    BYTE m_Activated = 0;
    CTaskInfo* m_pQuery = nullptr;
    DWORD m_QueryAnswer = 0;
    CTaskInfo* m_pFade = nullptr;
    // Slot 0 is a real entry, so "no pick" is -1 in these four fields. Test against -1 or for a
    // negative value, not for zero.
    INT32 m_OrderSource = -1;
    INT32 m_OrderHover = -1;
    INT32 m_PlacementSource = -1;
    INT32 m_PlacementHover = -1;
    CCursorAnimation m_PlacementCursor;
};
