// The sheet's dialogs run on the headless backend.
#include <cstdlib>

namespace {
struct SHeadless {
    SHeadless() { setenv("MIRABU_HEADLESS", "1", 1); }
} g_headless;
} // namespace
