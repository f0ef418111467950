/*
 * Checks the pixel-format arithmetic and the rectangle fills and copies declared in GsCopy.h. The
 * first tests call the pure functions on plain arrays: mask analysis feeds the idea of packing one
 * colour, then whole rows are converted, clipped and filled. The GsCopySurfaces tests need a
 * device, so they call Create before making any surface or texture, then fill or copy and read the
 * pixels back as ARGB. Calls expected to log an error run while a LogLines object is alive,
 * because it takes over the log hook.
 */
#include "GraphicsTestUtil.h"

#include "common/directgraphics/GsCopy.h"

#include <cstring>
#include <tuple>

using namespace gfxtest;

namespace {

// For the 2-byte masks the first result is 8 minus the channel's bit count, the distance from a
// byte down to the channel: 0x07E0 starts at bit 5 and has 6 bits, which gives 2, 5 and 6.
TEST(GsCopy, MaskToShift) {
    const std::tuple<DWORD, DWORD, int, int, int> cases[] = {
        {0xF800, 2, 3, 11, 5},     {0x07E0, 2, 2, 5, 6},      {0x001F, 2, 3, 0, 5},
        {0x00FF0000, 4, 0, 16, 8}, {0xFF000000, 4, 0, 24, 8}, {0xF000, 2, 4, 12, 4},
        {0, 4, 0, 0, 0},
    };
    for (const auto& [mask, bytes, shift, low, count] : cases) {
        // 99 is no valid answer in this table, so an output left unwritten fails the comparison.
        BYTE s = 99, l = 99, c = 99;
        MaskToShift(mask, bytes, &s, &l, &c);
        EXPECT_EQ(s, shift) << std::hex << mask;
        EXPECT_EQ(l, low) << std::hex << mask;
        // For an empty mask the bit count is left open; only shift and low position are required
        // to be 0.
        if (mask != 0) {
            EXPECT_EQ(c, count) << std::hex << mask;
        }
    }
    MaskToShift(0xF800, 2, nullptr, nullptr, nullptr); // every output may be left out
}

TEST(GsCopy, PackingColours) {
    // The colour is a COLORREF, 0x00BBGGRR, so red and blue swap on the way into the pixel. With
    // 0x00FF8000 and alpha 0x80, red is 00, green 80 and blue FF, and the top four bits of each
    // give 0x808F. Formats without alpha drop that argument.
    const std::tuple<D3DFORMAT, DWORD, BYTE, DWORD> cases[] = {
        {D3DFMT_A4R4G4B4, 0x00FF8000, 0x80, 0x808F},
        {D3DFMT_A8R8G8B8, 0x00332211, 0x44, 0x44112233},
        {D3DFMT_X8R8G8B8, 0x00332211, 0x44, 0x00112233},
        {D3DFMT_R5G6B5, 0x00FFFFFF, 0x00, 0xFFFF},
        {D3DFMT_X1R5G5B5, 0x000000FF, 0xFF, 0x7C00},
    };
    for (const auto& [format, colorref, alpha, expected] : cases) {
        EXPECT_EQ(MakePixel(format, colorref, alpha), expected) << format;
    }
    // ConvertArgb takes 0xAARRGGBB instead, so nothing swaps: 0xFF0000FF is blue and fills the low
    // five bits.
    EXPECT_EQ(ConvertArgb(D3DFMT_A4R4G4B4, 0x80FF00FF), 0x8F0Fu);
    EXPECT_EQ(ConvertArgb(D3DFMT_R5G6B5, 0xFF0000FF), 0x001Fu);
    LogLines log;
    EXPECT_EQ(MakePixel(D3DFMT_A1R5G5B5, 0xFFFFFF, 255), 0u);
    EXPECT_GE(log.Errors(), 1u);
}

TEST(GsCopy, ConversionsDoNotRound) {
    // A 5-bit 16 becomes 131, 31 becomes 255; packing 255 gives 31.
    const WORD src[2] = {static_cast<WORD>(16 << 11 | 32 << 5 | 31), 0x0000};
    uint32_t out[2] = {};
    // The source pitch comes first and the target pitch second, although the target's format and
    // pointer precede the source's: two 16-bit pixels take 4 bytes, two 32-bit ones 8.
    ASSERT_TRUE(ConvertPixels(4, 8, D3DFMT_A8R8G8B8, reinterpret_cast<BYTE*>(out),
                              reinterpret_cast<const BYTE*>(src), D3DFMT_R5G6B5, 2, 1));
    EXPECT_EQ(out[0], 0xFF8381FFu); // 131, 32 * 255 / 63 = 129, 255; no alpha channel gives 255
    EXPECT_EQ(out[1], 0xFF000000u);

    const uint32_t argb[2] = {0x12FFFFFF, 0x80F8FCF8};
    WORD packed[2] = {};
    ASSERT_TRUE(ConvertPixels(8, 4, D3DFMT_R5G6B5, reinterpret_cast<BYTE*>(packed),
                              reinterpret_cast<const BYTE*>(argb), D3DFMT_A8R8G8B8, 2, 1));
    EXPECT_EQ(packed[0], 0xFFFF);
    EXPECT_EQ(packed[1], 0xFFFF); // the top 5, 6 and 5 bits
    // The unused top byte is 0 here, yet the result must be opaque: X8R8G8B8 counts as having no
    // alpha.
    uint32_t x8[1] = {0x00102030};
    uint32_t a8[1] = {};
    ASSERT_TRUE(ConvertPixels(4, 4, D3DFMT_A8R8G8B8, reinterpret_cast<BYTE*>(a8),
                              reinterpret_cast<const BYTE*>(x8), D3DFMT_X8R8G8B8, 1, 1));
    EXPECT_EQ(a8[0], 0xFF102030u);
    LogLines log;
    EXPECT_FALSE(ConvertPixels(4, 4, D3DFMT_A1R5G5B5, reinterpret_cast<BYTE*>(a8),
                               reinterpret_cast<const BYTE*>(x8), D3DFMT_X8R8G8B8, 1, 1));
}

TEST(GsCopy, RectangleHelpers) {
    RECT r = {-5, 10, 50, 700};
    const RECT bound = {0, 0, 800, 600};
    // Receives how far each edge moved, as new minus old: left goes from -5 to 0, giving 5, and
    // bottom from 700 to 600, giving -100. The rectangle itself is changed in place.
    INT32 cut[4] = {};
    EXPECT_TRUE(ClipRect(cut, &bound, &r));
    EXPECT_EQ(cut[0], 5);
    EXPECT_EQ(cut[1], 0);
    EXPECT_EQ(cut[2], 0);
    EXPECT_EQ(cut[3], -100);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 600);
    RECT outside = {900, 0, 950, 10};
    // A rectangle with no part inside the bound gives false, and the array of edge moves may be
    // left out.
    EXPECT_FALSE(ClipRect(nullptr, &bound, &outside));

    const RECT a = {0, 0, 10, 10};
    const RECT b = {5, -5, 20, 5};
    RECT u = {};
    UnionRectangles(&u, &a, &b);
    EXPECT_EQ(u.left, 0);
    EXPECT_EQ(u.top, -5);
    EXPECT_EQ(u.right, 20);
    EXPECT_EQ(u.bottom, 10);

    // The names are compared with their exact case. 19 is the last index with a name of its own
    // here and 20 already falls through to "unknown".
    EXPECT_EQ(std::u16string(GetBlendModeName(19)), u"Exclusion");
    EXPECT_EQ(std::u16string(GetBlendModeName(6)), u"dissolve");
    EXPECT_EQ(std::u16string(GetBlendModeName(20)), u"unknown");
    EXPECT_EQ(std::u16string(GetBlendModeName(255)), u"unknown");
}

TEST(GsCopy, RowFillersWriteExactlyTheirRows) {
    BYTE bits[4 * 10];
    std::memset(bits, 0xEE, sizeof bits);
    FillRows16(bits, 10, 0x1234, 3, 4); // rows 10 bytes apart, 6 bytes written each
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The 16-bit value lies in memory low byte first, 0x34 then 0x12. Bytes 6 to 9 of a
            // row are padding and must keep 0xEE.
            const BYTE expected = x < 6 ? (x % 2 == 0 ? 0x34 : 0x12) : 0xEE;
            ASSERT_EQ(bits[y * 10 + x], expected) << x << "," << y;
        }
    }
    std::memset(bits, 0xEE, sizeof bits);
    // Zero width in one call and zero rows in the other: neither may write a byte.
    FillRows32(bits, 8, 0x01020304, 0, 3);
    FillRows8(bits, 8, 0x01, 2, 0);
    EXPECT_EQ(bits[0], 0xEE);
}

// gtest demands one fixture class per suite, so the device tests cannot share the plain GsCopy
// suite name.
class GsCopySurfaces : public GraphicsFixture {};

TEST_F(GsCopySurfaces, FillsAreClippedToTheSurface) {
    ASSERT_EQ(Create(), S_OK);
    CSSurface s;
    ASSERT_EQ(s.Create(&gfx, 16, 16, static_cast<INT32>(D3DFMT_A8R8G8B8)), S_OK);
    ASSERT_EQ(s.FillArgb(0), S_OK);
    // Clipped to 0..5 on both axes, so 25 pixels change. COLORREF 0x0000FF is red, hence
    // 0x80FF0000 with the alpha passed.
    const RECT rect = {-10, -10, 5, 5};
    ASSERT_EQ(FillSurfaceRect(s.GetSurface(), 0x0000FF, 0x80, &rect), S_OK);
    std::vector<uint32_t> px;
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(s.GetSurface(), &px));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(px[y * 16 + x], (x < 5 && y < 5) ? 0x80FF0000u : 0u) << x << "," << y;
        }
    }
    // Entirely off the surface: there is nothing to fill, and that counts as success, not as an
    // error.
    const RECT away = {20, 20, 30, 30};
    EXPECT_EQ(FillSurfaceRect(s.GetSurface(), 0xFFFFFF, 0xFF, &away), S_OK);
    LogLines log;
    EXPECT_EQ(FillSurfaceRect(nullptr, 0, 0, nullptr), E_INVALIDARG);
    CSTexture t;
    ASSERT_EQ(t.Create(&gfx, 8, static_cast<INT32>(D3DFMT_R5G6B5)), S_OK);
    ASSERT_EQ(FillTextureRect(&t, 0xFFFFFF, 0xFF, nullptr), S_OK);
    EXPECT_EQ(Pixels(t.GetTexture())[63], 0xFFFFFFFFu);
    EXPECT_EQ(FillTextureRect(nullptr, 0, 0, nullptr), E_INVALIDARG);
}

TEST_F(GsCopySurfaces, RectangleCopiesBetweenFormats) {
    ASSERT_EQ(Create(), S_OK);
    CSSurface src;
    CSSurface dst;
    ASSERT_EQ(src.Create(&gfx, 8, 8, static_cast<INT32>(D3DFMT_A8R8G8B8)), S_OK);
    ASSERT_EQ(dst.Create(&gfx, 16, 16, static_cast<INT32>(D3DFMT_R5G6B5)), S_OK);
    ASSERT_EQ(src.FillArgb(0xFF00FF00), S_OK);
    ASSERT_EQ(dst.FillArgb(0xFF000000), S_OK);
    // 4 wide and 3 high. Placed at (10, 3) it covers x 10 to 13 and y 3 to 5, which are the 12
    // pixels counted below.
    const RECT part = {2, 2, 6, 5};
    ASSERT_EQ(CopySurfaceRect(dst.GetSurface(), 10, 3, src.GetSurface(), &part), S_OK);
    std::vector<uint32_t> px;
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(dst.GetSurface(), &px));
    int green = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 10 && x < 14 && y >= 3 && y < 6;
            EXPECT_EQ(px[y * 16 + x], inside ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
            green += inside ? 1 : 0;
        }
    }
    EXPECT_EQ(green, 12);
    LogLines log;
    const RECT empty = {2, 2, 2, 5};
    EXPECT_EQ(CopySurfaceRect(dst.GetSurface(), 0, 0, src.GetSurface(), &empty), E_INVALIDARG);
    // Nothing stayed locked.
    void* bits = nullptr;
    INT32 pitch = 0;
    // Locking a surface that is still locked fails, so a successful lock shows that the rejected
    // copy left none behind.
    EXPECT_EQ(dst.LockRect(nullptr, 0, &bits, &pitch), S_OK);
    dst.UnlockRect();
    // A rectangle beyond the target fails its lock and releases the other.

    EXPECT_TRUE(FAILED(CopySurfaceRect(dst.GetSurface(), 14, 14, src.GetSurface(), nullptr)));
    // Unlike a fill, a copy is not clipped: 8 pixels from 14 would end at 22 on a 16-pixel target.
    // The source must be lockable again after that failure.
    EXPECT_EQ(src.LockRect(nullptr, 0, &bits, &pitch), S_OK);
    src.UnlockRect();

    CSTexture a;
    CSTexture b;
    ASSERT_EQ(a.Create(&gfx, 8, 0), S_OK);
    ASSERT_EQ(b.Create(&gfx, 8, static_cast<INT32>(D3DFMT_A4R4G4B4)), S_OK);
    ASSERT_EQ(FillTextureRect(&a, 0x0000FF, 0xFF, nullptr), S_OK);
    ASSERT_EQ(CopyTextureRect(b.GetTexture(), 0, 0, a.GetTexture(), nullptr), S_OK);
    // Index 9 is pixel (1, 1) of an 8-wide texture. Four-bit F widens to FF, so red survives the
    // 4-4-4-4 format unchanged.
    EXPECT_EQ(Pixels(b.GetTexture())[9], 0xFFFF0000u);
    ASSERT_EQ(CopySurfaceToTextureRect(a.GetTexture(), 0, 0, src.GetSurface(), nullptr), S_OK);
    EXPECT_EQ(Pixels(a.GetTexture())[9], 0xFF00FF00u);
}

} // namespace
