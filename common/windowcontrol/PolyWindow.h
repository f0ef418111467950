// A rectangular frame of any size drawn from nine parts of one square texture (four corners, four
// edges, a centre), each Fixed, Stretched or Wrapped per axis; with pivot and scale for pop-up
// animations, button looks by status and a captured screen drawn through the frame's shape.
#pragma once

#include "common/directgraphics/DrawSprite.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
class CVTexture;

// Sizing of a part: bits 0-1 horizontal, bits 4-5 vertical.
enum : DWORD {
    POLY_SIZING_FIXED = 0,
    POLY_SIZING_STRETCH = 1,
    POLY_SIZING_WRAP = 2,
    POLY_SIZING_NONE = 3,
    POLY_SIZING_V_SHIFT = 4,
    POLY_PART_SKIP = 0x10000000,
};

enum : DWORD {
    POLY_FRAME_LEFT,
    POLY_FRAME_RIGHT,
    POLY_FRAME_TOP,
    POLY_FRAME_BOTTOM,
    POLY_FRAME_HCENTER,
    POLY_FRAME_VCENTER,
    POLY_FRAME_COUNT,
};

enum : DWORD {
    POLY_PART_TOPLEFT,
    POLY_PART_TOPRIGHT,
    POLY_PART_BOTTOMLEFT,
    POLY_PART_BOTTOMRIGHT,
    POLY_PART_TOP,
    POLY_PART_BOTTOM,
    POLY_PART_LEFT,
    POLY_PART_RIGHT,
    POLY_PART_CENTER,
    POLY_PART_COUNT,
};

struct SPolyWindowPart {
    INT32 x = 0; // top-left texel of the part
    INT32 y = 0;
    DWORD sizing = 0;
};

// What Setup is given; the status offsets are copied.
struct SPolyWindowDesc {
    INT32 frame[POLY_FRAME_COUNT] = {};
    SPolyWindowPart parts[POLY_PART_COUNT];
    const POINT* statusOffsets = nullptr;
    DWORD statusCount = 0;
    INT32 minWidth = -1; // negative: the natural minimum
    INT32 minHeight = -1;
    INT32 maxWidth = -1; // negative: 800 (600), or the minimum when larger
    INT32 maxHeight = -1;
    INT32 margin[4] = {}; // left, top, right, bottom
    CVTexture* texture = nullptr;
};

// Quads a frame may hold: its indices are 16 bits.
constexpr DWORD kPolyWindowMaxQuads = 0x10000 / 4;

class CPolyWindow {
public:
    CPolyWindow();
    virtual ~CPolyWindow();
    CPolyWindow(const CPolyWindow&) = delete;
    CPolyWindow& operator=(const CPolyWindow&) = delete;

    HRESULT Setup(const SPolyWindowDesc* desc);
    HRESULT SetPosition(INT32 x, INT32 y);
    HRESULT SetSize(INT32 w, INT32 h);
    HRESULT SetSizeRec(const SIZE* size);
    HRESULT SetPivot(const float* xy);
    HRESULT SetPivotXY(float x, float y);
    HRESULT SetScale(const float* xy);
    HRESULT SetScaleXY(float x, float y);
    HRESULT SetOpacity(BYTE opacity);
    HRESULT SetColor(DWORD rgb);
    HRESULT SetDrawMode(DWORD mode);
    HRESULT SetStatus(DWORD index);
    HRESULT SetBackdrop(CVTexture* texture, const RECT* source, BYTE alpha);
    HRESULT Update();
    HRESULT Draw(CGraphics* graphics, const RECT* clip);

    INT32 GetX() const { return m_X; }
    INT32 GetY() const { return m_Y; }
    INT32 GetWidth() const { return m_W; }
    INT32 GetHeight() const { return m_H; }
    DWORD GetStatus() const { return m_Status; }
    DWORD GetVertexCount() const { return m_VertexCount; }
    DWORD GetTriangleCount() const { return m_TriangleCount; }
    DWORD GetQuadCapacity() const { return m_QuadCapacity; }
    const SSpriteVertex* GetVertices() const { return m_Vertices; }
    const SLayerVertex* GetBackdropVertices() const { return m_BackdropVertices; }
    const WORD* GetIndices() const { return m_Indices; }

private:
    enum : DWORD {
        ChangeLook = 0x1,
        ChangeAlloc = 0x2,
        ChangePosition = 0x4,
        ChangeSize = 0x8,
        ChangePivot = 0x10,
        ChangeScale = 0x20,
        ChangeStatus = 0x40,
        ChangeBackdrop = 0x100,
        ChangeRebuild = 0x1FD,
    };

    void FreeArrays();
    HRESULT Rebuild();

    SPolyWindowDesc m_Desc;
    POINT* m_StatusOffsets = nullptr;
    INT32 m_X = 0;
    INT32 m_Y = 0;
    INT32 m_W = 0;
    INT32 m_H = 0;
    INT32 m_NaturalW = 0;
    INT32 m_NaturalH = 0;
    float m_PivotX = 0;
    float m_PivotY = 0;
    float m_ScaleX = 1.0f;
    float m_ScaleY = 1.0f;
    SSpriteVertex* m_Vertices = nullptr;
    SLayerVertex* m_BackdropVertices = nullptr;
    WORD* m_Indices = nullptr;
    DWORD m_QuadCapacity = 0;
    DWORD m_VertexCount = 0;
    DWORD m_TriangleCount = 0;
    DWORD m_BlendMode = BLEND_NORMAL;
    BYTE m_Color[3] = {255, 255, 255}; // low, middle, high byte of 0xRRGGBB
    BYTE m_Opacity = 255;
    DWORD m_Changes = 0;
    DWORD m_Status = 0;
    CVTexture* m_Backdrop = nullptr;
    RECT m_BackdropRect = {};
    BYTE m_BackdropAlpha = 255;
};
