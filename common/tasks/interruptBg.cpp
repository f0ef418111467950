/*
 * Builds a task that paints the caller's texture at the top left of the back buffer in every draw
 * pass. StartInterruptBg checks the texture, attaches the work object and fills it before the task
 * joins the tree; from then on InterruptBgDrawProc takes what it draws from that work. The task
 * has no movement of its own.
 */
#include "common/tasks/interruptBg.h"

#include "common/ErrorReport.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWork_InterruptBg> s_InterruptBgWorkAlloc;

constexpr DWORD kInterruptBgMvPrio = 10;
constexpr DWORD kInterruptBgDrPrio = 0;

} // namespace

HRESULT StartInterruptBg(CTaskInfo** slot, CTaskInfo* parent, CTexture* texture) {
    if (texture == nullptr || texture->GetSize() == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work =
        task != nullptr
            ? static_cast<CTWork_InterruptBg*>(AttachTaskWork(
                  task, DeleteTaskWorkProc, &s_InterruptBgWorkAlloc, &typeid(CTWork_InterruptBg)))
            : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // The size is read once, here: the drawn rectangle keeps the back buffer size of this moment.
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    work->m_pTexture = texture;
    work->m_X = 0;
    work->m_Y = 0;
    work->m_Width = params.BackBufferWidth;
    work->m_Height = params.BackBufferHeight;
    task->MvPrio() = kInterruptBgMvPrio;
    task->DrPrio() = kInterruptBgDrPrio;
    task->SetMoveProc(IdleTaskProc, nullptr);
    // Set before AddTask, as CTaskController::AddTask links a drawing part only for a task that
    // already has a draw procedure.
    task->SetDrawProc(InterruptBgDrawProc, nullptr);
    task->Show();
    ShowTask(task);
    AddTask(parent, task, 0);
    return S_OK;
}

CTaskResult InterruptBgDrawProc(CTaskInfo* task) {
    CTWork_InterruptBg* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // Without a scene the picture is skipped for this frame; Continue keeps the draw pass from
    // failing.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    const RECT source = {0, 0, static_cast<LONG>(work->m_Width), static_cast<LONG>(work->m_Height)};
    const HRESULT hr =
        DrawTexture(&g_Graphics, nullptr, work->m_X, work->m_Y, work->m_pTexture, &source, 0.0f,
                    0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        // The scene opened above is closed on this path too, before the Error result makes the
        // draw pass fail.
        g_Graphics.EndScene();
        return CTaskResult::Error;
    }
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
