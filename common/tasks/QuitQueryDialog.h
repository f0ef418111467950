// The quit confirmation: when the player closes the game window the task controller asks here;
// the screen dims, the yes/no query answers into the controller's quit flag, and on yes the
// screen darkens to black before the program ends.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Set when the player confirmed the quit (and by the title screen's exit): from then on the
// message loop runs frames while the window is inactive, so that the quit can complete.
extern bool g_QuitRequested;

class CTWork_EndConfirmation : public ITaskWork {
public:
    CTWork_EndConfirmation() = default;
    ~CTWork_EndConfirmation() override;

    HRESULT Initialize(CTaskInfo* task, DWORD* quitFlag, POINT cursor);

    CTaskInfo* m_pTask = nullptr;
    CTaskInfo* m_pQuery = nullptr;
    BYTE m_Answer = 0;
    DWORD* m_pQuitFlag = nullptr;
    WORD m_DimAlpha = 0;
    DWORD m_Time = 0;
    POINT m_Cursor = {0, 0};
    void* m_pModalToken = nullptr;
    GsUIF::CControl* m_pControl = nullptr; // the one the token came from
};

// The controller's quit-query factory. With the quit confirmation switched off the flag is set
// and no task made; while another screen holds the modal token the close is ignored (S_FALSE,
// flag 0), so that a later close asks.
HRESULT StartEndConfirmation(CTaskInfo** slot, DWORD* quitFlag);

CTaskResult EndConfirmationStartProc(CTaskInfo* task);
CTaskResult EndConfirmationWaitProc(CTaskInfo* task);
CTaskResult EndConfirmationCancelProc(CTaskInfo* task);
CTaskResult EndConfirmationQuitProc(CTaskInfo* task);
CTaskResult EndConfirmationDrawProc(CTaskInfo* task);
