// Every pad test runs on the headless pads (the SDL test starts its own process).
#include <cstdlib>

namespace {
struct SHeadless {
    SHeadless() {
        if (std::getenv("MIRABU_INPUT_SDL_CHILD")) {
            unsetenv("MIRABU_HEADLESS");
        } else {
            setenv("MIRABU_HEADLESS", "1", 1);
        }
    }
} g_headless;
} // namespace
