// A null device stepped by hand, buffers filled from a function, and a thread that records the
// notifications it receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/Sync.h"
#include "platform/sound/AudioSystem.h"
#include "platform/sound/DSound.h"

namespace soundtest {

inline HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
}

// The block and byte rates are worked out from the three arguments so that they agree: 44100 Hz, 2
// channels and 16 bits give a block of 4 bytes and 176400 bytes a second.
inline WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

constexpr DWORD kAllControls = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                               DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;

// The caller owns the buffer returned and must Release it. A test that expects a refusal passes
// result to see the code, since the helper itself reports no failure.
inline IDirectSoundBuffer* MakeBuffer(IDirectSound* ds, const WAVEFORMATEX& format, DWORD bytes,
                                      DWORD flags = kAllControls, HRESULT* result = nullptr) {
    // lpwfxFormat takes a pointer to non-const, so a local copy is handed over instead of the
    // caller's format.
    WAVEFORMATEX f = format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT hr = ds->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (result != nullptr) {
        *result = hr;
    }
    return buffer;
}

// Writes 16-bit frames (left, right; mono takes left) through Lock.
inline void Fill16(IDirectSoundBuffer* buffer, DWORD frames, WORD channels,
                   const std::function<std::pair<std::int16_t, std::int16_t>(DWORD)>& value) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0;
    DWORD b2 = 0;
    // A range that starts at offset 0 and fits the buffer does not wrap, so the loop writes
    // through p1 alone: 100 stereo frames are 400 bytes in one piece. A failed ASSERT leaves this
    // helper, not the test that called it.
    ASSERT_EQ(DS_OK, buffer->Lock(0, frames * channels * 2, &p1, &b1, &p2, &b2, 0));
    auto* out = static_cast<std::int16_t*>(p1);
    for (DWORD i = 0; i < frames; ++i) {
        const auto [l, r] = value(i);
        out[i * channels] = l;
        if (channels == 2) {
            out[i * channels + 1] = r;
        }
    }
    ASSERT_EQ(DS_OK, buffer->Unlock(p1, b1, p2, b2));
}

// A thread that waits on events and records which one came and how far the mix was then.
class CEventRecorder {
public:
    struct SHit {
        DWORD index;
        ULONGLONG frames;
        bool operator==(const SHit&) const = default;
    };

    // The events are auto-reset, and all are made before the thread starts, because Main reads
    // m_handles without the lock. A wait takes at most 64 handles, so with the quit event count
    // can be 63 at most.
    explicit CEventRecorder(DWORD count) {
        m_handles.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr)); // quit
        for (DWORD i = 0; i < count; ++i) {
            m_handles.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        }
        m_thread = CreateThread(nullptr, 0, &CEventRecorder::Main, this, 0, nullptr);
    }
    // The thread must have ended before the handles it waits on are closed and the members it uses
    // go away. Quit sits at index 0, and a wait reports the lowest signalled index, so it wins
    // over notifications still pending.
    ~CEventRecorder() {
        SetEvent(m_handles[0]);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        for (HANDLE h : m_handles) {
            CloseHandle(h);
        }
    }
    CEventRecorder(const CEventRecorder&) = delete;
    CEventRecorder& operator=(const CEventRecorder&) = delete;

    // Skips the quit event: Event(0) is m_handles[1]. The recorder keeps ownership of the handle.
    HANDLE Event(DWORD index) const { return m_handles[index + 1]; }
    // Returns a copy made under the lock, as the thread may be adding hits meanwhile.
    std::vector<SHit> Hits() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hits;
    }

private:
    static DWORD Main(void* self) {
        auto* r = static_cast<CEventRecorder*>(self);
        for (;;) {
            const DWORD w = WaitForMultipleObjects(static_cast<DWORD>(r->m_handles.size()),
                                                   r->m_handles.data(), FALSE, INFINITE);
            if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) {
                return 0;
            }
            std::lock_guard<std::mutex> lock(r->m_mutex);
            // Handle 3 is recorded as index 2, matching Event(2). The frame count is read after
            // the wake-up, so it can be later than the moment of the signal if the device is
            // stepped on.
            r->m_hits.push_back({w - WAIT_OBJECT_0 - 1, mirabu::audio::GetNullDeviceFrames()});
        }
    }

    std::vector<HANDLE> m_handles;
    HANDLE m_thread = nullptr;
    std::mutex m_mutex;
    std::vector<SHit> m_hits;
};

// The null device, stepped by hand, keeping what it mixes.
class NullDeviceTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but not TearDown, which is why TearDown checks
    // m_ds.
    void SetUp() override {
        mirabu::audio::SetAudioBackend(mirabu::audio::EAudioBackend::Null);
        mirabu::audio::SetNullDeviceSteppedByHand(true);
        mirabu::audio::SetNullDeviceCount(1);
        mirabu::audio::ClearAudioFaults();
        ASSERT_EQ(DS_OK, DirectSoundCreate(nullptr, &m_ds, nullptr));
        ASSERT_EQ(DS_OK, m_ds->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY));
        mirabu::audio::StartNullCapture();
    }
    void TearDown() override {
        mirabu::audio::TakeNullCapture();
        if (m_ds != nullptr) {
            m_ds->Release();
        }
        mirabu::audio::ClearAudioFaults();
        mirabu::audio::SetAudioBackend(mirabu::audio::EAudioBackend::Auto);
    }

    // Steps the device and returns what it mixed meanwhile.
    std::vector<std::int16_t> Run(DWORD frames) {
        // Drops what was captured since the last take, so the result holds this step alone.
        mirabu::audio::TakeNullCapture();
        mirabu::audio::StartNullCapture();
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(mirabu::audio::StepNullDevice(frames));
        return mirabu::audio::TakeNullCapture();
    }

    IDirectSound* m_ds = nullptr;
};

} // namespace soundtest
