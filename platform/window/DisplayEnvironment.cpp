// MIRABU_DISPLAY=WIDTHxHEIGHTxBITS: the headless primary display a run starts with, so that a
// scripted run can meet a small or low-colour desktop from its first moment. The work area
// leaves a 40-pixel task bar at the bottom, as the default display does.
#include "platform/window/WindowCore.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace mirabu::wnd {

void LoadDisplaySettings() {
    const char* text = std::getenv("MIRABU_DISPLAY");
    if (text == nullptr || *text == 0) {
        return;
    }
    int width = 0;
    int height = 0;
    int bits = 0;
    char rest = 0;
    // Field widths keep an overlong number from overflowing the conversion.
    if (std::sscanf(text, "%5dx%5dx%2d%c", &width, &height, &bits, &rest) != 3 || width < 1 ||
        height < 41 || width > 16384 || height > 16384 || bits < 1 || bits > 32) {
        std::cerr << "MIRABU_DISPLAY: expected WIDTHxHEIGHTxBITS, got " << text << "\n";
        return;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    c.headlessDisplays = {{{0, 0, width, height}, {0, 0, width, height - 40}, bits}};
}

} // namespace mirabu::wnd
