// The system functions window over fake screens: the results each kind sends its parent, the
// request flags from the caller's flags, the capture, the black cover, the back-to-title query
// and fade, the input level, and the refused screens and missing quick save that end quietly.
#include <optional>

#include "common/effectcontrol/transition/Fade.h"
#include "common/tasks/SystemCommonFunctions.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace dialogtest;
using transtest::WorkOf;

// A failure code the window must survive: rows using it expect a plain Done, whereas E_FAIL from
// the same fake ends the program in AFailingScreenEndsTheGame.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040200);

// What the fake screens do and what they saw.
struct SFakes {
    // Shared by the save/load, backlog and config fakes, so one value decides whether whichever
    // screen the kind opens succeeds.
    HRESULT openResult = S_OK;
    DWORD answerKind = 0; // the save/load screen's answer: kind and slot
    DWORD answerSlot = 0;
    HRESULT queryResult = S_OK; // the quick-load query: 1 = not shown
    // Handed over unless queryResult is 1. The table expects 1 to load the latest quick save and 2
    // to end with Done.
    DWORD queryAnswer = 1;
    // 0 means there is no quick save: even a yes from the query then ends with Done and plays no
    // load sound.
    DWORD latestQuickSlot = 113;
    std::vector<std::string> events;
    SaveDataWindowRequest request; // as the screen received it
    // Set by the quick-load, backlog and config fakes. It stays null for the save/load screen,
    // whose pointer arrives in request.mouseFlag instead.
    BYTE* callerByte = nullptr;
};

// The service lambdas capture nothing, so they reach their settings and their log through this
// static. It outlives a test, which is why SetUp and the table loops assign a fresh SFakes.
SFakes& Fakes() {
    static SFakes fakes;
    return fakes;
}

// Starts from the default services and replaces the ones below, so a service not assigned here
// keeps its default. The replacements log their calls in order, which lets a test compare the
// whole sequence with one vector.
SSystemFunctionServices FakeServices() {
    SSystemFunctionServices s = DefaultSystemFunctionServices();
    s.openSaveDataWindow = [](SaveDataWindowRequest* r) -> HRESULT {
        Fakes().events.push_back("open save screen");
        // Copied before the answer is written: mode carries the requested kind on the way in and
        // the answer on the way out, and the test checks the incoming value.
        Fakes().request = *r;
        // A failing screen leaves the request as it came, so the window has to decide by the
        // return value and not by mode or slot.
        if (SUCCEEDED(Fakes().openResult)) {
            r->mode = Fakes().answerKind;
            r->slot = Fakes().answerSlot;
        }
        return Fakes().openResult;
    };
    s.queryQuickLoad = [](DWORD* answer, BYTE* callerByte) -> HRESULT {
        Fakes().events.push_back("query quick load");
        Fakes().callerByte = callerByte;
        // With result 1 the question was not shown and the answer is left untouched. The window
        // must treat that as consent: the "quick load unasked" row still expects slot 114 to load.
        if (Fakes().queryResult != 1) {
            *answer = Fakes().queryAnswer;
        }
        return Fakes().queryResult;
    };
    s.showQuickSaveDone = [](BYTE*) -> HRESULT {
        Fakes().events.push_back("saved notice");
        return S_OK;
    };
    s.openBackLog = [](CTaskInfo* parent, BYTE* callerByte) -> HRESULT {
        // The two names make the argument part of the log: the backlog row passes only if the
        // window hands over a null parent.
        Fakes().events.push_back(parent == nullptr ? "backlog" : "backlog with parent");
        Fakes().callerByte = callerByte;
        return Fakes().openResult;
    };
    s.startConfigMode = [](BYTE* callerByte) -> HRESULT {
        Fakes().events.push_back("config");
        Fakes().callerByte = callerByte;
        return Fakes().openResult;
    };
    s.captureScreenForThumbnail = []() -> HRESULT {
        Fakes().events.push_back("capture");
        return S_OK;
    };
    s.makeThumbnail = [](CSSurface* target) -> HRESULT {
        // As with the backlog, the logged name tells whether a target was given; the quick save
        // row expects none.
        Fakes().events.push_back(target == nullptr ? "thumbnail" : "thumbnail into target");
        return S_OK;
    };
    s.quickSaveWithMessage = [](CSSurface*) -> HRESULT {
        Fakes().events.push_back("quick save");
        return S_OK;
    };
    s.getLatestQuickSaveSlot = []() -> DWORD { return Fakes().latestQuickSlot; };
    s.playLoadSound = [] { Fakes().events.push_back("load sound"); };
    return s;
}

// The parent: records the child results.
struct SResult {
    DWORD code;
    DWORD value;
    // Lets EXPECT_EQ compare whole result vectors, so a missing, extra or reordered message fails
    // the test.
    bool operator==(const SResult&) const = default;
};
std::vector<SResult>& Results() {
    static std::vector<SResult> results;
    return results;
}
INT32 ParentMessageProc(CTaskInfo*, DWORD message, TaskMsgParam param) {
    if (message == TASKMSG_CHILD_RESULT) {
        // The message parameter carries a pointer to the result. Its fields are copied, so nothing
        // recorded here depends on how long the sender keeps that object.
        const auto* r = reinterpret_cast<const TaskChildResult*>(param);
        Results().push_back({r->code, r->value});
    }
    return 0;
}

constexpr DWORD kOpened = SystemFunctionScreenOpened;
constexpr DWORD kClosed = SystemFunctionScreenClosed;
constexpr DWORD kDone = SystemFunctionDone;
constexpr DWORD kLoad = SystemFunctionLoadSlot;
constexpr DWORD kTitle = SystemFunctionBackToTitleResult;

// Opened and Closed are interim notices around a screen; these three codes finish a request.
// RunToResult stops on them, so a new finishing code has to be added here too.
bool IsFinal(DWORD code) {
    return code == kDone || code == kLoad || code == kTitle;
}

// Fixture that swaps in the fake services and adds an idle parent task whose message proc collects
// the results. Tests start the window through Start, advance frames, and compare Results, the fake
// log and the router's input level with the state before the start.
class SystemCommonFunctionsTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        Fakes() = SFakes{};
        Results().clear();
        saved = SetSystemFunctionServices(FakeServices());
        CTaskInfo* p = CreateTask(SRCLOC, &parent, u"Parent");
        ASSERT_NE(p, nullptr);
        p->SetMoveProc(IdleTaskProc, nullptr);
        p->SetWorkReleaseProc(DetachTaskWorkProc);
        p->SetMessageProc(ParentMessageProc);
        ASSERT_TRUE(AddTask(nullptr, p, 0));
        // Taken before any window starts. A running window is expected at baseLevel + 1, and back
        // at baseLevel once it has sent its final result or was killed.
        baseLevel = router.GetInputLevel(false);
    }
    void TearDown() override {
        SetSystemFunctionServices(saved);
        DialogTest::TearDown();
    }

    // Starts the window in the fixture's slot and returns its work, or null if no task was made.
    // EXPECT is used because gtest's ASSERT macros need a void function; callers therefore assert
    // on the returned pointer.
    CTWork_SystemCommonFunctions* Start(DWORD kind, DWORD flags, BYTE callerByte = 7) {
        // Kept in a member, so the address passed below stays valid after Start returns.
        caller = callerByte;
        EXPECT_EQ(StartSystemCommonFunction(&slot, parent, kind, flags, 5, 60, &caller, &router),
                  S_OK);
        return slot != nullptr ? WorkOf<CTWork_SystemCommonFunctions>(slot) : nullptr;
    }
    // Frames until a final result; the results.
    std::vector<SResult> RunToResult(int frames = 30, DWORD ms = 16) {
        // Gives up after the given number of frames, by default 30 of 16 ms or 480 ms, and returns
        // what has arrived, so a window that never finishes shows up as a vector mismatch. If the
        // last recorded result is already final, no frame is run.
        for (int i = 0; i < frames && (Results().empty() || !IsFinal(Results().back().code)); ++i) {
            Step({}, ms);
        }
        return Results();
    }

    SSystemFunctionServices saved{};
    CTaskInfo* parent = nullptr;
    CTaskInfo* slot = nullptr;
    BYTE caller = 0;
    DWORD baseLevel = 0;
};

// Runs each kind through its outcomes and checks messages, service calls, request flags and cover
// together. For example, kind 1 with flags 0 and answer {1, 7} gives Opened, Closed, LoadSlot 7
// and a cover; with flags 3 and slot 0xFFFFFFFF it gives Opened, Closed, Done and no cover. A
// refused screen yields Done alone, without Opened or Closed.
TEST_F(SystemCommonFunctionsTest, ResultsOfEachKind) {
    struct SCase {
        const char* name;
        DWORD kind;
        DWORD flags;
        HRESULT openResult;
        DWORD answerKind, answerSlot; // the save screen's answer
        HRESULT queryResult;
        DWORD queryAnswer;
        DWORD latestQuickSlot;
        std::vector<SResult> results;
        std::vector<std::string> events;
        DWORD requestFlags; // as the save screen saw them (0: not opened)
        // Whether m_pFade is still set after the final result. With flags 0 a chosen load and a
        // return to title from the save screen leave a cover; flag 1 on the load or flag 2 on the
        // save screen suppresses it.
        bool blackCover;
    } cases[] = {
        {"save closed",
         0,
         0,
         S_OK,
         0,
         0,
         S_OK,
         0,
         0,
         {{kOpened, 0}, {kClosed, 0}, {kDone, 0}},
         {"open save screen"},
         0x20000000,
         false},
        {"load chosen",
         1,
         0,
         S_OK,
         1,
         7,
         S_OK,
         0,
         0,
         {{kOpened, 0}, {kClosed, 0}, {kLoad, 7}},
         {"open save screen"},
         0x20000000,
         true},
        {"load chosen, flag 1",
         1,
         0x1,
         S_OK,
         1,
         7,
         S_OK,
         0,
         0,
         {{kOpened, 0}, {kClosed, 0}, {kLoad, 7}},
         {"open save screen"},
         1,
         false},
        {"load with flags 1 and 2",
         1,
         0x3,
         S_OK,
         1,
         0xFFFFFFFF,
         S_OK,
         0,
         0,
         {{kOpened, 0}, {kClosed, 0}, {kDone, 0}},
         {"open save screen"},
         1,
         false},
        {"save screen to title",
         0,
         0,
         S_OK,
         5,
         3,
         S_OK,
         0,
         0,
         {{kOpened, 0}, {kClosed, 0}, {kTitle, 0}},
         {"open save screen"},
         0x20000000,
         true},
        {"save screen to title, flag 2",
         0,
         0x2,
         S_OK,
         5,
         3,
         S_OK,
         0,
         0,
         {{kOpened, 0}, {kClosed, 0}, {kTitle, 0}},
         {"open save screen"},
         2,
         false},
        {"save screen refused",
         0,
         0,
         kRefused,
         0,
         0,
         S_OK,
         0,
         0,
         {{kDone, 0}},
         {"open save screen"},
         0x20000000,
         false},
        {"quick save",
         2,
         0,
         S_OK,
         0,
         0,
         S_OK,
         0,
         0,
         {{kDone, 0}},
         {"capture", "thumbnail", "quick save", "saved notice"},
         0,
         false},
        {"quick load yes",
         3,
         0,
         S_OK,
         0,
         0,
         S_OK,
         1,
         113,
         {{kLoad, 113}},
         {"query quick load", "load sound"},
         0,
         false},
        {"quick load unasked",
         3,
         0,
         S_OK,
         0,
         0,
         1,
         0,
         114,
         {{kLoad, 114}},
         {"query quick load", "load sound"},
         0,
         false},
        {"quick load no",
         3,
         0,
         S_OK,
         0,
         0,
         S_OK,
         2,
         113,
         {{kDone, 0}},
         {"query quick load"},
         0,
         false},
        {"quick load without quick save",
         3,
         0,
         S_OK,
         0,
         0,
         S_OK,
         1,
         0,
         {{kDone, 0}},
         {"query quick load"},
         0,
         false},
        {"backlog",
         4,
         0,
         S_OK,
         0,
         0,
         S_OK,
         0,
         0,
         {{kOpened, 0}, {kClosed, 0}, {kDone, 0}},
         {"backlog"},
         0,
         false},
        {"config",
         5,
         0,
         S_OK,
         0,
         0,
         S_OK,
         0,
         0,
         {{kOpened, 0}, {kClosed, 0}, {kDone, 0}},
         {"config"},
         0,
         false},
        {"config refused", 5, 0, kRefused, 0, 0, S_OK, 0, 0, {{kDone, 0}}, {"config"}, 0, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share the parent, the slot and the static fakes, so log and results are reset
        // before each start; otherwise RunToResult would stop at the previous row's final result.
        Fakes() = SFakes{};
        Fakes().openResult = c.openResult;
        Fakes().answerKind = c.answerKind;
        Fakes().answerSlot = c.answerSlot;
        Fakes().queryResult = c.queryResult;
        Fakes().queryAnswer = c.queryAnswer;
        Fakes().latestQuickSlot = c.latestQuickSlot;
        Results().clear();
        CTWork_SystemCommonFunctions* work = Start(c.kind, c.flags);
        ASSERT_NE(work, nullptr);
        // The level is raised by the start call itself, before the first frame runs.
        EXPECT_EQ(router.GetInputLevel(false), baseLevel + 1);
        {
            // Holds the guard in an optional so that errors are expected just in the refused rows,
            // and just while the frames of this block run.
            std::optional<testsupport::CExpectedErrors> refused;
            if (c.openResult == kRefused) {
                refused.emplace();
            }
            EXPECT_EQ(RunToResult(), c.results);
        }
        EXPECT_EQ(Fakes().events, c.events);
        // The save/load screen was not opened in rows with 0, so there is no recorded request to
        // look at.
        if (c.requestFlags != 0) {
            EXPECT_EQ(Fakes().request.flags, c.requestFlags);
            EXPECT_EQ(Fakes().request.mode, c.kind);
            // The screen must get the address of the task's own copy of the byte, not of the
            // caller's variable passed to Start.
            EXPECT_EQ(Fakes().request.mouseFlag, &work->m_CallerByte);
        }
        if (Fakes().callerByte != nullptr) {
            EXPECT_EQ(Fakes().callerByte, &work->m_CallerByte);
        }
        // The work can still be read here because the task idles after its final result until
        // KillTask below. 7 is Start's default byte, which the task copied and no fake changed.
        EXPECT_EQ(work->m_CallerByte, 7);
        EXPECT_EQ(work->m_pFade != nullptr, c.blackCover);
        EXPECT_EQ(work->m_Phase, 0u);
        EXPECT_EQ(router.GetInputLevel(false), baseLevel); // popped with the result
        EXPECT_EQ(g_ExitErrorCode, 0u);
        // The parent ends the idle task when it handled the result.
        KillTask(slot);
        Step({});
    }
}

// Flag 4 asks for a capture with kinds 0 and 1. Flag 1 overrides it, so 0x5 captures nothing, and
// the backlog, kind 4, ignores it.
TEST_F(SystemCommonFunctionsTest, CaptureBeforeTheScreenOnlyWithoutFlagOne) {
    struct SCase {
        DWORD kind;
        DWORD flags;
        bool captured;
    } cases[] = {{0, 0x4, true}, {1, 0x4, true}, {0, 0x5, false}, {0, 0, false}, {4, 0x4, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.flags);
        Fakes() = SFakes{};
        ASSERT_NE(Start(c.kind, c.flags), nullptr);
        // Right after the start, before any frame opened a screen.
        EXPECT_EQ(Fakes().events,
                  c.captured ? std::vector<std::string>{"capture"} : std::vector<std::string>{});
        RunToResult();
        KillTask(slot);
        Step({});
    }
}

// Unlike kRefused, E_FAIL from a screen must stop the controller and become the exit code.
TEST_F(SystemCommonFunctionsTest, AFailingScreenEndsTheGame) {
    Fakes().openResult = E_FAIL;
    ASSERT_NE(Start(SystemFunctionSave, 0), nullptr);
    bool ran = true;
    testsupport::CExpectedErrors failed;
    // Runs the controller directly because its return value is what is tested. Several frames are
    // allowed, as a new task does not move in its first one.
    for (int i = 0; i < 5 && ran; ++i) {
        clock.Advance(16);
        UpdateFrameClock(&g_FrameClock);
        ran = controller.Run();
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(E_FAIL));
}

// Starting on an occupied slot ends the old task even when the new kind is rejected, so a failed
// start leaves the slot empty and the input level restored.
TEST_F(SystemCommonFunctionsTest, KindSevenIsRefusedAndTheOldTaskEnded) {
    ASSERT_NE(Start(SystemFunctionBackLog, 0), nullptr);
    CTaskInfo* old = slot;
    ASSERT_NE(old, nullptr);
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(StartSystemCommonFunction(&slot, parent, 7, 0, 5, 60, nullptr, &router),
              E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(IsTaskActive(old));
    EXPECT_EQ(router.GetInputLevel(false), baseLevel); // the old one's level went with it
    // A valid kind is refused as well when there is no router.
    EXPECT_EQ(StartSystemCommonFunction(&slot, parent, 0, 0, 5, 60, nullptr, nullptr),
              E_INVALIDARG);
    Step({});
    // Neither the replaced task nor the refused starts may report to the parent, even after
    // another frame.
    EXPECT_TRUE(Results().empty());
}

TEST_F(SystemCommonFunctionsTest, BackToTitleAnsweredNoEndsWithoutAFade) {
    CTWork_SystemCommonFunctions* work = Start(SystemFunctionBackToTitle, 0);
    ASSERT_NE(work, nullptr);
    // The query's dialog appears some frames after the start, so the loop waits for it, at most 40
    // frames, before a key is sent.
    for (int i = 0; i < 40 && DialogOf(work->m_pQuery) == nullptr; ++i) {
        Step({});
    }
    ASSERT_NE(DialogOf(work->m_pQuery), nullptr);
    Idle(20);
    Step(Key(kCancel));
    // A cancelled query gives Done as the sole message, and the checks below make sure that no
    // fade was started and the level was popped.
    EXPECT_EQ(RunToResult(60), (std::vector<SResult>{{kDone, 0}}));
    EXPECT_EQ(work->m_pFade, nullptr);
    EXPECT_EQ(router.GetInputLevel(false), baseLevel);
}

// Yes (here: the question switched off) fades to black in 200 ms before BackToTitle; held
// skip ends the fade and sends it in that frame.
TEST_F(SystemCommonFunctionsTest, BackToTitleFadesFirstUnlessSkipped) {
    g_SystemInf.SetConfirmationEnabled(CONFIRM_TITLE, false);
    struct SCase {
        const char* name;
        bool skip;
    } cases[] = {{"fade", false}, {"skip", true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Results().clear();
        CTWork_SystemCommonFunctions* work = Start(SystemFunctionBackToTitle, 0);
        ASSERT_NE(work, nullptr);
        Step({}, 20); // a new task moves from its second frame on
        Step({}, 20); // the query (not shown) answers yes
        EXPECT_EQ(work->m_pQuery, nullptr);
        Step({}, 20); // the fade starts
        ASSERT_NE(work->m_pFade, nullptr);
        // The fade's draw priority is close to the top of the DWORD range; the test pins the exact
        // value.
        EXPECT_EQ(work->m_pFade->DrPrio(), 0xFFFFFFF0u);
        if (c.skip) {
            // A single frame with fast forward must both drop the fade and deliver the result, so
            // no loop follows.
            Step({kFastForward, 0, 0, -1, -1}, 20);
            EXPECT_EQ(Results(), (std::vector<SResult>{{kTitle, 0}}));
            EXPECT_EQ(work->m_pFade, nullptr);
        } else {
            DWORD waited = 0;
            // Counts from the frame after the one that started the fade. The 1000 ms cap keeps a
            // fade that never ends from hanging the test.
            while (Results().empty() && waited < 1000) {
                Step({}, 20);
                waited += 20;
            }
            EXPECT_EQ(Results(), (std::vector<SResult>{{kTitle, 0}}));
            // 200 ms is ten frames of 20 ms. The upper bound allows two more frames for noticing
            // the end and sending the result.
            EXPECT_GE(waited, 200u);
            EXPECT_LE(waited, 240u);
        }
        EXPECT_EQ(router.GetInputLevel(false), baseLevel);
        KillTask(slot);
        Step({});
    }
}

// Killing the window while its query is pending must give back the input level within KillTask,
// before another frame runs, and send the parent nothing.
TEST_F(SystemCommonFunctionsTest, EndingTheTaskEarlyPopsItsLevelAndQuery) {
    CTWork_SystemCommonFunctions* work = Start(SystemFunctionBackToTitle, 0);
    ASSERT_NE(work, nullptr);
    Idle(2);
    CTaskInfo* query = work->m_pQuery;
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(router.GetInputLevel(false), baseLevel + 1);
    KillTask(slot);
    EXPECT_EQ(router.GetInputLevel(false), baseLevel);
    Step({});
    EXPECT_TRUE(Results().empty());
}

} // namespace
