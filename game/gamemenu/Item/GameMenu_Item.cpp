/*
 * Shows the items in stock as a scrolling grid of icons with counts, and the name and description
 * of the hovered one. StartItemPage creates the task; Initialize builds the item list, then the
 * images and widgets, and leaves the widgets disabled. Each step runs one state, from fade-in
 * through idle to fade-out, and Draw paints with the alpha those states set. Widget events arrive
 * through ItemProc and change the hovered slot, the first visible row and the texts, which Draw
 * picks up on the next frame. The list is built once and stays fixed while the page is open.
 */
#include "game/gamemenu/Item/GameMenu_Item.h"

#include <algorithm>
#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/ScrollBarForm.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kFadeMs = 300;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr UINT kLabelArea[2] = {128, 128};

// {dest x, dest y, source x, source y, width, height, advance}
constexpr SSpritePart kCountDigits[SZ_DIGIT_TABLE_PIECES] = {
    {0, 0, 380, 682, 11, 18, 10}, {0, 0, 392, 682, 11, 18, 10}, {0, 0, 404, 682, 11, 18, 10},
    {0, 0, 416, 682, 11, 18, 10}, {0, 0, 428, 682, 11, 18, 10}, {0, 0, 440, 682, 11, 18, 10},
    {0, 0, 452, 682, 11, 18, 10}, {0, 0, 464, 682, 11, 18, 10}, {0, 0, 476, 682, 11, 18, 10},
    {0, 0, 488, 682, 11, 18, 10},
};

CTaskWorkAlloc<CTWork_GmItem> s_ItemAlloc;

// Top left of a slot's cell before the page offset. Columns lie 84 apart and rows 85: slot 0 is at
// (11, 11), the first slot of the second row at (11, 96). Widgets and sprites add their own
// offsets to the same point, so they move together when it changes.
POINT GridPoint(DWORD k) {
    return POINT{11 + 84 * INT32(k % CTWork_GmItem::kColumns),
                 11 + 85 * INT32(k / CTWork_GmItem::kColumns)};
}

// Takes edges, not a size: (792, 0, 820, 424) is a piece 28 wide and 424 high.
RECT Source(INT32 left, INT32 top, INT32 right, INT32 bottom) {
    return RECT{left, top, right, bottom};
}

} // namespace

// Indexed by m_State. The code below writes 1 to 4 as bare numbers for Appear, Appearing, Leave
// and Leaving, so entries can't be reordered alone.
const CTWork_GmItem::StateProc CTWork_GmItem::kStates[kStateCount] = {
    &CTWork_GmItem::Nothing, &CTWork_GmItem::Appear,  &CTWork_GmItem::Appearing,
    &CTWork_GmItem::Leave,   &CTWork_GmItem::Leaving, &CTWork_GmItem::Idle,
};

CTWork_GmItem::~CTWork_GmItem() {
    Reset();
}

// Serves the destructor and a repeated Initialize alike. The widgets hold this object's address
// and pointers into m_SlotStates, so they have to go before it does.
void CTWork_GmItem::Reset() {
    if (m_pItem != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pItem);
    }
    m_pItem = nullptr;
    // Only cleared, not destroyed on its own: the bar was created under m_pItem.
    m_pScrollBar = nullptr;
    m_Name.Release();
    m_Description.Release();
    m_Page.Release();
    m_Sprite.Release();
    m_Items.clear();
    m_List.clear();
    m_RowCount = m_FirstRow = 0;
    m_Hovered = -1;
    m_State = 0;
}

HRESULT CTWork_GmItem::Initialize(CTaskInfo* task, DWORD flags, GsUIF::CControl* control,
                                  GsUIF::CItem* parentItem, WORD itemId,
                                  CGameMenuResources* resources, CStdPartyInfo* party) {
    if (task == nullptr || resources == nullptr || control == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Reset();
    m_pTask = task;
    m_Flags = flags;
    m_pResources = resources;
    m_pParty = party;
    m_pControl = control;
    task->SetMoveProc(GameMenuPageMoveProc<CTWork_GmItem>, nullptr);
    task->SetDrawProc(GameMenuPageDrawProc<CTWork_GmItem>, nullptr);
    task->SetMessageProc(nullptr);
    // Must run before CreateItems, which uses m_RowCount to decide whether a scroll bar is needed.
    // From here on hr is a chain: after the first failure the remaining steps are skipped, and one
    // exit logs the error.
    HRESULT hr = BuildList();
    for (CTextLabel* label : {&m_Name, &m_Description}) {
        if (SUCCEEDED(hr)) {
            hr = label->Create(&g_Graphics, 2, kLabelArea);
        }
        if (SUCCEEDED(hr)) {
            STextFormat* format = label->GetFormat();
            format->size = 18;
            format->style.effectFlags |= CHAR_EFFECT_SHADOW;
            format->style.shadowX = 1;
            format->style.shadowY = 2;
            format->style.shadowColor = 0xFF59229Fu;
            format->style.shadowAlpha = 128;
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_Page.Load(u"gd.arc", u"GameMenu_Item.kav", 0, u"image", resources);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Initialize(256);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateItems(itemId, parentItem);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // No input during the fade-in; Activate turns the widgets on later.
    m_pItem->Enable(false);
    m_State = 1;
    return S_OK;
}

HRESULT CTWork_GmItem::BuildList() {
    CItemStock* stock = GetItemStock();
    if (stock == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // Holds every item entry in the stock, including those with a count of 0; the count is tested
    // further down.
    std::vector<CItemData*> owned;
    for (DWORD c = 0; c < CItemStock::kCategoryCount; ++c) {
        CNameMap& map = stock->GetCategory(c);
        for (DWORD n = 0; n < map.GetCount(); ++n) {
            if (auto* item = static_cast<CItemData*>(map.GetAt(n))) {
                owned.push_back(item);
            }
        }
    }
    // Orders by item number across the categories. Items with equal numbers keep their category
    // order because the sort is stable.
    std::stable_sort(owned.begin(), owned.end(), [](const CItemData* a, const CItemData* b) {
        return a->GetDefinition().number < b->GetDefinition().number;
    });
    for (CItemData* item : owned) {
        // Items that have run out are left off the page.
        if (item->GetCount() > 0) {
            const SItemData& record = item->GetDefinition();
            m_Items.emplace(std::make_pair(std::u16string(record.identifier), record.number), item);
        }
    }
    // The grid follows the order in which m_Items iterates over its identifier and number keys,
    // not the order of the sorted vector.
    for (const auto& entry : m_Items) {
        m_List.push_back(entry.second);
    }
    // Rounds up, so a started row counts in full: kColumns items make one row, one more makes two,
    // and an empty list makes none.
    m_RowCount = static_cast<DWORD>((m_List.size() + kColumns - 1) / kColumns);
    return S_OK;
}

HRESULT CTWork_GmItem::CreateItems(WORD itemId, GsUIF::CItem* parentItem) {
    const auto self = reinterpret_cast<UINT_PTR>(this);
    HRESULT hr = GsUIF::CreatePlainItem(&m_pItem, m_pControl, parentItem, itemId, self, self,
                                        ItemProc, self, 0);
    // One widget for each visible slot, not for each item. Scrolling leaves the widgets in place
    // and changes only the item GetSlotItem finds for them.
    for (DWORD k = 0; k < kSlots && SUCCEEDED(hr); ++k) {
        const POINT at = GridPoint(k);
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(k);
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        desc.x = at.x + 4;
        desc.y = at.y + 49;
        desc.width = 72;
        desc.height = 72;
        // Up acts like left and down like right: both step to the neighbouring slot, not to
        // another row.
        desc.navUp = desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navDown = desc.navRight = GsUIF::NAV_NEXT;
        // The widget keeps the address of its state entry, so m_SlotStates must stay where it is
        // while the widgets exist.
        desc.user1 = reinterpret_cast<UINT_PTR>(&m_SlotStates[k]);
        GsUIF::CItem* item = nullptr;
        hr = m_pControl->CreateItem(&item, m_pItem, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (SUCCEEDED(hr)) {
            item->SetInputLevel(m_pControl->GetInputLevel(false));
        }
    }
    // Also the normal exit when all rows fit. m_pScrollBar then stays null, which Draw tests
    // before using it.
    if (FAILED(hr) || m_RowCount <= kRows) {
        return hr;
    }
    GsUIF::SItemDesc bar{};
    bar.id = kScrollBarId;
    bar.flags = GsUIF::ITEM_FOCUSABLE;
    bar.x = 765;
    bar.y = 54;
    bar.width = 28;
    bar.height = 420;
    bar.navUp = bar.navDown = bar.navLeft = bar.navRight = GsUIF::NAV_STAY;
    bar.user1 = reinterpret_cast<UINT_PTR>(&m_ScrollBarState);
    GsUIF::SScrollBarParam param{GsUIF::SCROLLBAR_VERTICAL | GsUIF::SCROLLBAR_PAGE_RANGE, 19, 0};
    hr = m_pControl->CreateItem(&m_pScrollBar, m_pItem, GsUIF::FORMCLASS_SCROLLBAR, &bar, &param);
    if (FAILED(hr)) {
        return hr;
    }
    m_pScrollBar->SetInputLevel(m_pControl->GetInputLevel(false));
    auto* form = reinterpret_cast<GsUIF::CScrollBarForm*>(m_pScrollBar->GetUserData());
    // The range counts rows, not items, because the position the bar reports goes straight into
    // m_FirstRow.
    m_Range[0] = 0;
    m_Range[1] = static_cast<INT32>(m_RowCount);
    m_Range[2] = 1;
    m_Range[3] = static_cast<INT32>(kRows);
    if (!GsUIF::SetScrollBarRange(form, m_Range)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    GsUIF::SetScrollBarValue(form, m_Range, 0);
    // The three parts fill the bar's height of 420 without gaps: 0 to 19, 19 to 401 and 401 to
    // 420. A change to bar.height has to be carried into them.
    form->SetPartRect(GsUIF::SCROLLBAR_PART_DECREMENT, RECT{0, 0, 28, 19});
    form->SetPartRect(GsUIF::SCROLLBAR_PART_TRACK, RECT{0, 19, 28, 401});
    form->SetPartRect(GsUIF::SCROLLBAR_PART_INCREMENT, RECT{0, 401, 28, 420});
    // Comes after the part rectangles are set, so that the hit areas are worked out from the new
    // ones.
    form->UpdateHitRects();
    return S_OK;
}

// Turns a visible slot into a list entry: with m_FirstRow at 2, slot 3 is entry 2 * kColumns + 3.
// Gives null for a slot out of range and for the blank slots after the last item, so callers must
// test the result.
CItemData* CTWork_GmItem::GetSlotItem(DWORD k) const {
    const size_t at = size_t(m_FirstRow) * kColumns + k;
    return k < kSlots && at < m_List.size() ? m_List[at] : nullptr;
}

// Enables the widgets only if the page is already idle. A call during the fade-in just sets
// m_Activated and leaves them disabled, so the caller has to wait for the fade to end.
HRESULT CTWork_GmItem::Activate() {
    m_Activated = 1;
    if (m_State == StateIdle && m_pItem != nullptr) {
        m_pItem->Enable(true);
        // If the right mouse button closed something here before, the pointer may already rest on
        // a slot, so a hit test is asked for without waiting for movement.
        if (m_Pointer != 0) {
            m_pControl->RequestHitTest();
        }
    }
    return S_OK;
}

// ---- states

HRESULT CTWork_GmItem::Appear(DWORD) {
    // Showing the task now causes no flash, since Draw returns at once while alpha is 0.
    m_pTask->Show();
    m_Alpha = 0;
    m_Fade.StartMs(kFadeMs, 0, 255, 0);
    m_State = 2;
    return S_OK;
}

HRESULT CTWork_GmItem::Appearing(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        // Sets the end value outright, so the page is fully opaque whatever the last fade value
        // was.
        m_Alpha = 255;
        m_State = StateIdle;
    }
    return S_OK;
}

HRESULT CTWork_GmItem::Leave(DWORD) {
    // The result goes out before the fade starts, so it is reported while the page is still
    // visible and its task still running.
    SendGameMenuPageResult(m_pTask, 0, 0, 0);
    m_Fade.StartMs(kFadeMs, 255, 0, 0);
    m_State = 4;
    return S_OK;
}

HRESULT CTWork_GmItem::Leaving(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Alpha = 0;
        // Seen once the page has closed, so the marks stay while it is open.
        for (CItemData* item : m_List) {
            // Sets one bit and keeps the rest of the value. This covers the whole list, including
            // rows that were never scrolled into view.
            item->SetValue(item->GetValue() | kSeenFlag);
        }
        m_State = 0;
        m_pTask->Stop();
    }
    return S_OK;
}

HRESULT CTWork_GmItem::Idle(DWORD) {
    // While the quit question is up, its clicks and keys must not close this page as well.
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    const UINT64 pressed = g_Input.GetPressedActions();
    if ((pressed & (kActionRightClick | kActionCancel)) != 0) {
        // Remembers how the page was closed: 1 if a right click was among the pressed actions, 0
        // for the cancel action alone. The shared resources are told the same.
        m_Pointer = (pressed & kActionRightClick) != 0 ? 1 : 0;
        m_pResources->SetPointerInput(m_Pointer != 0);
        // Disabled before leaving, so that no slot reacts during the fade-out. State 3 takes
        // effect on the next step.
        m_pItem->Enable(false);
        PlayStaticSe(4);
        m_State = 3;
    }
    return S_OK;
}

HRESULT CTWork_GmItem::Run(DWORD elapsedMs) {
    HRESULT hr = S_OK;
    if (m_State < kStateCount) {
        const StateProc proc = kStates[m_State];
        hr = (this->*proc)(elapsedMs);
    }
    // Advanced after the handler: a handler sees the value left by the previous step, and a fade
    // it starts already uses up this step's time.
    m_Fade.AdvanceMs(elapsedMs);
    return hr;
}

// ---- notifications

void CTWork_GmItem::SetLabels(const CItemData* item) {
    // Null empties both texts, and Draw skips empty ones.
    if (item == nullptr) {
        m_NameText.clear();
        m_DescriptionText.clear();
        return;
    }
    m_NameText = item->GetDefinition().name;
    m_DescriptionText = item->GetDefinition().description;
}

void CTWork_GmItem::OnNotify(const GsUIF::SNotify* notify) {
    const WORD id = notify->item->GetId();
    // Handled ahead of the slot check, so the bar's id never reaches the slot arrays.
    if (id == kScrollBarId) {
        switch (notify->code) {
            case GsUIF::NOTIFY_PART_ENTER:
                m_ScrollBarState = 1;
                // Entering any part lights the bar, but only parts 0 and 1 play the sound.
                if (notify->value == 0 || notify->value == 1) {
                    PlayStaticSe(0);
                }
                break;
            case GsUIF::NOTIFY_PART_PRESS:
                m_ScrollBarState = 2;
                break;
            case GsUIF::NOTIFY_PART_PRESS_LEFT:
            case GsUIF::NOTIFY_PART_LEAVE:
                m_ScrollBarState = 0;
                break;
            case GsUIF::NOTIFY_POSITION:
                m_FirstRow = static_cast<DWORD>(notify->value);
                break;
            default:
                break;
        }
        return;
    }
    // The id indexes m_SlotStates below, so anything outside the grid has to stop here.
    if (id >= kSlots) {
        return;
    }
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            m_SlotStates[id] = 1;
            m_Hovered = id;
            PlayStaticSe(0);
            // An empty slot still gets the sound and the hover frame, but no text is set for it.
            if (const CItemData* item = GetSlotItem(id)) {
                SetLabels(item);
            }
            break;
        case GsUIF::NOTIFY_PRESS:
            m_SlotStates[id] = 2;
            break;
        // Leaving a pressed slot counts as losing the focus: the hover frame and both texts go.
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            m_SlotStates[id] = 0;
            m_Hovered = -1;
            SetLabels(nullptr);
            break;
        default:
            break;
    }
}

DWORD CTWork_GmItem::ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user) {
    // Messages other than notifications keep the library's default handling.
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr || user == 0) {
        return GsUIF::DefaultItemProc(item, message, parameter, user);
    }
    auto* work = reinterpret_cast<CTWork_GmItem*>(user);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    // Only direct children of the page's own item, the slots and the scroll bar, are handled.
    // Notifications from elsewhere are dropped.
    if (notify->item != nullptr && notify->item->GetParent() == work->m_pItem) {
        work->OnNotify(notify);
    }
    return 0;
}

// ---- drawing

HRESULT CTWork_GmItem::Draw() {
    if (m_pResources == nullptr || m_Alpha == 0) {
        return S_OK;
    }
    const WORD alpha = m_Alpha;
    HRESULT hr = m_Sprite.SetTexture(m_Page.GetVideo());
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.SetBlendMode(0);
    }
    // Adds a piece at its natural size with the page's alpha. It shares hr, so after one failure
    // the later calls do nothing and the error reaches the end of Draw.
    auto add = [&](INT32 x, INT32 y, RECT source) {
        if (SUCCEEDED(hr)) {
            hr = m_Sprite.AddSprite(x, y, &source, 0, 0, 1, 1, 0, kWhite, alpha);
        }
    };
    add(4, 49, Source(0, 0, 792, 432));
    if (m_RowCount > kRows && m_pScrollBar != nullptr) {
        add(765, 54, Source(792, 0, 820, 424));
        auto* form = reinterpret_cast<GsUIF::CScrollBarForm*>(m_pScrollBar->GetUserData());
        // The thumb offset counts from below the upper 19 pixel part: with the bar at y 54 and
        // offset 0, the thumb is drawn at 73.
        add(762, m_pScrollBar->GetAbsY() + form->GetThumbOffset() + 19, Source(817, 0, 845, 56));
    }
    if (m_Hovered >= 0) {
        const POINT at = GridPoint(DWORD(m_Hovered));
        // Added before the icons. The frame is 92 pixels square around a 72 pixel icon and reaches
        // 14 pixels past it at the left and top, 6 at the right and bottom.
        add(at.x - 10, at.y + 35, Source(360, 552, 452, 644));
    }
    for (DWORD k = 0; k < kSlots && SUCCEEDED(hr); ++k) {
        const CItemData* item = GetSlotItem(k);
        if (item == nullptr) {
            continue;
        }
        const POINT at = GridPoint(k);
        // A negative icon number would point outside the sheet, so it falls back to icon 0.
        const INT32 icon = std::max(item->GetDefinition().value3, 0);
        // Icons lie five to a row, 72 pixels square, from y 552 down: icon 7 is column 2 of row 1,
        // so its source runs from (144, 624) to (216, 696).
        add(at.x + 4, at.y + 49,
            Source(72 * (icon % 5), 552 + 72 * (icon / 5), 72 * (icon % 5) + 72,
                   552 + 72 * (icon / 5) + 72));
        add(at.x + 37, at.y + 99, Source(360, 680, 376, 700));
        if (SUCCEEDED(hr)) {
            hr = CGsSprite::AddNumber(&m_Sprite, at.x + 69, at.y + 99, kWhite, alpha, kCountDigits,
                                      1, item->GetCount(), 0);
        }
        // The flag is set only when the page closes, so a new item keeps its mark for the whole
        // first visit.
        if ((item->GetValue() & kSeenFlag) == 0) {
            add(at.x - 4, at.y + 42, Source(360, 644, 416, 680));
        }
    }
    add(6, 476, Source(0, 432, 792, 552));
    if (SUCCEEDED(hr)) {
        // The collected sprites are drawn here, ahead of the labels, so that the texts lie on top
        // of the panel.
        hr = m_Sprite.Draw(&g_Graphics, nullptr);
    }
    if (SUCCEEDED(hr) && !m_NameText.empty()) {
        hr = m_Name.Draw(66, 491, m_NameText.c_str(), alpha, kWhite);
    }
    if (SUCCEEDED(hr) && !m_DescriptionText.empty()) {
        hr = m_Description.Draw(40, 531, m_DescriptionText.c_str(), alpha, kWhite);
    }
    // The help image comes last and so covers the page.
    if (SUCCEEDED(hr)) {
        hr = m_pResources->GetHelpImage()->Draw();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// ---- task

HRESULT StartItemPage(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio, DWORD flags,
                      GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                      CGameMenuResources* resources, CStdPartyInfo* party) {
    if (resources == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    if (task == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    auto* work = static_cast<CTWork_GmItem*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_ItemAlloc, &typeid(CTWork_GmItem)));
    if (work == nullptr) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    HRESULT hr = work->Initialize(task, flags, control, parentItem, itemId, resources, party);
    // The task is added only once it is fully initialized. A refused add joins the same failure
    // path, which deletes the task.
    if (SUCCEEDED(hr) && !AddTask(parent, task, 1)) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

HRESULT StartItemPageFromMenu(const SGameMenuPageArgs& args) {
    return StartItemPage(args.slot, args.parent, args.mvPrio, args.drPrio, args.flags, args.control,
                         args.parentItem, args.itemId, args.resources, args.party);
}

bool IsItemPageBusy(CTaskInfo* task) {
    CTWork_GmItem* work = nullptr;
    // No task, or one whose work can't be fetched, counts as not busy, so a caller waiting on a
    // page that is gone doesn't wait forever.
    if (task == nullptr || FAILED(GetTaskWork(task, &work))) {
        return false;
    }
    return work->IsOpening();
}

HRESULT ActivateItemPage(CTaskInfo* task) {
    CTWork_GmItem* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    return FAILED(hr) ? hr : work->Activate();
}
