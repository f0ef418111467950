/*
 * Decodes synthetic PNG files from memory and compares the pixels with those the generator
 * computes for the same spec. A spec becomes a byte string, a loader reads it through the
 * callbacks of SMemorySource, and the result lands in an SPicture whose fill shows what was not
 * written. The remaining tests cover what a decode refuses, how damage and read failures turn into
 * result codes and log lines, and where a decode can be cancelled. Several tests decode repeatedly
 * with one loader, which relies on each decode starting again at the beginning of the stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/user/kav/PngLoader.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/lib/user/kav/KavTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"

namespace {

using gfxtest::LogLines;
using kavtest::SCancelAfter;
using kavtest::SMemorySource;
using kavtest::SPicture;

// Ties a loader to its own stream. The loader is given the address of the source member, so an
// object of this type must stay where it was made: a copy's loader would still read the first
// object's stream. The source is declared first and therefore outlives the loader.
struct SPngLoaderOn {
    explicit SPngLoaderOn(std::string bytes) {
        source.bytes = std::move(bytes);
        loader.SetSource(&SMemorySource::PngRead, &SMemorySource::Rewind, 0, 0, &source);
    }
    SMemorySource source;
    CPngLoader loader;
};

// The default width of 13 fills two bytes at 1 bit a pixel, with only five bits of the second in
// use.
imgsynth::SPngSpec Spec(int type, int depth, DWORD w = 13, DWORD h = 5) {
    imgsynth::SPngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colourType = type;
    spec.bitDepth = depth;
    return spec;
}

// Packs a colour the way SPicture::Argb lays out its masks: {10, 20, 30, 255} gives 0xFF0A141E.
DWORD Argb(const imgsynth::SRgba& c) {
    return (DWORD(c.a) << 24) | (DWORD(c.r) << 16) | (DWORD(c.g) << 8) | c.b;
}

// Every colour type at every depth, into A8R8G8B8, pixel for pixel. The odd width leaves
// 1-, 2- and 4-bit rows with a partly used last byte.
TEST(PngLoader, EveryColourTypeAndDepthDecodesExactly) {
    const std::pair<int, int> layouts[] = {{0, 1}, {0, 2},  {0, 4},  {0, 8}, {0, 16},
                                           {2, 8}, {2, 16}, {3, 1},  {3, 2}, {3, 4},
                                           {3, 8}, {4, 8},  {4, 16}, {6, 8}, {6, 16}};
    for (const auto& [type, depth] : layouts) {
        for (const bool transparency : {false, true}) {
            // Bit 4 of the type means the file has an alpha channel, and PNG forbids a tRNS chunk
            // there.
            if (transparency && (type & 4) != 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message()
                         << "type " << type << " depth " << depth << (transparency ? " tRNS" : ""));
            imgsynth::SPngSpec spec = Spec(type, depth);
            spec.transparency = transparency;
            SPngLoaderOn on(imgsynth::MakePng(spec));
            ASSERT_EQ(on.loader.ReadHeader(), GR_OK);
            EXPECT_EQ(on.loader.GetBitDepth(), DWORD(depth));
            EXPECT_EQ(on.loader.GetColorType(), DWORD(type));
            // Follows the colour type alone: a file with a tRNS chunk still reports no alpha.
            EXPECT_EQ(on.loader.HasAlpha(), (type & 4) != 0);
            SPicture picture(13, 5, 4);
            SImageRowTarget t = picture.Argb();
            // The header was already read from this stream, so the loader has to go back to the
            // start; otherwise the source would run out of bytes and fail.
            ASSERT_EQ(on.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_OK);
            for (DWORD y = 0; y < 5; ++y) {
                for (DWORD x = 0; x < 13; ++x) {
                    ASSERT_EQ(picture.At(x, y), Argb(imgsynth::DecodedPixel(spec, x, y)))
                        << x << "," << y;
                }
            }
            EXPECT_TRUE(picture.PadsUntouched());
            // The per-pixel decode gives the same colours.
            std::vector<SImagePixel> pixels;
            // Captures nothing; the vector arrives through the context pointer, and each pixel
            // record is copied into it.
            const auto collect = [](SImagePixel* p, void* context) {
                static_cast<std::vector<SImagePixel>*>(context)->push_back(*p);
            };
            ASSERT_EQ(on.loader.DecodeRows(collect, &pixels), GR_OK);
            ASSERT_EQ(pixels.size(), 65u);
            for (const SImagePixel& p : pixels) {
                // Looked up by the pixel's own coordinates, so the order of delivery does not
                // matter here.
                const imgsynth::SRgba c = imgsynth::DecodedPixel(spec, p.x, p.y);
                ASSERT_EQ(Argb({p.r, p.g, p.b, p.a}), Argb(c)) << p.x << "," << p.y;
            }
        }
    }
}

// A lone A8R8G8B8 target takes libpng's BGRA rows; they must be the converters' bytes.
TEST(PngLoader, BgraRowsEqualTheConvertersPixels) {
    for (const auto& [type, depth] : {std::pair{2, 8}, {2, 16}, {6, 8}, {6, 16}}) {
        SPngLoaderOn on(imgsynth::MakePng(Spec(type, depth, 21, 9)));
        SPicture lone(21, 9, 4);
        SImageRowTarget one = lone.Argb();
        ASSERT_EQ(on.loader.DecodeTo(&one, 1, nullptr, nullptr), GR_OK);
        SPicture converted(21, 9, 4);
        SPicture skipped(21, 9, 4);
        SImageRowTarget two[2] = {converted.Argb(), skipped.Argb()};
        // The second target receives nothing. It is there only to make the count two, so that the
        // first is no longer a lone target and goes through the converters.
        two[1].kind = IMAGE_TARGET_NO_OUTPUT;
        ASSERT_EQ(on.loader.DecodeTo(two, 2, nullptr, nullptr), GR_OK);
        EXPECT_EQ(lone.bits, converted.bits) << type << " " << depth;
    }
}

// The header of an interlaced file must stay readable, so that a caller can learn its size and
// type. Both ways of decoding refuse it, and the refusal comes before any pixel is written.
TEST(PngLoader, InterlacedReadsItsHeaderButDoesNotDecode) {
    imgsynth::SPngSpec spec = Spec(6, 8);
    spec.interlaced = true;
    SPngLoaderOn on(imgsynth::MakePng(spec));
    ASSERT_EQ(on.loader.ReadHeader(), GR_OK);
    EXPECT_EQ(on.loader.GetInterlaceType(), 1u);
    SPicture picture(13, 5, 4);
    SImageRowTarget t = picture.Argb();
    EXPECT_EQ(on.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_UNSUPPORTED_LAYOUT);
    const auto ignore = [](SImagePixel*, void*) {};
    EXPECT_EQ(on.loader.DecodeRows(ignore, nullptr), GR_UNSUPPORTED_LAYOUT);
    EXPECT_TRUE(picture.Untouched());
}

TEST(PngLoader, PaletteTargetsGetThePaletteAndTheIndices) {
    imgsynth::SPngSpec spec = Spec(3, 4, 13, 5);
    spec.transparency = true;
    SPngLoaderOn on(imgsynth::MakePng(spec));
    // A 4-bit palette has at most 16 entries, laid out here as one row of 16 pixels.
    SPicture palette(16, 1, 4);
    SPicture indices(13, 5, 1);
    SPicture colours(13, 5, 2);
    SImageRowTarget targets[3] = {palette.Argb(), indices.Target(IMAGE_TARGET_INDICES, 0, 0, 0, 0),
                                  colours.Target(IMAGE_TARGET_DIRECT, 0xF800, 0x07E0, 0x1F, 0)};
    // Only the kind changes; the masks from Argb stay and shape the palette entries.
    targets[0].kind = IMAGE_TARGET_PALETTE;
    ASSERT_EQ(on.loader.DecodeTo(targets, 3, nullptr, nullptr), GR_OK);
    for (DWORD i = 0; i < 16; ++i) {
        imgsynth::SRgba e = imgsynth::PaletteEntry(spec, i);
        e.a = 255; // the transparency chunk is not applied
        EXPECT_EQ(palette.At(i, 0), Argb(e)) << i;
    }
    for (DWORD y = 0; y < 5; ++y) {
        for (DWORD x = 0; x < 13; ++x) {
            EXPECT_EQ(indices.At(x, y), imgsynth::StoredSample(spec, x, y, 0));
            const imgsynth::SRgba c = imgsynth::DecodedPixel(spec, x, y);
            // Low bits are cut off, not rounded: {70, 80, 90} gives 8 << 11 | 20 << 5 | 11 =
            // 0x428B.
            EXPECT_EQ(colours.At(x, y), DWORD((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)));
        }
    }
    EXPECT_TRUE(indices.PadsUntouched());
}

TEST(PngLoader, TargetKindsAndChecks) {
    const std::string rgb = imgsynth::MakePng(Spec(2, 8));
    const std::string palette = imgsynth::MakePng(Spec(3, 8));
    struct Case {
        const char* name;
        const std::string* file;
        DWORD kind;
        DWORD bytes;
        DWORD size;
        DWORD result;
    };
    // Each entry has one property that decides the result: a kind that does not suit the file, a
    // wrong pixel size, an unknown kind or a wrong record size. The last entry succeeds but, like
    // the refused ones, must leave the picture alone.
    const Case cases[] = {
        {"indices of an RGB picture", &rgb, IMAGE_TARGET_INDICES, 1, sizeof(SImageRowTarget),
         GR_CONVERTER},
        {"kind 9", &palette, IMAGE_TARGET_REFUSED, 4, sizeof(SImageRowTarget), GR_TARGET_KIND},
        {"indices of 2 bytes", &palette, IMAGE_TARGET_INDICES, 2, sizeof(SImageRowTarget),
         GR_BAD_TARGET},
        {"kind 12", &rgb, 12, 4, sizeof(SImageRowTarget), GR_BAD_TARGET},
        {"size", &rgb, IMAGE_TARGET_DIRECT, 4, 60, GR_RECORD_SIZE},
        {"kind 11", &rgb, IMAGE_TARGET_NO_OUTPUT, 4, sizeof(SImageRowTarget), GR_OK},
    };
    for (const Case& c : cases) {
        SPngLoaderOn on(*c.file);
        SPicture picture(13, 5, c.bytes);
        SImageRowTarget t = picture.Target(c.kind, 0xFF0000, 0xFF00, 0xFF, 0);
        // Replaces the correct size that Target filled in.
        t.size = c.size;
        EXPECT_EQ(on.loader.DecodeTo(&t, 1, nullptr, nullptr), c.result) << c.name;
        EXPECT_TRUE(picture.Untouched()) << c.name;
    }
    SPngLoaderOn on(rgb);
    EXPECT_EQ(on.loader.DecodeTo(nullptr, 1, nullptr, nullptr), GR_BAD_ARGUMENT);
    SPicture picture(13, 5, 4);
    SImageRowTarget t = picture.Argb();
    EXPECT_EQ(on.loader.DecodeTo(&t, 0, nullptr, nullptr), GR_BAD_ARGUMENT);
    // Without SetSource both calls report the missing source.
    CPngLoader noSource;
    EXPECT_EQ(noSource.ReadHeader(), GR_NO_SOURCE);
    EXPECT_EQ(noSource.DecodeTo(&t, 1, nullptr, nullptr), GR_NO_SOURCE);
}

TEST(PngLoader, DamageAndFailingSources) {
    const std::string good = imgsynth::MakePng(Spec(6, 8, 40, 40));
    SPicture picture(40, 40, 4);
    SImageRowTarget t = picture.Argb();
    // Damage to IHDR is met while the header is read, damage to IDAT only once pixel data is read;
    // both must give the same code.
    for (const char* chunk : {"IHDR", "IDAT"}) {
        std::string damaged = good;
        // Stops the test if the chunk could not be damaged, as the decode would then prove
        // nothing.
        ASSERT_TRUE(imgsynth::DamageChunkCrc(&damaged, chunk));
        SPngLoaderOn on(damaged);
        LogLines log;
        EXPECT_EQ(on.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_DAMAGED) << chunk;
        EXPECT_EQ(log.Count(u"CPngLoader : PngError : \"" + std::u16string(chunk, chunk + 4) +
                            u": CRC error\""),
                  1u);
    }
    {
        SPngLoaderOn notPng(imgsynth::MakeJpeg({}));
        EXPECT_EQ(notPng.loader.ReadHeader(), GR_DAMAGED);
    }
    {
        // A stream cut short: the read procedure's own failure ends the decode.
        SPngLoaderOn cut(good.substr(0, good.size() / 2));
        // Differs from the default GR_READ, so the result shows that the procedure's own code is
        // passed on and not replaced by a general read error.
        cut.source.failCode = GR_SEEK;
        EXPECT_EQ(cut.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_SEEK);
        // The header lies in the half that is left, so the same loader recovers after the failed
        // decode.
        EXPECT_EQ(cut.loader.ReadHeader(), GR_OK);
    }
    {
        SPngLoaderOn failing(good);
        failing.source.failAfterReads = 0;
        EXPECT_EQ(failing.loader.ReadHeader(), GR_READ);
    }
}

TEST(PngLoader, CancelTestsBeforeTheHeaderAndBetweenRows) {
    SPngLoaderOn on(imgsynth::MakePng(Spec(2, 8, 8, 8)));
    SPicture picture(8, 8, 4);
    SImageRowTarget t = picture.Argb();
    LogLines log;
    for (DWORD at : {0u, 1u, 2u, 3u}) { // before and after the header, before and after palettes
        SCancelAfter cancel{at};
        EXPECT_EQ(on.loader.DecodeTo(&t, 1, &SCancelAfter::Test, &cancel), GR_CANCELLED) << at;
        EXPECT_TRUE(picture.Untouched()) << at;
    }
    // Calls 0 to 3 come before the first row and call 4 + n comes before row n. Calls 4, 5 and 6
    // let rows 0 to 2 through, and call 7 stops the decode before row 3.
    SCancelAfter atRow3{4 + 3};
    EXPECT_EQ(on.loader.DecodeTo(&t, 1, &SCancelAfter::Test, &atRow3), GR_CANCELLED);
    EXPECT_FALSE(picture.RowUntouched(2));
    EXPECT_TRUE(picture.RowUntouched(3));
    // Four cancelled decodes in the loop and the one at row 3.
    EXPECT_EQ(log.Count(u"cancel"), 5u);
    EXPECT_EQ(log.Count(u"error"), 0u);
}

TEST(PngLoader, ErrorMessagesMapToCodes) {
    // A chunk name does not decide the code: a CRC error in IDAT is damage, while an invalid width
    // in IHDR falls to the general library code, as does a null message.
    const std::pair<const char*, DWORD> cases[] = {
        {"IDAT: CRC error", GR_DAMAGED},
        {"Not a PNG file", GR_DAMAGED},
        {"invalid chunk length (too large)", GR_DAMAGED},
        {"incorrect data check", GR_DAMAGED},
        {"Huffman table OVERSUBSCRIBED", GR_DAMAGED},
        {"Read Error", GR_READ},
        {"Write Error", GR_WRITE},
        {"IHDR: Invalid image width", GR_PNG_LIBRARY},
        {"", GR_PNG_LIBRARY},
    };
    for (const auto& [message, code] : cases) {
        EXPECT_EQ(MapPngErrorMessage(message), code) << message;
    }
    EXPECT_EQ(MapPngErrorMessage(nullptr), GR_PNG_LIBRARY);
}

} // namespace
