// Movies made by moviegen, played on a virtual clock by the platform's movie object and drawn
// with DrawMovieFrame on the software device: each frame shows its own pattern, the tone
// arrives at the movie's volume, a lost device does not stop the movie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/directgraphics/DrawSprite.h"
#include "lib/user/DShowRender.h"
#include "lib/user/MovieRender.h"
#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/window/WindowSystem.h"
#include "tests/platform/d3d/D3DTestUtil.h"
#include "tools/moviegen/MovieGen.h"

namespace {

using mirabu::test::DeviceFixture;

constexpr WCHAR kMoviePath[] = u"/movies/mv0001.bin";
constexpr int kRate = 30;
constexpr int kFrames = 64;

// What the movie sends to the sound layer.
std::vector<std::int16_t> g_Sound;
DWORD g_SoundRate = 0;

class CCapture final : public mirabu::IMovieSoundOutput {
public:
    void Write(const std::int16_t* samples, std::size_t frames) override {
        g_Sound.insert(g_Sound.end(), samples, samples + frames * 2);
    }
    void SetPlaying(bool) override {}
};

mirabu::IMovieSoundOutput* MakeCapture(DWORD rate, DWORD channels, void*) {
    g_SoundRate = rate;
    return channels == 2 ? new CCapture() : nullptr;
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
        mirabu::SetMovieSoundOutputFactory(MakeCapture, nullptr);
        g_Sound.clear();
        ASSERT_EQ(DsmvCreateMovie(&m_movie), S_OK);
    }
    void TearDown() override {
        if (m_movie != nullptr) {
            m_movie->Release();
        }
        mirabu::SetMovieSoundOutputFactory(nullptr, nullptr);
        SetMovieDrawTarget(nullptr, nullptr);
    }

    void OpenAndPlay(D3DFORMAT format = D3DFMT_A8R8G8B8) {
        ASSERT_EQ(m_movie->Open(m_fixture.dev.get(), format, kMoviePath, 1), S_OK);
        ASSERT_EQ(m_movie->Play(), S_OK);
        m_played = 0;
    }
    // The clock to `ms` after Play, then one frame of the movie drawn.
    std::vector<std::uint32_t> FrameAt(DWORD ms) {
        m_clock.Advance(ms - m_played);
        m_played = ms;
        EXPECT_EQ(m_movie->Update(), S_OK);
        IDirect3DDevice9* dev = m_fixture.dev.get();
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(DrawMovieFrame(m_movie, 0, 0), S_OK);
        dev->EndScene();
        return m_fixture.BackBufferPixels();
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

TEST_F(MovieTest, TheToneArrivesAtTheMoviesVolume) {
    OpenAndPlay();
    for (int n = 0; n <= kFrames + 12; n += 4) {
        m_clock.Advance(TimeOf(n) - m_played);
        m_played = TimeOf(n);
        m_movie->Update();
    }
    ASSERT_EQ(g_SoundRate, 44100u);
    const size_t frames = g_Sound.size() / 2;
    ASSERT_GT(frames, 44100u * 2); // about the movie's 2.1 seconds
    int peak = 0;
    size_t crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(g_Sound[i * 2])));
        crossings += (g_Sound[i * 2 - 2] < 0) != (g_Sound[i * 2] < 0);
    }
    EXPECT_GT(peak, 12000);
    const double hz = crossings / 2.0 / (static_cast<double>(frames) / 44100);
    EXPECT_NEAR(hz, 440.0, 440.0 * 0.05);

    // Silent at the bottom of the scale.
    g_Sound.clear();
    IDsMovie* quiet = nullptr;
    ASSERT_EQ(DsmvCreateMovie(&quiet), S_OK);
    ASSERT_EQ(quiet->Open(m_fixture.dev.get(), D3DFMT_A8R8G8B8, kMoviePath, 1), S_OK);
    quiet->SetVolume(-10000);
    quiet->Play();
    m_clock.Advance(1000);
    quiet->Update();
    quiet->Release();
    ASSERT_FALSE(g_Sound.empty());
    for (std::int16_t s : g_Sound) {
        ASSERT_EQ(s, 0);
    }
}

TEST_F(MovieTest, ALostAndResetDeviceDoesNotStopTheMovie) {
    OpenAndPlay();
    ExpectPattern(FrameAt(TimeOf(10)), 10, 24);
    IDirect3DDevice9* dev = m_fixture.dev.get();
    mirabu::LoseDevice(dev, 1);
    ASSERT_EQ(m_movie->OnLostDevice(), S_OK);
    m_clock.Advance(100);
    m_played += 100;
    EXPECT_EQ(m_movie->Update(), S_OK);
    while (dev->TestCooperativeLevel() == D3DERR_DEVICELOST) {
    }
    ASSERT_EQ(dev->Reset(&m_fixture.params), D3D_OK);
    ASSERT_EQ(m_movie->OnResetDevice(), S_OK);
    ExpectPattern(FrameAt(TimeOf(20)), 20, 24);
    // Stopped time does not count.
    m_movie->Stop();
    m_clock.Advance(5000);
    m_played += 5000;
    m_movie->Play();
    ExpectPattern(FrameAt(TimeOf(30) + 5000), 30, 24);
    EXPECT_FALSE(m_movie->IsEnded());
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
