// The quad every VXO object is drawn as: two triangles of position, colour and texture
// coordinates.
#pragma once

#include "platform/d3d/D3D9.h"

struct SVxoVertex {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};

class VxoQuad {
public:
    VxoQuad() = default;
    ~VxoQuad() { Free(); }
    VxoQuad(const VxoQuad&) = delete;
    VxoQuad& operator=(const VxoQuad&) = delete;

    // -1 vertices: an ordinary quad without own indices.
    bool Init(int vertexCount, int triangleCount);
    void Free();
    void SetSize(float width, float height, float textureWidth, float textureHeight,
                 bool texelCentre);
    void SetSourceRect(float x, float y, float width, float height, float textureWidth,
                       float textureHeight, bool texelCentre);
    void SetCorners(float x0, float y0, float x1, float y1, float left, float top, float right,
                    float bottom, float textureWidth, float textureHeight, bool texelCentre);
    void SetPlane(float x0, float y0, float x1, float y1);
    void CopyTemplate();
    void SetColour(D3DCOLOR colour);
    HRESULT Draw(IDirect3DDevice9* device) const;

    SVxoVertex* m_template = nullptr;
    SVxoVertex* m_work = nullptr;
    int m_vertexCount = 0;
    int m_triangleCount = 0;
    WORD* m_indices = nullptr;
    bool m_ownsIndices = false;

private:
    // Top-left, bottom-left, top-right, bottom-right.
    void SetFour(const float xy[4][2], const float uv[4][2]);
};

constexpr DWORD VXO_QUAD_FVF = 0x142;
