// Primitive assembly: a draw without indices gives the triangles and vertex copy that the same
// draw gives through indices naming each vertex in order (the general path, which copies only
// the vertices used, in the order first used). Vertex processing: the screen vertices shared by
// whole triangles give the corners of the general path.
#include "platform/d3d/SoftD3D.h"
#include "platform/d3d/VertexPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

namespace vertex_assembly {

using namespace mirabu::d3d;

struct SAssembled {
    HRESULT hr = E_FAIL;
    std::vector<BYTE> data;
    std::vector<uint32_t> triangles;
};

SAssembled Assemble(const SFvfLayout& layout, D3DPRIMITIVETYPE type, UINT count,
                    const std::vector<BYTE>& data, UINT vertexCount, UINT stride,
                    const uint32_t* indices) {
    SVertexInput in;
    // Left over from an earlier draw: the call replaces it.
    in.data.assign(7, 0xEE);
    in.triangles.assign(5, 99);
    SAssembled out;
    out.hr = AssembleTriangles(layout, type, count, data.data(), vertexCount, stride, indices, &in);
    out.data = in.data;
    out.triangles = in.triangles;
    EXPECT_EQ(in.layout.size, layout.size);
    return out;
}

TEST(VertexAssembly, DrawsWithoutIndicesSameAsThroughIndicesInOrder) {
    SFvfLayout layout;
    ASSERT_TRUE(ParseFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, &layout));
    ASSERT_EQ(layout.size, 28u);
    struct SCase {
        D3DPRIMITIVETYPE type;
        UINT count;
        UINT stride; // bytes from one vertex to the next in the data
        int spare;   // vertices in the data past those the primitives name (-1: one short)
    };
    const SCase cases[] = {
        {D3DPT_TRIANGLELIST, 1, 28, 0},   {D3DPT_TRIANGLELIST, 2, 28, 0},
        {D3DPT_TRIANGLELIST, 7, 28, 5},   {D3DPT_TRIANGLELIST, 3, 36, 0},
        {D3DPT_TRIANGLELIST, 4, 40, 2},   {D3DPT_TRIANGLELIST, 2, 28, -1},
        {D3DPT_TRIANGLELIST, 0, 28, 3},   {D3DPT_TRIANGLESTRIP, 1, 28, 0},
        {D3DPT_TRIANGLESTRIP, 2, 32, 0},  {D3DPT_TRIANGLESTRIP, 9, 28, 4},
        {D3DPT_TRIANGLESTRIP, 4, 28, -1}, {D3DPT_TRIANGLESTRIP, 0, 28, 2},
        {D3DPT_TRIANGLEFAN, 1, 28, 0},    {D3DPT_TRIANGLEFAN, 6, 44, 1},
        {D3DPT_TRIANGLEFAN, 3, 28, -1},   {D3DPT_POINTLIST, 4, 28, 0},
        {D3DPT_LINESTRIP, 3, 28, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << ", " << c.count << " primitives, stride " << c.stride
                     << ", spare " << c.spare);
        const UINT needed = VerticesFor(c.type, c.count);
        const UINT vertexCount = static_cast<UINT>(static_cast<int>(needed) + c.spare);
        // Every byte differs, the bytes between vertices too.
        std::vector<BYTE> data(static_cast<size_t>(vertexCount + 1) * c.stride);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<BYTE>(i * 7 + i / 251);
        }
        std::vector<uint32_t> order(needed + 1);
        std::iota(order.begin(), order.end(), 0u);
        const SAssembled plain =
            Assemble(layout, c.type, c.count, data, vertexCount, c.stride, nullptr);
        const SAssembled indexed =
            Assemble(layout, c.type, c.count, data, vertexCount, c.stride, order.data());
        EXPECT_EQ(plain.hr, indexed.hr);
        EXPECT_EQ(plain.triangles, indexed.triangles);
        EXPECT_EQ(plain.data, indexed.data);
        if (c.spare >= 0 && c.count > 0 &&
            (c.type == D3DPT_TRIANGLELIST || c.type == D3DPT_TRIANGLESTRIP ||
             c.type == D3DPT_TRIANGLEFAN)) {
            EXPECT_EQ(plain.hr, D3D_OK);
            EXPECT_EQ(plain.triangles.size(), 3u * c.count);
            EXPECT_EQ(plain.data.size(), static_cast<size_t>(needed) * layout.size);
        } else if (c.spare < 0) {
            EXPECT_EQ(plain.hr, D3DERR_INVALIDCALL);
        }
    }
}

// Transformed vertices: position, rhw, both colours and each texture coordinate set the layout
// has (a one-dimensional set's v 0, a three-dimensional one's third value dropped); every other
// byte of the screen vertex 0, also where the output held vertices before.
TEST(VertexAssembly, TransformedVerticesDecodeEveryField) {
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3 |
                      D3DFVF_TEXCOORDSIZE1(1) | D3DFVF_TEXCOORDSIZE3(2);
    SFvfLayout layout;
    ASSERT_TRUE(ParseFvf(fvf, &layout));
    ASSERT_EQ(layout.size, 16u + 8u + 8u + 4u + 12u);
    constexpr UINT kVertices = 6;
    std::vector<BYTE> data(kVertices * layout.size);
    std::vector<SScreenVertex> expected(kVertices);
    for (UINT i = 0; i < kVertices; ++i) {
        float f[12];
        for (int k = 0; k < 12; ++k) {
            f[k] = 0.5f + static_cast<float>(i * 16 + static_cast<UINT>(k));
        }
        const uint32_t diffuse = 0x80402010u + i, specular = 0x01020304u * (i + 1);
        BYTE* v = data.data() + i * layout.size;
        std::memcpy(v, f, 16); // x, y, z, rhw
        std::memcpy(v + 16, &diffuse, 4);
        std::memcpy(v + 20, &specular, 4);
        std::memcpy(v + 24, f + 4, 8);  // set 0: u, v
        std::memcpy(v + 32, f + 6, 4);  // set 1: u
        std::memcpy(v + 36, f + 7, 12); // set 2: u, v, w
        SScreenVertex& e = expected[i];
        std::memset(&e, 0, sizeof(e));
        e.x = f[0];
        e.y = f[1];
        e.z = f[2];
        e.rhw = f[3];
        e.diffuse = diffuse;
        e.specular = specular;
        e.uv[0][0] = f[4];
        e.uv[0][1] = f[5];
        e.uv[1][0] = f[6];
        e.uv[2][0] = f[7];
        e.uv[2][1] = f[8];
    }
    SVertexInput in;
    ASSERT_EQ(AssembleTriangles(layout, D3DPT_TRIANGLELIST, 2, data.data(), kVertices, layout.size,
                                nullptr, &in),
              D3D_OK);
    SVertexState state{};
    std::vector<SScreenVertex> vertices(9);
    std::memset(vertices.data(), 0xA5, vertices.size() * sizeof(SScreenVertex));
    std::vector<uint32_t> triangles(4, 7);
    ProcessTriangles(state, in, vertices, triangles);
    EXPECT_EQ(triangles, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(vertices.size(), kVertices);
    for (UINT i = 0; i < kVertices; ++i) {
        EXPECT_EQ(std::memcmp(&vertices[i], &expected[i], sizeof(SScreenVertex)), 0) << i;
    }
}

// An indexed draw's vertices read from declared elements straight into the assembled vertices
// (AssembleElements) are the triangles and bytes of the general path: every vertex up to
// vertexCount gathered into FVF vertices first (GatherElements), then assembled from them
// (AssembleTriangles). The cases run one after the other on this thread, so the first-use
// tables hold the case before; the elements come from several streams, from one stream with
// room between them, in an order other than the FVF's, and with strides that are not the
// element's size; the index lists repeat vertices, name them out of order, reach the last
// vertex, and step past it.
TEST(VertexAssembly, ElementsAssembledSameAsGatheredThenAssembled) {
    struct SElement {
        int stream;   // which of the case's streams
        UINT offset;  // bytes into the stream's vertex
        UINT size;    // 12 position or normal, 4 colour, 8 texture set
        int field;    // 0 position, 1 normal, 2 colour, 3 + k texture set k
    };
    struct SLayoutCase {
        DWORD fvf;
        UINT strides[5];
        std::vector<SElement> elements;
    };
    const SLayoutCase layouts[] = {
        // The maze's meshes: five streams, each element's own.
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2,
         {12, 12, 4, 8, 8},
         {{0, 0, 12, 0}, {1, 0, 12, 1}, {2, 0, 4, 2}, {3, 0, 8, 3}, {4, 0, 8, 4}}},
        // One stream holding every element with room between them, texture set first.
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, {40}, {{0, 4, 8, 3}, {0, 16, 12, 0}, {0, 32, 4, 2}}},
        // Two streams with strides wider than their elements, the sets in reverse order.
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3,
         {28, 20},
         {{1, 8, 8, 5}, {0, 16, 12, 0}, {1, 0, 8, 4}, {0, 0, 12, 1}, {1, 12, 8, 3}}},
        // A position alone.
        {D3DFVF_XYZ, {12}, {{0, 0, 12, 0}}},
    };
    struct SIndexCase {
        D3DPRIMITIVETYPE type;
        UINT count;
        UINT vertexCount;
        std::vector<uint32_t> indices;
    };
    const SIndexCase draws[] = {
        {D3DPT_TRIANGLELIST, 2, 6, {0, 1, 2, 2, 1, 3}},
        {D3DPT_TRIANGLELIST, 3, 9, {8, 3, 5, 5, 3, 0, 7, 8, 5}},  // out of order, up to the last
        {D3DPT_TRIANGLELIST, 2, 12, {4, 9, 6, 6, 9, 11}},        // a few of many
        {D3DPT_TRIANGLELIST, 2, 5, {0, 1, 2, 2, 1, 5}},          // one past the last
        {D3DPT_TRIANGLELIST, 1, 4, {7, 7, 7}},                   // all past it
        {D3DPT_TRIANGLESTRIP, 4, 7, {6, 2, 5, 1, 4, 0}},
        {D3DPT_TRIANGLEFAN, 3, 6, {3, 0, 1, 2, 4}},
        {D3DPT_TRIANGLELIST, 0, 3, {}},
        {D3DPT_LINELIST, 1, 3, {0, 1}},
        {D3DPT_TRIANGLELIST, 1, 1, {0, 0, 0}},
    };
    for (size_t li = 0; li < std::size(layouts); ++li) {
        const SLayoutCase& lc = layouts[li];
        SFvfLayout layout;
        ASSERT_TRUE(ParseFvf(lc.fvf, &layout));
        for (size_t di = 0; di < std::size(draws); ++di) {
            const SIndexCase& dc = draws[di];
            SCOPED_TRACE(testing::Message() << "layout " << li << ", draw " << di);
            // Every stream's bytes differ from every other's, those between the elements too, and
            // each stream holds one vertex more than the draw may read.
            std::vector<std::vector<BYTE>> streams(5);
            for (size_t k = 0; k < streams.size(); ++k) {
                streams[k].resize(static_cast<size_t>(dc.vertexCount + 1) * (lc.strides[k] + 1));
                for (size_t i = 0; i < streams[k].size(); ++i) {
                    streams[k][i] = static_cast<BYTE>(i * 13 + k * 71 + i / 241 + 1);
                }
            }
            std::vector<SElementSource> elements;
            for (const SElement& e : lc.elements) {
                const int dest = e.field == 0   ? 0
                                 : e.field == 1 ? layout.normal
                                 : e.field == 2 ? layout.diffuse
                                                : layout.tex[e.field - 3];
                ASSERT_GE(dest, 0);
                elements.push_back({streams[e.stream].data() + e.offset, lc.strides[e.stream], e.size,
                                    static_cast<UINT>(dest)});
            }
            std::vector<BYTE> gathered(static_cast<size_t>(dc.vertexCount) * layout.size, 0xCD);
            GatherElements(layout, elements.data(), elements.size(), dc.vertexCount, gathered.data());
            const SAssembled general = Assemble(layout, dc.type, dc.count, gathered, dc.vertexCount,
                                                layout.size, dc.indices.data());
            SVertexInput in;
            in.data.assign(7, 0xEE); // left over from an earlier draw
            in.triangles.assign(5, 99);
            const HRESULT hr = AssembleElements(layout, dc.type, dc.count, elements.data(),
                                                elements.size(), dc.vertexCount, dc.indices.data(), &in);
            EXPECT_EQ(hr, general.hr);
            EXPECT_EQ(in.triangles, general.triangles);
            EXPECT_EQ(in.data, general.data);
            EXPECT_EQ(in.layout.size, layout.size);
            if (di == 1) { // the case draws: its nine corners name five vertices
                EXPECT_EQ(in.data.size(), 5u * layout.size);
            }
        }
    }
}

} // namespace vertex_assembly

namespace vertex_sharing {

using namespace mirabu::d3d;

DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A perspective camera at the origin looking down +z (near 1, far 100) onto a 64x48 viewport at
// (3, 5), one directional light, linear vertex fog.
SVertexState Camera() {
    SVertexState st{};
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    st.view = identity;
    st.worldView = identity;
    D3DMATRIX& p = st.worldViewProjection;
    p = D3DMATRIX{};
    const float zn = 1, zf = 100;
    p._11 = 1.5f;
    p._22 = 2.0f;
    p._33 = zf / (zf - zn);
    p._34 = 1;
    p._43 = -zn * zf / (zf - zn);
    st.viewport = {3, 5, 64, 48, 0.0f, 1.0f};
    st.rs[D3DRS_LIGHTING] = TRUE;
    st.rs[D3DRS_NORMALIZENORMALS] = TRUE;
    st.rs[D3DRS_AMBIENT] = 0xFF202830u;
    st.rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    st.rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    st.rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    st.rs[D3DRS_COLORVERTEX] = TRUE;
    st.rs[D3DRS_FOGENABLE] = TRUE;
    st.rs[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
    st.rs[D3DRS_FOGSTART] = Bits(4.0f);
    st.rs[D3DRS_FOGEND] = Bits(60.0f);
    st.material.Ambient = {0.5f, 0.4f, 0.3f, 1.0f};
    st.material.Emissive = {0.05f, 0.0f, 0.1f, 0.0f};
    st.lights[0].set = st.lights[0].enabled = TRUE;
    st.lights[0].light.Type = D3DLIGHT_DIRECTIONAL;
    st.lights[0].light.Diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
    st.lights[0].light.Direction = {0.3f, -0.5f, 0.8f};
    return st;
}

struct SMeshVertex {
    float x, y, z, nx, ny, nz;
    DWORD diffuse;
    float u0, v0, u1, v1;
};

// Every triangle's corners, in order, as screen vertices.
std::vector<SScreenVertex> Corners(const std::vector<SScreenVertex>& vertices,
                                   const std::vector<uint32_t>& triangles) {
    std::vector<SScreenVertex> out;
    for (const uint32_t t : triangles) {
        EXPECT_LT(t, vertices.size());
        out.push_back(t < vertices.size() ? vertices[t] : SScreenVertex{});
    }
    return out;
}

// A mesh's triangles processed together share the screen vertices of the triangles the planes
// do not clip; the corners are byte for byte those of the general path (the fast paths off: each
// triangle its own vertices), in the same order, the clipped triangles' pieces included, and
// every corner lies between the near and far planes. The grids reach from behind the eye through
// the near plane to beyond the far plane as the cases place them; the cases run one after the
// other on this thread (the sharing's tables reused, the output vectors holding the vertices of
// the case before). Each case runs under two vertex formats and states: the whole vertex lit
// with linear fog, and its first part (one texture set of one coordinate) unlit with
// exponential fog.
TEST(VertexSharing, SharedScreenVerticesSameAsEachTriangleAlone) {
    struct SFormat {
        const char* name;
        DWORD fvf;
        bool lighting;
        DWORD fog;
        float roll; // the camera turned about its axis (radians) and shifted
    };
    const SFormat formats[] = {
        {"lit, two sets", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2, true,
         D3DFOG_LINEAR, 0},
        {"unlit, one set of one, rolled",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), false,
         D3DFOG_EXP, 0.3f},
    };
    struct SCase {
        const char* name;
        int columns, rows;  // a grid of columns x rows cells
        float z0, dz, tilt; // its first vertex's depth and the steps a row and a column
        D3DPRIMITIVETYPE type;
        bool reversed; // the triangles' order reversed (vertices first used late)
        bool inside;   // every triangle whole (between the near and far planes)
    };
    const SCase cases[] = {
        {"whole, list", 8, 6, 5, 4, 0, D3DPT_TRIANGLELIST, false, true},
        {"whole, reversed", 5, 7, 3, 6, 0.5f, D3DPT_TRIANGLELIST, true, true},
        {"whole, strip", 9, 1, 10, 3, 0, D3DPT_TRIANGLESTRIP, false, true},
        {"through the near plane", 6, 6, -2.5f, 1, 0, D3DPT_TRIANGLELIST, false, false},
        {"behind the eye to the far plane", 7, 9, -30, 16, 0.75f, D3DPT_TRIANGLELIST, false, false},
        {"beyond the far plane", 4, 5, 80, 7, 0, D3DPT_TRIANGLELIST, true, false},
        {"near plane, strip", 12, 1, -3.1f, 1, 0.5f, D3DPT_TRIANGLESTRIP, false, false},
        {"one triangle", 1, 1, 4, 1, 0, D3DPT_TRIANGLEFAN, false, true},
    };
    // Left over in the output from a draw before.
    std::vector<SScreenVertex> vertices(5);
    std::memset(vertices.data(), 0x5A, vertices.size() * sizeof(SScreenVertex));
    std::vector<uint32_t> triangles(7, 3);
    for (const SFormat& f : formats) {
        SCOPED_TRACE(f.name);
        SFvfLayout layout;
        ASSERT_TRUE(ParseFvf(f.fvf, &layout));
        ASSERT_LE(layout.size, sizeof(SMeshVertex));
        SVertexState st = Camera();
        st.rs[D3DRS_LIGHTING] = f.lighting;
        st.rs[D3DRS_FOGVERTEXMODE] = f.fog;
        st.rs[D3DRS_FOGDENSITY] = Bits(0.04f);
        if (f.roll != 0) { // the depths stay those of the camera's space
            D3DMATRIX& p = st.worldViewProjection;
            const float cr = std::cos(f.roll), sr = std::sin(f.roll), sx = p._11, sy = p._22;
            p._11 = sx * cr;
            p._21 = -sx * sr;
            p._12 = sy * sr;
            p._22 = sy * cr;
            p._41 = 0.37f;
            p._42 = -0.21f;
        }
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.name);
            const int w = c.columns + 1, h = c.rows + 1;
            std::vector<SMeshVertex> mesh;
            for (int j = 0; j < h; ++j) {
                for (int i = 0; i < w; ++i) {
                    const float bump = 0.3f * static_cast<float>((i * 7 + j * 3) % 5);
                    mesh.push_back(
                        {-6.0f + 12.0f * static_cast<float>(i) / static_cast<float>(w),
                         -2.0f + bump,
                         c.z0 + c.dz * static_cast<float>(j) + c.tilt * static_cast<float>(i),
                         0.2f * bump, 1.0f, -0.1f * static_cast<float>(i % 3),
                         0xFF000000u | static_cast<DWORD>(i * 0x1F3A27 + j * 0x0B1C5D),
                         0.1f * static_cast<float>(i), 0.2f * static_cast<float>(j),
                         1.0f - 0.05f * static_cast<float>(i + j),
                         0.5f + 0.01f * static_cast<float>(i * j)});
                }
            }
            std::vector<uint32_t> indices;
            UINT primitives = 0;
            if (c.type == D3DPT_TRIANGLELIST) {
                for (int j = 0; j < c.rows; ++j) {
                    for (int i = 0; i < c.columns; ++i) {
                        const uint32_t a = static_cast<uint32_t>(j * w + i), b = a + 1,
                                       d = a + static_cast<uint32_t>(w), e = d + 1;
                        indices.insert(indices.end(), {a, d, b, b, d, e});
                    }
                }
                primitives = static_cast<UINT>(indices.size() / 3);
                if (c.reversed) {
                    for (size_t t = 0; t < primitives / 2; ++t) {
                        std::swap_ranges(indices.begin() + static_cast<long>(3 * t),
                                         indices.begin() + static_cast<long>(3 * t + 3),
                                         indices.end() - static_cast<long>(3 * t + 3));
                    }
                }
            } else {
                // Up the two rows of vertices, one from each in turn; a fan of its first three.
                for (int i = 0; i < w; ++i) {
                    indices.push_back(static_cast<uint32_t>(w + i));
                    indices.push_back(static_cast<uint32_t>(i));
                }
                primitives =
                    c.type == D3DPT_TRIANGLEFAN ? 1 : static_cast<UINT>(indices.size() - 2);
            }
            const auto* bytes = reinterpret_cast<const BYTE*>(mesh.data());
            SVertexInput in;
            ASSERT_EQ(AssembleTriangles(layout, c.type, primitives, bytes,
                                        static_cast<UINT>(mesh.size()), sizeof(SMeshVertex),
                                        indices.data(), &in),
                      D3D_OK);
            // Twice, as a mesh drawn again: the first before the general path, from the tables
            // the case before left; the second from the tables the first left.
            std::vector<SScreenVertex> again;
            std::vector<uint32_t> againTriangles;
            ProcessTriangles(st, in, again, againTriangles);
            // The general path, and the corners' depths (the camera's space) for what the case
            // reaches.
            std::vector<SScreenVertex> general = vertices, expected;
            std::vector<uint32_t> generalTriangles = triangles;
            mirabu::SetRasterFastPaths(false);
            ProcessTriangles(st, in, general, generalTriangles);
            mirabu::SetRasterFastPaths(true);
            expected = Corners(general, generalTriangles);
            size_t whole = 0, clipped = 0;
            for (size_t t = 0; t + 2 < in.triangles.size(); t += 3) {
                bool inside = true;
                for (size_t k = t; k < t + 3; ++k) {
                    float z;
                    std::memcpy(&z, in.data.data() + in.triangles[k] * layout.size + 8, 4);
                    inside = inside && z > 1 && z < 100;
                }
                (inside ? whole : clipped) += 1;
            }
            ProcessTriangles(st, in, vertices, triangles);
            const std::vector<SScreenVertex> first = Corners(again, againTriangles);
            const std::vector<SScreenVertex> got = Corners(vertices, triangles);
            ASSERT_EQ(first.size(), expected.size());
            ASSERT_EQ(got.size(), expected.size());
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(std::memcmp(&got[k], &expected[k], sizeof(SScreenVertex)), 0)
                    << "corner " << k % 3 << " of triangle " << k / 3;
                EXPECT_EQ(std::memcmp(&first[k], &expected[k], sizeof(SScreenVertex)), 0)
                    << "corner " << k % 3 << " of triangle " << k / 3 << ", first time";
                EXPECT_TRUE(got[k].z >= -1e-5f && got[k].z <= 1 + 1e-5f && got[k].rhw > 0)
                    << "corner " << k % 3 << " of triangle " << k / 3 << ": z " << got[k].z;
            }
            // The cases reach what they are meant to: whole meshes (their vertices shared when
            // there is more than one triangle), or whole triangles beside clipped ones.
            EXPECT_EQ(clipped == 0, c.inside);
            EXPECT_GT(whole, 0u);
            if (c.inside) {
                EXPECT_EQ(vertices.size() < triangles.size(), primitives > 1);
            }
        }
    }
}

} // namespace vertex_sharing
