// The image buffer of the scene objects on a headless device: placements in cells, and a
// picture that the arrangement moves to another page, drawn from there into a PNG.
#include <cstdlib>
#include <filesystem>

#include "common/advobject/ImageBuffer.h"
#include "common/directgraphics/DrawSprite.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/support/StrictRun.h"

namespace {

using AdvObject::CImageBuffer;
using AdvObject::SImageLocation;

// Runs the image buffer against a real graphics fixture in four tests: cell arithmetic and refused
// placements, refused Init calls, release and restore of the page textures, and a move between
// pages. Pages are square grids of cells, and a placed block is known both by its slot number and
// by the location struct the caller passed in. The last test joins the whole path: it paints a
// block's system copy, uploads it, forces the block onto another page, draws it from there and
// compares the frame with the formula that painted it.
class ImageBufferTest : public gfxtest::GraphicsFixture {
protected:
    void SetUp() override {
        // The final 0 keeps a value already set in the environment.
        setenv("MIRABU_HEADLESS", "1", 0);
        GraphicsFixture::SetUp();
        ASSERT_EQ(Create(), S_OK);
    }
};

// The picture painted into a placed block: a colour from the position inside the block.
DWORD Picture(DWORD x, DWORD y) {
    // Red grows by 3 per column and green by 2 per row, so a 64 x 128 block reaches 189 and 254
    // without wrapping and a shifted or swapped picture shows up.
    return 0xFF000000u | (x * 3 & 0xFF) << 16 | (y * 2 & 0xFF) << 8 | 0x40;
}

void Paint(CImageBuffer::CImage* page, const RECT& rect) {
    void* bits = nullptr;
    INT32 pitch = 0;
    ASSERT_EQ(page->system.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        // The pitch counts bytes, so the row is found on a BYTE pointer before the cast to pixels.
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch);
        for (LONG x = rect.left; x < rect.right; ++x) {
            row[x] = Picture(DWORD(x - rect.left), DWORD(y - rect.top));
        }
    }
    ASSERT_EQ(page->system.UnlockRect(0), S_OK);
    // Drawing uses the video texture that GetSlot returns, so the pixels written to the system
    // copy have to be uploaded first.
    ASSERT_EQ(page->video->Upload(true), S_OK);
}

TEST_F(ImageBufferTest, PicturesTakeHalfOrWholePages) {
    CImageBuffer buffer;
    ASSERT_EQ(buffer.Init(&gfx, 512, 2, 2), S_OK);
    EXPECT_EQ(buffer.GetTotalCells(), 8u);
    EXPECT_EQ(buffer.GetPage(0)->system.GetSize(), 1024u);
    struct Case {
        DWORD width;
        DWORD height;
        HRESULT result;
        LONG pixelsWide; // of the slot's rectangle
    };
    // Widths round up to whole 512-pixel cells: 513 needs two and gives 1024, an empty picture
    // still takes one, and 1025 exceeds the page.
    const Case cases[] = {
        {512, 300, S_OK, 512},       {513, 300, S_OK, 1024},      {0, 0, S_OK, 512},
        {1025, 10, E_INVALIDARG, 0}, {10, 1025, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        SImageLocation location = {};
        WORD slot = 0xFFFF;
        if (c.result != S_OK) {
            testsupport::CExpectedErrors refused;
            EXPECT_EQ(buffer.Place(c.width, c.height, &location, &slot), c.result) << c.width;
            continue;
        }
        ASSERT_EQ(buffer.Place(c.width, c.height, &location, &slot), S_OK) << c.width;
        CVTexture* texture = nullptr;
        RECT rect = {};
        ASSERT_EQ(buffer.GetSlot(slot, &texture, &rect), S_OK);
        EXPECT_EQ(texture, buffer.GetPage(location.page)->video);
        EXPECT_EQ(rect.right - rect.left, c.pixelsWide) << c.width;
        // The block spans the full page height even though 300 rows or none were asked for.
        EXPECT_EQ(rect.bottom - rect.top, 1024);
        EXPECT_EQ(rect.left, LONG(location.x) * 512);
        // Freed each time, so that every case meets empty pages.
        EXPECT_EQ(buffer.Free(slot), S_OK);
    }
    // 1024 x 1024 fills a page; placing it exactly where another is fails.
    SImageLocation at = {1, 0, 0};
    WORD slot = 0;
    ASSERT_EQ(buffer.PlaceAt(1024, 1024, &at, &slot), S_OK);
    // This starts one cell away from the large block's corner, yet still inside its square, so the
    // overlap alone must refuse it.
    SImageLocation again = {1, 1, 0};
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(buffer.PlaceAt(10, 10, &again, &slot), HR_OBJECT_EXISTS);
    EXPECT_EQ(buffer.Free(0xFFFF), S_OK);
    EXPECT_EQ(buffer.CellsFor(0), 1u);
    EXPECT_EQ(buffer.CellsFor(1024), 2u);
    CVTexture* texture = nullptr;
    RECT rect = {};
    EXPECT_EQ(buffer.GetSlot(42, &texture, &rect), HR_NOT_FOUND);
}

TEST_F(ImageBufferTest, InitRefusals) {
    CImageBuffer buffer;
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(buffer.Init(&gfx, 512, 2, 101), E_INVALIDARG);
    EXPECT_EQ(buffer.Init(&gfx, 64, 11, 1), E_INVALIDARG);
    EXPECT_EQ(buffer.Init(nullptr, 512, 2, 1), E_INVALIDARG);
    EXPECT_EQ(buffer.Init(&gfx, 0, 2, 1), E_INVALIDARG);
    // Doubling this cell size wraps to 0 in 32 bits, so a check on the product alone would miss
    // it.
    EXPECT_EQ(buffer.Init(&gfx, 0x80000000u, 2, 1), E_INVALIDARG);
    EXPECT_EQ(buffer.Init(&gfx, 64, 3, 1), E_INVALIDARG); // the arrangement takes only 2
    EXPECT_EQ(buffer.GetPageCount(), 0u);
    EXPECT_EQ(buffer.CellsFor(10), 0u); // not initialised
    SImageLocation location = {};
    WORD slot = 0;
    EXPECT_EQ(buffer.Place(10, 10, &location, &slot), E_INVALIDARG);
}

TEST_F(ImageBufferTest, EveryPageIsReleasedAtTheFrameEndAndRestored) {
    CImageBuffer buffer;
    ASSERT_EQ(buffer.Init(&gfx, 64, 2, 3), S_OK);
    ASSERT_EQ(buffer.InvalidateTextures(), S_OK);
    ASSERT_EQ(gfx.ProcessPendingReleases(), S_OK);
    for (DWORD page = 0; page < buffer.GetPageCount(); ++page) {
        EXPECT_TRUE(buffer.GetPage(page)->video->IsTempReleased()) << page;
    }
    ASSERT_EQ(buffer.FlushTextures(), S_OK);
    for (DWORD page = 0; page < buffer.GetPageCount(); ++page) {
        EXPECT_FALSE(buffer.GetPage(page)->video->IsTempReleased()) << page;
        EXPECT_FALSE(buffer.GetPage(page)->video->IsReleaseRequested()) << page;
    }
}

TEST_F(ImageBufferTest, AMovedPictureIsDrawnFromItsNewPage) {
    CImageBuffer buffer;
    ASSERT_EQ(buffer.Init(&gfx, 64, 2, 3), S_OK); // 128-pixel pages
    SImageLocation whole = {0, 0, 0};
    // The buffer writes a block's new place through the pointer given to PlaceAt, so these
    // locations must outlive the placements.
    SImageLocation half1 = {1, 0, 0};
    SImageLocation half2 = {2, 0, 0};
    WORD slots[4] = {};
    ASSERT_EQ(buffer.PlaceAt(128, 128, &whole, &slots[0]), S_OK);
    ASSERT_EQ(buffer.PlaceAt(64, 128, &half1, &slots[1]), S_OK);
    ASSERT_EQ(buffer.PlaceAt(64, 100, &half2, &slots[2]), S_OK);
    CVTexture* texture = nullptr;
    RECT rect = {};
    ASSERT_EQ(buffer.GetSlot(slots[1], &texture, &rect), S_OK);
    Paint(buffer.GetPage(1), rect);

    SImageLocation incoming = {};
    // A width of 100 needs both 64-pixel columns, and no page is empty. Pages 1 and 2 are each
    // half used, so half1 moves into the free half of page 2 and page 1 takes the newcomer.
    ASSERT_EQ(buffer.Place(100, 100, &incoming, &slots[3]), S_OK);
    EXPECT_EQ(incoming.page, 1u);
    EXPECT_EQ(half1.page, 2u); // the owner's location names the new place
    EXPECT_EQ(half1.x, 1u);
    EXPECT_EQ(half1.y, 0u);
    // The slot number survives the move, but the texture and rectangle fetched earlier do not, so
    // they are asked for again.
    ASSERT_EQ(buffer.GetSlot(slots[1], &texture, &rect), S_OK);
    EXPECT_EQ(texture, buffer.GetPage(2)->video);
    EXPECT_EQ(rect.left, 64);
    EXPECT_EQ(rect.right, 128);

    gfx.ResetViewport();
    gfx.RestoreDefaultStates();
    gfx.ResetTransforms();
    ASSERT_EQ(gfx.Clear(), S_OK);
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(DrawTexture(&gfx, nullptr, 300, 200, texture, &rect, 0, 0, 2, 2, 0, 0xFFFFFF, 255, 0),
              S_OK);
    ASSERT_EQ(gfx.EndScene(), S_OK);
    const std::vector<uint32_t> frame = BackBuffer();
    ASSERT_EQ(frame.size(), 800u * 600u);
    const auto folder = std::filesystem::path(MIRABU_BUILD_DIR) / "image-demo";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(
        mirabu::WritePng((folder / "moved-slot.png").string(), frame.data(), 800, 600, 800 * 4));
    // Drawn twice the size: every screen pixel shows the picture's pixel under it.
    int worst = 0;
    for (DWORD y = 0; y < 256; ++y) {
        for (DWORD x = 0; x < 128; ++x) {
            // Picture counts from the block's own corner, so the expected colours don't depend on
            // the page; screen columns 0 and 1 both map to picture column 0.
            const DWORD expected = Picture(x / 2, y / 2);
            const DWORD got = frame[(200 + y) * 800 + 300 + x];
            for (int shift = 0; shift < 24; shift += 8) {
                worst = std::max(
                    worst, std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF)));
            }
        }
    }
    // The tolerance allows a slight sampling shift, as neighbours differ by only 3 and 2, while a
    // black area would already miss blue by 64.
    EXPECT_LE(worst, 8);
}

} // namespace
