/*
 * Keeps the attached pads and serves them in two ways: changes of raw axes, buttons and hats are
 * pushed to listeners, while the controller state is stored until XInputGetState asks for it by
 * user index. The two views have separate setters, so a backend calls both for a controller.
 * Rumble runs the other way, from XInputSetState to the output that Backend() installs. The
 * registry methods defined here take the recursive pad lock, so a listener or output may call back
 * in on the same thread. The global entry points call Backend() first, since it sets up the source
 * of the pads.
 */
#include "platform/input/PadDevices.h"

#include "platform/base/Clock.h"
#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace mirabu::input {

// A function-local static is initialised once even when two threads arrive together, so the lock
// itself needs no guard.
std::recursive_mutex& PadLock() {
    static auto* lock = new std::recursive_mutex(); // lives to the very end
    return *lock;
}

CPadRegistry& Pads() {
    static auto* pads = new CPadRegistry();
    return *pads;
}

WORD ControllerButtonBit(int button) {
    static constexpr WORD kBits[kControllerButtons] = {XINPUT_GAMEPAD_A,
                                                       XINPUT_GAMEPAD_B,
                                                       XINPUT_GAMEPAD_X,
                                                       XINPUT_GAMEPAD_Y,
                                                       XINPUT_GAMEPAD_BACK,
                                                       0, // guide: XInput has no bit for it
                                                       XINPUT_GAMEPAD_START,
                                                       XINPUT_GAMEPAD_LEFT_THUMB,
                                                       XINPUT_GAMEPAD_RIGHT_THUMB,
                                                       XINPUT_GAMEPAD_LEFT_SHOULDER,
                                                       XINPUT_GAMEPAD_RIGHT_SHOULDER,
                                                       XINPUT_GAMEPAD_DPAD_UP,
                                                       XINPUT_GAMEPAD_DPAD_DOWN,
                                                       XINPUT_GAMEPAD_DPAD_LEFT,
                                                       XINPUT_GAMEPAD_DPAD_RIGHT};
    // Callers take 0 as "nothing to set", so the guide button and numbers out of range share one
    // path.
    return button >= 0 && button < kControllerButtons ? kBits[button] : 0;
}

int CPadRegistry::Connect(const SPadDesc& desc) {
    PadGuard lock(PadLock());
    SPad pad;
    pad.id = m_nextId++;
    pad.desc = desc;
    // The setters check an index against these counts alone, so the counts must not exceed the
    // fixed arrays of SPadRaw: a device with 40 buttons is cut to 32.
    pad.desc.axes = std::clamp(desc.axes, 0, kMaxAxes);
    pad.desc.buttons = std::clamp(desc.buttons, 0, kMaxButtons);
    pad.desc.hats = std::clamp(desc.hats, 0, kMaxHats);
    if (desc.type == EPadType::Controller) {
        // User indexes go to controllers in connection order; a freed one is taken again.
        for (int user = 0; user < static_cast<int>(XUSER_MAX_COUNT); ++user) {
            // If users 0, 1 and 2 are taken and 1 leaves, the next controller becomes 1. With all
            // four taken, user stays -1: the pad has its raw view but no XInput slot.
            const bool taken = std::any_of(m_pads.begin(), m_pads.end(),
                                           [&](const SPad& p) { return p.user == user; });
            if (!taken) {
                pad.user = user;
                break;
            }
        }
    }
    m_pads.push_back(pad);
    return pad.id;
}

void CPadRegistry::Disconnect(int id) {
    PadGuard lock(PadLock());
    auto it = std::find_if(m_pads.begin(), m_pads.end(), [&](const SPad& p) { return p.id == id; });
    if (it == m_pads.end()) {
        return;
    }
    // Copied because the erase destroys the pad and its list. The pad is gone before the calls, so
    // IsConnected is already false inside OnPadGone, and RemoveListener from there does nothing.
    const std::vector<IPadListener*> listeners = it->listeners;
    m_pads.erase(it);
    for (IPadListener* l : listeners) {
        l->OnPadGone();
    }
}

bool CPadRegistry::IsConnected(int id) const {
    PadGuard lock(PadLock());
    return Find(id) != nullptr;
}

std::vector<int> CPadRegistry::ConnectedPads() const {
    PadGuard lock(PadLock());
    std::vector<int> ids;
    for (const SPad& p : m_pads) {
        ids.push_back(p.id);
    }
    return ids;
}

bool CPadRegistry::GetDesc(int id, SPadDesc* out) const {
    PadGuard lock(PadLock());
    const SPad* p = Find(id);
    // On failure out is left as it was.
    if (p == nullptr) {
        return false;
    }
    *out = p->desc;
    return true;
}

bool CPadRegistry::GetRaw(int id, SPadRaw* out) const {
    PadGuard lock(PadLock());
    const SPad* p = Find(id);
    if (p == nullptr) {
        return false;
    }
    *out = p->raw;
    return true;
}

// The pointer goes into m_pads and holds only until a pad is connected or disconnected; the caller
// must hold the lock for as long as it uses it.
CPadRegistry::SPad* CPadRegistry::Find(int id) {
    for (SPad& p : m_pads) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

const CPadRegistry::SPad* CPadRegistry::Find(int id) const {
    // Casting const away is harmless here, as the other Find only searches.
    return const_cast<CPadRegistry*>(this)->Find(id);
}

DWORD PovFromHatBits(int bits) {
    // Only the low four bits count: 3 (up and right) gives 4500. Opposite directions together,
    // such as 5, and 0 fall through to centred.
    switch (bits & 0xF) {
        case 1:
            return 0;
        case 3:
            return 4500;
        case 2:
            return 9000;
        case 6:
            return 13500;
        case 4:
            return 18000;
        case 12:
            return 22500;
        case 8:
            return 27000;
        case 9:
            return 31500;
        default:
            return kPovCentred;
    }
}

void CPadRegistry::Notify(SPad& pad, EPadObject kind, int index, LONG value) {
    // One time for the whole round, so all listeners stamp the same change alike.
    const DWORD now = timeGetTime();
    // Runs over the live list: OnPadObject must not add or remove listeners of this pad, nor
    // connect or disconnect pads.
    for (IPadListener* l : pad.listeners) {
        l->OnPadObject(kind, index, value, now);
    }
}

void CPadRegistry::SetAxis(int id, int index, int value) {
    PadGuard lock(PadLock());
    SPad* p = Find(id);
    if (p == nullptr || index < 0 || index >= p->desc.axes) {
        return;
    }
    // Clamped before it is narrowed, or 40000 would wrap to -25536 and throw the stick to the
    // other side.
    const auto v = static_cast<INT16>(std::clamp(value, -32768, 32767));
    // Only a real change is announced, so a backend may send the same position repeatedly without
    // listeners hearing of it.
    if (p->raw.axis[index] != v) {
        p->raw.axis[index] = v;
        Notify(*p, EPadObject::Axis, index, v);
    }
}

void CPadRegistry::SetButton(int id, int index, bool down) {
    PadGuard lock(PadLock());
    SPad* p = Find(id);
    if (p == nullptr || index < 0 || index >= p->desc.buttons) {
        return;
    }
    const BYTE v = down ? 1 : 0;
    if (p->raw.button[index] != v) {
        p->raw.button[index] = v;
        Notify(*p, EPadObject::Button, index, v);
    }
}

void CPadRegistry::SetHat(int id, int index, DWORD pov) {
    PadGuard lock(PadLock());
    SPad* p = Find(id);
    if (p == nullptr || index < 0 || index >= p->desc.hats) {
        return;
    }
    if (p->raw.hat[index] != pov) {
        p->raw.hat[index] = pov;
        // The centred value reaches listeners as -1; cast back to DWORD it is 0xFFFFFFFF again.
        Notify(*p, EPadObject::Hat, index, static_cast<LONG>(pov));
    }
}

void CPadRegistry::SetControllerButton(int id, int button, bool down) {
    PadGuard lock(PadLock());
    SPad* p = Find(id);
    const WORD bit = ControllerButtonBit(button);
    // Buttons without an XInput bit end here and leave the packet number alone.
    if (p == nullptr || bit == 0) {
        return;
    }
    const WORD before = p->xButtons;
    p->xButtons = down ? (p->xButtons | bit) : (p->xButtons & ~bit);
    if (down) {
        // Kept until read, so a press between two reads is not lost.
        p->xLatched |= bit;
    }
    // The packet number moves only when the held buttons change, so a repeated down doesn't look
    // like new input.
    if (p->xButtons != before) {
        ++p->packet;
    }
}

void CPadRegistry::SetControllerAxis(int id, int axis, int value) {
    PadGuard lock(PadLock());
    SPad* p = Find(id);
    if (p == nullptr || axis < 0 || axis > 5) {
        return;
    }
    // Axes 0 to 3 are the sticks and 4 and 5 the triggers, so axis 5 lands in trigger[1]. Triggers
    // have no negative half, hence the lower limit of 0 below.
    INT16& slot = axis < 4 ? p->thumb[axis] : p->trigger[axis - 4];
    const auto v = static_cast<INT16>(std::clamp(value, axis < 4 ? -32768 : 0, 32767));
    if (slot != v) {
        slot = v;
        ++p->packet;
    }
}

DWORD CPadRegistry::GetXInputState(DWORD user, XINPUT_STATE* state) {
    PadGuard lock(PadLock());
    // Cleared before the search, so a caller who ignores the error reads a pad at rest.
    std::memset(state, 0, sizeof(*state));
    for (SPad& p : m_pads) {
        if (p.user != static_cast<int>(user)) {
            continue;
        }
        // XInput's sticks point up for positive Y; its triggers are bytes.
        auto up = [](INT16 v) { return static_cast<SHORT>(v == -32768 ? 32767 : -v); };
        state->dwPacketNumber = p.packet;
        // A button pressed and released since the last read shows as down once. The read uses the
        // latch up, so with two readers of one user only the first sees such a short press.
        state->Gamepad.wButtons = static_cast<WORD>(p.xButtons | p.xLatched);
        p.xLatched = 0;
        state->Gamepad.sThumbLX = p.thumb[0];
        // Full up is stored as -32768, whose negation doesn't fit a SHORT, so it becomes 32767.
        state->Gamepad.sThumbLY = up(p.thumb[1]);
        state->Gamepad.sThumbRX = p.thumb[2];
        state->Gamepad.sThumbRY = up(p.thumb[3]);
        // The product is computed as int and can't overflow: 32767 gives exactly 255, 16384 gives
        // 127, and values up to 128 give 0.
        state->Gamepad.bLeftTrigger = static_cast<BYTE>(p.trigger[0] * 255 / 32767);
        state->Gamepad.bRightTrigger = static_cast<BYTE>(p.trigger[1] * 255 / 32767);
        return ERROR_SUCCESS;
    }
    return ERROR_DEVICE_NOT_CONNECTED;
}

DWORD CPadRegistry::SetXInputState(DWORD user, const XINPUT_VIBRATION* vibration) {
    PadGuard lock(PadLock());
    for (SPad& p : m_pads) {
        if (p.user == static_cast<int>(user)) {
            // A connected pad reports success even when no output is set. The output runs under
            // the pad lock.
            if (m_output != nullptr) {
                m_output->Rumble(p.id, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed);
            }
            return ERROR_SUCCESS;
        }
    }
    return ERROR_DEVICE_NOT_CONNECTED;
}

bool CPadRegistry::IsXInputClassProduct(DWORD productId) const {
    PadGuard lock(PadLock());
    return std::any_of(m_pads.begin(), m_pads.end(), [&](const SPad& p) {
        // The type is part of the test: a joystick with the same vendor and product doesn't count.
        // A controller without a user index does.
        return p.desc.type == EPadType::Controller &&
               (static_cast<DWORD>(p.desc.vendor) | (static_cast<DWORD>(p.desc.product) << 16)) ==
                   productId;
    });
}

void CPadRegistry::AddListener(int id, IPadListener* listener) {
    PadGuard lock(PadLock());
    if (SPad* p = Find(id)) {
        // The pointer is not owned: a listener must be removed before it is destroyed. Added
        // twice, it hears each change twice, and one RemoveListener drops both entries.
        p->listeners.push_back(listener);
    }
}

void CPadRegistry::RemoveListener(int id, IPadListener* listener) {
    PadGuard lock(PadLock());
    if (SPad* p = Find(id)) {
        auto& l = p->listeners;
        l.erase(std::remove(l.begin(), l.end(), listener), l.end());
    }
}

void CPadRegistry::Clear() {
    PadGuard lock(PadLock());
    // Goes through Disconnect so that listeners hear OnPadGone, and starts from the front each
    // time because those calls may change the list.
    while (!m_pads.empty()) {
        Disconnect(m_pads.front().id);
    }
}

namespace {
void OnScriptPad(const SPadScriptEvent& event, void*) {
    Backend().OnScript(event);
}
} // namespace

IPadBackend& Backend() {
    static IPadBackend* backend = [] {
        std::unique_ptr<IPadBackend> b;
        if (!IsHeadless()) {
            b = CreateSdlPadBackend();
        }
        // Also reached when SDL's joysticks don't start, so Headless() of the backend can be true
        // although IsHeadless() is false.
        if (!b) {
            b = CreateFakePadBackend();
        }
        IPadBackend* made = b.release(); // lives to the very end
        // Set inside the initialiser, so the output is in place before a caller gets the backend.
        Pads().SetOutput(made);
        return made;
    }();
    // Script lines kept so far arrive at once, and may come back here.
    static std::atomic<bool> hooked{false};
    // Stands outside the initialiser above because the delivered lines call Backend() again, and
    // re-entering a static's initialiser is undefined. The flag is set before the handler, so that
    // inner call finds it true and goes straight to the return.
    if (!hooked.exchange(true)) {
        SetPadScriptHandler(OnScriptPad, nullptr);
    }
    return *backend;
}

} // namespace mirabu::input

using namespace mirabu::input;

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
    if (state == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Called for its effect: the first call makes the backend and hands over kept script lines, so
    // the read below already sees the pads they connect.
    Backend();
    return Pads().GetXInputState(userIndex, state);
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
    if (vibration == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Without this a first call would find no pads and no output to send the rumble to.
    Backend();
    return Pads().SetXInputState(userIndex, vibration);
}

namespace mirabu {

bool IsXInputClassProduct(DWORD productId) {
    input::Backend();
    return Pads().IsXInputClassProduct(productId);
}

} // namespace mirabu
