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

HRESULT ResetDirectInput();
HRESULT InitInputDevices();
void ReleaseInputDevices();
