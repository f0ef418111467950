// The pool of drawing threads hands each run's bands out exactly once, whether its helpers catch
// the next run while they still look for it or have gone to sleep, for runs with fewer bands
// than threads, and for runs asked for from several threads at once.
#include "platform/d3d/RasterThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace raster_pool {

// Restores the thread count the process had and the helpers' spin.
class CThreadsScope {
public:
    explicit CThreadsScope(int threads, bool spin = true) : m_previous(mirabu::RasterThreads()) {
        mirabu::SetRasterThreads(threads);
        mirabu::SetRasterHelpersSpin(spin);
    }
    ~CThreadsScope() {
        mirabu::SetRasterThreads(m_previous);
        mirabu::SetRasterHelpersSpin(true);
    }
    CThreadsScope(const CThreadsScope&) = delete;
    CThreadsScope& operator=(const CThreadsScope&) = delete;

private:
    int m_previous;
};

// Runs `runs` runs of `bands` bands; every band adds its run's number + 1 to its own slot, so a
// band run twice, skipped or run after its run has returned leaves a wrong sum. `slow`: in every
// fifth run the bands b % 3 == 1 that a helper draws end only once every other band of the run
// has ended (the calling thread's among them), so the calling thread comes to look for the
// helpers while they still draw.
void ExpectEveryBandOnce(int bands, int runs, bool slow = false) {
    std::vector<long> slots(static_cast<size_t>(bands), 0);
    const std::thread::id caller = std::this_thread::get_id();
    const auto held = [](int b) { return b % 3 == 1; };
    int others = 0;
    for (int b = 0; b < bands; ++b) {
        others += held(b) ? 0 : 1;
    }
    long want = 0;
    for (int run = 0; run < runs; ++run) {
        const bool slowRun = slow && run % 5 == 0;
        // The calling thread never waits here and takes every band no one has taken, so the
        // others all end.
        std::atomic<int> othersEnded{0};
        mirabu::d3d::RunBands(bands, [&](int b) {
            if (slowRun && held(b) && std::this_thread::get_id() != caller) {
                while (othersEnded.load(std::memory_order_acquire) < others) {
                    std::this_thread::yield();
                }
            }
            slots[static_cast<size_t>(b)] += run + 1;
            if (slowRun && !held(b)) {
                othersEnded.fetch_add(1, std::memory_order_release);
            }
        });
        want += run + 1;
        // Read right after the run: its bands must all have ended.
        for (int b = 0; b < bands; ++b) {
            ASSERT_EQ(slots[static_cast<size_t>(b)], want) << "band " << b << " of run " << run;
        }
    }
}

} // namespace raster_pool

TEST(RasterPool, EveryBandRunsOnceWhetherTheHelpersWaitOrSleep) {
    // Spinning helpers mostly catch the next run while they look for it; without the spin each
    // goes to sleep as its run ends, and the next run finds it asleep or about to be. The calling
    // thread looks for the helpers to finish a while, then sleeps (slow bands: both).
    // Traced runs (the benchmarks' time split) take the same bands, and their sums keep their
    // order whatever the times: the calling thread's bands within the slowest thread's, those
    // within the run and within every thread's bands summed; the bands' processor time is
    // counted only when traced.
    struct SCase {
        int threads, bands, runs;
        bool spin, traced = false, slow = false;
    };
    const SCase cases[] = {
        {2, 2, 3000, true},        {4, 4, 3000, true},      {4, 16, 2000, true},
        {7, 7, 2000, true},        {4, 4, 2000, false},     {3, 8, 2000, false},
        {7, 3, 2000, false},       {4, 2, 2000, true},      {7, 1, 500, true},
        {4, 2, 2000, false},       {7, 1, 500, false},      {4, 16, 2000, true, true},
        {3, 8, 2000, false, true}, {7, 3, 500, true, true},
        // Shares of bands that do not divide evenly between the threads, and more bands than
        // the pool hands out by share (taken in order instead).
        {4, 5, 2000, true},        {7, 12, 1000, false},    {3, 256, 300, true},
        {4, 257, 300, true},       {3, 300, 300, false},
        // Helpers still drawing when the calling thread comes to look for them.
        {4, 8, 600, true, false, true}, {2, 3, 600, true, false, true},
        {7, 14, 300, true, true, true}, {4, 8, 300, false, false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.bands << " bands, spin "
                                        << c.spin << ", traced " << c.traced);
        const raster_pool::CThreadsScope scope(c.threads, c.spin);
        mirabu::SetRasterRunTrace(c.traced);
        const mirabu::SRasterRunTimes before = mirabu::RasterRunTimes();
        raster_pool::ExpectEveryBandOnce(c.bands, c.runs, c.slow);
        mirabu::SetRasterRunTrace(false);
        const mirabu::SRasterRunTimes after = mirabu::RasterRunTimes();
        const unsigned long long runs = after.runs - before.runs,
                                 bands = after.bands - before.bands,
                                 slowest = after.slowest - before.slowest,
                                 caller = after.caller - before.caller,
                                 bandsCpu = after.bandsCpu - before.bandsCpu;
        if (!c.traced) {
            EXPECT_EQ(runs + bands + slowest + caller + bandsCpu, 0u);
            continue;
        }
        EXPECT_GT(runs, 0u);
        EXPECT_GT(bandsCpu, 0u);
        EXPECT_LE(caller, slowest);
        EXPECT_LE(slowest, runs);
        EXPECT_LE(slowest, bands);
    }
}

TEST(RasterPool, RunsFromSeveralThreadsAreServedOneAfterAnother) {
    const raster_pool::CThreadsScope scope(4);
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&failures] {
            std::vector<int> slots(6, 0);
            for (int run = 1; run <= 500; ++run) {
                mirabu::d3d::RunBands(6, [&](int b) { ++slots[static_cast<size_t>(b)]; });
                for (int v : slots) {
                    if (v != run) {
                        failures.fetch_add(1);
                    }
                }
            }
        });
    }
    for (std::thread& t : callers) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
}
