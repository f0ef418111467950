// The theater script's commands: stage objects, their waits, the background scene, anchors
// shared with the scenario, timed waits, and the motions (moves, scales, rotations, fades,
// walks, swings, the rolling swap and the camera preset move).
#pragma once

#include "game/AdvPart/AdvTheater/AdvTheaterScript.h"

// Declares the handlers behind the theater script's opcodes and the work objects in which waiting
// commands keep their state. The handlers share one signature, so one table indexed by opcode can
// hold them; each gets the player, the script and a keepRunning flag to write. The work classes
// derive from IAdvTheaterScriptCommandWork and carry what a later check needs: an object's id and
// pointer, an anchor id, a time, or the progress of a swap. They hold data and no logic of their
// own.
class CAdvTheaterVxo;

// One more than the highest opcode, 45, so opcode 45 is the last valid index. A new opcode 46
// needs this raised to 47 together with its table entry.
constexpr DWORD kAdvTheaterCommandCount = 46;

// Opcode -> handler; opcodes 0-9 are parameter records and are stepped over.
const AdvTheaterScriptHandler* GetAdvTheaterCommandTable();

// Change the parameters here and in the table's function type together, or the handlers no longer
// fit the table.
#define MIRABU_THEATER_HANDLER(name)                                                               \
    HRESULT name(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning)

MIRABU_THEATER_HANDLER(ATS_CreateVxo);          // 10
MIRABU_THEATER_HANDLER(ATS_NoOperation);        // 11
MIRABU_THEATER_HANDLER(ATS_DeleteVxo);          // 12
MIRABU_THEATER_HANDLER(ATS_SetVxoVisible);      // 13
MIRABU_THEATER_HANDLER(ATS_PlayVxo);            // 14
MIRABU_THEATER_HANDLER(ATS_StopVxo);            // 15
MIRABU_THEATER_HANDLER(ATS_WaitVxo);            // 16
MIRABU_THEATER_HANDLER(ATS_ReleaseVxoTextures); // 17
MIRABU_THEATER_HANDLER(ATS_WaitVxoMessage);     // 18
MIRABU_THEATER_HANDLER(ATS_MoveVxo);            // 19
MIRABU_THEATER_HANDLER(ATS_ScaleVxo);           // 20
MIRABU_THEATER_HANDLER(ATS_RotateVxo);          // 21
MIRABU_THEATER_HANDLER(ATS_FadeVxo);            // 22
MIRABU_THEATER_HANDLER(ATS_WalkVxo);            // 23
MIRABU_THEATER_HANDLER(ATS_SwingVxo);           // 24
MIRABU_THEATER_HANDLER(ATS_StopSwing);          // 25
MIRABU_THEATER_HANDLER(ATS_RandomSwingVxo);     // 26
MIRABU_THEATER_HANDLER(ATS_StopRandomSwing);    // 27
MIRABU_THEATER_HANDLER(ATS_RollingSwap);        // 28
MIRABU_THEATER_HANDLER(ATS_NotImplemented29);
MIRABU_THEATER_HANDLER(ATS_NotImplemented30);
MIRABU_THEATER_HANDLER(ATS_NotImplemented31);
MIRABU_THEATER_HANDLER(ATS_NotImplemented32);
MIRABU_THEATER_HANDLER(ATS_MoveCameraToPreset); // 33
MIRABU_THEATER_HANDLER(ATS_LoadBackground);     // 34
MIRABU_THEATER_HANDLER(ATS_WaitBackground);     // 35
MIRABU_THEATER_HANDLER(ATS_ReleaseBackground);  // 36
MIRABU_THEATER_HANDLER(ATS_ShowBackground);     // 37
MIRABU_THEATER_HANDLER(ATS_Anchor);             // 38
MIRABU_THEATER_HANDLER(ATS_Wait);               // 39
MIRABU_THEATER_HANDLER(ATS_MoveVxoBy);          // 40
MIRABU_THEATER_HANDLER(ATS_ScaleVxoBy);         // 41
MIRABU_THEATER_HANDLER(ATS_RotateVxoBy);        // 42
MIRABU_THEATER_HANDLER(ATS_FadeVxoBy);          // 43
MIRABU_THEATER_HANDLER(ATS_WalkVxoBy);          // 44
MIRABU_THEATER_HANDLER(ATS_HideVxoSubObject);   // 45

// Wait works.
class CAtsWork_VxoWait : public IAdvTheaterScriptCommandWork {
public:
    // Starts as all bits set, so an unfilled work is not mistaken for one that waits on object 0.
    DWORD id = 0xFFFFFFFFu;
    // Plain pointer; the class has no destructor, so dropping the work does not delete the object.
    CAdvTheaterVxo* object = nullptr;
};
// Same fields as CAtsWork_VxoWait but a type of its own, so a type test can tell the two waits
// apart.
class CAtsWork_VxoMessageWait : public IAdvTheaterScriptCommandWork {
public:
    DWORD id = 0xFFFFFFFFu;
    CAdvTheaterVxo* object = nullptr;
};
class CAtsWork_Anchor : public IAdvTheaterScriptCommandWork {
public:
    DWORD anchorId = 0;
};
class CAtsWork_Wait : public IAdvTheaterScriptCommandWork {
public:
    // Starts at 0, a wait with nothing left, so the time has to be filled in before use.
    DWORD remaining = 0;
};
class CAtsWork_VxoMotionWait : public IAdvTheaterScriptCommandWork {
public:
    DWORD id = 0xFFFFFFFFu;
    CAdvTheaterVxo* object = nullptr;
};
class CAtsWork_VxoRollingSwap : public IAdvTheaterScriptCommandWork {
public:
    // Unlike the single-object waits, both ids start at 0 here, so 0 does not show that they are
    // unset.
    DWORD idA = 0, idB = 0;
    CAdvTheaterVxo* objectA = nullptr;
    CAdvTheaterVxo* objectB = nullptr;
    float angles[3] = {};
    bool facing = false, swapped = false;
    DWORD duration = 0, elapsed = 0;
    float turn = 180.0f;
};

// Reports an id without object (logged only).
void ReportMissingVxo(DWORD id);
// A's forward axis (0, 0, -1) turned by the angles (degrees) points away from the eye.
bool IsVxoFacingCamera(const float angles[3], const float position[3], const float eye[3]);
