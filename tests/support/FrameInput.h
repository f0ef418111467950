// The frame input a task controller hands its router each frame, as the program's loop sets it:
// the global input state and wheel steps. Without it the router refuses every frame.
#pragma once

#include "common/FrameStep.h"
#include "common/tasksystem/TaskControler.h"
#include "lib/app/InputPlus.h"

namespace testsupport {

inline void GiveFrameInput(CTaskController* controller) {
    STaskFrameEnv env;
    env.input = &g_Input;
    env.wheelNotches = &g_WheelNotches;
    controller->SetFrameEnv(env);
}

} // namespace testsupport
