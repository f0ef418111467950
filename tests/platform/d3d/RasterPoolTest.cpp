// The pool of drawing threads hands each run's bands out exactly once, whether its helpers catch the
// next run while they still look for it or have gone to sleep, for runs with fewer bands than
// threads, and for runs asked for from several threads at once.
#include "platform/d3d/RasterThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace raster_pool {

// Restores the thread count the process had.
class CThreadsScope {
public:
    explicit CThreadsScope(int threads) : m_previous(mirabu::RasterThreads()) {
        mirabu::SetRasterThreads(threads);
    }
    ~CThreadsScope() { mirabu::SetRasterThreads(m_previous); }
    CThreadsScope(const CThreadsScope&) = delete;
    CThreadsScope& operator=(const CThreadsScope&) = delete;

private:
    int m_previous;
};

// Runs `runs` runs of `bands` bands; every band adds its run's number + 1 to its own slot, so a
// band run twice, skipped or run after its run has returned leaves a wrong sum. `pauseEvery`:
// after every so many runs the caller waits long enough for the helpers to go to sleep.
void ExpectEveryBandOnce(int bands, int runs, int pauseEvery) {
    std::vector<long> slots(static_cast<size_t>(bands), 0);
    long want = 0;
    for (int run = 0; run < runs; ++run) {
        mirabu::d3d::RunBands(bands, [&](int b) { slots[static_cast<size_t>(b)] += run + 1; });
        want += run + 1;
        // Read right after the run: its bands must all have ended.
        for (int b = 0; b < bands; ++b) {
            ASSERT_EQ(slots[static_cast<size_t>(b)], want) << "band " << b << " of run " << run;
        }
        if (pauseEvery > 0 && run % pauseEvery == pauseEvery - 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

} // namespace raster_pool

TEST(RasterPool, EveryBandRunsOnceWhetherTheHelpersWaitOrSleep) {
    struct SCase {
        int threads, bands, runs, pauseEvery;
    };
    const SCase cases[] = {
        {2, 2, 3000, 0},  {4, 4, 3000, 0}, {4, 16, 2000, 0}, {7, 7, 2000, 0}, // back to back
        {4, 4, 60, 1},    {3, 8, 60, 1},   {7, 3, 60, 1},                     // asleep each run
        {4, 2, 2000, 0},  {7, 1, 500, 0},  {4, 4, 400, 7},                    // fewer bands; mixed
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.bands << " bands, pause every "
                                        << c.pauseEvery);
        const raster_pool::CThreadsScope scope(c.threads);
        raster_pool::ExpectEveryBandOnce(c.bands, c.runs, c.pauseEvery);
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
