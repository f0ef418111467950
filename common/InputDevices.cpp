#include "common/InputDevices.h"

#include <algorithm>

#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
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

// Actions of the default assignment.
constexpr UINT64 kUp = 0x8, kDown = 0x10, kLeft = 0x20, kRight = 0x40, kDecide = 0x80,
                 kCancel = 0x100;

// DirectInput pad inputs: hat 0 up, right, down, left; buttons from 32.
constexpr BYTE kHatUp = 16, kHatRight = 20, kHatDown = 24, kHatLeft = 28, kButton1 = 32,
               kButton2 = 33;

DWORD s_JoyStickCount = 0;

} // namespace

bool BuildInputMapping(CInputPlus* input, C360KeyMap* padMap, DWORD joysticks) {
    static constexpr struct {
        UINT64 action;
        BYTE vk;
    } kKeys[] = {
        {0x1, VK_LBUTTON},   {0x2, VK_RBUTTON},    {0x4, VK_MBUTTON},  {kUp, VK_UP},
        {kDown, VK_DOWN},    {kLeft, VK_LEFT},     {kRight, VK_RIGHT}, {kDecide, VK_RETURN},
        {kDecide, VK_SPACE}, {kCancel, VK_ESCAPE}, {kCancel, VK_BACK}, {0x1000, VK_CONTROL},
    };
    static constexpr struct {
        UINT64 action;
        BYTE key;
        DWORD xinput;
    } kPad[] = {
        {kUp, kHatUp, XINPUT_GAMEPAD_DPAD_UP},       {kDown, kHatDown, XINPUT_GAMEPAD_DPAD_DOWN},
        {kLeft, kHatLeft, XINPUT_GAMEPAD_DPAD_LEFT}, {kRight, kHatRight, XINPUT_GAMEPAD_DPAD_RIGHT},
        {kDecide, kButton1, XINPUT_GAMEPAD_A},       {kCancel, kButton2, XINPUT_GAMEPAD_B}};
    if (input == nullptr || padMap == nullptr) {
        return false;
    }
    input->ClearKeyAssign();
    padMap->Clear();
    for (const auto& k : kKeys) {
        if (!input->AddKeyAssignCode(static_cast<DWORD>(k.action), 0, KEYDEVICE_KEYBOARD, k.vk)) {
            return false;
        }
    }
    for (const auto& p : kPad) {
        padMap->Assign(p.action, p.xinput);
        for (DWORD slot = 0; slot < joysticks; ++slot) {
            const auto device = static_cast<BYTE>(KEYDEVICE_PAD_FIRST + slot);
            if (!input->AddKeyAssignCode(static_cast<DWORD>(p.action), 0, device, p.key)) {
                return false;
            }
        }
    }
    return true;
}

HRESULT ResetDirectInput() {
    ReleaseInputDevices();
    HRESULT hr = g_DirectInput.Create(g_hInstance, false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    s_JoyStickCount = std::min(g_DirectInput.GetDeviceCount(), INPUT_JOYSTICK_LIMIT);
    for (DWORD i = 0; i < s_JoyStickCount; ++i) {
        IDirectInputDevice8W* device = g_DirectInput.GetJoyStick(i);
        if (device != nullptr && g_Joysticks[i].Initialize(device, g_hMainWnd, false, false)) {
            g_Input.SetDevice(i, &g_Joysticks[i]);
        }
    }
    if (!BuildInputMapping(&g_Input, &g_360KeyMap, s_JoyStickCount)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    g_Input.SetRepeatDelays(INPUT_FIRST_REPEAT_MS, INPUT_REPEAT_MS);
    g_360Controller.SetRepeatDelays(static_cast<INT16>(INPUT_FIRST_REPEAT_MS),
                                    static_cast<INT16>(INPUT_REPEAT_MS));
    hr = g_PadVibManager.Add(&g_PadVibration);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return InitInputDevices();
}

HRESULT InitInputDevices() {
    const DWORD padType = g_SystemInf.GetPadType();
    g_PadTypeDirectInput = padType == kPadTypeDirectInput;
    g_PadTypeXInput = padType == kPadTypeXInput;
    g_PadVibManager.SetEnabled(g_SystemInf.IsPadVibrationOn());
    if (g_PadTypeXInput) {
        g_PadVibManager.SetPad(&g_360Controller);
    } else if (g_PadTypeDirectInput && g_SystemInf.GetDiVibrationDevice() >= 1 &&
               g_SystemInf.GetDiVibrationDevice() <= INPUT_JOYSTICK_LIMIT) {
        g_PadVibManager.SetJoyStick(&g_Joysticks[g_SystemInf.GetDiVibrationDevice() - 1]);
    }
    for (DWORD i = 0; i < s_JoyStickCount; ++i) {
        g_Joysticks[i].SetVibrationAxes(g_SystemInf.GetDiHighFreqEffect(),
                                        g_SystemInf.GetDiLowFreqEffect());
    }
    return S_OK;
}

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
