// One VXO player behind the screen effects' player interface, and the factory the game
// registers at start-up.
#pragma once

#include "common/effectcontrol/screeneffect/VxoPlayer.h"
#include "game/vxo/VxoPlay.h"

// Forwards the interface to the CTestVXOPlay it holds by value, so destroying the wrapper also
// returns that player's pool objects. The two root setters are the exception: they go to the
// player's current root object.
class CVxoOnePlay final : public IVxoPlayer {
public:
    void InitShared(bool keepState) override { m_player.InitShared(keepState); }
    void ReleaseTextures() override { m_player.ReleaseTextures(); }
    void ReleaseObjects() override { m_player.ReleaseObjects(); }
    void Unload() override { m_player.Unload(); }
    void Restart(bool asFirstChild) override { m_player.Restart(asFirstChild); }
    // The names are kept once for the process, not in m_player, so setting them through one player
    // changes them for the others too.
    void SetPackNames(const WCHAR* imageArchive, const WCHAR* pack) override {
        CTestVXOPlay::SetPackNames(imageArchive, pack);
    }
    HRESULT Start(const WCHAR* file, const WCHAR* motion, const WCHAR* listA,
                  const WCHAR* listB) override {
        return m_player.Start(file, motion, listA, listB);
    }
    void SetScale(float x, float y, float z) override { m_player.SetScale(x, y, z); }
    // Start and Restart clear both values when they release the player's objects, so a selection
    // has to be made after those calls.
    void SetObjectSelection(DWORD first, DWORD second) override {
        m_player.SetBranch(first, second);
    }
    void SetLoop(bool on) override { m_player.SetLoop(on); }
    void SetHold() override { m_player.SetHold(); }
    void LoadTexturesNow() override { m_player.LoadTexturesNow(); }
    bool Update(DWORD elapsedMs, bool silent, bool skipTreeUpdate) override {
        return m_player.Update(elapsedMs, silent, skipTreeUpdate);
    }
    void Draw() override { m_player.Draw(); }
    SVxoViewport* GetViewport() override { return m_player.GetViewport(); }
    void SetRootAlpha(float alpha) override;
    void SetRootViewport(INT32 x, INT32 y, INT32 width, INT32 height, float minZ,
                         float maxZ) override;

    CTestVXOPlay& Player() { return m_player; }

private:
    CTestVXOPlay m_player;
};

// Registers the game's VXO players with the screen effects.
void RegisterVxoPlayerFactory();
