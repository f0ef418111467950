// Time: milliseconds as a wrapping u32, sleep, local time and the performance counter,
// all read from one replaceable clock source (tests install a VirtualClock).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/base/WinTypes.h"

DWORD timeGetTime();
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);
void GetLocalTime(SYSTEMTIME* st);
void GetSystemTime(SYSTEMTIME* st); // UTC

constexpr UINT TIMERR_NOERROR = 0;
UINT timeBeginPeriod(UINT ms);
UINT timeEndPeriod(UINT ms);

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq);

namespace mirabu {

// Milliseconds from `then` to `now`, right across the 49.7-day wrap.
constexpr DWORD ElapsedMs(DWORD now, DWORD then) {
    return now - then;
}
// True once `now` has reached `deadline` (both on the wrapping clock, less than 2^31 apart).
constexpr bool TimeReached(DWORD now, DWORD deadline) {
    return static_cast<std::int32_t>(now - deadline) >= 0;
}

// Timed waits: against real time, against the clock while another thread moves it, or moving
// the clock themselves (the thread that drives a virtual clock never waits for time to pass).
enum class ETimedWait { Real, FollowClock, AdvanceClock };

class IClockSource {
public:
    virtual ~IClockSource() = default;
    // Milliseconds on the wrapping u32 clock.
    virtual DWORD NowMs() = 0;
    // Monotonic microseconds (the performance counter).
    virtual ULONGLONG NowUs() = 0;
    virtual void SleepMs(DWORD ms) = 0;
    virtual void LocalTime(SYSTEMTIME* st) = 0;
    virtual void UtcTime(SYSTEMTIME* st) = 0;
    // True when waits must follow this clock instead of real time.
    virtual bool IsVirtual() const = 0;
    // How a timed wait of the calling thread measures its timeout.
    virtual ETimedWait TimedWaitMode() const = 0;
    // Moves the clock over a wait of the driving thread that nothing can end sooner (a timer
    // that is not yet due, a wait that would time out, a vertical blank). Nothing on the real
    // clock.
    virtual void SkipUs(ULONGLONG us) = 0;
};

// The machine's clocks.
class RealClock final : public IClockSource {
public:
    DWORD NowMs() override;
    ULONGLONG NowUs() override;
    void SleepMs(DWORD ms) override;
    void LocalTime(SYSTEMTIME* st) override;
    void UtcTime(SYSTEMTIME* st) override;
    bool IsVirtual() const override { return false; }
    ETimedWait TimedWaitMode() const override { return ETimedWait::Real; }
    void SkipUs(ULONGLONG) override {}
};

// A clock that only moves when told: Advance, or a Sleep (which advances it by the requested
// time and records the request). Waits with a timeout end when it passes their deadline.
//
// With a driver thread (headless runs: the main thread), time is that thread's alone: its sleeps
// and timed waits move the clock at once, while other threads sleep and time out in real time
// and never move it, so what the driver sees at a given clock reading does not depend on them.
class VirtualClock final : public IClockSource {
public:
    explicit VirtualClock(DWORD startMs = 0);
    VirtualClock(DWORD startMs, const SYSTEMTIME& localStart);

    DWORD NowMs() override;
    ULONGLONG NowUs() override;
    void SleepMs(DWORD ms) override;
    void LocalTime(SYSTEMTIME* st) override;
    void UtcTime(SYSTEMTIME* st) override;
    bool IsVirtual() const override { return true; }
    ETimedWait TimedWaitMode() const override;
    void SkipUs(ULONGLONG us) override;

    // 0 (the default): every thread's sleep moves the clock and timed waits follow it.
    void SetDriverThread(DWORD threadId);
    DWORD GetDriverThread() const;

    void Advance(DWORD ms);
    void AdvanceUs(ULONGLONG us);
    // Sleeps made so far (requested milliseconds, in order), and clearing them.
    std::vector<DWORD> Sleeps() const;
    void ClearSleeps();
    // Local time shown at the current instant; it moves with the clock.
    void SetLocalTime(const SYSTEMTIME& st);

private:
    mutable std::mutex m_mutex;
    ULONGLONG m_us = 0;          // elapsed since construction
    DWORD m_startMs = 0;         // timeGetTime() at construction
    ULONGLONG m_localBaseUs = 0; // m_us when m_local was set
    SYSTEMTIME m_local{};
    std::vector<DWORD> m_sleeps;
    std::atomic<DWORD> m_driver{0};
};

// The current source (never null) and replacing it; SetClockSource(nullptr) restores the real one.
IClockSource& CurrentClock();
// The machine's clock, whatever source is installed.
IClockSource& SystemClock();
IClockSource* SetClockSource(IClockSource* source);

// Called on the thread that moved a virtual clock, once it moved, with no lock of the clock held
// (the null audio device mixes up to the new time there). Removing waits for calls in progress,
// so a listener must not remove itself. At most 8 listeners are called.
using ClockMoveListener = void (*)(void* context);
void AddClockMoveListener(ClockMoveListener fn, void* context);
void RemoveClockMoveListener(ClockMoveListener fn, void* context);

// Installs a source for a scope.
class ScopedClock {
public:
    explicit ScopedClock(IClockSource& source);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    IClockSource* m_previous;
};

} // namespace mirabu
