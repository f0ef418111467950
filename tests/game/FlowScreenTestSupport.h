// The flow screens (logo, title, result popup, presents) under a task controller that runs them
// frame by frame as the frame step does: the program's device on a headless window, the widget
// control routing the frame's input, the null sound device stepped by hand with the demo's system
// sounds, the demo's tables and the flow screens' pictures in a fresh data folder, a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/AppFolders.h"
#include "common/FrameStep.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/tasks/QuitQueryDialog.h"
#include "common/effectcontrol/transition/Transition.h"
#include "common/tasksystem/TaskControler.h"
#include "common/textcontrol/FontTable.h"
#include "platform/gdi/WinGdi.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "lib/app/InputPlus.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Clock.h"
#include "platform/sound/AudioSystem.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/NullSoundFixture.h"

namespace flowtest {

constexpr DWORD kFrameMs = 16;

class FlowScreenTest : public testsupport::CNullSoundTest {
protected:
    void SetUp() override {
        testsupport::CNullSoundTest::SetUp();
        const std::filesystem::path data = m_Folder.Path() / "Data";
        ASSERT_TRUE(testsupport::WriteDemoFlowScreens(data));
        ASSERT_TRUE(testsupport::WriteDemoSounds(data));
        const std::vector<BYTE> bgm = testsupport::BuildDemoBank(
            std::filesystem::path(MIRABU_SOURCE_DIR) / "demo" / "sound" / "bgm");
        ASSERT_TRUE(
            mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((data / "bgm0000.bin").string()),
                                         std::string(bgm.begin(), bgm.end())));
        std::string errors;
        ASSERT_TRUE(
            tablec::CompileArchive(mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/DC"),
                                   mirabu::Utf8ToUtf16((data / "DC.arc").string()), &errors))
            << errors;
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Folder.Wide("Data/"));
        SetDataSourceMode(DataSourceLooseFirst);
        LoadGlobalTables(u"DC.arc");
        ResetGlobalSave();
        g_GlobalSaveData.Reset();
        CSystemInf::SetDefaults(&g_SystemInf);
        for (DWORD channel = 0; channel < 4; ++channel) {
            g_SystemInf.SetVolume(channel, 255);
        }
        g_SoundEnabled = true;
        ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        ASSERT_TRUE(LoadStaticSe());
        g_MainThreadId = GetCurrentThreadId();
        m_Device.Create();
        ASSERT_TRUE(SUCCEEDED(InitTransManager()));
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
        ASSERT_TRUE(GsUIF::g_UIControl.Initialize());
        ASSERT_TRUE(controller.Init(&GsUIF::g_UIControl, &g_Graphics));
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        controller.SetFrameEnv(env);
        g_pTaskController = &controller;
        controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        ASSERT_EQ(S_OK, g_SoundManager.Init(&controller, true));
        ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
        ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));
        g_QuitRequested = false;
        mirabu::audio::StartNullCapture();
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_Worker.Stop();
        g_SoundManager.Release();
        g_pTaskController = nullptr;
        GsUIF::g_UIControl.Terminate();
        g_FontTable.RemoveAll();
        ReleaseTransManager();
        m_Device.Release();
        ReleaseStaticSe();
        g_QuitRequested = false;
        ShutdownSoundSystem();
        ReleaseGlobalTables();
        g_GlobalSaveData.Reset();
        CSystemInf::SetDefaults(&g_SystemInf);
        g_FrameElapsedMs = 0;
        g_Input.Update(false, false, 0, false, false);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        testsupport::CNullSoundTest::TearDown();
    }

    // One frame: the held and pressed actions, the task tree, then the frame's sound.
    bool Frame(DWORD ms = kFrameMs, UINT64 held = 0, UINT64 pressed = 0) {
        m_Clock.Advance(ms);
        g_FrameElapsedMs = ms;
        g_Input.Update(false, false, ms, false, false);
        g_Input.MergeActions(static_cast<DWORD>(held), static_cast<DWORD>(held >> 32),
                             static_cast<DWORD>(pressed), static_cast<DWORD>(pressed >> 32),
                             static_cast<DWORD>(pressed), static_cast<DWORD>(pressed >> 32), 0, 0);
        // As the frame step does: jobs end before and after the tasks run.
        g_Worker.WaitUntilIdle();
        const bool ran = controller.Run();
        g_Worker.WaitUntilIdle();
        g_Input.EndFrame();
        mirabu::audio::StepNullDevice(ms * 441 / 10);
        return ran;
    }
    // Frames until the condition holds; the number run, or -1 past the limit.
    template <typename Condition> int FramesUntil(Condition done, int limit, DWORD ms = kFrameMs) {
        for (int frames = 0; frames <= limit; ++frames) {
            if (done()) {
                return frames;
            }
            if (!Frame(ms)) {
                return -1;
            }
        }
        return -1;
    }
    // The last drawn frame against its golden picture in tests/game/golden ("golden_flow_NAME"):
    // at most 0.2 % of the pixels may differ by more than 8 in a channel.
    static void ExpectFrameGolden(const std::string& name) {
        std::vector<std::uint32_t> frame = gfxtest::BackBufferRgb();
        ASSERT_EQ(frame.size(), 800u * 600u);
        for (std::uint32_t& px : frame) {
            px |= 0xFF000000u;
        }
        const std::filesystem::path folder =
            std::filesystem::path(MIRABU_BUILD_DIR) / "flow-screens";
        std::filesystem::create_directories(folder);
        const std::filesystem::path out = folder / (name + ".png");
        ASSERT_TRUE(mirabu::WritePng(out.string(), frame.data(), 800, 600, 800 * 4));
        goldentest::ExpectGolden(
            frame, out, std::filesystem::path(MIRABU_SOURCE_DIR) / "tests" / "game" / "golden",
            "flow_" + name, 8, 0.002);
    }
    // The largest magnitude the null device mixed since the last call.
    static int CapturedPeak() {
        int peak = 0;
        for (std::int16_t sample : mirabu::audio::TakeNullCapture()) {
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        mirabu::audio::StartNullCapture();
        return peak;
    }

    testsupport::CTempFolder m_Folder;
    mirabu::VirtualClock m_Clock;
    mirabu::ScopedClock m_Scope{m_Clock};
    savetest::CSaveDevice m_Device;
    CTaskController controller;
    WCHAR m_SavedFolder[MAX_PATH] = {};
};

} // namespace flowtest
