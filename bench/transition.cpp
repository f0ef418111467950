// One drawn frame of the mosaic (two back-buffer copies and three full-screen draws) and of the
// dissolve on the software device, against one full-screen opaque textured quad (ScreenBench.h).
// The target: the mosaic at most 4 times the quad at every block size.
//
// Measured (Release, taskset -c 1, medians of three runs of five repetitions; a busy shared
// machine, so +-10%): before the rasteriser's runs of u / after them and the one-pass opaque
// unpacking of X8R8G8B8 rows, which also made the quad itself faster (107 -> 76 us):
//   quad           107 us          ->  76 us
//   mosaic, 1      381 us (3.6x)   -> 283 us (3.7x; 2.6x the earlier quad)
//   mosaic, 12     878 us (8.2x)   -> 387 us (5.1x; 3.6x the earlier quad)
//   mosaic, 100    929 us (8.7x)   -> 305 us (4.0x; 2.9x the earlier quad)
//   dissolve       435 us (4.1x)   -> 343 us (4.5x)
// The two back-buffer copies are about a quad each now; the three draws the rest.
#include "bench/ScreenBench.h"
#include "common/effectcontrol/transition/Trans_Dissolve.h"
#include "common/effectcontrol/transition/Trans_Mosaic.h"

namespace {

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

} // namespace

BENCHMARK(BM_FullScreenQuad)->Unit(benchmark::kMicrosecond);
// Blocks of 1 (the ends: both draws unscaled), 12 (a quarter of the time) and 100 (the middle).
BENCHMARK(BM_MosaicFrame)->Arg(1)->Arg(12)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DissolveFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
