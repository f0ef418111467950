// The pads of these tests are the headless ones.
#include <cstdlib>

namespace {
struct SHeadless {
    SHeadless() {
        if (std::getenv("MIRABU_DX_SDL_CHILD")) {
            unsetenv("MIRABU_HEADLESS");
        } else {
            setenv("MIRABU_HEADLESS", "1", 1);
        }
    }
} g_headless;
} // namespace
