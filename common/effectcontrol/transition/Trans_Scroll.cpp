/*
 * Pushes the old screen aside with the new scene attached to its trailing edge. The move procedure
 * only advances the clock; on drawing, a table picks the function for the direction, which turns
 * the shared offset into two positions exactly one screen apart. The common pair routine captures
 * the new scene and draws both pictures there.
 */
#include "common/effectcontrol/transition/Trans_Scroll.h"

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"

// The order must match the direction numbers 0 to 3.
void (*const ScrollDrawerTable[4])(CTWork_Trans_Scroll* work) = {ScrollDrawUp, ScrollDrawRight,
                                                                 ScrollDrawDown, ScrollDrawLeft};

HRESULT StartTransScroll(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                         DWORD distance, DWORD drPrio) {
    return StartTransition<CTWork_Trans_Scroll>(
        SRCLOC, slot, parent, u"Scroll", ScrollMoveProc, ScrollDrawProc, drPrio,
        [duration, direction, distance](CTWork_Trans_Scroll* work) {
            // Keeps the low two bits, so 5 acts as 1 and the table index stays in range.
            work->m_Direction = direction & 3;
            // Odd directions move horizontally, even ones vertically.
            const DWORD limit = (work->m_Direction & 1) != 0 ? 800 : 600;
            work->m_Distance = distance > limit ? limit : distance;
            work->m_Duration = ClampTransitionDuration(duration, 1);
            work->m_Elapsed = 0;
        });
}

CTaskResult ScrollMoveProc(CTaskInfo* task) {
    return MoveTransition<CTWork_Trans_Scroll>(SRCLOC, task, [task](CTWork_Trans_Scroll* work) {
        work->m_Elapsed =
            AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, g_FrameElapsedMs);
    });
}

CTaskResult ScrollDrawProc(CTaskInfo* task) {
    CTWork_Trans_Scroll* work = FetchTransitionWork<CTWork_Trans_Scroll>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // A scene that cannot begin costs only this frame: the task goes on, and EndScene is not
    // called.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    ScrollDrawerTable[work->m_Direction & 3](work);
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}

INT32 ScrollOffset(const CTWork_Trans_Scroll* work) {
    // A 16.16 fraction; even 30000 << 16 fits in 32 unsigned bits. With 250 of 1000 ms and a
    // distance of 600, 16384 * 600 >> 16 = 150.
    const DWORD ratio = (work->m_Elapsed << 16) / work->m_Duration;
    return (static_cast<INT32>(ratio) * static_cast<INT32>(work->m_Distance)) >> 16;
}

void ScrollDrawPair(CTWork_Trans_Scroll* work, INT32 newX, INT32 newY, INT32 oldX, INT32 oldY) {
    // Taken before either draw overwrites the back buffer.
    g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
    const RECT source = BackBufferRect();
    DrawTexture(&g_Graphics, nullptr, newX, newY, g_ScreenTexture, &source, 0.0f, 0.0f, 1.0f, 1.0f,
                0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    DrawTexture(&g_Graphics, nullptr, oldX, oldY, work->GetCapturedTexture(), &source, 0.0f, 0.0f,
                1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
}

void ScrollDrawUp(CTWork_Trans_Scroll* work) {
    const INT32 off = ScrollOffset(work);
    // At 600 rows and an offset of 150, the new scene starts at row 450 and the old one at -150.
    ScrollDrawPair(work, 0, BackBufferRect().bottom - off, 0, -off);
}

void ScrollDrawRight(CTWork_Trans_Scroll* work) {
    const INT32 off = ScrollOffset(work);
    // At 800 columns and an offset of 200, the new scene sits at -600 and the old one at 200.
    ScrollDrawPair(work, off - BackBufferRect().right, 0, off, 0);
}

void ScrollDrawDown(CTWork_Trans_Scroll* work) {
    const INT32 off = ScrollOffset(work);
    ScrollDrawPair(work, 0, off - BackBufferRect().bottom, 0, off);
}

void ScrollDrawLeft(CTWork_Trans_Scroll* work) {
    const INT32 off = ScrollOffset(work);
    ScrollDrawPair(work, BackBufferRect().right - off, 0, -off, 0);
}
