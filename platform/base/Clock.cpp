/*
 * Serves the Windows tick counts, sleeps, dates and performance counter from one clock source,
 * reached through an atomic pointer that is loaded again on each call. The real source takes
 * intervals from the steady clock and dates from the system's wall clock. The virtual one keeps a
 * count of microseconds that only sleeps, skips and advances move. Each such move changes the
 * count under the clock's mutex, releases it, wakes the threads waiting on the clock, then runs
 * the listeners on the moving thread. Where both listener locks are needed, callLock is taken
 * before listLock.
 */
#include "platform/base/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <iterator>
#include <shared_mutex>
#include <thread>

#include "platform/base/KernelObject.h"
#include "platform/base/Sync.h"

namespace mirabu {
namespace {

RealClock g_realClock;
// Never null: SetClockSource puts the real clock in place of a null source, so callers dereference
// it unchecked.
std::atomic<IClockSource*> g_clock{&g_realClock};

struct SClockListener {
    ClockMoveListener fn;
    void* context;
};

// Calls hold the lock shared, so that a listener is never removed while it runs.
struct SClockListeners {
    std::shared_mutex callLock;
    std::mutex listLock;
    std::vector<SClockListener> list;
};

SClockListeners& Listeners() {
    static SClockListeners* listeners = new SClockListeners; // outlives static destruction
    return *listeners;
}

void NotifyClockMoved() {
    SClockListeners& l = Listeners();
    std::shared_lock<std::shared_mutex> call(l.callLock);
    // The calls run from a copy, with listLock already released, so a listener can add another one
    // without deadlock; the new one is first called at the next move. Entries past the eighth are
    // passed over until earlier ones are removed.
    SClockListener copy[8];
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(l.listLock);
        for (const SClockListener& e : l.list) {
            if (count < std::size(copy)) {
                copy[count++] = e;
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        copy[i].fn(copy[i].context);
    }
}

void FromTm(const std::tm& tm, unsigned ms, SYSTEMTIME* st) {
    st->wYear = static_cast<WORD>(tm.tm_year + 1900);
    st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st->wDay = static_cast<WORD>(tm.tm_mday);
    st->wHour = static_cast<WORD>(tm.tm_hour);
    st->wMinute = static_cast<WORD>(tm.tm_min);
    st->wSecond = static_cast<WORD>(tm.tm_sec);
    st->wMilliseconds = static_cast<WORD>(ms);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the end of the counted year. For 2000-01-01: y = 1999, era = 4, yoe = 399, doy = 306, doe
    // = 146037, and the result is 10957.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// SYSTEMTIME + microseconds, by way of a day count (no time zones involved).
void AddUs(const SYSTEMTIME& base, ULONGLONG us, SYSTEMTIME* out) {
    // The sum is taken in whole milliseconds, so carries need no code of their own: 12:00:00.900
    // plus 250000 us gives 12:00:01.150. The weekday in `base` is ignored and comes out of
    // gmtime_r afresh.
    long long totalMs = (DaysFromCivil(base.wYear, base.wMonth, base.wDay) * 86400LL +
                         base.wHour * 3600LL + base.wMinute * 60LL + base.wSecond) *
                            1000LL +
                        base.wMilliseconds + static_cast<long long>(us / 1000);
    std::time_t secs = static_cast<std::time_t>(totalMs / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    FromTm(tm, static_cast<unsigned>(totalMs % 1000), out);
}

} // namespace

DWORD RealClock::NowMs() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, which makes the count wrap. The steady clock does not jump
    // when the system's date is set.
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ULONGLONG RealClock::NowUs() {
    using namespace std::chrono;
    return static_cast<ULONGLONG>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::SleepMs(DWORD ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    detail::RestFor(ms);
}

void RealClock::LocalTime(SYSTEMTIME* st) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    FromTm(tm, static_cast<unsigned>(ts.tv_nsec / 1000000), st);
}

void RealClock::UtcTime(SYSTEMTIME* st) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    gmtime_r(&ts.tv_sec, &tm);
    FromTm(tm, static_cast<unsigned>(ts.tv_nsec / 1000000), st);
}

// The default date is Saturday, 1 January 2000, 12:00; the weekday stands before the day in
// SYSTEMTIME.
VirtualClock::VirtualClock(DWORD startMs)
    : VirtualClock(startMs, SYSTEMTIME{2000, 1, 6, 1, 12, 0, 0, 0}) {}

VirtualClock::VirtualClock(DWORD startMs, const SYSTEMTIME& localStart)
    : m_startMs(startMs), m_local(localStart) {}

DWORD VirtualClock::NowMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The addition wraps like the real tick count: a start of 0xFFFFFFFF reads 0 after 1000 us.
    // NowUs adds in 64 bits and runs on past that point.
    return m_startMs + static_cast<DWORD>(m_us / 1000);
}

ULONGLONG VirtualClock::NowUs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<ULONGLONG>(m_startMs) * 1000 + m_us;
}

void VirtualClock::SleepMs(DWORD ms) {
    const DWORD driver = m_driver.load();
    // With a driver set, another thread's sleep takes real time and is neither recorded nor added
    // to the clock.
    if (driver != 0 && driver != GetCurrentThreadId()) {
        g_realClock.SleepMs(ms);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.push_back(ms);
        m_us += static_cast<ULONGLONG>(ms) * 1000;
    }
    // The mutex must be free by now, because a listener that reads this clock takes it again. A
    // sleep of 0 is recorded and gets here too, though the time stays the same.
    detail::WakeClockWaiters();
    NotifyClockMoved();
}

ETimedWait VirtualClock::TimedWaitMode() const {
    const DWORD driver = m_driver.load();
    if (driver == 0) {
        return ETimedWait::FollowClock;
    }
    return driver == GetCurrentThreadId() ? ETimedWait::AdvanceClock : ETimedWait::Real;
}

void VirtualClock::SkipUs(ULONGLONG us) {
    // Moves the time as a sleep would, but leaves no entry in the list of sleeps.
    AdvanceUs(us);
}

void VirtualClock::SetDriverThread(DWORD threadId) {
    m_driver.store(threadId);
}

DWORD VirtualClock::GetDriverThread() const {
    return m_driver.load();
}

void VirtualClock::LocalTime(SYSTEMTIME* st) {
    std::lock_guard<std::mutex> lock(m_mutex);
    AddUs(m_local, m_us - m_localBaseUs, st);
}

void VirtualClock::UtcTime(SYSTEMTIME* st) {
    // The virtual clock has no time zone, so UTC and local time are equal.
    LocalTime(st);
}

void VirtualClock::Advance(DWORD ms) {
    AdvanceUs(static_cast<ULONGLONG>(ms) * 1000);
}

void VirtualClock::AdvanceUs(ULONGLONG us) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_us += us;
    }
    detail::WakeClockWaiters();
    NotifyClockMoved();
}

std::vector<DWORD> VirtualClock::Sleeps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

void VirtualClock::ClearSleeps() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.clear();
}

void VirtualClock::SetLocalTime(const SYSTEMTIME& st) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_local = st;
    // Only the date is rebased; the tick counts and the deadlines measured on them stay as they
    // were.
    m_localBaseUs = m_us;
}

IClockSource& CurrentClock() {
    return *g_clock.load();
}

IClockSource& SystemClock() {
    return g_realClock;
}

// The source is not owned and must outlive its time as the current one. The previous source is
// returned so that the caller can put it back.
IClockSource* SetClockSource(IClockSource* source) {
    IClockSource* previous = g_clock.exchange(source ? source : &g_realClock);
    detail::WakeTimedWaiters(); // waits measure against the new source from now on
    return previous;
}

void AddClockMoveListener(ClockMoveListener fn, void* context) {
    SClockListeners& l = Listeners();
    std::lock_guard<std::mutex> lock(l.listLock);
    l.list.push_back({fn, context});
}

void RemoveClockMoveListener(ClockMoveListener fn, void* context) {
    SClockListeners& l = Listeners();
    // Waits until no notification is running, so once this returns the context is no longer used
    // by the removed entry. A pair added twice needs two removals, as each takes off the first
    // match only.
    std::unique_lock<std::shared_mutex> call(l.callLock);
    std::lock_guard<std::mutex> lock(l.listLock);
    for (auto it = l.list.begin(); it != l.list.end(); ++it) {
        if (it->fn == fn && it->context == context) {
            l.list.erase(it);
            return;
        }
    }
}

ScopedClock::ScopedClock(IClockSource& source) : m_previous(SetClockSource(&source)) {}
// Puts back the source found at construction, so nested scopes must end in reverse order.
ScopedClock::~ScopedClock() {
    SetClockSource(m_previous);
}

} // namespace mirabu

DWORD timeGetTime() {
    return mirabu::CurrentClock().NowMs();
}
DWORD GetTickCount() {
    return mirabu::CurrentClock().NowMs();
}
ULONGLONG GetTickCount64() {
    // Derived from the microsecond count, since NowMs would wrap at 32 bits.
    return mirabu::CurrentClock().NowUs() / 1000;
}
void Sleep(DWORD ms) {
    mirabu::CurrentClock().SleepMs(ms);
}
void GetLocalTime(SYSTEMTIME* st) {
    if (st) {
        mirabu::CurrentClock().LocalTime(st);
    }
}
void GetSystemTime(SYSTEMTIME* st) {
    if (st) {
        mirabu::CurrentClock().UtcTime(st);
    }
}
UINT timeBeginPeriod(UINT) {
    return TIMERR_NOERROR;
}
UINT timeEndPeriod(UINT) {
    return TIMERR_NOERROR;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        return FALSE;
    }
    count->QuadPart = static_cast<LONGLONG>(mirabu::CurrentClock().NowUs());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq) {
    if (!freq) {
        return FALSE;
    }
    // Counts per second, which must match the microseconds that QueryPerformanceCounter returns.
    freq->QuadPart = 1000000;
    return TRUE;
}
