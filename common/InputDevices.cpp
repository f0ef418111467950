#include "common/InputDevices.h"

#include <algorithm>

#include "common/main.h"
#include "common/systemoption/SystemInf.h"
#include "lib/app/Logger.h"
#include "platform/window/WinUser.h"

bool g_PadTypeDirectInput = false;
bool g_PadTypeXInput = false;

namespace {

constexpr DWORD kPadTypeDirectInput = 1;
constexpr DWORD kPadTypeXInput = 2;

// Until the pad layer exists: no DirectInput pads, and the keys every screen expects.
class CStandInInputDevices final : public IInputDeviceLayer {
public:
    HRESULT CreateDirectInput(HINSTANCE) override { return S_OK; }
    DWORD GetJoyStickCount() override { return 0; }
    IJoyStick* InitJoyStick(DWORD, HWND) override { return nullptr; }
    void ReleaseJoySticks() override {}
    void ReleaseDirectInput() override {}
    bool BuildInputMapping(CInputPlus* input) override {
        static constexpr struct {
            DWORD action;
            BYTE vk;
        } kKeys[] = {
            {0x1, VK_LBUTTON}, {0x2, VK_RBUTTON},  {0x4, VK_MBUTTON}, {0x8, VK_UP},
            {0x10, VK_DOWN},   {0x20, VK_LEFT},    {0x40, VK_RIGHT},  {0x80, VK_RETURN},
            {0x80, VK_SPACE},  {0x100, VK_ESCAPE}, {0x100, VK_BACK},  {0x1000, VK_CONTROL},
        };
        input->ClearKeyAssign();
        for (const auto& k : kKeys) {
            if (!input->AddKeyAssignCode(k.action, 0, KEYDEVICE_KEYBOARD, k.vk)) {
                return false;
            }
        }
        return true;
    }
    void SetPadRepeatDelays(DWORD, DWORD) override {}
    HRESULT AddVibrationPattern() override { return S_OK; }
    void RemoveVibrationPattern() override {}
    void SetVibrationEnabled(bool) override {}
    void VibrateXInputPad() override {}
    void VibrateJoyStick(DWORD) override {}
    HRESULT SetVibrationAxes(DWORD, DWORD, DWORD) override { return S_OK; }
};

CStandInInputDevices s_StandIn;
IInputDeviceLayer* s_Layer = &s_StandIn;
DWORD s_JoyStickCount = 0;

} // namespace

IInputDeviceLayer* SetInputDeviceLayer(IInputDeviceLayer* layer) {
    IInputDeviceLayer* previous = s_Layer;
    s_Layer = layer ? layer : &s_StandIn;
    return previous == &s_StandIn ? nullptr : previous;
}

HRESULT ResetDirectInput() {
    ReleaseInputDevices();
    HRESULT hr = s_Layer->CreateDirectInput(g_hInstance);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    s_JoyStickCount = std::min(s_Layer->GetJoyStickCount(), INPUT_JOYSTICK_LIMIT);
    for (DWORD i = 0; i < s_JoyStickCount; ++i) {
        if (IJoyStick* pad = s_Layer->InitJoyStick(i, g_hMainWnd)) {
            g_Input.SetDevice(i, pad);
        }
    }
    if (!s_Layer->BuildInputMapping(&g_Input)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    g_Input.SetRepeatDelays(INPUT_FIRST_REPEAT_MS, INPUT_REPEAT_MS);
    s_Layer->SetPadRepeatDelays(INPUT_FIRST_REPEAT_MS, INPUT_REPEAT_MS);
    hr = s_Layer->AddVibrationPattern();
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return InitInputDevices();
}

HRESULT InitInputDevices() {
    const DWORD padType = g_SystemInf.GetPadType();
    g_PadTypeDirectInput = padType == kPadTypeDirectInput;
    g_PadTypeXInput = padType == kPadTypeXInput;
    s_Layer->SetVibrationEnabled(g_SystemInf.IsPadVibrationOn());
    if (g_PadTypeXInput) {
        s_Layer->VibrateXInputPad();
    } else if (g_PadTypeDirectInput && g_SystemInf.GetDiVibrationDevice() >= 1) {
        s_Layer->VibrateJoyStick(g_SystemInf.GetDiVibrationDevice() - 1);
    }
    for (DWORD i = 0; i < s_JoyStickCount; ++i) {
        s_Layer->SetVibrationAxes(i, g_SystemInf.GetDiHighFreqEffect(),
                                  g_SystemInf.GetDiLowFreqEffect());
    }
    return S_OK;
}

void ReleaseInputDevices() {
    s_Layer->RemoveVibrationPattern();
    g_Input.ClearKeyAssign();
    // The slots would point at released pads.
    g_Input.ClearDevices();
    s_Layer->ReleaseJoySticks();
    s_Layer->ReleaseDirectInput();
    s_JoyStickCount = 0;
}
