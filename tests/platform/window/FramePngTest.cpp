#include "platform/window/WindowSystem.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace frame_png_test {

// Reads a PNG back as 0x00RRGGBB pixels; false when it is no readable RGB picture.
bool ReadBackXrgb(const std::string& path, std::vector<std::uint32_t>* px, int* w, int* h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    const bool rgb = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_BGRA;
    px->assign(size_t(image.width) * image.height, 0);
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    if (png_image_finish_read(&image, nullptr, px->data(), 0, nullptr) == 0) {
        return false;
    }
    for (std::uint32_t& v : *px) {
        v &= 0x00FFFFFFu;
    }
    return rgb;
}

struct SPictureCase {
    const char* name;
    int width, height;
    int padPixels; // extra pixels at the end of each source row
};

// Pictures of every size class a dump or a test writes, rows with and without padding, pixels
// that take every byte value in every channel and set alpha bits the file must not keep: read
// back, each is the picture given, pixel for pixel.
TEST(FramePng, WrittenPicturesReadBackAsTheGivenPixels) {
    const SPictureCase cases[] = {
        {"one pixel", 1, 1, 0},        {"odd width, padded rows", 3, 2, 5},
        {"a row", 257, 1, 0},          {"a column", 1, 300, 3},
        {"a full frame", 800, 600, 0}, {"a padded full frame", 800, 600, 16},
    };
    const std::string path = "frame-png-test.png";
    std::uint32_t seed = 0x2545F491u;
    for (const SPictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int stride = c.width + c.padPixels;
        std::vector<std::uint32_t> src(size_t(stride) * c.height);
        for (size_t i = 0; i < src.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Smooth stretches among the noise, as frames have both.
            src[i] = (i / 7) % 3 == 0 ? 0xFF000000u | static_cast<std::uint32_t>(i / 7) : seed;
        }
        ASSERT_TRUE(mirabu::WritePng(path, src.data(), c.width, c.height, stride * 4));
        std::vector<std::uint32_t> back;
        int w = 0, h = 0;
        ASSERT_TRUE(ReadBackXrgb(path, &back, &w, &h));
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(back[size_t(y) * c.width + x], src[size_t(y) * stride + x] & 0x00FFFFFFu)
                    << "pixel " << x << "," << y;
            }
        }
    }
    std::filesystem::remove(path);
}

// A picture that cannot be written is refused, and no file is left where it was to go; a
// missing picture is refused before anything is made.
TEST(FramePng, APictureThatCannotBeWrittenLeavesNoFile) {
    const std::vector<std::uint32_t> px(16 * 16, 0x00336699u);
    EXPECT_FALSE(mirabu::WritePng("no-such-folder-for-frames/frame.png", px.data(), 16, 16, 64));
    EXPECT_FALSE(std::filesystem::exists("no-such-folder-for-frames"));
    const std::string folder = "frame-png-test-folder";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(mirabu::WritePng(folder, px.data(), 16, 16, 64));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(folder);
    const std::string path = "frame-png-test-none.png";
    EXPECT_FALSE(mirabu::WritePng(path, nullptr, 16, 16, 64));
    EXPECT_FALSE(mirabu::WritePng(path, px.data(), 16, 16, 60)); // rows shorter than the width
    EXPECT_FALSE(mirabu::WritePng(path, px.data(), 0, 16, 64));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A file the system stops part way (here: a file size limit, as a full disk would) is refused and
// removed, not left behind as a broken picture.
TEST(FramePng, APictureCutShortByTheSystemIsRemoved) {
    std::vector<std::uint32_t> px(800 * 600);
    std::uint32_t seed = 0x6A09E667u;
    for (std::uint32_t& v : px) {
        seed = seed * 1664525u + 1013904223u;
        v = seed; // noise: far more than the limit below, however it is compressed
    }
    const std::string path = "frame-png-test-cut.png";
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = mirabu::WritePng(path, px.data(), 800, 600, 800 * 4);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

} // namespace frame_png_test
