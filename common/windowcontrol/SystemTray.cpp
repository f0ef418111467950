/*
 * Runs the tray and the auto-save notice as tasks and gives other code plain functions to drive
 * them, with one shared picture behind both. LoadSystemTrayImage has to succeed before
 * CreateSystemTray or ShowAutoSaveNotice, since both take the texture while initializing. A parent
 * that calls UpdateSystemTray gets the frame's command code, and the tray's move procedure then
 * skips its own input pass and goes on with the fade and the glow. Clients registered on a tray
 * each hold a mask of disabled buttons, which are combined whenever one changes. The notice has a
 * single static slot, so asking again restarts it.
 */
#include "common/windowcontrol/SystemTray.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/savecontrol/SystemInf.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/MessageDialog.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

// The tray picture and the notice's task slot.
struct STrayResources {
    CSTexture image;
    CVTexture* texture = nullptr;
    CTaskInfo* notice = nullptr;
};

// A function-local static, so the resources are constructed at the first call and not during
// program start.
STrayResources& Resources() {
    static STrayResources resources;
    return resources;
}

CTaskWorkAlloc<CTWork_SystemTray> s_TrayAlloc;
CTaskWorkAlloc<CTWork_AutoSaveNotify> s_NoticeAlloc;

// Logs a failure before returning it. Functions that accept a tray without work call GetTaskWork
// directly and so stay silent.
HRESULT TrayWork(CTaskInfo* tray, CTWork_SystemTray** work) {
    const HRESULT hr = GetTaskWork(tray, work);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

bool IsShown(const CTaskInfo* task) {
    return task->HasFlag(TASKFLAG_MOVE) && task->HasFlag(TASKFLAG_DRAW);
}

// Records the exit error before returning Error, so the reason is stored by the time the task
// result is seen.
CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

// Runs the input pass unless UpdateSystemTray already did so this frame, then the fade and the
// glow. The null code pointer loses nothing for the parent, because InputStep sends commands to it
// as messages.
CTaskResult SystemTrayMoveProc(CTaskInfo* task) {
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    const bool drawn = task->HasFlag(TASKFLAG_DRAW);
    if (!work->m_DoneThisFrame) {
        hr = work->RunInput(g_FrameElapsedMs, drawn, nullptr, false);
    }
    // The fade advances only while the tray is drawn, so a hidden tray keeps its state and its
    // remaining delay.
    if (SUCCEEDED(hr) && drawn) {
        work->RunState(g_FrameElapsedMs);
    }
    work->m_Glow.Update(g_FrameElapsedMs);
    // Cleared last, which reopens the input pass for the next frame.
    work->m_DoneThisFrame = false;
    return FAILED(hr) ? Fatal(SRCLOC, hr) : CTaskResult::Continue;
}

CTaskResult SystemTrayDrawProc(CTaskInfo* task) {
    CTWork_SystemTray* work = nullptr;
    // A missing work object only skips the picture here; the move procedure is the one that ends
    // with an error.
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Continue;
    }
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        g_Graphics.ResetViewport();
        g_Graphics.RestoreDefaultStates();
        work->DrawButtons();
        g_Graphics.EndScene();
    }
    return CTaskResult::Continue;
}

// Brings the root item in line with the task's move and draw flags whenever one of them is
// reported as changed. The work check comes first because the message can arrive for a task
// without work.
INT32 SystemTrayMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message == TASKMSG_MOVE_STATE || message == TASKMSG_DRAW_STATE) {
        CTWork_SystemTray* work = nullptr;
        if (task->GetWork() != nullptr && SUCCEEDED(GetTaskWork(task, &work))) {
            work->UpdateRootEnable(IsShown(task));
        }
    }
    return DefaultTaskMessageProc(task, message, param);
}

CTaskResult AutoSaveNotifyMoveProc(CTaskInfo* task) {
    CTWork_AutoSaveNotify* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return Fatal(SRCLOC, hr);
    }
    work->Step(g_FrameElapsedMs);
    return CTaskResult::Continue;
}

CTaskResult AutoSaveNotifyDrawProc(CTaskInfo* task) {
    CTWork_AutoSaveNotify* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Continue;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->Draw();
        g_Graphics.EndScene();
    }
    return CTaskResult::Continue;
}

} // namespace

// ---- the picture

HRESULT LoadSystemTrayImage() {
    STrayResources& r = Resources();
    // The texture marks a finished load, so repeated calls return at once.
    if (r.texture != nullptr) {
        return S_OK;
    }
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, kSystemTrayArchive, kSystemTrayPictureName, nullptr);
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(&r.image, nullptr, file.GetNativeHandle(), 0, true, 0, 0, 0,
                                       kSystemTrayPictureName, nullptr, 0);
    }
    // Closed on success and failure alike; the pixels are already in the image by now.
    file.Close();
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateVTextureFromSource(&r.texture, &r.image, 1, false, u"", true);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // Drops a half-loaded image, so that the next call starts from nothing.
        ReleaseSystemTrayResources();
    }
    return hr;
}

void ReleaseSystemTrayResources() {
    STrayResources& r = Resources();
    // The notice goes first because its work holds the raw texture pointer that is deleted below.
    KillTask(r.notice);
    r.notice = nullptr;
    if (r.texture != nullptr) {
        g_Graphics.DeleteVTexture(r.texture);
        r.texture = nullptr;
    }
    r.image.Release();
}

void GetSystemTrayTextures(CSTexture** system, CVTexture** video) {
    if (system != nullptr) {
        *system = &Resources().image;
    }
    // Null until LoadSystemTrayImage has succeeded, which is how the tray's Initialize notices a
    // missing picture.
    if (video != nullptr) {
        *video = Resources().texture;
    }
}

// ---- the tray

HRESULT CreateSystemTray(CTaskInfo** slot, CTaskInfo* parent, const SSystemTrayCreate* record) {
    if (record == nullptr || record->rootId == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTWork_SystemTray* work = nullptr;
    CTaskInfo* task = CreateDialogTask(slot, &s_TrayAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    task->SetMoveProc(SystemTrayMoveProc, nullptr);
    task->SetDrawProc(SystemTrayDrawProc, nullptr);
    task->MvPrio() = record->mvPrio;
    task->DrPrio() = record->drPrio;
    AddTask(parent, task, 0);
    // The position must be set before Initialize, which derives the item positions and the click
    // and hover rectangles from it.
    work->m_X = kTrayX;
    work->m_Y = kTrayY;
    const HRESULT hr = work->Initialize(task, record->control, record->parentItem, record->rootId,
                                        record->availability);
    if (FAILED(hr)) {
        // The slot must not keep the half-made tray: showing it again would revive it.
        LogHResultError(SRCLOC, hr);
        StopTaskAndClearSlot(task);
        return hr;
    }
    // Installed only after Initialize has succeeded, so flag changes up to here went unheard and
    // the next call catches up on them.
    task->SetMessageProc(SystemTrayMessageProc);
    work->UpdateRootEnable(IsShown(task));
    return S_OK;
}

// Fetches this frame's command through RunInputOnce and then ends auto or skip mode if the
// player's settings say that a command does so.
HRESULT UpdateSystemTray(CTaskInfo* tray, DWORD* code, bool noCancel) {
    if (tray == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_OWN_201;
    }
    CTWork_SystemTray* work = nullptr;
    HRESULT hr = TrayWork(tray, &work);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD result = 0;
    hr = work->RunInputOnce(g_FrameElapsedMs, tray->HasFlag(TASKFLAG_DRAW), &result, noCancel);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Four results leave both modes alone. For the others each mode is spared by its own command:
    // TRAY_CODE_AUTO keeps auto mode running but can still end skip mode.
    if (result != 0 && result != 1 && result != 21 && result != 23) {
        if (result != TRAY_CODE_AUTO && g_SystemInf.IsClickCancelsAuto()) {
            g_AutoMode = 0;
        }
        if (result != TRAY_CODE_SKIP && g_SystemInf.IsClickCancelsSkip()) {
            g_SkipMode = 0;
        }
    }
    if (code != nullptr) {
        *code = result;
    }
    return S_OK;
}

HRESULT EnableSystemTray(CTaskInfo* tray, bool enable) {
    if (tray == nullptr) {
        // 1 is not negative, so SUCCEEDED accepts it and a null tray does not count as a failure.
        return 1;
    }
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (SUCCEEDED(hr)) {
        // Kept in the work object so that hiding and showing the tray again does not lose it;
        // UpdateRootEnable reads it each time.
        work->m_Disabled = enable ? 0 : 1;
        work->UpdateRootEnable(IsShown(tray));
    }
    return hr;
}

HRESULT EnableSystemTraySkip(CTaskInfo* tray, bool enable) {
    if (tray == nullptr) {
        return 1;
    }
    CTWork_SystemTray* work = nullptr;
    if (tray->GetWork() == nullptr || FAILED(GetTaskWork(tray, &work))) {
        return S_OK;
    }
    // Bit 0x2 is the skip button, given both as the value and as the selection, so the other
    // buttons stay as they are. The next UpdateClientMask overwrites this setting.
    work->UpdateButtons(enable ? 0x2 : 0, 0x2);
    return S_OK;
}

HRESULT SetSystemTrayButtons(CTaskInfo* tray, DWORD availability) {
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (SUCCEEDED(hr)) {
        // DrawButtons reads this at each draw, while the enabling of the items follows when
        // UpdateButtons next runs.
        work->m_Availability = availability;
    }
    return hr;
}

HRESULT SetSystemTrayCountdown(CTaskInfo* tray, DWORD ms) {
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (SUCCEEDED(hr)) {
        // InputStep counts this down and reports to the parent while time remains; 0 stops it.
        work->m_Countdown = ms;
    }
    return hr;
}

bool IsSystemTrayCountdownRunning(CTaskInfo* tray) {
    CTWork_SystemTray* work = nullptr;
    if (tray == nullptr || !tray->IsActive() || FAILED(TrayWork(tray, &work))) {
        return false;
    }
    return work->m_Countdown != 0;
}

HRESULT RestartSystemTrayDelay(CTaskInfo* tray) {
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (SUCCEEDED(hr)) {
        // The 2000 ms bring a hidden tray back and hold off the next fade-out. Without auto-hide
        // there is no fade to delay.
        work->m_ShowDelay = g_SystemInf.GetSystemTrayFlag() ? 2000 : 0;
    }
    return hr;
}

GsUIF::CItem* GetSystemTrayFocusButton(CTaskInfo* tray, bool forward) {
    CTWork_SystemTray* work = nullptr;
    if (tray == nullptr || tray->GetWork() == nullptr || FAILED(GetTaskWork(tray, &work))) {
        return nullptr;
    }
    return work->GetFocusButton(forward);
}

HRESULT RegisterTrayClient(CTaskInfo* tray, CTaskInfo* client) {
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (client == nullptr || !client->IsActive()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // A new client disables nothing, so no recomputation is needed. Registering twice keeps the
    // mask the client already has.
    work->m_Clients.try_emplace(client, 0u);
    return S_OK;
}

HRESULT RemoveTrayClient(CTaskInfo* tray, CTaskInfo* client) {
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (work->m_Clients.erase(client) == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_NOT_FOUND;
    }
    // Buttons that only this client had disabled come back here.
    work->UpdateClientMask();
    return S_OK;
}

HRESULT SetTrayClientMask(CTaskInfo* tray, CTaskInfo* client, DWORD allowed) {
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (FAILED(hr)) {
        return hr;
    }
    const auto found = work->m_Clients.find(client);
    if (found == work->m_Clients.end()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_NOT_FOUND;
    }
    // Stored inverted so that the masks can be combined with OR: allowed 0x3 becomes 0xFFFFFFFC,
    // which leaves buttons 0 and 1.
    found->second = ~allowed;
    work->UpdateClientMask();
    return S_OK;
}

// The texture is shared with the notice, whose Draw skips its picture while the texture is
// released.
HRESULT SystemTrayRequestTempRelease(CTaskInfo* tray) {
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (FAILED(hr) || work->m_pTexture == nullptr) {
        return hr;
    }
    return work->m_pTexture->RequestTempRelease();
}

HRESULT SystemTrayTempRestore(CTaskInfo* tray) {
    CTWork_SystemTray* work = nullptr;
    const HRESULT hr = TrayWork(tray, &work);
    if (FAILED(hr) || work->m_pTexture == nullptr) {
        return hr;
    }
    return work->m_pTexture->TempRestore();
}

// ---- the notice

HRESULT ShowAutoSaveNotice() {
    STrayResources& r = Resources();
    CTWork_AutoSaveNotify* work = nullptr;
    CTaskInfo* task = CreateDialogTask(&r.notice, &s_NoticeAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    // An inactive task has just been made and needs its setup; an active one is only restarted by
    // Show.
    if (!task->IsActive()) {
        HRESULT hr = work->Initialize(task, r.texture);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            DeleteTask(task, __FILE__, __LINE__);
            return hr;
        }
        task->SetMoveProc(AutoSaveNotifyMoveProc, nullptr);
        task->SetDrawProc(AutoSaveNotifyDrawProc, nullptr);
        AddTask(nullptr, task, 0);
    }
    work->Show();
    return S_OK;
}

CTaskInfo* GetAutoSaveNoticeTask() {
    return Resources().notice;
}
