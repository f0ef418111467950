// The program's own subsystem calls for the start-up, the start-up task and the teardown.
#include <string>

#include "common/backlogcontrol/BackLog.h"
#include "common/AppInit.h"
#include "common/AppSubsystems.h"
#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/InputDevices.h"
#include "common/MainWindow.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/transition/Transition.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/scenariocontrol/ScenarioEngine.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/gameres/SystemVoice.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/soundcontrol/VoicePlaybackFade.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/tasks/QuitQueryDialog.h"
#include "common/tasks/WaitScreen.h"
#include "common/textcontrol/EudcDatabase.h"
#include "common/textcontrol/FontTable.h"
#include "common/userinterface/MenuList.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/WindowUtil.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "common/windowcontrol/SystemTray.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "lib/app/ThreadWorker.h"
#include "lib/dx/360Controller.h"
#include "lib/dx/JoyStick.h"
#include "lib/user/MovieRender.h"
#include "lib/user/SkipText.h"
#include "platform/window/WindowSystem.h"

namespace {

// The program's own cursor: a picture beside the game data.
constexpr WCHAR kProgramCursorFile[] = u"cursor.png";

// The game's parts, given by the game before the start (parts live above this library).
TaskProc s_LogoPartStart = nullptr;
// Stays null until SetGamePartStarts runs, and GetAdventurePartStart hands the null on unchecked.
TaskProc s_AdventurePartStart = nullptr;

// Has no data of its own: every call works on the global subsystem objects, so one shared instance
// is enough. Many members carry the same name as the free function they forward to. Those calls
// need the leading ::, because inside the class the plain name finds the member first.
class CProgramSubsystems final : public IAppSubsystems {
public:
    // ---- application initialisation
    // A start and a restart begin with empty read-text records.
    HRESULT InitScenarioSystem() override {
        ClearReadTextSwitches();
        // Without the :: this would call the member itself and recurse without end.
        return ::InitScenarioSystem();
    }
    void SetWindowModeUnavailable(bool on) override { g_WindowModeUnavailable = on; }
    bool IsWindowModeUnavailable() override { return g_WindowModeUnavailable; }
    void SetInputScreenSize(INT32 width, INT32 height) override {
        g_Input.SetScreenSize(width, height);
    }
    // Only the unit is kept; the reset time is accepted for the interface and ignored.
    void SetWheelDefaults(INT32 unit, DWORD) override { g_WheelUnit = unit; }
    // The table itself and not a copy, so entries written through the pointer land in
    // g_AppCursors.
    HCURSOR* GetAppCursorTable() override { return g_AppCursors; }
    HCURSOR LoadProgramCursor() override {
        // The two parts are joined with no separator, so g_DataFolder must already end in one:
        // "data/" gives "data/cursor.png", while "data" would give "datacursor.png".
        const std::u16string path = std::u16string(g_DataFolder) + kProgramCursorFile;
        return mirabu::LoadCursorFromPng(path, POINT{0, 0});
    }
    ATOM RegisterMainWindowClass(HINSTANCE instance) override {
        return ::RegisterMainWindowClass(instance);
    }
    bool CreateMainWindow(HINSTANCE instance, int showCommand) override {
        return ::CreateMainWindow(instance, showCommand);
    }
    HRESULT InitializeEudc(const WCHAR* dataFolder) override {
        return ::InitializeEudc(dataFolder);
    }
    HRESULT RegisterBuiltInFonts(const WCHAR* dataFolder) override {
        return g_FontTable.RegisterBuiltInFonts(dataFolder);
    }
    HACCEL LoadAccelerators(HINSTANCE instance) override { return LoadMainAccelerators(instance); }
    // Direct3DCreate9 returns null on failure, so the caller has to test the result. A non-null
    // object comes with one reference that its holder must release.
    IDirect3D9* CreateDirect3D() override { return Direct3DCreate9(D3D_SDK_VERSION); }
    // The platform's pad service is always there.
    HRESULT InitPadLibrary() override { return LoadUxiDll(g_InstallFolder); }

    // ---- core boot
    void SetGraphicsWindowStyles(const DWORD windowStyles[2],
                                 const DWORD fullScreenStyles[2]) override {
        // Each array holds the style at [0] and the extended style at [1], as GetMainWindowStyles
        // fills them. Both modes get their pair here, not just the one the boot starts in.
        g_Graphics.SetWindowStyles(GRAPHICS_SCREEN_WINDOW, windowStyles);
        g_Graphics.SetWindowStyles(GRAPHICS_SCREEN_FULL, fullScreenStyles);
    }
    void ApplyWindowStyle(HWND window) override {
        // Uses the window-mode style whatever mode PrepareGraphics selects.
        g_Graphics.ApplyWindowStyle(window, GRAPHICS_SCREEN_WINDOW, 800, 600, false);
    }
    HRESULT PlaceWindowOnAdapterMonitor(HWND window, DWORD adapter, POINT* topLeft) override {
        // The list is built anew on each call, so the adapter number is looked up among the
        // monitors present now.
        CMonitorList monitors;
        monitors.Enumerate();
        MONITORINFO info{};
        // The size field has to be set before the query; the Windows call of this name rejects a
        // structure without it.
        info.cbSize = sizeof(info);
        const HRESULT hr = monitors.GetMonitorInfo(adapter, &info);
        // On failure the window has not been moved and *topLeft is left as the caller set it.
        if (FAILED(hr)) {
            return hr;
        }
        // The work area leaves out the taskbar, which the full monitor rectangle would include.
        PlaceWindowInRect(window, &info.rcWork, false);
        RECT rect{};
        // The position is read back from the window after the move, so the caller gets where it
        // really ended up. These are screen coordinates and may be negative: at the left edge of a
        // 1920 pixel wide monitor standing left of the primary one, left is -1920.
        GetWindowRect(window, &rect);
        topLeft->x = rect.left;
        topLeft->y = rect.top;
        return S_OK;
    }
    HRESULT ResetDirectInput() override { return ::ResetDirectInput(); }
    HRESULT StartPadThread() override { return g_360Controller.StartThread(); }
    void PrepareGraphics(bool fullScreen, INT32 windowX, INT32 windowY) override {
        // Mode, position and callbacks are all set on g_Graphics before CreateDevice, so the
        // device is made for the right mode and its loss handling is in place from the start.
        g_Graphics.ResetDevice(fullScreen ? GRAPHICS_SCREEN_FULL : GRAPHICS_SCREEN_WINDOW, false);
        g_Graphics.SetWindowPosition(windowX, windowY);
        g_Graphics.SetDeviceCallbacks(OnGraphicsDeviceLost, OnGraphicsDeviceReset, 0);
    }
    HRESULT CreateDevice(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window,
                         DWORD behaviourFlags, D3DPRESENT_PARAMETERS* params,
                         D3DFORMAT screenFormat, D3DFORMAT textureFormat, DWORD filter,
                         BYTE mipmaps, D3DMULTISAMPLE_TYPE multisample) override {
        return g_Graphics.CreateDevice(d3d, adapter, type, window, behaviourFlags, params,
                                       screenFormat, textureFormat, filter, mipmaps, multisample);
    }
    IDirect3DDevice9* GetDevice() override { return g_Graphics.GetDevice(); }
    bool InitializeWidgetRoot() override { return GsUIF::g_UIControl.Initialize(); }
    // The address of a global object: never null, even before InitializeWidgetRoot, so a non-null
    // result does not prove that the root is initialised. Callers must not delete it.
    GsUIF::CControl* GetWidgetRoot() override { return &GsUIF::g_UIControl; }
    ITaskGraphics* GetTaskGraphics() override { return &g_Graphics; }
    void WireTaskController(CTaskController* controller) override {
        STaskFrameEnv env;
        // Input, wheel and elapsed time go in as addresses of the globals and not as values, so
        // the controller sees each frame's current numbers without being wired again.
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        env.isCursorAutoMoving = IsCursorAutoMoving;
        env.skipFrameTime = SkipFrameTime;
        controller->SetFrameEnv(env);
    }
    DWORD StartWorker(HWND window, UINT message) override {
        return g_Worker.Start(window, message);
    }
    // Sound comes with the media subsystem; the start goes on without it.
    // Without a sound device the game runs silent; the player is told why.
    HRESULT InitSoundSystem(HWND window) override {
        ::InitSoundSystem(window);
        // Nothing of the outcome is passed on, so a caller cannot tell a silent start from this
        // result.
        return S_OK;
    }
    bool LoadStaticSe() override { return ::LoadStaticSe(); }
    // The settings reach the sound objects and the voice fade from here on.
    HRESULT InitVoicePlaybackFade() override {
        const HRESULT hr = InitVoiceFade();
        // The settings are linked only once the fade is ready; after a failure they stay unlinked.
        // ReleaseSceneAndSoundManagers cuts the link again.
        if (SUCCEEDED(hr)) {
            SetSettingsSound(GetSoundSettingsLink());
        }
        return hr;
    }
    HRESULT InitMoviePlayback() override {
        // The device is given as a function and not as a pointer, so each lookup gets the one
        // g_Graphics holds at that moment. The target is set before the load and stays set even if
        // the load fails.
        SetMovieDrawTarget([] { return g_Graphics.GetDevice(); }, DrawSpriteQuad);
        return LoadDsmvDll(g_InstallFolder);
    }

    // ---- start-up task
    HRESULT CreateScreenTexture(CVTexture** out) override {
        return g_Graphics.CreateVTexture(out, 1024, 1, -1, true, u"");
    }
    HRESULT InitWaitScreen() override { return ::InitWaitScreen(); }
    HRESULT LoadWaitScreenPicture(DWORD reserved) override {
        return ::LoadWaitScreenPicture(reserved);
    }
    HRESULT InitTransManager() override { return ::InitTransManager(); }
    // Ties the stack to the one global manager, which is why the teardown releases the stack
    // first.
    HRESULT InitSoundStack() override { return g_SoundStack.Init(&g_SoundManager); }
    HRESULT StartWindowSkinInit(DWORD* jobId) override { return ::StartWindowSkinInit(jobId); }
    HRESULT InitSceneObjectManager() override {
        // The size comes from the present parameters, so these must be filled in before this call:
        // an 800x600 back buffer gives the manager 800 and 600. The task controller must exist by
        // then too.
        const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
        return AdvObject::g_AdvObjectManager.Init(params.BackBufferWidth, params.BackBufferHeight,
                                                  g_pTaskController, &g_Graphics, 10);
    }
    HRESULT ReloadMessageDialogTexture() override { return ::ReloadMessageDialogTexture(); }
    HRESULT LoadControlGuide() override { return ::LoadControlGuide(); }
    // Hands out the function without calling it; no dialog opens here.
    QuitQueryFactory GetQuitQueryFactory() override { return StartEndConfirmation; }
    TaskProc GetLogoPartStart() override { return s_LogoPartStart; }

    // ---- start-up job
    bool CreateSpriteVertexBuffer() override { return ::CreateSpriteVertexBuffer(&g_Graphics); }
    // The folder is left unnamed because the global function takes none; the parameter stays only
    // to match the interface.
    HRESULT InitializeMessageDialogResources(const WCHAR*) override {
        return ::InitializeMessageDialogResources();
    }
    HRESULT InitializeQueryDialogResources(const WCHAR*) override {
        return ::InitializeQueryDialogResources();
    }
    // Passes the pointer's present value, so g_pTaskController must be set before the start-up job
    // gets here.
    HRESULT InitSoundManager() override { return g_SoundManager.Init(g_pTaskController, true); }
    bool RegisterDefaultSounds() override {
        // Kinds come before banks. If the kinds fail, && skips the banks and the result is false.
        return RegisterSoundKinds(&g_SoundManager) && RegisterSoundBanks(&g_SoundManager);
    }

    // ---- game restart
    void ResetAdventureState() override {
        // In both managers the live objects go before the presets. The managers are emptied but
        // not released, so the restarted game can use them without another Init.
        AdvObject::g_AdvObjectManager.DeleteAllObjects();
        AdvObject::g_AdvObjectManager.DeleteAllPresets();
        g_SoundManager.DeleteAllObjects();
        g_SoundManager.DeleteAllPresets();
        g_SoundStack.Clear();
        ClearTextHistory();
        ResetSession();
    }
    HRESULT RestoreLocalSaveSlot(DWORD slot) override { return ::RestoreLocalSaveSlot(slot); }
    void ClearDebugModeVariable() override {
        // The pointer is used within this statement only and never stored, so it cannot outlive
        // the variable it points to.
        if (INT32* value = GetScenarioVariablePtr(u"nDebugMode"); value != nullptr) {
            *value = 0;
        }
    }
    TaskProc GetAdventurePartStart() override { return s_AdventurePartStart; }

    // ---- teardown
    DWORD PauseWorker() override { return g_Worker.Pause(); }
    void ReleaseSceneAndSoundManagers() override {
        // Scene objects go first, while the sound manager still exists.
        AdvObject::g_AdvObjectManager.Release();
        // Cuts the link made in InitVoicePlaybackFade before the stack and manager go, so a
        // settings change can no longer reach sound objects that are being released.
        SetSettingsSound(nullptr);
        // The stack's snapshots go with the manager, before the sound system ends.
        g_SoundStack.Release();
        g_SoundManager.Release();
    }
    void StopWorker() override { g_Worker.Stop(); }
    void StopPadThread() override { g_360Controller.StopThread(); }
    DWORD GetBackBufferFormat() override {
        // Read from the stored parameters, not asked of the device. Direct3D 9 allows
        // D3DFMT_UNKNOWN here in window mode, so the value is meaningful only when IsFullScreen is
        // true.
        return static_cast<DWORD>(g_Graphics.GetPresentParameters().BackBufferFormat);
    }
    bool IsFullScreen() override { return g_Graphics.GetScreenMode() == GRAPHICS_SCREEN_FULL; }
    void Release(ESubsystemRelease step) override {
        // Each call performs one step. The release order is that of the enum and is up to the
        // caller; the order of the cases here has no effect.
        switch (step) {
            case ESubsystemRelease::AllSoundObjects:
                DeleteAllSoundObjects();
                break;
            case ESubsystemRelease::SystemVoice:
                g_SystemVoice.Release();
                break;
            case ESubsystemRelease::WidgetTree:
                GsUIF::g_UIControl.Terminate();
                break;
            case ESubsystemRelease::MessageDialogResources:
                ReleaseMessageDialogResources();
                break;
            case ESubsystemRelease::SystemTrayResources:
                ReleaseSystemTrayResources();
                break;
            case ESubsystemRelease::SkinDatabase:
                ReleaseSkinDatabase();
                break;
            case ESubsystemRelease::MenuResources:
                ReleaseMenuResources();
                break;
            case ESubsystemRelease::ControlGuide:
                g_UserControlGuide.Release();
                break;
            case ESubsystemRelease::TransManager:
                ReleaseTransManager();
                break;
            case ESubsystemRelease::ScreenTexture:
                // With no screen texture stored the step does nothing. The texture is deleted
                // through g_Graphics, so this step has to come before Device.
                if (g_ScreenTexture != nullptr) {
                    g_Graphics.DeleteVTexture(g_ScreenTexture);
                }
                break;
            case ESubsystemRelease::SpriteVertexBuffer:
                ReleaseSpriteVertexBuffer();
                break;
            case ESubsystemRelease::Device:
                // Resources made from the device, such as the screen texture and the sprite vertex
                // buffer, must be gone by now; their steps stand earlier in the enum.
                g_Graphics.ReleaseDevice();
                break;
            case ESubsystemRelease::Fonts:
                ReleaseFonts();
                break;
            case ESubsystemRelease::Eudc:
                ReleaseEudc();
                break;
            case ESubsystemRelease::KeyAssign:
                g_Input.ClearKeyAssign();
                break;
            case ESubsystemRelease::JoySticks:
                // Taken by reference, so the sticks in the global array are released and not
                // copies of them.
                for (CJoyStick& stick : g_Joysticks) {
                    stick.Release();
                }
                break;
            case ESubsystemRelease::DirectInput:
                // Comes after JoySticks, so the sticks are let go before the input system they
                // depend on.
                ReleaseInputDevices();
                break;
            case ESubsystemRelease::StaticSe:
                ReleaseStaticSe();
                break;
            case ESubsystemRelease::SoundSystem:
                // The last step of the enum: sound objects, system voice and static sounds have
                // had their own steps before the system under them ends.
                ShutdownSoundSystem();
                break;
            case ESubsystemRelease::ScenarioEngine:
                ClearScenarioEngine();
                break;
            case ESubsystemRelease::LocalSaveData:
                ReleaseLocalSaveData();
                break;
            case ESubsystemRelease::ReadTextRecords:
                // The same clearing InitScenarioSystem does at a start, so running both is no
                // conflict.
                ClearReadTextSwitches();
                break;
            // StreamPlayer and ThumbnailSurfaces end up here. A newly added enum value would too,
            // silently and without a compiler warning about the missing case, so give it a case
            // above if it has something to release.
            default:
                // Released by their subsystems once those exist.
                break;
        }
    }
};

// Lives until the program exits, so pointers to it stay valid; nobody may delete it.
CProgramSubsystems s_ProgramSubsystems;

} // namespace

// Has to run before the start-up asks for either procedure. Both values are stored unchecked and
// replace the earlier pair.
void SetGamePartStarts(TaskProc logo, TaskProc adventure) {
    s_LogoPartStart = logo;
    s_AdventurePartStart = adventure;
}

// Gives the program's own set even while another one is installed; GetAppSubsystems is the call
// that respects the installed one.
IAppSubsystems* GetProgramSubsystems() {
    return &s_ProgramSubsystems;
}
