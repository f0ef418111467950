// Shared pieces of the script machine tests: a temporary data folder holding assembled
// scripts, the task controller the machine task is added to, a log capture, variable stores
// and a small command table ("record" and "wait N frames" beside the flow commands).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/tasksystem/TaskControler.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "tests/common/scenariocontrol/NullTaskGraphics.h"
#include "tests/support/StrictRun.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace vmtest {

// Every line logged while it lives.
class LogCapture {
public:
    LogCapture() {
        Lines().clear();
        SetLogHook(&Hook);
    }
    ~LogCapture() { SetLogHook(nullptr); }
    bool Contains(const std::u16string& text) const {
        for (const auto& line : Lines()) {
            if (line.find(text) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }
    static std::vector<std::u16string>& Lines() {
        static std::vector<std::u16string> lines;
        return lines;
    }

private:
    static std::int32_t Hook(DWORD, const WCHAR* text, DWORD) {
        Lines().emplace_back(text);
        return 0;
    }
};

// What the "record" command saw: "path:value", the path of thread ids joined with '/'.
std::vector<std::string>& Records();

// Command ids of the test table besides the standard ones the assembler knows.
constexpr WORD kCmdRecord = 600;     // each operand's integer value
constexpr WORD kCmdWaitFrames = 601; // operand 0: frames
constexpr WORD kCmdSet = 602;        // operand 0 (a cell) = operand 1
constexpr WORD kCmdSpin = 603;       // keeps running on itself
constexpr WORD kCmdBytes = 604;      // reads the bytes of operand 0
constexpr WORD kCmdEmpty = 147;      // no handler
constexpr DWORD kTableCount = 610;
const ScriptCommandHandler* CommandTable();

class VmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Assembles source into "<name>.bin" of the loose scenario folder.
    void WriteScript(const std::string& name, const std::string& source);
    void RemoveScript(const std::string& name);

    // A machine task on list with the test table and the given stores (the fixture's by
    // default).
    CTaskInfo* MakeMachine(CLocalSceneParamList* list, CScenarioVariable* global = nullptr,
                           CScenarioVariable* local = nullptr);
    // One frame of the machine's task: false when it ended the application.
    bool Frame(CTaskInfo* task) { return ScenarioTaskFrame(task) == CTaskResult::Continue; }
    // The records of the next frames.
    std::vector<std::string> RunFrames(CTaskInfo* task, int frames);

    std::filesystem::path m_Root;
    CScenarioVariableNameList m_GlobalNames;
    CScenarioVariableNameList m_LocalNames;
    CScenarioVariable m_Global;
    CScenarioVariable m_Local;
    // Lists outlive the machines, whose threads leave them as they go.
    CLocalSceneParamList m_Lists[3];

private:
    std::deque<CTaskInfo*> m_Tasks; // the machines' slots
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = DataSourceLooseFirst;
    CNullTaskGraphics m_Graphics;
    GsUIF::CControl m_Router;
    CTaskController m_Controller;
};

} // namespace vmtest
