// Hand-off of presented frames to the window layer, which shows them (letterboxed, with the frame
// dumps and the frame limit of the run), and to an observer that tests may install.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/WinTypes.h"

namespace mirabu {

// xrgb: rows of 0x??RRGGBB pixels; pitch in bytes.
using FramePresenter = std::function<void(const uint32_t* xrgb, int width, int height, int pitch)>;

// An extra observer of presented frames (tests); null removes it.
void SetFramePresenter(FramePresenter presenter);

// The frames the device has presented (1 after the first).
uint64_t GetDevicePresentCount();

namespace d3d {
class CDrawQueue;
}

// Called by the device at Present: counts the frame and gives it to the window (when there is
// one) and to the observer. `pending` (may be null): draws kept into the frame and not drawn yet;
// the window's copy of the frame is made in their bands, each band copying its rows once it has
// drawn them (one run of the drawing threads instead of two), and they are drawn before anything
// else reads the frame.
void HandOffFrame(HWND target, const uint32_t* xrgb, int width, int height, int pitchBytes,
                  bool vsync, d3d::CDrawQueue* pending = nullptr);
// The same for a finished frame whose pixels are never written again: the window (target, not
// null) keeps `xrgb` itself instead of a copy.
void HandOffKeptFrame(HWND target, std::shared_ptr<const uint32_t> xrgb, int width, int height,
                      int pitchBytes, bool vsync);

} // namespace mirabu
