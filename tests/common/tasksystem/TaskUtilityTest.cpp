/*
 * Exercises the task helper functions: creating tasks loose or in a slot, attaching and fetching
 * typed works, killing, ending and deleting, changing state, and refusing calls from another
 * thread. CreateTask gives a task outside the tree, which the test itself must hand to DeleteTask.
 * AddShown gives one in the tree, where a kill or delete only marks it and a later
 * controller.Run() takes it out. LogCapture and CExpectedErrors surround the calls that are meant
 * to log errors.
 */
#include <thread>

#include "TaskTestSupport.h"

using namespace tasktest;

namespace {

using TaskUtilityTest = TaskSystemTest;

} // namespace

TEST_F(TaskUtilityTest, CreateTaskInSlotReusesTheTaskInTheSlot) {
    // The tasks here have no release procedure: their deletions are logged.
    testsupport::CExpectedErrors bare;
    // Three slots with only index 2 used let the checks tell the chosen element from its
    // neighbours: slots[2] receives the task while slots[0] must stay null.
    CTaskInfo* slots[3] = {};
    CTaskInfo* first = CreateTaskInSlot(SRCLOC, slots, 2, u"First");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slots[2], first);
    EXPECT_EQ(first->GetSlotIndex(), 2u);
    // The owner slot is the address of the element itself, not of the array's start. Through it
    // the deletion below can null slots[2].
    EXPECT_EQ(first->GetOwnerSlot(), &slots[2]);
    // An occupied slot yields no second task: the same pointer comes back and only the name
    // changes, from "First" to "Again".
    EXPECT_EQ(CreateTaskInSlot(SRCLOC, slots, 2, u"Again"), first);
    EXPECT_EQ(std::u16string(first->GetName()), u"Again");
    EXPECT_EQ(slots[0], nullptr);

    CTaskInfo* loose = CreateTask(SRCLOC, nullptr, nullptr);
    EXPECT_EQ(loose->GetOwnerSlot(), nullptr);
    // A null name reads back as an empty string, so callers can build a string from GetName()
    // without testing for null.
    EXPECT_EQ(std::u16string(loose->GetName()), u"");

    // Never added: deleting it frees it and empties its slot.
    DeleteTask(first, __FILE__, __LINE__);
    EXPECT_EQ(slots[2], nullptr);
    DeleteTask(loose, __FILE__, __LINE__);
}

TEST_F(TaskUtilityTest, AttachTaskWorkChecksTheTypeOfAnExistingWork) {
    LogCapture log;
    CTaskInfo* task = CreateTask(SRCLOC, nullptr, u"T");
    CTaskWorkAlloc<TestWork> testFactory;
    CTaskWorkAlloc<OtherWork> otherFactory;
    CTaskWorkAlloc<DerivedWork> derivedFactory;

    ITaskWork* work = AttachTaskWork(task, DeleteTaskWorkProc, &testFactory, &typeid(TestWork));
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(task->GetWorkReleaseProc(), DeleteTaskWorkProc);
    // The existing work suits testFactory, so it is returned as it is, and the different release
    // procedure passed here is ignored.
    EXPECT_EQ(AttachTaskWork(task, DetachTaskWorkProc, &testFactory, nullptr), work);
    EXPECT_EQ(task->GetWorkReleaseProc(), DeleteTaskWorkProc); // unchanged

    struct Case {
        ITaskWorkAlloc* factory;
        bool accepted;
        const char16_t* logged;
    } cases[] = {
        {&otherFactory, false, u"error : hr=0x80040204"},
        {&derivedFactory, false, u"error : hr=0x80040204"},
    };
    for (const Case& c : cases) {
        // Both cases expect the same text, so without clearing, the line logged by the first would
        // also satisfy the second.
        LogCapture::Lines().clear();
        // Neither factory accepts the TestWork already attached: OtherWork is unrelated, and
        // DerivedWork asks for more than a plain TestWork is.
        EXPECT_EQ(AttachTaskWork(task, DeleteTaskWorkProc, c.factory, nullptr) != nullptr,
                  c.accepted);
        EXPECT_TRUE(log.Contains(c.logged));
    }
    // The refused attaches neither replaced nor dropped the work.
    EXPECT_EQ(task->GetWork(), work);
    EXPECT_FALSE(otherFactory.IsKindOf(nullptr));
    EXPECT_TRUE(log.Contains(u"error : hr=0x80004003"));
    EXPECT_EQ(AttachTaskWork(nullptr, DeleteTaskWorkProc, &testFactory, nullptr), nullptr);
    DeleteTask(task, __FILE__, __LINE__);

    // A work of a derived type satisfies the base type's factory.
    CTaskInfo* derived = CreateTask(SRCLOC, nullptr, u"D");
    ITaskWork* d = AttachTaskWork(derived, DeleteTaskWorkProc, &derivedFactory, nullptr);
    EXPECT_EQ(AttachTaskWork(derived, DeleteTaskWorkProc, &testFactory, nullptr), d);
    DeleteTask(derived, __FILE__, __LINE__);
}

TEST_F(TaskUtilityTest, GetTaskWorkReportsWhatIsWrong) {
    LogCapture log;
    CTaskInfo* none = CreateTask(SRCLOC, nullptr, u"None");
    CTaskInfo* other = CreateTask(SRCLOC, nullptr, u"Other");
    CTaskInfo* right = CreateTask(SRCLOC, nullptr, u"Right");
    CTaskWorkAlloc<OtherWork> otherFactory;
    CTaskWorkAlloc<DerivedWork> derivedFactory;
    AttachTaskWork(other, DeleteTaskWorkProc, &otherFactory, nullptr);
    AttachTaskWork(right, DeleteTaskWorkProc, &derivedFactory, nullptr);

    struct Case {
        CTaskInfo* task;
        HRESULT expect;
        bool outNull;
    } cases[] = {
        {nullptr, E_INVALIDARG, true},
        {none, HR_MISSING_OBJECT, false}, // left untouched
        {other, HR_BAD_WORK_TYPE, true},
        {right, S_OK, false},
    };
    for (const Case& c : cases) {
        // The address 0x1 is only compared, not dereferenced. It tells an output left alone (the
        // "none" case, still non-null) from one set to null (the "other" case).
        TestWork* out = reinterpret_cast<TestWork*>(0x1);
        // With a null task the output starts as null, so this case shows only that the call does
        // not put something else there.
        if (c.task == nullptr) {
            out = nullptr;
        }
        EXPECT_EQ(GetTaskWork(c.task, &out), c.expect);
        EXPECT_EQ(out == nullptr, c.outNull);
    }
    EXPECT_TRUE(log.Contains(u"bad cast : from \"tasktest::OtherWork\""));

    TestWork* cast = nullptr;
    // A null work is S_FALSE here, not an error, whereas GetTaskWork answers HR_MISSING_OBJECT for
    // a task without a work.
    EXPECT_EQ(TaskWorkCast(&cast, nullptr), S_FALSE);
    EXPECT_EQ(TaskWorkCast(&cast, other->GetWork()), HR_BAD_WORK_TYPE);
    EXPECT_EQ(TaskWorkCast(&cast, right->GetWork()), S_OK);
    ITaskWork* raw = nullptr;
    // The raw getter does not mind a missing work; it refuses only the null task.
    EXPECT_EQ(GetTaskWorkRaw(none, &raw), S_OK);
    EXPECT_EQ(GetTaskWorkRaw(nullptr, &raw), E_INVALIDARG);

    for (CTaskInfo* t : {none, other, right}) {
        DeleteTask(t, __FILE__, __LINE__);
    }
}

TEST_F(TaskUtilityTest, KilledTaskIdlesAnswersZeroAndFreesItsWorkOnce) {
    CTaskInfo* parent = AddShown("Parent");
    static CTaskInfo* slot = nullptr;
    // A static's initialiser runs once per process, so the slot is emptied by hand in case the
    // test is repeated.
    slot = nullptr;
    CTaskInfo* victim = AddShown("Victim", parent, 0, 0, &slot);
    // The answer 5 makes the 0 expected after the kill meaningful: it shows that the victim's work
    // is no longer asked.
    MessageAnswers()["Victim"] = 5;
    // Drops whatever was recorded while the tasks were added, so the list below holds only what
    // KillTask causes.
    Events().clear();
    KillTask(victim);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(victim->GetWork(), nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"msg:Victim:1:0", "msg:Parent:4:Victim",
                                                  "msg:Parent:3:Victim"}));
    EXPECT_EQ(victim->SendMessage(TASKMSG_ACTIVATE, 1), 0);
    EXPECT_EQ(victim->GetMoveProc(), IdleTaskProc);
    // Visited again before the release pass, it idles (and is released with the frame).
    victim->Activate();
    victim->SetFlags(victim->GetFlags() & ~TASKFLAG_NEW);
    EXPECT_TRUE(controller.Run());
    EXPECT_TRUE(controller.Run());
    // Once stopped, the victim is gone from the parent after the next Run, so the test does not
    // read it again.
    StopTask(victim);
    EXPECT_TRUE(controller.Run());
    EXPECT_EQ(parent->FirstChild(), nullptr);
}

TEST_F(TaskUtilityTest, EndTaskAndDeleteTask) {
    // A release procedure that leaves the work: EndTask says so.
    CTaskInfo* stubborn = CreateTask(SRCLOC, nullptr, u"Stubborn");
    // The work lives on the stack, so it may be detached from the task but must not be deleted by
    // a release procedure.
    TestWork work;
    stubborn->SetWork(&work);
    stubborn->SetWorkReleaseProc(IdleTaskProc);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(EndTask(stubborn));
    }
    stubborn->SetWorkReleaseProc(DetachTaskWorkProc);
    EXPECT_TRUE(EndTask(stubborn));
    // After a successful end the release procedure is the idle one, so ending the task again would
    // not release anything a second time.
    EXPECT_EQ(stubborn->GetWorkReleaseProc(), IdleTaskProc);
    EXPECT_TRUE(EndTask(nullptr));
    DeleteTask(stubborn, __FILE__, __LINE__);

    // A task in the tree is only killed; the frame deletes it.
    static CTaskInfo* slot = nullptr;
    slot = nullptr;
    CTaskInfo* added = AddShown("Added", nullptr, 0, 0, &slot);
    DeleteTask(added, __FILE__, __LINE__);
    EXPECT_EQ(slot, nullptr);
    // The slot is emptied at once, but the task stays linked and inactive until the next Run. That
    // is why these reads come before it.
    EXPECT_TRUE(added->IsLinked());
    EXPECT_FALSE(added->IsActive());
    EXPECT_TRUE(controller.Run());
    EXPECT_EQ(Root()->NextIn(Root()), nullptr);

    // Deleting a loose task with a work nobody releases names the caller.
    LogCapture log;
    CTaskInfo* loose = CreateTask(SRCLOC, nullptr, u"Loose");
    TestWork kept;
    loose->SetWork(&kept);
    loose->SetWorkReleaseProc(IdleTaskProc);
    // An invented file name and line prove that the log shows the position passed by the caller.
    DeleteTask(loose, "caller.cpp", 42);
    EXPECT_TRUE(log.Contains(u"caller.cpp(42)"));
    EXPECT_TRUE(log.Contains(u"ワークメモリが開放されていないようです。"));
}

TEST_F(TaskUtilityTest, StateHelpersAreNullSafe) {
    CTaskInfo* t = AddShown("T");
    HideTask(t);
    EXPECT_FALSE(t->HasFlag(TASKFLAG_DRAW));
    SetTaskVisible(t, true);
    EXPECT_TRUE(t->HasFlag(TASKFLAG_DRAW));
    SetTaskActive(t, false);
    EXPECT_FALSE(IsTaskActive(t));
    SetTaskActive(t, true);
    EXPECT_TRUE(IsTaskActive(t));
    static CTaskInfo* slot = t;
    slot = t;
    // The task gets a slot that points back at it, because StopTaskAndClearSlot finds the variable
    // to null through the task.
    t->SetOwnerSlot(&slot, 0);
    StopTaskAndClearSlot(t);
    EXPECT_EQ(slot, nullptr);
    for (auto fn : {StopTask, StopTaskAndClearSlot, KillTask, ShowTask, HideTask}) {
        fn(nullptr);
    }
    SetTaskActive(nullptr, true);
    SetTaskVisible(nullptr, true);
    EXPECT_FALSE(IsTaskActive(nullptr));

    // AdvanceTaskProc moves to the pending state.
    t->SetMoveProc(AdvanceTaskProc, IdleTaskProc);
    EXPECT_EQ(t->RunMoveProc(), CTaskResult::Continue);
    EXPECT_EQ(t->GetMoveProc(), IdleTaskProc);

    EXPECT_TRUE(SetTaskSystemMode(7));
    EXPECT_EQ(GetTaskSystemMode(), 7u);
    testsupport::CExpectedErrors refused;
    // Mode 8 is refused and the previous 7 stays in force.
    EXPECT_FALSE(SetTaskSystemMode(8));
    EXPECT_EQ(GetTaskSystemMode(), 7u);
    // The mode is reached through free functions, not through this test's objects, so 0 is put
    // back for whatever runs next.
    SetTaskSystemMode(0);
}

TEST_F(TaskUtilityTest, MainThreadFunctionsRefuseOtherThreads) {
    CTaskInfo* slots[1] = {};
    CTaskInfo* loose = CreateTask(SRCLOC, nullptr, u"Loose");
    CTaskInfo* added = AddShown("Added");
    struct Results {
        // The starting values are the opposite of the expected refusals (non-null, true, S_OK), so
        // a check passes only if the call really returned its refusal.
        CTaskInfo* created = reinterpret_cast<CTaskInfo*>(0x1);
        bool added = true;
        bool prio = true;
        CTaskInfo* interrupt = reinterpret_cast<CTaskInfo*>(0x1);
        HRESULT capture = S_OK;
        HRESULT uncapture = S_OK;
        CVxMosaicArea* areas = reinterpret_cast<CVxMosaicArea*>(0x1);
    } r;
    testsupport::CExpectedErrors refused;
    std::thread worker([&] {
        r.created = CreateTaskInSlot(SRCLOC, slots, 0, u"W");
        r.added = AddTask(nullptr, loose, 0);
        r.prio = SetTaskDrawPriority(added, 9);
        r.interrupt = SetInterruptTask(loose);
        // The address is not that of a texture, so the call has to refuse the thread before it
        // touches the object.
        r.capture = AddScreenCaptureTarget(reinterpret_cast<CSTexture*>(&r));
        r.uncapture = RemoveScreenCaptureTarget(reinterpret_cast<CSTexture*>(&r));
        r.areas = GetTaskDirtyArea();
        DeleteTask(loose, __FILE__, __LINE__);
    });
    // Joining orders the worker's writes to r before the reads below, so r needs no lock.
    worker.join();
    EXPECT_EQ(r.created, nullptr);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_FALSE(r.added);
    EXPECT_FALSE(loose->IsLinked());
    EXPECT_FALSE(r.prio);
    // The priority 9 asked for on the worker was not taken.
    EXPECT_EQ(added->DrPrio(), 0u);
    EXPECT_EQ(r.interrupt, nullptr);
    EXPECT_EQ(controller.GetPendingInterruptTask(), nullptr);
    EXPECT_EQ(r.capture, HR_WRONG_THREAD);
    EXPECT_EQ(r.uncapture, HR_WRONG_THREAD);
    EXPECT_TRUE(controller.GetTextureCaptures().empty());
    EXPECT_EQ(r.areas, nullptr);
    DeleteTask(loose, __FILE__, __LINE__); // still alive: delete it here
}
