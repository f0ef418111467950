/*
 * Connects the DirectInput joysticks, the XInput pad and the vibration manager to the shared input
 * state, following the saved settings. ResetDirectInput releases the old devices, creates new ones
 * and finishes with InitInputDevices, which applies the pad type and vibration settings.
 */
#include "common/InputDevices.h"

#include <algorithm>

#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/KeyAssignInfo.h"
#include "lib/app/Logger.h"
#include "lib/dx/360Controller.h"
#include "lib/dx/JoyStick.h"
#include "lib/dx/PadVibration.h"
#include "platform/window/WinUser.h"

bool g_PadTypeDirectInput = false;
bool g_PadTypeXInput = false;

namespace {

constexpr DWORD kPadTypeDirectInput = 1;
constexpr DWORD kPadTypeXInput = 2;

DWORD s_JoyStickCount = 0;

} // namespace

HRESULT ResetDirectInput() {
    ReleaseInputDevices();
    HRESULT hr = g_DirectInput.Create(g_hInstance, false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Capped at the size of the slot range. The count includes sticks that fail to initialize,
    // which simply get no input slot.
    s_JoyStickCount = std::min(g_DirectInput.GetDeviceCount(), INPUT_JOYSTICK_LIMIT);
    for (DWORD i = 0; i < s_JoyStickCount; ++i) {
        IDirectInputDevice8W* device = g_DirectInput.GetJoyStick(i);
        if (device != nullptr && g_Joysticks[i].Initialize(device, g_hMainWnd, false, false)) {
            g_Input.SetDevice(i, &g_Joysticks[i]);
        }
    }
    if (!BuildInputKeyMap(&g_Input, &g_360KeyMap, &g_KeyAssignInfo)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    ApplyAnalogSettings(g_Joysticks, &g_360Controller, &g_AnalogKeySettings);
    g_Input.SetRepeatDelays(INPUT_FIRST_REPEAT_MS, INPUT_REPEAT_MS);
    g_360Controller.SetRepeatDelays(static_cast<INT16>(INPUT_FIRST_REPEAT_MS),
                                    static_cast<INT16>(INPUT_REPEAT_MS));
    // A failure here is only logged: input still works without vibration.
    hr = g_PadVibManager.Add(&g_PadVibration);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return InitInputDevices();
}

// Creates no devices, so it can be run again by itself to apply changed settings.
HRESULT InitInputDevices() {
    const DWORD padType = g_SystemInf.GetPadType();
    g_PadTypeDirectInput = padType == kPadTypeDirectInput;
    g_PadTypeXInput = padType == kPadTypeXInput;
    g_PadVibManager.SetEnabled(g_SystemInf.IsPadVibrationOn());
    if (g_PadTypeXInput) {
        g_PadVibManager.SetPad(&g_360Controller);
    } else if (g_PadTypeDirectInput && g_SystemInf.GetDiVibrationDevice() >= 1 &&
               g_SystemInf.GetDiVibrationDevice() <= INPUT_JOYSTICK_LIMIT) {
        // The setting counts from 1: device 2 is g_Joysticks[1], and 0 selects none.
        g_PadVibManager.SetJoyStick(&g_Joysticks[g_SystemInf.GetDiVibrationDevice() - 1]);
    }
    for (DWORD i = 0; i < s_JoyStickCount; ++i) {
        g_Joysticks[i].SetVibrationAxes(g_SystemInf.GetDiHighFreqEffect(),
                                        g_SystemInf.GetDiLowFreqEffect());
    }
    return S_OK;
}

// The vibration effect and the input slots let go of the sticks before these are released, and
// DirectInput itself goes last.
void ReleaseInputDevices() {
    g_PadVibration.Unregister();
    g_Input.ClearKeyAssign();
    // The slots would point at released pads.
    g_Input.ClearDevices();
    for (CJoyStick& stick : g_Joysticks) {
        stick.Release();
    }
    g_DirectInput.Release();
    s_JoyStickCount = 0;
}

void PressSettingsOnHelpKey(CInputPlus* input) {
    if (input != nullptr && input->IsKeyPressed(VK_F1)) {
        // The 64-bit action mask is passed as two halves, low 32 bits first.
        const UINT64 settings = scenarioaction::kSettings;
        input->MergeActions(0, 0, static_cast<DWORD>(settings), static_cast<DWORD>(settings >> 32),
                            0, 0, 0, 0);
    }
}
