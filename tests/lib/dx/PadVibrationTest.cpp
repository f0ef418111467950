/*
 * Checks how vibration patterns reach a pad or a joystick. A CPadVibration holds a strength and a
 * remaining time for each of two motors; a CPadVibManager runs its patterns down on every Update
 * and sends the result to its output. The tests pass frame times by hand and read back what the
 * fake pad recorded. Taking the records also empties them, so each check sees only what was sent
 * since the last take.
 */
#include "lib/dx/PadVibration.h"

#include <gtest/gtest.h>

#include "lib/dx/360Controller.h"
#include "lib/dx/JoyStick.h"
#include "platform/input/PadControl.h"

namespace {

class PadVibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        mirabu::ResetFakePads();
        LoadUxiDll(nullptr);
        ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
        m_manager.SetPad(&m_pad);
        m_manager.SetEnabled(true);
        // Setting up the manager may already have sent something; the tests count from here.
        mirabu::TakePadRumbles();
    }
    void TearDown() override { mirabu::ResetFakePads(); }

    // Declared before the manager, so it is destroyed after the manager that was given its
    // address.
    C360Controller m_pad;
    CPadVibManager m_manager;
};

TEST_F(PadVibrationTest, A500MsPatternRunsFor31FramesOf16Ms) {
    CPadVibration pattern;
    ASSERT_EQ(m_manager.Add(&pattern), S_OK);
    pattern.SetMotor(0, 65535, 500);
    pattern.SetMotor(1, 65535, 500);
    for (int frame = 1; frame <= 33; ++frame) {
        m_manager.Update(16, 1.0f, 1.0f, 1.0f);
    }
    const auto rumbles = mirabu::TakePadRumbles();
    ASSERT_EQ(rumbles.size(), 33u);
    for (size_t i = 0; i < rumbles.size(); ++i) {
        SCOPED_TRACE(i);
        // Time is taken off before the strength is sent. After 31 frames 500 - 31 * 16 leaves 4 ms
        // and the motors still run; frame 32 uses that up and sends 0.
        EXPECT_EQ(rumbles[i].low, i < 31 ? 65535 : 0);
        EXPECT_EQ(rumbles[i].high, i < 31 ? 65535 : 0);
    }
    // It stays registered after running out.
    EXPECT_EQ(pattern.GetManager(), &m_manager);
}

TEST_F(PadVibrationTest, TheStrongestPatternWinsAndTheScaleApplies) {
    CPadVibration weak;
    CPadVibration strong;
    m_manager.Add(&weak);
    m_manager.Add(&strong);
    weak.SetMotor(0, 30000, 1000);
    strong.SetMotor(0, 50000, 1000);
    weak.SetMotor(1, 1000, 0xFFFFFFFF); // never runs out
    m_manager.Update(16, 1.0f, 1.0f, 1.0f);
    // The 1000 ms strengths of motor 0 are over after this step, so low drops to 0. Motor 1 still
    // has its endless 1000, and the scale of 0.5 makes it 500.
    m_manager.Update(5000, 0.5f, 1.0f, 1.0f);
    const auto rumbles = mirabu::TakePadRumbles();
    ASSERT_EQ(rumbles.size(), 2u);
    EXPECT_EQ(rumbles[0].low, 50000);
    EXPECT_EQ(rumbles[0].high, 1000);
    EXPECT_EQ(rumbles[1].low, 0);
    EXPECT_EQ(rumbles[1].high, 500);
}

TEST_F(PadVibrationTest, ADisabledManagerRunsPatternsDownSilently) {
    CPadVibration pattern;
    m_manager.Add(&pattern);
    m_manager.SetEnabled(false);
    // Switching off sends a single rumble of 0 to stop the motors. Taking it here lets the last
    // check prove that the updates send nothing more.
    const auto off = mirabu::TakePadRumbles();
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].low, 0);
    pattern.SetMotor(0, 40000, 100);
    m_manager.Update(60, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(pattern.GetDuration(0), 40);
    // Only 40 ms are left, so a step of 60 ends the pattern instead of wrapping below zero.
    m_manager.Update(60, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(pattern.GetStrength(0), 0);
    EXPECT_TRUE(mirabu::TakePadRumbles().empty());
}

TEST_F(PadVibrationTest, APatternBelongsToOneManager) {
    CPadVibration pattern;
    CPadVibManager other;
    ASSERT_EQ(other.Add(&pattern), S_OK);
    EXPECT_EQ(m_manager.Add(&pattern), E_FAIL);
    EXPECT_EQ(pattern.GetManager(), &other);
    EXPECT_FALSE(m_manager.Contains(&pattern));
    // Adding a pattern twice to its own manager fails just as adding it to a second one does.
    EXPECT_EQ(other.Add(&pattern), E_FAIL);
    EXPECT_EQ(m_manager.Remove(&pattern), HR_NOT_FOUND);
    EXPECT_EQ(m_manager.Remove(nullptr), 1);
    EXPECT_EQ(m_manager.Add(nullptr), E_INVALIDARG);
    EXPECT_EQ(pattern.Unregister(), 0);
    EXPECT_EQ(pattern.Unregister(), 1);
    EXPECT_EQ(pattern.SetMotor(2, 1, 1), E_INVALIDARG);
}

TEST_F(PadVibrationTest, AJoystickTakesTheMotorsCrossedAndScaled) {
    mirabu::ConnectFakePad(1, mirabu::EFakePadKind::Joystick);
    CDI di;
    ASSERT_EQ(di.Create(nullptr, false), S_OK);
    CJoyStick stick;
    ASSERT_TRUE(stick.Initialize(di.GetJoyStick(1), nullptr, false, false));
    stick.SetVibrationAxes(VIBRATION_AXIS_X, VIBRATION_AXIS_Y);
    CPadVibration pattern;
    m_manager.Add(&pattern);
    m_manager.SetJoyStick(&stick);
    // Drops the forces that the setup of the stick and its axes has sent.
    mirabu::TakePadForces();
    pattern.SetMotor(0, 65535, 1000);
    pattern.SetMotor(1, 32768, 1000);
    m_manager.Update(16, 1.0f, 1.0f, 0.5f);
    const auto forces = mirabu::TakePadForces();
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_EQ(forces[0].x, 5000); // motor 1 at full scale
    EXPECT_EQ(forces[0].y, 5000); // motor 0 at half scale
    // With a joystick set, the pad of the fixture gets nothing.
    EXPECT_TRUE(mirabu::TakePadRumbles().empty());
    // The manager outlives this local stick, so its pointer is cleared before the stick goes away.
    m_manager.SetJoyStick(nullptr);
    stick.Release();
}

TEST(PadVibrationPulse, FiresTheGlobalPattern) {
    PulsePadVibration();
    EXPECT_EQ(g_PadVibration.GetStrength(0), 65535);
    EXPECT_EQ(g_PadVibration.GetDuration(1), 500);
    // The pattern is global and would otherwise keep running into later tests of the same process.
    g_PadVibration.Reset();
}

} // namespace
