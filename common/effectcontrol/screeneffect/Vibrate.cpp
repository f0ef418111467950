/*
 * Shakes the picture along a closed path of points while its scale and rotation pulse, then lets
 * the movement die away. The move proc steps CVibrateMotion by the frame time; the draw proc reads
 * the resulting offset, scale and angle and redraws the captured frame with them. The motion turns
 * to ending once both the minimum time and the segment count are used up, and goes idle when all
 * five amplitudes are zero, which stops the task. Saving covers just the parameters, not the
 * position on the path.
 */
#include "common/effectcontrol/screeneffect/Vibrate.h"

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/effectcontrol/screeneffect/SaveBlock.h"
#include "common/effectcontrol/transition/Transition.h"

namespace {

constexpr char kVibrateTag[4] = {'V', 'I', 'B', 'B'};
constexpr INT32 kOne = 0x10000;

// Seconds in 16.16 of a step in milliseconds.
DWORD StepTime(DWORD elapsedMs) {
    // Widened to 64 bits because 65536 ms times 0x10000 no longer fits in 32. The result is
    // truncated: 16 ms gives 1048, 500 ms gives 0x8000.
    return static_cast<DWORD>((static_cast<UINT64>(elapsedMs) * 0x10000) / 1000);
}

// The parameter words in the block's order.
DWORD* Words(VibrateParams* p, DWORD i) {
    // Save and load both walk this list, so its order is the layout of the block: moving an entry
    // makes existing blocks load into the wrong fields.
    DWORD* const words[13] = {&p->amplitudeX,      &p->decayX,          &p->amplitudeY,
                              &p->decayY,          &p->scaleXAmplitude, &p->scaleXDecay,
                              &p->scaleYAmplitude, &p->scaleYDecay,     &p->angleAmplitude,
                              &p->angleDecay,      &p->speed,           &p->minTime,
                              &p->segmentCount};
    return words[i];
}

} // namespace

// Points are fractions of the amplitude. Entry 0 is first used at the seventh change of segment,
// because Setup works out the first target itself and the first change moves on to entry 1.
const SVibratePathPoint VibratePathTable[VIBRATE_PATH_POINTS] = {
    {-kOne, kOne / 2},      {kOne, kOne * 3 / 4},  {0, kOne / 2}, {kOne / 4, 0},
    {-kOne / 2, -kOne / 2}, {kOne / 4, -kOne / 4}, {0, 0},
};

HRESULT CVibrateMotion::Setup(const VibrateParams* params) {
    if (params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_Params = *params;
    // A zero time and an endless count mean the same, so either one sets the other; Advance then
    // finds no count of 0 and keeps running until Hold or Stop is called.
    if (m_Params.minTime == 0) {
        m_Params.segmentCount = VIBRATE_ENDLESS;
    } else if (m_Params.segmentCount == VIBRATE_ENDLESS) {
        m_Params.minTime = 0;
    }
    if (m_Params.minTime > VIBRATE_MAX_TIME) {
        m_Params.minTime = VIBRATE_MAX_TIME;
    }
    m_ScaleX = m_ScaleY = kOne;
    m_OffsetX = m_OffsetY = 0;
    m_Angle = 0;
    m_Segment = 0;
    m_Time = 0;
    m_Phase = 0;
    m_FromX = m_FromY = 0;
    // Whole pixels head for (0, 0); an odd number of pixels in y heads for 0.5.
    m_ToX = static_cast<INT32>((0u - m_Params.amplitudeX) % 0x10000u);
    m_ToY = static_cast<INT32>((m_Params.amplitudeY % 0x20000u) / 2);
    m_State = StateRunning;
    return S_OK;
}

void CVibrateMotion::Advance(DWORD elapsedMs) {
    switch (m_State) {
        case StateRunning:
            m_Time += elapsedMs;
            // Time and count must both be used up: with a minTime of 800 and the last segment done
            // after 600 ms, the motion runs on to 800 ms. The time is held at minTime so that it
            // cannot wrap.
            if (m_Time >= m_Params.minTime) {
                m_Time = m_Params.minTime;
                if (m_Params.segmentCount == 0) {
                    m_State = StateEnding;
                }
            }
            Compute(StepTime(elapsedMs));
            break;
        case StateEnding:
            EndingStep(elapsedMs);
            break;
        default:
            break;
    }
}

// Moves the phase on by speed times t and derives offset, scale and angle from it, for the running
// and the ending state alike. At 4 segments per second (0x40000) and t = 1048 the phase grows by
// 4192, so a segment takes 16 steps.
void CVibrateMotion::Compute(DWORD t) {
    m_Phase += static_cast<INT32>((static_cast<UINT64>(m_Params.speed) * t) >> 16);
    if (m_Phase >= kOne) {
        // What ran past the end is dropped, so a long step finishes at most one segment and the
        // next begins exactly at its starting point.
        m_Phase = 0;
        if (m_Params.segmentCount != 0 && m_Params.segmentCount != VIBRATE_ENDLESS) {
            --m_Params.segmentCount;
        }
        m_Segment = (m_Segment + 1) % VIBRATE_PATH_POINTS;
        m_FromX = m_ToX;
        m_FromY = m_ToY;
        m_ToX = VibratePathTable[m_Segment].x;
        m_ToY = VibratePathTable[m_Segment].y;
    }
    const INT64 phase = m_Phase;
    const INT64 ix = m_FromX + ((static_cast<INT64>(m_ToX - m_FromX) * phase) >> 16);
    const INT64 iy = m_FromY + ((static_cast<INT64>(m_ToY - m_FromY) * phase) >> 16);
    // Fraction and amplitude are both 16.16, so shifting the product by 32 leaves whole pixels,
    // rounded down: -0.5 of 3 pixels gives -2, +0.5 gives 1.
    m_OffsetX = static_cast<INT32>((ix * static_cast<INT64>(m_Params.amplitudeX)) >> 32);
    m_OffsetY = static_cast<INT32>((iy * static_cast<INT64>(m_Params.amplitudeY)) >> 32);
    // A triangle between 0 and 1 over each pair of segments.
    const INT64 sw = (m_Segment & 1) == 0 ? phase : kOne - phase;
    m_ScaleX = kOne + static_cast<INT32>((static_cast<INT64>(m_Params.scaleXAmplitude) * sw) >> 16);
    m_ScaleY = kOne + static_cast<INT32>((static_cast<INT64>(m_Params.scaleYAmplitude) * sw) >> 16);
    m_Angle = static_cast<INT32>((static_cast<INT64>(m_Params.angleAmplitude) * sw) >> 16);
    // The sign flips halfway through a segment: in an even one, a phase of 0x4000 gives minus a
    // quarter of the amplitude and 0xC000 gives plus three quarters.
    if (m_Phase < 0x8000) {
        m_Angle = -m_Angle;
    }
}

// Lowers each amplitude by its decay for this step, down to zero. A decay of 2 per second
// (0x20000) takes off 2096 in 16 ms, so 0x30000 is gone after 94 steps. An amplitude above zero
// with a decay of zero keeps the motion from going idle, so each amplitude in use needs a decay.
void CVibrateMotion::EndingStep(DWORD elapsedMs) {
    const DWORD t = StepTime(elapsedMs);
    DWORD* const pairs[5][2] = {{&m_Params.amplitudeX, &m_Params.decayX},
                                {&m_Params.amplitudeY, &m_Params.decayY},
                                {&m_Params.scaleXAmplitude, &m_Params.scaleXDecay},
                                {&m_Params.scaleYAmplitude, &m_Params.scaleYDecay},
                                {&m_Params.angleAmplitude, &m_Params.angleDecay}};
    bool allGone = true;
    for (auto& pair : pairs) {
        const UINT64 d = (static_cast<UINT64>(*pair[1]) * t) >> 16;
        if (*pair[0] <= d) {
            *pair[0] = 0;
        } else {
            *pair[0] -= static_cast<DWORD>(d);
            allGone = false;
        }
    }
    if (allGone) {
        m_State = StateIdle;
    }
    // Also runs on the step that goes idle: with the amplitudes at zero it leaves offset 0, scale
    // 1 and angle 0.
    Compute(t);
}

void CVibrateMotion::GetScaleAndAngle(float* scaleX, float* scaleY, float* angle) const {
    if (scaleX != nullptr) {
        *scaleX = static_cast<float>(m_ScaleX) / 65536.0f;
    }
    if (scaleY != nullptr) {
        *scaleY = static_cast<float>(m_ScaleY) / 65536.0f;
    }
    if (angle != nullptr) {
        *angle = static_cast<float>(m_Angle) / 65536.0f;
    }
}

void CVibrateMotion::Hold() {
    // Set directly, since Setup would take a zero time as endless. The next change of segment
    // brings the count to 0 and the Advance after it switches to ending; a motion already ending
    // or idle is not restarted.
    m_Params.minTime = 0;
    m_Params.segmentCount = 1;
}

CTaskWork_VibrateB::~CTaskWork_VibrateB() = default;

HRESULT CTaskWork_VibrateB::DrawVibrated(const RECT* clip, INT32 dx, INT32 dy, INT32 scaleX,
                                         INT32 scaleY, INT32 angle, CTexture* texture) {
    const HRESULT hr = g_Graphics.CaptureBackBufferToTexture(texture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    const RECT screen = BackBufferRect();
    const INT32 w = screen.right;
    const INT32 h = screen.bottom;
    return DrawTexture(&g_Graphics, clip, w / 2 + dx, h / 2 + dy, texture, &screen,
                       0.5f * static_cast<float>(w), 0.5f * static_cast<float>(h),
                       static_cast<float>(scaleX) / 65536.0f, static_cast<float>(scaleY) / 65536.0f,
                       static_cast<float>(angle) / 65536.0f, 0xFFFFFF, 255, BLEND_NORMAL);
}

HRESULT StartScreenVibrate(CTaskInfo** slot, CTaskInfo* parent, const VibrateParams* params,
                           DWORD mvPrio, DWORD drPrio, BYTE honourSetting) {
    if (params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = nullptr;
    CTaskWork_VibrateB* work = nullptr;
    HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    work->m_pTexture = g_ScreenTexture;
    work->m_HonourSetting = honourSetting;
    hr = work->m_Motion.Setup(params);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    g_PadVibManager.Add(&work->m_Pad);
    // The pad entry lives inside the work, so it must not outlast it. The motor starts only once
    // Setup has succeeded, whatever honourSetting says.
    work->m_Pad.SetMotor(0, 0x7FFF, 0xFFFFFFFF);
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(VibrateMoveProc, nullptr);
    task->SetDrawProc(VibrateDrawProc, nullptr);
    task->Show();
    AddTask(parent, task, 0);
    return S_OK;
}

HRESULT StopScreenVibrate(CTaskInfo* task) {
    CTaskWork_VibrateB* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    work->m_Motion.Hold();
    return S_OK;
}

HRESULT SaveScreenVibrateState(IRWFile* file, const VibrateParams* params) {
    if (file == nullptr || params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    VibrateParams copy = *params;
    CSaveBlockWriter writer(file);
    writer.Bytes(kVibrateTag, 4);
    for (DWORD i = 0; i < 13; ++i) {
        writer.U32(*Words(&copy, i));
    }
    return writer.Finish(SRCLOC);
}

HRESULT LoadScreenVibrateState(IRFile* file, VibrateParams* params) {
    if (file == nullptr || params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CSaveBlockReader reader(file);
    HRESULT hr = reader.Tag(SRCLOC, kVibrateTag);
    if (FAILED(hr)) {
        return hr;
    }
    // Read aside: a damaged block leaves the caller's record as it was.
    VibrateParams read;
    for (DWORD i = 0; i < 13; ++i) {
        reader.U32(Words(&read, i));
    }
    // The words are read without looking at single results; this one decides whether they are
    // taken over.
    hr = reader.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    *params = read;
    return S_OK;
}

CTaskResult VibrateMoveProc(CTaskInfo* task) {
    CTaskWork_VibrateB* work = FetchEffectWork<CTaskWork_VibrateB>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    work->m_Motion.Advance(g_FrameElapsedMs);
    if (work->m_Motion.GetState() == CVibrateMotion::StateIdle) {
        StopTask(task);
    }
    return CTaskResult::Continue;
}

CTaskResult VibrateDrawProc(CTaskInfo* task) {
    CTaskWork_VibrateB* work = FetchEffectWork<CTaskWork_VibrateB>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // Asked here and not in the move proc, so with effects switched off the motion still runs its
    // course and the task ends at the same time.
    if (work->m_HonourSetting != 0 && !ScreenEffectsEnabled()) {
        return CTaskResult::Continue;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    const CVibrateMotion& m = work->m_Motion;
    work->DrawVibrated(nullptr, m.GetOffsetX(), m.GetOffsetY(), m.GetScaleX(), m.GetScaleY(),
                       m.GetAngle(), work->m_pTexture);
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
