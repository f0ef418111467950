// Quads drawn at once (textured, solid, and with a screen-fixed second texture), the sprite batch
// of up to 1000 quads with one texture and one blend mode, numbers laid out from digit pieces,
// the half-size screen capture, and the table of blend-mode functors.
#pragma once

#include "common/directgraphics/Functor.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CGraphics;
class CTexture;
class CVTexture;

// Blend modes of the quads (4 and 5 are empty).
constexpr DWORD BLEND_NORMAL = 0;
constexpr DWORD BLEND_ADD = 1;
constexpr DWORD BLEND_SUB = 2;
constexpr DWORD BLEND_MULTI = 3;
constexpr DWORD BLEND_ALPHAKEY = 6;
constexpr DWORD BLEND_MODE_COUNT = 7;

extern const GsBlendFunc::IBlendFuncBase* const g_BlendFuncTable[BLEND_MODE_COUNT];

namespace GsBlendFunc {
// The functor of a mode; null for the empty modes and (logged) from 7 on.
const IBlendFuncBase* GetBlendFunc(DWORD mode);
} // namespace GsBlendFunc

// Pre-transformed vertices.
constexpr DWORD FVF_SPRITE = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;       // 0x144
constexpr DWORD FVF_FILL = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;                       // 0x44
constexpr DWORD FVF_SCREEN_LAYER = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2; // 0x244

struct SSpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
struct SFillVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
struct SLayerVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
    float lu, lv;
};
static_assert(sizeof(SSpriteVertex) == 28 && sizeof(SFillVertex) == 20 &&
              sizeof(SLayerVertex) == 36);

// One piece of a sprite sheet: destination x, y; source x, y; width, height; advance.
struct SSpritePart {
    INT32 dx;
    INT32 dy;
    INT32 sx;
    INT32 sy;
    INT32 width;
    INT32 height;
    INT32 advance;
};

// Caller level.
HRESULT DrawTexture(CGraphics* graphics, const RECT* clip, INT32 x, INT32 y, CTexture* texture,
                    const RECT* source, float cx, float cy, float sx, float sy, float rotation,
                    DWORD rgb, WORD alpha, DWORD mode);
HRESULT DrawTextureF(CGraphics* graphics, const RECT* clip, float x, float y, CTexture* texture,
                     const RECT* source, float cx, float cy, float sx, float sy, float rotation,
                     DWORD rgb, WORD alpha, DWORD mode);
HRESULT DrawFillRect(CGraphics* graphics, const RECT* rect, INT32 cx, INT32 cy, float sx, float sy,
                     float rotation, DWORD rgb, WORD alpha, DWORD mode);
HRESULT DrawTextureScreenLayer(CGraphics* graphics, const RECT* clip, float x, float y,
                               CTexture* texture, const RECT* source, float cx, float cy, float sx,
                               float sy, float rotation, WORD alpha, CTexture* layer,
                               const float* layerSource, bool snap);

// Device level.
HRESULT DrawSpriteQuad(IDirect3DDevice9* device, const RECT* clip, INT32 x, INT32 y,
                       IDirect3DTexture9* texture, const RECT* source, UINT textureSize, float cx,
                       float cy, float sx, float sy, float rotation, DWORD rgb, WORD alpha,
                       DWORD mode);
HRESULT DrawSpriteQuadF(IDirect3DDevice9* device, const RECT* clip, float x, float y,
                        IDirect3DTexture9* texture, const RECT* source, UINT textureSize, float cx,
                        float cy, float sx, float sy, float rotation, DWORD rgb, WORD alpha,
                        DWORD mode);
HRESULT FillRectByBlendMode(IDirect3DDevice9* device, const RECT* rect, INT32 cx, INT32 cy,
                            float sx, float sy, float rotation, DWORD rgb, WORD alpha, DWORD mode);

#define GS_DECLARE_QUAD_ROUTINES(Name)                                                             \
    HRESULT DrawSpriteQuad##Name(IDirect3DDevice9* device, const RECT* clip, float x, float y,     \
                                 IDirect3DTexture9* texture, const RECT* source, UINT textureSize, \
                                 float cx, float cy, float sx, float sy, float rotation,           \
                                 DWORD rgb, WORD alpha, DWORD mode, bool snap);                    \
    HRESULT FillRect##Name(IDirect3DDevice9* device, const RECT* rect, INT32 cx, INT32 cy,         \
                           float sx, float sy, float rotation, DWORD rgb, WORD alpha);
GS_DECLARE_QUAD_ROUTINES(Normal)
GS_DECLARE_QUAD_ROUTINES(Add)
GS_DECLARE_QUAD_ROUTINES(Sub)
GS_DECLARE_QUAD_ROUTINES(Multi)
GS_DECLARE_QUAD_ROUTINES(AlphaKey)
#undef GS_DECLARE_QUAD_ROUTINES

HRESULT DrawScreenLayerQuad(IDirect3DDevice9* device, const RECT* clip, float x, float y,
                            IDirect3DTexture9* texture, const RECT* source, UINT textureSize,
                            float cx, float cy, float sx, float sy, float rotation, WORD alpha,
                            IDirect3DTexture9* layer, const float* layerSource, UINT layerSize,
                            bool snap);

// Clipping on; lighting, depth test and writes, culling and user clip planes off.
void SetCommonStates(IDirect3DDevice9* device);

// Scale first, then rotate, around the first vertex plus (cx, cy); in place on six vertices.
bool TransformQuad(SSpriteVertex* vertices, float cx, float cy, float sx, float sy, float rotation);
bool TransformFillQuad(SFillVertex* vertices, float cx, float cy, float sx, float sy,
                       float rotation);
bool TransformLayerQuad(SLayerVertex* vertices, float cx, float cy, float sx, float sy,
                        float rotation);
HRESULT SetScreenLayerStageStates(IDirect3DDevice9* device);
// The viewport of a clip rectangle (nothing for null); logged on failure.
HRESULT SetClipViewport(IDirect3DDevice9* device, const RECT* clip);

// The one-quad system-memory vertex buffer of the start-up job; nothing draws from it.
extern IDirect3DVertexBuffer9* g_SpriteVertexBuffer;
bool CreateSpriteVertexBuffer(CGraphics* graphics);
void ReleaseSpriteVertexBuffer();

// Copies what has been drawn so far in the frame into the top-left quarter of destination.
HRESULT CaptureScreenHalfSize(CVTexture* destination, RECT* halfRect);

// Flags of the numbers.
constexpr DWORD NUMBER_ALIGN_MASK = 0x3;
constexpr DWORD NUMBER_ALIGN_LEFT = 0;
constexpr DWORD NUMBER_ALIGN_RIGHT = 1;
constexpr DWORD NUMBER_ALIGN_CENTER = 2;
constexpr DWORD NUMBER_PLUS = 0x10;
constexpr DWORD NUMBER_NO_PLUS_FOR_ZERO = 0x20;
constexpr DWORD NUMBER_SUFFIX = 0x100;
constexpr DWORD NUMBER_SUFFIX_OVERHANG = 0x200;
constexpr DWORD NUMBER_SEPARATORS = 0x400;

// Digit table records.
constexpr DWORD DIGIT_PLUS = 10;
constexpr DWORD DIGIT_MINUS = 11;
constexpr DWORD DIGIT_SUFFIX = 12;
constexpr DWORD DIGIT_SEPARATOR = 13;
constexpr DWORD DIGIT_TABLE_SIZE = 14;
constexpr DWORD kMaxNumberPieces = 28;

struct SNumberPiece {
    INT32 id; // the digit, or -1 for a sign, the suffix or a separator
    SSpritePart piece;
    float x;
    float y;
};

class CGsSprite {
public:
    CGsSprite() = default;
    virtual ~CGsSprite();
    CGsSprite(const CGsSprite&) = delete;
    CGsSprite& operator=(const CGsSprite&) = delete;

    static constexpr DWORD kMaxCapacity = 1000;

    HRESULT Initialize(DWORD capacity);
    void Release();
    DWORD GetCapacity() const { return m_capacity; }
    DWORD GetCount() const { return m_count; }
    DWORD GetBlendMode() const { return m_mode; }
    CVTexture* GetTexture() const { return m_texture; }
    const SSpriteVertex* Vertices() const { return m_vertices; }

    HRESULT SetTexture(CVTexture* texture);
    HRESULT SetBlendMode(DWORD mode);

    HRESULT AddSprite(INT32 x, INT32 y, const RECT* source, float cx, float cy, float sx, float sy,
                      float rotation, DWORD rgb, WORD alpha);
    HRESULT AddSpriteF(float x, float y, const float* source, float cx, float cy, float sx,
                       float sy, float rotation, DWORD rgb, WORD alpha);
    HRESULT AddSpriteSimple(INT32 x, INT32 y, const RECT* source, WORD alpha);
    HRESULT AddSpritePart(const SSpritePart* part, WORD alpha);
    HRESULT AddSpritePartAt(INT32 x, INT32 y, const SSpritePart* part, WORD alpha);
    HRESULT AddSpritePartEx(INT32 x, INT32 y, const SSpritePart* part, float cx, float cy, float sx,
                            float sy, float rotation, DWORD rgb, WORD alpha);
    HRESULT AddSpriteStretched(INT32 x, INT32 y, INT32 width, INT32 height, const RECT* source,
                               DWORD rgb, WORD alpha);
    HRESULT AddThreeSliceBar(INT32 x, INT32 y, INT32 width, DWORD rgb, WORD alpha,
                             const SSpritePart* parts);

    HRESULT Draw(CGraphics* graphics, const RECT* clip);
    HRESULT DrawOnDevice(IDirect3DDevice9* device, const RECT* clip);

    static HRESULT AddNumber(CGsSprite* sprite, INT32 x, INT32 y, DWORD rgb, WORD alpha,
                             const SSpritePart* digits, DWORD flags, INT64 value, DWORD minDigits);
    static HRESULT AddNumberEx(CGsSprite* sprite, INT32 x, INT32 y, float cx, float cy, float sx,
                               float sy, float rotation, DWORD rgb, WORD alpha,
                               const SSpritePart* digits, DWORD flags, INT64 value,
                               DWORD minDigits);
    static HRESULT AddNumberF(CGsSprite* sprite, float x, float y, float cx, float cy, float sx,
                              float sy, float rotation, DWORD rgb, WORD alpha,
                              const SSpritePart* digits, DWORD flags, INT64 value, DWORD minDigits);

private:
    HRESULT CheckCanAdd(bool hasSource) const;
    void Empty();

    SSpriteVertex* m_vertices = nullptr;
    DWORD m_capacity = 0;
    DWORD m_count = 0;
    DWORD m_mode = 0;
    const GsBlendFunc::IBlendFuncBase* m_func = nullptr;
    CVTexture* m_texture = nullptr;
    UINT m_textureSize = 0;
    bool m_clearAfterDraw = true;
};

// The layout of a number; count and digitCount are zeroed by the caller. Entries are appended
// from the right end of the number to the left.
HRESULT LayoutNumberPieces(CGsSprite* sprite, const SSpritePart* digits, DWORD flags,
                           DWORD valueLow, INT32 valueHigh, DWORD minDigits, SNumberPiece* entries,
                           DWORD* count, DWORD* digitCount, INT32* xOffset, INT32* yOffset,
                           INT32* totalWidth);
