// The process frame: the framework's main routine, the start-up pass and the message loop
// that alternates window messages with one paced frame step at a time.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTaskInfo;
class IGlobalSaveData;
class IThreadJobHandlerInterface;

// The game as the framework sees it; the game's implementation is CThisGame.
class CGame {
public:
    virtual ~CGame() = default;
    virtual HRESULT OnAppInit() = 0;
    virtual HRESULT CreateDeviceResources() = 0;
    virtual HRESULT LoadOnWorkerThread(IThreadJobHandlerInterface* job) = 0;
    virtual void ReleaseDeviceResources() = 0;
    virtual HRESULT InitSaveData() = 0;
    virtual void ReleaseSaveData() = 0;
    virtual HRESULT LoadLocalSave(DWORD slot) = 0;
    virtual HRESULT WriteLocalSave(DWORD slot) = 0;
    virtual HRESULT ResetForNewGame() = 0;
    virtual HRESULT PrepareClearSave(CTaskInfo* scriptTask) = 0;
    virtual HRESULT OnSaveDataLoaded(DWORD slot) = 0;
    virtual HRESULT OnEnterAdventure() = 0;
    virtual HRESULT ResetPartyInfo() = 0;
    virtual HRESULT Reserved14() = 0;
};

// The game's title: caption of the main window, the core's message boxes and the report.
inline constexpr WCHAR g_GameTitle[] = u"Kanuwel Overture";
// Name of the single-instance mutex and of the main window's class.
inline constexpr WCHAR g_AppUniqueName[] =
    u"Quon|MirabuOverture|{4B1E7C20-9A3D-4f62-B8C5-17E0D9A6F3B4}";

// Application state bits; frames run only while all four are set.
constexpr DWORD APPSTATE_STARTED = 0x1;
constexpr DWORD APPSTATE_DISPLAY_USABLE = 0x2;
constexpr DWORD APPSTATE_NOT_SWITCHING_MODE = 0x4;
constexpr DWORD APPSTATE_WINDOW_SHOWN = 0x8;
constexpr DWORD APPSTATE_ALL = 0xF;

// Messages of the main window.
constexpr UINT WM_APP_SCREEN_MODE = 0x8000; // WM_APP: switch the screen mode
constexpr UINT WM_APP_END = 0x8001;         // WM_APP + 1: destroy the main window
constexpr UINT WM_APP_JOB_NOTIFY = 0x8002;  // WM_APP + 2: a worker job ended
constexpr UINT WM_APP_MESSAGE_BOX = 0x8003; // WM_APP + 3: a message box for another thread

extern CGame* g_pGame;
extern IGlobalSaveData* g_pGlobalSaveData;
extern HINSTANCE g_hInstance;
extern DWORD g_MainThreadId;
extern HWND g_hMainWnd;
extern HACCEL g_hAccel;
extern BYTE g_RestartRequested;
extern DWORD g_AppStateFlags;

// The process exit code of a start-up that was refused or failed, and of a run that ended
// through the fatal-error report.
constexpr int PROCESS_EXIT_FAILED = 1;

// -1 without a game object; PROCESS_EXIT_FAILED when the start-up was refused (anything but
// another running instance and the "setting" run) or a fatal error was reported; else the exit
// code carried by the last WM_QUIT.
int GameMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand);
// One start-up pass; true when the message loop may run.
bool AppStart(HINSTANCE instance, int showCommand, bool restart);
// A frame step reported the end: show any pending report, then destroy the main window.
void EndFrameLoop();
bool IsMainThread();
bool IsStringEmpty(const WCHAR* text);

// The steps that AppStart and the message loop string together, provided by the components
// that own them (start-up, folders and log file, main window, frame step, teardown).
// SetAppServices(nullptr) installs the program's own; tests install fakes.
class IAppServices {
public:
    virtual ~IAppServices() = default;
    // False when another instance runs (it was brought to the front; last error
    // ERROR_ALREADY_EXISTS) or the check could not be made (last error: why).
    virtual bool CheckSingleInstance() = 0;
    virtual void LogProcessMemory() = 0;
    // Folders and the log file; false stops the start-up with a generic fatal error.
    virtual bool InitLogFile() = 0;
    // The command line: false when it asked for a run that ends here ("setting");
    // *bootDialogForced for "boot".
    virtual bool ReadCommandLine(bool* bootDialogForced) = 0;
    // Creates the main window and the services the boot settings need.
    virtual HRESULT AppInit(HINSTANCE instance, int showCommand, bool restart) = 0;
    // The boot-settings dialog: false when the player closed it without starting.
    virtual bool RunBootSettings(bool forced, bool restart, bool* adapterChanged) = 0;
    virtual void ShowWaitCursor() = 0;
    virtual HRESULT BootCore(bool adapterChanged, bool restart) = 0;
    // Installs the first start-up proc on the root task.
    virtual void InstallFirstProc() = 0;
    // One paced frame; false when the program must end.
    virtual bool FrameStep() = 0;
    virtual bool IsWindowActive() = 0;
    // What a start-up that failed before the main window existed must free.
    virtual void ClearAfterFailedStart() = 0;
};

IAppServices* SetAppServices(IAppServices* services);
IAppServices& GetAppServices();
