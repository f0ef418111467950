// A look at an X display from outside the program: its own connection to the server, reading what
// the window manager says about the windows on it. Kept apart from the Win32 names of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xprobe {

class CDesktop {
public:
    CDesktop() = default;
    ~CDesktop();
    CDesktop(const CDesktop&) = delete;
    CDesktop& operator=(const CDesktop&) = delete;

    bool Open(const std::string& display);
    // Blocks until a window manager has announced itself on the root window.
    void WaitForWindowManager();
    // Blocks until the window manager lists a shown window with this title; its id.
    unsigned long WaitForWindow(const std::string& title);
    // Blocks until the window manager names this window the active one.
    void WaitUntilActive(unsigned long window);
    // Sends a request through the window manager and waits for its answer: whatever reached the
    // window manager before (a click) has been handled by then.
    void RoundTripThroughWindowManager();

    unsigned long ActiveWindow();
    // True when upper stands above lower in the window manager's stacking order.
    bool IsAbove(unsigned long upper, unsigned long lower);
    unsigned long TransientFor(unsigned long window);
    bool HasState(unsigned long window, const char* stateAtom);
    // The window's client area on the root window.
    bool Geometry(unsigned long window, int* x, int* y, int* width, int* height);
    // The whole screen as 0x00RRGGBB pixels.
    bool Screenshot(std::vector<std::uint32_t>* pixels, int* width, int* height);

private:
    std::vector<unsigned long> WindowList(const char* property);
    std::string Title(unsigned long window);
    void NextRootEvent();

    void* m_display = nullptr;
    unsigned long m_root = 0;
};

} // namespace xprobe
