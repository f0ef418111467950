// A running adventure for command tests: the ADV part over a new game whose "main2" is the
// test's script, "rv" as global variable 0 and a step marker as global 1. The script sets the
// marker around the command under test, so a test sees in which frame the next command runs.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Folders.h"
#include "common/Initial.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/SystemTray.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvPart.h"
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/ThisGame.h"
#include "platform/base/Text.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/common/scenariocontrol/FrameInput.h"
#include "tests/common/tasksystem/TaskTestSupport.h"
#include "tests/common/windowcontrol/BuiltSkinSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace advcommandtest {

// Both indexes must agree with the ".var rv 0" and ".var gStep 1" lines in the script text that
// Begin builds; change one side alone and the test reads a variable the script does not set.
constexpr DWORD kRvIndex = 0;
constexpr DWORD kStepIndex = 1;

// The game menu's services as the commands see them: each call is recorded.
class CFakeGameMenu : public IAdvGameMenuServices {
public:
    // The constructor puts this object in place and keeps what was there; the destructor puts that
    // back. Fakes that overlap must therefore end in the reverse order of their making.
    CFakeGameMenu() { m_Previous = SetAdvGameMenuServices(this); }
    ~CFakeGameMenu() override { SetAdvGameMenuServices(m_Previous); }
    void UnlockResult(DWORD id) override { calls.push_back("unlock " + std::to_string(id)); }
    void CheckAllResultsComplete() override { calls.push_back("complete"); }
    HRESULT CheckWeaponBlueprints(CCharData* character) override {
        calls.push_back("blueprints " + mirabu::Utf16ToUtf8(character->GetDefineName()));
        return S_OK;
    }
    // The call is recorded before the weapon is equipped, so it shows in the list even when
    // equipping fails, and the caller gets the character's own result.
    HRESULT ResyncFormationSkills(CCharData* character, const WCHAR* weapon) override {
        calls.push_back("resync " + mirabu::Utf16ToUtf8(weapon));
        return character->EquipWeapon(weapon);
    }
    std::vector<std::string> calls;

private:
    IAdvGameMenuServices* m_Previous = nullptr;
};

class AdvCommandTest : public tasktest::TaskSystemTest {
protected:
    void SetUp() override {
        TaskSystemTest::SetUp();
        baseRoot = controller.GetRootTask();
        m_SavedGame = g_pGame;
        g_pGame = &m_Game;
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        // From here on the data folder is the test's own, where WriteScript and the copied window
        // data put their files.
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Data.Wide("").c_str());
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        m_SavedSettings = g_SystemInf;
        CSystemInf::SetDefaults(&g_SystemInf);
        // The table is made only when none exists, so values of an earlier test may still be in
        // it. Begin therefore sets the two variables it relies on.
        if (g_GlobalVariables.GetValues() == nullptr) {
            ASSERT_EQ(CreateGlobalScenarioVariables(64), S_OK);
        }
        g_GlobalVariableNames.Clear();
        ASSERT_EQ(RegisterGlobalScenarioVariable(u"rv", kRvIndex), S_OK);
        m_Device.Create();
        // The adventure's opening makes its windows, tray and wait icon on the demo skin.
        ASSERT_NO_FATAL_FAILURE(skintest::CopyBuiltWindowData(m_Data.Path()));
        ASSERT_NO_FATAL_FAILURE(skintest::LoadWindowSkinNow());
        ASSERT_TRUE(GsUIF::g_UIControl.Initialize());
        ASSERT_EQ(AdvObject::g_AdvObjectManager.Init(800, 600, &controller, &g_Graphics, 10), S_OK);
        ASSERT_EQ(g_SoundManager.Init(&controller, true), S_OK);
        g_LocalVariableNames.Clear();
        ResetGlobalSave();
        g_AutoMode = 0;
        g_SkipMode = 0;
        SetForcedSkip(false);
        scenariotest::SetFrameInput(0, 0);
    }
    void TearDown() override {
        g_CountPlayTime = false;
        g_RestoreSlot = 0;
        // The base teardown comes first, while the game, the managers and the skin are still in
        // place, so tasks it releases can still reach them.
        TaskSystemTest::TearDown();
        g_pGame = m_SavedGame;
        AdvObject::g_AdvObjectManager.Release();
        g_SoundManager.Release();
        GsUIF::g_UIControl.Terminate();
        ReleaseSkinDatabase();
        ReleaseSystemTrayResources();
        ReleaseLocalSaveData();
        g_GlobalVariableNames.Clear();
        g_LocalVariableNames.Clear();
        m_Device.Release();
        g_SystemInf = m_SavedSettings;
        g_AutoMode = 0;
        g_SkipMode = 0;
        SetForcedSkip(false);
        scenariotest::SetFrameInput(0, 0);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        SetDataSourceMode(m_SavedMode);
    }

    // Assembles the source and stores it as zui/<name>.bin in the data folder. Opening the file
    // for writing empties it, so a second call with the same name replaces the script.
    void WriteScript(const std::string& name, const std::string& source) {
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(source, name, &binary, &errors)) << errors << source;
        const std::filesystem::path path = m_Data.Path() / "zui" / (name + ".bin");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(binary.data(), static_cast<std::streamsize>(binary.size()));
    }

    // A new game of "main2": step 1, the lines, step 2, then frames for ever.
    void Begin(const std::string& lines) {
        // A second Begin in one test first ends the old part and runs one frame, before the script
        // file and the save data under it are replaced.
        if (part != nullptr) {
            KillTask(part);
            part = nullptr;
            ASSERT_TRUE(controller.Run());
        }
        WriteScript("main2",
                    ".var rv 0\n.var gStep 1\nstart:\n    set $gStep, 1\n" + lines +
                        "\n    set $gStep, 2\nloop:\n    yield\n    jump \"loop\", \"\"\n");
        ASSERT_EQ(RegisterLocalSaveData(&g_LiveSaveData), S_OK); // the page, the variables
        *Global(kRvIndex) = -7;
        *Global(kStepIndex) = 0;
        // Under the root, as the game runs it: broadcasts (the prepare-save message) reach it.
        part = CreateTask(SRCLOC, nullptr, u"AdvPart");
        ASSERT_TRUE(AddTask(controller.GetRootTask(), part, 0));
        // Start is called directly, not by a frame, so the part's work and its adventure can be
        // fetched before the scenario has run a line.
        ASSERT_EQ(CTWork_AdvPart::Start(part), CTaskResult::Continue);
        ASSERT_EQ(GetTaskWork(part, &work), S_OK);
        ASSERT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
        // The opening takes some frames before the script runs. The loop stops at the first frame
        // that moves the marker off 0, so the command under test has just begun.
        for (int frame = 0; frame < 8 && Step() == 0; ++frame) {
            ASSERT_TRUE(controller.Run());
        }
        ASSERT_NE(Step(), 0) << "the script did not start";
    }

    // Frames run until step 2 (0: the next command ran in the frame the command began), or -1.
    int FramesToNext(int limit = 8) {
        for (int frames = 0; frames <= limit; ++frames) {
            if (Step() == 2) {
                return frames;
            }
            if (!controller.Run()) {
                return -1;
            }
        }
        return -1;
    }
    bool Frame() { return controller.Run(); }

    INT32* Global(DWORD index) { return g_GlobalVariables.GetPtr(index); }
    INT32 Step() { return *Global(kStepIndex); }
    // Begin stores -7 here before the script starts, so a test that still reads -7 knows that
    // nothing has written another result.
    INT32 Rv() { return *Global(kRvIndex); }
    // Needs a Begin that succeeded, since the adventure pointer is null until then.
    CScenarioThread* RootThread() { return ScenarioTaskGetRootThread(adventure->scenarioTask); }

    // TearDown points the data folder back to its old path before this member, and the folder with
    // it, is destroyed.
    testsupport::CTempFolder m_Data;
    savetest::CSaveDevice m_Device;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = DataSourceLooseFirst;
    CSystemInf m_SavedSettings;
    CThisGame m_Game;
    CGame* m_SavedGame = nullptr;
    CTaskInfo* baseRoot = nullptr;
    CTaskInfo* part = nullptr;
    // Both pointers lead into work owned by the tasks. They go stale when the part is killed, and
    // the next Begin fetches them again.
    CTWork_AdvPart* work = nullptr;
    AdvPart::CTWork_Adventure* adventure = nullptr;
};

} // namespace advcommandtest
