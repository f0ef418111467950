/*
 * Turns made-up display adapters into lists of device records and checks what ends up in them,
 * then checks how texture filter levels are judged, translated and named. The fixture installs the
 * adapter descriptions, creates a Direct3D object to enumerate them and clears the descriptions
 * after each test. Later tests skip enumeration, filling a CDeviceInfo by hand or calling free
 * functions with plain values. Several tests count log lines beside return values, so a refusal
 * must be reported as well as returned.
 */
#include "GraphicsTestUtil.h"

#include "common/directgraphics/DeviceCaps.h"

#include <tuple>

using namespace gfxtest;

namespace {

class DeviceCaps : public ::testing::Test {
protected:
    // The descriptions live outside the fixture object, so without this the next test could start
    // with adapters it never asked for.
    void TearDown() override { mirabu::ResetSoftAdapters(); }

    // Runs one enumeration for 800x600. The Direct3D object is released before the list is
    // returned, so tests read the records without it. A failed enumeration is only an EXPECT, so
    // the caller still gets a list and should check its count.
    CDeviceInfoList Enumerate(std::vector<mirabu::SSoftAdapterDesc> adapters,
                              DeviceCapsCheckProc check = nullptr, void* arg = nullptr) {
        mirabu::SetSoftAdapters(std::move(adapters));
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        CDeviceInfoList list;
        EXPECT_EQ(list.Enumerate(d3d, 800, 600, 0, 0, check, arg), S_OK);
        d3d->Release();
        return list;
    }
};

using SModeKey = std::pair<D3DFORMAT, bool>;

// Keeps the record order, so one vector comparison checks the count, the order and the contents
// together.
std::vector<SModeKey> ModesOf(CDeviceInfo* info, DWORD type) {
    std::vector<SModeKey> out;
    for (DWORD i = 0; i < info->GetModeCount(type); ++i) {
        const CDeviceModeInfo* m = info->GetMode(type, i);
        out.emplace_back(m->format, m->IsFullScreen());
    }
    return out;
}

TEST_F(DeviceCaps, ThirtyTwoBitDesktopWithTwoFullScreenModesGivesThreeRecordsPerType) {
    mirabu::SSoftAdapterDesc a; // 1024x768 X8R8G8B8 desktop; 800x600 in X8R8G8B8 and R5G6B5
    CDeviceInfoList list = Enumerate({a});
    ASSERT_EQ(list.GetCount(), 1u);
    CDeviceInfo* info = list.GetDeviceInfo(0);
    // The windowed record comes first, and R5G6B5 precedes X8R8G8B8 among the full-screen ones.
    // The index checks below depend on this order.
    const std::vector<SModeKey> expected = {
        {D3DFMT_X8R8G8B8, false}, {D3DFMT_R5G6B5, true}, {D3DFMT_X8R8G8B8, true}};
    EXPECT_EQ(ModesOf(info, D3DDEVTYPE_HAL), expected);
    EXPECT_EQ(ModesOf(info, D3DDEVTYPE_REF), expected);
    EXPECT_TRUE(info->HasHal());
    EXPECT_TRUE(info->HasRef());
    EXPECT_EQ(info->GetAdapterOrdinal(), 0u);
    EXPECT_EQ(info->GetDesktopFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(info->GetPreferredFormat(D3DDEVTYPE_HAL), D3DFMT_X8R8G8B8);
    EXPECT_TRUE(info->HasFullScreenMode(D3DDEVTYPE_HAL));
    // Format and full-screen flag must both match: R5G6B5 sits at index 1 as a full-screen record,
    // so asking for it windowed gives -1 rather than index 1.
    EXPECT_EQ(info->FindModeIndex(D3DDEVTYPE_HAL, D3DFMT_R5G6B5, true), 1);
    EXPECT_EQ(info->FindModeIndex(D3DDEVTYPE_HAL, D3DFMT_R5G6B5, false), -1);
    // Both alpha formats can be render-target textures on this adapter, tested in that order.
    const CDeviceModeInfo* windowed = info->GetMode(D3DDEVTYPE_HAL, 0);
    ASSERT_EQ(windowed->GetRenderTargetFormatCount(), 2u);
    EXPECT_EQ(windowed->GetRenderTargetFormat(0), D3DFMT_A4R4G4B4);
    EXPECT_EQ(windowed->GetRenderTargetFormat(1), D3DFMT_A8R8G8B8);
    EXPECT_EQ(windowed->FindMultiSampleType(D3DMULTISAMPLE_NONE), 0);
}

TEST_F(DeviceCaps, WithoutTheGameResolutionOnlyTheWindowedRecordRemains) {
    mirabu::SSoftAdapterDesc a;
    // The only mode is 640x480 while Enumerate asks for 800x600, so no full-screen record can
    // match. The windowed record takes its format from the desktop, which is why X8R8G8B8 is
    // expected and not R5G6B5.
    a.modes = {{640, 480, 60, D3DFMT_R5G6B5}};
    CDeviceInfoList list = Enumerate({a});
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(ModesOf(list.GetDeviceInfo(0), D3DDEVTYPE_HAL),
              (std::vector<SModeKey>{{D3DFMT_X8R8G8B8, false}}));
    EXPECT_FALSE(list.GetDeviceInfo(0)->HasFullScreenMode(D3DDEVTYPE_HAL));
}

TEST_F(DeviceCaps, AdaptersWithoutAcceptedDevicesAreLeftOut) {
    mirabu::SSoftAdapterDesc refOnly;
    refOnly.hal = false;
    mirabu::SSoftAdapterDesc none;
    none.hal = false;
    none.ref = false;
    mirabu::SSoftAdapterDesc both;
    CDeviceInfoList list = Enumerate({refOnly, none, both});
    ASSERT_EQ(list.GetCount(), 2u);
    CDeviceInfo* first = list.FindByAdapterOrdinal(0);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->HasHal());
    EXPECT_TRUE(first->HasRef());
    // List positions close up but ordinals do not: with adapter 1 left out, position 1 holds
    // ordinal 2, and a search for ordinal 1 finds nothing.
    EXPECT_EQ(list.FindByAdapterOrdinal(1), nullptr);
    EXPECT_EQ(list.GetDeviceInfo(1)->GetAdapterOrdinal(), 2u);
    LogLines log;
    EXPECT_EQ(list.GetDeviceInfo(2), nullptr);
    EXPECT_EQ(log.Errors(), 1u);
}

TEST_F(DeviceCaps, TheCheckDecidesWhichDeviceTypesCount) {
    // The lambda captures nothing, so it converts to the plain function pointer that Enumerate
    // takes.
    auto halOnly = [](const D3DCAPS9* caps, void*) { return caps->DeviceType == D3DDEVTYPE_HAL; };
    CDeviceInfoList list = Enumerate({mirabu::SSoftAdapterDesc{}}, halOnly);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_TRUE(list.GetDeviceInfo(0)->HasHal());
    EXPECT_FALSE(list.GetDeviceInfo(0)->HasRef());
}

TEST_F(DeviceCaps, ModesThatCannotBeCopiedAreSkippedWithANotice) {
    mirabu::SSoftAdapterDesc a;
    a.formatConversion = false;
    LogLines log;
    CDeviceInfoList list = Enumerate({a});
    // The adapter stays listed even when all its modes are dropped, so a listed adapter may have
    // zero records.
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetDeviceInfo(0)->GetModeCount(D3DDEVTYPE_HAL), 0u);
    EXPECT_GE(log.Count(u"StretchRect not available."), 1u);
}

TEST(DeviceInfo, PreferredFormatRanksX8ThenR5G6B5ThenX1R5G5B5) {
    CDeviceInfo info;
    // The lower-ranked format is added first, so returning simply the first record would fail
    // here.
    info.halModes.emplace_back(D3DFMT_X1R5G5B5, true);
    info.halModes.emplace_back(D3DFMT_R5G6B5, true);
    EXPECT_EQ(info.GetPreferredFormat(D3DDEVTYPE_HAL), D3DFMT_R5G6B5);
    info.refModes.emplace_back(D3DFMT_A8R8G8B8, false);
    EXPECT_EQ(info.GetPreferredFormat(D3DDEVTYPE_REF), D3DFMT_UNKNOWN);
    LogLines log;
    EXPECT_EQ(info.GetPreferredFormat(D3DDEVTYPE_SW), D3DFMT_UNKNOWN);
    EXPECT_EQ(info.GetModeCount(0), 0u);
    EXPECT_EQ(info.GetMode(D3DDEVTYPE_HAL, 2), nullptr);
    // One error each for the SW device type, the device type 0 and the mode index 2, which is past
    // the two HAL records.
    EXPECT_EQ(log.Errors(), 3u);
    EXPECT_FALSE(info.HasMipmap(D3DDEVTYPE_SW));
}

TEST(DeviceInfo, TextureFilterSupportFollowsTheCapsAndAnisotropy) {
    const DWORD point = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT;
    const DWORD linear = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
    const DWORD aniso = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC;
    // Each row holds filter level, caps, anisotropy limit and answer. Level 4 needs 8 samples, so
    // a limit of 4 fails; with linear caps it fails even at 16 because the anisotropic minify bit
    // is absent. Level 7 is out of range, however high the limit.
    const std::tuple<INT32, DWORD, DWORD, bool> cases[] = {
        {0, point, 1, true},  {0, linear, 1, false}, {1, linear, 1, true},
        {4, aniso, 8, true},  {4, aniso, 4, false},  {4, linear, 16, false},
        {6, aniso, 32, true}, {7, aniso, 64, false}, {-1, point, 1, false},
    };
    for (const auto& [filter, caps, maxAniso, expected] : cases) {
        EXPECT_EQ(IsTextureFilterSupported(filter, caps, maxAniso), expected) << filter;
    }
    CDeviceInfo info;
    // Only the HAL fields are filled, so the REF answer must come from its own fields.
    info.halFilterCaps = aniso;
    info.halMaxAnisotropy = 8;
    EXPECT_TRUE(info.IsHalFilterSupported(4));
    EXPECT_FALSE(info.IsRefFilterSupported(4));
}

TEST(DeviceInfo, FilterStatesAndTexts) {
    DWORD mag = 0, min = 0, aniso = 0;
    ASSERT_EQ(GetTextureFilterStates(3, &mag, &min, &aniso), S_OK);
    EXPECT_EQ(mag, static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(min, static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(aniso, 4u);
    ASSERT_EQ(GetTextureFilterStates(0, &mag, &min, &aniso), S_OK);
    EXPECT_EQ(mag, static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(aniso, 1u);
    LogLines log;
    // 7 and -1 lie just outside the valid levels 0 to 6; the third refusal is for a null output
    // pointer.
    EXPECT_EQ(GetTextureFilterStates(7, &mag, &min, &aniso), E_INVALIDARG);
    EXPECT_EQ(GetTextureFilterStates(-1, &mag, &min, &aniso), E_INVALIDARG);
    EXPECT_EQ(GetTextureFilterStates(1, nullptr, &min, &aniso), E_INVALIDARG);
    EXPECT_EQ(log.Errors(), 3u);

    EXPECT_EQ(std::u16string(GetTextureFilterText(5)), u"Anisotropic x16");
    EXPECT_EQ(std::u16string(GetTextureFilterTextJp(1)), u"バイリニア");
    EXPECT_EQ(std::u16string(GetTextureFilterText(7)), u"unknown");
    EXPECT_EQ(std::u16string(GetTextureFilterTextJp(-1)), u"unknown");
    EXPECT_EQ(std::u16string(GetMultiSampleText(0)), u"なし");
    // Direct3D 9 uses 1 for D3DMULTISAMPLE_NONMASKABLE, not for a sample count, so it gets no
    // count text.
    EXPECT_EQ(std::u16string(GetMultiSampleText(1)), u"Unknown");
    EXPECT_EQ(std::u16string(GetMultiSampleText(16)), u"x16");
    EXPECT_EQ(std::u16string(GetMultiSampleText(17)), u"Unknown");
    EXPECT_EQ(std::u16string(GetFormatDepthText(D3DFMT_A1R5G5B5)), u"unknown");
    EXPECT_EQ(std::u16string(GetFormatDepthText(D3DFMT_A4R4G4B4)), u"16 bit");
    EXPECT_EQ(std::u16string(GetFormatDepthText(D3DFMT_R8G8B8)), u"24 bit");
    EXPECT_EQ(std::u16string(GetPoolText(D3DPOOL_SYSTEMMEM)), u"SystemMem");
    EXPECT_EQ(std::u16string(GetPoolText(static_cast<D3DPOOL>(4))), u"unknown");
    EXPECT_EQ(std::u16string(GetDeviceTypeText(3)), u"SW");
    EXPECT_EQ(std::u16string(GetDeviceTypeText(4)), u"unknown");
}

} // namespace
