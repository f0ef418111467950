/*
 * Checks how container result codes become HRESULTs, how loaders are created by object type, how
 * keys come from names and paths, and how mosaic areas stored with a picture are loaded. The
 * mosaic tests share a fixture that packs a container into a temporary folder and returns its
 * path. LoadKavMosaicArea then reads from that path into a CVxMosaicArea on which Create was
 * called first. Calls that must be refused run while a CExpectedErrors or CCapturedLog object is
 * alive.
 */
#include <gtest/gtest.h>

#include "common/utilitys/Gaf004Utility.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/utilitys/Utility.h"
#include "lib/app/MosaicAreaVx.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"
#include "tools/mozpack/MozPack.h"

namespace {

TEST(KavResultToHResult, CodesOfTheImageFamily) {
    // Several codes share one HRESULT: 9, 17 and 31 all give 0x8007049C. The values are kept as
    // DWORD because constants such as 0x8007000E would narrow in a braced list of signed HRESULTs.
    const std::pair<DWORD, DWORD> cases[] = {
        {0, 0},           {1, 0x80004005},  {2, 0x8007000E},  {4, 0x80070057},
        {5, 0x8007000D},  {9, 0x8007049C},  {10, 0x8007001E}, {11, 0x8007001D},
        {16, 0x80040203}, {17, 0x8007049C}, {18, 0x80004005}, {20, 0x800704C7},
        {21, 0x80070019}, {31, 0x8007049C}, {33, 0x80004005}, {38, 0x80004001},
        {41, 0x80070002}, {42, 0x80070003}, {43, 0x80004005}, {0xFFFFFFFF, 0x80004005},
    };
    for (const auto& [code, hr] : cases) {
        EXPECT_EQ(DWORD(KavResultToHResult(code)), hr) << code;
    }
    // Null must be accepted; the check is simply that the call returns.
    ReleaseImageObject(nullptr);
}

} // namespace

namespace {

using testsupport::CCapturedLog;
using testsupport::CTempFolder;

TEST(CreateGaf004Loader, ObjectTypes) {
    IGaf004Loader* loader = nullptr;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(CreateGaf004Loader(0xB0100, &loader), GR_OBJECT_SUBTYPE);
        EXPECT_EQ(CreateGaf004Loader(0xA0000, &loader), GR_OBJECT_TYPE);
        // The object type is a valid one here, so only the null target can cause the refusal.
        EXPECT_EQ(CreateGaf004Loader(IMAGE_OBJECT_KAV_LOADER, nullptr), GR_BAD_TARGET);
    }
    // The refused calls must leave the caller's pointer as it was.
    EXPECT_EQ(loader, nullptr);
    ASSERT_EQ(CreateGaf004Loader(IMAGE_OBJECT_KAV_LOADER, &loader), GR_OK);
    EXPECT_NE(dynamic_cast<CGaf004Loader*>(loader), nullptr);
    EXPECT_EQ(loader->GetPictureCount(), 0u);
    ReleaseImageObject(loader);
}

TEST(KavKeys, OwnerTagsAndKeyLengths) {
    CCapturedLog log;
    EXPECT_TRUE(CheckKavOwnerTag("MIRABU"));
    EXPECT_TRUE(CheckKavOwnerTag("KAVSHARED"));
    EXPECT_TRUE(log.Lines().empty());
    // The tag is compared whole and by case: one extra letter or lower case is enough to refuse
    // it. The cast gives the list a single element type.
    for (const char* other : {"MIRABUX", "mirabu", "", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(CheckKavOwnerTag(other));
    }
    EXPECT_TRUE(log.Contains(u"error"));

    // The expected lengths follow 16 + n % 16 for a name of n bytes: 6 gives 22, 16 gives 16 and
    // 10 gives 26. The longest possible key is therefore 16 + 15 = 31 bytes.
    BYTE a[31];
    BYTE b[31];
    // With a null buffer only the length is returned.
    EXPECT_EQ(MakeKavKey("MIRABU", nullptr), 22u);
    EXPECT_EQ(MakeKavKey("0123456789abcdef", a), 16u);
    EXPECT_EQ(MakeKavKey("bg0000.kav", a), 26u);
    // The file-name part, folded: ASCII and full-width letters.
    EXPECT_EQ(MakeKavKeyFromPath(u"Data\\sub/BG0000.KAV", b), 26u);
    EXPECT_EQ(std::memcmp(a, b, 26), 0);
    EXPECT_EQ(MakeKavKeyFromPath(u"\uFF21.kav", a), MakeKavKeyFromPath(u"\uFF41.kav", b));
    EXPECT_EQ(std::memcmp(a, b, 16 + 7 % 16), 0);
    MakeKavKey("bg0001.kav", b);
    EXPECT_NE(std::memcmp(a, b, 16), 0);

    // At most 1024 characters are converted and the terminator follows them, so the buffer needs
    // 1025 elements.
    WCHAR wide[1025];
    // The bytes 82 A0 form one character and z another, so three bytes give a count of 2, without
    // the terminator.
    EXPECT_EQ(Cp932ToWide1024(wide, "\x82\xA0z", 3), 2);
    EXPECT_EQ(std::u16string(wide), u"\u3042z");
    const std::string longText(2000, 'k');
    EXPECT_EQ(Cp932ToWide1024(wide, longText.c_str(), 2000), 1024);
    EXPECT_EQ(wide[1024], 0);
}

class KavMosaicTest : public testing::Test {
protected:
    std::u16string Write(const std::string& name, const kavpack::SContainer& c) {
        const std::u16string path = m_folder.Wide(name);
        std::string bytes;
        std::string error;
        EXPECT_TRUE(kavpack::BuildContainerForName(c, path, {}, &bytes, &error)) << error;
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        return path;
    }
    // Gives picture 0 no mosaic and picture 1 the one passed in. The first push_back copies p
    // before the mosaic is added, so the two entries stay different.
    static kavpack::SContainer WithMosaic(std::vector<BYTE> moz) {
        kavpack::SContainer c;
        kavpack::SPicture p;
        p.stream = imgsynth::MakePng({});
        c.pictures.push_back(p);
        p.hasMosaic = true;
        p.mosaic = std::move(moz);
        c.pictures.push_back(p);
        return c;
    }
    CTempFolder m_folder;
};

TEST_F(KavMosaicTest, AreasFromThePicture) {
    const std::vector<mozpack::SShape> shapes = {
        {0, 10, 10, 4, 4}, {1, 0, 0, 5, 5}, {0, 1, 2, 3, 4}};
    const std::u16string path = Write("bu0000.kav", WithMosaic(mozpack::BuildMoz0(shapes)));
    CVxMosaicArea areas;
    ASSERT_EQ(areas.Create(16, 800, 600), MOSAIC_OK);
    ASSERT_EQ(LoadKavMosaicArea(path.c_str(), 1, nullptr, 0, &areas), S_OK);
    ASSERT_EQ(areas.GetCount(), 3u);
    // The head node holds no area: head->next is the first one, so this is {1, 0, 0, 5, 5}, in the
    // order it was packed.
    const SVxMosaicNode* second = areas.GetHead()->next->next;
    EXPECT_EQ(second->area.kind, 1u);
    EXPECT_EQ(second->area.w, 5);
    // A picture without a mosaic is not an error, but the load still empties the three areas left
    // by the previous call.
    EXPECT_EQ(LoadKavMosaicArea(path.c_str(), 0, nullptr, 0, &areas), S_FALSE);
    EXPECT_EQ(areas.GetCount(), 0u);
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(LoadKavMosaicArea(path.c_str(), 2, nullptr, 0, &areas), HRESULT(0x8007049C));
    EXPECT_EQ(LoadKavMosaicArea(path.c_str(), 0, nullptr, 0, nullptr), E_INVALIDARG);
}

TEST_F(KavMosaicTest, DamagedMosaicIsLoggedAndLoadsNoAreas) {
    std::vector<BYTE> moz = mozpack::BuildMoz0({{0, 10, 10, 4, 4}, {1, 0, 0, 5, 5}});
    moz.resize(moz.size() - 4); // the last record cut short
    const std::u16string path = Write("bu0000.kav", WithMosaic(moz));
    CVxMosaicArea areas;
    ASSERT_EQ(areas.Create(16, 800, 600), MOSAIC_OK);
    CCapturedLog log;
    // The parser keeps nothing of data it refuses; the picture loads without areas.
    EXPECT_EQ(LoadKavMosaicArea(path.c_str(), 1, nullptr, 0, &areas), S_OK);
    EXPECT_EQ(areas.GetCount(), 0u);
    // S_OK does not reveal the damage; it shows only in the empty list and the logged error.
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST_F(KavMosaicTest, ForeignOwnerIsRefused) {
    kavpack::SContainer c = WithMosaic(mozpack::BuildMoz0({{0, 1, 1, 1, 1}}));
    c.ownerTag = "OTHERS";
    const std::u16string path = Write("bu0000.kav", c);
    CVxMosaicArea areas;
    ASSERT_EQ(areas.Create(16, 800, 600), MOSAIC_OK);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(LoadKavMosaicArea(path.c_str(), 1, nullptr, 0, &areas), E_FAIL);
    }
    // Only the tag differs from the refused container, so a successful load shows that the tag was
    // the cause.
    c.ownerTag = "KAVSHARED";
    Write("bu0000.kav", c);
    EXPECT_EQ(LoadKavMosaicArea(path.c_str(), 1, nullptr, 0, &areas), S_OK);
}

} // namespace
