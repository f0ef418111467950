// A fixture for tests that play through the null sound device, stepped by hand, with the
// process-wide DirectSound device open on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "lib/dx/DS2.h"
#include "platform/sound/AudioSystem.h"

namespace testsupport {

class CNullSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace mirabu::audio;
        SetAudioBackend(EAudioBackend::Null);
        SetNullDeviceSteppedByHand(true);
        SetNullDeviceCount(1);
        ClearAudioFaults();
        ASSERT_TRUE(CDS2::Initialize(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
    }
    void TearDown() override {
        using namespace mirabu::audio;
        TakeNullCapture();
        CDS2::Terminate();
        ClearAudioFaults();
        SetAudioBackend(EAudioBackend::Auto);
    }
    // The loudest sample mixed while what play starts runs.
    static int PeakWhile(const std::function<void()>& play) {
        mirabu::audio::StartNullCapture();
        play();
        mirabu::audio::StepNullDevice(4096);
        int peak = 0;
        for (std::int16_t s : mirabu::audio::TakeNullCapture()) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        return peak;
    }
};

} // namespace testsupport
