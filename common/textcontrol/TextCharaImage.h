// The glyph image of one character: up to three coverage layers (the face, the edge around it
// and the edge with the face cut out), the metrics layout needs, and where each layer is drawn
// relative to the character's position. Colours are not baked in: the layers are coverage and
// are coloured when drawn.
#pragma once

#include "common/directgraphics/AlphaSurface.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/gdi/WinGdi.h"

// Where one layer is drawn from the character's position, and its column in the packed block.
struct SGlyphLayerPlacement {
    INT32 dx;
    INT32 dy;
    INT32 sourceX;
    INT32 sourceY;
    INT32 width; // 0: not drawn
    INT32 height;
};

// A character as the glyph cache packs it: its layers side by side in one block (face, edge,
// hollow edge, the empty ones left out) and the placements of the face, shadow and edge.
struct SGlyphDrawRecord {
    DWORD blockWidth;
    DWORD blockHeight;
    const CAlphaSurface* surfaces[3];
    DWORD surfaceCount;
    SGlyphLayerPlacement face;
    SGlyphLayerPlacement shadow;
    SGlyphLayerPlacement edge;
};

class CTextCharaImage {
public:
    CTextCharaImage() = default;
    virtual ~CTextCharaImage();
    CTextCharaImage(const CTextCharaImage&) = delete;
    CTextCharaImage& operator=(const CTextCharaImage&) = delete;

    void SetCode(DWORD code) { m_code = code; }
    // Rasterises the code in the font (selected into the main window's device context) and
    // builds the layers of the style. metrics null: the font's own are read. Code 0 is an
    // empty image. On failure the surfaces built so far stay.
    bool Render(HFONT font, const TEXTMETRICW* metrics, const STextCharStyle* style);
    // Takes a new style without rasterising: the glyph flags, quality level and fixed height
    // stay the image's. The layers are rebuilt only when the effect flags or, with the edge
    // on, the edge size change (*rebuilt says which).
    bool Restyle(const STextCharStyle* style, bool* rebuilt);
    bool BuildDrawRecord(SGlyphDrawRecord* record) const;
    // Relative to the character's position.
    bool GetLayoutBox(RECT* box) const;
    bool GetInkBox(RECT* box) const;

    // The steps of Render and Restyle.
    // Edge and hollow layers from the face for the style; the extensions and composite size.
    bool RebuildLayers(const STextCharStyle& style, INT32* left, INT32* top, INT32* width,
                       INT32* height);
    // How far the edge and shadow reach left of and above the face, and the size of all layers
    // laid over each other.
    void CalcExtents(const STextCharStyle& style, INT32* left, INT32* top, INT32* width,
                     INT32* height) const;
    bool BuildEdge(const STextCharStyle& style);
    void Place(INT32 left, INT32 top, INT32 width, INT32 height, const STextCharStyle& style);

    DWORD GetCode() const { return m_code; }
    const STextCharStyle& GetStyle() const { return m_style; }
    const CAlphaSurface& GetFace() const { return m_face; }
    const CAlphaSurface& GetEdge() const { return m_edge; }
    const CAlphaSurface& GetHollow() const { return m_hollow; }
    INT32 GetInkX() const { return m_inkX; }
    INT32 GetInkY() const { return m_inkY; }
    INT32 GetInkWidth() const { return m_inkWidth; }
    INT32 GetInkHeight() const { return m_inkHeight; }
    INT32 GetAbcA() const { return m_abcA; }
    INT32 GetAbcB() const { return m_abcB; }
    INT32 GetAbcC() const { return m_abcC; }
    WORD GetGlyphHeight() const { return m_glyphHeight; }
    WORD GetGlyphAdvance() const { return m_advance; }
    WORD GetCellWidth() const { return m_cellWidth; }
    WORD GetCellHeight() const { return m_cellHeight; }
    WORD GetAscent() const { return m_ascent; }
    WORD GetInternalLeading() const { return m_internalLeading; }
    INT16 GetCellIncX() const { return m_cellIncX; }
    INT16 GetCellIncY() const { return m_cellIncY; }
    INT16 GetExtensionLeft() const { return m_extLeft; }
    INT16 GetExtensionTop() const { return m_extTop; }
    INT16 GetRotationOffsetX() const { return m_rotOffsetX; }
    INT16 GetRotationOffsetY() const { return m_rotOffsetY; }
    INT16 GetOriginX() const { return m_originX; }
    INT16 GetOriginY() const { return m_originY; }

protected:
    // A character drawn without a glyph (a line feed) still takes room in layout.
    void SetCellSize(WORD width, WORD height) {
        m_cellWidth = width;
        m_cellHeight = height;
    }

private:
    bool RenderSelected(HDC dc, const TEXTMETRICW* metrics, const STextCharStyle& style);
    void ClearMetrics();

    DWORD m_code = 0;
    CAlphaSurface m_face;
    CAlphaSurface m_edge;
    CAlphaSurface m_hollow;
    INT32 m_inkX = 0;
    INT32 m_inkY = 0;
    INT32 m_inkWidth = 0;
    INT32 m_inkHeight = 0;
    INT32 m_abcA = 0;
    INT32 m_abcB = 0;
    INT32 m_abcC = 0;
    WORD m_glyphHeight = 0;
    WORD m_advance = 0;
    WORD m_cellHeight = 0;
    WORD m_cellWidth = 0;
    WORD m_ascent = 0;
    WORD m_internalLeading = 0;
    INT16 m_cellIncX = 0;
    INT16 m_cellIncY = 0;
    STextCharStyle m_style = {};
    INT16 m_extLeft = 0;
    INT16 m_extTop = 0;
    INT16 m_rotOffsetX = 0;
    INT16 m_rotOffsetY = 0;
    INT16 m_originX = 0;
    INT16 m_originY = 0;
};
