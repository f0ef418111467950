// One drawn frame of the mosaic (two back-buffer copies and three full-screen draws), of the
// dissolve, of a roll flip half way and of steady focus lines (preset 11 with its blur) on the
// software device, against one full-screen opaque textured quad. The counter "vs_quad" is a
// case's time over the quad's (run the quad case first); the targets: the mosaic at most 4 at
// every block size, the roll flip at most 3, the focus lines at most 12.
#include "bench/BenchDevice.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/transition/Trans_Dissolve.h"
#include "common/effectcontrol/transition/Trans_Mosaic.h"
#include "common/effectcontrol/transition/Trans_RollFlip.h"
#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "platform/base/Random.h"
#include "common/main.h"
#include "platform/window/WinUser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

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

CDevice& Device() {
    static CDevice device;
    return device;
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

void BM_MosaicFrame(benchmark::State& state) {
    CTransitionTask<CTWork_Trans_Mosaic> mosaic;
    mosaic.work->m_Duration = 1000;
    mosaic.work->m_Middle = 500;
    mosaic.work->m_LargestBlock = MOSAIC_LARGEST_BLOCK;
    mosaic.work->m_Elapsed = 250;
    mosaic.work->m_Block = static_cast<DWORD>(state.range(0));
    CTaskInfo* task = mosaic.Task();
    Run(state, false, [task] { MosaicDrawProc(task); });
}

void BM_DissolveFrame(benchmark::State& state) {
    CTransitionTask<CTWork_Trans_Dissolve> dissolve;
    dissolve.work->m_Duration = 1000;
    dissolve.work->m_Middle = 500;
    dissolve.work->m_Elapsed = 250;
    dissolve.work->m_Opacity = 128;
    dissolve.work->m_FirstHalf = 1;
    CTaskInfo* task = dissolve.Task();
    Run(state, false, [task] { DissolveDrawProc(task); });
}

void BM_RollFlipFrame(benchmark::State& state) {
    CTransitionTask<CTWork_Trans_RollFlip> flip;
    flip.work->m_Duration = 1000;
    flip.work->m_NewTurnsIn = static_cast<BYTE>(state.range(0));
    flip.work->m_VerticalAxis = 1;
    ApplyRollFlipTime(flip.Task(), flip.work, 500);
    CTaskInfo* task = flip.Task();
    Run(state, false, [task] { RollFlipDrawProc(task); });
}

void BM_FocusLineFrame(benchmark::State& state) {
    if (!Device().ok) {
        state.SkipWithError("no device");
        return;
    }
    mirabu::CrtSrand(11);
    FocusLineParam param;
    MakeFocusLinePreset(&param, 11, nullptr, 0xFFFFFF, 1, 0);
    CTaskInfo task;
    CTWork_FocusLine work;
    task.SetWork(&work);
    if (FAILED(work.Setup(&task, &param))) {
        task.SetWork(nullptr);
        state.SkipWithError("set-up");
        return;
    }
    // Steady: as many lines as a lifetime of 33 ms frames leaves alive.
    for (int i = 0; i < 12; ++i) {
        work.m_Line.Update(33);
    }
    Run(state, false, [&task] { FocusLineDrawProc(&task); });
    task.SetWork(nullptr);
}

} // namespace

BENCHMARK(BM_FullScreenQuad)->Unit(benchmark::kMicrosecond);
// Blocks of 1 (the ends: both draws unscaled), 12 (a quarter of the time) and 100 (the middle).
BENCHMARK(BM_MosaicFrame)->Arg(1)->Arg(12)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DissolveFrame)->Unit(benchmark::kMicrosecond);
// Turning away (the old screen's quad only) and turning in (the old screen flat, then the quad).
BENCHMARK(BM_RollFlipFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FocusLineFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
