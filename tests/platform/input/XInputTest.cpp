/*
 * Plugs fake pads in, moves their controls and checks what XInput then reports for a user index.
 * Input goes in by pad number through the mirabu calls and comes out by user index through
 * XInputGetState; vibration travels the other way and is collected with TakePadRumbles. Pads live
 * in state shared by the whole process, so the fixture clears them before and after each test.
 */
#include "platform/input/PadControl.h"
#include "platform/input/XInput.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// These are the fake pad's own button numbers, not XINPUT bits: 11 pressed here reads back as
// XINPUT_GAMEPAD_DPAD_UP.
constexpr int kA = 0, kB = 1, kStart = 6, kUp = 11;
constexpr int kLX = 0, kLY = 1, kLT = 4;

class XInputTest : public ::testing::Test {
protected:
    void SetUp() override { mirabu::ResetFakePads(); }
    void TearDown() override { mirabu::ResetFakePads(); }
    static XINPUT_STATE Read(DWORD user, DWORD* result = nullptr) {
        XINPUT_STATE s{};
        const DWORD r = XInputGetState(user, &s);
        if (result != nullptr) {
            *result = r;
        }
        return s;
    }
};

TEST_F(XInputTest, NoPadIsNotConnectedAndZeroed) {
    XINPUT_STATE s;
    // Filled with junk so that the zero buttons below can only come from the failed call itself.
    std::memset(&s, 0xAB, sizeof(s));
    EXPECT_EQ(XInputGetState(0, &s), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(s.Gamepad.wButtons, 0);
    XINPUT_VIBRATION v{100, 200};
    EXPECT_EQ(XInputSetState(0, &v), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(mirabu::TakePadRumbles().empty());
}

TEST_F(XInputTest, ControllersTakeUserIndexesInConnectionOrder) {
    // The joystick takes no user index, so pad 1 becomes user 0 and pad 0 becomes user 1.
    ASSERT_TRUE(mirabu::ConnectFakePad(3, mirabu::EFakePadKind::Joystick));
    ASSERT_TRUE(mirabu::ConnectFakePad(1, mirabu::EFakePadKind::Controller));
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    mirabu::SetFakePadButton(0, kB, true);
    DWORD r = 0;
    EXPECT_EQ(Read(0, &r).Gamepad.wButtons, 0);
    EXPECT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(Read(1).Gamepad.wButtons, XINPUT_GAMEPAD_B);
    Read(2, &r);
    EXPECT_EQ(r, ERROR_DEVICE_NOT_CONNECTED);
    // A freed index goes to the next controller.
    ASSERT_TRUE(mirabu::DisconnectFakePad(1));
    // Pad 0 keeps index 1 after the disconnect, which leaves index 0 as the lowest free one for
    // pad 5.
    ASSERT_TRUE(mirabu::ConnectFakePad(5, mirabu::EFakePadKind::Controller));
    mirabu::SetFakePadButton(5, kStart, true);
    EXPECT_EQ(Read(0).Gamepad.wButtons, XINPUT_GAMEPAD_START);
}

TEST_F(XInputTest, SticksPointUpAndTriggersAreBytes) {
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    mirabu::SetFakePadAxis(0, kLX, -32768);
    mirabu::SetFakePadAxis(0, kLY, -32768); // pushed up
    mirabu::SetFakePadAxis(0, kLT, 32767);
    XINPUT_STATE s = Read(0);
    EXPECT_EQ(s.Gamepad.sThumbLX, -32768);
    // The Y axis is negated on the way: 32768 does not fit 16 bits, so it is held at 32767.
    EXPECT_EQ(s.Gamepad.sThumbLY, 32767);
    EXPECT_EQ(s.Gamepad.bLeftTrigger, 255);
    EXPECT_EQ(s.Gamepad.bRightTrigger, 0);
    mirabu::SetFakePadAxis(0, kLY, 20000);
    mirabu::SetFakePadAxis(0, kLT, 16384);
    s = Read(0);
    EXPECT_EQ(s.Gamepad.sThumbLY, -20000);
    // Integer division cuts 127.5 to 127.
    EXPECT_EQ(s.Gamepad.bLeftTrigger, 16384 * 255 / 32767);
}

TEST_F(XInputTest, APressBetweenReadsIsReportedOnce) {
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    const DWORD before = Read(0).dwPacketNumber;
    mirabu::SetFakePadButton(0, kA, true);
    // Released before any read, yet the press must show in one read; the button still held stays
    // in the next read too.
    mirabu::SetFakePadButton(0, kA, false);
    mirabu::SetFakePadButton(0, kUp, true);
    XINPUT_STATE s = Read(0);
    EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_UP);
    EXPECT_NE(s.dwPacketNumber, before);
    EXPECT_EQ(Read(0).Gamepad.wButtons, XINPUT_GAMEPAD_DPAD_UP);
}

TEST_F(XInputTest, VibrationGoesToTheUsersPad) {
    ASSERT_TRUE(mirabu::ConnectFakePad(2, mirabu::EFakePadKind::Controller));
    XINPUT_VIBRATION v{1000, 65535};
    EXPECT_EQ(XInputSetState(0, &v), ERROR_SUCCESS);
    const auto rumbles = mirabu::TakePadRumbles();
    ASSERT_EQ(rumbles.size(), 1u);
    EXPECT_EQ(rumbles[0].pad, 2);
    EXPECT_EQ(rumbles[0].low, 1000);
    EXPECT_EQ(rumbles[0].high, 65535);
    EXPECT_TRUE(mirabu::IsXInputClassProduct(0x4D011209));
    EXPECT_FALSE(mirabu::IsXInputClassProduct(0x4D021209));
}

TEST_F(XInputTest, RefusedControls) {
    EXPECT_FALSE(mirabu::ConnectFakePad(16, mirabu::EFakePadKind::Controller));
    EXPECT_FALSE(mirabu::SetFakePadButton(0, kA, true)); // not connected
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    // An occupied pad number is refused until it is disconnected.
    EXPECT_FALSE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick));
    EXPECT_FALSE(mirabu::SetFakePadButton(0, 15, true));
    EXPECT_FALSE(mirabu::SetFakePadAxis(0, 6, 0));
    EXPECT_FALSE(mirabu::SetFakePadHat(0, 0, 1)); // controllers have no hats
}

} // namespace
