/*
 * Runs jobs in posting order on a single background thread, while the owning thread posts, polls,
 * cancels and waits. A posted job is wrapped in a record, gets an id from a serial-stamped table
 * and enters a queue guarded by one critical section. The thread's message loop picks the first
 * unfinished record, runs its job, stores the result, deletes the job and signals the record's
 * event. The record itself stays queued until the owning thread collects or cancels it. Start must
 * succeed before the other operations do anything, and calls from the worker thread are refused,
 * since it would be waiting for itself.
 */
#include "lib/app/ThreadWorker.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <typeinfo>
#include <vector>

#include "lib/app/Logger.h"
#include "platform/base/Clock.h"
#include "platform/base/CodePage.h"
#include "platform/base/Text.h"
#include "platform/window/WinUser.h"

CThreadWorker g_Worker;

namespace {

constexpr size_t kLogTextChars = 512;

// The job's class name as the log shows it, converted from code page 932.
bool GetJobTypeName(const IThreadJob* job, WCHAR* out, size_t chars) {
    if (job == nullptr) {
        return false;
    }
    // Because the interface is polymorphic, typeid on the dereferenced pointer gives the concrete
    // job class. A null pointer would make it throw, hence the check above.
    const char* mangled = typeid(*job).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const char* name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    const int written = MultiByteToWideChar(CP_932, 0, name, -1, out, static_cast<int>(chars));
    // The demangler allocates its result with malloc, and name may point into it, so it is freed
    // after the conversion. Freeing null is harmless when demangling failed.
    std::free(demangled);
    if (written <= 0) {
        return false;
    }
    out[chars - 1] = 0;
    return true;
}

} // namespace

HRESULT IThreadJob::GetInfo(WCHAR* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // Sizes that would turn negative as a signed 32-bit count are refused.
    if (size > 0x7FFFFFFF) {
        return E_INVALIDARG;
    }
    constexpr std::u16string_view kNoData = u"no data";
    mirabu::WStrCopy(buffer, size, kNoData);
    // The text has 7 characters and needs an eighth place for the terminator: a size of 7 reports
    // an insufficient buffer, 8 succeeds.
    if (size <= kNoData.size()) {
        return LogPrintfHr(HR_INSUFFICIENT_BUFFER, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT WorkerResultToHResult(DWORD code) {
    return code == TWR_OK ? S_OK : E_FAIL;
}

// ---- id table ----

CHandleList::~CHandleList() {
    Release();
}

bool CHandleList::Setup(DWORD capacity) {
    if (capacity == 0 || capacity > kMaxCapacity) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The old table goes first, so a repeated Setup leaks nothing, but ids from before it lose
    // their serial history.
    Release();
    m_entries = new (std::nothrow) SEntry[capacity];
    if (m_entries == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    for (DWORD i = 0; i < capacity; ++i) {
        m_entries[i] = {0, 1};
    }
    m_capacity = capacity;
    m_cursor = 0;
    return true;
}

// Searches circularly from the cursor for a free entry and stamps it with the next serial. In a
// fresh table the first call takes index 0 and raises its serial from 1 to 2, giving id 0x2000;
// the second gives 0x2001. The caller holds the worker's lock.
DWORD CHandleList::Take() {
    for (DWORD n = 0; n < m_capacity; ++n) {
        const DWORD index = (m_cursor + n) % m_capacity;
        SEntry& e = m_entries[index];
        if (e.tag & kInUse) {
            continue;
        }
        DWORD serial = (e.tag & kSerialMask) + 1;
        // The serial runs from 1 to 0xFFFFE and then returns to 1. Skipping 0 keeps an id from
        // being 0, and skipping 0xFFFFF keeps it apart from THREADJOB_INVALID_ID.
        if (serial >= kSerialMask) {
            serial = 1;
        }
        e.tag = kInUse | serial;
        e.value = 0;
        // The cursor moves on from where the search began, not from the entry taken.
        m_cursor = (m_cursor + 1) % m_capacity;
        return (serial << 12) | index;
    }
    LogPrintf(SRCLOC, LogLevelError, u"error");
    return THREADJOB_INVALID_ID;
}

bool CHandleList::IsInUse(DWORD id) const {
    if (id == THREADJOB_INVALID_ID) {
        return false;
    }
    // The low 12 bits are the index and the upper 20 the serial. Both must match: once 0x2000 is
    // freed and entry 0 is taken again as 0x3000, the old id is rejected because 2 differs from 3.
    const DWORD index = id & 0xFFF;
    if (index >= m_capacity) {
        return false;
    }
    const DWORD tag = m_entries[index].tag;
    return (tag & kInUse) && (tag & kSerialMask) == (id >> 12);
}

bool CHandleList::Free(DWORD id) {
    if (!IsInUse(id)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Just the in-use bit is dropped. The serial stays, so that the next Take of this entry counts
    // on from it and yields a different id.
    m_entries[id & 0xFFF].tag &= ~kInUse;
    return true;
}

void CHandleList::Clear() {
    // Serials survive here as well, so ids handed out before the clearing do not match the jobs
    // posted after it.
    for (DWORD i = 0; i < m_capacity; ++i) {
        m_entries[i].tag &= ~kInUse;
    }
}

void CHandleList::Release() {
    delete[] m_entries;
    m_entries = nullptr;
    m_capacity = 0;
    m_cursor = 0;
}

// ---- job record ----

CThreadJobHandlerInterface::CThreadJobHandlerInterface(CThreadWorker* worker) : m_worker(worker) {}

CThreadJobHandlerInterface::~CThreadJobHandlerInterface() {
    DeleteJob();
    if (m_doneEvent != nullptr) {
        CloseHandle(m_doneEvent);
    }
}

bool CThreadJobHandlerInterface::Bind(IThreadJob* job) {
    // Ownership passes before anything can fail, so deleting the record after a failed Bind
    // deletes the job too.
    m_job = job;
    if (!GetJobTypeName(job, m_typeName, std::size(m_typeName))) {
        mirabu::WStrCopy(m_typeName, std::size(m_typeName), u"<unknown>");
    }
    if (m_doneEvent != nullptr) {
        return ResetEvent(m_doneEvent) != FALSE;
    }
    // A manual-reset event stays signalled once the job has ended, so a wait that begins later
    // returns at once and several waits can see the same end.
    m_doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return m_doneEvent != nullptr;
}

void CThreadJobHandlerInterface::DeleteJob() {
    delete m_job;
    m_job = nullptr;
}

bool CThreadJobHandlerInterface::IsCancelled() {
    Lock();
    // CancelRunning sets this bit under the same lock. A long job has to poll it, or override
    // Cancel, to end early.
    const bool cancelled = (m_cancel & 1) != 0;
    Unlock();
    return cancelled;
}

// Enters the critical section for the outermost call alone; deeper calls just raise the count. The
// count is read before the lock is held, so Lock and Unlock belong to the thread that runs the
// job.
void CThreadJobHandlerInterface::Lock() {
    if (m_lockDepth == 0) {
        EnterCriticalSection(&m_worker->m_cs);
    }
    ++m_lockDepth;
}

void CThreadJobHandlerInterface::Unlock() {
    // A surplus Unlock is ignored; leaving a critical section that the thread does not hold would
    // corrupt its state.
    if (m_lockDepth == 0) {
        return;
    }
    if (--m_lockDepth == 0) {
        LeaveCriticalSection(&m_worker->m_cs);
    }
}

void CThreadJobHandlerInterface::SetResultCode(DWORD code) {
    Lock();
    m_resultCode = code;
    Unlock();
}

// ---- worker ----

CThreadWorker::CThreadWorker() = default;

CThreadWorker::~CThreadWorker() {
    // By now a derived part is already destroyed, so the thread would reach the base OnThreadEnd.
    // A subclass that overrides it must call Stop in its own destructor.
    Stop();
}

DWORD CThreadWorker::OnThreadStart() {
    return 0;
}

void CThreadWorker::OnThreadEnd() {}

bool CThreadWorker::IsWorkerThread() const {
    // Start stores the thread id after the start handshake, so inside OnThreadStart this still
    // answers false.
    return m_threadId != THREADJOB_INVALID_ID && GetCurrentThreadId() == m_threadId;
}

// The thread test comes first: m_started belongs to the owning thread and is not read from the
// worker.
DWORD CThreadWorker::CheckCaller(bool logNotStarted) const {
    if (IsWorkerThread()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_WRONG_THREAD;
    }
    if (!m_started) {
        if (logNotStarted) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        }
        return TWR_NOT_STARTED;
    }
    return TWR_OK;
}

void CThreadWorker::Wake() {
    PostThreadMessageW(m_threadId, WM_APP_WORKER_WAKE, 0, 0);
}

// The caller must hold the lock, and the pointer stays valid until the owning thread removes the
// record.
CThreadJobHandlerInterface* CThreadWorker::FindRecord(DWORD id) const {
    for (CThreadJobHandlerInterface* record : m_queue) {
        if (record->m_id == id) {
            return record;
        }
    }
    return nullptr;
}

// The caller holds the lock, the record must be in the queue, and the thread must be finished with
// it. The id is read from the record, so it is freed before the delete.
void CThreadWorker::RemoveRecord(CThreadJobHandlerInterface* record) {
    m_queue.erase(std::find(m_queue.begin(), m_queue.end(), record));
    m_ids.Free(record->m_id);
    delete record;
}

// Undoes whatever part of Start was reached; the null checks cover handles not created yet. After
// a nonzero start result the thread skips its loop and so does not enter the critical section
// deleted here.
void CThreadWorker::CleanUpFailedStart() {
    LogPrintf(SRCLOC, LogLevelError, u"error");
    DeleteCriticalSection(&m_cs);
    if (m_startEvent != nullptr) {
        CloseHandle(m_startEvent);
        m_startEvent = nullptr;
    }
    if (m_thread != nullptr) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    m_threadId = THREADJOB_INVALID_ID;
    m_ids.Release();
}

DWORD CThreadWorker::Start(HWND window, UINT message) {
    // A second Start succeeds without effect: the window and message of the first call remain in
    // force.
    if (m_started) {
        return TWR_OK;
    }
    if (IsWorkerThread()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_WRONG_THREAD;
    }
    InitializeCriticalSection(&m_cs);
    if (!m_ids.Setup(CHandleList::kMaxCapacity)) {
        CleanUpFailedStart();
        return TWR_SYSTEM_FAILURE;
    }
    // These fields are filled before the thread exists, so it can read them without a lock.
    m_starterThreadId = GetCurrentThreadId();
    m_notifyWindow = window;
    m_notifyMessage = message;
    m_flags = 0;
    m_startResult = 0;
    m_startEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_startEvent == nullptr) {
        CleanUpFailedStart();
        return TWR_SYSTEM_FAILURE;
    }
    DWORD threadId = 0;
    m_thread = CreateThread(nullptr, 0, &CThreadWorker::ThreadProc, this, 0, &threadId);
    if (m_thread == nullptr) {
        CleanUpFailedStart();
        return TWR_THREAD_CREATE;
    }
    if (WaitForSingleObject(m_startEvent, INFINITE) != WAIT_OBJECT_0) {
        // The thread is stuck before its loop; it cannot be joined safely without a quit.
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        CleanUpFailedStart();
        return TWR_SYSTEM_FAILURE;
    }
    // The thread wrote the result before it set the event.
    if (m_startResult != 0) {
        const DWORD result = m_startResult;
        CleanUpFailedStart();
        return result;
    }
    CloseHandle(m_startEvent);
    m_startEvent = nullptr;
    m_threadId = threadId;
    SetThreadPriority(m_thread, THREAD_PRIORITY_LOWEST);
    EnterCriticalSection(&m_cs);
    m_flags |= kStarted;
    LeaveCriticalSection(&m_cs);
    // Set last, because CheckCaller lets the other operations through from here on.
    m_started = true;
    return TWR_OK;
}

DWORD CThreadWorker::PostJob(DWORD* id, IThreadJob* job, DWORD thresholdMs) {
    if (const DWORD refused = CheckCaller(true)) {
        return refused;
    }
    if (id == nullptr || job == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_NULL_JOB;
    }
    // The lock is held until the id has been written for the caller. The thread needs it to pick a
    // record, so the job cannot start before its id is known.
    EnterCriticalSection(&m_cs);
    const DWORD newId = m_ids.Take();
    if (newId == THREADJOB_INVALID_ID) {
        LeaveCriticalSection(&m_cs);
        delete job;
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_NO_FREE_ID;
    }
    auto* record = new (std::nothrow) CThreadJobHandlerInterface(this);
    if (record == nullptr) {
        m_ids.Free(newId);
        LeaveCriticalSection(&m_cs);
        delete job;
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_SYSTEM_FAILURE;
    }
    record->m_id = newId;
    record->m_threshold = thresholdMs;
    if (!record->Bind(job)) {
        // The record is not queued yet, so RemoveRecord cannot be used; the id is freed by hand
        // and the record deleted directly.
        m_ids.Free(newId);
        LeaveCriticalSection(&m_cs);
        delete record; // deletes the job with it
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_SYSTEM_FAILURE;
    }
    m_queue.push_back(record);
    // The message may wake the thread at once, but it then blocks on the lock until this function
    // leaves it.
    Wake();
    *id = newId;
    LeaveCriticalSection(&m_cs);
    return TWR_OK;
}

DWORD CThreadWorker::GetJobResult(DWORD id, DWORD* result, DWORD* code) {
    if (const DWORD refused = CheckCaller(true)) {
        return refused;
    }
    if (result == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_NULL_RESULT;
    }
    EnterCriticalSection(&m_cs);
    CThreadJobHandlerInterface* record = FindRecord(id);
    if (record == nullptr) {
        LeaveCriticalSection(&m_cs);
        return TWR_UNKNOWN_ID;
    }
    if (record->m_state != CThreadJobHandlerInterface::StateDone) {
        *result = THREADJOB_RUNNING;
        LeaveCriticalSection(&m_cs);
        return TWR_OK;
    }
    *result = record->m_result;
    if (code != nullptr) {
        *code = record->m_resultCode;
    }
    // Collecting frees the id, so a second query for the same job gives TWR_UNKNOWN_ID. RunRecord
    // marks the record done and clears m_running in one locked stretch, so the thread no longer
    // uses it here.
    RemoveRecord(record);
    LeaveCriticalSection(&m_cs);
    return TWR_OK;
}

// Flags the running job, calls its Cancel, then blocks until the thread has let go of the record.
// The record is left in the queue for the caller to remove. The lock must not be held on entry,
// since the thread needs it to finish.
DWORD CThreadWorker::CancelRunning(CThreadJobHandlerInterface* only) {
    EnterCriticalSection(&m_cs);
    CThreadJobHandlerInterface* record = m_running;
    // The record asked for ended meanwhile: what runs now is another job's.
    if (record == nullptr || (only != nullptr && record != only)) {
        LeaveCriticalSection(&m_cs);
        return TWR_OK;
    }
    const DWORD runningId = record->m_id;
    record->m_cancel |= 1;
    if (record->m_state == CThreadJobHandlerInterface::StateQueued) {
        // Picked but not started: it is done before it runs.
        record->m_state = CThreadJobHandlerInterface::StateDone;
        // RunRecord finds the record done, skips Run, keeps this result and still sets the event
        // awaited below.
        record->m_result = THREADJOB_CANCELLED;
    } else if (record->m_job != nullptr) {
        // Under the lock: the thread deletes the job only under it.
        record->m_job->Cancel();
    }
    HANDLE doneEvent = record->m_doneEvent;
    LeaveCriticalSection(&m_cs);

    for (;;) {
        Wake();
        if (WaitForSingleObject(doneEvent, INFINITE) != WAIT_OBJECT_0) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return TWR_SYSTEM_FAILURE;
        }
        Sleep(1);
        EnterCriticalSection(&m_cs);
        // The event is set inside RunRecord's last locked stretch, before m_running is cleared.
        // Taking the lock here waits for that stretch to end, so the record is not deleted while
        // the thread still writes to it.
        const bool moved = m_running == nullptr || m_running->m_id != runningId;
        LeaveCriticalSection(&m_cs);
        if (moved) {
            return TWR_OK;
        }
    }
}

DWORD CThreadWorker::CancelJob(DWORD id) {
    if (const DWORD refused = CheckCaller(true)) {
        return refused;
    }
    // Both values mean that there is no job, so callers may cancel an id they never filled in
    // without an error.
    if (id == 0 || id == THREADJOB_INVALID_ID) {
        return TWR_OK;
    }
    EnterCriticalSection(&m_cs);
    CThreadJobHandlerInterface* record = FindRecord(id);
    if (record == nullptr) {
        LeaveCriticalSection(&m_cs);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_UNKNOWN_ID;
    }
    // A queued or finished record can be removed straight away, because the lock stays held and
    // the thread cannot pick it meanwhile. The running one needs the lock released so that it can
    // end.
    if (record == m_running) {
        LeaveCriticalSection(&m_cs);
        if (m_cancelHook != nullptr) {
            m_cancelHook(id, m_cancelHookUser);
        }
        // Only this thread removes and creates records, so the pointer still names this job.
        const DWORD waited = CancelRunning(record);
        if (waited != TWR_OK) {
            return waited;
        }
        EnterCriticalSection(&m_cs);
    }
    RemoveRecord(record);
    LeaveCriticalSection(&m_cs);
    return TWR_OK;
}

DWORD CThreadWorker::WaitJob(DWORD id) {
    if (const DWORD refused = CheckCaller(true)) {
        return refused;
    }
    std::vector<HANDLE> events;
    EnterCriticalSection(&m_cs);
    if (id == THREADJOB_INVALID_ID) {
        // Jobs run in queue order, so the front event is the first to be set, and the loop below
        // stops after one successful wait. If the front job has already ended, the call returns at
        // once; an empty queue also gives TWR_OK.
        for (CThreadJobHandlerInterface* record : m_queue) {
            events.push_back(record->m_doneEvent);
        }
    } else if (CThreadJobHandlerInterface* record = FindRecord(id)) {
        events.push_back(record->m_doneEvent);
    } else {
        LeaveCriticalSection(&m_cs);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_UNKNOWN_ID;
    }
    LeaveCriticalSection(&m_cs);

    // The present priority is saved rather than assumed to be the lowest, since UpdatePriority may
    // have raised it already and its flag must stay true afterwards.
    const int previous = GetThreadPriority(m_thread);
    if (previous == THREAD_PRIORITY_ERROR_RETURN) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return TWR_SYSTEM_FAILURE;
    }
    SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
    DWORD code = TWR_OK;
    for (HANDLE doneEvent : events) {
        if (WaitForSingleObject(doneEvent, INFINITE) == WAIT_OBJECT_0) {
            code = TWR_OK;
            break;
        }
        LogPrintf(SRCLOC, LogLevelError, u"error");
        code = TWR_SYSTEM_FAILURE;
    }
    SetThreadPriority(m_thread, previous);
    return code;
}

DWORD CThreadWorker::CancelAll() {
    if (const DWORD refused = CheckCaller(true)) {
        return refused;
    }
    EnterCriticalSection(&m_cs);
    // Without this flag the thread could pick the next queued record between the end of the
    // cancelled job and the deletion below.
    m_flags |= kStopping;
    LeaveCriticalSection(&m_cs);
    const DWORD waited = CancelRunning(nullptr);
    EnterCriticalSection(&m_cs);
    DeleteAllRecords();
    // DeleteAllRecords does not return ids, so they are freed together here. A pause set earlier
    // stays in force.
    m_ids.Clear();
    m_flags &= ~kStopping;
    LeaveCriticalSection(&m_cs);
    Wake();
    return waited;
}

// Deletes the records along with jobs that have not run. The caller either holds the lock with the
// thread kept from picking, or has already joined the thread.
void CThreadWorker::DeleteAllRecords() {
    for (CThreadJobHandlerInterface* record : m_queue) {
        delete record;
    }
    m_queue.clear();
}

void CThreadWorker::Stop() {
    if (IsWorkerThread()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    if (m_started) {
        // At the lowest priority a busy system could delay the job's next look at its cancel flag.
        SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
        // Posted before the cancelling, so that the loop meets the quit message once the current
        // job returns. CancelAll still needs m_started, which is therefore cleared further down.
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        CancelAll();
        // The thread uses the critical section until it leaves its loop, so the join has to
        // precede the deletion.
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = THREADJOB_INVALID_ID;
        m_running = nullptr;
        m_flags = 0;
        DeleteCriticalSection(&m_cs);
        m_started = false;
    }
    DeleteAllRecords();
    m_ids.Release();
}

DWORD CThreadWorker::Pause() {
    if (const DWORD refused = CheckCaller(false)) {
        return refused;
    }
    EnterCriticalSection(&m_cs);
    m_flags |= kPaused;
    LeaveCriticalSection(&m_cs);
    return TWR_OK;
}

DWORD CThreadWorker::Resume() {
    if (const DWORD refused = CheckCaller(true)) {
        return refused;
    }
    EnterCriticalSection(&m_cs);
    m_flags &= ~kPaused;
    LeaveCriticalSection(&m_cs);
    // A paused thread sleeps in WaitMessage and would not notice the cleared flag without a
    // message.
    Wake();
    return TWR_OK;
}

// The two queries answer false, without a log line, before the start: the frame step asks every
// frame.
bool CThreadWorker::IsBusy() {
    if (CheckCaller(false) != TWR_OK) {
        return false;
    }
    EnterCriticalSection(&m_cs);
    // A job that was posted but not yet picked does not count, so this can be false right after
    // PostJob.
    const bool busy = m_running != nullptr;
    LeaveCriticalSection(&m_cs);
    return busy;
}

bool CThreadWorker::IsPaused() {
    if (CheckCaller(false) != TWR_OK) {
        return false;
    }
    EnterCriticalSection(&m_cs);
    const bool paused = (m_flags & kPaused) != 0;
    LeaveCriticalSection(&m_cs);
    return paused;
}

DWORD CThreadWorker::WaitUntilIdle() {
    if (const DWORD refused = CheckCaller(false)) {
        return refused;
    }
    for (;;) {
        HANDLE doneEvent = nullptr;
        EnterCriticalSection(&m_cs);
        // A running job is waited for even when paused, as Pause does not interrupt it. Otherwise
        // the first unfinished record is taken, which closes the gap between PostJob and the
        // moment the thread picks the job.
        if (m_running != nullptr) {
            doneEvent = m_running->m_doneEvent;
        } else if ((m_flags & kPaused) == 0) {
            for (CThreadJobHandlerInterface* record : m_queue) {
                if (record->m_state != CThreadJobHandlerInterface::StateDone) {
                    doneEvent = record->m_doneEvent;
                    break;
                }
            }
        }
        LeaveCriticalSection(&m_cs);
        if (doneEvent == nullptr) {
            return TWR_OK;
        }
        // Records are removed on this thread only, so the event outlives the wait. A job may
        // send this thread a message (a message box on its behalf) and wait for the answer.
        const DWORD wait =
            MsgWaitForMultipleObjects(1, &doneEvent, FALSE, INFINITE, QS_SENDMESSAGE);
        if (wait == WAIT_FAILED) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return TWR_SYSTEM_FAILURE;
        }
        // The event is set under the lock together with the end of the run, so the next look
        // finds the worker on its next job or idle.
    }
}

DWORD CThreadWorker::UpdatePriority(DWORD elapsedMs) {
    if (const DWORD refused = CheckCaller(false)) {
        return refused;
    }
    EnterCriticalSection(&m_cs);
    if (m_running != nullptr) {
        DWORD& time = m_running->m_runningTime;
        // The sum sticks at the maximum: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF, where wrapping
        // would give 0x10 and drop below the threshold again.
        time = (time > 0xFFFFFFFF - elapsedMs) ? 0xFFFFFFFF : time + elapsedMs;
        // With a threshold of 100 and 16 per call, the seventh call reaches 112 and raises the
        // priority. The flag saves repeating the system call in later frames.
        if (time >= m_running->m_threshold && !(m_flags & kPriorityRaised)) {
            SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
            m_flags |= kPriorityRaised;
        }
    } else if (m_flags & kPriorityRaised) {
        // Lowered when a call finds nothing running, so a job that follows directly on a long one
        // can start at normal priority.
        SetThreadPriority(m_thread, THREAD_PRIORITY_LOWEST);
        m_flags &= ~kPriorityRaised;
    }
    LeaveCriticalSection(&m_cs);
    return TWR_OK;
}

// ---- the thread ----

DWORD CThreadWorker::ThreadProc(void* param) {
    return static_cast<CThreadWorker*>(param)->ThreadMain();
}

DWORD CThreadWorker::ThreadMain() {
    const DWORD self = GetCurrentThreadId();
    LogPrintf(SRCLOC, LogLevelInfo, u"ワーカースレッドを開始します : ThreadID=0x%x", self);
    MSG msg{};
    // The queue must exist before anyone posts a wake-up.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

    const DWORD startResult = OnThreadStart();
    m_startResult = startResult;
    if (startResult != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    // Start blocks on this event, so it is set after a failed OnThreadStart too.
    SetEvent(m_startEvent);

    // True after a scan found no unfinished record, which happens while finished ones await
    // collection. It sends the thread to sleep instead of scanning the same queue again.
    bool idle = false;
    while (startResult == 0) {
        // Messages are drained before a job is picked, so a quit takes effect between jobs and
        // windows owned by this thread keep working.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                break;
            }
            if (msg.hwnd != nullptr) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            } else if (msg.message == WM_APP_WORKER_WAKE) {
                idle = false;
            }
            continue;
        }
        EnterCriticalSection(&m_cs);
        if (m_queue.empty() || (m_flags & (kPaused | kStopping)) || idle) {
            LeaveCriticalSection(&m_cs);
            // Returns at once if a message arrived after the last PeekMessageW, so a wake-up
            // posted between that check and this call is not lost.
            WaitMessage();
            idle = false;
            continue;
        }
        CThreadJobHandlerInterface* next = nullptr;
        for (CThreadJobHandlerInterface* record : m_queue) {
            if (record->m_state != CThreadJobHandlerInterface::StateDone) {
                next = record;
                break;
            }
        }
        // Set under the lock while the state is still queued. CancelRunning relies on this to
        // recognise a job that was picked but has not begun.
        m_running = next;
        LeaveCriticalSection(&m_cs);
        if (next == nullptr) {
            idle = true;
            continue;
        }
        RunRecord(next);
    }

    OnThreadEnd();
    LogPrintf(SRCLOC, LogLevelInfo, u"ワーカースレッドを終了します : ThreadID=0x%x", self);
    return startResult;
}

// Takes one picked record through to its end: marks it running, runs the job without the lock,
// then publishes the result in a single locked stretch. A record cancelled before it began skips
// Run but still gets its event and notification.
void CThreadWorker::RunRecord(CThreadJobHandlerInterface* record) {
    const DWORD startTime = timeGetTime();
    WCHAR typeName[kLogTextChars];
    WCHAR info[kLogTextChars];
    mirabu::WStrCopy(info, kLogTextChars, u"no data");

    // The job object stays until this thread deletes it below, whatever the main thread does.
    EnterCriticalSection(&m_cs);
    IThreadJob* job = record->m_job;
    const bool alreadyDone = record->m_state == CThreadJobHandlerInterface::StateDone;
    if (!alreadyDone) {
        record->m_state = CThreadJobHandlerInterface::StateRunning;
    }
    LeaveCriticalSection(&m_cs);

    if (!GetJobTypeName(job, typeName, kLogTextChars)) {
        mirabu::WStrCopy(typeName, kLogTextChars, u"unknown");
    }
    if (job != nullptr) {
        // Asked before Run, so the description in the error log shows the job as it was before it
        // ran.
        job->GetInfo(info, kLogTextChars);
    }

    DWORD result = THREADJOB_CANCELLED;
    if (alreadyDone) {
        LogPrintf(SRCLOC, LogLevelWarning, u"既にキャンセルされています。: id=0x%08x",
                  record->m_id);
    } else {
        result = job->Run(record);
        // The job returned while holding the lock. One leave is enough at any depth, because
        // nested Lock calls did not enter again; without it the owning thread would block at its
        // next operation.
        if (record->m_lockDepth != 0) {
            const DWORD depth = record->m_lockDepth;
            record->m_lockDepth = 0;
            LeaveCriticalSection(&m_cs);
            LogPrintf(SRCLOC, LogLevelWarning,
                      u"クリティカルセクションの参照カウントが残っていました。: count=%u", depth);
        }
    }

    EnterCriticalSection(&m_cs);
    if (alreadyDone) {
        result = record->m_result;
    } else {
        record->m_result = result;
    }
    // Being cancelled is a normal end and is not logged as an error.
    if (result != THREADJOB_DONE && result != THREADJOB_CANCELLED) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"job error. : id=0x%08x, r1=%u(%s), r2=0x%08x, time=%u, addr=0x%08x, type=%s, "
                  u"info={ %s }\n",
                  record->m_id, result, u"", record->m_resultCode,
                  mirabu::ElapsedMs(timeGetTime(), startTime),
                  static_cast<DWORD>(reinterpret_cast<UINT_PTR>(job)), typeName, info);
    }
    record->m_state = CThreadJobHandlerInterface::StateDone;
    // Deleted under the lock so that CancelRunning cannot call Cancel on a dead object. The job's
    // destructor therefore runs with the lock held and must not wait for the owning thread.
    record->DeleteJob();
    SetEvent(record->m_doneEvent);
    // A message of 0 given to Start turns the notifications off. Posting does not wait for the
    // receiver, so it can be done under the lock.
    if (m_notifyMessage != 0) {
        const LPARAM lParam = static_cast<LPARAM>(record->m_id);
        if (m_notifyWindow != nullptr) {
            PostMessageW(m_notifyWindow, m_notifyMessage, 0, lParam);
        } else {
            PostThreadMessageW(m_starterThreadId, m_notifyMessage, 0, lParam);
        }
    }
    m_running = nullptr;
    LeaveCriticalSection(&m_cs);
}
