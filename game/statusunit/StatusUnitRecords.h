// The records panels describe their parts and buttons with (kept apart from the pieces so that
// the tools painting the panels' pictures read the same layouts).
#pragma once

#include "platform/base/WinTypes.h"

// Record of a part: screen position, source rectangle and a word the part ignores.
struct SGraphicPartRecord {
    INT32 x;
    INT32 y;
    INT32 sourceX;
    INT32 sourceY;
    INT32 width;
    INT32 height;
    INT32 reserved;
};

// Record of a button: hit rectangle and the part that shows its highlight.
struct SSimpleButtonRecord {
    INT32 x;
    INT32 y;
    INT32 width;
    INT32 height;
    DWORD part;
};
