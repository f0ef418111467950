// The wipe: a straight soft edge at any angle sweeps across the screen and uncovers the new
// scene behind the old screen.
#pragma once

#include "common/effectcontrol/transition/Transition.h"

class CTWork_Trans_Wipe : public CTWork_TransitionBase {
public:
    float m_Travel = 0.0f; // along the direction, 0..total
    float m_Angle = 0.0f;
    float m_StartX = 0.0f;
    float m_StartY = 0.0f;
    float m_DirX = 0.0f;
    float m_DirY = 0.0f;
    float m_BandX = 0.0f; // spans the screen across the direction
    float m_BandY = 0.0f;
    float m_TotalTravel = 0.0f;
    float m_BandLength = 0.0f;
    float m_EdgeWidth = 0.0f; // 0..1000
    DWORD m_Duration = 0;     // 1..30000 ms
    DWORD m_Elapsed = 0;
};

// The wipe's vertex: pre-transformed position, diffuse, one texture coordinate pair.
struct SWipeVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(SWipeVertex) == 28);

constexpr DWORD WIPE_MAX_WIDTH = 1000;

HRESULT StartTransWipe(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, float angle,
                       DWORD width, DWORD drPrio);
// The start point, direction, band and travel of an edge of width w at angle (radians; 0 wipes
// from left to right, pi/2 from top to bottom) over the back buffer.
void WipeSetupGeometry(CTWork_Trans_Wipe* work, float angle, float w);
// The six vertices of the old screen's part beyond the edge, on a texture of the given side.
void BuildWipeStrip(const CTWork_Trans_Wipe* work, float textureSide, SWipeVertex (&out)[6]);
extern const WORD WipeStripIndices[12];
CTaskResult WipeMoveProc(CTaskInfo* task);
CTaskResult WipeDrawProc(CTaskInfo* task);
