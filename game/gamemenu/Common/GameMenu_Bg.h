// The animated 3D room behind the game menu (the title screen shows it too). Textures load as
// worker jobs; the owner polls until they are bound and then sets the shown byte itself.
#pragma once

#include "game/vgssceneutil/VGSKVScene.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

inline constexpr const WCHAR* kGameMenuArchive = u"gd.arc";
inline constexpr const WCHAR* kGameMenuBgScene = u"イメージBG01.vgs";

class CGameMenu_Bg : public virtual CDebugHierarchy {
public:
    CGameMenu_Bg() = default;
    virtual ~CGameMenu_Bg();
    CGameMenu_Bg(const CGameMenu_Bg&) = delete;
    CGameMenu_Bg& operator=(const CGameMenu_Bg&) = delete;

    HRESULT Load();
    // 1 while textures load, 0 once bound and ready, or the texture failure.
    HRESULT PollLoad();
    HRESULT Animate(DWORD elapsedMs);
    HRESULT Draw();
    void Release();

    void SetShown(bool shown) { m_Shown = shown ? 1 : 0; }
    bool IsShown() const { return m_Shown != 0; }
    bool IsLoaded() const { return m_Loaded != 0; }
    bool IsLoadStarted() const { return m_LoadStarted != 0; }
    CVGSKVScene* GetScene() { return &m_Scene; }

private:
    CVGSKVScene m_Scene;
    BYTE m_Shown = 0;
    BYTE m_Loaded = 0;
    BYTE m_LoadStarted = 0;
};
