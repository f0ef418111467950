// MIRABU_DISPLAY: the headless desktop a run starts with.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowCore.h"

namespace {

TEST(DisplayEnvironment, AWellFormedValueSetsThePrimaryDisplayAndAnyOtherIsIgnored) {
    struct SCase {
        const char* value;
        int width, height; // 0: the default display stays
    };
    const SCase cases[] = {
        {"1024x768x16", 1024, 768},   // taken
        {"640x480x8", 640, 480},      // taken
        {"99999999999x768x16", 0, 0}, // would overflow the conversion
        {"1024x4294967297x16", 0, 0}, // likewise
        {"1024x768x16x", 0, 0},       // trailing text
        {"1024x40x16", 0, 0},         // no room for the task bar
        {"20000x768x32", 0, 0},       // beyond any screen
        {"1024x768", 0, 0},           // no depth
    };
    setenv("MIRABU_HEADLESS", "1", 1);
    mirabu::ResetWindowSystem();
    const int defaultWidth = GetSystemMetrics(SM_CXSCREEN);
    const int defaultHeight = GetSystemMetrics(SM_CYSCREEN);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.value);
        mirabu::ResetWindowSystem();
        setenv("MIRABU_DISPLAY", c.value, 1);
        mirabu::wnd::LoadDisplaySettings();
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width != 0 ? c.width : defaultWidth);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height != 0 ? c.height : defaultHeight);
    }
    unsetenv("MIRABU_DISPLAY");
    mirabu::ResetWindowSystem();
}

} // namespace
