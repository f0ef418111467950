/*
 * Decodes synthesized JPEGs from memory through CJpegLoader and compares the pixels with the
 * uncompressed picture they were made from. SLoaderOn ties a loader to its byte source, SPicture
 * supplies the row targets and notices stray writes, and JpegSourcePixel gives the expected
 * colours. JPEG is lossy, so those colour comparisons allow a difference of 12 per channel. The
 * remaining tests cover failing or shortened sources, cancelling, and targets the loader must
 * refuse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/user/kav/JpegLoader.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/lib/user/kav/KavTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"

namespace {

using gfxtest::LogLines;
using kavtest::SCancelAfter;
using kavtest::SMemorySource;
using kavtest::SPicture;

std::string Jpeg(DWORD w, DWORD h, imgsynth::EJpegSpace space, bool progressive = false) {
    imgsynth::SJpegSpec spec;
    spec.width = w;
    spec.height = h;
    spec.space = space;
    spec.progressive = progressive;
    return imgsynth::MakeJpeg(spec);
}

// The loader is given the address of the source beside it, so an object of this type must stay
// where it was built: a copy's loader would still read from the first object's source. The source
// is declared first and therefore outlives the loader on destruction.
struct SLoaderOn {
    explicit SLoaderOn(std::string bytes) {
        source.bytes = std::move(bytes);
        loader.SetSource(&SMemorySource::JpegRead, &SMemorySource::Rewind, 0, 0, &source);
    }
    SMemorySource source;
    CJpegLoader loader;
};

// Largest channel difference against the picture before compression.
int MaxError(const SPicture& p, const imgsynth::SJpegSpec& spec) {
    int worst = 0;
    for (DWORD y = 0; y < spec.height; ++y) {
        for (DWORD x = 0; x < spec.width; ++x) {
            const imgsynth::SRgba c = imgsynth::JpegSourcePixel(spec, x, y);
            const DWORD v = p.At(x, y);
            worst = std::max({worst, std::abs(int((v >> 16) & 0xFF) - c.r),
                              std::abs(int((v >> 8) & 0xFF) - c.g), std::abs(int(v & 0xFF) - c.b)});
            // A pixel that is not opaque returns 1000, which no channel difference of 0-255 can
            // reach, so the caller's limit fails at once.
            if ((v >> 24) != 0xFF) {
                return 1000;
            }
        }
    }
    return worst;
}

TEST(JpegLoader, HeadersOfEverySpace) {
    struct Case {
        imgsynth::EJpegSpace space;
        bool progressive;
        DWORD colourSpace;
    };
    const Case cases[] = {{imgsynth::EJpegSpace::Gray, false, JPEG_SPACE_GRAY},
                          {imgsynth::EJpegSpace::Rgb, false, JPEG_SPACE_RGB},
                          {imgsynth::EJpegSpace::Rgb, true, JPEG_SPACE_RGB},
                          {imgsynth::EJpegSpace::Cmyk, false, JPEG_SPACE_CMYK}};
    for (const Case& c : cases) {
        // Neither 37 nor 21 is a multiple of 8, so a size rounded up to whole JPEG blocks would be
        // noticed.
        SLoaderOn on(Jpeg(37, 21, c.space, c.progressive));
        ASSERT_EQ(on.loader.ReadHeader(), GR_OK);
        EXPECT_EQ(on.loader.GetWidth(), 37u);
        EXPECT_EQ(on.loader.GetHeight(), 21u);
        EXPECT_EQ(on.loader.GetColorSpace(), c.colourSpace);
        EXPECT_EQ(on.loader.IsProgressive(), c.progressive);
        EXPECT_EQ(on.source.rewinds, 1u);
    }
}

TEST(JpegLoader, DecodesBaselineProgressiveAndGrayIntoTargets) {
    for (const bool progressive : {false, true}) {
        imgsynth::SJpegSpec spec;
        spec.width = 45;
        spec.height = 30;
        spec.progressive = progressive;
        SLoaderOn on(imgsynth::MakeJpeg(spec));
        SPicture argb(45, 30, 4);
        SPicture skipped(45, 30, 4);
        SImageRowTarget targets[2] = {argb.Argb(), skipped.Argb()};
        // The second target keeps valid bits and pitch, so it stays untouched only because its
        // kind asks for no output.
        targets[1].kind = IMAGE_TARGET_NO_OUTPUT;
        ASSERT_EQ(on.loader.DecodeTo(targets, 2, nullptr, nullptr), GR_OK);
        EXPECT_LE(MaxError(argb, spec), 12) << progressive;
        EXPECT_TRUE(argb.PadsUntouched());
        EXPECT_TRUE(skipped.Untouched());
    }
    imgsynth::SJpegSpec gray;
    gray.width = 20;
    gray.height = 9;
    gray.space = imgsynth::EJpegSpace::Gray;
    SLoaderOn on(imgsynth::MakeJpeg(gray));
    SPicture r5g6b5(20, 9, 2);
    SImageRowTarget t = r5g6b5.Target(IMAGE_TARGET_DIRECT, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_EQ(on.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_OK);
    for (DWORD y = 0; y < 9; ++y) {
        for (DWORD x = 0; x < 20; ++x) {
            const int g = imgsynth::JpegSourcePixel(gray, x, y).g;
            const DWORD v = r5g6b5.At(x, y);
            // Six green bits are shifted back to the 0-255 scale: 103 is stored as 25 and returns
            // as 100. The up to 3 lost this way comes on top of the JPEG loss, and both must fit
            // into 12.
            EXPECT_NEAR(int((v >> 5) & 0x3F) << 2, g, 12) << x << "," << y;
            EXPECT_EQ((v >> 11) & 0x1F, v & 0x1F); // gray: red and blue equal
        }
    }
}

// A lone A8R8G8B8 target takes the library's BGRA rows; they must be the converter's bytes.
TEST(JpegLoader, BgraRowsEqualTheConvertersPixels) {
    for (const bool progressive : {false, true}) {
        for (const bool cut : {false, true}) {
            imgsynth::SJpegSpec spec;
            spec.width = 83;
            spec.height = 61;
            spec.progressive = progressive;
            spec.pattern = imgsynth::EPattern::Bars;
            std::string bytes = imgsynth::MakeJpeg(spec);
            if (cut && progressive) {
                continue; // a later scan's tables cut in half are a library error
            }
            // Three quarters of a baseline stream leave the lower rows without data; both routes
            // have to fill them alike.
            if (cut) {
                bytes.resize(bytes.size() * 3 / 4);
            }
            SLoaderOn on(bytes);
            SPicture lone(83, 61, 4);
            SImageRowTarget one = lone.Argb();
            ASSERT_EQ(on.loader.DecodeTo(&one, 1, nullptr, nullptr), GR_OK);
            SPicture converted(83, 61, 4);
            SPicture skipped(83, 61, 4);
            // Adding a second target, even one without output, takes the decode off the
            // lone-target route, so these rows come from the converter. The same loader decodes
            // twice, which works only if each decode starts again at the beginning of the source.
            SImageRowTarget two[2] = {converted.Argb(), skipped.Argb()};
            two[1].kind = IMAGE_TARGET_NO_OUTPUT;
            ASSERT_EQ(on.loader.DecodeTo(two, 2, nullptr, nullptr), GR_OK);
            EXPECT_EQ(lone.bits, converted.bits) << progressive << cut;
            EXPECT_EQ(on.loader.GetColorSpace(), JPEG_SPACE_RGB);
        }
    }
}

TEST(JpegLoader, DecodeRowsDeliversEveryPixelInOrder) {
    imgsynth::SJpegSpec spec;
    spec.width = 11;
    spec.height = 7;
    spec.space = imgsynth::EJpegSpace::Gray;
    SLoaderOn on(imgsynth::MakeJpeg(spec));
    std::vector<SImagePixel> pixels;
    // The lambda captures nothing so that it converts to a plain function pointer; the vector
    // travels through the context. Each pixel is copied out during the call, so nothing depends on
    // the record afterwards.
    const auto collect = [](SImagePixel* p, void* context) {
        static_cast<std::vector<SImagePixel>*>(context)->push_back(*p);
    };
    ASSERT_EQ(on.loader.DecodeRows(collect, &pixels), GR_OK);
    ASSERT_EQ(pixels.size(), 77u);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const SImagePixel& p = pixels[i];
        // Pixels arrive row by row, so the index gives the position: number 25 is x 3, y 2 in a
        // picture 11 wide.
        EXPECT_EQ(p.x, i % 11);
        EXPECT_EQ(p.y, i / 11);
        EXPECT_EQ(p.width, 11u);
        EXPECT_EQ(p.height, 7u);
        EXPECT_TRUE(p.r == p.g && p.g == p.b && p.a == 255);
    }
}

// HeadersOfEverySpace shows that a CMYK header reads without error. Here both decode calls refuse
// the same kind of stream, with one error line each, before a byte of the target is written.
TEST(JpegLoader, CmykHeaderReadsButDecodesRefuse) {
    SLoaderOn on(Jpeg(16, 16, imgsynth::EJpegSpace::Cmyk));
    SPicture picture(16, 16, 4);
    SImageRowTarget t = picture.Argb();
    LogLines log;
    EXPECT_EQ(on.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_CODEC);
    const auto ignore = [](SImagePixel*, void*) {};
    EXPECT_EQ(on.loader.DecodeRows(ignore, nullptr), GR_CODEC);
    EXPECT_TRUE(picture.Untouched());
    EXPECT_EQ(log.Count(u"error"), 2u);
}

// Whatever goes wrong in the source, the caller sees GR_JPEG_LIBRARY: no data, a read that fails
// midway, a rewind that fails, or bytes that are no JPEG. The source's own code, such as GR_SEEK,
// is not passed on.
TEST(JpegLoader, SourceFailuresAreLibraryErrors) {
    const std::string good = Jpeg(16, 16, imgsynth::EJpegSpace::Rgb);
    SPicture picture(16, 16, 4);
    SImageRowTarget t = picture.Argb();
    {
        SLoaderOn empty("");
        EXPECT_EQ(empty.loader.ReadHeader(), GR_JPEG_LIBRARY);
        EXPECT_EQ(empty.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_JPEG_LIBRARY);
    }
    {
        SLoaderOn failing(good);
        // Small chunks force the loader to come back for more, so the failure meets a decode that
        // is already under way.
        failing.source.chunk = 64;
        failing.source.failAfterReads = 3; // inside the data
        EXPECT_EQ(failing.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_JPEG_LIBRARY);
    }
    {
        SLoaderOn rewind(good);
        rewind.source.rewindCode = GR_SEEK;
        EXPECT_EQ(rewind.loader.ReadHeader(), GR_JPEG_LIBRARY);
    }
    {
        SLoaderOn garbage(std::string(300, 'x'));
        EXPECT_EQ(garbage.loader.ReadHeader(), GR_JPEG_LIBRARY);
    }
}

TEST(JpegLoader, StreamCutShortCompletesWithTheRowsItHas) {
    imgsynth::SJpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.quality = 100;
    const std::string whole = imgsynth::MakeJpeg(spec);
    SLoaderOn on(whole.substr(0, whole.size() * 2 / 3));
    SPicture picture(64, 64, 4);
    SImageRowTarget t = picture.Argb();
    EXPECT_EQ(on.loader.DecodeTo(&t, 1, nullptr, nullptr), GR_OK);
    // The first rows came from real data; every row was written.
    for (DWORD x = 0; x < 64; x += 9) {
        const imgsynth::SRgba c = imgsynth::JpegSourcePixel(spec, x, 2);
        EXPECT_NEAR(int((picture.At(x, 2) >> 16) & 0xFF), c.r, 12);
    }
    // The last row lies in the missing third of the stream, yet it is written, so a decode
    // reported as GR_OK leaves no old contents behind.
    EXPECT_FALSE(picture.RowUntouched(63));
}

TEST(JpegLoader, CancelAfterTheHeaderWritesNothing) {
    SLoaderOn on(Jpeg(16, 16, imgsynth::EJpegSpace::Rgb));
    SPicture picture(16, 16, 4);
    SImageRowTarget t = picture.Argb();
    LogLines log;
    // With no calls allowed, the very first ask cancels. It comes after the header and before any
    // row, hence one call and an untouched picture. Cancelling is logged, but not as an error.
    SCancelAfter atOnce{0};
    EXPECT_EQ(on.loader.DecodeTo(&t, 1, &SCancelAfter::Test, &atOnce), GR_CANCELLED);
    EXPECT_EQ(atOnce.calls, 1u);
    EXPECT_TRUE(picture.Untouched());
    EXPECT_EQ(log.Count(u"cancel"), 1u);
    EXPECT_EQ(log.Count(u"error"), 0u);

    // A cancel before row 5: rows 0-4 are there, the rest is not.
    SCancelAfter atRow5{6};
    // Six asks pass: one after the header and one before each of rows 0 to 4. The seventh, before
    // row 5, cancels. The picture can be used again because the first decode wrote nothing to it.
    EXPECT_EQ(on.loader.DecodeTo(&t, 1, &SCancelAfter::Test, &atRow5), GR_CANCELLED);
    EXPECT_FALSE(picture.RowUntouched(4));
    EXPECT_TRUE(picture.RowUntouched(5));
}

TEST(JpegLoader, TargetChecks) {
    SLoaderOn on(Jpeg(8, 8, imgsynth::EJpegSpace::Rgb));
    struct Case {
        const char* name;
        void (*change)(SImageRowTarget*);
        DWORD result;
    };
    const Case cases[] = {
        {"kind 8", [](SImageRowTarget* t) { t->kind = IMAGE_TARGET_PALETTE; }, GR_BAD_TARGET},
        {"kind 10", [](SImageRowTarget* t) { t->kind = IMAGE_TARGET_INDICES; }, GR_BAD_TARGET},
        {"size", [](SImageRowTarget* t) { t->size = 60; }, GR_RECORD_SIZE},
        {"no bits", [](SImageRowTarget* t) { t->bits = nullptr; }, GR_BAD_TARGET},
        {"no pitch", [](SImageRowTarget* t) { t->pitch = 0; }, GR_BAD_TARGET},
        {"5 bytes", [](SImageRowTarget* t) { t->bytesPerPixel = 5; }, GR_BAD_TARGET},
        {"kind 11", [](SImageRowTarget* t) { t->kind = IMAGE_TARGET_NO_OUTPUT; }, GR_OK},
    };
    for (const Case& c : cases) {
        SPicture picture(8, 8, 4);
        SImageRowTarget t = picture.Argb();
        // Each case spoils one field of a fresh, valid target, so the result can be put down to
        // that field. The no-output kind is the one that succeeds, and it writes nothing either,
        // which is why the check for an untouched picture holds for the whole table.
        c.change(&t);
        EXPECT_EQ(on.loader.DecodeTo(&t, 1, nullptr, nullptr), c.result) << c.name;
        EXPECT_TRUE(picture.Untouched()) << c.name;
    }
    // Without SetSource there is nothing to read, and both calls say so with a code of their own
    // instead of a library error. A null read callback is turned down by SetSource itself.
    CJpegLoader noSource;
    SPicture picture(8, 8, 4);
    SImageRowTarget t = picture.Argb();
    EXPECT_EQ(noSource.ReadHeader(), GR_NO_SOURCE);
    EXPECT_EQ(noSource.DecodeTo(&t, 1, nullptr, nullptr), GR_NO_SOURCE);
    EXPECT_EQ(noSource.SetSource(nullptr, &SMemorySource::Rewind, 0, 0, nullptr), GR_BAD_ARGUMENT);
}

} // namespace
