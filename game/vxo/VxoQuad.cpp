/*
 * Builds and draws textured, coloured quads from two vertex arrays: a template holding the base
 * shape and a work copy that goes to the device. The shape setters work out four corners with
 * their texture coordinates and hand them to SetFour, which makes the arrays on first use and
 * writes both. CopyTemplate puts the work copy back to the template, so changes to work vertices
 * last until then. After Free or a failed Init there are no arrays and Draw returns E_FAIL.
 */
#include "game/vxo/VxoQuad.h"

#include <new>

namespace {
// Top-left, bottom-left, top-right; top-right, bottom-left, bottom-right.
constexpr WORD kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
} // namespace

bool VxoQuad::Init(int vertexCount, int triangleCount) {
    Free();
    // A negative vertex count selects the ordinary quad, and triangleCount is then ignored.
    const bool ordinary = vertexCount < 0;
    m_vertexCount = ordinary ? 4 : vertexCount;
    m_triangleCount = ordinary ? 2 : triangleCount;
    m_template = new (std::nothrow) SVxoVertex[m_vertexCount]();
    m_work = new (std::nothrow) SVxoVertex[m_vertexCount]();
    if (!ordinary) {
        m_indices = new (std::nothrow) WORD[static_cast<size_t>(m_triangleCount) * 3]();
        m_ownsIndices = true;
    }
    if (!m_template || !m_work || (!ordinary && !m_indices)) {
        Free();
        return false;
    }
    return true;
}

void VxoQuad::Free() {
    delete[] m_template;
    delete[] m_work;
    if (m_ownsIndices)
        delete[] m_indices;
    m_template = m_work = nullptr;
    m_indices = nullptr;
    m_ownsIndices = false;
    // Zero counts keep the loops of CopyTemplate and SetColour off the freed arrays.
    m_vertexCount = m_triangleCount = 0;
}

void VxoQuad::SetFour(const float xy[4][2], const float uv[4][2]) {
    if (!m_template && !Init(-1, 2))
        return;
    for (int i = 0; i < 4; ++i) {
        const SVxoVertex v{xy[i][0], xy[i][1], 0.0f, 0xFFFFFFFF, uv[i][0], uv[i][1]};
        m_template[i] = v;
        m_work[i] = v;
    }
}

void VxoQuad::SetSize(float w, float h, float tw, float th, bool texelCentre) {
    const float l = -w / 2, t = h / 2;
    const float xy[4][2] = {{l, t}, {l, t - h}, {l + w, t}, {l + w, t - h}};
    float u0, v0, u1, v1;
    if (texelCentre) {
        u0 = 0.0f;
        v0 = 0.0f;
        u1 = (w + 0.5f) / tw;
        v1 = (h + 1.0f) / th;
    } else {
        // Half a texel is cut from each edge: w = tw = 64 gives u from 0.5/64 to 63.5/64, so
        // filtering does not reach past the border.
        u0 = 0.5f / tw;
        v0 = 0.5f / th;
        u1 = w / tw - 0.5f / tw;
        v1 = h / th - 0.5f / th;
    }
    const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
    SetFour(xy, uv);
}

void VxoQuad::SetSourceRect(float x, float y, float w, float h, float tw, float th,
                            bool texelCentre) {
    const float half = texelCentre ? 0.5f : 0.0f;
    // With texel centres the quad shrinks by one to match the span between the first and last
    // centre: x = 10, w = 20 gives u from 10.5/tw to 29.5/tw, 19 texels over 19 units.
    const float sw = texelCentre ? w - 1 : w;
    const float sh = texelCentre ? h - 1 : h;
    const float l = -sw / 2, t = sh / 2;
    const float xy[4][2] = {{l, t}, {l, t - sh}, {l + sw, t}, {l + sw, t - sh}};
    const float u0 = (x + half) / tw, v0 = (y + half) / th;
    const float u1 = (x + w - 1 + half) / tw, v1 = (y + h - 1 + half) / th;
    const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
    SetFour(xy, uv);
}

void VxoQuad::SetCorners(float x0, float y0, float x1, float y1, float left, float top, float right,
                         float bottom, float tw, float th, bool texelCentre) {
    const float half = texelCentre ? 0.5f : 0.0f;
    const float xy[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    const float u0 = (left + half) / tw, v0 = (top + half) / th;
    const float u1 = (right + half) / tw, v1 = (bottom + half) / th;
    const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
    SetFour(xy, uv);
}

void VxoQuad::SetPlane(float x0, float y0, float x1, float y1) {
    // The texture's v runs upwards.
    const float xy[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    SetFour(xy, uv);
}

void VxoQuad::CopyTemplate() {
    for (int i = 0; i < m_vertexCount; ++i) {
        m_work[i] = m_template[i];
        m_work[i].z = 0.0f;
    }
}

void VxoQuad::SetColour(D3DCOLOR colour) {
    if (!m_template)
        return;
    for (int i = 0; i < 4 && i < m_vertexCount; ++i) {
        // The template takes the colour too, otherwise the next CopyTemplate would undo it.
        m_template[i].color = colour;
        m_work[i].color = colour;
    }
}

HRESULT VxoQuad::Draw(IDirect3DDevice9* device) const {
    if (!device || !m_work)
        return E_FAIL;
    // With no vertex shader set, the fixed pipeline reads the vertices by their FVF. The UP draw
    // call leaves stream 0 and the index buffer unset, so later buffered draws must bind them
    // again.
    device->SetVertexShader(nullptr);
    device->SetFVF(VXO_QUAD_FVF);
    return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices, D3DFMT_INDEX16,
                                          m_work, sizeof(SVxoVertex));
}
