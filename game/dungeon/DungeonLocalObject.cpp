/*
 * Holds the sprites and textures behind the dungeon's 2D drawing and checks the indices that
 * callers pass in. Allocate comes first; then a caller takes an index, turns it into a pointer to
 * fill in the entry, and later draws by that index. Pointers stay good until Release, which
 * Allocate also runs at its start. Index checks compare with the capacity, not with the number
 * handed out so far.
 */
#include "game/dungeon/DungeonLocalObject.h"

#include <algorithm>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/utilitys/Utility.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

namespace {

// The text must hold one %d, which the index fills.
void LogRange(const SSrcLocation* at, const WCHAR* caption, const WCHAR* text, INT32 index) {
    LogMessageBox(at, nullptr, MB_ICONERROR, caption, text, index);
}

constexpr WCHAR kOverflow[] = u"コックピットローカルオブジェクト作成範囲超えました\n INDEX = %d\n";
constexpr WCHAR kBadIndex[] =
    u"コックピットローカルオブジェクト、指定したオブジェクトインデックスが異常です\n INDEX = %d\n";
constexpr WCHAR kTextureOverflow[] =
    u"コックピットローカルテクスチャ作成範囲超えました\n INDEX = %d\n";
constexpr WCHAR kPastMade[] =
    u"コックピットローカルオブジェクト、作成済み範囲を超えました\n INDEX = %d\n";

} // namespace

// ---- sprites ----

void SDungeonLocalSprite::SetSourceRect(INT32 left, INT32 top, INT32 width, INT32 height) {
    // RECT stores edges, not sizes: 10, 20, 32, 16 becomes left 10, top 20, right 42, bottom 36.
    source = RECT{left, top, left + width, top + height};
}

void SDungeonLocalSprite::SetScale(float sx, float sy) {
    scaleX = sx;
    scaleY = sy;
}

void SDungeonLocalSprite::SetPosition(INT32 px, INT32 py) {
    x = px;
    y = py;
}

void SDungeonLocalSprite::SetRotation(float degrees) {
    rotation = degrees * 3.14f / 180.0f;
}

void SDungeonLocalSprite::SetCenter(float cx, float cy) {
    centerX = cx;
    centerY = cy;
}

void SDungeonLocalSprite::SetAlpha(float a) {
    // The fraction is cut off, so 0.5 gives 127. Values above 1 pass 255 here and are capped in
    // Draw.
    alpha = static_cast<DWORD>(static_cast<INT32>(a * 255.0f));
}

// Scale, rotation, centre, address mode and texture are left alone, so a sprite set up again keeps
// its old ones.
void SDungeonLocalSprite::Setup(const RECT& rect, INT32 px, INT32 py) {
    source = rect;
    SetPosition(px, py);
    shown = 1;
    colour = 0xFFFFFF;
    alpha = 255;
    blendMode = 0;
}

HRESULT SDungeonLocalSprite::Draw() const {
    if (shown == 0) {
        return S_OK;
    }
    if (IDirect3DDevice9* device = g_Graphics.GetDevice(); device != nullptr) {
        // The address mode belongs to the device, not the sprite, so it is set again before each
        // draw; an earlier sprite may have left another.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, addressMode);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, addressMode);
    }
    // Alpha is capped before it is narrowed to a WORD; otherwise 65536 would wrap to 0 and vanish.
    return DrawTexture(&g_Graphics, nullptr, x, y, texture, &source, centerX, centerY, scaleX,
                       scaleY, rotation, colour, static_cast<WORD>(std::min<DWORD>(alpha, 255)),
                       blendMode);
}

// ---- pool ----

CDungeonLocalObject::CDungeonLocalObject() = default;

CDungeonLocalObject::~CDungeonLocalObject() {
    Release();
}

HRESULT CDungeonLocalObject::Allocate(DWORD sprites, DWORD textures) {
    Release();
    // The nothrow form gives null instead of throwing, and the test below turns that into
    // E_OUTOFMEMORY. Capacities are set only after both arrays exist, so the clean-up never walks
    // a missing texture array.
    m_pSprites.reset(new (std::nothrow) SDungeonLocalSprite[sprites]);
    m_pTextures.reset(new (std::nothrow) CVGSKVTexture[textures]);
    if ((sprites != 0 && !m_pSprites) || (textures != 0 && !m_pTextures)) {
        Release();
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    m_SpriteCapacity = sprites;
    m_TextureCapacity = textures;
    return S_OK;
}

// Textures are released one by one while their array still exists. The zero capacities then make
// every index fail its check, and a second call finds nothing to do.
void CDungeonLocalObject::Release() {
    for (DWORD i = 0; i < m_TextureCapacity; ++i) {
        m_pTextures[i].Release();
    }
    m_pTextures.reset();
    m_pSprites.reset();
    m_SpriteCapacity = 0;
    m_TextureCapacity = 0;
    m_SpritesUsed = 0;
    m_TexturesUsed = 0;
}

// With a capacity of 3 the calls give 0, 1, 2 and then -1, and the count stays at 3.
INT32 CDungeonLocalObject::GetNewObject() {
    if (m_SpritesUsed >= m_SpriteCapacity) {
        LogRange(SRCLOC, u"CTWork_Dungeon::LocalGetNewObject", kOverflow, INT32(m_SpritesUsed));
        return -1;
    }
    return INT32(m_SpritesUsed++);
}

SDungeonLocalSprite* CDungeonLocalObject::GetObjectPointer(INT32 index) {
    if (index < 0 || DWORD(index) >= m_SpriteCapacity) {
        LogRange(SRCLOC, u"CTWork_Dungeon::LocalGetObjectPointer", kBadIndex, index);
        return nullptr;
    }
    return &m_pSprites[index];
}

INT32 CDungeonLocalObject::GetNewTexture() {
    if (m_TexturesUsed >= m_TextureCapacity) {
        LogRange(SRCLOC, u"CTWork_Dungeon::LocalGetNewTexture", kTextureOverflow,
                 INT32(m_TexturesUsed));
        return -1;
    }
    return INT32(m_TexturesUsed++);
}

CVGSKVTexture* CDungeonLocalObject::GetTexturePointer(INT32 index) {
    if (index < 0 || DWORD(index) >= m_TextureCapacity) {
        LogRange(SRCLOC, u"CTWork_Dungeon::LocalGetObjectPointer", kOverflow, index);
        return nullptr;
    }
    return &m_pTextures[index];
}

HRESULT CDungeonLocalObject::Draw(INT32 index) {
    if (index < 0 || DWORD(index) >= m_SpriteCapacity) {
        LogRange(SRCLOC, u"CTWork_Dungeon::Draw", kPastMade, index);
        // A bad index is logged yet counts as success, so a caller that chains its draws goes on
        // with the rest of the frame.
        return S_OK;
    }
    return m_pSprites[index].Draw();
}

SDungeonLocalSprite* CDungeonLocalObject::SetDrawFlag(INT32 index, bool shown) {
    if (index < 0 || DWORD(index) >= m_SpriteCapacity) {
        LogRange(SRCLOC, u"CTWork_Dungeon::SetDrawFlag", kPastMade, index);
        return nullptr;
    }
    m_pSprites[index].shown = shown ? 1 : 0;
    return &m_pSprites[index];
}
