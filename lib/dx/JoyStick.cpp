/*
 * Finds the attached DirectInput joysticks and gamepads and turns each one's raw state into 64
 * pressed flags and 64 levels. CDI owns the DirectInput object and the devices its enumeration
 * made; a CJoyStick either borrows a device or makes and owns one through Attach. Initialize must
 * succeed before GetState can read anything. GetState starts from a polled snapshot and then adds
 * the buffered events on top, so both pass through the same axis and hat helpers. Vibration goes
 * separately: motor strengths and their axes are stored, then merged into one constant force
 * effect.
 */
#include "lib/dx/JoyStick.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/app/Logger.h"
#include "lib/dx/360Controller.h"

// Defined before the joysticks and therefore destroyed after them, so a joystick that borrows a
// device unacquires it while the device still exists.
CDI g_DirectInput;
CJoyStick g_Joysticks[DI_DEVICE_LIMIT];

namespace {

// pressed[] / levels[] slots of the axes: {positive, negative}.
constexpr DWORD kAxisSlots[JOYSTICK_AXIS_COUNT][2] = {{0, 1}, {2, 3},   {4, 5},   {6, 7},
                                                      {8, 9}, {10, 11}, {12, 14}, {13, 15}};
// pressed[] holds the axis directions in 0..15, the hats in 16..31 and the buttons in 32..63.
constexpr DWORD kHatFirstSlot = 16;
constexpr DWORD kButtonFirstSlot = 32;
constexpr DWORD kButtonCount = 32;

// Level of one direction: 0 up to the threshold, then 1..255 to the end of the range.
BYTE DirectionLevel(LONG magnitude, DWORD threshold) {
    // Made signed so that the subtractions below stay in signed arithmetic.
    const LONG t = static_cast<LONG>(threshold);
    if (magnitude <= t) {
        return 0;
    }
    if (magnitude - t > JOYSTICK_AXIS_RANGE) {
        return 255;
    }
    // With threshold 819, magnitude 820 gives 1, 2458 gives 1 + 1639 * 254 / 3277 = 128, and 4096
    // gives 255. SetAxisThreshold keeps the threshold at 4095 or less, so the divisor is at least
    // 1.
    return static_cast<BYTE>(1 + (magnitude - t) * 254 / (JOYSTICK_AXIS_RANGE - t));
}

// Up, right, down, left of hat h at 16 + h, 20 + h, 24 + h, 28 + h.
void ApplyHat(DWORD hat, DWORD value, BYTE* pressed) {
    // A centred hat reports -1, which as a DWORD would look like a huge angle; as a signed value
    // it is simply negative and presses nothing.
    const auto v = static_cast<INT32>(value);
    if (v < 0) {
        return;
    }
    // Angles are hundredths of a degree, clockwise from up. Each direction covers 135 degrees and
    // overlaps its neighbours by 45, so diagonals press two flags: 4500 is up and right, while
    // 9000 is right alone. Up wraps through 0, hence the "or".
    const bool up = v < 6750 || v >= 29250;
    const bool right = v >= 2250 && v < 15750;
    const bool down = v >= 11250 && v < 24750;
    const bool left = v >= 20250 && v < 33750;
    const bool flags[4] = {up, right, down, left};
    for (DWORD d = 0; d < 4; ++d) {
        if (flags[d]) {
            pressed[kHatFirstSlot + d * 4 + hat] = 0x80;
        }
    }
}

// Called by EnumObjects for each axis. The pair in ref carries the device in and the last result
// out; the first failure stops the enumeration, so that result is still there when Initialize
// checks it.
BOOL SetAxisRange(const DIDEVICEOBJECTINSTANCEW* object, void* ref) {
    auto* args = static_cast<std::pair<IDirectInputDevice8W*, HRESULT>*>(ref);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(range.diph);
    range.diph.dwHow = DIPH_BYID;
    range.diph.dwObj = object->dwType;
    range.lMin = -JOYSTICK_AXIS_RANGE;
    range.lMax = JOYSTICK_AXIS_RANGE;
    args->second = args->first->SetProperty(DIPROP_RANGE, &range.diph);
    return FAILED(args->second) ? DIENUM_STOP : DIENUM_CONTINUE;
}

} // namespace

// ---- CDI ------------------------------------------------------------------------------------

CDI::~CDI() {
    Release();
}

HRESULT CDI::Create(HINSTANCE instance, bool checkXInput) {
    Release();
    HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                    reinterpret_cast<void**>(&m_pDI), nullptr);
    if (FAILED(hr)) {
        m_pDI = nullptr;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    ReleaseDevices();
    // Has to be set before EnumDevices, which runs EnumProc before it returns.
    m_CheckXInput = checkXInput;
    hr = m_pDI->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumProc, this, DIEDFL_ATTACHEDONLY);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        ReleaseDevices();
    }
    // A failed enumeration is logged but still counts as success: the DirectInput object is
    // usable, for instance by Attach, and the device count is 0.
    return S_OK;
}

BOOL CDI::EnumProc(const DIDEVICEINSTANCEW* instance, void* ref) {
    auto* self = static_cast<CDI*>(ref);
    if (self->m_DeviceCount >= DI_DEVICE_LIMIT) {
        return DIENUM_STOP;
    }
    // A device the game does not read, or one that cannot be made, is passed over: the
    // controllers after it are still wanted.
    const BYTE type = GET_DIDEVICE_TYPE(instance->dwDevType);
    if (type != DI8DEVTYPE_JOYSTICK && type != DI8DEVTYPE_GAMEPAD) {
        return DIENUM_CONTINUE;
    }
    LogPrintf(SRCLOC, LogLevelInfo, u"InstName=\"%s\"\nProductName=\"%s\"\nDeviceType=0x%08x",
              instance->tszInstanceName, instance->tszProductName, instance->dwDevType);
    IDirectInputDevice8W* device = nullptr;
    const HRESULT hr = self->m_pDI->CreateDevice(instance->guidInstance, &device, nullptr);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return DIENUM_CONTINUE;
    }
    // Records the position the device is about to take in m_Devices, so this must come before the
    // count goes up. Once DI_XINPUT_LIMIT entries are used, further XInput devices are still
    // stored, just not listed here.
    if (self->m_CheckXInput && IsXInputDevice(&instance->guidProduct.Data1) &&
        self->m_XInputCount < DI_XINPUT_LIMIT) {
        self->m_XInputIndexes[self->m_XInputCount++] = self->m_DeviceCount;
    }
    self->m_Devices[self->m_DeviceCount++] = device;
    return DIENUM_CONTINUE;
}

void CDI::ReleaseDevices() {
    for (DWORD i = 0; i < DI_DEVICE_LIMIT; ++i) {
        if (m_Devices[i] != nullptr) {
            m_Devices[i]->Unacquire();
            m_Devices[i]->Release();
            m_Devices[i] = nullptr;
        }
    }
    m_DeviceCount = 0;
    m_XInputCount = 0;
}

// Devices go before the object that made them. Pointers and counts are cleared, so a repeated
// call, such as the one at the start of Create, finds nothing left to release.
void CDI::Release() {
    ReleaseDevices();
    if (m_pDI != nullptr) {
        m_pDI->Release();
        m_pDI = nullptr;
    }
}

// The pointer is lent without an added reference: it ends with the next Release or Create of this
// object.
IDirectInputDevice8W* CDI::GetJoyStick(DWORD index) {
    if (index >= m_DeviceCount) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return m_Devices[index];
}

// ---- CJoyStick ------------------------------------------------------------------------------

const WCHAR* GetVibrationAxisName(DWORD axis) {
    switch (axis) {
        case VIBRATION_AXIS_NONE:
            return u"None";
        case VIBRATION_AXIS_X:
            return u"Constant X";
        case VIBRATION_AXIS_Y:
            return u"Constant Y";
        default:
            return u"Unknown";
    }
}

CJoyStick::~CJoyStick() {
    Release();
}

// The device is stored only at the very end, so after a false result it still belongs to the
// caller. Format, range and buffer size are set before Acquire because DirectInput refuses such
// changes on an acquired device.
bool CJoyStick::Initialize(IDirectInputDevice8W* device, HWND window, bool ownsDevice,
                           bool noForceFeedback) {
    if (device == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    std::memset(&m_Instance, 0, sizeof(m_Instance));
    // DirectInput needs the size filled in before it will write the structure.
    m_Instance.dwSize = sizeof(m_Instance);
    device->GetDeviceInfo(&m_Instance);
    // Fixes the layout to DIJOYSTATE, on which the offsets decoded in GetState depend.
    HRESULT hr = device->SetDataFormat(&c_dfDIJoystick);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    const bool forceFeedback = !noForceFeedback;
    // Force feedback needs exclusive access, which here also ties input to the window being in the
    // foreground. Without it the device is shared and is read in the background too.
    hr = device->SetCooperativeLevel(window, forceFeedback ? DISCL_EXCLUSIVE | DISCL_FOREGROUND
                                                           : DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    std::pair<IDirectInputDevice8W*, HRESULT> ranges{device, S_OK};
    device->EnumObjects(SetAxisRange, &ranges, DIDFT_AXIS);
    if (FAILED(ranges.second)) {
        LogPrintfHr(ranges.second, SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The default buffer size is 0, and GetDeviceData would then have no events to give GetState.
    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof(buffer);
    buffer.diph.dwHeaderSize = sizeof(buffer.diph);
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = JOYSTICK_BUFFER_SIZE;
    hr = device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (forceFeedback) {
        DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
        LONG direction[2] = {0, 0};
        // The effect is made with no force and is not started; ApplyVibration later supplies
        // direction and strength.
        DICONSTANTFORCE force{0};
        DIEFFECT effect{};
        effect.dwSize = sizeof(effect);
        effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
        effect.dwDuration = INFINITE_DURATION;
        effect.dwGain = DI_FFNOMINALMAX;
        effect.dwTriggerButton = DIEB_NOTRIGGER;
        effect.cAxes = 2;
        effect.rgdwAxes = axes;
        effect.rglDirection = direction;
        effect.cbTypeSpecificParams = sizeof(force);
        effect.lpvTypeSpecificParams = &force;
        hr = device->CreateEffect(GUID_ConstantForce, &effect, &m_pEffect, nullptr);
        if (hr == E_NOTIMPL) {
            LogPrintf(SRCLOC, LogLevelInfo,
                      u"joystick \"%s\" は ConstantForce をサポートしていません。",
                      m_Instance.tszInstanceName);
        } else if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // A missing effect does not fail the joystick: input works, and the vibration calls do
        // nothing while the pointer is null.
        if (FAILED(hr)) {
            m_pEffect = nullptr;
        }
    }
    device->Acquire();
    m_pDevice = device;
    m_OwnsDevice = ownsDevice;
    return true;
}

bool CJoyStick::Attach(IDirectInput8W* input, const GUID* instance, HWND window) {
    IDirectInputDevice8W* device = nullptr;
    HRESULT hr = input != nullptr && instance != nullptr
                     ? input->CreateDevice(*instance, &device, nullptr)
                     : E_INVALIDARG;
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Passes ownership along, so Release also releases the device. On failure nothing was taken
    // over, and the reference from CreateDevice is dropped here.
    if (!Initialize(device, window, true, false)) {
        device->Release();
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

void CJoyStick::Release() {
    if (m_pEffect != nullptr) {
        m_pEffect->Stop();
        m_pEffect->Unload();
        m_pEffect->Release();
        m_pEffect = nullptr;
    }
    if (m_pDevice != nullptr) {
        m_pDevice->Unacquire();
        // A borrowed device is only unacquired; its owner releases it.
        if (m_OwnsDevice) {
            m_pDevice->Release();
        }
        m_pDevice = nullptr;
    }
}

bool CJoyStick::Poll(DIJOYSTATE* state) {
    if (m_pDevice == nullptr || state == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Done on every call, since access may have been lost since the last one; on a device already
    // acquired it does no harm and succeeds. Lost input is let through for the loop below to
    // recover.
    HRESULT hr = m_pDevice->Acquire();
    if (FAILED(hr) && hr != DIERR_INPUTLOST) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    hr = m_pDevice->Poll();
    while (hr == DIERR_INPUTLOST) {
        hr = m_pDevice->Acquire();
    }
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    hr = m_pDevice->GetDeviceState(sizeof(DIJOYSTATE), state);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

// Thresholds are indexed straight by axis and sign, but slots come from the table: axis 6 at -2458
// uses threshold 13 and slot 14, and gets level 128 by default. keepLarger is false for the
// snapshot and true for events, so an axis that has already swung back keeps its peak.
void CJoyStick::ApplyAxis(DWORD axis, LONG value, BYTE* pressed, BYTE* levels,
                          bool keepLarger) const {
    const bool negative = value < 0;
    const DWORD slot = kAxisSlots[axis][negative ? 1 : 0];
    const BYTE level =
        DirectionLevel(negative ? -value : value, m_Thresholds[axis * 2 + (negative ? 1 : 0)]);
    if (!keepLarger || level > levels[slot]) {
        levels[slot] = level;
    }
    // With the default threshold 819 and press level 85, a direction counts as pressed from
    // magnitude 1903 on.
    if (levels[slot] >= m_PressLevel) {
        pressed[slot] = 0x80;
    }
}

bool CJoyStick::GetState(BYTE* pressed, BYTE* levels) {
    if (m_pDevice == nullptr || pressed == nullptr || levels == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    DIJOYSTATE state{};
    if (!Poll(&state)) {
        return false;
    }
    // Only the first 32 flags need clearing, as the button copy overwrites the rest. Both arrays
    // must hold 64 bytes, and they stay untouched if Poll fails.
    std::memset(pressed, 0, kButtonFirstSlot);
    std::memset(levels, 0, 64);
    std::memcpy(pressed + kButtonFirstSlot, state.rgbButtons, kButtonCount);
    const LONG axes[JOYSTICK_AXIS_COUNT] = {state.lX,           state.lY,          state.lZ,
                                            state.lRx,          state.lRy,         state.lRz,
                                            state.rglSlider[0], state.rglSlider[1]};
    for (DWORD a = 0; a < JOYSTICK_AXIS_COUNT; ++a) {
        ApplyAxis(a, axes[a], pressed, levels, false);
    }
    for (DWORD h = 0; h < 4; ++h) {
        ApplyHat(h, state.rgdwPOV[h], pressed);
    }
    // Changes since the last frame: a short press still counts.
    for (;;) {
        DIDEVICEOBJECTDATA data{};
        // Takes one event per call off the device's queue; a returned count of 0 means it is
        // empty.
        DWORD count = 1;
        HRESULT hr = m_pDevice->GetDeviceData(sizeof(data), &data, &count, 0);
        // After a successful reacquire the read is tried again with a fresh count. If Acquire
        // fails for another reason, the loop ends and the error is reported below, with the arrays
        // already partly filled.
        while (hr == DIERR_INPUTLOST) {
            hr = m_pDevice->Acquire();
            if (SUCCEEDED(hr)) {
                count = 1;
                hr = m_pDevice->GetDeviceData(sizeof(data), &data, &count, 0);
            }
        }
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return false;
        }
        if (count == 0) {
            break;
        }
        // The eight axes are LONGs at offsets 0 to 28, in the same order as the snapshot array, so
        // offset 12 is axis 3. Hats follow at 32 to 44, then one byte per button from 48: offset
        // 50 sets pressed[34]. Button releases are ignored, so a press seen in the queue stays
        // set.
        if (data.dwOfs < DIJOFS_POV(0)) {
            ApplyAxis(data.dwOfs / 4, static_cast<LONG>(data.dwData), pressed, levels, true);
        } else if (data.dwOfs < DIJOFS_BUTTON(0)) {
            ApplyHat((data.dwOfs - DIJOFS_POV(0)) / 4, data.dwData, pressed);
        } else if (data.dwOfs < DIJOFS_BUTTON(kButtonCount) && (data.dwData & 0x80) != 0) {
            pressed[kButtonFirstSlot + data.dwOfs - DIJOFS_BUTTON(0)] = 0x80;
        }
    }
    return true;
}

HRESULT CJoyStick::SetAxisThreshold(DWORD axis, bool positive, INT32 value) {
    if (axis >= JOYSTICK_AXIS_COUNT) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Out-of-range values are clamped rather than refused: 0 becomes 1 and 5000 becomes 4095.
    m_Thresholds[axis * 2 + (positive ? 0 : 1)] =
        static_cast<DWORD>(value < 1 ? 1 : (value >= 4096 ? 4095 : value));
    return S_OK;
}

HRESULT CJoyStick::SetVibration(INT32 motor0, INT32 motor1) {
    const INT32 motors[2] = {motor0, motor1};
    for (int i = 0; i < 2; ++i) {
        // Widened first because the lowest INT32 has no positive counterpart in 32 bits. The sign
        // is dropped and the strength capped at 10000; nothing reaches the device until
        // ApplyVibration.
        const INT64 v = std::llabs(static_cast<INT64>(motors[i]));
        m_Motor[i] = static_cast<INT32>(v > 10000 ? 10000 : v);
    }
    return S_OK;
}

HRESULT CJoyStick::SetVibrationAxes(DWORD axis0, DWORD axis1) {
    if (axis0 >= 3 || axis1 >= 3) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_VibrationAxis[0] = axis0;
    m_VibrationAxis[1] = axis1;
    return ApplyVibration();
}

HRESULT CJoyStick::ApplyVibration() {
    if (m_pEffect == nullptr) {
        return S_OK;
    }
    LONG x = 0;
    LONG y = 0;
    bool fedX = false;
    bool fedY = false;
    for (int i = 0; i < 2; ++i) {
        if (m_Motor[i] < 0) {
            continue;
        }
        if (m_VibrationAxis[i] == VIBRATION_AXIS_X) {
            fedX = true;
            // Two motors on the same axis do not add up; the stronger one wins.
            x = m_Motor[i] > x ? m_Motor[i] : x;
        } else if (m_VibrationAxis[i] == VIBRATION_AXIS_Y) {
            fedY = true;
            y = m_Motor[i] > y ? m_Motor[i] : y;
        }
    }
    if (!fedX && !fedY) {
        return S_OK;
    }
    const double length = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
    LONG direction[2] = {x, y};
    // Strengths 6000 and 8000 give a force of 10000; 10000 on both axes would be 14142 and is
    // capped, while the direction keeps its 45 degrees.
    DICONSTANTFORCE force{static_cast<LONG>(length > 10000.0 ? 10000.0 : length)};
    DIEFFECT effect{};
    effect.dwSize = sizeof(effect);
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.cAxes = 2;
    effect.rglDirection = direction;
    effect.cbTypeSpecificParams = sizeof(force);
    effect.lpvTypeSpecificParams = &force;
    // Only direction and force are updated; duration and gain stay as Initialize set them.
    // DIEP_START also starts the effect, or restarts it if it is running. A failure is logged but
    // not returned.
    const HRESULT hr =
        m_pEffect->SetParameters(&effect, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The stored motor strengths remain, so the next ApplyVibration starts the effect with them again.
HRESULT CJoyStick::StopVibration() {
    if (m_pEffect != nullptr) {
        m_pEffect->Stop();
    }
    return S_OK;
}
