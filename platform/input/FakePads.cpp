// The headless pads: what tests and input scripts connect and move, with the rumble and force
// they are sent recorded. Controllers have the layout of an SDL game controller.
#include "platform/input/PadControl.h"
#include "platform/input/PadDevices.h"

#include <algorithm>
#include <map>

namespace mirabu::input {

namespace {

constexpr WORD kTestVendor = 0x1209;
constexpr size_t kMaxRecords = 4096;

// padOfId keeps its entries when a pad is disconnected. Ids are not reused, so output that arrives
// late for an old id is still recorded under the right pad number.
struct SRecords {
    std::vector<SPadRumble> rumbles;
    std::vector<SPadForce> forces;
    std::map<int, int> padOfId;
};
// Allocated once and not freed, so it can still be used while other static objects are destroyed.
// Callers hold the pad lock.
SRecords& Records() {
    static auto* r = new SRecords();
    return *r;
}

// A run that nobody reads back keeps only the latest records.
template <class T> void Append(std::vector<T>& records, const T& record) {
    // At 4096 records the oldest 2048 go in one step, which leaves 2049 with the new one. The
    // costly shift of the vector thus comes once in 2048 appends, not with each.
    if (records.size() >= kMaxRecords) {
        records.erase(records.begin(), records.begin() + kMaxRecords / 2);
    }
    records.push_back(record);
}

// An id without a pad number gives -1, and the output is recorded under that number instead of
// being dropped.
int PadOf(int id) {
    auto& m = Records().padOfId;
    auto it = m.find(id);
    return it == m.end() ? -1 : it->second;
}

class CFakePadBackend final : public IPadBackend {
public:
    bool Headless() const override { return true; }

    void Rumble(int id, WORD low, WORD high) override { RecordPadRumble(PadOf(id), low, high); }
    // Takes no lock of its own, unlike RecordPadRumble: outputs are called with the pad lock held.
    void SetForce(int id, LONG x, LONG y, LONG magnitude) override {
        RecordForce({PadOf(id), x, y, magnitude, true});
    }
    void StopForce(int id) override { RecordForce({PadOf(id), 0, 0, 0, false}); }

private:
    static void RecordForce(const SPadForce& force) { Append(Records().forces, force); }

    // Script events go through the same functions that tests call, with the same checks. Their
    // results are ignored, so a line for a pad that isn't connected has no effect.
    void OnScript(const SPadScriptEvent& e) override {
        switch (e.op) {
            case EPadScriptOp::Connect:
                // A value of 0 makes a controller, other values a joystick; a script can't make a
                // wheel.
                ConnectFakePad(e.pad,
                               e.value == 0 ? EFakePadKind::Controller : EFakePadKind::Joystick);
                break;
            case EPadScriptOp::Disconnect:
                DisconnectFakePad(e.pad);
                break;
            case EPadScriptOp::Button:
                SetFakePadButton(e.pad, e.index, e.value != 0);
                break;
            case EPadScriptOp::Axis:
                SetFakePadAxis(e.pad, e.index, e.value);
                break;
            case EPadScriptOp::Hat:
                SetFakePadHat(e.pad, e.index, e.value);
                break;
        }
    }
};

// Pad numbers of the caller to pad ids.
std::map<int, int>& IdOfPad() {
    static auto* m = new std::map<int, int>();
    return *m;
}

// Fills id and desc for a connected headless pad. id is written only on success. Backend() comes
// before the lookup because its first call can deliver kept script lines that connect pads.
bool FindPad(int pad, int* id, SPadDesc* desc) {
    if (!Backend().Headless()) {
        return false;
    }
    auto it = IdOfPad().find(pad);
    return it != IdOfPad().end() && Pads().GetDesc(it->second, desc) && (*id = it->second, true);
}

} // namespace

void RecordPadRumble(int pad, WORD low, WORD high) {
    PadGuard lock(PadLock());
    Append(Records().rumbles, SPadRumble{pad, low, high});
}

std::unique_ptr<IPadBackend> CreateFakePadBackend() {
    return std::make_unique<CFakePadBackend>();
}

} // namespace mirabu::input

namespace mirabu {

using namespace input;

// Fails for a number outside 0..15 or one still in use; disconnect it first to change its kind.
// The lock is held to the end, so other threads don't see a controller whose triggers are not yet
// at rest.
bool ConnectFakePad(int pad, EFakePadKind kind, const SFakePadOptions& options) {
    PadGuard lock(PadLock());
    if (!Backend().Headless() || pad < 0 || pad > 15 || IdOfPad().count(pad) != 0) {
        return false;
    }
    SPadDesc desc;
    desc.vendor = kTestVendor;
    desc.forceFeedback = options.forceFeedback;
    desc.failCreate = options.failCreate;
    if (kind == EFakePadKind::Controller) {
        desc.type = EPadType::Controller;
        desc.name = "Mirabu Test Controller";
        desc.product = 0x4D01;
        // hats stays 0 for a controller: its d-pad is buttons 11 to 14, and the hat functions
        // return false for it.
        desc.axes = 6;
        desc.buttons = kControllerButtons;
    } else {
        desc.type = kind == EFakePadKind::Wheel ? EPadType::Wheel : EPadType::Joystick;
        desc.name = kind == EFakePadKind::Wheel ? "Mirabu Test Wheel" : "Mirabu Test Joystick";
        desc.product = kind == EFakePadKind::Wheel ? 0x4D03 : 0x4D02;
        desc.axes = kMaxAxes;
        desc.buttons = kMaxButtons;
        desc.hats = kMaxHats;
    }
    const int id = Pads().Connect(desc);
    IdOfPad()[pad] = id;
    Records().padOfId[id] = pad;
    if (kind == EFakePadKind::Controller) {
        // Released triggers rest at the low end of their joystick axes.
        Pads().SetAxis(id, 4, -32768);
        Pads().SetAxis(id, 5, -32768);
    }
    return true;
}

bool DisconnectFakePad(int pad) {
    PadGuard lock(PadLock());
    int id = 0;
    SPadDesc desc;
    if (!FindPad(pad, &id, &desc)) {
        return false;
    }
    // The number is freed before the listeners hear of the loss, so it can be connected again from
    // then on.
    IdOfPad().erase(pad);
    Pads().Disconnect(id);
    return true;
}

bool SetFakePadButton(int pad, int button, bool down) {
    PadGuard lock(PadLock());
    int id = 0;
    SPadDesc desc;
    if (!FindPad(pad, &id, &desc) || button < 0 || button >= desc.buttons) {
        return false;
    }
    Pads().SetButton(id, button, down);
    // A controller is seen through both interfaces, so both views must be set; other kinds have
    // only the raw one.
    if (desc.type == EPadType::Controller) {
        Pads().SetControllerButton(id, button, down);
    }
    return true;
}

bool SetFakePadAxis(int pad, int axis, int value) {
    PadGuard lock(PadLock());
    int id = 0;
    SPadDesc desc;
    if (!FindPad(pad, &id, &desc) || axis < 0 || axis >= desc.axes) {
        return false;
    }
    if (desc.type == EPadType::Controller && axis >= 4) {
        // Triggers: 0..32767 over the whole joystick axis, as SDL maps them.
        const int trigger = std::clamp(value, 0, 32767);
        // Doubling maps 0 to -32768 and 16384 to 0. The top needs its own case, since 32767 * 2 -
        // 32768 is 32766, one short of the end.
        Pads().SetAxis(id, axis, trigger == 32767 ? 32767 : trigger * 2 - 32768);
        Pads().SetControllerAxis(id, axis, trigger);
        return true;
    }
    Pads().SetAxis(id, axis, value);
    if (desc.type == EPadType::Controller) {
        Pads().SetControllerAxis(id, axis, value);
    }
    return true;
}

// Opposite directions, such as 1 + 4, come out as centred.
bool SetFakePadHat(int pad, int hat, int bits) {
    return SetFakePadPov(pad, hat, PovFromHatBits(bits));
}

// The value is passed on unchecked, so a test can send angles that hat bits can't express, such as
// 1234.
bool SetFakePadPov(int pad, int hat, DWORD pov) {
    PadGuard lock(PadLock());
    int id = 0;
    SPadDesc desc;
    if (!FindPad(pad, &id, &desc) || hat < 0 || hat >= desc.hats) {
        return false;
    }
    Pads().SetHat(id, hat, pov);
    return true;
}

std::vector<SPadRumble> TakePadRumbles() {
    PadGuard lock(PadLock());
    std::vector<SPadRumble> out;
    // Swapping hands over the whole list and leaves an empty one, so a second take returns only
    // what came after the first.
    out.swap(Records().rumbles);
    return out;
}

std::vector<SPadForce> TakePadForces() {
    PadGuard lock(PadLock());
    std::vector<SPadForce> out;
    out.swap(Records().forces);
    return out;
}

void ResetFakePads() {
    PadGuard lock(PadLock());
    if (!Backend().Headless()) {
        return;
    }
    // The records go last, so output that listeners cause while Clear disconnects their pads is
    // dropped too. Pad ids go on counting and do not restart.
    IdOfPad().clear();
    Pads().Clear();
    Records() = SRecords();
}

} // namespace mirabu
