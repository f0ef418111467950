/*
 * Takes a texture from the dungeon's pool, fills it from the dungeon archive and hands back its
 * device texture.
 */
#include "game/dungeon/DungeonPicture.h"

#include "game/dungeon/DungeonLocalObject.h"
#include "game/dungeon/DungeonTables.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "lib/app/Logger.h"

HRESULT LoadDungeonPicture(CDungeonLocalObject* pool, const WCHAR* container, const WCHAR* name,
                           INT32* slot, CVTexture** out) {
    *out = nullptr;
    *slot = pool != nullptr ? pool->GetNewTexture() : -1;
    CVGSKVTexture* texture = pool != nullptr ? pool->GetTexturePointer(*slot) : nullptr;
    if (texture == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no texture for %s", name);
    }
    HRESULT hr = texture->LoadFromSource(kDungeonArchive, container, name);
    if (SUCCEEDED(hr)) {
        hr = texture->Realize();
    }
    // Any result other than S_OK counts as a failure here, even a success code. *out then stays
    // null, while *slot still names the texture that was taken.
    if (hr != S_OK || texture->GetVideoTexture() == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : %s - %s", container, name);
    }
    *out = texture->GetVideoTexture();
    return S_OK;
}
