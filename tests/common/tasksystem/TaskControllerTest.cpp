/*
 * Runs a task controller one frame at a time over tasks that log what happens to them, then
 * compares the log, the exit-error state and the counters of the fakes with exact expectations. A
 * typical test builds a tree with AddShown or MakeTask, calls Settle so that the tasks are no
 * longer new, replaces the move or draw hook in a task's work and runs the frame under test. The
 * event log and the exit error outlive a frame, so they are cleared where a later check depends on
 * them. Several changes requested during a frame take effect only at its end, which is why many
 * tests compare two consecutive frames.
 */
#include <optional>

#include "TaskTestSupport.h"

using namespace tasktest;

namespace {

class TaskControllerTest : public TaskSystemTest {
protected:
    // Tasks added before are new in the first frame: run it to settle them.
    bool Frame() { return controller.Run(); }
    // Empties only the event log. The counters in a task's work keep what this frame added: a
    // shown task has been drawn once but not moved, so a test that counts draws has to reset them
    // or include that one.
    void Settle() {
        ASSERT_TRUE(Frame());
        Events().clear();
    }
};

// Gives distinct addresses that serve only as identities; there is no texture behind them, so they
// must not be dereferenced. The same index gives the same pointer on every call, which the
// duplicate and removal checks rely on, and i must stay within 0 to 3.
CSTexture* FakeTexture(int i) {
    static char storage[4];
    return reinterpret_cast<CSTexture*>(&storage[i]);
}

// Has its own storage, so a fake surface never shares an address with a fake texture. The index
// range is again 0 to 3.
CSSurface* FakeSurface(int i) {
    static char storage[4];
    return reinterpret_cast<CSSurface*>(&storage[i]);
}

} // namespace

// The third and fourth AddShown arguments are the move and draw priority, and the lower value goes
// first. A and C share move priority 5 and keep the order in which they were added, while their
// draw priorities 1 and 3 place D with its 2 between them.
TEST_F(TaskControllerTest, TopLevelTasksMoveByPriorityAndDrawByDrawPriority) {
    AddShown("A", nullptr, 5, 1);
    AddShown("B", nullptr, 3, 4);
    AddShown("C", nullptr, 5, 3);
    AddShown("D", nullptr, 1, 2);
    ASSERT_TRUE(Frame());
    // New tasks are drawn at once but move only from the next frame.
    EXPECT_EQ(Events(), (std::vector<std::string>{"move:DefaultRootTask", "draw:A", "draw:D",
                                                  "draw:C", "draw:B"}));
    Events().clear();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(EventsWith("move:"), (std::vector<std::string>{"move:DefaultRootTask", "move:D",
                                                             "move:B", "move:A", "move:C"}));
}

// Both cases end after exactly 3000 moves and differ only in the last answer. With 2999 repeats,
// move 3000 returns Continue and the frame succeeds; with -1 it is still Repeat, so the controller
// logs the task, records a generic exit error and Run returns false.
TEST_F(TaskControllerTest, RepeatRunsWithinTheFrameUpTo3000Times) {
    struct Case {
        int repeats; // Repeat answers before Continue; -1: always
        bool runOk;
        DWORD kind;
    } cases[] = {{2999, true, 0}, {-1, false, EXIT_ERROR_GENERIC}};
    for (const Case& c : cases) {
        ClearExitError();
        LogCapture log;
        CTaskInfo* t = AddShown("Busy");
        const int repeats = c.repeats;
        // The count in the work already includes the current call: call 2999 still satisfies moves
        // <= 2999 and repeats, call 3000 does not.
        WorkOf(t)->move = [repeats](CTaskInfo* task) {
            return repeats < 0 || WorkOf(task)->moves <= repeats ? CTaskResult::Repeat
                                                                 : CTaskResult::Continue;
        };
        Settle();
        EXPECT_EQ(Frame(), c.runOk) << c.repeats;
        EXPECT_EQ(WorkOf(t)->moves, 3000) << c.repeats;
        EXPECT_EQ(g_ExitErrorKind, c.kind) << c.repeats;
        EXPECT_EQ(log.Contains(u"過剰な繰り返し実行が発生しました。\nCount=1\nName=\"Busy\"\n"
                               u"Continue=3000"),
                  c.repeats < 0);
        // The next case adds another task named Busy, so this one is stopped and a frame is run to
        // release it first. Otherwise the endless task would still be in the tree.
        StopTask(t);
        ASSERT_TRUE(Frame());
    }
}

// A Repeat answer is honoured only while the task may still move. The pause flag set inside the
// move ends the loop after one call and also keeps the task out of that frame's draw pass, so the
// single draw counted below comes from Settle.
TEST_F(TaskControllerTest, RepeatAfterPausingItselfRunsOnce) {
    CTaskInfo* t = AddShown("Pauser");
    WorkOf(t)->move = [](CTaskInfo* task) {
        task->SetFlags(task->GetFlags() | TASKFLAG_PAUSE);
        return CTaskResult::Repeat;
    };
    Settle();
    EXPECT_TRUE(Frame());
    EXPECT_EQ(WorkOf(t)->moves, 1);
    EXPECT_EQ(WorkOf(t)->draws, 1); // drawn only while not paused
    EXPECT_TRUE(Frame());
    EXPECT_EQ(WorkOf(t)->moves, 1);
}

// Quit is a valid answer from a move and ends the run without an exit error. The same value from a
// draw is a fatal result error, as are Repeat from a draw, Error from a move and a value outside
// the handled ones.
TEST_F(TaskControllerTest, InvalidResultsEndTheApplication) {
    struct Case {
        const char* what;
        bool inDraw;
        CTaskResult result;
        DWORD kind; // 0: ends without a fatal error
    } cases[] = {
        {"move 7", false, static_cast<CTaskResult>(7), EXIT_ERROR_TASK_RESULT},
        {"move Error", false, CTaskResult::Error, EXIT_ERROR_TASK_RESULT},
        {"move Quit", false, CTaskResult::Quit, 0},
        {"draw Repeat", true, CTaskResult::Repeat, EXIT_ERROR_TASK_RESULT},
        {"draw Quit", true, CTaskResult::Quit, EXIT_ERROR_TASK_RESULT},
    };
    for (const Case& c : cases) {
        ClearExitError();
        CTaskInfo* t = AddShown("Faulty");
        Settle();
        const CTaskResult result = c.result;
        (c.inDraw ? WorkOf(t)->draw : WorkOf(t)->move) = [result](CTaskInfo*) { return result; };
        // Optional, so that the guard exists only in the cases that record a fatal error. It lives
        // until the end of the iteration and therefore also covers the cleanup frame.
        std::optional<testsupport::CExpectedErrors> fatal;
        if (c.kind != 0) {
            fatal.emplace();
        }
        EXPECT_FALSE(Frame()) << c.what;
        EXPECT_EQ(g_ExitErrorKind, c.kind) << c.what;
        (c.inDraw ? WorkOf(t)->draw : WorkOf(t)->move) = nullptr;
        StopTask(t);
        ClearExitError();
        ASSERT_TRUE(Frame());
    }
}

// B has move priority 0 and would run before A with its 1, but it joins while the pass is already
// under way. It is drawn in that frame and takes its place ahead of A only in the next one.
TEST_F(TaskControllerTest, TaskAddedDuringTheMovePassIsDrawnButNotMoved) {
    CTaskInfo* a = AddShown("A", nullptr, 1, 1);
    static CTaskInfo* b = nullptr;
    b = MakeTask("B", 0, 5);
    WorkOf(a)->move = [](CTaskInfo*) {
        // A's hook runs again in the second frame. Without this check B would be added a second
        // time, which moves it instead of leaving it where it is.
        if (!b->IsLinked()) {
            EXPECT_TRUE(AddTask(nullptr, b, 0));
            ShowTask(b);
        }
        return CTaskResult::Continue;
    };
    Settle();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(EventsWith("move:"), (std::vector<std::string>{"move:DefaultRootTask", "move:A"}));
    EXPECT_EQ(EventsWith("draw:"), (std::vector<std::string>{"draw:A", "draw:B"}));
    Events().clear();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(EventsWith("move:"),
              (std::vector<std::string>{"move:DefaultRootTask", "move:B", "move:A"}));
}

// A stop spreads within the move pass, before the next top-level task moves. The children C1 and
// C2 are handled before the grandchild G, each stopped child is reported to its parent by name,
// and none of the three gets a move or a draw in that frame.
TEST_F(TaskControllerTest, TaskThatStopsItselfTakesItsSubtreeAlong) {
    static CTaskInfo* slot = nullptr;
    slot = nullptr;
    CTaskInfo* p = AddShown("P", nullptr, 1, 1, &slot);
    CTaskInfo* c1 = AddShown("C1", p, 0, 2);
    AddShown("C2", p, 1, 3);
    AddShown("G", c1, 0, 4);
    CTaskInfo* q = AddShown("Q", nullptr, 2, 5);
    WorkOf(p)->move = [](CTaskInfo* task) {
        StopTask(task);
        return CTaskResult::Continue;
    };
    // Q moves after P because of its higher move priority, so its hook can observe that P's owner
    // slot is emptied during the pass and not just by the release at the end of the frame.
    static bool slotClearedInFrame = false;
    slotClearedInFrame = false;
    WorkOf(q)->move = [](CTaskInfo*) {
        slotClearedInFrame = slot == nullptr;
        return CTaskResult::Continue;
    };
    Settle();
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(Frame());
    std::vector<std::string> untilQ;
    // Keeps only the events before Q's move, which isolates what the stop of P causes and proves
    // that all of it happens before the pass goes on.
    for (const auto& e : Events()) {
        if (e == "move:Q") {
            break;
        }
        untilQ.push_back(e);
    }
    EXPECT_EQ(untilQ,
              (std::vector<std::string>{"move:DefaultRootTask", "move:P", "msg:P:1:0", "msg:C1:6:0",
                                        "msg:C2:6:0", "msg:C1:1:0", "msg:G:6:0", "msg:P:4:C1",
                                        "msg:C2:1:0", "msg:P:4:C2", "msg:G:1:0", "msg:C1:4:G"}));
    EXPECT_TRUE(slotClearedInFrame);
    EXPECT_EQ(EventsWith("draw:"), (std::vector<std::string>{"draw:Q"}));
    // Released at the end of the frame: only Q is left under the root.
    EXPECT_EQ(Root()->NextIn(Root()), q);
    EXPECT_EQ(q->NextIn(Root()), nullptr);
}

// Stopping A1 releases it and empties its slot, while its sibling A2 stays linked and becomes the
// first child of A.
TEST_F(TaskControllerTest, ReleasePassTakesOnlyInactiveTasks) {
    // Owner slots outlive the test body: the tear-down releases A2 and empties its slot.
    static CTaskInfo* slots[2] = {};
    CTaskInfo* a = AddShown("A", nullptr, 0, 0);
    AddShown("A1", a, 0, 0, &slots[0]);
    AddShown("A2", a, 1, 0, &slots[1]);
    Settle();
    StopTask(slots[0]);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(slots[0], nullptr);
    ASSERT_NE(slots[1], nullptr);
    EXPECT_EQ(a->FirstChild(), slots[1]);
    EXPECT_TRUE(slots[1]->IsActive());

    // A work that nobody releases is reported, not freed.
    LogCapture log;
    CTaskInfo* b = CreateTask(SRCLOC, nullptr, u"B");
    // The pointer is kept outside the task because the release procedure set below does not free
    // the work. The test deletes it itself once the frame has released B.
    auto* leftover = new TestWork;
    b->SetWork(leftover);
    b->SetWorkReleaseProc(IdleTaskProc);
    ASSERT_TRUE(AddTask(nullptr, b, 0));
    StopTask(b);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(log.Contains(u"タスクワークが開放されていないようです。"));
    delete leftover;
}

// Covers a parent that is the task's own descendant, a null task, and adding a task that is
// already in the tree.
TEST_F(TaskControllerTest, AddTaskRefusals) {
    CTaskInfo* a = AddShown("A");
    CTaskInfo* child = AddShown("Child", a);
    CTaskInfo* b = MakeTask("B");
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(controller.AddTask(child, a, 0)); // under its own descendant
    }
    // The refused call has still taken A out of its old place. A caller has to add it again, as
    // the next step does, before Child is back in the tree.
    EXPECT_FALSE(a->IsLinked());
    EXPECT_TRUE(controller.AddTask(nullptr, a, 0));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(controller.AddTask(nullptr, nullptr, 0));
    }
    EXPECT_TRUE(controller.AddTask(child, b, 0));
    // Adding again moves it.
    EXPECT_TRUE(controller.AddTask(nullptr, b, 0));
    // A task added without a parent reports none, although it hangs under the current root when
    // the tree is walked.
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(child->FirstChild(), nullptr);
}

// Priority 0xFFFFFFFE sorts after B's 2, so A goes from first to last. The change is refused for a
// null task and for one without a draw procedure.
TEST_F(TaskControllerTest, SetDrawPriorityReordersTheDrawChain) {
    CTaskInfo* a = AddShown("A", nullptr, 0, 1);
    AddShown("B", nullptr, 0, 2);
    CTaskInfo* hidden = MakeTask("NoDraw");
    hidden->SetDrawProc(nullptr, nullptr);
    ASSERT_TRUE(AddTask(nullptr, hidden, 0));
    Settle();
    EXPECT_TRUE(SetTaskDrawPriority(a, 0xFFFFFFFE));
    EXPECT_FALSE(SetTaskDrawPriority(hidden, 3)); // never in the chain
    EXPECT_FALSE(SetTaskDrawPriority(nullptr, 3));
    ASSERT_TRUE(Frame());
    EXPECT_EQ(EventsWith("draw:"), (std::vector<std::string>{"draw:B", "draw:A"}));
}

// While the query task runs, a task flagged to stop on queries does not move, and neither does its
// child, although the child carries no flag of its own. Unflagged tasks go on: Quit with move
// priority 1 runs before Normal with 2.
TEST_F(TaskControllerTest, StopOnQueryTasksWaitWhileTheQuitQueryRuns) {
    static DWORD* quitFlag = nullptr;
    controller.SetQuitQueryFactory([](CTaskInfo** slot, DWORD* quitWhenEnded) -> HRESULT {
        // The controller owns the flag. Its address is kept so that the query task's move hook can
        // write the answer later.
        quitFlag = quitWhenEnded;
        CTaskInfo* task = CreateTask(SRCLOC, slot, u"Quit");
        CTaskWorkAlloc<TestWork> factory;
        if (AttachTaskWork(task, DeleteTaskWorkProc, &factory, &typeid(TestWork)) == nullptr) {
            DeleteTask(task, __FILE__, __LINE__);
            return E_FAIL;
        }
        // Both priorities are set before AddTask, which places the task by them. The very high
        // draw priority puts the query on top of everything else.
        task->MvPrio() = 1;
        task->DrPrio() = 0xFFFFFFFE;
        task->SetMoveProc(TestMoveProc, nullptr);
        task->SetDrawProc(TestDrawProc, nullptr);
        AddTask(nullptr, task, 0);
        ShowTask(task);
        return S_OK;
    });
    CTaskInfo* battle = AddShown("Battle", nullptr, 0, 0);
    AddShown("BattleChild", battle);
    AddShown("Normal", nullptr, 2, 0);
    battle->SetFlags(battle->GetFlags() | TASKFLAG_STOP_ON_QUERY);
    Settle();

    controller.RequestQuitQuery();
    ASSERT_TRUE(Frame()); // the query task is made at the end of this frame
    ASSERT_TRUE(IsQuitQueryActive());
    Events().clear();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(EventsWith("move:"),
              (std::vector<std::string>{"move:DefaultRootTask", "move:Quit", "move:Normal"}));
    EXPECT_EQ(EventsWith("draw:").back(), "draw:Quit");

    // Asking again while it runs does nothing; the answer "quit" ends the application
    // once the query task has ended.
    controller.RequestQuitQuery();
    WorkOf(controller.GetQuitQueryTask())->move = [](CTaskInfo* task) {
        *quitFlag = 1;
        StopTask(task);
        return CTaskResult::Continue;
    };
    EXPECT_FALSE(Frame());
    EXPECT_FALSE(HasExitError());
}

// With no factory there is nobody to ask, so the request itself ends the run. The frame is still
// completed: A moves and is drawn once before Run returns false.
TEST_F(TaskControllerTest, QuitRequestWithoutFactoryEndsAtTheEndOfTheFrame) {
    CTaskInfo* a = AddShown("A");
    Settle();
    // Drops the draw made in Settle, so that the count below belongs to the last frame alone.
    WorkOf(a)->draws = 0;
    controller.RequestQuitQuery();
    EXPECT_FALSE(Frame());
    EXPECT_EQ(WorkOf(a)->moves, 1);
    EXPECT_EQ(WorkOf(a)->draws, 1);
    EXPECT_FALSE(HasExitError());
}

// An interrupt task replaces the root at the end of the frame that requests it, and the old tree
// is suspended whole. Of that tree only the task flagged resident keeps moving, after the modal
// root. Each switch, in and out, raises the input level or lowers it again and adds one skip
// request, while the message root stays the original one.
TEST_F(TaskControllerTest, InterruptSuspendsTheTreeAndKeepsResidentTasksRunning) {
    static CTaskInfo* interrupt = nullptr;
    interrupt = MakeTask("Modal");
    CTaskInfo* s1 = AddShown("S1", nullptr, 1, 1);
    CTaskInfo* resident = MakeTask("Resident", 2, 0);
    resident->SetDrawProc(nullptr, nullptr); // a sound task: not drawn
    ASSERT_TRUE(AddTask(nullptr, resident, 0));
    resident->SetFlags(resident->GetFlags() | TASKFLAG_RESIDENT);
    AddShown("Under", Root(), 0, 3);
    static bool opened = false;
    opened = false;
    WorkOf(s1)->move = [](CTaskInfo*) {
        // S1 moves again once the tree is back. Without the flag it would request the ended modal
        // task a second time.
        if (!opened) {
            opened = true;
            ShowTask(interrupt);
            EXPECT_EQ(SetInterruptTask(interrupt), nullptr);
        }
        return CTaskResult::Continue;
    };
    Settle();

    ASSERT_TRUE(Frame()); // S1 opens the modal screen: it becomes the root at the end
    EXPECT_EQ(Root(), interrupt);
    EXPECT_EQ(controller.GetSuspendedCount(), 1u);
    EXPECT_EQ(router.GetInputLevel(false), 1u);
    EXPECT_EQ(SkipRequests(), 1);
    EXPECT_EQ(controller.GetMessageRoot()->GetName(), std::u16string(u"DefaultRootTask"));

    Events().clear();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(EventsWith("move:"), (std::vector<std::string>{"move:Modal", "move:Resident"}));
    // The modal root's chain holds nothing else, so the root itself is drawn.
    EXPECT_EQ(EventsWith("draw:"), (std::vector<std::string>{"draw:Modal"}));

    // Stopping the modal root is what brings the suspended tree back. The frame still succeeds
    // because another tree is waiting, unlike a stop of the base root, which ends the run.
    WorkOf(interrupt)->move = [](CTaskInfo* task) {
        StopTask(task);
        return CTaskResult::Continue;
    };
    ASSERT_TRUE(Frame()); // the modal screen ends: the tree comes back at the end
    EXPECT_EQ(Root()->GetName(), std::u16string(u"DefaultRootTask"));
    EXPECT_EQ(controller.GetSuspendedCount(), 0u);
    EXPECT_EQ(router.GetInputLevel(false), 0u);
    EXPECT_EQ(SkipRequests(), 2);

    Events().clear();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(EventsWith("move:"), (std::vector<std::string>{"move:DefaultRootTask", "move:Under",
                                                             "move:S1", "move:Resident"}));
    EXPECT_EQ(EventsWith("draw:"), (std::vector<std::string>{"draw:S1", "draw:Under"}));
}

TEST_F(TaskControllerTest, StoppingTheBaseRootEndsTheApplication) {
    Settle();
    Root()->Stop();
    EXPECT_FALSE(Frame());
    EXPECT_FALSE(HasExitError());
}

// The modal tree comes first, then the suspended one. Each root's top-level tasks are visited
// children first: SChild before S, UnderChild before Under. The modal root itself leads, and the
// default root closes the sequence.
TEST_F(TaskControllerTest, BroadcastReachesEveryTreeInOrder) {
    Root()->SetMessageProc(RecordingMessageProc);
    CTaskInfo* under = AddShown("Under", Root());
    AddShown("UnderChild", under);
    CTaskInfo* s = AddShown("S", nullptr, 1);
    AddShown("SChild", s);
    CTaskInfo* modal = MakeTask("Modal");
    ShowTask(modal);
    // The interrupt is requested before Settle so that its frame performs the switch. S was added
    // earlier and belongs to the suspended tree, while OnModal, added afterwards without a parent,
    // lands under the modal root.
    SetInterruptTask(modal);
    Settle();
    ASSERT_EQ(Root(), modal);
    AddShown("OnModal", nullptr);

    MessageAnswers()["Modal"] = -1; // the roots' own answers are ignored
    MessageAnswers()["S"] = -2;
    EXPECT_EQ(controller.BroadcastMessage(TASKMSG_SETTINGS_CHANGED, 0), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "msg:Modal:10:0", "msg:OnModal:10:0", "msg:SChild:10:0", "msg:S:10:0",
                            "msg:UnderChild:10:0", "msg:Under:10:0", "msg:DefaultRootTask:10:0"}));

    Events().clear();
    // The answers set above for Modal and S remain in force. Only this one, from a task below S,
    // becomes the result, and neither S nor the default root's side is visited any more.
    MessageAnswers()["SChild"] = -3; // inside a subtree: the broadcast stops there
    testsupport::CExpectedErrors stopped;
    EXPECT_EQ(controller.BroadcastMessage(TASKMSG_ACTIVATE, 1), -3);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"msg:Modal:9:1", "msg:OnModal:9:1", "msg:SChild:9:1"}));
}

// Only tasks added under the message root explicitly are asked, children before parents and the
// root last. Top, added without a parent, gets no message.
TEST_F(TaskControllerTest, SavePreparationReachesOnlyTheMessageRootsTree) {
    Root()->SetMessageProc(RecordingMessageProc);
    CTaskInfo* u1 = AddShown("U1", Root(), 0);
    AddShown("U1a", u1);
    AddShown("U2", Root(), 1);
    AddShown("Top", nullptr);
    EXPECT_EQ(controller.NotifySavePrepare(), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg:U1a:7:0", "msg:U1:7:0", "msg:U2:7:0",
                                                  "msg:DefaultRootTask:7:0"}));
    Events().clear();
    // The refusal travels as a negative message answer and comes back as the HRESULT. U1a has been
    // asked by then, while U2 and the root are not.
    MessageAnswers()["U1"] = static_cast<INT32>(E_ACCESSDENIED);
    testsupport::CExpectedErrors refused; // from here on
    EXPECT_EQ(controller.NotifySavePrepare(), E_ACCESSDENIED);
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg:U1a:7:0", "msg:U1:7:0"}));

    // A controller that has only been constructed has no tree to work on, and each entry point
    // reports that in its own way: an HRESULT, the answer 1, or a failed run with an exit code.
    CTaskController bare;
    EXPECT_EQ(bare.NotifySavePrepare(), HR_WRONG_THREAD);
    EXPECT_EQ(bare.BroadcastMessage(TASKMSG_WINDOW_DESTROY, 0), 1);
    EXPECT_FALSE(bare.Run());
    EXPECT_EQ(static_cast<HRESULT>(g_ExitErrorCode), HR_MISSING_OBJECT);
}

TEST_F(TaskControllerTest, TextureCapturesAreServedOnceAndLastOneFrame) {
    CTaskInfo* pic = AddShown("Picture");
    WorkOf(pic)->draw = [](CTaskInfo*) {
        const SVxMosaicArea shape = {MOSAIC_KIND_RECT, 10, 20, 30, 40, 0.0f};
        EXPECT_EQ(GetTaskDirtyArea()->Add(&shape), MOSAIC_OK);
        return CTaskResult::Continue;
    };
    Settle();
    CVxMosaicArea captured;
    ASSERT_EQ(captured.Create(4, 800, 600), MOSAIC_OK);
    EXPECT_EQ(controller.AddCaptureTarget(FakeTexture(0), &captured), S_OK);
    // Asking again for the same texture neither adds a second copy nor drops the area given the
    // first time: below, texture 0 is copied once and captured is still filled.
    EXPECT_EQ(controller.AddCaptureTarget(FakeTexture(0), nullptr), S_OK);
    EXPECT_EQ(AddScreenCaptureTarget(FakeTexture(1)), S_OK);
    EXPECT_EQ(AddScreenCaptureTarget(FakeTexture(2)), S_OK);
    EXPECT_EQ(RemoveScreenCaptureTarget(FakeTexture(2)), S_OK);
    EXPECT_EQ(RemoveScreenCaptureTarget(FakeTexture(2)), S_FALSE);
    EXPECT_EQ(controller.RemoveCaptureTarget(nullptr), S_FALSE);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(controller.AddCaptureTarget(nullptr, nullptr), E_INVALIDARG);
    }

    ASSERT_TRUE(Frame());
    EXPECT_EQ(graphics.textureCopies, (std::vector<CSTexture*>{FakeTexture(0), FakeTexture(1)}));
    ASSERT_EQ(captured.GetCount(), 1u);
    // The shape is found behind the head, not in it, although the count is 1.
    EXPECT_EQ(captured.GetHead()->next->area.x, 10);
    EXPECT_EQ(controller.GetMosaicArea()->GetCount(), 1u);

    ASSERT_TRUE(Frame());
    EXPECT_EQ(graphics.textureCopies.size(), 2u);          // nothing carried over
    EXPECT_EQ(controller.GetMosaicArea()->GetCount(), 1u); // emptied before each pass
}

// All surface requests of a frame share one extra draw pass: three requests for two surfaces give
// one thumbnail draw followed by the normal one, and each surface is copied once.
TEST_F(TaskControllerTest, SurfaceCapturesGetTheirOwnPassInThumbnailMode) {
    CTaskInfo* pic = AddShown("Picture");
    static std::vector<DWORD> modes;
    modes.clear();
    WorkOf(pic)->draw = [](CTaskInfo*) {
        modes.push_back(GetDrawMode());
        return CTaskResult::Continue;
    };
    Settle();
    // Settle has already drawn the picture in normal mode, which would add a leading entry to the
    // list.
    modes.clear();
    EXPECT_EQ(controller.AddCaptureTarget2(FakeSurface(0), nullptr), S_OK);
    EXPECT_EQ(controller.AddCaptureTarget2(FakeSurface(0), nullptr), S_OK);
    EXPECT_EQ(controller.AddCaptureTarget2(FakeSurface(1), nullptr), S_OK);
    graphics.recordCalls = true;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(modes, (std::vector<DWORD>{TASK_DRAWMODE_THUMBNAIL, TASK_DRAWMODE_NORMAL}));
    EXPECT_EQ(graphics.surfaceCopies, (std::vector<CSSurface*>{FakeSurface(0), FakeSurface(1)}));
    EXPECT_EQ(EventsWith("resolve").size(), 2u);
    EXPECT_EQ(GetDrawMode(), TASK_DRAWMODE_NORMAL);
    EXPECT_TRUE(controller.GetSurfaceCaptures().empty());
}

// Mode 3 is the highest accepted here and 4 is refused before the current mode changes. An
// accepted pass also puts the mode back to normal when it ends.
TEST_F(TaskControllerTest, DrawPassRefusesUnknownModes) {
    LogCapture log;
    EXPECT_EQ(controller.DrawPass(4, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetDrawMode(), TASK_DRAWMODE_NORMAL);
    EXPECT_TRUE(log.Contains(u"hr=0x80070057"));
    EXPECT_EQ(controller.DrawPass(3, nullptr, nullptr), S_OK);
    EXPECT_EQ(GetDrawMode(), TASK_DRAWMODE_NORMAL);

    graphics.hasDevice = false;
    EXPECT_EQ(controller.DrawPass(0, nullptr, nullptr), E_FAIL);
    EXPECT_FALSE(Frame());
    EXPECT_EQ(static_cast<HRESULT>(g_ExitErrorCode), E_FAIL);
}

// A device found lost after drawing is recovered inside the draw pass, and the frame is then drawn
// again, hence two draws. Waits of 500 ms lie only between tries, so 3 recoveries need 2 sleeps
// and 100 need 99. Using up all 100 gives up the frame but not the run, whereas a recovery that
// returns a failure ends the run with that code.
TEST_F(TaskControllerTest, LostDeviceIsRecoveredWithinTheDrawPassOrTheFrameIsGivenUp) {
    struct Case {
        const char* what;
        int lostChecks;
        int comesBackAt; // recovery that brings the device back; 0: never
        HRESULT recover;
        bool runOk;
        int recoveries;
        size_t sleeps;
        int draws;
    } cases[] = {
        {"back at once", 1, 1, S_OK, true, 1, 0, 2},
        {"back at the third try", 1, 3, S_OK, true, 3, 2, 2},
        {"stays lost: one series, then the frame is given up", 1000, 0, S_OK, true, 100, 99, 1},
        {"recovery fails", 1, 0, E_FAIL, false, 1, 0, 1},
    };
    CTaskInfo* pic = AddShown("Picture");
    Settle();
    for (const Case& c : cases) {
        ClearExitError();
        LogCapture log;
        clock.ClearSleeps();
        graphics.lostChecksLeft = c.lostChecks;
        graphics.recoveriesToComeBack = c.comesBackAt;
        graphics.recoverResult = c.recover;
        graphics.recoveries = 0;
        graphics.resetDone = false;
        // The works are shared by all cases, so the draws of Settle and of earlier cases must not
        // count.
        WorkOf(pic)->draws = 0;
        EXPECT_EQ(Frame(), c.runOk) << c.what;
        EXPECT_EQ(graphics.recoveries, c.recoveries) << c.what;
        EXPECT_EQ(clock.Sleeps().size(), c.sleeps) << c.what;
        for (DWORD ms : clock.Sleeps()) {
            EXPECT_EQ(ms, 500u);
        }
        EXPECT_EQ(WorkOf(pic)->draws, c.draws) << c.what;
        EXPECT_FALSE(graphics.resetDone) << c.what;
        EXPECT_EQ(log.Contains(u"復旧の試行回数が規定値を超えました。"), c.recoveries == 100);
        if (!c.runOk) {
            EXPECT_EQ(static_cast<HRESULT>(g_ExitErrorCode), c.recover);
        }
    }
    // A device still lost afterwards is the frame step's business; the next frame runs.
    graphics.lostChecksLeft = 0;
    graphics.recoverResult = S_OK;
    ClearExitError();
    EXPECT_TRUE(Frame());
}

// The release must come last, after the draw events, and has to clear the pending flag so that it
// is not repeated.
TEST_F(TaskControllerTest, PendingReleasesRunAfterTheDrawPass) {
    AddShown("A");
    Settle();
    graphics.releasePending = true;
    graphics.recordCalls = true;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Events().back(), "pending-releases");
    EXPECT_FALSE(graphics.releasePending);
}

// Device events go parents first, unlike broadcasts. An interrupt task that has been requested but
// is not yet the root is visited too, after the whole tree, because it may already hold device
// resources.
TEST_F(TaskControllerTest, DeviceEventsVisitEveryTaskOnceStoppingAtAFailure) {
    CTaskInfo* under = AddShown("Under", Root());
    CTaskInfo* top = AddShown("Top", nullptr, 1);
    CTaskInfo* topChild = AddShown("TopChild", top);
    CTaskInfo* second = AddShown("Second", nullptr, 2);
    CTaskInfo* pending = MakeTask("Pending");
    SetInterruptTask(pending);
    for (CTaskInfo* t : {Root(), under, top, topChild, second, pending}) {
        t->SetDeviceLostProc(RecordingDeviceLost);
        t->SetDeviceResetProc(RecordingDeviceReset);
    }
    EXPECT_TRUE(controller.OnDeviceLost());
    EXPECT_TRUE(controller.OnDeviceReset());
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "lost:DefaultRootTask", "lost:Under", "lost:Top", "lost:TopChild",
                            "lost:Second", "lost:Pending", "reset:DefaultRootTask", "reset:Under",
                            "reset:Top", "reset:TopChild", "reset:Second", "reset:Pending"}));
    Events().clear();
    // A nonzero answer from Top makes the pass fail at once: its child, Second and the pending
    // task are not told.
    MessageAnswers()["lost:Top"] = 1;
    testsupport::CExpectedErrors failed; // from here on
    EXPECT_FALSE(controller.OnDeviceLost());
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"lost:DefaultRootTask", "lost:Under", "lost:Top"}));
    // No frame has run, so the controller has not made the task its root. The request is withdrawn
    // before the deletion, or the controller would be left holding a pointer to a deleted task.
    SetInterruptTask(nullptr);
    DeleteTask(pending, __FILE__, __LINE__);
}
