// DirectInput 8 for game controllers, as the joystick objects use it: enumeration, device
// information, the joystick data format, range and buffer properties, acquisition, polling,
// immediate and buffered data, and a constant-force effect. Every SDL joystick (or headless
// pad) is a device: type 0x15 when it has a controller mapping, else 0x14. Axes 0..7 are X, Y,
// Z, Rx, Ry, Rz, slider 0 and slider 1; hats report hundredths of degrees.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h" // IUnknown

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

extern const GUID IID_IDirectInput8W;
extern const GUID GUID_ConstantForce;
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
// Properties (compared by value).
extern const GUID DIPROP_BUFFERSIZE;
extern const GUID DIPROP_RANGE;

// Compares the contents of two GUIDs, so a copy of a property or effect GUID matches as well as
// the constant itself; comparing addresses would miss copies.
bool IsEqualGUID(const GUID& a, const GUID& b);

// Results.
constexpr HRESULT DI_OK = S_OK;
// Shares the value S_FALSE with DI_BUFFEROVERFLOW, so only the method that returned it tells the
// two apart. Both are success codes: a plain failure test lets them through, and a caller who
// cares must compare with the constant.
constexpr HRESULT DI_NOEFFECT = S_FALSE;
constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;
// The top bit makes these codes negative as an HRESULT, which is what a failure test looks at.
constexpr HRESULT DIERR_INPUTLOST = MakeHr(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = MakeHr(0x8007000Cu);
constexpr HRESULT DIERR_ACQUIRED = MakeHr(0x800700AAu);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DIERR_NOTFOUND = MakeHr(0x80070002u);
constexpr HRESULT DIERR_DEVICENOTREG = MakeHr(0x80040154u);
constexpr HRESULT DIERR_UNPLUGGED = MakeHr(0x80040209u);
constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = MakeHr(0x8007047Eu);

// Enumeration.
constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
// Zero is the absence of a filter, not a bit, so it can't be tested with &.
constexpr DWORD DIEDFL_ALLDEVICES = 0x00000000;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x00000001;
constexpr DWORD DIEDFL_FORCEFEEDBACK = 0x00000100;
// Returned by the callback, not passed in: it ends the enumeration early, for example once the
// wanted device has been found.
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
constexpr DWORD DI8DEVTYPE_DRIVING = 0x16;
// Keeps the low byte, the part to compare with the DI8DEVTYPE constants, and drops the higher bits
// of dwDevType: 0x00010215 gives 0x15.
constexpr BYTE GET_DIDEVICE_TYPE(DWORD devType) {
    return static_cast<BYTE>(devType & 0xFF);
}

struct DIDEVICEINSTANCEW {
    DWORD dwSize;
    // Identifies one attached device, and is what CreateDevice takes; guidProduct names the model,
    // so two equal pads share it.
    GUID guidInstance;
    // Vendor 0x1209 with product 0x4D01 gives 0x4D011209.
    GUID guidProduct; // Data1: vendor id | product id << 16
    DWORD dwDevType;
    WCHAR tszInstanceName[MAX_PATH];
    WCHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
using LPDIENUMDEVICESCALLBACKW = BOOL (*)(const DIDEVICEINSTANCEW* instance, void* ref);

// Objects of a device.
constexpr DWORD DIDFT_ALL = 0x00000000;
constexpr DWORD DIDFT_RELAXIS = 0x00000001;
constexpr DWORD DIDFT_ABSAXIS = 0x00000002;
// Both axis bits together, so a test with & matches a relative or an absolute axis.
constexpr DWORD DIDFT_AXIS = 0x00000003;
constexpr DWORD DIDFT_PSHBUTTON = 0x00000004;
constexpr DWORD DIDFT_BUTTON = 0x0000000C;
constexpr DWORD DIDFT_POV = 0x00000010;
// Puts the object number in bits 8 to 23, above the type bits: number 3 gives 0x300, and joined
// with DIDFT_ABSAXIS 0x302. DIDFT_GETINSTANCE takes the 3 out again.
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) {
    return (n & 0xFFFF) << 8;
}
constexpr DWORD DIDFT_GETINSTANCE(DWORD type) {
    return (type >> 8) & 0xFFFF;
}

struct DIDEVICEOBJECTINSTANCEW {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    WCHAR tszName[MAX_PATH];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
    WORD wCollectionNumber;
    WORD wDesignatorIndex;
    WORD wUsagePage;
    WORD wUsage;
    DWORD dwDimension;
    WORD wExponent;
    WORD wReportId;
};
using LPDIENUMDEVICEOBJECTSCALLBACKW = BOOL (*)(const DIDEVICEOBJECTINSTANCEW* object, void* ref);

// The standard joystick data format and its state record (80 bytes).
struct DIJOYSTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    // Zero means up, not centred, so a record that is merely cleared reads as four hats held up.
    DWORD rgdwPOV[4]; // hundredths of degrees clockwise from up; 0xFFFFFFFF centred
    BYTE rgbButtons[32];
};
// Six axes (24 bytes), two sliders (8), four hats (16) and 32 buttons (32) make 80. The DIJOFS
// offsets below are fixed numbers that rely on this layout without padding.
static_assert(sizeof(DIJOYSTATE) == 80);

struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const void* rgodf;
};
extern const DIDATAFORMAT c_dfDIJoystick;

// Offsets in DIJOYSTATE, as buffered data names the objects.
constexpr DWORD DIJOFS_X = 0;
constexpr DWORD DIJOFS_Y = 4;
constexpr DWORD DIJOFS_Z = 8;
constexpr DWORD DIJOFS_RX = 12;
constexpr DWORD DIJOFS_RY = 16;
constexpr DWORD DIJOFS_RZ = 20;
// Slider 1 is at 28, the last LONG before the hats at 32.
constexpr DWORD DIJOFS_SLIDER(DWORD n) {
    return 24 + n * 4;
}
constexpr DWORD DIJOFS_POV(DWORD n) {
    return 32 + n * 4;
}
// Buttons are single bytes, so the step is 1 rather than 4: button 31 is at 79, the last byte of
// the record.
constexpr DWORD DIJOFS_BUTTON(DWORD n) {
    return 48 + n;
}

// uAppData has the size of a pointer, so the size of this record differs between 32-bit and 64-bit
// builds; pass sizeof to GetDeviceData, not a number.
struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
    UINT_PTR uAppData;
};
// Leaves the records in the buffer, so the next GetDeviceData returns them again.
constexpr DWORD DIGDD_PEEK = 0x00000001;

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x00000001;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x00000002;
constexpr DWORD DISCL_FOREGROUND = 0x00000004;
constexpr DWORD DISCL_BACKGROUND = 0x00000008;

// Property records.
constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
constexpr DWORD DIPH_BYID = 2;
// Must stay the first member of each property record, because SetProperty receives a pointer to
// the header and reaches the rest through it. dwSize is the size of the whole record and
// dwHeaderSize that of this part: 20 and 16 for DIPROPDWORD.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    // Decides how dwObj is read: with DIPH_BYOFFSET a 4 means the Y axis (DIJOFS_Y), with
    // DIPH_BYID it is a type and instance value, and with DIPH_DEVICE it is 0.
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

// Effects.
constexpr DWORD INFINITE_DURATION = 0xFFFFFFFF;
// Full scale for gains and magnitudes: 5000 is half strength.
constexpr DWORD DI_FFNOMINALMAX = 10000;
constexpr DWORD DIEFF_OBJECTIDS = 0x00000001;
constexpr DWORD DIEFF_OBJECTOFFSETS = 0x00000002;
constexpr DWORD DIEFF_CARTESIAN = 0x00000010;
constexpr DWORD DIEFF_POLAR = 0x00000020;
constexpr DWORD DIEFF_SPHERICAL = 0x00000040;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFF;
// The DIEP bits tell SetParameters which members of DIEFFECT to take; a member whose bit is
// missing keeps its earlier setting.
constexpr DWORD DIEP_DURATION = 0x00000001;
constexpr DWORD DIEP_GAIN = 0x00000004;
constexpr DWORD DIEP_AXES = 0x00000020;
constexpr DWORD DIEP_DIRECTION = 0x00000040;
constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x00000100;
constexpr DWORD DIEP_START = 0x20000000;

struct DIENVELOPE;
struct DICONSTANTFORCE {
    LONG lMagnitude;
};
struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    // rgdwAxes and rglDirection each point to cAxes elements; the DIEFF flags say whether the axes
    // are offsets or ids, and in which coordinates the direction is given.
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    // Must match the record behind lpvTypeSpecificParams, for a constant force
    // sizeof(DICONSTANTFORCE).
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

struct IDirectInputEffect : IUnknown {
    virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unload() = 0;
};

struct IDirectInputDevice8W : IUnknown {
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* instance) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* ref,
                                DWORD flags) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetProperty(const GUID& property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT Poll() = 0;
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    // inOut carries the capacity of data in records on the way in and the number of records on the
    // way out, so it has to be set again before each call.
    virtual HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* inOut,
                                  DWORD flags) = 0;
    virtual HRESULT CreateEffect(const GUID& effect, const DIEFFECT* params,
                                 IDirectInputEffect** out, IUnknown* outer) = 0;
};

struct IDirectInput8W : IUnknown {
    virtual HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKW callback, void* ref,
                                DWORD flags) = 0;
    // On success the caller holds a reference to the device and gives it back with Release.
    virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** device,
                                 IUnknown* outer) = 0;
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, const GUID& iid, void** out,
                           IUnknown* outer);
