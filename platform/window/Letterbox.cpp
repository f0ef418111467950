/*
 * Fits a frame into an output of another size and maps points both ways, in 64-bit integers so
 * that products do not overflow. Both mappings expect the box that ComputeLetterbox gave for the
 * same frame size.
 */
#include "platform/window/Letterbox.h"

#include <cstdint>

namespace mirabu {

namespace {
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // C++ division rounds towards zero, so -1 / 2 gives 0 and a point just left of the picture
    // would land in frame column 0. Rounding down gives -1.
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}
} // namespace

SLetterbox ComputeLetterbox(int outWidth, int outHeight, int frameWidth, int frameHeight) {
    if (outWidth <= 0 || outHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
        return {0, 0, outWidth > 0 ? outWidth : 0, outHeight > 0 ? outHeight : 0};
    }
    SLetterbox box{};
    const std::int64_t ow = outWidth, oh = outHeight, fw = frameWidth, fh = frameHeight;
    if (ow * fh <= oh * fw) {
        // Width decides: bars above and below.
        box.width = outWidth;
        // Half the divisor is added to round to nearest. A 640x480 frame in 1000x1000 gives
        // (480000 + 320) / 640 = 750, leaving bars of 125.
        box.height = static_cast<int>((ow * fh + fw / 2) / fw);
    } else {
        box.height = outHeight;
        box.width = static_cast<int>((oh * fw + fh / 2) / fh);
    }
    box.x = (outWidth - box.width) / 2;
    box.y = (outHeight - box.height) / 2;
    return box;
}

POINT OutputToFrame(const SLetterbox& box, int frameWidth, int frameHeight, int outX, int outY) {
    if (box.width <= 0 || box.height <= 0) {
        return {outX, outY};
    }
    POINT p{};
    p.x = static_cast<LONG>(
        FloorDiv(static_cast<std::int64_t>(outX - box.x) * frameWidth, box.width));
    p.y = static_cast<LONG>(
        FloorDiv(static_cast<std::int64_t>(outY - box.y) * frameHeight, box.height));
    return p;
}

POINT FrameToOutput(const SLetterbox& box, int frameWidth, int frameHeight, int frameX,
                    int frameY) {
    if (frameWidth <= 0 || frameHeight <= 0) {
        return {frameX, frameY};
    }
    // The first output pixel that maps back to the frame pixel: exact round trips when not shrunk.
    POINT p{};
    p.x = box.x +
          static_cast<LONG>(-FloorDiv(-static_cast<std::int64_t>(frameX) * box.width, frameWidth));
    p.y = box.y + static_cast<LONG>(
                      -FloorDiv(-static_cast<std::int64_t>(frameY) * box.height, frameHeight));
    return p;
}

} // namespace mirabu
