// The boot settings and the core boot on the software Direct3D object, against recording fakes.
#include "common/directgraphics/DeviceCaps.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/tasksystem/TaskControler.h"
#include "tests/integration/boot/BootTestSupport.h"

namespace {

using namespace boottest;

// The boot has two stages after AppInit: RunBootSettings, then BootCore, which is given the global
// g_BootSetting. SetUp brings the program to the point where AppInit has succeeded, so a test
// changes settings or fakes in its body and then calls Boot.
class BootCoreTest : public CBootFixture {
protected:
    void SetUp() override {
        CBootFixture::SetUp();
        ASSERT_EQ(AppInit(GetModuleHandleW(nullptr), SW_SHOWNORMAL, false), S_OK);
        // The calls made by AppInit are dropped, so the lists compared below begin with the boot
        // itself.
        calls.Clear();
    }

    HRESULT Boot(bool forced = false) {
        // Starts as true so that the check below proves RunBootSettings wrote false; an untouched
        // variable would fail it.
        bool adapterChanged = true;
        if (!RunBootSettings(GetModuleHandleW(nullptr), forced, false, &adapterChanged)) {
            // A code of its own for a refused settings stage, so it can't be mistaken for a result
            // of BootCore.
            return E_ABORT;
        }
        EXPECT_FALSE(adapterChanged);
        return BootCore(&g_BootSetting, adapterChanged, false);
    }

    // Returns the first log entry with the marker. One entry holds many lines of text, which is
    // why callers can search it for several fields at once. With no such entry the result is empty
    // and every search in it fails.
    std::u16string BootSettingLine() {
        for (const auto& line : log.Lines()) {
            if (line.text.find(u"BootSetting :") != std::u16string::npos) {
                return line.text;
            }
        }
        return u"";
    }
};

TEST_F(BootCoreTest, WindowModeCreatesTheDeviceAndTheCoreServicesInOrder) {
    ASSERT_EQ(Boot(), S_OK);

    const std::u16string line = BootSettingLine();
    // One search over five neighbouring fields also fixes their order and the line breaks between
    // them.
    EXPECT_NE(line.find(u"  Width=800\n  Height=600\n  PixelShaderLimit=ffff0100\n"
                        u"  VertexShaderLimit=fffe0100\n  AdapterID=0\n"),
              std::u16string::npos)
        << mirabu::Utf16ToUtf8(line);
    EXPECT_NE(line.find(u"  ScreenFormat=0 - "), std::u16string::npos);
    EXPECT_NE(line.find(u"  VSync=disable\n"), std::u16string::npos); // the default

    // In window mode the record's screen format stays 0 in the present parameters; the
    // adapter list's window format goes to the device object.
    EXPECT_EQ(subsystems.createdParams.BackBufferFormat, 0);
    EXPECT_EQ(subsystems.createdScreenFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(subsystems.createdParams.Windowed, TRUE);
    EXPECT_EQ(subsystems.createdParams.BackBufferWidth, 800u);
    EXPECT_EQ(subsystems.createdParams.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(subsystems.createdParams.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(subsystems.createdBehaviour, 0x84u);
    EXPECT_TRUE(g_SystemInf.IsWindowed());
    EXPECT_TRUE(log.Contains(u"BootMode : adapter=0, type=1, screen=0, fsaa=0, texture=21, "
                             u"windowed-only=no"));
    EXPECT_TRUE(log.Contains(u"AdapterIdentifier :\n  Driver=\"mirabu_soft\""));

    // PlaceWindowOnAdapterMonitor is not in the list, because the adapter did not change. The
    // device comes before the widget root, and the worker before the sound system and its sounds.
    EXPECT_EQ(calls.Calls(), (std::vector<std::string>{
                                 "SetGraphicsWindowStyles", "ApplyWindowStyle", "ResetDirectInput",
                                 "StartPadThread", "PrepareGraphics", "CreateDevice",
                                 "InitializeWidgetRoot", "StartWorker", "InitSoundSystem",
                                 "LoadStaticSe", "InitVoicePlaybackFade", "InitMoviePlayback"}));
    // These two must stop the test on failure, since the next line reads through both pointers.
    ASSERT_NE(g_pTaskController, nullptr);
    ASSERT_NE(g_pTaskController->GetRootTask(), nullptr);
    EXPECT_EQ(std::u16string(g_pTaskController->GetRootTask()->GetName()), u"DefaultRootTask");
    // The two bands touch without overlapping: 101 to 110 for the automatic saves, 111 to 120 for
    // the quick saves.
    EXPECT_EQ(g_AutoSaveSlots.GetFirstSlot(), 101u);
    EXPECT_EQ(g_AutoSaveSlots.GetSlotCount(), 10u);
    EXPECT_EQ(g_QuickSaveSlots.GetFirstSlot(), 111u);
    EXPECT_EQ(g_QuickSaveSlots.GetSlotCount(), 10u);
    EXPECT_TRUE(IsWindowVisible(g_hMainWnd));
}

TEST_F(BootCoreTest, WindowModeOnA16BitDesktopTakesTheAdaptersBestFormat) {
    // AppInit already made a Direct3D object for the default adapters. The 16-bit adapter is set
    // first, and then that object is released and a new one made, so that the boot lists the new
    // adapter.
    mirabu::SSoftAdapterDesc adapter;
    adapter.desktop.Format = D3DFMT_R5G6B5;
    mirabu::SetSoftAdapters({adapter});
    g_pDirect3D->Release();
    g_pDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(g_pDirect3D, nullptr);

    ASSERT_EQ(Boot(), S_OK);
    // The windowed record holds the desktop's 16-bit format; 32 bits come from a full-screen
    // record, and they are what the device object is given.
    CDeviceInfo* info = g_DeviceInfoList.FindByAdapterOrdinal(0);
    ASSERT_NE(info, nullptr);
    // An index below 0 means no such record. The last argument asks for a full-screen record, so
    // X8R8G8B8 is found with true and not with false.
    EXPECT_GE(info->FindModeIndex(D3DDEVTYPE_HAL, D3DFMT_R5G6B5, false), 0);
    EXPECT_LT(info->FindModeIndex(D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, false), 0);
    EXPECT_GE(info->FindModeIndex(D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true), 0);
    EXPECT_EQ(subsystems.createdScreenFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(subsystems.createdParams.BackBufferFormat, 0);
    EXPECT_TRUE(g_SystemInf.IsWindowed());
}

TEST_F(BootCoreTest, FullScreenUsesTheStoredFormatAndSoftwareVertexProcessing) {
    // The stored block is copied, changed and set again, which keeps its other fields at their
    // defaults.
    SBootBlock block = *g_SystemInf.GetBootSetting();
    block.ScreenFormat = D3DFMT_R5G6B5;
    block.HardwareTnL = 0;
    block.VSync = 0;
    g_SystemInf.SetBootSetting(&block);
    g_SystemInf.SetWindowed(false);

    ASSERT_EQ(Boot(), S_OK);
    EXPECT_EQ(subsystems.createdParams.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(subsystems.createdScreenFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(subsystems.createdParams.Windowed, FALSE);
    EXPECT_EQ(subsystems.createdParams.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    // Compared with 0x84 in window mode, the bit 0x80 has given way to 0x20, because HardwareTnL
    // is 0; the bit 0x04 stays in both.
    EXPECT_EQ(subsystems.createdBehaviour, 0x24u);
    EXPECT_FALSE(g_SystemInf.IsWindowed());
    EXPECT_EQ(g_SystemInf.GetBootSetting()->ScreenFormat, static_cast<DWORD>(D3DFMT_R5G6B5));
}

TEST_F(BootCoreTest, DeviceFailuresRecordTheirKind) {
    struct SCase {
        HRESULT hr;
        DWORD kind;
    };
    // The same step fails in two ways: an unavailable mode gets a kind of its own, while another
    // failure counts as a device error. The original code is kept in both records.
    for (const SCase& c : {SCase{D3DERR_NOTAVAILABLE, EXIT_ERROR_MODE_UNSUPPORTED},
                           SCase{E_OUTOFMEMORY, EXIT_ERROR_D3D_DEVICE}}) {
        subsystems.results["CreateDevice"] = c.hr;
        EXPECT_EQ(Boot(), c.hr);
        EXPECT_EQ(g_ExitErrorKind, c.kind);
        EXPECT_EQ(g_ExitErrorType, EXIT_CODE_HR);
        EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(c.hr));
        EXPECT_FALSE(calls.Has("StartWorker"));
        TearDown();
        // This runs the derived SetUp, so AppInit is done again and the next case starts from a
        // complete first stage.
        SetUp();
    }
}

TEST_F(BootCoreTest, LaterFailuresStopTheBoot) {
    struct SCase {
        const char* step;
        HRESULT expected;
        const char* notReached;
    };
    // A step either ends the boot with E_FAIL or is passed over with S_OK. For a step that ends
    // it, notReached names a later call that must be absent; InitMoviePlayback comes last in the
    // order, so nothing is left to name.
    const SCase cases[] = {
        {"ResetDirectInput", E_FAIL, "CreateDevice"},
        {"StartPadThread", S_OK, nullptr}, // logged only
        {"InitializeWidgetRoot", E_FAIL, "StartWorker"},
        {"StartWorker", E_FAIL, "InitSoundSystem"},
        {"InitSoundSystem", S_OK, nullptr}, // the start goes on without sound
        {"LoadStaticSe", E_FAIL, "InitMoviePlayback"},
        {"InitMoviePlayback", E_FAIL, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.step);
        // Each step gets the same E_FAIL. The fake turns it into what the call returns: false for
        // InitializeWidgetRoot, the code 8 for StartWorker.
        subsystems.results[c.step] = E_FAIL;
        EXPECT_EQ(Boot(), c.expected);
        if (c.notReached != nullptr) {
            EXPECT_FALSE(calls.Has(c.notReached));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(BootCoreTest, AChangedAdapterPlacesTheWindowOnItsMonitor) {
    bool adapterChanged = false;
    ASSERT_TRUE(RunBootSettings(GetModuleHandleW(nullptr), false, false, &adapterChanged));
    // The change is passed in by hand, as RunBootSettings reports none here. The fake gives the
    // corner (10,20), and the boot has to store it in the settings.
    ASSERT_EQ(BootCore(&g_BootSetting, true, false), S_OK);
    EXPECT_TRUE(calls.Has("PlaceWindowOnAdapterMonitor"));
    EXPECT_EQ(g_SystemInf.GetWindowX(), 10);
    EXPECT_EQ(g_SystemInf.GetWindowY(), 20);
}

TEST_F(BootCoreTest, AnUnavailableWindowModeBootsFullScreen) {
    // Set after SetUp, as AppInit found a fitting desktop. The flag alone must lead to full
    // screen, with no change to the window setting here.
    subsystems.windowModeUnavailable = true;
    ASSERT_EQ(Boot(), S_OK);
    EXPECT_NE(subsystems.createdParams.BackBufferFormat, 0);
    EXPECT_EQ(subsystems.createdParams.Windowed, FALSE);
}

// No fixture is needed: the check works on a plain caps structure, and the captured log is its
// only other output.
TEST(BootDeviceCaps, EveryShortfallIsLoggedAndOnlySomeRefuse) {
    struct SCase {
        const char* name;
        void (*spoil)(D3DCAPS9&);
        const char16_t* text;
        bool accepted;
    };
    // Each entry spoils one capability, several of them by just one below the limit: 1023 for
    // 1024, 127 for 128, 1 for 2. Only the last two entries, the blend stages and the stretch from
    // textures, are logged but still accepted.
    const SCase cases[] = {
        {"blend op", [](D3DCAPS9& c) { c.PrimitiveMiscCaps &= ~D3DPMISCCAPS_BLENDOP; },
         u"no support : D3DPMISCCAPS_BLENDOP", false},
        {"width", [](D3DCAPS9& c) { c.MaxTextureWidth = 512; },
         u"no support : MaxTextureWidth 1024", false},
        {"height", [](D3DCAPS9& c) { c.MaxTextureHeight = 1023; },
         u"no support : MaxTextureHeight 1024", false},
        {"streams", [](D3DCAPS9& c) { c.MaxStreams = 0; }, u"no support : MaxStreams 1", false},
        {"stride", [](D3DCAPS9& c) { c.MaxStreamStride = 127; },
         u"no support : MaxStreamStride 128", false},
        {"targets", [](D3DCAPS9& c) { c.NumSimultaneousRTs = 0; },
         u"no support : NumSimultaneousRTs 1", false},
        {"stages", [](D3DCAPS9& c) { c.MaxTextureBlendStages = 1; },
         u"no support : MaxTextureBlendStages 2", true},
        {"stretch", [](D3DCAPS9& c) { c.DevCaps2 &= ~D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES; },
         u"no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES", true},
    };
    testsupport::CCapturedLog log;
    D3DCAPS9 good = mirabu::DefaultSoftCaps(D3DDEVTYPE_HAL, 0);
    // The unspoiled caps must pass without a line first; otherwise the count of one below would
    // prove nothing.
    EXPECT_TRUE(CheckBootDeviceCaps(&good, nullptr));
    EXPECT_TRUE(log.Lines().empty());
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // A new copy for each case, so that one shortfall does not carry over into the next.
        D3DCAPS9 caps = good;
        c.spoil(caps);
        EXPECT_EQ(CheckBootDeviceCaps(&caps, nullptr), c.accepted);
        ASSERT_EQ(log.Lines().size(), 1u);
        // The line break belongs to the search, so the number has to end there: "MaxStreams 1"
        // would not match "MaxStreams 16".
        EXPECT_NE(log.Lines()[0].text.find(std::u16string(c.text) + u"\n"), std::u16string::npos)
            << mirabu::Utf16ToUtf8(log.Lines()[0].text);
        // Shortfalls that are accepted are logged as errors too, so the level does not tell
        // whether the device was refused.
        EXPECT_EQ(log.Lines()[0].level, LogLevelError);
    }
    // All tests run even after a refusing one.
    log.Clear();
    D3DCAPS9 poor = good;
    // The streams refuse the device and the blend stages only log. Two lines show that the check
    // did not stop at the refusal.
    poor.MaxStreams = 0;
    poor.MaxTextureBlendStages = 1;
    EXPECT_FALSE(CheckBootDeviceCaps(&poor, nullptr));
    EXPECT_EQ(log.Lines().size(), 2u);
}

} // namespace
