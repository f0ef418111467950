// The watchdog of steered runs: a run that a frame limit or an input script drives has no player
// to notice that its frames stopped. When the main thread waits for messages and no frame has
// been presented to the main window for ten minutes of the run's clock, or for a minute of real
// time (a wait that does not move the clock), the run names what it waits for in one line on
// standard error and ends at once with its own exit code.
#include "platform/window/WindowCore.h"
#include "platform/window/WindowSystem.h"

#include "platform/base/Text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace mirabu::wnd {

namespace {

constexpr DWORD kRunClockLimitMs = 10 * 60 * 1000;
constexpr auto kRealLimit = std::chrono::seconds(60);
constexpr auto kRealTick = std::chrono::seconds(1);

// Run-clock side (GUI thread, under the core lock).
bool s_marked = false;
DWORD s_markMs = 0; // the last frame, or the first steered wait before any frame

// Real-time side, shared with the watchdog thread.
std::atomic<std::uint64_t> s_epoch{0};  // moves with every frame and every reset
std::atomic<std::uint64_t> s_waits{0};  // steered waits of the GUI thread
std::atomic<bool> s_inWait{false};      // the GUI thread is inside such a wait now
std::atomic<bool> s_fired{false};

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

std::string Describe(HWND hwnd) {
    if (!hwnd) {
        return "none";
    }
    auto w = Find(hwnd);
    if (!w) {
        return Hex(hwnd) + " (gone)";
    }
    std::string text = Hex(hwnd);
    if (w->cls) {
        text += " class \"" + Utf16ToUtf8(w->cls->name) + "\"";
    }
    text += " \"" + Utf16ToUtf8(w->title) + "\"";
    return text;
}

// The line; with the core lock held (or not to be had).
std::string StateLine(bool locked, const char* clockWord, unsigned seconds) {
    std::string line = "watchdog: no frame for " + std::to_string(seconds) + " s of " + clockWord +
                       " while waiting for messages";
    if (!locked) {
        return line + " (the window state is locked by another thread)";
    }
    SCore& c = Core();
    line += " after frame " + std::to_string(c.frameCount);
    auto main = Find(c.mainWindow);
    line += "; active window " + Describe(c.active);
    if (c.mainWindow && c.active != c.mainWindow) {
        line += " (not the main window " + Hex(c.mainWindow) + ")";
    }
    line += "; focus " + Describe(c.focus);
    line += c.appForeground ? "; the program has the focus" : "; another program has the focus";
    if (main && main->iconic) {
        line += "; the main window is minimised";
    }
    if (c.script.events.empty()) {
        line += c.script.loaded ? "; the input script has no event left" : "; no input script";
    } else {
        const SInputEvent& next = c.script.events.front();
        line += "; next script event: line " + std::to_string(next.line) + " \"" + next.source +
                "\" at frame " + std::to_string(next.frame);
    }
    return line;
}

[[noreturn]] void Fire(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // No teardown: the state it would run through is what stopped.
    std::_Exit(STALLED_EXIT_CODE);
}

class CRealTimeWatch {
public:
    ~CRealTimeWatch() {
        {
            std::lock_guard<std::mutex> lk(m_mx);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    void Start() {
        std::lock_guard<std::mutex> lk(m_mx);
        if (!m_thread.joinable() && !m_stop) {
            m_thread = std::thread([this] { Run(); });
        }
    }

private:
    void Run() {
        using Clock = std::chrono::steady_clock;
        std::uint64_t epoch = s_epoch.load();
        std::uint64_t waits = s_waits.load();
        Clock::time_point since = Clock::now();
        std::unique_lock<std::mutex> lk(m_mx);
        while (!m_stop) {
            m_cv.wait_for(lk, kRealTick);
            if (m_stop) {
                break;
            }
            const Clock::time_point now = Clock::now();
            const std::uint64_t e = s_epoch.load();
            const std::uint64_t w = s_waits.load();
            const bool waiting = s_inWait.load() || w != waits;
            waits = w;
            if (e != epoch || !waiting) {
                epoch = e;
                since = now;
                continue;
            }
            if (now - since < kRealLimit || s_fired.exchange(true)) {
                continue;
            }
            // The GUI thread may hold the lock for good; the line goes out either way.
            SCore& c = Core();
            bool locked = false;
            for (int i = 0; i < 100 && !locked; ++i) {
                locked = c.mx.try_lock();
                if (!locked) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            const auto seconds = static_cast<unsigned>(
                std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
            const std::string line = StateLine(locked, "real time", seconds);
            Fire(line);
        }
    }

    std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::thread m_thread;
};

CRealTimeWatch& RealTimeWatch() {
    static CRealTimeWatch s_watch;
    return s_watch;
}

} // namespace

void WatchdogFramePresented(DWORD nowMs) {
    s_marked = true;
    s_markMs = nowMs;
    s_epoch.fetch_add(1);
}

void WatchdogEnterWait(DWORD nowMs) {
    SCore& c = Core();
    if (c.frameLimit == 0 && !c.script.loaded) {
        return;
    }
    if (!s_marked) {
        s_marked = true;
        s_markMs = nowMs;
    }
    s_waits.fetch_add(1);
    s_inWait.store(true);
    RealTimeWatch().Start();
    const DWORD stalled = nowMs - s_markMs;
    if (stalled >= kRunClockLimitMs && !s_fired.exchange(true)) {
        Fire(StateLine(true, "the run's clock", stalled / 1000));
    }
}

void WatchdogLeaveWait() {
    s_inWait.store(false);
}

void ResetWatchdog() {
    s_marked = false;
    s_markMs = 0;
    s_inWait.store(false);
    s_epoch.fetch_add(1);
}

} // namespace mirabu::wnd
