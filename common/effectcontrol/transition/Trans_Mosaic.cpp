#include "common/effectcontrol/transition/Trans_Mosaic.h"

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "lib/app/Logger.h"

HRESULT StartTransMosaic(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drPrio) {
    return StartTransition<CTWork_Trans_Mosaic>(
        SRCLOC, slot, parent, u"Mosaic", MosaicMoveProc, MosaicDrawProc, drPrio,
        [duration](CTWork_Trans_Mosaic* work) {
            work->m_Duration = ClampTransitionDuration(duration, MOSAIC_MIN_DURATION_MS);
            work->m_Elapsed = 0;
            work->m_Middle = static_cast<INT32>(work->m_Duration >> 1);
            work->m_LargestBlock = MOSAIC_LARGEST_BLOCK;
            work->m_Block = 1;
        });
}

void ApplyMosaicTime(CTaskInfo* task, CTWork_Trans_Mosaic* work, DWORD frameMs) {
    const DWORD t = AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, frameMs);
    float f = static_cast<float>(t) / static_cast<float>(work->m_Duration);
    if (static_cast<INT32>(t) >= work->m_Middle) {
        f = 1.0f - f;
    }
    // Grows to the largest block at the middle and shrinks back to pixels at the end.
    const float x = 2.0f * f;
    const float cube = x * x * x;
    const auto block = static_cast<DWORD>(static_cast<float>(work->m_LargestBlock) * cube);
    work->m_Block = block > 0 ? block : 1;
    work->m_Elapsed = t;
}

namespace {

// The old screen's half, with blocks of more than a pixel: the blown-up corner covers the whole
// screen, so the old picture is drawn only where the corner is made (the shrink and the pixel
// beyond it) and reaches the screen texture by a copy of the captured texture instead of a
// capture of the drawn screen: the same texels (opaque, and X8R8G8B8 like the back buffer), one
// full-screen draw fewer. False where that does not hold (nothing drawn then).
bool PrepareOldCorner(CVTexture* old, const RECT& screen, const RECT& changed) {
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (device == nullptr || g_ScreenTexture == nullptr || old->GetTexture() == nullptr ||
        params.BackBufferFormat != D3DFMT_X8R8G8B8 ||
        g_Graphics.GetMultiSampleType() != D3DMULTISAMPLE_NONE) {
        return false;
    }
    D3DSURFACE_DESC from = {}, to = {};
    if (FAILED(old->GetTexture()->GetLevelDesc(0, &from)) ||
        FAILED(g_ScreenTexture->GetTexture()->GetLevelDesc(0, &to)) ||
        from.Format != D3DFMT_X8R8G8B8 || to.Format != D3DFMT_X8R8G8B8 ||
        from.Width < static_cast<UINT>(screen.right) ||
        from.Height < static_cast<UINT>(screen.bottom) ||
        to.Width < static_cast<UINT>(screen.right) ||
        to.Height < static_cast<UINT>(screen.bottom)) {
        return false;
    }
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* target = nullptr;
    HRESULT hr = old->GetSurfaceLevel(0, &source);
    if (SUCCEEDED(hr)) {
        hr = g_ScreenTexture->GetSurfaceLevel(0, &target);
    }
    if (SUCCEEDED(hr)) {
        hr = device->StretchRect(source, &screen, target, &screen, D3DTEXF_NONE);
    }
    if (target != nullptr) {
        target->Release();
    }
    if (source != nullptr) {
        source->Release();
    }
    if (FAILED(hr)) {
        return false;
    }
    RECT scissor = {};
    device->GetScissorRect(&scissor);
    device->SetScissorRect(&changed);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    DrawScreenPicture(old, 255, BLEND_NORMAL);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    device->SetScissorRect(&scissor);
    return true;
}

} // namespace

void DrawMosaicScreen(CTWork_Trans_Mosaic* work) {
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    const RECT screen = BackBufferRect();
    // Shrunk into the top-left corner, then that corner blown up again: blocks of block pixels.
    const DWORD block = work->m_Block;
    const auto side = static_cast<LONG>(block > 0 ? block : 1);
    const RECT corner = {0, 0, screen.right / side + 1, screen.bottom / side + 1};
    // Only the shrunk corner changed since the capture (a pixel more for the rounding).
    const RECT changed = {0, 0, corner.right + 1, corner.bottom + 1};
    bool captured = false;
    if (work->m_Middle > static_cast<INT32>(work->m_Elapsed)) {
        CVTexture* old = work->GetCapturedTexture();
        if (old == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return;
        }
        captured = block > 1 && PrepareOldCorner(old, screen, changed);
        if (!captured) {
            DrawScreenPicture(old, 255, BLEND_NORMAL);
        }
    }
    // Blocks of one pixel leave an opaque screen as it is (both draws are 1:1 copies).
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    if (block <= 1 && params.BackBufferFormat == D3DFMT_X8R8G8B8 &&
        g_Graphics.GetMultiSampleType() == D3DMULTISAMPLE_NONE) {
        return;
    }
    const float shrink = 1.0f / static_cast<float>(block);
    if (!captured) {
        g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
    }
    DrawTexture(&g_Graphics, nullptr, 0, 0, g_ScreenTexture, &screen, 0.0f, 0.0f, shrink, shrink,
                0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture, &changed);
    const auto grow = static_cast<float>(block);
    DrawTexture(&g_Graphics, nullptr, 0, 0, g_ScreenTexture, &corner, 0.0f, 0.0f, grow, grow, 0.0f,
                0xFFFFFF, 255, BLEND_NORMAL);
}

CTaskResult MosaicMoveProc(CTaskInfo* task) {
    return MoveTransition<CTWork_Trans_Mosaic>(SRCLOC, task, [task](CTWork_Trans_Mosaic* work) {
        ApplyMosaicTime(task, work, g_FrameElapsedMs);
    });
}

CTaskResult MosaicDrawProc(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Mosaic>(SRCLOC, task, DrawMosaicScreen);
}
