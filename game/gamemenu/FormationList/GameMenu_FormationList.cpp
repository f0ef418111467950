/*
 * Shows the party's formations as a grid of panels, details the members of the focused one and
 * opens the edit page for the one chosen. Initialize loads the pictures, makes one button per
 * panel and sets state 1; from then on Run calls the handler that m_State picks from kStates and
 * advances the animations, while Draw only reads what they left. Button notifications reach Hover
 * and Click through ItemProc and OnNotify. Click makes the formation current in the party, and
 * OnChildResult rebuilds the panels when the edit page reports back. Panels take input once the
 * fade-in has ended and Activate was called, in either order.
 */
#include "game/gamemenu/FormationList/GameMenu_FormationList.h"

#include <algorithm>
#include <typeinfo>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/battlepart/TextLabel.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Formation/GameMenu_Formation.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kFadeMs = 300;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kWhite = 0xFFFFFF;
// Top left corners, three to a row. Columns are 190 apart and rows 260, which leaves small gaps
// between the 186 x 255 buttons.
constexpr POINT kPanels[6] = {{9, 49}, {199, 49}, {389, 49}, {9, 309}, {199, 309}, {389, 309}};
// Indexed by grid position, which runs down the left column first and then the right: position 4
// is the middle of the right column, {107, 118}. Offsets are from the panel's corner.
constexpr POINT kMemberAt[6] = {{27, 50}, {27, 118}, {27, 190}, {107, 50}, {107, 118}, {107, 190}};
// Screen points for the detail rows' order lines, one per row and about kDetailStep apart, so they
// must move together with kDetailX and kDetailY.
constexpr POINT kDetailPoints[5] = {{781, 107}, {781, 209}, {781, 312}, {781, 413}, {781, 515}};
constexpr INT32 kDetailX = 577;
constexpr INT32 kDetailY = 50;
constexpr INT32 kDetailStep = 103;
constexpr INT32 kSkillLabelY[3] = {41, 58, 73};
// The page picture's arrow pieces for the order lines: two pieces of seven words.
constexpr SGameMenuPiece kArrowPieces[2] = {{10, 8, 406, 0, 20, 16, 0},
                                            {10, 8, 406, 16, 20, 16, 0}};

const WCHAR kFooter[] = u"変更するフォーメーションを選んでください。";

// Digits of the page picture: 16 x 20 pieces in one row at y 400.
INT32 DigitWord(DWORD word) {
    // The table is a flat run of seven-word pieces, so the quotient is the digit and the remainder
    // the field. Word 16 is piece 2, field 2, which gives 16 * 2 = 32, the left edge of digit 2.
    // Words from 70 on lie past the tenth digit and become 0.
    const DWORD piece = word / 7;
    const INT32 layout[7] = {0, 0, 16 * INT32(piece), 400, 16, 20, 10};
    return piece < 10 ? layout[word % 7] : 0;
}

CTaskWorkAlloc<CTWork_GmFormationList> s_ListAlloc;

// Passes a child's result on to the work only when its code is 0; other messages and codes are
// dropped, and the answer is 0 in each case.
INT32 ListMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT || param == 0) {
        return 0;
    }
    CTWork_GmFormationList* work = nullptr;
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    if (SUCCEEDED(GetTaskWork(task, &work)) && result->code == 0) {
        work->OnChildResult(result);
    }
    return 0;
}

// Gives null both for a null task and for one whose work cannot be fetched, so callers need a
// single check.
CTWork_GmFormationList* WorkOf(CTaskInfo* task) {
    CTWork_GmFormationList* work = nullptr;
    if (task == nullptr || FAILED(GetTaskWork(task, &work))) {
        return nullptr;
    }
    return work;
}

HRESULT Logged(HRESULT hr) {
    return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
}

} // namespace

// The order is fixed by the state numbers: the handlers assign 0 to 4, 9 and 10 as plain literals,
// so an entry cannot move without changing those assignments. States 0 and 6 do nothing by
// themselves and are left only when something outside the handlers sets m_State.
const CTWork_GmFormationList::StateProc CTWork_GmFormationList::kStates[kStateCount] = {
    &CTWork_GmFormationList::Empty,      // 0 stopped
    &CTWork_GmFormationList::Appear,     // 1
    &CTWork_GmFormationList::Appearing,  // 2
    &CTWork_GmFormationList::Leave,      // 3
    &CTWork_GmFormationList::Leaving,    // 4
    &CTWork_GmFormationList::WaitEdit,   // 5
    &CTWork_GmFormationList::Empty,      // 6 the edit page runs
    &CTWork_GmFormationList::Idle,       // 7
    &CTWork_GmFormationList::ShowHelp,   // 8
    &CTWork_GmFormationList::HelpShown,  // 9
    &CTWork_GmFormationList::HelpClosed, // 10
};

CTWork_GmFormationList::~CTWork_GmFormationList() {
    Release();
}

// The edit page's task goes first because it was started with m_pControl and m_pItem and must not
// outlive them. Both pointers are cleared afterwards, so a later call, such as the destructor's,
// does not destroy the item twice.
void CTWork_GmFormationList::Release() {
    KillTask(m_pEditTask);
    m_pEditTask = nullptr;
    for (CSZText& name : m_Names) {
        name.Release();
    }
    for (auto& row : m_SkillLabels) {
        for (CSZText& label : row) {
            label.Release();
        }
    }
    if (m_pItem != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pItem);
    }
    m_pItem = nullptr;
    m_Page.Release();
}

POINT CTWork_GmFormationList::PanelPoint(DWORD i) const {
    return kPanels[i];
}

// Every step runs only while hr is still good, so the first failure skips the rest and ends at one
// logged return. State 1 is set last, which keeps Run from starting the fade before the items and
// panels exist.
HRESULT CTWork_GmFormationList::Initialize(CTaskInfo* task, DWORD openFlags,
                                           GsUIF::CControl* control, GsUIF::CItem* menuItem,
                                           WORD itemId, CGameMenuResources* resources,
                                           CStdPartyInfo* party) {
    if (task == nullptr || resources == nullptr || control == nullptr || party == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_pTask = task;
    m_OpenFlags = openFlags;
    m_pResources = resources;
    m_pParty = party;
    m_pControl = control;
    // Click changes the party's current formation, so the index found at opening is kept for Leave
    // to put back.
    m_OpeningFormation = party->GetCurrentFormationIndex();
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < kFormations && SUCCEEDED(hr); ++i) {
        hr = m_Names[i].Setup(u"", 128, 128, 14, 0, 0, 255, kWhite);
        if (SUCCEEDED(hr)) {
            STextFormat* format = m_Names[i].GetLabel()->GetFormat();
            format->style.effectFlags |= 0x10000;
            format->style.edgeX = 1;
            format->style.edgeY = 2;
            format->style.edgeColor = 0xFF59229F;
            format->style.edgeAlpha = 128;
            // The party may return null for a name, which is shown as empty text.
            const WCHAR* name = party->GetFormationName(i);
            m_Names[i].SetTextString(name != nullptr ? name : u"");
        }
    }
    for (DWORD r = 0; r < kMembers && SUCCEEDED(hr); ++r) {
        for (DWORD k = 0; k < 3 && SUCCEEDED(hr); ++k) {
            hr = m_SkillLabels[r][k].Setup(u"", 192, 32, 14, 0, 0, 255, kWhite);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_Page.Load(u"gd.arc", u"GameMenu_FormationList.kav", 0, u"Image[0]", resources);
    }
    // The digits are cut from the page picture, so this has to follow m_Page.Load.
    if (SUCCEEDED(hr)) {
        INT32 table[SZ_DIGIT_TABLE_WORDS] = {};
        for (DWORD w = 0; w < SZ_DIGIT_TABLE_WORDS; ++w) {
            table[w] = DigitWord(w);
        }
        hr = m_Digits.Create(256, m_Page.GetVideo(), table);
    }
    // The control hands this address back to ItemProc as its user value, so the object must stay
    // in place as long as the item exists.
    const auto self = reinterpret_cast<UINT_PTR>(this);
    if (SUCCEEDED(hr)) {
        hr = GsUIF::CreatePlainItem(&m_pItem, control, menuItem, itemId, self, self, ItemProc, self,
                                    GsUIF::ITEM_OWN_STATE);
    }
    // A button's id is its formation index, and OnNotify relies on that to index m_Buttons and to
    // call Hover and Click.
    for (DWORD i = 0; i < kFormations && SUCCEEDED(hr); ++i) {
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(i);
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        desc.x = kPanels[i].x;
        desc.y = kPanels[i].y;
        desc.width = 186;
        desc.height = 255;
        // Up and left share one target, and down and right the other, so the keys walk the panels
        // as a single line and not as a grid.
        desc.navUp = desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navDown = desc.navRight = GsUIF::NAV_NEXT;
        desc.user1 = reinterpret_cast<UINT_PTR>(&m_Buttons[i]);
        m_Buttons[i].index = i;
        hr = control->CreateItem(&m_Buttons[i].item, m_pItem, GsUIF::FORMCLASS_BUTTON, &desc,
                                 nullptr);
        if (SUCCEEDED(hr)) {
            m_Buttons[i].item->SetInputLevel(control->GetInputLevel(false));
        }
    }
    if (FAILED(hr)) {
        return Logged(hr);
    }
    // No panel takes input during the fade-in; Appearing or Activate enables the item later.
    m_pItem->Enable(false);
    resources->SetFooterText(kFooter);
    m_Cursor.SetMode(CCursorAnimation::ModeStopped);
    // Must come after m_Page.Load, since the order lines are set up with the page picture's
    // texture.
    hr = BuildPanels();
    if (FAILED(hr)) {
        return hr;
    }
    m_State = 1;
    return S_OK;
}

HRESULT CTWork_GmFormationList::BuildPanels() {
    for (DWORD i = 0; i < kFormations; ++i) {
        const HRESULT hr = BuildPanel(i);
        if (FAILED(hr)) {
            return Logged(hr);
        }
    }
    return S_OK;
}

// Copies one formation from the party into m_Panels and sets up its order lines. Record k stays
// tied to slot k, so an empty slot, or a formation the party does not return, leaves a blank
// record at its own index instead of moving later members up.
HRESULT CTWork_GmFormationList::BuildPanel(DWORD i) {
    CFormation* formation = m_pParty->GetFormation(i);
    SGmComboRecord& combos = m_PanelCombos[i];
    for (DWORD k = 0; k < kMembers; ++k) {
        const CFormation::SSlot* slot = formation != nullptr ? formation->GetSlot(k) : nullptr;
        SMemberRecord& record = m_Panels[i][k];
        record = SMemberRecord{};
        if (slot != nullptr && slot->member != nullptr) {
            record = {slot->member, slot->skills.GetAttackSkill(0), slot->position};
        }
        combos.members[k] = record.character;
        // The record belongs to the page and is used again on every rebuild, so flags from the
        // last one must be wiped before ComputeCombos runs.
        combos.flags[k] = 0;
    }
    HRESULT hr = CGmFormationPanel::ComputeCombos(&combos);
    const POINT at = PanelPoint(i);
    POINT points[kMembers] = {};
    for (DWORD k = 0; k < kMembers; ++k) {
        // Position p lies in column p / 3 and row p % 3. Position 4 is column 1, row 1, so its
        // point is the panel corner plus (51 + 80, 79 + 70) = (131, 149). Negative positions are
        // raised to 0 to keep the division and remainder inside the grid.
        const INT32 p = std::max(m_Panels[i][k].position, 0);
        points[k] = POINT{at.x + 51 + 80 * (p / 3), at.y + 79 + 70 * (p % 3)};
        m_PanelLines[i][k].SetPieces(kArrowPieces, 3.14159265f);
    }
    if (SUCCEEDED(hr)) {
        hr = SetupGmComboLines(m_PanelLines[i], combos.flags, points, m_Page.GetVideo(), 2, 20);
    }
    return hr;
}

// The index is not checked and must be below kFormations. Counts what the last BuildPanel stored,
// not what the party holds now.
DWORD CTWork_GmFormationList::GetPanelMemberCount(DWORD formation) const {
    DWORD count = 0;
    for (const SMemberRecord& record : m_Panels[formation]) {
        count += record.character != nullptr ? 1 : 0;
    }
    return count;
}

// Before the fade-in ends this only sets the flag, and Appearing enables the item when it finds
// it. Once the page is idle the item is enabled here.
HRESULT CTWork_GmFormationList::Activate() {
    m_Activated = 1;
    if (m_State == StateIdle && m_pItem != nullptr) {
        m_pItem->Enable(true);
        // Asked for only when the last recorded input came from the pointer, so that a keyboard
        // user's focus is not moved by a resting pointer.
        if (m_Pointer != 0) {
            m_pControl->RequestHitTest();
        }
    }
    return S_OK;
}

// ---- input

void CTWork_GmFormationList::Hover(DWORD i) {
    // Reads the formation again from the party and packs its members into detail rows without
    // gaps: with only slots 0 and 2 filled, they become rows 0 and 1. This differs from
    // BuildPanel, where the index remains the slot.
    m_Hovered = static_cast<INT32>(i);
    PlayStaticSe(0);
    m_Cursor.SetMode(CCursorAnimation::ModeBlink);
    CFormation* formation = m_pParty->GetFormation(i);
    SGmComboRecord combos;
    // Doubles as the write index of the loop below, so it must start from 0 on every hover.
    m_DetailCount = 0;
    for (DWORD slot = 0; slot < CFormation::kSlotCount && m_DetailCount < kMembers; ++slot) {
        const CFormation::SSlot* s = formation->GetSlot(slot);
        if (s == nullptr || s->member == nullptr) {
            continue;
        }
        const DWORD r = m_DetailCount++;
        m_Detail[r] = {s->member, s->skills.GetAttackSkill(0), s->position};
        const CSkillData* skills[3] = {s->skills.GetAttackSkill(0), s->skills.GetSpecialSkill(0),
                                       s->skills.GetSupportSkill(0)};
        for (DWORD k = 0; k < 3; ++k) {
            if (skills[k] != nullptr) {
                m_SkillLabels[r][k].SetTextString(skills[k]->GetData().name);
            } else {
                // The labels are reused between hovers, so a skill that is not set must overwrite
                // the last member's text.
                m_SkillLabels[r][k].SetTextString(u"");
            }
        }
        const CSkillData* attack = skills[0];
        // The field is taken as flags only for a skill of the attack kind. Anything else stores 0,
        // and Draw then shows no mark for that row.
        m_SkillFlags[r] = attack != nullptr && attack->GetKind() == SkillKindAttack
                              ? attack->GetData().skill.flagsOrUses
                              : 0;
        combos.members[r] = s->member;
    }
    // Rows past the last member are blanked so that no character pointer or flag from an earlier
    // hover remains.
    for (DWORD r = m_DetailCount; r < kMembers; ++r) {
        m_Detail[r] = SMemberRecord{};
        m_SkillFlags[r] = 0;
    }
    // Fills combos.flags from the members, which the line setup below takes, so the two calls
    // cannot change places.
    CGmFormationPanel::ComputeCombos(&combos);
    for (CGmActComboLine& line : m_DetailLines) {
        line.SetPieces(kArrowPieces, 3.14159265f);
    }
    if (FAILED(SetupGmComboLines(m_DetailLines, combos.flags, kDetailPoints, m_Page.GetVideo(), 2,
                                 20))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
}

// Draw skips the detail part while m_Hovered is negative; the lines are hidden as well so that
// they hold nothing from the old formation.
void CTWork_GmFormationList::ClearHover() {
    m_Hovered = -1;
    m_DetailCount = 0;
    for (CGmActComboLine& line : m_DetailLines) {
        line.Hide();
    }
}

void CTWork_GmFormationList::Click(DWORD i) {
    PlayStaticSe(1);
    m_State = StateEdit;
    m_pResources->GetHeader()->SetMode(4);
    // Selected before the edit page starts, because that page is given only the party and no
    // index, and works on the party's current formation.
    HRESULT hr = m_pParty->SelectFormation(i);
    if (SUCCEEDED(hr)) {
        // Stops further clicks on the panels while the edit page opens and runs. OnChildResult
        // leads back to Appearing, which enables the item again.
        m_pItem->Enable(false);
        hr = StartFormationEditPage(&m_pEditTask, m_pTask, 0, m_pTask->DrPrio() + 12, m_OpenFlags,
                                    m_pControl, m_pItem, ItemIdEdit, m_pResources, m_pParty);
    }
    if (FAILED(hr)) {
        Logged(hr);
        return;
    }
    // Starts from the present alpha and not from a fixed 255, so the picture does not jump.
    m_Fade.StartMs(kFadeMs, m_Alpha, 0, 0);
    SkipFrameTime();
}

void CTWork_GmFormationList::OnNotify(const GsUIF::SNotify* notify) {
    const WORD id = notify->item->GetId();
    // Ids double as array indexes, so anything past the last panel must be turned away before
    // m_Buttons is touched.
    if (id >= kFormations) {
        return;
    }
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            m_Buttons[id].state = 1;
            Hover(id);
            break;
        case GsUIF::NOTIFY_PRESS:
            m_Buttons[id].state = 2;
            m_Cursor.SetMode(CCursorAnimation::ModeHold);
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
            m_Buttons[id].state = 0;
            m_Cursor.SetMode(CCursorAnimation::ModeStopped);
            break;
        case GsUIF::NOTIFY_FOCUS_LOST:
            m_Buttons[id].state = 0;
            ClearHover();
            m_Cursor.SetMode(CCursorAnimation::ModeStopped);
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            // Remembers whether pointer or key made the choice, so that Appearing knows on the way
            // back whether to ask for a hit test.
            m_Pointer = notify->code == GsUIF::NOTIFY_CLICK ? 1 : 0;
            Click(id);
            m_Cursor.SetMode(CCursorAnimation::ModeHold);
            break;
        default:
            break;
    }
}

// Every notification is answered with 0, even one that is ignored; other messages get the default
// handling.
DWORD CTWork_GmFormationList::ItemProc(GsUIF::CItem* item, DWORD message, void* parameter,
                                       UINT_PTR user) {
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr || user == 0) {
        return GsUIF::DefaultItemProc(item, message, parameter, user);
    }
    auto* work = reinterpret_cast<CTWork_GmFormationList*>(user);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    // Only direct children count. The edit page is given m_pItem as its parent item and numbers
    // its own cards from 0 as well, so an id alone could not tell a card from a panel.
    if (notify->item != nullptr && notify->item->GetParent() == work->m_pItem) {
        work->OnNotify(notify);
    }
    return 0;
}

// Results from any task but the current edit page are ignored. Names and panels are read again
// from the party, since the edit may have changed them, and state 1 then runs the normal fade-in.
void CTWork_GmFormationList::OnChildResult(const TaskChildResult* result) {
    if (result->child == nullptr || result->child != m_pEditTask) {
        return;
    }
    m_pResources->GetHeader()->SetMode(5);
    m_pResources->SetFooterText(kFooter);
    for (DWORD i = 0; i < kFormations; ++i) {
        m_Names[i].SetTextString(m_pParty->GetFormationName(i));
    }
    if (FAILED(BuildPanels())) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    // The detail rows still hold members and skills from before the edit, so they are dropped
    // until the next hover reads new ones.
    ClearHover();
    m_State = 1;
}

// ---- states

HRESULT CTWork_GmFormationList::Empty(DWORD) {
    return S_OK;
}

HRESULT CTWork_GmFormationList::Appear(DWORD) {
    m_pTask->Show();
    // Draw returns early at alpha 0, so nothing shows before the first fade value is read.
    m_Alpha = 0;
    m_Fade.StartMs(kFadeMs, 0, 255, 0);
    m_State = 2;
    return S_OK;
}

// Sets alpha to exactly 255 at the end instead of relying on the tween's last value.
HRESULT CTWork_GmFormationList::Appearing(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Alpha = 255;
        m_State = StateIdle;
        if (m_Activated != 0) {
            m_pItem->Enable(true);
            if (m_Pointer != 0) {
                m_pControl->RequestHitTest();
            }
        }
    }
    return S_OK;
}

HRESULT CTWork_GmFormationList::Leave(DWORD) {
    // Undoes the selection made by Click, and does so before the result is sent, so that whoever
    // receives it already finds the opening formation current. If this or the sending fails, the
    // state stays 3 and the next Run tries again.
    HRESULT hr = m_pParty->SelectFormation(m_OpeningFormation);
    if (FAILED(hr)) {
        return Logged(hr);
    }
    const INT32 sent = SendGameMenuPageResult(m_pTask, 0, 0, 0);
    if (sent < 0) {
        return static_cast<HRESULT>(sent);
    }
    m_pItem->Enable(false);
    m_Fade.StartMs(kFadeMs, 255, 0, 0);
    m_State = 4;
    return S_OK;
}

HRESULT CTWork_GmFormationList::Leaving(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Alpha = 0;
        m_State = 0;
        // The task stops only after the fade has reached 0; stopping it in Leave would cut the
        // picture off.
        m_pTask->Stop();
    }
    return S_OK;
}

HRESULT CTWork_GmFormationList::WaitEdit(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    // Three things must be done before control passes over: this page's fade-out, the creation of
    // the edit task and that task's own opening.
    if (m_Fade.IsRunning() || m_pEditTask == nullptr || IsFormationEditPageBusy(m_pEditTask)) {
        return S_OK;
    }
    m_Alpha = 0;
    const HRESULT hr = ActivateFormationEditPage(m_pEditTask);
    if (FAILED(hr)) {
        return Logged(hr);
    }
    // The handler for this state is Empty, so the page rests until OnChildResult sets state 1.
    m_State = StateEditing;
    return S_OK;
}

HRESULT CTWork_GmFormationList::Idle(DWORD) {
    // While the quit query is up, a cancel press is meant for it and must not close this page too.
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    const UINT64 pressed = g_Input.GetPressedActions();
    if ((pressed & (kActionRightClick | kActionCancel)) != 0) {
        // If both actions arrive together, the right click wins and the input counts as pointer
        // input.
        m_Pointer = (pressed & kActionRightClick) != 0 ? 1 : 0;
        m_pResources->SetPointerInput(m_Pointer != 0);
        m_pItem->Enable(false);
        PlayStaticSe(4);
        m_State = 3;
    }
    return S_OK;
}

HRESULT CTWork_GmFormationList::ShowHelp(DWORD) {
    m_pItem->Enable(false);
    const HRESULT hr = m_pResources->GetHelpImage()->Show(5);
    // Set even when Show fails, so the call is not repeated on each Run, and a cancel press still
    // leads back to idle.
    m_State = 9;
    return FAILED(hr) ? Logged(hr) : S_OK;
}

HRESULT CTWork_GmFormationList::HelpShown(DWORD) {
    if ((g_Input.GetPressedActions() & (kActionRightClick | kActionCancel)) != 0) {
        PlayStaticSe(4);
        m_pResources->GetHelpImage()->Hide();
        m_State = 10;
    }
    return S_OK;
}

// Runs one Run later than the press that closed the help, so the panels do not take input in the
// same pass.
HRESULT CTWork_GmFormationList::HelpClosed(DWORD) {
    m_pItem->Enable(true);
    m_pControl->RequestHitTest();
    m_State = StateIdle;
    return S_OK;
}

// The state handler goes first, so a fade it starts is already advanced by this frame's time. Its
// result is returned only after the animations have moved, so an error does not freeze them.
HRESULT CTWork_GmFormationList::Run(DWORD elapsedMs) {
    HRESULT hr = S_OK;
    if (m_State < kStateCount) {
        const StateProc proc = kStates[m_State];
        hr = (this->*proc)(elapsedMs);
    }
    m_Fade.AdvanceMs(elapsedMs);
    m_Cursor.Update(elapsedMs);
    for (auto& lines : m_PanelLines) {
        for (CGmActComboLine& line : lines) {
            line.Update(elapsedMs);
        }
    }
    for (CGmActComboLine& line : m_DetailLines) {
        line.Update(elapsedMs);
    }
    return hr;
}

// ---- drawing

HRESULT CTWork_GmFormationList::DrawPiece(INT32 x, INT32 y, INT32 sx, INT32 sy, INT32 w, INT32 h,
                                          WORD alpha, DWORD blend) {
    // A RECT holds right and bottom edges and not a size, so width and height are added to the
    // source corner.
    const RECT source{sx, sy, sx + w, sy + h};
    return DrawTexture(&g_Graphics, nullptr, x, y, m_Page.GetVideo(), &source, 0, 0, 1, 1, 0,
                       kWhite, alpha, blend);
}

// Paints back to front, and the first failed call skips all that follows. Within a panel the frame
// comes first, then the highlight, number, name, members and order lines; the detail rows come
// after all panels.
HRESULT CTWork_GmFormationList::Draw() {
    if (m_pResources == nullptr || m_Alpha == 0 || m_pParty == nullptr) {
        return S_OK;
    }
    const WORD alpha = m_Alpha;
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < kFormations && SUCCEEDED(hr); ++i) {
        const POINT at = PanelPoint(i);
        hr = DrawPiece(at.x, at.y, 0, 0, 186, 255, alpha);
        if (SUCCEEDED(hr) && m_Hovered == INT32(i)) {
            // Scales the glow by the page's fade, so it fades with the rest: alpha 128 and cursor
            // value 200 give 128 * 200 / 255 = 100. The cap at 255 keeps the result from exceeding
            // alpha.
            const WORD lit = WORD(alpha * std::min<DWORD>(m_Cursor.GetValue(), 255) / 255);
            // Source and target use the same offset of 11 and 36, so this part of the panel
            // picture lands exactly on itself. Changing one offset alone would show a doubled
            // image.
            hr = DrawPiece(at.x + 11, at.y + 36, 11, 36, 160, 210, lit, 1);
        }
        if (SUCCEEDED(hr)) {
            hr = DrawPiece(at.x + 9, at.y + 7, 28 * INT32(i), 256, 28, 28, alpha);
        }
        if (SUCCEEDED(hr)) {
            hr = m_Names[i].Draw(at.x + 41, at.y + 14, alpha, kWhite);
        }
        DWORD drawn = 0;
        for (DWORD k = 0; k < kMembers && SUCCEEDED(hr); ++k) {
            const SMemberRecord& record = m_Panels[i][k];
            // A position outside 0 to 5 has no entry in kMemberAt, so such a member is left out
            // and uses up no number.
            if (record.character == nullptr || record.position < 0 || record.position > 5) {
                continue;
            }
            const POINT m = {at.x + kMemberAt[record.position].x,
                             at.y + kMemberAt[record.position].y};
            // The badge follows the count of members drawn and not the slot: if slot 1 is empty,
            // the member in slot 2 gets the second badge, at source x 28.
            hr = DrawPiece(m.x - 17, m.y - 15, 28 * INT32(drawn), 284, 28, 28, alpha);
            const INT32 id = record.character->GetDefineId();
            // The picture strip has five portraits, for ids 1 to 5; id 3 starts at x 80. Members
            // with other ids get only their badge.
            if (SUCCEEDED(hr) && id >= 1 && id <= 5) {
                hr = DrawPiece(m.x + 4, m.y, 40 * (id - 1), 312, 40, 48, alpha);
            }
            ++drawn;
        }
        for (CGmActComboLine& line : m_PanelLines[i]) {
            if (SUCCEEDED(hr)) {
                // BuildPanel already added the panel's corner to the line points, so no offset is
                // given here.
                hr = line.Draw(0, 0, alpha);
            }
        }
    }
    if (m_Hovered >= 0) {
        for (DWORD r = 0; r < m_DetailCount && SUCCEEDED(hr); ++r) {
            // Row 2 starts at y 50 + 2 * 103 = 256.
            const INT32 x = kDetailX, y = kDetailY + kDetailStep * INT32(r);
            const CCharData* member = m_Detail[r].character;
            const INT32 id = member->GetDefineId();
            hr = DrawPiece(x, y, 186, 0, 220, 100, alpha);
            if (SUCCEEDED(hr) && id >= 1 && id <= 5) {
                // Portraits lie side by side and names one below another: id 3 takes its portrait
                // from x 186 + 86 = 272 and its name from y 183 + 40 = 223.
                hr = DrawPiece(x + 1, y, 186 + 43 * (id - 1), 100, 43, 43, alpha);
                if (SUCCEEDED(hr)) {
                    hr = DrawPiece(x + 55, y + 18, 258, 183 + 20 * (id - 1), 76, 20, alpha);
                }
            }
            if (SUCCEEDED(hr)) {
                hr = m_Digits.Draw(x + 168, y + 21, alpha, GetGmCharaLevel(member),
                                   NUMBER_ALIGN_LEFT, kWhite, 0);
            }
            for (DWORD k = 0; k < 3 && SUCCEEDED(hr); ++k) {
                hr = m_SkillLabels[r][k].Draw(x + 13, y + kSkillLabelY[k], alpha, kWhite);
            }
            // Bit 1, then 4, then 8: the last match picks the mark.
            INT32 mark = -1;
            const INT32 bits[3] = {0x1, 0x4, 0x8};
            for (INT32 b = 0; b < 3; ++b) {
                if ((m_SkillFlags[r] & bits[b]) != 0) {
                    mark = b;
                }
            }
            // With flags 0x5 the loop ends at mark 1, so the source x is 186 + 40 = 226. A row
            // with none of the three bits keeps -1 and draws nothing.
            if (SUCCEEDED(hr) && mark >= 0) {
                hr = DrawPiece(x + 184, y + 37, 186 + 40 * mark, 143, 40, 40, alpha);
            }
        }
        for (CGmActComboLine& line : m_DetailLines) {
            if (SUCCEEDED(hr)) {
                hr = line.Draw(0, 0, alpha);
            }
        }
    }
    if (SUCCEEDED(hr)) {
        // Drawn last so that the help image lies over the whole page.
        hr = m_pResources->GetHelpImage()->Draw();
    }
    return FAILED(hr) ? Logged(hr) : S_OK;
}

// ---- the task

HRESULT StartFormationListPage(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                               DWORD openFlags, GsUIF::CControl* control, GsUIF::CItem* menuItem,
                               WORD itemId, CGameMenuResources* resources, CStdPartyInfo* party) {
    if (resources == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The lambda refers to this function's arguments, so it may be used only while this call is
    // running.
    return StartGameMenuPageTask(slot, parent, mvPrio, drPrio, &s_ListAlloc, ListMessageProc,
                                 nullptr, [&](auto* work, CTaskInfo* task) {
                                     return work->Initialize(task, openFlags, control, menuItem,
                                                             itemId, resources, party);
                                 });
}

// Unpacks the menu's common argument block, which lets the menu start this page through the same
// signature as others.
HRESULT StartFormationListPageFromMenu(const SGameMenuPageArgs& args) {
    return StartFormationListPage(args.slot, args.parent, args.mvPrio, args.drPrio, args.flags,
                                  args.control, args.parentItem, args.itemId, args.resources,
                                  args.party);
}

bool IsFormationListPageBusy(CTaskInfo* task) {
    const CTWork_GmFormationList* work = WorkOf(task);
    // IsActive is asked only after WorkOf has ruled out a null task. A task that is gone or
    // inactive counts as not busy, so a caller waiting on it does not wait forever.
    return work != nullptr && task->IsActive() && work->IsOpening();
}

// Meant to be called once IsFormationListPageBusy turns false, though an earlier call also works
// because Activate keeps the request. A task without this page's work gives E_INVALIDARG.
HRESULT ActivateFormationListPage(CTaskInfo* task) {
    CTWork_GmFormationList* work = WorkOf(task);
    if (work == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return work->Activate();
}
