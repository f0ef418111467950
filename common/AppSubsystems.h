// What the start-up, the start-up task and the main window's teardown call in the other
// subsystems: the device object, the main window's class and globals, input, pads, sound,
// movies, fonts, the scenario engine, screen effects, dialogs, the flow screens. The
// program's own set forwards to them; tests install fakes.
#pragma once

#include "common/tasksystem/TaskControler.h"
#include "lib/app/BasicTask.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"
#include "platform/window/WinUser.h"

class CVTexture;
class IThreadJobHandlerInterface;

// The release steps of the teardown after the game object, in their order.
enum class ESubsystemRelease {
    AllSoundObjects,
    SystemVoice,
    StreamPlayer,
    WidgetTree,
    ScenarioEngine,
    LocalSaveData,
    ReadTextRecords,
    StaticSe,
    MessageDialogResources,
    SystemTrayResources,
    SkinDatabase,
    MenuResources,
    ControlGuide,
    TransManager,
    ThumbnailSurfaces,
    ScreenTexture,
    SpriteVertexBuffer,
    Device,
    Fonts,
    Eudc,
    KeyAssign,
    JoySticks,
    DirectInput,
    SoundSystem,
};

class IAppSubsystems {
public:
    virtual ~IAppSubsystems() = default;

    // ---- application initialisation
    virtual HRESULT InitScenarioSystem() = 0;
    virtual void SetWindowModeUnavailable(bool on) = 0;
    virtual bool IsWindowModeUnavailable() = 0;
    virtual void SetInputScreenSize(INT32 width, INT32 height) = 0;
    virtual void SetWheelDefaults(INT32 unit, DWORD resetMs) = 0;
    // The main window's cursor table (APP_CURSOR_COUNT entries).
    virtual HCURSOR* GetAppCursorTable() = 0;
    // The program's own cursor; null (with the last error set) when it cannot be loaded.
    virtual HCURSOR LoadProgramCursor() = 0;
    virtual ATOM RegisterMainWindowClass(HINSTANCE instance) = 0;
    virtual bool CreateMainWindow(HINSTANCE instance, int showCommand) = 0;
    virtual HRESULT InitializeEudc(const WCHAR* dataFolder) = 0;
    virtual HRESULT RegisterBuiltInFonts(const WCHAR* dataFolder) = 0;
    virtual HACCEL LoadAccelerators(HINSTANCE instance) = 0;
    virtual IDirect3D9* CreateDirect3D() = 0;
    // The pads of the platform (no library is loaded from the program's folder).
    virtual HRESULT InitPadLibrary() = 0;

    // ---- core boot
    virtual void SetGraphicsWindowStyles(const DWORD windowStyles[2],
                                         const DWORD fullScreenStyles[2]) = 0;
    // Mode 0 for an 800x600 client.
    virtual void ApplyWindowStyle(HWND window) = 0;
    // Places the window inside the work area of the adapter's monitor; *topLeft gets the
    // window rectangle's left and top.
    virtual HRESULT PlaceWindowOnAdapterMonitor(HWND window, DWORD adapter, POINT* topLeft) = 0;
    virtual HRESULT ResetDirectInput() = 0;
    virtual HRESULT StartPadThread() = 0;
    // The mode, the window position and the loss callbacks, before the device exists.
    virtual void PrepareGraphics(bool fullScreen, INT32 windowX, INT32 windowY) = 0;
    virtual HRESULT CreateDevice(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window,
                                 DWORD behaviourFlags, D3DPRESENT_PARAMETERS* params,
                                 D3DFORMAT screenFormat, D3DFORMAT textureFormat, DWORD filter,
                                 BYTE mipmaps, D3DMULTISAMPLE_TYPE multisample) = 0;
    virtual IDirect3DDevice9* GetDevice() = 0;
    virtual bool InitializeWidgetRoot() = 0;
    virtual GsUIF::CControl* GetWidgetRoot() = 0;
    virtual ITaskGraphics* GetTaskGraphics() = 0;
    // The frame step's state the controller reads each frame.
    virtual void WireTaskController(CTaskController* controller) = 0;
    virtual DWORD StartWorker(HWND window, UINT message) = 0;
    // Starts sound when it can; false only when the system sounds cannot be loaded.
    virtual HRESULT InitSoundSystem(HWND window) = 0;
    virtual bool LoadStaticSe() = 0;
    virtual HRESULT InitVoicePlaybackFade() = 0;
    // The movie service (no library is loaded from the program's folder).
    virtual HRESULT InitMoviePlayback() = 0;

    // ---- start-up task (main thread)
    virtual HRESULT CreateScreenTexture(CVTexture** out) = 0;
    virtual HRESULT InitWaitScreen() = 0;
    virtual HRESULT LoadWaitScreenPicture(DWORD index) = 0;
    virtual HRESULT InitTransManager() = 0;
    virtual HRESULT InitSoundStack() = 0;
    virtual HRESULT StartWindowSkinInit(DWORD* jobId) = 0;
    // After the start-up job.
    virtual HRESULT InitSceneObjectManager() = 0;
    virtual HRESULT ReloadMessageDialogTexture() = 0;
    virtual HRESULT LoadControlGuide() = 0;
    virtual QuitQueryFactory GetQuitQueryFactory() = 0;
    // The logo part's first procedure.
    virtual TaskProc GetLogoPartStart() = 0;

    // ---- start-up job (worker thread)
    virtual bool CreateSpriteVertexBuffer() = 0;
    virtual HRESULT InitializeMessageDialogResources(const WCHAR* dataFolder) = 0;
    virtual HRESULT InitializeQueryDialogResources(const WCHAR* dataFolder) = 0;
    virtual HRESULT InitSoundManager() = 0;
    virtual bool RegisterDefaultSounds() = 0;

    // ---- game restart
    // Skip and auto modes off, session, text history, scene and sound objects, the sound
    // snapshot stack and the scenario text record back to a new game's state.
    virtual void ResetAdventureState() = 0;
    virtual HRESULT RestoreLocalSaveSlot(DWORD slot) = 0;
    // "nDebugMode" to 0 when the variable exists.
    virtual void ClearDebugModeVariable() = 0;
    // The adventure part's first procedure.
    virtual TaskProc GetAdventurePartStart() = 0;

    // ---- teardown
    virtual DWORD PauseWorker() = 0;
    virtual void ReleaseSceneAndSoundManagers() = 0;
    virtual void StopWorker() = 0;
    virtual void StopPadThread() = 0;
    // The back-buffer format of the device in full screen.
    virtual DWORD GetBackBufferFormat() = 0;
    virtual bool IsFullScreen() = 0;
    virtual void Release(ESubsystemRelease step) = 0;
};

// Null installs the program's own set. Returns the one installed before (null for the
// program's own).
IAppSubsystems* SetAppSubsystems(IAppSubsystems* subsystems);
// The game's parts the program's start-up enters: the logo part and the adventure part.
void SetGamePartStarts(TaskProc logo, TaskProc adventure);
IAppSubsystems& GetAppSubsystems();

// The program's own set: the subsystems that exist are called; the calls into subsystems
// still to come succeed and do nothing.
IAppSubsystems* GetProgramSubsystems();
