// Controls of the window layer for tests and scripted runs: displays, input events, the input
// script and the record of calls that have no visible effect without a screen.
#pragma once

#include "platform/window/WindowSystem.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirabu {

struct SDisplayDesc {
    RECT bounds;
    RECT work;
    int bitsPerPixel;
};

// Headless displays. Default: one primary display 1280x800, work area 0,0,1280,760 (a 40-pixel
// task bar at the bottom), 32 bits. With notify, every top-level window gets WM_DISPLAYCHANGE
// with the primary display's depth and size.
void SetHeadlessDisplays(const std::vector<SDisplayDesc>& displays, bool notify);
std::vector<SDisplayDesc> GetDisplays();

// Input events, as the input script and the real backend produce them.
enum class EInputKind {
    KeyDown,
    KeyUp,
    Text,      // text: WM_CHAR per UTF-16 unit
    MouseMove, // x, y: frame (virtual-screen) coordinates
    MouseDown, // button 0 left, 1 right, 2 middle, 3 X1, 4 X2; clicks 2 = double click
    MouseUp,
    Wheel, // delta, 120 per notch
    MouseLeave,
    FocusGain,
    FocusLoss,
    Minimize,
    Restore,
    Close,
    DisplayChange, // bits, width, height of the primary display (0 keeps the current value)
    SysCommand,    // id: WM_SYSCOMMAND with that command (system-menu items)
    Expose,
    Pad,       // pad: handed to the pad layer
    DumpFrame, // name: the next frame presented to the main window goes to the dump folder as it
};

// Pad lines of the input script. The window layer only times them; the pad layer acts on them.
// Connect: value 0 controller, 1 joystick. Button: index, value 1 down / 0 up. Axis: index,
// value -32768..32767. Hat: index, value in bits (1 up, 2 right, 4 down, 8 left).
enum class EPadScriptOp { Connect, Disconnect, Button, Axis, Hat };
struct SPadScriptEvent {
    EPadScriptOp op = EPadScriptOp::Connect;
    int pad = 0;
    int index = 0;
    int value = 0;
};
using PadScriptHandler = void (*)(const SPadScriptEvent& event, void* user);
// The pad layer's receiver (null: none). Events released while there is none wait for it.
void SetPadScriptHandler(PadScriptHandler handler, void* user);

struct SInputEvent {
    EInputKind kind = EInputKind::KeyDown;
    std::uint32_t frame = 0; // released once this many frames were presented
    int vk = 0;
    int x = 0;
    int y = 0;
    int button = 0;
    int clicks = 1;
    int delta = 0;
    int bits = 0;
    int width = 0;
    int height = 0;
    UINT id = 0;
    std::u16string text;
    std::string name; // a plain file name, ".png" included
    SPadScriptEvent pad;
    std::uint32_t line = 0; // where it stands in the script, and its words there
    std::string source;
};

// Parses the input script (syntax in the README, "Input scripts"). On failure the error names
// the line. Dialog answers are collected apart, in order.
bool ParseInputScript(std::string_view text, std::vector<SInputEvent>* events,
                      std::vector<std::u16string>* dialogAnswers, std::string* error);
// Replaces the active script (as MIRABU_INPUT does at start).
bool LoadInputScript(std::string_view text, std::string* error);
std::size_t PendingScriptEvents();

// Delivers one event now, to the main window (or the active top-level window).
void InjectInput(const SInputEvent& ev);
// A mouse position in output pixels of the window (the letterboxed picture's surroundings
// included), mapped to the frame as the real backend maps its pointer.
void InjectMouseAtOutput(HWND top, int outX, int outY);
// The size of what a window shows in output pixels (client size, or the monitor in full screen).
bool GetOutputSize(HWND top, int* width, int* height);

// Calls that change nothing visible headless are recorded as text lines, e.g. "SetCursorPos 10 20",
// "ShowCursor 0 -1", "SetThreadExecutionState 0x80000002", "WINNLSEnableIME 0".
std::vector<std::string> TakeRecordedCalls();

void SetFrameLimit(std::uint32_t frames);                       // 0 = none; resets the reached flag
void SetFrameDump(const std::string& dir, std::uint32_t every); // empty dir = no dumps

// Back to the start state: every window, class, queue, timer, cursor, accelerator, recorded call,
// script and counter gone; default displays. Headless only; for tests.
void ResetWindowSystem();

} // namespace mirabu
