// Plain PNG and JPEG files into textures and surfaces, the set jobs and SaveSurfaceAsPng, on the
// program's device object.
#include <gtest/gtest.h>

#include <string>

#include "common/directgraphics/Surface.h"
#include "common/directgraphics/Texture.h"
#include "common/utilitys/PngUtility.h"
#include "lib/user/kav/PngLoader.h"
#include "platform/base/Text.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/lib/user/kav/KavTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using gfxtest::LogLines;

using PngUtilityTest = CImageDeviceTest;

// The side of the texture comes from the larger side of the picture: 300 x 200 needs the next
// power of two above 300, so the texture is 512 while size still reports 300 x 200. The second
// load into the same object has to reuse that texture.
TEST_F(PngUtilityTest, PictureIntoANewTextureAndTheSameTextureAgain) {
    const std::string png = Png(300, 200);
    // The 100 bytes of filler put the PNG at offset 100, the offset that both opens pass. A load
    // that began at the start of the file would meet the filler and not a PNG signature.
    WriteFile("gd/pic.png", std::string(100, 'z') + png);
    CSTexture texture;
    SIZE size = {};
    ASSERT_EQ(LoadPngForSTexture(&texture, &size, OpenAt("gd/pic.png", 100), DWORD(png.size()),
                                 u"pic.png", 0, true, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(texture.GetSize(), 512u);
    EXPECT_EQ(texture.GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 200);
    // Only the width and height are set, so the other fields of the spec have to keep the defaults
    // that the picture from Png(300, 200) was made with. Otherwise the expected pixels describe
    // another picture.
    imgsynth::SPngSpec spec;
    spec.width = 300;
    spec.height = 200;
    // The first pixel, the end of the first row, the middle and the very last pixel. A wrong row
    // pitch shows in the lower two, a cut-off row at x = 299.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {299u, 0u}, {150u, 100u}, {299u, 199u}}) {
        EXPECT_EQ(TexturePixel(&texture, x, y), Argb(imgsynth::DecodedPixel(spec, x, y)));
    }
    // Again, read through the file itself (no byte count): the texture is kept.
    IDirect3DTexture9* const kept = texture.GetTexture();
    // The size argument is null this time, so a caller that does not need the picture's dimensions
    // may leave it out.
    ASSERT_EQ(LoadPngForSTexture(&texture, nullptr, OpenAt("gd/pic.png", 100), 0, u"pic.png", 0,
                                 true, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(texture.GetTexture(), kept);
    EXPECT_EQ(TexturePixel(&texture, 150, 100), Argb(imgsynth::DecodedPixel(spec, 150, 100)));
}

// Probes both sides of the limit. A 256 texture takes a picture 256 wide and refuses one 257 wide;
// a 100 x 75 surface takes exactly 100 x 75 and refuses 101 x 75. Without create the destination
// is never enlarged to fit.
TEST_F(PngUtilityTest, ExistingDestinationsMustBeLargeEnough) {
    WriteFile("a.png", Png(256, 200));
    WriteFile("b.png", Png(257, 10));
    WriteFile("c.png", Png(101, 75));
    WriteFile("d.png", Png(100, 75, 2));
    CSTexture texture;
    ASSERT_EQ(texture.Create(&g_Graphics, 256, 0), S_OK);
    EXPECT_EQ(LoadPngForSTexture(&texture, nullptr, OpenAt("a.png"), 0, nullptr, 0, false, nullptr,
                                 nullptr),
              S_OK);
    {
        // The inner block ends right after the refused call, so errors are expected for that call
        // alone and not for the loads around it that must succeed.
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(LoadPngForSTexture(&texture, nullptr, OpenAt("b.png"), 0, nullptr, 0, false,
                                     nullptr, nullptr),
                  HR_INVALID_DATA);
    }
    EXPECT_EQ(texture.GetSize(), 256u); // not made by the call, so not released

    CSSurface surface;
    ASSERT_EQ(surface.Create(&g_Graphics, 100, 75, 0), S_OK);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(LoadPngForSSurface(&surface, nullptr, OpenAt("c.png"), 0, nullptr, 0, false,
                                     nullptr, nullptr),
                  HR_INVALID_DATA);
    }
    EXPECT_EQ(LoadPngForSSurface(&surface, nullptr, OpenAt("d.png"), 0, nullptr, 0, false, nullptr,
                                 nullptr),
              S_OK);
    // With create the surface takes the picture's size.
    SIZE size = {};
    // This is the same 101 x 75 file that was refused above. Only the create argument differs, and
    // the surface that was 100 wide becomes 101 wide.
    ASSERT_EQ(
        LoadPngForSSurface(&surface, &size, OpenAt("c.png"), 0, nullptr, 0, true, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(surface.GetWidth(), 101u);
    EXPECT_EQ(surface.GetHeight(), 75u);
    EXPECT_EQ(size.cx, 101);
}

// JPEG is lossy, so the colours are compared with a tolerance of 10 per channel. Alpha does not
// come from the picture and must be exactly 0xFF.
TEST_F(PngUtilityTest, JpegIntoATexture) {
    imgsynth::SJpegSpec spec;
    spec.width = 300;
    spec.height = 200;
    const std::string jpeg = imgsynth::MakeJpeg(spec);
    WriteFile("pic.jpg", jpeg);
    CSTexture texture;
    SIZE size = {};
    ASSERT_EQ(LoadJpegForSTexture(&texture, &size, OpenAt("pic.jpg"), DWORD(jpeg.size()), nullptr,
                                  0, true, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(texture.GetSize(), 512u);
    EXPECT_EQ(size.cx, 300);
    // The pixel is taken apart as A8R8G8B8: alpha in the top byte, then red, green and blue.
    // Comparing the whole DWORD would not allow a tolerance per channel.
    const DWORD v = TexturePixel(&texture, 200, 150);
    const imgsynth::SRgba c = imgsynth::JpegSourcePixel(spec, 200, 150);
    EXPECT_EQ(v >> 24, 0xFFu);
    EXPECT_NEAR(int((v >> 16) & 0xFF), c.r, 10);
    EXPECT_NEAR(int((v >> 8) & 0xFF), c.g, 10);
    EXPECT_NEAR(int(v & 0xFF), c.b, 10);
}

// Three ways to fail (damaged data, a short read, a cancel), each with its own result code. What
// happens to the texture depends on who made it: one made by the call goes away again, one made by
// the caller stays.
TEST_F(PngUtilityTest, FailedLoadsReleaseWhatCreateMade) {
    std::string damaged = Png(64, 64);
    // The damage is in the image data chunk, which follows the header. The picture's dimensions
    // can therefore still be read, and the load fails later, on the checksum.
    ASSERT_TRUE(imgsynth::DamageChunkCrc(&damaged, "IDAT"));
    WriteFile("damaged.png", damaged);
    WriteFile("good.png", Png(64, 64));
    CSTexture texture;
    LogLines log;
    EXPECT_EQ(LoadPngForSTexture(&texture, nullptr, OpenAt("damaged.png"), DWORD(damaged.size()),
                                 nullptr, 0, true, nullptr, nullptr),
              HR_RECORD_CHECK);
    EXPECT_EQ(texture.GetTexture(), nullptr);
    EXPECT_GT(log.Errors(), 0u);
    // A byte count beyond the file is a failed read.
    EXPECT_EQ(LoadPngForSTexture(&texture, nullptr, OpenAt("good.png"), 100000, nullptr, 0, true,
                                 nullptr, nullptr),
              HR_READ_FAULT);

    // Cancelled at row 10: with create the texture is released, without it stays.
    log.Clear();
    // The count is the same sum, 4 + 10, that CCancellingSet counts to further down. If the loader
    // asks its cancel test more or less often before the first row, both places have to change
    // together.
    kavtest::SCancelAfter cancel{4 + 10};
    EXPECT_EQ(LoadPngForSTexture(&texture, nullptr, OpenAt("good.png"), 0, nullptr, 0, true,
                                 &kavtest::SCancelAfter::Test, &cancel),
              HR_CANCELLED);
    EXPECT_EQ(texture.GetTexture(), nullptr);
    // A cancel is not an error: it leaves a message in the log but adds nothing to the error
    // count. The Clear above is needed for this check, since the failed loads before it have
    // logged errors.
    EXPECT_EQ(log.Errors(), 0u);
    EXPECT_GT(log.Count(u"cancel"), 0u);
    ASSERT_EQ(texture.Create(&g_Graphics, 64, 0), S_OK);
    // A new counter, so that this load starts its count from the beginning and does not go on with
    // what the first one left in its object.
    kavtest::SCancelAfter again{4 + 10};
    EXPECT_EQ(LoadPngForSTexture(&texture, nullptr, OpenAt("good.png"), 0, nullptr, 0, false,
                                 &kavtest::SCancelAfter::Test, &again),
              HR_CANCELLED);
    EXPECT_NE(texture.GetTexture(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// SaveSurfaceAsPng

class SaveSurfaceTest : public CImageDeviceTest {
protected:
    // Saves into saved.png, checks the result against the expected one and returns the bytes of
    // the file. CREATE_ALWAYS empties the file of an earlier save, so nothing old is left behind
    // the new picture. The checks are EXPECT and not ASSERT because a fatal assertion can't be
    // used in a function that returns a value.
    std::string Saved(CSSurface* surface, const RECT* area, HRESULT expected = S_OK) {
        const std::u16string path = PathOf("saved.png");
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(SaveSurfaceAsPng(file, surface, area), expected);
        // The file was opened with share mode 0, so the handle has to be closed before the file
        // can be opened again for reading.
        CloseHandle(file);
        std::string bytes;
        mirabu::ReadWholeFile(path, &bytes);
        return bytes;
    }
    // Writes colour(x, y) into each pixel of the locked surface. The colour must already be in the
    // surface's own format, as nothing is converted. A failed lock ends only this function, and
    // the calling test goes on after recording the failure.
    static void Fill(CSSurface* surface, DWORD (*colour)(DWORD x, DWORD y)) {
        void* bits = nullptr;
        INT32 pitch = 0;
        ASSERT_EQ(surface->LockRect(nullptr, 0, &bits, &pitch), S_OK);
        SPixelFormatInfo info = {};
        GetPixelFormatInfo(surface->GetFormat(), &info);
        for (DWORD y = 0; y < surface->GetHeight(); ++y) {
            for (DWORD x = 0; x < surface->GetWidth(); ++x) {
                const DWORD v = colour(x, y);
                // Copies only the low bytesPerPixel bytes of the value, on a little-endian machine
                // the first ones in memory: two for R5G6B5, four for A8R8G8B8. Rows are stepped by
                // the pitch, which may be larger than the width in bytes.
                std::memcpy(static_cast<BYTE*>(bits) + y * pitch + x * info.bytesPerPixel, &v,
                            info.bytesPerPixel);
            }
        }
        surface->UnlockRect();
    }
};

DWORD Pattern(DWORD x, DWORD y) {
    // Gives neighbouring pixels different colours, so a shifted or swapped picture is noticed.
    // (10, 5) becomes 0x30140F0F. Red and green are not masked, so x must stay below 128 and y
    // below 86; a 100 x 75 surface keeps within that.
    return 0x30000000u | (x * 2) << 16 | (y * 3) << 8 | ((x + y) & 0xFF);
}

TEST_F(SaveSurfaceTest, AreaClippedToTheSurfaceWithOpaqueAlpha) {
    CSSurface surface;
    ASSERT_EQ(surface.Create(&g_Graphics, 100, 75, INT32(D3DFMT_A8R8G8B8)), S_OK);
    Fill(&surface, &Pattern);
    // The corner at (-10, -10) is cut to (0, 0), which leaves 50 x 40 pixels and not 60 x 50.
    const RECT area = {-10, -10, 50, 40};
    const std::string png = Saved(&surface, &area);
    kavtest::SMemorySource source;
    source.bytes = png;
    CPngLoader loader;
    loader.SetSource(&kavtest::SMemorySource::PngRead, &kavtest::SMemorySource::Rewind, 0, 0,
                     &source);
    ASSERT_EQ(loader.ReadHeader(), GR_OK);
    EXPECT_EQ(loader.GetWidth(), 50u);
    EXPECT_EQ(loader.GetHeight(), 40u);
    // Colour type 6 is RGB with alpha in the PNG format.
    EXPECT_EQ(loader.GetColorType(), 6u);
    kavtest::SPicture picture(50, 40, 4);
    SImageRowTarget t = picture.Argb();
    ASSERT_EQ(loader.DecodeTo(&t, 1, nullptr, nullptr), GR_OK);
    for (DWORD y = 0; y < 40; ++y) {
        for (DWORD x = 0; x < 50; ++x) {
            // After clipping, picture and surface share their origin, so (x, y) is the same pixel
            // in both; an origin left at -10 would shift everything. The alpha of 0x30 on the
            // surface must come out as 0xFF.
            ASSERT_EQ(picture.At(x, y), Pattern(x, y) | 0xFF000000u) << x << "," << y;
        }
    }
}

TEST_F(SaveSurfaceTest, R5G6B5WhiteWidensByShifting) {
    CSSurface surface;
    ASSERT_EQ(surface.Create(&g_Graphics, 8, 4, INT32(D3DFMT_R5G6B5)), S_OK);
    Fill(&surface, [](DWORD, DWORD) { return DWORD(0xFFFF); });
    kavtest::SMemorySource source;
    // A null area saves the whole surface.
    source.bytes = Saved(&surface, nullptr);
    CPngLoader loader;
    loader.SetSource(&kavtest::SMemorySource::PngRead, &kavtest::SMemorySource::Rewind, 0, 0,
                     &source);
    kavtest::SPicture picture(8, 4, 4);
    SImageRowTarget t = picture.Argb();
    ASSERT_EQ(loader.DecodeTo(&t, 1, nullptr, nullptr), GR_OK);
    // The missing low bits are filled with zeros and not with copies of the high bits: 31 << 3 is
    // 0xF8 and 63 << 2 is 0xFC. White therefore does not become 0xFFFFFF.
    EXPECT_EQ(picture.At(7, 3), 0xFFF8FCF8u);
}

TEST_F(SaveSurfaceTest, Refusals) {
    testsupport::CExpectedErrors refused; // each save here is refused
    CSSurface surface;
    ASSERT_EQ(surface.Create(&g_Graphics, 16, 16, 0), S_OK);
    // The left edge at 20 lies beyond the 16 pixels of the surface, so clipping leaves nothing to
    // save. That is refused and does not give an empty picture.
    const RECT outside = {20, 0, 30, 10};
    Saved(&surface, &outside, HR_INVALID_DATA);
    EXPECT_EQ(SaveSurfaceAsPng(nullptr, &surface, nullptr), E_INVALIDARG);
    WriteFile("x", "x");
    const HANDLE file = OpenAt("x", 0);
    EXPECT_EQ(SaveSurfaceAsPng(file, nullptr, nullptr), E_INVALIDARG);
    // A full disk: the write procedure's failure is the result.
    mirabu::FileFaults::FailWrite(u"saved.png", ERROR_DISK_FULL, 100);
    Saved(&surface, nullptr, HR_WRITE_FAULT);
    // Takes the fault away again, as other tests save under the same file name.
    mirabu::FileFaults::Reset();
}

// ---------------------------------------------------------------------------------------------
// Set jobs

struct SFakeHandler : IThreadJobHandlerInterface {
    // Never reports a cancel, so a cancelled result in the tests below has to come from the job's
    // own Cancel.
    bool IsCancelled() override { return false; }
    void Lock() override {}
    void Unlock() override {}
    void SetResultCode(DWORD value) override { code = value; }
    // Stays 0 until the job reports a code, which lets a test see that none was reported.
    DWORD code = 0;
};

using SetJobTest = CImageDeviceTest;

// The missing file is the middle one, so the third texture shows that the set goes on after a
// failure. The files are written into the folder gd, while the job is given gd.arc as the
// archive's name.
TEST_F(SetJobTest, AMissingFileFailsTheSetButNotTheOthers) {
    WriteFile("gd/a.png", Png(30, 20));
    WriteFile("gd/c.png", Png(5, 600, 0));
    CThreadJob_LoadPngSetForSTexture job;
    CSTexture textures[3];
    SIZE sizes[3] = {};
    ASSERT_EQ(job.AddFile(u"gd.arc", u"a.png", &textures[0], &sizes[0], true), S_OK);
    ASSERT_EQ(job.AddFile(u"gd.arc", u"b.png", &textures[1], &sizes[1], true), S_OK);
    ASSERT_EQ(job.AddFile(u"gd.arc", u"c.png", &textures[2], &sizes[2], true), S_OK);
    WCHAR info[16];
    ASSERT_EQ(job.GetInfo(info, 16), S_OK);
    EXPECT_EQ(std::u16string(info), u"count=3");
    SFakeHandler handler;
    LogLines log;
    EXPECT_EQ(job.Run(&handler), THREADJOB_FAILED);
    EXPECT_EQ(HRESULT(handler.code), HR_RECORD_CHECK);
    EXPECT_EQ(log.Count(u"ファイル \"b.png\" が存在していません。"), 1u);
    EXPECT_EQ(textures[0].GetSize(), 32u);
    EXPECT_EQ(sizes[0].cx, 30);
    EXPECT_EQ(textures[1].GetTexture(), nullptr);
    // The picture is only 5 wide but 600 high, so here the height decides: 1024 is the next power
    // of two.
    EXPECT_EQ(textures[2].GetSize(), 1024u);
    EXPECT_EQ(sizes[2].cy, 600);
}

TEST_F(SetJobTest, AddFileChecksAndInfo) {
    testsupport::CExpectedErrors refused; // most calls here are refused
    CThreadJob_LoadJpegSetForSTexture job;
    CSTexture texture;
    EXPECT_EQ(job.AddFile(nullptr, u"a", &texture, nullptr, true), E_INVALIDARG);
    EXPECT_EQ(job.AddFile(u"gd.arc", u"", &texture, nullptr, true), E_INVALIDARG);
    EXPECT_EQ(job.AddFile(u"gd.arc", u"a", nullptr, nullptr, true), E_INVALIDARG);
    const std::u16string longest(260, u'n');
    // 260 characters is the longest name taken, and one more is refused. The count of 1 afterwards
    // shows that refused calls add no entry. The null size passed here is accepted.
    EXPECT_EQ(job.AddFile(u"gd.arc", longest.c_str(), &texture, nullptr, true), S_OK);
    EXPECT_EQ(job.AddFile(u"gd.arc", (longest + u"n").c_str(), &texture, nullptr, true),
              HR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(job.GetCount(), 1u);
    // The text "count=1" has 7 characters and needs room for 8 with its terminating zero, so 7 is
    // just too small.
    WCHAR info[7];
    EXPECT_EQ(job.GetInfo(info, 7), HR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(job.GetInfo(nullptr, 7), E_INVALIDARG);
    EXPECT_EQ(job.GetInfo(info, 0), E_INVALIDARG);
}

// A PNG set whose decode asks its cancel test through a wrapper that cancels the job itself
// before row 10 of the first picture, as the main thread would.
class CCancellingSet : public CThreadJob_LoadImageSetForSTexture {
public:
    // Hands its own Load to the base class and notes itself in s_Job, because the cancel function
    // is static and receives only the job's context pointer.
    CCancellingSet() : CThreadJob_LoadImageSetForSTexture(&Load) { s_Job = this; }
    static inline CCancellingSet* s_Job = nullptr;
    // Counts the cancel tests over the whole set. It is not set back between pictures, so the
    // equality below is met once.
    static inline DWORD s_Calls = 0;

private:
    static DWORD CancelInRow10(void* context) {
        // The cancel is raised before the flag is read, so this same call already reports it and
        // the decode has no reason to ask again.
        if (++s_Calls == 4 + 10) {
            s_Job->Cancel();
        }
        return ReadCancelFlag(context);
    }
    static HRESULT Load(CSTexture* texture, SIZE* size, HANDLE file, DWORD bytes, const WCHAR* name,
                        INT32 kind, bool create, ImageCancelProc cancel, void* context) {
        // The base class must pass ReadCancelFlag, since CancelInRow10 hands the context on to
        // that function. Only the function is exchanged; the context goes through unchanged.
        EXPECT_EQ(cancel, &ReadCancelFlag);
        return LoadPngForSTexture(texture, size, file, bytes, name, kind, create, &CancelInRow10,
                                  context);
    }
};

TEST_F(SetJobTest, CancelDuringADecodeStopsAtTheNextRowAndReleasesTheTexture) {
    WriteFile("gd/a.png", Png(40, 40));
    WriteFile("gd/b.png", Png(40, 40));
    CCancellingSet job;
    CSTexture first;
    CSTexture second;
    ASSERT_EQ(job.AddFile(u"gd.arc", u"a.png", &first, nullptr, true), S_OK);
    ASSERT_EQ(job.AddFile(u"gd.arc", u"b.png", &second, nullptr, true), S_OK);
    SFakeHandler handler;
    EXPECT_EQ(job.Run(&handler), THREADJOB_CANCELLED);
    // Exactly 14 calls: nobody asks again after the cancel was reported, and the second picture's
    // decode does not begin.
    EXPECT_EQ(CCancellingSet::s_Calls, 4u + 10u);
    EXPECT_EQ(first.GetTexture(), nullptr);
    EXPECT_EQ(second.GetTexture(), nullptr);
    // Unlike a failure, a cancel reports no result code.
    EXPECT_EQ(handler.code, 0u);

    // Cancelled before it runs, it loads nothing.
    CThreadJob_LoadPngSetForSTexture early;
    ASSERT_EQ(early.AddFile(u"gd.arc", u"a.png", &first, nullptr, true), S_OK);
    early.Cancel();
    EXPECT_EQ(early.Run(&handler), THREADJOB_CANCELLED);
    EXPECT_EQ(first.GetTexture(), nullptr);
}

// The context is a pointer to the atomic byte, and its value comes back as it is: 7 stays 7 and is
// not turned into 1. Callers may test it only against zero.
TEST(ReadCancelFlag, ReadsTheByte) {
    std::atomic<std::uint8_t> flag{0};
    EXPECT_EQ(ReadCancelFlag(&flag), 0u);
    flag = 7;
    EXPECT_EQ(ReadCancelFlag(&flag), 7u);
}

} // namespace
