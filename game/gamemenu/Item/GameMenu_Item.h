// The item page: every owned item as an icon with its count in a nine-column grid, scrolled by
// rows; the hovered item's name and description below. Items not seen here before carry a
// "new" mark until the page closes.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/battlepart/TextLabel.h"
#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/Common/GameMenu_Page.h"
#include "game/gamemenu/status/SZSprite.h"

class CGameMenuResources;
class CItemData;
class CStdPartyInfo;
namespace GsUIF {
struct SNotify;
}

class CTWork_GmItem : public IGameMenuPage {
public:
    static constexpr DWORD kStateCount = 6;
    static constexpr DWORD kColumns = 9;
    static constexpr DWORD kRows = 5;
    static constexpr DWORD kSlots = kColumns * kRows;
    static constexpr WORD kScrollBarId = 45;
    static constexpr INT32 kSeenFlag = 0x1;
    enum : DWORD { StateIdle = 5 };

    CTWork_GmItem() = default;
    ~CTWork_GmItem() override;
    CTWork_GmItem(const CTWork_GmItem&) = delete;
    CTWork_GmItem& operator=(const CTWork_GmItem&) = delete;

    HRESULT Initialize(CTaskInfo* task, DWORD flags, GsUIF::CControl* control,
                       GsUIF::CItem* parentItem, WORD itemId, CGameMenuResources* resources,
                       CStdPartyInfo* party);
    HRESULT Run(DWORD elapsedMs);
    HRESULT Draw();
    void Reset();

    bool IsOpening() const override { return m_State != 0 && m_State != StateIdle; }
    HRESULT Activate() override;

    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user);

    DWORD GetState() const { return m_State; }
    DWORD GetRowCount() const { return m_RowCount; }
    DWORD GetFirstRow() const { return m_FirstRow; }
    INT32 GetHovered() const { return m_Hovered; }
    GsUIF::CItem* GetScrollBar() const { return m_pScrollBar; }
    GsUIF::CItem* GetItem() const { return m_pItem; }
    // The listed items in their order.
    const std::vector<CItemData*>& GetList() const { return m_List; }
    // The item slot k shows now, or null.
    CItemData* GetSlotItem(DWORD k) const;
    const WCHAR* GetNameText() const { return m_NameText.c_str(); }

private:
    using StateProc = HRESULT (CTWork_GmItem::*)(DWORD elapsedMs);
    static const StateProc kStates[kStateCount];

    HRESULT Nothing(DWORD) { return S_OK; }
    HRESULT Appear(DWORD);
    HRESULT Appearing(DWORD);
    HRESULT Leave(DWORD);
    HRESULT Leaving(DWORD);
    HRESULT Idle(DWORD);

    HRESULT BuildList();
    HRESULT CreateItems(WORD itemId, GsUIF::CItem* parentItem);
    void OnNotify(const GsUIF::SNotify* notify);
    void SetLabels(const CItemData* item);

    CTaskInfo* m_pTask = nullptr;
    DWORD m_Flags = 0;
    CGameMenuResources* m_pResources = nullptr;
    CStdPartyInfo* m_pParty = nullptr;
    DWORD m_State = 0;
    CTextLabel m_Name;
    CTextLabel m_Description;
    std::u16string m_NameText;
    std::u16string m_DescriptionText;
    CSZTexture m_Page;
    // Keyed by sort text and item id, so items sharing a sort text are all listed.
    std::map<std::pair<std::u16string, INT32>, CItemData*> m_Items;
    std::vector<CItemData*> m_List;
    DWORD m_RowCount = 0;
    DWORD m_FirstRow = 0;
    INT32 m_Hovered = -1;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pItem = nullptr;
    DWORD m_SlotStates[kSlots] = {};
    GsUIF::CItem* m_pScrollBar = nullptr;
    DWORD m_ScrollBarState = 0;
    INT32 m_Range[4] = {};
    BYTE m_Pointer = 0;
    BYTE m_Activated = 0;
    WORD m_Alpha = 0;
    CTweenValue m_Fade;
    CGsSprite m_Sprite;
};

HRESULT StartItemPage(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio, DWORD flags,
                      GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                      CGameMenuResources* resources, CStdPartyInfo* party);
// The frame's start call.
HRESULT StartItemPageFromMenu(const SGameMenuPageArgs& args);
bool IsItemPageBusy(CTaskInfo* task);
HRESULT ActivateItemPage(CTaskInfo* task);
