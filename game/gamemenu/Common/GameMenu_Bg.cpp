/*
 * Loads a 3D scene from the menu archive and draws it as a backdrop seen from a fixed camera. Load
 * starts the work, and PollLoad has to be called again and again until it stops returning 1,
 * because that is where the textures get bound and the meshes prepared. Release clears the shown
 * byte and Load begins with Release, so the owner has to set that byte after Load.
 */
#include "game/gamemenu/Common/GameMenu_Bg.h"

#include "common/directgraphics/DirectGraphics.h"
#include "lib/app/Logger.h"

namespace {

constexpr float kEye[3] = {569.61f, 1183.09f, -1404.30f};
constexpr float kTarget[3] = {569.61f, 1008.40f, -444.50f};

// The scene leaves its own viewport, transforms and render states on the shared device, and the 2D
// drawing that follows must not inherit them.
void ResetDevice() {
    g_Graphics.ResetViewport();
    g_Graphics.ResetTransforms();
    g_Graphics.RestoreDefaultStates();
}

} // namespace

CGameMenu_Bg::~CGameMenu_Bg() {
    Release();
}

void CGameMenu_Bg::Release() {
    m_Scene.Release();
    m_Shown = 0;
    m_Loaded = 0;
    m_LoadStarted = 0;
}

HRESULT CGameMenu_Bg::Load() {
    Release();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    g_Graphics.SetMultiSampleAntiAlias(TRUE);
    DWORD mag = 0, min = 0, anisotropy = 0;
    g_Graphics.GetTextureFilter(&mag, &min, &anisotropy);
    // The scene takes over the filter that is set on the device at this moment; a later change of
    // the device filter is not passed on here.
    m_Scene.SetTextureFilter(mag, min);
    const HRESULT hr = m_Scene.Load(kGameMenuArchive, kGameMenuBgScene,
                                    g_Graphics.IsHardwareVertexProcessing(), false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    if (CVGSCamera* camera = m_Scene.GetCamera(-1)) {
        camera->SetEye(kEye[0], kEye[1], kEye[2]);
        camera->SetTarget(kTarget[0], kTarget[1], kTarget[2]);
    }
    m_LoadStarted = 1;
    return S_OK;
}

HRESULT CGameMenu_Bg::PollLoad() {
    if (m_Loaded != 0) {
        return 0;
    }
    HRESULT result = S_OK;
    if (m_Scene.PollTextures(&result) == 0) {
        if (FAILED(result)) {
            return LogPrintfHr(result, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(result));
        }
        // 1 is a success code, so FAILED does not catch it; callers have to compare the value to
        // tell waiting from ready.
        return 1;
    }
    m_Loaded = 1;
    HRESULT hr = m_Scene.BindTextures(nullptr);
    if (SUCCEEDED(hr)) {
        hr = m_Scene.PrepareMeshes();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return 0;
}

HRESULT CGameMenu_Bg::Animate(DWORD elapsedMs) {
    if (m_LoadStarted == 0) {
        return S_OK;
    }
    const HRESULT hr = m_Scene.Animate(elapsedMs);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

HRESULT CGameMenu_Bg::Draw() {
    if (m_Shown == 0 || m_Loaded == 0) {
        return S_OK;
    }
    g_Graphics.SetMultiSampleAntiAlias(TRUE);
    HRESULT hr = S_OK;
    if (CVGSCamera* camera = m_Scene.GetCamera(-1)) {
        hr = camera->Apply(g_Graphics.GetDevice());
    }
    if (SUCCEEDED(hr)) {
        hr = m_Scene.Draw(TRUE, nullptr);
    }
    // This runs before the result is looked at, so the device is put back even when the camera or
    // the scene failed.
    ResetDevice();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}
