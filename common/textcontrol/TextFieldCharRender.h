// The glyph texture cache and the character renderer. Text fields bound to one cache have the
// coverage layers of all their characters packed into the cache's square textures (shelf by
// shelf, written in system memory and uploaded once per rebuild); the cache is rebuilt as a
// whole whenever a bound field changes. At draw time each character becomes up to three
// coloured quads (shadow, edge, face) drawn in batches, one draw call per run of characters
// that share a texture.
#pragma once

#include <vector>

#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "common/directgraphics/VideoMemRes.h"
#include "common/textcontrol/TextCharaImage.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
class CTextFieldCharTextureBuffer;

// What the cache needs of a text field bound to it.
class ICharTextureClient {
public:
    // With force: lays the field out where needed and packs every character into the cache.
    virtual HRESULT RefreshAll(bool force) = 0;
    virtual CTextFieldCharTextureBuffer* GetCharTextureBuffer() const = 0;
    virtual void SetCharTextureBuffer(CTextFieldCharTextureBuffer* cache) = 0;

protected:
    ~ICharTextureClient() = default;
};

// Writes coverage as texels: white colour channels, the coverage narrowed into the alpha
// mask. dst is the texel of the layer's (0, 0).
void WriteCoverageAsPixels(BYTE* dst, INT32 dstPitch, const SPixelFormatInfo& format,
                           const CAlphaSurface& layer);

// One texture of the cache with its packing cursor.
class CTextFieldCharTexture : public virtual CDebugHierarchy {
public:
    CTextFieldCharTexture() = default;
    virtual ~CTextFieldCharTexture();
    CTextFieldCharTexture(const CTextFieldCharTexture&) = delete;
    CTextFieldCharTexture& operator=(const CTextFieldCharTexture&) = delete;

    // A system texture of size x size in the default texture format, and the video texture
    // it uploads into.
    HRESULT Create(CGraphics* graphics, UINT size);
    // Deletes the video texture from the graphics object and frees the system texture.
    void Release();
    bool CanTake(DWORD width, DWORD height) const;
    // Places the record's block at the cursor (a new shelf when the row is full) and writes
    // its layers there.
    HRESULT Pack(const SGlyphDrawRecord* record, POINT* position);
    void ResetCursor();

    CVTexture* GetVTexture() const { return m_video; }
    CSTexture* GetSTexture() { return &m_system; }
    DWORD GetSize() const { return m_system.GetSize(); }
    DWORD GetCursorX() const { return m_x; }
    DWORD GetCursorY() const { return m_y; }
    DWORD GetNextShelfY() const { return m_nextY; }

private:
    HRESULT WriteLayer(const CAlphaSurface& layer, DWORD x, DWORD y);

    CGraphics* m_graphics = nullptr;
    CVTexture* m_video = nullptr;
    CSTexture m_system;
    DWORD m_x = 0;
    DWORD m_y = 0;
    DWORD m_nextY = 0;
};

class CTextFieldCharTextureBuffer : public virtual CDebugHierarchy {
public:
    CTextFieldCharTextureBuffer() = default;
    virtual ~CTextFieldCharTextureBuffer();
    CTextFieldCharTextureBuffer(const CTextFieldCharTextureBuffer&) = delete;
    CTextFieldCharTextureBuffer& operator=(const CTextFieldCharTextureBuffer&) = delete;

    // count textures, sizes[i] the side of texture i (any size, not only powers of two).
    HRESULT Create(CGraphics* graphics, DWORD count, const UINT* sizes);
    void Release();
    HRESULT Attach(ICharTextureClient* field);
    HRESULT Detach(ICharTextureClient* field);
    void Invalidate() { m_invalid = true; }
    // Rebuilds every bound field when invalid (S_FALSE when there was nothing to do); S_OK at
    // once when called from inside a rebuild.
    HRESULT Update();
    // Packs one character; 0x80070103 when no texture from the fill cursor on has room.
    HRESULT Allocate(const SGlyphDrawRecord* record, DWORD* textureIndex, POINT* position);
    CVTexture* GetTexture(DWORD index) const;
    HRESULT TempRelease();
    HRESULT RequestTempRelease();
    HRESULT TempRestore();

    bool IsInvalid() const { return m_invalid; }
    bool IsUpdating() const { return m_updating; }
    bool IsCreated() const { return m_created; }
    DWORD GetTextureCount() const { return m_count; }
    DWORD GetFillCursor() const { return m_fill; }
    CTextFieldCharTexture* GetCharTexture(DWORD index) const {
        return index < m_count ? &m_textures[index] : nullptr;
    }
    const std::vector<ICharTextureClient*>& GetFields() const { return m_fields; }

private:
    // The first texture from the fill cursor on with room for the block; m_count when none.
    DWORD FindTextureFor(DWORD width, DWORD height) const;
    void DeleteTextures();
    HRESULT ForEachVTexture(HRESULT (CVTexture::*operation)());

    std::vector<ICharTextureClient*> m_fields;
    CTextFieldCharTexture* m_textures = nullptr;
    DWORD m_count = 0;
    DWORD m_fill = 0;
    bool m_invalid = false;
    bool m_updating = false;
    bool m_created = false;
};

// One run of characters drawn from one texture.
struct SCharBatch {
    WORD first;
    WORD end;
    CVTexture* texture;
};

class CTextFieldCharRender {
public:
    static constexpr DWORD kMaxChars = 2047;
    static constexpr DWORD kVerticesPerChar = 18; // three layers of two triangles

    CTextFieldCharRender() = default;
    ~CTextFieldCharRender();
    CTextFieldCharRender(const CTextFieldCharRender&) = delete;
    CTextFieldCharRender& operator=(const CTextFieldCharRender&) = delete;

    HRESULT Initialize(DWORD charCapacity, DWORD batchCapacity);
    void Reset();
    void Begin();
    // Adds the character's shadow, edge and face at (x, y), scaled and rotated about (x, y)
    // plus the pivot; (textureX, textureY) is its block in the texture.
    HRESULT DrawChar(float x, float y, float pivotX, float pivotY, float scaleX, float scaleY,
                     float rotation, const CTextCharaImage* image, const SGlyphDrawRecord* record,
                     CVTexture* texture, INT32 textureX, INT32 textureY, DWORD opacity);
    // Draws every batch with the normal blend mode; viewport null keeps the device's.
    HRESULT Flush(CGraphics* graphics, const RECT* viewport);

    DWORD GetCharCapacity() const { return m_charCapacity; }
    DWORD GetCharCount() const { return m_charCount; }
    DWORD GetVertexCount() const { return m_vertexCount; }
    DWORD GetBatchCapacity() const { return m_batchCapacity; }
    DWORD GetBatchCount() const { return m_batchCount; }
    const SSpriteVertex* Vertices() const { return m_vertices; }
    const SCharBatch* Batches() const { return m_batches; }

private:
    void AddLayer(float x, float y, float pivotX, float pivotY, float scaleX, float scaleY,
                  float rotation, const SGlyphLayerPlacement& placement, float textureSize,
                  INT32 textureX, INT32 textureY, DWORD color, DWORD alpha, DWORD opacity,
                  SCharBatch* batch);

    DWORD m_charCapacity = 0;
    DWORD m_charCount = 0;
    SSpriteVertex* m_vertices = nullptr;
    DWORD m_vertexCapacity = 0;
    DWORD m_vertexCount = 0;
    SCharBatch* m_batches = nullptr;
    DWORD m_batchCapacity = 0;
    DWORD m_batchCount = 0;
};
