// The demo pictures gd\Sample.png and gd\Sample.jpg, loaded from the demo data set by set jobs on
// the worker, drawn headless and written as <build>/image-demo/sample-frame.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/utilitys/PngUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/utilitys/ImageTestSupport.h"

namespace {

// What demo/CMakeLists.txt asks imgsynth for.
imgsynth::SPngSpec SamplePngSpec() {
    imgsynth::SPngSpec spec;
    spec.width = 320;
    spec.height = 240;
    // Colour type 6 is RGBA, which supplies the alpha that the blend check below depends on.
    spec.colourType = 6;
    spec.pattern = imgsynth::EPattern::Checker;
    return spec;
}
imgsynth::SJpegSpec SampleJpegSpec() {
    imgsynth::SJpegSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.pattern = imgsynth::EPattern::Gradient;
    return spec;
}

// The PNG covers columns 40 to 359 and the JPEG 440 to 759, both in rows 180 to 419. They do not
// overlap, fit in the 800x600 frame and leave pixel (10, 10) as plain background.
constexpr INT32 kPngX = 40;
constexpr INT32 kJpegX = 440;
constexpr INT32 kTop = 180;
constexpr COLORREF kBackground = 0x603020; // BGR: blue 0x60, green 0x30, red 0x20

using ImageDemoTest = CImageDeviceTest;

TEST_F(ImageDemoTest, SamplePicturesLoadOnTheWorkerAndDraw) {
    // The fixture has already pointed g_DataFolder at its temporary folder, so this must come
    // after SetUp. TearDown puts the earlier value back.
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    // The worker writes into these textures and sizes, so they must outlive the jobs and not be
    // read before the waits below have returned.
    CSTexture png;
    CSTexture jpeg;
    SIZE pngSize = {};
    SIZE jpegSize = {};
    auto* pngJob = new CThreadJob_LoadPngSetForSTexture();
    ASSERT_EQ(pngJob->AddFile(u"gd.arc", u"Sample.png", &png, &pngSize, true), S_OK);
    auto* jpegJob = new CThreadJob_LoadJpegSetForSTexture();
    ASSERT_EQ(jpegJob->AddFile(u"gd.arc", u"Sample.jpg", &jpeg, &jpegSize, true), S_OK);
    DWORD ids[2] = {};
    ASSERT_EQ(PostThreadJob(&ids[0], pngJob, kThreadJobPriority), S_OK);
    ASSERT_EQ(PostThreadJob(&ids[1], jpegJob, kThreadJobPriority), S_OK);
    // The wait only tells that the job has finished; whether the picture loaded is a separate
    // result, so both are checked.
    for (const DWORD id : ids) {
        ASSERT_EQ(WaitThreadJob(id), S_OK);
        EXPECT_EQ(GetThreadJobResult(id), S_OK);
    }
    g_Worker.Stop();
    ASSERT_EQ(pngSize.cx, 320);
    ASSERT_EQ(pngSize.cy, 240);
    ASSERT_EQ(jpegSize.cx, 320);
    // The texture side is a power of two that holds the longer edge: 320 gives 512. The picture's
    // own size comes back through the SIZE.
    ASSERT_EQ(png.GetSize(), 512u);

    CVTexture* pngVideo = nullptr;
    CVTexture* jpegVideo = nullptr;
    ASSERT_EQ(g_Graphics.CreateVTextureFromSource(&pngVideo, &png, 1, false, u"png", true), S_OK);
    ASSERT_EQ(g_Graphics.CreateVTextureFromSource(&jpegVideo, &jpeg, 1, false, u"jpeg", true),
              S_OK);
    // The expected colours assume default states and untransformed coordinates, so whatever was
    // set before is reset first.
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetTransforms();
    g_Graphics.SetClearColor(kBackground);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    // Limits the draw to the picture, leaving out the unused rest of the 512 texture.
    const RECT source = {0, 0, 320, 240};
    ASSERT_EQ(DrawTexture(&g_Graphics, nullptr, kPngX, kTop, pngVideo, &source, 0, 0, 1, 1, 0,
                          0xFFFFFF, 255, 0),
              S_OK);
    ASSERT_EQ(DrawTexture(&g_Graphics, nullptr, kJpegX, kTop, jpegVideo, &source, 0, 0, 1, 1, 0,
                          0xFFFFFF, 255, 0),
              S_OK);
    ASSERT_EQ(g_Graphics.EndScene(), S_OK);
    std::vector<uint32_t> frame;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(back, &frame));
    // GetBackBuffer adds a reference, which has to be given back before the fixture releases the
    // device.
    back->Release();
    ASSERT_EQ(frame.size(), 800u * 600u);
    const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / "image-demo";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(
        mirabu::WritePng((folder / "sample-frame.png").string(), frame.data(), 800, 600, 800 * 4));

    // The PNG is blended over the background by its alpha, the JPEG drawn as it decodes.
    const int bg[3] = {0x20, 0x30, 0x60};
    // Only the largest channel error of each picture is kept, so a mismatch reports one number
    // instead of one failure per pixel.
    int worstPng = 0;
    int worstJpeg = 0;
    const imgsynth::SPngSpec pngSpec = SamplePngSpec();
    const imgsynth::SJpegSpec jpegSpec = SampleJpegSpec();
    for (DWORD y = 0; y < 240; ++y) {
        for (DWORD x = 0; x < 320; ++x) {
            const imgsynth::SRgba p = imgsynth::DecodedPixel(pngSpec, x, y);
            // The frame is one array of 800 pixels a row: picture pixel (0, 0) is at 180 * 800 +
            // 40 = 144040.
            const uint32_t drawn = frame[(kTop + y) * 800 + kPngX + x];
            const int src[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                // For a source of 255 with alpha 128 over the background's red of 32, this gives
                // (255 * 128 + 32 * 127) / 255 = 143.
                const int expected = (src[c] * p.a + bg[c] * (255 - p.a)) / 255;
                // Channels 0, 1 and 2 are shifted by 16, 8 and 0 bits, which yields red, green and
                // blue in the order of src and bg.
                const int got = int((drawn >> (16 - 8 * c)) & 0xFF);
                worstPng = std::max(worstPng, std::abs(got - expected));
            }
            const imgsynth::SRgba j = imgsynth::JpegSourcePixel(jpegSpec, x, y);
            const uint32_t shown = frame[(kTop + y) * 800 + kJpegX + x];
            const int jsrc[3] = {j.r, j.g, j.b};
            for (int c = 0; c < 3; ++c) {
                const int got = int((shown >> (16 - 8 * c)) & 0xFF);
                worstJpeg = std::max(worstJpeg, std::abs(got - jsrc[c]));
            }
        }
    }
    // The PNG is lossless, so 2 leaves room only for rounding in the blend; the JPEG needs the
    // wider limit for its compression loss.
    EXPECT_LE(worstPng, 2);
    EXPECT_LE(worstJpeg, 12);
    // Outside the pictures the background stays.
    EXPECT_EQ(frame[10 * 800 + 10] & 0xFFFFFF, 0x203060u);
    // The video textures go back to g_Graphics while the device still exists; the fixture's
    // TearDown releases it afterwards.
    EXPECT_TRUE(g_Graphics.DeleteVTexture(pngVideo));
    EXPECT_TRUE(g_Graphics.DeleteVTexture(jpegVideo));
}

} // namespace
