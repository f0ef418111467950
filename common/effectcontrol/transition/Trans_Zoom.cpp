/*
 * Runs the four zoom variants as tasks. A table picks the move and draw procedures of a variant;
 * the move side turns the clock into scales and an opacity in the work, and the draw side shows
 * the old and new screens with them. Variants that magnify the new scene first copy the back
 * buffer into the shared screen texture and then draw that copy back enlarged. The start call runs
 * the clock once with no time, so scale and opacity are valid before the first move.
 */
#include "common/effectcontrol/transition/Trans_Zoom.h"

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "lib/app/Logger.h"

#include <cmath>

namespace {

struct SZoomVariant {
    TaskProc move;
    TaskProc draw;
};
// The index is the variant number, which must agree with the cases in RunVariantClock and with the
// template argument of each ZoomMoveProc.
const SZoomVariant kVariants[4] = {{ZoomMoveProc0, ZoomDrawProc0},
                                   {ZoomMoveProc1, ZoomDrawProc1},
                                   {ZoomMoveProc2, ZoomDrawProc2},
                                   {ZoomMoveProc3, ZoomDrawProc3}};

// Both the start call and the move procedures come through here, so the first values follow the
// same formula as the later ones.
void RunVariantClock(CTaskInfo* task, CTWork_Trans_Zoom* work, DWORD variant, DWORD ms) {
    switch (variant) {
        case 1:
            ApplyZoomTime(task, work, ms, false, false);
            break;
        case 2:
            ApplyZoomTimeSplit(task, work, ms);
            break;
        case 3:
            ApplyZoomTime(task, work, ms, true, true);
            break;
        default:
            ApplyZoomTime(task, work, ms, true, false);
            break;
    }
}

// The variant is a template argument because a task procedure receives nothing but its task.
template <DWORD Variant> CTaskResult ZoomMove(CTaskInfo* task) {
    return MoveTransition<CTWork_Trans_Zoom>(SRCLOC, task, [task](CTWork_Trans_Zoom* work) {
        RunVariantClock(task, work, Variant, g_FrameElapsedMs);
    });
}

// The old screen of a draw; without it the scene below shows alone (logged).
CVTexture* OldScreen(CTWork_Trans_Zoom* work) {
    CVTexture* old = work->GetCapturedTexture();
    if (old == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return old;
}

} // namespace

HRESULT StartTransZoom(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD mode,
                       float magnitude, DWORD drPrio) {
    // An unknown variant falls back to 0, while the easing bits are kept: mode 0x1007 runs variant
    // 0 with the fifth power easing.
    DWORD variant = mode & 0xFFF;
    if (variant > 3) {
        variant = 0;
    }
    return StartTransition<CTWork_Trans_Zoom>(
        SRCLOC, slot, parent, u"Zoom", kVariants[variant].move, kVariants[variant].draw, drPrio,
        [duration, mode, magnitude, variant](CTWork_Trans_Zoom* work) {
            work->m_Duration = ClampTransitionDuration(duration, ZOOM_MIN_DURATION_MS);
            work->m_Magnitude = magnitude < -ZOOM_MAX_MAGNITUDE  ? -ZOOM_MAX_MAGNITUDE
                                : magnitude > ZOOM_MAX_MAGNITUDE ? ZOOM_MAX_MAGNITUDE
                                                                 : magnitude;
            work->m_Easing = mode & 0xF000;
            work->m_Elapsed = 0;
            work->m_ScaleA = 0.0f;
            work->m_ScaleB = 0.0f;
            // The null task is never stopped here: the duration is at least 10 ms, so a step of 0
            // ms cannot reach the end.
            RunVariantClock(nullptr, work, variant, 0);
        });
}

// Scale A and the opacity share the eased value g. Forward, g goes from 0 to 1 and the scale from
// 1 to magnitude + 1; reversed, both run the other way.
void ApplyZoomTime(CTaskInfo* task, CTWork_Trans_Zoom* work, DWORD ms, bool reversed, bool withB) {
    const DWORD t = AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, ms);
    float f = static_cast<float>(t) / static_cast<float>(work->m_Duration);
    if (reversed) {
        f = 1.0f - f;
    }
    // Taken after the reversal and before the easing, so scale B moves against scale A and stays
    // linear.
    const float h = 1.0f - f;
    float g = f;
    // Both powers leave 0 and 1 unchanged, so an easing alters the pace but not the end values. At
    // f = 0.5 the fifth power gives 0.03125 and an opacity of 7.
    if (work->m_Easing == ZOOM_EASE_POWER5) {
        g = std::pow(f, 5.0f);
    } else if (work->m_Easing == ZOOM_EASE_ROOT5) {
        g = std::pow(f, 0.2f);
    }
    work->m_ScaleA = work->m_Magnitude * g + 1.0f;
    work->m_Opacity = static_cast<DWORD>(g * 255.0f);
    work->m_Elapsed = t;
    if (withB) {
        work->m_ScaleB = work->m_Magnitude * h + 1.0f;
    }
}

// The opacity serves as a switch here: 255 selects the old screen, 0 the new one. The easing of
// the work is not read; the curve is a fixed fifth power.
void ApplyZoomTimeSplit(CTaskInfo* task, CTWork_Trans_Zoom* work, DWORD ms) {
    const DWORD t = AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, ms);
    float f = static_cast<float>(t) / static_cast<float>(work->m_Duration);
    if (f <= 0.5f) {
        work->m_Opacity = 255;
    } else {
        work->m_Opacity = 0;
        f = 1.0f - f;
    }
    // The fold at the middle makes the scale rise and fall symmetrically, so the screens change at
    // the peak. With magnitude 8, f = 0.25 and f = 0.75 both give 0.03125 * 8 + 1 = 1.25.
    const float g = std::pow(2.0f * f, 5.0f);
    work->m_Elapsed = t;
    work->m_ScaleA = g * work->m_Magnitude + 1.0f;
}

RECT ComputeZoomSourceRect(const RECT& rect, float sx, float sy) {
    const float hx = 0.5f * static_cast<float>(rect.right - rect.left);
    const float hy = 0.5f * static_cast<float>(rect.bottom - rect.top);
    const auto cx = static_cast<LONG>(hx);
    const auto cy = static_cast<LONG>(hy);
    // Rounding up makes the enlarged part cover the whole target. At 640 wide and scale 3, 320 / 3
    // becomes 107, and 214 * 3 = 642 pixels. At scale 2, 640x480 yields {160, 120, 480, 360};
    // below scale 1 the rectangle reaches outside the picture.
    const auto ex = static_cast<LONG>(std::ceil(hx / sx));
    const auto ey = static_cast<LONG>(std::ceil(hy / sy));
    return {cx - ex, cy - ey, cx + ex, cy + ey};
}

HRESULT DrawZoomedScreen(CTexture* texture, float scale, WORD opacity) {
    // A negative magnitude can bring the scale to zero or below: magnitude -1 gives 0 at full
    // zoom, which is drawn at the minimum instead.
    if (scale < ZOOM_MIN_DRAWN_SCALE) {
        scale = ZOOM_MIN_DRAWN_SCALE;
    }
    const RECT screen = BackBufferRect();
    const RECT z = ComputeZoomSourceRect(screen, scale, scale);
    return DrawTexture(&g_Graphics, nullptr, screen.right / 2, screen.bottom / 2, texture, &z,
                       static_cast<float>((z.right - z.left) / 2),
                       static_cast<float>((z.bottom - z.top) / 2), scale, scale, 0.0f, 0xFFFFFF,
                       opacity, BLEND_NORMAL);
}

CTaskResult ZoomMoveProc0(CTaskInfo* task) {
    return ZoomMove<0>(task);
}
CTaskResult ZoomMoveProc1(CTaskInfo* task) {
    return ZoomMove<1>(task);
}
CTaskResult ZoomMoveProc2(CTaskInfo* task) {
    return ZoomMove<2>(task);
}
CTaskResult ZoomMoveProc3(CTaskInfo* task) {
    return ZoomMove<3>(task);
}

// The new scene shrinks from magnitude + 1 to its normal size while the unscaled old screen fades
// out above it.
CTaskResult ZoomDrawProc0(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Zoom>(SRCLOC, task, [](CTWork_Trans_Zoom* work) {
        g_Graphics.ResetViewport();
        g_Graphics.RestoreDefaultStates();
        g_Graphics.ApplyTextureFilter(0);
        // The copy has to come before the first draw below, which overwrites the back buffer it is
        // taken from.
        g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
        CVTexture* old = OldScreen(work);
        if (old == nullptr) {
            return;
        }
        DrawZoomedScreen(g_ScreenTexture, work->m_ScaleA, 255);
        DrawScreenPicture(old, static_cast<WORD>(work->m_Opacity), BLEND_NORMAL);
    });
}

// The new scene stays untouched in the back buffer, so no copy is needed; the old screen grows and
// fades over it.
CTaskResult ZoomDrawProc1(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Zoom>(SRCLOC, task, [](CTWork_Trans_Zoom* work) {
        g_Graphics.ApplyTextureFilter(0);
        CVTexture* old = OldScreen(work);
        if (old == nullptr) {
            return;
        }
        // The stored opacity rises with the scale in this variant, so its complement is used to
        // fade the old screen out.
        DrawZoomedScreen(old, work->m_ScaleA, static_cast<WORD>(255 - work->m_Opacity));
    });
}

CTaskResult ZoomDrawProc2(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Zoom>(SRCLOC, task, [](CTWork_Trans_Zoom* work) {
        g_Graphics.ApplyTextureFilter(0);
        g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
        CVTexture* old = OldScreen(work);
        if (old == nullptr) {
            return;
        }
        // One screen is drawn per frame, fully opaque; the split clock decides which.
        DrawZoomedScreen(work->m_Opacity != 0 ? static_cast<CTexture*>(old) : g_ScreenTexture,
                         work->m_ScaleA, 255);
    });
}

CTaskResult ZoomDrawProc3(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Zoom>(SRCLOC, task, [](CTWork_Trans_Zoom* work) {
        g_Graphics.ApplyTextureFilter(0);
        g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
        CVTexture* old = OldScreen(work);
        if (old == nullptr) {
            return;
        }
        // The opaque new scene goes first, since the old screen blends over it. The first shrinks
        // by scale A while the second grows by scale B and fades.
        DrawZoomedScreen(g_ScreenTexture, work->m_ScaleA, 255);
        DrawZoomedScreen(old, work->m_ScaleB, static_cast<WORD>(work->m_Opacity));
    });
}
