// From vertex data to screen triangles: FVF decoding, primitive assembly, and for untransformed
// vertices the world/view/projection transform, directional lighting with materials, vertex
// fog, clipping against the near and far planes and the viewport mapping.
#pragma once

#include "platform/d3d/DeviceState.h"
#include "platform/d3d/Raster.h"

#include <vector>

namespace mirabu::d3d {

struct SFvfLayout {
    bool rhw = false; // pre-transformed positions
    UINT size = 0;    // bytes per vertex
    int normal = -1, diffuse = -1, specular = -1;
    UINT texCount = 0;
    int tex[kMaxTexCoordSets] = {};
    int texDim[kMaxTexCoordSets] = {};
};

bool ParseFvf(DWORD fvf, SFvfLayout* layout);

// Number of vertices a draw of primitiveCount primitives reads (0 for unsupported types).
UINT VerticesFor(D3DPRIMITIVETYPE type, UINT primitiveCount);

// What the processing of a draw's vertices reads of the device state, copied so that vertices
// can be processed after the state has changed (the matrices multiplied as the draw found them).
struct SVertexState {
    DWORD rs[kRenderStates];
    D3DMATRIX view, worldView, worldViewProjection;
    D3DVIEWPORT9 viewport;
    D3DMATERIAL9 material;
    SLightSlot lights[kLights];
};
void CaptureVertexState(const SDeviceState& st, SVertexState* out);

// A draw's triangles before vertex processing: the vertices they use, copied from the vertex
// data in the order first used (each `layout.size` bytes), and index triples into them.
struct SVertexInput {
    SFvfLayout layout;
    std::vector<BYTE> data;
    std::vector<uint32_t> triangles;
    UINT VertexCount() const { return layout.size == 0 ? 0 : static_cast<UINT>(data.size() / layout.size); }
};

// Primitive assembly: the triangles of `primitiveCount` primitives of `type` and the vertices
// they use. indices (may be null) map the assembled vertex numbers to vertex data; a vertex at
// or beyond vertexCount fails the draw. Points and lines give no triangles.
HRESULT AssembleTriangles(const SFvfLayout& layout, D3DPRIMITIVETYPE type, UINT primitiveCount,
                          const BYTE* data, UINT vertexCount, UINT stride,
                          const uint32_t* indices, SVertexInput* out);
// One element of a vertex declaration as a draw reads it: vertex i's `size` bytes at
// src + i * step, written into the FVF vertex at byte `dest`.
struct SElementSource {
    const BYTE* src;
    size_t step;
    UINT size;
    UINT dest;
};

// `count` vertices of the declared elements gathered into FVF vertices of l.size bytes each,
// at out: the bytes no element writes 0, the elements written in their order.
void GatherElements(const SFvfLayout& l, const SElementSource* elements, size_t elementCount,
                    size_t count, BYTE* out);

// AssembleTriangles of an indexed draw from the declared elements themselves: the same input
// as GatherElements of vertexCount vertices and AssembleTriangles of them makes, with only the
// vertices the triangles use read, and each written once.
HRESULT AssembleElements(const SFvfLayout& l, D3DPRIMITIVETYPE type, UINT primitiveCount,
                         const SElementSource* elements, size_t elementCount, UINT vertexCount,
                         const uint32_t* indices, SVertexInput* out);

// Vertex processing of assembled triangles: screen vertices and the triangles that survive
// clipping, in order. Triangles not clipped share the screen vertex of a vertex they share; a
// clipped triangle's vertices are its own. Depends only on its arguments, so it may run on any
// thread.
void ProcessTriangles(const SVertexState& st, const SVertexInput& in,
                      std::vector<SScreenVertex>& vertices, std::vector<uint32_t>& triangles);

// Builds screen vertices and triangle index triples: assembly and processing at once.
HRESULT BuildTriangles(const SDeviceState& st, const SFvfLayout& layout, D3DPRIMITIVETYPE type,
                       UINT primitiveCount, const BYTE* data, UINT vertexCount, UINT stride,
                       const uint32_t* indices, std::vector<SScreenVertex>& vertices,
                       std::vector<uint32_t>& triangles);

} // namespace mirabu::d3d
