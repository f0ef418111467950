// The null device following the platform clock, and SDL audio (its disk driver) mixing the same
// samples as the null device.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/Clock.h"
#include "platform/sound/MmSystem.h"
#include "platform/sound/WaveFile.h"
#include "tests/platform/sound/SoundTestSupport.h"

using namespace soundtest;
using namespace mirabu::audio;

namespace {

TEST(NullDeviceClock, MixesAsTheDrivingThreadMovesTheClock) {
    mirabu::VirtualClock clock(1000);
    // Names this thread as the one that drives the clock, so its Advance calls are what make the
    // device mix.
    clock.SetDriverThread(GetCurrentThreadId());
    mirabu::ScopedClock scoped(clock);
    SetAudioBackend(EAudioBackend::Null);
    // With hand stepping off, the null device takes its frame count from the clock; the end of the
    // test turns it on again.
    SetNullDeviceSteppedByHand(false);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DS_OK, DirectSoundCreate(nullptr, &ds, nullptr));
    ds->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY);
    IDirectSoundBuffer* b = MakeBuffer(ds, Pcm(44100, 2, 16), 44100 * 4);
    CEventRecorder rec(1);
    IDirectSoundNotify* notify = nullptr;
    b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    // The last frame of the ninth period, 104.5 ms in.
    const DSBPOSITIONNOTIFY at = {4607 * 4, rec.Event(0)};
    // The offset is in bytes: frame 4607 is the last of 9 * 512 = 4608 frames, at 4 bytes a frame.
    notify->SetNotificationPositions(1, &at);
    notify->Release();
    b->Play(0, 0, DSBPLAY_LOOPING);

    // 104 ms * 44.1 frames = 4586.4, cut to 4586, which is still short of frame 4607.
    clock.Advance(104);
    EXPECT_EQ(4586u, GetNullDeviceFrames());
    EXPECT_TRUE(rec.Hits().empty());
    clock.Advance(1);
    // The thread the notification woke has run before the clock's move returns.
    const std::vector<CEventRecorder::SHit> expected = {{0, 4608}};
    // A hit holds the event's index and the device's frame count when it was set: the period's end
    // at 4608, not the frame of the position.
    EXPECT_EQ(expected, rec.Hits());
    clock.Advance(45); // any later move of the clock mixes on
    // 150 ms are exactly 6615 frames. Truncating each move on its own would give 4586 + 44 + 1984
    // = 6614, so the count has to follow the total time.
    EXPECT_EQ(6615u, GetNullDeviceFrames());

    b->Release();
    ds->Release();
    // The backend and the stepping mode outlive the test, so they are put back for the tests that
    // run after it.
    SetNullDeviceSteppedByHand(true);
    SetAudioBackend(EAudioBackend::Auto);
}

// Sets an environment variable for a scope.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before setenv runs, because the pointer from getenv may not survive a change
            // to the variable.
            m_old = old;
            m_had = true;
        }
        setenv(name, value.c_str(), 1);
    }
    ~CScopedEnv() {
        if (m_had) {
            setenv(m_name, m_old.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* m_name;
    std::string m_old;
    // Tells a variable that was set to an empty string from one that was not set: the first is
    // restored, the second removed.
    bool m_had = false;
};

// Plays a short sound once, at a volume and a pan, until it stopped.
void PlayOnce(IDirectSound* ds, bool stepByHand) {
    // 2000 frames at 22,050 Hz become 4000 output frames at 44,100 Hz.
    constexpr DWORD kFrames = 2000;
    IDirectSoundBuffer* b = MakeBuffer(ds, Pcm(22050, 2, 16), kFrames * 4);
    Fill16(b, kFrames, 2, [](DWORD i) {
        // Left climbs from 1000 to 14993 and right falls from -500 to -2499: both fit 16 bits and
        // neither is ever zero, so FromFirstSound can tell the sound from the silence before it.
        return std::make_pair(static_cast<std::int16_t>(1000 + i * 7),
                              static_cast<std::int16_t>(-500 - static_cast<int>(i)));
    });
    b->SetVolume(-300);
    // Both settings are in hundredths of a decibel: 3 dB off both sides, and 4.5 dB more off the
    // left.
    b->SetPan(450);
    HANDLE stopped = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    IDirectSoundNotify* notify = nullptr;
    b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    const DSBPOSITIONNOTIFY at = {DSBPN_OFFSETSTOP, stopped};
    notify->SetNotificationPositions(1, &at);
    notify->Release();
    if (stepByHand) {
        StartNullCapture();
        // Lets the sound begin away from a period boundary, after 123 silent frames that
        // FromFirstSound later strips.
        StepNullDevice(123);
    }
    b->Play(0, 0, 0);
    if (stepByHand) {
        // The sound ends at frame 123 + 4000 = 4123, within the period that ends at 4608; stepping
        // to 5123 passes that point, so the stop event is set before the wait below.
        StepNullDevice(kFrames * 2 + 1000); // past the end of its period
    }
    // Without hand stepping the device plays at its own pace, so this wait keeps the buffer alive
    // until the whole sound has been mixed.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stopped, INFINITE));
    CloseHandle(stopped);
    b->Release();
}

// The output from its first non-zero sample on, `frames` long.

std::vector<std::int16_t> FromFirstSound(const std::vector<std::int16_t>& all, size_t frames) {
    size_t first = 0;
    while (first < all.size() && all[first] == 0) {
        ++first;
    }
    // Back to an even index, so a frame whose left sample is zero is kept whole and left and right
    // do not swap.
    first -= first % 2;
    // The end is limited to what was recorded: a short recording gives fewer samples, and pure
    // silence gives none.
    std::vector<std::int16_t> out(
        all.begin() + static_cast<std::ptrdiff_t>(first),
        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + frames * 2)));
    return out;
}

TEST(SdlAudio, DiskDriverWritesWhatTheNullDeviceMixes) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("mirabu-sdl-disk-" + std::to_string(GetCurrentProcessId()) + ".raw");
    std::vector<std::int16_t> disk;
    {
        // Both variables must be set before the SDL device opens, and they are restored when this
        // block ends, before the null device's turn.
        CScopedEnv driver("SDL_AUDIODRIVER", "disk");
        CScopedEnv out("SDL_DISKAUDIOFILE", file.string());
        SetAudioBackend(EAudioBackend::Sdl);
        EXPECT_EQ(1u, waveOutGetNumDevs());
        IDirectSound* ds = nullptr;
        ASSERT_EQ(DS_OK, DirectSoundCreate(nullptr, &ds, nullptr));
        PlayOnce(ds, false);
        ds->Release(); // closes the device and its file
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        disk.resize(bytes.size() / 2);
        for (size_t i = 0; i < disk.size(); ++i) {
            // Low byte first. The casts to BYTE stop a negative char from spreading its sign over
            // the other byte: 0x80 would otherwise become 0xFF80.
            disk[i] = static_cast<std::int16_t>(static_cast<BYTE>(bytes[2 * i]) |
                                                (static_cast<BYTE>(bytes[2 * i + 1]) << 8));
        }
    }
    std::filesystem::remove(file);

    SetAudioBackend(EAudioBackend::Null);
    SetNullDeviceSteppedByHand(true);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DS_OK, DirectSoundCreate(nullptr, &ds, nullptr));
    PlayOnce(ds, true);
    const std::vector<std::int16_t> null = TakeNullCapture();
    ds->Release();
    SetAudioBackend(EAudioBackend::Auto);

    const std::vector<std::int16_t> expected = FromFirstSound(null, 4000);
    // 4000 stereo frames. Checking the length first keeps two equally short or empty recordings
    // from passing as equal.
    ASSERT_EQ(8000u, expected.size());
    // The two devices start the sound after different amounts of silence, so only the parts from
    // the first sound on can be compared.
    EXPECT_EQ(expected, FromFirstSound(disk, 4000));
}

// Half-second tones that show the mixer: full level, -6 dB, hard left, hard right, a 22,050 Hz
// mono tone and an 11,025 Hz 8-bit one.
void PlayDemo(IDirectSound* ds) {
    struct STone {
        DWORD rate;
        WORD channels;
        WORD bits;
        double hz;
        LONG volume;
        LONG pan;
    };
    const STone tones[] = {
        {44100, 2, 16, 440.0, 0, 0},      {44100, 2, 16, 440.0, -600, 0},
        {44100, 2, 16, 440.0, 0, -10000}, {44100, 2, 16, 440.0, 0, 10000},
        {22050, 1, 16, 660.0, 0, 0},      {11025, 1, 8, 330.0, -300, 0},
    };
    for (const STone& t : tones) {
        const WAVEFORMATEX f = Pcm(t.rate, t.channels, t.bits);
        // Half a second, rounded down: 11025 / 2 gives 5512 frames, which fill 22048 of the 22050
        // output frames stepped for that tone.
        const DWORD frames = t.rate / 2;
        IDirectSoundBuffer* b = MakeBuffer(ds, f, frames * f.nBlockAlign);
        void* p1 = nullptr;
        DWORD n1 = 0;
        // A lock of the whole buffer from offset 0 cannot wrap, so no second region is asked for.
        ASSERT_EQ(DS_OK, b->Lock(0, frames * f.nBlockAlign, &p1, &n1, nullptr, nullptr, 0));
        for (DWORD i = 0; i < frames; ++i) {
            // The peak of 0.4 comes to about 13107 in 16 bits; 8-bit samples are unsigned around
            // 128 and run from 77 to 179.
            const double v = 0.4 * std::sin(2.0 * 3.14159265358979 * t.hz * i / t.rate);
            for (WORD c = 0; c < t.channels; ++c) {
                if (t.bits == 16) {
                    static_cast<std::int16_t*>(p1)[i * t.channels + c] =
                        static_cast<std::int16_t>(std::lround(v * 32767));
                } else {
                    static_cast<BYTE*>(p1)[i * t.channels + c] =
                        static_cast<BYTE>(128 + std::lround(v * 127));
                }
            }
        }
        b->Unlock(p1, n1, nullptr, 0);
        b->SetVolume(t.volume);
        b->SetPan(t.pan);
        b->Play(0, 0, 0);
        // Each tone gets exactly its half second before its release, so the tones follow one
        // another and the total length is known.
        StepNullDevice(kOutputRate / 2);
        b->Release();
    }
}

// MIRABU_AUDIO_CAPTURE is read once per run: the capture runs in a child process of its own.
TEST(NullDeviceCapture, WritesWhatItMixedAsAWaveFile) {
    const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / "sound-demo";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "null-device-capture.wav";
    // A file left by an earlier run must not be able to satisfy the comparison.
    std::filesystem::remove(file);
    // This style starts the test program afresh for the child, so the child reads the variable set
    // below for itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("MIRABU_AUDIO_CAPTURE", file.c_str(), 1);
    EXPECT_EXIT(
        {
            SetAudioBackend(EAudioBackend::Null);
            SetNullDeviceSteppedByHand(true);
            IDirectSound* ds = nullptr;
            if (DirectSoundCreate(nullptr, &ds, nullptr) != DS_OK) {
                _exit(3);
            }
            PlayDemo(ds);
            ds->Release();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("MIRABU_AUDIO_CAPTURE");

    // The same plays here, kept in memory.
    SetAudioBackend(EAudioBackend::Null);
    SetNullDeviceSteppedByHand(true);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DS_OK, DirectSoundCreate(nullptr, &ds, nullptr));
    StartNullCapture();
    PlayDemo(ds);
    const std::vector<std::int16_t> mixed = TakeNullCapture();
    ds->Release();
    SetAudioBackend(EAudioBackend::Auto);
    ASSERT_EQ(6u * kOutputRate, mixed.size()); // six half seconds, two channels

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // Two bytes a sample after the header: the whole expected file is built in memory from the
    // second playing.
    std::vector<BYTE> expected(kWaveHeaderBytes + mixed.size() * 2);
    MakeWaveHeader(expected.data(), 2, 44100, static_cast<DWORD>(mixed.size() * 2));
    PutSamples(expected.data() + kWaveHeaderBytes, mixed.data(), mixed.size());
    // Must hold before the memcmp, which reads bytes.size() bytes from both arrays.
    ASSERT_EQ(expected.size(), bytes.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), bytes.data(), bytes.size()));
    // Checked against literals, so these bytes do not depend on MakeWaveHeader, which built the
    // expected header.
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8, "WAVEfmt ", 8));
}

} // namespace
