#include "common/AppSubsystems.h"

#include "common/userinterface/WidgetRoot.h"

namespace {

// No device: the draw pass is skipped.
class CNoTaskGraphics final : public ITaskGraphics {
public:
    bool HasDevice() override { return false; }
    bool ResetViewport() override { return true; }
    void RestoreDefaultStates() override {}
    void ResetTransforms() override {}
    HRESULT Clear() override { return S_OK; }
    HRESULT CopyFrameToTexture(CSTexture*) override { return S_OK; }
    HRESULT ResolveMultiSample() override { return S_OK; }
    HRESULT CopyBackBufferToSurface(CSSurface*) override { return S_OK; }
    HRESULT CheckDeviceLost() override { return S_OK; }
    HRESULT RecoverLostDevice(bool) override { return S_OK; }
    bool IsDeviceLost() override { return false; }
    void ClearResetDone() override {}
    bool IsReleasePending() override { return false; }
    HRESULT ProcessPendingReleases() override { return S_OK; }
};

// Nothing to start and nothing to release: what the start-up meets before the subsystems are
// wired in.
class CStandInSubsystems final : public IAppSubsystems {
public:
    HRESULT InitScenarioSystem() override { return S_OK; }
    void SetWindowModeUnavailable(bool on) override { m_WindowModeUnavailable = on; }
    bool IsWindowModeUnavailable() override { return m_WindowModeUnavailable; }
    void SetInputScreenSize(INT32, INT32) override {}
    void SetWheelDefaults(INT32, DWORD) override {}
    HCURSOR* GetAppCursorTable() override { return m_Cursors; }
    HCURSOR LoadProgramCursor() override { return LoadCursorW(nullptr, IDC_ARROW); }
    ATOM RegisterMainWindowClass(HINSTANCE) override { return 1; }
    bool CreateMainWindow(HINSTANCE, int) override { return true; }
    HRESULT InitializeEudc(const WCHAR*) override { return S_OK; }
    HRESULT RegisterBuiltInFonts(const WCHAR*) override { return S_OK; }
    HACCEL LoadAccelerators(HINSTANCE) override { return nullptr; }
    IDirect3D9* CreateDirect3D() override { return Direct3DCreate9(D3D_SDK_VERSION); }
    HRESULT InitPadLibrary() override { return S_OK; }

    void SetGraphicsWindowStyles(const DWORD*, const DWORD*) override {}
    void ApplyWindowStyle(HWND) override {}
    HRESULT PlaceWindowOnAdapterMonitor(HWND, DWORD, POINT*) override { return E_NOTIMPL; }
    HRESULT ResetDirectInput() override { return S_OK; }
    HRESULT StartPadThread() override { return S_OK; }
    void PrepareGraphics(bool, INT32, INT32) override {}
    HRESULT CreateDevice(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                         D3DFORMAT, D3DFORMAT, DWORD, BYTE, D3DMULTISAMPLE_TYPE) override {
        return S_OK;
    }
    IDirect3DDevice9* GetDevice() override { return nullptr; }
    bool InitializeWidgetRoot() override { return true; }
    GsUIF::CControl* GetWidgetRoot() override { return &m_WidgetRoot; }
    ITaskGraphics* GetTaskGraphics() override { return &m_Graphics; }
    void WireTaskController(CTaskController*) override {}
    DWORD StartWorker(HWND, UINT) override { return 0; }
    HRESULT InitSoundSystem(HWND) override { return S_OK; }
    bool LoadStaticSe() override { return true; }
    HRESULT InitVoicePlaybackFade() override { return S_OK; }
    HRESULT InitMoviePlayback() override { return S_OK; }

    HRESULT CreateScreenTexture(CVTexture** out) override {
        *out = nullptr;
        return S_OK;
    }
    HRESULT InitWaitScreen() override { return S_OK; }
    HRESULT LoadWaitScreenPicture(DWORD) override { return S_OK; }
    HRESULT InitTransManager() override { return S_OK; }
    HRESULT InitSoundStack() override { return S_OK; }
    HRESULT StartWindowSkinInit(DWORD* jobId) override {
        if (jobId == nullptr) {
            return E_INVALIDARG;
        }
        *jobId = 0;
        return S_OK;
    }
    HRESULT ReloadMessageDialogTexture() override { return S_OK; }
    HRESULT LoadControlGuide() override { return S_OK; }
    QuitQueryFactory GetQuitQueryFactory() override { return nullptr; }
    TaskProc GetLogoPartStart() override { return nullptr; }

    bool CreateSpriteVertexBuffer() override { return true; }
    HRESULT InitializeMessageDialogResources(const WCHAR*) override { return S_OK; }
    HRESULT InitializeQueryDialogResources(const WCHAR*) override { return S_OK; }
    HRESULT InitSceneObjectManager() override { return S_OK; }
    HRESULT InitSoundManager() override { return S_OK; }
    bool RegisterDefaultSounds() override { return true; }

    void ResetAdventureState() override {}
    HRESULT RestoreLocalSaveSlot(DWORD) override { return S_OK; }
    void ClearDebugModeVariable() override {}
    TaskProc GetAdventurePartStart() override { return nullptr; }

    DWORD PauseWorker() override { return 0; }
    void ReleaseSceneAndSoundManagers() override {}
    void StopWorker() override {}
    void StopPadThread() override {}
    DWORD GetBackBufferFormat() override { return D3DFMT_X8R8G8B8; }
    bool IsFullScreen() override { return false; }
    void Release(ESubsystemRelease) override {}

private:
    bool m_WindowModeUnavailable = false;
    HCURSOR m_Cursors[5] = {};
    GsUIF::CControl m_WidgetRoot;
    CNoTaskGraphics m_Graphics;
};

CStandInSubsystems s_StandIn;
IAppSubsystems* s_Subsystems = &s_StandIn;

} // namespace

IAppSubsystems* SetAppSubsystems(IAppSubsystems* subsystems) {
    IAppSubsystems* previous = s_Subsystems;
    s_Subsystems = subsystems != nullptr ? subsystems : &s_StandIn;
    return previous == &s_StandIn ? nullptr : previous;
}

IAppSubsystems& GetAppSubsystems() {
    return *s_Subsystems;
}
