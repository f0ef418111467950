// Every window test runs on the headless backend (the SDL smoke test starts its own process).
#include <cstdlib>

namespace {
struct SHeadless {
    SHeadless() {
        if (std::getenv("MIRABU_WINDOW_SDL_CHILD")) {
            unsetenv("MIRABU_HEADLESS");
        } else {
            setenv("MIRABU_HEADLESS", "1", 1);
        }
    }
} g_headless;
} // namespace
