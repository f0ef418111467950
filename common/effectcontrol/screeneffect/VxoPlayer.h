// What the screen effects need of the VXO player, which lives with the 3D scenes above this
// library: the operations the effect calls on one player and on the camera all players share,
// and the factory that the player's library registers at start.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// A player's viewport record; without the set mark the player draws into the whole screen.
struct SVxoViewport {
    BYTE set = 0;
    INT32 x = 0;
    INT32 y = 0;
    INT32 width = 0;
    INT32 height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

class IVxoPlayer {
public:
    // Destroys the player.
    virtual ~IVxoPlayer() = default;

    virtual void InitShared(bool keepState) = 0;
    virtual void ReleaseTextures() = 0;
    virtual void ReleaseObjects() = 0;
    virtual void Unload() = 0;
    virtual void Restart(bool asFirstChild) = 0;
    // The image archive and the VXO pack of the following loads (shared by all players).
    virtual void SetPackNames(const WCHAR* imageArchive, const WCHAR* pack) = 0;
    virtual HRESULT Start(const WCHAR* file, const WCHAR* motion, const WCHAR* listA,
                          const WCHAR* listB) = 0;
    virtual void SetScale(float x, float y, float z) = 0;
    // The two object-selection words (branch mode and condition bits).
    virtual void SetObjectSelection(DWORD first, DWORD second) = 0;
    virtual void SetLoop(bool on) = 0;
    virtual void SetHold() = 0;
    virtual void LoadTexturesNow() = 0;
    // True once a motion has ended without looping.
    virtual bool Update(DWORD elapsedMs, bool silent, bool skipTreeUpdate) = 0;
    virtual void Draw() = 0;
    virtual SVxoViewport* GetViewport() = 0;
    // The player's root object.
    virtual void SetRootAlpha(float alpha) = 0;
    virtual void SetRootViewport(INT32 x, INT32 y, INT32 width, INT32 height, float minZ,
                                 float maxZ) = 0;
};

// The one camera of all players.
class IVxoCamera {
public:
    virtual void Reset(DWORD flag) = 0;
    virtual void Update() = 0;
    virtual void InterpolateStep() = 0;
    virtual void ShakeStep() = 0;

protected:
    ~IVxoCamera() = default;
};

class IVxoPlayerFactory {
public:
    // A new player, or null when memory runs out.
    virtual IVxoPlayer* CreatePlayer() = 0;
    virtual IVxoCamera* GetSharedCamera() = 0;

protected:
    ~IVxoPlayerFactory() = default;
};

// Null removes it; returns the one registered before.
IVxoPlayerFactory* SetVxoPlayerFactory(IVxoPlayerFactory* factory);
IVxoPlayerFactory* GetVxoPlayerFactory();
