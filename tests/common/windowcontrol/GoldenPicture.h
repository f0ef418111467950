// Golden pictures of the window tests: reading a PNG as 0xAARRGGBB and counting the pixels whose
// colour differs from the golden one beyond a tolerance.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/WinTypes.h"

namespace goldentest {

inline bool ReadPngArgb(const std::filesystem::path& path, std::vector<std::uint32_t>* argb,
                        DWORD* w, DWORD* h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.string().c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    argb->assign(size_t(image.width) * image.height, 0);
    *w = image.width;
    *h = image.height;
    return png_image_finish_read(&image, nullptr, argb->data(), 0, nullptr) != 0;
}

// Pixels with a colour channel more than tolerance away (pictures of the same size).
inline size_t CountOffPixels(const std::vector<std::uint32_t>& px,
                             const std::vector<std::uint32_t>& expected, int tolerance) {
    size_t off = 0;
    for (size_t i = 0; i < px.size() && i < expected.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((px[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF)) >
                tolerance) {
                ++off;
                break;
            }
        }
    }
    return off;
}

// The frame, already written to `out`, against the golden picture of the same name in
// `goldenFolder` (MIRABU_UPDATE_GOLDEN=1 replaces the golden picture): at most `maxOffShare` of
// the pixels may differ beyond the tolerance.
inline void ExpectGolden(const std::vector<std::uint32_t>& frame, const std::filesystem::path& out,
                         const std::filesystem::path& goldenFolder, const std::string& name,
                         int tolerance, double maxOffShare) {
    const std::filesystem::path golden = goldenFolder / ("golden_" + name + ".png");
    if (std::getenv("MIRABU_UPDATE_GOLDEN") != nullptr) {
        std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::uint32_t> expected;
    DWORD w = 0;
    DWORD h = 0;
    ASSERT_TRUE(ReadPngArgb(golden, &expected, &w, &h)) << golden;
    ASSERT_EQ(w, 800u);
    ASSERT_EQ(h, 600u);
    EXPECT_LE(CountOffPixels(frame, expected, tolerance),
              size_t(maxOffShare * double(frame.size())))
        << "see " << out;
}

} // namespace goldentest
