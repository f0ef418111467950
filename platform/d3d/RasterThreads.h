// The threads a frame's draws are drawn on: the draws kept by the device (CDrawQueue) are drawn
// in horizontal bands of rows, each band by one thread drawing every draw that reaches its rows in
// the draws' order, by the same code with the target's clip narrowed to the band. Every pixel is
// made by the same arithmetic whatever band it falls in, so a frame is the same bytes for any
// number of threads.
#pragma once

#include <functional>
#include <string>

namespace mirabu {

// MIRABU_RASTER_THREADS=N (1 to 64) sets the number of drawing threads; unset or empty: the
// processors the process may run on, at most 4. False (with the message) for an unusable value.
bool SetUpRasterThreads(std::string* error);
// The drawing threads in use (the calling thread counts as one).
int RasterThreads();
// Tests: sets the number of threads (1 to 64) and the fewest pixels the draws kept must reach
// before they are cut into bands (0: whenever there are rows enough).
void SetRasterThreads(int threads);
void SetRasterBandMinimum(long pixels);
// The same for the copies and fills shared by rows (ForRowBands); 0: whenever there are rows
// enough.
long RasterCopyMinimum();
void SetRasterCopyMinimum(long pixels);
// Tests: the cost a band of a run of kept draws is taken to have had, from its rows [top,
// bottom), in place of the time it took (the next run over the same rows is cut by it); null:
// the time it took.
using RasterBandCost = unsigned long long (*)(long top, long bottom);
void SetRasterBandCostForTests(RasterBandCost cost);
// Tests: whether a helper looks for the next run a short while before it sleeps (on by default
// where the process has more than one processor); off, every helper sleeps as soon as its run ends.
void SetRasterHelpersSpin(bool spin);
// Whether the helpers start drawing a run's kept draws while the calling thread still adds draws
// (on by default); off, a run is drawn when it ends (the reference the streamed runs are tested
// against).
void SetRasterStreaming(bool on);
bool RasterStreaming();
// A run streams from its `draws`-th draw kept (32 by default), and only into a target that lately
// had a run of at least `longRun` draws (128 by default: a frame whose runs are short gains too
// little from streaming to pay for the helpers drawing beside the submission). Tests: 1, 0.
void SetRasterStreamDraws(int draws, int longRun);
// Tests: with `draws` > 0, after every `draws` draws added to a streamed run the calling thread
// waits until the bands have drawn every draw added (it draws with them), so that draws are
// added while bands have drawn part of the run whatever the timing; 0: no such waits.
void SetRasterStreamStepForTests(int draws);

// Counts since the start, for benchmarks: runs of kept draws, the runs cut into bands, the draws
// kept, the copies and fills whose rows were shared between the threads in runs of their own, and
// the copies whose rows were shared in the bands of the draws before them (CDrawQueue::RunThen),
// and the banded runs whose bands were drawn while their draws were still added (streamed).
struct SRasterBandCounts {
    unsigned long long runs = 0, bandedRuns = 0, draws = 0, rowRuns = 0, tailRuns = 0,
                       streamedRuns = 0;
};
SRasterBandCounts RasterBandCounts();

// Benchmarks: where a frame's time goes with several drawing threads, in nanoseconds since the
// start, counted only while traced. `runs`: the calling thread's wall time inside runs of bands;
// `bands`: every thread's time drawing bands, summed; `slowest`: each run's slowest thread's band
// time, summed; `caller`: the calling thread's own band time; `start`: each helper's first band
// after its run was raised, summed over the helpers; `alone`: kept draws and shared copies too
// small to share, made on the calling thread alone; `bandsCpu`: every thread's processor time
// (CLOCK_THREAD_CPUTIME_ID) drawing bands, summed: `bands` without the time a thread waited for a
// processor (preempted, or the host's steal). Time outside `runs` and `alone` is the calling
// thread's own serial work (the draws' submission). `ahead`: the part of `bands` drawn by the
// helpers in streamed runs before the runs ended (while the calling thread still submitted).
struct SRasterRunTimes {
    unsigned long long runs = 0, bands = 0, slowest = 0, caller = 0, start = 0, alone = 0,
                       bandsCpu = 0, ahead = 0;
};
void SetRasterRunTrace(bool on);
SRasterRunTimes RasterRunTimes();

} // namespace mirabu

namespace mirabu::d3d {

// The fewest pixels (the sum of the clipped rows each reaches) the draws kept must reach before
// their rows are shared between the threads; fewer are drawn on the calling thread.
long RasterBandMinimum();

// Runs band(0) .. band(count - 1), the calling thread taking its share, and returns when every
// band has finished. The bands must touch disjoint memory. Calls from several threads at once are
// served one after another.
void RunBands(int count, const std::function<void(int)>& band);

// Runs rows(y0, y1) over the rows [top, bottom) of a plain copy or fill: in bands on the drawing
// threads when there are more than one and the rows hold at least RasterCopyMinimum() pixels of
// `width`, else at once on this thread.
void ForRowBands(long top, long bottom, long width, const std::function<void(long, long)>& rows);

// Work given to the helpers while it is still being added (a stream of draws): `bands` bands,
// each drawn by one thread at a time, each keeping its own progress.
class CStreamWork {
public:
    // Draws what band `b` has been given and has not drawn yet; once the stream is closed
    // (FinishStream), draws the rest and finishes the band. Called by one thread at a time for a
    // band (whoever holds it: pixels never depend on who draws a band).
    virtual void Advance(int b) = 0;
    // Whether band `b` has something to draw (given and not drawn, or the stream closed and the
    // band not finished). A hint read without holding the band.
    virtual bool Pending(int b) const = 0;
    // How far band `b` has got (the draws it has drawn): the band furthest behind is taken
    // first, so that the bands stay about level and what is left when the stream is closed is
    // shared evenly.
    virtual size_t Progress(int b) const = 0;

protected:
    ~CStreamWork() = default;
};

// Starts the helpers on `work` (at most 64 bands) and returns at once: false (nothing started)
// with one thread, or when the helpers are taken by another run or stream.
bool StartStream(int bands, CStreamWork* work);
// Tells the helpers that work was added: wakes those asleep when `added` (the work added since
// the last wake-up, in pixels) passes a threshold; else only the helpers awake see it.
void PokeStream(long added);
// Closes the stream: the caller draws what is left with the helpers and
// returns when every band is finished and no helper touches the work.
void FinishStream();
// Tests' steps: draws every band's pending work with the helpers and returns once none is left,
// the stream staying open.
void DrainStream();

// The fewest draws a run keeps before it streams, and the longest run its target must have had
// lately (SetRasterStreamDraws).
size_t RasterStreamDraws();
size_t RasterStreamLongRun();
// The step set by SetRasterStreamStepForTests (0: none).
int RasterStreamStepForTests();

// The cost of a band set by SetRasterBandCostForTests (null: none set).
mirabu::RasterBandCost RasterBandCostForTests();

// Counts a run of `draws` kept draws, cut into bands or not.
void CountBandRun(size_t draws, bool banded);
// Counts a copy made in the bands of the draws before it.
void CountTailRun();
// Counts a run streamed.
void CountStreamedRun();

// Whether runs are traced (SetRasterRunTrace), and the time spent drawing or copying on the
// calling thread alone, added when they are.
bool RasterRunTraced();
void CountAloneTime(unsigned long long ns);

} // namespace mirabu::d3d
