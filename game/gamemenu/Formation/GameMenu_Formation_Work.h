// The formation edit page: the action order of a formation's members (a column of cards) and
// their places on the two-column, three-row grid, edited in a working copy that goes back into
// the party's current formation when the page leaves or opens the status or skill-set page.
#pragma once

#include "game/GameUtil.h"
#include "game/battlepart/TweenValue.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "game/gamemenu/Common/GameMenu_Page.h"
#include "game/gamemenu/status/SZSprite.h"

// Declares the task work behind the page: a state machine in which m_State picks a handler from
// kStates, with every handler sharing one signature that takes a DWORD. Input arrives through
// ItemProc and goes on by card or by position, each with its own hover and source index. The edits
// live in m_Work, apart from the party that m_pParty points to, so the two can differ while the
// page is open.
class CGameMenuResources;
namespace GsUIF {
struct SNotify;
}

class CTWork_GmFormation : public ITaskWork {
public:
    static constexpr DWORD kStateCount = 20;
    static constexpr DWORD kCards = 5;
    static constexpr DWORD kPositions = 6;
    // These numbers are indexes into kStates, so reordering that table means changing them too.
    enum : DWORD { StateRunning = 9, StateSkillSetIdle = 12, StateStatusIdle = 17 };
    // Cards and positions share one id range: five cards take 0 to 4, so positions start at 5 and
    // the sixth ends at 10, below the two child page ids. Raising kCards would make the ranges
    // overlap unless IdFirstPosition moves as well.
    enum : WORD { IdFirstCard = 0, IdFirstPosition = 5, ItemIdSkillSet = 14, ItemIdStatus = 15 };

    CTWork_GmFormation();
    ~CTWork_GmFormation() override;
    // A copy would hold the same raw task and item pointers as the original, leaving two objects
    // in charge of one set.
    CTWork_GmFormation(const CTWork_GmFormation&) = delete;
    CTWork_GmFormation& operator=(const CTWork_GmFormation&) = delete;

    HRESULT Initialize(CTaskInfo* task, DWORD openFlags, GsUIF::CControl* control,
                       GsUIF::CItem* parentItem, WORD itemId, CGameMenuResources* resources,
                       CStdPartyInfo* party);
    HRESULT Run(DWORD elapsedMs);
    HRESULT Draw();
    void Release();
    HRESULT Activate();
    // State 0 and every state from 5 up count as not busy.
    bool IsBusy() const { return m_State >= 1 && m_State <= 4; }
    void OnChildResult(const TaskChildResult* result);

    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user);

    DWORD GetState() const { return m_State; }
    // Points into this object, so it must not be kept after the work is gone.
    CFormation* GetWorkingCopy() { return &m_Work; }
    // The index is not checked and must be below kCards.
    const CGmCharaInfoPanel& GetCard(DWORD i) const { return m_Cards[i]; }
    // The formation slot behind a card, or -1 for an empty card.
    INT32 GetCardSlot(DWORD i) const { return m_CardSlots[i]; }
    INT32 GetCardSource() const { return m_CardSource; }
    INT32 GetPositionSource() const { return m_PositionSource; }
    CTaskInfo* GetSkillSetTask() const { return m_pSkillSetTask; }
    CTaskInfo* GetStatusTask() const { return m_pStatusTask; }
    const std::u16string& GetFooterText() const { return m_Footer; }
    GsUIF::CItem* GetItem() const { return m_pItem; }

private:
    using StateProc = HRESULT (CTWork_GmFormation::*)(DWORD);
    static const StateProc kStates[kStateCount];

    HRESULT RebuildPanels();
    void SetFooter(const WCHAR* text);
    void OnNotify(const GsUIF::SNotify* notify);
    void ClickCard(DWORD card);
    void ClickPosition(DWORD position);
    void HoverCard(DWORD card);
    void HoverPosition(DWORD position);
    HRESULT OpenChild(bool skillSet);

    HRESULT Empty(DWORD);
    HRESULT Appear(DWORD);
    HRESULT Appearing(DWORD);
    HRESULT Leave(DWORD);
    HRESULT Leaving(DWORD);
    HRESULT Ready(DWORD);
    HRESULT Running(DWORD);
    HRESULT OpenSkillSet(DWORD);
    HRESULT WaitChild(DWORD);
    HRESULT Return(DWORD);
    HRESULT Returning(DWORD);
    HRESULT OpenStatus(DWORD);
    HRESULT WriteBack(DWORD);

    CTaskInfo* m_pSkillSetTask = nullptr;
    CTaskInfo* m_pStatusTask = nullptr;
    CTaskInfo* m_pTask = nullptr;
    DWORD m_OpenFlags = 0;
    CGameMenuResources* m_pResources = nullptr;
    CStdPartyInfo* m_pParty = nullptr;
    DWORD m_State = 0;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pItem = nullptr;
    BYTE m_Pointer = 0;
    CSZTexture m_Page;
    WORD m_Alpha = 0;
    CTweenValue m_Fade;
    BYTE m_Activated = 0;
    DWORD m_CardFlags[kCards] = {};
    DWORD m_PositionFlags[kPositions] = {};
    CFormation m_Work;
    CGmCharaInfoPanel m_Cards[kCards];
    // All five values are written out because a shorter list would fill the rest with 0, which is
    // a real slot and not an empty card.
    INT32 m_CardSlots[kCards] = {-1, -1, -1, -1, -1};
    CGmFormationPanel m_Panel;
    CGmActComboLine m_Lines[kCards];
    SGmComboRecord m_Combos;
    // In these four indexes -1 stands for none, because 0 is a valid card and a valid position.
    INT32 m_HoverCard = -1;
    INT32 m_CardSource = -1;
    INT32 m_HoverPosition = -1;
    INT32 m_PositionSource = -1;
    DWORD m_ChildSlot = 0;
    std::u16string m_Footer;
    CCursorAnimation m_Glow;
    CCursorAnimation m_Pulse;
};
