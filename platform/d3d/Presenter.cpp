#include "platform/d3d/Presenter.h"

#include <mutex>

#include "platform/d3d/RasterThreads.h"
#include "platform/window/WindowSystem.h"

namespace mirabu {

namespace {
std::mutex g_presentMutex;
FramePresenter g_presenter;
SPresentedFrame g_lastFrame;
} // namespace

void SetFramePresenter(FramePresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    g_presenter = std::move(presenter);
}

SPresentedFrame GetLastPresentedFrame() {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    return g_lastFrame;
}

uint64_t GetDevicePresentCount() {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    return g_lastFrame.number;
}

void HandOffFrame(HWND target, const uint32_t* xrgb, int width, int height, int pitchBytes, bool vsync) {
    FramePresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presentMutex);
        g_lastFrame.width = width;
        g_lastFrame.height = height;
        g_lastFrame.pixels.resize(static_cast<size_t>(width) * height);
        d3d::ForRowBands(0, height, width, [&](long y0, long y1) {
            for (long y = y0; y < y1; ++y) {
                const uint32_t* src = reinterpret_cast<const uint32_t*>(
                    reinterpret_cast<const uint8_t*>(xrgb) + static_cast<size_t>(y) * pitchBytes);
                uint32_t* dst = g_lastFrame.pixels.data() + static_cast<size_t>(y) * width;
                for (int x = 0; x < width; ++x) {
                    dst[x] = src[x] | 0xFF000000u;
                }
            }
        });
        ++g_lastFrame.number;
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
