/*
 * Turns a textured quad the size of the screen in perspective, driven by an angle that grows from
 * 0 to a quarter turn. The move procedure only advances the clock and the angle; the draw
 * procedure captures the new scene, picks which picture turns and draws it over the other one.
 * When the new screen turns in, the old one lies flat beneath it and is drawn only outside the
 * area the quad is sure to cover. That area is computed from the same quad and matrices as the
 * drawing, so a change to either has to keep both in step.
 */
#include "common/effectcontrol/transition/Trans_RollFlip.h"

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "lib/app/Logger.h"
#include "platform/d3d/D3DX9.h"

#include <algorithm>
#include <cmath>

namespace {

// pi/2 as the turn's float arithmetic has it.
const float kHalfPi = static_cast<float>(3.14159265358979323846 * 0.5);

struct SRollFlipDirection {
    BYTE verticalAxis;
    BYTE newTurnsIn;
};
// Indexed by the direction: 0 and 1 turn the new screen in, 2 and 3 turn the old one away; even
// entries use the vertical axis, odd ones the horizontal axis.
constexpr SRollFlipDirection kDirections[4] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};

} // namespace

HRESULT StartTransRollFlip(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                           DWORD drPrio) {
    return StartTransition<CTWork_Trans_RollFlip>(
        SRCLOC, slot, parent, u"RollFlip", RollFlipMoveProc, RollFlipDrawProc, drPrio,
        [duration, direction](CTWork_Trans_RollFlip* work) {
            // Directions of 4 and above fall back to entry 0.
            const SRollFlipDirection d = kDirections[direction < 4 ? direction : 0];
            work->m_Duration = ClampTransitionDuration(duration, 1);
            work->m_Elapsed = 0;
            work->m_Angle = 0.0f;
            work->m_VerticalAxis = d.verticalAxis;
            work->m_NewTurnsIn = d.newTurnsIn;
            // Sets the starting angle through the same path as later frames. The duration and
            // elapsed time must already be set, and no task is passed because a step of 0 ms
            // cannot reach the end.
            ApplyRollFlipTime(nullptr, work, 0);
        });
}

void ApplyRollFlipTime(CTaskInfo* task, CTWork_Trans_RollFlip* work, DWORD ms) {
    const DWORD t = AdvanceTransitionClock(task, work->m_Elapsed, work->m_Duration, ms);
    work->m_Elapsed = t;
    // The duration is at least 1, so the division is defined; 500 of 1000 ms gives pi/4.
    work->m_Angle = static_cast<float>(t) / static_cast<float>(work->m_Duration) * kHalfPi;
}

// Two triangles centred on the origin, so that a rotation turns the picture about its middle. The
// texture runs against both axes (u is 0 at +x, v is 0 at -y), which the mirrored projection
// undoes. The screen fills only part of the texture: a width of 800 on a side of 1024 ends at u =
// 0.78125.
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

namespace {

struct SRollFlipMatrices {
    D3DXMATRIX projection, view, world;
};

SRollFlipMatrices RollFlipMatrices(DWORD width, DWORD height, float angle, bool verticalAxis) {
    SRollFlipMatrices m;
    // Negative sizes mirror both axes, so the quad 1000 units ahead fills the screen upright.
    D3DXMatrixPerspectiveLH(&m.projection, -static_cast<float>(static_cast<INT32>(width) / 2),
                            -static_cast<float>(static_cast<INT32>(height) / 2), 500.0f, 1500.0f);
    // The eye stands 1000 units before the unturned quad. An 800 wide quad turned edge-on reaches
    // depths of 600 to 1400, between the clip planes at 500 and 1500.
    const D3DXVECTOR3 eye(0.0f, 0.0f, -1000.0f);
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&m.view, &eye, &at, &up);
    D3DXMATRIX rotation;
    if (verticalAxis) {
        D3DXMatrixRotationY(&rotation, angle);
    } else {
        D3DXMatrixRotationX(&rotation, angle);
    }
    // Half a pixel left and up: texels on pixels.
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 0.5f, -0.5f, 0.0f);
    // The rotation applies first, so the half pixel shift stays along the screen's axes instead of
    // turning with the quad.
    D3DXMatrixMultiply(&m.world, &rotation, &shift);
    return m;
}

// The pixels the turning quad surely covers: their centres lie at least 1.5 pixels inside every
// edge of the quad as projected here (the device's own projection differs by far less).
// Empty when the quad is edge-on or shows no such rectangle.
RECT SurelyCoveredRect(const SRollFlipMatrices& m, const SRollFlipVertex (&quad)[6], DWORD width,
                       DWORD height) {
    D3DXMATRIX wv, wvp;
    D3DXMatrixMultiply(&wv, &m.world, &m.view);
    D3DXMatrixMultiply(&wvp, &wv, &m.projection);
    const RECT none = {0, 0, 0, 0};
    // The corners in order around the quad.
    double px[4], py[4];
    int k = 0;
    // Vertices 3 and 5 repeat corners 1 and 2; this order walks the outline, which the edge tests
    // below depend on.
    for (const int i : {0, 1, 4, 2}) {
        const double x = quad[i].x, y = quad[i].y;
        const double cx = x * wvp._11 + y * wvp._21 + wvp._41;
        const double cy = x * wvp._12 + y * wvp._22 + wvp._42;
        const double cw = x * wvp._14 + y * wvp._24 + wvp._44;
        // A corner at or behind the eye has no usable projection. The negated comparison also
        // rejects NaN.
        if (!(cw > 1.0)) {
            return none;
        }
        // Maps -1..1 to pixels, with y flipped because rows count downwards. At angle 0 on an 800
        // wide screen the corners land at -0.5 and 799.5, the half pixel shift included.
        px[k] = (1.0 + cx / cw) * width * 0.5;
        py[k] = (1.0 - cy / cw) * height * 0.5;
        ++k;
    }
    // The rectangle between the second and third corner along each axis, 2 pixels in.
    double xs[4] = {px[0], px[1], px[2], px[3]}, ys[4] = {py[0], py[1], py[2], py[3]};
    std::sort(xs, xs + 4);
    std::sort(ys, ys + 4);
    // Rounding goes inwards, and the results are whole pixel centres. With corners at -0.5 and
    // 799.5, left is ceil(1.5) = 2 and right is floor(797.5) = 797.
    const double left = std::max(0.0, std::ceil(xs[1] + 2.0));
    const double right = std::min(static_cast<double>(width) - 1.0, std::floor(xs[2] - 2.0));
    const double top = std::max(0.0, std::ceil(ys[1] + 2.0));
    const double bottom = std::min(static_cast<double>(height) - 1.0, std::floor(ys[2] - 2.0));
    if (!(left <= right && top <= bottom)) {
        return none;
    }
    // Its corners (so all of it) inside every edge, with the margin.
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        // Twice the signed area; only its sign is used, to tell which side of each edge is the
        // inside whichever way the corners run.
        area += px[i] * py[j] - px[j] * py[i];
    }
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double ex = px[j] - px[i], ey = py[j] - py[i];
        const double length = std::sqrt(ex * ex + ey * ey);
        // A side this short gives no dependable direction, and its length is a divisor below.
        if (!(length > 1.0)) {
            return none;
        }
        for (const double cx : {left, right}) {
            for (const double cy : {top, bottom}) {
                // The cross product over the edge length is the signed distance in pixels from the
                // edge's line.
                const double inside = (ex * (cy - py[i]) - ey * (cx - px[i])) / length;
                if (!((area > 0 ? inside : -inside) >= 1.5)) {
                    return none;
                }
            }
        }
    }
    // Right and bottom become exclusive, as a scissor rectangle needs: columns 2..797 give 2 and
    // 798.
    return {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right) + 1,
            static_cast<LONG>(bottom) + 1};
}

// The old screen flat under the new one turning in, drawn only where the turning quad may leave
// it showing: the quad's opaque texels replace the pixels it covers whatever lay there. False
// where that does not hold (nothing drawn then).
bool DrawOldAroundQuad(CVTexture* old, const RECT& covered) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    D3DSURFACE_DESC turning = {};
    // All checks come before any state change, so on false the caller can still draw the whole old
    // screen. An empty rectangle leaves nothing to save, and a texture format with alpha might let
    // the pixels below show through. The caller has already ruled out a null g_ScreenTexture.
    if (device == nullptr || covered.right <= covered.left ||
        g_Graphics.GetMultiSampleType() != D3DMULTISAMPLE_NONE ||
        FAILED(g_ScreenTexture->GetTexture()->GetLevelDesc(0, &turning)) ||
        turning.Format != D3DFMT_X8R8G8B8) {
        return false;
    }
    const RECT screen = BackBufferRect();
    // Four bands that do not overlap: full width above and below, then the sides between them.
    // Empty ones are skipped in the loop.
    const RECT bands[4] = {{0, 0, screen.right, covered.top},
                           {0, covered.bottom, screen.right, screen.bottom},
                           {0, covered.top, covered.left, covered.bottom},
                           {covered.right, covered.top, screen.right, covered.bottom}};
    RECT scissor = {};
    device->GetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    for (const RECT& band : bands) {
        if (band.left < band.right && band.top < band.bottom) {
            device->SetScissorRect(&band);
            DrawScreenPicture(old, 255, BLEND_NORMAL);
        }
    }
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    device->SetScissorRect(&scissor);
    return true;
}

} // namespace

void SetRollFlipTransforms(IDirect3DDevice9* device, DWORD width, DWORD height, float angle,
                           bool verticalAxis) {
    // Shares the matrices with the coverage test, so the skipped area matches the quad that is
    // drawn.
    const SRollFlipMatrices m = RollFlipMatrices(width, height, angle, verticalAxis);
    device->SetTransform(D3DTS_PROJECTION, &m.projection);
    device->SetTransform(D3DTS_VIEW, &m.view);
    device->SetTransform(D3DTS_WORLD, &m.world);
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
            // Must precede drawing the old screen, or the texture would hold that instead of the
            // new scene.
            g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
            CVTexture* old = work->GetCapturedTexture();
            if (old == nullptr || g_ScreenTexture == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return;
            }
            const RECT screen = BackBufferRect();
            const auto w = static_cast<DWORD>(screen.right);
            const auto h = static_cast<DWORD>(screen.bottom);
            SRollFlipVertex quad[6];
            BuildRollFlipQuad(quad, w, h, static_cast<float>(g_ScreenTexture->GetSize()));
            float angle = work->m_Angle;
            CTexture* turning = old;
            if (work->m_NewTurnsIn != 0) {
                // The new screen starts edge-on and ends flat, so the angle runs backwards: a
                // quarter of the way through, 3/8 pi is left. The old screen turning away uses the
                // angle as it is, over the new scene already in the back buffer.
                angle = kHalfPi - angle;
                turning = g_ScreenTexture;
                const RECT covered = SurelyCoveredRect(
                    RollFlipMatrices(w, h, angle, work->m_VerticalAxis != 0), quad, w, h);
                if (!DrawOldAroundQuad(old, covered)) {
                    DrawScreenPicture(old, 255, BLEND_NORMAL);
                }
            }
            IDirect3DDevice9* device = g_Graphics.GetDevice();
            SetRollFlipTransforms(device, w, h, angle, work->m_VerticalAxis != 0);
            SetNormalPrimitiveStates(device, FVF_ROLLFLIP, turning->GetTexture());
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SRollFlipVertex));
            // Drops the device's reference to the texture once the quad is drawn.
            device->SetTexture(0, nullptr);
        });
}
