/*
 * Plays one numbered movie file as a task of its own. StartMovie creates the task and its work,
 * and Initialize installs the callbacks. The move procedure then advances from opening to playing
 * to ending, and a failure to open or play goes to the end after a message box. Drawing, device
 * loss and window activation reach the same movie object through the task's other callbacks, with
 * m_Playing telling them whether playback is under way.
 */
#include "common/tasks/Movie.h"

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "lib/app/InputPlus.h"
#include "lib/user/MovieRender.h"
#include "platform/base/Format.h"

namespace {

constexpr DWORD kMovieMvPrio = 10;
constexpr DWORD kMovieDrPrio = 1;
// Counts the terminator, so the path is cut to 259 characters.
constexpr DWORD kMoviePathChars = 260;
// Left and right click, decide, cancel and fast forward.
constexpr UINT64 kSkipActions = 0x1183;
constexpr UINT kErrorIcon = 0x10;
constexpr WCHAR kMovieBoxCaption[] = u"MirabuOverture";
constexpr WCHAR kOpenFailedText[] =
    u"ムービーファイルを開くことができませんでした。スキップします。";
constexpr WCHAR kPlayFailedText[] = u"ムービーファイルの再生に失敗しました。スキップします。";

// The movie counts as skipped: the player is told and the task ends.
void SkipBrokenMovie(CTaskInfo* task, const WCHAR* text) {
    MsgBox(g_hMainWnd, kErrorIcon, kMovieBoxCaption, u"%s", text);
    // Only switches the procedure; the task is stopped when MovieEndProc runs.
    task->SetMoveProc(MovieEndProc, nullptr);
}

} // namespace

// The work holds one reference to the movie and gives it back here, whichever way the task ended.
CTWork_Movie2::~CTWork_Movie2() {
    if (m_pMovie != nullptr) {
        m_pMovie->Release();
        m_pMovie = nullptr;
    }
}

// Can be called again on the same work, since an earlier movie is released first. The callbacks
// are installed only after the movie object exists, because they use m_pMovie without testing it.
HRESULT CTWork_Movie2::Initialize(CTaskInfo* task, DWORD number, BYTE skippable) {
    if (task == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (m_pMovie != nullptr) {
        m_pMovie->Release();
        m_pMovie = nullptr;
    }
    m_Playing = 0;
    m_pTask = task;
    const HRESULT hr = DsmvCreateMovie(&m_pMovie);
    if (FAILED(hr)) {
        m_pMovie = nullptr;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_Skippable = skippable;
    m_Number = number;
    task->SetMoveProc(MovieOpenProc, nullptr);
    task->SetDrawProc(MovieDrawProc, nullptr);
    task->MvPrio() = kMovieMvPrio;
    task->DrPrio() = kMovieDrPrio;
    task->SetDeviceLostProc(MovieDeviceLostProc);
    task->SetDeviceResetProc(MovieDeviceResetProc);
    task->SetMessageProc(MovieMessageProc);
    return S_OK;
}

HRESULT StartMovie(CTaskInfo** slot, CTaskInfo* parent, DWORD number, BYTE skippable) {
    CTaskInfo* task = nullptr;
    CTWork_Movie2* work = nullptr;
    if (const HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work); FAILED(hr)) {
        return hr;
    }
    if (const HRESULT hr = work->Initialize(task, number, skippable); FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // The task has not been added under the parent yet, so it has to be deleted here.
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    AddTask(parent, task, 0);
    return S_OK;
}

CTaskResult MovieOpenProc(CTaskInfo* task) {
    CTWork_Movie2* work = FetchEffectWork<CTWork_Movie2>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // Number 7 becomes mv0007.bin in the data folder.
    const std::u16string path =
        mirabu::FormatToString(u"%smv%04u.bin", g_DataFolder, work->m_Number)
            .substr(0, kMoviePathChars - 1);
    HRESULT hr = work->m_pMovie->Open(g_Graphics.GetDevice(), g_Graphics.GetDefaultTextureFormat(),
                                      path.c_str(), 1);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        SkipBrokenMovie(task, kOpenFailedText);
        return CTaskResult::Continue;
    }
    // Set before Play so that the sound starts at the configured volume.
    work->m_pMovie->SetVolume(VolumeToDecibel(static_cast<INT32>(g_SystemInf.GetVolume(0))));
    hr = work->m_pMovie->Play();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        SkipBrokenMovie(task, kPlayFailedText);
        return CTaskResult::Continue;
    }
    // Set only after Play succeeded; from here on MovieMessageProc may pause and resume the movie.
    work->m_Playing = 1;
    ShowTask(task);
    task->SetMoveProc(MoviePlayProc, nullptr);
    return CTaskResult::Continue;
}

CTaskResult MoviePlayProc(CTaskInfo* task) {
    CTWork_Movie2* work = FetchEffectWork<CTWork_Movie2>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // Runs before the quit query test, so the movie keeps being updated while the question is
    // open.
    work->m_pMovie->Update();
    // Neither a skip nor the end while the player is asked whether to quit.
    if (IsQuitQueryActive()) {
        return CTaskResult::Continue;
    }
    // With m_Skippable at 0 the input is ignored and only the movie's own end leads on.
    const bool skip = work->m_Skippable != 0 && (g_Input.GetPressedActions() & kSkipActions) != 0;
    if (skip || work->m_pMovie->IsEnded()) {
        // Cleared before the stop so that a later window activation cannot start the movie again
        // through MovieMessageProc.
        work->m_Playing = 0;
        work->m_pMovie->Stop();
        task->SetMoveProc(MovieEndProc, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult MovieEndProc(CTaskInfo* task) {
    task->Stop();
    return CTaskResult::Continue;
}

CTaskResult MovieDrawProc(CTaskInfo* task) {
    CTWork_Movie2* work = FetchEffectWork<CTWork_Movie2>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // A scene that cannot begin costs this one frame, not the task.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    // Settings left by earlier drawing would otherwise affect the movie frame.
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    g_Graphics.ResetTransforms();
    DrawMovieFrame(work->m_pMovie, 0, 0);
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}

// Lets the movie react to the loss of the device; a missing work or a failed call is reported as
// false. MovieDeviceResetProc is the counterpart once the device is back.
bool MovieDeviceLostProc(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return false;
    }
    if (const HRESULT hr = work->m_pMovie->OnLostDevice(); FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    return true;
}

bool MovieDeviceResetProc(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return false;
    }
    if (const HRESULT hr = work->m_pMovie->OnResetDevice(); FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    return true;
}

// A nonzero parameter means the window became active. Activation before playback starts or after
// it ends is ignored, and a failed Play or Stop is only logged.
INT32 MovieMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_ACTIVATE) {
        return 0;
    }
    CTWork_Movie2* work = nullptr;
    if (FAILED(GetTaskWork(task, &work)) || work->m_Playing == 0) {
        return 0;
    }
    // Paused while the game window is in the background.
    const HRESULT hr = param != 0 ? work->m_pMovie->Play() : work->m_pMovie->Stop();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return 0;
}

// These functions do not act on the movie task, which is paused by MovieMessageProc and stopped by
// MoviePlayProc.
void SuspendMovie() {}
void ResumeMovie() {}
bool IsMoviePlaying() {
    return false;
}
void EnsureMovieRunning() {}
void StopActiveMovie() {}
