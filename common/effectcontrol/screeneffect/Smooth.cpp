/*
 * Blurs the back buffer in two passes of translucent shifted copies, batched as sprites.
 * DrawScreen captures the picture, draws the horizontal copies, captures that result and repeats
 * vertically, overwriting g_ScreenTexture each time. CSmooth::Initialize must succeed first, as
 * m_Passes == 0 marks an object that cannot draw. The task around it holds a fixed distance and
 * opacity: moving changes nothing, and the effect does not end by itself.
 */
#include "common/effectcontrol/screeneffect/Smooth.h"

#include <algorithm>
#include <cmath>

#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/effectcontrol/screeneffect/SaveBlock.h"
#include "common/savecontrol/SystemInf.h"

namespace {

constexpr char kSmoothTag[4] = {'S', 'M', 'T', 'H'};
// The quads take this part of the screen copy, whatever the back buffer's size.
constexpr RECT kScreenSource = {0, 0, 800, 600};

} // namespace

CSmooth::~CSmooth() {
    ReleaseBatch();
}

void CSmooth::ReleaseBatch() {
    m_Passes = 0;
    m_Batch.Release();
}

HRESULT CSmooth::Initialize(DWORD passes) {
    // Checked before the release, so a bad count leaves an existing batch in place.
    if (passes < 1 || passes > SMOOTH_MAX_PASSES) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    ReleaseBatch();
    // Each step needs two sprites, one per side. m_Passes is set only once this has worked, so
    // DrawScreen refuses the object after a failure.
    const HRESULT hr = m_Batch.Initialize(2 * passes);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_Passes = passes;
    return S_OK;
}

DWORD CSmooth::CopyAlpha(DWORD passes, DWORD strength, DWORD i) {
    // Single precision throughout, as the stated opacities come from it.
    const auto n = static_cast<float>(2 * passes + 2);
    const auto a = static_cast<float>(strength);
    const float p = std::pow(static_cast<float>(i) / n, 0.24f);
    return strength - static_cast<DWORD>(a * p);
}

HRESULT CSmooth::QueuePass(INT32 dx, INT32 dy, DWORD strength) {
    // The batch empties itself when drawn.
    m_Batch.SetBlendMode(BLEND_NORMAL);
    m_Batch.SetTexture(g_ScreenTexture);
    for (DWORD k = 1; k <= m_Passes; ++k) {
        const DWORD i = 2 * k - 1;
        const auto step = static_cast<INT32>(k);
        // With dx = 4 and two passes the copies land at 4, -4, 8 and -8. The second of a pair
        // takes the next i, one place further down the falling opacity curve.
        HRESULT hr = m_Batch.AddSpriteSimple(step * dx, step * dy, &kScreenSource,
                                             static_cast<WORD>(CopyAlpha(m_Passes, strength, i)));
        if (SUCCEEDED(hr)) {
            hr = m_Batch.AddSpriteSimple(-step * dx, -step * dy, &kScreenSource,
                                         static_cast<WORD>(CopyAlpha(m_Passes, strength, i + 1)));
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CSmooth::BlurPass(INT32 dx, INT32 dy, DWORD strength) {
    // A pass that cannot be queued is not drawn but still reports S_OK, so a failed horizontal
    // pass does not stop the vertical one.
    if (SUCCEEDED(QueuePass(dx, dy, strength))) {
        m_Batch.Draw(&g_Graphics, nullptr);
    }
    return S_OK;
}

HRESULT CSmooth::DrawScreen(DWORD distance, DWORD alpha) {
    if (m_Passes == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_MISSING_OBJECT;
    }
    // The mask is applied before the cap below: 0x10000 counts as 0 and draws nothing, while 300
    // becomes 255.
    if (distance == 0 || (alpha & 0xFFFF) == 0) {
        return S_OK;
    }
    // A flag value of 0 turns the blur off quietly: the caller gets S_OK and no capture is made.
    if (g_SystemInf.GetHeavyEffectFlags(false) == 0) {
        return S_OK;
    }
    const DWORD strength = std::min<DWORD>(alpha & 0xFFFF, 255);
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ApplyTextureFilter(0);
    HRESULT hr = g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    const auto d = static_cast<INT32>(distance);
    BlurPass(d, 0, strength);
    // This copy already holds the horizontal blur, so the vertical pass spreads it over an area.
    // Without it the vertical copies would come from the sharp picture.
    hr = g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return BlurPass(0, d, strength);
}

HRESULT CTaskWork_Smooth::Initialize(CTaskInfo* task, DWORD passes, DWORD distance, DWORD alpha) {
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // Distance and opacity stay 0 until the batch exists, so a work whose setup failed has nothing
    // to draw.
    m_pTask = nullptr;
    m_Distance = 0;
    m_Alpha = 0;
    m_Smooth.ReleaseBatch();
    m_pTask = task;
    task->SetMoveProc(SmoothMoveProc, nullptr);
    task->SetDrawProc(SmoothDrawProc, nullptr);
    const HRESULT hr = m_Smooth.Initialize(passes);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_Distance = distance;
    m_Alpha = alpha;
    return S_OK;
}

HRESULT StartScreenSmooth(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                          const SmoothParams* params) {
    if (params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = nullptr;
    CTaskWork_Smooth* work = nullptr;
    HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    hr = work->Initialize(task, params->passes, params->distance, params->alpha);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    task->Show();
    AddTask(parent, task, 0);
    return S_OK;
}

HRESULT SaveScreenSmoothState(IRWFile* file, const SmoothParams* params) {
    if (file == nullptr || params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CSaveBlockWriter writer(file);
    writer.Bytes(kSmoothTag, 4);
    writer.U32(params->passes);
    writer.U32(params->distance);
    writer.U32(params->alpha);
    return writer.Finish(SRCLOC);
}

HRESULT LoadScreenSmoothState(IRFile* file, SmoothParams* params) {
    if (file == nullptr || params == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CSaveBlockReader reader(file);
    HRESULT hr = reader.Tag(SRCLOC, kSmoothTag);
    if (FAILED(hr)) {
        return hr;
    }
    // A pass count outside 1 to 10 is not caught here if the CRC fits; CSmooth::Initialize refuses
    // it when the effect starts.
    SmoothParams read;
    reader.U32(&read.passes);
    reader.U32(&read.distance);
    reader.U32(&read.alpha);
    hr = reader.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    *params = read;
    return S_OK;
}

CTaskResult SmoothMoveProc(CTaskInfo* task) {
    return FetchEffectWork<CTaskWork_Smooth>(SRCLOC, task) != nullptr ? CTaskResult::Continue
                                                                      : CTaskResult::Error;
}

CTaskResult SmoothDrawProc(CTaskInfo* task) {
    CTaskWork_Smooth* work = FetchEffectWork<CTaskWork_Smooth>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetTransforms();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    // The result is not passed on: after a failed blur the scene is still closed and the task goes
    // on.
    work->m_Smooth.DrawScreen(work->m_Distance, work->m_Alpha);
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
