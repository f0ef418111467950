// A VGS scene as the game's screens use it: the scene with its bloom work set filled from the
// game object's two work textures.
#pragma once

#include "game/vgssceneutil/VGScene.h"
#include "game/vgssceneutil/VGSTexture.h"

class CVGSKVScene : public CVGScene {
public:
    CVGSKVScene() = default;
    ~CVGSKVScene() override = default;

    // The bloom pass works on the 800 x 600 frame through the two 256 x 256 work textures.
    HRESULT SetupBloom(CVGSTexture* textureA, CVGSTexture* textureB);
};
