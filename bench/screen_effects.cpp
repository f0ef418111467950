// One drawn frame of a roll flip half way and of steady focus lines (preset 11 with its blur) on
// the software device, against one full-screen opaque textured quad (ScreenBench.h). The
// targets: the roll flip at most 3 times the quad, the focus lines at most 12.
//
// Measured (Release, taskset -c 1, middle of three runs of five-repetition medians; a busy
// shared machine, so +-10%). Before: main; after: the rasteriser changes of bench/transition.cpp
// and colour-only spans clamping only the changing channels (the quad 107 -> 90 us here):
//   roll flip, turning away   775 us (7.2x)   -> 808 us (9.0x; 7.6x the earlier quad)
//   roll flip, turning in     820 us (7.7x)   -> 915 us (10.2x; 8.6x the earlier quad)
//   focus lines              9064 us (85x)    -> 8428 us (94x; 79x the earlier quad)
// Both stay far from their targets: the roll flip's perspective quad pays a divide and serial
// interpolants a pixel (runs of exact steps did not pay there: u starts near 0 each row, so
// binade changes cut the runs short); the focus lines draw six blended, modulated
// near-full-screen blur copies and many thin lines with a span set-up a row each.
// Later (runs alternated with the build before, same conditions), with opaque X8R8G8B8 quads
// written in one pass (the quad 98-102 -> 52-54 us):
//   roll flip, turning away   823-960 us   -> 826-838 us (15.8x the new quad; 8.3x the old)
//   roll flip, turning in    1020-1212 us  -> 877-904 us (17x; 8.9x)
//   focus lines              8734-9098 us  -> 8485-8796 us (163-167x; 86x)
// Later (nine runs alternated with the build before, each the median of five, load 13-21 on 8
// cores; the spread is wide, so the middle ratio of each set): the perspective walk estimates
// texel coordinates in single precision with a bound on the error, divides exactly only where
// the bound leaves the floor in doubt (under half a percent of the pixels) and reads the texels
// after all coordinates (gathers with AVX2); opaque texels modulated by a constant alpha skip the
// multiply; colour spans with one changing channel keep it in a register:
//   quad                      48-61 us     -> 48-57 us (the quad's code is unchanged)
//   roll flip, turning away   763-1096 us  -> 548-741 us   (14.4x -> 12.7x)
//   roll flip, turning in     829-1263 us  -> 595-898 us   (16.3x -> 13.8x)
//   focus lines              8106-12360 us -> 7113-10407 us (157x -> 151x)
// The roll flip's texel reads now wait on memory (a diagonal walk through a 4 MB texture); the
// focus lines are about half blur (six blended scaled copies of the screen) and half lines
// (spans of a few pixels each, where set-up dominates). Bands of rows across the blur's copies,
// edges stepped without division and gathers for the copies' columns were tried and measured no
// faster.
// Later (five runs alternated with main, each the median of five, load 17-20 on 8 cores; the
// middle ratio of each set): opaque turned spans are walked whole straight into the target (no
// end state recomputed, no separate copy), each span asks for the texel lines the next row will
// read (a texture's rows are a page apart), and turning in draws the old screen only around the
// rectangle the turning picture surely covers:
//   quad                      66-97 us
//   roll flip, turning away   660-1297 us (14.0x)  -> 540-800 us (8.7x)
//   roll flip, turning in     698-1349 us (14.8x)  -> 576-999 us (9.1x)
// Still far from 3x: the frame's own capture is half a quad, the texel reads are a gather a pixel
// through a 4 MB texture, the single-precision estimates cost a divide per eight pixels, and about
// 1.5 pixels a span lie too near a texel's edge and are walked exactly.
// Later (the builds alternated, each the median of five; load 6-10 on 8 cores, wide spread):
// rows of the blur's copies (scaled by nearly 1) copy runs of consecutive texels, found from
// the remainder without a division; their constant alpha is set in place of the stage rule; rows
// read once are not saved for reuse; spans coloured by the diffuse colour alone (the lines) skip
// the textured set-up and estimate a fading channel four pixels at a time where no value is near
// a rounding edge; edges step from row to row without a division; the rows ahead of a triangle
// are prefetched:
//   quad                      55 us        -> 55 us (unchanged)
//   focus lines              8522 us      -> 5639 us (158x -> 106x); fastest runs 7492 -> 5162 us
// Instructions per frame (callgrind) 142.6 M -> 105.8 M (the quad 0.87 M). Of the rest about
// half is the blur (the copies' texel runs and blends; the scales (100 -/+ k)/100 put pixels
// exactly on texel edges every 33 to 100 pixels, where only the serial walk of u decides) and
// half the lines (some 80000 spans a frame of a few pixels each). Bands of rows were tried again
// and measured no faster.
// Later (two runs alternated with main, each the median of five, load about 1): a pixel whose
// column or row alone is in doubt walks only that coordinate (and q) exactly:
//   quad                      57-60 us
//   roll flip, turning away   457-464 us (7.6-8.1x)  -> 403-417 us (6.2-7.2x)
//   roll flip, turning in     463-488 us (7.7-8.5x)  -> 416-423 us (6.5-7.2x)
// Tried and measured no faster: reading eight texels by two row loads and permutes where they
// lie within sixteen texels of one or two texel rows (81% of the eights here; choosing between
// that and a gather costs more than the gather saves), estimating and gathering in one pass (the
// divides and the reads did not overlap more), and keeping the doubt words in registers. Without
// the next rows' prefetch the frame measured from 6% faster to 6% slower.
// Later (nine rounds alternated with main, each the median of five, load 32-38 on 8 cores, core
// 3): the lines' spans under eight pixels (most of them) are shaded and blended in one step
// without the colour span's set-up:
//   focus lines              12628-13611 us -> 10756-13117 us (new/base 0.82-0.97)
// The blur's six copies, untouched, are now about 60% of the frame.
// Later (nine rounds alternated with main, each the median of five, load 12-26 on 8 cores, core
// 1): the copies' texels are read with their constant alpha in place (no pass replacing it), a
// run of exact steps starts right at the binade end it moves away from, and no run is looked
// for within eight steps of zero:
//   focus lines              6.59-12.66 ms -> 6.29-10.57 ms (new/base 0.84-1.09, middle 0.92)
// Still far from 3 ms: the blur's copies are still walked span by span (a run search each
// binade, the texels copied into a buffer and blended from it), and the lines are some 80000
// spans of a few pixels.
// Later (rotated rounds, each the least of five, load 9-31 on 8 cores, core 1; nothing kept):
// the blur alone 3.6 ms, the lines alone 2.2 ms of 5.7-6.2. The copies through the scaled-quad
// path (forced, its one doubtful entry in 74 taken unproven) measured 4.2-4.7 ms for the frame.
// Measured no faster: the copies' texel rows asked for ahead, their texels copied eight at a
// time, the lines' alphas estimated without the serial chain, their last pixels blended as one
// group, every fading span shaded by the short-span code, a fading triangle's rows shaded by one
// call, the target's rows asked for further ahead.
// Later (16 rounds alternated with main in rotated order, each the least of five, load 10-20 on
// 8 cores, core 1): the copies through the scaled-quad path, exact (a doubtful column or row
// from the covering triangle's own walk):
//   focus lines              6.35-9.17 ms -> 5.61-8.28 ms (new/base 0.66-1.00, most 0.85-0.93)
// Less than the forced bound: the right triangle's doubtful columns are walked from the
// diagonal every row, the doubtful rows pixel by pixel.
// Later (eight rounds alternated with main in rotated order, each the least of five, load 11 on
// 8 cores, core 1): a fading triangle's rows in one loop, its spans of up to 32 pixels shaded and
// blended as windows of eight pixels without a branch on their length; the copies' texels read
// with the constant alpha in place, the walks' span bounds stepped, a doubtful row read from one
// texel row per triangle:
//   focus lines              5.28-10.48 ms -> 4.33-5.98 ms (new/base 0.53-0.91, most 0.76-0.84)
// Measured no faster: the blur's draw in bands of 32 rows (every copy in each band), the copies'
// next texel rows asked for ahead, the run search without its division.
// Later (20 rounds alternated with main in rotated order, each the least of five, load 7-17 on
// 8 cores, core 3, where main ran 4.3-5.7 ms against 3.7-3.8 on core 1 idle): the blur's staged
// spans, which take no stage rule, blended by the plain kernels sixteen pixels at a time:
//   focus lines              4.26-5.70 ms -> 3.83-4.67 ms (new/base 0.80-0.97, middle 0.91)
// Measured no faster: the six copies drawn row by row together (a row of every copy in draw
// order), the lines' one-window rows paired in 512-bit registers.
// Later (35 rounds alternated with main in rotated order, each the least of five, load 11-21 on
// 8 cores, core 3, where main ran 3.6-6.1 ms as the host's speed moved): the blur's rows blended
// straight from the texel row sixteen pixels a step (two loads and a permutation, no texel
// buffer), the doubtful columns' walks taken run by run with the runs of four binades kept:
//   focus lines              3.64-6.07 ms -> 3.36-5.09 ms (new/main 0.69-1.04, middle 0.89)
// Measured no faster: the constant alpha handed to the blend in its lanes, the fading rows
// without their prefetch.
// Later (18 rounds alternated with main, each the least of five, load 17-18 on 8 cores, core 3,
// the host without AVX-512 and slow: main ran 11.9-19.3 ms): fading spans of up to four pixels
// drawn as one window of four:
//   focus lines              11.9-19.3 ms -> 11.4-18.4 ms (new/main 0.81-1.20, middle 0.94)
// Measured no faster: a line's two triangles walked row by row together, the blur's rows blended
// straight from the texel row eight pixels at a time (AVX2), the row ahead asked for by its ends.
// Later (60 pairs alternated with main, each the least of five, load 10-16 on 8 cores, core 3,
// the host without AVX-512): the blur's rows blended straight from the texel row eight pixels a
// step, one load where a group's columns follow each other, else a gather, the alpha's lanes
// set once a row:
//   focus lines              5.52-13.05 ms -> 4.53-10.29 ms (new/main 0.51-1.64, 55 of 60
//                            lower, median 0.82)
// Measured no faster: a group whose columns step once off the run read by two loads and a blend
// instead of a gather.
// Later (72 pairs alternated with main, each the least of five, load 10-17 on 8 cores, core 3,
// the host without AVX-512): the right triangle's doubtful columns from a stretch of its walk
// seated once a row (one bound check and u + t step a column), the fading rows bounded by the two
// edges that can cut them:
//   focus lines              4.52-8.47 ms -> 4.40-7.74 ms (new/main 0.55-1.53, 63 of 72
//                            lower, median 0.945)
// Later (96 pairs alternated with main, each the least of five, load 12-19 on 8 cores, core 3,
// the host without AVX-512 and short of memory): the blur's six copies drawn a row at a time in
// turn, a row of all of them blended in one pass (the colour channels kept in 16-bit lanes from
// one copy to the next), no rows asked for ahead there, and the doubtful columns' texel columns
// kept from one frame to the next of the same copies:
//   focus lines              4.41-8.58 ms -> 3.81-8.52 ms (new/main 0.52-1.62, 72 of 96
//                            lower, median 0.925; by the lines' share of the profile 0.86-0.87)
// Later (72 pairs alternated with main, each the least of five, load 11-15 on 8 cores, core 3,
// the host without AVX-512): the fading rows' two edges stepped side by side in one register,
// their alphas spread into the blend's lanes by byte shuffles, and the copies' alpha lanes set
// once a row with their greens gathered by byte shuffles:
//   focus lines              4.09-8.70 ms -> 3.88-7.28 ms (new/main 0.51-1.52, 56 of 72
//                            lower, median 0.91)
// Measured no faster: the windows' alphas estimated with a doubt bound, the windows' kept pixels
// from scalar bits.
// Later (48 pairs alternated with main, each the least of five, load 6-17 on 8 cores, core 3,
// the host without AVX-512): a fading triangle's rows gathered a stretch at a time by the kernel
// that draws them, four rows' alphas walked side by side, spans of up to four pixels two rows to
// a window of eight, windows up to 64 pixels, the triangle set-up's clears gone:
//   focus lines              3.34-3.59 ms -> 2.98-3.23 ms (new/main 0.848-0.920, 48 of 48
//                            lower, median 0.895)
// Measured no faster: the kinds chosen without branches, the copies' scattered texel groups read
// one by one instead of gathered (slower binary against binary).
#include "bench/RasterThreadsBench.h"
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
    const CRasterThreadsArg threads(state);
    const auto start = std::chrono::steady_clock::now();
    Run(state, false, [&task] { FocusLineDrawProc(&task); });
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ms"] = ms;
    threads.Report(state, "focus lines", ms);
    task.SetWork(nullptr);
}

} // namespace

BENCHMARK(BM_FullScreenQuad)->Unit(benchmark::kMicrosecond);
// Turning away (the old screen's quad only) and turning in (the old screen flat, then the quad).
BENCHMARK(BM_RollFlipFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FocusLineFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return ScreenBenchMain(argc, argv);
}
