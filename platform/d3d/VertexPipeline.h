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

// Builds screen vertices and triangle index triples. indices (may be null) map the assembled
// vertex numbers to vertex data; every referenced vertex must be below vertexCount.
HRESULT BuildTriangles(const SDeviceState& st, const SFvfLayout& layout, D3DPRIMITIVETYPE type,
                       UINT primitiveCount, const BYTE* data, UINT vertexCount, UINT stride,
                       const uint32_t* indices, std::vector<SScreenVertex>& vertices,
                       std::vector<uint32_t>& triangles);

} // namespace mirabu::d3d
