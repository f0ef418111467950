// The root task's start-up chain (screen texture, wait screen, transitions, the start-up jobs
// on the worker, at least one second of waiting, then the logo part) and the game restart
// chain that a new game or a load runs through.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CVTexture;

// The screen render target: 1024 square, one level, the back buffer's format.
extern CVTexture* g_ScreenTexture;
// 0 for a new game, else the slot the restart loads; set by the title and adventure parts.
extern DWORD g_RestoreSlot;

constexpr DWORD INITIAL_MIN_WAIT_MS = 1000;
constexpr DWORD INITIAL_JOB_THRESHOLD_MS = 1000;
// Game-part modes of SetTaskSystemMode.
constexpr DWORD TASK_SYSTEM_MODE_GAME = 0;
constexpr DWORD TASK_SYSTEM_MODE_SETUP = 1;
// The private save slots a new game writes.
constexpr DWORD NEW_GAME_FIRST_PRIVATE_SLOT = 122;
constexpr DWORD NEW_GAME_LAST_PRIVATE_SLOT = 125;

// The root's work while the start-up runs.
class CTWork_Initial : public ITaskWork {
public:
    CTWork_Initial() = default;
    // Cancels the job still pending and lets the worker take jobs again.
    ~CTWork_Initial() override;

    DWORD m_JobId = 0;     // the worker job waited for; 0 when none
    DWORD m_StartTime = 0; // the frame clock's raw running total when the start-up began
};

// The start-up loading on the worker thread: dialogs, scene-object and sound managers, the
// game object's own loading.
class CThreadJob_Initial : public IThreadJob {
public:
    DWORD Run(IThreadJobHandlerInterface* handler) override;
    void Cancel() override { m_Cancel = 1; }

private:
    BYTE m_Cancel = 0;
};

// A part about to attach its work to the root refuses a root that still carries one (logged as
// an error box); true then.
bool RefuseAttachedWork(CTaskInfo* task);

CTaskResult InitialProc_Start(CTaskInfo* task);
CTaskResult InitialProc_StartSound(CTaskInfo* task);
CTaskResult InitialProc_StartSkinLoad(CTaskInfo* task);
CTaskResult InitialProc_StartBootJob(CTaskInfo* task);
CTaskResult InitialProc_WaitJob(CTaskInfo* task);
CTaskResult InitialProc_Ready(CTaskInfo* task);
CTaskResult InitialProc_NewGame(CTaskInfo* task);
CTaskResult InitialProc_WaitScreen(CTaskInfo* task);
CTaskResult InitialProc_Finish(CTaskInfo* task);

CTaskResult Initial_ResetGameProc(CTaskInfo* task);
CTaskResult Initial_RestoreSaveProc(CTaskInfo* task);
CTaskResult Initial_NewSaveProc(CTaskInfo* task);
CTaskResult Initial_EnterGameProc(CTaskInfo* task);
