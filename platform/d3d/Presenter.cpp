#include "platform/d3d/Presenter.h"

#include <mutex>
#include <utility>

#include "platform/d3d/Raster.h"
#include "platform/d3d/RasterThreads.h"
#include "platform/window/WindowSystem.h"

namespace mirabu {

namespace {
std::mutex g_presentMutex;
FramePresenter g_presenter;
uint64_t g_presentCount = 0;
// The draws still to be drawn into the frame this thread is handing off.
thread_local d3d::CDrawQueue* t_pendingDraws = nullptr;

// The window's copy of a presented frame: in the bands of the frame's pending draws when there
// are some, else shared by rows on the drawing threads.
void SplitFrameRows(long top, long bottom, long width,
                    const std::function<void(long, long)>& rows) {
    if (d3d::CDrawQueue* pending = std::exchange(t_pendingDraws, nullptr)) {
        pending->RunThen(top, bottom, width, rows);
        return;
    }
    d3d::ForRowBands(top, bottom, width, rows);
}
} // namespace

void SetFramePresenter(FramePresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    g_presenter = std::move(presenter);
}

uint64_t GetDevicePresentCount() {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    return g_presentCount;
}

namespace {
// Counts the frame; the observer to give it to.
FramePresenter CountFrame() {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    ++g_presentCount;
    return g_presenter;
}
} // namespace

void HandOffKeptFrame(HWND target, std::shared_ptr<const uint32_t> xrgb, int width, int height,
                      int pitchBytes, bool vsync) {
    const FramePresenter presenter = CountFrame();
    const uint32_t* pixels = xrgb.get();
    PresentKeptFrame(target, std::move(xrgb), width, height, pitchBytes, vsync);
    if (presenter) {
        presenter(pixels, width, height, pitchBytes);
    }
}

void HandOffFrame(HWND target, const uint32_t* xrgb, int width, int height, int pitchBytes,
                  bool vsync, d3d::CDrawQueue* pending) {
    const FramePresenter presenter = CountFrame();
    if (target != nullptr) {
        // The window's copy of the frame shares its rows between the drawing threads too. Set at
        // every present: the pending draws must be drawn by the copy, not skipped by another's.
        SetFrameRowSplitter(&SplitFrameRows);
        t_pendingDraws = pending;
        PresentFrame(target, xrgb, width, height, pitchBytes, vsync);
        pending = std::exchange(t_pendingDraws, nullptr); // null when the copy drew them
    }
    if (pending != nullptr) {
        pending->Run();
    }
    if (presenter) {
        presenter(xrgb, width, height, pitchBytes);
    }
}

} // namespace mirabu
