// The pool of drawing threads: started on first use, kept for the process's life, woken for each
// run of bands. The calling thread draws bands too, so one thread needs no pool at all.
#include "platform/d3d/RasterThreads.h"

#include "platform/base/Text.h"

#include <linux/futex.h>
#include <sched.h>
#include <time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace mirabu::d3d {

namespace {

constexpr int kMaxThreads = 64;
constexpr int kDefaultMaxThreads = 4;
// A few sprites: below this waking the threads costs more than it saves.
constexpr long kDefaultBandMinimum = 16384;
constexpr int kSpinMicroseconds = 50;
constexpr int kCallerSpinMicroseconds = 20;

std::atomic<int> g_threads{0}; // 0: not chosen yet (the default on first use)
std::atomic<long> g_bandMinimum{kDefaultBandMinimum};
std::atomic<bool> g_helpersSpin{true};
std::atomic<bool> g_streaming{true};
std::atomic<int> g_streamStep{0};
constexpr int kDefaultStreamDraws = 32, kDefaultStreamLongRun = 128;
std::atomic<int> g_streamDraws{kDefaultStreamDraws}, g_streamLongRun{kDefaultStreamLongRun};
std::atomic<mirabu::RasterBandCost> g_bandCost{nullptr};
// Below about a quarter of a 800x600 screen a copy's hand-off costs more than it saves.
constexpr long kDefaultCopyMinimum = 120000;
std::atomic<long> g_copyMinimum{kDefaultCopyMinimum};
std::atomic<unsigned long long> g_runs{0}, g_bandedRuns{0}, g_draws{0}, g_rowRuns{0}, g_tailRuns{0},
    g_streamedRuns{0};
std::atomic<bool> g_trace{false};
std::atomic<unsigned long long> g_runNs{0}, g_bandNs{0}, g_slowestNs{0}, g_callerNs{0},
    g_startNs{0}, g_aloneNs{0}, g_bandCpuNs{0}, g_aheadNs{0};

uint64_t NowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The calling thread's processor time: what it ran, without the time it waited for a processor.
uint64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

int DefaultThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 1;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        n = CPU_COUNT(&set);
    }
    return std::clamp(n, 1, kDefaultMaxThreads);
}

// Sleeps while `word` holds `value` (returns at once when it does not; may return early).
void FutexWait(std::atomic<uint32_t>& word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

// How long a helper looks for the next run before it sleeps: a frame's runs often follow each
// other within tens of microseconds (the bloom's passes, the copies), and waking a sleeping helper
// costs the calling thread a system call and another processor an interrupt. Short, so that a
// spinning helper takes little from the threads sharing its core. The caller, its bands done,
// looks for the helpers to finish only a little longer than a small run's band (kCallerSpin)
// before it sleeps: its wake-up costs a helper a system call and the caller a switch back, which
// in a frame of small runs add up; spinning longer for helpers preempted on loaded cores raised
// its own time.
constexpr auto kSpin = std::chrono::microseconds(kSpinMicroseconds);
constexpr auto kCallerSpin = std::chrono::microseconds(kCallerSpinMicroseconds);

// Spins while `word` holds `value` (`until` false) or until it does (`until` true), at most
// `limit`; true when that came.
bool SpinFor(const std::atomic<uint32_t>& word, uint32_t value, bool until,
             std::chrono::microseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if ((word.load(std::memory_order_acquire) == value) == until) {
                return true;
            }
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
    }
}

// Spinning only pays when the threads have processors of their own: a process held to one
// processor (taskset -c 0) with several drawing threads asked for must not spin.
bool MaySpin() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 1;
}

// Workers wait for a new generation of work; each takes its own share of the bands first (the
// same rows run after run, in its processor's cache), then any band no one has taken, and the
// last to finish wakes the caller if it sleeps. A helper spins a little for the next
// run before its futex wait (not when the process has one processor): a run makes a wake-up call
// only when a helper sleeps, and the caller sleeps only when its bands are done before the
// helpers'.
class CBandPool {
public:
    ~CBandPool() {
        m_quit.store(true, std::memory_order_release);
        m_generation.fetch_add(1u << kHelperBits, std::memory_order_release);
        FutexWake(m_generation, INT32_MAX);
        for (std::thread& t : m_workers) {
            t.join();
        }
    }

    void Run(int count, int threads, const std::function<void(int)>& band) {
        std::lock_guard<std::mutex> serial(m_serial);
        // While a stream is open its helpers are taken: the bands are run here.
        const int helpers = m_stream != nullptr ? 0 : std::min(threads, count) - 1;
        const bool traced = g_trace.load(std::memory_order_relaxed);
        const uint64_t begin = traced ? NowNs() : 0;
        if (helpers <= 0) {
            for (int i = 0; i < count; ++i) {
                band(i);
            }
            if (traced) {
                CountAloneTime(NowNs() - begin);
            }
            return;
        }
        Grow(helpers);
        BeginTrace(traced, begin);
        m_band = &band;
        m_count = count;
        m_next.store(0, std::memory_order_relaxed);
        m_takers = helpers + 1;
        if (count <= kMaxClaims) {
            for (int i = 0; i < count; ++i) {
                m_claimed[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
            }
        }
        Raise(helpers);
        uint64_t callerNs = 0;
        if (traced) {
            const uint64_t a = NowNs(), cpu = ThreadCpuNs();
            Take(band, count, 0);
            const uint64_t cpuEnd = ThreadCpuNs();
            callerNs = NowNs() - a;
            AddBandTime(callerNs, cpuEnd - cpu);
        } else {
            Take(band, count, 0);
        }
        WaitForHelpers();
        m_band = nullptr;
        if (traced) { // the helpers' figures were added before they lowered m_busy
            EndTrace(begin);
            g_callerNs.fetch_add(callerNs, std::memory_order_relaxed);
            g_bandCpuNs.fetch_add(m_runBandCpuNs.load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
        }
    }

    bool StartStream(int bands, int threads, CStreamWork* work) {
        std::lock_guard<std::mutex> serial(m_serial);
        const int helpers = std::min(threads - 1, bands);
        if (m_stream != nullptr || helpers <= 0 || bands > kMaxClaims) {
            return false;
        }
        Grow(helpers);
        const bool traced = g_trace.load(std::memory_order_relaxed);
        BeginTrace(traced, traced ? NowNs() : 0);
        m_stream.store(work, std::memory_order_release);
        m_streamBands = bands;
        m_streamHelpers = helpers;
        m_streamAdded = 0;
        m_streamClosed.store(false, std::memory_order_relaxed);
        for (int i = 0; i < bands; ++i) {
            m_claimed[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
        }
        Raise(helpers);
        return true;
    }

    // A wake-up only for the helpers asleep and only once enough has been added since the last:
    // no system call a draw.
    void PokeStream(long added) {
        m_streamAdded += added;
        if (m_streamAdded >= kStreamWakePixels && m_streamSleepers.load() != 0) {
            m_streamAdded = 0;
            m_streamVersion.fetch_add(1);
            FutexWake(m_streamVersion, INT32_MAX);
        }
    }

    void DrainStream() {
        CStreamWork& w = *m_stream.load();
        for (;;) {
            TakeStream(w, 0);
            bool left = false;
            for (int b = 0; b < m_streamBands; ++b) {
                left = left || w.Pending(b) ||
                       m_claimed[static_cast<size_t>(b)].load(std::memory_order_acquire) != 0;
            }
            if (!left) {
                return;
            }
            std::this_thread::yield();
        }
    }

    void FinishStream() {
        CStreamWork& w = *m_stream.load();
        const bool traced = m_traced;
        const uint64_t begin = traced ? NowNs() : 0;
        // Closed before the sleepers are looked at; a helper counts itself asleep before it
        // looks at the flag a last time: one of the two sees the other.
        m_streamClosed.store(true);
        m_streamVersion.fetch_add(1);
        if (m_streamSleepers.load() != 0) {
            FutexWake(m_streamVersion, INT32_MAX);
        }
        const uint64_t cpu = traced ? ThreadCpuNs() : 0;
        TakeStream(w, 0);
        if (traced) {
            m_runBandCpuNs.fetch_add(ThreadCpuNs() - cpu, std::memory_order_relaxed);
        }
        WaitForHelpers();
        // A band a helper let go just before it saw the stream closed.
        TakeStream(w, 0);
        if (traced) {
            EndTrace(begin);
            g_bandCpuNs.fetch_add(m_runBandCpuNs.load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
        }
        std::lock_guard<std::mutex> serial(m_serial);
        m_stream.store(nullptr, std::memory_order_release);
    }

private:
    static constexpr long kStreamWakePixels = 16384;
    static constexpr size_t kStealLag = 16;

    // Returns once every helper raised has finished: the caller spins a little (kCallerSpin),
    // then sleeps. It says it sleeps before it looks at the count; the last helper looks at the
    // flag after it lowers the count: one of the two sees the other (both sequentially
    // consistent), so no wake-up is lost and none is made when the caller does not sleep.
    // The spin is kept while it mostly catches the helpers: each spin that does not (helpers
    // preempted on loaded cores, or long bands) takes kSpinMiss credits, each catch or wait
    // without a spin gives one back, and the caller spins only with credit left.
    void WaitForHelpers() {
        if (m_busy.load() == 0) {
            return;
        }
        if (m_spin && g_helpersSpin.load(std::memory_order_relaxed)) {
            const int credit = m_spinCredit.load(std::memory_order_relaxed);
            if (credit <= 0) {
                m_spinCredit.store(credit + 1, std::memory_order_relaxed);
            } else if (SpinFor(m_busy, 0, true, kCallerSpin)) {
                m_spinCredit.store(std::min(credit + 1, kSpinCredit), std::memory_order_relaxed);
                return;
            } else {
                m_spinCredit.store(credit - kSpinMiss, std::memory_order_relaxed);
            }
        }
        m_callerWaits.store(1);
        for (uint32_t busy = m_busy.load(); busy != 0; busy = m_busy.load()) {
            FutexWait(m_busy, busy);
        }
        m_callerWaits.store(0, std::memory_order_relaxed);
    }

    // A run's (or a stream's) trace starts: its band times cleared.
    void BeginTrace(bool traced, uint64_t begin) {
        m_traced = traced;
        m_runStart = begin;
        m_runBandNs.store(0, std::memory_order_relaxed);
        m_runSlowestNs.store(0, std::memory_order_relaxed);
        m_runStartNs.store(0, std::memory_order_relaxed);
        m_runBandCpuNs.store(0, std::memory_order_relaxed);
    }

    // A traced run's (or stream's) wall, band, slowest and start times added to the totals.
    void EndTrace(uint64_t begin) {
        g_runNs.fetch_add(NowNs() - begin, std::memory_order_relaxed);
        g_bandNs.fetch_add(m_runBandNs.load(std::memory_order_relaxed), std::memory_order_relaxed);
        g_slowestNs.fetch_add(m_runSlowestNs.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
        g_startNs.fetch_add(m_runStartNs.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

    // Raises the work set up before to `helpers` helpers: the release publishes it to the
    // workers that see the new generation, which carries the number of helpers wanted in its low
    // bits. Sequentially consistent with the sleepers' count: a helper counts itself before it
    // looks at the generation a last time, so either it sees this run or this sees it asleep.
    void Raise(int helpers) {
        m_busy.store(static_cast<uint32_t>(helpers), std::memory_order_relaxed);
        const uint32_t next = ((m_generation.load(std::memory_order_relaxed) >> kHelperBits) + 1)
                              << kHelperBits;
        m_generation.store(next | static_cast<uint32_t>(helpers));
        if (m_sleepers.load() != 0) {
            FutexWake(m_generation, INT32_MAX);
        }
    }

    // Draws every band with something to draw that no one holds until none is left; true when it
    // drew. A helper keeps to its own share of the bands (their rows stay in its processor's
    // cache: a band drawn by turns on several processors moves its rows between their caches at
    // every turn) and takes another's band only when that one is kStealLag draws further behind
    // than its own least advanced, or when its own have nothing to draw; the caller (0) takes
    // the one furthest behind.
    bool TakeStream(CStreamWork& w, int taker) {
        const int bands = m_streamBands;
        const int first = taker == 0 ? 0 : bands * (taker - 1) / m_streamHelpers;
        const int end = taker == 0 ? 0 : bands * taker / m_streamHelpers;
        bool drew = false;
        for (;;) {
            int best = -1, own = -1;
            size_t least = SIZE_MAX, ownLeast = SIZE_MAX;
            for (int k = 0; k < bands; ++k) {
                const int b = (first + k) % bands;
                if (m_claimed[static_cast<size_t>(b)].load(std::memory_order_relaxed) != 0 ||
                    !w.Pending(b)) {
                    continue;
                }
                const size_t progress = w.Progress(b);
                if (progress < least) {
                    least = progress;
                    best = b;
                }
                if (b >= first && b < end && progress < ownLeast) {
                    ownLeast = progress;
                    own = b;
                }
            }
            if (best < 0) {
                return drew;
            }
            if (own >= 0 && least + kStealLag > ownLeast) {
                best = own;
            }
            auto& claim = m_claimed[static_cast<size_t>(best)];
            if (claim.exchange(1, std::memory_order_acquire) != 0) {
                continue; // taken meanwhile: look again
            }
            // Traced, each piece's wall time (a stream's bands are drawn a few draws at a time:
            // no processor time a piece, a system call each).
            const bool ahead = !m_streamClosed.load(std::memory_order_relaxed);
            const uint64_t a = m_traced ? NowNs() : 0;
            w.Advance(best);
            if (m_traced) {
                const uint64_t ns = NowNs() - a;
                AddBandTime(ns, 0);
                if (ahead) {
                    g_aheadNs.fetch_add(ns, std::memory_order_relaxed);
                }
            }
            claim.store(0, std::memory_order_release);
            drew = true;
        }
    }

    bool AnyPending(const CStreamWork& w) const {
        for (int b = 0; b < m_streamBands; ++b) {
            if (w.Pending(b)) {
                return true;
            }
        }
        return false;
    }

    // A helper in a stream: draws what its bands (then any band) have been given, spins a
    // little when it has caught up, then sleeps until woken; leaves once the stream is closed
    // and nothing it could take is left.
    void WorkStream(int index) {
        CStreamWork& w = *m_stream.load();
        const bool spin = m_spin && g_helpersSpin.load(std::memory_order_relaxed);
        // Traced, the helper's processor time in the stream, its spins counted in.
        const uint64_t cpu = m_traced ? ThreadCpuNs() : 0;
        for (;;) {
            const uint32_t version = m_streamVersion.load();
            if (TakeStream(w, index + 1)) {
                continue;
            }
            if (m_streamClosed.load()) {
                if (m_traced) {
                    m_runBandCpuNs.fetch_add(ThreadCpuNs() - cpu, std::memory_order_relaxed);
                }
                return;
            }
            if (spin) {
                const auto end = std::chrono::steady_clock::now() + kSpin;
                bool changed = false;
                while (!changed && std::chrono::steady_clock::now() < end) {
                    for (int i = 0; i < 16 && !changed; ++i) {
                        _mm_pause();
                        changed = m_streamVersion.load(std::memory_order_relaxed) != version ||
                                  AnyPending(w);
                    }
                }
                if (changed) {
                    continue;
                }
            }
            m_streamSleepers.fetch_add(1);
            if (m_streamVersion.load() == version && !m_streamClosed.load() && !AnyPending(w)) {
                FutexWait(m_streamVersion, version);
            }
            m_streamSleepers.fetch_sub(1);
        }
    }

    // One thread's band time in the traced run: wall and processor time summed, and the run's
    // largest wall time kept.
    void AddBandTime(uint64_t ns, uint64_t cpuNs) {
        m_runBandNs.fetch_add(ns, std::memory_order_relaxed);
        m_runBandCpuNs.fetch_add(cpuNs, std::memory_order_relaxed);
        uint64_t most = m_runSlowestNs.load(std::memory_order_relaxed);
        while (ns > most &&
               !m_runSlowestNs.compare_exchange_weak(most, ns, std::memory_order_relaxed)) {
        }
    }

    // The run's taker `taker` (the caller 0, helper i i + 1) first takes its own share of the
    // bands, the same rows as in the runs before when the cut is alike (so that they are still in
    // its processor's cache), then any band not taken yet, in order.
    void Take(const std::function<void(int)>& band, int count, int taker) {
        if (count > kMaxClaims) {
            for (int i = m_next.fetch_add(1, std::memory_order_relaxed); i < count;
                 i = m_next.fetch_add(1, std::memory_order_relaxed)) {
                band(i);
            }
            return;
        }
        auto claim = [&](int i) {
            return m_claimed[static_cast<size_t>(i)].load(std::memory_order_relaxed) == 0 &&
                   m_claimed[static_cast<size_t>(i)].exchange(1, std::memory_order_relaxed) == 0;
        };
        const int first = count * taker / m_takers, end = count * (taker + 1) / m_takers;
        for (int i = first; i < end; ++i) {
            if (claim(i)) {
                band(i);
            }
        }
        for (int i = 0; i < count; ++i) {
            if (claim(i)) {
                band(i);
            }
        }
    }

    void Grow(int helpers) {
        if (m_workers.empty()) {
            m_spin = MaySpin();
        }
        while (static_cast<int>(m_workers.size()) < helpers) {
            const int index = static_cast<int>(m_workers.size());
            const uint32_t now = m_generation.load(std::memory_order_acquire);
            m_workers.emplace_back([this, index, now] { Work(index, now); });
        }
    }

    void Work(int index, uint32_t seen) {
        for (;;) {
            uint32_t now = m_generation.load(std::memory_order_acquire);
            if (now == seen && m_spin && g_helpersSpin.load(std::memory_order_relaxed) &&
                SpinFor(m_generation, seen, false, kSpin)) {
                now = m_generation.load(std::memory_order_acquire);
            }
            while (now == seen) {
                m_sleepers.fetch_add(1);
                if (m_generation.load() == seen) {
                    FutexWait(m_generation, seen);
                }
                m_sleepers.fetch_sub(1);
                now = m_generation.load(std::memory_order_acquire);
            }
            seen = now;
            if (m_quit.load(std::memory_order_acquire)) {
                return;
            }
            if (index >= static_cast<int>(seen & kHelperMask)) {
                continue; // not needed for this run
            }
            if (m_stream != nullptr) {
                WorkStream(index);
            } else if (m_traced) {
                const uint64_t a = NowNs(), cpu = ThreadCpuNs();
                Take(*m_band, m_count, index + 1);
                const uint64_t cpuEnd = ThreadCpuNs();
                const uint64_t b = NowNs();
                m_runStartNs.fetch_add(a - m_runStart, std::memory_order_relaxed);
                AddBandTime(b - a, cpuEnd - cpu);
            } else {
                Take(*m_band, m_count, index + 1);
            }
            if (m_busy.fetch_sub(1) == 1 && m_callerWaits.load() != 0) {
                FutexWake(m_busy, 1);
            }
        }
    }

    static constexpr int kHelperBits = 8; // more than kMaxThreads - 1
    static constexpr uint32_t kHelperMask = (1u << kHelperBits) - 1;

    std::mutex m_serial; // one run of bands at a time
    std::vector<std::thread> m_workers;
    // Written by Run before the generation is raised, read by the helpers after they see it and
    // unchanged until every helper has finished.
    const std::function<void(int)>* m_band = nullptr;
    int m_count = 0;
    bool m_traced = false;
    uint64_t m_runStart = 0;
    std::atomic<uint64_t> m_runBandNs{0}, m_runSlowestNs{0}, m_runStartNs{0}, m_runBandCpuNs{0};
    // The run's number above kHelperBits, the helpers it wants below.
    std::atomic<uint32_t> m_generation{0};
    std::atomic<uint32_t> m_busy{0}; // helpers still taking bands
    std::atomic<uint32_t> m_callerWaits{0};
    // WaitForHelpers' spin credits (the calling thread's; atomic for a stream's owner).
    static constexpr int kSpinCredit = 4, kSpinMiss = 8;
    std::atomic<int> m_spinCredit{kSpinCredit};
    std::atomic<uint32_t> m_sleepers{0}; // helpers in or about to enter a futex wait
    bool m_spin = false; // set with the first helper, before any starts
    std::atomic<int> m_next{0};
    static constexpr int kMaxClaims = 256;
    int m_takers = 1;
    std::array<std::atomic<uint8_t>, kMaxClaims> m_claimed{};
    std::atomic<bool> m_quit{false};
    // The open stream (set under m_serial by its owner, read by the helpers after they see the
    // generation that started it), its bands and helpers.
    std::atomic<CStreamWork*> m_stream{nullptr};
    int m_streamBands = 0, m_streamHelpers = 1;
    long m_streamAdded = 0; // the owner's, since the last wake-up
    std::atomic<bool> m_streamClosed{false};
    std::atomic<uint32_t> m_streamVersion{0};  // raised to wake the helpers asleep in a stream
    std::atomic<uint32_t> m_streamSleepers{0};
};

CBandPool& Pool() {
    static CBandPool pool;
    return pool;
}

} // namespace

long RasterBandMinimum() {
    return g_bandMinimum.load(std::memory_order_relaxed);
}

void RunBands(int count, const std::function<void(int)>& band) {
    Pool().Run(count, mirabu::RasterThreads(), band);
}

void ForRowBands(long top, long bottom, long width, const std::function<void(long, long)>& rows) {
    const int threads = mirabu::RasterThreads();
    const long count = bottom - top;
    if (threads <= 1 || count < 2 * threads ||
        count * width < g_copyMinimum.load(std::memory_order_relaxed)) {
        if (count > 0) {
            const bool traced = threads > 1 && RasterRunTraced();
            const uint64_t begin = traced ? NowNs() : 0;
            rows(top, bottom);
            if (traced) {
                CountAloneTime(NowNs() - begin);
            }
        }
        return;
    }
    g_rowRuns.fetch_add(1, std::memory_order_relaxed);
    RunBands(threads, [&](int b) {
        rows(top + count * b / threads, top + count * (b + 1) / threads);
    });
}

bool StartStream(int bands, CStreamWork* work) {
    return Pool().StartStream(bands, mirabu::RasterThreads(), work);
}

void PokeStream(long added) {
    Pool().PokeStream(added);
}

void FinishStream() {
    Pool().FinishStream();
}

void DrainStream() {
    Pool().DrainStream();
}

size_t RasterStreamDraws() {
    return static_cast<size_t>(g_streamDraws.load(std::memory_order_relaxed));
}

size_t RasterStreamLongRun() {
    return static_cast<size_t>(g_streamLongRun.load(std::memory_order_relaxed));
}

int RasterStreamStepForTests() {
    return g_streamStep.load(std::memory_order_relaxed);
}

mirabu::RasterBandCost RasterBandCostForTests() {
    return g_bandCost.load(std::memory_order_relaxed);
}

bool RasterRunTraced() {
    return g_trace.load(std::memory_order_relaxed);
}

void CountAloneTime(unsigned long long ns) {
    g_aloneNs.fetch_add(ns, std::memory_order_relaxed);
}

void CountStreamedRun() {
    g_streamedRuns.fetch_add(1, std::memory_order_relaxed);
}

void CountTailRun() {
    g_tailRuns.fetch_add(1, std::memory_order_relaxed);
}

void CountBandRun(size_t draws, bool banded) {
    g_runs.fetch_add(1, std::memory_order_relaxed);
    g_draws.fetch_add(draws, std::memory_order_relaxed);
    if (banded) {
        g_bandedRuns.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace mirabu::d3d

namespace mirabu {

SRasterBandCounts RasterBandCounts() {
    return {d3d::g_runs.load(std::memory_order_relaxed),
            d3d::g_bandedRuns.load(std::memory_order_relaxed),
            d3d::g_draws.load(std::memory_order_relaxed),
            d3d::g_rowRuns.load(std::memory_order_relaxed),
            d3d::g_tailRuns.load(std::memory_order_relaxed),
            d3d::g_streamedRuns.load(std::memory_order_relaxed)};
}

void SetRasterRunTrace(bool on) {
    d3d::g_trace.store(on);
}

SRasterRunTimes RasterRunTimes() {
    return {d3d::g_runNs.load(std::memory_order_relaxed),
            d3d::g_bandNs.load(std::memory_order_relaxed),
            d3d::g_slowestNs.load(std::memory_order_relaxed),
            d3d::g_callerNs.load(std::memory_order_relaxed),
            d3d::g_startNs.load(std::memory_order_relaxed),
            d3d::g_aloneNs.load(std::memory_order_relaxed),
            d3d::g_bandCpuNs.load(std::memory_order_relaxed),
            d3d::g_aheadNs.load(std::memory_order_relaxed)};
}

bool SetUpRasterThreads(std::string* error) {
    const char* text = std::getenv("MIRABU_RASTER_THREADS");
    if (text == nullptr || *text == 0) {
        d3d::g_threads.store(d3d::DefaultThreads());
        return true;
    }
    std::uint32_t v = 0;
    if (!ParseDecimalU32(text, &v) || v < 1 || v > d3d::kMaxThreads) {
        *error = std::string("MIRABU_RASTER_THREADS: expected a whole number from 1 to 64, got \"") +
                 text + "\"";
        return false;
    }
    d3d::g_threads.store(static_cast<int>(v));
    return true;
}

int RasterThreads() {
    int n = d3d::g_threads.load(std::memory_order_relaxed);
    if (n == 0) {
        std::string ignored;
        if (!SetUpRasterThreads(&ignored)) {
            d3d::g_threads.store(d3d::DefaultThreads());
        }
        n = d3d::g_threads.load(std::memory_order_relaxed);
    }
    return n;
}

void SetRasterThreads(int threads) {
    d3d::g_threads.store(std::clamp(threads, 1, d3d::kMaxThreads));
}

void SetRasterBandMinimum(long pixels) {
    d3d::g_bandMinimum.store(std::max(0L, pixels));
}

long RasterCopyMinimum() {
    return d3d::g_copyMinimum.load(std::memory_order_relaxed);
}

void SetRasterCopyMinimum(long pixels) {
    d3d::g_copyMinimum.store(std::max(0L, pixels));
}

void SetRasterBandCostForTests(RasterBandCost cost) {
    d3d::g_bandCost.store(cost);
}

void SetRasterHelpersSpin(bool spin) {
    d3d::g_helpersSpin.store(spin);
}

void SetRasterStreaming(bool on) {
    d3d::g_streaming.store(on);
}

bool RasterStreaming() {
    return d3d::g_streaming.load(std::memory_order_relaxed);
}

void SetRasterStreamDraws(int draws, int longRun) {
    d3d::g_streamDraws.store(std::max(1, draws));
    d3d::g_streamLongRun.store(std::max(0, longRun));
}

void SetRasterStreamStepForTests(int draws) {
    d3d::g_streamStep.store(std::max(0, draws));
}

} // namespace mirabu
