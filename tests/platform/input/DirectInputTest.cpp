/*
 * Drives the DirectInput interfaces against fake pads, which the tests connect, move and unplug
 * through the mirabu functions and then read back through the device. The pads are shared by the
 * whole process, so the fixture resets them before and after each test. A device is opened in a
 * fixed order: create, data format, cooperative level, properties, and acquire last. After that,
 * the current state and the buffered events are two separate views of the same changes, and force
 * effects are checked through the record the fake pads keep.
 */
#include "platform/input/DirectInput.h"
#include "platform/input/PadControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The parts of an enumerated device that the tests compare, copied out so that they can be used
// after the enumeration has ended.
struct SFound {
    GUID instance;
    GUID product;
    DWORD type;
};

// ref carries the result vector through the C-style callback. Returning DIENUM_CONTINUE matters,
// since stopping would hide the pads after the first.
BOOL Collect(const DIDEVICEINSTANCEW* d, void* ref) {
    static_cast<std::vector<SFound>*>(ref)->push_back(
        {d->guidInstance, d->guidProduct, d->dwDevType});
    return DIENUM_CONTINUE;
}

class DirectInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears pads that an earlier test may have left, before the interface is created.
        mirabu::ResetFakePads();
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                     reinterpret_cast<void**>(&m_di), nullptr),
                  DI_OK);
    }
    void TearDown() override {
        // Not every test opens a device. One that was opened is released before the interface that
        // created it.
        if (m_device != nullptr) {
            m_device->Release();
        }
        m_di->Release();
        mirabu::ResetFakePads();
    }
    // More flags narrow the search: adding DIEDFL_FORCEFEEDBACK leaves only the pads with force
    // feedback.
    std::vector<SFound> Enumerate(DWORD flags = DIEDFL_ATTACHEDONLY) {
        std::vector<SFound> found;
        EXPECT_EQ(m_di->EnumDevices(DI8DEVCLASS_GAMECTRL, Collect, &found, flags), DI_OK);
        return found;
    }
    // The first pad, set up as the joystick objects do it: range -4096..4096, 32 events.
    void OpenFirst() {
        const auto found = Enumerate();
        ASSERT_FALSE(found.empty());
        ASSERT_EQ(m_di->CreateDevice(found[0].instance, &m_device, nullptr), DI_OK);
        // The data format comes first because it defines the offsets and the layout that the later
        // reads use; a device without one cannot be acquired.
        ASSERT_EQ(m_device->SetDataFormat(&c_dfDIJoystick), DI_OK);
        ASSERT_EQ(m_device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND),
                  DI_OK);
        // DIPH_DEVICE with object 0 sets the range of all axes at once. DIPH_BYID, used in the
        // last test, sets it for one axis.
        DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -4096, 4096};
        ASSERT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
        // The buffer has to be given a size, as a DirectInput device keeps no events by default.
        DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 32};
        ASSERT_EQ(m_device->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
        // Acquiring comes last because an acquired device refuses a new range with DIERR_ACQUIRED.
        ASSERT_EQ(m_device->Acquire(), DI_OK);
    }
    // Polls and then copies the state, so the device must be acquired and its pad still connected.
    DIJOYSTATE State() {
        DIJOYSTATE s{};
        EXPECT_EQ(m_device->Poll(), DI_OK);
        EXPECT_EQ(m_device->GetDeviceState(sizeof(s), &s), DI_OK);
        return s;
    }
    std::vector<DIDEVICEOBJECTDATA> Events() {
        std::vector<DIDEVICEOBJECTDATA> out(64);
        // Goes in as the room in the array and comes back as the number of events stored. The
        // flags of 0 also remove the events from the buffer, so a second call returns only newer
        // ones.
        DWORD n = 64;
        EXPECT_EQ(m_device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), out.data(), &n, 0), DI_OK);
        out.resize(n);
        return out;
    }

    IDirectInput8W* m_di = nullptr;
    IDirectInputDevice8W* m_device = nullptr;
};

TEST_F(DirectInputTest, EnumeratesEveryPadInConnectionOrderWithItsType) {
    EXPECT_TRUE(Enumerate().empty());
    // The pads are connected as 4, 2, 1 so that connection order and order by number differ; the
    // types below must follow the first.
    mirabu::ConnectFakePad(4, mirabu::EFakePadKind::Joystick);
    mirabu::ConnectFakePad(2, mirabu::EFakePadKind::Wheel);
    mirabu::ConnectFakePad(1, mirabu::EFakePadKind::Controller,
                           mirabu::SFakePadOptions{.forceFeedback = false});
    const auto found = Enumerate();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(GET_DIDEVICE_TYPE(found[0].type), DI8DEVTYPE_JOYSTICK);
    EXPECT_EQ(GET_DIDEVICE_TYPE(found[1].type), DI8DEVTYPE_DRIVING);
    EXPECT_EQ(GET_DIDEVICE_TYPE(found[2].type), DI8DEVTYPE_GAMEPAD);
    EXPECT_TRUE(mirabu::IsXInputClassProduct(found[2].product.Data1));
    EXPECT_FALSE(mirabu::IsXInputClassProduct(found[0].product.Data1));
    EXPECT_EQ(Enumerate(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK).size(), 2u);
}

TEST_F(DirectInputTest, StateScalesAxesToTheRangeAndReportsHatsAndButtons) {
    mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick);
    OpenFirst();
    // The full signed 16-bit travel maps onto the range: -32768 gives -4096, 32767 gives 4096, and
    // 0 gives 0.
    mirabu::SetFakePadAxis(0, 0, -32768);
    mirabu::SetFakePadAxis(0, 1, 32767);
    // Axis 7 is the last of the eight and arrives as the second slider.
    mirabu::SetFakePadAxis(0, 7, 0);
    mirabu::SetFakePadHat(0, 1, 3);
    mirabu::SetFakePadButton(0, 31, true);
    const DIJOYSTATE s = State();
    EXPECT_EQ(s.lX, -4096);
    EXPECT_EQ(s.lY, 4096);
    EXPECT_EQ(s.rglSlider[1], 0);
    EXPECT_EQ(s.rgdwPOV[0], 0xFFFFFFFFu);
    // Directions are in hundredths of a degree clockwise from up, so 4500 is up-right. The hat
    // that was not touched reads 0xFFFFFFFF, which means centred.
    EXPECT_EQ(s.rgdwPOV[1], 4500u);
    EXPECT_EQ(s.rgbButtons[31], 0x80);
    EXPECT_EQ(s.rgbButtons[0], 0);
}

TEST_F(DirectInputTest, BufferKeepsAPressBetweenReads) {
    mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick);
    OpenFirst();
    mirabu::SetFakePadButton(0, 3, true);
    mirabu::SetFakePadButton(0, 3, false);
    mirabu::SetFakePadPov(0, 0, 34000);
    // The button is up again by now, so the state alone would miss the press; the buffer still
    // holds it.
    EXPECT_EQ(State().rgbButtons[3], 0);
    const auto events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].dwOfs, DIJOFS_BUTTON(3));
    EXPECT_EQ(events[0].dwData, 0x80u);
    EXPECT_EQ(events[1].dwData, 0u);
    EXPECT_EQ(events[2].dwOfs, DIJOFS_POV(0));
    EXPECT_EQ(events[2].dwData, 34000u);
    // Sequence numbers rise from event to event, which gives the order of changes across different
    // objects.
    EXPECT_LT(events[0].dwSequence, events[1].dwSequence);
    EXPECT_TRUE(Events().empty());
}

TEST_F(DirectInputTest, AFullBufferReportsOverflow) {
    mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick);
    OpenFirst();
    // Each pass flips the button, so all 40 calls are real changes and 8 more than the buffer of
    // 32 can hold.
    for (int i = 0; i < 40; ++i) {
        mirabu::SetFakePadButton(0, 0, i % 2 == 0);
    }
    std::vector<DIDEVICEOBJECTDATA> out(64);
    DWORD n = 64;
    // The device is read directly because Events() expects DI_OK and would report the overflow as
    // a failure.
    EXPECT_EQ(m_device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), out.data(), &n, 0),
              DI_BUFFEROVERFLOW);
    EXPECT_EQ(n, 32u);
}

TEST_F(DirectInputTest, UnacquiredAndUnpluggedDevicesRefuse) {
    mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick);
    OpenFirst();
    DIJOYSTATE s{};
    ASSERT_EQ(m_device->Unacquire(), DI_OK);
    EXPECT_EQ(m_device->GetDeviceState(sizeof(s), &s), DIERR_NOTACQUIRED);
    EXPECT_EQ(m_device->Poll(), DIERR_NOTACQUIRED);
    ASSERT_EQ(m_device->Acquire(), DI_OK);
    mirabu::DisconnectFakePad(0);
    // The device was still acquired when its pad went away, so polling reports lost input;
    // acquiring again then reports that the pad is unplugged.
    EXPECT_EQ(m_device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(m_device->Acquire(), DIERR_UNPLUGGED);
    EXPECT_TRUE(Enumerate().empty());
}

TEST_F(DirectInputTest, ConstantForceIsRecordedOrUnsupported) {
    mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick);
    mirabu::ConnectFakePad(1, mirabu::EFakePadKind::Joystick,
                           mirabu::SFakePadOptions{.forceFeedback = false});
    OpenFirst();
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    // The effect description holds pointers to direction and force. Changing these locals later
    // changes what SetParameters reads, so they must live as long as the description is used.
    DICONSTANTFORCE force{0};
    DIEFFECT e{};
    e.dwSize = sizeof(e);
    e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    e.dwDuration = INFINITE_DURATION;
    e.dwGain = DI_FFNOMINALMAX;
    e.dwTriggerButton = DIEB_NOTRIGGER;
    e.cAxes = 2;
    e.rgdwAxes = axes;
    e.rglDirection = direction;
    e.cbTypeSpecificParams = sizeof(force);
    e.lpvTypeSpecificParams = &force;
    IDirectInputEffect* effect = nullptr;
    ASSERT_EQ(m_device->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_OK);
    direction[0] = 7000;
    force.lMagnitude = 7000;
    // The flags name just the parts that changed, and DIEP_START also starts the effect, so no
    // separate Start call is needed.
    EXPECT_EQ(effect->SetParameters(&e, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START),
              DI_OK);
    effect->Stop();
    effect->Release();
    const auto forces = mirabu::TakePadForces();
    // One record is for the start with its new values and one for the stop; releasing the effect
    // adds none.
    ASSERT_EQ(forces.size(), 2u);
    EXPECT_EQ(forces[0].pad, 0);
    EXPECT_EQ(forces[0].x, 7000);
    EXPECT_EQ(forces[0].y, 0);
    EXPECT_EQ(forces[0].magnitude, 7000);
    EXPECT_FALSE(forces[1].running);

    const auto found = Enumerate();
    IDirectInputDevice8W* other = nullptr;
    ASSERT_EQ(m_di->CreateDevice(found[1].instance, &other, nullptr), DI_OK);
    EXPECT_EQ(other->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DIERR_UNSUPPORTED);
    // The pointer still held the released effect before this call, so null shows that the failed
    // call clears its output.
    EXPECT_EQ(effect, nullptr);
    // TearDown releases only m_device, so this second device is released here.
    other->Release();
}

TEST_F(DirectInputTest, RangeByIdAndRefusedProperties) {
    mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick);
    const auto found = Enumerate();
    // The device is opened by hand, without OpenFirst(), so that the other axes keep their default
    // range.
    ASSERT_EQ(m_di->CreateDevice(found[0].instance, &m_device, nullptr), DI_OK);
    ASSERT_EQ(m_device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    std::vector<DWORD> ids;
    m_device->EnumObjects(
        [](const DIDEVICEOBJECTINSTANCEW* o, void* ref) -> BOOL {
            static_cast<std::vector<DWORD>*>(ref)->push_back(o->dwType);
            return DIENUM_CONTINUE;
        },
        &ids, DIDFT_AXIS);
    ASSERT_EQ(ids.size(), 8u);
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), ids[2], DIPH_BYID}, -100, 100};
    ASSERT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    // Minimum and maximum are now both 100, and such an empty range is refused.
    range.lMin = 100;
    EXPECT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
    ASSERT_EQ(m_device->Acquire(), DI_OK);
    // The range is still the empty one, yet the answer is DIERR_ACQUIRED: being acquired is
    // checked before the values.
    EXPECT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_ACQUIRED);
    mirabu::SetFakePadAxis(0, 2, 32767);
    const DIJOYSTATE s = State();
    EXPECT_EQ(s.lZ, 100);
    EXPECT_EQ(s.lX, 32768); // centred in the default range 0..65535
    GUID unknown{};
    // Starts as a valid pointer so that the null afterwards shows the failed call cleared it.
    // m_device keeps its own copy for TearDown.
    IDirectInputDevice8W* none = m_device;
    EXPECT_EQ(m_di->CreateDevice(unknown, &none, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(none, nullptr);
}

} // namespace
