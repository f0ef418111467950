// The 3D scene library's side that the game's helpers reach: the texture sources a scene
// samples and the bloom set-up of a scene.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

struct IDirect3DTexture9;

// A source of a texture the scene samples; the base has none.
class CVGSTexture {
public:
    virtual IDirect3DTexture9* GetTexture() { return nullptr; }

protected:
    ~CVGSTexture() = default;
};

class CVGSKVScene {
public:
    // The two sources the scene's bloom is drawn through.
    HRESULT SetupBloom(CVGSTexture* first, CVGSTexture* second);

    CVGSTexture* GetBloomSource(int index) const { return index == 0 ? m_bloom1 : m_bloom2; }

private:
    CVGSTexture* m_bloom1 = nullptr;
    CVGSTexture* m_bloom2 = nullptr;
};
