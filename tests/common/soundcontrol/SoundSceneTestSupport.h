// The scene's sound on the null audio device stepped by hand: the live sound manager under a
// task controller run frame by frame (16 ms frames), its kinds and banks registered, the voice
// fade and the sound stack set up, and the demo's sound banks (made by pavanepack from demo/)
// in a fresh data and voice folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/AppFolders.h"
#include "common/FrameStep.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/soundcontrol/VoicePlaybackFade.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "lib/app/InputPlus.h"
#include "platform/sound/AudioSystem.h"
#include "tests/common/scenariocontrol/NullTaskGraphics.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/NullSoundFixture.h"
#include "tests/support/InstallFolder.h"

namespace soundtest {

constexpr DWORD kFrameMs = 16;

// A bank of the demo: the sources of demo/sound/<folder> in name order, built once per run.
inline const std::vector<BYTE>& DemoBank(const std::string& folder) {
    static std::map<std::string, std::vector<BYTE>> banks;
    auto found = banks.find(folder);
    if (found != banks.end()) {
        return found->second;
    }
    const std::filesystem::path dir =
        std::filesystem::path(MIRABU_SOURCE_DIR) / "demo" / "sound" / folder;
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    std::vector<std::vector<BYTE>> streams;
    for (const auto& source : sources) {
        streams.push_back(testsupport::BuildDemoStream(source));
    }
    return banks[folder] = pavanepack::BuildBank(streams);
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The silent sound that the sound system loops from its start ("silent.bin" of the data folder).
inline const std::vector<BYTE>& DemoSilence() {
    static const std::vector<BYTE> silence = testsupport::BuildDemoStream(
        std::filesystem::path(MIRABU_SOURCE_DIR) / "demo" / "sound" / "silent.txt");
    return silence;
}

// The largest magnitude of the interleaved stereo frames [from, to).
inline int Peak(const std::vector<std::int16_t>& capture, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = 2 * from; i < 2 * to && i < capture.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(capture[i])));
    }
    return peak;
}

class SoundSceneTest : public testsupport::CNullSoundTest {
protected:
    void SetUp() override {
        testsupport::CNullSoundTest::SetUp();
        SetFolder(g_DataFolder, m_Folder.Wide("Data/"));
        SetFolder(g_VoiceFolder, m_Folder.Wide("Voice/"));
        WriteBytes(m_Folder.Path() / "Data" / "silent.bin", DemoSilence());
        WriteBytes(m_Folder.Path() / "Data" / "bgm0000.bin", DemoBank("bgm"));
        WriteBytes(m_Folder.Path() / "Data" / "se0000.bin", DemoBank("se"));
        WriteBytes(m_Folder.Path() / "Data" / "cgv.bin", DemoBank("cgv"));
        WriteBytes(m_Folder.Path() / "Voice" / "v0000", DemoBank("voice/v0000"));

        CSystemInf::SetDefaults(&g_SystemInf);
        for (DWORD channel = 0; channel < 4; ++channel) {
            g_SystemInf.SetVolume(channel, 255);
        }
        g_SoundEnabled = true;
        ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        ASSERT_TRUE(g_SoundEnabled);
        g_MainThreadId = GetCurrentThreadId();
        m_Graphics.device = true; // the draw pass runs (nothing draws)
        ASSERT_TRUE(m_Controller.Init(&m_Router, &m_Graphics));
        m_Controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &m_Wheel;
        env.elapsedMs = &g_FrameElapsedMs;
        m_Controller.SetFrameEnv(env);
        g_pTaskController = &m_Controller;
        ASSERT_EQ(S_OK, g_SoundManager.Init(&m_Controller, true));
        ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
        ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));
        ASSERT_EQ(S_OK, InitVoiceFade());
        ASSERT_EQ(S_OK, g_SoundStack.Init(&g_SoundManager));
        m_Ms = 0;
    }

    void TearDown() override {
        g_SoundStack.Release();
        g_SoundManager.Release();
        ReleaseVoiceFade(0);
        m_Controller.ReleaseAll();
        g_pTaskController = nullptr;
        g_FrameElapsedMs = 0;
        ShutdownSoundSystem();
        CSystemInf::SetDefaults(&g_SystemInf);
        testsupport::CNullSoundTest::TearDown();
    }

    static void SetFolder(WCHAR* folder, const std::u16string& path) {
        std::copy(path.begin(), path.end(), folder);
        folder[path.size()] = u'\0';
    }

    // One frame as the frame step runs it: the voice fade, the task tree, then the frame's
    // time of sound.
    void Frame(DWORD ms = kFrameMs) {
        g_FrameElapsedMs = ms;
        UpdateVoiceFade(ms);
        ASSERT_TRUE(m_Controller.Run());
        StepSound(ms);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            Frame();
        }
    }
    // The device moves by the time, counted in whole milliseconds from the start.
    void StepSound(DWORD ms) {
        const ULONGLONG before = m_Ms * 44100 / 1000;
        m_Ms += ms;
        const ULONGLONG after = m_Ms * 44100 / 1000;
        ASSERT_TRUE(mirabu::audio::StepNullDevice(static_cast<DWORD>(after - before)));
    }

    static AdvSound::CSndObject* Sound(DWORD kind, INT32 number) {
        return g_SoundManager.FindObject(AdvSound::SndMakeId(kind, number));
    }

    testsupport::CTempFolder m_Folder;
    CNullTaskGraphics m_Graphics;
    GsUIF::CControl m_Router;
    CTaskController m_Controller;
    ULONGLONG m_Ms = 0;
    INT32 m_Wheel = 0;
};

} // namespace soundtest
