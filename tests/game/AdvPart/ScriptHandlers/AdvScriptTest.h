// A new game whose scenario "main2" is the test's script, run frame by frame through the ADV
// part, its adventure and the script machine, with the widget toolkit, the dialogs and the demo's
// window skin, so that the message window, the wait icon and the tray are the real ones.
#pragma once

#include <gtest/gtest.h>

#include "common/FrameStep.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/Initial.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/utilitys/ThreadJob.h"
#include "common/utilitys/Utility.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "common/windowcontrol/SystemTray.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvPart.h"
#include "game/SaveData/PrivateSaveData.h"
#include "lib/app/ThreadWorker.h"
#include "lib/user/SkipText.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace advscripttest {

// The end of a test's script: frames for ever.
constexpr const char* kIdle = R"(
loop:
    yield
    jump "loop", ""
)";

// Global variable 3, which the test scripts set to show how far they ran.
inline INT32 Var() {
    const INT32* value = g_GlobalVariables.GetPtr(3);
    return value != nullptr ? *value : -1;
}

class AdvScriptTest : public dialogtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(GsUIF::g_UIControl.Initialize());
        ASSERT_EQ(AdvObject::g_AdvObjectManager.Init(800, 600, &controller, &g_Graphics, 10), S_OK);
        // The scripts' music and effects go to the sound manager, as in the game.
        ASSERT_EQ(g_SoundManager.Init(&controller, true), S_OK);
        ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
        ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));
        std::string kav, error;
        ASSERT_TRUE(wndkit::BuildSystemTraySet(&kav, &error)) << error;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((folder / "wnd" / "SystemTray.kav").string()), kav));
        ASSERT_EQ(LoadSystemTrayImage(), S_OK);
        // The skin's faces (the dialogs registered face 0).
        for (DWORD face = 1; face < 4; ++face) {
            const SFontRecord gothic{face, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
            ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
        }
        // The demo's data beside the test's own scripts.
        const std::filesystem::path demo = std::filesystem::path(MIRABU_BUILD_DIR) / "Data";
        for (const auto& entry : std::filesystem::directory_iterator(demo)) {
            const std::filesystem::path name = entry.path().filename();
            if (name != "zui" && !std::filesystem::exists(folder / name)) {
                std::filesystem::create_symlink(entry.path(), folder / name);
            }
        }
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        DWORD id = 0;
        ASSERT_EQ(StartWindowSkinInit(&id), S_OK);
        EXPECT_EQ(WaitThreadJob(id), S_OK);
        g_Worker.Stop();
        ASSERT_TRUE(IsWindowSkinLoaded());
        if (g_GlobalVariables.GetValues() == nullptr) {
            ASSERT_EQ(CreateGlobalScenarioVariables(64), S_OK);
        }
        g_LocalVariableNames.Clear();
        ASSERT_EQ(g_LocalVariableNames.Add(u"rv", 0), S_OK);
        ASSERT_EQ(RegisterLocalSaveData(&g_LiveSaveData), S_OK);
        g_AutoMode = 0;
        g_SkipMode = 0;
        SetForcedSkip(false);
        g_ReadTextSwitch.Clear();
    }
    void TearDown() override {
        g_CountPlayTime = false;
        g_RestoreSlot = 0;
        g_AutoMode = 0;
        g_SkipMode = 0;
        SetForcedSkip(false);
        g_ReadTextSwitch.Clear();
        controller.ReleaseAll();
        AdvObject::g_AdvObjectManager.Release();
        g_SoundManager.Release();
        ReleaseLocalSaveData();
        g_LocalVariableNames.Clear();
        ReleaseSkinDatabase();
        ReleaseSystemTrayResources();
        GsUIF::g_UIControl.Terminate();
        DialogTest::TearDown();
    }

    // Assembles the script as main2 and starts a new game with it; the adventure's opening runs
    // until its last step, so the script's first commands run in the test's first frame.
    void Start(const std::string& source) {
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(".var rv 0x8000\n" + source, "main2", &binary, &errors))
            << errors;
        std::filesystem::create_directories(folder / "zui");
        std::ofstream(folder / "zui" / "main2.bin", std::ios::binary) << binary;
        StartNewGame();
    }
    // A new game with the main2 of the data folder.
    void StartNewGame() {
        g_RestoreSlot = 0;
        ASSERT_NO_FATAL_FAILURE(StartPart());
        // The demo's skin; the adventure's opening makes the scene's windows. Its last step
        // unpauses the script machine, which then runs in the same frame.
        ASSERT_EQ(Page().SetSpeakerName(u"Standard"), S_OK);
        ASSERT_NO_FATAL_FAILURE(RunOpeningUntil(AdvPart::CTWork_Adventure::EndOpening, 40));
        ASSERT_EQ(m_Adventure->fadeTask, nullptr); // a new game opens without a fade
    }
    // The ADV part with the live save state as it stands (the adventure's start kind decides).
    void StartPart() {
        // Under the root, as the game runs it: broadcasts (the prepare-save message) reach it.
        m_Part = CreateTask(SRCLOC, &NewSlot(), u"AdvPart");
        ASSERT_TRUE(AddTask(controller.GetRootTask(), m_Part, 0));
        ASSERT_EQ(CTWork_AdvPart::Start(m_Part), CTaskResult::Continue);
        CTWork_AdvPart* part = nullptr;
        ASSERT_EQ(GetTaskWork(m_Part, &part), S_OK);
        ASSERT_EQ(GetTaskWork(part->adventureTask, &m_Adventure), S_OK);
    }
    // Frames until the adventure's state is the given one (at most limit).
    void RunOpeningUntil(TaskProc state, int limit) {
        for (int i = 0; i < limit && m_Adventure->adventureTask->GetMoveProc() != state; ++i) {
            Idle(1);
        }
        ASSERT_EQ(m_Adventure->adventureTask->GetMoveProc(), state);
    }
    void Frames(int n) { Idle(n); }
    // Frames until the page holds text (the text was displayed in the last one).
    void FramesUntilShown(int limit) {
        for (int i = 0; i < limit && Page().m_Text.GetRecordCount() == 0; ++i) {
            Idle(1);
        }
    }
    // One frame with a click.
    void Click() { Step(dialogtest::Key(dialogtest::kLeftClick)); }

    // The page: the thread's text-info pack.
    static CAdvTextInfoPack& Page() { return *g_ScenarioTextInfo; }

    CTaskInfo* m_Part = nullptr;
    AdvPart::CTWork_Adventure* m_Adventure = nullptr;
};

} // namespace advscripttest
