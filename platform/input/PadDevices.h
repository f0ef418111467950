// Inside of the pad layer: the attached pads with their raw objects (the DirectInput view) and
// their controller state (the XInput view), kept up to date by a backend (SDL or headless).
// Not for use outside platform/input.
#pragma once

#include "platform/input/XInput.h"
#include "platform/window/HeadlessWindow.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirabu::input {

constexpr int kMaxAxes = 8;
constexpr int kMaxButtons = 32;
constexpr int kMaxHats = 4;
constexpr int kControllerButtons = 15;

enum class EPadType { Controller, Joystick, Wheel };

struct SPadDesc {
    EPadType type = EPadType::Joystick;
    std::string name;
    WORD vendor = 0;
    WORD product = 0;
    int axes = 0;
    int buttons = 0;
    int hats = 0;
    bool forceFeedback = false;
    bool failCreate = false;
};

constexpr DWORD kPovCentred = 0xFFFFFFFF;

// Raw objects as DirectInput reads them: axes -32768..32767, buttons 0/1, hats in hundredths
// of degrees clockwise from up (kPovCentred when centred).
struct SPadRaw {
    INT16 axis[kMaxAxes] = {};
    BYTE button[kMaxButtons] = {};
    DWORD hat[kMaxHats] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
};

// The point-of-view value of hat bits (1 up, 2 right, 4 down, 8 left).
DWORD PovFromHatBits(int bits);

enum class EPadObject { Axis, Button, Hat };

// A DirectInput device object: hears every change of its pad's raw objects.
class IPadListener {
public:
    virtual ~IPadListener() = default;
    virtual void OnPadObject(EPadObject kind, int index, LONG value, DWORD time) = 0;
    virtual void OnPadGone() = 0;
};

// Where rumble and force go: the backend. Called with the pad lock held.
class IPadOutput {
public:
    virtual ~IPadOutput() = default;
    virtual void Rumble(int id, WORD low, WORD high) = 0;
    virtual void SetForce(int id, LONG x, LONG y, LONG magnitude) = 0;
    virtual void StopForce(int id) = 0;
};

// One lock for the whole pad layer (the polling thread reads XInput states beside the main
// thread). Recursive: listeners and outputs run under it.
std::recursive_mutex& PadLock();
using PadGuard = std::lock_guard<std::recursive_mutex>;

class CPadRegistry {
public:
    // Returns the pad's id (never reused).
    int Connect(const SPadDesc& desc);
    void Disconnect(int id);
    bool IsConnected(int id) const;
    // Connected pads in connection order.
    std::vector<int> ConnectedPads() const;
    bool GetDesc(int id, SPadDesc* out) const;
    bool GetRaw(int id, SPadRaw* out) const;

    void SetAxis(int id, int index, int value);
    void SetButton(int id, int index, bool down);
    void SetHat(int id, int index, DWORD pov);
    // The controller view: buttons by SDL's game-controller order, axes 0..5 (sticks with down
    // and right positive, triggers 0..32767).
    void SetControllerButton(int id, int button, bool down);
    void SetControllerAxis(int id, int axis, int value);

    DWORD GetXInputState(DWORD user, XINPUT_STATE* state);
    DWORD SetXInputState(DWORD user, const XINPUT_VIBRATION* vibration);
    bool IsXInputClassProduct(DWORD productId) const;

    void AddListener(int id, IPadListener* listener);
    void RemoveListener(int id, IPadListener* listener);
    void SetOutput(IPadOutput* output) { m_output = output; }
    IPadOutput* Output() const { return m_output; }

    void Clear();

private:
    struct SPad {
        int id = 0;
        SPadDesc desc;
        SPadRaw raw;
        WORD xButtons = 0;
        WORD xLatched = 0; // downs not yet read
        INT16 thumb[4] = {};
        INT16 trigger[2] = {};
        DWORD packet = 0;
        int user = -1;
        std::vector<IPadListener*> listeners;
    };
    SPad* Find(int id);
    const SPad* Find(int id) const;
    void Notify(SPad& pad, EPadObject kind, int index, LONG value);

    std::vector<SPad> m_pads; // connected ones, in connection order
    int m_nextId = 1;
    IPadOutput* m_output = nullptr;
};

CPadRegistry& Pads();

// XInput bit of a controller button (SDL order); 0 for the guide button and beyond.
WORD ControllerButtonBit(int button);

// The backend, made on first use: headless pads when the window layer is headless, else SDL.
class IPadBackend : public IPadOutput {
public:
    virtual bool Headless() const = 0;
    virtual void OnScript(const SPadScriptEvent& event) = 0;
};
IPadBackend& Backend();
std::unique_ptr<IPadBackend> CreateSdlPadBackend(); // null when SDL's joysticks do not start
std::unique_ptr<IPadBackend> CreateFakePadBackend();
// Rumble as the tests read it back (TakePadRumbles): the headless pads and SDL's virtual ones.
void RecordPadRumble(int pad, WORD low, WORD high);

} // namespace mirabu::input
