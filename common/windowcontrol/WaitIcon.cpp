/*
 * Runs one animated icon as a task whose work object holds the skin record, texture, position and
 * animation clock. CreateWaitIcon has to come first; SetWaitIconSkin then supplies the record and
 * the texture it names, and SetWaitIconPosition moves the icon. In each frame the move step
 * advances the clock through Update, and the draw step has DrawIcon paint the cell that m_Frame
 * selects. The two steps meet only in the work object, which both fetch from the task.
 */
#include "common/windowcontrol/WaitIcon.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/MessageDialog.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWork_WaitIcon> s_WaitIconAlloc;

CTaskResult WaitIconMoveProc(CTaskInfo* task) {
    CTWork_WaitIcon* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // A hidden icon keeps its cell and its elapsed time, and goes on from there once drawing is
    // switched back on.
    if (task->HasFlag(TASKFLAG_DRAW)) {
        work->Update(g_FrameElapsedMs);
    }
    return CTaskResult::Continue;
}

CTaskResult WaitIconDrawProc(CTaskInfo* task) {
    CTWork_WaitIcon* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Continue;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // EndScene is paired only with a BeginScene that succeeded. DrawIcon logs its own failure, so
    // its result is dropped and the task lives on.
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->DrawIcon();
        g_Graphics.EndScene();
    }
    return CTaskResult::Continue;
}

// The interval is not compared, so a new speed alone keeps the current cell. The cell count is
// compared, so a shorter strip restarts and m_Frame stays below m_Icon.frame.
bool SameAnimation(const SWaitIconSkin& a, const SWaitIconSkin& b) {
    return a.image == b.image && a.nextCell[0] == b.nextCell[0] && a.nextCell[1] == b.nextCell[1] &&
           a.srcX == b.srcX && a.srcY == b.srcY && a.srcW == b.srcW && a.srcH == b.srcH &&
           a.frame == b.frame;
}

HRESULT IconWork(CTaskInfo* icon, CTWork_WaitIcon** work) {
    const HRESULT hr = GetTaskWork(icon, work);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

} // namespace

HRESULT CTWork_WaitIcon::Initialize(CTaskInfo* task) {
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_Icon = SWaitIconSkin{};
    m_pTask = task;
    m_Elapsed = 0;
    m_Frame = 0;
    m_Opacity = 256;
    return S_OK;
}

HRESULT CTWork_WaitIcon::SetSkin(const SWaitIconSkin& record, CVTexture* texture, INT32 x,
                                 INT32 y) {
    // Has to compare before m_Icon and m_pTexture are overwritten below. Setting the same skin
    // again at a new position lets the animation run on.
    if (!SameAnimation(record, m_Icon) || texture != m_pTexture) {
        m_Elapsed = 0;
        m_Frame = 0;
    }
    m_Icon = record;
    m_pTexture = texture;
    SetPosition(x, y);
    return S_OK;
}

void CTWork_WaitIcon::SetPosition(INT32 x, INT32 y) {
    m_X = x;
    m_Y = y;
}

void CTWork_WaitIcon::Update(DWORD elapsedMs) {
    // A record with no cells has nothing to animate, and its 0 would be the divisor of the modulo
    // below.
    if (m_Icon.frame == 0) {
        return;
    }
    m_Elapsed += elapsedMs;
    if (m_Elapsed >= m_Icon.interval) {
        // The remainder is carried over: with an interval of 100, a step of 250 moves one cell and
        // leaves 150, so the next call moves another.
        m_Elapsed -= m_Icon.interval;
        m_Frame = (m_Frame + 1) % m_Icon.frame;
    }
}

HRESULT CTWork_WaitIcon::DrawIcon() {
    if (m_Icon.frame == 0) {
        return S_OK;
    }
    // With srcX 10, nextCell {32, 0} and m_Frame 2, the cell starts at x = 74 while y stays at
    // srcY.
    const INT32 x = m_Icon.srcX + m_Icon.nextCell[0] * static_cast<INT32>(m_Frame);
    const INT32 y = m_Icon.srcY + m_Icon.nextCell[1] * static_cast<INT32>(m_Frame);
    const RECT source = {x, y, x + m_Icon.srcW, y + m_Icon.srcH};
    const HRESULT hr =
        DrawTexture(&g_Graphics, nullptr, m_X, m_Y, m_pTexture, &source, 0.0f, 0.0f, 1.0f, 1.0f,
                    0.0f, 0xFFFFFF, static_cast<WORD>(m_Opacity), BLEND_NORMAL);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CreateWaitIcon(CTaskInfo** slot, CTaskInfo* parent, const SWaitIconCreate* record) {
    if (record == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTWork_WaitIcon* work = nullptr;
    CTaskInfo* task = CreateDialogTask(slot, &s_WaitIconAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    task->MvPrio() = record->mvPrio;
    task->DrPrio() = record->drPrio;
    task->SetMoveProc(WaitIconMoveProc, nullptr);
    task->SetDrawProc(WaitIconDrawProc, nullptr);
    AddTask(parent, task, 0);
    const HRESULT hr = work->Initialize(task);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // The task already hangs under its parent here, so it is ended through StopTask.
        StopTask(task);
    }
    return hr;
}

// Everything that can fail comes before SetSkin, so after an error the icon keeps its old skin and
// position.
HRESULT SetWaitIconSkin(CTaskInfo* icon, const SWaitIconSkin* record,
                        const AdvWindow::CSkinVTextureList* textures, INT32 x, INT32 y) {
    if (record == nullptr || textures == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = IconWork(icon, &work);
    if (FAILED(hr)) {
        return hr;
    }
    CVTexture* texture = nullptr;
    hr = textures->GetTexture(record->image, &texture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return work->SetSkin(*record, texture, x, y);
}

HRESULT SetWaitIconPosition(CTaskInfo* icon, INT32 x, INT32 y) {
    CTWork_WaitIcon* work = nullptr;
    const HRESULT hr = IconWork(icon, &work);
    if (SUCCEEDED(hr)) {
        work->SetPosition(x, y);
    }
    return hr;
}
