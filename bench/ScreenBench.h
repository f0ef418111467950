// The device the screen benchmarks draw on (the program's device object on a headless window,
// the screen texture and the capture manager), a task holding a transition work, and the
// baseline: one full-screen opaque textured quad. The counter "vs_quad" is a case's time over
// the quad's (register BM_FullScreenQuad first).
#pragma once

#include "bench/BenchDevice.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/transition/Transition.h"
#include "common/main.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

namespace {

// The program's device object on a headless window, the screen texture and the capture manager.
class CDevice {
public:
    CDevice() {
        ok = m_device.ok &&
             SUCCEEDED(g_Graphics.CreateVTexture(&g_ScreenTexture, 1024, 1, -1, true, u"")) &&
             SUCCEEDED(InitTransManager()) &&
             SUCCEEDED(g_Graphics.CreateVTexture(&old, 1024, 1, -1, true, u""));
    }
    ~CDevice() {
        ReleaseTransManager();
        g_ScreenTexture = nullptr; // goes with the device
    }

    bool ok = false;
    CVTexture* old = nullptr; // the old screen's picture

private:
    CBenchDevice m_device{&g_Graphics, u"TransitionBench"};
};

std::optional<CDevice>& DeviceSlot() {
    static std::optional<CDevice> device;
    return device;
}

CDevice& Device() {
    std::optional<CDevice>& device = DeviceSlot();
    if (!device) {
        device.emplace();
    }
    return *device;
}

// Runs the benchmarks, then releases the device while the program still runs: at exit this
// thread's drawing scratch and the raster thread pool go before static objects, and releasing a
// device draws what it still has queued.
int ScreenBenchMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DeviceSlot().reset();
    return 0;
}

double g_QuadNs = 0;

template <typename F> void Run(benchmark::State& state, bool quad, F&& body) {
    if (!Device().ok) {
        state.SkipWithError("no device");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ns =
        state.iterations() != 0 ? seconds * 1e9 / static_cast<double>(state.iterations()) : 0;
    if (quad) {
        g_QuadNs = ns;
    } else if (g_QuadNs > 0) {
        state.counters["vs_quad"] = ns / g_QuadNs;
    }
}

// A task that holds a transition work whose old screen is the bench's picture.
template <typename Work> class CTransitionTask {
public:
    CTransitionTask() {
        auto* work = new Work();
        work->m_pManager = &g_TransManager;
        work->m_pCapturedTexture = Device().old;
        m_task.SetWork(work);
        this->work = work;
    }
    ~CTransitionTask() {
        work->m_pCapturedTexture = nullptr; // the device's, not the work's
        delete work;
        m_task.SetWork(nullptr);
    }
    CTaskInfo* Task() { return &m_task; }

    Work* work = nullptr;

private:
    CTaskInfo m_task;
};

void BM_FullScreenQuad(benchmark::State& state) {
    Run(state, true, [] {
        g_Graphics.BeginScene();
        g_Graphics.RestoreDefaultStates();
        DrawScreenPicture(Device().old, 255, BLEND_NORMAL);
        g_Graphics.EndScene();
    });
}

} // namespace
