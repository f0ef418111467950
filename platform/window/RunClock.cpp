// The clock of a run (MIRABU_CLOCK): headless runs live on a virtual clock driven by the main
// thread, so that frame N shows the same picture on every machine, fast or slow, loaded or idle.
#include "platform/base/Clock.h"
#include "platform/base/Sync.h"
#include "platform/window/WindowSystem.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace mirabu {

namespace {
// A minute after the machine started: the wrapping clock is far from its edges, and the first
// rate the frame counter measures is the documented 0 or 1.
constexpr DWORD kVirtualStartMs = 60000;
} // namespace

bool SetUpRunClock(std::string* error) {
    const char* text = std::getenv("MIRABU_CLOCK");
    bool useVirtual = IsHeadless();
    if (text != nullptr && *text != 0) {
        if (std::strcmp(text, "real") == 0) {
            useVirtual = false;
        } else if (std::strcmp(text, "virtual") == 0) {
            useVirtual = true;
        } else {
            *error = std::string("MIRABU_CLOCK: expected real or virtual, got \"") + text + "\"";
            return false;
        }
    }
    if (useVirtual) {
        static VirtualClock* clock = new VirtualClock(kVirtualStartMs); // lives to the very end
        clock->SetDriverThread(GetCurrentThreadId());
        SetClockSource(clock);
    }
    return true;
}

} // namespace mirabu
