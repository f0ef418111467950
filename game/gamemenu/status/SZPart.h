// The part record of the screen sprite helpers: a piece of a picture and where it goes.
#pragma once

#include "platform/base/WinTypes.h"

// {x, y, source x, source y, width, height}.
struct SSZPart {
    INT32 x;
    INT32 y;
    INT32 sx;
    INT32 sy;
    INT32 width;
    INT32 height;
};
