// The background worker: one thread that runs posted jobs one at a time, so that loading never
// blocks the frame loop. The main thread posts a job, polls its result by id, and may cancel it
// or wait for it; a running job sees the worker through its handler.
#pragma once

#include <deque>

#include "platform/base/Sync.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// What a running job receives.
class IThreadJobHandlerInterface {
public:
    virtual ~IThreadJobHandlerInterface() = default;
    // True once the job was asked to stop.
    virtual bool IsCancelled() = 0;
    // The worker's lock, for data the job shares with the main thread. Nested use is counted.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The failure code collected together with the result 13.
    virtual void SetResultCode(DWORD code) = 0;
};

// Results of a job (what Run returns and GetJobResult reports).
constexpr DWORD THREADJOB_DONE = 0;
constexpr DWORD THREADJOB_RUNNING = 1; // never returned by a job: not finished yet
constexpr DWORD THREADJOB_CANCELLED = 2;
constexpr DWORD THREADJOB_FAILED = 13; // the HRESULT is left through SetResultCode

// The base of every job; the worker deletes it when the job is done or discarded.
class IThreadJob {
public:
    virtual ~IThreadJob() = default;
    virtual DWORD Run(IThreadJobHandlerInterface* handler) = 0;
    // Asked from the main thread to stop soon.
    virtual void Cancel() {}
    // A description for the error log; the base writes "no data".
    virtual HRESULT GetInfo(WCHAR* buffer, DWORD size);
};

// Codes of the worker's operations (0 is success).
constexpr DWORD TWR_OK = 0;
constexpr DWORD TWR_STILL_RUNNING = 1;
constexpr DWORD TWR_SYSTEM_FAILURE = 3; // a system call failed, or no memory for a record
constexpr DWORD TWR_NULL_JOB = 5;
constexpr DWORD TWR_NULL_RESULT = 6;
constexpr DWORD TWR_UNKNOWN_ID = 7; // never posted, already collected or cancelled
constexpr DWORD TWR_THREAD_CREATE = 8;
constexpr DWORD TWR_NOT_STARTED = 11;
constexpr DWORD TWR_NO_FREE_ID = 12;
constexpr DWORD TWR_WRONG_THREAD = 14; // called on the worker thread itself

constexpr DWORD THREADJOB_INVALID_ID = 0xFFFFFFFF;

// The worker wakes at this thread message; the main window receives WM_APP + 2 per ended job.
constexpr UINT WM_APP_WORKER_WAKE = 0x8001;   // WM_APP + 1
constexpr UINT WM_APP_WORKER_NOTIFY = 0x8002; // WM_APP + 2

// Table of ids: an id is (serial << 12) | index, so a freed id never matches again until the
// entry's serial wraps. Ids are never 0 and never 0xFFFFFFFF.
class CHandleList {
public:
    static constexpr DWORD kMaxCapacity = 4095;

    CHandleList() = default;
    ~CHandleList();
    CHandleList(const CHandleList&) = delete;
    CHandleList& operator=(const CHandleList&) = delete;

    // 1..4095 entries, all free with serial 1.
    bool Setup(DWORD capacity);
    // THREADJOB_INVALID_ID when every entry is in use.
    DWORD Take();
    bool Free(DWORD id);
    // True for an id now in use.
    bool IsInUse(DWORD id) const;
    void Clear();
    void Release();
    DWORD GetCapacity() const { return m_capacity; }

private:
    struct SEntry {
        DWORD value;
        DWORD tag; // bit 31 in use, bits 0-19 the serial
    };
    static constexpr DWORD kInUse = 0x80000000;
    static constexpr DWORD kSerialMask = 0x000FFFFF;

    SEntry* m_entries = nullptr;
    DWORD m_capacity = 0;
    DWORD m_cursor = 0;
};

class CThreadWorker;

// The worker's record of one posted job, and the handler the job runs with.
class CThreadJobHandlerInterface final : public IThreadJobHandlerInterface {
public:
    enum : DWORD { StateQueued = 0, StateRunning = 1, StateDone = 2 };

    explicit CThreadJobHandlerInterface(CThreadWorker* worker);
    ~CThreadJobHandlerInterface() override;
    CThreadJobHandlerInterface(const CThreadJobHandlerInterface&) = delete;
    CThreadJobHandlerInterface& operator=(const CThreadJobHandlerInterface&) = delete;

    bool IsCancelled() override;
    void Lock() override;
    void Unlock() override;
    void SetResultCode(DWORD code) override;

private:
    friend class CThreadWorker;

    // Takes the job, records its type name and creates (or resets) the done event.
    bool Bind(IThreadJob* job);
    void DeleteJob();

    DWORD m_lockDepth = 0;
    DWORD m_runningTime = 0;
    DWORD m_threshold = 0;
    CThreadWorker* m_worker;
    DWORD m_id = THREADJOB_INVALID_ID;
    IThreadJob* m_job = nullptr;
    DWORD m_state = StateQueued;
    DWORD m_cancel = 0;
    DWORD m_result = 0;
    DWORD m_resultCode = 0;
    HANDLE m_doneEvent = nullptr;
    WCHAR m_typeName[261] = {};
};

class CThreadWorker {
public:
    CThreadWorker();
    virtual ~CThreadWorker();
    CThreadWorker(const CThreadWorker&) = delete;
    CThreadWorker& operator=(const CThreadWorker&) = delete;

    // Called on the new thread before Start returns; a nonzero result makes Start fail with it.
    virtual DWORD OnThreadStart();
    virtual void OnThreadEnd();

    // Starts the thread at the lowest priority; ended jobs are announced with `message`
    // (lParam the id) to `window`, or to the starting thread without a window. 0 when started.
    DWORD Start(HWND window, UINT message);
    // The worker owns the job from this call on: after the argument checks (codes 5, 11, 14) a
    // failure deletes it. The job runs at normal priority once it ran `thresholdMs`.
    DWORD PostJob(DWORD* id, IThreadJob* job, DWORD thresholdMs);
    // *result is 1 while the job is queued or running; a done job is reported once and removed.
    DWORD GetJobResult(DWORD id, DWORD* result, DWORD* code);
    // Removes the job; a running job is asked to stop and waited for first. Only that job is
    // stopped: one that ends while the cancel comes is not followed to the next job.
    DWORD CancelJob(DWORD id);
    // Waits for the job with the thread raised to normal priority; 0xFFFFFFFF waits for the
    // first of the queued jobs that ends.
    DWORD WaitJob(DWORD id);
    DWORD CancelAll();
    void Stop();
    // No new job starts until Resume; a running one goes on.
    DWORD Pause();
    DWORD Resume();
    bool IsBusy();
    bool IsPaused();
    // Waits until no job is running and none is queued (queued jobs of a paused worker do not
    // count), answering messages sent to this thread meanwhile. Headless runs on virtual time
    // call it around each frame's tasks, so that a job takes no time of its own there.
    DWORD WaitUntilIdle();
    // Per frame with the frame's raw elapsed time: a job running longer than its threshold
    // competes with the main thread on equal terms until the worker is idle again.
    DWORD UpdatePriority(DWORD elapsedMs);

    bool IsStarted() const { return m_started; }
    HANDLE GetThreadHandle() const { return m_thread; }

    // Called on the main thread when CancelJob has found its job running and is about to ask it
    // to stop, outside the lock: the job may end and the next one start meanwhile (tests).
    using CancelHookProc = void (*)(DWORD id, void* user);
    void SetCancelHook(CancelHookProc hook, void* user) {
        m_cancelHook = hook;
        m_cancelHookUser = user;
    }

private:
    friend class CThreadJobHandlerInterface;

    static constexpr DWORD kStarted = 0x1;
    static constexpr DWORD kStopping = 0x2;
    static constexpr DWORD kPaused = 0x4;
    static constexpr DWORD kPriorityRaised = 0x8;

    static DWORD ThreadProc(void* param);
    DWORD ThreadMain();
    void RunRecord(CThreadJobHandlerInterface* record);
    bool IsWorkerThread() const;
    // The common refusals; `logNotStarted` is false for the silent ones.
    DWORD CheckCaller(bool logNotStarted) const;
    CThreadJobHandlerInterface* FindRecord(DWORD id) const;
    void RemoveRecord(CThreadJobHandlerInterface* record);
    // Stops the running job and waits until the thread is through with it; with `only`, nothing
    // is done unless that record is still the running one.
    DWORD CancelRunning(CThreadJobHandlerInterface* only);
    void Wake();
    void DeleteAllRecords();
    void CleanUpFailedStart();

    HANDLE m_thread = nullptr;
    DWORD m_threadId = THREADJOB_INVALID_ID;
    CHandleList m_ids;
    std::deque<CThreadJobHandlerInterface*> m_queue;
    CRITICAL_SECTION m_cs;
    HANDLE m_startEvent = nullptr;
    DWORD m_flags = 0;
    CThreadJobHandlerInterface* m_running = nullptr;
    DWORD m_starterThreadId = 0;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    DWORD m_startResult = 0;
    // Touched only by the main thread: whether the critical section exists and Start is done.
    bool m_started = false;
    CancelHookProc m_cancelHook = nullptr;
    void* m_cancelHookUser = nullptr;
};

// The one worker of the process; started by the core boot and stopped with the main window.
extern CThreadWorker g_Worker;

// 0 gives S_OK, any other worker code E_FAIL.
HRESULT WorkerResultToHResult(DWORD code);
