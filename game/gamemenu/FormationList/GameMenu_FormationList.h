// The formation list page: the party's six formations side by side, the hovered one's members
// with their skills on the right; choosing one opens the formation edit page for it.
#pragma once

#include "game/GameUtil.h"
#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "game/gamemenu/Common/GameMenu_Page.h"
#include "game/gamemenu/status/SZSprite.h"

class CCharData;
class CSkillData;
class CStdPartyInfo;
namespace GsUIF {
struct SNotify;
}

HRESULT StartFormationListPage(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                               DWORD openFlags, GsUIF::CControl* control, GsUIF::CItem* menuItem,
                               WORD itemId, CGameMenuResources* resources, CStdPartyInfo* party);
// The frame's start call.
HRESULT StartFormationListPageFromMenu(const SGameMenuPageArgs& args);
bool IsFormationListPageBusy(CTaskInfo* task);
HRESULT ActivateFormationListPage(CTaskInfo* task);

// Work object of the page's task: widget events and the edit page's result come in from outside,
// while m_State tracks how far the page has got. Copying is barred because a copy would share the
// raw task, control and item pointers with the original.
class CTWork_GmFormationList : public IGameMenuPage {
public:
    static constexpr DWORD kStateCount = 11;
    static constexpr DWORD kFormations = 6;
    static constexpr DWORD kMembers = 5;
    // These values index kStates, so moving an entry in that table means changing the number here
    // as well.
    enum : DWORD { StateEdit = 5, StateEditing = 6, StateIdle = 7 };
    enum : WORD { ItemIdEdit = 6 };

    // Plain pointers with no destructor behind them: clearing or overwriting a record leaves the
    // character and the skill alive. Position starts at -1, which can't be mistaken for slot 0.
    struct SMemberRecord {
        CCharData* character = nullptr;
        const CSkillData* attack = nullptr;
        INT32 position = -1;
    };
    struct SButton {
        DWORD index = 0;
        GsUIF::CItem* item = nullptr;
        DWORD state = 0;
    };

    CTWork_GmFormationList() = default;
    ~CTWork_GmFormationList() override;
    CTWork_GmFormationList(const CTWork_GmFormationList&) = delete;
    CTWork_GmFormationList& operator=(const CTWork_GmFormationList&) = delete;

    HRESULT Initialize(CTaskInfo* task, DWORD openFlags, GsUIF::CControl* control,
                       GsUIF::CItem* menuItem, WORD itemId, CGameMenuResources* resources,
                       CStdPartyInfo* party);
    HRESULT Run(DWORD elapsedMs);
    HRESULT Draw();
    void Release();
    // True in every state but 0 and 7, so the states on the way out and the two edit states (5 and
    // 6) count as opening just as the fade-in does.
    bool IsOpening() const override { return m_State != 0 && m_State != StateIdle; }
    HRESULT Activate() override;
    void OnChildResult(const TaskChildResult* result);

    // Static, because the widget library takes a plain callback; the page has to be reached
    // through the arguments instead of this.
    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user);

    DWORD GetState() const { return m_State; }
    INT32 GetHovered() const { return m_Hovered; }
    // The hovered formation's detail rows (its first five members in slot order).
    DWORD GetDetailCount() const { return m_DetailCount; }
    // The row isn't checked. It must stay below kMembers, and GetDetailCount() tells how many rows
    // are filled.
    CCharData* GetDetailMember(DWORD row) const { return m_Detail[row].character; }
    const CSZText& GetSkillLabel(DWORD row, DWORD kind) const { return m_SkillLabels[row][kind]; }
    DWORD GetPanelMemberCount(DWORD formation) const;
    // Neither index is checked: formation must be below 6 and k below 5.
    const CGmActComboLine& GetPanelLine(DWORD formation, DWORD k) const {
        return m_PanelLines[formation][k];
    }
    CTaskInfo* GetEditTask() const { return m_pEditTask; }
    DWORD GetOpeningFormation() const { return m_OpeningFormation; }
    GsUIF::CItem* GetItem() const { return m_pItem; }

private:
    using StateProc = HRESULT (CTWork_GmFormationList::*)(DWORD);
    // One entry for each value of m_State. Raising kStateCount without adding a handler leaves a
    // null member pointer at the end of the table.
    static const StateProc kStates[kStateCount];

    HRESULT BuildPanels();
    HRESULT BuildPanel(DWORD i);
    void Hover(DWORD i);
    void ClearHover();
    void Click(DWORD i);
    void OnNotify(const GsUIF::SNotify* notify);
    POINT PanelPoint(DWORD i) const;
    HRESULT DrawPiece(INT32 x, INT32 y, INT32 sx, INT32 sy, INT32 w, INT32 h, WORD alpha,
                      DWORD blend = 0);

    // The handlers share the StateProc signature so that they fit in one table; one with no use
    // for the elapsed time still has to take it.
    HRESULT Empty(DWORD);
    HRESULT Appear(DWORD);
    HRESULT Appearing(DWORD);
    HRESULT Leave(DWORD);
    HRESULT Leaving(DWORD);
    HRESULT WaitEdit(DWORD);
    HRESULT Idle(DWORD);
    HRESULT ShowHelp(DWORD);
    HRESULT HelpShown(DWORD);
    HRESULT HelpClosed(DWORD);

    CTaskInfo* m_pTask = nullptr;
    DWORD m_OpenFlags = 0;
    CGameMenuResources* m_pResources = nullptr;
    CStdPartyInfo* m_pParty = nullptr;
    CTaskInfo* m_pEditTask = nullptr;
    DWORD m_State = 0;
    // Signed, so that the starting value -1 lies outside the formations 0 to 5. Test for it before
    // using it as an index.
    INT32 m_Hovered = -1;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pItem = nullptr;
    SButton m_Buttons[kFormations];
    CSZText m_Names[kFormations];
    CSZText m_SkillLabels[kMembers][3];
    // Six formations of five members, 30 records, indexed in the same way as m_PanelLines.
    SMemberRecord m_Panels[kFormations][kMembers];
    SGmComboRecord m_PanelCombos[kFormations];
    CGmActComboLine m_PanelLines[kFormations][kMembers];
    SMemberRecord m_Detail[kMembers];
    DWORD m_DetailCount = 0;
    CGmActComboLine m_DetailLines[kMembers];
    INT32 m_SkillFlags[kMembers] = {};
    CSZTexture m_Page;
    CSZDigit m_Digits;
    CCursorAnimation m_Cursor;
    WORD m_Alpha = 0;
    CTweenValue m_Fade;
    BYTE m_Pointer = 0;
    BYTE m_Activated = 0;
    DWORD m_OpeningFormation = 0;
};
