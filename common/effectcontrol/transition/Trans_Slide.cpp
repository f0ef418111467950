/*
 * Slides one full picture across the other, in any of eight directions. Both variants share the
 * start helper, the clock and the signed travel in x and y; they differ in the draw procedure.
 * Sliding in moves the new scene from the offset position to the origin over the old screen, while
 * sliding out moves the old screen from the origin to the offset and uncovers the new scene.
 */
#include "common/effectcontrol/transition/Trans_Slide.h"

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "lib/app/Logger.h"

// Clockwise from up, with y growing downwards, so entry 2 is right and entry 4 is down.
const SSlideDirection SlideDirectionTable[8] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                                {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};

namespace {

HRESULT StartSlide(const SSrcLocation* at, CTaskInfo** slot, CTaskInfo* parent, const WCHAR* name,
                   TaskProc draw, DWORD duration, DWORD direction, DWORD drPrio) {
    return StartTransition<CTWork_Trans_Slide>(at, slot, parent, name, SlideMoveProc, draw, drPrio,
                                               [duration, direction](CTWork_Trans_Slide* work) {
                                                   const SSlideDirection d =
                                                       SlideDirectionTable[direction & 7];
                                                   const RECT screen = BackBufferRect();
                                                   work->m_Duration =
                                                       ClampTransitionDuration(duration, 1);
                                                   work->m_Elapsed = 0;
                                                   // One whole screen along each used axis: on 800 x
                                                   // 600, direction 3 gives (800, 600) and direction 7
                                                   // gives (-800, -600).
                                                   work->m_TotalX = d.x * screen.right;
                                                   work->m_TotalY = d.y * screen.bottom;
                                                   work->m_CurrentX = 0;
                                                   work->m_CurrentY = 0;
                                               });
}

// The old screen; without it the new scene shows alone (logged).
CVTexture* OldScreen(CTWork_Trans_Slide* work) {
    CVTexture* old = work->GetCapturedTexture();
    if (old == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return old;
}

} // namespace

HRESULT StartTransSlideIn(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                          DWORD drPrio) {
    return StartSlide(SRCLOC, slot, parent, u"SlideIn", SlideInDrawProc, duration, direction,
                      drPrio);
}

HRESULT StartTransSlideOut(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                           DWORD drPrio) {
    return StartSlide(SRCLOC, slot, parent, u"SlideOut", SlideOutDrawProc, duration, direction,
                      drPrio);
}

void ApplySlideTime(CTaskInfo* task, CTWork_Trans_Slide* work, DWORD ms) {
    const DWORD t = work->m_Elapsed + ms;
    if (t < work->m_Duration) {
        // A 16.16 fraction below 1: 250 of 1000 ms gives 16384, which moves a total of -800 to
        // -200. The shift rounds down, so negative travel can be a pixel ahead of positive travel.
        const auto f = static_cast<INT32>((t << 16) / work->m_Duration);
        work->m_CurrentX = (work->m_TotalX * f) >> 16;
        work->m_CurrentY = (work->m_TotalY * f) >> 16;
    } else {
        StopTask(task);
        // Set exactly, so that the last position has no rounding left in it.
        work->m_CurrentX = work->m_TotalX;
        work->m_CurrentY = work->m_TotalY;
    }
    // Not clamped: 990 + 16 stores 1006 for a duration of 1000, and the end branch depends only on
    // having reached the duration.
    work->m_Elapsed = t;
}

CTaskResult SlideMoveProc(CTaskInfo* task) {
    return MoveTransition<CTWork_Trans_Slide>(SRCLOC, task, [task](CTWork_Trans_Slide* work) {
        ApplySlideTime(task, work, g_FrameElapsedMs);
    });
}

CTaskResult SlideInDrawProc(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Slide>(SRCLOC, task, [](CTWork_Trans_Slide* work) {
        CVTexture* old = OldScreen(work);
        if (old == nullptr) {
            return;
        }
        // The new scene has to be saved before the old screen is drawn over it.
        g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
        const RECT source = BackBufferRect();
        DrawScreenPicture(old, 255, BLEND_NORMAL);
        // The remaining travel, so the direction names the side the new scene comes from: for
        // direction 2 on 800 columns, x goes from 800 through 600 at a quarter to 0.
        DrawTexture(&g_Graphics, nullptr, work->m_TotalX - work->m_CurrentX,
                    work->m_TotalY - work->m_CurrentY, g_ScreenTexture, &source, 0.0f, 0.0f, 1.0f,
                    1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    });
}

CTaskResult SlideOutDrawProc(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Slide>(SRCLOC, task, [](CTWork_Trans_Slide* work) {
        CVTexture* old = OldScreen(work);
        if (old == nullptr) {
            return;
        }
        const RECT source = BackBufferRect();
        // Here the direction names the side the old screen leaves by. The new scene is already in
        // the back buffer and needs no capture.
        DrawTexture(&g_Graphics, nullptr, work->m_CurrentX, work->m_CurrentY, old, &source, 0.0f,
                    0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    });
}
