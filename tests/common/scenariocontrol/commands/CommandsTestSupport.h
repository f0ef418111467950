// Shared pieces of the script command tests: assembled scripts in a temporary data folder, a
// machine task running the standard, math and scene-object commands frame by frame, local variables
// (rv, a, b, c, d ... last) and global ones (g0 ... glast), and scripted player input.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/tasksystem/TaskControler.h"
#include "common/userinterface/WidgetRoot.h"
#include "tests/support/StrictRun.h"

namespace cmdtest {

// "record" writes "path:value" for each operand, the path the thread ids joined with '/'.
constexpr WORD kCmdRecord = 600;
constexpr DWORD kTableCount = 610;
// Cells of the stores: rv is local 0, last local 15, g0 global 0, glast global 7.
constexpr DWORD kLocalCells = 16;
constexpr DWORD kGlobalCells = 8;

std::vector<std::string>& Records();

// The player's input of the frames to come: held and pressed actions.
struct SPlayerInput {
    UINT64 held = 0;
    UINT64 pressed = 0;
};

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Assembles the variable names and source into "<name>.bin" of the scenario folder.
    void WriteScript(const std::string& name, const std::string& source);
    std::u16string ScriptPath(const std::string& name) const;
    // A new machine with its own list, its root at the label of "main" written from source.
    CTaskInfo* Start(const std::string& source, const std::string& label = "start");
    // One frame of the task with the frame's elapsed time; false when it ended the
    // application (the error is cleared again).
    bool Frame(CTaskInfo* task);
    // "|" at the start of each frame, then what was recorded in it.
    std::vector<std::string> RunFrames(CTaskInfo* task, int frames);
    // Only the recorded values of the next frames.
    std::vector<std::string> RunValues(CTaskInfo* task, int frames);

    INT32& Local(DWORD index) { return m_Local.GetValues()[index]; }
    INT32& Global(DWORD index) { return m_Global.GetValues()[index]; }
    CLocalSceneParamList* ListOf(size_t machine) { return m_Lists[machine].get(); }

    DWORD m_FrameMs = 16;
    SPlayerInput m_Input;
    CScenarioVariableNameList m_LocalNames;
    CScenarioVariable m_Local;
    CScenarioVariable m_Global;
    bool m_Failed = false; // a frame ended the application since the last check

private:
    std::filesystem::path m_Root;
    std::deque<std::unique_ptr<CLocalSceneParamList>> m_Lists;
    std::deque<CTaskInfo*> m_Tasks;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = 0;
    CScenarioVariable* m_SavedLocal = nullptr;
    GsUIF::CControl m_Router;
    CTaskController m_Controller;
};

} // namespace cmdtest
