// One drawn frame of the mosaic (two back-buffer copies and three full-screen draws) and of the
// dissolve on the software device, against one full-screen opaque textured quad (ScreenBench.h).
// The target: the mosaic at most 4 times the quad at every block size.
//
// Measured (Release, taskset -c 1, middle of three runs of five-repetition medians; a busy
// shared machine, so +-10%). Before: main; after: the rasteriser's exact runs of u, texel
// columns filled at once, rows reused, and X8R8G8B8 rows unpacked in one pass, which made the
// quad itself faster:
//   quad           107 us          ->  72 us
//   mosaic, 1      403 us (3.8x)   -> 298 us (4.1x; 2.8x the earlier quad)
//   mosaic, 12     894 us (8.4x)   -> 405 us (5.6x; 3.8x the earlier quad)
//   mosaic, 100    867 us (8.1x)   -> 316 us (4.4x; 3.0x the earlier quad)
//   dissolve       410 us (3.8x)   -> 357 us (4.9x; 3.3x the earlier quad)
// The two back-buffer copies cost about a quad each now; the three draws the rest.
// Later (runs alternated with the build before, same conditions): opaque X8R8G8B8 quads copied
// or blended normally write each row in one pass, which halves the quad itself:
//   quad           97-103 us       ->  52-56 us
//   mosaic, 1     ~350 us          -> 221-234 us (4.2-4.5x the new quad; 2.2x the one before)
//   mosaic, 12    ~470 us          -> 402-413 us (7.6-7.9x; 4.0x)
//   mosaic, 100   360-400 us       -> 307-318 us (5.8-6.1x; 3.1x)
//   dissolve      ~405 us          -> 350-356 us (6.6-6.8x; 3.5x)
// The mosaic's frame is two whole-screen copies and three draws, each at least a quad's worth
// of memory traffic: below 4 quads needs less work per frame, not a faster rasteriser.
// Later (a heavily loaded machine: the quad itself measured 90-130 us, so only the ratios of
// runs alternated with the build before count): the second capture copies only the shrunk
// corner, blocks of one pixel draw nothing more on an opaque back buffer, enlarged point-sampled
// columns are found without divides and opaque texels go straight into the target:
//   mosaic, 1     4.0-4.8x   -> 0.8-1.1x
//   mosaic, 12    7.1-8.6x   -> 4.7-6.7x (the grow draw 6 -> 2.2-3.5 quads)
//   mosaic, 100   5.0-5.5x   -> 3.0-5.3x
// At 12 the frame is the old screen's quad, a whole capture (half a quad), the shrink (a
// quarter) and the grow; the grow's second triangle still samples each row afresh.
// Later (nine runs alternated with the build before, each the median of five, load 13-21 on 8
// cores; the middle ratio of each set): in the old screen's half the old picture reaches the
// screen texture by a copy of the captured texture and is drawn only where the corner is made
// (the grow covers the rest):
//   quad           47-52 us        -> 47-60 us
//   mosaic, 12    268-332 us (5.7x)  -> 220-275 us (4.85x)
//   mosaic, 100   198-243 us (4.2x)  -> 153-184 us (3.3x)
// At 12 what is left: the copy (half a quad), the shrink, the corner's capture and the grow, whose
// second triangle samples each row afresh (its spans start at the diagonal).
// Later (five runs alternated with main built the same way, each the median of five, load 17-20
// on 8 cores; the middle ratio of each set): enlarged point-sampled triangles whose every walk of
// u provably floors alike take their texel columns from a table made once per triangle, and a row
// of the same texel row as the row above copies it:
//   quad           71-108 us
//   mosaic, 12    279-386 us (3.5x)  -> 139-156 us (1.95x)
//   mosaic, 100   201-244 us (2.3x)  -> 123-127 us (1.6x)
// The frame is now the old picture's copy into the screen texture and one pass of row copies.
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

int main(int argc, char** argv) {
    return ScreenBenchMain(argc, argv);
}
