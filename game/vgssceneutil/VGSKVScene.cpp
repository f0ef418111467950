#include "game/vgssceneutil/VGSKVScene.h"

HRESULT CVGSKVScene::SetupBloom(CVGSTexture* first, CVGSTexture* second) {
    m_bloom1 = first;
    m_bloom2 = second;
    return S_OK;
}
