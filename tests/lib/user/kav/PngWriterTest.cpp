/*
 * Writes PNG files into memory and reads them back with CPngLoader, so writer and loader are
 * tested against each other. The writer asks the Source callback for each pixel and hands the
 * encoded bytes to SSink; the stored bytes then feed an SMemorySource. Source computes its colours
 * from the position alone, so calling it again gives the expected values. The other tests cover
 * refused arguments, a sink that stops taking bytes and the factory's checks. A target must be set
 * before Write, and the sink must live as long as the writer uses it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/user/kav/PngLoader.h"
#include "lib/user/kav/PngWriter.h"
#include "tests/lib/user/kav/KavTestSupport.h"

namespace {

using kavtest::SMemorySource;
using kavtest::SPicture;

// Collects what the writer writes; fails from the given call on.
struct SSink {
    std::string bytes;
    DWORD calls = 0;
    // Counted from 0, so 0 refuses the first write and 3 the fourth; the default is out of reach.
    DWORD failFrom = 0xFFFFFFFF;
    DWORD flushes = 0;

    static DWORD Write(const BYTE* data, DWORD count, DWORD phase, void* context) {
        auto* s = static_cast<SSink*>(context);
        EXPECT_EQ(phase, 0u);
        if (s->calls++ >= s->failFrom) {
            return GR_WRITE;
        }
        s->bytes.append(reinterpret_cast<const char*>(data), count);
        return GR_OK;
    }
    static DWORD Flush(void* context) {
        ++static_cast<SSink*>(context)->flushes;
        return GR_OK;
    }
};

// A pixel from the absolute position, so the area's origin shows in the picture.
void Source(SPngWritePixel* p, void* context) {
    auto* seen = static_cast<std::vector<std::pair<DWORD, DWORD>>*>(context);
    seen->push_back({p->x, p->y});
    // Signed, because an area may begin left of or above zero. At left -3 and top 5 the first
    // pixel has ax = -3 and ay = 5, which gives the bytes 235, 55, 2 and 195.
    const INT32 ax = p->left + INT32(p->x);
    const INT32 ay = p->top + INT32(p->y);
    p->pixel[0] = BYTE(ax * 7);
    p->pixel[1] = BYTE(ay * 11);
    p->pixel[2] = BYTE(ax + ay);
    p->pixel[3] = BYTE(200 - ay);
}

TEST(PngWriter, WrittenPicturesReadBackTheSame) {
    // Right and bottom are exclusive: 14 - (-3) = 17 and 12 - 5 = 7.
    const RECT area = {-3, 5, 14, 12}; // 17 x 7
    for (const DWORD type : {0u, 2u, 4u, 6u}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        IPngWriter* writer = nullptr;
        ASSERT_EQ(CreatePngWriter(IMAGE_OBJECT_PNG_WRITER, &writer), GR_OK);
        SSink sink;
        ASSERT_EQ(writer->SetTarget(&SSink::Write, &SSink::Flush, 0, 0, &sink), GR_OK);
        std::vector<std::pair<DWORD, DWORD>> seen;
        ASSERT_EQ(writer->Write(&area, &Source, &seen, type), GR_OK);
        // The caller owns what the factory made. The sink and the list of positions belong to the
        // test and remain usable.
        delete writer;
        ASSERT_EQ(seen.size(), 17u * 7u);
        // Pixels are asked for row by row, with positions relative to the area: call 18 is 1 * 17
        // + 1, the second pixel of the second row.
        EXPECT_EQ(seen[18], (std::pair<DWORD, DWORD>{1, 1}));

        SMemorySource source;
        source.bytes = sink.bytes;
        CPngLoader loader;
        loader.SetSource(&SMemorySource::PngRead, &SMemorySource::Rewind, 0, 0, &source);
        ASSERT_EQ(loader.ReadHeader(), GR_OK);
        EXPECT_EQ(loader.GetWidth(), 17u);
        EXPECT_EQ(loader.GetHeight(), 7u);
        EXPECT_EQ(loader.GetColorType(), type);
        EXPECT_EQ(loader.GetBitDepth(), 8u);
        SPicture picture(17, 7, 4);
        SImageRowTarget t = picture.Argb();
        ASSERT_EQ(loader.DecodeTo(&t, 1, nullptr, nullptr), GR_OK);
        for (DWORD y = 0; y < 7; ++y) {
            for (DWORD x = 0; x < 17; ++x) {
                SPngWritePixel p = {17, 7, x, y, area.left, area.top, {}};
                std::vector<std::pair<DWORD, DWORD>> ignore;
                // Source always appends to its context, so it needs a list here too, though nobody
                // reads it.
                Source(&p, &ignore);
                const DWORD v = picture.At(x, y);
                const BYTE r = BYTE(v >> 16);
                // Gray files use pixel[0] for all colours and, in type 4, pixel[1] as alpha. Types
                // without alpha read back as 255.
                if (type == 0 || type == 4) {
                    EXPECT_EQ(r, p.pixel[0]);
                    EXPECT_EQ(BYTE(v), p.pixel[0]);
                    EXPECT_EQ(BYTE(v >> 24), type == 4 ? p.pixel[1] : 255);
                } else {
                    EXPECT_EQ(r, p.pixel[0]);
                    EXPECT_EQ(BYTE(v >> 8), p.pixel[1]);
                    EXPECT_EQ(BYTE(v), p.pixel[2]);
                    EXPECT_EQ(BYTE(v >> 24), type == 6 ? p.pixel[3] : 255);
                }
            }
        }
    }
}

TEST(PngWriter, RefusalsAndFailingTargets) {
    CPngWriter writer;
    const RECT area = {0, 0, 40, 40};
    std::vector<std::pair<DWORD, DWORD>> seen;
    // Everything else in this call is valid, so the code can only come from the missing target.
    EXPECT_EQ(writer.Write(&area, &Source, &seen, 6), GR_NO_SOURCE);
    SSink sink;
    EXPECT_EQ(writer.SetTarget(nullptr, &SSink::Flush, 0, 0, &sink), GR_BAD_ARGUMENT);
    ASSERT_EQ(writer.SetTarget(&SSink::Write, &SSink::Flush, 0, 0, &sink), GR_OK);
    EXPECT_EQ(writer.Write(&area, &Source, &seen, 3), GR_UNSUPPORTED_LAYOUT);
    EXPECT_EQ(writer.Write(&area, nullptr, &seen, 6), GR_BAD_ARGUMENT);
    EXPECT_EQ(writer.Write(nullptr, &Source, &seen, 6), GR_BAD_ARGUMENT);
    // Left equals right, so the width is 0; the next area has its bottom above its top. Both count
    // as empty.
    const RECT empty = {5, 0, 5, 10};
    EXPECT_EQ(writer.Write(&empty, &Source, &seen, 6), GR_EMPTY_AREA);
    const RECT upside = {0, 10, 10, 0};
    EXPECT_EQ(writer.Write(&upside, &Source, &seen, 6), GR_EMPTY_AREA);
    // The refusals come before any output, not even a signature is written.
    EXPECT_TRUE(sink.bytes.empty());

    // A target that stops taking bytes: at the signature, and in the middle of the rows.
    for (const DWORD failFrom : {0u, 3u}) {
        SSink failing;
        failing.failFrom = failFrom;
        // The same writer takes a new target each time round; the previous sink is gone with its
        // iteration, so this must come before Write.
        ASSERT_EQ(writer.SetTarget(&SSink::Write, &SSink::Flush, 0, 0, &failing), GR_OK);
        EXPECT_EQ(writer.Write(&area, &Source, &seen, 6), GR_WRITE) << failFrom;
    }
}

TEST(PngWriter, FactoryChecksTheObjectType) {
    IPngWriter* writer = nullptr;
    EXPECT_EQ(CreatePngWriter(0xA0001, &writer), GR_OBJECT_TYPE);
    EXPECT_EQ(CreatePngWriter(0xB0101, &writer), GR_OBJECT_SUBTYPE);
    EXPECT_EQ(CreatePngWriter(IMAGE_OBJECT_PNG_WRITER, nullptr), GR_BAD_TARGET);
    // Still null after the refused calls: a failure hands out no object.
    EXPECT_EQ(writer, nullptr);
    ASSERT_EQ(CreatePngWriter(IMAGE_OBJECT_PNG_WRITER, &writer), GR_OK);
    ASSERT_NE(writer, nullptr);
    delete writer;
}

} // namespace
