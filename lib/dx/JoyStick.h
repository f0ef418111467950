// DirectInput game controllers: the DirectInput object with its enumerated devices, and one
// joystick object per pad slot that turns a device into 64 pressed flags and 64 analog levels.
#pragma once

#include "lib/app/InputPlus.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/input/DirectInput.h"

constexpr DWORD DI_DEVICE_LIMIT = 16;
constexpr DWORD DI_XINPUT_LIMIT = 4;
constexpr DWORD JOYSTICK_AXIS_COUNT = 8;
// Device axis values lie in -JOYSTICK_AXIS_RANGE..JOYSTICK_AXIS_RANGE.
constexpr LONG JOYSTICK_AXIS_RANGE = 4096;
constexpr DWORD JOYSTICK_BUFFER_SIZE = 32;

class CDI {
public:
    CDI() = default;
    virtual ~CDI();
    CDI(const CDI&) = delete;
    CDI& operator=(const CDI&) = delete;

    HRESULT Create(HINSTANCE instance, bool checkXInput);
    void Release();
    IDirectInputDevice8W* GetJoyStick(DWORD index);

    IDirectInput8W* GetInterface() const { return m_pDI; }
    DWORD GetDeviceCount() const { return m_DeviceCount; }
    DWORD GetXInputCount() const { return m_XInputCount; }
    DWORD GetXInputIndex(DWORD i) const { return i < m_XInputCount ? m_XInputIndexes[i] : 0; }

private:
    static BOOL EnumProc(const DIDEVICEINSTANCEW* instance, void* ref);
    void ReleaseDevices();

    IDirectInput8W* m_pDI = nullptr;
    IDirectInputDevice8W* m_Devices[DI_DEVICE_LIMIT] = {};
    DWORD m_DeviceCount = 0;
    DWORD m_XInputIndexes[DI_XINPUT_LIMIT] = {};
    DWORD m_XInputCount = 0;
    bool m_CheckXInput = false;
};

// The vibration axis of a motor: none, constant force on X, constant force on Y.
constexpr DWORD VIBRATION_AXIS_NONE = 0;
constexpr DWORD VIBRATION_AXIS_X = 1;
constexpr DWORD VIBRATION_AXIS_Y = 2;
const WCHAR* GetVibrationAxisName(DWORD axis);

class CJoyStick : public IJoyStick {
public:
    CJoyStick() = default;
    ~CJoyStick() override;
    CJoyStick(const CJoyStick&) = delete;
    CJoyStick& operator=(const CJoyStick&) = delete;

    bool Initialize(IDirectInputDevice8W* device, HWND window, bool ownsDevice,
                    bool noForceFeedback);
    bool Attach(IDirectInput8W* input, const GUID* instance, HWND window);
    void Release();
    bool Poll(DIJOYSTATE* state);
    // pressed[]: 0x80 for each input that is down; levels[]: 0..255 (layout in the source).
    bool GetState(BYTE* pressed, BYTE* levels) override;

    HRESULT SetAxisThreshold(DWORD axis, bool positive, INT32 value);
    // 0 beyond the axes.
    DWORD GetAxisThreshold(DWORD axis, bool positive) const {
        return axis < JOYSTICK_AXIS_COUNT ? m_Thresholds[axis * 2 + (positive ? 0 : 1)] : 0;
    }
    HRESULT SetVibration(INT32 motor0, INT32 motor1);
    HRESULT SetVibrationAxes(DWORD axis0, DWORD axis1);
    HRESULT ApplyVibration();
    HRESULT StopVibration();

    IDirectInputDevice8W* GetDevice() const { return m_pDevice; }
    bool HasEffect() const { return m_pEffect != nullptr; }

private:
    void ApplyAxis(DWORD axis, LONG value, BYTE* pressed, BYTE* levels, bool keepLarger) const;

    IDirectInputDevice8W* m_pDevice = nullptr;
    IDirectInputEffect* m_pEffect = nullptr;
    DWORD m_Thresholds[JOYSTICK_AXIS_COUNT * 2] = {819, 819, 819, 819, 819, 819, 819, 819,
                                                   819, 819, 819, 819, 819, 819, 819, 819};
    DWORD m_PressLevel = 85;
    bool m_OwnsDevice = false;
    DWORD m_VibrationAxis[2] = {VIBRATION_AXIS_X, VIBRATION_AXIS_Y};
    INT32 m_Motor[2] = {};
    DIDEVICEINSTANCEW m_Instance{};
};

extern CDI g_DirectInput;
extern CJoyStick g_Joysticks[DI_DEVICE_LIMIT];
