/*
 * Checks how the outcome of a job posted to the worker turns into an HRESULT, first while the job
 * is pending and then after it has ended. The jobs wait on an event shared through the fixture, so
 * the test decides when the first one may finish. Once set, the event stays set, and the jobs
 * posted later run straight through.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/utilitys/ThreadJob.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Sync.h"
#include "tests/support/StrictRun.h"

namespace {

// Waits for its gate, then ends with the given result and failure code.
class CGateJob : public IThreadJob {
public:
    CGateJob(HANDLE gate, DWORD result, DWORD code)
        : m_Gate(gate), m_Result(result), m_Code(code) {}
    DWORD Run(IThreadJobHandlerInterface* handler) override {
        WaitForSingleObject(m_Gate, INFINITE);
        // A code of 0 leaves the handler untouched, which makes the case of a failure without a
        // code.
        if (m_Code != 0) {
            handler->SetResultCode(m_Code);
        }
        return m_Result;
    }

private:
    HANDLE m_Gate;
    DWORD m_Result;
    DWORD m_Code;
};

class ThreadJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The worker's message queue must not bring up a display.
        setenv("MIRABU_HEADLESS", "1", 0);
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        // Manual reset and not signalled at first: one SetEvent lets through the waiting job and
        // those after it.
        m_Gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        // The gate opens before the worker is stopped, since a job left in its endless wait could
        // not end. The event is closed last because a job may still be using it.
        SetEvent(m_Gate);
        g_Worker.Stop();
        CloseHandle(m_Gate);
    }
    HANDLE m_Gate = nullptr;
};

TEST_F(ThreadJobTest, ResultsBecomeHResults) {
    DWORD running = 0;
    ASSERT_EQ(PostThreadJob(&running, new CGateJob(m_Gate, THREADJOB_DONE, 0), kThreadJobPriority),
              S_OK);
    EXPECT_EQ(GetThreadJobResult(running), S_FALSE); // still there afterwards
    EXPECT_EQ(GetThreadJobResult(running), S_FALSE);

    struct Case {
        DWORD result;
        DWORD code;
        HRESULT hr;
    };
    // The code counts only for a failed job: 5 with THREADJOB_DONE is still S_OK, and a failure
    // without a code becomes E_FAIL.
    const Case cases[] = {
        {THREADJOB_FAILED, DWORD(E_ACCESSDENIED), E_ACCESSDENIED},
        {THREADJOB_FAILED, 0, E_FAIL},
        {THREADJOB_CANCELLED, 0, HR_CANCELLED},
        {THREADJOB_DONE, 5, S_OK},
    };
    SetEvent(m_Gate);
    ASSERT_EQ(WaitThreadJob(running), S_OK);
    // Fetching a finished result also removes the job, so it can be fetched once.
    EXPECT_EQ(GetThreadJobResult(running), S_OK);
    // The jobs that fail and the unknown ids are logged.
    testsupport::CExpectedErrors failed;
    EXPECT_EQ(GetThreadJobResult(running), E_FAIL); // collected: unknown id
    for (const Case& c : cases) {
        DWORD id = 0;
        ASSERT_EQ(PostThreadJob(&id, new CGateJob(m_Gate, c.result, c.code), kThreadJobPriority),
                  S_OK);
        ASSERT_EQ(WaitThreadJob(id), S_OK);
        EXPECT_EQ(GetThreadJobResult(id), c.hr) << c.result << " " << c.code;
    }
    EXPECT_EQ(PostThreadJob(nullptr, nullptr, kThreadJobPriority), E_FAIL);
    EXPECT_EQ(CancelThreadJob(12345), E_FAIL);
}

} // namespace
