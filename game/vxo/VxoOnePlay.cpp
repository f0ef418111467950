/*
 * Puts the game's player and camera behind the screen effects' interfaces.
 * RegisterVxoPlayerFactory installs one static factory, which creates players on the heap and
 * hands out a camera that forwards to the single shared one. The root setters do nothing while a
 * player has no root.
 */
#include "game/vxo/VxoOnePlay.h"

#include <cstring>
#include <new>

void CVxoOnePlay::SetRootAlpha(float alpha) {
    if (CTest3DObject* root = m_player.GetRootObject())
        root->SetAlpha(alpha);
}

void CVxoOnePlay::SetRootViewport(INT32 x, INT32 y, INT32 width, INT32 height, float minZ,
                                  float maxZ) {
    CTest3DObject* root = m_player.GetRootObject();
    if (!root)
        return;
    DWORD minBits, maxBits;
    // The root takes its depths as raw float bits, so they are copied, not converted: 1.0f goes
    // over as 0x3F800000, not as 1.
    std::memcpy(&minBits, &minZ, 4);
    std::memcpy(&maxBits, &maxZ, 4);
    root->SetViewport(static_cast<DWORD>(x), static_cast<DWORD>(y), static_cast<DWORD>(width),
                      static_cast<DWORD>(height), minBits, maxBits);
}

namespace {

class CSharedCamera final : public IVxoCamera {
public:
    void Reset(DWORD flag) override { GetVxoSharedCamera().Reset(flag); }
    void Update() override { GetVxoSharedCamera().Update(); }
    void InterpolateStep() override { GetVxoSharedCamera().InterpolateStep(); }
    void ShakeStep() override { GetVxoSharedCamera().ShakeStep(); }
};

class CVxoPlayerFactory final : public IVxoPlayerFactory {
public:
    IVxoPlayer* CreatePlayer() override { return new (std::nothrow) CVxoOnePlay; }
    IVxoCamera* GetSharedCamera() override { return &m_camera; }

private:
    CSharedCamera m_camera;
};

CVxoPlayerFactory g_factory;

} // namespace

void RegisterVxoPlayerFactory() {
    SetVxoPlayerFactory(&g_factory);
}
