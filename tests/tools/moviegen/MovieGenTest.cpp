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
    DWORD rate = 0;
    DWORD channels = 0;
    size_t frames = 0;
    std::vector<std::int16_t> samples;
};
SHeard g_Heard;
class CCountSamples final : public mirabu::IMovieSoundOutput {
public:
    void Write(const std::int16_t* samples, std::size_t frames) override {
        g_Heard.frames += frames;
        g_Heard.samples.insert(g_Heard.samples.end(), samples, samples + frames * g_Heard.channels);
    }
    void Update() override {}
    void SetPlaying(bool) override {}
    void SetVolume(LONG) override {}
};
mirabu::IMovieSoundOutput* CountSamples(DWORD rate, DWORD channels, void*) {
    ++g_Heard.outputs;
    g_Heard.rate = rate;
    g_Heard.channels = channels;
    return new CCountSamples();
}

// The texture after Open and at every step of 10 ms from Play to the movie's end (at most
// `steps`), and what its sound output was given.
struct SPlayed {
    HRESULT opened = E_FAIL;
    SDsMovieFrameInfo info{};
    std::vector<std::vector<std::uint32_t>> pictures;
    bool ended = false;
    SHeard heard;
};
SPlayed Play(IDirect3DDevice9* device, const std::string& bytes, int steps = 100) {
    SPlayed played;
    mirabu::MemoryFiles::Put(u"/moviegen/m.bin", bytes);
    mirabu::VirtualClock clock;
    mirabu::ScopedClock scoped(clock);
    g_Heard = {};
    IDsMovie* movie = nullptr;
    EXPECT_EQ(CreateDsMovie(DSMOVIE_VERSION, &movie), S_OK);
    played.opened = movie->Open(device, D3DFMT_A8R8G8B8, u"/moviegen/m.bin", 1);
    if (SUCCEEDED(played.opened)) {
        movie->GetFrameInfo(&played.info);
        auto picture = [&] {
            IDirect3DTexture9* texture = nullptr;
            IDirect3DSurface9* surface = nullptr;
            EXPECT_EQ(movie->GetTexture(&texture), S_OK);
            EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
            played.pictures.push_back(mirabu::test::RawPixels(surface, played.info.textureEdge,
                                                              played.info.textureEdge, true));
            surface->Release();
            texture->Release();
        };
        picture();
        movie->Play();
        for (int step = 0; step < steps && !movie->IsEnded(); ++step) {
            clock.Advance(10);
            EXPECT_EQ(movie->Update(), S_OK);
            picture();
        }
        played.ended = movie->IsEnded();
    }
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
        EXPECT_EQ(a.opened, S_OK);
        EXPECT_TRUE(a.ended);
        EXPECT_TRUE(b.ended);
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

// A program stream has no header: the movie object finds its streams by decoding their first
// packets itself instead of through FFmpeg's stream-info search. Either way a movie opens or
// fails alike, and shows the same texture at every step and gives its sound output the same
// format and samples: movies of the seeds' and the demo's kinds, odd sizes, every frame rate,
// no sound (nor any output for it), and movies cut short at points where a stream's first
// packets are incomplete.
TEST(MovieGen, AProgramStreamPlaysAsTheStreamInfoSearchOpensIt) {
    struct SCase {
        const char* name;
        moviegen::SMovieSpec spec;
        int packSize = 0, soundBitRate = 0;
        bool output = true; // a sound output to write to
        int keepPercent = 100;
    };
    const SCase kCases[] = {
        {"tone", {32, 32, 25, 6, 440}, 512, 32000},
        {"silent", {48, 16, 30, 4, 0}, 512, 32000},
        {"changing", {32, 32, 25, 8, 440, 44100, 4}, 512, 32000},
        {"demo-sized", {800, 600, 30, 4, 440}},
        {"odd size", {50, 30, 24, 10, 440}},
        {"50 a second", {64, 48, 50, 12, 1000, 32000}},
        {"60 a second", {64, 48, 60, 12, 440, 48000}},
        {"no output", {32, 32, 25, 6, 440}, 512, 32000, false},
        {"one pack", {32, 32, 25, 6, 440}, 512, 32000, true, 14},
        {"cut at a third", {32, 32, 25, 6, 440}, 512, 32000, true, 33},
        {"cut at a half", {32, 32, 25, 6, 440}, 512, 32000, true, 50},
        {"cut at 90%", {32, 32, 25, 8, 440, 44100, 4}, 512, 32000, true, 90},
        {"cut in the first picture", {320, 240, 25, 4, 440}, 0, 0, true, 5},
    };
    mirabu::test::DeviceFixture device;
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        moviegen::SMovieSpec spec = c.spec;
        spec.packSize = c.packSize;
        spec.soundBitRate = c.soundBitRate;
        std::string bytes, error;
        ASSERT_TRUE(moviegen::MakeMovie(spec, &bytes, &error)) << error;
        bytes.resize(bytes.size() * static_cast<size_t>(c.keepPercent) / 100);
        mirabu::SetMovieSoundOutputFactory(c.output ? CountSamples : nullptr, nullptr);
        mirabu::SetMovieStreamSearch(true);
        const SPlayed want = Play(device.dev.get(), bytes, 200);
        mirabu::SetMovieStreamSearch(false);
        const SPlayed got = Play(device.dev.get(), bytes, 200);
        EXPECT_EQ(got.opened, want.opened);
        if (c.keepPercent == 100) {
            EXPECT_EQ(want.opened, S_OK);
            EXPECT_TRUE(want.ended);
            EXPECT_EQ(want.heard.outputs, c.output && spec.toneHz != 0 ? 1 : 0);
        }
        EXPECT_EQ(got.info.width, want.info.width);
        EXPECT_EQ(got.info.height, want.info.height);
        EXPECT_EQ(got.info.textureEdge, want.info.textureEdge);
        EXPECT_EQ(got.ended, want.ended);
        EXPECT_EQ(got.pictures.size(), want.pictures.size());
        for (size_t i = 0; i < std::min(got.pictures.size(), want.pictures.size()); ++i) {
            ASSERT_TRUE(got.pictures[i] == want.pictures[i]) << "step " << i;
        }
        EXPECT_EQ(got.heard.outputs, want.heard.outputs);
        EXPECT_EQ(got.heard.rate, want.heard.rate);
        EXPECT_EQ(got.heard.channels, want.heard.channels);
        EXPECT_EQ(got.heard.frames, want.heard.frames);
        EXPECT_TRUE(got.heard.samples == want.heard.samples);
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
