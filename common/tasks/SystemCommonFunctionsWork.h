// The work of the system functions task: a small state machine that opens a screen or dialog,
// waits until it has closed and reports to its parent what happened.
#pragma once

#include "common/savecontrol/savedatawindow/SaveDataWindow.h"

#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

enum SystemFunctionKind : DWORD {
    SystemFunctionSave = 0,
    SystemFunctionLoad = 1,
    SystemFunctionQuickSave = 2,
    SystemFunctionQuickLoad = 3,
    SystemFunctionBackLog = 4,
    SystemFunctionConfig = 5,
    SystemFunctionBackToTitle = 6,
    SystemFunctionKindCount = 7,
};

// The result codes of the child-result messages to the parent.
enum SystemFunctionResult : DWORD {
    SystemFunctionScreenOpened = 0,
    SystemFunctionScreenClosed = 1,
    SystemFunctionDone = 3,
    SystemFunctionLoadSlot = 4,
    SystemFunctionBackToTitleResult = 5,
};

// Caller flags.
constexpr DWORD SYSFUNC_REQUEST_FLAG_1 = 0x1;
constexpr DWORD SYSFUNC_REQUEST_FLAG_2 = 0x2;
constexpr DWORD SYSFUNC_CAPTURE = 0x4;

class CTWork_SystemCommonFunctions : public ITaskWork {
public:
    CTWork_SystemCommonFunctions() = default;
    ~CTWork_SystemCommonFunctions() override;

    HRESULT Initialize(CTaskInfo* task, DWORD kind, DWORD flags, DWORD mvPrio, DWORD drPrio,
                       const BYTE* callerByte, GsUIF::CControl* control);
    HRESULT RunPhase(DWORD elapsed);

    // The steps the phases share.
    HRESULT NotifyParent(DWORD code, DWORD value);
    HRESULT Finish();
    void PopInputLevel();
    HRESULT RouteAfterSaveScreen();
    DWORD RequestFlags() const;

    CTaskInfo* m_pTask = nullptr;
    CTaskInfo* m_pQuery = nullptr;
    CTaskInfo* m_pFade = nullptr;
    DWORD m_Phase = 0;
    DWORD m_Flags = 0;
    BYTE m_CallerByte = 0;
    DWORD m_Answer = 0;
    SaveDataWindowRequest m_Request;
    BYTE m_InputLevelPushed = 0;
    GsUIF::CControl* m_pControl = nullptr;
};
