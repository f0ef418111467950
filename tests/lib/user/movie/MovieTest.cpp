// Movies made by moviegen, played on a virtual clock by the platform's movie object and drawn
// with DrawMovieFrame on the software device: each frame shows its own pattern, the tone is
// heard through the game's sound device (the null device, following the same clock) at the
// movie's volume, a lost device does not stop the movie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/directgraphics/DrawSprite.h"
#include "lib/dx/DS2.h"
#include "lib/user/DShowRender.h"
#include "lib/user/MovieRender.h"
#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/sound/AudioSystem.h"
#include "platform/window/WindowSystem.h"
#include "tests/platform/d3d/D3DTestUtil.h"
#include "tools/moviegen/MovieGen.h"

namespace {

using mirabu::test::DeviceFixture;

constexpr WCHAR kMoviePath[] = u"/movies/mv0001.bin";
constexpr int kRate = 30;
constexpr int kFrames = 64;

constexpr DWORD kMovieMs = kFrames * 1000 / kRate;
constexpr int kToneHz = 440;

// Device frames of a time since the sound device opened (when each test's movie starts).
size_t FramesAt(DWORD ms) {
    return static_cast<size_t>(ms) * mirabu::audio::kOutputRate / 1000;
}

// The left channel of captured frames [from, to): the loudest sample, the frequency by zero
// crossings, and the first and last frames that are not silent (none: first = to).
struct STone {
    int peak = 0;
    double hz = 0;
    size_t first = 0;
    size_t last = 0;
};
STone Measure(const std::vector<std::int16_t>& capture, size_t from, size_t to) {
    to = std::min(to, capture.size() / 2);
    STone t;
    t.first = to;
    size_t crossings = 0;
    for (size_t i = from; i < to; ++i) {
        const int s = capture[i * 2];
        t.peak = std::max(t.peak, std::abs(s));
        if (s != 0 || capture[i * 2 + 1] != 0) {
            t.first = std::min(t.first, i);
            t.last = i;
        }
        if (i > from) {
            crossings += (capture[i * 2 - 2] < 0) != (s < 0);
        }
    }
    if (to > from) {
        t.hz = crossings / 2.0 / (static_cast<double>(to - from) / mirabu::audio::kOutputRate);
    }
    return t;
}

IDirect3DDevice9* g_Device = nullptr;

class MovieTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        moviegen::SMovieSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.rate = kRate;
        spec.frames = kFrames;
        std::string bytes;
        std::string error;
        ASSERT_TRUE(moviegen::MakeMovie(spec, &bytes, &error)) << error;
        mirabu::MemoryFiles::Put(kMoviePath, bytes);
        ASSERT_EQ(LoadDsmvDll(nullptr), S_OK);
    }
    static void TearDownTestSuite() { mirabu::MemoryFiles::Clear(); }

    void SetUp() override {
        g_Device = m_fixture.dev.get();
        SetMovieDrawTarget([] { return g_Device; }, DrawSpriteQuad);
        // The game's sound device, mixing as the test's clock moves.
        using namespace mirabu::audio;
        SetAudioBackend(EAudioBackend::Null);
        SetNullDeviceSteppedByHand(false);
        SetNullDeviceCount(1);
        ASSERT_TRUE(CDS2::Initialize(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        StartNullCapture();
        ASSERT_EQ(DsmvCreateMovie(&m_movie), S_OK);
    }
    void TearDown() override {
        if (m_movie != nullptr) {
            m_movie->Release();
        }
        mirabu::audio::TakeNullCapture();
        CDS2::Terminate();
        mirabu::audio::SetAudioBackend(mirabu::audio::EAudioBackend::Auto);
        SetMovieDrawTarget(nullptr, nullptr);
    }

    void OpenAndPlay(D3DFORMAT format = D3DFMT_A8R8G8B8) {
        ASSERT_EQ(m_movie->Open(m_fixture.dev.get(), format, kMoviePath, 1), S_OK);
        ASSERT_EQ(m_movie->Play(), S_OK);
        m_played = 0;
    }
    // The clock to `ms` after Play, then one frame of the movie drawn.
    std::vector<std::uint32_t> FrameAt(DWORD ms) {
        RunTo(ms);
        IDirect3DDevice9* dev = m_fixture.dev.get();
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(DrawMovieFrame(m_movie, 0, 0), S_OK);
        dev->EndScene();
        return m_fixture.BackBufferPixels();
    }
    // The clock to `ms` after Play in steps of a game frame, the movie updated at each.
    void RunTo(DWORD ms, IDsMovie* movie = nullptr) {
        while (m_played < ms) {
            const DWORD step = std::min<DWORD>(16, ms - m_played);
            m_clock.Advance(step);
            m_played += step;
            EXPECT_EQ((movie != nullptr ? movie : m_movie)->Update(), S_OK);
        }
    }
    static DWORD TimeOf(int frame) { return static_cast<DWORD>(frame * 1000 / kRate + 10); }

    // Every column and the grey band of frame n, within the tolerance of each channel.
    static void ExpectPattern(const std::vector<std::uint32_t>& px, int n, int tolerance) {
        SCOPED_TRACE(n);
        auto near = [&](int x, int y) {
            const std::uint32_t want = moviegen::PatternColor(n, x, y, 320, 240);
            const std::uint32_t got = px[static_cast<size_t>(y) * 800 + x];
            for (int shift : {0, 8, 16}) {
                const int d = static_cast<int>((want >> shift) & 0xFF) -
                              static_cast<int>((got >> shift) & 0xFF);
                EXPECT_LE(std::abs(d), tolerance) << "at " << x << "," << y;
            }
        };
        for (int c = 0; c < 8; ++c) {
            int x = 0, y = 0;
            moviegen::PatternColumnCentre(c, 320, 240, &x, &y);
            near(x, y);
        }
        int x = 0, y = 0;
        moviegen::PatternBandCentre(320, 240, &x, &y);
        near(x, y);
        EXPECT_EQ(px[static_cast<size_t>(300) * 800 + 400] & 0xFFFFFF, 0u); // outside: black
    }

    mirabu::VirtualClock m_clock{100000};
    mirabu::ScopedClock m_scoped{m_clock};
    DeviceFixture m_fixture;
    IDsMovie* m_movie = nullptr;
    DWORD m_played = 0;
};

TEST_F(MovieTest, EveryFrameShowsItsPatternAndTheMovieEndsAfterTheLast) {
    OpenAndPlay();
    SDsMovieFrameInfo info{};
    ASSERT_EQ(m_movie->GetFrameInfo(&info), S_OK);
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.height, 240u);
    EXPECT_EQ(info.textureEdge, 512u);
    const std::filesystem::path pngs = std::filesystem::path(MIRABU_BUILD_DIR) / "movie-frames";
    std::filesystem::create_directories(pngs);
    for (int n = 0; n < kFrames; ++n) {
        const auto px = FrameAt(TimeOf(n));
        ExpectPattern(px, n, 24);
        EXPECT_FALSE(m_movie->IsEnded());
        if (n % 21 == 0) {
            const std::string name = "frame-" + std::to_string(n) + ".png";
            EXPECT_TRUE(mirabu::WritePng((pngs / name).string(), px.data(), 800, 600, 800 * 4));
        }
    }
    FrameAt(kFrames * 1000 / kRate + 5);
    EXPECT_TRUE(m_movie->IsEnded());
}

TEST_F(MovieTest, TheToneIsHeardWhilePlayingAndStopsWithTheMovie) {
    OpenAndPlay();
    while (!m_movie->IsEnded()) {
        ASSERT_LT(m_played, kMovieMs + 1000);
        RunTo(m_played + 16);
    }
    // As the movie task ends it.
    m_movie->Stop();
    const DWORD stopped = m_played;
    RunTo(stopped + 1000);
    const std::vector<std::int16_t> capture = mirabu::audio::TakeNullCapture();
    ASSERT_GE(capture.size() / 2, FramesAt(stopped + 1000));

    const STone tone = Measure(capture, 0, FramesAt(kMovieMs - 50));
    EXPECT_GT(tone.peak, 12000);
    EXPECT_NEAR(tone.hz, kToneHz, kToneHz * 0.03);
    // It starts with the picture and lasts as long as the movie.
    EXPECT_LT(tone.first, FramesAt(30));
    const STone all = Measure(capture, 0, capture.size() / 2);
    EXPECT_NEAR(static_cast<double>(all.last), static_cast<double>(FramesAt(kMovieMs)),
                static_cast<double>(FramesAt(60)));
    EXPECT_LE(all.last, FramesAt(stopped) + mirabu::audio::kDevicePeriodFrames);
}

TEST_F(MovieTest, TheMoviesVolumeIsTheStreamsAndHeardAtOnce) {
    // Each volume from the start of a movie of its own, one second each.
    const struct {
        LONG volume;
        double ratio; // of the full volume's peak
    } kCases[] = {{0, 1.0}, {-600, 0.501}, {-2000, 0.1}, {-10000, 0.0}};
    int full = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.volume);
        IDsMovie* movie = nullptr;
        ASSERT_EQ(DsmvCreateMovie(&movie), S_OK);
        ASSERT_EQ(movie->Open(m_fixture.dev.get(), D3DFMT_A8R8G8B8, kMoviePath, 1), S_OK);
        ASSERT_EQ(movie->SetVolume(c.volume), S_OK);
        mirabu::audio::StartNullCapture();
        movie->Play();
        m_played = 0;
        RunTo(1000, movie);
        movie->Release();
        const STone tone = Measure(mirabu::audio::TakeNullCapture(), 0, FramesAt(1000));
        if (c.volume == 0) {
            full = tone.peak;
            ASSERT_GT(full, 12000);
        }
        EXPECT_NEAR(tone.peak, full * c.ratio, full * 0.02);
    }

    // A change while playing is heard within one device period, not after the sound decoded
    // ahead.
    mirabu::audio::StartNullCapture();
    const ULONGLONG origin = mirabu::audio::GetNullDeviceFrames();
    OpenAndPlay();
    RunTo(500);
    ASSERT_EQ(m_movie->SetVolume(-10000), S_OK);
    const size_t change = mirabu::audio::GetNullDeviceFrames() - origin;
    RunTo(1000);
    ASSERT_EQ(m_movie->SetVolume(0), S_OK);
    RunTo(1500);
    const std::vector<std::int16_t> capture = mirabu::audio::TakeNullCapture();
    EXPECT_GT(Measure(capture, FramesAt(100), FramesAt(490)).peak, 12000);
    EXPECT_EQ(Measure(capture, change + mirabu::audio::kDevicePeriodFrames, FramesAt(990)).peak, 0);
    EXPECT_GT(Measure(capture, FramesAt(1020), FramesAt(1500)).peak, 12000);
}

TEST_F(MovieTest, ALostAndResetDeviceDoesNotStopTheMovie) {
    OpenAndPlay();
    ExpectPattern(FrameAt(TimeOf(10)), 10, 24);
    IDirect3DDevice9* dev = m_fixture.dev.get();
    mirabu::LoseDevice(dev, 1);
    ASSERT_EQ(m_movie->OnLostDevice(), S_OK);
    RunTo(m_played + 100);
    while (dev->TestCooperativeLevel() == D3DERR_DEVICELOST) {
    }
    ASSERT_EQ(dev->Reset(&m_fixture.params), D3D_OK);
    ASSERT_EQ(m_movie->OnResetDevice(), S_OK);
    ExpectPattern(FrameAt(TimeOf(20)), 20, 24);
    // Stopped time does not count, and is silent.
    m_movie->Stop();
    const DWORD stopped = m_played;
    m_clock.Advance(5000);
    m_played += 5000;
    m_movie->Play();
    ExpectPattern(FrameAt(TimeOf(30) + 5000), 30, 24);
    EXPECT_FALSE(m_movie->IsEnded());
    // A movie let go while playing falls silent.
    m_movie->Release();
    m_movie = nullptr;
    const DWORD released = m_played;
    m_clock.Advance(500);

    const std::vector<std::int16_t> capture = mirabu::audio::TakeNullCapture();
    const size_t period = mirabu::audio::kDevicePeriodFrames;
    // No gap while the device was lost and reset.
    for (DWORD ms = 0; ms + 50 <= stopped; ms += 50) {
        SCOPED_TRACE(ms);
        EXPECT_GT(Measure(capture, FramesAt(ms), FramesAt(ms + 50)).peak, 12000);
    }
    EXPECT_EQ(Measure(capture, FramesAt(stopped) + period, FramesAt(stopped + 5000)).peak, 0);
    EXPECT_GT(Measure(capture, FramesAt(stopped + 5000) + period, FramesAt(released)).peak, 12000);
    EXPECT_EQ(Measure(capture, FramesAt(released) + period, capture.size() / 2).peak, 0);
}

// A stream whose pictures shrink and whose sound turns to one channel half way (as a damaged
// or spliced file does) plays to its end: the tone goes on after the change, the pictures of
// the old size stay right, and nothing reads planes the new frames do not have.
TEST_F(MovieTest, AMovieThatChangesShapeMidStreamPlaysToItsEnd) {
    moviegen::SMovieSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.rate = kRate;
    spec.frames = 24;
    spec.changeAt = 12;
    std::string bytes;
    std::string error;
    ASSERT_TRUE(moviegen::MakeMovie(spec, &bytes, &error)) << error;
    mirabu::MemoryFiles::Put(u"/movies/changing.bin", bytes);
    ASSERT_EQ(m_movie->Open(m_fixture.dev.get(), D3DFMT_A8R8G8B8, u"/movies/changing.bin", 1),
              S_OK);
    ASSERT_EQ(m_movie->Play(), S_OK);
    m_played = 0;
    ExpectPattern(FrameAt(TimeOf(5)), 5, 24);
    const DWORD movieMs = 24 * 1000 / kRate;
    while (!m_movie->IsEnded()) {
        ASSERT_LT(m_played, movieMs + 1000);
        RunTo(m_played + 16);
    }
    // The decoder may pass over the picture where the size changes.
    EXPECT_GE(m_played, movieMs - 2 * 1000 / kRate);
    m_movie->Stop();
    const std::vector<std::int16_t> capture = mirabu::audio::TakeNullCapture();
    const DWORD change = 12 * 1000 / kRate;
    EXPECT_GT(Measure(capture, FramesAt(50), FramesAt(change - 50)).peak, 12000);
    // One channel spread over two by the resampler comes out 3 dB lower on each.
    const STone after = Measure(capture, FramesAt(change + 50), FramesAt(movieMs - 50));
    EXPECT_GT(after.peak, 10000);
    EXPECT_NEAR(after.hz, kToneHz, kToneHz * 0.05);
}

TEST_F(MovieTest, SixteenBitTexturesAndTheFirstFrameBeforePlay) {
    ASSERT_EQ(m_movie->Open(m_fixture.dev.get(), D3DFMT_R5G6B5, kMoviePath, 1), S_OK);
    m_played = 0;
    ExpectPattern(FrameAt(0), 0, 24);
    m_movie->Play();
    ExpectPattern(FrameAt(TimeOf(5)), 5, 24);
}

TEST_F(MovieTest, MissingGarbageAndOversizedMoviesFailOpen) {
    EXPECT_TRUE(
        FAILED(m_movie->Open(m_fixture.dev.get(), D3DFMT_A8R8G8B8, u"/movies/none.bin", 1)));
    std::string garbage(5000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>(i * 7919 % 251);
    }
    mirabu::MemoryFiles::Put(u"/movies/garbage.bin", garbage);
    mirabu::MemoryFiles::Put(u"/movies/empty.bin", "");
    EXPECT_TRUE(
        FAILED(m_movie->Open(m_fixture.dev.get(), D3DFMT_A8R8G8B8, u"/movies/garbage.bin", 1)));
    EXPECT_TRUE(
        FAILED(m_movie->Open(m_fixture.dev.get(), D3DFMT_A8R8G8B8, u"/movies/empty.bin", 1)));
    EXPECT_EQ(m_movie->Open(m_fixture.dev.get(), D3DFMT_D16, kMoviePath, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_movie->Update(), E_FAIL);
    EXPECT_FALSE(m_movie->IsEnded());

    mirabu::SSoftAdapterDesc small;
    small.adjustCaps = [](D3DCAPS9& caps) { caps.MaxTextureWidth = caps.MaxTextureHeight = 256; };
    mirabu::SetSoftAdapters({small});
    {
        DeviceFixture smallDevice;
        EXPECT_EQ(m_movie->Open(smallDevice.dev.get(), D3DFMT_A8R8G8B8, kMoviePath, 1),
                  HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    }
    mirabu::ResetSoftAdapters();
}

TEST_F(MovieTest, RefusedCallsOfTheHelpers) {
    EXPECT_EQ(DrawMovieFrame(nullptr, 0, 0), E_INVALIDARG);
    // No frame yet: nothing to draw.
    EXPECT_EQ(DrawMovieFrame(m_movie, 0, 0), E_FAIL);
    IDsMovie* none = nullptr;
    EXPECT_EQ(CreateDsMovie(0x02000000, &none), E_NOTIMPL);
    CDShowRender render;
    EXPECT_EQ(render.Open(u"movie.avi", true), E_NOTIMPL);
    EXPECT_EQ(render.Run(), S_FALSE);
    EXPECT_EQ(render.Stop(), S_OK);
}

} // namespace
