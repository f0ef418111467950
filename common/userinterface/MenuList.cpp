/*
 * Holds the pointer to the shared menu video texture, nulled after deletion so a repeated release
 * skips it.
 */
#include "common/userinterface/MenuList.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"

CVTexture* g_MenuVTexture = nullptr;

void ReleaseMenuResources() {
    if (g_MenuVTexture != nullptr) {
        g_Graphics.DeleteVTexture(g_MenuVTexture);
        g_MenuVTexture = nullptr;
    }
    g_MenuSTexture.Release();
}
