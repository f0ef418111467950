/*
 * Turns pointer, keyboard and shortcut input into tray commands, fades the tray and draws it, and
 * times the auto-save notice. Item notifications reach RootProc, which only records focus and
 * presses; the next InputStep reads them, picks at most one command and sends it to the parent
 * task. RunState moves m_Hide between 0 (visible) and 255 (hidden), and DrawButtons scales its
 * alphas by it. A button's index links the tables, item ids, navigation and mask bits, so these
 * must change together. Initialize needs the position set and the texture loaded beforehand.
 */
#include "common/windowcontrol/SystemTrayWork.h"

#include <algorithm>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/SystemTray.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

// Input actions the tray answers.
constexpr DWORD kActionLeftClick = 0x1;
constexpr DWORD kActionMenu = 0x200;
constexpr DWORD kActionSkip = 0x2000;
constexpr DWORD kActionAuto = 0x4000;
constexpr DWORD kActionBacklog = 0x8000;
constexpr DWORD kActionHide = 0x10000;
constexpr DWORD kActionSettings = 0x80000;
constexpr DWORD kActionSave = 0x100000;
constexpr DWORD kActionLoad = 0x200000;
constexpr DWORD kActionQuickSave = 0x400000;
constexpr DWORD kActionQuickLoad = 0x800000;
constexpr DWORD kActionClick0 = 0x4000000;
constexpr DWORD kActionClickHide = 0x8000000;

constexpr DWORD kSeFocus = 0;
constexpr DWORD kSeCancel = 2;

// Picture sources of states 0..3 (normal, focused, pressed, disabled) and of the on states.
struct STraySources {
    POINT states[4];
    POINT on;
};

// The states share one picture, so disabled differs by its grey tint and focus by the glow pass in
// DrawButtons.
constexpr STraySources Plain(LONG x, LONG y) {
    return {{{x, y}, {x, y}, {x, y}, {x, y}}, {x, y}};
}

// Quick save and load: a picture per state, 19 texels apart; the pressed one while on.
constexpr STraySources Stepped(LONG x) {
    return {{{x, 161}, {x, 180}, {x, 199}, {x, 218}}, {x, 199}};
}

// Both RECTs hold a width in right and a height in bottom, not edges. A row with inTray false gets
// no item and is therefore never drawn, though its command can still come from an input action.
struct STrayRow {
    bool inTray;
    RECT rect;    // x, y, w, h
    RECT picture; // offset x, y; w, h
    STraySources sources;
};

// The row number is the button's index, shared with kButtonCodes and the mask bits. In the first
// row the hit area starts at (33, 4) in the tray and the picture at (32, 3), sized 25 by 26.
constexpr STrayRow kRows[kTrayButtonCount] = {
    {true, {33, 4, 22, 21}, {-1, -1, 25, 26}, Plain(1, 27)},
    {true, {33, 27, 22, 21}, {-1, -1, 25, 26}, Plain(27, 27)},
    {true, {33, 50, 22, 21}, {1, -1, 20, 26}, Plain(53, 27)},
    {false, {}, {}, Plain(101, 27)},
    {false, {}, {}, Plain(74, 27)},
    {true, {33, 75, 22, 21}, {-1, -2, 25, 26}, Stepped(1)},
    {true, {33, 98, 22, 21}, {-2, -3, 26, 26}, Stepped(36)},
    {true, {33, 121, 22, 21}, {0, 0, 22, 22}, Plain(127, 27)},
    {true, {7, 144, 18, 14}, {-3, -2, 26, 18}, Plain(173, 27)},
    {true,
     {34, 144, 18, 13},
     {-1, -1, 22, 17},
     {{{150, 27}, {150, 27}, {150, 27}, {150, 27}}, {150, 45}}},
};

// Keyboard order of the buttons; up and down wrap along it.
constexpr DWORD kNavOrder[] = {TRAY_AUTO,      TRAY_SKIP,     TRAY_BACKLOG, TRAY_QUICKSAVE,
                               TRAY_QUICKLOAD, TRAY_SETTINGS, TRAY_PIN,     TRAY_HIDE};
// CreateItems uses the items of this order without a null check, so it may name only rows that are
// in the tray.
constexpr DWORD kNavCount = sizeof kNavOrder / sizeof kNavOrder[0];

// Codes of a pressed button: by key (or decide), then by pointer.
constexpr DWORD kButtonCodes[kTrayButtonCount][2] = {
    {TRAY_CODE_AUTO, TRAY_CODE_AUTO},
    {TRAY_CODE_SKIP, TRAY_CODE_SKIP},
    {TRAY_CODE_BACKLOG, TRAY_CODE_BACKLOG_CLICK},
    {TRAY_CODE_SAVE, TRAY_CODE_SAVE_CLICK},
    {TRAY_CODE_LOAD, TRAY_CODE_LOAD_CLICK},
    {TRAY_CODE_QUICKSAVE, TRAY_CODE_QUICKSAVE_CLICK},
    {TRAY_CODE_QUICKLOAD, TRAY_CODE_QUICKLOAD_CLICK},
    {TRAY_CODE_SETTINGS, TRAY_CODE_SETTINGS_CLICK},
    {TRAY_CODE_HIDE, TRAY_CODE_HIDE},
    {TRAY_CODE_PIN, TRAY_CODE_PIN},
};

// Left and top inclusive, right and bottom exclusive.
bool Inside(const RECT& rect, INT32 x, INT32 y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

bool Pressed(DWORD actions) {
    return g_Input.IsActionInSet1(actions, 0);
}

} // namespace

CTWork_SystemTray::~CTWork_SystemTray() {
    Release();
}

// Can be called again at any time, and Initialize does so first. Destroying the root covers the
// buttons created under it, so their pointers are only cleared.
void CTWork_SystemTray::Release() {
    if (m_pRoot != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pRoot);
    }
    m_pRoot = nullptr;
    for (STrayButton& button : m_Buttons) {
        button.item = nullptr;
        button.state = 0;
    }
    m_Clients.clear();
    m_ClientDisabled = 0;
    m_Sprite.Release();
}

// Takes the texture, builds the items and chooses the first fade state. A failure leaves partial
// items behind, which the next Release or the destructor removes.
HRESULT CTWork_SystemTray::Initialize(CTaskInfo* task, GsUIF::CControl* control,
                                      GsUIF::CItem* parent, WORD rootId, DWORD availability) {
    if (task == nullptr || control == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    Release();
    m_Availability = availability;
    m_pTask = task;
    GetSystemTrayTextures(nullptr, &m_pTexture);
    if (m_pTexture == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_MISSING_OBJECT;
    }
    m_pControl = control;
    m_RootId = rootId;
    HRESULT hr = CreateItems(parent);
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Initialize(100);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_ClickRect = {m_X, m_Y, m_X + kTrayWidth, m_Y + kTrayHeight};
    // The hover area reaches 10 pixels further left and up than the click area, so the tray starts
    // to appear just before the pointer is on it.
    m_HoverRect = {m_X - 10, m_Y - 10, m_X + kTrayWidth, m_Y + kTrayHeight};
    m_Hide = 0;
    m_OffsetX = m_OffsetY = 0;
    m_Duration = 1000;
    m_Elapsed = 0;
    m_Focused = m_Pressed = -1;
    m_Disabled = 0;
    m_ShowDelay = 0;
    // With auto-hide the tray starts hidden in state 7, otherwise visible in state 3. Both are
    // start states that RunState completes in its first pass.
    if (g_SystemInf.GetSystemTrayFlag()) {
        m_Hide = 255;
        return SetState(7);
    }
    return SetState(3);
}

// Creates the root and one button per row that is in the tray. The root carries this object and
// each button the address of its m_Buttons entry, so the work object must stay where it is while
// the items exist.
HRESULT CTWork_SystemTray::CreateItems(GsUIF::CItem* parent) {
    GsUIF::SItemDesc root{};
    root.id = m_RootId;
    root.x = m_X;
    root.y = m_Y;
    root.width = kTrayWidth;
    root.height = kTrayHeight;
    root.navUp = root.navLeft = GsUIF::NAV_PREVIOUS;
    root.navDown = root.navRight = GsUIF::NAV_NEXT;
    root.user1 = reinterpret_cast<UINT_PTR>(this);
    HRESULT hr = m_pControl->CreateItem(&m_pRoot, parent, GsUIF::FORMCLASS_ITEM, &root, nullptr);
    if (FAILED(hr)) {
        m_pRoot = nullptr;
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_pRoot->SetProcedure(RootProc);
    m_pRoot->SetUserData(reinterpret_cast<UINT_PTR>(this));
    m_pRoot->SetInputLevel(0);
    // The items start enabled, and the mask that gates the shortcuts has to agree with them.
    m_EnabledMask = kTrayAllButtons;
    // The item positions are relative to the parent: the root's screen position is the tray's.
    if (parent != nullptr) {
        // For example, a tray at x 600 under a parent at x 100 gets the relative position 500.
        m_pRoot->SetPosition(m_X - parent->GetAbsX(), m_Y - parent->GetAbsY());
    }
    for (DWORD i = 0; i < kTrayButtonCount; ++i) {
        const STrayRow& row = kRows[i];
        STrayButton& button = m_Buttons[i];
        // Indexes 0 to 3 are the off states and from 4 on the on states, which share one source.
        // The fourth of each group is disabled and tinted grey, so 7 means on and disabled.
        for (DWORD s = 0; s < kTrayVisualStates; ++s) {
            const bool on = s >= 4;
            const POINT& at = on ? row.sources.on : row.sources.states[s % 4];
            button.pictures[s] = {at.x, at.y, 255, (s % 4) == 3 ? 0x808080u : 0xFFFFFFu};
        }
        if (!row.inTray) {
            continue;
        }
        GsUIF::SItemDesc desc{};
        // The id equals the row index; RootProc stores it as the focused or pressed button and the
        // navigation below refers to it.
        desc.id = static_cast<WORD>(i);
        desc.flags = 5;
        desc.x = row.rect.left;
        desc.y = row.rect.top;
        desc.width = row.rect.right;
        desc.height = row.rect.bottom;
        desc.navUp = desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navDown = desc.navRight = GsUIF::NAV_NEXT;
        desc.user1 = reinterpret_cast<UINT_PTR>(&button);
        hr = m_pControl->CreateItem(&button.item, m_pRoot, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (FAILED(hr)) {
            button.item = nullptr;
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    // Up and down follow the keyboard order by id; left and right lead nowhere.
    for (DWORD n = 0; n < kNavCount; ++n) {
        GsUIF::CItem* item = m_Buttons[kNavOrder[n]].item;
        // Adding kNavCount before subtracting keeps the unsigned index from wrapping below zero:
        // for n = 0 it gives 7, so up from TRAY_AUTO leads to TRAY_HIDE.
        item->SetNavigationUp(kNavOrder[(n + kNavCount - 1) % kNavCount]);
        item->SetNavigationDown(kNavOrder[(n + 1) % kNavCount]);
        item->SetNavigationLeft(GsUIF::NAV_NONE);
        item->SetNavigationRight(GsUIF::NAV_NONE);
    }
    return S_OK;
}

// Receives the root's own messages and the notifications of its buttons. A press is only noted in
// m_Pressed; the command goes out in the next InputStep, where masks and locks are checked.
DWORD CTWork_SystemTray::RootProc(GsUIF::CItem* item, DWORD message, void* parameter,
                                  UINT_PTR userData) {
    auto* self = reinterpret_cast<CTWork_SystemTray*>(userData);
    if (self == nullptr) {
        return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
    switch (message) {
        case GsUIF::FM_KILLFOCUS:
        case GsUIF::FM_SETFOCUS:
            return 0;
        case GsUIF::FM_NAVIGATE: {
            auto* navigate = static_cast<GsUIF::SNavigateRecord*>(parameter);
            // Moving forward enters at the first usable button of the keyboard order, backward at
            // the last.
            navigate->target = self->GetFocusButton(navigate->backward == 0);
            return 0;
        }
        case GsUIF::FM_MOVEREQUEST: {
            auto* request = static_cast<GsUIF::SMoveRequest*>(parameter);
            // A request that already has a target needs no help. Otherwise the parent is asked for
            // an item outside the tray.
            if (request->target != nullptr || self->m_pTask == nullptr) {
                return 0;
            }
            TaskChildReply reply;
            reply.child = self->m_pTask;
            reply.code = TRAY_CODE_FOCUS_LEAVES;
            // The direction is passed as one bit: a direction of 0x200 gives 0x8 << 2 = 0x20.
            reply.value = 0x8u << (request->direction >> 8);
            self->m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                               reinterpret_cast<TaskMsgParam>(&reply));
            // Stays null when the parent writes no reply, because the field starts as null.
            request->target = static_cast<GsUIF::CItem*>(reply.reply);
            return 0;
        }
        case GsUIF::FM_NOTIFY:
            break;
        default:
            return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    // The buttons' user value is their STrayButton, as set in CreateItems.
    auto* button = notify->item != nullptr
                       ? reinterpret_cast<STrayButton*>(notify->item->GetDesc().user1)
                       : nullptr;
    if (button == nullptr) {
        return 0;
    }
    const INT32 id = notify->item->GetId();
    switch (notify->code) {
        case 1:
            self->m_Focused = -1;
            break;
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            button->state |= TRAY_BUTTON_FOCUSED;
            self->m_Focused = id;
            // Focus makes the tray wanted by itself, so a pending show delay is dropped, and with
            // it the wait before the next fade-out.
            self->m_ShowDelay = 0;
            self->m_Glow.SetPhase(0.5f);
            break;
        case GsUIF::NOTIFY_PRESS:
            button->state |= TRAY_BUTTON_PRESSED;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
            button->state &= ~(TRAY_BUTTON_FOCUSED | TRAY_BUTTON_PRESSED);
            break;
        case GsUIF::NOTIFY_FOCUS_LOST:
            button->state &= ~(TRAY_BUTTON_FOCUSED | TRAY_BUTTON_PRESSED);
            self->m_Focused = -1;
            break;
        case GsUIF::NOTIFY_FOCUS_COMING:
            PlayStaticSe(kSeFocus);
            break;
        case GsUIF::NOTIFY_CLICK:
            // A click keeps the button focused, since the pointer is still on it. The on bit lasts
            // until DrawButtons works it out again.
            button->state =
                (button->state | TRAY_BUTTON_FOCUSED | TRAY_BUTTON_ON) & ~TRAY_BUTTON_PRESSED;
            self->m_Pressed = id;
            self->m_PressedByPointer = 1;
            break;
        case GsUIF::NOTIFY_DECIDE:
            // Deciding by key also drops the focused bit, matching InputStep, which then takes the
            // focus away from the control.
            button->state =
                (button->state | TRAY_BUTTON_ON) & ~(TRAY_BUTTON_FOCUSED | TRAY_BUTTON_PRESSED);
            self->m_Pressed = id;
            self->m_PressedByPointer = 0;
            break;
        case GsUIF::NOTIFY_CANCEL:
            PlayStaticSe(kSeCancel);
            return 1;
        default:
            break;
    }
    return 0;
}

// Limits input to one pass per frame for both the parent and the move procedure. A second caller
// gets TRAY_CODE_TAKEN in place of the real code, so that a command is not carried out twice.
HRESULT CTWork_SystemTray::RunInputOnce(DWORD elapsedMs, bool drawn, DWORD* code, bool noCancel) {
    DWORD result = 0;
    if (m_DoneThisFrame) {
        result = m_FrameCode != 0 ? TRAY_CODE_TAKEN : TRAY_CODE_NONE;
    } else {
        const HRESULT hr = RunInput(elapsedMs, drawn, &result, noCancel);
        m_FrameCode = result;
        // Set even when the pass failed, so the move procedure does not repeat it in this frame.
        m_DoneThisFrame = true;
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (code != nullptr) {
        *code = result;
    }
    return S_OK;
}

// Adds to InputStep the rule that plain input ends skip or auto mode. It applies only if the tray
// had no use for the input, and it reports TRAY_CODE_TAKEN so that the caller does not use the
// same press again.
HRESULT CTWork_SystemTray::RunInput(DWORD elapsedMs, bool drawn, DWORD* code, bool noCancel) {
    DWORD result = 0;
    const HRESULT hr = InputStep(elapsedMs, drawn, &result);
    if (SUCCEEDED(hr) && !noCancel && result == 0) {
        if (g_SkipMode != 0 && IsSkipInputActive() && g_SystemInf.IsClickCancelsSkip()) {
            g_SkipMode = 0;
            result = TRAY_CODE_TAKEN;
        }
        // Tested separately from skip, so one press can end both modes.
        if (g_AutoMode != 0 && IsSkipInputActive() && g_SystemInf.IsClickCancelsAuto()) {
            g_AutoMode = 0;
            result = TRAY_CODE_TAKEN;
        }
    }
    if (code != nullptr) {
        *code = result;
    }
    return hr;
}

// Works in a fixed order: click on the tray area, countdown, recorded press, lock check, then one
// command. The result is a command the parent left to the caller, TRAY_CODE_TAKEN for used input,
// or TRAY_CODE_NONE.
HRESULT CTWork_SystemTray::InputStep(DWORD elapsedMs, bool drawn, DWORD* code) {
    *code = TRAY_CODE_NONE;
    // Returning this early also freezes the countdown and keeps a recorded press for later.
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    // A click between the buttons counts as used too, so it does not act on what lies behind the
    // tray.
    if (drawn && Inside(m_ClickRect, g_Input.GetMouseX(), g_Input.GetMouseY()) &&
        Pressed(kActionLeftClick)) {
        *code = TRAY_CODE_TAKEN;
    }
    if (m_Countdown != 0) {
        // Clamped because the value is unsigned: 10 ms left in a 16 ms frame gives 0.
        m_Countdown = m_Countdown > elapsedMs ? m_Countdown - elapsedMs : 0;
        // The parent hears of the countdown only while time remains; reaching 0 sends nothing.
        if (m_Countdown != 0) {
            DWORD ignored = 0;
            const HRESULT hr = SendCommand(TRAY_CODE_COUNTDOWN, &ignored);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
        }
    }
    // Read and cleared at once, so a press counts for one pass even if a lock below discards it.
    const INT32 pressed = m_Pressed;
    const bool byPointer = m_PressedByPointer != 0;
    m_Pressed = -1;
    m_PressedByPointer = 0;
    if (m_Focused != -1) {
        // While the control holds the capture, for instance with a button held down, the input
        // belongs to the tray although no command exists yet.
        if (m_pControl->IsCaptured()) {
            *code = TRAY_CODE_TAKEN;
        }
        if (pressed >= 0 && pressed < INT32(kTrayButtonCount)) {
            *code = kButtonCodes[pressed][byPointer ? 1 : 0];
            // A key press gives the focus back, whereas after a click the pointer is still on the
            // button.
            if (!byPointer) {
                m_pControl->SetFocus(nullptr, false);
                m_Focused = -1;
            }
        }
    }
    // A hidden or locked tray takes nothing, so an earlier TRAY_CODE_TAKEN is withdrawn too, and
    // the shortcuts below are not reached.
    if (IsRootHiddenByTask() || m_pRoot->IsLocked()) {
        *code = TRAY_CODE_NONE;
        return S_OK;
    }
    const bool wheelBacklog =
        g_SystemInf.IsWheelOpensBacklog() && !m_pRoot->IsLocked() && GetMouseWheelNotches() > 0;
    const DWORD c = *code;
    const DWORD mask = m_EnabledMask;
    DWORD send = TRAY_CODE_NONE;
    // The first match wins, so a frame sends at most one command; auto, for example, goes before
    // skip. The mask bit is 1 shifted by the button index, so a disabled button also blocks its
    // shortcut. The pin has no bit to check and changes the setting here, before the parent is
    // told.
    if (c == TRAY_CODE_PIN) {
        g_SystemInf.SetSystemTrayFlag(!g_SystemInf.GetSystemTrayFlag());
        send = TRAY_CODE_PIN;
    } else if ((mask & 0x100) != 0 &&
               (Pressed(kActionHide | kActionClickHide) || c == TRAY_CODE_HIDE)) {
        send = TRAY_CODE_HIDE;
    } else if ((mask & 0x80) != 0 && (Pressed(kActionSettings) || c == TRAY_CODE_SETTINGS)) {
        send = TRAY_CODE_SETTINGS;
    } else if ((mask & 0x80) != 0 && c == TRAY_CODE_SETTINGS_CLICK) {
        send = TRAY_CODE_SETTINGS_CLICK;
    } else if ((mask & 0x8) != 0 && (Pressed(kActionSave) || c == TRAY_CODE_SAVE)) {
        send = TRAY_CODE_SAVE;
    } else if ((mask & 0x8) != 0 && c == TRAY_CODE_SAVE_CLICK) {
        send = TRAY_CODE_SAVE_CLICK;
    } else if ((mask & 0x10) != 0 && (Pressed(kActionLoad) || c == TRAY_CODE_LOAD)) {
        send = TRAY_CODE_LOAD;
    } else if ((mask & 0x10) != 0 && c == TRAY_CODE_LOAD_CLICK) {
        send = TRAY_CODE_LOAD_CLICK;
    } else if ((mask & 0x20) != 0 && (Pressed(kActionQuickSave) || c == TRAY_CODE_QUICKSAVE)) {
        send = TRAY_CODE_QUICKSAVE;
    } else if ((mask & 0x20) != 0 && c == TRAY_CODE_QUICKSAVE_CLICK) {
        send = TRAY_CODE_QUICKSAVE_CLICK;
    } else if ((mask & 0x40) != 0 && (Pressed(kActionQuickLoad) || c == TRAY_CODE_QUICKLOAD)) {
        send = TRAY_CODE_QUICKLOAD;
    } else if ((mask & 0x40) != 0 && c == TRAY_CODE_QUICKLOAD_CLICK) {
        send = TRAY_CODE_QUICKLOAD_CLICK;
    } else if ((mask & 0x1) != 0 && (Pressed(kActionAuto) || c == TRAY_CODE_AUTO)) {
        send = TRAY_CODE_AUTO;
    } else if ((mask & 0x2) != 0 && (Pressed(kActionSkip) || c == TRAY_CODE_SKIP)) {
        send = TRAY_CODE_SKIP;
    } else if ((mask & 0x4) != 0 && (Pressed(kActionBacklog) || c == TRAY_CODE_BACKLOG)) {
        send = TRAY_CODE_BACKLOG;
    } else if ((mask & 0x4) != 0 && (c == TRAY_CODE_BACKLOG_CLICK || wheelBacklog)) {
        send = TRAY_CODE_BACKLOG_CLICK;
    } else if (Pressed(kActionMenu)) {
        send = TRAY_CODE_MENU;
    } else if (Pressed(kActionClick0)) {
        send = TRAY_CODE_CLICK_ACTION;
    }
    // With nothing to send, the code keeps what the steps above left in it.
    return send != TRAY_CODE_NONE ? SendCommand(send, code) : S_OK;
}

// The parent's reply decides the result: 0 leaves the command to the caller, a positive value
// means the parent dealt with it, and a negative one is an error code. On an error the output is
// not written.
HRESULT CTWork_SystemTray::SendCommand(DWORD code, DWORD* out) {
    TaskChildReply message;
    message.child = m_pTask;
    message.code = code;
    message.value = 0;
    const INT32 reply = m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                                     reinterpret_cast<TaskMsgParam>(&message));
    if (reply == 0) {
        *out = code;
        return S_OK;
    }
    if (reply < 0) {
        LogHResultError(SRCLOC, reply);
        return reply;
    }
    *out = TRAY_CODE_TAKEN;
    return S_OK;
}

// Tells whether the parent's availability bits permit a button, apart from what clients allow.
// Quick load also needs at least one used quick-save slot.
bool CTWork_SystemTray::IsButtonAvailable(DWORD index) const {
    switch (index) {
        case TRAY_SAVE:
            return (m_Availability & TRAY_AVAIL_SAVE) != 0;
        case TRAY_LOAD:
            return (m_Availability & TRAY_AVAIL_LOAD) != 0;
        case TRAY_QUICKSAVE:
            return (m_Availability & TRAY_AVAIL_QUICKSAVE) != 0;
        case TRAY_QUICKLOAD:
            return (m_Availability & TRAY_AVAIL_QUICKLOAD) != 0 &&
                   g_QuickSaveSlots.GetUsedCount() != 0;
        default:
            return true;
    }
}

// Sets the buttons selected by which from the same bits of values and leaves the rest alone. The
// item and its bit in m_EnabledMask change together, so the button and its shortcut agree. The
// loop ends before TRAY_PIN, which clients therefore cannot disable.
void CTWork_SystemTray::UpdateButtons(DWORD values, DWORD which) {
    for (DWORD i = 0; i < TRAY_PIN; ++i) {
        const DWORD bit = 1u << i;
        // A button without an item keeps the mask bit it got in CreateItems.
        if ((which & bit) == 0 || m_Buttons[i].item == nullptr) {
            continue;
        }
        const bool on = (values & bit) != 0 && IsButtonAvailable(i);
        m_Buttons[i].item->Enable(on);
        m_EnabledMask = on ? (m_EnabledMask | bit) : (m_EnabledMask & ~bit);
    }
}

// Combines the clients' masks so that a button stays enabled only if each client allows it. One
// client allowing 0x3 and another 0x6 leave 0x2.
void CTWork_SystemTray::UpdateClientMask() {
    m_ClientDisabled = 0;
    for (const auto& [client, disabled] : m_Clients) {
        m_ClientDisabled |= disabled;
    }
    UpdateButtons(~m_ClientDisabled, kTrayAllButtons);
}

// Application flag 2 means the task is shown. Flag 1 alone marks a tray that is fading or faded
// out and can still return; flag 1 without flag 2 is what IsRootHiddenByTask looks for.
void CTWork_SystemTray::UpdateRootEnable(bool shown) {
    if (m_pRoot == nullptr) {
        return;
    }
    if (shown) {
        m_pRoot->SetAppFlag2(true);
        // With auto-hide on, flag 1 belongs to the fade states and is left as RunState set it.
        if (!g_SystemInf.GetSystemTrayFlag()) {
            m_pRoot->SetAppFlag1(false);
        }
        m_pRoot->Enable(m_Disabled == 0);
    } else {
        m_pRoot->SetAppFlag1(true);
        m_pRoot->SetAppFlag2(false);
        m_pRoot->Enable(false);
    }
}

// Without a root the flags count as 0 and the answer is false.
bool CTWork_SystemTray::IsRootHiddenByTask() const {
    const DWORD flags = m_pRoot != nullptr ? m_pRoot->GetFlags() : 0;
    return (flags & GsUIF::ITEM_APP_FLAG1) != 0 && (flags & GsUIF::ITEM_APP_FLAG2) == 0;
}

bool CTWork_SystemTray::IsPointerInside() const {
    return Inside(m_HoverRect, g_Input.GetMouseX(), g_Input.GetMouseY());
}

// Walks the keyboard order from either end and returns the first button that can take the focus.
// Backward starts at index 7, TRAY_HIDE, then tries TRAY_PIN. Null means that none is usable.
GsUIF::CItem* CTWork_SystemTray::GetFocusButton(bool forward) const {
    for (DWORD n = 0; n < kNavCount; ++n) {
        GsUIF::CItem* item = m_Buttons[kNavOrder[forward ? n : kNavCount - 1 - n]].item;
        if (item != nullptr && !item->IsLocked() && item->IsInputActive()) {
            return item;
        }
    }
    return nullptr;
}

HRESULT CTWork_SystemTray::SetState(DWORD state) {
    if (state >= 9) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_State = state;
    return S_OK;
}

// Start states (odd) run in the frame they are entered, and so does the state they lead to;
// the frame's time is spent once.
void CTWork_SystemTray::RunState(DWORD elapsedMs) {
    DWORD ms = elapsedMs;
    // A frame can pass through several states: a finished fade-in goes 2, 3, 4 and, with the
    // pointer already gone, on to 5 and 6. The limit bounds the chain.
    for (int hop = 0; hop < 8; ++hop) {
        const DWORD before = m_State;
        const bool autoHide = g_SystemInf.GetSystemTrayFlag();
        const bool wanted = !IsRootHiddenByTask() && (IsPointerInside() || m_Focused != -1);
        switch (m_State) {
            case 1:
                m_Duration = 100;
                // Starts the fade-in from the visibility the fade-out had reached, so the tray
                // does not jump. With m_Remaining at 128 the elapsed time starts at 50 of 100 ms,
                // which again gives p = 128.
                m_Elapsed = m_Remaining * 100 >> 8;
                m_pRoot->SetAppFlag1(false);
                SetState(2);
                break;
            case 2: {
                m_Elapsed += ms;
                // Progress runs from 0 to 256. After 25 of 100 ms p is 64, which makes m_Hide 191
                // and m_Remaining 192.
                const DWORD p = m_Elapsed >= m_Duration ? 256 : m_Elapsed * 256 / m_Duration;
                m_Hide = 255 * (256 - p) >> 8;
                m_Remaining = 256 - p;
                if (p == 256) {
                    SetState(3);
                }
                break;
            }
            case 3:
                m_Hide = 0;
                m_Duration = 1000;
                m_Elapsed = 0;
                m_pRoot->SetAppFlag1(false);
                SetState(4);
                break;
            case 4:
                if (autoHide && !IsPointerInside() && m_Focused == -1) {
                    SetState(5);
                }
                break;
            case 5:
                m_Duration = 200;
                m_Elapsed = 0;
                m_pRoot->SetAppFlag1(true);
                SetState(6);
                break;
            case 6: {
                // The delay is used up before the fade moves on, and a delay restarted in mid-fade
                // holds the tray at its present level.
                if (m_ShowDelay > ms) {
                    m_ShowDelay -= ms;
                } else {
                    m_ShowDelay = 0;
                    m_Elapsed += ms;
                }
                const DWORD p = m_Elapsed >= m_Duration ? 256 : m_Elapsed * 256 / m_Duration;
                m_Hide = 255 * p >> 8;
                m_Remaining = 256 - p;
                // Completion is tested first; a tray wanted in that same frame passes through 7
                // and 8 and from there back to 1.
                if (p == 256) {
                    SetState(7);
                } else if (wanted) {
                    SetState(1);
                }
                break;
            }
            case 7:
                m_Hide = 255;
                m_Duration = 1000;
                m_Elapsed = 0;
                m_pRoot->SetAppFlag1(true);
                SetState(8);
                break;
            case 8:
                // A show delay alone also brings the tray back. It is not counted down here but in
                // state 6, so it begins after the tray has appeared.
                if (wanted || m_ShowDelay != 0) {
                    SetState(1);
                }
                break;
            default:
                break;
        }
        // Stops once a state keeps itself; a step into or out of a start state goes round again.
        if (m_State == before || ((before & 1) == 0 && (m_State & 1) == 0)) {
            break;
        }
        // An even state has already used the frame's time, so the states after it must not add it
        // again.
        if ((before & 1) == 0) {
            ms = 0;
        }
    }
}

// Works out the on bits and the visible buttons, then draws in two passes: the pictures with
// normal blending and an additive glow over the focused button.
HRESULT CTWork_SystemTray::DrawButtons() {
    m_Buttons[TRAY_AUTO].state = g_AutoMode != 0 ? m_Buttons[TRAY_AUTO].state | TRAY_BUTTON_ON
                                                 : m_Buttons[TRAY_AUTO].state & ~TRAY_BUTTON_ON;
    m_Buttons[TRAY_SKIP].state = g_SkipMode != 0 ? m_Buttons[TRAY_SKIP].state | TRAY_BUTTON_ON
                                                 : m_Buttons[TRAY_SKIP].state & ~TRAY_BUTTON_ON;
    const bool autoHide = g_SystemInf.GetSystemTrayFlag();
    // The pin is lit while the tray stays open, that is, with auto-hide off.
    m_Buttons[TRAY_PIN].state = !autoHide ? m_Buttons[TRAY_PIN].state | TRAY_BUTTON_ON
                                          : m_Buttons[TRAY_PIN].state & ~TRAY_BUTTON_ON;
    // These buttons start an action and have no lasting mode, so the on bit left by a press is
    // removed.
    for (DWORD i : {TRAY_SAVE, TRAY_LOAD, TRAY_QUICKSAVE, TRAY_QUICKLOAD, TRAY_BACKLOG,
                    TRAY_SETTINGS, TRAY_HIDE}) {
        m_Buttons[i].state &= ~TRAY_BUTTON_ON;
    }
    bool shown[kTrayButtonCount];
    for (DWORD i = 0; i < kTrayButtonCount; ++i) {
        // A row without an item stays hidden whatever the availability bits say, which also
        // protects the item accesses below.
        shown[i] = m_Buttons[i].item != nullptr;
    }
    shown[TRAY_SAVE] = shown[TRAY_SAVE] && (m_Availability & TRAY_AVAIL_SAVE) != 0;
    shown[TRAY_LOAD] = shown[TRAY_LOAD] && (m_Availability & TRAY_AVAIL_LOAD) != 0;
    // Drawn whenever it can be offered, greyed while it cannot be used.
    shown[TRAY_QUICKSAVE] =
        shown[TRAY_QUICKSAVE] && (m_Availability & (TRAY_AVAIL_SAVE | TRAY_AVAIL_QUICKSAVE)) != 0;
    shown[TRAY_QUICKLOAD] = shown[TRAY_QUICKLOAD] && (m_Availability & TRAY_AVAIL_LOAD) != 0 &&
                            g_QuickSaveSlots.GetUsedCount() != 0;

    // The clamp keeps the unsigned subtraction from wrapping should m_Hide exceed 255.
    const DWORD visible = 255 - std::min<DWORD>(m_Hide, 255);
    HRESULT hr = m_Sprite.SetTexture(m_pTexture);
    m_Sprite.SetBlendMode(BLEND_NORMAL);
    for (DWORD i = 0; i < kTrayButtonCount && SUCCEEDED(hr); ++i) {
        if (!shown[i]) {
            continue;
        }
        const STrayButton& button = m_Buttons[i];
        const bool on = (button.state & TRAY_BUTTON_ON) != 0;
        // Pressed goes before focused, and on adds 4: a lit button held down uses index 6.
        DWORD state = (on ? 4 : 0) + ((button.state & TRAY_BUTTON_PRESSED) != 0   ? 2
                                      : (button.state & TRAY_BUTTON_FOCUSED) != 0 ? 1
                                                                                  : 0);
        // A locked button ignores its pressed and focused bits. The grey picture is chosen while
        // auto-hide is on, the normal one otherwise.
        if (button.item->IsLocked()) {
            state = (on ? 4 : 0) + (autoHide ? 3 : 0);
        }
        const STrayPicture& picture = button.pictures[state];
        const STrayRow& row = kRows[i];
        // Built from origin and size: the auto button at (1, 27) with 25 by 26 gives {1, 27, 26,
        // 53}.
        const RECT source = {picture.x, picture.y, picture.x + row.picture.right,
                             picture.y + row.picture.bottom};
        hr = m_Sprite.AddSprite(button.item->GetAbsX() + row.picture.left + m_OffsetX,
                                button.item->GetAbsY() + row.picture.top + m_OffsetY, &source, 0.0f,
                                0.0f, 1.0f, 1.0f, 0.0f, picture.colour,
                                static_cast<WORD>(picture.alpha * visible / 255));
    }
    if (SUCCEEDED(hr)) {
        // The normal pass has to be drawn before the blend mode changes for the glow.
        hr = m_Sprite.Draw(&g_Graphics, nullptr);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_Sprite.SetTexture(m_pTexture);
    m_Sprite.SetBlendMode(BLEND_ADD);
    for (DWORD i = 0; i < kTrayButtonCount && SUCCEEDED(hr); ++i) {
        const STrayButton& button = m_Buttons[i];
        if (!shown[i] || (button.state & TRAY_BUTTON_FOCUSED) == 0) {
            continue;
        }
        const STrayPicture& picture = button.pictures[0];
        const STrayRow& row = kRows[i];
        const RECT source = {picture.x, picture.y, picture.x + row.picture.right,
                             picture.y + row.picture.bottom};
        // The glow is scaled by the tray's visibility and fades with it: a glow of 128 at
        // visibility 128 gives 64.
        hr = m_Sprite.AddSprite(button.item->GetAbsX() + row.picture.left + m_OffsetX,
                                button.item->GetAbsY() + row.picture.top + m_OffsetY, &source, 0.0f,
                                0.0f, 1.0f, 1.0f, 0.0f, picture.colour,
                                static_cast<WORD>(m_Glow.GetAlpha() * visible / 255));
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Draw(&g_Graphics, nullptr);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// ---- the auto-save notice

HRESULT CTWork_AutoSaveNotify::Initialize(CTaskInfo* task, CVTexture* picture) {
    // The notice draws from the tray's picture, so it cannot start without the loaded texture.
    if (task == nullptr || picture == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_pTask = task;
    m_pPicture = picture;
    // Hidden until Show, which starts the first fade.
    task->Hide();
    task->MvPrio() = 0xFF00C79C;
    task->DrPrio() = 0xFF00C79C;
    task->SetFlags(task->GetFlags() | TASKFLAG_RESIDENT);
    m_State = Idle;
    return S_OK;
}

// Restarts from any phase, so a notice already on screen fades in again from alpha 0.
void CTWork_AutoSaveNotify::Show() {
    m_Timer = 0;
    m_Alpha = 0;
    m_pTask->Show();
    m_State = FadeIn;
}

// Runs fade-in, hold and fade-out in turn. The timer restarts at 0 with each phase and time beyond
// a phase is dropped, so a long frame cannot skip one.
void CTWork_AutoSaveNotify::Step(DWORD elapsedMs) {
    switch (m_State) {
        case FadeIn:
            m_Timer += elapsedMs;
            if (m_Timer < kFadeInMs) {
                // Halfway through the fade-in the alpha is 127; the fade-out formula gives 128 at
                // its middle.
                m_Alpha = static_cast<WORD>(m_Timer * 255 / kFadeInMs);
            } else {
                m_Alpha = 255;
                m_Timer = 0;
                m_State = Hold;
            }
            break;
        case Hold:
            m_Timer += elapsedMs;
            if (m_Timer >= kHoldMs) {
                m_Timer = 0;
                m_State = FadeOut;
            }
            break;
        case FadeOut:
            m_Timer += elapsedMs;
            if (m_Timer < kFadeOutMs) {
                m_Alpha = static_cast<WORD>(255 - m_Timer * 255 / kFadeOutMs);
            } else {
                End();
            }
            break;
        default:
            break;
    }
}

// Idle makes later calls of Step do nothing until Show starts the notice again.
void CTWork_AutoSaveNotify::End() {
    m_Timer = 0;
    m_Alpha = 0;
    m_pTask->Hide();
    m_pTask->Stop();
    m_State = Idle;
}

HRESULT CTWork_AutoSaveNotify::Draw() {
    // A texture released for a time is no error; the notice goes on timing and is just not drawn.
    if (m_pPicture == nullptr || m_pPicture->IsTempReleased()) {
        return S_OK;
    }
    // The notice is the top left 155 by 26 texels of the tray picture. Drawn at x 645, it ends at
    // x 800.
    const RECT source = {0, 0, 155, 26};
    const HRESULT hr = DrawTexture(&g_Graphics, nullptr, 645, 0, m_pPicture, &source, 0.0f, 0.0f,
                                   1.0f, 1.0f, 0.0f, 0xFFFFFF, m_Alpha, BLEND_NORMAL);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}
