// DirectInput 8 over the pad registry: one device per attached pad, its immediate state from
// the raw objects and its buffered data from every change while it is acquired.
#include "platform/input/DirectInput.h"
#include "platform/input/PadDevices.h"

#include "platform/base/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <new>

const GUID IID_IDirectInput8W = {
    0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID GUID_ConstantForce = {
    0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_RxAxis = {0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_RyAxis = {0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_RzAxis = {0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_Slider = {0xA36D02E4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
// Property ids differ only in Data1; SetProperty compares them by value through IsEqualGUID, so a
// caller's copy works as well as these objects.
const GUID DIPROP_BUFFERSIZE = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID DIPROP_RANGE = {4, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The object table is null because SetDataFormat looks only at dwDataSize, and GetDeviceState
// fills a DIJOYSTATE whatever the table says.
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 24, 1, sizeof(DIJOYSTATE), 44, nullptr};

bool IsEqualGUID(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, 8) == 0;
}

namespace mirabu::input {

namespace {

// Instance GUIDs carry the pad id; product GUIDs the vendor and product ids.
constexpr WORD kInstanceMark = 0x4D49;
GUID InstanceGuid(int id) {
    return {static_cast<DWORD>(id), kInstanceMark, 0x5241, {'P', 'A', 'D', 0, 0, 0, 0, 0}};
}
// Rebuilds the GUID that Data1 would give and compares all of it, so a GUID not made by
// InstanceGuid is refused and *id stays untouched.
bool PadIdOf(const GUID& g, int* id) {
    const GUID expected = InstanceGuid(static_cast<int>(g.Data1));
    if (!IsEqualGUID(g, expected)) {
        return false;
    }
    *id = static_cast<int>(g.Data1);
    return true;
}

// Any type other than Controller or Wheel is reported as a joystick.
DWORD DevTypeOf(EPadType type) {
    const DWORD base = type == EPadType::Controller ? DI8DEVTYPE_GAMEPAD
                       : type == EPadType::Wheel    ? DI8DEVTYPE_DRIVING
                                                    : DI8DEVTYPE_JOYSTICK;
    return base | 0x0200 | 0x10000; // standard subtype, HID
}

// The target must hold MAX_PATH units. Longer names are cut to MAX_PATH - 1 so that the terminator
// always fits.
void CopyName(WCHAR* out, const std::string& name) {
    const std::u16string wide = mirabu::Utf8ToUtf16(name);
    const size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
    std::copy_n(wide.begin(), n, out);
    out[n] = 0;
}

void FillInstance(int id, const SPadDesc& desc, DIDEVICEINSTANCEW* out) {
    // Clearing starts after the first DWORD, because that is dwSize, which the caller has set and
    // which must survive.
    std::memset(reinterpret_cast<char*>(out) + sizeof(DWORD), 0, sizeof(*out) - sizeof(DWORD));
    out->guidInstance = InstanceGuid(id);
    // Vendor in the low word, product in the high word: vendor 0x1234 and product 0x5678 give
    // 0x56781234.
    out->guidProduct = {static_cast<DWORD>(desc.vendor) | (static_cast<DWORD>(desc.product) << 16),
                        0,
                        0,
                        {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    out->dwDevType = DevTypeOf(desc.type);
    CopyName(out->tszInstanceName, desc.name);
    CopyName(out->tszProductName, desc.name);
    // HID usage page 1 is Generic Desktop; on it usage 5 is a game pad and 4 a joystick, which
    // wheels report too.
    out->wUsagePage = 1;
    out->wUsage = desc.type == EPadType::Controller ? 5 : 4;
}

// Shared by all devices, so buffered events from different pads can be put in one order.
std::atomic<DWORD> g_sequence{1};

// Reference counting for the COM-style objects below. An object is born with one reference, owned
// by whoever asked for it, and deletes itself when the last one is released, so it must live on
// the heap. No other interface can be queried.
template <class I> class CRefCounted : public I {
public:
    HRESULT QueryInterface(const GUID&, void** object) override {
        if (object != nullptr) {
            *object = nullptr;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is kept in a local because m_refs no longer exists after delete this.
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// A constant force on one pad. It keeps the pad id and not the device, so it may outlive the
// device that created it. Parameters are only stored until Start combines them and hands them to
// the pad output; PadLock guards them.
class CDirectInputEffect final : public CRefCounted<IDirectInputEffect> {
public:
    CDirectInputEffect(int id, DWORD gain) : m_id(id), m_gain(gain) {}
    // Releasing a playing effect must also end its force, since nobody could stop it afterwards.
    ~CDirectInputEffect() override { Stop(); }

    // Applies only the parts named in flags, in the order gain, direction, magnitude. Parts stored
    // before a later check fails stay stored, and a disconnected pad still takes the new values
    // although DIERR_INPUTLOST is returned.
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override {
        PadGuard lock(PadLock());
        if (effect == nullptr) {
            return DIERR_INVALIDPARAM;
        }
        if ((flags & DIEP_GAIN) != 0) {
            m_gain = std::min<DWORD>(effect->dwGain, DI_FFNOMINALMAX);
        }
        if ((flags & DIEP_DIRECTION) != 0 && effect->rglDirection != nullptr) {
            // Axes the caller does not supply count as 0, so a one-axis effect has no y part.
            m_x = effect->cAxes >= 1 ? effect->rglDirection[0] : 0;
            m_y = effect->cAxes >= 2 ? effect->rglDirection[1] : 0;
        }
        if ((flags & DIEP_TYPESPECIFICPARAMS) != 0) {
            if (effect->lpvTypeSpecificParams == nullptr ||
                effect->cbTypeSpecificParams < sizeof(DICONSTANTFORCE)) {
                return DIERR_INVALIDPARAM;
            }
            m_magnitude =
                static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
        }
        if (!Pads().IsConnected(m_id)) {
            return DIERR_INPUTLOST;
        }
        // A running effect is sent again at once so that the new values are felt. Start takes
        // PadLock a second time on this thread, so the lock has to allow nesting.
        if ((flags & DIEP_START) != 0 || m_running) {
            return Start(1, 0);
        }
        return DI_OK;
    }
    // Iterations and flags are ignored. The effect counts as running until Stop, even when there
    // is no output to send it to.
    HRESULT Start(DWORD, DWORD) override {
        PadGuard lock(PadLock());
        if (!Pads().IsConnected(m_id)) {
            return DIERR_INPUTLOST;
        }
        m_running = true;
        if (IPadOutput* out = Pads().Output()) {
            // Gain scales the magnitude in parts of DI_FFNOMINALMAX (10000): magnitude -8000 at
            // gain 5000 gives -4000. The product is formed in signed 64 bits so that it neither
            // overflows nor loses its sign.
            const auto magnitude = static_cast<LONG>(static_cast<INT64>(m_magnitude) * m_gain /
                                                     static_cast<INT64>(DI_FFNOMINALMAX));
            out->SetForce(m_id, m_x, m_y, magnitude);
        }
        return DI_OK;
    }
    // Does nothing unless the effect is running, so the destructor sends no second StopForce after
    // an explicit Stop. A pad that has gone is not addressed, but the flag is still cleared.
    HRESULT Stop() override {
        PadGuard lock(PadLock());
        if (m_running) {
            m_running = false;
            if (IPadOutput* out = Pads().Output(); out != nullptr && Pads().IsConnected(m_id)) {
                out->StopForce(m_id);
            }
        }
        return DI_OK;
    }
    HRESULT Unload() override { return Stop(); }

    // Loads the creation parameters. Without any, the constructor's gain stays and direction and
    // magnitude are 0. The type-specific flag is passed only with a pointer, as SetParameters
    // rejects that flag with a null one.
    void Configure(const DIEFFECT* params) {
        if (params != nullptr) {
            SetParameters(params,
                          DIEP_GAIN | DIEP_DIRECTION |
                              (params->lpvTypeSpecificParams ? DIEP_TYPESPECIFICPARAMS : 0));
        }
    }

private:
    int m_id;
    DWORD m_gain;
    LONG m_x = 0;
    LONG m_y = 0;
    LONG m_magnitude = 0;
    bool m_running = false;
};

// One pad as the game sees it. The usual order is SetDataFormat and SetProperty, then Acquire,
// then reading; the first two are refused while acquired. The registry reports changes through the
// listener methods, which fill m_buffer while the device is acquired. The description is copied at
// creation.
class CDirectInputDevice final : public CRefCounted<IDirectInputDevice8W>, public IPadListener {
public:
    CDirectInputDevice(int id, const SPadDesc& desc) : m_id(id), m_desc(desc) {
        Pads().AddListener(m_id, this);
    }
    ~CDirectInputDevice() override {
        PadGuard lock(PadLock());
        // After OnPadGone the listener is not removed again.
        if (!m_gone) {
            Pads().RemoveListener(m_id, this);
        }
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* instance) override {
        // The caller must set dwSize before the call; FillInstance leaves it as it is.
        if (instance == nullptr || instance->dwSize != sizeof(DIDEVICEINSTANCEW)) {
            return DIERR_INVALIDPARAM;
        }
        FillInstance(m_id, m_desc, instance);
        return DI_OK;
    }

    // Reports axes, then hats, then buttons, as far as flags select them. Offsets are those of
    // DIJOYSTATE, so they match GetDeviceData's dwOfs. A callback that returns DIENUM_STOP ends
    // the enumeration, which still counts as success.
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* ref, DWORD flags) override {
        if (callback == nullptr) {
            return DIERR_INVALIDPARAM;
        }
        // Both tables follow DIJOYSTATE's axis order and rely on m_desc.axes being at most
        // kMaxAxes. The two sliders share a GUID and a name and differ only in offset and instance
        // number.
        static const GUID* const kAxisGuids[kMaxAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,
                                                         &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis,
                                                         &GUID_Slider, &GUID_Slider};
        static const char* const kAxisNames[kMaxAxes] = {"X Axis",     "Y Axis",     "Z Axis",
                                                         "X Rotation", "Y Rotation", "Z Rotation",
                                                         "Slider",     "Slider"};
        // DIDFT_ALL is 0, so it needs a comparison of its own: the mask tests below would match
        // nothing.
        const bool all = flags == DIDFT_ALL;
        auto call = [&](const GUID& type, DWORD ofs, DWORD objType, const std::string& name) {
            DIDEVICEOBJECTINSTANCEW o{};
            o.dwSize = sizeof(o);
            o.guidType = type;
            o.dwOfs = ofs;
            o.dwType = objType;
            CopyName(o.tszName, name);
            return callback(&o, ref) != DIENUM_STOP;
        };
        if (all || (flags & DIDFT_AXIS) != 0) {
            for (int i = 0; i < m_desc.axes; ++i) {
                // Each axis is a 4-byte LONG: axis 6, the first slider, lies at offset 24.
                if (!call(*kAxisGuids[i], static_cast<DWORD>(i) * 4,
                          DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(static_cast<DWORD>(i)),
                          kAxisNames[i])) {
                    return DI_OK;
                }
            }
        }
        if (all || (flags & DIDFT_POV) != 0) {
            for (int i = 0; i < m_desc.hats; ++i) {
                if (!call(GUID{}, DIJOFS_POV(static_cast<DWORD>(i)),
                          DIDFT_POV | DIDFT_MAKEINSTANCE(static_cast<DWORD>(i)),
                          "Hat " + std::to_string(i))) {
                    return DI_OK;
                }
            }
        }
        if (all || (flags & DIDFT_BUTTON) != 0) {
            for (int i = 0; i < m_desc.buttons; ++i) {
                if (!call(GUID{}, DIJOFS_BUTTON(static_cast<DWORD>(i)),
                          DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(static_cast<DWORD>(i)),
                          "Button " + std::to_string(i))) {
                    return DI_OK;
                }
            }
        }
        return DI_OK;
    }

    // Only the size is checked, as DIJOYSTATE is the one layout delivered. Acquire fails until
    // this has succeeded once.
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        PadGuard lock(PadLock());
        if (format == nullptr || format->dwDataSize != sizeof(DIJOYSTATE)) {
            return DIERR_INVALIDPARAM;
        }
        if (m_acquired) {
            return DIERR_ACQUIRED;
        }
        m_hasFormat = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
        const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0;
        const bool shared = (flags & DISCL_NONEXCLUSIVE) != 0;
        const bool fore = (flags & DISCL_FOREGROUND) != 0;
        const bool back = (flags & DISCL_BACKGROUND) != 0;
        // Each inequality demands exactly one flag of its pair: exclusive with background passes,
        // exclusive with nonexclusive does not. The level is checked but not stored.
        return exclusive != shared && fore != back ? DI_OK : DIERR_INVALIDPARAM;
    }

    HRESULT SetProperty(const GUID& property, const DIPROPHEADER* header) override {
        PadGuard lock(PadLock());
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) {
            return DIERR_INVALIDPARAM;
        }
        if (m_acquired) {
            return DIERR_ACQUIRED;
        }
        if (IsEqualGUID(property, DIPROP_BUFFERSIZE)) {
            // The header is the start of a larger structure; dwSize must prove which one before
            // the cast below.
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) {
                return DIERR_INVALIDPARAM;
            }
            // Counted in events. The default 0 turns buffering off in OnPadObject. The buffer is
            // empty whenever the device is not acquired, so a smaller size never has to trim it.
            m_bufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            return DI_OK;
        }
        if (IsEqualGUID(property, DIPROP_RANGE)) {
            if (header->dwSize != sizeof(DIPROPRANGE)) {
                return DIERR_INVALIDPARAM;
            }
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // Keeps the span in Scale positive.
            if (range->lMin >= range->lMax) {
                return DIERR_INVALIDPARAM;
            }
            // Starts with every axis, for DIPH_DEVICE; the other two forms narrow it to one.
            int first = 0;
            int last = m_desc.axes - 1;
            if (header->dwHow == DIPH_BYID) {
                if ((header->dwObj & DIDFT_AXIS) == 0) {
                    return DIERR_NOTFOUND;
                }
                first = last = static_cast<int>(DIDFT_GETINSTANCE(header->dwObj));
            } else if (header->dwHow == DIPH_BYOFFSET) {
                // Byte offset to axis number: lZ at offset 8 is axis 2.
                first = last = static_cast<int>(header->dwObj / 4);
            } else if (header->dwHow != DIPH_DEVICE) {
                return DIERR_INVALIDPARAM;
            }
            // Must come before the loop, as the number is the caller's. For the whole device on a
            // pad without axes, last is -1: the test passes, the loop does nothing and the call
            // succeeds.
            if (first < 0 || last >= m_desc.axes) {
                return DIERR_NOTFOUND;
            }
            for (int i = first; i <= last; ++i) {
                m_min[i] = range->lMin;
                m_max[i] = range->lMax;
            }
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    // A lost pad is reported before a missing format. Acquiring twice is harmless and returns
    // DI_NOEFFECT, a success code.
    HRESULT Acquire() override {
        PadGuard lock(PadLock());
        if (m_gone) {
            return DIERR_UNPLUGGED;
        }
        if (!m_hasFormat) {
            return DIERR_INVALIDPARAM;
        }
        if (m_acquired) {
            return DI_NOEFFECT;
        }
        m_acquired = true;
        return DI_OK;
    }

    // Drops unread events and the overflow mark, so the next Acquire starts with an empty buffer.
    HRESULT Unacquire() override {
        PadGuard lock(PadLock());
        if (!m_acquired) {
            return DI_NOEFFECT;
        }
        m_acquired = false;
        m_buffer.clear();
        m_overflow = false;
        return DI_OK;
    }

    // Fetches nothing, since GetDeviceState reads the registry itself; it only tells whether
    // reading would work.
    HRESULT Poll() override {
        PadGuard lock(PadLock());
        return CheckReadable();
    }

    // Builds the state from the pad's raw values at the moment of the call, independent of the
    // event buffer: reading here removes no events.
    HRESULT GetDeviceState(DWORD size, void* data) override {
        PadGuard lock(PadLock());
        if (data == nullptr || size != sizeof(DIJOYSTATE)) {
            return DIERR_INVALIDPARAM;
        }
        const HRESULT hr = CheckReadable();
        if (FAILED(hr)) {
            return hr;
        }
        SPadRaw raw;
        Pads().GetRaw(m_id, &raw);
        DIJOYSTATE state{};
        // Same order as kAxisGuids, so index i means the same axis in enumeration, ranges and
        // events.
        LONG* axes[kMaxAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
        for (int i = 0; i < kMaxAxes; ++i) {
            *axes[i] = i < m_desc.axes ? Scale(i, raw.axis[i]) : 0;
        }
        for (int i = 0; i < kMaxHats; ++i) {
            // A hat the pad lacks must read as centred, because 0 would mean pushed up.
            state.rgdwPOV[i] = i < m_desc.hats ? raw.hat[i] : kPovCentred;
        }
        for (int i = 0; i < kMaxButtons; ++i) {
            state.rgbButtons[i] = raw.button[i] != 0 ? 0x80 : 0;
        }
        std::memcpy(data, &state, sizeof(state));
        return DI_OK;
    }

    // On entry *inOut is the room in data, on return the number of events handled. With 10 events
    // waiting and *inOut = 4, the oldest 4 are copied and 6 remain. A null data copies nothing but
    // still removes the events, which flushes the buffer; DIGDD_PEEK leaves them and the overflow
    // mark in place.
    HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* inOut,
                          DWORD flags) override {
        PadGuard lock(PadLock());
        if (inOut == nullptr || objectDataSize != sizeof(DIDEVICEOBJECTDATA)) {
            return DIERR_INVALIDPARAM;
        }
        const HRESULT hr = CheckReadable();
        if (FAILED(hr)) {
            return hr;
        }
        // Saved first, because the mark is cleared below before the result is chosen.
        const bool overflow = m_overflow;
        const size_t n = std::min<size_t>(*inOut, m_buffer.size());
        for (size_t i = 0; i < n && data != nullptr; ++i) {
            data[i] = m_buffer[i];
        }
        if ((flags & DIGDD_PEEK) == 0) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(n));
            m_overflow = false;
        }
        *inOut = static_cast<DWORD>(n);
        return overflow ? DI_BUFFEROVERFLOW : DI_OK;
    }

    // Only constant force is offered, and only on pads with force feedback. *out is nulled before
    // the other checks, so it is null on every later failure. On success the caller owns the one
    // reference.
    HRESULT CreateEffect(const GUID& effect, const DIEFFECT* params, IDirectInputEffect** out,
                         IUnknown*) override {
        if (out == nullptr) {
            return DIERR_INVALIDPARAM;
        }
        *out = nullptr;
        if (!IsEqualGUID(effect, GUID_ConstantForce)) {
            return DIERR_DEVICENOTREG;
        }
        if (!m_desc.forceFeedback) {
            return DIERR_UNSUPPORTED;
        }
        auto* e = new (std::nothrow)
            CDirectInputEffect(m_id, params != nullptr ? params->dwGain : DI_FFNOMINALMAX);
        if (e == nullptr) {
            return E_OUTOFMEMORY;
        }
        // Sets the gain again, this time limited to DI_FFNOMINALMAX.
        e->Configure(params);
        *out = e;
        return DI_OK;
    }

    // Changes of the pad while acquired are kept for GetDeviceData; a full buffer drops the
    // newest.
    void OnPadObject(EPadObject kind, int index, LONG value, DWORD time) override {
        if (!m_acquired || m_bufferSize == 0) {
            return;
        }
        if (m_buffer.size() >= m_bufferSize) {
            // Remembered until a GetDeviceData without DIGDD_PEEK reports it, or Unacquire drops
            // it.
            m_overflow = true;
            return;
        }
        DIDEVICEOBJECTDATA d{};
        switch (kind) {
            case EPadObject::Axis:
                d.dwOfs = static_cast<DWORD>(index) * 4;
                // Goes through the same Scale as GetDeviceState, so buffered and immediate values
                // of an axis agree.
                d.dwData = static_cast<DWORD>(Scale(index, static_cast<INT16>(value)));
                break;
            case EPadObject::Button:
                d.dwOfs = DIJOFS_BUTTON(static_cast<DWORD>(index));
                // The high bit marks a pressed button, as in DIJOYSTATE.
                d.dwData = value != 0 ? 0x80 : 0;
                break;
            case EPadObject::Hat:
                d.dwOfs = DIJOFS_POV(static_cast<DWORD>(index));
                d.dwData = static_cast<DWORD>(value);
                break;
        }
        d.dwTimeStamp = time;
        // Taken only for events that are kept, so dropped ones use up no number.
        d.dwSequence = g_sequence++;
        m_buffer.push_back(d);
    }

    // Final for this object: nothing sets m_gone back, so a pad that returns needs a new device.
    void OnPadGone() override {
        m_gone = true;
        m_acquired = false;
        m_buffer.clear();
    }

private:
    // Loss is tested first because OnPadGone also clears m_acquired; the other way round a lost
    // pad would look merely unacquired. Callers hold PadLock.
    HRESULT CheckReadable() const {
        if (m_gone) {
            return DIERR_INPUTLOST;
        }
        return m_acquired ? DI_OK : DIERR_NOTACQUIRED;
    }
    // Maps raw -32768..32767 linearly onto the axis range, both ends included. For -1000..1000,
    // raw 0 gives -1000 + 32768 * 2000 / 65535 = 0 and raw 32767 gives 1000. The span can exceed
    // 32 bits' signed range, hence INT64.
    LONG Scale(int axis, INT16 raw) const {
        const INT64 span = static_cast<INT64>(m_max[axis]) - m_min[axis];
        return static_cast<LONG>(m_min[axis] + (static_cast<INT64>(raw) + 32768) * span / 65535);
    }

    int m_id;
    SPadDesc m_desc;
    bool m_gone = false;
    bool m_hasFormat = false;
    bool m_acquired = false;
    DWORD m_bufferSize = 0;
    bool m_overflow = false;
    std::deque<DIDEVICEOBJECTDATA> m_buffer;
    // Until DIPROP_RANGE is set an axis reads 0..65535, with raw 0 at 32768.
    LONG m_min[kMaxAxes] = {0, 0, 0, 0, 0, 0, 0, 0};
    LONG m_max[kMaxAxes] = {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
};

// Lists the connected pads and creates devices for them. It keeps no state of its own: the
// instance GUID handed out by EnumDevices carries the pad id that CreateDevice reads back.
class CDirectInput8 final : public CRefCounted<IDirectInput8W> {
public:
    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKW callback, void* ref,
                        DWORD flags) override {
        if (callback == nullptr) {
            return DIERR_INVALIDPARAM;
        }
        // Other device classes have no members here, which is an empty result and not an error.
        if (devType != DI8DEVCLASS_ALL && devType != DI8DEVCLASS_GAMECTRL) {
            return DI_OK;
        }
        for (int id : Pads().ConnectedPads()) {
            SPadDesc desc;
            // The ids are collected first, so a pad may be gone by now; it is skipped, as are pads
            // without force feedback when the caller asks for it.
            if (!Pads().GetDesc(id, &desc) ||
                ((flags & DIEDFL_FORCEFEEDBACK) != 0 && !desc.forceFeedback)) {
                continue;
            }
            DIDEVICEINSTANCEW instance{};
            instance.dwSize = sizeof(instance);
            FillInstance(id, desc, &instance);
            if (callback(&instance, ref) == DIENUM_STOP) {
                break;
            }
        }
        return DI_OK;
    }

    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** device, IUnknown*) override {
        if (device == nullptr) {
            return DIERR_INVALIDPARAM;
        }
        *device = nullptr;
        // Held from the lookup until the device has registered as a listener in its constructor.
        PadGuard lock(PadLock());
        int id = 0;
        SPadDesc desc;
        // A foreign GUID, a pad without a description and one marked failCreate all give the same
        // error. PadIdOf must run first, as it supplies the id for GetDesc.
        if (!PadIdOf(instance, &id) || !Pads().GetDesc(id, &desc) || desc.failCreate) {
            return DIERR_DEVICENOTREG;
        }
        auto* d = new (std::nothrow) CDirectInputDevice(id, desc);
        if (d == nullptr) {
            return E_OUTOFMEMORY;
        }
        *device = d;
        return DI_OK;
    }
};

} // namespace

} // namespace mirabu::input

// Entry point of the interface. Versions below DIRECTINPUT_VERSION are refused, equal or newer
// ones accepted, and only the wide-character interface is available. The caller receives the
// object's single reference and must release it.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, const GUID& iid, void** out, IUnknown*) {
    if (out == nullptr) {
        return DIERR_INVALIDPARAM;
    }
    *out = nullptr;
    if (version < DIRECTINPUT_VERSION) {
        return DIERR_OLDDIRECTINPUTVERSION;
    }
    if (!IsEqualGUID(iid, IID_IDirectInput8W)) {
        return DIERR_NOINTERFACE;
    }
    // Comes after the argument checks, so a refused call never reaches the backend.
    mirabu::input::Backend();
    auto* di = new (std::nothrow) mirabu::input::CDirectInput8();
    if (di == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = static_cast<IDirectInput8W*>(di);
    return DI_OK;
}
