// Placing the fixed-size frame inside a window or screen of another size, and mapping points both
// ways, so that mouse positions are always in frame coordinates.
#pragma once

#include "platform/base/WinTypes.h"

namespace mirabu {

struct SLetterbox {
    int x;
    int y;
    int width;
    int height;
};

// The largest rectangle of the frame's aspect that fits the output, centred.
SLetterbox ComputeLetterbox(int outWidth, int outHeight, int frameWidth, int frameHeight);
// An output pixel to the frame pixel under it (outside the picture gives points outside the frame).
POINT OutputToFrame(const SLetterbox& box, int frameWidth, int frameHeight, int outX, int outY);
// A frame pixel to the first output pixel showing it; OutputToFrame maps it back to the same pixel
// whenever the picture is not shrunk.
POINT FrameToOutput(const SLetterbox& box, int frameWidth, int frameHeight, int frameX, int frameY);

} // namespace mirabu
