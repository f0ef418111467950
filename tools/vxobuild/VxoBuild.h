// Writes VXO files from motions held as the game's reader holds them, through the same
// payload table; fault options make broken files for the reader's tests.
#pragma once

#include <string>
#include <vector>

#include "game/vxo/VxoFileRead.h"

namespace vxobuild {

struct SMotion {
    std::u16string name;
    DWORD w[VxoFormat::kMotionWords] = {}; // w[1] is written as the command count
    std::vector<VxoCommandRecord> commands;
    float length = 1.0f;
    INT32 width = 800;
    INT32 height = 600;
};

struct SOptions {
    int version = 1;
    DWORD commandsPerGroup = 8;
    bool badMagic = false;
    bool zeroHeaderWord3 = false;
    // The last motion's record claims this many commands more than it holds.
    DWORD missingCommands = 0;
};

std::vector<BYTE> Build(const std::vector<SMotion>& motions, const SOptions& options);

// Record helpers.
VxoCommandRecord Command(INT32 layer, float t0, DWORD id, float t1);
VxoCommandRecord ObjectCommand(INT32 layer, float t0, float t1, DWORD kind, INT32 width,
                               INT32 height, DWORD flags, INT32 parent = -1);
VxoCommandRecord NameCommand(INT32 layer, float t0, DWORD id, const std::u16string& name);

} // namespace vxobuild
