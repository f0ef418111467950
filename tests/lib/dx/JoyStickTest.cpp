/*
 * Drives CJoyStick and CDI against fake pads, so that no real device is needed. A test connects a
 * pad, lets CDI enumerate it, hands the device to CJoyStick, then moves axes, hats or buttons and
 * reads the two arrays that GetState fills. In those arrays the axes take slots 0 to 15, the four
 * hat directions start at 16, 20, 24 and 28, and the buttons at 32. The fake pads are shared by
 * the whole process, so the fixture resets them before and after each test.
 */
#include "lib/dx/JoyStick.h"

#include <gtest/gtest.h>

#include "platform/input/PadControl.h"

namespace {

// The raw pad value that the device reports as `value` in -4096..4096.
int RawFor(LONG value) {
    const INT64 steps = value + JOYSTICK_AXIS_RANGE;
    // The division rounds up, which gives the smallest raw position that still yields `value` when
    // scaled back with truncation. With a range of 4096, value 0 makes 4096 steps, 32767.5 rounds
    // up to 32768 and the raw value is 0; 4096 gives 32767 and -4096 gives -32768.
    return static_cast<int>((steps * 65535 + 8191) / 8192) - 32768;
}

class JoyStickTest : public ::testing::Test {
protected:
    void SetUp() override { mirabu::ResetFakePads(); }
    void TearDown() override {
        // The stick lets go of its device before the DirectInput object that supplied it is
        // released.
        m_stick.Release();
        m_di.Release();
        mirabu::ResetFakePads();
    }
    void Open(mirabu::EFakePadKind kind = mirabu::EFakePadKind::Joystick) {
        ASSERT_TRUE(mirabu::ConnectFakePad(0, kind));
        ASSERT_EQ(m_di.Create(nullptr, false), S_OK);
        ASSERT_TRUE(m_stick.Initialize(m_di.GetJoyStick(0), nullptr, false, false));
    }
    void Read() { ASSERT_TRUE(m_stick.GetState(m_pressed, m_levels)); }

    CDI m_di;
    CJoyStick m_stick;
    BYTE m_pressed[64] = {};
    BYTE m_levels[64] = {};
};

TEST_F(JoyStickTest, AxisLevelsAroundTheThreshold) {
    Open();
    const struct {
        int axis;
        LONG value;
        DWORD slot;
        BYTE level;
        BYTE pressed;
    } kCases[] = {{0, 819, 0, 0, 0},        {0, 820, 0, 1, 0},        {0, 4096, 0, 255, 0x80},
                  {0, -4096, 1, 255, 0x80}, {6, 4096, 12, 255, 0x80}, {7, -4096, 15, 255, 0x80},
                  {1, -2458, 3, 128, 0x80}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        mirabu::SetFakePadAxis(0, c.axis, RawFor(c.value));
        Read();
        EXPECT_EQ(m_levels[c.slot], c.level);
        EXPECT_EQ(m_pressed[c.slot], c.pressed);
        // Axes 0 to 5 keep their two directions in neighbouring slots, but axes 6 and 7 keep them
        // two apart. For axis 7, slot 15 ^ 2 is 13, the opposite direction, which has to stay at
        // 0.
        EXPECT_EQ(m_levels[c.slot ^ (c.axis < 6 ? 1 : 2)], 0);
        // Centring the axis and reading once more empties the levels, so that the next case does
        // not see this one.
        mirabu::SetFakePadAxis(0, c.axis, 0);
        Read();
    }
    EXPECT_EQ(m_stick.SetAxisThreshold(8, true, 10), E_INVALIDARG);
    EXPECT_EQ(m_stick.SetAxisThreshold(0, true, 9999), S_OK);
    mirabu::SetFakePadAxis(0, 0, 32767);
    Read();
    EXPECT_EQ(m_levels[0], 255);
}

TEST_F(JoyStickTest, HatsAtTheirAngles) {
    Open();
    // Angles are hundredths of a degree clockwise from up. 4500 lies between up and right and
    // presses both, 34000 is near enough to up to press it alone, and 0xFFFFFFFF means a centred
    // hat.
    const struct {
        DWORD pov;
        bool up, right, down, left;
    } kCases[] = {{4500, true, true, false, false},
                  {34000, true, false, false, false},
                  {0xFFFFFFFF, false, false, false, false},
                  {22500, false, false, true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pov);
        mirabu::SetFakePadPov(0, 2, c.pov);
        Read();
        EXPECT_EQ(m_pressed[16 + 2] != 0, c.up);
        EXPECT_EQ(m_pressed[20 + 2] != 0, c.right);
        EXPECT_EQ(m_pressed[24 + 2] != 0, c.down);
        EXPECT_EQ(m_pressed[28 + 2] != 0, c.left);
    }
}

TEST_F(JoyStickTest, AButtonBetweenFramesComesThroughTheBuffer) {
    Open();
    Read();
    // The button is up again before the next read, so the current state alone would not show the
    // press.
    mirabu::SetFakePadButton(0, 4, true);
    mirabu::SetFakePadButton(0, 4, false);
    mirabu::SetFakePadAxis(0, 1, RawFor(4096));
    mirabu::SetFakePadAxis(0, 1, 0);
    Read();
    EXPECT_EQ(m_pressed[32 + 4], 0x80);
    EXPECT_EQ(m_levels[2], 255); // the largest level since the last frame
    Read();
    EXPECT_EQ(m_pressed[32 + 4], 0);
    EXPECT_EQ(m_levels[2], 0);
}

TEST_F(JoyStickTest, BothMotorsOnXSendTheLarger) {
    Open();
    // Drops what the setup sent, so that the count below covers only the calls of this test.
    mirabu::TakePadForces();
    m_stick.SetVibration(3000, -7000);
    ASSERT_EQ(m_stick.SetVibrationAxes(VIBRATION_AXIS_X, VIBRATION_AXIS_X), S_OK);
    auto forces = mirabu::TakePadForces();
    // The two calls lead to a single force. On a shared axis the larger magnitude counts without
    // its sign: 3000 and -7000 give 7000.
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_EQ(forces[0].x, 7000);
    EXPECT_EQ(forces[0].y, 0);
    EXPECT_EQ(forces[0].magnitude, 7000);
    m_stick.SetVibration(10000, 20000);
    m_stick.SetVibrationAxes(VIBRATION_AXIS_X, VIBRATION_AXIS_Y);
    forces = mirabu::TakePadForces();
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_EQ(forces[0].magnitude, 10000); // capped
    m_stick.SetVibrationAxes(VIBRATION_AXIS_NONE, VIBRATION_AXIS_NONE);
    EXPECT_TRUE(mirabu::TakePadForces().empty());
    EXPECT_EQ(m_stick.SetVibrationAxes(3, 0), E_INVALIDARG);
    EXPECT_STREQ(reinterpret_cast<const char*>(GetVibrationAxisName(3)),
                 reinterpret_cast<const char*>(u"Unknown"));
    EXPECT_EQ(std::u16string(GetVibrationAxisName(1)), u"Constant X");
}

TEST_F(JoyStickTest, APadWithoutForceFeedbackIsSetUpWithoutAnEffect) {
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick,
                                       mirabu::SFakePadOptions{.forceFeedback = false}));
    ASSERT_EQ(m_di.Create(nullptr, false), S_OK);
    ASSERT_TRUE(m_stick.Initialize(m_di.GetJoyStick(0), nullptr, false, false));
    EXPECT_FALSE(m_stick.HasEffect());
    EXPECT_EQ(m_stick.ApplyVibration(), S_OK);
    EXPECT_FALSE(m_stick.Initialize(nullptr, nullptr, false, false));
}

TEST_F(JoyStickTest, EnumerationPassesOverWheelsAndBrokenDevices) {
    mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Wheel);
    mirabu::ConnectFakePad(1, mirabu::EFakePadKind::Joystick);
    mirabu::ConnectFakePad(2, mirabu::EFakePadKind::Joystick,
                           mirabu::SFakePadOptions{.failCreate = true});
    mirabu::ConnectFakePad(3, mirabu::EFakePadKind::Controller);
    ASSERT_EQ(m_di.Create(nullptr, true), S_OK);
    // Pads 1 and 3 remain. The wheel and the device that cannot be created take up no index, so
    // the controller of pad 3 becomes device 1.
    EXPECT_EQ(m_di.GetDeviceCount(), 2u);
    EXPECT_EQ(m_di.GetXInputCount(), 1u);
    EXPECT_EQ(m_di.GetXInputIndex(0), 1u);
    EXPECT_EQ(m_di.GetJoyStick(2), nullptr);
}

TEST_F(JoyStickTest, AnUnpluggedPadFailsItsStateAndAttachMakesItsOwnDevice) {
    Open();
    mirabu::DisconnectFakePad(0);
    EXPECT_FALSE(m_stick.GetState(m_pressed, m_levels));
    // The joystick objects let their devices go before DirectInput is made again.
    m_stick.Release();
    // With pad 0 gone, the new enumeration finds pad 1 as its device 0.
    mirabu::ConnectFakePad(1, mirabu::EFakePadKind::Joystick);
    m_di.Create(nullptr, false);
    DIDEVICEINSTANCEW info{};
    info.dwSize = sizeof(info);
    ASSERT_EQ(m_di.GetJoyStick(0)->GetDeviceInfo(&info), DI_OK);
    CJoyStick own;
    ASSERT_TRUE(own.Attach(m_di.GetInterface(), &info.guidInstance, nullptr));
    mirabu::SetFakePadButton(1, 0, true);
    ASSERT_TRUE(own.GetState(m_pressed, m_levels));
    EXPECT_EQ(m_pressed[32], 0x80);
}

} // namespace
