// Setting up and releasing the input devices: DirectInput pads into the input state, the key
// assignment from the settings, repeat delays and vibration.
#pragma once

#include "lib/app/InputPlus.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class C360KeyMap;

// The pad type chosen in the settings, refreshed at start and by InitInputDevices.
extern bool g_PadTypeDirectInput;
extern bool g_PadTypeXInput;

constexpr DWORD INPUT_JOYSTICK_LIMIT = 16;
constexpr DWORD INPUT_FIRST_REPEAT_MS = 400;
constexpr DWORD INPUT_REPEAT_MS = 33;

// F1 presses the settings action on the frame it goes down, whatever keys the player gave that
// action: the main window's accelerator takes the key and does nothing with it, and players expect
// F1 to open the settings as it does over the start-up screen.
void PressSettingsOnHelpKey(CInputPlus* input);

HRESULT ResetDirectInput();
HRESULT InitInputDevices();
void ReleaseInputDevices();
