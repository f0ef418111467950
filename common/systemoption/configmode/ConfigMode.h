// The configuration mode's helpers shared with the rest of the program.
#pragma once

#include "platform/base/WinTypes.h"

// The smallest power of two not below n (1 for 0 and 1); 0xFFFFFFFF when none fits in 32 bits.
// Texture sides come from it.
DWORD RoundUpToPowerOfTwo(DWORD n);
