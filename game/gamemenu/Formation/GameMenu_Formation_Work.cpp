/*
 * Edits the action order and the positions of the current formation on a private copy, m_Work,
 * which reaches the party when a child page opens or the page is left. Run calls one handler per
 * frame from kStates; the usual path is 1, 2, 8, 9, then 19, 3, 4 and 0. A second click on the
 * same card or position leads through 15 or 10 to a child page, whose result brings the page back
 * over 13 and 14 to 8. Item notifications count only in the running state, and after each change
 * of m_Work the cards, panel and combo lines are rebuilt from it.
 */
#include "game/gamemenu/Formation/GameMenu_Formation_Work.h"

#include <algorithm>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "game/gamemenu/status/Status.h"
#include "game/gamemenu/unitset/GameMenu_UnitSet.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kFadeMs = 300;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;
constexpr INT32 kCardX = 22;
constexpr INT32 kCardY = 82;
constexpr INT32 kCardStep = 90;
constexpr POINT kPanelAt = {439, 115};
// The first three entries are the left column and the last three the right one, 105 apart in y,
// which equals the height of the position buttons.
constexpr POINT kPositionAt[6] = {{460, 176}, {460, 281}, {460, 386},
                                  {600, 176}, {600, 281}, {600, 386}};
constexpr RECT kGlow = {324, 168, 466, 275};
constexpr RECT kCardMarker = {559, 253, 650, 280};
constexpr RECT kSkillSetMarker = {467, 253, 558, 280};

const WCHAR kOpeningFooter[] = u"新しい行動順番を設定してください。";
const WCHAR kDefaultFooter[] = u"左のリストで行動順番。右のリストで配置を変更してください。";
const WCHAR kEmptyCard[] = u"この行動順番にキャラクターはいません。";
const WCHAR kPickCard[] = u"クリックすると行動順番の入れ替え元を選択します。";
const WCHAR kSwapCards[] = u"クリックすると行動順番を入れ替えます。";
const WCHAR kShowStatus[] = u"クリックするとキャラクターのステータスを表示します。";
const WCHAR kPickPosition[] = u"クリックすると配置の入れ替え元を選択します。";
const WCHAR kSkillSet[] = u"クリックするとスキルセットを行います。";
const WCHAR kSwapPositions[] = u"クリックすると配置を入れ替えます。";

HRESULT Logged(HRESULT hr) {
    return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
}

} // namespace

// Indexed by m_State, and the code below sets many states as plain numbers, so an entry can't move
// without changing those too. The Empty entries do nothing per frame; the page rests there until
// something else sets the state.
const CTWork_GmFormation::StateProc CTWork_GmFormation::kStates[kStateCount] = {
    &CTWork_GmFormation::Empty,        // 0
    &CTWork_GmFormation::Appear,       // 1
    &CTWork_GmFormation::Appearing,    // 2
    &CTWork_GmFormation::Leave,        // 3
    &CTWork_GmFormation::Leaving,      // 4
    &CTWork_GmFormation::Empty,        // 5
    &CTWork_GmFormation::Empty,        // 6
    &CTWork_GmFormation::Empty,        // 7
    &CTWork_GmFormation::Ready,        // 8
    &CTWork_GmFormation::Running,      // 9
    &CTWork_GmFormation::OpenSkillSet, // 10
    &CTWork_GmFormation::WaitChild,    // 11
    &CTWork_GmFormation::Empty,        // 12
    &CTWork_GmFormation::Return,       // 13
    &CTWork_GmFormation::Returning,    // 14
    &CTWork_GmFormation::OpenStatus,   // 15
    &CTWork_GmFormation::WaitChild,    // 16
    &CTWork_GmFormation::Empty,        // 17
    &CTWork_GmFormation::Empty,        // 18
    &CTWork_GmFormation::WriteBack,    // 19
};

// Both animations stay stopped until a focus, press or click on the page sets another mode.
CTWork_GmFormation::CTWork_GmFormation() {
    m_Glow.SetMode(CCursorAnimation::ModeStopped);
    m_Pulse.SetMode(CCursorAnimation::ModeStopped);
}

CTWork_GmFormation::~CTWork_GmFormation() {
    Release();
}

// The panel draws from the picture held by m_Page, so the page goes last. The item carries this
// object as its user value and has to be destroyed while the object still exists. Pointers are
// cleared, so the destructor can run this again after an explicit call.
void CTWork_GmFormation::Release() {
    for (CGmCharaInfoPanel& card : m_Cards) {
        card.Release();
    }
    m_Panel.Release();
    if (m_pItem != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pItem);
    }
    m_pItem = nullptr;
    m_Page.Release();
}

// Remembers the text and hands it to the shared footer. A failure is logged but not returned,
// because a missing hint shouldn't stop the page.
void CTWork_GmFormation::SetFooter(const WCHAR* text) {
    m_Footer = text;
    if (m_pResources != nullptr && FAILED(m_pResources->SetFooterText(text))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
}

// Builds in order of need: the copy of the formation first, then the page picture, the panel that
// uses it, the cards, and last the items. Each step runs only if the ones before succeeded. The
// page ends up in state 1 with its item disabled, so it fades in first and takes input after
// Activate.
HRESULT CTWork_GmFormation::Initialize(CTaskInfo* task, DWORD openFlags, GsUIF::CControl* control,
                                       GsUIF::CItem* parentItem, WORD itemId,
                                       CGameMenuResources* resources, CStdPartyInfo* party) {
    if (task == nullptr || control == nullptr || resources == nullptr || party == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_pTask = task;
    m_OpenFlags = openFlags;
    m_pResources = resources;
    m_pParty = party;
    m_pControl = control;
    m_Work.Reset();
    // Swaps work on this copy, so the party's own formation stays as it was until a child page
    // opens or WriteBack runs.
    HRESULT hr = m_Work.CopyFrom(party->GetFormation(party->GetCurrentFormationIndex()));
    if (SUCCEEDED(hr)) {
        hr = m_Page.Load(u"gd.arc", u"GameMenu_TopMenu.kav", 0, u"Image[0]", resources);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Panel.Load(m_Page.GetVideo());
    }
    if (SUCCEEDED(hr)) {
        hr = RebuildPanels();
    }
    const auto self = reinterpret_cast<UINT_PTR>(this);
    if (SUCCEEDED(hr)) {
        hr = GsUIF::CreatePlainItem(&m_pItem, control, parentItem, itemId, self, self, ItemProc,
                                    self, GsUIF::ITEM_OWN_STATE);
    }
    SIZE card = {};
    if (SUCCEEDED(hr)) {
        hr = GetInfoPanelSize(&card);
    }
    // Ids below kCards are the cards and the following ones the positions; OnNotify splits them
    // the same way. Card 2, for example, lies at y = 82 + 90 * 2 = 262.
    for (WORD id = 0; id < kCards + kPositions && SUCCEEDED(hr); ++id) {
        GsUIF::SItemDesc desc{};
        desc.id = id;
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        if (id < kCards) {
            desc.x = kCardX;
            desc.y = kCardY + kCardStep * id;
            desc.width = card.cx;
            desc.height = card.cy;
            desc.user1 = reinterpret_cast<UINT_PTR>(&m_CardFlags[id]);
        } else {
            desc.x = kPositionAt[id - kCards].x;
            desc.y = kPositionAt[id - kCards].y;
            desc.width = 140;
            desc.height = 105;
            desc.user1 = reinterpret_cast<UINT_PTR>(&m_PositionFlags[id - kCards]);
        }
        desc.navUp = GsUIF::NAV_PREVIOUS;
        desc.navDown = GsUIF::NAV_NEXT;
        // Left jumps to the last position and right to the first one, from cards and positions
        // alike.
        desc.navLeft = IdFirstPosition + kPositions - 1;
        desc.navRight = IdFirstPosition;
        GsUIF::CItem* item = nullptr;
        hr = control->CreateItem(&item, m_pItem, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (SUCCEEDED(hr)) {
            item->SetInputLevel(control->GetInputLevel(false));
        }
    }
    if (FAILED(hr)) {
        return Logged(hr);
    }
    // Stays disabled until Activate, which the opener calls.
    m_pItem->Enable(false);
    SetFooter(kOpeningFooter);
    m_State = 1;
    return S_OK;
}

// Derives everything shown from m_Work and has to run after each change to it. The cards are
// emptied first, so that one whose member is gone doesn't keep the old character or slot.
HRESULT CTWork_GmFormation::RebuildPanels() {
    // The cards draw from the menu's common picture, as the top page's plates do; the page's own
    // picture holds the formation panel in the places of the cards' pieces.
    CVTexture* common = m_pResources->GetCommonTexture(0);
    for (DWORD i = 0; i < kCards; ++i) {
        HRESULT hr = m_Cards[i].Setup(nullptr, 0, common, CGmCharaInfoPanel::ModeFull);
        if (FAILED(hr)) {
            return Logged(hr);
        }
        m_CardSlots[i] = -1;
        m_Combos.members[i] = nullptr;
    }
    // The cards take the members in slot order without gaps; each remembers its real slot.
    DWORD next = 0;
    // With members in slots 0, 2 and 3, cards 0, 1 and 2 are filled with the order numbers 1, 2
    // and 3, and m_CardSlots begins 0, 2, 3. The remaining cards keep -1, which the input code
    // reads as empty.
    for (DWORD slot = 0; slot < CFormation::kSlotCount && next < kCards; ++slot) {
        const CFormation::SSlot* s = m_Work.GetSlot(slot);
        if (s == nullptr || s->member == nullptr) {
            continue;
        }
        HRESULT hr = m_Cards[next].Setup(s->member, next + 1, common, CGmCharaInfoPanel::ModeFull);
        if (FAILED(hr)) {
            return Logged(hr);
        }
        m_CardSlots[next] = static_cast<INT32>(slot);
        m_Combos.members[next] = s->member;
        ++next;
    }
    const DWORD index = m_pParty->GetCurrentFormationIndex();
    const WCHAR* name = m_Work.GetName();
    HRESULT hr = m_Panel.Setup(&m_Work, index, name != nullptr ? name : u"");
    if (SUCCEEDED(hr)) {
        // The combos are computed from the members in card order, so this has to follow the
        // packing loop, and the lines below need the flags it fills in.
        hr = CGmFormationPanel::ComputeCombos(&m_Combos);
    }
    POINT points[kCards];
    for (DWORD k = 0; k < kCards; ++k) {
        // One point per card, spaced like the cards: y is 125 for the first, 215 for the second
        // and 305 for the third.
        points[k] = POINT{371, 125 + kCardStep * INT32(k)};
    }
    if (SUCCEEDED(hr)) {
        hr = SetupGmComboLines(m_Lines, m_Combos.flags, points, m_Page.GetVideo(), 0, 22);
    }
    return FAILED(hr) ? Logged(hr) : S_OK;
}

// May come before the fade-in has ended; the flag makes Appearing repeat it then. The hit test is
// requested only if the last input came from the pointer, so that keyboard focus isn't disturbed.
HRESULT CTWork_GmFormation::Activate() {
    m_Activated = 1;
    if (m_pItem != nullptr) {
        m_pItem->Enable(true);
        if (m_Pointer != 0) {
            m_pControl->RequestHitTest();
        }
    }
    return S_OK;
}

// ---- input

void CTWork_GmFormation::HoverCard(DWORD card) {
    m_HoverCard = static_cast<INT32>(card);
    // The order of the tests matters: an empty card gets its own text even while another card is
    // picked, since ClickCard refuses it as a swap target.
    if (m_CardSlots[card] < 0) {
        SetFooter(kEmptyCard);
    } else if (m_CardSource < 0) {
        SetFooter(kPickCard);
    } else if (m_CardSource != INT32(card)) {
        SetFooter(kSwapCards);
    } else {
        SetFooter(kShowStatus);
    }
}

void CTWork_GmFormation::HoverPosition(DWORD position) {
    m_HoverPosition = static_cast<INT32>(position);
    if (m_PositionSource < 0) {
        SetFooter(kPickPosition);
    } else if (m_PositionSource == INT32(position) && m_Panel.IsPositionOccupied(INT32(position))) {
        SetFooter(kSkillSet);
    } else {
        SetFooter(kSwapPositions);
    }
}

// The first click picks a card, a second on another card swaps the two, and a second on the same
// card opens the status page. A picked position is dropped in any case, so a card and a position
// aren't picked at the same time.
void CTWork_GmFormation::ClickCard(DWORD card) {
    m_PositionSource = -1;
    // An empty card has no slot behind it. A card picked earlier stays picked.
    if (m_CardSlots[card] < 0) {
        return;
    }
    PlayStaticSe(1);
    if (m_CardSource < 0) {
        m_CardSource = static_cast<INT32>(card);
        m_Cards[card].SetBlink(true);
        SetFooter(kShowStatus);
        return;
    }
    const DWORD source = static_cast<DWORD>(m_CardSource);
    m_Cards[source].SetBlink(false);
    m_CardSource = -1;
    if (source != card) {
        // Cards are packed; the swap goes to the slots behind them.
        m_Work.SwapSlots(DWORD(m_CardSlots[source]), DWORD(m_CardSlots[card]));
        if (FAILED(RebuildPanels())) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        }
        SetFooter(kPickCard);
        return;
    }
    // The child page needs the real slot, not the card's place: if card 1 shows the member of slot
    // 2, this is 2.
    m_ChildSlot = static_cast<DWORD>(m_CardSlots[card]);
    m_State = 15;
}

// Works like ClickCard, with two differences: an empty position can be picked and swapped, and a
// second click on the same one opens the skill-set page if somebody stands there.
void CTWork_GmFormation::ClickPosition(DWORD position) {
    PlayStaticSe(1);
    if (m_CardSource >= 0) {
        m_Cards[m_CardSource].SetBlink(false);
        m_CardSource = -1;
    }
    m_Glow.SetMode(CCursorAnimation::ModeBlink);
    m_Pulse.SetMode(CCursorAnimation::ModeBlink);
    if (m_PositionSource < 0) {
        m_PositionSource = static_cast<INT32>(position);
        SetFooter(m_Panel.IsPositionOccupied(INT32(position)) ? kSkillSet : kSwapPositions);
        // Takes the hover glow away, leaving the pulsing mark of the picked position; the glow
        // returns with the next focus on a position.
        m_HoverPosition = -1;
        return;
    }
    const DWORD source = static_cast<DWORD>(m_PositionSource);
    m_PositionSource = -1;
    m_HoverPosition = -1;
    if (source != position) {
        m_Work.SwapPositions(source, position);
        if (FAILED(RebuildPanels())) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        }
        SetFooter(kPickPosition);
        return;
    }
    const CFormation::SSlot* at = m_Work.FindSlotByPosition(position);
    if (at == nullptr || at->member == nullptr) {
        return;
    }
    // The lookup by position gives a pointer, while the child page wants a slot number, so the
    // slot is found by comparing addresses.
    for (DWORD slot = 0; slot < CStdPartyInfo::kPartySlots; ++slot) {
        if (m_Work.GetSlot(slot) == at) {
            m_ChildSlot = slot;
            m_State = 10;
        }
    }
}

// Turns an item's id back into a card or position index and forwards it. Focus and press change
// only looks and hints, apart from dropping a pick of the other kind; swaps and child pages come
// from click and decide.
void CTWork_GmFormation::OnNotify(const GsUIF::SNotify* notify) {
    const WORD id = notify->item->GetId();
    if (id >= kCards + kPositions) {
        return;
    }
    const bool card = id < kCards;
    const DWORD index = card ? id : DWORD(id - kCards);
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            PlayStaticSe(0);
            if (card) {
                m_Cards[index].SetSelect(1);
                HoverCard(index);
            } else {
                HoverPosition(index);
                m_Glow.SetMode(CCursorAnimation::ModeBlink);
            }
            break;
        case GsUIF::NOTIFY_PRESS:
            // The press already drops a pick of the other kind, before the click arrives, so its
            // marking disappears at once.
            if (card) {
                m_PositionSource = -1;
                m_Cards[index].SetSelect(2);
            } else if (m_CardSource >= 0) {
                m_Cards[m_CardSource].SetBlink(false);
                m_CardSource = -1;
            }
            m_Glow.SetMode(CCursorAnimation::ModeHold);
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
            if (card) {
                m_Cards[index].SetSelect(0);
            } else {
                m_Glow.SetMode(CCursorAnimation::ModeStopped);
            }
            break;
        case GsUIF::NOTIFY_FOCUS_LOST:
            if (card) {
                m_Cards[index].SetSelect(0);
                m_HoverCard = -1;
            } else {
                m_HoverPosition = -1;
            }
            SetFooter(kDefaultFooter);
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            // A click counts as pointer input and a decide as keyboard input. Activate uses the
            // local flag, and the shared resources get the same value for the other pages.
            m_Pointer = notify->code == GsUIF::NOTIFY_CLICK ? 1 : 0;
            m_pResources->SetPointerInput(m_Pointer != 0);
            if (card) {
                ClickCard(index);
            } else {
                ClickPosition(index);
            }
            break;
        default:
            break;
    }
}

DWORD CTWork_GmFormation::ItemProc(GsUIF::CItem* item, DWORD message, void* parameter,
                                   UINT_PTR user) {
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr || user == 0) {
        return GsUIF::DefaultItemProc(item, message, parameter, user);
    }
    auto* work = reinterpret_cast<CTWork_GmFormation*>(user);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    // The child pages are opened under m_pItem with the same control, so both tests are needed:
    // the parent test keeps out deeper items, and the state test drops input during fades and
    // while a child page is open.
    if (notify->item != nullptr && notify->item->GetParent() == work->m_pItem &&
        work->m_State == StateRunning) {
        work->OnNotify(notify);
    }
    return 0;
}

// ---- states

HRESULT CTWork_GmFormation::Empty(DWORD) {
    return S_OK;
}

HRESULT CTWork_GmFormation::Appear(DWORD) {
    m_pTask->Show();
    m_Alpha = 0;
    m_Fade.StartMs(kFadeMs, 0, 255, 0);
    m_State = 2;
    return S_OK;
}

// Run advances the fade after the handler, so the value read here is that of the previous frame.
// The end value is therefore set outright when the fade has stopped.
HRESULT CTWork_GmFormation::Appearing(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Alpha = 255;
        if (m_Activated != 0) {
            Activate();
        }
        m_State = 8;
    }
    return S_OK;
}

HRESULT CTWork_GmFormation::Leave(DWORD) {
    // The result goes out before the fade starts, so the parent can react while this page
    // disappears. If sending fails, the state stays at 3 and nothing has been disabled yet.
    const INT32 sent = SendGameMenuPageResult(m_pTask, 0, 0, 0);
    if (sent < 0) {
        return static_cast<HRESULT>(sent);
    }
    m_pItem->Enable(false);
    m_Alpha = 255;
    m_Fade.StartMs(kFadeMs, 255, 0, 0);
    m_State = 4;
    return S_OK;
}

HRESULT CTWork_GmFormation::Leaving(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Alpha = 0;
        m_State = 0;
        // The task stops itself only once the page is fully transparent.
        m_pTask->Stop();
    }
    return S_OK;
}

// Passed for one frame after the fade-in and after each return from a child page, so both start
// input with the default hint and cleared card flags.
HRESULT CTWork_GmFormation::Ready(DWORD) {
    SetFooter(kDefaultFooter);
    std::fill(std::begin(m_CardFlags), std::end(m_CardFlags), 0);
    m_State = StateRunning;
    return S_OK;
}

// Right click or cancel undoes one step at a time: a picked position first, then a picked card,
// and with nothing picked the page closes through WriteBack. While the quit query is up the keys
// are left alone.
HRESULT CTWork_GmFormation::Running(DWORD) {
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    const UINT64 pressed = g_Input.GetPressedActions();
    if ((pressed & (kActionRightClick | kActionCancel)) == 0) {
        return S_OK;
    }
    if (m_PositionSource >= 0) {
        PlayStaticSe(2);
        m_PositionSource = -1;
    } else if (m_CardSource >= 0) {
        PlayStaticSe(2);
        m_Cards[m_CardSource].SetBlink(false);
        m_CardSource = -1;
    } else {
        PlayStaticSe(4);
        m_pItem->Enable(false);
        m_State = 19;
    }
    return S_OK;
}

// Shared by the skill-set and status pages. The input is shut off first, then the edits are put
// into the party's formation, because the child pages read from there and not from m_Work.
HRESULT CTWork_GmFormation::OpenChild(bool skillSet) {
    m_pItem->Enable(false);
    m_pResources->GetHeader()->SetMode(skillSet ? 6 : 3);
    const DWORD index = m_pParty->GetCurrentFormationIndex();
    CFormation* current = m_pParty->GetFormation(index);
    HRESULT hr = current->CopyFrom(&m_Work);
    CTaskInfo*& slot = skillSet ? m_pSkillSetTask : m_pStatusTask;
    // A task left from an earlier visit is removed before its pointer is reused for the new page.
    KillTask(slot);
    slot = nullptr;
    // The higher draw priority sets the child apart from this page, which is still fading out when
    // the child opens.
    const DWORD drPrio = m_pTask->DrPrio() + 10;
    if (SUCCEEDED(hr) && skillSet) {
        hr = StartSkillSetPage(m_pTask, &m_pSkillSetTask, 0, drPrio, m_pControl, m_pItem,
                               ItemIdSkillSet, m_pResources, current, m_ChildSlot, index);
    } else if (SUCCEEDED(hr)) {
        hr = StartStatusPage(m_pTask, &m_pStatusTask, 0, drPrio, m_pControl, m_pItem, ItemIdStatus,
                             m_pResources, m_pParty, m_ChildSlot);
    }
    if (FAILED(hr)) {
        return Logged(hr);
    }
    // Starts at the current alpha, and the state moves to waiting only after the child page has
    // been started.
    m_Fade.StartMs(kFadeMs, m_Alpha, 0, 0);
    SkipFrameTime();
    m_State = skillSet ? 11 : 16;
    return S_OK;
}

HRESULT CTWork_GmFormation::OpenSkillSet(DWORD) {
    return OpenChild(true);
}

HRESULT CTWork_GmFormation::OpenStatus(DWORD) {
    return OpenChild(false);
}

// Serves states 11 and 16, and m_State tells which child is meant. The child is activated once
// this page's fade and the child's own opening are both over, so the two don't take input during
// the change.
HRESULT CTWork_GmFormation::WaitChild(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    const bool skillSet = m_State == 11;
    CTaskInfo* child = skillSet ? m_pSkillSetTask : m_pStatusTask;
    if (m_Fade.IsRunning() ||
        (skillSet ? IsSkillSetPageOpening(child) : IsStatusPageOpening(child))) {
        return S_OK;
    }
    const HRESULT hr = skillSet ? ActivateSkillSetPage(child) : ActivateStatusPage(child);
    if (FAILED(hr)) {
        return Logged(hr);
    }
    m_State = skillSet ? StateSkillSetIdle : StateStatusIdle;
    return S_OK;
}

// The child is recognized by its task pointer, and a result from any other task is ignored. Status
// leaves m_Work untouched; after the skill-set page it is refilled from the party's formation.
void CTWork_GmFormation::OnChildResult(const TaskChildResult* result) {
    const bool skillSet = result->child == m_pSkillSetTask;
    if (!skillSet && result->child != m_pStatusTask) {
        return;
    }
    if (skillSet) {
        // The skill-set page equipped its choices on the members; the slots take them over.
        CFormation* current = m_pParty->GetFormation(m_pParty->GetCurrentFormationIndex());
        m_Work.Clear();
        for (DWORD slot = 0; slot < CFormation::kSlotCount; ++slot) {
            const CFormation::SSlot* s = current->GetSlot(slot);
            if (s != nullptr && s->member != nullptr) {
                // A negative position becomes 0 before the conversion to DWORD, since -1 would
                // otherwise turn into a huge index.
                m_Work.SetMember(DWORD(std::max(s->position, 0)), slot, s->member);
            }
        }
        if (FAILED(RebuildPanels())) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        }
    }
    // Sets back the header mode that OpenChild had changed to 6 or 3.
    m_pResources->GetHeader()->SetMode(4);
    SetFooter(kDefaultFooter);
    m_pResources->HideStatusPicture();
    m_State = 13;
}

HRESULT CTWork_GmFormation::Return(DWORD) {
    m_Alpha = 0;
    m_Fade.StartMs(kFadeMs, 0, 255, 0);
    m_State = 14;
    return S_OK;
}

HRESULT CTWork_GmFormation::Returning(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Alpha = 255;
        // Input returns only with full alpha, and notifications still wait for Ready to reach the
        // running state.
        m_pItem->Enable(true);
        m_State = 8;
    }
    return S_OK;
}

// The last step before Leave sends the result, so the parent finds the new order already in the
// party's formation.
HRESULT CTWork_GmFormation::WriteBack(DWORD) {
    const HRESULT hr =
        m_pParty->GetFormation(m_pParty->GetCurrentFormationIndex())->CopyFrom(&m_Work);
    if (FAILED(hr)) {
        return Logged(hr);
    }
    m_State = 3;
    return S_OK;
}

// The handler runs first and the animations advance after it, so a fade started by a handler
// already moves in the same frame. The handler's failure is returned only after everything has
// been updated.
HRESULT CTWork_GmFormation::Run(DWORD elapsedMs) {
    HRESULT hr = S_OK;
    if (m_State < kStateCount) {
        const StateProc proc = kStates[m_State];
        hr = (this->*proc)(elapsedMs);
    }
    for (CGmCharaInfoPanel& card : m_Cards) {
        card.Update(elapsedMs);
    }
    m_Panel.Update(elapsedMs);
    for (CGmActComboLine& line : m_Lines) {
        line.Update(elapsedMs);
    }
    m_Fade.AdvanceMs(elapsedMs);
    m_Glow.Update(elapsedMs);
    m_Pulse.Update(elapsedMs);
    return hr;
}

// ---- drawing

HRESULT CTWork_GmFormation::Draw() {
    if (m_pResources == nullptr || m_Alpha == 0) {
        return S_OK;
    }
    const WORD alpha = m_Alpha;
    CVTexture* texture = m_Page.GetVideo();
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < kCards && SUCCEEDED(hr); ++i) {
        const INT32 y = kCardY + kCardStep * INT32(i);
        m_Cards[i].SetDisabled(m_PositionSource >= 0);
        hr = m_Cards[i].Draw(kCardX, y, alpha);
        if (SUCCEEDED(hr) && m_CardSource == INT32(i) && m_Cards[i].GetCharacter() != nullptr) {
            hr = DrawTexture(&g_Graphics, nullptr, 312, y, texture, &kCardMarker, 0, 0, 1, 1, 0,
                             0xFFFFFF, alpha, 0);
            if (SUCCEEDED(hr)) {
                // The second pass goes up to about half strength and follows the page's fade:
                // pulse 200 at alpha 128 gives 100 * 128 / 255 = 50.
                const WORD lit = WORD(std::min<DWORD>(m_Pulse.GetValue(), 255) / 2 * alpha / 255);
                hr = DrawTexture(&g_Graphics, nullptr, 312, y, texture, &kCardMarker, 0, 0, 1, 1, 0,
                                 0xFFFFFF, lit, 1);
            }
        }
    }
    // The lines have no place during fades, so they appear only when the page is settled.
    if (m_State == 8 || m_State == StateRunning) {
        for (CGmActComboLine& line : m_Lines) {
            if (SUCCEEDED(hr)) {
                hr = line.Draw(0, 0, alpha);
            }
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_Panel.Draw(kPanelAt.x, kPanelAt.y, alpha, m_HoverPosition, 0, m_PositionSource,
                          m_CardSource >= 0);
    }
    if (SUCCEEDED(hr) && m_HoverPosition >= 0) {
        const POINT at = kPositionAt[m_HoverPosition];
        const WORD lit = WORD(std::min<DWORD>(m_Glow.GetValue(), 255) * alpha / 255);
        hr = DrawTexture(&g_Graphics, nullptr, at.x, at.y, texture, &kGlow, 0, 0, 1, 1, 0, 0xFFFFFF,
                         lit, 1);
    }
    if (SUCCEEDED(hr) && m_PositionSource >= 0) {
        const POINT at = kPositionAt[m_PositionSource];
        // The mark grows by up to a tenth, from 1.0 at pulse 0 to 1.1 at 255. The pivot 71, 53.5
        // is the middle of the 142 by 107 glow picture, so it grows evenly to all sides.
        const float scale = 1.0f + 0.1f * float(m_Pulse.GetValue()) / 255.0f;
        // Dividing by 128 makes it reach full strength about halfway through the pulse, hence the
        // cap: at alpha 255 a pulse of 100 gives 199, and 200 would give 398 and is cut to 255.
        const WORD lit = WORD(std::min<DWORD>(m_Pulse.GetValue() * alpha / 128, 255));
        g_Graphics.ApplyTextureFilter(0);
        hr = DrawTextureF(&g_Graphics, nullptr, float(at.x + 71), float(at.y + 53), texture, &kGlow,
                          71.0f, 53.5f, scale, scale, 0.0f, 0xFFFFFF, lit, 1);
        g_Graphics.SetPointFilter(0);
        if (SUCCEEDED(hr) && m_Panel.IsPositionOccupied(m_PositionSource) &&
            m_PositionFlags[m_PositionSource] != 0) {
            hr = DrawTexture(&g_Graphics, nullptr, at.x + 50, at.y, texture, &kSkillSetMarker, 0, 0,
                             1, 1, 0, 0xFFFFFF, alpha, 0);
            if (SUCCEEDED(hr)) {
                hr = DrawTexture(&g_Graphics, nullptr, at.x + 50, at.y, texture, &kSkillSetMarker,
                                 0, 0, 1, 1, 0, 0xFFFFFF, lit, 1);
            }
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_pResources->GetHelpImage()->Draw();
    }
    return FAILED(hr) ? Logged(hr) : S_OK;
}
