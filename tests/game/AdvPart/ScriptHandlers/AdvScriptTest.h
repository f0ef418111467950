// A new game whose scenario "main2" is the test's script, run frame by frame through the ADV
// part, its adventure and the script machine.
#pragma once

#include <gtest/gtest.h>

#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/utilitys/DataFile.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvPart.h"
#include "game/SaveData/PrivateSaveData.h"
#include "platform/base/Text.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/common/tasksystem/TaskTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace advscripttest {

class AdvScriptTest : public tasktest::TaskSystemTest {
protected:
    void SetUp() override {
        TaskSystemTest::SetUp();
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Data.Wide("").c_str());
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        if (g_GlobalVariables.GetValues() == nullptr) {
            ASSERT_EQ(CreateGlobalScenarioVariables(64), S_OK);
        }
        m_Device.Create();
        g_LocalVariableNames.Clear();
        ASSERT_EQ(g_LocalVariableNames.Add(u"rv", 0), S_OK);
        ASSERT_EQ(RegisterLocalSaveData(&g_LiveSaveData), S_OK);
    }
    void TearDown() override {
        g_CountPlayTime = false;
        g_RestoreSlot = 0;
        TaskSystemTest::TearDown();
        ReleaseLocalSaveData();
        g_LocalVariableNames.Clear();
        m_Device.Release();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        SetDataSourceMode(m_SavedMode);
    }

    // Assembles the script as main2 and starts a new game with it; the first frame runs the
    // adventure's opening, the script starts in the second.
    void Start(const std::string& source) {
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(".var rv 0x8000\n" + source, "main2", &binary, &errors))
            << errors;
        const std::filesystem::path path = m_Data.Path() / "zui" / "main2.bin";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << binary;
        g_RestoreSlot = 0;
        m_Part = CreateTask(SRCLOC, nullptr, u"AdvPart");
        ASSERT_TRUE(AddTask(nullptr, m_Part, 0));
        ASSERT_EQ(CTWork_AdvPart::Start(m_Part), CTaskResult::Continue);
        CTWork_AdvPart* part = nullptr;
        ASSERT_EQ(GetTaskWork(m_Part, &part), S_OK);
        ASSERT_EQ(GetTaskWork(part->adventureTask, &m_Adventure), S_OK);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(controller.Run()) << i;
        }
    }
    // The page: the thread's text-info pack.
    static CAdvTextInfoPack& Page() { return *g_ScenarioTextInfo; }

    testsupport::CTempFolder m_Data;
    savetest::CSaveDevice m_Device;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = DataSourceLooseFirst;
    CTaskInfo* m_Part = nullptr;
    AdvPart::CTWork_Adventure* m_Adventure = nullptr;
};

} // namespace advscripttest
