/*
 * Shifts the picture by copying the back buffer to a texture and drawing it back displaced. Update
 * turns elapsed time into a wave value and then into whole-pixel offsets, which DrawShaken uses
 * inside the scene that ShakeDrawProc opens. Initialize must succeed before either runs, since it
 * sets the divisor, the texture and the task that Update later stops. Saving and loading cover
 * ShakeParams only, not the phase of a running shake.
 */
#include "common/effectcontrol/screeneffect/Shake.h"

#include <cmath>

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/effectcontrol/screeneffect/SaveBlock.h"
#include "common/effectcontrol/transition/Transition.h"

namespace {

constexpr char kShakeTag[4] = {'S', 'H', 'A', 'K'};
constexpr double kPi = 3.14159265358979323846;

} // namespace

HRESULT CTaskWork_Shake::Initialize(CTaskInfo* task, CTexture* texture, INT32 amplitudeX,
                                    INT32 amplitudeY, DWORD period, DWORD swings, DWORD waveType,
                                    BYTE decay, BYTE honourSetting) {
    if (waveType > SHAKE_WAVE_SINE || texture == nullptr || task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_WaveType = waveType;
    m_Swings = swings;
    // Update divides by the half period; below 2 ms it is taken as 1 ms.
    m_HalfPeriod = period / 2 != 0 ? period / 2 : 1;
    m_AmplitudeX = amplitudeX;
    m_AmplitudeY = amplitudeY;
    m_Decay = decay;
    m_HonourSetting = honourSetting;
    m_pTexture = texture;
    m_pTask = task;
    m_OffsetX = m_OffsetY = 0;
    m_HalfSwingsDone = 0;
    m_Time = 0;
    m_Step = 0;
    return S_OK;
}

void CTaskWork_Shake::Update(DWORD elapsed) {
    const DWORD h = m_HalfPeriod;
    m_Time += elapsed;
    // One step per update: a long frame is pulled back to the peak, so every peak is drawn.
    const DWORD k = (m_Time * 2) / h;
    // k is 0 before the peak, 1 after it and 2 or more past the end. With h = 250 and the time at
    // 40, a 400 ms frame gives 440 and k = 3, but m_Step only becomes 1 and the time goes back to
    // 125, the peak.
    if (m_Step < k) {
        ++m_Step;
        if ((m_Step & 1) != 0) {
            m_Time = m_Step * h / 2;
        }
    }
    if (m_Time >= h) {
        // A frame that spans several half swings still counts as one; only the remainder is kept.
        m_Time %= h;
        ++m_HalfSwingsDone;
        m_Step = 0;
        if (m_Swings == 0) {
            // An endless shake needs only the parity, which picks the side, so the counter never
            // grows.
            m_HalfSwingsDone &= 1;
        }
    }
    const double f = static_cast<double>(m_Time) / h;
    const bool odd = (m_HalfSwingsDone & 1) != 0;
    double w = 0.0;
    // Even half swings of the triangle go 0, 1, 0 and odd ones 0, -1, 0. The sine takes the
    // opposite sides, so with equal amplitudes the two waves start in opposite directions.
    if (m_WaveType == SHAKE_WAVE_TRIANGLE) {
        const bool rising = m_Time < (h >> 1);
        if (!odd) {
            w = rising ? 2.0 * f : 2.0 * (1.0 - f);
        } else {
            w = rising ? -2.0 * f : 2.0 * (f - 1.0);
        }
    } else {
        w = odd ? std::sin(f * kPi) : std::sin(-f * kPi);
    }
    // The factor is fixed within a half swing. With m_Swings = 4 it is 1, 0.5, 0.29, 0.13 and, in
    // the stopping update, 0, which brings the picture back to rest.
    if (m_Decay != 0 && m_Swings != 0) {
        const auto factor =
            static_cast<float>(1.0 - std::sqrt(static_cast<double>(m_HalfSwingsDone) / m_Swings));
        w = static_cast<double>(factor) * w;
    }
    m_OffsetX = static_cast<INT32>(m_AmplitudeX * w);
    m_OffsetY = static_cast<INT32>(m_AmplitudeY * w);
    if (m_Swings != 0 && m_HalfSwingsDone >= m_Swings) {
        StopTask(m_pTask);
    }
}

void CTaskWork_Shake::DrawShaken() {
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ApplyTextureFilter(0);
    const HRESULT hr = g_Graphics.CaptureBackBufferToTexture(m_pTexture);
    if (FAILED(hr)) {
        // The picture stays unshifted for this frame; ShakeDrawProc still ends the scene.
        LogHResultError(SRCLOC, hr);
        return;
    }
    // The strip the shifted copy leaves keeps what was drawn before.
    const RECT screen = BackBufferRect();
    DrawTexture(&g_Graphics, nullptr, m_OffsetX, m_OffsetY, m_pTexture, &screen, 0.0f, 0.0f, 1.0f,
                1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
}

HRESULT StartScreenShake(CTaskInfo** slot, CTaskInfo* parent, const ShakeParams* params,
                         DWORD mvPrio, DWORD drPrio, DWORD honourSetting) {
    if (params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = nullptr;
    CTaskWork_Shake* work = nullptr;
    HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // Fails while g_ScreenTexture is null, so that texture must exist before a shake starts.
    // honourSetting is reduced to 0 or 1 before narrowing; 256 cut straight to a BYTE would become
    // 0.
    hr = work->Initialize(task, g_ScreenTexture, params->amplitudeX, params->amplitudeY,
                          params->period, params->swings, params->waveType, params->decay,
                          static_cast<BYTE>(honourSetting != 0 ? 1 : 0));
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(ShakeMoveProc, nullptr);
    task->SetDrawProc(ShakeDrawProc, nullptr);
    task->Show();
    AddTask(parent, task, 0);
    return S_OK;
}

HRESULT SetScreenShakeCycles(CTaskInfo* task, DWORD swings) {
    CTaskWork_Shake* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Update reads these fields afresh, so the change acts from the next move. An endless shake
    // holds its counter at 0 or 1, so a new count of 6 leaves six or five half swings, the current
    // one included.
    work->m_Swings = swings;
    work->m_Decay = swings != 0 ? 1 : 0;
    return S_OK;
}

HRESULT SaveScreenShakeState(IRWFile* file, const ShakeParams* params) {
    if (file == nullptr || params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CSaveBlockWriter writer(file);
    writer.Bytes(kShakeTag, 4);
    // Fields go out one by one, so struct padding never reaches the file: 4 + 5 * 4 + 1 + 2 = 27
    // bytes. A negative amplitude keeps its bits, -10 becoming F6 FF FF FF.
    writer.U32(static_cast<DWORD>(params->amplitudeX));
    writer.U32(static_cast<DWORD>(params->amplitudeY));
    writer.U32(params->period);
    writer.U32(params->swings);
    writer.U32(params->waveType);
    writer.Bytes(&params->decay, 1);
    return writer.Finish(SRCLOC);
}

HRESULT LoadScreenShakeState(IRFile* file, ShakeParams* params) {
    if (file == nullptr || params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CSaveBlockReader reader(file);
    HRESULT hr = reader.Tag(SRCLOC, kShakeTag);
    if (FAILED(hr)) {
        return hr;
    }
    // Only the bytes are checked here; an unknown wave type passes and is refused later by
    // Initialize.
    ShakeParams read;
    reader.I32(&read.amplitudeX);
    reader.I32(&read.amplitudeY);
    reader.U32(&read.period);
    reader.U32(&read.swings);
    reader.U32(&read.waveType);
    reader.Bytes(&read.decay, 1);
    hr = reader.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    *params = read;
    return S_OK;
}

CTaskResult ShakeMoveProc(CTaskInfo* task) {
    CTaskWork_Shake* work = FetchEffectWork<CTaskWork_Shake>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    work->Update(g_FrameElapsedMs);
    return CTaskResult::Continue;
}

CTaskResult ShakeDrawProc(CTaskInfo* task) {
    CTaskWork_Shake* work = FetchEffectWork<CTaskWork_Shake>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // Only the drawing is skipped. ShakeMoveProc keeps time, so a finite shake still ends on
    // schedule.
    if (work->m_HonourSetting != 0 && !ScreenEffectsEnabled()) {
        return CTaskResult::Continue;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    work->DrawShaken();
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
