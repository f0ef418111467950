// A fixture for tests that play through the null sound device, stepped by hand, with the
// process-wide DirectSound device open on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

#include "lib/dx/DS2.h"
#include "platform/sound/AudioSystem.h"

namespace testsupport {

// The null audio device stepped by hand with the process-wide DirectSound device open on it,
// while it lives.
class CNullSoundDevice {
public:
    CNullSoundDevice() {
        using namespace mirabu::audio;
        SetAudioBackend(EAudioBackend::Null);
        SetNullDeviceSteppedByHand(true);
        SetNullDeviceCount(1);
        ClearAudioFaults();
        m_Open = CDS2::Initialize(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234)));
    }
    ~CNullSoundDevice() {
        using namespace mirabu::audio;
        TakeNullCapture();
        CDS2::Terminate();
        ClearAudioFaults();
        SetAudioBackend(EAudioBackend::Auto);
    }
    CNullSoundDevice(const CNullSoundDevice&) = delete;
    CNullSoundDevice& operator=(const CNullSoundDevice&) = delete;
    bool IsOpen() const { return m_Open; }

private:
    bool m_Open = false;
};

class CNullSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Device.emplace();
        ASSERT_TRUE(m_Device->IsOpen());
    }
    void TearDown() override { m_Device.reset(); }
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

private:
    std::optional<CNullSoundDevice> m_Device;
};

} // namespace testsupport
