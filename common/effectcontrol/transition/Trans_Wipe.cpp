/*
 * Runs the wipe as a task: the start call fixes the geometry once, the move procedure turns
 * elapsed time into a distance travelled, and the draw procedure lays the captured old screen over
 * the new scene from that distance onwards. The strip has a soft part, whose alpha climbs from
 * clear to opaque, and a solid part ahead of it that shrinks as the edge advances. Drawing changes
 * nothing in the work, so the picture depends on the travel stored by the last move.
 */
#include "common/effectcontrol/transition/Trans_Wipe.h"

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "lib/app/Logger.h"
#include "platform/d3d/D3DX9.h"

#include <cmath>

// Triangles 0,1,3 and 1,3,4 form the soft edge, 1,2,4 and 2,4,5 the solid part. Their winding
// alternates, so all four show only with culling off.
const WORD WipeStripIndices[12] = {0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5};

namespace {

// Row-vector rotation of a point: (x cos a - y sin a, x sin a + y cos a).
D3DXVECTOR2 Rotate(const D3DXMATRIX& r, float x, float y) {
    const D3DXVECTOR2 in(x, y);
    D3DXVECTOR2 out;
    D3DXVec2TransformCoord(&out, &in, &r);
    return out;
}

} // namespace

HRESULT StartTransWipe(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, float angle,
                       DWORD width, DWORD drPrio) {
    return StartTransition<CTWork_Trans_Wipe>(
        SRCLOC, slot, parent, u"Wipe", WipeMoveProc, WipeDrawProc, drPrio,
        [duration, angle, width](CTWork_Trans_Wipe* work) {
            // The minimum of 1 ms keeps the division by the duration in WipeMoveProc valid.
            work->m_Duration = ClampTransitionDuration(duration, 1);
            work->m_Elapsed = 0;
            WipeSetupGeometry(work, angle,
                              static_cast<float>(width > WIPE_MAX_WIDTH ? WIPE_MAX_WIDTH : width));
        });
}

void WipeSetupGeometry(CTWork_Trans_Wipe* work, float angle, float w) {
    const RECT screen = BackBufferRect();
    const auto hw = static_cast<float>(screen.right >> 1);
    const auto hh = static_cast<float>(screen.bottom >> 1);
    // The screen's half extents along and across the direction.
    D3DXMATRIX back;
    D3DXMatrixRotationZ(&back, -angle);
    // Two neighbouring corners are enough: the other two are their negatives and give the same
    // absolute values.
    const D3DXVECTOR2 corners[2] = {D3DXVECTOR2(-hw, -hh), D3DXVECTOR2(hw, -hh)};
    D3DXVECTOR4 turned[2];
    D3DXVec2TransformArray(reinterpret_cast<D3DXVECTOR2*>(turned), sizeof(D3DXVECTOR4), corners,
                           sizeof(D3DXVECTOR2), &back, 2);
    const float mx = std::fmax(std::fabs(turned[0].x), std::fabs(turned[1].x));
    const float my = std::fmax(std::fabs(turned[0].y), std::fabs(turned[1].y));

    D3DXMATRIX r;
    D3DXMatrixRotationZ(&r, angle);
    // The soft edge starts wholly outside the screen, so at travel 0 the old screen is covered by
    // the solid part alone.
    const D3DXVECTOR2 start = Rotate(r, -mx - w, -my);
    const D3DXVECTOR2 dir = Rotate(r, 1.0f, 0.0f);
    const D3DXVECTOR2 band = Rotate(r, 0.0f, 2.0f * my);
    work->m_Angle = angle;
    work->m_StartX = start.x + hw;
    work->m_StartY = start.y + hh;
    work->m_DirX = dir.x;
    work->m_DirY = dir.y;
    work->m_BandX = band.x;
    work->m_BandY = band.y;
    work->m_Travel = 0.0f;
    // At the full travel the clear side of the edge has reached the far side of the screen. For
    // 640x480, angle 0 and width 100 the start is (-100, 0), the band (0, 480) and the total 740.
    work->m_TotalTravel = 2.0f * mx + w;
    work->m_BandLength = 2.0f * my;
    work->m_EdgeWidth = w;
}

void BuildWipeStrip(const CTWork_Trans_Wipe* work, float textureSide, SWipeVertex (&out)[6]) {
    const float travel = work->m_Travel;
    const float a = travel + work->m_EdgeWidth;
    // Near the end the soft edge reaches past the total; the solid part then shrinks to nothing
    // instead of folding back. With total 740, width 100 and travel 700, both a and m are 800.
    const float m = std::fmax(work->m_TotalTravel, a);
    const float along[3] = {travel, a, m};
    for (int k = 0; k < 6; ++k) {
        const float d = along[k % 3];
        float x = work->m_StartX + work->m_DirX * d;
        float y = work->m_StartY + work->m_DirY * d;
        if (k >= 3) {
            x += work->m_BandX;
            y += work->m_BandY;
        }
        const D3DCOLOR colour = k % 3 == 0 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        // Direct3D 9 puts pixel centres on whole coordinates, so the position moves by half a
        // pixel while the texture coordinates do not; each texel then lands on one pixel.
        out[k] = {x - 0.5f, y - 0.5f, 0.0f, 1.0f, colour, x / textureSide, y / textureSide};
    }
}

CTaskResult WipeMoveProc(CTaskInfo* task) {
    return MoveTransition<CTWork_Trans_Wipe>(SRCLOC, task, [task](CTWork_Trans_Wipe* work) {
        work->m_Elapsed =
            AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, g_FrameElapsedMs);
        // The clock ends exactly on the duration, so the last travel is the whole total.
        work->m_Travel = static_cast<float>(static_cast<double>(work->m_TotalTravel) *
                                            work->m_Elapsed / work->m_Duration);
    });
}

CTaskResult WipeDrawProc(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_Wipe>(SRCLOC, task, [](CTWork_Trans_Wipe* work) {
        CVTexture* old = work->GetCapturedTexture();
        if (old == nullptr) {
            // The new scene shows alone.
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return;
        }
        g_Graphics.ResetViewport();
        g_Graphics.RestoreDefaultStates();
        SWipeVertex strip[6];
        BuildWipeStrip(work, static_cast<float>(old->GetSize()), strip);
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        SetNormalPrimitiveStates(device, FVF_SPRITE, old->GetTexture());
        const HRESULT hr =
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 4, WipeStripIndices,
                                           D3DFMT_INDEX16, strip, sizeof(SWipeVertex));
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        // The device keeps a reference to a bound texture, so it is unbound after the draw.
        device->SetTexture(0, nullptr);
    });
}
