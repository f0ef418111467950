// What the mixer makes of buffers: levels, pans, resampling, notifications and duplicates, read
// from what the null device mixed.
#include <cmath>
#include <functional>
#include <string>

#include "tests/platform/sound/SoundTestSupport.h"

using namespace soundtest;

namespace {

// One row of the table: a test name and a body. The body calls run(n) to advance the device by n
// output frames and gets those frames back as interleaved left and right samples.
struct SMixCase {
    const char* name;
    // Sets buffers up on the device, steps it and checks what came out.
    std::function<void(NullDeviceTest& t, IDirectSound* ds,
                       const std::function<std::vector<std::int16_t>(DWORD)>& run)>
        body;
};

// Left and right of output frame i.
std::pair<int, int> At(const std::vector<std::int16_t>& out, size_t i) {
    // The index is not checked: the output must hold at least i + 1 frames.
    return {out[2 * i], out[2 * i + 1]};
}

// A looping buffer of one constant stereo value, played for 100 frames at a volume and a pan:
// every output frame must be (left, right).
void ExpectLevels(IDirectSound* ds, const std::function<std::vector<std::int16_t>(DWORD)>& run,
                  WORD channels, WORD bits, LONG volume, LONG pan, int left, int right) {
    // The buffer has the output's own rate, so no resampling touches the values. Its 64 frames are
    // fewer than the 100 played, so the level must also hold across the loop point.
    const WAVEFORMATEX f = Pcm(44100, channels, bits);
    IDirectSoundBuffer* b = MakeBuffer(ds, f, 64 * f.nBlockAlign);
    // A failed ASSERT leaves only this helper; the test body that called it goes on.
    ASSERT_NE(nullptr, b);
    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(DS_OK, b->Lock(0, 64 * f.nBlockAlign, &p1, &n1, nullptr, nullptr, 0));
    auto* bytes = static_cast<BYTE*>(p1);
    // The index moves inside the loop, by one byte for 8-bit samples and by two for 16-bit ones.
    for (DWORD i = 0; i < n1;) {
        if (bits == 8) {
            bytes[i++] = 0xC0; // +64 of 128: 16384 once widened
        } else {
            bytes[i++] = 0x80; // 16000 = 0x3E80
            bytes[i++] = 0x3E;
        }
    }
    ASSERT_EQ(DS_OK, b->Unlock(p1, n1, nullptr, 0));
    ASSERT_EQ(DS_OK, b->SetVolume(volume));
    ASSERT_EQ(DS_OK, b->SetPan(pan));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    const std::vector<std::int16_t> out = run(100);
    ASSERT_EQ(200u, out.size());
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(std::make_pair(left, right), At(out, i)) << "frame " << i;
    }
    b->Release();
}

const SMixCase kCases[] = {
    {"FullVolumeIsExact",
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         // At gain 1 the samples must come through unchanged, with no rounding loss.
         ExpectLevels(ds, run, 2, 16, 0, 0, 16000, 16000);
     }},
    {"Minus600HalvesTheAmplitude", // 10^(-0.3) = 0.5012: Q16 gain 32846
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         // The product is shifted down and its fraction dropped: 8019 on both sides.
         ExpectLevels(ds, run, 2, 16, -600, 0, (16000 * 32846) >> 16, (16000 * 32846) >> 16);
     }},
    {"Minus10000IsSilent", [](NullDeviceTest&, IDirectSound* ds,
                              const auto& run) { ExpectLevels(ds, run, 2, 16, -10000, 0, 0, 0); }},
    {"PanRightAttenuatesTheLeft", // 30 dB: 10^(-1.5) = 0.03162, Q16 2072
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         // A pan to the right leaves the right side at full level and lowers only the left, here
         // to 505.
         ExpectLevels(ds, run, 2, 16, 0, 3000, (16000 * 2072) >> 16, 16000);
     }},
    {"FullLeftSilencesTheRight",
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         ExpectLevels(ds, run, 2, 16, 0, -10000, 16000, 0);
     }},
    {"VolumeAndPanAddUp", // -600 and the pan's -600 on the left: 10^(-0.6), Q16 16462
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         // The left gets -1200 in all and comes to 4019; the right gets the volume alone and comes
         // to 8019.
         ExpectLevels(ds, run, 2, 16, -600, 600, (16000 * 16462) >> 16, (16000 * 32846) >> 16);
     }},
    {"EightBitMonoGoesToBothSides",
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         ExpectLevels(ds, run, 1, 8, 0, 0, 16384, 16384);
     }},
    {"SumsAreClamped",
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         const WAVEFORMATEX f = Pcm(44100, 2, 16);
         IDirectSoundBuffer* a = MakeBuffer(ds, f, 400);
         IDirectSoundBuffer* b = MakeBuffer(ds, f, 400);
         Fill16(a, 100, 2, [](DWORD) { return std::make_pair<std::int16_t>(30000, -30000); });
         Fill16(b, 100, 2, [](DWORD) { return std::make_pair<std::int16_t>(30000, -30000); });
         a->Play(0, 0, DSBPLAY_LOOPING);
         b->Play(0, 0, DSBPLAY_LOOPING);
         const std::vector<std::int16_t> out = run(10);
         // The sums are 60000 and -60000. Kept in 16 bits without a clamp, 60000 would wrap to
         // -5536 and turn the peak around.
         EXPECT_EQ(std::make_pair(32767, -32768), At(out, 0));
         a->Release();
         b->Release();
     }},
    {"A22050HzMonoToneKeepsItsPitch",
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         // 441 Hz: 50 source samples a period, 100 output frames.
         const WAVEFORMATEX f = Pcm(22050, 1, 16);
         // One second holds 441 whole cycles, so the loop joins without a jump that could add a
         // crossing.
         IDirectSoundBuffer* b = MakeBuffer(ds, f, 22050 * 2);
         Fill16(b, 22050, 1, [](DWORD i) {
             const auto v = static_cast<std::int16_t>(
                 std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 22050.0)));
             return std::make_pair(v, v);
         });
         b->Play(0, 0, DSBPLAY_LOOPING);
         const std::vector<std::int16_t> out = run(44100);
         int rising = 0;
         for (size_t i = 1; i < 44100; ++i) {
             // Counts upward zero crossings, one for each cycle. The tone starts at zero on frame
             // 0, before the first pair compared, hence the tolerance of one.
             if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) {
                 ++rising;
             }
         }
         EXPECT_NEAR(441, rising, 1);
         // Halfway between two source samples lies their mean.
         void* p1 = nullptr;
         DWORD n1 = 0;
         b->Lock(0, 8, &p1, &n1, nullptr, nullptr, 0);
         const auto* src = static_cast<const std::int16_t*>(p1);
         // Output frame n lies at source position n / 2: frame 2 is source sample 1, and frame 3
         // lies between samples 1 and 2. The shift rounds the half difference down, as the mixer
         // must.
         EXPECT_EQ(src[1], out[2 * 2]);
         EXPECT_EQ(src[1] + ((src[2] - src[1]) >> 1), out[2 * 3]);
         b->Unlock(p1, n1, nullptr, 0);
         b->Release();
     }},
    {"NotificationsOfOneStepComeInCursorOrder",
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         // 1000 frames of 16-bit stereo, looping; positions given out of order.
         const WAVEFORMATEX f = Pcm(44100, 2, 16);
         IDirectSoundBuffer* b = MakeBuffer(ds, f, 4000);
         CEventRecorder rec(3);
         IDirectSoundNotify* notify = nullptr;
         ASSERT_EQ(S_OK,
                   b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)));
         // Each offset is the last byte of a frame: 2999 belongs to frame 749, 399 to frame 99 and
         // 1203 to frame 300.
         const DSBPOSITIONNOTIFY positions[] = {
             {2999, rec.Event(0)}, {399, rec.Event(1)}, {1203, rec.Event(2)}};
         ASSERT_EQ(DS_OK, notify->SetNotificationPositions(3, positions));
         notify->Release();
         // Starting at frame 200 puts offset 399 behind the cursor, so it is reached only after
         // the loop.
         ASSERT_EQ(DS_OK, b->SetCurrentPosition(800)); // frame 200
         ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
         // Frames 200..999, then 0..223 again. Byte 1203 (frame 300) is passed after 101
         // frames, 2999 after 550 and 399 after 900; each is set at the end of its period.
         run(1024);
         // The first period ends at 512 and holds only byte 1203. The other two share the second
         // period, where 2999 comes before 399: the order is that of the cursor's path, not of the
         // offsets.
         const std::vector<CEventRecorder::SHit> expected = {{2, 512}, {0, 1024}, {1, 1024}};
         EXPECT_EQ(expected, rec.Hits());
         b->Release();
     }},
    {"OffsetStopOnStopAndAtTheEnd",
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         const WAVEFORMATEX f = Pcm(44100, 2, 16);
         IDirectSoundBuffer* b = MakeBuffer(ds, f, 400); // 100 frames
         CEventRecorder rec(2);
         IDirectSoundNotify* notify = nullptr;
         b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
         const DSBPOSITIONNOTIFY positions[] = {{DSBPN_OFFSETSTOP, rec.Event(0)},
                                                {399, rec.Event(1)}};
         ASSERT_EQ(DS_OK, notify->SetNotificationPositions(2, positions));
         notify->Release();
         b->Play(0, 0, 0);
         run(30);
         // An explicit stop sets the stop event at once, at frame 30, without waiting for the
         // period to end.
         b->Stop(); // stops at frame 30
         DWORD play = 0;
         b->GetCurrentPosition(&play, nullptr);
         EXPECT_EQ(120u, play);
         EXPECT_EQ(b->Stop(), DS_OK); // already stopped: nothing more
         // Play goes on from frame 30, since Stop keeps the cursor.
         b->Play(0, 0, 0);
         // 70 frames to the end, where it stops and goes back to its start; the events come at
         // the end of that period.
         run(481);
         // 30 + 481 = 511, one frame short of the period's end: the buffer has run out, but only
         // the first stop has been reported.
         EXPECT_EQ(1u, rec.Hits().size());
         run(1);
         // Within the last period the position on the final byte is reported before the stop that
         // follows it.
         const std::vector<CEventRecorder::SHit> expected = {{0, 30}, {1, 512}, {0, 512}};
         EXPECT_EQ(expected, rec.Hits());
         // Starts at a non-zero value, so that the zero checked below must have been written by
         // the call.
         DWORD status = 1;
         b->GetStatus(&status);
         EXPECT_EQ(0u, status);
         b->GetCurrentPosition(&play, nullptr);
         EXPECT_EQ(0u, play);
         b->Release();
     }},
    {"AWriteThroughOneBufferIsHeardThroughItsDuplicate",
     [](NullDeviceTest&, IDirectSound* ds, const auto& run) {
         const WAVEFORMATEX f = Pcm(44100, 2, 16);
         IDirectSoundBuffer* original = MakeBuffer(ds, f, 400);
         IDirectSoundBuffer* copy = nullptr;
         ASSERT_EQ(DS_OK, ds->DuplicateSoundBuffer(original, &copy));
         // The left sample is the frame number plus one, so each output value tells which source
         // frame was played.
         Fill16(original, 100, 2, [](DWORD i) {
             return std::make_pair(static_cast<std::int16_t>(i + 1), static_cast<std::int16_t>(-1));
         });
         ASSERT_EQ(DS_OK, copy->SetVolume(-10000)); // its own volume...
         ASSERT_EQ(DS_OK, copy->SetVolume(0));
         // Byte 40 is frame 10, whose left sample is 11; five frames on, the last one heard is 15.
         ASSERT_EQ(DS_OK, copy->SetCurrentPosition(40)); // ...and its own cursor
         copy->Play(0, 0, 0);
         const std::vector<std::int16_t> out = run(5);
         EXPECT_EQ(std::make_pair(11, -1), At(out, 0));
         EXPECT_EQ(std::make_pair(15, -1), At(out, 4));
         DWORD status = 0;
         original->GetStatus(&status);
         // Playing the copy leaves the original stopped, with its cursor at 0.
         EXPECT_EQ(0u, status);
         DWORD play = 1;
         original->GetCurrentPosition(&play, nullptr);
         EXPECT_EQ(0u, play);
         original->Release(); // the copy keeps the samples
         // Playback continues with source frame 15, so releasing the original neither frees the
         // shared samples nor moves the copy's cursor.
         EXPECT_EQ(std::make_pair(16, -1), At(run(1), 0));
         copy->Release();
     }},
};

// Joins the null device fixture with the table, so each row runs as a test of its own on the
// fixture's device.
class MixerCases : public NullDeviceTest, public ::testing::WithParamInterface<SMixCase> {};

TEST_P(MixerCases, Mix) {
    // The lambda borrows the fixture through this, so a body may use run only while the test is
    // running.
    GetParam().body(*this, m_ds, [this](DWORD frames) { return Run(frames); });
}

INSTANTIATE_TEST_SUITE_P(Table, MixerCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SMixCase>& info) {
                             // The row's name becomes part of the test's name, so it has to be
                             // unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

} // namespace
