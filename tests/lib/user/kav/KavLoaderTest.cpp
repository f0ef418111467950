/*
 * Packs synthetic PNG and JPEG pictures into KAV containers on disk, opens them with CGaf004Loader
 * and compares what comes back with what went in. Write stores a container in a temporary folder,
 * OpenFile opens it with a key made from the file name and then sets the picture key, and Info
 * queries one picture. The order matters: opening needs the name key, and picture queries need the
 * second key as well. Argb fills its buffer with 0xAA, so bytes the decoder left alone can be
 * recognised. Damage, wrong names, cancelling and unsuitable targets are checked by result code.
 */
#include "lib/user/kav/KavLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/utilitys/Gaf004Utility.h"
#include "common/utilitys/Utility.h"
#include "lib/user/kav/KavFormat.h"
#include "platform/base/File.h"
#include "platform/base/Sync.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"
#include "tools/mozpack/MozPack.h"

namespace {

using testsupport::CCapturedLog;
using testsupport::CTempFolder;

// The third value is the PNG colour type: 6 is RGBA, 0 gray, 2 RGB. kGray has the same 40x30 size
// as kRgba because it serves as that picture's alpha; an alpha picture larger than its picture is
// refused.
const imgsynth::SPngSpec kRgba = {40, 30, 6, 8, false, false, imgsynth::EPattern::Gradient};
const imgsynth::SPngSpec kGray = {40, 30, 0, 8, false, false, imgsynth::EPattern::Checker};
const imgsynth::SPngSpec kRgb = {24, 12, 2, 8, false, false, imgsynth::EPattern::Bars};
const imgsynth::SPngSpec kColumn = {1, 5, 2, 8, false, false, imgsynth::EPattern::Gradient};

kavpack::SPicture Picture(const imgsynth::SPngSpec& spec) {
    kavpack::SPicture p;
    p.stream = imgsynth::MakePng(spec);
    return p;
}

// Picture 0: RGBA with a gray alpha picture, two tags, comment, mosaic, origin.
// Picture 1: a JPEG. Picture 2: RGB with four tags and a second PICT.
kavpack::SContainer ThreePictures() {
    kavpack::SContainer c;
    kavpack::SPicture p0 = Picture(kRgba);
    p0.alpha = imgsynth::MakePng(kGray);
    p0.tags = {"ev\\BU0000_a.png", "second"};
    p0.hasComment = true;
    p0.comment = "comment text";
    p0.hasMosaic = true;
    p0.mosaic = mozpack::BuildMoz0({{0, 10, 10, 4, 4}, {1, 0, 0, 5, 5}});
    p0.hasOrigin = true;
    p0.originX = 12;
    p0.originY = -3;
    c.pictures.push_back(p0);
    // This picture has no alpha, tags, comment or mosaic; PictureWithoutAlphaOrKey and the comment
    // check in the round trip rely on that.
    kavpack::SPicture p1;
    imgsynth::SJpegSpec jpeg;
    jpeg.width = 17;
    jpeg.height = 9;
    p1.stream = imgsynth::MakeJpeg(jpeg);
    c.pictures.push_back(p1);
    kavpack::SPicture p2 = Picture(kRgb);
    p2.tags = {"t0", "t1", "t2", "t3"};
    // The second PICT is one pixel wide, so a loader that picked it instead of the first would
    // report width 1, not 24.
    p2.extraPicts = {imgsynth::MakePng(kColumn)};
    c.pictures.push_back(p2);
    return c;
}

class KavLoaderTest : public testing::Test {
protected:
    // Writes the container under that name (after `prefix` bytes) and returns its path.
    std::u16string Write(const std::string& name, const kavpack::SContainer& c,
                         const kavpack::SFaults& faults = {}, size_t prefix = 0) {
        // The container is built for this very path, since the key that opens it comes from the
        // file name. Renaming the file afterwards makes it unreadable, as RenamedBankAndOpenErrors
        // shows.
        const std::u16string path = m_folder.Wide(name);
        std::string bytes;
        std::string error;
        // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_TRUE(kavpack::BuildContainerForName(c, path, faults, &bytes, &error)) << error;
        // The filler goes on both sides, so a container inside a larger file has foreign bytes
        // before and after it. A prefix of 0 adds nothing.
        bytes.insert(0, prefix, 'x');
        bytes.append(prefix, 'y');
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        return path;
    }
    // Returns the result of the open alone. The picture key is set even after a failed open, and
    // left out when `key` is false so that a test can see what the loader does without it.
    DWORD OpenFile(CGaf004Loader* loader, const std::u16string& path, bool key = true) {
        BYTE nameKey[kavformat::kMaxKeyLength];
        const DWORD length = MakeKavKeyFromPath(path.c_str(), nameKey);
        const DWORD r = loader->OpenFile(path.c_str(), nameKey, length);
        if (key) {
            BYTE pictureKey[kavformat::kMaxKeyLength];
            // Arguments are evaluated before the call is entered, so MakeKavKey has filled
            // pictureKey by the time SetKey runs.
            loader->SetKey(pictureKey, MakeKavKey(kavformat::kOwnerTag, pictureKey));
        }
        return r;
    }
    // Returns the record even when a failure is expected, so the caller can check what a refused
    // call left in it. It starts zeroed apart from its size, which has to be filled in before the
    // call.
    SGaf004PictureInfo Info(CGaf004Loader* loader, DWORD n, DWORD expected = GR_OK) {
        SGaf004PictureInfo info{};
        info.size = sizeof info;
        EXPECT_EQ(loader->GetPictureInfo(n, &info), expected) << "picture " << n;
        return info;
    }

    CTempFolder m_folder;
};

// Describes a tightly packed A8R8G8B8 target, with a pitch of width * 4 and one bit mask per
// channel. The target points into *bits, so the vector must live, and keep its size, as long as
// the target is used.
SGaf004PixelTarget Argb(std::vector<BYTE>* bits, DWORD width, DWORD height, DWORD flags = 0) {
    bits->assign(size_t(width) * height * 4, 0xAA);
    SGaf004PixelTarget t{};
    t.size = sizeof t;
    t.kind = GAF004_KIND_DIRECT;
    t.flags = flags;
    t.pitch = width * 4;
    t.channel[0] = 0xFF0000;
    t.channel[1] = 0xFF00;
    t.channel[2] = 0xFF;
    t.channel[3] = 0xFF000000;
    t.bytesPerPixel = 4;
    t.bits = bits->data();
    return t;
}

// Copied with memcpy because a byte buffer gives no right to read a DWORD through a cast pointer.
// The value comes out in the layout that the masks in Argb describe.
DWORD PixelAt(const std::vector<BYTE>& bits, DWORD pitch, DWORD x, DWORD y) {
    DWORD v = 0;
    std::memcpy(&v, bits.data() + size_t(y) * pitch + x * 4, 4);
    return v;
}

DWORD ArgbOf(imgsynth::SRgba c) {
    return DWORD(c.a) << 24 | DWORD(c.r) << 16 | DWORD(c.g) << 8 | c.b;
}

TEST_F(KavLoaderTest, RoundTripOfEveryChunkKind) {
    const kavpack::SContainer c = ThreePictures();
    const std::u16string path = Write("bank.kav", c);
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    EXPECT_EQ(loader.GetPictureCount(), 3u);
    SGaf004FileInfo file{};
    file.size = sizeof file;
    ASSERT_EQ(loader.GetFileInfo(&file), GR_OK);
    EXPECT_EQ(file.version, 0x0300);
    EXPECT_EQ(file.pictureCount, 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.info), "MIRABU");

    const SGaf004PictureInfo p0 = Info(&loader, 0);
    EXPECT_EQ(p0.index, 0u);
    EXPECT_EQ(p0.pict.width, 40u);
    EXPECT_EQ(p0.pict.height, 30u);
    EXPECT_EQ(p0.pict.format, 2u); // PNG with alpha
    EXPECT_EQ(p0.pictFormat, 0u);
    EXPECT_EQ(p0.pict.colour, 6u);
    // The origin data is stored behind the PNG and counted in the stream size, so a buffer for
    // this picture must be larger than the PNG alone.
    EXPECT_EQ(p0.pict.streamSize, c.pictures[0].stream.size() + kavformat::kOriginSize);
    EXPECT_EQ(p0.exal.colour, 0u);
    EXPECT_EQ(p0.exal.width, 40u);
    EXPECT_EQ(p0.pictOrder, 0u);
    EXPECT_EQ(p0.exalOrder, 1u);
    EXPECT_EQ(p0.mozOrder, 2u);
    EXPECT_EQ(p0.ftagCount, 2u);
    EXPECT_EQ(p0.mozSize, c.pictures[0].mosaic.size());

    const SGaf004PictureInfo p1 = Info(&loader, 1);
    EXPECT_EQ(p1.pictFormat, 0x10000u);
    EXPECT_EQ(p1.pict.colour, 2u); // RGB output
    EXPECT_EQ(p1.pict.width, 17u);

    // Two PICTs: the first is used; four FTAGs: three are counted.
    const SGaf004PictureInfo p2 = Info(&loader, 2);
    EXPECT_EQ(p2.pict.width, 24u);
    EXPECT_EQ(p2.ftagCount, 3u);
    // Index 3 is one past the last of the three pictures. The refused call leaves the size field
    // as Info set it.
    EXPECT_EQ(Info(&loader, 3, GR_NO_CHUNK).size, sizeof(SGaf004PictureInfo));

    std::string stream(p0.pict.streamSize, '\0');
    ASSERT_EQ(
        loader.ReadPictureData(0, reinterpret_cast<BYTE*>(stream.data()), DWORD(stream.size())),
        GR_OK);
    EXPECT_EQ(stream.substr(0, c.pictures[0].stream.size()), c.pictures[0].stream);
    // The PNG bytes come first and unchanged; the origin mark begins 14 bytes before the end.
    EXPECT_EQ(stream.substr(stream.size() - 14, 4), "ORGN");
    EXPECT_EQ(loader.ReadPictureData(0, reinterpret_cast<BYTE*>(stream.data()), 10),
              GR_BUFFER_TOO_SMALL);
    std::string alpha(p0.exal.streamSize, '\0');
    ASSERT_EQ(loader.ReadAlphaData(0, reinterpret_cast<BYTE*>(alpha.data()), DWORD(alpha.size())),
              GR_OK);
    EXPECT_EQ(alpha, c.pictures[0].alpha);
    // "comment text" has exactly 12 characters. A buffer of 12 is enough, since no terminator is
    // written, and 11 is refused.
    std::string comment(12, '\0');
    ASSERT_EQ(loader.ReadComment(0, reinterpret_cast<BYTE*>(comment.data()), 12), GR_OK);
    EXPECT_EQ(comment, "comment text");
    EXPECT_EQ(loader.ReadComment(0, reinterpret_cast<BYTE*>(comment.data()), 11),
              GR_BUFFER_TOO_SMALL);
    EXPECT_EQ(loader.ReadComment(1, reinterpret_cast<BYTE*>(comment.data()), 12), GR_NO_CHUNK);
    std::vector<BYTE> moz(p0.mozSize);
    ASSERT_EQ(loader.ReadMosaicData(0, moz.data(), DWORD(moz.size())), GR_OK);
    EXPECT_EQ(moz, c.pictures[0].mosaic);
    // Zeroed because GetTagText adds no terminator, as TagTextCapacityAndLength shows; without the
    // zeros the string built below would run on past the tag.
    WCHAR tag[64] = {};
    ASSERT_EQ(loader.GetTagText(0, 0, tag, 64), GR_OK);
    EXPECT_EQ(std::u16string(tag), u"ev\\BU0000_a.png");
    // Four tags were packed into picture 2 but three are counted, so index 3 is out of range.
    EXPECT_EQ(loader.GetTagText(2, 3, tag, 64), GR_INDEX);
}

TEST_F(KavLoaderTest, ContainerInsideALargerFile) {
    const kavpack::SContainer c = ThreePictures();
    const std::u16string path = Write("inside.kav", c, {}, 1000);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Open takes the container to begin at the current file position, so the pointer has to stand
    // behind the 1000 foreign bytes first.
    ASSERT_EQ(SetFilePointer(file, 1000, nullptr, FILE_BEGIN), 1000u);
    BYTE nameKey[kavformat::kMaxKeyLength];
    BYTE key[kavformat::kMaxKeyLength];
    CGaf004Loader loader;
    ASSERT_EQ(loader.Open(file, nameKey, MakeKavKeyFromPath(path.c_str(), nameKey)), GR_OK);
    loader.SetKey(key, MakeKavKey("MIRABU", key));
    const SGaf004PictureInfo p2 = Info(&loader, 2);
    EXPECT_GT(p2.pictPos, 1000u); // absolute positions
    std::string stream(p2.pict.streamSize, '\0');
    ASSERT_EQ(loader.ReadPictureData(2, reinterpret_cast<BYTE*>(stream.data()), p2.pict.streamSize),
              GR_OK);
    EXPECT_EQ(stream, c.pictures[2].stream);
    loader.Close();
    EXPECT_EQ(loader.GetPictureCount(), 0u);
    CloseHandle(file); // not the loader's
}

TEST_F(KavLoaderTest, DamagedHeadersLeaveTheLoaderClosed) {
    const struct {
        const char* name;
        kavpack::SFaults faults;
        DWORD expected;
        bool logged;
    } cases[] = {
        {"version", {.version = 0x0301}, GR_VERSION, false},
        {"filler", {.fillerByte = true}, GR_NOT_KAV, true},
        {"crc", {.headerCrc = true}, GR_NOT_KAV, true},
    };
    for (const auto& tc : cases) {
        const std::u16string path =
            Write(std::string(tc.name) + ".kav", ThreePictures(), tc.faults);
        // Created after Write, so that it holds only what opening the file logs.
        CCapturedLog log;
        CGaf004Loader loader;
        EXPECT_EQ(OpenFile(&loader, path), tc.expected) << tc.name;
        // An unknown version is told by its result code alone, without a log line. A wrong filler
        // byte or header checksum gives GR_NOT_KAV and is logged.
        EXPECT_EQ(!log.Lines().empty(), tc.logged) << tc.name;
        EXPECT_EQ(loader.GetPictureCount(), 0u);
        // The index is still 0 because the closed loader left the zeroed record as it was.
        EXPECT_EQ(Info(&loader, 0, GR_NOT_OPEN).index, 0u);
    }
}

TEST_F(KavLoaderTest, DamagedPictureFailsAloneAndOverlongPayloadIsRefused) {
    // Only the chunk header of picture 1 is spoiled. The file header is intact, so the open
    // succeeds and the pictures on either side stay readable.
    const std::u16string path = Write("chunk.kav", ThreePictures(), {.chunkHeaderOf = 1});
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    Info(&loader, 0);
    Info(&loader, 1, GR_DAMAGED);
    Info(&loader, 2);

    // A last chunk claiming 1 GiB the file does not hold.
    const std::u16string oversized =
        Write("over.kav", ThreePictures(), {.oversizedLastChunk = true});
    // The loader still has chunk.kav open here; opening another file replaces it without a Close
    // in between. The false length does not stop the open and shows only when picture 0 is
    // queried.
    ASSERT_EQ(OpenFile(&loader, oversized), GR_OK);
    Info(&loader, 0, GR_READ);
    std::vector<BYTE> moz(64);
    EXPECT_EQ(loader.ReadMosaicData(0, moz.data(), 64), GR_READ);
}

TEST_F(KavLoaderTest, PictureWithoutAlphaOrKey) {
    const std::u16string path = Write("plain.kav", ThreePictures());
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path, false), GR_OK);
    // The name key was enough to open the file, but pictures stay closed until SetKey. Setting the
    // key later works on the same open loader, without opening the file again.
    Info(&loader, 1, GR_NO_KEY);
    BYTE key[kavformat::kMaxKeyLength];
    loader.SetKey(key, MakeKavKey("MIRABU", key));
    const SGaf004PictureInfo p1 = Info(&loader, 1);
    const SGaf004StreamInfo zero{};
    EXPECT_EQ(std::memcmp(&p1.exal, &zero, sizeof zero), 0);
    // An absent chunk has order 0xFFFFFFFF, not 0, because 0 is a real order: picture 0 reports it
    // for its PICT. The stream record of a missing alpha picture is all zero instead.
    EXPECT_EQ(p1.exalOrder, 0xFFFFFFFFu);
    EXPECT_EQ(p1.mozOrder, 0xFFFFFFFFu);
    BYTE buffer[16];
    EXPECT_EQ(loader.ReadAlphaData(1, buffer, sizeof buffer), GR_NO_CHUNK);
    // A null key with a length and a key of length 0 are both turned down.
    EXPECT_EQ(loader.SetKey(nullptr, 3), GR_BAD_ARGUMENT);
    EXPECT_EQ(loader.SetKey(key, 0), GR_BAD_ARGUMENT);
}

TEST_F(KavLoaderTest, TagTextCapacityAndLength) {
    kavpack::SContainer c;
    c.pictures.push_back(Picture(kRgb));
    // One short tag, one a character over the 1024 limit, and one exactly at it.
    c.pictures[0].tags = {"abcdef", std::string(1025, 'z'), std::string(1024, 'q')};
    const std::u16string path = Write("tags.kav", c);
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    std::vector<WCHAR> text(2000, 0xFFFF);
    // The capacity must leave room for a terminator although none is written: six characters are
    // refused at 6 and accepted at 7. Adding the 0 is up to the caller.
    EXPECT_EQ(loader.GetTagText(0, 0, text.data(), 6), GR_BUFFER_TOO_SMALL);
    ASSERT_EQ(loader.GetTagText(0, 0, text.data(), 7), GR_OK);
    EXPECT_EQ(std::u16string(text.data(), 6), u"abcdef");
    EXPECT_EQ(text[6], 0xFFFF); // no terminator of its own
    // The buffer would hold these 1025 characters, so the refusal comes from the tag limit, not
    // from the capacity.
    EXPECT_EQ(loader.GetTagText(0, 1, text.data(), 2000), GR_BUFFER_TOO_SMALL);
    ASSERT_EQ(loader.GetTagText(0, 2, text.data(), 2000), GR_OK);
    EXPECT_EQ(text[1023], u'q');
}

TEST_F(KavLoaderTest, TargetChecks) {
    const std::u16string path = Write("targets.kav", ThreePictures());
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    std::vector<BYTE> bits;
    SGaf004PixelTarget t = Argb(&bits, 40, 30);
    t.kind = GAF004_KIND_WORD_RGBA;
    EXPECT_EQ(loader.DecodePictureRows(0, &t, 1, nullptr, nullptr), GR_BAD_ARGUMENT);
    // The buffer is still 0xAA throughout, so the kind was refused before any row was written.
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0xAA), std::ptrdiff_t(bits.size()));
    t = Argb(&bits, 40, 30);
    t.size = 4;
    EXPECT_EQ(loader.DecodePictureRows(0, &t, 1, nullptr, nullptr), GR_RECORD_SIZE);
    // t still carries the bad size of 4 here, yet the answer to the missing picture 3 is
    // GR_BAD_ARGUMENT and not GR_RECORD_SIZE.
    EXPECT_EQ(loader.DecodePicture(3, &t, 1, nullptr, nullptr), GR_BAD_ARGUMENT);
    // Passed in each case below, so that no refusal can be put down to a missing row callback.
    const auto row = [](DWORD, DWORD, void*) -> DWORD { return 0; };
    const struct {
        DWORD kind;
        // For the byte kinds these are byte offsets within a pixel, for the direct kind bit masks.
        // {2, 1, 0, 4} fails because a four-byte pixel has offsets 0 to 3, and {3, 1, 0, 0}
        // because a three-byte pixel ends at 2.
        DWORD channel[4];
        DWORD bytes;
        DWORD expected;
    } cases[] = {
        {GAF004_KIND_RGBA_BYTES, {2, 1, 0, 4}, 4, GR_BAD_TARGET},
        {GAF004_KIND_RGB_BYTES, {3, 1, 0, 0}, 3, GR_BAD_TARGET},
        {GAF004_KIND_DIRECT, {0xFF, 0, 0, 0}, 5, GR_BAD_TARGET},
        {IMAGE_TARGET_PALETTE, {}, 4, GR_TARGET_KIND},
        {12, {}, 4, GR_BAD_TARGET},
    };
    for (const auto& tc : cases) {
        t = Argb(&bits, 40, 30);
        t.kind = tc.kind;
        std::memcpy(t.channel, tc.channel, sizeof t.channel);
        t.bytesPerPixel = tc.bytes;
        EXPECT_EQ(loader.DecodePicture(0, &t, 1, row, nullptr), tc.expected) << tc.kind;
    }
}

TEST_F(KavLoaderTest, PerPixelDecode) {
    const std::u16string path = Write("pixels.kav", ThreePictures());
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    // Luminance needs a row callback.
    std::vector<BYTE> gray(24 * 12, 0xAA);
    SGaf004PixelTarget t{};
    t.size = sizeof t;
    t.kind = GAF004_KIND_LUMINANCE;
    t.pitch = 24;
    t.bits = gray.data();
    EXPECT_EQ(loader.DecodePicture(2, &t, 1, nullptr, nullptr), GR_BAD_TARGET);
    struct SRows {
        std::vector<DWORD> ys;
    } rows;
    // This callback returns 1 and the one in OnePixelWidePicture returns 0, and both receive every
    // row, so neither value stops the decode.
    const auto onRow = [](DWORD y, DWORD height, void* context) -> DWORD {
        EXPECT_EQ(height, 12u);
        static_cast<SRows*>(context)->ys.push_back(y);
        return 1;
    };
    ASSERT_EQ(loader.DecodePicture(2, &t, 1, onRow, &rows), GR_OK);
    EXPECT_EQ(rows.ys.size(), 12u);
    for (DWORD y = 0; y < 12; y += 5) {
        for (DWORD x = 0; x < 24; x += 7) {
            const imgsynth::SRgba c = imgsynth::DecodedPixel(kRgb, x, y);
            // The weights add up to 65536, so the shift by 16 divides by their exact sum: white,
            // 255 in each channel, stays 255. Rounding is downwards, and the test expects the very
            // same byte.
            EXPECT_EQ(gray[y * 24 + x], BYTE((19595u * c.r + 38469u * c.g + 7472u * c.b) >> 16));
        }
    }
    // Kind 7 in a 2-byte R5G6B5 layout and kind 0 side by side.
    std::vector<BYTE> wide(24 * 12 * 2);
    std::vector<BYTE> bytes(24 * 12 * 4, 0xAA);
    SGaf004PixelTarget two[2] = {};
    // The pitch is 24 pixels of 2 bytes. The masks give five bits to red, six to green and five to
    // blue, and the fourth mask of 0 means there is no alpha.
    two[0] = {sizeof(SGaf004PixelTarget),
              GAF004_KIND_DIRECT,
              0,
              48,
              {0xF800, 0x7E0, 0x1F, 0},
              2,
              wide.data(),
              nullptr,
              {},
              {}};
    // This kind fixes four bytes per pixel, hence the pitch of 96, and bytesPerPixel may stay 0.
    two[1] = {sizeof(SGaf004PixelTarget),
              GAF004_KIND_RGBA_BYTES,
              0,
              96,
              {0, 1, 2, 3},
              0,
              bytes.data(),
              nullptr,
              {},
              {}};
    ASSERT_EQ(loader.DecodePicture(2, two, 2, onRow, &rows), GR_OK);
    const imgsynth::SRgba c = imgsynth::DecodedPixel(kRgb, 20, 3);
    // Pixel 20 of row 3 starts at byte 3 * 48 + 20 * 2, low byte first. Each channel keeps its
    // upper bits: 255, 128, 0 becomes 0xFC00.
    EXPECT_EQ(wide[3 * 48 + 40] | wide[3 * 48 + 41] << 8,
              (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
    EXPECT_EQ(bytes[3 * 96 + 80], c.r);
    // The picture is RGB without an alpha picture, so the alpha byte is filled in as opaque.
    EXPECT_EQ(bytes[3 * 96 + 83], 255);
}

TEST_F(KavLoaderTest, OnePixelWidePicture) {
    kavpack::SContainer c;
    c.pictures.push_back(Picture(kColumn));
    const std::u16string path = Write("column.kav", c);
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    // Five rows with a pitch of 16, of which the single pixel takes up to four bytes; the rest is
    // padding that shows any write beyond the pixel.
    std::vector<BYTE> bits(5 * 16, 0xAA);
    SGaf004PixelTarget t{};
    t.size = sizeof t;
    t.kind = GAF004_KIND_RGB_OF_FOUR;
    t.pitch = 16;
    // Offsets 2, 1, 0 store the pixel as blue, green, red, which is why red is looked up at byte 2
    // below.
    t.channel[0] = 2;
    t.channel[1] = 1;
    t.channel[2] = 0;
    t.bits = bits.data();
    DWORD calls = 0;
    const auto onRow = [](DWORD, DWORD, void* context) -> DWORD {
        ++*static_cast<DWORD*>(context);
        return 0;
    };
    ASSERT_EQ(loader.DecodePicture(0, &t, 1, onRow, &calls), GR_OK);
    EXPECT_EQ(calls, 5u);
    for (DWORD y = 0; y < 5; ++y) {
        const imgsynth::SRgba px = imgsynth::DecodedPixel(kColumn, 0, y);
        EXPECT_EQ(bits[y * 16 + 2], px.r);
        EXPECT_EQ(bits[y * 16 + 0], px.b);
        EXPECT_EQ(bits[y * 16 + 3], 0xAA); // kind 1 leaves the fourth byte
        EXPECT_EQ(bits[y * 16 + 4], 0xAA);
    }
}

TEST_F(KavLoaderTest, AlphaPictureIntoArgb) {
    const std::u16string path = Write("alpha.kav", ThreePictures());
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    for (DWORD flags : {0u, 1u}) {
        std::vector<BYTE> bits;
        SGaf004PixelTarget t = Argb(&bits, 40, 30, flags);
        ASSERT_EQ(loader.DecodePictureRows(0, &t, 1, nullptr, nullptr), GR_OK);
        for (DWORD y = 0; y < 30; y += 7) {
            for (DWORD x = 0; x < 40; x += 9) {
                imgsynth::SRgba want = imgsynth::DecodedPixel(kRgba, x, y);
                // With flags 0 the alpha comes from the separate gray picture, with 1 from the
                // RGBA picture's own alpha channel. Colours are the same either way.
                if (flags == 0) {
                    want.a = imgsynth::DecodedPixel(kGray, x, y).r;
                }
                EXPECT_EQ(PixelAt(bits, 160, x, y), ArgbOf(want)) << flags << " " << x << "," << y;
            }
        }
    }
    // An alpha-only target takes nothing but the EXAL stream.
    std::vector<BYTE> bits;
    SGaf004PixelTarget t = Argb(&bits, 40, 30);
    // With the three colour masks at 0 only alpha is stored and the colour bytes keep their 0xAA:
    // a gray value of 255 gives 0xFFAAAAAA.
    t.channel[0] = t.channel[1] = t.channel[2] = 0;
    ASSERT_EQ(loader.DecodePictureRows(0, &t, 1, nullptr, nullptr), GR_OK);
    EXPECT_EQ(PixelAt(bits, 160, 9, 0),
              DWORD(imgsynth::DecodedPixel(kGray, 9, 0).r) << 24 | 0xAAAAAA);
}

TEST_F(KavLoaderTest, AlphaPictureLargerThanThePictureIsRefused) {
    // Wider alone, taller alone, both: each would write past a target sized for the picture.
    const struct {
        int width;
        int height;
    } cases[] = {{25, 12}, {24, 13}, {25, 13}};
    for (const auto& c : cases) {
        kavpack::SContainer container;
        container.pictures.push_back(Picture(kRgb));
        imgsynth::SPngSpec larger = kGray;
        larger.width = c.width;
        larger.height = c.height;
        container.pictures[0].alpha = imgsynth::MakePng(larger);
        const std::u16string path = Write("larger.kav", container);
        CGaf004Loader loader;
        ASSERT_EQ(OpenFile(&loader, path), GR_OK);
        std::vector<BYTE> bits;
        // The target is sized for the 24x12 picture, as a caller would do who goes by the
        // picture's own size.
        SGaf004PixelTarget t = Argb(&bits, 24, 12);
        EXPECT_EQ(loader.DecodePictureRows(0, &t, 1, nullptr, nullptr), GR_DAMAGED)
            << c.width << "x" << c.height;
        // The refusal comes before the first write, so the target holds no half-finished picture.
        EXPECT_EQ(std::count(bits.begin(), bits.end(), 0xAA), std::ptrdiff_t(bits.size()));
    }
}

TEST_F(KavLoaderTest, CancelledDecode) {
    const std::u16string path = Write("cancel.kav", ThreePictures());
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    std::vector<BYTE> bits;
    SGaf004PixelTarget t = Argb(&bits, 40, 30);
    CCapturedLog log;
    // A nonzero return asks for the cancel, so the first ask ends the decode.
    const auto yes = [](void*) -> DWORD { return 1; };
    EXPECT_EQ(loader.DecodePictureRows(0, &t, 1, yes, nullptr), GR_CANCELLED);
    EXPECT_TRUE(log.Contains(u"cancel"));
}

TEST_F(KavLoaderTest, RenamedBankAndOpenErrors) {
    const std::u16string path = Write("bu0000.kav", ThreePictures());
    const std::u16string renamed = m_folder.Wide("bu0001.kav");
    ASSERT_EQ(MoveFileW(path.c_str(), renamed.c_str()), TRUE);
    CGaf004Loader loader;
    // The bytes are unchanged, but the new name gives another key, and with it the header no
    // longer reads as a KAV file.
    EXPECT_EQ(OpenFile(&loader, renamed), GR_NOT_KAV);
    EXPECT_EQ(OpenFile(&loader, m_folder.Wide("missing.kav")), GR_FILE_NOT_FOUND);
    EXPECT_EQ(loader.Open(INVALID_HANDLE_VALUE, nullptr, 0), GR_BAD_TARGET);
    // The name key is what makes the file readable: a key of another case folds the same.
    const std::u16string upper = Write("BG0000.KAV", ThreePictures());
    BYTE a[kavformat::kMaxKeyLength];
    BYTE b[kavformat::kMaxKeyLength];
    // The two paths differ in folder, separators and letter case and still give the same key: only
    // the file name counts, and its case is folded.
    ASSERT_EQ(MakeKavKeyFromPath(upper.c_str(), a), MakeKavKeyFromPath(u"x/y\\bg0000.kav", b));
    EXPECT_EQ(std::memcmp(a, b, 16 + 10), 0);
    EXPECT_EQ(OpenFile(&loader, upper), GR_OK);
}

// Read system calls the calling thread has made so far.
unsigned long long ThreadReadCalls() {
    // Linux keeps this list per thread as pairs of name and number, so reads made by other threads
    // do not disturb the count.
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value) {
        if (key == "syscr:") {
            return value;
        }
    }
    // Reached when the list cannot be read or has no such entry. The test is marked as failed; the
    // 0 only gives the function a value.
    ADD_FAILURE() << "no read count";
    return 0;
}

// A JPEG whose comment claims 65,535 bytes at the end of the file: the decoder skips it two bytes
// of end marker at a time, tens of thousands of asks past the end, each answered without going
// back to the file once its end was found.
TEST_F(KavLoaderTest, AskingPastTheEndOfTheFileReadsItOnce) {
    kavpack::SContainer c;
    kavpack::SPicture p;
    // The bytes are the start of a JPEG, a comment marker and the length 0xFFFF, followed by seven
    // bytes of comment. That text is added separately because c is a hex digit and would be read
    // as part of the last escape.
    p.stream = std::string("\xFF\xD8\xFF\xFE\xFF\xFF", 6) + "comment";
    c.pictures.push_back(p);
    const std::u16string path = Write("cut.kav", c);
    CGaf004Loader loader;
    ASSERT_EQ(OpenFile(&loader, path), GR_OK);
    CCapturedLog log; // the decoder's complaint
    // The second round shows that asking again about the same picture is as cheap as the first
    // time.
    for (int round = 0; round < 2; ++round) {
        const unsigned long long before = ThreadReadCalls();
        Info(&loader, 0, GR_JPEG_LIBRARY);
        // The count includes the helper's own reads of the list. 40 leaves room for those and for
        // the chunk reads, but stays far below one read for each ask past the end.
        EXPECT_LT(ThreadReadCalls() - before, 40u) << round;
    }
}

} // namespace
