// The rasteriser's entry: a draw's states decoded once, pairs of triangles that make a rectangle
// offered to the fast paths, the others drawn one by one; and the edges of wireframe.
#include "platform/d3d/RasterInternal.h"

#include <atomic>

namespace mirabu::d3d {

using namespace raster;

namespace {

std::atomic<bool> g_fastPaths{true};
std::atomic<uint64_t> g_drawCount{0};

} // namespace

void WireframeEdges(DWORD cullMode, std::vector<SScreenVertex>* vertices,
                    std::vector<uint32_t>* triangles) {
    std::vector<SScreenVertex> out;
    std::vector<uint32_t> quads;
    const std::vector<SScreenVertex>& in = *vertices;
    for (size_t i = 0; i + 2 < triangles->size(); i += 3) {
        const SScreenVertex* v[3] = {&in[(*triangles)[i]], &in[(*triangles)[i + 1]],
                                     &in[(*triangles)[i + 2]]};
        const int64_t area =
            (ToFixed(v[1]->x) - ToFixed(v[0]->x)) * (ToFixed(v[2]->y) - ToFixed(v[0]->y)) -
            (ToFixed(v[2]->x) - ToFixed(v[0]->x)) * (ToFixed(v[1]->y) - ToFixed(v[0]->y));
        if (area == 0 || (cullMode == D3DCULL_CCW && area < 0) ||
            (cullMode == D3DCULL_CW && area > 0)) {
            continue;
        }
        for (int e = 0; e < 3; ++e) {
            const SScreenVertex& a = *v[e];
            const SScreenVertex& b = *v[(e + 1) % 3];
            const bool alongX = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
            SScreenVertex q[4] = {a, a, b, b};
            float* across[4] = {alongX ? &q[0].y : &q[0].x, alongX ? &q[1].y : &q[1].x,
                                alongX ? &q[2].y : &q[2].x, alongX ? &q[3].y : &q[3].x};
            *across[0] -= 0.5f;
            *across[1] += 0.5f;
            *across[2] -= 0.5f;
            *across[3] += 0.5f;
            const auto base = static_cast<uint32_t>(out.size());
            out.insert(out.end(), q, q + 4);
            for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) {
                quads.push_back(base + k);
            }
        }
    }
    *vertices = std::move(out);
    *triangles = std::move(quads);
}

void RasterTriangles(const SDeviceState& state, const STextureLevels (&textures)[kStages],
                     const SRasterTarget& target, const SScreenVertex* vertices,
                     const uint32_t* tri, size_t count) {
    if (target.color == nullptr || target.clip.left >= target.clip.right ||
        target.clip.top >= target.clip.bottom) {
        return;
    }
    SPipeline p;
    Decode(p, state, textures, target);
    p.testNoOp = AlphaTestIsNoOp(p);
    p.simple =
        g_fastPaths.load(std::memory_order_relaxed) && DecodeSimple(p, &p.simpleOps, &p.secondOps);
    p.draw = g_drawCount.fetch_add(1, std::memory_order_relaxed) + 1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* t = tri + i * 3;
        if (i + 1 < count && g_fastPaths.load(std::memory_order_relaxed)) {
            const SScreenVertex* six[6];
            for (int k = 0; k < 6; ++k) {
                six[k] = &vertices[t[k]];
            }
            SRectQuad q;
            if (MatchRect(six, &q)) {
                // Culling of the pair: both halves face the same way in a rectangle.
                const int64_t ax = ToFixed(six[0]->x), ay = ToFixed(six[0]->y);
                const int64_t area = (ToFixed(six[1]->x) - ax) * (ToFixed(six[2]->y) - ay) -
                                     (ToFixed(six[2]->x) - ax) * (ToFixed(six[1]->y) - ay);
                const int64_t ax2 = ToFixed(six[3]->x), ay2 = ToFixed(six[3]->y);
                const int64_t area2 = (ToFixed(six[4]->x) - ax2) * (ToFixed(six[5]->y) - ay2) -
                                      (ToFixed(six[5]->x) - ax2) * (ToFixed(six[4]->y) - ay2);
                const bool culledA =
                    (p.cull == D3DCULL_CCW && area < 0) || (p.cull == D3DCULL_CW && area > 0);
                const bool culledB =
                    (p.cull == D3DCULL_CCW && area2 < 0) || (p.cull == D3DCULL_CW && area2 > 0);
                if (!culledA && !culledB &&
                    (DrawRectFast(p, q) || DrawRectTwoStages(p, q) || DrawRectScaled(p, q, six))) {
                    ++i;
                    continue;
                }
            }
        }
        DrawTriangle(p, &vertices[t[0]], &vertices[t[1]], &vertices[t[2]]);
    }
}

} // namespace mirabu::d3d

void mirabu::SetRasterFastPaths(bool enabled) {
    mirabu::d3d::g_fastPaths = enabled;
}
