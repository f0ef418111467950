/*
 * Checks the parts of the task tree on their own, with no controller running: first the
 * priority-ordered ring of parts, then a task's procedures, parent links, flags, messages and
 * release. Fixture tasks answer through RecordingMessageProc, so a test acts on a small tree and
 * compares the strings in Events() with the expected order. MessageAnswers() sets what a named
 * task replies. Both are shared by the whole program, so SetUp empties them and a test empties
 * Events() again before each step it compares.
 */
#include "TaskTestSupport.h"

using namespace tasktest;

namespace {

// A bare ring of parts for the priority tests.
std::vector<const CBasicTask*> RingOrder(const CChain& head) {
    std::vector<const CBasicTask*> order;
    // The head only marks where the ring closes and is not part of the result. The cast holds
    // because the nodes linked here are CBasicTask objects; a bare CChain in the ring would make
    // it undefined.
    for (const CChain* p = head.Next(); p != &head; p = p->Next()) {
        order.push_back(static_cast<const CBasicTask*>(p));
    }
    return order;
}

class TaskInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The thread that runs the test has to count as the main thread before the first task is
        // made.
        g_MainThreadId = GetCurrentThreadId();
        ClearExitError();
        Events().clear();
        MessageAnswers().clear();
    }
    void TearDown() override {
        // Unlink every task before the first delete, so that no task is deleted while another one
        // in the list is still linked to it. The deletes then run from the newest task to the
        // oldest.
        for (CTaskInfo* t : owned) {
            t->Unlink();
        }
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
            delete *it;
        }
        ClearExitError();
    }
    // The fixture owns what this returns and deletes it in TearDown. A test that wants to delete a
    // task itself must create it with new instead, or it would be deleted twice.
    CTaskInfo* Make(const char* name) {
        auto* task = new CTaskInfo;
        task->SetName(mirabu::Utf8ToUtf16(name).c_str());
        task->SetMessageProc(RecordingMessageProc);
        owned.push_back(task);
        return task;
    }
    std::vector<CTaskInfo*> owned;
};

} // namespace

// In the first case the priorities 5, 3, 5, 1 end up as 1, 3, 5, 5, and the 5 inserted first stays
// ahead of the other, which gives the indices 3, 1, 0, 2.
TEST(ChainTest, InsertByPriorityKeepsAscendingOrderAndInsertionOrderOfEquals) {
    struct Case {
        std::vector<DWORD> prios;   // inserted in this order
        std::vector<size_t> expect; // indices into prios, in ring order
    } cases[] = {
        {{5, 3, 5, 1}, {3, 1, 0, 2}},
        {{1, 2, 2}, {0, 1, 2}},          // equal to the largest: last
        {{0xFFFFFFFE, 7, 0}, {2, 1, 0}}, // compared unsigned
        {{4, 4, 4}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        CBasicTask head;
        std::vector<std::unique_ptr<CBasicTask>> parts;
        for (DWORD prio : c.prios) {
            parts.push_back(std::make_unique<CBasicTask>());
            // The priority must be set before the insertion, because the place in the ring is
            // chosen from it at that moment.
            parts.back()->m_Prio = prio;
            head.InsertByPriority(parts.back().get());
        }
        // Nodes are compared by address, not by priority, since two equal priorities in the wrong
        // order would otherwise go unnoticed.
        std::vector<const CBasicTask*> expect;
        for (size_t i : c.expect) {
            expect.push_back(parts[i].get());
        }
        EXPECT_EQ(RingOrder(head), expect) << "first prio " << c.prios[0];
    }
}

TEST(ChainTest, ReinsertingMovesTheNodeWithoutDuplicate) {
    CBasicTask head, a, b, c;
    a.m_Prio = 1;
    b.m_Prio = 2;
    c.m_Prio = 3;
    head.InsertByPriority(&a);
    head.InsertByPriority(&b);
    head.InsertByPriority(&c);
    // Changing the priority alone does not move the node; the second insertion does. With 9 it
    // goes from the front to behind c, whose priority is 3, and the ring still has three entries.
    a.m_Prio = 9;
    head.InsertByPriority(&a);
    EXPECT_EQ(RingOrder(head), (std::vector<const CBasicTask*>{&b, &c, &a}));
    // Link before/after a node, and taking out.
    CBasicTask d;
    // False puts d behind b and true puts it in front. The second call needs no Remove first: d
    // leaves its old place and appears once.
    b.Link(&d, false);
    EXPECT_EQ(RingOrder(head), (std::vector<const CBasicTask*>{&b, &d, &c, &a}));
    b.Link(&d, true);
    EXPECT_EQ(RingOrder(head), (std::vector<const CBasicTask*>{&d, &b, &c, &a}));
    d.Remove();
    EXPECT_FALSE(d.IsLinked());
    EXPECT_EQ(RingOrder(head).size(), 3u);
}

TEST(ChainTest, RunWithoutProcedureIsAnError) {
    LogCapture log;
    CBasicTask part;
    // The log line shows the priority as eight hexadecimal digits, so 0x2A is expected as
    // 0x0000002a.
    part.m_Prio = 0x2A;
    EXPECT_EQ(part.Run(nullptr), CTaskResult::Error);
    EXPECT_TRUE(log.Contains(u"null ptr : prio=0x0000002a"));
}

TEST_F(TaskInfoTest, SetMoveProcPromotesThePendingProcedure) {
    CTaskInfo* t = Make("T");
    auto p = [](CTaskInfo*) { return CTaskResult::Repeat; };
    auto q = [](CTaskInfo*) { return CTaskResult::Quit; };
    // The first argument is the procedure to run now, the second the pending one. The unary plus
    // turns each lambda into a plain function pointer, which GetMoveProc can be compared with
    // later.
    t->SetMoveProc(+q, +p);
    EXPECT_EQ(t->RunMoveProc(), CTaskResult::Quit);
    // A null first argument moves the pending p into place and leaves nothing pending, which is
    // why the same call further down ends with no procedure at all.
    t->SetMoveProc(nullptr, nullptr);
    EXPECT_EQ(t->GetMoveProc(), +p);
    EXPECT_EQ(t->RunMoveProc(), CTaskResult::Repeat);
    EXPECT_FALSE(HasExitError());

    LogCapture log;
    t->SetMoveProc(nullptr, nullptr); // nothing pending: no procedure now
    EXPECT_EQ(t->GetMoveProc(), nullptr);
    EXPECT_EQ(t->RunMoveProc(), CTaskResult::Error);
    EXPECT_TRUE(log.Contains(u"null ptr : Name=\"T\", MvPrio=0, DrPrio=0"));
    // Running without a procedure does more than return Error: it also fills the global exit
    // error, which TearDown has to clear for the next test.
    EXPECT_EQ(g_ExitErrorKind, EXIT_ERROR_GENERIC);
    EXPECT_EQ(static_cast<HRESULT>(g_ExitErrorCode), E_FAIL);

    // The draw part works the same way and hands the task itself to its procedure.
    static CTaskInfo* seen = nullptr;
    t->SetDrawProc(nullptr, [](CTaskInfo* task) {
        seen = task;
        return CTaskResult::Continue;
    });
    t->SetDrawProc(nullptr, nullptr);
    EXPECT_EQ(t->RunDrawProc(), CTaskResult::Continue);
    EXPECT_EQ(seen, t);
    // The part is run with null, yet the procedure must still receive t. Had the null been passed
    // on, seen would now be null.
    EXPECT_EQ(t->GetDrawPart()->Run(nullptr), CTaskResult::Continue);
    EXPECT_EQ(seen, t);
}

TEST_F(TaskInfoTest, AddChildRefusesWhatWouldBreakTheTree) {
    CTaskInfo* a = Make("A");
    CTaskInfo* b = Make("B");
    CTaskInfo* c = Make("C");
    CTaskInfo* other = Make("Other");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    struct Case {
        CTaskInfo* parent;
        CTaskInfo* child;
        const char* what;
    } cases[] = {
        {other, b, "child that has a parent"}, {a, a, "itself"},     {c, a, "an ancestor"},
        {a, c, "already in the subtree"},      {a, nullptr, "null"},
    };
    for (const Case& k : cases) {
        EXPECT_FALSE(k.parent->AddChild(k.child)) << k.what;
    }
    // The refused calls must leave the links as they were: A holds B, B holds C, and Other has no
    // child.
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(other->FirstChild(), nullptr);
    // The second argument chooses the depth. C is a grandchild of A, so it is found with true,
    // while false accepts direct children only.
    EXPECT_TRUE(a->IsAncestorOf(c, true));
    EXPECT_FALSE(a->IsAncestorOf(c, false));
    EXPECT_TRUE(c->IsDescendantOf(a));
    EXPECT_FALSE(a->IsDescendantOf(c));
}

TEST_F(TaskInfoTest, StateChangesInformSelfThenChildrenThenParent) {
    CTaskInfo* parent = Make("P");
    CTaskInfo* task = Make("T");
    CTaskInfo* child1 = Make("C1");
    CTaskInfo* child2 = Make("C2");
    ASSERT_TRUE(parent->AddChild(task));
    ASSERT_TRUE(task->AddChild(child1));
    ASSERT_TRUE(task->AddChild(child2));

    // The steps run in this order on one task, each starting from the flags the last one left:
    // none, move, move and draw, move, none. The children hear of Show and Stop but not of
    // Activate or Hide.
    struct Case {
        void (CTaskInfo::*op)();
        std::vector<std::string> expect;
        DWORD flagsAfter;
    } cases[] = {
        {&CTaskInfo::Activate, {"msg:T:1:1", "msg:P:4:T"}, TASKFLAG_MOVE},
        {&CTaskInfo::Show,
         {"msg:T:2:1", "msg:C1:6:1", "msg:C2:6:1", "msg:P:5:T"},
         TASKFLAG_MOVE | TASKFLAG_DRAW},
        {&CTaskInfo::Hide, {"msg:T:2:0", "msg:P:5:T"}, TASKFLAG_MOVE},
        {&CTaskInfo::Stop, {"msg:T:1:0", "msg:C1:6:0", "msg:C2:6:0", "msg:P:4:T"}, 0},
    };
    for (const Case& c : cases) {
        Events().clear();
        (task->*c.op)();
        EXPECT_EQ(Events(), c.expect);
        EXPECT_EQ(task->GetFlags(), c.flagsAfter);
    }
    // Stop clears every bit, resident and pause included.
    task->SetFlags(TASKFLAG_MOVE | TASKFLAG_DRAW | TASKFLAG_PAUSE | TASKFLAG_RESIDENT |
                   TASKFLAG_STOP_ON_QUERY);
    task->Stop();
    EXPECT_EQ(task->GetFlags(), 0u);
}

TEST_F(TaskInfoTest, BroadcastGoesDepthFirstAndStopsAtTheFirstFailure) {
    CTaskInfo* top = Make("Top");
    CTaskInfo* a = Make("A");
    CTaskInfo* a1 = Make("A1");
    CTaskInfo* a2 = Make("A2");
    CTaskInfo* b = Make("B");
    CTaskInfo* b1 = Make("B1");
    CTaskInfo* c = Make("C");
    ASSERT_TRUE(top->AddChild(a) && a->AddChild(a1) && a->AddChild(a2) && top->AddChild(b) &&
                b->AddChild(b1) && top->AddChild(c));

    EXPECT_EQ(top->BroadcastMessage(TASKMSG_SETTINGS_CHANGED, 0), 0);
    // A task is asked after its children, and Top, where the broadcast starts, gets no message
    // itself.
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg:A1:10:0", "msg:A2:10:0", "msg:A:10:0",
                                                  "msg:B1:10:0", "msg:B:10:0", "msg:C:10:0"}));

    Events().clear();
    // B's child has already answered when B fails, so only C is left out. The log shows -5 as the
    // 32-bit value 0xfffffffb.
    MessageAnswers()["B"] = -5;
    LogCapture log;
    EXPECT_EQ(top->BroadcastMessage(TASKMSG_SETTINGS_CHANGED, 0), -5);
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg:A1:10:0", "msg:A2:10:0", "msg:A:10:0",
                                                  "msg:B1:10:0", "msg:B:10:0"}));
    EXPECT_TRUE(log.Contains(u"hr=0xfffffffb"));
}

TEST_F(TaskInfoTest, MessagesToAMissingParentGoNowhere) {
    CTaskInfo* t = Make("T");
    // T would answer 7, so the 0 below proves that a message to an absent parent does not fall
    // back to the sender.
    MessageAnswers()["T"] = 7;
    EXPECT_EQ(t->SendMessageToParent(TASKMSG_CHILD_RESULT, 0), 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(t->SendMessage(TASKMSG_ACTIVATE, 1), 7);
    t->SetMessageProc(nullptr); // the default answers 0
    EXPECT_EQ(t->SendMessage(TASKMSG_ACTIVATE, 1), 0);
}

TEST_F(TaskInfoTest, ChildResultReachesTheParentWithItsRecord) {
    static const TaskChildResult* received = nullptr;
    CTaskInfo* title = Make("Title");
    CTaskInfo* menu = Make("Menu");
    ASSERT_TRUE(title->AddChild(menu));
    title->SetMessageProc([](CTaskInfo*, DWORD message, TaskMsgParam param) -> INT32 {
        if (message == TASKMSG_CHILD_RESULT) {
            received = reinterpret_cast<const TaskChildResult*>(param);
            // The answer is taken from the record itself, so the 3 that comes back shows that both
            // the pointer and the parent's reply passed through unchanged.
            return received->code == 1 ? static_cast<INT32>(received->value) : 0;
        }
        return 0;
    });
    TaskChildResult result = {menu, 1, 3};
    EXPECT_EQ(
        menu->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&result)),
        3);
    EXPECT_EQ(received->child, menu);
}

TEST_F(TaskInfoTest, NamesSlotsAndWorkRelease) {
    CTaskInfo* parent = Make("P");
    // Made with new and kept out of the owned list, because this test deletes the task itself.
    auto* t = new CTaskInfo;
    EXPECT_EQ(std::u16string(t->GetName()), u"");
    EXPECT_EQ(std::u16string(t->SetName(u"Named")), u"Named");
    EXPECT_EQ(std::u16string(t->SetName(u"Renamed")), u"Renamed");
    EXPECT_EQ(std::u16string(t->SetName(nullptr)), u"");
    EXPECT_EQ(t->GetSlotIndex(), 0xFFFFFFFFu);

    // The work-release procedure runs once, after the parent heard of it.
    t->SetName(u"T");
    ASSERT_TRUE(parent->AddChild(t));
    static int releases = 0;
    // The initializer of a static runs once per process, so a repeated run of the test needs this
    // reset.
    releases = 0;
    t->SetWorkReleaseProc([](CTaskInfo*) {
        Events().push_back("release");
        ++releases;
        return CTaskResult::Continue;
    });
    t->ReleaseWork();
    {
        testsupport::CExpectedErrors refused; // nothing left to release
        t->ReleaseWork();
    }
    // The second ReleaseWork still informs the parent but finds no procedure to run, hence two
    // messages around a single release.
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg:P:3:T", "release", "msg:P:3:T"}));
    EXPECT_EQ(releases, 1);

    // Deleting the task empties the creator's variable.
    CTaskInfo* slot = t;
    // The task keeps the address of slot and writes null through it when deleted, so the variable
    // must live at least as long as the task.
    t->SetOwnerSlot(&slot, 0);
    t->Unlink();
    delete t;
    EXPECT_EQ(slot, nullptr);
}
