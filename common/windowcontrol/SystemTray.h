// The system button tray and the auto-save notice: the tray turns its buttons and the matching
// input actions into command codes for its parent (the adventure part), fades with the pointer
// while auto-hide is on and lets clients such as the choice window narrow its buttons.
#pragma once

#include "common/tasksystem/TaskInfo.h"
#include "common/windowcontrol/SystemTrayWork.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSTexture;
class CVTexture;

constexpr WCHAR kSystemTrayArchive[] = u"Wnd.arc";
constexpr WCHAR kSystemTrayPictureName[] = u"SystemTray.kav";

// Task message 16 of a child that asks its parent for an answer (a focus target): the parent
// writes the reply.
struct TaskChildReply : TaskChildResult {
    void* reply = nullptr;
};

struct SSystemTrayCreate {
    DWORD mvPrio = 0xFFFFFFFF;
    DWORD drPrio = 0x6002774;
    GsUIF::CControl* control = nullptr;
    GsUIF::CItem* parentItem = nullptr;
    WORD rootId = 1000;
    DWORD availability = 0;
};

HRESULT LoadSystemTrayImage();
void ReleaseSystemTrayResources();
void GetSystemTrayTextures(CSTexture** system, CVTexture** video);

HRESULT CreateSystemTray(CTaskInfo** slot, CTaskInfo* parent, const SSystemTrayCreate* record);
// With noCancel the click does not end skip or auto mode.
HRESULT UpdateSystemTray(CTaskInfo* tray, DWORD* code, bool noCancel);
HRESULT EnableSystemTray(CTaskInfo* tray, bool enable);
HRESULT EnableSystemTraySkip(CTaskInfo* tray, bool enable);
HRESULT SetSystemTrayButtons(CTaskInfo* tray, DWORD availability);
HRESULT SetSystemTrayCountdown(CTaskInfo* tray, DWORD ms);
bool IsSystemTrayCountdownRunning(CTaskInfo* tray);
HRESULT RestartSystemTrayDelay(CTaskInfo* tray);
GsUIF::CItem* GetSystemTrayFocusButton(CTaskInfo* tray, bool forward);
HRESULT RegisterTrayClient(CTaskInfo* tray, CTaskInfo* client);
HRESULT RemoveTrayClient(CTaskInfo* tray, CTaskInfo* client);
HRESULT SetTrayClientMask(CTaskInfo* tray, CTaskInfo* client, DWORD allowed);
HRESULT SystemTrayRequestTempRelease(CTaskInfo* tray);
HRESULT SystemTrayTempRestore(CTaskInfo* tray);

// The notice after an auto save (restarted when it shows already).
HRESULT ShowAutoSaveNotice();
// The notice's task, or null.
CTaskInfo* GetAutoSaveNoticeTask();
