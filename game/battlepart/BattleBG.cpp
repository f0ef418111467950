/*
 * Keeps three background scenes, so that one can be loaded while another is shown. LoadScene fills
 * a slot, PollScene asks how far its textures are, and BindScene binds them once they are there.
 * SelectScene changes the shown scene, moving m_Shown and m_pCurrent together.
 */
#include "game/battlepart/BattleBG.h"

#include "common/directgraphics/DirectGraphics.h"
#include "game/GameUtil.h"
#include "game/battlepart/BattleReport.h"

// Any negative index means the shown scene, 0 to 2 a slot, and 3 or more gives nullptr, which
// callers must test.
CVGSKVScene* CBattleBG::SceneAt(INT32 which) {
    if (which < 0) {
        return m_pCurrent;
    }
    return which < static_cast<INT32>(kSceneCount) ? &m_Scenes[which] : nullptr;
}

void CBattleBG::ReleaseScenes() {
    for (CVGSKVScene& scene : m_Scenes) {
        scene.Release();
    }
}

HRESULT CBattleBG::LoadScene(const WCHAR* name, INT32 which) {
    CVGSKVScene* scene = SceneAt(which);
    if (name == nullptr || scene == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, u"CBattleBG", u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // The slot's old scene goes first, so a failed load does not bring it back.
    scene->Release();
    // The bloom pass works in the two textures every scene of the game shares.
    scene->SetupBloom(&g_BloomTexture1, &g_BloomTexture2);
    DWORD mag = 0, min = 0, anisotropy = 0;
    g_Graphics.GetTextureFilter(&mag, &min, &anisotropy);
    scene->SetTextureFilter(mag, min);
    HRESULT hr = scene->Load(kBattleBGArchive, name, true, false);
    if (SUCCEEDED(hr)) {
        hr = scene->PrepareMeshes();
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, u"CBattleBG", u"Failed of Load Scene. [%s]", name);
        return hr;
    }
    scene->SetRepeat(2, 1, 1);
    return S_OK;
}

HRESULT CBattleBG::SelectScene(DWORD which, bool restoreOld) {
    if (which >= kSceneCount) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, u"CBattleBG", u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // This acts on the outgoing scene, so it has to come before m_pCurrent moves.
    if (restoreOld) {
        m_pCurrent->RequestTextureRestore();
    } else {
        m_pCurrent->SurrenderTextures();
    }
    m_Shown = which;
    m_pCurrent = &m_Scenes[which];
    HRESULT loaded = S_OK;
    // The switch is already made here. If textures are still loading, S_OK comes back with nothing
    // bound, and the caller has to follow with PollScene and BindScene.
    if (m_pCurrent->PollTextures(&loaded) == 0) {
        return S_OK; // still loading
    }
    const HRESULT hr = m_pCurrent->BindTextures(nullptr);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, u"CBattleBG", u"Error.");
        return hr;
    }
    return S_OK;
}

int CBattleBG::PollScene(HRESULT* result, INT32 which) {
    CVGSKVScene* scene = SceneAt(which);
    // An index of 3 or more also gives 0, the same answer as still loading, and leaves result
    // unwritten.
    return scene != nullptr ? scene->PollTextures(result) : 0;
}

HRESULT CBattleBG::BindScene(INT32 which) {
    CVGSKVScene* scene = SceneAt(which);
    const HRESULT hr = scene != nullptr ? scene->BindTextures(nullptr) : E_INVALIDARG;
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, u"CBattleBG", u"Failed of Update Texture. [%d]",
                     which);
    }
    return hr;
}
