// One drawn frame of a roll flip half way and of steady focus lines (preset 11 with its blur) on
// the software device, against one full-screen opaque textured quad (ScreenBench.h). The
// targets: the roll flip at most 3 times the quad, the focus lines at most 12.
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
