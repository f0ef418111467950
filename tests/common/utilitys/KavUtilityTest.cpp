/*
 * Exercises the picture-bank functions on real files: each test packs small generated PNGs into
 * containers in the temporary data folder and loads them directly or through worker jobs. Pixels,
 * sizes, origins, tags and mosaics are then compared with what was packed. Tests that post jobs
 * start the worker first and read a target only after waiting for the job's id. Several tests
 * reuse one file handle, and since most reads move its position, they seek back to the container's
 * start in between.
 */
#include "common/utilitys/KavUtility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/directgraphics/Texture.h"
#include "common/main.h"
#include "common/utilitys/Gaf004Utility.h"
#include "common/utilitys/ThreadJob.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/MosaicAreaVx.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Sync.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/kavpack/KavPack.h"
#include "tools/mozpack/MozPack.h"

namespace {

using testsupport::CCapturedLog;

// The stream uses the spec's default pattern, so a test can work out any expected pixel by passing
// the same size to DecodedPixel.
kavpack::SPicture PngPicture(DWORD w, DWORD h, int type = 6) {
    imgsynth::SPngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colourType = type;
    kavpack::SPicture p;
    p.stream = imgsynth::MakePng(spec);
    return p;
}

// Extends the device fixture with what load jobs need: this thread recorded as the main thread,
// and a worker that a test starts only if it posts jobs.
class KavUtilityTest : public CImageDeviceTest {
protected:
    void SetUp() override {
        CImageDeviceTest::SetUp();
        m_savedMainThread = g_MainThreadId;
        g_MainThreadId = GetCurrentThreadId();
    }
    void TearDown() override {
        // Stopped only if a test started it, and before the base TearDown releases the device that
        // the jobs create their textures with.
        if (m_workerStarted) {
            g_Worker.Stop();
        }
        g_MainThreadId = m_savedMainThread;
        CImageDeviceTest::TearDown();
    }
    // The container as a file of the data folder, packed for that name (after `prefix` bytes).
    void WriteKav(const std::string& name, const kavpack::SContainer& c,
                  const kavpack::SFaults& faults = {}, size_t prefix = 0) {
        std::string bytes;
        std::string error;
        ASSERT_TRUE(
            kavpack::BuildContainerForName(c, mirabu::Utf8ToUtf16(name), faults, &bytes, &error))
            << error;
        // Moves the container away from offset 0, so a test can check that loaders start at the
        // handle's position rather than at the beginning of the file.
        bytes.insert(0, prefix, 'p');
        WriteFile(name, bytes);
    }
    void StartWorker() {
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        // Set only once the start has succeeded, so TearDown does not stop a worker that never
        // ran.
        m_workerStarted = true;
    }
    // The result is read only after the wait, since the job may still be running when its id is
    // handed out.
    static HRESULT Finish(DWORD id) {
        EXPECT_EQ(WaitThreadJob(id), S_OK);
        return GetThreadJobResult(id);
    }

    DWORD m_savedMainThread = 0;
    bool m_workerStarted = false;
};

TEST_F(KavUtilityTest, BankNamesAndNumbers) {
    // A bust-up bank holds 512 pictures and a background bank 1024. Bust-up 513 is thus bank 513 /
    // 512 = 1, index 513 % 512 = 1, and background 1024 is bank 1, index 0. These functions count
    // from 0.
    const struct {
        bool bustup;
        DWORD number;
        const char16_t* name;
        DWORD index;
    } cases[] = {
        {true, 513, u"bu0001.kav", 1},
        {true, 511, u"bu0000.kav", 511},
        {false, 1023, u"bg0000.kav", 1023},
        {false, 1024, u"bg0001.kav", 0},
    };
    for (const auto& tc : cases) {
        WCHAR name[MAX_PATH] = {};
        DWORD index = 0;
        ASSERT_EQ(tc.bustup ? MakeBustupBankFileName(name, &index, tc.number)
                            : MakeBackgroundBankFileName(name, &index, tc.number),
                  S_OK);
        EXPECT_EQ(std::u16string(name), tc.name) << tc.number;
        EXPECT_EQ(index, tc.index) << tc.number;
    }

    // Background number 1024 counts from 1: bank 0, index 1023.
    kavpack::SContainer bank;
    // The 1023 small pictures push the 3x2 one to index 1023. Its different size shows that the
    // last picture was found and not a neighbour.
    for (int i = 0; i < 1023; ++i) {
        bank.pictures.push_back(PngPicture(1, 1, 0));
    }
    bank.pictures.push_back(PngPicture(3, 2, 0));
    WriteKav("bg0000.kav", bank);
    SIZE size = {};
    EXPECT_TRUE(CheckBackgroundImage(1024, &size));
    EXPECT_EQ(size.cx, 3);
    EXPECT_EQ(size.cy, 2);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(CheckBackgroundImage(1025, &size)); // bank 1 does not exist
        // Numbers count from 1 here, so 0 names no picture.
        EXPECT_FALSE(CheckBackgroundImage(0, &size));
    }
}

TEST_F(KavUtilityTest, DirectLoadsAndFaces) {
    kavpack::SContainer faces;
    faces.pictures.push_back(PngPicture(300, 200));
    faces.pictures.push_back(PngPicture(10, 10));
    WriteKav("fa0000.kav", faces);
    CSTexture texture;
    SIZE size = {};
    {
        testsupport::CExpectedErrors refused;
        // Face numbers count from 1, so 0 is refused and 1 below is the 300x200 picture at index
        // 0.
        EXPECT_EQ(LoadFaceImage(&texture, 0, true, &size, nullptr), E_INVALIDARG);
    }
    ASSERT_EQ(LoadFaceImage(&texture, 1, true, &size, nullptr), S_OK);
    // The side is the power of two that holds the longer edge, 300; the picture's own size comes
    // back in size.
    EXPECT_EQ(texture.GetSize(), 512u);
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 200);
    imgsynth::SPngSpec spec;
    spec.width = 300;
    spec.height = 200;
    EXPECT_EQ(TexturePixel(&texture, 123, 45), Argb(imgsynth::DecodedPixel(spec, 123, 45)));

    // Into an existing texture at (8, 4): the picture must fit there.
    spec.width = spec.height = 10;
    ASSERT_EQ(LoadKavPictureForSTextureByName(&texture, &size, u"fa0000.kav", 1, false, 8, 4, 0,
                                              nullptr, 0),
              S_OK);
    // The last pixel of the 10x10 picture, (9, 9), lands at (17, 13).
    EXPECT_EQ(TexturePixel(&texture, 8 + 9, 4 + 9), Argb(imgsynth::DecodedPixel(spec, 9, 9)));
    // Outside the copied area, so the face loaded earlier must still be there.
    EXPECT_EQ(TexturePixel(&texture, 123, 45), Argb(imgsynth::DecodedPixel({300, 200}, 123, 45)));
    {
        testsupport::CExpectedErrors refused;
        // 300 pixels placed at x = 300 would end at 600, beyond the 512 texture.
        EXPECT_EQ(LoadKavPictureForSTextureByName(&texture, &size, u"fa0000.kav", 0, false, 300, 0,
                                                  0, nullptr, 0),
                  E_FAIL);
    }
    {
        testsupport::CExpectedErrors refused;
        // A name that climbs out of the data folder is refused.
        EXPECT_EQ(LoadKavPictureForSTextureByName(&texture, &size, u"..\\fa0000.kav", 0, true, 0, 0,
                                                  0, nullptr, 0),
                  E_INVALIDARG);
    }
}

TEST_F(KavUtilityTest, JobsIntoAnExistingTexture) {
    kavpack::SContainer c;
    c.pictures.push_back(PngPicture(200, 256));
    WriteKav("bu0000.kav", c);
    StartWorker();
    CSTexture texture;
    ASSERT_EQ(texture.Create(&g_Graphics, 256, 0), S_OK);
    HANDLE file = OpenAt("bu0000.kav");
    DWORD id = 0;
    SIZE size = {};
    // At x = 56 the 200 pixels end exactly at the texture's width of 256, the last offset that
    // fits. The texture already exists, hence false for creating it.
    ASSERT_EQ(PostLoad4agForSTextureJob(&texture, &size, file, 0, false, 56, 0, 0, u"bu0000.kav",
                                        nullptr, 0, &id, kThreadJobPriority),
              S_OK);
    EXPECT_EQ(Finish(id), S_OK);
    EXPECT_EQ(size.cx, 200);
    imgsynth::SPngSpec spec;
    spec.width = 200;
    spec.height = 256;
    EXPECT_EQ(TexturePixel(&texture, 56 + 199, 255), Argb(imgsynth::DecodedPixel(spec, 199, 255)));
    SetFilePointer(file, 0, nullptr, FILE_BEGIN); // the duplicate shares the position
    {
        // Expected from the posting on: the worker may refuse the job before Finish is called.
        testsupport::CExpectedErrors refused;
        // One pixel further, 57 + 200 = 257 no longer fits. Posting still succeeds, because the
        // refusal comes from the job and shows only in its result.
        ASSERT_EQ(PostLoad4agForSTextureJob(&texture, &size, file, 0, false, 57, 0, 0,
                                            u"bu0000.kav", nullptr, 0, &id, kThreadJobPriority),
                  S_OK);
        EXPECT_EQ(Finish(id), E_INVALIDARG);
    }
    EXPECT_NE(texture.GetTexture(), nullptr); // not the job's to release

    // A surface job creates its target; a too long key is refused before posting.
    CSSurface surface;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ASSERT_EQ(PostLoad4agForSSurfaceJob(&surface, &size, file, 0, true, 0, 0, 0, u"bu0000.kav",
                                        nullptr, 0, &id, kThreadJobPriority),
              S_OK);
    EXPECT_EQ(Finish(id), S_OK);
    // The surface takes the picture's exact width, whereas a created texture is rounded up to a
    // power of two.
    EXPECT_EQ(surface.GetWidth(), 200u);
    const std::vector<BYTE> longKey(1025, 1);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(PostLoad4agForSTextureJob(&texture, &size, file, 0, false, 0, 0, 0, u"bu0000.kav",
                                            longKey.data(), 1025, &id, kThreadJobPriority),
                  E_INVALIDARG);
    }
    {
        testsupport::CExpectedErrors refused;
        // A missing file is reported by the posting call itself, so there is no job to wait for.
        EXPECT_EQ(PostLoad4agForSTextureJobByName(&texture, &size, u"missing.kav", 0, false, 0, 0,
                                                  0, nullptr, 0, &id, kThreadJobPriority),
                  HR_FILE_NOT_FOUND);
    }
    // The recorded id no longer matches this thread, so posting must be refused. TearDown restores
    // the saved value.
    g_MainThreadId = 0;
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(PostLoad4agForSTextureJob(&texture, &size, file, 0, false, 0, 0, 0, u"bu0000.kav",
                                        nullptr, 0, &id, kThreadJobPriority),
              HR_WRONG_THREAD);
}

TEST_F(KavUtilityTest, BankLoadOnTheWorkerWithMosaic) {
    kavpack::SContainer c;
    c.pictures.push_back(PngPicture(4, 4));
    c.pictures.push_back(PngPicture(64, 32));
    c.pictures[1].hasMosaic = true;
    c.pictures[1].mosaic = mozpack::BuildMoz0({{1, 2, 3, 4, 5}});
    WriteKav("bu0001.kav", c);
    StartWorker();
    CSTexture texture;
    CVxMosaicArea mosaic;
    // The area list has to be created before the load can fill it.
    ASSERT_EQ(mosaic.Create(8, 800, 600), MOSAIC_OK);
    SIZE size = {};
    DWORD id = 0;
    // Load numbers count from 0, so 513 is bank 1, index 1: the 64x32 picture with the mosaic. The
    // checks count from 1 and would take 513 as index 0.
    ASSERT_EQ(LoadBustupImage(&texture, 513, true, &size, &mosaic, &id), S_OK);
    EXPECT_EQ(Finish(id), S_OK);
    EXPECT_EQ(size.cx, 64);
    EXPECT_EQ(texture.GetSize(), 64u);
    ASSERT_EQ(mosaic.GetCount(), 1u);
    // The head node holds no area, so the packed record is head->next, and its last field, 5, is
    // the height.
    EXPECT_EQ(mosaic.GetHead()->next->area.h, 5);
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(LoadBustupImage(nullptr, 513, true, &size, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(LoadBackgroundImage(&texture, 0, true, &size, nullptr, nullptr), HR_FILE_NOT_FOUND);
}

TEST_F(KavUtilityTest, OriginsTagsAndSizes) {
    kavpack::SContainer c;
    c.pictures.push_back(PngPicture(8, 8));
    c.pictures[0].hasOrigin = true;
    c.pictures[0].originX = -40;
    c.pictures[0].originY = 120;
    c.pictures[0].tags = {"ev\\bu\\Mira_Smile.png"};
    c.pictures.push_back(PngPicture(5, 6));
    c.pictures[1].tags = {"ev\\bu\\Noa.png"};
    WriteKav("bu0000.kav", c, {}, 1000);
    // The same pictures with a damaged origin checksum, to tell a broken origin from an absent
    // one.
    WriteKav("bu0001.kav", c, {.originCrc = true});

    HANDLE file = OpenAt("bu0000.kav", 1000);
    POINT origin = {};
    ASSERT_EQ(ReadKavPictureOrigin(&origin, file, u"bu0000.kav", 0, nullptr, 0), S_OK);
    EXPECT_EQ(origin.x, -40);
    EXPECT_EQ(origin.y, 120);
    {
        CCapturedLog log;
        // The previous read moved the position, so the handle goes back to the container's start
        // after the 1000 prefix bytes.
        SetFilePointer(file, 1000, nullptr, FILE_BEGIN);
        // A picture without an origin is an ordinary outcome: it has its own result and logs
        // nothing. A damaged origin gives HR_RECORD_CHECK instead.
        EXPECT_EQ(ReadKavPictureOrigin(&origin, file, u"bu0000.kav", 1, nullptr, 0), HR_NOT_FOUND);
        EXPECT_TRUE(log.Lines().empty());
    }
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(ReadKavFileOrigin(&origin, u"bu0001.kav", 0, nullptr, 0), HR_RECORD_CHECK);
    }
    // Bust-up numbers of the checks count from 1: 513 is bank 1, index 0.
    SIZE checked = {};
    // With false the origin is not required, so the damaged one in this bank goes unnoticed; the
    // same number with true fails below.
    EXPECT_TRUE(CheckBustupImage(513, false, &checked));
    EXPECT_EQ(checked.cx, 8);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(CheckBustupImage(513, true, nullptr)); // damaged origin
        WriteKav("bu0002.kav", c);
    }
    // Counting from 1, (1025 - 1) / 512 = 2 with remainder 0, so this is the first picture of
    // bu0002.kav, whose origin is intact. 1026 is the second, which has none.
    EXPECT_TRUE(CheckBustupImage(1025, true, nullptr));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(CheckBustupImage(1026, true, nullptr)); // no origin

        // The size keeps the file position.
        SetFilePointer(file, 1000, nullptr, FILE_BEGIN);
    }
    SIZE size = {};
    ASSERT_EQ(GetKavPictureSize(file, u"bu0000.kav", 1, &size), S_OK);
    EXPECT_EQ(size.cx, 5);
    EXPECT_EQ(size.cy, 6);
    // The size query restores the position, and the tag read below relies on that by not seeking
    // first.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 1000u);

    WCHAR text[261] = {};
    ASSERT_EQ(GetKavPictureTagText(file, u"bu0000.kav", 1, text), S_OK);
    EXPECT_EQ(std::u16string(text), u"ev\\bu\\Noa.png");
    SetFilePointer(file, 1000, nullptr, FILE_BEGIN);
    {
        testsupport::CExpectedErrors refused;
        // The container has two pictures, so index 2 is past the end.
        EXPECT_EQ(GetKavPictureTagText(file, u"bu0000.kav", 2, text), HR_NO_MORE_ITEMS);
    }

    // A start value that no picture has, so the check below shows that the call really wrote the
    // index.
    DWORD index = 99;
    SetFilePointer(file, 1000, nullptr, FILE_BEGIN);
    // With false the name is compared with the file-name part of each tag, ignoring case, so it
    // matches ev\bu\Mira_Smile.png.
    ASSERT_EQ(
        FindKavPictureIndex(&index, file, u"bu0000.kav", u"MIRA_SMILE.PNG", false, nullptr, 0),
        S_OK);
    EXPECT_EQ(index, 0u);
    SetFilePointer(file, 1000, nullptr, FILE_BEGIN);
    {
        testsupport::CExpectedErrors refused;
        // With true the whole tag must match, so the bare file name is not enough.
        EXPECT_EQ(
            FindKavPictureIndex(&index, file, u"bu0000.kav", u"MIRA_SMILE.PNG", true, nullptr, 0),
            HR_NOT_FOUND);
    }
    SetFilePointer(file, 1000, nullptr, FILE_BEGIN);
    // The full tag matches, still ignoring case, and belongs to the second picture.
    ASSERT_EQ(
        FindKavPictureIndex(&index, file, u"bu0000.kav", u"EV\\BU\\noa.png", true, nullptr, 0),
        S_OK);
    EXPECT_EQ(index, 1u);
}

TEST_F(KavUtilityTest, ForeignOwnerAndStandAloneOrigin) {
    kavpack::SContainer c;
    c.ownerTag = "SOMEONE";
    c.pictures.push_back(PngPicture(8, 8));
    WriteKav("bg0000.kav", c);
    CSTexture texture;
    SIZE size = {};
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(LoadBackgroundImage(&texture, 0, true, &size, nullptr, nullptr), E_FAIL);
    }

    // A stand-alone file ending in a trailer.
    std::string bytes = "picture bytes";
    BYTE trailer[14] = {'O', 'R', 'G', 'N', 7, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF};
    // The checksum covers the 12 bytes before it and is stored high byte first.
    const WORD crc = CalcCrc16(trailer, 12, nullptr);
    trailer[12] = BYTE(crc >> 8);
    trailer[13] = BYTE(crc);
    bytes.append(reinterpret_cast<const char*>(trailer), 14);
    WriteFile("origin.png", bytes);
    CRWFile file;
    ASSERT_EQ(file.Open(PathOf("origin.png").c_str(), true, false, false), S_OK);
    POINT origin = {};
    ASSERT_EQ(ReadKavOriginFromFile(&origin, &file), S_OK);
    EXPECT_EQ(origin.x, 7);
    EXPECT_EQ(origin.y, -10);
    file.Close();
    // Flips one bit in the stored checksum only. The origin bytes are unchanged, yet the read must
    // fail with HR_RECORD_CHECK.
    bytes.back() ^= 1;
    WriteFile("origin.png", bytes);
    ASSERT_EQ(file.Open(PathOf("origin.png").c_str(), true, false, false), S_OK);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(ReadKavOriginFromFile(&origin, &file), HR_RECORD_CHECK);
    }
}

TEST_F(KavUtilityTest, TextureArrayAndContentsTable) {
    kavpack::SContainer c;
    c.pictures.push_back(PngPicture(30, 20));
    c.pictures[0].tags = {"a\\First.png"};
    c.pictures.push_back(PngPicture(3, 70));
    c.pictures[1].tags = {"Second.png"};
    c.pictures.push_back(PngPicture(1, 1));
    c.pictures[2].tags = {"b/First.png"};
    WriteKav("bu0002.kav", c);
    HANDLE file = OpenAt("bu0002.kav");
    CSTextureArray array;
    ASSERT_EQ(array.LoadFromHandle(file, u"bu0002.kav", nullptr, nullptr), S_OK);
    ASSERT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(array.GetAt(0)->GetSize(), 32u);
    // The longer edge decides: 70 gives 128, although the picture is only 3 wide.
    EXPECT_EQ(array.GetAt(1)->GetSize(), 128u);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(array.GetAt(3), nullptr);
    }
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    // A nonzero return from the progress callback cancels the load.
    const auto cancel = [](void*) -> DWORD { return 1; };
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(array.LoadFromHandle(file, u"bu0002.kav", cancel, nullptr), HR_CANCELLED);
    }
    // A cancelled load leaves the array empty, and the three textures of the earlier load are gone
    // too.
    EXPECT_EQ(array.GetCount(), 0u);

    C4agContentsInfo2 contents;
    // The last argument is the number given to the file's first picture. For bu0002.kav it is 2 *
    // 512 = 1024, and the others count up from there.
    ASSERT_EQ(contents.LoadFromFile(PathOf("bu0002.kav").c_str(), nullptr, 0, 1024), S_OK);
    EXPECT_EQ(contents.GetCount(), 3u);
    const C4agContentsInfo2::SContentsEntry* first = contents.Find(u"First.png");
    ASSERT_NE(first, nullptr);
    // a\First.png is found by its file name alone. The later b/First.png does not displace it, as
    // the result is number 1024 with width 30, not 1026 with width 1.
    EXPECT_EQ(first->number, 1024u);
    EXPECT_EQ(first->width, 30u);
    // Unlike FindKavPictureIndex, this lookup respects case.
    EXPECT_EQ(contents.Find(u"first.png"), nullptr);
    // A picture whose tag is missing fails the file.
    c.pictures[2].tags.clear();
    WriteKav("bu0003.kav", c);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(contents.LoadFromFile(PathOf("bu0003.kav").c_str(), nullptr, 0, 1536),
                  HR_RECORD_CHECK);
    }
}

} // namespace
