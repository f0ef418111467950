// One frame of the player's input as the cockpit reads it: the mouse and the action sets.
#pragma once

#include "platform/base/WinTypes.h"

enum : UINT64 {
    CockpitActionLeftClick = 0x1,
    CockpitActionRightClick = 0x2,
    CockpitActionUp = 0x8,
    CockpitActionDown = 0x10,
    CockpitActionLeft = 0x20,
    CockpitActionRight = 0x40,
    CockpitActionCancel = 0x100,
    CockpitActionMenu = 0x200,
    CockpitActionFastForward = 0x1000,
    CockpitActionStrafe = 0x1000000,
    CockpitActionDash = 0x2000000,
    CockpitActionMapToggle = 0x10000000,
};

struct SCockpitInput {
    INT32 mouseX = 0;
    INT32 mouseY = 0;
    bool mouseMoved = false;
    UINT64 held = 0;
    UINT64 pressed = 0;
    UINT64 released = 0;

    bool Held(UINT64 action) const { return (held & action) != 0; }
    bool Pressed(UINT64 action) const { return (pressed & action) != 0; }
    bool Released(UINT64 action) const { return (released & action) != 0; }
};

// This frame's input from the program's input state.
SCockpitInput CurrentCockpitInput();
