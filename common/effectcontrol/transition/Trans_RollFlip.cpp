#include "common/effectcontrol/transition/Trans_RollFlip.h"

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "lib/app/Logger.h"
#include "platform/d3d/D3DX9.h"

namespace {

// pi/2 as the turn's float arithmetic has it.
const float kHalfPi = static_cast<float>(3.14159265358979323846 * 0.5);

struct SRollFlipDirection {
    BYTE verticalAxis;
    BYTE newTurnsIn;
};
constexpr SRollFlipDirection kDirections[4] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};

} // namespace

HRESULT StartTransRollFlip(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                           DWORD drPrio) {
    return StartTransition<CTWork_Trans_RollFlip>(
        SRCLOC, slot, parent, u"RollFlip", RollFlipMoveProc, RollFlipDrawProc, drPrio,
        [duration, direction](CTWork_Trans_RollFlip* work) {
            const SRollFlipDirection d = kDirections[direction < 4 ? direction : 0];
            work->m_Duration = ClampTransitionDuration(duration, 1);
            work->m_Elapsed = 0;
            work->m_Angle = 0.0f;
            work->m_VerticalAxis = d.verticalAxis;
            work->m_NewTurnsIn = d.newTurnsIn;
            ApplyRollFlipTime(nullptr, work, 0);
        });
}

void ApplyRollFlipTime(CTaskInfo* task, CTWork_Trans_RollFlip* work, DWORD ms) {
    const DWORD t = AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, ms);
    work->m_Elapsed = t;
    work->m_Angle = static_cast<float>(t) / static_cast<float>(work->m_Duration) * kHalfPi;
}

void BuildRollFlipQuad(SRollFlipVertex (&out)[6], DWORD width, DWORD height, float textureSide) {
    const float hw = static_cast<float>(width) / 2.0f;
    const float hh = static_cast<float>(height) / 2.0f;
    const float uMax = static_cast<float>(width) / textureSide;
    const float vMax = static_cast<float>(height) / textureSide;
    const D3DCOLOR white = 0xFFFFFFFF;
    out[0] = {hw, hh, 0.0f, white, 0.0f, vMax};
    out[1] = {-hw, hh, 0.0f, white, uMax, vMax};
    out[2] = {hw, -hh, 0.0f, white, 0.0f, 0.0f};
    out[3] = {-hw, hh, 0.0f, white, uMax, vMax};
    out[4] = {-hw, -hh, 0.0f, white, uMax, 0.0f};
    out[5] = {hw, -hh, 0.0f, white, 0.0f, 0.0f};
}

void SetRollFlipTransforms(IDirect3DDevice9* device, DWORD width, DWORD height, float angle,
                           bool verticalAxis) {
    // Negative sizes mirror both axes, so the quad 1000 units ahead fills the screen upright.
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveLH(&projection, -static_cast<float>(static_cast<INT32>(width) / 2),
                            -static_cast<float>(static_cast<INT32>(height) / 2), 500.0f, 1500.0f);
    const D3DXVECTOR3 eye(0.0f, 0.0f, -1000.0f);
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMATRIX rotation;
    if (verticalAxis) {
        D3DXMatrixRotationY(&rotation, angle);
    } else {
        D3DXMatrixRotationX(&rotation, angle);
    }
    // Half a pixel left and up: texels on pixels.
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 0.5f, -0.5f, 0.0f);
    D3DXMATRIX world;
    D3DXMatrixMultiply(&world, &rotation, &shift);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_WORLD, &world);
}

CTaskResult RollFlipMoveProc(CTaskInfo* task) {
    return MoveTransition<CTWork_Trans_RollFlip>(SRCLOC, task, [task](CTWork_Trans_RollFlip* work) {
        ApplyRollFlipTime(task, work, g_FrameElapsedMs);
    });
}

CTaskResult RollFlipDrawProc(CTaskInfo* task) {
    return DrawTransitionScene<CTWork_Trans_RollFlip>(
        SRCLOC, task, [](CTWork_Trans_RollFlip* work) {
            g_Graphics.ResetViewport();
            g_Graphics.RestoreDefaultStates();
            g_Graphics.ApplyTextureFilter(0);
            g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
            CVTexture* old = work->GetCapturedTexture();
            if (old == nullptr || g_ScreenTexture == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return;
            }
            float angle = work->m_Angle;
            CTexture* turning = old;
            if (work->m_NewTurnsIn != 0) {
                DrawScreenPicture(old, 255, BLEND_NORMAL);
                angle = kHalfPi - angle;
                turning = g_ScreenTexture;
            }
            const RECT screen = BackBufferRect();
            const auto w = static_cast<DWORD>(screen.right);
            const auto h = static_cast<DWORD>(screen.bottom);
            IDirect3DDevice9* device = g_Graphics.GetDevice();
            SetRollFlipTransforms(device, w, h, angle, work->m_VerticalAxis != 0);
            SRollFlipVertex quad[6];
            BuildRollFlipQuad(quad, w, h, static_cast<float>(g_ScreenTexture->GetSize()));
            SetNormalPrimitiveStates(device, FVF_ROLLFLIP, turning->GetTexture());
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SRollFlipVertex));
            device->SetTexture(0, nullptr);
        });
}
