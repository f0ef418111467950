/*
 * Runs assembled scripts in a real scenario task and collects what they record. SetUp points the
 * program's globals at a temporary folder, the fixture's task controller and its variable stores,
 * and TearDown puts them back or clears them. Start writes a script and creates its task, and
 * Frame then advances that task with the input and elapsed time the test has set. The script
 * command "record" appends to the list behind Records, which RunFrames and RunValues clear, fill
 * and return.
 */
#include "CommandsTestSupport.h"

#include <fstream>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/scenariocontrol/AdvObjectCommands.h"
#include "common/scenariocontrol/MathCommands.h"
#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "tests/common/scenariocontrol/FrameInput.h"
#include "tests/common/scenariocontrol/NullTaskGraphics.h"
#include "tests/support/FrameInput.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace cmdtest {

// One list shared by the command handler and the tests. The reference stays valid, but its
// contents last only until the next RunFrames or SetUp clears them.
std::vector<std::string>& Records() {
    static std::vector<std::string> records;
    return records;
}

namespace {

// Every script knows the test's variables by name.
const char kVariables[] = R"(
.var rv 0x8000
.var a 0x8001
.var b 0x8002
.var c 0x8003
.var d 0x8004
.var last 0x800F
.var g0 0
.var glast 7
)";

// One object serves every test. It reports no device, and nothing in this file changes that.
CNullTaskGraphics s_Graphics;

// Joins the thread's ids with '/', so ids 2 and 1 give "2/1". If the path can't be read the text
// is empty.
std::string PathOf(const CScenarioThread* thread) {
    WORD ids[kThreadPathMax];
    // Holds the room in ids on the way in and the number of ids used on the way out.
    DWORD count = kThreadPathMax;
    std::string text;
    if (SUCCEEDED(thread->GetThreadPath(ids, &count))) {
        for (DWORD i = 0; i < count; ++i) {
            text += (i != 0 ? "/" : "") + std::to_string(ids[i]);
        }
    }
    return text;
}

// Adds one entry per operand: record 5, 7 in the thread 2/1 gives "2/1:5" and "2/1:7". The operand
// count comes from the command record's aux, and if the operands can't be set up the error is
// returned with nothing recorded.
HRESULT Record(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keepRunning) {
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = params.Setup(thread->GetParamAccess()->GetCode().GetAux());
    if (FAILED(hr)) {
        return hr;
    }
    for (DWORD i = 0; i < params.GetCount(); ++i) {
        Records().push_back(PathOf(thread) + ":" + std::to_string(params.GetInt(i)));
    }
    *keepRunning = true;
    // Steps past this command; otherwise the thread would still stand on it.
    return ScenarioNext(thread, nullptr, 0);
}

// The table is filled on the first call and shared afterwards. Static storage outlives the tasks
// that are given its address, and slots no group fills stay null.
const ScriptCommandHandler* CommandTable() {
    static ScriptCommandHandler table[kTableCount] = {};
    static const bool filled = [] {
        AddStandardScriptCommands(table, kTableCount);
        AddMathScriptCommands(table, kTableCount);
        AddAdvObjectScriptCommands(table, kTableCount);
        table[kCmdRecord] = Record;
        return true;
    }();
    (void)filled;
    return table;
}

} // namespace

void CommandsTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirabu-cmds-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Root = pattern;
    mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
    // The old folder has to be saved before this line overwrites it. The closing slash is part of
    // the value.
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(m_Root.string() + "/").c_str());
    m_SavedMode = GetDataSourceMode();
    SetDataSourceMode(DataSourceLooseFirst);

    g_MainThreadId = GetCurrentThreadId();
    ASSERT_TRUE(m_Controller.Init(&m_Router, &s_Graphics));
    testsupport::GiveFrameInput(&m_Controller);
    g_pTaskController = &m_Controller;
    g_ExitErrorKind = 0;
    g_SkipMode = 0;
    SetForcedSkip(false);
    // A click or the wheel neither ends the modes nor advances: the tests steer them alone.
    g_SystemInf.SetClickCancelsSkip(false);
    g_SystemInf.SetClickCancelsAuto(false);
    g_SystemInf.SetWheelAdvancesText(false);
    m_Input = SPlayerInput();
    scenariotest::SetFrameInput(0, 0);
    Records().clear();

    // rv is the one name registered here. Scripts reach the other variables by the numbers that
    // kVariables gives the assembler.
    ASSERT_EQ(m_LocalNames.Add(u"rv", 0), S_OK);
    ASSERT_EQ(m_Local.Create(kLocalCells, &m_LocalNames), S_OK);
    ASSERT_EQ(m_Global.Create(kGlobalCells, nullptr), S_OK);
    m_SavedLocal = g_ScenarioVariables;
    g_ScenarioVariables = &m_Local;
}

void CommandsTest::TearDown() {
    // Tasks are released first, while the controller pointer, the stores and the lists they were
    // created with still exist.
    m_Controller.ReleaseAll();
    g_pTaskController = nullptr;
    g_ExitErrorKind = 0;
    g_SkipMode = 0;
    SetForcedSkip(false);
    g_SystemInf = CSystemInf();
    scenariotest::SetFrameInput(0, 0);
    // m_Local dies with the fixture, so the global pointer must not keep its address.
    g_ScenarioVariables = m_SavedLocal;
    g_FrameElapsedMs = 0;
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
    SetDataSourceMode(m_SavedMode);
    std::error_code ignored;
    // The error code version does not throw, so a folder that can't be removed does not fail the
    // test.
    std::filesystem::remove_all(m_Root, ignored);
}

void CommandsTest::WriteScript(const std::string& name, const std::string& source) {
    std::string binary, errors;
    ASSERT_TRUE(tavoasm::Assemble(kVariables + source, name, &binary, &errors)) << errors;
    const std::filesystem::path path = m_Root / "zui" / (name + ".bin");
    // Created from the file's own path, so a name with a subfolder in it works too.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(binary.data(), static_cast<std::streamsize>(binary.size()));
}

std::u16string CommandsTest::ScriptPath(const std::string& name) const {
    return mirabu::Utf8ToUtf16((m_Root / "zui" / (name + ".bin")).string());
}

// Each call rewrites main.bin and adds a machine, so the first call's list is ListOf(0) and the
// second's is ListOf(1). EXPECT is used because ASSERT needs a function that returns void.
CTaskInfo* CommandsTest::Start(const std::string& source, const std::string& label) {
    WriteScript("main", source);
    CLocalSceneParamList* list = m_Lists.emplace_back(new CLocalSceneParamList).get();
    // A reference into the deque, whose address goes to CreateScenarioTask. Adding to the end of a
    // deque does not move its elements, so the address stays good when further machines start.
    CTaskInfo*& task = m_Tasks.emplace_back(nullptr);
    EXPECT_EQ(CreateScenarioTask(&task, nullptr, 0, list, &m_Global, &m_Local,
                                 ScriptVariableLocalBase, CommandTable(), kTableCount, nullptr,
                                 nullptr, nullptr),
              S_OK);
    const std::u16string wideLabel = mirabu::Utf8ToUtf16(label);
    EXPECT_EQ(ScenarioTaskStart(task, list, u"main", wideLabel.c_str(), false), S_OK);
    return task;
}

bool CommandsTest::Frame(CTaskInfo* task) {
    g_FrameElapsedMs = m_FrameMs;
    // m_Input is applied anew each frame, so a pressed action counts as pressed again until the
    // test clears it.
    scenariotest::SetFrameInput(m_Input.held, m_Input.pressed);
    const bool ok = ScenarioTaskFrame(task) == CTaskResult::Continue;
    if (!ok) {
        // Stays set over later frames, while the exit error is cleared so that the next frame
        // starts without it.
        m_Failed = true;
        g_ExitErrorKind = 0;
    }
    return ok;
}

// Two frames that each record 5 in thread 0 give "|", "0:5", "|", "0:5". A frame that fails ends
// the run, keeping its marker and whatever it recorded before.
std::vector<std::string> CommandsTest::RunFrames(CTaskInfo* task, int frames) {
    Records().clear();
    for (int i = 0; i < frames; ++i) {
        Records().push_back("|");
        if (!Frame(task)) {
            break;
        }
    }
    return Records();
}

std::vector<std::string> CommandsTest::RunValues(CTaskInfo* task, int frames) {
    std::vector<std::string> values;
    for (const std::string& record : RunFrames(task, frames)) {
        if (record != "|") {
            // Paths contain only digits and '/', so the first colon ends the path: "0/2:-7" gives
            // "-7".
            values.push_back(record.substr(record.find(':') + 1));
        }
    }
    return values;
}

} // namespace cmdtest
