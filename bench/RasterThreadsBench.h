// Cases run at 1 and at 4 drawing threads (the benchmark's argument): the 4-thread run of a case
// reports `scaling`, its time per frame over the 1-thread run's of the same case in this process
// (4-thread time / 1-thread time; give the program four processors, e.g. taskset -c 0-3).
#pragma once

#include "platform/d3d/RasterThreads.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// The processors this process may run on, their time summed from /proc/stat (in the kernel's
// ticks): all of it, and the part the host took for others (steal).
struct SStealSample {
    unsigned long long total = 0, steal = 0;
};

inline SStealSample ReadSteal() {
    SStealSample s;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return s;
    }
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice"; guest time is
        // counted in user time already.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') {
            continue;
        }
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        unsigned long long v[8] = {};
        fields >> cpu;
        for (unsigned long long& f : v) {
            fields >> f;
        }
        if (!fields || cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set)) {
            continue;
        }
        for (const unsigned long long f : v) {
            s.total += f;
        }
        s.steal += v[7];
    }
    return s;
}

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Sets the drawing threads to the benchmark's argument for its life; the previous count comes
// back after.
class CRasterThreadsArg {
public:
    explicit CRasterThreadsArg(const benchmark::State& state)
        : threads(static_cast<int>(state.range(0))), m_previous(mirabu::RasterThreads()),
          m_counts(mirabu::RasterBandCounts()) {
        mirabu::SetRasterThreads(threads);
        mirabu::SetRasterRunTrace(threads > 1);
        m_times = mirabu::RasterRunTimes();
        m_steal = ReadSteal();
        m_cpu = ProcessCpuSeconds();
        m_wall = std::chrono::steady_clock::now();
    }
    ~CRasterThreadsArg() {
        mirabu::SetRasterRunTrace(false);
        mirabu::SetRasterThreads(m_previous);
    }
    CRasterThreadsArg(const CRasterThreadsArg&) = delete;
    CRasterThreadsArg& operator=(const CRasterThreadsArg&) = delete;

    // Records the case's time per frame; with more than one thread, `scaling` against the
    // one-thread time of `name` measured before in this run, and per frame (the set-up's frames
    // counted in) the runs of the draws the device kept (`runs`, each a wait for its bands), the
    // runs cut into bands (`banded`), the draws kept (`kept`; none with one thread), the copies
    // and fills shared by rows in runs of their own (`row_runs`) and the copies made in the
    // bands of the draws before them (`tail_runs`, the present's copy into the window). From its
    // construction on: `cpu`, the process's processor time over the wall time (how many
    // processors it kept busy), and `steal`, the share of its processors' time the host gave to
    // others.
    void Report(benchmark::State& state, const std::string& name, double msPerFrame) const {
        static std::map<std::string, double> oneThreadMs;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        const double cpu = ProcessCpuSeconds() - m_cpu;
        const SStealSample steal = ReadSteal();
        state.counters["threads"] = threads;
        state.counters["cpu"] = wall > 0 ? cpu / wall : 0;
        state.counters["steal"] =
            steal.total > m_steal.total
                ? static_cast<double>(steal.steal - m_steal.steal) /
                      static_cast<double>(steal.total - m_steal.total)
                : 0;
        const mirabu::SRasterBandCounts now = mirabu::RasterBandCounts();
        const double frames =
            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["runs"] = static_cast<double>(now.runs - m_counts.runs) / frames;
        state.counters["banded"] = static_cast<double>(now.bandedRuns - m_counts.bandedRuns) / frames;
        state.counters["kept"] = static_cast<double>(now.draws - m_counts.draws) / frames;
        state.counters["row_runs"] = static_cast<double>(now.rowRuns - m_counts.rowRuns) / frames;
        state.counters["tail_runs"] =
            static_cast<double>(now.tailRuns - m_counts.tailRuns) / frames;
        double serialMs = 0;
        if (threads > 1) {
            // Where the frame went, ms a frame: the calling thread alone outside the runs
            // (`submit`: the draws' submission, vertices, state calls), drawing or copying alone
            // (`alone`: too little to share), inside runs of bands (`in_runs`), of which the
            // slowest thread's bands above the mean (`imbalance`) and the rest beyond the slowest
            // thread's bands (`start_end`: the hand-offs); `helper_start`, a helper's mean delay
            // from a run's start to its first band, summed over the frame's runs; every thread's
            // band time summed (`bands`) and its processor time (`bands_cpu`: without the time
            // the threads waited for a processor).
            const mirabu::SRasterRunTimes t = mirabu::RasterRunTimes();
            const double ns = 1e6 * frames;
            const double runs = static_cast<double>(t.runs - m_times.runs) / ns;
            const double alone = static_cast<double>(t.alone - m_times.alone) / ns;
            const double bands = static_cast<double>(t.bands - m_times.bands) / ns;
            const double slowest = static_cast<double>(t.slowest - m_times.slowest) / ns;
            serialMs = msPerFrame - runs;
            state.counters["submit"] = msPerFrame - runs - alone;
            state.counters["alone"] = alone;
            state.counters["in_runs"] = runs;
            state.counters["imbalance"] = slowest - bands / threads;
            state.counters["bands"] = bands;
            state.counters["bands_cpu"] = static_cast<double>(t.bandsCpu - m_times.bandsCpu) / ns;
            // Of `bands`, drawn by the helpers while the draws were still submitted (streamed).
            state.counters["ahead"] = static_cast<double>(t.ahead - m_times.ahead) / ns;
            state.counters["start_end"] = runs - slowest;
            state.counters["helper_start"] =
                static_cast<double>(t.start - m_times.start) / ns / (threads - 1);
        }
        if (threads == 1) {
            oneThreadMs[name] = msPerFrame;
        } else if (auto it = oneThreadMs.find(name); it != oneThreadMs.end() && it->second > 0) {
            state.counters["scaling"] = msPerFrame / it->second;
            // Amdahl's serial part: the calling thread's time alone over the one-thread frame.
            state.counters["serial"] = serialMs / it->second;
        }
    }

    const int threads;

private:
    int m_previous;
    mirabu::SRasterBandCounts m_counts;
    mirabu::SRasterRunTimes m_times;
    SStealSample m_steal;
    double m_cpu = 0;
    std::chrono::steady_clock::time_point m_wall;
};

// Draws `frame` over the benchmark's iterations at its thread count and reports `ms`, the time
// per frame, and the thread counters of `name`; the time per frame is returned.
template <typename Frame>
double TimeFrames(benchmark::State& state, const std::string& name, Frame&& frame) {
    const CRasterThreadsArg threads(state);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ms"] = ms;
    threads.Report(state, name, ms);
    return ms;
}

} // namespace
