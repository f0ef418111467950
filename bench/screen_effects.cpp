// One drawn frame of a roll flip half way and of steady focus lines (preset 11 with its blur) on
// the software device, against one full-screen opaque textured quad (ScreenBench.h). The
// targets: the roll flip at most 3 times the quad, the focus lines at most 12.
//
// Measured (Release, taskset -c 1, medians of three runs; a busy shared machine, so +-10%):
// before / after the rasteriser's runs of u and the one-pass opaque unpacking of X8R8G8B8 rows
// (the quad itself 107 -> 86 us here):
//   roll flip, turning away   791 us (7.4x)   -> 760 us (8.8x; 7.1x the earlier quad)
//   roll flip, turning in     914 us (8.5x)   -> 879 us (10.2x; 8.2x the earlier quad)
//   focus lines              9662 us (90x)    -> 8223 us (96x; 77x the earlier quad)
// Both are far from their targets: the roll flip's perspective quad pays a divide and two
// serial interpolants a pixel; the focus lines draw six blended, modulated near full-screen
// blur copies and many thin lines (one span setup a row each).
#include "bench/ScreenBench.h"
#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/transition/Trans_RollFlip.h"
#include "platform/base/Random.h"

namespace {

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
// Turning away (the old screen's quad only) and turning in (the old screen flat, then the quad).
BENCHMARK(BM_RollFlipFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FocusLineFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
