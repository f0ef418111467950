/*
 * Checks how channel masks become shift pairs, and what the functions of the row converter table
 * write. Each converter case makes a small picture filled with 0xAA, prepares a direct target on
 * it, makes one call through the table and compares all twelve pixels. The known fill makes a
 * stray write show as well as a missing one. The cases are plain data, so a new one needs a table
 * entry and no new code.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lib/user/kav/ImageResult.h"
#include "lib/user/kav/PixelRow.h"
#include "tests/lib/user/kav/KavTestSupport.h"

namespace {

using kavtest::SPicture;

// A channel byte lands in the pixel as (value >> right) << left: right drops the low bits the mask
// has no room for, left is the mask's lowest bit. 0xF800 has five bits, so right is 8 - 5 = 3 and
// left is 11, and 255 becomes 31 << 11 = 0xF800.
TEST(ChannelShifts, MasksOfEveryWidth) {
    struct Case {
        DWORD mask;
        DWORD bytes;
        BYTE right;
        BYTE left;
    };
    const Case cases[] = {
        {0xF800, 2, 3, 11},     {0x07E0, 2, 2, 5},   {0x001F, 2, 3, 0},
        {0xFF000000, 4, 0, 24}, {0x3FF, 4, 0, 0},    // 10 bits: unscaled
        {0, 4, 0, 0},           {0xFF0000, 2, 0, 0}, // outside a 2-byte pixel
        {0xF000, 2, 4, 12},     {0x80, 1, 7, 7},
    };
    for (const Case& c : cases) {
        // No case expects 99, so an output that is never set fails even where 0 is wanted.
        BYTE right = 99;
        BYTE left = 99;
        ComputeChannelShifts(c.mask, c.bytes, &right, &left);
        EXPECT_EQ(right, c.right) << std::hex << c.mask;
        EXPECT_EQ(left, c.left) << std::hex << c.mask;
    }
}

// One converter call on a 4 x 3 destination filled with 0xAA; pixel values of row `checkRow`
// after the call, the rest must stay as it was.
struct SConvertCase {
    const char* name;
    DWORD row;
    // 1 to 4 is the pixel size in bytes. Column 0 writes nothing, and column 5 copies palette
    // indices and is refused for RGB.
    DWORD column;
    // In the order red, green, blue, alpha. A zero mask leaves its bits in the pixel as they were.
    DWORD masks[4];
    // -1 converts each channel on its own; another value picks one source value that goes into
    // every channel with a mask.
    INT32 select;
    DWORD y;
    std::vector<BYTE> source;
    DWORD count;
    DWORD result;
    DWORD checkRow;
    std::vector<DWORD> expected; // first pixels of checkRow; empty: nothing written
};

TEST(PixelRowConverters, TableCases) {
    const std::vector<BYTE> palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    const DWORD kArgb[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // The expected values contain the 0xAA fill wherever no mask covers it. In the 10-bit case the
    // low ten bits of 0xAAAAAAAA are cleared, which gives 0xAAAAA800, and 0xC8 is put in whole:
    // 0xAAAAA8C8.
    const SConvertCase cases[] = {
        {"RGB into R5G6B5 white, old pixel gone",
         PIXEL_ROW_RGB,
         2,
         {0xF800, 0x07E0, 0x001F, 0},
         -1,
         1,
         {255, 255, 255, 0, 0, 0},
         2,
         GR_OK,
         1,
         {0xFFFF, 0x0000}},
        {"gray into A8R8G8B8",
         PIXEL_ROW_GRAY,
         4,
         {kArgb[0], kArgb[1], kArgb[2], kArgb[3]},
         -1,
         0,
         {0x80, 0x01},
         2,
         GR_OK,
         0,
         {0xFF808080, 0xFF010101}},
        {"selector 0 into alpha keeps the other bytes",
         PIXEL_ROW_GRAY,
         4,
         {0, 0, 0, 0xFF000000},
         0,
         2,
         {0x40, 0x41},
         2,
         GR_OK,
         2,
         {0x40AAAAAA, 0x41AAAAAA}},
        {"10-bit mask takes the value unscaled",
         PIXEL_ROW_GRAY,
         4,
         {0x3FF, 0, 0, 0},
         -1,
         0,
         {0xC8},
         1,
         GR_OK,
         0,
         {0xAAAAA8C8}},
        {"column 5 of RGB refuses",
         PIXEL_ROW_RGB,
         5,
         {kArgb[0], kArgb[1], kArgb[2], kArgb[3]},
         -1,
         0,
         {1, 2, 3},
         1,
         GR_CONVERTER,
         0,
         {}},
        {"palette list ignores y",
         PIXEL_ROW_PALETTE_LIST,
         4,
         {kArgb[0], kArgb[1], kArgb[2], kArgb[3]},
         -1,
         2,
         palette,
         3,
         GR_OK,
         0,
         {0xFF0A141E, 0xFF28323C, 0xFF46505A}},
        {"palette indices through the palette",
         PIXEL_ROW_PALETTE_INDEX,
         4,
         {kArgb[0], kArgb[1], kArgb[2], kArgb[3]},
         -1,
         1,
         {2, 0},
         2,
         GR_OK,
         1,
         {0xFF46505A, 0xFF0A141E}},
        {"palette indices copied",
         PIXEL_ROW_PALETTE_INDEX,
         5,
         {0, 0, 0, 0},
         -1,
         1,
         {2, 0, 7},
         3,
         GR_OK,
         1,
         {2, 0, 7}},
        {"gray+alpha",
         PIXEL_ROW_GRAY_ALPHA,
         4,
         {kArgb[0], kArgb[1], kArgb[2], kArgb[3]},
         -1,
         0,
         {0x10, 0x7F},
         1,
         GR_OK,
         0,
         {0x7F101010}},
        {"gray+alpha selector 3 takes the alpha byte",
         PIXEL_ROW_GRAY_ALPHA,
         4,
         {kArgb[0], kArgb[1], kArgb[2], kArgb[3]},
         3,
         0,
         {0x10, 0x7F},
         1,
         GR_OK,
         0,
         {0x7F7F7F7F}},
        {"RGBA into 3 bytes drops alpha",
         PIXEL_ROW_RGBA,
         3,
         {0xFF0000, 0xFF00, 0xFF, 0},
         -1,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8},
         2,
         GR_OK,
         0,
         {0x010203, 0x050607}},
        {"RGB selector 4 takes green into 1 byte",
         PIXEL_ROW_RGB,
         1,
         {0xFF, 0, 0, 0},
         4,
         0,
         {1, 2, 3},
         1,
         GR_OK,
         0,
         {0x02}},
        {"X8R8G8B8 keeps the unused byte",
         PIXEL_ROW_RGB,
         4,
         {0xFF0000, 0xFF00, 0xFF, 0},
         -1,
         0,
         {1, 2, 3},
         1,
         GR_OK,
         0,
         {0xAA010203}},
        {"column 0 writes nothing",
         PIXEL_ROW_RGBA,
         0,
         {kArgb[0], kArgb[1], kArgb[2], kArgb[3]},
         -1,
         0,
         {1, 2, 3, 4},
         1,
         GR_OK,
         0,
         {}},
    };
    for (const SConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Columns 0 and 5 are not pixel sizes; their pictures hold one byte a pixel.
        const DWORD bytes = c.column >= 1 && c.column <= 4 ? c.column : 1;
        SPicture picture(4, 3, bytes);
        SImageRowTarget t =
            picture.Target(IMAGE_TARGET_DIRECT, c.masks[0], c.masks[1], c.masks[2], c.masks[3]);
        t.channelSelect = c.select;
        // Masks and selector have to be final before this call, as the converter works on the
        // prepared target.
        PrepareDirectTarget(&t);
        const BYTE* source = c.source.data();
        // The table is flat: one run of PIXEL_ROW_COLUMNS functions for each source layout.
        EXPECT_EQ(PixelRowConverterTable[c.row * PIXEL_ROW_COLUMNS + c.column](
                      &t, source, c.y, c.count, palette.data()),
                  c.result);
        SPicture untouched(4, 3, bytes);
        for (DWORD i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(picture.At(i, c.checkRow), c.expected[i]) << i;
        }
        // Nothing else changed: compare with a fresh picture outside the written pixels.
        for (DWORD y = 0; y < 3; ++y) {
            for (DWORD x = 0; x < 4; ++x) {
                // With no expected pixels this never skips, so a refused or empty call is compared
                // over the whole picture.
                if (y == c.checkRow && x < c.expected.size()) {
                    continue;
                }
                EXPECT_EQ(picture.At(x, y), untouched.At(x, y)) << x << "," << y;
            }
        }
    }
}

} // namespace
