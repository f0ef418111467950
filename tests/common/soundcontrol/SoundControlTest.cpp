// Sound start-up, the system sounds and the shared sound functions, on the null device stepped
// by hand, with sound files made by pavanepack.
#include "common/soundcontrol/SoundControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/AppFolders.h"
#include "common/Folders.h"
#include "common/savecontrol/SystemInf.h"
#include "platform/dialog/CommCtrl.h"
#include "platform/sound/AudioSystem.h"
#include "platform/window/WinUser.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/pavanepack/PavanePack.h"

using namespace mirabu::audio;

namespace {

// Everything the null device mixes in this program also goes to a WAV file in the build folder.
const std::string kCapturePath = std::string(MIRABU_BUILD_DIR) + "/soundcontrol-capture.wav";

// The global object sets these variables during static initialisation, before main and the first
// test. The capture path is defined above it in the same source, so it is already built.
struct SHeadless {
    SHeadless() {
        setenv("MIRABU_HEADLESS", "1", 1);
        setenv("MIRABU_AUDIO_CAPTURE", kCapturePath.c_str(), 1);
    }
} g_headless;

// The last `frames` stereo frames of the capture file.
std::vector<std::int16_t> CaptureFileTail(size_t frames) {
    std::ifstream in(kCapturePath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length of a plain PCM WAV header; the samples start right after it.
    constexpr size_t kHeader = 44;
    std::vector<std::int16_t> out;
    const size_t total = bytes.size() > kHeader ? (bytes.size() - kHeader) / 4 : 0;
    // The min keeps the subtraction from wrapping: 10000 frames with 8820 wanted start at 1180,
    // while 100 frames start at 0 and give a shorter result.
    for (size_t f = total - std::min(total, frames); f < total; ++f) {
        for (size_t c = 0; c < 2; ++c) {
            const size_t at = kHeader + 4 * f + 2 * c;
            // Samples are stored low byte first. The casts to BYTE stop a low byte of 0x80 or more
            // from being sign-extended over the high one.
            out.push_back(static_cast<std::int16_t>(static_cast<BYTE>(bytes[at]) |
                                                    static_cast<BYTE>(bytes[at + 1]) << 8));
        }
    }
    return out;
}

// A non-null handle value that was not obtained from any window; the tests pass it where start-up
// asks for one.
const HWND kWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Turns a one-line description into the bytes of a sound file. A bad description is reported as a
// test failure, and the bytes built so far are still returned.
std::vector<BYTE> Stream(const std::string& text) {
    pavanepack::SStreamSpec spec;
    std::string error;
    EXPECT_TRUE(pavanepack::ParseStreamText(text, &spec, &error)) << error;
    std::vector<BYTE> out;
    EXPECT_TRUE(pavanepack::BuildStream(spec, &out, &error)) << error;
    return out;
}

// The largest magnitude of the captured frames [from, to).
int Peak(const std::vector<std::int16_t>& capture, size_t from, size_t to) {
    // The capture interleaves two samples per frame, hence the factor 2. Frames past the end are
    // left out, so a range beyond the capture gives 0. Widening to int lets -32768 have a
    // magnitude.
    int peak = 0;
    for (size_t i = 2 * from; i < 2 * to && i < capture.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(capture[i])));
    }
    return peak;
}

// With the null device stepped by hand, sound advances by exactly the frames a test asks for, so
// positions in the capture can be compared with fixed numbers.
class SoundControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAudioBackend(EAudioBackend::Null);
        SetNullDeviceSteppedByHand(true);
        SetNullDeviceCount(1);
        ClearAudioFaults();
        const std::u16string folder = m_folder.Wide("");
        std::copy(folder.begin(), folder.end(), g_DataFolder);
        g_DataFolder[folder.size()] = u'\0';
        // Tests switch these off, by having no device or by a failing play, so each test has to
        // turn them on again.
        g_SoundEnabled = true;
        g_SystemInf.SetSystemSeEnabled(true);
        g_SystemInf.SetVolume(3, 255);
    }
    void TearDown() override {
        // The system sounds are released before the sound system their players belong to is shut
        // down.
        ReleaseStaticSe();
        ShutdownSoundSystem();
        ClearAudioFaults();
        SetAudioBackend(EAudioBackend::Auto);
    }

    // silent.bin and se0000.bin with 50 tones of 100 ms, each of its own pitch.
    void WriteSoundData() {
        WriteFile(m_folder.Native("silent.bin"), Stream("silence 500"));
        std::vector<std::vector<BYTE>> streams;
        for (int id = 0; id < 50; ++id) {
            // Pitch rises by 40 per id, from 300 for id 0 to 2260 for id 49.
            streams.push_back(Stream("tone " + std::to_string(300 + 40 * id) + " 8000 100"));
        }
        WriteFile(m_folder.Native("se0000.bin"), pavanepack::BuildBank(streams));
    }

    testsupport::CTempFolder m_folder;
};

TEST(SoundUtilityTest, VolumeToDecibel) {
    // The middle values follow 4000 * log10(volume / 255), cut towards zero: 128 gives -1197.3 and
    // so -1197, and 254 gives -6.8 and so -6. Zero and below give the floor of -10000, and values
    // above 255 count as 255.
    const std::pair<INT32, INT32> cases[] = {{0, -10000},  {-5, -10000}, {1, -9626}, {64, -2401},
                                             {128, -1197}, {254, -6},    {255, 0},   {300, 0}};
    for (const auto& [volume, decibel] : cases) {
        EXPECT_EQ(decibel, VolumeToDecibel(volume)) << volume;
    }
}

TEST(SoundUtilityTest, VoiceIds) {
    // An id is character * 100000 + number, here 300012. Changing the character leaves the lower
    // five digits alone, which 99999, the largest number, checks at the edge.
    const DWORD voice = 3 * 100000 + 12;
    EXPECT_EQ(3u, GetVoiceCharacter(voice));
    EXPECT_EQ(12u, GetVoiceNumber(voice));
    EXPECT_EQ(7u * 100000 + 12, SetVoiceCharacter(voice, 7));
    EXPECT_EQ(99999u, GetVoiceNumber(SetVoiceCharacter(99999, 42)));
}

struct STrackbarMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const STrackbarMessage&) const = default;
};
std::vector<STrackbarMessage> g_TrackbarMessages;

LRESULT CALLBACK TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Trackbar messages lie at WM_USER and above and are recorded. The rest, including those sent
    // during creation, need the default handling, or the window could not be created.
    if (message >= WM_USER) {
        g_TrackbarMessages.push_back({message, wParam, lParam});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(SoundUtilityTest, VolumeSlidersRunFrom0To255) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TrackbarProc;
    wc.lpszClassName = u"Quon|TrackbarTest";
    ASSERT_NE(0, RegisterClassExW(&wc));
    const HWND trackbar = CreateWindowExW(0, u"Quon|TrackbarTest", u"", 0, 0, 0, 100, 20, nullptr,
                                          nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, trackbar);
    // Emptied after the window exists, so the list holds just what the set-up function sends.
    // Order counts in the comparison; a page of 51 is a fifth of the range.
    g_TrackbarMessages.clear();
    SetupVolumeTrackbar(trackbar);
    EXPECT_EQ((std::vector<STrackbarMessage>{{TBM_SETRANGEMIN, FALSE, 0},
                                             {TBM_SETRANGEMAX, FALSE, 255},
                                             {TBM_SETPAGESIZE, 0, 51},
                                             {TBM_SETTICFREQ, 43, 0}}),
              g_TrackbarMessages);
    DestroyWindow(trackbar);
}

TEST_F(SoundControlTest, WithoutADeviceTheGameIsToldOnceAndRunsSilent) {
    SetNullDeviceCount(0);
    // The sound files are there, so the silence can only come from the missing device.
    WriteSoundData();
    testsupport::CCapturedLog log;
    // A missing device is not a start-up failure: the call succeeds and sound is switched off
    // instead.
    EXPECT_TRUE(InitSoundSystem(kWindow));
    EXPECT_FALSE(g_SoundEnabled);
    EXPECT_TRUE(
        log.Contains(u"下記の理由により音の再生を行いません。\nＷＡＶＥデバイスがありません。"));
    EXPECT_TRUE(LoadStaticSe());
    EXPECT_EQ(nullptr, GetStaticSePlayer(0));
    // With sound off a valid id still reports success, so callers need no special case. An id out
    // of range is refused all the same, as the last check shows.
    EXPECT_TRUE(PlayStaticSe(0));
    EXPECT_TRUE(PlayStaticSeBuffer(49, STATIC_SE_STOP_OTHERS));
    StopStaticSe(STATIC_SE_ALL);
    EXPECT_FALSE(PlayStaticSe(50));
}

TEST_F(SoundControlTest, StartUpLoopsTheSilentSoundAndLoadsTheSystemSounds) {
    WriteSoundData();
    testsupport::CCapturedLog log;
    ASSERT_TRUE(InitSoundSystem(kWindow));
    EXPECT_TRUE(g_SoundEnabled);
    EXPECT_TRUE(g_SilentPlayer.IsPlaying());
    EXPECT_TRUE(log.Contains(u"サウンドの再生が可能です。"));
    ASSERT_TRUE(LoadStaticSe());
    for (DWORD id = 0; id < STATIC_SE_COUNT; ++id) {
        ASSERT_NE(nullptr, GetStaticSePlayer(id));
    }

    // System sound 0 is heard; 50 is refused.
    StartNullCapture();
    EXPECT_TRUE(PlayStaticSe(0));
    // A 100 ms tone takes 4410 frames at 44100 per second, so 8820 frames cover it entirely. The
    // peak is taken from 441 to 3969, clear of its start and end.
    ASSERT_TRUE(StepNullDevice(8820));
    EXPECT_GT(Peak(TakeNullCapture(), 441, 3969), 4000);
    EXPECT_GT(Peak(CaptureFileTail(8820), 441, 3969), 4000); // and in the WAV file
    EXPECT_FALSE(PlayStaticSe(50));

    // Four quick plays: three copies; the fourth finds the first still playing and lets it go on.
    StartNullCapture();
    // The presses are 441 frames apart, so the copies start at 0, 441 and 882 and the third ends
    // at 5292. A fourth copy would start at 1323 and sound until 5733, which is why 5400 to 5700
    // must be quiet.
    for (int press = 0; press < 4; ++press) {
        EXPECT_TRUE(PlayStaticSe(1));
        ASSERT_TRUE(StepNullDevice(441));
    }
    ASSERT_TRUE(StepNullDevice(8820));
    const std::vector<std::int16_t> capture = TakeNullCapture();
    EXPECT_GT(Peak(capture, 4500, 5200), 4000); // the third copy still sounds
    EXPECT_LT(Peak(capture, 5400, 5700), 100);  // the fourth press gave nothing

    // The device is not stepped between these plays and the stop, so the sounds cannot have ended
    // by themselves.
    for (DWORD id = 0; id < 3; ++id) {
        EXPECT_TRUE(PlayStaticSe(id));
    }
    StopStaticSe(STATIC_SE_ALL);
    for (DWORD id = 0; id < 3; ++id) {
        EXPECT_FALSE(GetStaticSePlayer(id)->IsPlaying()) << id;
    }
}

TEST_F(SoundControlTest, AFailingPlaySwitchesSystemSoundsOff) {
    WriteSoundData();
    ASSERT_TRUE(InitSoundSystem(kWindow));
    ASSERT_TRUE(LoadStaticSe());
    // Closing the player behind the sound system's back makes the next play of this id fail.
    GetStaticSePlayer(5)->Close();
    testsupport::CCapturedLog log;
    EXPECT_FALSE(PlayStaticSe(5));
    // One failure turns the user's setting off for all system sounds, not just for id 5.
    EXPECT_FALSE(g_SystemInf.IsSystemSeEnabled());
    EXPECT_TRUE(log.Contains(u"\"Static SE (system)\" (5) "
                             u"を再生することができません。\n「システム音」をミュートにします。"));
    // Switched off, system sounds are skipped without a word.
    EXPECT_TRUE(PlayStaticSe(5));
}

TEST_F(SoundControlTest, AMissingStreamLeavesItsIdSilent) {
    // The bank holds ids 0 and 1, so 2 is the first id without a stream.
    WriteFile(m_folder.Native("se0000.bin"),
              pavanepack::BuildBank({Stream("tone 440 8000 100"), Stream("tone 880 8000 100")}));
    testsupport::CCapturedLog log;
    ASSERT_TRUE(InitSoundSystem(kWindow));
    EXPECT_TRUE(log.Contains(u"無音を開くことが出来ません。\n")); // no silent.bin: sound stays on
    EXPECT_TRUE(g_SoundEnabled);
    // Loading as a whole succeeds despite the gaps; a missing id is logged and the ones present
    // can still be played.
    ASSERT_TRUE(LoadStaticSe());
    EXPECT_TRUE(log.Contains(u"load failed : static se 2"));
    EXPECT_TRUE(PlayStaticSe(1));
}

} // namespace
