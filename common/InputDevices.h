// Setting up and releasing the input devices: DirectInput pads into the input state, the key
// assignment from the settings, repeat delays and vibration.
#pragma once

#include "lib/app/InputPlus.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The pad type chosen in the settings, refreshed at start and by InitInputDevices.
extern bool g_PadTypeDirectInput;
extern bool g_PadTypeXInput;

constexpr DWORD INPUT_JOYSTICK_LIMIT = 16;
constexpr DWORD INPUT_FIRST_REPEAT_MS = 400;
constexpr DWORD INPUT_REPEAT_MS = 33;

HRESULT ResetDirectInput();
HRESULT InitInputDevices();
void ReleaseInputDevices();

// The pad layer and the settings' key assignment as the device set-up calls them.
class IInputDeviceLayer {
public:
    virtual ~IInputDeviceLayer() = default;
    // DirectInput and the list of attached joysticks.
    virtual HRESULT CreateDirectInput(HINSTANCE instance) = 0;
    virtual DWORD GetJoyStickCount() = 0;
    // Joystick object `index` set up for the window; null when it cannot be.
    virtual IJoyStick* InitJoyStick(DWORD index, HWND window) = 0;
    virtual void ReleaseJoySticks() = 0;
    virtual void ReleaseDirectInput() = 0;
    // Clears and rebuilds the key assignment of `input` (and the XInput key map).
    virtual bool BuildInputMapping(CInputPlus* input) = 0;
    // The XInput-class pad reader's repeat delays.
    virtual void SetPadRepeatDelays(DWORD first, DWORD next) = 0;
    // The global vibration pattern with the vibration manager.
    virtual HRESULT AddVibrationPattern() = 0;
    virtual void RemoveVibrationPattern() = 0;
    virtual void SetVibrationEnabled(bool on) = 0;
    virtual void VibrateXInputPad() = 0;
    virtual void VibrateJoyStick(DWORD index) = 0;
    virtual HRESULT SetVibrationAxes(DWORD index, DWORD high, DWORD low) = 0;
};

// Null installs the stand-in: no pads, a keyboard and mouse assignment of the usual keys.
// Returns the one installed before (null for the stand-in).
IInputDeviceLayer* SetInputDeviceLayer(IInputDeviceLayer* layer);
