// The zoom: screens magnified about the screen centre in four variants, chosen with an easing by
// the mode word (bits 0-11 the variant, 12-15 the easing).
#pragma once

#include "common/effectcontrol/transition/Transition.h"

class CTWork_Trans_Zoom : public CTWork_TransitionBase {
public:
    DWORD m_Duration = 0; // 10..30000 ms
    DWORD m_Elapsed = 0;
    float m_Magnitude = 0.0f; // -50..50: the scale grows to magnitude + 1
    float m_ScaleA = 0.0f;
    DWORD m_Opacity = 0; // 0..255
    float m_ScaleB = 0.0f;
    DWORD m_Easing = 0; // ZOOM_EASE_*, any other value linear
};

constexpr DWORD ZOOM_EASE_POWER5 = 0x1000;
constexpr DWORD ZOOM_EASE_ROOT5 = 0x2000;
constexpr DWORD ZOOM_MIN_DURATION_MS = 10;
constexpr float ZOOM_MAX_MAGNITUDE = 50.0f;
// Smaller scales are drawn at this one: no source rectangle divides by zero or mirrors.
constexpr float ZOOM_MIN_DRAWN_SCALE = 1.0f / 64.0f;

HRESULT StartTransZoom(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD mode,
                       float magnitude, DWORD drPrio);
// The clock of variants 0, 1 and 3: reversed runs the scale from magnitude + 1 down, withB sets
// the unused-eased scale B of the opposite sense.
void ApplyZoomTime(CTaskInfo* task, CTWork_Trans_Zoom* work, DWORD ms, bool reversed, bool withB);
// The clock of variant 2: the old screen zooms in over the first half, the new one out after.
void ApplyZoomTimeSplit(CTaskInfo* task, CTWork_Trans_Zoom* work, DWORD ms);
// The centred part of rect that fills it at the scale.
RECT ComputeZoomSourceRect(const RECT& rect, float sx, float sy);
// A screen picture zoomed about the screen centre.
HRESULT DrawZoomedScreen(CTexture* texture, float scale, WORD opacity);

CTaskResult ZoomMoveProc0(CTaskInfo* task);
CTaskResult ZoomMoveProc1(CTaskInfo* task);
CTaskResult ZoomMoveProc2(CTaskInfo* task);
CTaskResult ZoomMoveProc3(CTaskInfo* task);
CTaskResult ZoomDrawProc0(CTaskInfo* task);
CTaskResult ZoomDrawProc1(CTaskInfo* task);
CTaskResult ZoomDrawProc2(CTaskInfo* task);
CTaskResult ZoomDrawProc3(CTaskInfo* task);
