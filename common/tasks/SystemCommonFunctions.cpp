/*
 * Starts a menu function as a task and connects it to the screens and services it uses.
 * StartSystemCommonFunction replaces the slot's task, attaches a work object and lets that object
 * choose its first phase; from then on each move step runs one phase. The phases reach the outside
 * through a table of function pointers kept here, which can be swapped as a whole.
 */
#include "common/tasks/SystemCommonFunctions.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/backlogcontrol/BackLog.h"
#include "common/gameres/SystemVoice.h"
#include "common/savecontrol/AutoSave.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWork_SystemCommonFunctions> s_SystemFunctionsWorkAlloc;

constexpr DWORD kLoadSe = 16;
constexpr DWORD kLoadVoiceSet = 1;

HRESULT OpenBackLogOverGame(CTaskInfo*, BYTE* callerByte) {
    return OpenBackLog(nullptr, callerByte);
}

void PlayLoadSound() {
    PlayStaticSe(kLoadSe);
    g_SystemVoice.Prepare(kLoadVoiceSet);
    g_SystemVoice.Play();
}

SSystemFunctionServices s_Services = DefaultSystemFunctionServices();

} // namespace

// The entries are matched to the fields by position. showQuickSaveDone and startConfigMode share a
// signature, as do makeThumbnail and quickSaveWithMessage, so swapping such a pair would still
// compile.
SSystemFunctionServices DefaultSystemFunctionServices() {
    return SSystemFunctionServices{OpenSaveDataWindow,     QueryQuickLoad,
                                   ShowQuickSaveDone,      OpenBackLogOverGame,
                                   StartConfigMode,        CaptureScreenForThumbnail,
                                   MakeThumbnail,          QuickSaveWithMessage,
                                   GetLatestQuickSaveSlot, PlayLoadSound};
}

SSystemFunctionServices SetSystemFunctionServices(const SSystemFunctionServices& services) {
    const SSystemFunctionServices previous = s_Services;
    s_Services = services;
    return previous;
}

// Hands out the live table, not a copy, so a table set later is seen through a reference already
// held.
const SSystemFunctionServices& GetSystemFunctionServices() {
    return s_Services;
}

HRESULT StartSystemCommonFunction(CTaskInfo** slot, CTaskInfo* parent, DWORD kind, DWORD flags,
                                  DWORD mvPrio, DWORD drPrio, const BYTE* callerByte,
                                  GsUIF::CControl* control) {
    if (slot != nullptr) {
        KillTask(*slot);
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr ? static_cast<CTWork_SystemCommonFunctions*>(AttachTaskWork(
                                       task, DeleteTaskWorkProc, &s_SystemFunctionsWorkAlloc,
                                       &typeid(CTWork_SystemCommonFunctions)))
                                 : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // callerByte is only read during this call, so the caller need not keep it alive.
    HRESULT hr = work->Initialize(task, kind, flags, mvPrio, drPrio, callerByte, control);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    AddTask(parent, task, 0);
    // Covers save, load and quick save, kinds 0 to 2: flags 4 captures here, flags 5 does not. A
    // failed capture is only logged, as the task has already been added. Quick save captures again
    // in its own first phase.
    if (kind <= SystemFunctionQuickSave && (flags & SYSFUNC_CAPTURE) != 0 &&
        (flags & SYSFUNC_REQUEST_FLAG_1) == 0) {
        hr = s_Services.captureScreenForThumbnail();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    return S_OK;
}

CTaskResult SystemCommonFunctionsMoveProc(CTaskInfo* task) {
    CTWork_SystemCommonFunctions* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->RunPhase(g_FrameElapsedMs);
    }
    // A failure returned by a phase becomes the exit error, so a phase that can go on must return
    // a success code.
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

INT32 SystemCommonFunctionsMessageProc(CTaskInfo* task, DWORD, TaskMsgParam) {
    CTWork_SystemCommonFunctions* work = nullptr;
    GetTaskWork(task, &work);
    return 0;
}
