// The dungeon's fixed pool of 2D sprites and scene textures: handed out by index in order,
// never given back, sized once at set-up.
#pragma once

#include <memory>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTexture;
class CVGSKVTexture;

struct SDungeonLocalSprite {
    INT32 x = 0;
    INT32 y = 0;
    RECT source = {};
    float centerX = 0;
    float centerY = 0;
    float scaleX = 1;
    float scaleY = 1;
    float rotation = 0;    // radians
    DWORD addressMode = 3; // clamp
    DWORD colour = 0xFFFFFF;
    DWORD alpha = 255;
    DWORD blendMode = 0;
    CTexture* texture = nullptr;
    BYTE shown = 0;

    void SetSourceRect(INT32 left, INT32 top, INT32 width, INT32 height);
    void SetScale(float sx, float sy);
    void SetPosition(INT32 px, INT32 py);
    void SetRotation(float degrees);
    void SetCenter(float cx, float cy);
    // a from 0 to 1.
    void SetAlpha(float a);
    void Setup(const RECT& rect, INT32 px, INT32 py);
    void SetTexture(CTexture* t) { texture = t; }
    HRESULT Draw() const;
};

class CDungeonLocalObject {
public:
    static constexpr DWORD kDungeonSprites = 0x201b;
    static constexpr DWORD kDungeonTextures = 0x1f;

    CDungeonLocalObject();
    virtual ~CDungeonLocalObject();
    CDungeonLocalObject(const CDungeonLocalObject&) = delete;
    CDungeonLocalObject& operator=(const CDungeonLocalObject&) = delete;

    HRESULT Allocate(DWORD sprites, DWORD textures);
    void Release();

    // A range problem is logged; then -1 or null, and nothing is touched.
    INT32 GetNewObject();
    SDungeonLocalSprite* GetObjectPointer(INT32 index);
    INT32 GetNewTexture();
    CVGSKVTexture* GetTexturePointer(INT32 index);
    HRESULT Draw(INT32 index);
    SDungeonLocalSprite* SetDrawFlag(INT32 index, bool shown);

    DWORD GetSpriteCapacity() const { return m_SpriteCapacity; }
    DWORD GetTextureCapacity() const { return m_TextureCapacity; }

private:
    std::unique_ptr<SDungeonLocalSprite[]> m_pSprites;
    std::unique_ptr<CVGSKVTexture[]> m_pTextures;
    DWORD m_SpriteCapacity = 0;
    DWORD m_TextureCapacity = 0;
    DWORD m_SpritesUsed = 0;
    DWORD m_TexturesUsed = 0;
};
