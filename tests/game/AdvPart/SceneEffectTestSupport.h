// The adventure's effect commands run on the real effect tasks: the effect tests' device and
// controller, an adventure work under a task of its own, and a script machine with the game's
// command table whose user object is that work. Each script ends with `set $a, $g0`: the test
// puts the frame's number into g0, so a shows the frame in which the command after the one under
// test ran.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "common/Folders.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/ImageBuffer.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "platform/base/Text.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/GameUtil.h"
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"
#include "tests/common/scenariocontrol/FrameInput.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace effectcmdtest {

constexpr DWORD kFrameMs = 16;
constexpr int kNotReached = -1;

const char kVariables[] = R"(
.var rv 0x8000
.var a 0x8001
.var g0 0
)";

class SceneEffectTest : public transtest::EffectTest {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        EffectTest::SetUp();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mirabu-effectcmd-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(m_Root.string() + "/").c_str());
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        g_SkipMode = 0;
        SetForcedSkip(false);
        g_SystemInf = CSystemInf();
        g_SystemInf.SetScreenEffectFlags(1);
        g_SystemInf.SetClickCancelsSkip(false);
        g_SystemInf.SetClickCancelsAuto(false);
        scenariotest::SetFrameInput(0, 0);
        ASSERT_EQ(m_LocalNames.Add(u"rv", 0), S_OK);
        ASSERT_EQ(m_Local.Create(4, &m_LocalNames), S_OK);
        ASSERT_EQ(m_Global.Create(4, nullptr), S_OK);
        m_SavedVariables = g_ScenarioVariables;
        g_ScenarioVariables = &m_Local;
        ASSERT_EQ(AdvObject::g_AdvObjectManager.Init(800, 600, g_pTaskController, &g_Graphics, 10),
                  S_OK);
        ASSERT_EQ(m_ImageBuffer.Init(&g_Graphics, 512, 2, 4), S_OK);
        ASSERT_TRUE(AdvObject::g_AdvObjectManager.SetImageBuffer(&m_ImageBuffer));
        NewAdventure();
    }

    void TearDown() override {
        m_Adventure.reset();
        AdvObject::g_AdvObjectManager.Release();
        m_ImageBuffer.Release();
        g_ScenarioVariables = m_SavedVariables;
        g_SkipMode = 0;
        SetForcedSkip(false);
        g_SystemInf = CSystemInf();
        scenariotest::SetFrameInput(0, 0);
        EffectTest::TearDown();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        SetDataSourceMode(m_SavedMode);
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
    }

    // A fresh adventure work under a task of its own (the previous one's tasks are killed), and
    // no forced skip left from before.
    void NewAdventure() {
        m_Adventure = std::make_unique<AdvPart::CTWork_Adventure>();
        SetForcedSkip(false);
        CTaskInfo* task = CreateTask(SRCLOC, &NewSlot(), u"Adventure");
        ASSERT_NE(task, nullptr);
        task->SetMoveProc(IdleTaskProc, nullptr);
        task->SetWorkReleaseProc(DetachTaskWorkProc);
        ASSERT_TRUE(AddTask(nullptr, task, 0));
        m_Adventure->adventureTask = task;
    }

    // Starts the body at "start", followed by the frame marker and frames for ever.
    void Run(const std::string& body) {
        const std::string source = std::string(kVariables) + "start:\n" + body +
                                   "\nset $a, $g0\nloop:\nyield\njump \"loop\", \"\"\n";
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(source, "main", &binary, &errors)) << errors;
        const std::filesystem::path path = m_Root / "zui" / "main.bin";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(binary.data(), static_cast<std::streamsize>(binary.size()));
        m_Local.GetValues()[1] = kNotReached;
        m_FrameNo = 0;
        auto& list = m_Lists.emplace_back(std::make_unique<CLocalSceneParamList>());
        CTaskInfo*& slot = m_Adventure->scenarioTask;
        ASSERT_EQ(CreateScenarioTask(&slot, m_Adventure->adventureTask, 100, list.get(), &m_Global,
                                     &m_Local, ScriptVariableLocalBase, GetScriptCommandTable(),
                                     GetScriptCommandCount(), ScriptAdvance, nullptr,
                                     m_Adventure.get()),
                  S_OK);
        ASSERT_EQ(ScenarioTaskStart(slot, list.get(), u"main", u"start", false), S_OK);
        // The new machine sits out the coming frame; frame 1 is the one after it.
        Step();
        m_FrameNo = 0;
    }

    // One frame; the frame's number goes into g0.
    void Step() {
        m_Global.GetValues()[0] = ++m_FrameNo;
        scenariotest::SetFrameInput(m_Held, m_Pressed);
        clock.Advance(kFrameMs);
        g_FrameClock.frameEnd = timeGetTime();
        UpdateFrameClock(&g_FrameClock);
        controller.Run();
    }
    // Frames until the marker ran (its frame) or the limit passed (kNotReached).
    int StepUntilNext(int limit = 400) {
        while (Next() == kNotReached && m_FrameNo < limit && g_ExitErrorCode == 0) {
            Step();
        }
        return Next();
    }
    int Next() { return m_Local.GetValues()[1]; }

    AdvPart::CTWork_Adventure& Adv() { return *m_Adventure; }

    std::unique_ptr<AdvPart::CTWork_Adventure> m_Adventure;
    UINT64 m_Held = 0;
    UINT64 m_Pressed = 0;
    int m_FrameNo = 0;

private:
    std::filesystem::path m_Root;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = 0;
    CScenarioVariableNameList m_LocalNames;
    CScenarioVariable m_Local;
    CScenarioVariable m_Global;
    CScenarioVariable* m_SavedVariables = nullptr;
    std::deque<std::unique_ptr<CLocalSceneParamList>> m_Lists;
    AdvObject::CImageBuffer m_ImageBuffer;
};

} // namespace effectcmdtest
