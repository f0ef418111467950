// Shared pieces of the task-system tests: a recording device object, a log
// capture, recording task procedures and a controller fixture.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/main.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Clock.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

namespace tasktest {

// Events of a test in the order they happened ("move:A", "draw:B", "msg:A:4:B" ...).
inline std::vector<std::string>& Events() {
    // An inline function has one such static for the whole program, so the test files and
    // procedures share this list. It outlives a test, and the fixtures must empty it.
    static std::vector<std::string> events;
    return events;
}

inline std::string NameOf(const CTaskInfo* task) {
    return task != nullptr ? mirabu::Utf16ToUtf8(task->GetName()) : std::string("null");
}

// Stands in for the graphics device. Tests set the public fields to script losses, recoveries and
// results, then read the counters and copy lists. Only the named events depend on recordCalls.
class FakeGraphics final : public ITaskGraphics {
public:
    bool HasDevice() override { return hasDevice; }
    bool ResetViewport() override {
        Record("viewport");
        return true;
    }
    void RestoreDefaultStates() override { Record("states"); }
    void ResetTransforms() override { Record("transforms"); }
    HRESULT Clear() override {
        Record("clear");
        return S_OK;
    }
    HRESULT CopyFrameToTexture(CSTexture* target) override {
        // The target is noted before the result is returned, so a copy made to fail through
        // copyResult still appears in the list.
        textureCopies.push_back(target);
        Record("copy-texture");
        return copyResult;
    }
    HRESULT ResolveMultiSample() override {
        Record("resolve");
        return S_OK;
    }
    HRESULT CopyBackBufferToSurface(CSSurface* target) override {
        surfaceCopies.push_back(target);
        Record("copy-surface");
        return S_OK;
    }
    HRESULT CheckDeviceLost() override {
        ++checks;
        // Each check sets the state anew. With lostChecksLeft at 2, two calls report the loss and
        // the third answers S_OK and ends it, even if a test had set lost by hand.
        lost = lostChecksLeft > 0;
        if (lostChecksLeft > 0) {
            --lostChecksLeft;
        }
        return lost ? kDeviceLost : S_OK;
    }
    HRESULT RecoverLostDevice(bool) override {
        ++recoveries;
        // A failing recovery is counted but leaves the countdown alone, so it brings the device no
        // nearer to its return.
        if (FAILED(recoverResult)) {
            return recoverResult;
        }
        // With a value of 2 the first call leaves 1 and the device stays lost; the second reaches
        // 0, ends the loss and marks the reset as done. S_OK alone therefore does not mean the
        // device is back. The test for a positive value keeps 0 from counting below zero.
        if (recoveriesToComeBack > 0 && --recoveriesToComeBack == 0) {
            lost = false;
            resetDone = true;
        }
        return S_OK;
    }
    bool IsDeviceLost() override { return lost; }
    void ClearResetDone() override { resetDone = false; }
    bool IsReleasePending() override { return releasePending; }
    HRESULT ProcessPendingReleases() override {
        releasePending = false;
        Record("pending-releases");
        return S_OK;
    }

    static constexpr HRESULT kDeviceLost = MakeHr(0x88760868u); // D3DERR_DEVICELOST

    bool hasDevice = true;
    bool lost = false;
    bool resetDone = false;
    bool releasePending = false;
    int lostChecksLeft = 0;       // CheckDeviceLost answers "lost" this many times
    int recoveriesToComeBack = 0; // the device returns at this recovery (0: never)
    HRESULT recoverResult = S_OK;
    HRESULT copyResult = S_OK;
    int checks = 0;
    int recoveries = 0;
    // Off by default, so that tests about moves, draws and messages need not list the device calls
    // of each frame.
    bool recordCalls = false;
    std::vector<CSTexture*> textureCopies;
    std::vector<CSSurface*> surfaceCopies;

private:
    void Record(const char* what) {
        if (recordCalls) {
            Events().push_back(what);
        }
    }
};

// Collects every log line while it lives (what it collects is the test's to check); the hook
// before it comes back afterwards.
class LogCapture {
public:
    // The previous hook is read before the new one is set. Captures must end in the reverse order
    // of their start, and they share one list, so starting a second one empties what the first had
    // collected.
    LogCapture() : m_previous(GetLogHook()) {
        testsupport::CExpectedErrors::MarkUsed();
        Lines().clear();
        SetLogHook(&Hook);
    }
    ~LogCapture() { SetLogHook(m_previous); }
    // A copy would put the previous hook back a second time, possibly while another capture is
    // running.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    bool Contains(const std::u16string& text) const {
        for (const auto& line : Lines()) {
            if (line.find(text) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }
    // Static because the hook is a plain function and has no LogCapture object to reach.
    static std::vector<std::u16string>& Lines() {
        static std::vector<std::u16string> lines;
        return lines;
    }

private:
    static std::int32_t Hook(DWORD, const WCHAR* text, DWORD) {
        Lines().emplace_back(text);
        return 0;
    }

    LogHookProc m_previous;
};

// A work that carries the test's behaviour for its task.
class TestWork : public ITaskWork {
public:
    // An empty function means that the task just continues.
    std::function<CTaskResult(CTaskInfo*)> move;
    std::function<CTaskResult(CTaskInfo*)> draw;
    int moves = 0;
    int draws = 0;
};

class OtherWork : public ITaskWork {};
class DerivedWork : public TestWork {};

inline CTaskResult TestMoveProc(CTaskInfo* task) {
    TestWork* work = nullptr;
    // Without a TestWork the procedure returns Error before anything is counted or recorded, so a
    // missing event can also mean a missing work.
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Error;
    }
    // The count is raised and the event written before the behaviour runs. The behaviour therefore
    // sees 1 in its first move, and events it causes come after its own "move:" line.
    ++work->moves;
    Events().push_back("move:" + NameOf(task));
    return work->move ? work->move(task) : CTaskResult::Continue;
}

// The root has no work: it only records its turn.
inline CTaskResult RecordingRootProc(CTaskInfo* task) {
    Events().push_back("move:" + NameOf(task));
    return CTaskResult::Continue;
}

inline CTaskResult TestDrawProc(CTaskInfo* task) {
    TestWork* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Error;
    }
    // Same order as for a move, but with its own counter, as a task may move without being drawn.
    ++work->draws;
    Events().push_back("draw:" + NameOf(task));
    return work->draw ? work->draw(task) : CTaskResult::Continue;
}

// Message results per task name (0 when absent).
inline std::map<std::string, INT32>& MessageAnswers() {
    // The keys are task names, and also "lost:" with a task name for RecordingDeviceLost.
    static std::map<std::string, INT32> answers;
    return answers;
}

// Records "msg:TASK:NUMBER:PARAM", PARAM the task's name for the messages
// that carry a task, else the number.
inline INT32 RecordingMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    std::string p;
    // Only for these three messages is the parameter read as a task pointer; for the others that
    // cast would turn a plain number into an address. A move change of T told to its parent P
    // gives "msg:P:4:T".
    if (message == TASKMSG_CHILD_WORK_RELEASE || message == TASKMSG_CHILD_MOVE_STATE ||
        message == TASKMSG_CHILD_DRAW_STATE) {
        p = NameOf(reinterpret_cast<CTaskInfo*>(param));
    } else {
        p = std::to_string(param);
    }
    Events().push_back("msg:" + NameOf(task) + ":" + std::to_string(message) + ":" + p);
    // The answer depends on the task's name alone, so an entry applies to every message that task
    // receives. Using find keeps the lookup from adding entries.
    const auto it = MessageAnswers().find(NameOf(task));
    return it != MessageAnswers().end() ? it->second : 0;
}

inline bool RecordingDeviceLost(CTaskInfo* task) {
    Events().push_back("lost:" + NameOf(task));
    // The mere presence of the key makes the task report failure; the value stored under it does
    // not matter, not even 0.
    return MessageAnswers().count("lost:" + NameOf(task)) == 0;
}

inline bool RecordingDeviceReset(CTaskInfo* task) {
    Events().push_back("reset:" + NameOf(task));
    return true;
}

// The events that start with prefix, in order.
inline std::vector<std::string> EventsWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : Events()) {
        // Searching backwards from position 0 can match only at the start, so text further inside
        // an event is not found.
        if (e.rfind(prefix, 0) == 0) {
            out.push_back(e);
        }
    }
    return out;
}

inline void ClearExitError() {
    // These are globals that would carry an error from one test into the next.
    g_ExitErrorKind = 0;
    g_ExitErrorType = 0;
    g_ExitErrorCode = 0;
}

// A controller with a fake device on the test's thread, a virtual clock and
// the frame clock's skip requests counted.
class TaskSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_MainThreadId = GetCurrentThreadId();
        ClearExitError();
        Events().clear();
        MessageAnswers().clear();
        SkipRequests() = 0;
        // A failed Init ends the set-up here and the test body does not run. The root task is used
        // only after this point.
        ASSERT_TRUE(controller.Init(&router, &graphics));
        // Replaces the root's own procedure, so that the root's turn shows up among the events of
        // a frame.
        Root()->SetMoveProc(RecordingRootProc, nullptr);
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.skipFrameTime = [] { ++SkipRequests(); };
        controller.SetFrameEnv(env);
        g_pTaskController = &controller;
    }
    void TearDown() override {
        // Release the tasks while the global pointer is still set, in case their release reaches
        // for the controller. The exit error is cleared last, so errors raised by the release are
        // dropped too.
        controller.ReleaseAll();
        g_pTaskController = nullptr;
        ClearExitError();
    }

    static int& SkipRequests() {
        // One count for all tests, set back to 0 in SetUp. Being static, it can be raised from a
        // lambda that captures nothing.
        static int count = 0;
        return count;
    }

    // A task with a TestWork, the recording procedures and the given priorities.
    CTaskInfo* MakeTask(const char* name, DWORD mvPrio = 0, DWORD drPrio = 0,
                        CTaskInfo** slot = nullptr) {
        const std::u16string wide = mirabu::Utf8ToUtf16(name);
        CTaskInfo* task = CreateTask(SRCLOC, slot, wide.c_str());
        CTaskWorkAlloc<TestWork> factory;
        EXPECT_NE(AttachTaskWork(task, DeleteTaskWorkProc, &factory, &typeid(TestWork)), nullptr);
        task->MvPrio() = mvPrio;
        task->DrPrio() = drPrio;
        task->SetMoveProc(TestMoveProc, nullptr);
        task->SetDrawProc(TestDrawProc, nullptr);
        // Set last, so messages are recorded from here on. The task is neither added nor shown
        // yet; that is left to the caller or to AddShown.
        task->SetMessageProc(RecordingMessageProc);
        return task;
    }
    static TestWork* WorkOf(CTaskInfo* task) {
        TestWork* work = nullptr;
        EXPECT_EQ(GetTaskWork(task, &work), S_OK);
        return work;
    }
    // Added and shown; the recorded messages of that are dropped.
    CTaskInfo* AddShown(const char* name, CTaskInfo* parent = nullptr, DWORD mvPrio = 0,
                        DWORD drPrio = 0, CTaskInfo** slot = nullptr) {
        CTaskInfo* task = MakeTask(name, mvPrio, drPrio, slot);
        EXPECT_TRUE(AddTask(parent, task, 0));
        ShowTask(task);
        // This empties the whole list, not just what this call added. Build the tree first and
        // only then do what the test wants to observe.
        Events().clear();
        return task;
    }
    CTaskInfo* Root() { return controller.GetRootTask(); }

    // The order of these members matters: the clock must exist before scopedClock refers to it,
    // and the controller comes last so that it is destroyed before the router and the graphics
    // whose addresses it was given.
    mirabu::VirtualClock clock;
    mirabu::ScopedClock scopedClock{clock};
    GsUIF::CControl router;
    FakeGraphics graphics;
    CTaskController controller;
};

} // namespace tasktest
