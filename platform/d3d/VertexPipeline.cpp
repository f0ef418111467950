/*
 * Turns a draw's vertex data into screen vertices and index triples, three per triangle. ParseFvf
 * gives the byte layout, and AssembleTriangles or AssembleElements copies the vertices a draw uses
 * into a packed SVertexInput. CaptureVertexState copies the device state that vertex processing
 * needs, and ProcessTriangles then transforms, lights, fogs and clips from those two copies alone,
 * so assembling and processing can be done at different times. BuildTriangles runs the steps in
 * one go. Scratch vectors are thread_local, so their memory is reused between draws without
 * sharing it across threads.
 */
#include "platform/d3d/VertexPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace mirabu::d3d {

// Walks the components in the fixed order the FVF format prescribes, adding up their sizes. XYZ
// with a normal and one 2D texture set puts the normal at 12, the texture set at 24 and makes the
// size 32. On false the layout may be partly filled and must not be used.
bool ParseFvf(DWORD fvf, SFvfLayout* l) {
    *l = SFvfLayout();
    UINT off = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        off = 12;
        break;
    case D3DFVF_XYZRHW:
        off = 16;
        l->rhw = true;
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        off = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2); // weights are ignored
        break;
    default:
        return false;
    }
    if (fvf & D3DFVF_NORMAL) {
        l->normal = static_cast<int>(off);
        off += 12;
    }
    // A point size is stepped over without being recorded; skipping its 4 bytes keeps the offsets
    // of the colours and texture sets right.
    if (fvf & D3DFVF_PSIZE) {
        off += 4;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        l->diffuse = static_cast<int>(off);
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l->specular = static_cast<int>(off);
        off += 4;
    }
    l->texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Must come before the loop, which writes one entry of tex and texDim for each set.
    if (l->texCount > kMaxTexCoordSets) {
        return false;
    }
    for (UINT i = 0; i < l->texCount; ++i) {
        // Two bits per set, from bit 16 up, give its number of floats. Code 0 means 2 floats and
        // code 3 means 1, hence the order of the table.
        static const int dims[4] = {2, 3, 4, 1};
        l->tex[i] = static_cast<int>(off);
        l->texDim[i] = dims[(fvf >> (16 + 2 * i)) & 3];
        off += 4 * static_cast<UINT>(l->texDim[i]);
    }
    l->size = off;
    return true;
}

// The vertices n primitives read when there are no indices: 4 triangles take 12 as a list but 6 as
// a strip or fan. A strip or fan of none still gives 2, so callers deal with a zero count first.
UINT VerticesFor(D3DPRIMITIVETYPE type, UINT n) {
    switch (type) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return n * 2;
    case D3DPT_LINESTRIP:
        return n + 1;
    case D3DPT_TRIANGLELIST:
        return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n + 2;
    default:
        return 0;
    }
}

namespace {

// Copied with memcpy because a vertex may start at any byte offset, where reading through a float
// pointer would be undefined.
inline float F(const BYTE* p, int off) {
    float f;
    std::memcpy(&f, p + off, 4);
    return f;
}
inline DWORD U(const BYTE* p, int off) {
    DWORD d;
    std::memcpy(&d, p + off, 4);
    return d;
}

// A vertex between transformation and the viewport mapping. The position is kept in doubles for
// clipping, and the position inside out means nothing until ToScreen fills it.
struct SClipVertex {
    double x, y, z, w;
    SScreenVertex out; // colours and texture coordinates
};

// Vectors are rows here, so a is the transform applied first. The product is built in a temporary,
// which lets r be the same matrix as a or b.
void Mul(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& r) {
    D3DMATRIX t;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            t.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    r = t;
}

struct SLightColor {
    float r, g, b, a;
};

SLightColor FromArgb(DWORD c) {
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, (c >> 24) / 255.0f};
}
// Clamps before scaling, so sums of lights above 1 saturate instead of spilling into the next
// channel. Rounding is to nearest: 0.5 gives 127.5 and so 128.
DWORD ToArgb(float r, float g, float b, float a) {
    auto q = [](float v) { return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return (q(a) << 24) | (q(r) << 16) | (q(g) << 8) | q(b);
}

// Picks a lighting colour: the vertex's own when vertex colours are on, the source asks for one
// and the layout has it. Otherwise the material's is used, so a mesh without colours is still lit.
SLightColor MaterialSource(const SVertexState& st, DWORD source, const D3DCOLORVALUE& material,
                           const SFvfLayout& l, const BYTE* v) {
    if (st.rs[D3DRS_COLORVERTEX]) {
        if (source == D3DMCS_COLOR1 && l.diffuse >= 0) {
            return FromArgb(U(v, l.diffuse));
        }
        if (source == D3DMCS_COLOR2 && l.specular >= 0) {
            return FromArgb(U(v, l.specular));
        }
    }
    return {material.r, material.g, material.b, material.a};
}

// An untransformed vertex's clip-space position.
struct SClipPosition {
    double x, y, z, w;
};

// Both the general and the fast path get positions from here, which keeps their results identical.
// The vertex's w is taken as 1.
inline SClipPosition ClipPosition(const SVertexState& st, const BYTE* v) {
    const D3DMATRIX& wvp = st.worldViewProjection;
    const float px = F(v, 0), py = F(v, 4), pz = F(v, 8);
    return {px * wvp._11 + py * wvp._21 + pz * wvp._31 + wvp._41,
            px * wvp._12 + py * wvp._22 + pz * wvp._32 + wvp._42,
            px * wvp._13 + py * wvp._23 + pz * wvp._33 + wvp._43,
            px * wvp._14 + py * wvp._24 + pz * wvp._34 + wvp._44};
}

// Tests near, far and positive w only. The sides are not tested, so a triangle that leaves the
// screen sideways passes through whole.
inline bool InsidePlanes(const SClipPosition& p) {
    return p.z >= 0 && p.z <= p.w && p.w > 0;
}

// An untransformed vertex's colours (lit), fog and texture coordinates into o, every byte of it
// written: the position 0, the sets the layout lacks 0.
void VertexAttributes(const SVertexState& st, const SFvfLayout& l, const BYTE* v, SScreenVertex& o) {
    const D3DMATRIX& worldView = st.worldView;
    const float px = F(v, 0), py = F(v, 4), pz = F(v, 8);
    o.x = o.y = o.z = o.rhw = 0;
    // A vertex without colours counts as white with no specular, so a texture modulated by it is
    // unchanged.
    o.diffuse = l.diffuse >= 0 ? U(v, l.diffuse) : 0xFFFFFFFFu;
    o.specular = l.specular >= 0 ? U(v, l.specular) : 0;
    const float camZ = px * worldView._13 + py * worldView._23 + pz * worldView._33 + worldView._43;
    if (st.rs[D3DRS_LIGHTING]) {
        const D3DMATERIAL9& m = st.material;
        const SLightColor md = MaterialSource(st, st.rs[D3DRS_DIFFUSEMATERIALSOURCE], m.Diffuse, l, v);
        const SLightColor ma = MaterialSource(st, st.rs[D3DRS_AMBIENTMATERIALSOURCE], m.Ambient, l, v);
        const SLightColor me = MaterialSource(st, st.rs[D3DRS_EMISSIVEMATERIALSOURCE], m.Emissive, l, v);
        const SLightColor ga = FromArgb(st.rs[D3DRS_AMBIENT]);
        // The global ambient colour starts the sum and the lights add to it; the material's
        // ambient colour multiplies the total once, at the end.
        float ar = ga.r, ag = ga.g, ab = ga.b;
        float dr = 0, dg = 0, db = 0;
        float nx = 0, ny = 0, nz = 0;
        // Without a normal the vector stays zero, every dot product below is 0, and the vertex
        // gets ambient and emissive light only.
        if (l.normal >= 0) {
            const float x = F(v, l.normal), y = F(v, l.normal + 4), z = F(v, l.normal + 8);
            nx = x * worldView._11 + y * worldView._21 + z * worldView._31;
            ny = x * worldView._12 + y * worldView._22 + z * worldView._32;
            nz = x * worldView._13 + y * worldView._23 + z * worldView._33;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // Unless normalising is asked for, a scale in the world matrix carries into the light:
            // a scale of 2 doubles the diffuse term. The length test avoids dividing by zero.
            if (st.rs[D3DRS_NORMALIZENORMALS] && len > 0) {
                nx /= len;
                ny /= len;
                nz /= len;
            }
        }
        for (const SLightSlot& s : st.lights) {
            if (!s.set || !s.enabled) {
                continue;
            }
            ar += s.light.Ambient.r;
            ag += s.light.Ambient.g;
            ab += s.light.Ambient.b;
            if (s.light.Type != D3DLIGHT_DIRECTIONAL) {
                continue; // only directional lights are offered (caps)
            }
            // Light direction in camera space, towards the light.
            const D3DVECTOR& d = s.light.Direction;
            // Lights are given in world space, so the view matrix alone takes them to the camera
            // space the normal is in. The sign is flipped because the dot product needs the
            // direction towards the light.
            float lx = -(d.x * st.view._11 + d.y * st.view._21 + d.z * st.view._31);
            float ly = -(d.x * st.view._12 + d.y * st.view._22 + d.z * st.view._32);
            float lz = -(d.x * st.view._13 + d.y * st.view._23 + d.z * st.view._33);
            const float ll = std::sqrt(lx * lx + ly * ly + lz * lz);
            if (ll > 0) {
                lx /= ll;
                ly /= ll;
                lz /= ll;
            }
            // A surface turned away gives a negative dot product, which would subtract light from
            // the others if it were not cut off at 0.
            const float k = std::max(0.0f, nx * lx + ny * ly + nz * lz);
            dr += s.light.Diffuse.r * k;
            dg += s.light.Diffuse.g * k;
            db += s.light.Diffuse.b * k;
        }
        // Lighting changes the colour channels only; alpha comes straight from the chosen diffuse
        // source.
        o.diffuse = ToArgb(me.r + ma.r * ar + md.r * dr, me.g + ma.g * ag + md.g * dg,
                           me.b + ma.b * ab + md.b * db, md.a);
        // No specular highlight is computed. This must stay ahead of the fog step, which stores
        // its factor in the top byte of this colour.
        o.specular = 0;
    }
    if (st.rs[D3DRS_FOGENABLE] && st.rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE) {
        // Fog depends on depth along the camera's axis, not on the distance to the eye.
        const float d = std::fabs(camZ);
        const float start = BitsFloat(st.rs[D3DRS_FOGSTART]), end = BitsFloat(st.rs[D3DRS_FOGEND]);
        const float density = BitsFloat(st.rs[D3DRS_FOGDENSITY]);
        float f = 1.0f;
        switch (st.rs[D3DRS_FOGVERTEXMODE]) {
        case D3DFOG_LINEAR:
            // With start 10, end 50 and d 20 the factor is 30 / 40 = 0.75, stored as 191. Equal
            // start and end would divide by zero, so they mean no fog.
            f = end != start ? (end - d) / (end - start) : 1.0f;
            break;
        case D3DFOG_EXP:
            f = std::exp(-density * d);
            break;
        case D3DFOG_EXP2:
            f = std::exp(-(density * d) * (density * d));
            break;
        default:
            break;
        }
        const DWORD fa = static_cast<DWORD>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
        // The factor replaces the specular alpha, whatever the vertex held there; 255 is no fog
        // and 0 is full fog.
        o.specular = (o.specular & 0x00FFFFFFu) | (fa << 24);
    }
    // Runs over the sets the layout lacks too, because callers may pass a vertex with
    // uninitialised bytes. Third and fourth coordinates are dropped.
    for (UINT t = 0; t < kMaxTexCoordSets; ++t) {
        o.uv[t][0] = t < l.texCount ? F(v, l.tex[t]) : 0.0f;
        o.uv[t][1] = t < l.texCount && l.texDim[t] >= 2 ? F(v, l.tex[t] + 4) : 0.0f;
    }
}

// Untransformed vertex: transform to clip space, light, fog.
SClipVertex ProcessVertex(const SVertexState& st, const SFvfLayout& l, const BYTE* v) {
    SClipVertex c;
    const SClipPosition p = ClipPosition(st, v);
    c.x = p.x;
    c.y = p.y;
    c.z = p.z;
    c.w = p.w;
    std::memset(&c.out, 0, sizeof(c.out));
    VertexAttributes(st, l, v, c.out);
    return c;
}

// Into a vertex whose bytes are all zero (the texture coordinate sets the layout lacks stay 0).
void DecodeTransformed(const SFvfLayout& l, const BYTE* v, SScreenVertex& o) {
    o.x = F(v, 0);
    o.y = F(v, 4);
    o.z = F(v, 8);
    o.rhw = F(v, 12);
    o.diffuse = l.diffuse >= 0 ? U(v, l.diffuse) : 0xFFFFFFFFu;
    o.specular = l.specular >= 0 ? U(v, l.specular) : 0;
    for (UINT t = 0; t < l.texCount; ++t) {
        o.uv[t][0] = F(v, l.tex[t]);
        o.uv[t][1] = l.texDim[t] >= 2 ? F(v, l.tex[t] + 4) : 0.0f;
    }
}

// The clip-space vertex at fraction t from a to b. t must lie in 0 to 1, which keeps each colour
// channel within its 8 bits.
SClipVertex Lerp(const SClipVertex& a, const SClipVertex& b, double t) {
    SClipVertex r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.w = a.w + (b.w - a.w) * t;
    r.out = a.out;
    auto lc = [t](uint32_t p, uint32_t q) {
        uint32_t o = 0;
        for (int s = 0; s < 32; s += 8) {
            // Channels are blended one by one, in double because the difference can be negative:
            // from 200 to 100 at t = 0.25 gives 175.
            const double v = ((p >> s) & 0xFF) + (static_cast<double>((q >> s) & 0xFF) - ((p >> s) & 0xFF)) * t;
            o |= static_cast<uint32_t>(std::lround(v)) << s;
        }
        return o;
    };
    r.out.diffuse = lc(a.out.diffuse, b.out.diffuse);
    r.out.specular = lc(a.out.specular, b.out.specular);
    for (DWORD s = 0; s < kMaxTexCoordSets; ++s) {
        for (int k = 0; k < 2; ++k) {
            r.out.uv[s][k] = static_cast<float>(a.out.uv[s][k] + (b.out.uv[s][k] - a.out.uv[s][k]) * t);
        }
    }
    return r;
}

// Clips a polygon against d(v) >= 0.
template <class Dist>
int ClipPolygon(const SClipVertex* in, int n, SClipVertex* out, Dist dist) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const SClipVertex& a = in[i];
        const SClipVertex& b = in[(i + 1) % n];
        const double da = dist(a), db = dist(b);
        if (da >= 0) {
            out[m++] = a;
        }
        if ((da >= 0) != (db >= 0)) {
            // The signs differ here, so da - db cannot be 0. With da = 3 and db = -1 the crossing
            // is at t = 0.75.
            out[m++] = Lerp(a, b, da / (da - db));
        }
    }
    return m;
}

// The viewport mapping of a clip-space position into o's position.
inline void ToScreenPosition(const SVertexState& st, double x, double y, double z, double w,
                             SScreenVertex& o) {
    const D3DVIEWPORT9& vp = st.viewport;
    const double rhw = 1.0 / w;
    o.x = static_cast<float>(vp.X + (1.0 + x * rhw) * vp.Width * 0.5);
    o.y = static_cast<float>(vp.Y + (1.0 - y * rhw) * vp.Height * 0.5);
    o.z = static_cast<float>(vp.MinZ + z * rhw * (vp.MaxZ - vp.MinZ));
    o.rhw = static_cast<float>(rhw);
}

SScreenVertex ToScreen(const SVertexState& st, const SClipVertex& c) {
    SScreenVertex o = c.out;
    ToScreenPosition(st, c.x, c.y, c.z, c.w, o);
    return o;
}

} // namespace

// Copies the state by value, so later state changes do not affect a draw already captured.
// Multiplying the matrices here costs two products per draw rather than per vertex.
void CaptureVertexState(const SDeviceState& st, SVertexState* out) {
    std::memcpy(out->rs, st.rs, sizeof(out->rs));
    out->view = st.view;
    Mul(st.world[0], st.view, out->worldView);
    Mul(out->worldView, st.projection, out->worldViewProjection);
    out->viewport = st.viewport;
    out->material = st.material;
    std::copy(std::begin(st.lights), std::end(st.lights), out->lights);
}

namespace {

// The assembled vertex numbers of primitive i's triangle.
inline void Corners(D3DPRIMITIVETYPE type, uint32_t i, uint32_t* t) {
    if (type == D3DPT_TRIANGLELIST) {
        t[0] = 3 * i;
        t[1] = 3 * i + 1;
        t[2] = 3 * i + 2;
    } else if (type == D3DPT_TRIANGLESTRIP) {
        // Odd triangles of a strip swap their first two corners so that all keep the same winding
        // for culling: triangle 0 is 0, 1, 2 and triangle 1 is 2, 1, 3.
        t[0] = (i & 1) ? i + 1 : i;
        t[1] = (i & 1) ? i : i + 1;
        t[2] = i + 2;
    } else {
        // Any other type is treated as a fan, so callers must have passed IsTriangles first.
        t[0] = 0;
        t[1] = i + 1;
        t[2] = i + 2;
    }
}

bool IsTriangles(D3DPRIMITIVETYPE type) {
    return type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
}

// An indexed draw's triangles as index triples into the vertices they use, numbered in the
// order first used; remap[v] is vertex v's number (UINT32_MAX where unused) and, when order is
// given, (*order)[n] the vertex numbered n. False (no triangles) when an index is at or beyond
// vertexCount.
bool IndexedTriangles(D3DPRIMITIVETYPE type, UINT count, const uint32_t* indices, UINT vertexCount,
                      std::vector<uint32_t>& tris, std::vector<uint32_t>& remap, uint32_t* used,
                      std::vector<uint32_t>* order = nullptr) {
    // tris, and order when given, must arrive empty, since entries are appended. Indices 7, 3, 9,
    // 9, 3, 5 become 0, 1, 2, 2, 1, 3, with order 7, 3, 9, 5 and used 4.
    tris.reserve(static_cast<size_t>(count) * 3);
    for (UINT i = 0; i < count; ++i) {
        uint32_t t[3];
        Corners(type, i, t);
        const uint32_t a = indices[t[0]], b = indices[t[1]], c = indices[t[2]];
        // Every index is checked in this first loop, so the second can use them to address remap
        // without a test, and a bad draw yields no triangles at all.
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
            tris.clear();
            return false;
        }
        tris.push_back(a);
        tris.push_back(b);
        tris.push_back(c);
    }
    remap.assign(vertexCount, UINT32_MAX);
    *used = 0;
    for (uint32_t& v : tris) {
        if (remap[v] == UINT32_MAX) {
            remap[v] = (*used)++;
            if (order != nullptr) {
                order->push_back(v);
            }
        }
        v = remap[v];
    }
    return true;
}

// Each element's bytes of the vertices `order` names (or of vertices 0 to count - 1 when it is
// null) into consecutive FVF vertices, with the copy's size known to the compiler for the sizes
// elements have (the maze's meshes read five streams in every draw).
void CopyElements(const SFvfLayout& l, const SElementSource* elements, size_t elementCount,
                  size_t count, const uint32_t* order, BYTE* out) {
    for (size_t k = 0; k < elementCount; ++k) {
        const SElementSource& e = elements[k];
        BYTE* to = out + e.dest;
        // The integral_constant arguments convert to size_t at compile time, so each size gets its
        // own loop with a fixed-length memcpy.
        const auto each = [&](auto bytes) {
            for (size_t i = 0; i < count; ++i) {
                const size_t from = order != nullptr ? order[i] : i;
                std::memcpy(to + i * l.size, e.src + from * e.step, bytes);
            }
        };
        switch (e.size) {
        case 4:
            each(std::integral_constant<size_t, 4>());
            break;
        case 8:
            each(std::integral_constant<size_t, 8>());
            break;
        case 12:
            each(std::integral_constant<size_t, 12>());
            break;
        default:
            each(static_cast<size_t>(e.size));
            break;
        }
    }
}

} // namespace

// Fills out with packed vertices and the triples that refer to them. Points, lines and a zero
// count succeed with no triangles. data must hold vertexCount vertices, stride bytes apart; on
// failure the triangles are left empty.
HRESULT AssembleTriangles(const SFvfLayout& l, D3DPRIMITIVETYPE type, UINT count, const BYTE* data,
                          UINT vertexCount, UINT stride, const uint32_t* indices,
                          SVertexInput* out) {
    out->layout = l;
    out->data.clear();
    out->triangles.clear();
    if (!IsTriangles(type)) {
        return D3D_OK; // points and lines are not drawn by this device
    }
    std::vector<uint32_t>& tris = out->triangles;
    if (count == 0) {
        return D3D_OK;
    }
    if (indices == nullptr) {
        // Without indices the triangles read vertices 0 to needed - 1, each first used after the
        // one before it: the copy is those vertices in order and the triples keep their numbers.
        const UINT needed = VerticesFor(type, count);
        if (needed > vertexCount) {
            return D3DERR_INVALIDCALL;
        }
        tris.resize(static_cast<size_t>(count) * 3);
        uint32_t* t = tris.data();
        for (uint32_t i = 0; i < count; ++i, t += 3) {
            Corners(type, i, t);
        }
        // Packed input is copied in one block. Otherwise each vertex is copied alone and the bytes
        // after the layout are dropped: with stride 40 and size 32, 8 bytes per vertex.
        if (stride == l.size) {
            out->data.assign(data, data + static_cast<size_t>(needed) * l.size);
        } else {
            out->data.resize(static_cast<size_t>(needed) * l.size);
            for (UINT i = 0; i < needed; ++i) {
                std::memcpy(out->data.data() + static_cast<size_t>(i) * l.size,
                            data + static_cast<size_t>(i) * stride, l.size);
            }
        }
        return D3D_OK;
    }
    // Only the vertices the triangles use are copied (and later processed): a mesh's draw of one
    // of its groups, or a draw from a large shared buffer, reads a few of the buffer's vertices.
    // Which vertex a triangle corner reads is unchanged, so the pixels are too.
    thread_local std::vector<uint32_t> remap;
    uint32_t used = 0;
    if (!IndexedTriangles(type, count, indices, vertexCount, tris, remap, &used)) {
        return D3DERR_INVALIDCALL;
    }
    out->data.resize(static_cast<size_t>(used) * l.size);
    // Goes through the source in its own order and places each used vertex at its new number.
    for (UINT i = 0; i < vertexCount; ++i) {
        if (remap[i] != UINT32_MAX) {
            std::memcpy(out->data.data() + static_cast<size_t>(remap[i]) * l.size,
                        data + static_cast<size_t>(i) * stride, l.size);
        }
    }
    return D3D_OK;
}

void GatherElements(const SFvfLayout& l, const SElementSource* elements, size_t elementCount,
                    size_t count, BYTE* out) {
    // The elements need not cover the whole layout, so the bytes none of them writes must be zero
    // and not left over from an earlier draw.
    std::memset(out, 0, count * l.size);
    CopyElements(l, elements, elementCount, count, nullptr, out);
}

HRESULT AssembleElements(const SFvfLayout& l, D3DPRIMITIVETYPE type, UINT count,
                         const SElementSource* elements, size_t elementCount, UINT vertexCount,
                         const uint32_t* indices, SVertexInput* out) {
    out->layout = l;
    out->data.clear();
    out->triangles.clear();
    if (!IsTriangles(type) || count == 0) {
        return D3D_OK;
    }
    // The vertices in the order the triangles first use them, each element read for those alone.
    thread_local std::vector<uint32_t> remap;
    thread_local std::vector<uint32_t> order;
    uint32_t used = 0;
    // IndexedTriangles appends to order, and this vector lives on between draws, so old entries
    // would shift the numbering.
    order.clear();
    if (!IndexedTriangles(type, count, indices, vertexCount, out->triangles, remap, &used, &order)) {
        return D3DERR_INVALIDCALL;
    }
    // Zeroed for the bytes that no element supplies, as in GatherElements.
    out->data.assign(static_cast<size_t>(used) * l.size, 0);
    CopyElements(l, elements, elementCount, used, order.data(), out->data.data());
    return D3D_OK;
}

// Replaces the contents of verts and tris. Three paths lead to the same triangles: pre-transformed
// vertices are only decoded, the general path gives every triangle its own corners, and the fast
// path shares corners between unclipped triangles.
void ProcessTriangles(const SVertexState& st, const SVertexInput& input,
                      std::vector<SScreenVertex>& verts, std::vector<uint32_t>& tris) {
    verts.clear();
    tris.clear();
    const SFvfLayout& l = input.layout;
    const UINT vertexCount = input.VertexCount();
    const BYTE* data = input.data.data();
    if (l.rhw) {
        tris.assign(input.triangles.begin(), input.triangles.end());
        verts.resize(vertexCount); // zeroed: verts was empty
        for (UINT i = 0; i < vertexCount; ++i) {
            DecodeTransformed(l, data + static_cast<size_t>(i) * l.size, verts[i]);
        }
        return;
    }
    const std::vector<uint32_t>& in = input.triangles;
    thread_local std::vector<SClipVertex> clip;
    // Each triangle clipped against the near and far planes, its corners made for it alone (the
    // general path).
    const auto clipped = [&](const SClipVertex* const (&v)[3], bool inside) {
        // Three planes add at most one corner each, so a triangle grows to 6 at most and fits in
        // 8.
        SClipVertex poly[8], tmp[8];
        int n = 3;
        for (int k = 0; k < 3; ++k) {
            poly[k] = *v[k];
        }
        if (!inside) {
            n = ClipPolygon(poly, n, tmp, [](const SClipVertex& p) { return p.z; });
            n = ClipPolygon(tmp, n, poly, [](const SClipVertex& p) { return p.w - p.z; });
            // The first two planes still let through a corner with z and w both 0. This one keeps
            // w at 1e-6 or more, so that 1 / w stays finite.
            n = ClipPolygon(poly, n, tmp, [](const SClipVertex& p) { return p.w - 1e-6; });
            // Three passes that alternate between the buffers end in tmp, while the code below
            // reads poly.
            std::copy(tmp, tmp + n, poly);
        }
        if (n < 3) {
            return;
        }
        const uint32_t base = static_cast<uint32_t>(verts.size());
        for (int k = 0; k < n; ++k) {
            verts.push_back(ToScreen(st, poly[k]));
        }
        // The clipped polygon is convex, so a fan from its first corner covers it: 5 corners give
        // 3 triangles and 4 give 2.
        for (int k = 1; k + 1 < n; ++k) {
            tris.push_back(base);
            tris.push_back(base + static_cast<uint32_t>(k));
            tris.push_back(base + static_cast<uint32_t>(k) + 1);
        }
    };
    if (!FastPaths()) {
        clip.resize(vertexCount);
        for (UINT i = 0; i < vertexCount; ++i) {
            clip[i] = ProcessVertex(st, l, data + static_cast<size_t>(i) * l.size);
        }
        for (size_t t = 0; t + 2 < in.size(); t += 3) {
            const SClipVertex* const v[3] = {&clip[in[t]], &clip[in[t + 1]], &clip[in[t + 2]]};
            const bool inside = std::all_of(v, v + 3, [](const SClipVertex* p) {
                return InsidePlanes({p->x, p->y, p->z, p->w});
            });
            clipped(v, inside);
        }
        return;
    }
    // A vertex's screen vertex, made once and shared by the triangles that use it whole (every
    // corner inside the near and far planes); a clipped triangle makes its own. In a draw with
    // no vertex beyond the planes, each screen vertex is made straight from the vertex's
    // position and attributes; in one with a vertex beyond them, every vertex's clip vertex is
    // made first (the clipped triangles read them) and a shared screen vertex is made from it.
    // A triangle's corners are the same bytes as the general path's either way.
    thread_local std::vector<SClipPosition> position;
    thread_local std::vector<uint32_t> screenOf;
    position.resize(vertexCount);
    screenOf.assign(vertexCount, UINT32_MAX);
    bool beyond = false;
    for (UINT i = 0; i < vertexCount; ++i) {
        position[i] = ClipPosition(st, data + static_cast<size_t>(i) * l.size);
        // Looks at every vertex before any triangle is made, as the answer decides whether clip is
        // filled.
        beyond = beyond || !InsidePlanes(position[i]);
    }
    if (beyond) {
        clip.resize(vertexCount);
        for (UINT i = 0; i < vertexCount; ++i) {
            clip[i] = ProcessVertex(st, l, data + static_cast<size_t>(i) * l.size);
        }
    }
    for (size_t t = 0; t + 2 < in.size(); t += 3) {
        const uint32_t a = in[t], b = in[t + 1], c = in[t + 2];
        // A triangle that fails this test has a corner outside, so beyond is true and clip holds
        // this draw's vertices when the code below reads them.
        const bool inside = InsidePlanes(position[a]) && InsidePlanes(position[b]) &&
                            InsidePlanes(position[c]);
        if (inside) {
            for (const uint32_t i : {a, b, c}) {
                uint32_t& s = screenOf[i];
                // The first triangle to use a vertex makes its screen vertex and records the
                // number; later ones reuse it. Clipped triangles do not touch screenOf.
                if (s == UINT32_MAX) {
                    s = static_cast<uint32_t>(verts.size());
                    if (beyond) {
                        verts.push_back(ToScreen(st, clip[i]));
                    } else {
                        SScreenVertex o;
                        // Attributes come first because VertexAttributes sets the position to 0;
                        // the other way round, the mapped position would be lost.
                        VertexAttributes(st, l, data + static_cast<size_t>(i) * l.size, o);
                        const SClipPosition& p = position[i];
                        ToScreenPosition(st, p.x, p.y, p.z, p.w, o);
                        verts.push_back(o);
                    }
                }
                tris.push_back(s);
            }
            continue;
        }
        const SClipVertex* const v[3] = {&clip[a], &clip[b], &clip[c]};
        clipped(v, false);
    }
}

// Assembles and processes in one call on the current thread. The outputs are cleared first, so a
// failed draw leaves them empty and not with the previous draw's triangles.
HRESULT BuildTriangles(const SDeviceState& st, const SFvfLayout& l, D3DPRIMITIVETYPE type, UINT count,
                       const BYTE* data, UINT vertexCount, UINT stride, const uint32_t* indices,
                       std::vector<SScreenVertex>& verts, std::vector<uint32_t>& tris) {
    thread_local SVertexInput input;
    thread_local SVertexState vs;
    verts.clear();
    tris.clear();
    const HRESULT hr = AssembleTriangles(l, type, count, data, vertexCount, stride, indices, &input);
    if (FAILED(hr)) {
        return hr;
    }
    CaptureVertexState(st, &vs);
    ProcessTriangles(vs, input, verts, tris);
    return D3D_OK;
}

} // namespace mirabu::d3d
