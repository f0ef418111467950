// The system functions the game's menus offer besides their own pages: save, load, quick save,
// quick load, backlog, settings and back to title. The task reports to its parent with
// child-result messages (SystemFunctionResult codes, the task and a value).
#pragma once

#include "common/tasks/SystemCommonFunctionsWork.h"

// The slot's task is ended first. kind is a SystemFunctionKind; callerByte may be null.
HRESULT StartSystemCommonFunction(CTaskInfo** slot, CTaskInfo* parent, DWORD kind, DWORD flags,
                                  DWORD mvPrio, DWORD drPrio, const BYTE* callerByte,
                                  GsUIF::CControl* control);

CTaskResult SystemCommonFunctionsMoveProc(CTaskInfo* task);
INT32 SystemCommonFunctionsMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param);

// The screens and services the functions use. Those of screens not built yet open nothing and
// answer as a screen closed without a choice; tests put fakes in their place.
struct SSystemFunctionServices {
    HRESULT (*openSaveDataWindow)(SaveDataWindowRequest* request);
    // 1 when the query was not shown (its confirmation is off).
    HRESULT (*queryQuickLoad)(DWORD* answer, BYTE* callerByte);
    HRESULT (*showQuickSaveDone)(BYTE* callerByte);
    HRESULT (*openBackLog)(CTaskInfo* parent, BYTE* callerByte);
    HRESULT (*startConfigMode)(BYTE* callerByte);
    HRESULT (*captureScreenForThumbnail)();
    HRESULT (*makeThumbnail)(CSSurface* target);
    HRESULT (*quickSaveWithMessage)(CSSurface* thumbnail);
    DWORD (*getLatestQuickSaveSlot)();
    void (*playLoadSound)(); // the load's system sound and voice
};
SSystemFunctionServices DefaultSystemFunctionServices();
// Returns the previous table.
SSystemFunctionServices SetSystemFunctionServices(const SSystemFunctionServices& services);
const SSystemFunctionServices& GetSystemFunctionServices();
