// The SDL pads under a real display: no pads is no failure, and a script line's virtual
// joystick reaches XInput and DirectInput through the window layer's event pump. It runs in a
// child process of its own (the backends are chosen once per process).
#include "platform/input/DirectInput.h"
#include "platform/input/PadControl.h"
#include "platform/input/XInput.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

void Pump() {
    MSG m{};
    for (int i = 0; i < 4; ++i) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
        }
    }
}

void Script(const char* text) {
    std::vector<mirabu::SInputEvent> events;
    std::string error;
    if (!mirabu::ParseInputScript(text, &events, nullptr, &error)) {
        _exit(90);
    }
    for (const auto& e : events) {
        mirabu::InjectInput(e);
    }
    Pump();
}

BOOL CountPads(const DIDEVICEINSTANCEW* d, void* ref) {
    auto* counts = static_cast<int*>(ref);
    ++counts[GET_DIDEVICE_TYPE(d->dwDevType) == DI8DEVTYPE_GAMEPAD ? 0 : 1];
    return DIENUM_CONTINUE;
}

// Exit codes tell the parent which step failed.
int RunSdlPads() {
    if (mirabu::IsHeadless()) {
        return 2;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"MirabuPads";
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(0, u"MirabuPads", u"Pads", 0x02CB0000, 0, 0, 320, 240, nullptr,
                             nullptr, nullptr, nullptr);
    if (!h) {
        return 3;
    }
    Pump();
    XINPUT_STATE s{};
    if (XInputGetState(0, &s) != ERROR_DEVICE_NOT_CONNECTED) {
        return 4;
    }
    if (mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller)) {
        return 5; // headless pads only
    }
    Script("pad connect 0 controller\npad connect 1 joystick\n");
    if (XInputGetState(0, &s) != ERROR_SUCCESS || XInputGetState(1, &s) == ERROR_SUCCESS) {
        return 6;
    }
    Script("pad press 0 A\npad axis 0 LY -32768\npad down 1 5\npad hat 1 0 right\n");
    if (XInputGetState(0, &s) != ERROR_SUCCESS || s.Gamepad.wButtons != XINPUT_GAMEPAD_A ||
        s.Gamepad.sThumbLY != 32767) {
        return 7;
    }
    if (XInputGetState(0, &s) != ERROR_SUCCESS || s.Gamepad.wButtons != 0) {
        return 8;
    }
    IDirectInput8W* di = nullptr;
    if (DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                           reinterpret_cast<void**>(&di), nullptr) != DI_OK) {
        return 9;
    }
    int counts[2] = {};
    di->EnumDevices(DI8DEVCLASS_GAMECTRL, CountPads, counts, DIEDFL_ATTACHEDONLY);
    di->Release();
    if (counts[0] < 1 || counts[1] < 1) {
        return 10;
    }
    XINPUT_VIBRATION v{500, 600};
    XInputSetState(0, &v);
    const auto rumbles = mirabu::TakePadRumbles();
    if (rumbles.empty() || rumbles.back().pad != 0 || rumbles.back().low != 500) {
        return 11;
    }
    Script("pad disconnect 0\n");
    if (XInputGetState(0, &s) != ERROR_DEVICE_NOT_CONNECTED) {
        return 12;
    }
    DestroyWindow(h);
    return 0;
}

} // namespace

TEST(SdlPads, VirtualJoysticksArriveThroughTheEventPump) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no display";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("MIRABU_INPUT_SDL_CHILD", "1", 1);
    // _exit: the child leaves without running the leak check over the display libraries.
    EXPECT_EXIT(_exit(RunSdlPads()), ::testing::ExitedWithCode(0), "");
    unsetenv("MIRABU_INPUT_SDL_CHILD");
}
