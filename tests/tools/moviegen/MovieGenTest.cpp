#include "tools/moviegen/MovieGen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
        int width, height, rate, frames, tone;
    } kBad[] = {{15, 16, 30, 1, 0}, {16, 17, 30, 1, 0}, {4002, 16, 30, 1, 0},
                {16, 16, 29, 1, 0}, {16, 16, 30, 0, 0}, {16, 16, 30, 1, -1}};
    for (const auto& b : kBad) {
        moviegen::SMovieSpec spec{b.width, b.height, b.rate, b.frames, b.tone};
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
