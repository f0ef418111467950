// The threads a large draw is drawn on: its rows are cut into horizontal bands, each drawn by the
// same code with the target's clip narrowed to the band's rows, in the draw's own triangle order.
// Every pixel is made by the same arithmetic whatever band it falls in, so a frame is the same
// bytes for any number of threads.
#pragma once

#include <functional>
#include <string>

namespace mirabu {

// MIRABU_RASTER_THREADS=N (1 to 64) sets the number of drawing threads; unset or empty: the
// processors the process may run on, at most 4. False (with the message) for an unusable value.
bool SetUpRasterThreads(std::string* error);
// The drawing threads in use (the calling thread counts as one).
int RasterThreads();
// Tests: sets the number of threads (1 to 64) and the fewest pixels a draw must cover before it is
// cut into bands (0: every draw with enough rows).
void SetRasterThreads(int threads);
void SetRasterBandMinimum(long pixels);

} // namespace mirabu

namespace mirabu::d3d {

// The fewest pixels (the sum of its triangles' clipped bounding boxes) a draw covers before its
// rows are shared between the threads.
long RasterBandMinimum();

// Runs band(0) .. band(count - 1), the calling thread taking its share, and returns when every
// band has finished. The bands must touch disjoint memory. Calls from several threads at once are
// served one after another.
void RunBands(int count, const std::function<void(int)>& band);

} // namespace mirabu::d3d
