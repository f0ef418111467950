// The roll flip: a picture of the screen turned like a card in perspective about the screen's
// vertical or horizontal centre line, either the new screen turning in or the old turning away.
#pragma once

#include "common/effectcontrol/transition/Transition.h"

class CTWork_Trans_RollFlip : public CTWork_TransitionBase {
public:
    DWORD m_Duration = 0; // 1..30000 ms
    DWORD m_Elapsed = 0;
    BYTE m_VerticalAxis = 0; // 1 about Y, 0 about X
    BYTE m_NewTurnsIn = 0;   // 1 the new screen turns in; 0 the old turns away
    float m_Angle = 0.0f;    // 0..pi/2
};

// One vertex of the turning quad: position, diffuse, one texture coordinate pair.
struct SRollFlipVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(SRollFlipVertex) == 24);
constexpr DWORD FVF_ROLLFLIP = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

HRESULT StartTransRollFlip(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                           DWORD drPrio);
// Advances the clock by ms (stopping the task at the end) and sets the angle.
void ApplyRollFlipTime(CTaskInfo* task, CTWork_Trans_RollFlip* work, DWORD ms);
// The quad of a W x H screen on a texture of the given side.
void BuildRollFlipQuad(SRollFlipVertex (&out)[6], DWORD width, DWORD height, float textureSide);
// Projection, view and world of the turn by angle about the axis.
void SetRollFlipTransforms(IDirect3DDevice9* device, DWORD width, DWORD height, float angle,
                           bool verticalAxis);
CTaskResult RollFlipMoveProc(CTaskInfo* task);
CTaskResult RollFlipDrawProc(CTaskInfo* task);
