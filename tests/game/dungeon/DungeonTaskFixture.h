// The dungeon task under a fake adventure parent that records the child results, on the demo
// dungeon (compiled by rpgpack from demo/DG/rpg) over the build's "DG.arc" (the maze scenes, the
// staged scenes and the mask fade's patterns), "dgcp.arc" and "besg.arc" (the staged and
// gathering scenes' objects and pictures), with the loader thread running and settled before and
// after each frame's tasks, as the headless frame step does, and the live sound manager on the
// null audio device with the demo's music and effects.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/AppFolders.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/dungeon/DungeonTask.h"
#include "game/dungeon/DungeonWork.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/ThreadWorker.h"
#include "tests/common/tasksystem/TaskTestSupport.h"
#include "tests/game/dungeon/DungeonFixture.h"
#include "tests/support/FrameInput.h"
#include "tests/support/NullSoundFixture.h"
#include "tests/support/StrictRun.h"
#include "tools/tablec/TableCompiler.h"

namespace dungeontasktest {

struct SChildResult {
    DWORD code;
    DWORD value;
    int frame;
};

inline std::vector<SChildResult>& Results() {
    static std::vector<SChildResult> results;
    return results;
}
inline int g_Frame = 0;
// The adventure's answer to the question whether the dungeon's label has ended.
inline INT32 g_LabelEnded = 0;

inline INT32 AdventureMessageProc(CTaskInfo*, DWORD message, TaskMsgParam param) {
    if (message == TASKMSG_CHILD_RESULT) {
        const auto* result = reinterpret_cast<const TaskChildResult*>(param);
        Results().push_back({result->code, result->value, g_Frame});
        return result->code == DungeonResultLabelQuestion ? g_LabelEnded : 0;
    }
    return 0;
}

class CDungeonTaskTest : public CDungeonDataTest {
protected:
    void SetUp() override {
        CDungeonDataTest::SetUp();
        ASSERT_EQ(S_OK, RegisterGlobalScenarioVariable(u"nDungeonPlace", 3));
        ASSERT_EQ(S_OK, RegisterGlobalScenarioVariable(u"nDungeonFloor", 4));
        // The others the dungeon reads and writes, as the scripts declare them.
        DWORD index = 10;
        for (const WCHAR* name :
             {u"nDungeonMessagePass", u"nDungeonFloorChange", u"nDungeonFirstRealBattle",
              u"nDungeonFloorEnd", u"nChapter", u"nDungeonMaterialTutorial", u"nDungeonExitResult",
              u"nNotTrialStarOnly", u"nDungeonFirstAttack", u"nDungeonSaitansakuFirst",
              u"nDungeonHontansakuFirst"}) {
            ASSERT_EQ(S_OK, RegisterGlobalScenarioVariable(name, index++));
        }
        // No first-visit talk on a fresh entry (the fixture runs no script machine): the dungeon
        // walks at once.
        SetVariable(u"nDungeonSaitansakuFirst", 1);
        SetVariable(u"nDungeonPlace", 1);
        std::filesystem::copy_file(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "DG.arc",
                                   m_Root / "DG.arc");
        CompileDemoDungeon();
        WriteCockpitPictures();
        m_SavedMainThread = g_MainThreadId;
        g_MainThreadId = GetCurrentThreadId();
        ASSERT_EQ(0u, g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY));
        for (const char* file : {"bgm0000.bin", "se0000.bin", "silent.bin", "dgse.arc", "BtlSe.arc",
                                 "dgcp.arc", "besg.arc"}) {
            std::filesystem::copy_file(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / file,
                                       m_Root / file);
        }
        m_SavedSoundEnabled = g_SoundEnabled;
        g_SoundEnabled = true;
        m_SoundDevice.emplace();
        ASSERT_TRUE(m_SoundDevice->IsOpen());
        ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        ASSERT_EQ(S_OK, g_SoundManager.Init(&m_Controller, true));
        ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
        ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));
        ASSERT_TRUE(m_Controller.Init(&m_Router, &m_Graphics));
        testsupport::GiveFrameInput(&m_Controller);
        m_Controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        g_pTaskController = &m_Controller;
        m_Adventure = CreateTask(SRCLOC, nullptr, u"Adventure");
        m_Adventure->SetMoveProc(IdleTaskProc, nullptr);
        m_Adventure->SetDrawProc(IdleTaskProc, nullptr);
        m_Adventure->SetWorkReleaseProc(DetachTaskWorkProc);
        m_Adventure->SetMessageProc(AdventureMessageProc);
        ASSERT_TRUE(AddTask(nullptr, m_Adventure, 0));
        ShowTask(m_Adventure);
        Results().clear();
        g_Frame = 0;
        g_LabelEnded = 0;
        ASSERT_EQ(S_OK, Live().Reset());
    }
    void TearDown() override {
        m_Controller.ReleaseAll();
        g_Worker.Stop();
        g_MainThreadId = m_SavedMainThread;
        // The objects' shared pools and textures go with this test's device.
        CTestVXOPlay::ReleaseTextureCache();
        CTestVXOPlay::ReleaseAllShared();
        g_SoundManager.Release();
        ShutdownSoundSystem();
        m_SoundDevice.reset();
        g_SoundEnabled = m_SavedSoundEnabled;
        g_pTaskController = nullptr;
        g_StdPartyInfo.GetFormation(g_StdPartyInfo.GetCurrentFormationIndex())->Clear();
        std::fill(std::begin(g_DungeonParty), std::end(g_DungeonParty), nullptr);
        CDungeonDataTest::TearDown();
    }

    void CompileDemoDungeon() {
        const std::string demo = std::string(MIRABU_SOURCE_DIR) + "/demo/DG/";
        std::string source;
        ASSERT_TRUE(mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(demo + "rpg/dungeon.txt"), &source));
        WriteDungeon(source);
        for (const char* floor : {"rpg/D1F1.txt", "rpg/D1F2.txt"}) {
            ASSERT_TRUE(mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(demo + floor), &source));
            WriteFloor(source);
        }
        tablec::STable talk;
        std::string error;
        ASSERT_TRUE(mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(demo + "DTalk001.txt"), &source));
        ASSERT_TRUE(tablec::ParseSource(source, &talk, &error)) << error;
        ASSERT_TRUE(tablec::WriteTableFile(PathOf("DG/DTalk001.bin"), talk, {}, &error)) << error;
        // The floors' enemy groups and the random groups, members of "DC.arc".
        const std::string dc = std::string(MIRABU_SOURCE_DIR) + "/demo/DC/";
        std::filesystem::create_directories(m_Root / "DC");
        for (const char* name : {"D1F1_Enemy", "D1F2_Enemy", "EAppRndData001"}) {
            tablec::STable table;
            ASSERT_TRUE(mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(dc + name + ".txt"), &source));
            ASSERT_TRUE(tablec::ParseSource(source, &table, &error)) << error;
            ASSERT_TRUE(tablec::WriteTableFile(PathOf(std::string("DC/") + name + ".bin"), table,
                                               {}, &error))
                << error;
        }
    }

    static CDungeonSaveData& Live() { return GetLivePrivateData()->dungeon; }
    HRESULT Start() { return StartDungeon(m_Adventure, nullptr, &m_Dungeon, 7, 2300); }
    CTWork_Dungeon* Work() {
        CTWork_Dungeon* work = nullptr;
        EXPECT_EQ(S_OK, GetTaskWork(m_Dungeon, &work));
        return work;
    }
    void Frame() {
        ++g_Frame;
        g_Worker.WaitUntilIdle();
        ASSERT_TRUE(m_Controller.Run());
        g_Worker.WaitUntilIdle();
    }
    // The frame a started dungeon is added in, then its frames until the set-up's scenes are
    // loaded: on return the first frame with them (the fade-in's start) has run. The number of
    // frames the loads took.
    int FramesUntilLoaded() {
        Frame();
        int frames = 0;
        while (Work()->m_Loading != 0 && frames < 20) {
            Frame();
            ++frames;
        }
        EXPECT_EQ(0, Work()->m_Loading);
        return frames;
    }

    mirabu::VirtualClock m_Clock;
    mirabu::ScopedClock m_ScopedClock{m_Clock};
    GsUIF::CControl m_Router;
    tasktest::FakeGraphics m_Graphics;
    CTaskController m_Controller;
    CTaskInfo* m_Adventure = nullptr;
    CTaskInfo* m_Dungeon = nullptr;
    DWORD m_SavedMainThread = 0;
    std::optional<testsupport::CNullSoundDevice> m_SoundDevice;
    bool m_SavedSoundEnabled = false;
};

} // namespace dungeontasktest
