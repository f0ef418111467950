// The pool of drawing threads: started on first use, kept for the process's life, woken for each
// run of bands. The calling thread draws bands too, so one thread needs no pool at all.
#include "platform/d3d/RasterThreads.h"

#include "platform/base/Text.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

std::atomic<int> g_threads{0}; // 0: not chosen yet (the default on first use)
std::atomic<long> g_bandMinimum{kDefaultBandMinimum};
// Below about a quarter of a 800x600 screen a copy's hand-off costs more than it saves.
constexpr long kDefaultCopyMinimum = 120000;
std::atomic<long> g_copyMinimum{kDefaultCopyMinimum};
std::atomic<unsigned long long> g_runs{0}, g_bandedRuns{0}, g_draws{0}, g_rowRuns{0};

int DefaultThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 1;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        n = CPU_COUNT(&set);
    }
    return std::clamp(n, 1, kDefaultMaxThreads);
}

// Workers wait for a new generation of work; each takes bands by an atomic counter until none is
// left, and the last to finish wakes the caller.
class CBandPool {
public:
    ~CBandPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_workers) {
            t.join();
        }
    }

    void Run(int count, int threads, const std::function<void(int)>& band) {
        std::lock_guard<std::mutex> serial(m_serial);
        const int helpers = std::min(threads, count) - 1;
        if (helpers <= 0) {
            for (int i = 0; i < count; ++i) {
                band(i);
            }
            return;
        }
        Grow(helpers);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_band = &band;
            m_count = count;
            m_next.store(0, std::memory_order_relaxed);
            m_helpers = helpers;
            m_busy = helpers;
            ++m_generation;
        }
        m_wake.notify_all();
        Take(band, count);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_busy == 0; });
        m_band = nullptr;
    }

private:
    void Take(const std::function<void(int)>& band, int count) {
        for (int i = m_next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = m_next.fetch_add(1, std::memory_order_relaxed)) {
            band(i);
        }
    }

    void Grow(int helpers) {
        while (static_cast<int>(m_workers.size()) < helpers) {
            const int index = static_cast<int>(m_workers.size());
            m_workers.emplace_back([this, index] { Work(index); });
        }
    }

    void Work(int index) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* band = nullptr;
            int count = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_quit || (m_generation != seen && index < m_helpers); });
                if (m_quit) {
                    return;
                }
                seen = m_generation;
                band = m_band;
                count = m_count;
            }
            Take(*band, count);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_busy == 0) {
                m_done.notify_one();
            }
        }
    }

    std::mutex m_serial; // one run of bands at a time
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_workers;
    const std::function<void(int)>* m_band = nullptr;
    int m_count = 0;
    int m_helpers = 0;
    int m_busy = 0;
    uint64_t m_generation = 0;
    bool m_quit = false;
    std::atomic<int> m_next{0};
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
            rows(top, bottom);
        }
        return;
    }
    g_rowRuns.fetch_add(1, std::memory_order_relaxed);
    RunBands(threads, [&](int b) {
        rows(top + count * b / threads, top + count * (b + 1) / threads);
    });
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
            d3d::g_rowRuns.load(std::memory_order_relaxed)};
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

} // namespace mirabu
