/*
 * Pulses scaled translucent copies of the screen, and optionally a colour fill, out and back once.
 * StartScreenSurprise bounds the inputs and fills the work, Update derives the scale steps and the
 * fill pulse from one half sine of the remaining time, and Draw applies them to a fresh capture of
 * the back buffer. Draw must run inside a scene, which SurpriseDrawProc opens and closes.
 */
#include "common/effectcontrol/screeneffect/Surprise.h"

#include <cmath>

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/effectcontrol/transition/Transition.h"

HRESULT StartScreenSurprise(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                            DWORD duration, float scaleStepX, float scaleStepY, DWORD copyAlpha,
                            DWORD copyBlendMode, DWORD copies, DWORD fillColour, DWORD fillStrength,
                            DWORD fillBlendMode) {
    // At least 1 ms, because Update divides by the duration.
    duration = duration == 0
                   ? 1
                   : (duration > SURPRISE_MAX_DURATION_MS ? SURPRISE_MAX_DURATION_MS : duration);
    copies = copies > SURPRISE_MAX_COPIES ? SURPRISE_MAX_COPIES : copies;
    CTaskInfo* task = nullptr;
    CTaskWork_Surprise* work = nullptr;
    const HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    work->m_Remaining = static_cast<INT32>(duration);
    work->m_Duration = duration;
    work->m_ScaleStepX = scaleStepX;
    work->m_ScaleStepY = scaleStepY;
    work->m_CopyAlpha = copyAlpha;
    work->m_CopyBlendMode = copyBlendMode;
    // One more than the copies, so the divisor in CopyAlpha is at least 1 even without copies.
    work->m_CopyCountPlusOne = copies + 1;
    work->m_FillColour = fillColour;
    work->m_FillStrength = fillStrength;
    work->m_FillBlendMode = fillBlendMode;
    // A draw before the first Update uses these zeros: copies at normal size and a fill of opacity
    // 0.
    work->m_FillPulse = 0;
    work->m_ScaleX = work->m_ScaleY = 0.0f;
    work->m_pTexture = g_ScreenTexture;
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    // The first move only installs the real one.
    task->SetMoveProc(AdvanceTaskProc, SurpriseMoveProc);
    task->SetDrawProc(SurpriseDrawProc, nullptr);
    ShowTask(task);
    AddTask(parent, task, 0);
    return S_OK;
}

void CTaskWork_Surprise::Update(CTaskInfo* task, DWORD elapsed) {
    m_Remaining -= static_cast<INT32>(elapsed);
    if (m_Remaining <= 0) {
        m_Remaining = 0;
        StopTask(task);
    }
    // s goes 0, 1, 0 as the remaining time runs out, with its peak halfway. The stopping update
    // also comes through here, so it leaves the scale steps and the pulse at 0.
    const auto s = static_cast<float>(
        std::sin(static_cast<double>(m_Remaining) / m_Duration * 3.14159265358979323846));
    // Fixed point with 16 fraction bits: with 750 of 1000 ms left, s is 0.7071 and 46340 * 255 >>
    // 16 = 180. The product fits an INT32 for m_CopyAlpha up to 32767.
    m_FillPulse = static_cast<DWORD>(
        (static_cast<INT32>(s * 65536.0f) * static_cast<INT32>(m_CopyAlpha)) >> 16);
    m_ScaleX = m_ScaleStepX * s;
    m_ScaleY = s * m_ScaleStepY;
}

WORD CTaskWork_Surprise::CopyAlpha(DWORD k) const {
    // 255 with 4 copies gives 204, 153, 102 and 51; dividing by one more than the count keeps the
    // last copy above 0.
    return static_cast<WORD>(m_CopyAlpha - k * m_CopyAlpha / m_CopyCountPlusOne);
}

void CTaskWork_Surprise::Draw() {
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ApplyTextureFilter(0);
    const HRESULT hr = g_Graphics.CaptureBackBufferToTexture(m_pTexture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // Without a capture the fill is left out as well.
        return;
    }
    const RECT screen = BackBufferRect();
    const INT32 cx = screen.right / 2;
    const INT32 cy = screen.bottom / 2;
    float sx = 1.0f;
    float sy = 1.0f;
    // The scales add up from 1, so a step of 0.1 gives 1.1, 1.2, 1.3, with later copies fainter
    // and on top.
    for (DWORD k = 1; k < m_CopyCountPlusOne; ++k) {
        sx += m_ScaleX;
        sy += m_ScaleY;
        DrawTexture(&g_Graphics, nullptr, cx, cy, m_pTexture, &screen, static_cast<float>(cx),
                    static_cast<float>(cy), sx, sy, 0.0f, 0xFFFFFF, CopyAlpha(k), m_CopyBlendMode);
    }
    if (m_FillStrength != 0) {
        // The pulse already carries m_CopyAlpha, so a copy opacity of 0 hides the fill too. A
        // pulse of 180 at strength 128 gives 90.
        FillRectByBlendMode(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0.0f, m_FillColour,
                            static_cast<WORD>(m_FillPulse * m_FillStrength / 255), m_FillBlendMode);
    }
}

CTaskResult SurpriseMoveProc(CTaskInfo* task) {
    CTaskWork_Surprise* work = FetchEffectWork<CTaskWork_Surprise>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    work->Update(task, g_FrameElapsedMs);
    return CTaskResult::Continue;
}

CTaskResult SurpriseDrawProc(CTaskInfo* task) {
    CTaskWork_Surprise* work = FetchEffectWork<CTaskWork_Surprise>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    work->Draw();
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
