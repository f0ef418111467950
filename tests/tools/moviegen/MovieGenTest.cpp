#include "tools/moviegen/MovieGen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "platform/movie/DsMovie.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/platform/d3d/D3DTestUtil.h"

namespace {

int g_SoundOutputs = 0;
mirabu::IMovieSoundOutput* CountSound(DWORD, DWORD, void*) {
    ++g_SoundOutputs;
    return nullptr;
}

TEST(MovieGen, RefusesWhatMpeg1CannotHold) {
    const struct {
        int width, height, rate, frames, tone, pack = 0, soundRate = 0;
    } kBad[] = {{15, 16, 30, 1, 0},           {16, 17, 30, 1, 0},
                {4002, 16, 30, 1, 0},         {16, 16, 29, 1, 0},
                {16, 16, 30, 0, 0},           {16, 16, 30, 1, -1},
                {16, 16, 30, 1, 0, 19},       {16, 16, 30, 1, 0, 65537},
                {16, 16, 30, 1, 0, -1},       {16, 16, 30, 1, 440, 0, -1}};
    for (const auto& b : kBad) {
        moviegen::SMovieSpec spec{b.width, b.height, b.rate, b.frames, b.tone};
        spec.packSize = b.pack;
        spec.soundBitRate = b.soundRate;
        std::string bytes, error;
        EXPECT_FALSE(moviegen::MakeMovie(spec, &bytes, &error)) << b.width << "x" << b.height;
        EXPECT_FALSE(error.empty());
    }
}

TEST(MovieGen, TheSameSpecGivesTheSameBytesAndAToneOnlyWhenAsked) {
    moviegen::SMovieSpec spec{64, 48, 25, 5, 0};
    std::string a, b, error;
    ASSERT_TRUE(moviegen::MakeMovie(spec, &a, &error)) << error;
    ASSERT_TRUE(moviegen::MakeMovie(spec, &b, &error)) << error;
    EXPECT_EQ(a, b);
    spec.toneHz = 1000;
    ASSERT_TRUE(moviegen::MakeMovie(spec, &b, &error)) << error;
    EXPECT_GT(b.size(), a.size());

    mirabu::test::DeviceFixture device;
    mirabu::SetMovieSoundOutputFactory(CountSound, nullptr);
    for (const std::string* bytes : {&a, &b}) {
        mirabu::MemoryFiles::Put(u"/moviegen/m.bin", *bytes);
        IDsMovie* movie = nullptr;
        ASSERT_EQ(CreateDsMovie(DSMOVIE_VERSION, &movie), S_OK);
        EXPECT_EQ(movie->Open(device.dev.get(), D3DFMT_X8R8G8B8, u"/moviegen/m.bin", 1), S_OK);
        SDsMovieFrameInfo info{};
        movie->GetFrameInfo(&info);
        EXPECT_EQ(info.width, 64u);
        EXPECT_EQ(info.height, 48u);
        EXPECT_EQ(info.textureEdge, 64u);
        movie->Release();
    }
    EXPECT_EQ(g_SoundOutputs, 1);
    mirabu::SetMovieSoundOutputFactory(nullptr, nullptr);
    mirabu::MemoryFiles::Clear();
}

// What a movie's sound output was given.
struct SHeard {
    int outputs = 0;
    size_t frames = 0;
};
SHeard g_Heard;
class CCountSamples final : public mirabu::IMovieSoundOutput {
public:
    void Write(const std::int16_t*, std::size_t frames) override { g_Heard.frames += frames; }
    void Update() override {}
    void SetPlaying(bool) override {}
    void SetVolume(LONG) override {}
};
mirabu::IMovieSoundOutput* CountSamples(DWORD, DWORD, void*) {
    ++g_Heard.outputs;
    return new CCountSamples();
}

// The texture of every step of 10 ms from Play to the movie's end, and what its sound output
// was given.
struct SPlayed {
    std::vector<std::vector<std::uint32_t>> pictures;
    SHeard heard;
};
SPlayed Play(IDirect3DDevice9* device, const std::string& bytes) {
    SPlayed played;
    mirabu::MemoryFiles::Put(u"/moviegen/m.bin", bytes);
    mirabu::VirtualClock clock;
    mirabu::ScopedClock scoped(clock);
    g_Heard = {};
    IDsMovie* movie = nullptr;
    EXPECT_EQ(CreateDsMovie(DSMOVIE_VERSION, &movie), S_OK);
    EXPECT_EQ(movie->Open(device, D3DFMT_A8R8G8B8, u"/moviegen/m.bin", 1), S_OK);
    SDsMovieFrameInfo info{};
    movie->GetFrameInfo(&info);
    movie->Play();
    for (int step = 0; step < 100 && !movie->IsEnded(); ++step) {
        clock.Advance(10);
        EXPECT_EQ(movie->Update(), S_OK);
        IDirect3DTexture9* texture = nullptr;
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(movie->GetTexture(&texture), S_OK);
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        played.pictures.push_back(
            mirabu::test::RawPixels(surface, info.textureEdge, info.textureEdge, true));
        surface->Release();
        texture->Release();
    }
    EXPECT_TRUE(movie->IsEnded());
    movie->Release();
    played.heard = g_Heard;
    return played;
}

// Smaller packs and a lower sound rate give a shorter file of the same movie: the same pictures
// at the same times, as much sound, and the same end; 0 for either is the muxer's packs and
// 96,000 bits a second a channel, today's bytes. Movies with a tone and with one that changes
// shape half way (the pictures shrink, the sound turns to one channel).
TEST(MovieGen, SmallPacksAndALowSoundRateShortenTheSameMovie) {
    mirabu::test::DeviceFixture device;
    mirabu::SetMovieSoundOutputFactory(CountSamples, nullptr);
    for (const int changeAt : {0, 4}) {
        SCOPED_TRACE(changeAt);
        moviegen::SMovieSpec spec{32, 32, 25, 8, 440};
        spec.changeAt = changeAt;
        std::string usual, same, small, error;
        ASSERT_TRUE(moviegen::MakeMovie(spec, &usual, &error)) << error;
        spec.packSize = 2048;
        spec.soundBitRate = 96000;
        ASSERT_TRUE(moviegen::MakeMovie(spec, &same, &error)) << error;
        EXPECT_EQ(same, usual);
        spec.packSize = 512;
        spec.soundBitRate = 32000;
        ASSERT_TRUE(moviegen::MakeMovie(spec, &small, &error)) << error;
        EXPECT_LT(small.size() * 2, usual.size()) << small.size() << " of " << usual.size();

        const SPlayed a = Play(device.dev.get(), usual);
        const SPlayed b = Play(device.dev.get(), small);
        EXPECT_GE(a.pictures.size(), 8u * 3); // steps of 10 ms through 8 pictures at 25 a second
        EXPECT_EQ(a.pictures.size(), b.pictures.size());
        for (size_t i = 0; i < std::min(a.pictures.size(), b.pictures.size()); ++i) {
            EXPECT_TRUE(a.pictures[i] == b.pictures[i]) << "step " << i;
        }
        EXPECT_EQ(a.heard.outputs, 1);
        EXPECT_EQ(b.heard.outputs, 1);
        EXPECT_GT(a.heard.frames, 0u);
        EXPECT_EQ(a.heard.frames, b.heard.frames);
    }
    mirabu::SetMovieSoundOutputFactory(nullptr, nullptr);
    mirabu::MemoryFiles::Clear();
}

TEST(MovieGen, TheCommandWritesTheFileAndRefusesBadArguments) {
    testsupport::CTempFolder folder;
    const std::string out = folder.Native("mv.bin");
    const std::string tool = std::string(MIRABU_BUILD_DIR) + "/tools/moviegen/moviegen";
    const std::string quiet = " >/dev/null 2>&1";
    EXPECT_EQ(
        std::system((tool + " '" + out + "' --size 32x32 --frames 3 --tone 0" + quiet).c_str()), 0);
    std::string bytes;
    EXPECT_TRUE(mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(out), &bytes));
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " '" + out + "' --rate" + quiet).c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " '" + out + "' --rate 7" + quiet).c_str())), 1);
}

} // namespace
