/*
 * Blends two screens by addition in two halves. The move procedure picks the half and its opacity,
 * and the draw procedure derives from them which picture lies underneath and which is added. Both
 * halves meet at the full sum of the two pictures, so the switch makes no jump.
 */
#include "common/effectcontrol/transition/Trans_Dissolve.h"

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"

HRESULT StartTransDissolve(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drPrio) {
    return StartTransition<CTWork_Trans_Dissolve>(
        SRCLOC, slot, parent, u"Dissolve", DissolveMoveProc, DissolveDrawProc, drPrio,
        [duration](CTWork_Trans_Dissolve* work) {
            work->m_Duration = ClampTransitionDuration(duration, 1);
            work->m_Elapsed = 0;
            work->m_Opacity = 0;
            // A duration of 1 gives 0; the move procedure then goes straight to the second half
            // and never divides by it.
            work->m_Middle = work->m_Duration >> 1;
            work->m_FirstHalf = 1;
        });
}

CTaskResult DissolveMoveProc(CTaskInfo* task) {
    return MoveTransition<CTWork_Trans_Dissolve>(SRCLOC, task, [task](CTWork_Trans_Dissolve* work) {
        const DWORD e =
            AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, g_FrameElapsedMs);
        work->m_Elapsed = e;
        work->m_FirstHalf = e < work->m_Middle ? 1 : 0;
        if (e >= work->m_Middle) {
            // Falls from 255 to 0: at 750 of 1000 ms it is 255 - 250 * 255 / 500 = 128.
            work->m_Opacity =
                255 - (e - work->m_Middle) * 255 / (work->m_Duration - work->m_Middle);
        } else {
            // Stays below 256 because e is below the middle: 250 of 500 gives 128.
            work->m_Opacity = (e << 8) / work->m_Middle;
        }
    });
}

CTaskResult DissolveDrawProc(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Dissolve>(
        SRCLOC, task, [](CTWork_Trans_Dissolve* work) {
            g_Graphics.ResetViewport();
            g_Graphics.RestoreDefaultStates();
            // The new scene drawn so far.
            g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
            const auto opacity = static_cast<WORD>(work->m_Opacity);
            if (work->m_FirstHalf != 0) {
                // Covers the new scene in the back buffer, so the capture has to come first.
                DrawScreenPicture(work->GetCapturedTexture(), 255, BLEND_NORMAL);
                DrawScreenPicture(g_ScreenTexture, opacity, BLEND_ADD);
            } else {
                DrawScreenPicture(work->GetCapturedTexture(), opacity, BLEND_ADD);
            }
        });
}
