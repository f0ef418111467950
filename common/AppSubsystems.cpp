/*
 * Keeps the installed subsystem set in one pointer; while that is null, lookups give the program's
 * own set.
 */
#include "common/AppSubsystems.h"

namespace {

IAppSubsystems* s_Subsystems = nullptr;

} // namespace

IAppSubsystems* SetAppSubsystems(IAppSubsystems* subsystems) {
    IAppSubsystems* previous = s_Subsystems;
    s_Subsystems = subsystems;
    return previous;
}

IAppSubsystems& GetAppSubsystems() {
    return s_Subsystems != nullptr ? *s_Subsystems : *GetProgramSubsystems();
}
