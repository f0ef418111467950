// A whole frame drawn headless from a sprite sheet, fills, rotated quads and a number, written as
// PNG into the working folder for a person to look at.
#include "GraphicsTestUtil.h"

#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/GsCopy.h"
#include "platform/window/WindowSystem.h"

#include <cmath>

using namespace gfxtest;

namespace {

using FrameImage = GraphicsFixture;

// A 256 sprite sheet: a ring, a gradient bar in three slices, and ten digits drawn as bars.
void PaintSheet(CSTexture* sheet) {
    void* bits = nullptr;
    INT32 pitch = 0;
    ASSERT_EQ(sheet->LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    for (int y = 0; y < 256; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(bits) + pitch * y);
        for (int x = 0; x < 256; ++x) {
            uint32_t c = 0;
            if (y < 64 && x < 64) { // ring
                const float d = std::hypot(x - 31.5f, y - 31.5f);
                if (d < 30 && d > 18) {
                    c = 0xFF000000u | (static_cast<uint32_t>(x * 4) << 16) | 0x40u << 8 |
                        static_cast<uint32_t>(255 - y * 4);
                }
            } else if (y >= 64 && y < 80) { // bar: caps 0..15 and 48..63, middle 16..47
                const bool cap = x < 16 || (x >= 48 && x < 64);
                if (x < 64) {
                    c = cap ? 0xFFFFD040u : 0xC0208040u | static_cast<uint32_t>(x * 3);
                }
            } else if (y >= 96 && y < 112 && x < 110) { // digits: d bars of 1 pixel, 11 wide
                const int digit = x / 11;
                const int col = x % 11;
                const bool frame = col == 0 || col == 9 || y == 96 || y == 111;
                const bool bar =
                    col >= 1 && col <= 8 && (y - 98) / 1 < digit && y >= 98 && ((y - 98) % 1) == 0;
                if (col < 10 && (frame || bar)) {
                    c = 0xFFFFFFFFu;
                }
            }
            row[x] = c;
        }
    }
    ASSERT_EQ(sheet->UnlockRect(0), S_OK);
}

TEST_F(FrameImage, SpritesFillsRotatedQuadsAndANumber) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture sheet;
    ASSERT_EQ(sheet.Create(&gfx, 256, 0), S_OK);
    PaintSheet(&sheet);
    CVTexture* video = nullptr;
    ASSERT_EQ(gfx.CreateVTextureFromSource(&video, &sheet, 1, false, u"sheet", true), S_OK);

    gfx.ResetViewport();
    gfx.RestoreDefaultStates();
    gfx.ResetTransforms();
    ASSERT_EQ(gfx.Clear(), S_OK);
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    // Background: vertical bands of fills.
    for (int i = 0; i < 8; ++i) {
        const RECT band = {i * 100, 0, i * 100 + 100, 600};
        const DWORD rgb = static_cast<DWORD>(0x201008 * (i + 1)) & 0xFFFFFF;
        ASSERT_EQ(DrawFillRect(&gfx, &band, 0, 0, 1, 1, 0, rgb, 255, 0), S_OK);
    }
    // A translucent panel and a multiplied shade.
    const RECT panel = {40, 380, 760, 560};
    ASSERT_EQ(DrawFillRect(&gfx, &panel, 0, 0, 1, 1, 0, 0xFFFFFF, 96, 0), S_OK);
    const RECT shade = {40, 520, 760, 560};
    ASSERT_EQ(DrawFillRect(&gfx, &shade, 0, 0, 1, 1, 0, 0x404040, 255, 3), S_OK);
    // Rings turned around their centres, in each blend mode.
    const RECT ring = {0, 0, 64, 64};
    const DWORD modes[] = {0, 1, 2, 3, 6};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(DrawTexture(&gfx, nullptr, 100 + i * 150, 120, video, &ring, 32, 32, 1.5f, 1.5f,
                              0.3f * static_cast<float>(i), 0xFFFFFF, 255, modes[i]),
                  S_OK);
    }
    // A rotated solid diamond.
    const RECT diamond = {380, 250, 420, 290};
    ASSERT_EQ(DrawFillRect(&gfx, &diamond, 20, 20, 1, 1, 0.7853982f, 0x00C0FF, 200, 1), S_OK);

    // A batch: two bars and a number with separators.
    CGsSprite batch;
    ASSERT_EQ(batch.Initialize(64), S_OK);
    batch.SetTexture(video);
    const SSpritePart bar[3] = {
        {0, 0, 0, 64, 16, 16, 16}, {0, 0, 16, 64, 32, 16, 32}, {0, 0, 48, 64, 16, 16, 16}};
    ASSERT_EQ(batch.AddThreeSliceBar(60, 400, 680, 0xFFFFFF, 255, bar), S_OK);
    ASSERT_EQ(batch.AddThreeSliceBar(60, 430, 340, 0x8080FF, 255, bar), S_OK);
    SSpritePart digits[DIGIT_TABLE_SIZE] = {};
    for (INT32 d = 0; d < 10; ++d) {
        digits[d] = {0, 0, d * 11, 96, 10, 16, 12};
    }
    digits[DIGIT_SEPARATOR] = {0, 6, 0, 96, 2, 4, 6};
    ASSERT_EQ(CGsSprite::AddNumberEx(&batch, 740, 470, 0, 0, 2, 2, 0, 0xFFFFFF, 255, digits,
                                     NUMBER_ALIGN_RIGHT | NUMBER_SEPARATORS, 1234567, 0),
              S_OK);
    ASSERT_EQ(batch.Draw(&gfx, nullptr), S_OK);
    ASSERT_EQ(gfx.EndScene(), S_OK);

    std::vector<uint32_t> px = BackBuffer();
    ASSERT_EQ(px.size(), 800u * 600u);
    ASSERT_TRUE(mirabu::WritePng("directgraphics-frame.png", px.data(), 800, 600, 800 * 4));
    // A few facts a person would also see: the panel lightens the band, the bar is drawn.
    EXPECT_NE(px[450 * 800 + 20], px[450 * 800 + 45]);
    EXPECT_EQ(px[405 * 800 + 65] & 0xFFFFFF, 0xFFD040u);
    ASSERT_EQ(gfx.Present(nullptr, nullptr, nullptr, nullptr), S_OK);
}

} // namespace
