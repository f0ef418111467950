// Save thumbnails on the software device: scaling by whole factors, the mosaic over marked
// circles, the pixel steps in 32- and 16-bit formats, and thumbnails of a captured frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "common/directgraphics/AlphaSurface.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Surface.h"
#include "common/main.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "lib/app/MosaicAreaVx.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using PixelFn = std::function<DWORD(DWORD x, DWORD y)>;

// A pattern no box average leaves alone.
DWORD Noise(DWORD x, DWORD y) {
    // Each channel grows at its own rate and wraps at 256, so neighbours differ: (1, 0) gives red
    // 37, green 22, blue 3, or 0x251603. The top byte stays 0, which lets the results be compared
    // directly with BoxAverage.
    const DWORD r = (x * 37 + y * 11) & 0xFF;
    const DWORD g = (x * 5 + y * 53 + 17) & 0xFF;
    const DWORD b = (x * y + 3 * x) & 0xFF;
    return r << 16 | g << 8 | b;
}

// Provides a device for the whole test and the helpers that fill a surface from a function, read
// it back and compute the expected average independently of the code under test.
class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_device.Create();
        // The helpers and expected values assume 32-bit pixels for surfaces created in the default
        // format, so another format must stop the test here.
        ASSERT_EQ(g_Graphics.ResolveSurfaceFormat(0), D3DFMT_X8R8G8B8);
    }
    // The surfaces in the test bodies are locals and are destroyed before this runs, so none of
    // them outlives the device.
    void TearDown() override { m_device.Release(); }

    // A surface of the format with each pixel from fn (stored as the format packs it).
    static void Make(CSSurface* surface, DWORD width, DWORD height, D3DFORMAT format,
                     const PixelFn& fn) {
        // ASSERT works only in functions returning void, and it leaves just this helper: a failure
        // is recorded, but the calling test goes on.
        ASSERT_EQ(surface->Create(&g_Graphics, width, height, INT32(format)), S_OK);
        void* bits = nullptr;
        INT32 pitch = 0;
        ASSERT_EQ(surface->LockRect(nullptr, 0, &bits, &pitch), S_OK);
        for (DWORD y = 0; y < height; ++y) {
            // Rows are found by the pitch, which may be larger than the width times the pixel
            // size.
            BYTE* row = static_cast<BYTE*>(bits) + LONGLONG(y) * pitch;
            for (DWORD x = 0; x < width; ++x) {
                const DWORD v = fn(x, y);
                if (format == D3DFMT_R5G6B5) {
                    // The function must deliver the packed 16-bit value itself; nothing is
                    // converted here.
                    reinterpret_cast<WORD*>(row)[x] = static_cast<WORD>(v);
                } else {
                    reinterpret_cast<DWORD*>(row)[x] = v;
                }
            }
        }
        surface->UnlockRect();
    }
    // The stored pixels.
    static std::vector<DWORD> Pixels(CSSurface* surface) {
        std::vector<DWORD> out;
        void* bits = nullptr;
        INT32 pitch = 0;
        // A surface that cannot be locked gives an empty list.
        if (FAILED(surface->LockRect(nullptr, 0, &bits, &pitch))) {
            return out;
        }
        // Every format other than R5G6B5 is read as 32 bits per pixel, with the top byte included
        // in the result.
        const bool wide = surface->GetFormat() != D3DFMT_R5G6B5;
        for (DWORD y = 0; y < surface->GetHeight(); ++y) {
            const BYTE* row = static_cast<const BYTE*>(bits) + LONGLONG(y) * pitch;
            for (DWORD x = 0; x < surface->GetWidth(); ++x) {
                out.push_back(wide ? reinterpret_cast<const DWORD*>(row)[x]
                                   : reinterpret_cast<const WORD*>(row)[x]);
            }
        }
        surface->UnlockRect();
        return out;
    }
    // The 8-bit box average of an X8R8G8B8 block, as the scaling makes it.
    static DWORD BoxAverage(const PixelFn& fn, DWORD left, DWORD top, DWORD size) {
        DWORD sums[3] = {};
        for (DWORD y = top; y < top + size; ++y) {
            for (DWORD x = left; x < left + size; ++x) {
                const DWORD v = fn(x, y);
                sums[0] += v >> 16 & 0xFF;
                sums[1] += v >> 8 & 0xFF;
                sums[2] += v & 0xFF;
            }
        }
        // The division drops the remainder, so the code under test must truncate and not round:
        // four reds adding up to 10 give 2. The top byte of the result is 0.
        const DWORD n = size * size;
        return (sums[0] / n) << 16 | (sums[1] / n) << 8 | sums[2] / n;
    }

    savetest::CSaveDevice m_device;
    testsupport::CCapturedLog m_log;
};

TEST_F(ThumbnailTest, ScalingTakesTheLargerWholeFactor) {
    CSSurface capture;
    Make(&capture, 800, 600, D3DFMT_X8R8G8B8, Noise);
    CSSurface half;
    ASSERT_EQ(CreateThumbnail(&half, 400, 300, &capture, nullptr, 10), S_OK);
    ASSERT_EQ(half.GetWidth(), 400u);
    EXPECT_EQ(half.GetFormat(), D3DFMT_X8R8G8B8);
    const std::vector<DWORD> halfPixels = Pixels(&half);
    // 800 / 400 and 600 / 300 both give 2, so each target pixel averages a 2x2 block. The last
    // one, (399, 299), covers columns 798 and 799 of rows 598 and 599.
    for (const auto& [x, y] : {std::pair<DWORD, DWORD>{0, 0}, {123, 45}, {399, 299}}) {
        EXPECT_EQ(halfPixels[y * 400 + x], BoxAverage(Noise, 2 * x, 2 * y, 2)) << x << "," << y;
    }
    // 400x300 to 100x75: factor 4.
    CSSurface thumb;
    ASSERT_EQ(CreateThumbnail(&thumb, 100, 75, &half, nullptr, 5), S_OK);
    const auto halfAt = [&halfPixels](DWORD x, DWORD y) { return halfPixels[y * 400 + x]; };
    // The last pixel (99, 74) averages the 4x4 block starting at (396, 296). Its source is the
    // halved picture, so the expected value averages already truncated averages.
    EXPECT_EQ(Pixels(&thumb)[74 * 100 + 99], BoxAverage(halfAt, 396, 296, 4));

    // 700x600 uses factor 2 and leaves the right 50 columns black.
    CSSurface narrow;
    Make(&narrow, 700, 600, D3DFMT_X8R8G8B8, [](DWORD, DWORD) { return 0xFFFFFFu; });
    // 700 / 400 is 1 and 600 / 300 is 2; the larger factor 2 fills 700 / 2 = 350 columns. half
    // still holds the earlier picture, so the check below also shows that nothing of it remains in
    // the border.
    ASSERT_EQ(CreateThumbnail(&half, 400, 300, &narrow, nullptr, 10), S_OK);
    const std::vector<DWORD> framed = Pixels(&half);
    EXPECT_EQ(framed[10 * 400 + 349], 0xFFFFFFu);
    for (DWORD x = 350; x < 400; ++x) {
        ASSERT_EQ(framed[10 * 400 + x], 0u) << x;
    }

    // 1024x600: 1024 / 2 is wider than the target. 200x100 into 400x300: nothing to scale by.
    CSSurface wide;
    Make(&wide, 1024, 600, D3DFMT_X8R8G8B8, Noise);
    // 1024 / 400 and 600 / 300 both give 2, but 1024 / 2 = 512 columns do not fit into 400, and
    // the call refuses instead of cropping.
    EXPECT_EQ(CreateThumbnail(&half, 400, 300, &wide, nullptr, 10), E_INVALIDARG);
    CSSurface small;
    Make(&small, 200, 100, D3DFMT_X8R8G8B8, Noise);
    // Both quotients are 0 here, and there is no enlarging.
    EXPECT_EQ(CreateThumbnail(&half, 400, 300, &small, nullptr, 10), E_INVALIDARG);
    // Smaller in one direction only: the larger quotient.
    CSSurface tall;
    Make(&tall, 300, 600, D3DFMT_X8R8G8B8, Noise);
    // 300 / 400 is 0 but 600 / 300 is 2, so factor 2 is used and the picture is 150 columns wide.
    EXPECT_EQ(CreateThumbnail(&half, 400, 300, &tall, nullptr, 10), S_OK);
    EXPECT_EQ(CreateThumbnail(nullptr, 400, 300, &tall, nullptr, 10), E_INVALIDARG);
    EXPECT_EQ(CreateThumbnail(&half, 400, 300, nullptr, nullptr, 10), E_INVALIDARG);
}

TEST_F(ThumbnailTest, MarkedCirclesBecomeMosaic) {
    CSSurface capture;
    Make(&capture, 800, 600, D3DFMT_X8R8G8B8, Noise);
    CSSurface plain;
    ASSERT_EQ(CreateThumbnail(&plain, 400, 300, &capture, nullptr, 10), S_OK);
    const std::vector<DWORD> before = Pixels(&plain);

    CVxMosaicArea areas;
    // The area list is created with the size of the capture, because its circles are given in
    // capture pixels and scaled down along with the picture.
    ASSERT_EQ(areas.Create(20, 800, 600), MOSAIC_OK);
    const SVxMosaicArea circle = {MOSAIC_KIND_CENTRED, 110, 110, 10, 0, 0.0f}; // radius 10
    // Would land around (200, 200) or beyond in the half-size picture, so the loop over all pixels
    // below would catch it if rectangles were taken into account.
    const SVxMosaicArea rect = {MOSAIC_KIND_RECT, 400, 400, 100, 100, 0.0f};   // not a circle
    ASSERT_EQ(areas.Add(&circle), MOSAIC_OK);
    ASSERT_EQ(areas.Add(&rect), MOSAIC_OK);
    CSSurface marked;
    ASSERT_EQ(CreateThumbnail(&marked, 400, 300, &capture, &areas, 10), S_OK);
    const std::vector<DWORD> after = Pixels(&marked);
    // Radius 5 around (55, 55): rows 50..59, columns 50..60 at most; the blocks of 10 there are
    // opaque averages of the scaled picture.
    const auto at = [&before](DWORD x, DWORD y) { return before[y * 400 + x]; };
    EXPECT_EQ(after[55 * 400 + 55], BoxAverage(at, 50, 50, 10));
    // Index 54 * 400 + 52 is the pixel (52, 54), in the same block as (55, 55), so both must have
    // the same colour.
    EXPECT_EQ(after[54 * 400 + 52], BoxAverage(at, 50, 50, 10));
    int changed = 0;
    for (DWORD i = 0; i < after.size(); ++i) {
        const DWORD x = i % 400;
        const DWORD y = i / 400;
        if (after[i] != before[i]) {
            ++changed;
            // Checking every pixel keeps the mosaic inside the circle: whole blocks are averaged,
            // but only pixels within the radius may take the result.
            EXPECT_TRUE(x >= 50 && x <= 60 && y >= 50 && y < 60) << x << "," << y;
        }
    }
    // A circle of radius 5 covers about 78 pixels. The lower limit rules out an empty mask and
    // leaves room for edge pixels and for averages that happen to match.
    EXPECT_GT(changed, 50);

    // Radius 5 at factor 4 gets radius 1: no pixel is marked.
    CSSurface thumb;
    CSSurface thumbPlain;
    CVxMosaicArea tiny;
    ASSERT_EQ(tiny.Create(20, 400, 300), MOSAIC_OK);
    // Radius 5 / 4 is cut to 1. The two thumbnails differ only in the area list, so equal pixels
    // mean that the circle had no effect.
    const SVxMosaicArea dot = {MOSAIC_KIND_CENTRED, 200, 100, 5, 0, 0.0f};
    ASSERT_EQ(tiny.Add(&dot), MOSAIC_OK);
    ASSERT_EQ(CreateThumbnail(&thumb, 100, 75, &plain, &tiny, 5), S_OK);
    ASSERT_EQ(CreateThumbnail(&thumbPlain, 100, 75, &plain, nullptr, 5), S_OK);
    EXPECT_EQ(Pixels(&thumb), Pixels(&thumbPlain));
}

TEST_F(ThumbnailTest, MosaicAndMaskBlendIn32And16Bits) {
    // X8R8G8B8: blocks of 4 on 10x6, cut at the edges.
    CSSurface wide;
    Make(&wide, 10, 6, D3DFMT_A8R8G8B8, Noise);
    ASSERT_EQ(MosaicSurface(&wide, 4, 4), S_OK);
    const std::vector<DWORD> mosaic = Pixels(&wide);
    // The last block starts at (8, 4) and has only 2x2 pixels left on a 10x6 surface, so the sums
    // are divided by 4 and not by 16.
    DWORD sums[3] = {};
    for (DWORD y = 4; y < 6; ++y) {
        for (DWORD x = 8; x < 10; ++x) {
            sums[0] += Noise(x, y) >> 16 & 0xFF;
            sums[1] += Noise(x, y) >> 8 & 0xFF;
            sums[2] += Noise(x, y) & 0xFF;
        }
    }
    // Noise leaves the alpha byte 0, yet the result carries 0xFF: the mosaic writes opaque pixels.
    const DWORD corner = 0xFF000000u | (sums[0] / 4) << 16 | (sums[1] / 4) << 8 | sums[2] / 4;
    EXPECT_EQ(mosaic[5 * 10 + 9], corner);
    EXPECT_EQ(mosaic[4 * 10 + 8], corner);
    EXPECT_EQ(mosaic[0], mosaic[3 * 10 + 3]);
    EXPECT_EQ(MosaicSurface(&wide, 0, 4), E_INVALIDARG);
    // The block size must be at least 1, and 256 is already too large.
    EXPECT_EQ(MosaicSurface(&wide, 4, 256), E_INVALIDARG);
    EXPECT_EQ(MosaicSurface(nullptr, 4, 4), E_INVALIDARG);

    // R5G6B5: red 31 and 0 widen to 248 and 0; their average 124 narrows to 15.
    CSSurface narrow;
    Make(&narrow, 2, 1, D3DFMT_R5G6B5, [](DWORD x, DWORD) { return x == 0 ? 0xF800u : 0x07E0u; });
    ASSERT_EQ(MosaicSurface(&narrow, 2, 2), S_OK);
    // The 2x2 block is cut to the two existing pixels. Green 126 narrows to 31, which together
    // with red 15 makes 0x7BE0.
    EXPECT_EQ(Pixels(&narrow)[0], DWORD(15 << 11 | 31 << 5)); // green 63 and 0: 252 / 2 = 126

    // The mask blend: 0 keeps the target, 255 takes the copy, 128 mixes them.
    CAlphaSurface mask;
    ASSERT_TRUE(mask.Create(3, 1, 0, false));
    mask.GetBits()[0] = 0;
    mask.GetBits()[1] = 255;
    mask.GetBits()[2] = 128;
    CSSurface target;
    CSSurface copy;
    Make(&target, 3, 1, D3DFMT_X8R8G8B8, [](DWORD, DWORD) { return 0x00C80A00u; });
    Make(&copy, 3, 1, D3DFMT_X8R8G8B8, [](DWORD, DWORD) { return 0x0014F0FFu; });
    // The arguments are target, mask and copy, and the result replaces the target. The three
    // pixels cover both ends of the mask and a value between them.
    ASSERT_EQ(MaskBlendSurface(&target, &mask, &copy), S_OK);
    // 128: (127 * 200 / 255) + (128 * 20 / 255) = 99 + 10; green 4 + 120; blue 0 + 128.
    EXPECT_EQ(Pixels(&target), (std::vector<DWORD>{0x00C80A00u, 0x0014F0FFu, 0x006D7C80u}));
    // Target and copy must be different surfaces.
    EXPECT_EQ(MaskBlendSurface(&target, &mask, &target), E_INVALIDARG);

    // R5G6B5 through the channels' own ranges: 31 and 0 at 128 give 124 / 255 of 31 = 15.
    CSSurface target16;
    CSSurface copy16;
    Make(&target16, 3, 1, D3DFMT_R5G6B5, [](DWORD, DWORD) { return 0xF800u; });
    Make(&copy16, 3, 1, D3DFMT_R5G6B5, [](DWORD, DWORD) { return 0x001Fu; });
    ASSERT_EQ(MaskBlendSurface(&target16, &mask, &copy16), S_OK);
    // The same mask serves both formats. In the mixed pixel red is 31 * 127 / 255 = 15 and blue 31
    // * 128 / 255 = 15.
    EXPECT_EQ(Pixels(&target16), (std::vector<DWORD>{0xF800u, 0x001Fu, DWORD(15 << 11 | 15)}));
}

TEST_F(ThumbnailTest, AThumbnailSurfaceStartsBlack) {
    CSSurface surface;
    ASSERT_EQ(CreateThumbnailSurface(&surface), S_OK);
    EXPECT_EQ(surface.GetWidth(), 100u);
    EXPECT_EQ(surface.GetHeight(), 75u);
    // Compares all 7500 pixels, including their top byte, so black here means that the whole value
    // is 0.
    EXPECT_EQ(Pixels(&surface), std::vector<DWORD>(100 * 75, 0u));
    EXPECT_EQ(CreateThumbnailSurface(nullptr), E_INVALIDARG);
}

// Four quadrants of the 800x600 frame, each its own colour.
constexpr DWORD kQuadrants[4] = {0xFFC02010, 0xFF10A040, 0xFF2040E0, 0xFFE0E0E0};

// Runs as the draw step of the scene task while the controller draws a frame. Clearing one
// rectangle per quadrant gives exact colours without any geometry: q % 2 picks the column and q /
// 2 the row, so q = 3 fills (400, 300) to (800, 600).
CTaskResult DrawQuadrants(CTaskInfo*) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    for (int q = 0; q < 4; ++q) {
        const D3DRECT rect = {(q % 2) * 400, (q / 2) * 300, (q % 2) * 400 + 400,
                              (q / 2) * 300 + 300};
        device->Clear(1, &rect, D3DCLEAR_TARGET, kQuadrants[q], 1.0f, 0);
    }
    return CTaskResult::Continue;
}

// The thumbnail steps of the save code: a frame drawn through the task controller, captured
// and reduced to 100x75; the result is written as a PNG into the build folder.
class ThumbnailCaptureTest : public ThumbnailTest {
protected:
    void SetUp() override {
        // The device has to exist first, since the controller is initialised with g_Graphics.
        ThumbnailTest::SetUp();
        g_MainThreadId = GetCurrentThreadId();
        ASSERT_TRUE(m_controller.Init(&m_router, &g_Graphics));
        m_controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        // CreateTask, AddTask and ShowTask are not given a controller, so the global pointer is
        // set before they are called.
        g_pTaskController = &m_controller;
        CTaskInfo* scene = CreateTask(SRCLOC, &m_scene, u"Scene");
        ASSERT_NE(scene, nullptr);
        scene->SetDrawProc(DrawQuadrants, nullptr);
        ASSERT_TRUE(AddTask(nullptr, scene, 0));
        ShowTask(scene);
    }
    void TearDown() override {
        // Tasks go first, then the surfaces. Those are globals, so they must be released before
        // the base class releases the device, and the next test must not find a picture from this
        // one.
        m_controller.ReleaseAll();
        g_pTaskController = nullptr;
        g_ThumbnailCapture.Release();
        g_ThumbnailHalf.Release();
        g_DefaultThumbnail.Release();
        g_ThumbnailAreas.Destroy();
        ThumbnailTest::TearDown();
    }

    static std::vector<std::uint32_t> Argb(CSSurface* surface) {
        std::vector<std::uint32_t> px;
        // Without a surface the list stays empty, so callers check its size before they index it.
        if (surface->GetSurface() != nullptr) {
            mirabu::ReadSurfaceArgb(surface->GetSurface(), &px);
        }
        return px;
    }

    // Declared before the controller that is initialised with its address, so it is destroyed
    // after it.
    GsUIF::CControl m_router;
    CTaskController m_controller;
    CTaskInfo* m_scene = nullptr;
};

TEST_F(ThumbnailCaptureTest, NothingCapturedLeavesTheTargetAlone) {
    testsupport::CCapturedLog log;
    CSSurface target;
    // No capture was requested, so there is no source picture. The call fails before it creates a
    // surface in the target, and with a null target the default thumbnail stays empty too.
    EXPECT_EQ(MakeThumbnail(&target), HR_MISSING_OBJECT);
    EXPECT_EQ(target.GetSurface(), nullptr);
    EXPECT_EQ(MakeThumbnail(nullptr), HR_MISSING_OBJECT);
    EXPECT_EQ(g_DefaultThumbnail.GetSurface(), nullptr);
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST_F(ThumbnailCaptureTest, ADrawnFrameBecomesAThumbnail) {
    // The capture is requested before the frame: Run then draws the quadrants, and only after it
    // does g_ThumbnailCapture hold the picture.
    ASSERT_EQ(CaptureScreenForThumbnail(), S_OK);
    ASSERT_TRUE(m_controller.Run());
    const std::vector<std::uint32_t> frame = Argb(&g_ThumbnailCapture);
    ASSERT_EQ(frame.size(), 800u * 600u);
    // The top byte is masked out, as only the colour matters. The two samples lie in opposite
    // corners, which would reveal a flipped or shifted frame.
    EXPECT_EQ(frame[10 * 800 + 10] & 0xFFFFFF, kQuadrants[0] & 0xFFFFFF);
    EXPECT_EQ(frame[590 * 800 + 790] & 0xFFFFFF, kQuadrants[3] & 0xFFFFFF);

    CSSurface target;
    ASSERT_EQ(MakeThumbnail(&target), S_OK);
    ASSERT_EQ(target.GetWidth(), 100u);
    ASSERT_EQ(target.GetHeight(), 75u);
    const std::vector<std::uint32_t> thumb = Argb(&target);
    ASSERT_EQ(thumb.size(), 100u * 75u);
    // Quadrant edges fall on whole 8x8 blocks of the frame, so every pixel keeps its colour.
    for (DWORD y = 0; y < 75; ++y) {
        for (DWORD x = 0; x < 100; ++x) {
            // From 800x600 to 100x75 is a factor of 8 in all. The vertical edge at 400 / 8 = 50
            // falls between two pixels, but 300 / 8 = 37.5 lies inside row 37, so that row mixes
            // two colours and is skipped.
            const int q = (x >= 50 ? 1 : 0) + (y >= 37 ? 2 : 0);
            if (y == 37) {
                continue; // the block that straddles rows 296..303
            }
            ASSERT_EQ(thumb[y * 100 + x] & 0xFFFFFF, kQuadrants[q] & 0xFFFFFF) << x << "," << y;
        }
    }
    const std::filesystem::path folder =
        std::filesystem::path(MIRABU_BUILD_DIR) / "thumbnail-capture";
    std::filesystem::create_directories(folder);
    // A copy gets full alpha so that the PNG is not transparent; thumb itself stays unchanged for
    // the comparison at the end.
    std::vector<std::uint32_t> opaque = thumb;
    for (std::uint32_t& p : opaque) {
        p |= 0xFF000000u;
    }
    EXPECT_TRUE(
        mirabu::WritePng((folder / "thumbnail.png").string(), opaque.data(), 100, 75, 100 * 4));

    // With no target the default thumbnail receives it.
    ASSERT_EQ(MakeThumbnail(nullptr), S_OK);
    EXPECT_EQ(Argb(&g_DefaultThumbnail), thumb);
}

} // namespace
