/*
 * Builds the surroundings a script machine needs in a test and supplies small command handlers for
 * it. A script is assembled into a temporary data folder, a machine task is created with the
 * handler table, and each stepped frame lets handlers move the thread or append to a shared list
 * of records that the test compares. Handlers report failure through their HRESULT and set keep
 * when the machine is to run on in the same frame. SetUp redirects process-wide state such as the
 * data folder and the task controller, and TearDown puts things back once the tasks are released.
 */
#include "VmTestSupport.h"
#include "tests/support/FrameInput.h"

#include <cstdlib>

namespace vmtest {

// Handlers are plain functions without a link to the fixture, so they share this one list with it.
// SetUp and RunFrames empty it.
std::vector<std::string>& Records() {
    static std::vector<std::string> records;
    return records;
}

namespace {

// Count goes in as the room in ids and comes back as the number of ids used; ids 1 and 2 give
// "1/2". If the path cannot be read the text is empty, and a record then starts with ":".
std::string PathOf(const CScenarioThread* thread) {
    WORD ids[kThreadPathMax];
    DWORD count = kThreadPathMax;
    std::string text;
    if (SUCCEEDED(thread->GetThreadPath(ids, &count))) {
        for (DWORD i = 0; i < count; ++i) {
            text += (i != 0 ? "/" : "") + std::to_string(ids[i]);
        }
    }
    return text;
}

// Call and Record take the aux part of the current command as their operand count, which lets one
// handler serve commands of different lengths.
DWORD Aux(CScenarioThread* thread) {
    return thread->GetParamAccess()->GetCode().GetAux();
}

// Steps to the next command and keeps the machine running. It stands in for commands whose effect
// the tests do not need.
HRESULT Advance(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    *keep = true;
    return ScenarioNext(thread, nullptr, 0);
}

HRESULT Return(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    *keep = true;
    return ScenarioReturn(thread);
}

// call_args LABEL, FILE, ARGS..., RETURN: all operands form the argument frame.
HRESULT CallWithArgs(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    CParamAccess3* access = thread->GetParamAccess();
    // The operands must be on the parameter stack before the front frame is read, because that
    // frame is the one just pushed.
    HRESULT hr = access->PushArguments();
    if (FAILED(hr)) {
        return hr;
    }
    const SParamStackFactor* frame = access->GetFrontFrame();
    std::u16string label, file, back;
    GetParamWideString(0, frame, &label);
    GetParamWideString(1, frame, &file);
    // The return label comes last, after a varying number of arguments: with LABEL, FILE, one
    // argument and RETURN the count is 4 and the label sits at 3.
    GetParamWideString(frame->GetCount() - 1, frame, &back);
    // The call frame is pushed while the thread is still in the calling script, before any jump to
    // another file.
    hr = ScenarioPushCallFrame(thread, back.c_str(), true);
    // An empty file name means the label is in the current script, so no file change is made.
    if (SUCCEEDED(hr) && !file.empty()) {
        hr = ScenarioJumpToOffset(thread, file.c_str(), 0);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // The label is sought after the file change, so the search runs in the script being called.
    if (!access->SeekLabel2(label.c_str())) {
        return E_FAIL;
    }
    *keep = true;
    // The position has been moved to the label, so the command there is fetched; ScenarioNext is
    // what handlers use when they go on to the following command.
    return ScenarioRefetch(thread);
}

// jump LABEL, FILE
HRESULT Jump(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = params.Setup(2);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string label, file;
    params.GetWideString(0, &label);
    params.GetWideString(1, &file);
    hr = ScenarioJumpFileLabel(thread, thread->GetRecord(), file.c_str(), label.c_str());
    if (FAILED(hr)) {
        return hr;
    }
    *keep = true;
    return ScenarioRefetch(thread);
}

// call RETURN, LABEL, FILE
HRESULT Call(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = params.Setup(Aux(thread));
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string back, label, file;
    params.GetWideString(0, &back);
    params.GetWideString(1, &label);
    params.GetWideString(2, &file);
    hr = ScenarioCall(thread, thread->GetRecord(), file.c_str(), label.c_str(), back.c_str());
    if (FAILED(hr)) {
        return hr;
    }
    *keep = true;
    return ScenarioRefetch(thread);
}

// The same step as Advance but with keep left alone, so the frame ends here and the script goes on
// in the next one.
HRESULT Yield(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    return ScenarioNext(thread, nullptr, 0);
}

// thread_start ID, FILE, LABEL, unused
HRESULT StartThread(CTaskInfo*, CTWork_Scenario* machine, CScenarioThread* thread, bool* keep) {
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = params.Setup(4);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 id = params.GetInt(0);
    std::u16string file, label;
    params.GetWideString(1, &file);
    params.GetWideString(2, &label);
    WORD path[kThreadPathMax];
    // One entry less than the array holds, which leaves room for the child's id at path[depth].
    DWORD depth = kThreadPathMax - 1;
    hr = thread->GetThreadPath(path, &depth);
    if (FAILED(hr)) {
        return hr;
    }
    path[depth] = static_cast<WORD>(id);
    CLocalSceneParam* record = nullptr;
    // The record for the new path has to exist first, because the thread is created on it.
    hr = thread->GetList()->Add(path, depth + 1, &record);
    CScenarioThread* child = nullptr;
    if (SUCCEEDED(hr)) {
        hr = machine->CreateThread(thread, u"", record, &child);
    }
    if (SUCCEEDED(hr)) {
        // An empty file name selects the script the parent is running.
        hr = ScenarioJumpToLabel(child, file.empty() ? thread->GetScriptName() : file.c_str(),
                                 label.c_str(), false);
    }
    if (FAILED(hr)) {
        return hr;
    }
    *keep = true;
    return ScenarioNext(thread, nullptr, 0);
}

// Stops a child thread without stepping on. The root thread has no parent, so for it the command
// does nothing but pass to the next one.
HRESULT ExitThread(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    if (thread->GetParent() != nullptr) {
        thread->SetStop(true);
        return S_OK;
    }
    *keep = true;
    return ScenarioNext(thread, nullptr, 0);
}

// Adds one entry per operand: values 7 and 8 on thread 1 give "1:7" and "1:8".
HRESULT Record(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = params.Setup(Aux(thread));
    if (FAILED(hr)) {
        return hr;
    }
    for (DWORD i = 0; i < params.GetCount(); ++i) {
        Records().push_back(PathOf(thread) + ":" + std::to_string(params.GetInt(i)));
    }
    *keep = true;
    return ScenarioNext(thread, nullptr, 0);
}

// Carries the remaining count from frame to frame while WaitFramesContinue is the thread's
// handler.
class CWaitFrames final : public IScriptCommandWork {
public:
    explicit CWaitFrames(INT32 frames) : left(frames) {}
    INT32 left;
};

HRESULT WaitFramesContinue(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    auto* wait = thread->GetWorkAs<CWaitFrames>();
    if (wait == nullptr) {
        return E_POINTER;
    }
    // Counts down before testing. A start value of 2 becomes 1 and waits, then 0 and goes on; 0 or
    // a negative value goes on at the first call, just as 1 does.
    if (--wait->left > 0) {
        return S_OK;
    }
    *keep = true;
    return ScenarioNext(thread, nullptr, 0);
}

// Prepares the wait and ends the frame by leaving keep alone, so counting begins when the
// continuation handler is first called.
HRESULT WaitFrames(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = params.Setup(1);
    if (FAILED(hr)) {
        return hr;
    }
    thread->SetWork(new CWaitFrames(params.GetInt(0)));
    thread->SetHandler(WaitFramesContinue, nullptr);
    return S_OK;
}

HRESULT Set(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = params.Setup(2);
    if (FAILED(hr)) {
        return hr;
    }
    // The first operand must name a cell that can be written; without one the command fails before
    // anything is stored.
    INT32* cell = params.GetRef(0);
    if (cell == nullptr) {
        return E_FAIL;
    }
    *cell = params.GetInt(1);
    *keep = true;
    return ScenarioNext(thread, nullptr, 0);
}

// Neither steps nor ends the frame, so the same command is run over and over. It lets a test see
// how the machine deals with a script that makes no progress.
HRESULT Spin(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool* keep) {
    *keep = true;
    return S_OK;
}

HRESULT Bytes(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keep) {
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = params.Setup(1);
    if (FAILED(hr)) {
        return hr;
    }
    // Without bytes the command records nothing but still goes on, so a missing entry is how a
    // test sees that case.
    const BYTE* bytes = GetParamBytes(0, params.GetArray());
    if (bytes != nullptr) {
        Records().push_back(PathOf(thread) + ":" + std::to_string(bytes[0]));
    }
    *keep = true;
    return ScenarioNext(thread, nullptr, 0);
}

// The array starts out as null pointers, and ids not filled in below stay that way, among them
// kCmdEmpty. The loop covers ids 2 to 9; 10 is the return command and is set apart.
struct STable {
    ScriptCommandHandler handlers[kTableCount] = {};
    STable() {
        for (WORD id = 2; id <= 9; ++id) {
            handlers[id] = Advance;
        }
        handlers[11] = Advance;
        handlers[10] = Return;
        handlers[12] = CallWithArgs;
        handlers[13] = Jump;
        handlers[23] = Call;
        handlers[103] = Yield;
        handlers[500] = StartThread;
        handlers[504] = ExitThread;
        handlers[kCmdRecord] = Record;
        handlers[kCmdWaitFrames] = WaitFrames;
        handlers[kCmdSet] = Set;
        handlers[kCmdSpin] = Spin;
        handlers[kCmdBytes] = Bytes;
    }
};

} // namespace

// The table is built on the first call and lasts for the whole run, so machines can hold the
// pointer. It is used together with kTableCount as its length.
const ScriptCommandHandler* CommandTable() {
    static const STable table;
    return table.handlers;
}

void VmTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirabu-vm-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so the pattern holds the real folder
    // name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Root = pattern;
    // The old folder must be copied before the next line overwrites it, as TearDown restores from
    // this copy. The new path ends in a slash.
    mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(m_Root.string() + "/").c_str());
    m_SavedMode = GetDataSourceMode();
    SetDataSourceMode(DataSourceLooseFirst);

    g_MainThreadId = GetCurrentThreadId();
    ASSERT_TRUE(m_Controller.Init(&m_Router, &m_Graphics));
    testsupport::GiveFrameInput(&m_Controller);
    g_pTaskController = &m_Controller;
    g_ExitErrorKind = 0;
    Records().clear();

    // Tests rely on these places: "gA" in cell 3, "rv" in cell 0 and "lB" in local cell 1. The
    // names are registered before the stores are created on their lists.
    ASSERT_EQ(m_GlobalNames.Add(u"gA", 3), S_OK);
    ASSERT_EQ(m_GlobalNames.Add(u"rv", 0), S_OK);
    ASSERT_EQ(m_LocalNames.Add(u"lB", 1), S_OK);
    ASSERT_EQ(m_Global.Create(50, &m_GlobalNames), S_OK);
    ASSERT_EQ(m_Local.Create(500, &m_LocalNames), S_OK);
}

void VmTest::TearDown() {
    // Tasks go first, while the controller pointer, the stores and the scene lists they use still
    // exist.
    m_Controller.ReleaseAll();
    g_pTaskController = nullptr;
    g_ExitErrorKind = 0;
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
    SetDataSourceMode(m_SavedMode);
    // With an error code the removal does not throw, so a leftover file cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(m_Root, ignored);
}

// Assembly errors fail the test with the assembler's text. The stream closes when the function
// ends, so the file is complete on return.
void VmTest::WriteScript(const std::string& name, const std::string& source) {
    std::string binary, errors;
    ASSERT_TRUE(tavoasm::Assemble(source, name, &binary, &errors)) << errors;
    const std::filesystem::path path = m_Root / "zui" / (name + ".bin");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(binary.data(), static_cast<std::streamsize>(binary.size()));
}

void VmTest::RemoveScript(const std::string& name) {
    std::filesystem::remove(m_Root / "zui" / (name + ".bin"));
}

CTaskInfo* VmTest::MakeMachine(CLocalSceneParamList* list, CScenarioVariable* global,
                               CScenarioVariable* local) {
    // The task gets the address of this slot. Adding to the end of a deque leaves earlier elements
    // where they are, so slots of older machines stay valid, which a growing vector would not
    // ensure.
    CTaskInfo*& task = m_Tasks.emplace_back(nullptr);
    const HRESULT hr = CreateScenarioTask(&task, nullptr, 0, list, global ? global : &m_Global,
                                          local ? local : &m_Local, ScriptVariableLocalBase,
                                          CommandTable(), kTableCount, nullptr, nullptr, this);
    EXPECT_EQ(hr, S_OK);
    return task;
}

std::vector<std::string> VmTest::RunFrames(CTaskInfo* task, int frames) {
    Records().clear();
    for (int i = 0; i < frames; ++i) {
        // A "|" opens each frame, so the result shows when something ran: a value 5 recorded by
        // thread 1 in the second of two frames gives "|", "|", "1:5".
        Records().push_back("|");
        EXPECT_TRUE(Frame(task)) << "frame " << i;
    }
    return Records();
}

} // namespace vmtest
