// A script machine for the adventure's scene-command tests: assembled scripts in the data
// folder's "zui", the standard and math commands with the adventure's sound, background,
// animation and bust-up commands, an adventure work as the machine's user object, and the
// frame in which a marker command runs ("set $a, N").
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/main.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/MathCommands.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/ScriptHandlers/APS_Animation.h"
#include "game/AdvPart/ScriptHandlers/APS_Bg.h"
#include "game/AdvPart/ScriptHandlers/APS_Bustup.h"
#include "game/AdvPart/ScriptHandlers/APS_Sound.h"
#include "tests/common/scenariocontrol/FrameInput.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace scenecmd {

constexpr DWORD kTableCount = 538;

inline const ScriptCommandHandler* SceneCommandTable() {
    static ScriptCommandHandler table[kTableCount] = {};
    static const bool filled = [] {
        AddStandardScriptCommands(table, kTableCount);
        AddMathScriptCommands(table, kTableCount);
        AddSoundScriptCommands(table, kTableCount);
        AddBgScriptCommands(table, kTableCount);
        AddAnimationScriptCommands(table, kTableCount);
        AddBustupScriptCommands(table, kTableCount);
        return true;
    }();
    (void)filled;
    return table;
}

// The machine; the fixture gives it the data folder and runs the rest of the frame.
class CSceneScript {
public:
    static constexpr DWORD kMarker = 1; // local "a"

    void SetUp() {
        ASSERT_EQ(m_Names.Add(u"rv", 0), S_OK);
        ASSERT_EQ(m_Local.Create(16, &m_Names), S_OK);
        ASSERT_EQ(m_Global.Create(8, nullptr), S_OK);
        m_SavedLocal = g_ScenarioVariables;
        g_ScenarioVariables = &m_Local;
        g_ExitErrorKind = 0;
        g_ExitErrorCode = 0;
        g_SkipMode = 0;
        g_AutoMode = 0;
        SetForcedSkip(false);
        g_SystemInf.SetClickCancelsSkip(false);
        g_SystemInf.SetClickCancelsAuto(false);
        g_SystemInf.SetWheelAdvancesText(false);
        g_SystemInf.SetScreenEffectFlags(1);
        scenariotest::SetFrameInput(0, 0);
    }
    void TearDown() {
        if (m_Task != nullptr) {
            KillTask(m_Task);
            m_Task = nullptr;
        }
        g_ScenarioVariables = m_SavedLocal;
        g_ExitErrorKind = 0;
        g_ExitErrorCode = 0;
        g_SkipMode = 0;
        SetForcedSkip(false);
        scenariotest::SetFrameInput(0, 0);
    }

    // Assembles the script into <data>/zui/main.bin and starts the machine at "start".
    void Start(const std::filesystem::path& data, const std::string& body) {
        const std::string source = ".var rv 0x8000\n.var a 0x8001\n.var b 0x8002\nstart:\n" + body +
                                   "\nend:\n" + "    yield\n    jump \"end\", \"\"\n";
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(source, "main", &binary, &errors)) << errors;
        std::filesystem::create_directories(data / "zui");
        std::ofstream(data / "zui" / "main.bin", std::ios::binary | std::ios::trunc)
            .write(binary.data(), static_cast<std::streamsize>(binary.size()));
        ASSERT_EQ(CreateScenarioTask(&m_Task, nullptr, 0, &m_List, &m_Global, &m_Local,
                                     ScriptVariableLocalBase, SceneCommandTable(), kTableCount,
                                     nullptr, nullptr, &adventure),
                  S_OK);
        ASSERT_EQ(ScenarioTaskStart(m_Task, &m_List, u"main", u"start", false), S_OK);
        // The test runs the machine once a frame itself, before the other tasks.
        m_Task->SetMoveProc(IdleTaskProc, nullptr);
        m_Frame = 0;
    }

    // One frame of the machine; false once the run has stopped with a fatal error.
    bool Frame(UINT64 held = 0, UINT64 pressed = 0) {
        ++m_Frame;
        g_FrameElapsedMs = 16;
        scenariotest::SetFrameInput(held, pressed);
        if (!m_Stopped && ScenarioTaskFrame(m_Task) != CTaskResult::Continue) {
            m_Stopped = true;
            stopCode = g_ExitErrorCode;
            g_ExitErrorKind = 0;
        }
        return !m_Stopped;
    }

    // Runs frames (each followed by rest) until the marker holds value; its frame, or -1.
    int FrameOfMarker(INT32 value, int limit, const std::function<void()>& rest) {
        while (m_Frame < limit) {
            Frame();
            if (rest) {
                rest();
            }
            if (Marker() == value) {
                return m_Frame;
            }
            if (m_Stopped) {
                return -1;
            }
        }
        return -1;
    }

    INT32 Marker() { return m_Local.GetValues()[kMarker]; }
    bool Stopped() const { return m_Stopped; }
    int FrameNumber() const { return m_Frame; }
    CLocalSceneParam* RootRecord() { return ScenarioTaskGetRootThread(m_Task)->GetRecord(); }

    AdvPart::CTWork_Adventure adventure;
    DWORD stopCode = 0;

private:
    CScenarioVariableNameList m_Names;
    CScenarioVariable m_Local;
    CScenarioVariable m_Global;
    CScenarioVariable* m_SavedLocal = nullptr;
    CLocalSceneParamList m_List;
    CTaskInfo* m_Task = nullptr;
    int m_Frame = 0;
    bool m_Stopped = false;
};

} // namespace scenecmd
