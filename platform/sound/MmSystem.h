// The parts of winmm's wave-out API the game calls.
#pragma once

#include "platform/base/WinTypes.h"

// Playback devices: the null device's count (one unless a test sets another), or SDL's playback
// devices (1 when SDL cannot list them, 0 when its audio will not start).
UINT waveOutGetNumDevs();
