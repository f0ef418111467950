/*
 * Turns the keyboard, the mouse and the joysticks into 64-bit action masks, one each for held,
 * pressed, repeated and released, plus an analog value per action bit. Message handlers only note
 * what happened between frames. Update then merges those notes with the device state, finds the
 * changes since the last call, runs the repeat timers and maps the results through the key
 * assignments. EndFrame goes after the frame's readers, since it wipes the pressed and repeated
 * results.
 */
#include "lib/app/InputPlus.h"

#include <algorithm>
#include <cstring>

#include "lib/app/Logger.h"
#include "platform/base/Clock.h"
#include "platform/window/WinUser.h"

CInputPlus g_Input;

namespace {

constexpr BYTE kMouseButtons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
// Keeps a long stall from counting in full, and keeps the elapsed time positive when it is turned
// into a signed number.
constexpr DWORD kMaxRepeatElapsedMs = 1000;
// The pad arrays are flat: input i of a slot lies at slot * INPUT_PAD_INPUTS + i.
constexpr DWORD kPadBytes = INPUT_PAD_SLOTS * INPUT_PAD_INPUTS;

// high is widened before the shift, which would otherwise push its bits out of 32. Low 1 and high
// 1 give 0x100000001.
UINT64 MakeMask(DWORD low, DWORD high) {
    return (static_cast<UINT64>(high) << 32) | low;
}

} // namespace

// ---- CInput ---------------------------------------------------------------------------------

void CInput::SetMousePos(LPARAM point) {
    // The macros sign-extend, so a point left of or above the window comes out negative, as it
    // should.
    m_MouseX = GET_X_LPARAM(point);
    m_MouseY = GET_Y_LPARAM(point);
}

// The values are stored even when false is returned. With a width or height of 0 or less, Update
// counts every mouse position as outside.
bool CInput::SetScreenSize(INT32 width, INT32 height) {
    m_ScreenWidth = width;
    m_ScreenHeight = height;
    return width >= 0 && height >= 0;
}

// ---- CInputPlus -----------------------------------------------------------------------------

CInputPlus::~CInputPlus() {
    ClearKeyAssign();
}

void CInputPlus::SetMousePos(LPARAM point) {
    INT32 x = GET_X_LPARAM(point);
    INT32 y = GET_Y_LPARAM(point);
    // m_Held comes from the last Update. Clamping matters because Update drops the mouse buttons
    // when the pointer is outside, which would end the drag. With width 640, x = 700 becomes 639.
    if ((m_Held & INPUT_ACTION_CLICKS) != 0) {
        // A drag keeps its mouse on the screen.
        x = std::clamp(x, 0, std::max(m_ScreenWidth - 1, 0));
        // The inner max keeps the upper bound from falling below 0, which std::clamp does not
        // allow.
        y = std::clamp(y, 0, std::max(m_ScreenHeight - 1, 0));
    }
    // Windows can send move messages without any motion, so only a real change ends the idle time.
    if (x != m_MouseX || y != m_MouseY) {
        m_IdleMs = 0;
        m_MouseUnmoved = false;
    }
    m_MouseX = x;
    m_MouseY = y;
}

// Marks are kept apart from m_KeyState, which Update overwrites; they wait there for the next
// Update.
void CInputPlus::OnKeyDown(UINT vk, LPARAM /*lParam*/) {
    if (vk < 256) {
        m_KeyMarked[vk] = 0x80;
    }
}

void CInputPlus::OnMouseButtonDown(UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    m_IdleMs = 0;
    switch (message) {
        case WM_LBUTTONDOWN:
            m_KeyMarked[VK_LBUTTON] = 0x80;
            break;
        case WM_RBUTTONDOWN:
            m_KeyMarked[VK_RBUTTON] = 0x80;
            break;
        case WM_MBUTTONDOWN:
            m_KeyMarked[VK_MBUTTON] = 0x80;
            break;
        default:
            break;
    }
}

// Adds the time since the previous call, so it has to be called regularly. Both the step and the
// sum are capped, so the total stays at INPUT_IDLE_CAP_MS until the mouse resets it.
void CInputPlus::UpdateIdleTime() {
    const DWORD now = timeGetTime();
    if (!m_IdleStamped) {
        // The first call only starts the measure: the time before it was not idle time.
        m_IdleStamped = true;
        m_IdleStamp = now;
        return;
    }
    const DWORD step = std::min(mirabu::ElapsedMs(now, m_IdleStamp), INPUT_IDLE_CAP_MS);
    m_IdleStamp = now;
    m_IdleMs = std::min(m_IdleMs + step, INPUT_IDLE_CAP_MS);
}

void CInputPlus::Update(bool inUse, bool justActivated, DWORD elapsedMs, bool padsEnabled,
                        bool ignoreSliders) {
    // Must be copied before GetKeyboardState overwrites the array, as the changes below compare
    // the two.
    BYTE last[256];
    std::memcpy(last, m_KeyState, sizeof last);

    // With the input not in use, or on a failed read, the keys read as up, so a key that was held
    // is reported as released.
    if (!inUse || !GetKeyboardState(m_KeyState)) {
        std::memset(m_KeyState, 0, sizeof m_KeyState);
    }
    // The lock keys count by their lock, not by the key.
    for (BYTE vk : {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL}) {
        // The low bit of GetKeyState is the toggle, so switching a lock on looks like a key going
        // down and staying down.
        m_KeyState[vk] = (GetKeyState(vk) & 1) ? 0x80 : 0;
    }
    // A key that went down and up between two frames is still seen for one frame.
    for (int i = 0; i < 256; ++i) {
        m_KeyState[i] |= m_KeyMarked[i] & 0x80;
    }
    // Each mark counts for one Update. A quick tap is thus pressed in this frame and released in
    // the next.
    std::memset(m_KeyMarked, 0, sizeof m_KeyMarked);

    // Comes after the marks are merged, so a click noted outside the screen is dropped as well.
    if (m_MouseX < 0 || m_MouseX >= m_ScreenWidth || m_MouseY < 0 || m_MouseY >= m_ScreenHeight) {
        for (BYTE vk : kMouseButtons) {
            m_KeyState[vk] = 0;
        }
    }
    for (int i = 0; i < 256; ++i) {
        // Only the top bit means down; the toggle bit would otherwise leak into the comparisons.
        // Before 0 and now 0x80 is a press, before 0x80 and now 0 a release, and equal values are
        // neither.
        m_KeyState[i] &= 0x80;
        m_KeyPressed[i] = m_KeyState[i] & ~last[i];
        m_KeyReleased[i] = last[i] & ~m_KeyState[i];
    }
    // The click that activates the window is not a press.
    if (justActivated) {
        // Must precede UpdateRepeat, which copies presses into the repeats. The button still
        // counts as held, so it can repeat later.
        for (BYTE vk : kMouseButtons) {
            m_KeyPressed[vk] = 0;
        }
    }
    UpdateRepeat(m_KeyState, m_KeyPressed, m_KeyRepeat, last, m_KeyTimers, 256, elapsedMs);

    UpdatePads(inUse, padsEnabled, ignoreSliders, elapsedMs);

    m_Held = ResolveActions(m_KeyState, m_PadCurrent);
    m_Pressed = ResolveActions(m_KeyPressed, m_PadPressed);
    m_Repeat = ResolveActions(m_KeyRepeat, m_PadRepeat);
    m_Released = ResolveActions(m_KeyReleased, m_PadReleased);

    // ResolveAnalog only raises values, so they must start from zero in each frame.
    std::memset(m_Analog, 0, sizeof m_Analog);
    ResolveAnalog();
}

// Switching the pads off clears everything at once, so inputs held until then give no release.
void CInputPlus::UpdatePads(bool inUse, bool padsEnabled, bool ignoreSliders, DWORD elapsedMs) {
    if (!padsEnabled) {
        std::memset(m_PadCurrent, 0, kPadBytes);
        std::memset(m_PadPressed, 0, kPadBytes);
        std::memset(m_PadRepeat, 0, kPadBytes);
        std::memset(m_PadReleased, 0, kPadBytes);
        return;
    }
    for (DWORD slot = 0; slot < INPUT_PAD_SLOTS; ++slot) {
        IJoyStick* pad = m_Pads[slot];
        if (pad == nullptr) {
            continue;
        }
        BYTE* cur = m_PadCurrent + slot * INPUT_PAD_INPUTS;
        BYTE* analog = m_PadAnalog + slot * INPUT_PAD_INPUTS;
        BYTE* pressed = m_PadPressed + slot * INPUT_PAD_INPUTS;
        BYTE* repeat = m_PadRepeat + slot * INPUT_PAD_INPUTS;
        BYTE* released = m_PadReleased + slot * INPUT_PAD_INPUTS;
        BYTE last[INPUT_PAD_INPUTS];
        // GetState writes into cur, so the previous state has to be saved first.
        std::memcpy(last, cur, sizeof last);
        if (!inUse || !pad->GetState(cur, analog)) {
            std::memset(cur, 0, INPUT_PAD_INPUTS);
            std::memset(analog, 0, INPUT_PAD_INPUTS);
        }
        // Done before the changes are worked out, so an ignored slider cannot cause a press.
        if (ignoreSliders) {
            std::memset(cur + INPUT_PAD_SLIDER_FIRST, 0, INPUT_PAD_SLIDER_COUNT);
            std::memset(analog + INPUT_PAD_SLIDER_FIRST, 0, INPUT_PAD_SLIDER_COUNT);
        }
        for (DWORD i = 0; i < INPUT_PAD_INPUTS; ++i) {
            const BYTE now = cur[i] & 0x80;
            const BYTE before = last[i] & 0x80;
            pressed[i] = now & ~before;
            released[i] = before & ~now;
        }
        UpdateRepeat(cur, pressed, repeat, last, m_PadTimers[slot], INPUT_PAD_INPUTS, elapsedMs);
    }
}

// Each timer counts down while its input stays down. With a first delay of 300, an interval of 100
// and 16 ms frames, the press reports at once, 18 frames bring the timer to 12, and the 19th goes
// below 1 and repeats. One call gives at most one repeat per input, however long the frame was.
void CInputPlus::UpdateRepeat(const BYTE* current, const BYTE* pressed, BYTE* repeat,
                              const BYTE* last, INT16* timers, DWORD count, DWORD elapsedMs) const {
    const INT32 elapsed = static_cast<INT32>(std::min(elapsedMs, kMaxRepeatElapsedMs));
    // The timers are 16-bit, so the delays must not exceed 32767 ms.
    const INT16 first = static_cast<INT16>(m_FirstRepeatMs);
    const INT16 interval = static_cast<INT16>(m_RepeatMs);
    for (DWORD i = 0; i < count; ++i) {
        repeat[i] = pressed[i];
        if ((last[i] & 0x80) != 0 && (current[i] & 0x80) != 0) {
            const INT32 left = timers[i] - elapsed;
            if (left < 1) {
                timers[i] = interval;
                repeat[i] = 0x80;
            } else {
                timers[i] = static_cast<INT16>(left);
            }
        } else {
            // An input that is up, or went down just now, gets the full first delay again.
            timers[i] = first;
        }
    }
}

// Works on sources, not on actions: when two keys share an action, pressing the second reports a
// press again while the first is held, and letting one go reports a release while the action is
// still held.
UINT64 CInputPlus::ResolveActions(const BYTE* keys, const BYTE* pads) const {
    UINT64 mask = 0;
    for (const auto& [actions, code] : m_KeyAssign) {
        BYTE value = 0;
        if (code.device == KEYDEVICE_KEYBOARD) {
            value = keys[code.key];
        } else if (code.device <= KEYDEVICE_PAD_LAST) {
            if (code.key >= INPUT_PAD_INPUTS) {
                continue;
            }
            // Pad devices count from 1 and slots from 0, so device 2 reads slot 1.
            value = pads[(code.device - 1) * INPUT_PAD_INPUTS + code.key];
        } else {
            continue;
        }
        if (value != 0) {
            mask |= actions;
        }
    }
    return mask;
}

// The strongest input wins: 40 and 90 on one action give 90. Keys add nothing, so an action held
// only by a key stays at 0.
void CInputPlus::ResolveAnalog() {
    for (const auto& [actions, code] : m_KeyAssign) {
        if (code.device < KEYDEVICE_PAD_FIRST || code.device > KEYDEVICE_PAD_LAST ||
            code.key >= INPUT_PAD_INPUTS) {
            continue;
        }
        const BYTE value = m_PadAnalog[(code.device - 1) * INPUT_PAD_INPUTS + code.key];
        for (DWORD bit = 0; bit < 64; ++bit) {
            if ((actions >> bit) & 1) {
                m_Analog[bit] = std::max(m_Analog[bit], value);
            }
        }
    }
}

// Held and released stay readable until the next Update replaces them. The unmoved flag holds
// until SetMousePos sees a change.
void CInputPlus::EndFrame() {
    std::memset(m_KeyPressed, 0, sizeof m_KeyPressed);
    std::memset(m_KeyRepeat, 0, sizeof m_KeyRepeat);
    m_Pressed = 0;
    m_Repeat = 0;
    m_MouseUnmoved = true;
}

// One matching bit is enough, and an empty mask gives false.
bool CInputPlus::IsActionDown(DWORD maskLow, DWORD maskHigh) const {
    return (m_Held & MakeMask(maskLow, maskHigh)) != 0;
}

bool CInputPlus::IsActionInSet1(DWORD maskLow, DWORD maskHigh) const {
    return (m_Pressed & MakeMask(maskLow, maskHigh)) != 0;
}

bool CInputPlus::TestBitSet3(DWORD maskLow, DWORD maskHigh) const {
    return (m_Released & MakeMask(maskLow, maskHigh)) != 0;
}

// Adds actions from another source on top of the resolved ones. Call it after Update, which
// assigns all four masks anew and would drop them.
void CInputPlus::MergeActions(DWORD heldLow, DWORD heldHigh, DWORD pressedLow, DWORD pressedHigh,
                              DWORD repeatLow, DWORD repeatHigh, DWORD releasedLow,
                              DWORD releasedHigh) {
    m_Held |= MakeMask(heldLow, heldHigh);
    m_Pressed |= MakeMask(pressedLow, pressedHigh);
    m_Repeat |= MakeMask(repeatLow, repeatHigh);
    m_Released |= MakeMask(releasedLow, releasedHigh);
}

bool CInputPlus::IsPadHeld(DWORD slot, DWORD input) const {
    return slot < INPUT_PAD_SLOTS && input < INPUT_PAD_INPUTS &&
           (m_PadCurrent[slot * INPUT_PAD_INPUTS + input] & 0x80) != 0;
}

bool CInputPlus::AddKeyAssign(DWORD maskLow, DWORD maskHigh, const InputKeyCode* code) {
    if (code == nullptr || code->device >= KEYDEVICE_LIMIT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_KeyAssign.emplace(MakeMask(maskLow, maskHigh), *code);
    return true;
}

bool CInputPlus::AddKeyAssignCode(DWORD maskLow, DWORD maskHigh, BYTE device, BYTE key) {
    const InputKeyCode code{device, key};
    return AddKeyAssign(maskLow, maskHigh, &code);
}

void CInputPlus::ClearKeyAssign() {
    m_KeyAssign.clear();
}

// Only the pointer is kept, so the pad must outlive its use by Update or be removed with
// ClearDevices, which does not delete it.
bool CInputPlus::SetDevice(DWORD slot, IJoyStick* pad) {
    if (slot >= INPUT_PAD_SLOTS || pad == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_Pads[slot] = pad;
    return true;
}

void CInputPlus::ClearDevices() {
    std::fill(std::begin(m_Pads), std::end(m_Pads), nullptr);
}

// Timers already running finish with their old value. An interval of 0 repeats on every Update
// while the input is held.
void CInputPlus::SetRepeatDelays(DWORD first, DWORD interval) {
    m_FirstRepeatMs = first;
    m_RepeatMs = interval;
}
