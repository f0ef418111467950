// Hand-off of presented frames to the window layer, which shows them (letterboxed, with the frame
// dumps and the frame limit of the run). The device also keeps its last frame for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/WinTypes.h"

namespace mirabu {

// xrgb: rows of 0x??RRGGBB pixels; pitch in bytes.
using FramePresenter = std::function<void(const uint32_t* xrgb, int width, int height, int pitch)>;

// An extra observer of presented frames (tests); null removes it.
void SetFramePresenter(FramePresenter presenter);

struct SPresentedFrame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width * height, 0xFFRRGGBB
    uint64_t number = 0;          // 1 for the first frame the device presented
};

SPresentedFrame GetLastPresentedFrame();
uint64_t GetDevicePresentCount();

// Called by the device at Present: keeps the frame and gives it to the window (when there is one).
void HandOffFrame(HWND target, const uint32_t* xrgb, int width, int height, int pitchBytes, bool vsync);

} // namespace mirabu
