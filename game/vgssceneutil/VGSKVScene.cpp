#include "game/vgssceneutil/VGSKVScene.h"

HRESULT CVGSKVScene::SetupBloom(CVGSTexture* textureA, CVGSTexture* textureB) {
    SVGSBloomWork& work = GetBloomWork();
    work.width = 800;
    work.height = 600;
    work.textureA = textureA;
    work.textureB = textureB;
    work.source = nullptr;
    return S_OK;
}
