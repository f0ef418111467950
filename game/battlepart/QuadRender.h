// The immediate-mode 2D quad renderer of the battle works and the dungeon's talk balloons: one
// textured, coloured quad at a time in screen pixels, scaled, mirrored and turned by whole
// degrees.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CVTexture;

struct SQuadVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
static_assert(sizeof(SQuadVertex) == 28);

constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class CQuadRender {
public:
    void Reset();
    HRESULT Begin(IDirect3DDevice9* device);
    void SetBlendNormal();
    void SetBlendAdd();

    void SetColourARGB(DWORD argb);
    void SetColour(DWORD rgb);
    void SetAlpha(BYTE alpha);
    DWORD GetColour(DWORD corner) const { return corner < 4 ? m_colours[corner] : 0; }
    void SetZ(float z) { m_z = z; }
    void SetOrigin(INT32 x, INT32 y) {
        m_originX = x;
        m_originY = y;
    }

    HRESULT DrawQuad(INT32 x, INT32 y, CVTexture* texture, const RECT& rect, float scaleX,
                     float scaleY, INT32 angle);
    HRESULT DrawQuadCentred(INT32 x, INT32 y, CVTexture* texture, const RECT& rect, float scaleX,
                            float scaleY, INT32 angle);
    HRESULT DrawRect(const RECT& destination, CVTexture* texture, const RECT& source, float scaleX,
                     float scaleY, INT32 angle);

    void BuildQuad(SQuadVertex* vertices, INT32 x, INT32 y, const RECT& size, float scaleX,
                   float scaleY, INT32 angle);
    // Texture coordinates, the stage-0 texture and the draw call.
    HRESULT SetTexture(SQuadVertex* vertices, CVTexture* texture, const RECT* source);

    IDirect3DDevice9* GetDevice() const { return m_device; }

private:
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DTexture9* m_current = nullptr;
    float m_z = 0;
    DWORD m_colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    INT32 m_originX = 0;
    INT32 m_originY = 0;
};

// One glyph of a digit strip: its source rectangle and how far the pen moves.
struct SNumberGlyph {
    INT32 left, top, right, bottom;
    INT32 advance;
};

// Integers drawn from a strip of digit glyphs. Glyphs 0-9 are the digits, 11-13 extra glyphs
// a measurement can add (13 is also the suffix), 14 plus and 15 minus.
class CNumberSprite {
public:
    static constexpr DWORD kGlyphCount = 16;
    static constexpr DWORD kDigitCount = 16;

    // 80 words each (16 glyphs of five).
    HRESULT Load(const INT32* table1, const INT32* table2);
    static void SplitDigits(BYTE* digits, INT32 value);
    INT32 Measure(INT32 count, const BYTE* digits, float scale, bool fixedCount, bool extra11,
                  bool extra12, bool extra13) const;
    // align 1 right, 2 centred, else left.
    HRESULT Draw(CQuadRender* renderer, CVTexture* texture, INT32 x, INT32 y, INT32 value,
                 BYTE alpha, INT32 align) const;
    HRESULT DrawSigned(CQuadRender* renderer, CVTexture* texture, INT32 x, INT32 y, INT32 value,
                       BYTE alpha, bool withSuffix, INT32 align) const;

    const SNumberGlyph& GetGlyph(DWORD i) const { return m_glyphs[i < kGlyphCount ? i : 0]; }
    const SNumberGlyph* GetSecondTable() const { return m_second; }

private:
    HRESULT DrawGlyph(CQuadRender* renderer, CVTexture* texture, INT32* x, INT32 y,
                      DWORD glyph) const;
    // The digits of |value| from the highest non-zero one down.
    HRESULT DrawDigits(CQuadRender* renderer, CVTexture* texture, INT32* x, INT32 y,
                       const BYTE* digits, INT32 n) const;

    SNumberGlyph m_glyphs[kGlyphCount] = {};
    SNumberGlyph m_second[kGlyphCount] = {};
};
