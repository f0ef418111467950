// Per-thread message queues: post, send, peek, wait, timers, accelerators and the default
// window procedure.
#include "platform/window/WindowCore.h"

#include "platform/base/Clock.h"
#include "platform/base/Sync.h"

#include <algorithm>
#include <chrono>

namespace mirabu::wnd {

namespace {
// Counts how deep this thread is in calls sent by other threads. It is a count and not a flag
// because a window procedure may itself send and answer further calls while it waits.
thread_local int t_inSend = 0;
// SetTimer raises shorter intervals to this, so a timer set with 0 comes due after 10 ms.
constexpr UINT kMinTimer = 10;
} // namespace

// Compares by signed difference so that the 32-bit millisecond count may wrap: now = 5 and due =
// 0xFFFFFFFB differ by 10, so the time is reached. This holds while the two are less than 2^31 ms
// apart.
bool TimeReached(DWORD now, DWORD due) {
    return static_cast<std::int32_t>(now - due) >= 0;
}

// Finds a thread's queue, or makes it if asked to. Callers such as PostInternal already hold c.mx,
// so the lock must allow re-entry. The shared pointer keeps the queue alive for the caller even if
// it leaves the map.
std::shared_ptr<SQueue> QueueFor(DWORD threadId, bool create) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto it = c.queues.find(threadId);
    if (it != c.queues.end()) {
        return it->second;
    }
    if (!create) {
        return nullptr;
    }
    auto q = std::make_shared<SQueue>();
    q->threadId = threadId;
    c.queues[threadId] = q;
    if (threadId == ThreadId()) {
        RegisterQueueReaper(threadId);
    }
    return q;
}

SQueue::~SQueue() {
    // The event is made on demand by MsgWaitForMultipleObjects, so many queues may have none.
    if (wakeEvent) {
        CloseHandle(wakeEvent);
    }
}

// A thread can be asleep on the condition variable, on the event or inside the backend, and the
// caller cannot tell which, so each is signalled. Call it with c.mx held: HasWork is tested under
// the same lock, so a wake-up cannot slip in between that test and the condition wait.
void WakeQueue(SQueue& q) {
    SCore& c = Core();
    q.cv.notify_all();
    if (q.wakeEvent) {
        SetEvent(q.wakeEvent);
    }
    if (q.threadId == c.guiThread && c.backend && !c.backend->Headless()) {
        c.backend->Wake();
    }
}

bool PostInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, BYTE specificVk) {
    SCore& c = Core();
    Lock lk(c.mx);
    DWORD tid = 0;
    if (hwnd) {
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        tid = w->threadId;
    } else {
        tid = ThreadId();
    }
    // The window's thread may not have looked for messages yet, so its queue is made here and the
    // message waits in it. PostThreadMessageW differs: it fails when there is no queue.
    auto q = QueueFor(tid, hwnd != nullptr || tid == ThreadId());
    if (!q) {
        SetLastErr(ERROR_INVALID_THREAD_ID);
        return false;
    }
    SPosted p;
    // The time and cursor position are those of posting, not of reading. GetMessageTime and
    // GetMessagePos report them once the message has been removed.
    p.msg = {hwnd, msg, wParam, lParam, NowMs(), c.cursorPos};
    p.specificVk = specificVk;
    q->posted.push_back(p);
    WakeQueue(*q);
    return true;
}

namespace {

// Runs the calls other threads have sent to this queue, oldest first, and tells whether there were
// any. The lock is not held around CallProc, so the window procedure is free to send, post or
// wait.
bool ProcessSent(SQueue& q) {
    SCore& c = Core();
    bool any = false;
    for (;;) {
        std::shared_ptr<SSent> s;
        {
            Lock lk(c.mx);
            if (q.sent.empty()) {
                break;
            }
            s = q.sent.front();
            q.sent.pop_front();
        }
        any = true;
        ++t_inSend;
        LRESULT r = CallProc(s->hwnd, s->msg, s->wParam, s->lParam);
        --t_inSend;
        Lock lk(c.mx);
        // Result and done flag change under the lock that SendMessageW holds when it tests them.
        // The sender's queue is looked up without creating it, because that thread may have ended
        // meanwhile.
        s->result = r;
        s->done = true;
        if (auto sq = QueueFor(s->senderThread, false)) {
            WakeQueue(*sq);
        }
    }
    return any;
}

// A null filter takes everything and -1 only messages without a window. Otherwise the window
// itself or a descendant matches, found by walking up the parents as far as the top-level window.
// It reads the window table, so c.mx must be held.
bool MatchesWindow(HWND filter, HWND hwnd) {
    if (!filter) {
        return true;
    }
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        return hwnd == nullptr;
    }
    if (hwnd == filter) {
        return true;
    }
    auto w = Find(hwnd);
    while (w && !IsTopLevel(*w)) {
        if (w->parent == filter) {
            return true;
        }
        w = Find(w->parent);
    }
    return false;
}

bool MatchesRange(UINT msg, UINT lo, UINT hi) {
    // Two zeros mean no filter; otherwise both ends are included.
    if (lo == 0 && hi == 0) {
        return true;
    }
    return msg >= lo && msg <= hi;
}

// Painting is a flag on the window and not a queued message; Retrieve makes WM_PAINT up from it. A
// hidden or minimised window keeps its flag without counting as work. Needs c.mx held.
bool PaintPending(DWORD tid) {
    SCore& c = Core();
    for (auto& [h, w] : c.windows) {
        if (w->threadId == tid && w->needsPaint && (w->style & WS_VISIBLE) && !w->iconic) {
            return true;
        }
    }
    return false;
}

bool TimerDue(DWORD tid, DWORD now) {
    SCore& c = Core();
    for (auto& t : c.timers) {
        if (t.threadId == tid && TimeReached(now, t.due)) {
            return true;
        }
    }
    return false;
}

// Milliseconds until the thread's earliest timer: 0 if one is due already, INFINITE if it has
// none. With now = 1200 and due = 1500 the answer is 300.
DWORD NextTimerIn(DWORD tid, DWORD now) {
    SCore& c = Core();
    DWORD best = INFINITE;
    for (auto& t : c.timers) {
        if (t.threadId != tid) {
            continue;
        }
        DWORD left = TimeReached(now, t.due) ? 0 : t.due - now;
        best = std::min(best, left);
    }
    return best;
}

// Names the sources that ProcessSent and Retrieve draw from. A new kind of message has to be added
// here too, or a waiting thread would sleep through it. Needs c.mx held.
bool HasWork(SQueue& q) {
    return !q.sent.empty() || !q.posted.empty() || q.quit || PaintPending(q.threadId) ||
           TimerDue(q.threadId, NowMs());
}

// Frames stop while the main window is minimised or not the active window (another program has
// the focus, or one of ours, a dialog, took the activation); the script then goes on at once.
bool ScriptMayJump() {
    SCore& c = Core();
    if (c.script.events.empty() || !c.backend) {
        return false;
    }
    auto w = Find(c.mainWindow);
    return w && (w->iconic || !c.appForeground || c.active != c.mainWindow);
}

// Lets the GUI thread take in backend events and script events before it reads its queue; on other
// threads it does nothing. WaitForWorkOnce passes true instead of false once frames have stopped.
void PumpIfGui() {
    if (IsGuiThread()) {
        Backend().Pump();
        ReleaseScriptEvents(false);
    }
}

void WaitForWorkOnce(SQueue& q, DWORD timeoutMs, bool gui);

// Blocks until the queue may have work, a wake-up or the timeout. A steered run's GUI thread
// that waits here too long without frames is ended by the watchdog.
void WaitForWork(SQueue& q, DWORD timeoutMs) {
    SCore& c = Core();
    const bool gui = IsGuiThread();
    if (gui) {
        Lock lk(c.mx);
        // Returning before WatchdogEnterWait means that a call which finds work is not reported as
        // a wait, and it keeps enter and leave paired.
        if (HasWork(q)) {
            return;
        }
        WatchdogEnterWait(NowMs());
    }
    WaitForWorkOnce(q, timeoutMs, gui);
    if (gui) {
        Lock lk(c.mx);
        WatchdogLeaveWait();
    }
}

// Waits at most once and may return with no work at all, so the callers loop and look again.
void WaitForWorkOnce(SQueue& q, DWORD timeoutMs, bool gui) {
    SCore& c = Core();
    Lock lk(c.mx);
    // Tested again because WaitForWork gave up the lock in between, and a message may have arrived
    // since.
    if (HasWork(q)) {
        return;
    }
    // The next timer shortens the wait: an INFINITE timeout with a timer due in 300 ms becomes
    // 300.
    DWORD wait = std::min(timeoutMs, NextTimerIn(q.threadId, NowMs()));
    if (gui && ScriptMayJump()) {
        lk.unlock();
        ReleaseScriptEvents(true);
        return;
    }
    // The GUI thread of a real window system sleeps in the backend, where the system's own events
    // arrive. WakeQueue ends that sleep through Wake.
    if (gui && c.backend && !c.backend->Headless()) {
        lk.unlock();
        c.backend->Wait(wait);
        c.backend->Pump();
        return;
    }
    if (wait != INFINITE && mirabu::CurrentClock().IsVirtual()) {
        if (mirabu::CurrentClock().TimedWaitMode() == mirabu::ETimedWait::AdvanceClock) {
            // The thread that drives the clock has nothing to do before the next timer: its
            // time passes at once.
            lk.unlock();
            // Milliseconds to microseconds, widened before multiplying: in 32 bits the product
            // would overflow from about 71 minutes on.
            mirabu::CurrentClock().SkipUs(static_cast<ULONGLONG>(wait) * 1000);
            return;
        }
        // Timers follow the virtual clock: look again whenever another thread may have moved it.
        wait = 10;
    }
    if (wait == INFINITE) {
        // There is no predicate, so a chance wake-up returns as well; the calling loops allow for
        // that.
        q.cv.wait(lk);
    } else {
        q.cv.wait_for(lk, std::chrono::milliseconds(wait));
    }
}

// Looks for the first match in a fixed order: posted messages, quit, painting, timers. WM_PAINT
// and WM_TIMER are thus held back for as long as matching posted messages keep coming. Without
// remove, everything stays as it was.
bool Retrieve(SQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
    SCore& c = Core();
    SPosted taken{};
    bool found = false;
    {
        Lock lk(c.mx);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (MatchesWindow(filter, it->msg.hwnd) && MatchesRange(it->msg.message, lo, hi)) {
                taken = *it;
                if (remove) {
                    q.posted.erase(it);
                }
                found = true;
                break;
            }
        }
        // Quit is tested against the message range but not the window filter, since it belongs to
        // the thread. Clearing the flag on removal delivers it once.
        if (!found && q.quit && MatchesRange(WM_QUIT, lo, hi)) {
            taken.msg = {nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode),
                         0,       NowMs(), c.cursorPos};
            if (remove) {
                q.quit = false;
            }
            found = true;
        }
        if (!found && MatchesRange(WM_PAINT, lo, hi)) {
            for (auto& [h, w] : c.windows) {
                if (w->threadId == q.threadId && w->needsPaint && (w->style & WS_VISIBLE) &&
                    !w->iconic && MatchesWindow(filter, h)) {
                    taken.msg = {h, WM_PAINT, 0, 0, NowMs(), c.cursorPos};
                    // The request ends when the message is taken, so a window procedure that does
                    // not validate its window is not sent WM_PAINT over and over.
                    if (remove) {
                        w->needsPaint = false;
                    }
                    found = true;
                    break;
                }
            }
        }
        if (!found && MatchesRange(WM_TIMER, lo, hi)) {
            DWORD now = NowMs();
            for (auto& t : c.timers) {
                if (t.threadId == q.threadId && TimeReached(now, t.due) &&
                    MatchesWindow(filter, t.hwnd)) {
                    taken.msg = {t.hwnd, WM_TIMER,   t.id, reinterpret_cast<LPARAM>(t.proc),
                                 now,    c.cursorPos};
                    if (remove) {
                        // Counted from now and not from the missed due time, so a late reader gets
                        // one tick and no burst. With an interval of 100 and due = 1000, a tick
                        // taken at 1350 makes the next one due at 1450.
                        t.due = now + t.interval;
                    }
                    found = true;
                    break;
                }
            }
        }
        if (found && remove) {
            q.lastTime = taken.msg.time;
            q.lastPt = taken.msg.pt;
        }
    }
    if (!found) {
        return false;
    }
    // Done after the lock is released, and only for a message that leaves the queue, so peeking at
    // the same message several times does not apply its input several times.
    if (remove) {
        ApplySyncInput(taken);
        // The wheel messages lie inside the mouse range but are left out of this step.
        if (taken.msg.message >= WM_MOUSEFIRST && taken.msg.message <= WM_MOUSELAST &&
            taken.msg.message != WM_MOUSEWHEEL && taken.msg.message != WM_MOUSEHWHEEL) {
            BeforeMouseMessage(taken.msg);
        }
    }
    if (out) {
        *out = taken.msg;
    }
    return true;
}

} // namespace

} // namespace mirabu::wnd

using namespace mirabu::wnd;

// Does not wait for a message, but window procedures can run inside it: calls sent by other
// threads are answered first, even if nothing is then found for the caller.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    Backend();
    auto q = QueueFor(ThreadId(), true);
    PumpIfGui();
    ProcessSent(*q);
    return Retrieve(*q, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE
                                                                                         : FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    Backend();
    auto q = QueueFor(ThreadId(), true);
    for (;;) {
        PumpIfGui();
        ProcessSent(*q);
        MSG m{};
        if (Retrieve(*q, &m, hwnd, filterMin, filterMax, true)) {
            if (msg) {
                *msg = m;
            }
            // The message is copied out before this, so the caller of a loop that ends on FALSE
            // can still read the exit code from wParam.
            return m.message == WM_QUIT ? FALSE : TRUE;
        }
        WaitForWork(*q, INFINITE);
    }
}

BOOL WaitMessage() {
    Backend();
    auto q = QueueFor(ThreadId(), true);
    for (;;) {
        PumpIfGui();
        // Answering a sent call counts as something having happened, although it leaves no message
        // behind to read.
        if (ProcessSent(*q)) {
            return TRUE;
        }
        {
            SCore& c = Core();
            Lock lk(c.mx);
            if (HasWork(*q)) {
                return TRUE;
            }
        }
        WaitForWork(*q, INFINITE);
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms,
                                DWORD wakeMask) {
    // The queue's own event takes one slot in the wait below, so the caller may pass one handle
    // fewer than the system limit.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (waitAll) {
        return WaitForMultipleObjects(count, handles, TRUE, ms);
    }
    Backend();
    auto q = QueueFor(ThreadId(), true);
    HANDLE wake = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        if (!q->wakeEvent) {
            // An auto-reset event: a wait that it ends also clears it. It is made on first use and
            // stays with the queue, so later calls share it.
            q->wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        }
        wake = q->wakeEvent;
    }
    PumpIfGui();
    ProcessSent(*q);
    {
        SCore& c = Core();
        Lock lk(c.mx);
        // The queue counts only for the kinds of messages asked for.
        DWORD status = HIWORD(GetQueueStatus(QS_ALLINPUT));
        if (status & wakeMask) {
            // The index just past the caller's handles stands for the queue. The wait below gives
            // the same value when the wake event, placed last, ends it.
            return WAIT_OBJECT_0 + count;
        }
    }
    std::vector<HANDLE> all(handles, handles + count);
    all.push_back(wake);
    DWORD r = WaitForMultipleObjects(count + 1, all.data(), FALSE, ms);
    if (r == WAIT_OBJECT_0 + count) {
        ProcessSent(*q);
    }
    return r;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask,
                                  DWORD flags) {
    // MWMO_WAITALL is the one flag that is looked at.
    return MsgWaitForMultipleObjects(count, handles, (flags & MWMO_WAITALL) ? TRUE : FALSE, ms,
                                     wakeMask);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xFFFF))) {
        // Works on a copy of the list, so the lock is not held through the whole broadcast. A
        // window destroyed in the meantime makes its own post fail, and the rest still get theirs.
        std::vector<HWND> tops;
        {
            SCore& c = Core();
            Lock lk(c.mx);
            tops = c.zorder;
        }
        for (HWND h : tops) {
            PostInternal(h, msg, wParam, lParam, 0);
        }
        return TRUE;
    }
    return PostInternal(hwnd, msg, wParam, lParam, 0) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto q = QueueFor(threadId, false);
    if (!q) {
        SetLastErr(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    SPosted p;
    p.msg = {nullptr, msg, wParam, lParam, NowMs(), c.cursorPos};
    q->posted.push_back(p);
    WakeQueue(*q);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    SCore& c = Core();
    auto q = QueueFor(ThreadId(), true);
    Lock lk(c.mx);
    // Quit is a flag and not a queued message. Retrieve turns it into WM_QUIT when no posted
    // message matches, so messages posted earlier are read first. A second call before that
    // replaces the exit code.
    q->quit = true;
    q->quitCode = exitCode;
    WakeQueue(*q);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SCore& c = Core();
    DWORD self = ThreadId();
    DWORD target = 0;
    {
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        target = w->threadId;
    }
    // Within one thread this is a plain nested call that does not pass through the queue, so it
    // overtakes messages already posted.
    if (target == self) {
        return CallProc(hwnd, msg, wParam, lParam);
    }
    // Another thread's window: the call runs on that thread, which takes it when it next looks
    // at its queue; meanwhile this thread answers calls sent to it, so two threads sending to
    // each other do not lock up.
    auto s = std::make_shared<SSent>();
    *s = {hwnd, msg, wParam, lParam, 0, false, self};
    // This thread's queue must exist before the request is handed over: ProcessSent looks it up
    // without creating it, and would otherwise have nothing to wake when the answer is ready.
    auto own = QueueFor(self, true);
    {
        Lock lk(c.mx);
        auto q = QueueFor(target, false);
        if (!q) {
            return 0;
        }
        q->sent.push_back(s);
        WakeQueue(*q);
    }
    bool gui = IsGuiThread();
    for (;;) {
        ProcessSent(*own);
        Lock lk(c.mx);
        if (s->done) {
            return s->result;
        }
        auto q = QueueFor(target, false);
        // The window or its thread may go away before the call is taken. The request is then
        // withdrawn and 0 returned, since nobody would set done any more.
        if (!Find(hwnd) || !q) {
            if (q) {
                q->sent.erase(std::remove(q->sent.begin(), q->sent.end(), s), q->sent.end());
            }
            return 0;
        }
        // A call may have arrived after ProcessSent ran. Its sender could be the very thread being
        // waited for, so it is answered before sleeping.
        if (!own->sent.empty()) {
            continue;
        }
        if (gui && c.backend && !c.backend->Headless()) {
            lk.unlock();
            // The waits here are kept short so that the loop checks the target window again even
            // if nothing wakes this thread.
            c.backend->Wait(20);
            c.backend->Pump();
        } else {
            own->cv.wait_for(lk, std::chrono::milliseconds(50));
        }
    }
}

BOOL InSendMessage() {
    // True only while a call from another thread is being answered; a SendMessageW within the
    // thread does not count.
    return t_inSend > 0 ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) {
        return FALSE;
    }
    // Text arrives as text input; the control keys that have characters get them here.
    WCHAR ch = 0;
    switch (msg->wParam) {
        case VK_BACK:
            ch = 0x08;
            break;
        case VK_TAB:
            ch = 0x09;
            break;
        case VK_RETURN:
            ch = 0x0D;
            break;
        case VK_ESCAPE:
            ch = 0x1B;
            break;
        default:
            return FALSE;
    }
    // The character joins the end of the queue, behind messages already posted, and keeps the
    // key's lParam.
    PostInternal(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam, 0);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) {
        return 0;
    }
    // Retrieve puts the timer's procedure into lParam. It is called directly, so a timer with a
    // procedure works without a window too.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, NowMs());
        return 0;
    }
    if (!msg->hwnd) {
        return 0;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LONG GetMessageTime() {
    auto q = QueueFor(ThreadId(), true);
    SCore& c = Core();
    Lock lk(c.mx);
    // Belongs to the last message removed; one merely peeked at does not change it.
    return static_cast<LONG>(q->lastTime);
}

DWORD GetMessagePos() {
    auto q = QueueFor(ThreadId(), true);
    SCore& c = Core();
    Lock lk(c.mx);
    // Each coordinate keeps its low 16 bits, so -5 is stored as 0xFFFB and has to be read back as
    // a signed short.
    return MAKELONG(static_cast<WORD>(q->lastPt.x), static_cast<WORD>(q->lastPt.y));
}

DWORD GetQueueStatus(UINT flags) {
    auto q = QueueFor(ThreadId(), true);
    SCore& c = Core();
    Lock lk(c.mx);
    DWORD st = 0;
    for (auto& p : q->posted) {
        UINT m = p.msg.message;
        if (m >= WM_KEYFIRST && m <= WM_KEYLAST) {
            st |= QS_KEY;
        } else if (m == WM_MOUSEMOVE) {
            st |= QS_MOUSEMOVE;
        } else if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) {
            st |= QS_MOUSEBUTTON;
        } else {
            st |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
        }
    }
    if (!q->sent.empty()) {
        st |= QS_SENDMESSAGE;
    }
    if (PaintPending(q->threadId)) {
        st |= QS_PAINT;
    }
    if (TimerDue(q->threadId, NowMs())) {
        st |= QS_TIMER;
    }
    st &= flags;
    // Both halves carry the same bits, the kinds present now. MsgWaitForMultipleObjects reads the
    // high one.
    return MAKELONG(static_cast<WORD>(st), static_cast<WORD>(st));
}

// ---- timers -------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    SCore& c = Core();
    Lock lk(c.mx);
    DWORD tid = ThreadId();
    if (hwnd) {
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The tick goes to the thread that owns the window, whichever thread sets the timer.
        tid = w->threadId;
    }
    UINT interval = std::max(elapseMs, kMinTimer);
    // A window timer is known by window and id, a timer without a window by id and thread. Setting
    // a known one replaces it and starts its interval anew.
    auto existing = std::find_if(c.timers.begin(), c.timers.end(), [&](const STimer& t) {
        return t.hwnd == hwnd && t.id == id && (hwnd || t.threadId == tid);
    });
    if (!hwnd && existing == c.timers.end()) {
        // Without a window, an id that names no present timer is replaced by a fresh one, so the
        // caller has to keep the returned id for KillTimer.
        id = c.nextThreadTimerId++;
    }
    STimer t{hwnd, id, interval, NowMs() + interval, proc, tid};
    if (existing != c.timers.end()) {
        *existing = t;
    } else {
        c.timers.push_back(t);
    }
    // A sleeping thread worked out its timeout from the old timers; waking it makes it count again
    // with this one.
    if (auto q = QueueFor(tid, false)) {
        WakeQueue(*q);
    }
    // 0 means failure, so a window timer with id 0 reports 1. The id stored, and sent with
    // WM_TIMER, stays 0.
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    SCore& c = Core();
    Lock lk(c.mx);
    DWORD tid = ThreadId();
    auto it = std::find_if(c.timers.begin(), c.timers.end(), [&](const STimer& t) {
        return t.hwnd == hwnd && t.id == id && (hwnd || t.threadId == tid);
    });
    if (it == c.timers.end()) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Ticks are made up from this list when they are read, so once the entry is gone there is no
    // queued tick to clear away.
    c.timers.erase(it);
    return TRUE;
}

// ---- accelerators -------------------------------------------------------------------------

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
    if (!entries || count <= 0) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    auto t = std::make_shared<SAccelTable>();
    // The entries are copied, so the caller keeps its array. The handle is a number from a counter
    // and not an address.
    t->entries.assign(entries, entries + count);
    auto h = reinterpret_cast<HACCEL>(c.nextHandle);
    c.nextHandle += 4;
    c.accels[h] = t;
    return h;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.accels.erase(table) ? TRUE : FALSE;
}

int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto it = c.accels.find(table);
    if (it == c.accels.end()) {
        return 0;
    }
    int n = static_cast<int>(it->second->entries.size());
    // Without a buffer the call just returns the number of entries, so that the caller can size
    // one.
    if (!entries) {
        return n;
    }
    int k = std::min(n, count);
    std::copy(it->second->entries.begin(), it->second->entries.begin() + k, entries);
    return k;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
    if (!msg) {
        return 0;
    }
    std::vector<ACCEL> entries;
    bool shift = false, ctrl = false, alt = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto it = c.accels.find(table);
        if (it == c.accels.end()) {
            SetLastErr(ERROR_INVALID_ACCEL_HANDLE);
            return 0;
        }
        if (!Find(hwnd)) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Copied so that the lock can be released before WM_COMMAND is sent; the handler may even
        // destroy the table while the loop runs.
        entries = it->second->entries;
        shift = (c.syncKeys[VK_SHIFT] & 0x80) != 0;
        ctrl = (c.syncKeys[VK_CONTROL] & 0x80) != 0;
        alt = (c.syncKeys[VK_MENU] & 0x80) != 0;
    }
    bool keyMsg = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool charMsg = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyMsg && !charMsg) {
        return 0;
    }
    for (const ACCEL& a : entries) {
        bool virt = (a.fVirt & FVIRTKEY) != 0;
        if (virt) {
            if (!keyMsg || a.key != msg->wParam) {
                continue;
            }
            // The modifiers must match exactly: an entry for Ctrl+S is not taken while Shift is
            // held as well.
            if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl ||
                ((a.fVirt & FALT) != 0) != alt) {
                continue;
            }
        } else {
            if (!charMsg || a.key != msg->wParam) {
                continue;
            }
            // Character entries ignore Shift and Ctrl. Alt is not read from the key state but from
            // the message, which is then WM_SYSCHAR.
            if (((a.fVirt & FALT) != 0) != (msg->message == WM_SYSCHAR)) {
                continue;
            }
        }
        // The 1 in the high word marks the command as coming from an accelerator. The first
        // matching entry wins, and the return value says that the message has been used, whatever
        // the handler answered.
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

// ---- default processing -------------------------------------------------------------------

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The cases below hold c.mx only while they read or change the window, and release it before
    // they call the backend or send messages.
    SCore& c = Core();
    switch (msg) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            bool surface = false;
            std::u16string title;
            {
                Lock lk(c.mx);
                auto w = Find(hwnd);
                if (!w) {
                    return FALSE;
                }
                w->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
                // Copied under the lock so that the backend can be told the title after it is
                // released.
                surface = w->surface;
                title = w->title;
            }
            if (surface) {
                Backend().SetTitle(hwnd, title);
            }
            return TRUE;
        }
        case WM_GETTEXT: {
            Lock lk(c.mx);
            auto w = Find(hwnd);
            auto* buf = reinterpret_cast<WCHAR*>(lParam);
            if (!w || !buf || wParam == 0) {
                return 0;
            }
            // wParam counts the terminating zero: a buffer of 5 takes "Wind" from "Window" and
            // returns 4. Zero was ruled out above because subtracting 1 would wrap.
            size_t n = std::min(w->title.size(), static_cast<size_t>(wParam) - 1);
            std::copy(w->title.begin(), w->title.begin() + static_cast<std::ptrdiff_t>(n), buf);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            Lock lk(c.mx);
            auto w = Find(hwnd);
            return w ? static_cast<LRESULT>(w->title.size()) : 0;
        }
        case WM_SYSCOMMAND:
            // The low four bits are reserved for the system and masked off, so 0xF063 still counts
            // as SC_CLOSE.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
                    return 0;
                default:
                    return 0;
            }
        case WM_SYSKEYDOWN:
            // Bit 29 says that Alt was held. The command is posted and not sent, so the window
            // closes from the message loop and not inside this key's handling.
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SYSKEYUP:
            if (wParam == VK_MENU || wParam == VK_F10) {
                SendMessageW(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
            }
            return 0;
        case WM_PAINT:
            // The window is marked as painted first, then filled through WM_ERASEBKGND, which its
            // own procedure may handle differently.
            ValidateRect(hwnd, nullptr);
            SendMessageW(hwnd, WM_ERASEBKGND, 0, 0);
            return 0;
        case WM_ERASEBKGND:
            mirabu::RepresentLastFrame(TopLevelOf(hwnd));
            return 1;
        case WM_SETCURSOR: {
            HCURSOR cur = nullptr;
            {
                Lock lk(c.mx);
                auto w = Find(hwnd);
                if (w) {
                    cur = w->cls->wc.hCursor;
                }
            }
            // The class cursor is set only over the client area; elsewhere FALSE tells the caller
            // that nothing was done.
            if (static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))) == HTCLIENT && cur) {
                SetCursor(cur);
                return TRUE;
            }
            return FALSE;
        }
        case WM_NCHITTEST: {
            Lock lk(c.mx);
            auto w = Find(hwnd);
            if (!w) {
                return HTNOWHERE;
            }
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            POINT o = ClientOrigin(*w);
            SIZE s = ClientSize(*w);
            // Right and bottom edges are exclusive: with an origin of 10 and a width of 100, x =
            // 109 is inside and x = 110 is not.
            if (p.x >= o.x && p.x < o.x + s.cx && p.y >= o.y && p.y < o.y + s.cy) {
                return HTCLIENT;
            }
            RECT wr = w->rect;
            if (!IsTopLevel(*w)) {
                return HTBORDER;
            }
            if (p.x >= wr.left && p.x < wr.right && p.y >= wr.top && p.y < wr.bottom) {
                // For a top-level window, whatever lies above the client area is the caption and
                // the other edges are border.
                return p.y < o.y ? HTCAPTION : HTBORDER;
            }
            return HTNOWHERE;
        }
        case WM_ACTIVATE:
            // A nonzero high word means the window is minimised, and it then gets no focus. Focus
            // already inside this window is left where it is, so a child keeps it.
            if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
                HWND focus = GetFocus();
                if (!focus || TopLevelOf(focus) != hwnd) {
                    SetFocusInternal(hwnd);
                }
            }
            return 0;
        case WM_MOUSEWHEEL: {
            HWND parent = nullptr;
            {
                Lock lk(c.mx);
                auto w = Find(hwnd);
                if (w && !IsTopLevel(*w)) {
                    parent = w->parent;
                }
            }
            // An unhandled wheel message climbs from child to parent and ends at the top-level
            // window, where the answer is 0.
            return parent ? SendMessageW(parent, msg, wParam, lParam) : 0;
        }
        case WM_MOUSEACTIVATE:
            return 1; // MA_ACTIVATE
        default:
            return 0;
    }
}
