/*
 * Runs scripts on the script machine frame by frame and compares the log they leave. Each test
 * writes script text to a file, starts a task on it and calls Frame or RunFrames; "|" in the log
 * opens a frame, and an entry such as "0/1:11" gives the path of the thread and the value it
 * logged. In the scripts #600 logs each of its parameters, #601 waits the given number of frames,
 * #602 assigns to a variable or argument, and #604 logs the first byte of its data. Thread records
 * live in m_Lists[0], and the tests of saving restore into m_Lists[1].
 */
#include "VmTestSupport.h"

#include "common/MainWindow.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/window/WinUser.h"

namespace vmtest {
namespace {

using Log = std::vector<std::string>;

class MachineTest : public VmTest {
protected:
    // Loads the script and sets the root thread to the label; the first command runs only in the
    // first frame. The check is an EXPECT because ASSERT macros return without a value and cannot
    // be used in a function that returns the task.
    CTaskInfo* Start(const std::string& file, const std::string& label = "start") {
        CTaskInfo* task = MakeMachine(&m_Lists[0]);
        const std::u16string wideFile = mirabu::Utf8ToUtf16(file);
        const std::u16string wideLabel = mirabu::Utf8ToUtf16(label);
        EXPECT_EQ(ScenarioTaskStart(task, &m_Lists[0], wideFile.c_str(), wideLabel.c_str(), false),
                  S_OK);
        return task;
    }
};

// A command that keeps running passes control to the next one in the same frame, so 1, 2 and 3
// share the first frame and the yield ends it. The wait of 2 begins in frame 2, right after the 4,
// leaves frame 3 empty and lets 5 through in frame 4.
TEST_F(MachineTest, KeepRunningChainsWithinAFrameAndWaitsSpanFrames) {
    WriteScript("main", R"(
start:
    #600 1
    #600 2
    #600 3
    yield
    #600 4
    #601 2
    #600 5
    #601 1000
)");
    CTaskInfo* task = Start("main");
    EXPECT_EQ(RunFrames(task, 4), (Log{"|", "0:1", "0:2", "0:3", "|", "0:4", "|", "|", "0:5"}));
}

// Thread 2 is started before thread 1, yet 0/1 runs first: siblings run by id, not by start order.
// Each parent runs before its children, so 0/1/3 comes between 0/1 and 0/2. In frame 2 thread 1
// logs 11 and exits before its child's turn, which is why 33 is missing from the log.
TEST_F(MachineTest, ThreadTreeRunsParentsFirstAndChildrenInIdOrder) {
    WriteScript("main", R"(
start:
    thread_start 2, "", "t2", 0
    thread_start 1, "", "t1", 0
    #600 100
    #601 1
    #600 101
    #601 1000
t1:
    thread_start 3, "", "t13", 0
    #600 1
    #601 1
    #600 11
    thread_exit
t2:
    #600 2
    #601 1
    #600 22
    #601 1000
t13:
    #600 3
    #601 1
    #600 33
    #601 1000
)");
    CTaskInfo* task = Start("main");
    // The child that ends takes its own child along: 0/1/3 never runs again.
    EXPECT_EQ(RunFrames(task, 3), (Log{"|", "0:100", "0/1:1", "0/1/3:3", "0/2:2", "|", "0:101",
                                       "0/1:11", "0/2:22", "|"}));
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    EXPECT_EQ(root->GetChildCount(), 1u);
    EXPECT_NE(root->FindChild(2), nullptr);
    // The list counts the threads below the root; the root has its own main record. Of the three
    // started, only thread 2 is left.
    ASSERT_EQ(m_Lists[0].GetThreadCount(), 1u);
    EXPECT_EQ(m_Lists[0].GetThread(0)->GetThreadId(), 2);
}

const char* kCallerScript = R"(
start:
    #602 $gA, 5
.return back
    call_args "sub", "lib", $gA, cell(7), $lB, "back"
    #600 $gA, $lB
.return back2
    call "back2", "plain", "lib"
    #600 1000
    #601 1000
)";

// The three assignments run before the wait, so they are done when the first frame ends. What
// follows the wait reads %3 again and gets the 8 written to the cell, which shows that the frame
// keeps the value across frames.
const char* kLibraryScript = R"(
.function sub
    #600 %2, %3
    #602 %2, 42
    #602 %3, 8
    #602 %4, 9
    #601 1
    #600 %3
    ret
plain:
    #600 2000
    ret
)";

// $gA is entry 3 of the global store. $lB is entry 1 of the local store, because local numbers
// start at 0x8000 and 0x8001 is one above that.
const char* kVariables = ".var gA 3\n.var lB 0x8001\n";

TEST_F(MachineTest, CallsAndReturnsAcrossFilesWithArgumentFrames) {
    WriteScript("main", std::string(kVariables) + kCallerScript);
    WriteScript("lib", std::string(kVariables) + kLibraryScript);
    CTaskInfo* task = Start("main");
    // Arguments name the caller's variables and cells; a write through an argument reaches
    // the caller's variable, a write to a cell only the frame.
    EXPECT_EQ(RunFrames(task, 2),
              (Log{"|", "0:5", "0:7", "|", "0:8", "0:42", "0:9", "0:2000", "0:1000"}));
    // Both calls have returned, so no argument frame and no return position may be left behind; a
    // leftover frame would be taken for the caller's arguments by a later %n.
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    EXPECT_TRUE(root->GetParamAccess()->GetStack()->empty());
    EXPECT_EQ(m_Lists[0].GetMainRecord()->GetCallDepth(), 0u);
    EXPECT_EQ(m_Global.GetValues()[3], 42);
    EXPECT_EQ(m_Local.GetValues()[1], 9);
    EXPECT_EQ(std::u16string(root->GetScriptName()), u"main");
}

TEST_F(MachineTest, ReturnWithoutCallEndsTheRun) {
    WriteScript("main", "start:\n    ret\n");
    LogCapture log;
    CTaskInfo* task = Start("main");
    // Frame returns false once the run has ended. The cause is left in g_ExitErrorCode and in the
    // log.
    EXPECT_FALSE(Frame(task));
    EXPECT_EQ(static_cast<DWORD>(g_ExitErrorCode), 0x80070103u);
    EXPECT_TRUE(log.Contains(u"コールスタックが空です。"));
}

// Writes the slot's part the machine owns: both variable stores and the root's arguments.
void SaveSlot(const std::u16string& path, CScenarioVariable* global, CScenarioVariable* local,
              CTaskInfo* task) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The order is part of the format: globals, locals, then the argument frames. LoadSlot reads
    // the same file front to back in this order, so a change here needs the same change there.
    EXPECT_EQ(global->Save(file, nullptr), S_OK);
    EXPECT_EQ(local->Save(file, nullptr), S_OK);
    EXPECT_EQ(
        CParamAccess3::Write(file, ScenarioTaskGetRootThread(task)->GetParamAccess()->GetStack()),
        S_OK);
    CloseHandle(file);
}

// Counterpart of SaveSlot. The frames go into the stack of the task's root thread, so the task
// must have been restored before this is called.
void LoadSlot(const std::u16string& path, CScenarioVariable* global, CScenarioVariable* local,
              CTaskInfo* task) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed ASSERT leaves only this helper; the calling test goes on with what was not loaded.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(global->Load(file, nullptr, true), S_OK);
    EXPECT_EQ(local->Load(file, nullptr, true), S_OK);
    EXPECT_EQ(
        CParamAccess3::Read(file, ScenarioTaskGetRootThread(task)->GetParamAccess()->GetStack()),
        S_OK);
    CloseHandle(file);
}

// Saves a machine after its first frame, builds a second one from the save and lets both run on.
// At that moment the root waits inside "sub", thread 0/1 waits 1 frame and 0/1/4 waits 2, all
// begun in that same frame. Waits start over with their full count after a restore, so the second
// machine is exactly one frame late and then matches. A save made one frame later would not match,
// as 0/1/4 would have used up half of its wait.
TEST_F(MachineTest, SavedVariablesArgumentsAndThreadTreeContinueInAFreshMachine) {
    WriteScript("main", std::string(kVariables) + R"(
start:
    thread_start 1, "", "kid", 0
    #602 $gA, 5
.return back
    call_args "sub", "lib", $gA, cell(7), $lB, "back"
    #600 $gA, $lB
    #601 1000
kid:
    thread_start 4, "", "grandkid", 0
    #600 10
    #601 1
    #600 11
    #601 2
    #600 12
    #601 1000
grandkid:
    #600 20
    #601 2
    #600 21
    #601 1000
)");
    WriteScript("lib", std::string(kVariables) + kLibraryScript);
    CTaskInfo* first = Start("main");
    EXPECT_EQ(RunFrames(first, 1), (Log{"|", "0:5", "0:7", "0/1:10", "0/1/4:20"}));
    ASSERT_EQ(ScenarioTaskStoreScriptIds(first), S_OK);

    // The save: variables and arguments into a file, the thread records copied.
    const std::u16string path = mirabu::Utf8ToUtf16((m_Root / "slot.bin").string());
    SaveSlot(path, &m_Global, &m_Local, first);
    ASSERT_EQ(m_Lists[1].CopyFrom(m_Lists[0]), S_OK);

    // Separate stores, so that values found in them later cannot be those of the first machine.
    // They are made with the same name tables.
    CScenarioVariable global, local;
    ASSERT_EQ(global.Create(50, &m_GlobalNames), S_OK);
    ASSERT_EQ(local.Create(500, &m_LocalNames), S_OK);
    CTaskInfo* second = MakeMachine(&m_Lists[1], &global, &local);
    ASSERT_EQ(ScenarioTaskRestore(second, &m_Lists[1]), S_OK);
    LoadSlot(path, &global, &local, second);
    EXPECT_FALSE(ScenarioTaskHasChangedScript(second, nullptr));

    const Log expected = RunFrames(first, 4);
    EXPECT_EQ(expected,
              (Log{"|", "0:8", "0:42", "0:9", "0/1:11", "|", "0/1/4:21", "|", "0/1:12", "|"}));
    // Every thread stands at the start of the waiting command, which starts again.
    EXPECT_EQ(RunFrames(second, 1), (Log{"|"}));
    EXPECT_EQ(RunFrames(second, 4), expected);
    // "sub" wrote 42 and 9 before its wait, that is before the save, so these values reached the
    // new stores through the file.
    EXPECT_EQ(global.GetValues()[3], 42);
    EXPECT_EQ(local.GetValues()[1], 9);
    // The path lists ids from the root down: child 1, then its child 4. The temporary vector lives
    // until the end of the full expression, long enough for the call to use its data.
    CScenarioThread* grandchild = CTWork_Scenario::FindThreadByPath(
        ScenarioTaskGetRootThread(second), std::vector<WORD>{1, 4}.data(), 2);
    EXPECT_NE(grandchild, nullptr);
}

// Each record takes 8 bytes, and the last argument is the number of parameters to step over. From
// 0 the first command takes (1 + 1) * 8 = 16 bytes; the second takes (1 + 2) * 8 = 24 and leads to
// 40. Stepping over the third finds no further command, so the offset returns to 0 and the flag is
// set.
TEST_F(MachineTest, ScenarioNextStepsFromTheRecordedCommandAndReportsTheWrap) {
    WriteScript("main", "start:\n    #600 1\n    #600 2, 3\n    #601 1000\n");
    CTaskInfo* task = Start("main");
    CLocalSceneParam* record = m_Lists[0].GetMainRecord();
    bool end = true;
    ASSERT_EQ(ScenarioTaskNext(task, &end, 1), S_OK); // the command and its one parameter
    EXPECT_FALSE(end);
    EXPECT_EQ(record->GetCodeOffset(), 16u);
    ASSERT_EQ(ScenarioTaskNext(task, &end, 2), S_OK);
    EXPECT_EQ(record->GetCodeOffset(), 40u);
    ASSERT_EQ(ScenarioTaskNext(task, &end, 1), S_OK); // the last command: back to the first
    EXPECT_TRUE(end);
    EXPECT_EQ(record->GetCodeOffset(), 0u);
}

TEST_F(MachineTest, CommandFaultsEndTheRunWithTheFatalReport) {
    struct SCase {
        const char* name;
        std::string script;
        HRESULT hr;
        const char16_t* message;
    };
    // The numbers lie just where a check must catch them: 33368 is 0x8000 + 600, beyond the 500
    // locals, and 60 is beyond the 50 globals. In "argument beyond the frame" the frame holds 3
    // because label, file name and return label count as parameters too. The endless script is
    // reported at 0x10, where #603 stands after the 16 bytes of "#600 1".
    const SCase cases[] = {
        {"global index out of range", "start:\n    #600 $60\n", E_INVALIDARG,
         u"シナリオ変数 ix=60 は存在していません。"},
        {"local index out of range", "start:\n    #600 $33368\n", E_INVALIDARG,
         u"シナリオ変数 ix=33368 は存在していません。"},
        {"argument without a frame", "start:\n    #600 %1\n", E_INVALIDARG, u"no argument frame"},
        {"argument beyond the frame",
         ".return b\nstart:\n    call_args \"f\", \"\", \"b\"\n.function f\n    #600 %7\n",
         E_INVALIDARG, u"argument 7 : the frame holds 3"},
        {"argument naming no value",
         ".return b\nstart:\n    call_args \"f\", \"\", \"text\", \"b\"\n.function f\n"
         "    #600 %2\n",
         E_INVALIDARG, u"has no value"},
        {"parameter kind outside 2-9", "start:\n    #600 raw(12, 0, 0)\n", HR_RECORD_CHECK,
         u"kind 12"},
        {"command id beyond the table", "start:\n    #700\n", E_FAIL,
         u"スクリプトのコマンドＩＤが不正です。"},
        {"command without handler", "start:\n    #147\n", E_FAIL,
         u"指定されたコマンドは利用できません。"},
        {"script that never gives up the frame", "start:\n    #600 1\n    #603\n",
         MakeHr(0x800705B4u), u"info : main, 0x00000010"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The kind is global and would otherwise still hold the value of the case before, so a run
        // that ended without a report would pass.
        g_ExitErrorKind = 0;
        WriteScript("main", c.script);
        LogCapture log;
        CTaskInfo* task = Start("main");
        EXPECT_FALSE(Frame(task));
        EXPECT_NE(g_ExitErrorKind, 0u);
        // HRESULT is signed; both sides are cast so that they compare, and print on failure, as
        // the same unsigned type.
        EXPECT_EQ(static_cast<DWORD>(g_ExitErrorCode), static_cast<DWORD>(c.hr));
        EXPECT_TRUE(log.Contains(c.message));
    }
}

// A save keeps 64 characters of the script a thread runs: a longer name stops the jump there,
// not the load of a save made in it.
TEST_F(MachineTest, AScriptNameLongerThanASaveKeepsStopsTheJump) {
    for (const size_t length : {64u, 65u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        WriteScript(name, "start:\n    #601 1000\n");
        WriteScript("main", "start:\n    jump \"start\", \"" + name + "\"\n");
        g_ExitErrorKind = 0;
        g_ExitErrorCode = 0;
        CTaskInfo* task = Start("main");
        if (length == 64) {
            EXPECT_TRUE(Frame(task));
            EXPECT_EQ(mirabu::Utf16ToUtf8(m_Lists[0].GetScenarioName()), name);
        } else {
            testsupport::CExpectedErrors refused;
            EXPECT_FALSE(Frame(task));
            EXPECT_EQ(static_cast<DWORD>(g_ExitErrorCode),
                      static_cast<DWORD>(HR_INSUFFICIENT_BUFFER));
            // The refused jump leaves the record on the script the thread came from, so the record
            // still holds a name that fits.
            EXPECT_EQ(std::u16string(m_Lists[0].GetScenarioName()), u"main");
        }
    }
}

// The task keeps the address of the caller's pointer and clears it on release, so that pointer
// must stay in place for as long as the task lives. A moved or destroyed slot would be written to
// by ReleaseAll.
TEST_F(MachineTest, TheOutPointerIsTheTasksSlotUntilTheTaskIsReleased) {
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(CreateScenarioTask(&slot, nullptr, 0, &m_Lists[0], &m_Global, &m_Local,
                                 ScriptVariableLocalBase, CommandTable(), kTableCount, nullptr,
                                 nullptr, nullptr),
              S_OK);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetOwnerSlot(), &slot);
    g_pTaskController->ReleaseAll();
    EXPECT_EQ(slot, nullptr);
}

// A data argument points into the script's bytes, and a save does not keep them. The first machine
// still reads 0x41, logged as 65, after its wait. The second finds the record without bytes when
// argcopy(2) hands it to #604, and must stop with an error there.
TEST_F(MachineTest, RestoredDataArgumentsFailTheCommandInsteadOfReadingNothing) {
    WriteScript("main", R"(
.return back
start:
    call_args "f", "", data(41 42), "back"
    #601 1000
.function f
    #604 argcopy(2)
    #601 1
    #604 argcopy(2)
    #601 1000
)");
    CTaskInfo* first = Start("main");
    EXPECT_EQ(RunFrames(first, 1), (Log{"|", "0:65"}));
    const std::u16string path = mirabu::Utf8ToUtf16((m_Root / "slot.bin").string());
    SaveSlot(path, &m_Global, &m_Local, first);
    ASSERT_EQ(m_Lists[1].CopyFrom(m_Lists[0]), S_OK);
    EXPECT_EQ(RunFrames(first, 1), (Log{"|", "0:65"})); // the loaded script still has them

    CTaskInfo* second = MakeMachine(&m_Lists[1]);
    ASSERT_EQ(ScenarioTaskRestore(second, &m_Lists[1]), S_OK);
    // Both machines use the same variable stores here, which does no harm because the scripts
    // touch no variables.
    LoadSlot(path, &m_Global, &m_Local, second);
    LogCapture log;
    EXPECT_TRUE(Frame(second)); // the wait starts again
    EXPECT_FALSE(Frame(second));
    EXPECT_EQ(static_cast<DWORD>(g_ExitErrorCode), static_cast<DWORD>(E_INVALIDARG));
    EXPECT_TRUE(log.Contains(u"holds no bytes"));
}

// Uses one task for both attempts: the first start fails for want of the file, and the same task
// must still be startable once the file exists. That works only if the failed load leaves no entry
// in the cache under the name "late".
TEST_F(MachineTest, ScriptThatFailedToLoadIsNotKept) {
    CTaskInfo* task = MakeMachine(&m_Lists[0]);
    LogCapture log;
    EXPECT_TRUE(FAILED(ScenarioTaskStart(task, &m_Lists[0], u"late", u"start", false)));
    EXPECT_TRUE(log.Contains(u"シナリオファイル \"late\" が存在していません。"));
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    EXPECT_EQ(root->GetFileCache()->GetCount(), 0u);
    // A second try with the file still missing fails again instead of binding an empty entry.
    EXPECT_TRUE(FAILED(root->LoadFile(u"late")));

    WriteScript("late", "start:\n    #600 7\n    #601 1000\n");
    ASSERT_EQ(ScenarioTaskStart(task, &m_Lists[0], u"late", u"start", false), S_OK);
    EXPECT_EQ(RunFrames(task, 1), (Log{"|", "0:7"}));
}

// Start loads s0 and the loop s1 to s10, eleven scripts for ten places. Entry 0 is the one unused
// for longest and entry 9 the latest. Asking for "S5" finds s5 despite the case and moves it to
// the end without changing its stored name.
TEST_F(MachineTest, FileCacheKeepsTenScriptsByRecentUseIgnoringCase) {
    for (int i = 0; i <= 10; ++i) {
        WriteScript("s" + std::to_string(i),
                    "start:\n    #600 " + std::to_string(i) + "\n    #601 1000\n");
    }
    CTaskInfo* task = Start("s0");
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    for (int i = 1; i <= 10; ++i) {
        const std::u16string name = mirabu::Utf8ToUtf16("s" + std::to_string(i));
        ASSERT_EQ(root->LoadFile(name.c_str()), S_OK);
    }
    CScenarioFile* cache = root->GetFileCache();
    ASSERT_EQ(cache->GetCount(), 10u);
    EXPECT_EQ(std::u16string(cache->GetEntry(0)->name), u"s1"); // s0 was pushed out

    RemoveScript("s5"); // a cached script is not read again
    ASSERT_EQ(root->LoadFile(u"S5"), S_OK);
    EXPECT_EQ(cache->GetCount(), 10u);
    EXPECT_EQ(std::u16string(cache->GetEntry(9)->name), u"s5");
    // LoadFile also makes the script the one the thread runs, so the next frame logs the 5 of s5.
    // Element 0 of the log is the frame mark.
    EXPECT_EQ(RunFrames(task, 1).at(1), "0:5");
}

// The jumps leave the argument frame on the stack while the script that supplied its values drops
// out of the cache. The bytes must therefore not depend on the cache entry, or the pointers read
// below would dangle.
TEST_F(MachineTest, ArgumentFrameKeepsItsBytesAfterItsScriptLeavesTheCache) {
    WriteScript("main", R"(
.return back
start:
    call_args "f", "", inline(0x0201, 0x06050403), data(41 42 43), "back"
    #601 1000
.function f
    jump "s", "o1"
)");
    // Eleven other scripts, each jumping on to the next: "main" is pushed out of the cache.
    for (int i = 1; i <= 11; ++i) {
        WriteScript("o" + std::to_string(i),
                    "s:\n" + (i < 11 ? "    jump \"s\", \"o" + std::to_string(i + 1) + "\"\n"
                                     : std::string("    #601 1000\n")));
    }
    CTaskInfo* task = Start("main");
    // One frame is enough, because a jump keeps the thread running: all eleven scripts are entered
    // in a single chain.
    RunFrames(task, 1);
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    EXPECT_STREQ(mirabu::Utf16ToUtf8(root->GetScriptName()).c_str(), "o11");
    EXPECT_EQ(root->GetFileCache()->Find(u"main"), nullptr);

    const SParamStackFactor* frame = root->GetParamAccess()->GetFrontFrame();
    ASSERT_NE(frame, nullptr);
    DWORD size = 0;
    // Parameters 0 and 1 are the label and the file name, so the inline value is number 2 and the
    // data number 3. The inline value is 2 bytes of 0x0201 followed by 4 of 0x06050403, both low
    // byte first, which gives 1 to 6.
    const BYTE* inlineBytes = GetParamBytes(2, frame, &size);
    ASSERT_NE(inlineBytes, nullptr);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::vector<BYTE>(inlineBytes, inlineBytes + size),
              (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    const BYTE* dataBytes = GetParamBytes(3, frame, &size);
    ASSERT_NE(dataBytes, nullptr);
    // Only a lower bound is checked for the data size, and only the three bytes the script names
    // are compared.
    ASSERT_GE(size, 3u);
    EXPECT_EQ(std::vector<BYTE>(dataBytes, dataBytes + 3), (std::vector<BYTE>{0x41, 0x42, 0x43}));
    EXPECT_TRUE(SUCCEEDED(TakeScriptParamFault()));
}

// A stand-in main window that notes the message-box requests it is sent.
struct SNotedBox {
    UINT type;
    bool caption;
    std::u16string text;
};
// Global because a window procedure is a plain function and has no test object to write to.
std::vector<SNotedBox> g_NotedBoxes;

LRESULT NotingWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP_MESSAGE_BOX) {
        const auto* request = reinterpret_cast<const SMessageBoxRequest*>(lParam);
        // The text is copied, since the request belongs to the sender. Of the caption only its
        // presence is kept.
        g_NotedBoxes.push_back({request->type, request->caption != nullptr, request->text});
        return 1;
    }
    // The messages of window creation must get their default answer: a 0 for WM_NCCREATE would
    // make CreateWindowExW fail.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(MachineTest, InvalidCommandIsReportedOnTheMainWindow) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = NotingWindowProc;
    wc.lpszClassName = u"NotingMainWindow";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND window = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const HWND savedMain = g_hMainWnd;
    g_hMainWnd = window;
    g_NotedBoxes.clear();

    WriteScript("main", "start:\n    #600 1\n    #147\n");
    LogCapture log;
    CTaskInfo* task = Start("main");
    EXPECT_FALSE(Frame(task));
    // The global handle is put back and the window removed before the ASSERT below, which may
    // leave the test early and would let later tests report to a window that is gone.
    g_hMainWnd = savedMain;
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, nullptr);

    ASSERT_EQ(g_NotedBoxes.size(), 1u);
    EXPECT_EQ(g_NotedBoxes[0].type, 0x10u); // error icon
    EXPECT_FALSE(g_NotedBoxes[0].caption);
    // 0x10 is the position of #147, after the command record of #600 and its one parameter record.
    EXPECT_EQ(g_NotedBoxes[0].text,
              u"無効な、または利用禁止されているコマンドが使用されました。\nアプリケーションを"
              u"強制終了します。\ninfo : unknown, 0x00000010\n");
    EXPECT_TRUE(log.Contains(u"info : unknown, 0x00000010"));
}

} // namespace
} // namespace vmtest
