// The adventure scene's 3D object: its settings record of eighteen scene words, the "AdWO"
// block that keeps the record in a save, and the operations on the object's task.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTaskInfo;
class CTWork_AdvWedObject;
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

// Characters of the object's and sub-animation's names.
constexpr DWORD ADV_WED_OBJECT_NAME_CHARS = 260;

// What the creator hands the object: the model name, the priorities, a word kept as it is, and
// the saved settings of a restored scene (or null).
struct SAdvWedObjectStart {
    const WCHAR* name = nullptr;
    DWORD movePriority = 0;
    DWORD drawPriority = 0;
    DWORD word = 0;
    const SAdvWedObjectSettings* savedSettings = nullptr;
};

HRESULT GetAdvWedObjectWork(CTaskInfo* task, CTWork_AdvWedObject** out);
HRESULT CreateAdvWedObjectTask(CTaskInfo** slot, CTaskInfo* parent,
                               const SAdvWedObjectStart* start);
// There is no loading phase: S_OK, never 1.
HRESULT AdvWedObjectIsLoading(CTaskInfo* task);
HRESULT AdvWedObjectFinishLoading(CTaskInfo* task);
HRESULT AdvWedObjectSetVisible(CTaskInfo* task, bool visible);
// The object holds no texture.
HRESULT AdvWedObjectReleaseTextures(CTaskInfo* task);
HRESULT AdvWedObjectRestoreTextures(CTaskInfo* task);
HRESULT AdvWedObjectLoadSubAnimation(CTaskInfo* task, const WCHAR* name, bool looping);
HRESULT AdvWedObjectPlaySubAnimation(CTaskInfo* task);
bool AdvWedObjectIsPlaying(CTaskInfo* task);
bool AdvWedObjectIsLooping(CTaskInfo* task);
// Stops and shows the sub-animation's last frame.
HRESULT AdvWedObjectStopSubAnimationAtEnd(CTaskInfo* task);
HRESULT AdvWedObjectResetSubAnimation(CTaskInfo* task);
HRESULT AdvWedObjectGetSettings(CTaskInfo* task, SAdvWedObjectSettings* out);
HRESULT AdvWedObjectSetCamPosition(CTaskInfo* task, float x, float y, float z);
HRESULT AdvWedObjectSetCamLookAt(CTaskInfo* task, float x, float y, float z);
HRESULT AdvWedObjectSetCamFov(CTaskInfo* task, float fov);
