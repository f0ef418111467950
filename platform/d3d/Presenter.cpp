#include "platform/d3d/Presenter.h"

#include <mutex>

#include "platform/d3d/RasterThreads.h"
#include "platform/window/WindowSystem.h"

namespace mirabu {

namespace {
std::mutex g_presentMutex;
FramePresenter g_presenter;
uint64_t g_presentCount = 0;
} // namespace

void SetFramePresenter(FramePresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    g_presenter = std::move(presenter);
}

uint64_t GetDevicePresentCount() {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    return g_presentCount;
}

void HandOffFrame(HWND target, const uint32_t* xrgb, int width, int height, int pitchBytes, bool vsync) {
    FramePresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presentMutex);
        ++g_presentCount;
        presenter = g_presenter;
    }
    if (target != nullptr) {
        // The window's copy of the frame shares its rows between the drawing threads too.
        static std::once_flag splitterSet;
        std::call_once(splitterSet, [] { SetFrameRowSplitter(&d3d::ForRowBands); });
        PresentFrame(target, xrgb, width, height, pitchBytes, vsync);
    }
    if (presenter) {
        presenter(xrgb, width, height, pitchBytes);
    }
}

} // namespace mirabu
