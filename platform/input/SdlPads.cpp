// Pads on SDL: every SDL joystick is a pad (a controller when SDL has a mapping for it), kept up
// to date from the window layer's event pump. The input script's pad lines become SDL virtual
// joysticks, so they travel SDL's whole way.
#include "platform/input/PadDevices.h"
#include "platform/window/SdlEvents.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace mirabu::input {

namespace {

// SDL caps a rumble's duration; a standing one is sent again well before it runs out.
constexpr Uint32 kRumbleMs = 0xFFFF;
// Less than half of kRumbleMs, so a renewal that comes somewhat late still finds the motors
// running. No timer sends it: the renewal happens inside SendRumble, when the same speeds are
// asked for again.
constexpr Uint32 kRumbleRenewMs = 30000;

// What one connected pad holds in SDL. The handles are raw and the struct is copied into m_pads by
// value, so closing them is left to Remove.
struct SSdlPad {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    SDL_Haptic* haptic = nullptr;
    // The constant-force effect on the haptic device, or -1 when there is none. SetForce and
    // StopForce choose between the haptic device and the rumble motors by it.
    int effect = -1;
    bool effectRunning = false;
    WORD low = 0;
    WORD high = 0;
    Uint32 rumbleAt = 0;
    // Set by the first SendRumble and never cleared, even by zero speeds: it says that low, high
    // and rumbleAt hold something sent, not that the motors turn.
    bool rumbling = false;
};

// A pad line's virtual joystick.
struct SVirtualPad {
    SDL_Joystick* joystick = nullptr;
    // Kept because SDL's device indexes shift as devices come and go, while an instance id stays
    // with its device.
    SDL_JoystickID instance = -1;
};

// SDL calls this for a rumble on a virtual joystick. The user pointer is no address but the
// script's pad number, packed into it by OnScript.
int VirtualRumble(void* user, Uint16 low, Uint16 high) {
    RecordPadRumble(static_cast<int>(reinterpret_cast<intptr_t>(user)), low, high);
    return 0;
}

class CSdlPadBackend final : public IPadBackend {
public:
    ~CSdlPadBackend() override = default;

    bool Init() {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The events SDL starts with the pads must leave SIGINT and SIGTERM alone, as the
        // window backend does.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
            return false;
        }
        // Haptics are optional: without them no pad gets an effect, and forces go to the rumble
        // motors.
        m_haptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
        AddSdlEventHook(&CSdlPadBackend::Hook, this);
        // Takes the pads already plugged in. SDL may also announce these with added events; Add
        // passes over an instance it knows, so no pad is connected twice.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            Add(i);
        }
        return true;
    }

    bool Headless() const override { return false; }

    void Rumble(int id, WORD low, WORD high) override {
        auto it = m_pads.find(id);
        if (it == m_pads.end()) {
            return;
        }
        SendRumble(it->second, low, high);
    }

    // The direction is (x, y) and the strength is magnitude, held to 0..10000. With an effect the
    // device gets both; otherwise they become two motor speeds.
    void SetForce(int id, LONG x, LONG y, LONG magnitude) override {
        auto it = m_pads.find(id);
        if (it == m_pads.end()) {
            return;
        }
        SSdlPad& p = it->second;
        if (p.effect >= 0) {
            SDL_HapticEffect e{};
            e.type = SDL_HAPTIC_CONSTANT;
            e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
            e.constant.direction.dir[0] = x;
            e.constant.direction.dir[1] = y;
            e.constant.length = SDL_HAPTIC_INFINITY;
            // Scales 0..10000 to SDL's 0..32767, so 5000 gives 16383. The clamp comes first, which
            // also keeps the product within 32 bits (at most 327670000).
            e.constant.level =
                static_cast<Sint16>(std::clamp<LONG>(magnitude, 0, 10000) * 32767 / 10000);
            SDL_HapticUpdateEffect(p.haptic, p.effect, &e);
            // The effect is started once, and later calls only update it in place. If the start
            // fails the flag stays false and the next SetForce tries again.
            if (!p.effectRunning) {
                p.effectRunning = SDL_HapticRunEffect(p.haptic, p.effect, 1) == 0;
            }
            return;
        }
        // Without a haptic device: the force's share on each axis drives one motor.
        const double length = std::hypot(static_cast<double>(x), static_cast<double>(y));
        // For x = -1, y = 0 and magnitude 5000, m is 0.5, so the low motor gets 32767 and the high
        // one 0. The sign of the direction is lost, and a zero direction stops both motors.
        const double m = std::clamp<LONG>(magnitude, 0, 10000) / 10000.0;
        const double fx = length > 0 ? std::fabs(x) / length * m : 0;
        const double fy = length > 0 ? std::fabs(y) / length * m : 0;
        SendRumble(p, static_cast<WORD>(fx * 65535), static_cast<WORD>(fy * 65535));
    }

    void StopForce(int id) override {
        auto it = m_pads.find(id);
        if (it == m_pads.end()) {
            return;
        }
        SSdlPad& p = it->second;
        if (p.effect >= 0) {
            SDL_HapticStopEffect(p.haptic, p.effect);
            // Lets the next SetForce start the effect again; with the flag left set it would only
            // update a stopped effect.
            p.effectRunning = false;
        } else {
            SendRumble(p, 0, 0);
        }
    }

    // Connect makes the virtual joystick, and the other operations are ignored until there is one.
    // No pad is connected here: that happens in Add, when SDL's event for the new device reaches
    // Handle.
    void OnScript(const SPadScriptEvent& e) override {
        if (e.op == EPadScriptOp::Connect) {
            if (m_virtual.count(e.pad) != 0) {
                return;
            }
            const bool controller = e.value == 0;
            SDL_VirtualJoystickDesc d{};
            d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            // The type decides what Add makes of the device: SDL supplies a mapping for a virtual
            // game controller, while the flight stick stays a plain joystick.
            d.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
            d.naxes = controller ? 6 : kMaxAxes;
            d.nbuttons = controller ? kControllerButtons : kMaxButtons;
            d.nhats = controller ? 0 : kMaxHats;
            d.vendor_id = 0x1209;
            d.product_id = controller ? 0x4D01 : 0x4D02;
            d.name = controller ? "Mirabu Virtual Controller" : "Mirabu Virtual Joystick";
            d.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(e.pad));
            d.Rumble = VirtualRumble;
            const int index = SDL_JoystickAttachVirtualEx(&d);
            if (index < 0) {
                return;
            }
            SVirtualPad v;
            // The index is good only until the device list changes, so the joystick is opened at
            // once and its instance id kept. The setters below need this open handle.
            v.joystick = SDL_JoystickOpen(index);
            v.instance = v.joystick != nullptr ? SDL_JoystickInstanceID(v.joystick) : -1;
            m_virtual[e.pad] = v;
            return;
        }
        auto it = m_virtual.find(e.pad);
        if (it == m_virtual.end()) {
            return;
        }
        SDL_Joystick* j = it->second.joystick;
        switch (e.op) {
            case EPadScriptOp::Disconnect: {
                // Copied out first, because the erase below ends the iterator's life.
                const SDL_JoystickID instance = it->second.instance;
                SDL_JoystickClose(j);
                m_virtual.erase(it);
                // SDL detaches by device index, which may have moved since the attach, so the
                // current one is looked up by instance id.
                for (int i = 0; i < SDL_NumJoysticks(); ++i) {
                    if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
                        SDL_JoystickDetachVirtual(i);
                        break;
                    }
                }
                return;
            }
            case EPadScriptOp::Button:
                // The setters only store the new value in the virtual device; the
                // SDL_JoystickUpdate after the switch turns it into events.
                SDL_JoystickSetVirtualButton(j, e.index, e.value != 0 ? SDL_PRESSED : SDL_RELEASED);
                break;
            case EPadScriptOp::Axis:
                SDL_JoystickSetVirtualAxis(j, e.index, static_cast<Sint16>(e.value));
                break;
            case EPadScriptOp::Hat:
                SDL_JoystickSetVirtualHat(j, e.index, static_cast<Uint8>(e.value));
                break;
            case EPadScriptOp::Connect:
                break;
        }
        // Each line is its own update: a press (down, then up) is not folded away.
        SDL_JoystickUpdate();
    }

private:
    static bool Hook(const SDL_Event& e, void* user) {
        static_cast<CSdlPadBackend*>(user)->Handle(e);
        return false;
    }

    // Gives 0 for an instance that was never added or is already removed. The callers pass that 0
    // on to Pads() without checking it.
    int IdOf(SDL_JoystickID instance) const {
        auto it = m_byInstance.find(instance);
        return it == m_byInstance.end() ? 0 : it->second;
    }

    void Handle(const SDL_Event& e) {
        // Held for the whole event, so a pad's connection and its first state, or its removal, are
        // one step to other holders of the lock.
        PadGuard lock(PadLock());
        switch (e.type) {
            case SDL_JOYDEVICEADDED:
                // Here `which` is a device index; in the removed event and all the input events
                // below it is an instance id.
                Add(e.jdevice.which);
                break;
            case SDL_JOYDEVICEREMOVED:
                Remove(e.jdevice.which);
                break;
            case SDL_JOYAXISMOTION:
                Pads().SetAxis(IdOf(e.jaxis.which), e.jaxis.axis, e.jaxis.value);
                break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                Pads().SetButton(IdOf(e.jbutton.which), e.jbutton.button,
                                 e.jbutton.state == SDL_PRESSED);
                break;
            case SDL_JOYHATMOTION:
                Pads().SetHat(IdOf(e.jhat.which), e.jhat.hat, PovFromHatBits(e.jhat.value));
                break;
            // A mapped pad sends these besides its plain joystick events, so its raw and its
            // mapped state are both kept up.
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                Pads().SetControllerButton(IdOf(e.cbutton.which), e.cbutton.button,
                                           e.cbutton.state == SDL_PRESSED);
                break;
            case SDL_CONTROLLERAXISMOTION:
                Pads().SetControllerAxis(IdOf(e.caxis.which), e.caxis.axis, e.caxis.value);
                break;
            default:
                break;
        }
    }

    // Opens the device, describes it to Pads() and copies its present state. The maps are filled
    // last, so a joystick that fails to open leaves no entry and can be tried again.
    void Add(int index) {
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        if (instance < 0 || m_byInstance.count(instance) != 0) {
            return;
        }
        SSdlPad p;
        p.joystick = SDL_JoystickOpen(index);
        if (p.joystick == nullptr) {
            return;
        }
        if (SDL_IsGameController(index)) {
            p.controller = SDL_GameControllerOpen(index);
        }
        SPadDesc desc;
        desc.type = p.controller != nullptr ? EPadType::Controller : EPadType::Joystick;
        const char* name = SDL_JoystickName(p.joystick);
        desc.name = name != nullptr ? name : "Joystick";
        desc.vendor = SDL_JoystickGetVendor(p.joystick);
        desc.product = SDL_JoystickGetProduct(p.joystick);
        desc.axes = std::min(SDL_JoystickNumAxes(p.joystick), kMaxAxes);
        desc.buttons = std::min(SDL_JoystickNumButtons(p.joystick), kMaxButtons);
        desc.hats = std::min(SDL_JoystickNumHats(p.joystick), kMaxHats);
        if (m_haptic && SDL_JoystickIsHaptic(p.joystick) == SDL_TRUE) {
            p.haptic = SDL_HapticOpenFromJoystick(p.joystick);
            // A haptic device without constant force stays open but gets no effect, so its pad is
            // driven by rumble.
            if (p.haptic != nullptr && (SDL_HapticQuery(p.haptic) & SDL_HAPTIC_CONSTANT) != 0) {
                SDL_HapticEffect e{};
                e.type = SDL_HAPTIC_CONSTANT;
                e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
                e.constant.length = SDL_HAPTIC_INFINITY;
                p.effect = SDL_HapticNewEffect(p.haptic, &e);
            }
        }
        desc.forceFeedback = p.effect >= 0 || SDL_JoystickHasRumble(p.joystick) == SDL_TRUE;
        const int id = Pads().Connect(desc);
        // SDL reports changes only, so what is already held or deflected at connection has to be
        // read here.
        for (int i = 0; i < desc.axes; ++i) {
            Pads().SetAxis(id, i, SDL_JoystickGetAxis(p.joystick, i));
        }
        for (int i = 0; i < desc.buttons; ++i) {
            Pads().SetButton(id, i, SDL_JoystickGetButton(p.joystick, i) != 0);
        }
        for (int i = 0; i < desc.hats; ++i) {
            Pads().SetHat(id, i, PovFromHatBits(SDL_JoystickGetHat(p.joystick, i)));
        }
        if (p.controller != nullptr) {
            for (int b = 0; b < kControllerButtons; ++b) {
                Pads().SetControllerButton(
                    id, b,
                    SDL_GameControllerGetButton(p.controller,
                                                static_cast<SDL_GameControllerButton>(b)) != 0);
            }
            for (int a = 0; a < 6; ++a) {
                Pads().SetControllerAxis(id, a,
                                         SDL_GameControllerGetAxis(
                                             p.controller, static_cast<SDL_GameControllerAxis>(a)));
            }
        }
        m_byInstance[instance] = id;
        m_pads[id] = p;
    }

    void Remove(SDL_JoystickID instance) {
        auto it = m_byInstance.find(instance);
        if (it == m_byInstance.end()) {
            return;
        }
        const int id = it->second;
        // From here on IdOf no longer finds the pad, so late events of this instance cannot reach
        // its id.
        m_byInstance.erase(it);
        Pads().Disconnect(id);
        auto p = m_pads.find(id);
        if (p != m_pads.end()) {
            // The haptic device was opened from the joystick, so it is closed before it.
            if (p->second.haptic != nullptr) {
                SDL_HapticClose(p->second.haptic);
            }
            if (p->second.controller != nullptr) {
                SDL_GameControllerClose(p->second.controller);
            }
            SDL_JoystickClose(p->second.joystick);
            m_pads.erase(p);
        }
    }

    void SendRumble(SSdlPad& p, WORD low, WORD high) {
        const Uint32 now = SDL_GetTicks();
        const bool same = p.rumbling && p.low == low && p.high == high;
        // Repeated zeros are never sent again, since stopped motors need no renewal. Other
        // repeated speeds are skipped at 29999 ms after the last send and sent at 30000. The
        // unsigned difference stays right when the tick counter wraps.
        if (same && (low == 0 && high == 0 ? true : now - p.rumbleAt < kRumbleRenewMs)) {
            return;
        }
        p.low = low;
        p.high = high;
        p.rumbleAt = now;
        p.rumbling = true;
        if (p.controller != nullptr) {
            SDL_GameControllerRumble(p.controller, low, high, kRumbleMs);
        } else {
            SDL_JoystickRumble(p.joystick, low, high, kRumbleMs);
        }
    }

    bool m_haptic = false;
    std::map<int, SSdlPad> m_pads;
    // From SDL's instance ids to the pad ids given by Pads(), which are the keys of m_pads. Add
    // and Remove change both maps together.
    std::map<SDL_JoystickID, int> m_byInstance;
    // Keyed by the script's pad number, which is separate from the ids in m_pads.
    std::map<int, SVirtualPad> m_virtual;
};

} // namespace

std::unique_ptr<IPadBackend> CreateSdlPadBackend() {
    auto b = std::make_unique<CSdlPadBackend>();
    // Init fails only before it registers the event hook, so the backend destroyed here leaves no
    // hook pointing at it.
    if (!b->Init()) {
        return nullptr;
    }
    return b;
}

} // namespace mirabu::input
