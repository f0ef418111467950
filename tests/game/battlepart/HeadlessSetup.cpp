// The label and drawing tests draw into headless windows.
#include <cstdlib>

namespace {
struct SHeadless {
    SHeadless() { setenv("MIRABU_HEADLESS", "1", 1); }
} g_headless;
} // namespace
