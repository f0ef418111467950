/*
 * Shows one party member's level, stats, weapon and profile, and lets the player step through the
 * members. Initialize collects the occupied slots, selects a member, loads the pictures and
 * creates the item with its two arrow buttons. Selecting fills the portrait table, and reading the
 * values fills the numbers and labels, so Draw works from stored data. Update runs the state from
 * opening through running to closing and takes keys and the wheel, while the arrow buttons report
 * through the item procedure. Both input paths end in the same Step.
 */
#include "game/gamemenu/status/StatusWork.h"

#include <algorithm>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "game/gamemenu/GameMenu.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kFadeMs = 300;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionLeft = 0x20;
constexpr DWORD kActionRight = 0x40;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kActionPreviousPage = 0x400;
constexpr DWORD kActionNextPage = 0x800;
// Index into the four restriction bytes that SetLabels fetches.
constexpr DWORD kRestrictSpArmor = 3;

// Draw reads x and y from these records again, but uses the page's fading alpha in place of the
// 255 given here.
const SSZTextSetup kWeaponLabel = {u"武器 :", 128, 128, 20, 123, 154, 255, kWhite};
const SSZTextSetup kProfileLabel = {u"プロフィール", 290, 200, 14, 58, 446, 255, kWhite};
const WCHAR kNoWeapon[] = u"装備していない";
const WCHAR kFooter[] = u"キャラクターの情報を確認できます。";

// {dest x, dest y, source x, source y, width, height, advance}
constexpr INT32 kLayoutA[SZ_DIGIT_TABLE_WORDS] = {
    0, 0, 410, 440, 11, 18, 10, 0, 0, 426, 440, 11, 18, 10, 0, 0, 442, 440, 11, 18, 10,
    0, 0, 458, 440, 11, 18, 10, 0, 0, 474, 440, 12, 18, 10, 0, 0, 410, 460, 11, 18, 10,
    0, 0, 426, 460, 11, 18, 10, 0, 0, 442, 460, 11, 18, 10, 0, 0, 458, 460, 11, 18, 10,
    0, 0, 474, 460, 12, 18, 10, 0, 0, 490, 443, 11, 18, 10, 0, 0, 490, 460, 11, 18, 10,
};
// Only the pieces for the digits 0 to 5 are filled, which is enough because ShownValue limits
// ranks to that range. Digit 0 lies at source y 141, the others 20 apart from 40, so rank 3 is
// taken from y 80.
constexpr SSpritePart kLayoutB[SZ_DIGIT_TABLE_PIECES] = {
    {0, 0, 90, 141, 35, 20, 10}, {0, 0, 90, 40, 35, 20, 10},  {0, 0, 90, 60, 35, 20, 10},
    {0, 0, 90, 80, 35, 20, 10},  {0, 0, 90, 100, 35, 20, 10}, {0, 0, 90, 120, 35, 20, 10},
};

// Both ends are allowed values.
struct SRange {
    INT32 low;
    INT32 high;
};
constexpr INT32 kNoLimit = 0x7FFFFFFF;
constexpr DWORD kSignedFields[4] = {11, 12, 13, 14};
// Indices into the level stats in display order: entry i is drawn at kRankAt[i], so the two tables
// must be reordered together.
constexpr DWORD kRankFields[9] = {19, 20, 21, 22, 18, 17, 23, 24, 25};

constexpr POINT kSignedAt[4] = {{125, 338}, {125, 359}, {125, 380}, {125, 401}};
constexpr POINT kRankAt[9] = {{255, 338}, {255, 359}, {255, 380}, {255, 401}, {368, 338},
                              {368, 359}, {305, 250}, {305, 270}, {305, 290}};
// Places for the first seven entries of m_Values, in the order in which ReadValues fills them.
constexpr POINT kNumberAt[7] = {{270, 67},  {253, 89},  {329, 89}, {329, 111},
                                {150, 249}, {150, 271}, {150, 293}};
// Entry 0 steps to the previous member and entry 1 to the next. The same records place the
// pictures and the buttons, so the clickable area follows the drawing.
constexpr SSZPart kArrows[2] = {{10, 65, 0, 160, 30, 35}, {370, 65, 30, 160, 30, 35}};

// Takes a size where RECT wants edges: Rect(0, 90, 380, 52) has its bottom at 142.
RECT Rect(INT32 x, INT32 y, INT32 w, INT32 h) {
    return RECT{x, y, x + w, y + h};
}

// A shown value outside its range is clamped and logged, never a failure of the page.
INT32 Clamped(INT32 value, SRange range, DWORD which) {
    const INT32 shown = std::clamp(value, range.low, range.high);
    if (shown != value) {
        LogPrintf(SRCLOC, LogLevelWarning, u"status value %u out of range : %d", which, value);
    }
    return shown;
}

} // namespace

CTWork_Status::~CTWork_Status() {
    Release();
}

// Can run more than once, since the pointers are cleared after use. The members belong to the
// party, so only the list of pointers is dropped.
void CTWork_Status::Release() {
    m_WeaponLabel.Release();
    m_ProfileLabel.Release();
    if (m_pItem != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pItem);
    }
    m_pItem = nullptr;
    m_Members.clear();
    m_pMember = nullptr;
}

// Builds the page in order of dependency: labels and member first, then pictures, values, items
// and digits. A failure returns at once and leaves what was built to Release.
HRESULT CTWork_Status::Initialize(CTaskInfo* task, GsUIF::CControl* control,
                                  GsUIF::CItem* parentItem, WORD itemId,
                                  CGameMenuResources* resources, CStdPartyInfo* party, DWORD slot) {
    if (task == nullptr || control == nullptr || resources == nullptr || party == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = m_WeaponLabel.SetupFrom(&kWeaponLabel);
    if (SUCCEEDED(hr)) {
        hr = m_ProfileLabel.SetupFrom(&kProfileLabel);
    }
    if (SUCCEEDED(hr)) {
        hr = m_ProfileLabel.SetLayoutValue(4);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Stored before the item is created, because Release needs m_pControl to destroy an item left
    // by a later failure.
    m_pTask = task;
    m_pResources = resources;
    m_pControl = control;
    // The page starts invisible and reaches alpha 255 after 300 ms; Update then switches it to
    // running.
    m_Fade.StartMs(kFadeMs, 0, 255, 0);
    m_State = StateOpening;
    m_Fading = 1;
    // The caller names an action-order slot; the list skips the empty ones.
    DWORD first = 0;
    for (DWORD i = 0; i < 5; ++i) {
        if (CCharData* member = party->GetMember(i)) {
            // Counts the occupied slots before the wanted one. With members in slots 0, 2 and 4,
            // slot 2 gives index 1, and the empty slot 3 gives index 2, the member of slot 4.
            if (i < slot) {
                ++first;
            }
            m_Members.push_back(member);
        }
    }
    if (m_Members.empty()) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error : no member");
    }
    // With no member at or after the wanted slot the index would be one past the end, so the last
    // member is shown.
    Select(std::min<DWORD>(first, GetMemberCount() - 1));
    hr = m_Signed.Initialize(100);
    if (SUCCEEDED(hr)) {
        hr = m_Ranks.Initialize(100);
    }
    for (DWORD i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Pictures[i].Load(u"gd.arc", u"StatusInterface.kav", i, u"image", resources);
    }
    if (SUCCEEDED(hr)) {
        hr = ReadValues();
    }
    if (SUCCEEDED(hr)) {
        // The item carries this object's address back into ItemProc, so the page must not move
        // while the item lives.
        const auto self = reinterpret_cast<UINT_PTR>(this);
        hr = GsUIF::CreatePlainItem(&m_pItem, control, parentItem, itemId, self, self, ItemProc,
                                    self, GsUIF::ITEM_OWN_STATE);
    }
    for (DWORD i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        GsUIF::SItemDesc desc{};
        // The id doubles as the index into kArrows and m_Buttons, and OnNotify relies on that.
        desc.id = static_cast<WORD>(i);
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        desc.x = kArrows[i].x;
        desc.y = kArrows[i].y;
        desc.width = 30;
        desc.height = 35;
        desc.navUp = desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navDown = desc.navRight = GsUIF::NAV_NEXT;
        desc.user1 = reinterpret_cast<UINT_PTR>(&m_Buttons[i]);
        GsUIF::CItem* item = nullptr;
        hr = control->CreateItem(&item, m_pItem, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (SUCCEEDED(hr)) {
            item->SetInputLevel(control->GetInputLevel(false));
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // The buttons take no input during the opening fade; Activate enables them.
    m_pItem->Enable(false);
    resources->ShowCharaStatusPicture(m_pMember, 0, false);
    resources->SetFooterText(kFooter);
    // Comes after the pictures are loaded, because the digits borrow the video texture of the
    // first one.
    hr = m_Digits.Create(100, m_Pictures[0].GetVideo(), kLayoutA);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// Makes a member current and works out both neighbours, wrapping at the ends: with three members
// and index 0 the previous is 2 and the next is 1. A lone member is its own neighbour on both
// sides. The index must be below the member count.
void CTWork_Status::Select(DWORD index) {
    const DWORD count = GetMemberCount();
    m_Index = index;
    m_pMember = m_Members[index];
    CCharData* around[3] = {m_pMember, m_Members[index == 0 ? count - 1 : index - 1],
                            m_Members[index + 1 >= count ? 0 : index + 1]};
    for (DWORD i = 0; i < 3; ++i) {
        const SCharDefineData* define = around[i]->GetDefine();
        // Ids count from 1 while the portrait tables in Draw count from 0. A member without
        // definition data gets -1, which Draw skips.
        m_Table[i] = define != nullptr ? define->id - 1 : -1;
    }
}

HRESULT CTWork_Status::Step(bool next) {
    if (m_Members.empty()) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const DWORD count = GetMemberCount();
    // The count is added before the subtraction because the index is unsigned: from 0 of 3, (0 + 3
    // - 1) % 3 gives 2, whereas 0 - 1 would wrap to a huge number.
    Select(next ? (m_Index + 1) % count : (m_Index + count - 1) % count);
    m_pResources->ShowCharaStatusPicture(m_pMember, 0, false);
    return ReadValues();
}

// Takes a snapshot of the member, so a stat that changes while the page is open shows up only
// after the next Step.
HRESULT CTWork_Status::ReadValues() {
    const CCharData* m = m_pMember;
    if (m == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const INT32* computed = m->GetLevelStats();
    // The order is a contract with Draw: seven plain numbers, then the four signed values read
    // from ValueSigned on, then the nine ranks read from ValueRanks on. ShownValue picks the
    // limits by the same positions.
    const INT32 raw[kValueCount] = {GetGmCharaLevel(m),
                                    m->GetCurrentStats()[CharStatHp],
                                    computed[CharStatHp],
                                    m->GetExpToNextLevel(),
                                    computed[4],
                                    computed[5],
                                    computed[6],
                                    computed[kSignedFields[0]],
                                    computed[kSignedFields[1]],
                                    computed[kSignedFields[2]],
                                    computed[kSignedFields[3]],
                                    computed[kRankFields[0]],
                                    computed[kRankFields[1]],
                                    computed[kRankFields[2]],
                                    computed[kRankFields[3]],
                                    computed[kRankFields[4]],
                                    computed[kRankFields[5]],
                                    computed[kRankFields[6]],
                                    computed[kRankFields[7]],
                                    computed[kRankFields[8]]};
    for (DWORD i = 0; i < kValueCount; ++i) {
        m_Values[i] = ShownValue(raw[i], i);
    }
    SetLabels();
    return S_OK;
}

// Ranks are tested first, since their positions also satisfy the signed test. A rank of 7 is shown
// as 5, a signed value of 1200 as 999, and a negative plain number as 0.
INT32 CTWork_Status::ShownValue(INT32 raw, DWORD which) {
    SRange range = {0, kNoLimit};
    if (which >= ValueRanks) {
        range = {0, 5};
    } else if (which >= ValueSigned) {
        range = {-1000, 999};
    }
    return Clamped(raw, range, which);
}

void CTWork_Status::SetLabels() {
    const SWeaponData* weapon = m_pMember->GetWeapon();
    // The label takes its own copy of the name, so it does not depend on the weapon record staying
    // in place.
    m_WeaponLabel.SetTextString(weapon != nullptr ? std::u16string(weapon->displayName)
                                                  : std::u16string(kNoWeapon));
    BYTE restrictions[4] = {};
    GetGameMenuRestrictions(restrictions);
    const SCharDefineData* define = m_pMember->GetDefine();
    if (define == nullptr) {
        m_ProfileLabel.SetTextString(u"");
    } else {
        // A nonzero restriction byte selects the alternative profile text.
        m_ProfileLabel.SetTextString(restrictions[kRestrictSpArmor] != 0 ? define->profileAlt
                                                                         : define->profile);
    }
}

// Enables the item only once the opening fade is over. Called during a fade it changes nothing and
// returns 1, so the caller has to call again after the fade for the buttons to work.
HRESULT CTWork_Status::Activate() {
    if (m_State == StateRunning && m_pItem != nullptr) {
        m_pItem->Enable(true);
        // The item was disabled until now, so the control is asked to test again what lies under
        // the pointer.
        m_pControl->RequestHitTest();
    }
    return m_Fading != 0 ? 1 : 0;
}

// While a fade runs, only the blink and the alpha advance and input is ignored.
HRESULT CTWork_Status::Update(DWORD elapsedMs) {
    m_Blink.Update(elapsedMs);
    if (m_State == StateOpening || m_State == StateClosing) {
        m_Fade.AdvanceMs(elapsedMs);
        m_Alpha = static_cast<WORD>(m_Fade.GetValue());
        if (!m_Fade.IsRunning()) {
            m_Fading = 0;
            if (m_State == StateOpening) {
                m_State = StateRunning;
            } else {
                // State 0 matches none of the tests in this function, so later updates do nothing
                // but advance the blink.
                m_State = 0;
                m_pItem->Enable(false);
                m_pTask->Stop();
            }
        }
        return S_OK;
    }
    if (m_State != StateRunning) {
        return S_OK;
    }
    // The first matching rule wins, so a key and the wheel in one frame step once.
    const UINT64 pressed = g_Input.GetPressedActions();
    // Previous is tested before next and next before closing, so left and right pressed together
    // step back, and a cancel in the same frame as a step is not acted on.
    if ((pressed & (kActionLeft | kActionPreviousPage)) != 0 || g_WheelNotches > 0) {
        PlayStaticSe(1);
        return Step(false);
    }
    if ((pressed & (kActionRight | kActionNextPage)) != 0 || g_WheelNotches < 0) {
        PlayStaticSe(1);
        return Step(true);
    }
    if ((pressed & (kActionRightClick | kActionCancel)) != 0) {
        const INT32 sent = SendGameMenuPageResult(m_pTask, 0, 0, 0);
        // If the result cannot be sent, the page does not begin to close and the error goes up to
        // the task.
        if (sent < 0) {
            return static_cast<HRESULT>(sent);
        }
        // Fades from the current alpha, so the picture does not jump when closing begins.
        m_Fade.StartMs(kFadeMs, m_Alpha, 0, 0);
        // Disabled right away, so the arrows cannot change the member while the page fades out.
        m_pItem->Enable(false);
        m_State = StateClosing;
        m_Fading = 1;
        PlayStaticSe(4);
    }
    return S_OK;
}

void CTWork_Status::OnNotify(const GsUIF::SNotify* notify) {
    const WORD id = notify->item->GetId();
    // Only the two arrows have ids 0 and 1; a larger id would index past m_Buttons.
    if (id > 1) {
        return;
    }
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            // Button states are 0 for idle, 1 for focused and 2 for pressed; Draw picks the
            // highlight from them.
            m_Buttons[id] = 1;
            PlayStaticSe(0);
            m_Blink.SetPhase(0.5f);
            break;
        case GsUIF::NOTIFY_PRESS:
            m_Buttons[id] = 2;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            m_Buttons[id] = 0;
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            PlayStaticSe(1);
            m_Blink.SetPhase(0.5f);
            // There is no result to return from a notification, so a failed step is logged here,
            // while the same failure from a key goes up through Update.
            if (FAILED(Step(id == 1))) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
            }
            // The pointer or focus is still on the button after a click, so it returns to focused
            // and not to idle.
            m_Buttons[id] = 1;
            break;
        default:
            break;
    }
}

// Static callback that finds the page through the user value. Messages other than notifications go
// to the default procedure.
DWORD CTWork_Status::ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user) {
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr || user == 0) {
        return GsUIF::DefaultItemProc(item, message, parameter, user);
    }
    auto* work = reinterpret_cast<CTWork_Status*>(user);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    // Only direct children of the page's own item are passed on; other notifications are swallowed
    // with 0.
    if (notify->item != nullptr && notify->item->GetParent() == work->m_pItem) {
        work->OnNotify(notify);
    }
    return 0;
}

// Paints from back to front: panels, portraits and name plate, labels, numbers, arrows and finally
// the help image. Each step runs only if those before it succeeded, so the first error is the one
// reported.
HRESULT CTWork_Status::Draw() {
    if (m_pMember == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const INT32 alpha = m_Alpha;
    CSZTexture& p0 = m_Pictures[0];
    CSZTexture& p1 = m_Pictures[1];
    RECT r = Rect(0, 0, 340, 88);
    HRESULT hr = p0.Draw(33, 55, alpha, &r, 0);
    r = Rect(0, 90, 380, 52);
    if (SUCCEEDED(hr)) {
        hr = p0.Draw(34, 140, alpha, &r, 0);
    }
    r = Rect(0, 142, 405, 347);
    if (SUCCEEDED(hr)) {
        hr = p0.Draw(5, 217, alpha, &r, 0);
    }
    r = Rect(-1, -1, 231, 35);
    if (SUCCEEDED(hr)) {
        hr = p1.Draw(155, 185, alpha, &r, 0);
    }
    r = Rect(70, 160, 20, 20);
    if (SUCCEEDED(hr)) {
        hr = p1.Draw(252, 88, alpha, &r, 0);
    }
    static constexpr INT32 kFaceY[5] = {41, 120, 200, 280, 360};
    static constexpr INT32 kSmallFaceY[5] = {41, 83, 125, 167, 210};
    static constexpr INT32 kPlateX[5] = {0, 98, 193, 290, 385};
    const INT32 current = m_Table[0];
    // The source tables have five entries, and the index can be -1, so both ends are checked
    // before the lookup.
    if (SUCCEEDED(hr) && current >= 0 && current < 5) {
        r = Rect(410, kFaceY[current], 80, 75);
        hr = p0.Draw(38, 61, alpha, &r, 0);
    }
    for (DWORD k = 1; k < 3 && SUCCEEDED(hr); ++k) {
        if (m_Table[k] >= 0 && m_Table[k] < 5) {
            r = Rect(130, kSmallFaceY[m_Table[k]], 40, 40);
            // Entry 1 is the previous member and goes beside the left arrow; entry 2 is the next
            // and goes beside the right one.
            hr = p1.Draw(k == 1 ? 6 : 356, 98, alpha, &r, 0);
        }
    }
    r = Rect(370, 0, 130, 30);
    if (SUCCEEDED(hr)) {
        hr = p0.Draw(94, 55, alpha, &r, 0);
    }
    if (SUCCEEDED(hr) && current >= 0 && current < 5) {
        r = Rect(kPlateX[current], 488, 95, 22);
        hr = p0.Draw(110, 59, alpha, &r, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_WeaponLabel.Draw(kWeaponLabel.x, kWeaponLabel.y, alpha, kWhite);
    }
    if (SUCCEEDED(hr)) {
        hr = m_ProfileLabel.Draw(kProfileLabel.x, kProfileLabel.y, alpha, kWhite);
    }
    for (DWORD i = 0; i < 7 && SUCCEEDED(hr); ++i) {
        hr = m_Digits.Draw(kNumberAt[i].x, kNumberAt[i].y, alpha, m_Values[i], 1, kWhite, 0);
    }
    // AddNumber is called directly below, without the clamping that CSZDigit::Draw does, so alpha
    // is brought into range here.
    const WORD a = static_cast<WORD>(std::clamp(alpha, 0, 255));
    if (SUCCEEDED(hr)) {
        hr = m_Signed.SetTexture(p0.GetVideo());
    }
    for (DWORD i = 0; i < 4 && SUCCEEDED(hr); ++i) {
        // The four numbers are collected in one sprite and drawn together after the loop. They
        // share the digit table of m_Digits, whose source places refer to the first picture, hence
        // the texture set above.
        hr = CGsSprite::AddNumber(&m_Signed, kSignedAt[i].x, kSignedAt[i].y, kWhite, a,
                                  m_Digits.m_Table, 17, m_Values[ValueSigned + i], 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Signed.Draw(&g_Graphics, nullptr);
    }
    if (SUCCEEDED(hr)) {
        // The rank pieces in kLayoutB lie in the second picture, so these numbers need a sprite
        // with its own texture.
        hr = m_Ranks.SetTexture(p1.GetVideo());
    }
    for (DWORD i = 0; i < 9 && SUCCEEDED(hr); ++i) {
        hr = CGsSprite::AddNumber(&m_Ranks, kRankAt[i].x, kRankAt[i].y, kWhite, a, kLayoutB, 1,
                                  m_Values[ValueRanks + i], 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Ranks.Draw(&g_Graphics, nullptr);
    }
    if (SUCCEEDED(hr)) {
        // Reuses m_Signed with a texture of its own, which is possible only after the signed
        // numbers have been drawn.
        hr = DrawConditionMarker(260, 190, a, m_pMember, true, &m_Signed,
                                 m_pResources->GetCommonTexture(0));
    }
    for (DWORD i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = p1.DrawPart(&kArrows[i], alpha, 0);
    }
    for (DWORD i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        if (m_Buttons[i] != 0) {
            // The highlight lies over the plain arrow drawn above. A pressed arrow gets a steady
            // 255, while a focused one blinks and fades with the page: blink 128 at page alpha 128
            // gives 128 * 128 / 255 = 64.
            const INT32 lit = m_Buttons[i] == 2 ? 255 : m_Blink.GetAlpha() * alpha / 255;
            hr = p1.DrawPart(&kArrows[i], lit, 1);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_pResources->GetHelpImage()->Draw();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}
