// Streaming and static buffers on the null device, stepped by hand. The source writes each
// sample's own index, so what the device mixed shows which samples played, and when.
#include "lib/dx/DsBaseBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sound/AudioSystem.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/NullSoundFixture.h"

using namespace mirabu::audio;

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kQuarter = kRate / 2; // frames in a quarter of a stream's two seconds

WAVEFORMATEX Stereo16(DWORD rate = kRate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = rate * 4;
    return f;
}

// Sample i of the source is left = low 16 bits of i, right = (i >> 16) + 1; silence is 0, 0.
class CIndexSource : public CDsBaseBuffer {
public:
    ~CIndexSource() override { Release(); }

    HRESULT ReadData(void* destination, DWORD, DWORD byteCount, bool loop) override {
        auto* out = static_cast<std::int16_t*>(destination);
        for (DWORD i = 0; i < byteCount / 4; ++i) {
            if (m_position >= m_total && loop) {
                m_position = 0;
            }
            if (m_position < m_total) {
                out[2 * i] = static_cast<std::int16_t>(m_position & 0xFFFF);
                out[2 * i + 1] = static_cast<std::int16_t>((m_position >> 16) + 1);
                ++m_position;
            } else {
                out[2 * i] = 0;
                out[2 * i + 1] = 0;
            }
        }
        ++reads;
        return S_OK;
    }
    HRESULT SeekSample(DWORD sample) override {
        m_position = sample;
        return S_OK;
    }
    HRESULT GetSamplePosition(DWORD* sample) override {
        *sample = m_position;
        return S_OK;
    }

    HRESULT CreateStream(DWORD total) {
        m_total = total;
        const WAVEFORMATEX f = Stereo16();
        return Create(&f, 0, total, nullptr, nullptr);
    }
    DWORD BufferBytes() const { return GetBufferBytes(); }

    int reads = 0;

private:
    DWORD m_total = 0;
    DWORD m_position = 0;
};

// Source index of each captured frame, -1 for silence.
std::vector<long> Indices(const std::vector<std::int16_t>& capture) {
    std::vector<long> out(capture.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int right = capture[2 * i + 1];
        out[i] = right == 0 ? -1
                            : ((static_cast<long>(right) - 1) << 16) |
                                  static_cast<std::uint16_t>(capture[2 * i]);
    }
    return out;
}

// Checks that the frames hold first, first + 1, ... for `count` frames, then silence.
void ExpectRun(const std::vector<long>& indices, size_t at, long first, size_t count) {
    ASSERT_LE(at + count, indices.size());
    for (size_t i = 0; i < count; ++i) {
        if (indices[at + i] != first + static_cast<long>(i)) {
            FAIL() << "frame " << at + i << " holds " << indices[at + i] << ", not "
                   << first + static_cast<long>(i);
        }
    }
    for (size_t i = at + count; i < indices.size(); ++i) {
        if (indices[i] != -1) {
            FAIL() << "frame " << i << " holds " << indices[i] << " after the end";
        }
    }
}

class DsBaseBufferTest : public testsupport::CNullSoundTest {
protected:
    void SetUp() override {
        CNullSoundTest::SetUp();
        StartNullCapture();
    }

    static void Step(DWORD frames) { ASSERT_TRUE(StepNullDevice(frames)); }
    // Steps until the device has mixed `frame` frames.
    static void StepTo(ULONGLONG frame) {
        const ULONGLONG now = GetNullDeviceFrames();
        ASSERT_LE(now, frame);
        Step(static_cast<DWORD>(frame - now));
    }
    // The end of the device period that holds frame f - 1: where an event passed with frame f
    // is set.
    static ULONGLONG PeriodEnd(ULONGLONG f) {
        return (f + kDevicePeriodFrames - 1) / kDevicePeriodFrames * kDevicePeriodFrames;
    }
    static std::vector<long> Captured() {
        std::vector<long> out = Indices(TakeNullCapture());
        StartNullCapture();
        return out;
    }
};

TEST_F(DsBaseBufferTest, AFiveSecondStreamPassesItsEndTwiceAndStopsOnTheThirdPass) {
    CIndexSource s;
    ASSERT_EQ(S_OK, s.CreateStream(5 * kRate));
    EXPECT_EQ(2 * kRate * 4, s.BufferBytes());
    ASSERT_EQ(S_OK, s.Play(false));
    // The end position lies 1 s into the buffer (one block before quarter 1's last byte):
    // passed at 1 s and 3 s, the end at 5 s.
    for (DWORD ms : {1100u, 3100u, 5000u}) {
        StepTo(ms * 441 / 10);
        EXPECT_TRUE(s.IsPlaying()) << ms;
    }
    // The refill thread has stopped the stream before the step that ends the period returns.
    StepTo(PeriodEnd(5 * kRate) - 1);
    EXPECT_TRUE(s.IsPlaying());
    Step(1);
    EXPECT_FALSE(s.IsPlaying());
    Step(kRate);
    ExpectRun(Captured(), 0, 0, 5 * kRate);
}

TEST_F(DsBaseBufferTest, AnEndOnAQuartersLastByteNotifiesOneBlockEarlier) {
    CIndexSource s;
    ASSERT_EQ(S_OK, s.CreateStream(kQuarter));
    // Started so that the block before the last ends a device period: its notification is set
    // there and the stream stops before its last sample. At the last byte itself, the period
    // would have been mixed to its end.
    const DWORD start = kDevicePeriodFrames - (kQuarter - 1) % kDevicePeriodFrames;
    Step(start);
    Captured();
    ASSERT_EQ(S_OK, s.Play(false));
    StepTo(start + kQuarter - 1);
    EXPECT_FALSE(s.IsPlaying());
    Step(kRate);
    ExpectRun(Captured(), 0, 0, kQuarter - 1);
}

TEST_F(DsBaseBufferTest, PlayingAgainAfterTheEndStartsAtZero) {
    CIndexSource s;
    ASSERT_EQ(S_OK, s.CreateStream(1000));
    ASSERT_EQ(S_OK, s.Play(false));
    Step(3000);
    EXPECT_FALSE(s.IsPlaying());
    Captured();
    ASSERT_EQ(S_OK, s.Play(false));
    EXPECT_TRUE(s.IsPlaying());
    Step(2000);
    EXPECT_FALSE(s.IsPlaying());
    ExpectRun(Captured(), 0, 0, 1000);
}

TEST_F(DsBaseBufferTest, AStreamStoppedHalfWayOrMovedEndsExactlyAtItsLastSample) {
    constexpr DWORD kTotal = 3 * kRate + 1234;
    {
        // Stopped in the third quarter, then played on.
        CIndexSource s;
        ASSERT_EQ(S_OK, s.CreateStream(kTotal));
        ASSERT_EQ(S_OK, s.Play(false));
        Step(57330);
        ASSERT_EQ(S_OK, s.Stop(true));
        DWORD sample = 0;
        ASSERT_EQ(S_OK, s.GetCurrentSample(&sample));
        EXPECT_EQ(2 * kQuarter, sample); // where the quarter now playing began
        Step(500);                       // silence while stopped
        ASSERT_EQ(S_OK, s.Play(false));
        StepTo(PeriodEnd(kTotal + 500) - 1);
        EXPECT_TRUE(s.IsPlaying());
        Step(1);
        EXPECT_FALSE(s.IsPlaying());
        Step(1000);
        const std::vector<long> got = Captured();
        ExpectRun(std::vector<long>(got.begin(), got.begin() + 57330), 0, 0, 57330);
        for (size_t i = 57330; i < 57830; ++i) {
            ASSERT_EQ(-1, got[i]);
        }
        ExpectRun(got, 57830, 57330, kTotal - 57330);
    }
    {
        // Moved while playing: quarter 0 holds the new position's data.
        CIndexSource s;
        ASSERT_EQ(S_OK, s.CreateStream(kTotal));
        ASSERT_EQ(S_OK, s.Play(false));
        Step(70000);
        ASSERT_EQ(S_OK, s.SetPosition(100000));
        DWORD sample = 0;
        ASSERT_EQ(S_OK, s.GetCurrentSample(&sample));
        EXPECT_EQ(100000u, sample);
        Captured();
        ASSERT_EQ(S_OK, s.Play(false));
        Step(kTotal - 100000 + kDevicePeriodFrames);
        EXPECT_FALSE(s.IsPlaying());
        ExpectRun(Captured(), 0, 100000, kTotal - 100000);
    }
}

TEST_F(DsBaseBufferTest, SetPositionPastTheEndMovesToTheEnd) {
    CIndexSource s;
    ASSERT_EQ(S_OK, s.CreateStream(1000));
    ASSERT_EQ(S_OK, s.SetPosition(5000));
    DWORD sample = 0;
    ASSERT_EQ(S_OK, s.GetCurrentSample(&sample));
    EXPECT_EQ(1000u, sample);
    ASSERT_EQ(S_OK, s.Play(false));
    Step(kDevicePeriodFrames); // nothing is left: it ends with the block under the cursor
    EXPECT_FALSE(s.IsPlaying());
    ExpectRun(Captured(), 0, 0, 0);
}

TEST_F(DsBaseBufferTest, ALoopingStreamGoesOnAndKeepsItsQuartersInStep) {
    CIndexSource s;
    ASSERT_EQ(S_OK, s.CreateStream(kRate + 100)); // shorter than the buffer
    ASSERT_EQ(S_OK, s.Play(true));
    Step(6 * kRate);
    EXPECT_TRUE(s.IsPlaying());
    ASSERT_EQ(S_OK, s.Stop(true));
    EXPECT_FALSE(s.IsPlaying());
    // Created without loop, the first two seconds end in silence; the refills loop after that.
    const std::vector<long> got = Captured();
    EXPECT_EQ(kRate + 99, got[kRate + 99]);
    EXPECT_EQ(-1, got[kRate + 100]);
    EXPECT_EQ(0, got[2 * kRate]);
    EXPECT_EQ(kRate + 99, got[3 * kRate + 99]);
    EXPECT_EQ(0, got[3 * kRate + 100]);
    // Four at creation, then one a quarter: the twelfth quarter's end waits for its period.
    EXPECT_EQ(4 + 11, s.reads);
}

// Static buffers: a constant left channel of 1000, so the output shows how many copies play.
class CToneSource : public CDsBaseBuffer {
public:
    ~CToneSource() override { Release(); }
    HRESULT ReadData(void* destination, DWORD, DWORD byteCount, bool) override {
        auto* out = static_cast<std::int16_t*>(destination);
        for (DWORD i = 0; i < byteCount / 2; ++i) {
            out[i] = i % 2 == 0 ? 1000 : 0;
        }
        return S_OK;
    }
};

TEST_F(DsBaseBufferTest, ThreeCopiesPlayedFourTimesSoundThreeTimes) {
    CToneSource s;
    const WAVEFORMATEX f = Stereo16();
    ASSERT_EQ(S_OK, s.Create(&f, 3, kRate, nullptr, nullptr)); // one second
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(S_OK, s.Play(false));
        Step(4410);
    }
    // The fourth Play took copy 0 again, which still played and just went on.
    StepTo(kRate); // copy 0 ends at 1 s, copies 1 and 2 at 1.1 s and 1.2 s
    EXPECT_TRUE(s.IsPlaying());
    StepTo(PeriodEnd(kRate + 2 * 4410) - 1);
    EXPECT_TRUE(s.IsPlaying());
    Step(1);
    EXPECT_FALSE(s.IsPlaying());
    StepTo(kRate + 3 * 4410);
    const std::vector<std::int16_t> out = TakeNullCapture();
    StartNullCapture();
    const auto left = [&](double seconds) { return out[2 * static_cast<size_t>(seconds * kRate)]; };
    EXPECT_EQ(1000, left(0.05));
    EXPECT_EQ(2000, left(0.15));
    EXPECT_EQ(3000, left(0.25));
    EXPECT_EQ(3000, left(0.35));
    EXPECT_EQ(3000, left(0.95));
    EXPECT_EQ(2000, left(1.05));
    EXPECT_EQ(1000, left(1.15));
    EXPECT_EQ(0, left(1.25));

    DWORD sample = 0;
    EXPECT_EQ(HR_DS_COPIES, s.GetCurrentSample(&sample));
    EXPECT_EQ(HR_DS_COPIES, s.SetPosition(0));
    EXPECT_EQ(static_cast<HRESULT>(0x80070307u), HR_DS_COPIES);
}

TEST_F(DsBaseBufferTest, StopOfAllCopiesClearsIsPlaying) {
    CToneSource s;
    const WAVEFORMATEX f = Stereo16();
    ASSERT_EQ(S_OK, s.Create(&f, 2, kRate, nullptr, nullptr));
    s.Play(true);
    s.Play(false);
    Step(100);
    EXPECT_TRUE(s.IsPlaying());
    ASSERT_EQ(S_OK, s.Stop(true));
    EXPECT_FALSE(s.IsPlaying());
    Step(100);
    const std::vector<std::int16_t> out = TakeNullCapture();
    StartNullCapture();
    EXPECT_EQ(2000, out[2 * 50]);
    EXPECT_EQ(0, out[2 * 150]);
}

HRESULT RecordBytes(const WAVEFORMATEX*, DWORD bytes, void* context) {
    *static_cast<DWORD*>(context) = bytes;
    return S_OK;
}

TEST_F(DsBaseBufferTest, CreationArgumentsSizesAndVolume) {
    CDsBaseBuffer b;
    testsupport::CCapturedLog log;
    WAVEFORMATEX mono = Stereo16();
    mono.nChannels = 1;
    mono.nBlockAlign = 2;
    EXPECT_EQ(E_INVALIDARG, b.Create(&mono, 1, 0, nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, b.Create(nullptr, 1, 10, nullptr, nullptr));
    EXPECT_TRUE(log.Contains(u"error"));

    // Without a buffer the volume is only kept.
    EXPECT_EQ(1, b.SetVolume(-500));
    EXPECT_EQ(1, b.SetPan(300));
    EXPECT_FALSE(b.IsPlaying());
    EXPECT_EQ(E_PENDING, b.Play(false));
    DWORD sample = 7;
    EXPECT_EQ(S_OK, b.GetCurrentSample(&sample));
    EXPECT_EQ(0u, sample);

    // One mono sample still makes a buffer of four bytes; the base source gives silence.
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, b.Create(&mono, 1, 1, &RecordBytes, &bytes));
    EXPECT_EQ(4u, bytes);
    EXPECT_EQ(1u, g_DsBufferList.GetCount());
    // Create set volume and pan back to 0: a play is at full level.
    EXPECT_EQ(S_OK, b.Play(false));
    Step(4);
    ExpectRun(Captured(), 0, 0, 0);
    EXPECT_EQ(S_OK, b.SetVolume(-10000));

    // A stream is told it has no static size.
    ASSERT_EQ(S_OK, b.Create(&mono, 0, 44100, &RecordBytes, &bytes));
    EXPECT_EQ(0u, bytes);

    // Sizes come from data files: a buffer over 256 MiB is refused, not wrapped around.
    log.Clear();
    EXPECT_EQ(E_OUTOFMEMORY, b.Create(&mono, 1, 0x80000002u, nullptr, nullptr));
    EXPECT_TRUE(log.Contains(u"error"));
    EXPECT_EQ(0u, g_DsBufferList.GetCount());

    b.Release();
    CDS2::Terminate();
    EXPECT_EQ(E_PENDING, b.Create(&mono, 1, 10, nullptr, nullptr));
}

TEST_F(DsBaseBufferTest, AFailedDuplicationLeavesTheMainBufferAlone) {
    testsupport::CCapturedLog log;
    InjectAudioFault(EAudioFault::Duplication, 1, DSERR_ALLOCATED);
    CToneSource s;
    const WAVEFORMATEX f = Stereo16();
    ASSERT_EQ(S_OK, s.Create(&f, 3, 1000, nullptr, nullptr));
    EXPECT_TRUE(log.Contains(u"index=1/3, original=0x"));
    DWORD sample = 1;
    EXPECT_EQ(S_OK, s.GetCurrentSample(&sample)); // no copies: a position again
    s.Play(false);
    s.Play(false); // the same buffer goes on
    Step(2000);
    EXPECT_FALSE(s.IsPlaying());
    const std::vector<std::int16_t> out = TakeNullCapture();
    StartNullCapture();
    EXPECT_EQ(1000, out[2 * 999]);
    EXPECT_EQ(0, out[2 * 1000]);
}

TEST_F(DsBaseBufferTest, AFailedRefillStopsTheStream) {
    testsupport::CCapturedLog log;
    CIndexSource s;
    ASSERT_EQ(S_OK, s.CreateStream(10 * kRate));
    InjectAudioFault(EAudioFault::Lock, 0, DSERR_BUFFERLOST);
    ASSERT_EQ(S_OK, s.Play(false));
    StepTo(PeriodEnd(kQuarter) - 1);
    EXPECT_TRUE(s.IsPlaying());
    Step(1); // the refill of quarter 0 fails
    EXPECT_FALSE(s.IsPlaying());
    EXPECT_TRUE(log.Contains(u"DSERR_BUFFERLOST"));
    Step(100);
    ExpectRun(Captured(), 0, 0, PeriodEnd(kQuarter));
}

TEST_F(DsBaseBufferTest, TheListRecordsBuffersWithoutOwningThem) {
    testsupport::CCapturedLog log;
    CDsBaseBufferList other;
    {
        CIndexSource a;
        CIndexSource b;
        ASSERT_EQ(S_OK, a.CreateStream(100));
        ASSERT_EQ(S_OK, b.CreateStream(100));
        EXPECT_EQ(2u, g_DsBufferList.GetCount());
        EXPECT_EQ(S_OK, g_DsBufferList.Add(&a)); // already there
        EXPECT_EQ(E_INVALIDARG, other.Add(&a));  // recorded elsewhere
        EXPECT_EQ(E_INVALIDARG, other.Add(nullptr));
        a.Release();
        EXPECT_EQ(1u, g_DsBufferList.GetCount());
        g_DsBufferList.ReleaseAll();
        EXPECT_EQ(0u, g_DsBufferList.GetCount());
        EXPECT_EQ(S_OK, b.Play(true)); // still alive
        log.Clear();
        EXPECT_TRUE(other.Remove(&b)); // not in it: logged, reported as removed
        EXPECT_TRUE(log.Contains(u"error"));
    }
    EXPECT_EQ(0u, g_DsBufferList.GetCount());
}

TEST(DS2, InitializeCreateAndTheirFaults) {
    SetAudioBackend(EAudioBackend::Null);
    SetNullDeviceSteppedByHand(true);
    testsupport::CCapturedLog log;
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
    InjectAudioFault(EAudioFault::DirectSoundCreate, 0, DSERR_NODRIVER);
    EXPECT_FALSE(CDS2::Initialize(window));
    EXPECT_TRUE(log.Contains(u"DSERR_NODRIVER"));
    EXPECT_FALSE(CDS2::Initialize(nullptr)); // the cooperative level fails
    ASSERT_TRUE(CDS2::Initialize(window));
    EXPECT_TRUE(CDS2::Initialize(window)); // once only

    IDirectSoundBuffer* primary = nullptr;
    InjectAudioFault(EAudioFault::PrimaryBuffer, 0, E_FAIL);
    EXPECT_FALSE(CDS2::CreateSoundBuffer(&primary, 0, nullptr, DSBCAPS_PRIMARYBUFFER));
    ASSERT_TRUE(CDS2::CreateSoundBuffer(&primary, 0, nullptr, DSBCAPS_PRIMARYBUFFER));
    EXPECT_TRUE(CDS2::SetPrimaryFormat(primary));
    EXPECT_FALSE(CDS2::SetPrimaryFormat(nullptr));
    primary->Release();

    // Secondary buffers always get global focus and software mixing; the rest is the caller's.
    const WAVEFORMATEX f = Stereo16();
    IDirectSoundBuffer* b = nullptr;
    ASSERT_TRUE(CDS2::CreateSoundBuffer(&b, 400, &f, DSBCAPS_CTRLVOLUME));
    EXPECT_EQ(DS_OK, b->SetVolume(-100));
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, b->SetPan(100));
    b->Release();

    CDS2::Terminate();
    EXPECT_FALSE(CDS2::CreateSoundBuffer(&b, 400, &f, 0));
    ClearAudioFaults();
    SetAudioBackend(EAudioBackend::Auto);
}

} // namespace
