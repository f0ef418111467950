/*
 * Drives the pad reader against fake pads: each test sets buttons or axes on pad 0, calls Update
 * once per simulated frame and compares the held, pressed, released and repeat masks or the analog
 * levels. The fake pads are global, so the fixture resets them around each test and connects a
 * controller first. The last tests carry the held state on through a key map into input actions
 * and check the index-to-mask table.
 */
#include "lib/dx/360Controller.h"

#include <gtest/gtest.h>

#include "platform/input/PadControl.h"

namespace {

constexpr int kA = 0, kB = 1, kLX = 0;

class PadReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mirabu::ResetFakePads();
        LoadUxiDll(nullptr);
        ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    }
    void TearDown() override { mirabu::ResetFakePads(); }
    C360Controller m_pad;
};

TEST_F(PadReaderTest, APressAndReleaseBetweenFramesGivesOneFrameHeldAndPressed) {
    m_pad.Update(16, false);
    // Down and up both fall between two updates, so the button is already up when Update runs; the
    // tap must still last one whole frame, with its release reported in the next.
    mirabu::SetFakePadButton(0, kA, true);
    mirabu::SetFakePadButton(0, kA, false);
    m_pad.Update(16, false);
    EXPECT_EQ(m_pad.GetHeld(), XINPUT_GAMEPAD_A);
    EXPECT_EQ(m_pad.GetPressed(), XINPUT_GAMEPAD_A);
    m_pad.Update(16, false);
    EXPECT_EQ(m_pad.GetHeld(), 0u);
    EXPECT_EQ(m_pad.GetReleased(), XINPUT_GAMEPAD_A);
}

TEST_F(PadReaderTest, ThePollingThreadGathersAPressForTheNextFrame) {
    mirabu::SetFakePadButton(0, kB, true);
    mirabu::SetFakePadButton(0, kB, false);
    // The thread reads the pad once before it first waits for its stop.
    ASSERT_EQ(m_pad.StartThread(), S_OK);
    m_pad.StopThread();
    m_pad.Update(16, false);
    EXPECT_EQ(m_pad.GetPressed(), XINPUT_GAMEPAD_B);
    // Just activated: what the thread gathered is dropped.
    mirabu::SetFakePadButton(0, kB, true);
    mirabu::SetFakePadButton(0, kB, false);
    ASSERT_EQ(m_pad.StartThread(), S_OK);
    m_pad.StopThread();
    // The second argument marks the frame as just activated, so the same tap that counted above
    // now leaves nothing held.
    m_pad.Update(16, true);
    EXPECT_EQ(m_pad.GetHeld(), 0u);
}

TEST_F(PadReaderTest, HeldButtonsRepeatAfter400ThenEvery200) {
    mirabu::SetFakePadButton(0, kA, true);
    std::vector<int> repeats;
    // With 100 ms frames the timer reaches 400 at frame 5, then another 200 at frames 7 and 9.
    for (int frame = 1; frame <= 10; ++frame) {
        m_pad.Update(100, false);
        if ((m_pad.GetRepeat() & XINPUT_GAMEPAD_A) != 0) {
            repeats.push_back(frame);
        }
    }
    // Frame 1 is the press; the timer counts from frame 2.
    EXPECT_EQ(repeats, (std::vector<int>{1, 5, 7, 9}));
}

TEST_F(PadReaderTest, AFrameCountsAtMost10000Ms) {
    m_pad.SetRepeatDelays(15000, 200);
    mirabu::SetFakePadButton(0, kA, true);
    m_pad.Update(16, false);
    // Counted as 10000, which is short of the 15000 delay; the second long frame brings the sum to
    // 20000 and the repeat fires.
    m_pad.Update(50000, false);
    EXPECT_EQ(m_pad.GetRepeat(), 0u);
    m_pad.Update(50000, false);
    EXPECT_EQ(m_pad.GetRepeat(), XINPUT_GAMEPAD_A);
    EXPECT_EQ(m_pad.SetRepeatDelays(-5, -1), S_OK);
}

TEST_F(PadReaderTest, StickLevelsAndDirectionBits) {
    const struct {
        int x;
        BYTE level;
        DWORD bits;
    } kCases[] = {{-32768, 255, PAD_LSTICK_LEFT},
                  {-6553, 0, 0},
                  {-6554, 0, 0},
                  {-19660, 127, PAD_LSTICK_LEFT},
                  {32767, 0, PAD_LSTICK_RIGHT}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.x);
        mirabu::SetFakePadAxis(0, kLX, c.x);
        m_pad.Update(16, false);
        EXPECT_EQ(m_pad.GetAnalogLevel(0), c.level);
        EXPECT_EQ(m_pad.GetHeld(), c.bits);
        EXPECT_EQ(m_pad.GetRawValue(0), c.x);
    }
    EXPECT_EQ(m_pad.SetAnalogThreshold(10, 5), E_INVALIDARG);
    EXPECT_EQ(m_pad.SetAnalogThreshold(1, 0), S_OK);
    mirabu::SetFakePadAxis(0, kLX, 1);
    m_pad.Update(16, false);
    EXPECT_EQ(m_pad.GetAnalogLevel(1), 0);
    mirabu::SetFakePadAxis(0, 4, 32767); // left trigger
    m_pad.Update(16, false);
    EXPECT_EQ(m_pad.GetAnalogLevel(8), 255);
    // The stick still rests at 1, so only the trigger's bit is compared.
    EXPECT_NE(m_pad.GetHeld() & PAD_LEFT_TRIGGER, 0u);
}

TEST_F(PadReaderTest, WithoutAPadNothingIsHeldAndNothingFails) {
    mirabu::ResetFakePads();
    m_pad.Update(16, false);
    EXPECT_EQ(m_pad.GetHeld(), 0u);
    XINPUT_STATE s{};
    // Filled with ones so that a zero afterwards proves the call cleared it.
    s.Gamepad.wButtons = 0xFFFF;
    UXInputGetStateProxy(0, &s);
    EXPECT_EQ(s.Gamepad.wButtons, 0);
    EXPECT_EQ(UXInputGetStateProxy(0, nullptr), 0u);
    ASSERT_EQ(m_pad.StartThread(), S_OK);
    m_pad.StopThread();
}

TEST_F(PadReaderTest, OneActionOnTwoButtonsMergesFromEither) {
    C360KeyMap map;
    map.Assign(0x80, XINPUT_GAMEPAD_A);
    map.Assign(0x80, XINPUT_GAMEPAD_B);
    map.Assign(0x100000000ull, XINPUT_GAMEPAD_B);
    for (int button : {kA, kB}) {
        SCOPED_TRACE(button);
        CInputPlus input;
        m_pad.ResetState();
        mirabu::SetFakePadButton(0, button, true);
        m_pad.Update(16, false);
        ApplyPadKeyMap(&input, &m_pad, &map);
        EXPECT_EQ(input.GetHeldActions() & 0x80, 0x80u);
        EXPECT_EQ(input.GetPressedActions() & 0x80, 0x80u);
        EXPECT_EQ((input.GetHeldActions() >> 32) != 0, button == kB);
        // Left down, A would satisfy the 0x80 checks in B's pass.
        mirabu::SetFakePadButton(0, button, false);
    }
}

TEST(PadButtonIndex, TableAndOutside) {
    EXPECT_EQ(PadButtonIndexToMask(0), 0x1u);
    EXPECT_EQ(PadButtonIndexToMask(9), 0x200u);
    // Not a plain shift: index 10 skips 0x400 and 0x800.
    EXPECT_EQ(PadButtonIndexToMask(10), 0x1000u);
    EXPECT_EQ(PadButtonIndexToMask(23), 0x2000000u);
    EXPECT_EQ(PadButtonIndexToMask(24), 0u);
}

} // namespace
