/*
 * Fades the old screen out over the new scene: the move procedure turns elapsed time into a
 * progress, and the draw procedure uses its complement as the old picture's opacity.
 */
#include "common/effectcontrol/transition/Trans_CrossFade.h"

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"

HRESULT StartTransCrossFade(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drPrio) {
    return StartTransition<CTWork_Trans_CrossFade>(
        SRCLOC, slot, parent, u"CrossFade", CrossFadeMoveProc, CrossFadeDrawProc, drPrio,
        [duration](CTWork_Trans_CrossFade* work) {
            // At least 1 ms, because the move procedure divides by it.
            work->m_Duration = ClampTransitionDuration(duration, 1);
            work->m_Progress = 0;
            work->m_Elapsed = 0;
        });
}

CTaskResult CrossFadeMoveProc(CTaskInfo* task) {
    return MoveTransition<CTWork_Trans_CrossFade>(
        SRCLOC, task, [task](CTWork_Trans_CrossFade* work) {
            work->m_Elapsed =
                AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, g_FrameElapsedMs);
            // Runs from 0 to 256: 500 of 1000 ms gives 128000 / 1000 = 128, so the old screen
            // draws at 256 - 128 = 128.
            work->m_Progress = (work->m_Elapsed << 8) / work->m_Duration;
        });
}

CTaskResult CrossFadeDrawProc(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_CrossFade>(
        SRCLOC, task, [](CTWork_Trans_CrossFade* work) {
            g_Graphics.ResetViewport();
            g_Graphics.RestoreDefaultStates();
            // 256 at the start draws as 255.
            DrawScreenPicture(work->GetCapturedTexture(), static_cast<WORD>(256 - work->m_Progress),
                              BLEND_NORMAL);
        });
}
