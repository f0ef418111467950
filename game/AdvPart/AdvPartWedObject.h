// The adventure scene's 3D object: its settings record of eighteen scene words and the "AdWO"
// block that keeps the record in a save.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

// Words in the order of the sub-animation tracks.
struct SAdvWedObjectSettings {
    DWORD bgColor = 0;
    float camPosition[3] = {};
    float camLookAt[3] = {};
    float camFov = 0.0f;
    float camRange[2] = {}; // near, far
    DWORD fogColor = 0;
    float fogRange[2] = {}; // start, end
    float bloomBlur = 0.0f;
    float bloomPower = 0.0f;
    float bloomShade = 0.0f;
    DWORD fadeColor = 0; // 0xRRGGBB
    DWORD fadeAlpha = 0; // low byte
};
constexpr DWORD ADV_WED_OBJECT_WORDS = 18;
static_assert(sizeof(SAdvWedObjectSettings) == ADV_WED_OBJECT_WORDS * 4);

// Tag, words 0..16, the low byte of word 17, CRC-16.
constexpr DWORD ADV_WED_OBJECT_BLOCK_SIZE = 75;

HRESULT WriteAdvWedObjectState(IRWFile* file, const SAdvWedObjectSettings* settings);
// The record is written only from a block whose tag and CRC are sound (else 0x8007049C).
HRESULT ReadAdvWedObjectState(IRFile* file, SAdvWedObjectSettings* settings);
