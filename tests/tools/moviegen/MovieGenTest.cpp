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
// `steps`), and what its sound output was given, in all and by each step.
struct SPlayed {
    HRESULT opened = E_FAIL;
    SDsMovieFrameInfo info{};
    std::vector<std::vector<std::uint32_t>> pictures;
    std::vector<size_t> heardBy;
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
            played.heardBy.push_back(g_Heard.frames);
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

// The movie of spec muxed in packs of packSize bytes with its sound at soundBitRate (0: the
// generator's own), into *bytes; false (a failure recorded) where it cannot be made.
bool MadeMovie(moviegen::SMovieSpec spec, int packSize, int soundBitRate, std::string* bytes) {
    spec.packSize = packSize;
    spec.soundBitRate = soundBitRate;
    std::string error;
    const bool made = moviegen::MakeMovie(spec, bytes, &error);
    EXPECT_TRUE(made) << error;
    return made;
}

// The same sound outputs made, of the same format, given the same samples.
void ExpectSameSound(const SHeard& got, const SHeard& want) {
    EXPECT_EQ(got.outputs, want.outputs);
    EXPECT_EQ(got.rate, want.rate);
    EXPECT_EQ(got.channels, want.channels);
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_TRUE(got.samples == want.samples);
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
        const moviegen::SMovieSpec& spec = c.spec;
        std::string bytes;
        ASSERT_TRUE(MadeMovie(spec, c.packSize, c.soundBitRate, &bytes));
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
        ExpectSameSound(got.heard, want.heard);
    }
    mirabu::SetMovieSoundOutputFactory(nullptr, nullptr);
    mirabu::MemoryFiles::Clear();
}

// Sound decoders give 16-bit interleaved samples, and frames already in the output's format
// are written as they come instead of through the resampler: the same format and samples as the
// decoders' own planes converted, for every sound rate and bit rate, with the sound turning to
// one channel half way (the resampler then making two of it) and back in another movie.
TEST(MovieGen, SoundTakenAsDecodedIsTheSoundConverted) {
    struct SCase {
        const char* name;
        moviegen::SMovieSpec spec;
        int packSize = 0, soundBitRate = 0;
    };
    const SCase kCases[] = {
        {"tone", {32, 32, 25, 6, 440}, 512, 32000},
        {"32,000 a second", {32, 32, 25, 12, 1000, 32000}},
        {"48,000 a second", {32, 32, 30, 12, 440, 48000}},
        {"one channel half way", {32, 32, 25, 16, 440, 44100, 8}, 512, 32000},
        {"one channel from the second picture", {32, 32, 25, 12, 660, 44100, 1}},
        {"silent", {48, 16, 30, 4, 0}},
    };
    mirabu::test::DeviceFixture device;
    mirabu::SetMovieSoundOutputFactory(CountSamples, nullptr);
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const moviegen::SMovieSpec& spec = c.spec;
        std::string bytes;
        ASSERT_TRUE(MadeMovie(spec, c.packSize, c.soundBitRate, &bytes));
        mirabu::SetMovieSoundConverted(true);
        const SPlayed want = Play(device.dev.get(), bytes, 200);
        mirabu::SetMovieSoundConverted(false);
        const SPlayed got = Play(device.dev.get(), bytes, 200);
        EXPECT_EQ(want.opened, S_OK);
        EXPECT_TRUE(want.ended);
        EXPECT_EQ(want.heard.outputs, spec.toneHz != 0 ? 1 : 0);
        if (spec.toneHz != 0) {
            EXPECT_GT(want.heard.frames, static_cast<size_t>(spec.sampleRate / 10));
        }
        EXPECT_EQ(got.opened, want.opened);
        EXPECT_EQ(got.ended, want.ended);
        EXPECT_EQ(got.pictures.size(), want.pictures.size());
        EXPECT_TRUE(got.heardBy == want.heardBy);
        ExpectSameSound(got.heard, want.heard);
    }
    mirabu::SetMovieSoundConverted(false);
    mirabu::SetMovieSoundOutputFactory(nullptr, nullptr);
    mirabu::MemoryFiles::Clear();
}

// What draws of a movie's picture can show: the texels of the picture and of one texel around
// it (taken round the texture's edges), and the picture drawn through a filter, magnified and
// minified, with wrapping and with clamped addressing.
struct SShown {
    std::vector<std::uint32_t> texels; // the picture's and those beside it
    std::vector<std::uint32_t> below;  // those of the rows below it
    std::vector<std::uint32_t> drawn;
    bool operator==(const SShown&) const = default;
};

SShown Shown(IDirect3DDevice9* device, IDirect3DSurface9* target, IDsMovie* movie) {
    SShown shown;
    SDsMovieFrameInfo info{};
    EXPECT_EQ(movie->GetFrameInfo(&info), S_OK);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(movie->GetTexture(&texture), S_OK);
    if (texture == nullptr) {
        return shown;
    }
    const DWORD edge = info.textureEdge;
    std::vector<DWORD> columns, rows;
    for (DWORD x = 0; x < info.width; ++x) {
        columns.push_back(x);
    }
    for (DWORD y = 0; y < info.height; ++y) {
        rows.push_back(y);
    }
    for (const DWORD around : {info.width % edge, edge - 1}) {
        if (around >= info.width) {
            columns.push_back(around);
        }
    }
    for (const DWORD around : {info.height % edge, edge - 1}) {
        if (around >= info.height) {
            rows.push_back(around);
        }
    }
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    const bool wide = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (const DWORD y : rows) {
        const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch;
        for (const DWORD x : columns) {
            const std::uint32_t texel = wide ? reinterpret_cast<const std::uint32_t*>(row)[x]
                                             : reinterpret_cast<const std::uint16_t*>(row)[x];
            (y < info.height ? shown.texels : shown.below).push_back(texel);
        }
    }
    texture->UnlockRect(0);

    struct SVertex {
        float x, y, z, rhw, u, v;
    };
    const float u1 = static_cast<float>(info.width) / static_cast<float>(edge);
    const float v1 = static_cast<float>(info.height) / static_cast<float>(edge);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (const DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
        for (const float scale : {1.75f, 0.6f}) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00808080, 1.0f, 0);
            const float w = static_cast<float>(info.width) * scale;
            const float h = static_cast<float>(info.height) * scale;
            const SVertex quad[4] = {{1.0f, 1.0f, 0, 1, 0, 0},
                                     {1.0f + w, 1.0f, 0, 1, u1, 0},
                                     {1.0f, 1.0f + h, 0, 1, 0, v1},
                                     {1.0f + w, 1.0f + h, 0, 1, u1, v1}};
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SVertex)),
                      D3D_OK);
            const std::vector<std::uint32_t> px = mirabu::test::RawPixels(target, 256, 160, false);
            shown.drawn.insert(shown.drawn.end(), px.begin(), px.end());
        }
    }
    device->SetTexture(0, nullptr);
    device->EndScene();
    texture->Release();
    return shown;
}

// After Open, at every step of 40 ms to the end, and after each of two lost and reset devices
// (the second after a movie's pictures have changed size, when the picture kept is not the one
// the texture is made for).
std::vector<SShown> ShowMovie(const std::string& bytes, D3DFORMAT format, int newTextureByte) {
    mirabu::test::DeviceFixture device(256, 160, false);
    mirabu::test::ComPtr<IDirect3DTexture9> targetTexture;
    mirabu::test::ComPtr<IDirect3DSurface9> target;
    device.SetTarget(true, targetTexture, target);
    mirabu::MemoryFiles::Put(u"/moviegen/m.bin", bytes);
    mirabu::VirtualClock clock;
    mirabu::ScopedClock scoped(clock);
    auto dirty = [&] {
        if (newTextureByte >= 0) {
            mirabu::D3DFaults().newTextureBytes.push_back(static_cast<BYTE>(newTextureByte));
        }
    };
    std::vector<SShown> shown;
    IDsMovie* movie = nullptr;
    EXPECT_EQ(CreateDsMovie(DSMOVIE_VERSION, &movie), S_OK);
    dirty();
    EXPECT_EQ(movie->Open(device.dev.get(), format, u"/moviegen/m.bin", 1), S_OK);
    shown.push_back(Shown(device.dev.get(), target.get(), movie));
    movie->Play();
    for (int step = 0; step < 50 && !movie->IsEnded(); ++step) {
        clock.Advance(40);
        EXPECT_EQ(movie->Update(), S_OK);
        if (step == 1 || step == 6) {
            shown.push_back(Shown(device.dev.get(), target.get(), movie));
            movie->OnLostDevice();
            dirty();
            EXPECT_EQ(movie->OnResetDevice(), S_OK);
        }
        shown.push_back(Shown(device.dev.get(), target.get(), movie));
    }
    movie->Release();
    return shown;
}

// A movie's texture is cleared only where draws of its picture read: what they show, and every
// texel they can read, are the same as with the texture cleared whole, though the device's new
// textures start filled with other bytes; for every texture format the movie takes (with and
// without alpha bits to set), pictures as wide as the texture or not, of odd sizes, and a movie
// whose pictures shrink half way.
TEST(MovieGen, ATextureClearedAroundThePictureShowsWhatOneClearedWholeShows) {
    const struct {
        const char* name;
        moviegen::SMovieSpec spec;
    } kMovies[] = {
        {"as wide as the texture", {32, 32, 25, 8, 0}},
        {"wide and low", {48, 16, 30, 9, 0}},
        {"odd size", {50, 30, 24, 8, 0}},
        {"half the texture's height", {112, 64, 25, 8, 0}},
        {"pictures that shrink", {32, 32, 25, 10, 0, 44100, 4}},
    };
    // Each format and its black, alpha bits set where the scaler writes none.
    const struct {
        D3DFORMAT format;
        std::uint32_t black;
    } kFormats[] = {{D3DFMT_A8R8G8B8, 0},      {D3DFMT_X8R8G8B8, 0},      {D3DFMT_R5G6B5, 0},
                    {D3DFMT_X1R5G5B5, 0},      {D3DFMT_A1R5G5B5, 0x8000}, {D3DFMT_X4R4G4B4, 0},
                    {D3DFMT_A4R4G4B4, 0xF000}};
    for (const auto& m : kMovies) {
        SCOPED_TRACE(m.name);
        std::string bytes, error;
        ASSERT_TRUE(moviegen::MakeMovie(m.spec, &bytes, &error)) << error;
        for (const auto& [format, black] : kFormats) {
            SCOPED_TRACE(format);
            mirabu::SetMovieTextureClearedWhole(true);
            const std::vector<SShown> want = ShowMovie(bytes, format, 0x3C);
            mirabu::SetMovieTextureClearedWhole(false);
            for (const int newTextureByte : {-1, 0xFF, 0x5A}) {
                SCOPED_TRACE(newTextureByte);
                const std::vector<SShown> got = ShowMovie(bytes, format, newTextureByte);
                ASSERT_EQ(got.size(), want.size());
                EXPECT_GE(want.size(), 8u);
                for (size_t i = 0; i < want.size(); ++i) {
                    EXPECT_TRUE(got[i].texels == want[i].texels) << "texels, record " << i;
                    EXPECT_TRUE(got[i].drawn == want[i].drawn) << "drawn, record " << i;
                    // The scaler may write a few texels past a picture's end; the rows below
                    // it are black.
                    for (const auto& shown : {want[i], got[i]}) {
                        EXPECT_EQ(std::count(shown.below.begin(), shown.below.end(), black),
                                  static_cast<std::ptrdiff_t>(shown.below.size()))
                            << "black below the picture, record " << i;
                    }
                }
            }
        }
    }
    mirabu::SetMovieTextureClearedWhole(false);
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
