// The player's input of one frame, put where the program keeps it: the input state's held and
// pressed actions and the frame's wheel steps.
#pragma once

#include "common/FrameStep.h"
#include "lib/app/InputPlus.h"

namespace scenariotest {

inline void SetFrameInput(UINT64 held, UINT64 pressed, INT32 wheel = 0) {
    g_Input.Update(false, false, 0, false, false); // nothing is down
    g_Input.MergeActions(static_cast<DWORD>(held), static_cast<DWORD>(held >> 32),
                         static_cast<DWORD>(pressed), static_cast<DWORD>(pressed >> 32), 0, 0, 0,
                         0);
    g_WheelNotches = wheel;
}

} // namespace scenariotest
