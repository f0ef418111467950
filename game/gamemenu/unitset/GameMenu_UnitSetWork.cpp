/*
 * Lets the player step through a formation's members and swap each one's attack, special or
 * support skill for another from a list of usable ones. Run drives a state machine of fades and
 * slides, while ItemProc hands widget notifications to OnNotify, which changes the selection and
 * starts the slides. A chosen skill is set on the member at once, but the members go back into the
 * formation only when the page is left. The page's item is disabled while anything slides or
 * fades, and it first takes input when both Activate has been called and the opening fade is over.
 */
#include "game/gamemenu/unitset/GameMenu_UnitSetWork.h"

#include <algorithm>

#include "common/FrameStep.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/ScrollBarForm.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

// Length of both the opening and the closing fade.
constexpr DWORD kFadeMs = 300;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionLeft = 0x20;
constexpr DWORD kActionRight = 0x40;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kActionPreviousPage = 0x400;
constexpr DWORD kActionNextPage = 0x800;
// Progress per Run call, whatever the elapsed time: a slide over 60 takes 60 / 6 = 10 calls.
constexpr INT32 kSlideStep = 6;
constexpr POINT kPanelRest = {405, 55};
// The comparison panel stops here after leaving a focused row; ChooseRow then sends it 400 to the
// left at the same height.
constexpr POINT kCompareRest = {419, 329};
constexpr POINT kCompareAway = {19, 329};
// One point per kind, 55 apart like the three slot buttons in ButtonRect, so the index and the
// kind must agree.
constexpr POINT kSlotPoints[3] = {{30, 50}, {30, 105}, {30, 160}};

const WCHAR kFooter[] = u"編集中のフォーメーションで使用するスキルを変更できます。";
const WCHAR kNoWeapon[] = u"装備していない";
// Indexed by button id for the five buttons that come before the rows; DefaultFooter reaches the
// last three as 2 + m_Kind.
const WCHAR* const kButtonFooters[5] = {
    u"前のキャラクターに移動します。", u"次のキャラクターに移動します。",
    u"攻撃スキルを設定できます。", u"特殊スキルを設定できます。", u"補助スキルを設定できます。"};
const WCHAR kRowFooter[] = u"クリックするとスキルをセットします。";
const WCHAR kEquippedRowFooter[] = u"現在装備中のスキルです。";
// The order fixes the indexes into m_Pictures, whose entry 0 also serves the digits and the arrow
// trail.
const WCHAR* const kPictureNames[3] = {u"StatusUnitSet.png", u"StatusUnitSet002.png",
                                       u"StatusUnitSet003.png"};

constexpr SSZTextSetup kNameLabel = {u"", 256, 32, 20, 0, 0, 255, kWhite};
constexpr SSZTextSetup kDetailLabel = {u"", 256, 32, 16, 0, 0, 255, kWhite};

// Tests the ids from low to high and treats whatever is left as a row, so callers must keep to ids
// below IdScrollBar.
RECT ButtonRect(DWORD id) {
    if (id == CTWork_UnitSet::IdPrevious) {
        return RECT{7, 65, 37, 105};
    }
    if (id == CTWork_UnitSet::IdNext) {
        return RECT{365, 65, 395, 105};
    }
    if (id < CTWork_UnitSet::IdFirstRow) {
        // Ids 2, 3 and 4 give the tops 171, 226 and 281.
        const INT32 y = id == 2 ? 171 : id == 3 ? 226 : 281;
        return RECT{74, y, 360, y + 36};
    }
    // Rows are 45 apart: id 7 is row 2, so y is 93 + 90 = 183 and the button ends at 219.
    const INT32 y = 93 + 45 * INT32(id - CTWork_UnitSet::IdFirstRow);
    return RECT{461, y, 747, y + 36};
}

} // namespace

// A null skill yields zeros from the member initialisers, so an empty slot can be compared like a
// filled one. The kind decides between power and the support values, while maxUses is read for any
// skill that exists.
SSkillCompareValues GetSkillCompareValues(const CSkillData* skill) {
    SSkillCompareValues values;
    if (skill == nullptr) {
        return values;
    }
    const INT32 kind = skill->GetKind();
    if (kind == SkillKindAttack || kind == SkillKindSpecial) {
        values.power = skill->GetPower();
    }
    values.maxUses = skill->GetMaxUses();
    if (kind == SkillKindSupport) {
        const SSkillData& data = skill->GetData();
        // Entries 0, 1 and 2 come from value4, value3 and value5; whoever reads the array has to
        // use this order, not the record's numbering.
        values.support[0] = data.skill.value4;
        values.support[1] = data.skill.value3;
        values.support[2] = data.skill.value5;
    }
    return values;
}

// ---- the page

CTWork_UnitSet::~CTWork_UnitSet() {
    Release();
}

// May run more than once, because the item pointer is nulled and the lists are emptied; the
// destructor calls it again after an explicit call. Members are only forgotten here, not deleted.
void CTWork_UnitSet::Release() {
    m_Candidates.clear();
    // The rows point at the candidates just destroyed, so they are cleared together.
    std::fill(std::begin(m_pRows), std::end(m_pRows), nullptr);
    for (SSkillListEntry& slot : m_Slots) {
        slot.label.Release();
    }
    m_WeaponLabel.Release();
    for (CSZText& label : m_DetailLabels) {
        label.Release();
    }
    m_Textures.Clear();
    std::fill(std::begin(m_Pictures), std::end(m_Pictures), nullptr);
    // The item carries this page's address and its buttons carry addresses inside m_Buttons, so it
    // has to go while the page still exists. The scroll bar was created under it and its pointer
    // is simply dropped.
    if (m_pItem != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pItem);
    }
    m_pItem = nullptr;
    m_pScrollBar = nullptr;
    m_Members.clear();
    m_MemberSlots.clear();
    m_pMember = nullptr;
}

void CTWork_UnitSet::PlaySe(DWORD id) {
    m_LastSe = id;
    PlayStaticSe(id);
}

const WCHAR* CTWork_UnitSet::DefaultFooter() const {
    // In list mode the hint is that of the slot whose list is open: m_Kind 1 gives entry 3.
    return m_ListMode != 0 ? kButtonFooters[2 + m_Kind] : kFooter;
}

// Returns at the first failure and keeps what was built so far for Release to free. The order
// matters: members are collected before SelectMember, labels are set up before ReadMember writes
// to them, and the pictures are loaded before the digits use them.
HRESULT CTWork_UnitSet::Initialize(CTaskInfo* task, GsUIF::CControl* control,
                                   GsUIF::CItem* parentItem, WORD itemId,
                                   CGameMenuResources* resources, CFormation* formation,
                                   DWORD memberSlot, DWORD formationIndex) {
    if (formation == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error : no formation");
    }
    if (task == nullptr || control == nullptr || resources == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_pTask = task;
    m_pControl = control;
    m_ItemId = itemId;
    m_pResources = resources;
    m_pFormation = formation;
    m_FormationIndex = formationIndex;
    m_Fade.StartMs(kFadeMs, 0, 255, 0);
    m_State = StateOpening;
    m_Fading = 1;
    // The list skips empty slots, so the starting member is found by its slot.
    DWORD first = 0;
    // Both vectors grow together, so one index names a member and the formation slot it came from.
    for (DWORD slot = 0; slot < CStdPartyInfo::kPartySlots; ++slot) {
        const CFormation::SSlot* s = formation->GetSlot(slot);
        if (s == nullptr || s->member == nullptr) {
            continue;
        }
        // Counts the occupied slots before the requested one. With members in slots 0, 2 and 5,
        // memberSlot 2 gives first = 1; the empty slot 3 gives 2, which is the member in slot 5.
        if (slot < memberSlot) {
            ++first;
        }
        m_Members.push_back(s->member);
        m_MemberSlots.push_back(slot);
    }
    // An empty list would make GetMemberCount() - 1 wrap round in the clamp further down and leave
    // SelectMember nothing to index.
    if (m_Members.empty()) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error : no member");
    }
    HRESULT hr = m_WeaponLabel.SetupFrom(&kNameLabel);
    for (DWORD k = 0; k < 3 && SUCCEEDED(hr); ++k) {
        hr = m_Slots[k].label.SetupFrom(&kNameLabel);
    }
    for (DWORD n = 0; n < 2 && SUCCEEDED(hr); ++n) {
        hr = m_DetailLabels[n].SetupFrom(&kDetailLabel);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // If the requested slot lies past the last occupied one, first equals the member count and the
    // clamp picks the last member.
    SelectMember(std::min<DWORD>(first, GetMemberCount() - 1));
    hr = m_Textures.Create(3, kPictureNames, nullptr);
    if (SUCCEEDED(hr)) {
        hr = m_Textures.LoadEachNow(u"gd.arc", u"StatusUnitSet.kav");
    }
    if (SUCCEEDED(hr)) {
        hr = m_Textures.RealizeAll();
    }
    // A picture that cannot be found counts as a failure, so past the check below all three
    // pointers are non-null.
    for (DWORD i = 0; i < 3 && SUCCEEDED(hr); ++i) {
        CVGSKVTexture* texture = m_Textures.Find(kPictureNames[i]);
        m_Pictures[i] = texture != nullptr ? texture->GetVideoTexture() : nullptr;
        if (m_Pictures[i] == nullptr) {
            hr = E_FAIL;
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Layout D: digits 0-4 and 5-9 in two rows, then plus and minus.
    INT32 layout[SZ_DIGIT_TABLE_WORDS] = {};
    // Each digit takes seven words. Digit 7 is in the second row, at x = 380 + 16 * 2 = 412 and y
    // = 453.
    for (INT32 d = 0; d < 10; ++d) {
        const INT32 piece[7] = {0, 0, 380 + 16 * (d % 5), d < 5 ? 431 : 453, 16, 20, 10};
        std::copy(std::begin(piece), std::end(piece), layout + 7 * d);
    }
    const INT32 signs[14] = {0, 0, 460, 434, 16, 18, 12, 0, 0, 460, 454, 16, 17, 12};
    // The ten digits fill words 0 to 69, so the two signs go into words 70 to 83.
    std::copy(std::begin(signs), std::end(signs), layout + 70);
    hr = m_Digits.Create(1000, m_Pictures[0], layout);
    // The page's address travels as the user value and ItemProc casts it back, so the page must
    // stay at this address while the item lives.
    const auto self = reinterpret_cast<UINT_PTR>(this);
    if (SUCCEEDED(hr)) {
        hr = GsUIF::CreatePlainItem(&m_pItem, control, parentItem, itemId, self, self, ItemProc,
                                    self, GsUIF::ITEM_OWN_STATE);
    }
    // Button ids run from 0 to 9, one for each element of m_Buttons; the scroll bar takes the next
    // id.
    for (WORD id = 0; id < 10 && SUCCEEDED(hr); ++id) {
        const RECT r = ButtonRect(id);
        GsUIF::SItemDesc desc{};
        desc.id = id;
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        desc.x = r.left;
        desc.y = r.top;
        desc.width = r.right - r.left;
        desc.height = r.bottom - r.top;
        desc.navUp = desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navDown = desc.navRight = GsUIF::NAV_NEXT;
        // Hands the button the address of its own state word, which OnNotify later sets to 0, 1 or
        // 2.
        desc.user1 = reinterpret_cast<UINT_PTR>(&m_Buttons[id]);
        GsUIF::CItem* item = nullptr;
        hr = control->CreateItem(&item, m_pItem, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (SUCCEEDED(hr)) {
            item->SetInputLevel(control->GetInputLevel(false));
        }
    }
    if (SUCCEEDED(hr)) {
        GsUIF::SItemDesc bar{};
        bar.id = IdScrollBar;
        bar.flags = GsUIF::ITEM_FOCUSABLE;
        bar.x = 760;
        bar.y = 59;
        bar.width = 20;
        bar.height = 260;
        bar.navUp = bar.navDown = bar.navLeft = bar.navRight = GsUIF::NAV_STAY;
        bar.user1 = reinterpret_cast<UINT_PTR>(&m_ScrollState);
        GsUIF::SScrollBarParam param{GsUIF::SCROLLBAR_VERTICAL | GsUIF::SCROLLBAR_PAGE_RANGE, 20,
                                     0};
        hr = control->CreateItem(&m_pScrollBar, m_pItem, GsUIF::FORMCLASS_SCROLLBAR, &bar, &param);
    }
    if (SUCCEEDED(hr)) {
        m_pScrollBar->SetInputLevel(control->GetInputLevel(false));
        auto* form = reinterpret_cast<GsUIF::CScrollBarForm*>(m_pScrollBar->GetUserData());
        // The range still has its initial values here; BuildCandidates changes it once a list is
        // longer than the visible rows.
        if (!GsUIF::SetScrollBarRange(form, m_Range)) {
            hr = E_FAIL;
        } else {
            GsUIF::SetScrollBarValue(form, m_Range, 0);
            // Two end parts of 20 and a track of 220 add up to the bar's height of 260.
            form->SetPartRect(GsUIF::SCROLLBAR_PART_DECREMENT, RECT{0, 0, 20, 20});
            form->SetPartRect(GsUIF::SCROLLBAR_PART_TRACK, RECT{0, 20, 24, 240});
            form->SetPartRect(GsUIF::SCROLLBAR_PART_INCREMENT, RECT{0, 240, 20, 260});
            form->UpdateHitRects();
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Opening or Activate enables the item again, whichever of the two conditions is met last.
    m_pItem->Enable(false);
    resources->ShowCharaStatusPicture(m_pMember, 0, false);
    m_Trail.Setup(m_Pictures[0], 0, 0, POINT{480, 445}, POINT{410, 445}, 60);
    resources->SetFooterText(kFooter);
    return ReadMember();
}

// Needs an index below the member count. The neighbours wrap round: with three members, index 0
// has 2 before it and 1 after it. A lone member is its own neighbour on both sides.
void CTWork_UnitSet::SelectMember(DWORD index) {
    const DWORD count = GetMemberCount();
    m_Index = index;
    m_pMember = m_Members[index];
    const CCharData* around[3] = {m_pMember, m_Members[index == 0 ? count - 1 : index - 1],
                                  m_Members[index + 1 >= count ? 0 : index + 1]};
    for (DWORD i = 0; i < 3; ++i) {
        // Turns ids that count from 1 into entries that count from 0; an id not above 0 becomes
        // -1.
        m_Table[i] = around[i]->GetDefineId() > 0 ? around[i]->GetDefineId() - 1 : -1;
    }
}

// Reloads the labels and slots from the member SelectMember has just set. It also moves both
// compare pointers to slot 0, so that neither still refers to a row from the previous member's
// list.
HRESULT CTWork_UnitSet::ReadMember() {
    const SWeaponData* weapon = m_pMember->GetWeapon();
    m_WeaponLabel.SetTextString(weapon != nullptr ? std::u16string(weapon->displayName)
                                                  : std::u16string(kNoWeapon));
    CSkillData* skills[3] = {m_pMember->GetAttackSkill(0), m_pMember->GetSpecialSkill(0),
                             m_pMember->GetSupportSkill(0)};
    for (DWORD k = 0; k < 3; ++k) {
        m_Slots[k].skill = skills[k];
        m_Slots[k].label.SetTextString(
            skills[k] != nullptr ? std::u16string(skills[k]->GetData().name) : std::u16string());
    }
    m_pCompareSlot = &m_Slots[0];
    m_pCompareCandidate = &m_Slots[0];
    ShowDescription(0, m_pCompareSlot->skill);
    return S_OK;
}

// The skill record's second text describes the skill; it is shown only for a skill of the
// focused kind.
void CTWork_UnitSet::ShowDescription(DWORD label, const CSkillData* skill) {
    // GetKind counts from 1 and m_Kind from 0, so m_Kind 0 accepts kind 1. A skill of another
    // kind, or none, clears the label instead of leaving the old text.
    const bool shown = skill != nullptr && skill->GetKind() == INT32(m_Kind) + 1;
    m_DetailLabels[label].SetTextString(shown ? std::u16string(skill->GetIdentifier())
                                              : std::u16string());
}

// Adding count before subtracting 1 keeps the unsigned index from wrapping below zero: with three
// members, stepping back from 0 gives (0 + 3 - 1) % 3 = 2.
void CTWork_UnitSet::StepMember(bool next) {
    const DWORD count = GetMemberCount();
    SelectMember(next ? (m_Index + 1) % count : (m_Index + count - 1) % count);
    ReadMember();
    m_pResources->ShowCharaStatusPicture(m_pMember, 0, false);
}

// Slide works out what to move from m_ListMode and m_Comparing, so callers set those flags and the
// matching counter first.
void CTWork_UnitSet::StartSlide() {
    m_pItem->Enable(false);
    m_State = StateSlide;
}

// Does nothing outside list mode, so the paging code can call it without checking. The candidates
// stay in memory while the panel slides back, until the next BuildCandidates or Release.
void CTWork_UnitSet::LeaveListMode() {
    if (m_ListMode == 0) {
        return;
    }
    m_ListMode = 0;
    m_ListReady = 0;
    m_Comparing = 0;
    StartSlide();
}

// m_Kind must already equal kind, because ShowRows compares the rows with m_Slots[m_Kind]. A null
// name map counts as an empty list. On a failure midway the rows stay null, though some candidates
// may already be stored.
HRESULT CTWork_UnitSet::BuildCandidates(DWORD kind) {
    // Nothing may point into the old list.
    m_pCompareCandidate = &m_Slots[kind];
    m_Candidates.clear();
    std::fill(std::begin(m_pRows), std::end(m_pRows), nullptr);
    m_FirstVisible = 0;
    CNameMap* usable = m_pMember->GetSkillCtrl()->GetUsable(kind);
    const DWORD count = usable != nullptr ? usable->GetCount() : 0;
    for (DWORD i = 0; i < count; ++i) {
        // Each entry has its own allocation, so a growing vector does not move it and the pointers
        // in m_pRows and m_pCompareCandidate stay valid.
        auto entry = std::unique_ptr<SSkillListEntry>(new (std::nothrow) SSkillListEntry);
        if (entry == nullptr) {
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        entry->skill = static_cast<CSkillData*>(usable->GetAt(i));
        HRESULT hr = entry->label.SetupFrom(&kNameLabel);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
        // An entry without a skill is kept with an empty label, so that list index and map index
        // stay equal.
        entry->label.SetTextString(entry->skill != nullptr ? entry->skill->GetData().name : u"");
        m_Candidates.push_back(std::move(entry));
    }
    // A list that fits the rows leaves the bar's range as it was; OnNotify ignores the bar in that
    // case.
    if (count > kRows && m_pScrollBar != nullptr) {
        m_Range[1] = static_cast<INT32>(count);
        auto* form = reinterpret_cast<GsUIF::CScrollBarForm*>(m_pScrollBar->GetUserData());
        GsUIF::SetScrollBarRange(form, m_Range);
        GsUIF::SetScrollBarValue(form, m_Range, 0);
    }
    ShowRows(0);
    return S_OK;
}

// With eight candidates and first = 3 the rows show candidates 3 to 7; rows past the end become
// null. The value is not clamped here, so the caller has to do that.
void CTWork_UnitSet::ShowRows(DWORD first) {
    m_FirstVisible = first;
    for (DWORD r = 0; r < kRows; ++r) {
        const size_t at = size_t(first) + r;
        m_pRows[r] = at < m_Candidates.size() ? m_Candidates[at].get() : nullptr;
    }
    // Looks for the equipped skill among the visible rows; -1 means it is not in view.
    m_ShiftedRow = -1;
    for (DWORD r = 0; r < kRows; ++r) {
        if (m_pRows[r] != nullptr && m_pRows[r]->skill == m_Slots[m_Kind].skill) {
            m_ShiftedRow = static_cast<INT32>(r);
        }
    }
}

CSkillData* CTWork_UnitSet::GetRowSkill(DWORD row) const {
    return row < kRows && m_pRows[row] != nullptr ? m_pRows[row]->skill : nullptr;
}

// Also works while a list is open: picking another slot replaces the list and slides the panel in
// again from 0.
void CTWork_UnitSet::ChooseSlot(DWORD kind) {
    PlaySe(1);
    m_Blink.SetPhase(0.5f);
    m_ListMode = 1;
    m_ListReady = 0;
    m_Comparing = 0;
    // Must come before BuildCandidates and ShowDescription, which both depend on it.
    m_Kind = kind;
    // A failure is only logged. The page then goes on with empty rows, and the compare candidate
    // stays on the slot itself, where BuildCandidates put it.
    if (FAILED(BuildCandidates(kind))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    if (m_pRows[0] != nullptr) {
        m_pCompareCandidate = m_pRows[0];
    }
    m_pCompareSlot = &m_Slots[kind];
    ShowDescription(0, m_pCompareSlot->skill);
    m_SlotPoint = kSlotPoints[kind];
    // With the list flag set and no comparison running, Slide raises this from 0 to 60 and then
    // marks the list ready.
    m_PanelCounter = 0;
    m_PanelStep = kSlideStep;
    StartSlide();
}

// The row must be filled, which OnNotify checks. Only the first focused row sends the comparison
// panel on its way; for later rows the panel stays where it is and just its contents change.
void CTWork_UnitSet::FocusRow(DWORD row) {
    PlaySe(1);
    m_Blink.SetPhase(0.5f);
    m_pCompareCandidate = m_pRows[row];
    ShowDescription(1, m_pCompareCandidate->skill);
    // Row 2 starts at y = 92 + 90 = 182, one above the top of its button.
    const POINT start = {410, 92 + 45 * INT32(row)};
    if (m_Comparing == 0) {
        m_Comparing = 1;
        m_CompareFrom = start;
        m_CompareTo = kCompareRest;
        m_CompareCounter = 0;
        m_CompareScaled = true;
        StartSlide();
    }
    m_pResources->SetFooterText(m_pRows[row]->skill == m_Slots[m_Kind].skill ? kEquippedRowFooter
                                                                             : kRowFooter);
}

// Changes the member right away but not the formation, which WriteFormation updates on leaving.
// Picking the skill that is already equipped plays a different sound and changes nothing.
void CTWork_UnitSet::ChooseRow(DWORD row) {
    SSkillListEntry* entry = m_pRows[row];
    if (entry == nullptr) {
        return;
    }
    if (entry->skill == m_Slots[m_Kind].skill) {
        PlaySe(2);
        return;
    }
    PlaySe(24);
    m_Blink.SetPhase(0.5f);
    m_Comparing = 1;
    // The list is not cleared on this path, so the pointer stays valid while the panels slide out.
    m_pCompareCandidate = entry;
    // The slot takes the new skill first, so the three setter calls below pass the new one for
    // this kind and the current ones for the other two.
    m_Slots[m_Kind].skill = entry->skill;
    m_Slots[m_Kind].label.SetTextString(entry->skill->GetData().name);
    ShowDescription(0, entry->skill);
    m_ListMode = 0;
    m_ListReady = 0;
    // Equip failures leave the slot showing the chosen skill.
    m_pMember->SetAttackSkill(m_Slots[0].skill, 0);
    m_pMember->SetSpecialSkill(m_Slots[1].skill, 0);
    m_pMember->SetSupportSkill(m_Slots[2].skill, 0);
    m_pResources->SetFooterText(kFooter);
    m_CompareFrom = kCompareRest;
    m_CompareTo = kCompareAway;
    m_CompareCounter = 0;
    m_CompareScaled = false;
    // StartSlide would not do here: with the list flag cleared, Slide moves only the candidate
    // panel, whereas EquipSlide moves both.
    m_pItem->Enable(false);
    m_State = StateEquipSlide;
}

HRESULT CTWork_UnitSet::WriteFormation() {
    // Each member goes back into its own slot at its own position, whatever slots are empty;
    // the slots the page does not show stay as they are.
    for (size_t i = 0; i < m_Members.size(); ++i) {
        const CFormation::SSlot* slot = m_pFormation->GetSlot(m_MemberSlots[i]);
        // A missing slot gives -1, which is raised to 0 before it is passed on as the unsigned
        // position.
        const INT32 position = slot != nullptr ? slot->position : -1;
        const HRESULT hr =
            m_pFormation->SetMember(DWORD(std::max(position, 0)), m_MemberSlots[i], m_Members[i]);
        // Stops at the first failure; members handled before it have already been written.
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
    }
    return S_OK;
}

// During the opening fade this only records the call and returns 1, leaving it to Opening to
// enable the item. Once the page is running it enables the item itself and returns 0.
HRESULT CTWork_UnitSet::Activate() {
    m_Activated = 1;
    if (m_State == StateRunning && m_pItem != nullptr) {
        m_pItem->Enable(true);
        m_pControl->RequestHitTest();
    }
    return m_Fading != 0 ? 1 : 0;
}

// ---- states

HRESULT CTWork_UnitSet::Opening(DWORD elapsedMs) {
    m_Fade.AdvanceMs(elapsedMs);
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Fading = 0;
        m_State = StateRunning;
        // Without an earlier Activate the state still becomes running, but the item stays disabled
        // until that call comes.
        if (m_Activated != 0) {
            m_pItem->Enable(true);
            m_pControl->RequestHitTest();
        }
    }
    return S_OK;
}

// Run gets here only in StateRunning, so paging and cancelling have to wait until a slide or fade
// has ended.
HRESULT CTWork_UnitSet::Running(DWORD) {
    const UINT64 pressed = g_Input.GetPressedActions();
    // Cancel works in two steps: with a list open it closes the list, otherwise it leaves the
    // page.
    if ((pressed & (kActionRightClick | kActionCancel)) != 0) {
        if (m_ListMode != 0) {
            PlaySe(4);
            LeaveListMode();
            return S_OK;
        }
        // A negative result returns before the formation is written and before the fade starts, so
        // the page stays in its running state.
        const INT32 sent = SendGameMenuPageResult(m_pTask, 0, 0, 0);
        if (sent < 0) {
            return static_cast<HRESULT>(sent);
        }
        const HRESULT hr = WriteFormation();
        if (FAILED(hr)) {
            return hr;
        }
        m_Fade.StartMs(kFadeMs, m_Alpha, 0, 0);
        m_State = StateClosing;
        m_Fading = 1;
        m_pItem->Enable(false);
        return S_OK;
    }
    // The member changes at once while an open panel is still sliding back. If both directions
    // arrive in one call, the page steps back and then forward and ends on the same member.
    if ((pressed & (kActionLeft | kActionPreviousPage)) != 0 || g_WheelNotches > 0) {
        LeaveListMode();
        StepMember(false);
    }
    if ((pressed & (kActionRight | kActionNextPage)) != 0 || g_WheelNotches < 0) {
        LeaveListMode();
        StepMember(true);
    }
    return S_OK;
}

// The flags choose the motion: no list sends the candidate panel back, a comparison brings its
// panel to rest, and otherwise the candidate panel comes in. A counter already at its end finishes
// in a single call.
HRESULT CTWork_UnitSet::Slide(DWORD) {
    bool done = false;
    if (m_ListMode == 0) {
        m_PanelCounter = std::max(m_PanelCounter - kSlideStep, 0);
        done = m_PanelCounter == 0;
    } else if (m_Comparing != 0) {
        m_CompareCounter = std::min(m_CompareCounter + kSlideStep, kSlideEnd);
        done = m_CompareCounter == kSlideEnd;
    } else {
        m_PanelCounter = std::min(m_PanelCounter + kSlideStep, kSlideEnd);
        done = m_PanelCounter == kSlideEnd;
        if (done) {
            // From here on rows react to focus and clicks; OnNotify ignores them before that.
            m_ListReady = 1;
            m_pControl->RequestHitTest();
        }
    }
    if (done) {
        m_pItem->Enable(true);
        m_State = StateRunning;
    }
    return S_OK;
}

// A row can be chosen only after the candidate panel has reached 60. One counter therefore falls
// from 60 to 0 while the other rises from 0 to 60, and both finish on the tenth call.
HRESULT CTWork_UnitSet::EquipSlide(DWORD) {
    m_PanelCounter = std::max(m_PanelCounter - kSlideStep, 0);
    m_CompareCounter = std::min(m_CompareCounter + kSlideStep, kSlideEnd);
    if (m_CompareCounter == kSlideEnd) {
        m_Comparing = 0;
        m_pItem->Enable(true);
        m_State = StateRunning;
    }
    return S_OK;
}

HRESULT CTWork_UnitSet::Closing(DWORD elapsedMs) {
    m_Fade.AdvanceMs(elapsedMs);
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Fading = 0;
        // State 0 turns later Run calls away from the state table, so the task is stopped just
        // once.
        m_State = 0;
        m_pTask->Stop();
    }
    return S_OK;
}

HRESULT CTWork_UnitSet::Run(DWORD elapsedMs) {
    // Both animations advance before the state check, so they go on even in state 0.
    m_Blink.Update(elapsedMs);
    m_Trail.Update(elapsedMs);
    // The index is the state's value, so the order must follow the enum. Entry 0 is never called,
    // because state 0 returns before the lookup.
    static constexpr StateProc kStates[6] = {nullptr,
                                             &CTWork_UnitSet::Running,
                                             &CTWork_UnitSet::Slide,
                                             &CTWork_UnitSet::EquipSlide,
                                             &CTWork_UnitSet::Opening,
                                             &CTWork_UnitSet::Closing};
    if (m_State == 0 || m_State >= 6) {
        return S_OK;
    }
    const StateProc proc = kStates[m_State];
    return (this->*proc)(elapsedMs);
}

// ---- notifications

void CTWork_UnitSet::OnNotify(const GsUIF::SNotify* notify) {
    const WORD id = notify->item->GetId();
    if (id == IdScrollBar) {
        // Also guarantees that size() - kRows below does not wrap: eight candidates let the
        // position run from 0 to 3.
        if (m_ListMode == 0 || m_Candidates.size() <= kRows) {
            return;
        }
        switch (notify->code) {
            case GsUIF::NOTIFY_PART_ENTER:
                m_ScrollState = 1;
                if (notify->value == 0 || notify->value == 1) {
                    PlaySe(0);
                }
                break;
            case GsUIF::NOTIFY_PART_PRESS:
                m_ScrollState = 2;
                break;
            case GsUIF::NOTIFY_PART_PRESS_LEFT:
            case GsUIF::NOTIFY_PART_LEAVE:
                m_ScrollState = 0;
                break;
            case GsUIF::NOTIFY_POSITION:
                ShowRows(static_cast<DWORD>(
                    std::clamp<INT32>(notify->value, 0, INT32(m_Candidates.size() - kRows))));
                break;
            default:
                break;
        }
        return;
    }
    // Only ids 0 to 9 get past this point, so id can index m_Buttons.
    if (id >= IdScrollBar) {
        return;
    }
    const bool row = id >= IdFirstRow;
    const DWORD r = row ? DWORD(id - IdFirstRow) : 0;
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            // The state word is 1 for focused, 2 for pressed and 0 for neither.
            m_Buttons[id] = 1;
            if (!row) {
                PlaySe(0);
                m_Blink.SetPhase(0.5f);
                m_pResources->SetFooterText(kButtonFooters[id]);
                // Outside the list the focused slot is the one the fixed panel describes.
                if (id >= IdFirstSlot && m_ListMode == 0) {
                    // With a list open, m_Kind has to keep naming that list, so focus alone does
                    // not change it; a click does, through ChooseSlot.
                    m_Kind = DWORD(id - IdFirstSlot);
                    m_pCompareSlot = &m_Slots[m_Kind];
                    ShowDescription(0, m_pCompareSlot->skill);
                }
            } else if (m_ListMode != 0 && m_ListReady != 0 && m_pRows[r] != nullptr) {
                FocusRow(r);
            }
            break;
        case GsUIF::NOTIFY_PRESS:
            m_Buttons[id] = 2;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            m_Buttons[id] = 0;
            m_pResources->SetFooterText(DefaultFooter());
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            if (id <= IdNext) {
                PlaySe(1);
                m_Blink.SetPhase(0.5f);
                // Has to precede the clearing of m_Comparing only in effect, not in order; outside
                // list mode it returns at once and the next statement ends a comparison by itself.
                LeaveListMode();
                m_Comparing = 0;
                StepMember(id == IdNext);
                // Takes the arrow from pressed back to focused, since the pointer or focus is
                // still on it after the click.
                m_Buttons[id] = 1;
            } else if (!row) {
                ChooseSlot(id - IdFirstSlot);
            } else if (m_ListMode != 0 && m_ListReady != 0) {
                // An unfilled row needs no check here, because ChooseRow returns on a null entry.
                ChooseRow(r);
            }
            break;
        default:
            break;
    }
}

// Messages other than notifications, and calls without data or user value, go to the default
// handler. A notification reaches OnNotify only from a direct child of the page's item; for others
// the answer is still 0.
DWORD CTWork_UnitSet::ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user) {
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr || user == 0) {
        return GsUIF::DefaultItemProc(item, message, parameter, user);
    }
    auto* work = reinterpret_cast<CTWork_UnitSet*>(user);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    if (notify->item != nullptr && notify->item->GetParent() == work->m_pItem) {
        work->OnNotify(notify);
    }
    return 0;
}
