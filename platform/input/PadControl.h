// Our own calls of the pad layer: whether a product is an XInput-class pad, and the headless
// pads that tests and input scripts drive (connections, buttons, axes, hats), with the rumble
// and force-feedback output they recorded.
#pragma once

#include "platform/base/WinTypes.h"

#include <string>
#include <vector>

namespace mirabu {

// True when a connected pad with this product id (vendor in the low 16 bits, product in the
// high 16 bits, as a DirectInput product GUID's first DWORD holds them) has a controller
// mapping, i.e. is read as an XInput-class pad.
bool IsXInputClassProduct(DWORD productId);

// Kinds of headless pads: a controller (XInput-class and DirectInput game pad, type 0x15), a
// joystick (DirectInput only, type 0x14) and, for tests, a wheel (type 0x16, which the game
// does not read).
enum class EFakePadKind { Controller, Joystick, Wheel };

struct SFakePadOptions {
    bool forceFeedback = true; // a constant-force effect can be made
    bool failCreate = false;   // CreateDevice refuses the device
};

// Pad numbers are the caller's (0..15), as the input script's "pad" lines use them. A
// controller has the layout of SDL's game controllers: buttons A, B, X, Y, back, guide, start,
// left stick, right stick, left shoulder, right shoulder, d-pad up, down, left, right (0..14);
// axes left X, left Y, right X, right Y (down and right positive, -32768..32767), left trigger,
// right trigger (0..32767). A joystick has 8 axes, 32 buttons and 4 hats.
bool ConnectFakePad(int pad, EFakePadKind kind, const SFakePadOptions& options = {});
bool DisconnectFakePad(int pad);
bool SetFakePadButton(int pad, int button, bool down);
bool SetFakePadAxis(int pad, int axis, int value);
// Hat bits: 1 up, 2 right, 4 down, 8 left; 0 centred.
bool SetFakePadHat(int pad, int hat, int bits);
// A point-of-view value as such (hundredths of degrees; 0xFFFFFFFF centred).
bool SetFakePadPov(int pad, int hat, DWORD pov);

// What the pads were told, in order, since the last take.
struct SPadRumble {
    int pad;
    WORD low;
    WORD high;
};
std::vector<SPadRumble> TakePadRumbles();
struct SPadForce {
    int pad;
    LONG x;
    LONG y;
    LONG magnitude;
    bool running; // false: the effect was stopped
};
std::vector<SPadForce> TakePadForces();

// Back to no pads (headless only); for tests.
void ResetFakePads();

} // namespace mirabu
