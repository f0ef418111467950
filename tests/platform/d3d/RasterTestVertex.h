// The vertex, the quad and the small deterministic generator the rasteriser's comparison tests
// draw with.
#pragma once

#include "platform/d3d/D3D9.h"

#include <cstdint>
#include <vector>

namespace mirabu::test::raster {

struct V { // FVF 0x1C4: position, diffuse, specular, one texture coordinate set
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
constexpr DWORD kFvf = 0x1C4;

// A small deterministic generator.
struct SRandom {
    uint32_t s;
    uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8 | (s << 24);
    }
    float Unit() { return static_cast<float>(Next() & 0xFFFF) / 65535.0f; }
};

// Two triangles of an axis-aligned rectangle with corners shifted by -0.5, at depth z.
inline std::vector<V> Quad(float x, float y, float w, float h, float u0, float v0, float u1,
                           float v1, DWORD c = 0xFFFFFFFF, float z = 0) {
    const float X0 = x - 0.5f, Y0 = y - 0.5f, X1 = X0 + w, Y1 = Y0 + h;
    return {{X0, Y0, z, 1, c, 0, u0, v0}, {X1, Y0, z, 1, c, 0, u1, v0},
            {X0, Y1, z, 1, c, 0, u0, v1}, {X1, Y0, z, 1, c, 0, u1, v0},
            {X1, Y1, z, 1, c, 0, u1, v1}, {X0, Y1, z, 1, c, 0, u0, v1}};
}

} // namespace mirabu::test::raster
