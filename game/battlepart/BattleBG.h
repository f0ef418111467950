// The battle's background: three VGS scenes, of which one is shown, and the battle camera.
#pragma once

#include "game/vgssceneutil/VGSElements.h"
#include "game/vgssceneutil/VGSKVScene.h"

// The archive of the battle backgrounds.
inline constexpr const WCHAR* kBattleBGArchive = u"btf.arc";

class CBattleBG {
public:
    static constexpr DWORD kSceneCount = 3;

    CBattleBG() = default;
    CBattleBG(const CBattleBG&) = delete;
    CBattleBG& operator=(const CBattleBG&) = delete;

    void ReleaseScenes();
    // which -1: the shown scene.
    HRESULT LoadScene(const WCHAR* name, INT32 which);
    HRESULT SelectScene(DWORD which, bool restoreOld);
    int PollScene(HRESULT* result, INT32 which);
    HRESULT BindScene(INT32 which);

    DWORD GetShown() const { return m_Shown; }
    CVGSKVScene* GetCurrentScene() const { return m_pCurrent; }
    CVGSKVScene* GetScene(DWORD i) { return i < kSceneCount ? &m_Scenes[i] : nullptr; }
    CVGSCamera* GetCamera() { return &m_Camera; }

private:
    CVGSKVScene* SceneAt(INT32 which);

    DWORD m_Shown = 0;
    CVGSKVScene* m_pCurrent = &m_Scenes[0];
    CVGSKVScene m_Scenes[kSceneCount];
    CVGSCamera m_Camera;
};
