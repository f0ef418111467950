// The movie task: a numbered movie from the data folder played full screen until it ends or the
// player skips it; the task stops itself when the movie is over. Beside it, the movie hooks of
// the main window and the frame step, which have nothing to do here.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IDsMovie;

class CTWork_Movie2 : public ITaskWork {
public:
    ~CTWork_Movie2() override;

    // Makes the movie object and sets the task up to open the movie in its first move step.
    HRESULT Initialize(CTaskInfo* task, DWORD number, BYTE skippable);

    CTaskInfo* m_pTask = nullptr;
    IDsMovie* m_pMovie = nullptr;
    DWORD m_Number = 0;
    BYTE m_Skippable = 0;
    BYTE m_Playing = 0;
};

// The task is drawn only once the movie plays.
HRESULT StartMovie(CTaskInfo** slot, CTaskInfo* parent, DWORD number, BYTE skippable);

CTaskResult MovieOpenProc(CTaskInfo* task);
CTaskResult MoviePlayProc(CTaskInfo* task);
CTaskResult MovieEndProc(CTaskInfo* task);
CTaskResult MovieDrawProc(CTaskInfo* task);
bool MovieDeviceLostProc(CTaskInfo* task);
bool MovieDeviceResetProc(CTaskInfo* task);
INT32 MovieMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param);

// The movie hooks: the movie task pauses through its own activation message instead.
void SuspendMovie();
void ResumeMovie();
bool IsMoviePlaying();
void EnsureMovieRunning();
void StopActiveMovie();
