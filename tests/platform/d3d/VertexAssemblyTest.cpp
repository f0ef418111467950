// Primitive assembly: a draw without indices gives the triangles and vertex copy that the same
// draw gives through indices naming each vertex in order (the general path, which copies only
// the vertices used, in the order first used).
#include "platform/d3d/VertexPipeline.h"

#include <gtest/gtest.h>

#include <cstring>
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

} // namespace vertex_assembly
