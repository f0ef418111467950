/*
 * Checks a worker that runs posted jobs one at a time on its own thread, and the id table used for
 * job ids. A typical test posts a job made from a lambda, holds it at a known point with gates,
 * acts on the worker from the test thread, then opens the gate and waits. The gates fix the order
 * of events between the two threads. An id stays valid until its finished result is collected, the
 * job is cancelled or the worker stops. The worker owns a posted job, except when it refuses the
 * post because it is stopped or is itself the caller.
 */
#include "lib/app/ThreadWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// A job whose Run is a lambda; it counts its own deletion.
class CTestJob : public IThreadJob {
public:
    using RunFn = std::function<DWORD(IThreadJobHandlerInterface*)>;
    // The counter, when given, must outlive the job, since the destructor adds to it whenever the
    // worker lets the job go.
    CTestJob(RunFn run, std::atomic<int>* deleted = nullptr)
        : m_run(std::move(run)), m_deleted(deleted) {}
    ~CTestJob() override {
        if (m_deleted != nullptr) {
            ++*m_deleted;
        }
    }
    DWORD Run(IThreadJobHandlerInterface* handler) override { return m_run(handler); }
    void Cancel() override { cancelled = true; }

    std::atomic<bool> cancelled{false};

private:
    RunFn m_run;
    std::atomic<int>* m_deleted;
};

// A manual-reset event the test opens to let a job go on.
class CGate {
public:
    // Starts closed and is not reset once open, so a Wait that comes after Open returns at once
    // and the two sides may arrive in either order.
    CGate() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CGate() { CloseHandle(m_event); }
    void Open() { SetEvent(m_event); }
    void Wait() { WaitForSingleObject(m_event, INFINITE); }

private:
    HANDLE m_event;
};

class ThreadWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        // This thread receives the notices; those of earlier tests are dropped.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        ASSERT_EQ(TWR_OK, m_worker.Start(nullptr, WM_APP_WORKER_NOTIFY));
    }
    // gtest calls this after the test body has returned and its locals are gone. A job that
    // captured them must have ended before that, so a test has to wait for such a job or cancel
    // it.
    void TearDown() override { m_worker.Stop(); }

    // On success the worker owns the job. The id starts as the invalid one, so a failed post that
    // writes no id hands later calls an id that stands for no job.
    DWORD Post(IThreadJob* job, DWORD threshold = 1000) {
        DWORD id = THREADJOB_INVALID_ID;
        EXPECT_EQ(TWR_OK, m_worker.PostJob(&id, job, threshold));
        return id;
    }

    CThreadWorker m_worker;
};

TEST_F(ThreadWorkerTest, FinishedJobIsCollectedExactlyOnceAndAnnounced) {
    const DWORD id = Post(new CTestJob([](IThreadJobHandlerInterface*) { return THREADJOB_DONE; }));
    ASSERT_NE(0u, id);
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(id));

    // 99 is not an expected answer, so both values must really be written. Collecting a finished
    // result frees the id, which is why the same call is then refused.
    DWORD result = 99, code = 99;
    EXPECT_EQ(TWR_OK, m_worker.GetJobResult(id, &result, &code));
    EXPECT_EQ(THREADJOB_DONE, result);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(TWR_UNKNOWN_ID, m_worker.GetJobResult(id, &result, &code));
    EXPECT_EQ(TWR_NULL_RESULT, m_worker.GetJobResult(id, nullptr, nullptr));

    // The starting thread (no window given) hears of the end with the id.
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP_WORKER_NOTIFY, WM_APP_WORKER_NOTIFY, PM_REMOVE));
    EXPECT_EQ(static_cast<LPARAM>(id), msg.lParam);
}

TEST_F(ThreadWorkerTest, QueuedJobCancelledNeverRuns) {
    CGate gate, started;
    std::atomic<bool> secondRan{false};
    std::atomic<int> deleted{0};
    const DWORD first = Post(new CTestJob([&](IThreadJobHandlerInterface*) {
        started.Open();
        gate.Wait();
        return THREADJOB_DONE;
    }));
    // Once the first job is known to be running, the second is sure to stay queued behind it.
    started.Wait();
    auto* second = new CTestJob(
        [&](IThreadJobHandlerInterface*) {
            secondRan = true;
            return THREADJOB_DONE;
        },
        &deleted);
    const DWORD secondId = Post(second);

    EXPECT_EQ(TWR_OK, m_worker.CancelJob(secondId));
    // A queued job is deleted before CancelJob returns, so the pointer second is dangling from
    // here on.
    EXPECT_EQ(1, deleted.load());
    gate.Open();
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(first));
    DWORD result = 0;
    EXPECT_EQ(TWR_UNKNOWN_ID, m_worker.GetJobResult(secondId, &result, nullptr));
    EXPECT_EQ(TWR_UNKNOWN_ID, m_worker.CancelJob(secondId));
    EXPECT_FALSE(secondRan);
    // The ids that mean "none" are accepted quietly.
    EXPECT_EQ(TWR_OK, m_worker.CancelJob(0));
    EXPECT_EQ(TWR_OK, m_worker.CancelJob(THREADJOB_INVALID_ID));
}

TEST_F(ThreadWorkerTest, CancellingTheRunningJobReturnsAfterItsRunReturned) {
    CGate started;
    std::atomic<bool> runReturned{false};
    std::atomic<int> deleted{0};
    auto* job = new CTestJob(
        [&](IThreadJobHandlerInterface* handler) {
            started.Open();
            // The job ends by polling the flag itself; the sleep after the loop widens the gap
            // between request and end. A CancelJob that returned on the request alone would find
            // runReturned still false.
            while (!handler->IsCancelled()) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            runReturned = true;
            return THREADJOB_CANCELLED;
        },
        &deleted);
    const DWORD id = Post(job);
    started.Wait();
    EXPECT_EQ(TWR_OK, m_worker.CancelJob(id));
    EXPECT_TRUE(runReturned);
    EXPECT_EQ(1, deleted.load());
    EXPECT_FALSE(m_worker.IsBusy());
    DWORD result = 0;
    EXPECT_EQ(TWR_UNKNOWN_ID, m_worker.GetJobResult(id, &result, nullptr));
}

// The job asked for ends just as the cancel comes, and the next one starts: the cancel must not
// follow it to the next job.
TEST_F(ThreadWorkerTest, CancelOfAJobThatEndsMeanwhileLeavesTheNextJobAlone) {
    struct SJobs {
        CGate firstGate, secondStarted, secondGate;
    } jobs;
    std::atomic<int> deleted{0};
    CGate firstStarted;
    const DWORD first = Post(new CTestJob(
        [&](IThreadJobHandlerInterface*) {
            firstStarted.Open();
            jobs.firstGate.Wait();
            return THREADJOB_DONE;
        },
        &deleted));
    // A cancel that reached this job by mistake opens its gate, so the test fails, not hangs.
    class CSecondJob : public IThreadJob {
    public:
        explicit CSecondJob(SJobs* jobs) : m_jobs(jobs) {}
        DWORD Run(IThreadJobHandlerInterface* handler) override {
            m_jobs->secondStarted.Open();
            m_jobs->secondGate.Wait();
            return handler->IsCancelled() ? THREADJOB_CANCELLED : THREADJOB_DONE;
        }
        void Cancel() override { m_jobs->secondGate.Open(); }

    private:
        SJobs* m_jobs;
    };
    const DWORD second = Post(new CSecondJob(&jobs));
    firstStarted.Wait();

    // Between finding the first job running and asking it to stop, it ends and the second runs.
    m_worker.SetCancelHook(
        [](DWORD, void* user) {
            // Runs inside CancelJob. By the time it returns, the job that was found running has
            // ended and the second one occupies the worker, so a request sent to whatever runs now
            // would hit the wrong job.
            auto* j = static_cast<SJobs*>(user);
            j->firstGate.Open();
            j->secondStarted.Wait();
        },
        &jobs);
    EXPECT_EQ(TWR_OK, m_worker.CancelJob(first));
    // The hook points at a local, so it is removed before the test can leave it behind.
    m_worker.SetCancelHook(nullptr, nullptr);
    EXPECT_EQ(1, deleted.load());
    DWORD result = 0;
    EXPECT_EQ(TWR_UNKNOWN_ID, m_worker.GetJobResult(first, &result, nullptr));

    EXPECT_TRUE(m_worker.IsBusy());
    jobs.secondGate.Open();
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(second));
    EXPECT_EQ(TWR_OK, m_worker.GetJobResult(second, &result, nullptr));
    EXPECT_EQ(THREADJOB_DONE, result);
}

TEST_F(ThreadWorkerTest, FailedJobReportsItsCodeAndOneErrorLine) {
    testsupport::CCapturedLog log;
    const DWORD id = Post(new CTestJob([](IThreadJobHandlerInterface* handler) {
        handler->SetResultCode(static_cast<DWORD>(E_OUTOFMEMORY));
        return THREADJOB_FAILED;
    }));
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(id));
    DWORD result = 0, code = 0;
    ASSERT_EQ(TWR_OK, m_worker.GetJobResult(id, &result, &code));
    EXPECT_EQ(THREADJOB_FAILED, result);
    EXPECT_EQ(static_cast<DWORD>(E_OUTOFMEMORY), code);

    // One failure gives one line at error level. r2 is the code set by the job, E_OUTOFMEMORY, and
    // the info text is the default of a job that supplies none.
    int errorLines = 0;
    for (const auto& line : log.Lines()) {
        if (line.text.find(u"job error.") != std::u16string::npos) {
            ++errorLines;
            EXPECT_EQ(LogLevelError, line.level);
            EXPECT_NE(std::u16string::npos, line.text.find(u"r1=13"));
            EXPECT_NE(std::u16string::npos, line.text.find(u"r2=0x8007000e"));
            EXPECT_NE(std::u16string::npos, line.text.find(u"info={ no data }"));
            EXPECT_NE(std::u16string::npos, line.text.find(u"CTestJob"));
        }
    }
    EXPECT_EQ(1, errorLines);
}

TEST_F(ThreadWorkerTest, PauseLetsTheRunningJobFinishAndHoldsTheNext) {
    CGate gate, started;
    std::atomic<bool> secondRan{false};
    const DWORD first = Post(new CTestJob([&](IThreadJobHandlerInterface*) {
        started.Open();
        gate.Wait();
        return THREADJOB_DONE;
    }));
    started.Wait();
    // The gate is still closed here, so Pause returns without waiting for the running job to end.
    ASSERT_EQ(TWR_OK, m_worker.Pause());
    EXPECT_TRUE(m_worker.IsPaused());
    const DWORD second = Post(new CTestJob([&](IThreadJobHandlerInterface*) {
        secondRan = true;
        return THREADJOB_DONE;
    }));
    gate.Open();
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(first));
    DWORD result = 99;
    ASSERT_EQ(TWR_OK, m_worker.GetJobResult(first, &result, nullptr));
    EXPECT_EQ(THREADJOB_DONE, result);

    // Give a wrongly unpaused worker the chance to start the next job.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(secondRan);
    // A job that has not started yet also answers THREADJOB_RUNNING, and asking does not use up
    // its id, as the later wait on it shows.
    ASSERT_EQ(TWR_OK, m_worker.GetJobResult(second, &result, nullptr));
    EXPECT_EQ(THREADJOB_RUNNING, result);

    ASSERT_EQ(TWR_OK, m_worker.Resume());
    EXPECT_FALSE(m_worker.IsPaused());
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(second));
    EXPECT_TRUE(secondRan);
}

TEST_F(ThreadWorkerTest, JobBeyondTheIdTableIsRefusedAndDeleted) {
    testsupport::CCapturedLog log; // keeps the refusal off stderr
    ASSERT_EQ(TWR_OK, m_worker.Pause());
    std::atomic<int> deleted{0};
    // The worker is paused, so none of these jobs runs and each keeps its id. After kMaxCapacity
    // posts the table is full.
    for (DWORD i = 0; i < CHandleList::kMaxCapacity; ++i) {
        DWORD id = 0;
        ASSERT_EQ(TWR_OK, m_worker.PostJob(&id, new CTestJob([](IThreadJobHandlerInterface*) {
            return THREADJOB_DONE;
        }),
                                           1000));
    }
    // A recognisable starting value shows that a refused post leaves the id alone. The job is
    // deleted all the same, so the caller must not delete it too.
    DWORD id = 0x1234;
    EXPECT_EQ(
        TWR_NO_FREE_ID,
        m_worker.PostJob(
            &id, new CTestJob([](IThreadJobHandlerInterface*) { return 0u; }, &deleted), 1000));
    EXPECT_EQ(1, deleted.load());
    EXPECT_EQ(0x1234u, id);

    // Cancelling everything frees every id again.
    EXPECT_EQ(TWR_OK, m_worker.CancelAll());
    ASSERT_EQ(TWR_OK, m_worker.Resume());
    const DWORD again = Post(new CTestJob([](IThreadJobHandlerInterface*) { return 0u; }));
    EXPECT_EQ(TWR_OK, m_worker.WaitJob(again));
}

TEST_F(ThreadWorkerTest, EveryOperationRefusesTheWorkerThread) {
    testsupport::CCapturedLog log;
    std::vector<DWORD> codes;
    const DWORD id = Post(new CTestJob([&](IThreadJobHandlerInterface*) {
        // Lives on the stack, so the refusing PostJob must not delete it; here the caller keeps
        // ownership.
        CTestJob inner([](IThreadJobHandlerInterface*) { return 0u; });
        DWORD out = 0, result = 0;
        // A braced list is evaluated left to right, so the codes stand in the order of the calls.
        // The wait below ensures the vector is filled before the test thread reads it.
        codes = {m_worker.PostJob(&out, &inner, 0),
                 m_worker.GetJobResult(1, &result, nullptr),
                 m_worker.CancelJob(1),
                 m_worker.WaitJob(1),
                 m_worker.CancelAll(),
                 m_worker.Pause(),
                 m_worker.Resume(),
                 m_worker.UpdatePriority(16),
                 m_worker.Start(nullptr, 0)};
        return THREADJOB_DONE;
    }));
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(id));
    // Start answers 0 when the worker runs already; everything else refuses.
    EXPECT_EQ((std::vector<DWORD>{14, 14, 14, 14, 14, 14, 14, 14, 0}), codes);
    EXPECT_FALSE(m_worker.IsPaused());
}

TEST_F(ThreadWorkerTest, PriorityRisesAfterTheThresholdAndWhileWaited) {
    CGate gate, started;
    HANDLE thread = m_worker.GetThreadHandle();
    EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(thread));
    const DWORD id = Post(new CTestJob([&](IThreadJobHandlerInterface*) {
                              started.Open();
                              gate.Wait();
                              return THREADJOB_DONE;
                          }),
                          1000);
    started.Wait();
    // Times add up: 999 stays under the threshold of 1000 given with the job, and 1 more reaches
    // it and raises the thread to normal.
    EXPECT_EQ(TWR_OK, m_worker.UpdatePriority(999));
    EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(thread));
    EXPECT_EQ(TWR_OK, m_worker.UpdatePriority(1));
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(thread));
    gate.Open();
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(id));
    EXPECT_EQ(TWR_OK, m_worker.UpdatePriority(16));
    EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(thread));

    // A wait raises the thread and puts back what it found.
    CGate gate2, started2;
    std::atomic<int> seen{-100};
    const DWORD waited = Post(new CTestJob([&](IThreadJobHandlerInterface*) {
        started2.Open();
        gate2.Wait();
        seen = GetThreadPriority(thread);
        return THREADJOB_DONE;
    }));
    started2.Wait();
    // The two waiting threads are the job at gate2 and the test thread in WaitJob. Opening the
    // gate earlier could let the job read the priority before the wait has raised it.
    std::thread opener([&] {
        // Opens once the main thread blocks in the wait.
        while (mirabu::WaitingThreadCount() < 2) {
            std::this_thread::yield();
        }
        gate2.Open();
    });
    EXPECT_EQ(TWR_OK, m_worker.WaitJob(waited));
    opener.join();
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, seen.load());
    EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(thread));
}

TEST_F(ThreadWorkerTest, LockLeftHeldByAJobIsReleasedForIt) {
    testsupport::CCapturedLog log;
    const DWORD id = Post(new CTestJob([](IThreadJobHandlerInterface* handler) {
        // Two locks and one unlock leave a count of 1, the figure looked for in the log line
        // below.
        handler->Lock();
        handler->Lock(); // nested use by one job is counted
        handler->Unlock();
        return THREADJOB_DONE;
    }));
    ASSERT_EQ(TWR_OK, m_worker.WaitJob(id));
    DWORD result = 99;
    // Would block if the lock were still held by the worker thread.
    ASSERT_EQ(TWR_OK, m_worker.GetJobResult(id, &result, nullptr));
    EXPECT_EQ(THREADJOB_DONE, result);
    EXPECT_TRUE(log.Contains(u"クリティカルセクションの参照カウントが残っていました。: count=1"));
}

TEST_F(ThreadWorkerTest, StopForgetsEveryJobAndRefusesAfterwards) {
    testsupport::CCapturedLog log;
    // Keeps the job queued, so Stop has to delete a job that never ran.
    ASSERT_EQ(TWR_OK, m_worker.Pause());
    std::atomic<int> deleted{0};
    const DWORD id = Post(new CTestJob([](IThreadJobHandlerInterface*) { return 0u; }, &deleted));
    m_worker.Stop();
    EXPECT_EQ(1, deleted.load());
    EXPECT_FALSE(m_worker.IsStarted());

    DWORD out = 0, result = 0;
    CTestJob kept([](IThreadJobHandlerInterface*) { return 0u; });
    EXPECT_EQ(TWR_NOT_STARTED, m_worker.PostJob(&out, &kept, 0)); // the caller keeps the job
    EXPECT_EQ(TWR_NOT_STARTED, m_worker.GetJobResult(id, &result, nullptr));
    EXPECT_EQ(TWR_NOT_STARTED, m_worker.Pause());
    EXPECT_EQ(TWR_NOT_STARTED, m_worker.UpdatePriority(16));
    EXPECT_FALSE(m_worker.IsBusy());

    // A restarted worker knows none of the old ids.
    ASSERT_EQ(TWR_OK, m_worker.Start(nullptr, 0));
    EXPECT_EQ(TWR_UNKNOWN_ID, m_worker.GetJobResult(id, &result, nullptr));
}

TEST(ThreadWorkerStartTest, ThreadStartFailureIsTheStartResult) {
    class CFailingWorker : public CThreadWorker {
    public:
        // A nonzero value here makes Start fail with that same value, 42, and leaves the worker
        // stopped.
        DWORD OnThreadStart() override { return 42; }
    };
    testsupport::CCapturedLog log;
    setenv("MIRABU_HEADLESS", "1", 1);
    CFailingWorker worker;
    EXPECT_EQ(42u, worker.Start(nullptr, 0));
    EXPECT_FALSE(worker.IsStarted());
    DWORD id = 0;
    EXPECT_EQ(TWR_NOT_STARTED, worker.PostJob(&id, nullptr, 0));
}

TEST(HandleListTest, IdsAreUniqueAndStaleOnesAreRefused) {
    testsupport::CCapturedLog log;
    CHandleList list;
    // An id keeps its table index in the low 12 bits and a serial above them. A table of 4096
    // entries is refused, as is an empty one.
    for (DWORD bad : {0u, 4096u}) {
        EXPECT_FALSE(list.Setup(bad)) << bad;
    }
    ASSERT_TRUE(list.Setup(2));
    // With serial 2 and index 0, this id is 2 * 4096 + 0 = 8192.
    const DWORD a = list.Take();
    const DWORD b = list.Take();
    EXPECT_EQ(THREADJOB_INVALID_ID, list.Take()); // full
    EXPECT_NE(a, b);
    EXPECT_EQ(0u, a & 0xFFF);
    EXPECT_EQ(1u, b & 0xFFF);
    EXPECT_EQ(2u, a >> 12); // serials start at 1 and grow on every take

    EXPECT_TRUE(list.Free(a));
    EXPECT_FALSE(list.Free(a));
    // The freed index 0 is used again with a later serial, so c differs from a and the old id is
    // no longer accepted.
    const DWORD c = list.Take();
    EXPECT_EQ(a & 0xFFF, c & 0xFFF);
    EXPECT_NE(a, c);
    EXPECT_FALSE(list.IsInUse(a));
    EXPECT_FALSE(list.Free(a)); // a stale id never matches again
    EXPECT_TRUE(list.IsInUse(c));
    // The second value carries index 7, outside a table of two entries, so Free has to refuse it
    // by range as well as by serial.
    for (DWORD bad : {THREADJOB_INVALID_ID, (5u << 12) | 7u}) {
        EXPECT_FALSE(list.Free(bad)) << bad;
    }
    list.Clear();
    EXPECT_FALSE(list.IsInUse(b));
    EXPECT_FALSE(list.IsInUse(c));
}

TEST(ThreadJobTest, DefaultInfoAndItsRefusals) {
    testsupport::CCapturedLog log;
    CTestJob job([](IThreadJobHandlerInterface*) { return 0u; });
    WCHAR buffer[16];
    EXPECT_EQ(S_OK, job.GetInfo(buffer, 16));
    EXPECT_EQ(std::u16string(u"no data"), buffer);
    EXPECT_EQ(E_INVALIDARG, job.GetInfo(nullptr, 16));
    EXPECT_EQ(E_INVALIDARG, job.GetInfo(buffer, 0));
    // One more than the largest value a signed 32-bit int holds, 0x7FFFFFFF.
    EXPECT_EQ(E_INVALIDARG, job.GetInfo(buffer, 0x80000000u));
    // Four characters hold three letters and the terminator: the call fails, yet the buffer ends
    // up with a shortened, terminated text.
    EXPECT_TRUE(FAILED(job.GetInfo(buffer, 4)));
    EXPECT_EQ(std::u16string(u"no "), buffer);
    EXPECT_EQ(S_OK, WorkerResultToHResult(0));
    EXPECT_EQ(E_FAIL, WorkerResultToHResult(12));
}

} // namespace
