// Vertex declarations reading attributes from separate streams, and wireframe filling.
#include "tests/platform/d3d/D3DTestUtil.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

using namespace mirabu;
using namespace mirabu::test;

namespace {

// A buffer holding the given bytes, made with the attribute's FVF hint.
IDirect3DVertexBuffer9* MakeBuffer(IDirect3DDevice9* dev, const void* data, UINT bytes, DWORD fvf) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(D3D_OK, dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, fvf,
                                              D3DPOOL_SYSTEMMEM, &vb, nullptr));
    void* p = nullptr;
    EXPECT_EQ(D3D_OK, vb->Lock(0, 0, &p, D3DLOCK_DISCARD));
    std::memcpy(p, data, bytes);
    vb->Unlock();
    return vb;
}

// One screen-filling triangle pair in view space with identity transforms (clip = position).
const float kPositions[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
const float kNormals[4][3] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
const D3DCOLOR kColours[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
const float kUv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
const WORD kIndices[6] = {0, 1, 2, 2, 1, 3};

const D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {2, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {3, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {4, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END(),
};

struct SStreams {
    ComPtr<IDirect3DVertexBuffer9> vb[5];
    ComPtr<IDirect3DIndexBuffer9> ib;
    ComPtr<IDirect3DVertexDeclaration9> decl;

    explicit SStreams(IDirect3DDevice9* dev) {
        vb[0].p = MakeBuffer(dev, kPositions, sizeof(kPositions), D3DFVF_XYZ);
        vb[1].p = MakeBuffer(dev, kNormals, sizeof(kNormals), D3DFVF_NORMAL);
        vb[2].p = MakeBuffer(dev, kColours, sizeof(kColours), D3DFVF_DIFFUSE);
        vb[3].p = MakeBuffer(dev, kUv, sizeof(kUv), D3DFVF_TEX2);
        vb[4].p = MakeBuffer(dev, kUv, sizeof(kUv), D3DFVF_TEX2);
        EXPECT_EQ(D3D_OK, dev->CreateIndexBuffer(sizeof(kIndices), D3DUSAGE_WRITEONLY,
                                                 D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, &ib, nullptr));
        void* p = nullptr;
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, kIndices, sizeof(kIndices));
        ib->Unlock();
        EXPECT_EQ(D3D_OK, dev->CreateVertexDeclaration(kElements, &decl));
    }
    HRESULT Draw(IDirect3DDevice9* dev) {
        dev->SetVertexDeclaration(decl.get());
        const UINT strides[5] = {12, 12, 4, 8, 8};
        for (UINT s = 0; s < 5; ++s) {
            EXPECT_EQ(D3D_OK, dev->SetStreamSource(s, vb[s].get(), 0, strides[s]));
        }
        dev->SetIndices(ib.get());
        return dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    }
};

} // namespace

TEST(VertexDeclarationTest, StreamsGatherIntoTheFvfVertex) {
    DeviceFixture f(64, 64);
    CD3DRecorder recorder;
    AttachRecorder(f.dev.get(), &recorder);
    SStreams streams(f.dev.get());
    f.dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    f.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    f.dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    ASSERT_EQ(D3D_OK, f.dev->BeginScene());
    ASSERT_EQ(D3D_OK, streams.Draw(f.dev.get()));
    f.dev->EndScene();
    AttachRecorder(f.dev.get(), nullptr);

    const auto draws = recorder.Find(ED3DCall::Draw);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2), draws[0]->value);
    const auto v = draws[0]->Vertices();
    ASSERT_EQ(4u, v.size());
    EXPECT_EQ(1.0f, v[3].x);
    EXPECT_EQ(-1.0f, v[3].nz);
    EXPECT_EQ(0xFFFF0000u, v[3].diffuse);
    EXPECT_EQ(1.0f, v[3].tex[1][1]);
    const auto px = f.BackBufferPixels();
    EXPECT_EQ(0xFFFF0000u, px[32 * 64 + 32] | 0xFF000000u);

    // A declaration without a position, a repeated attribute or a sixth stream is refused.
    ComPtr<IDirect3DVertexDeclaration9> bad;
    const D3DVERTEXELEMENT9 noPosition[] = {kElements[1], D3DDECL_END()};
    const D3DVERTEXELEMENT9 twice[] = {kElements[0], kElements[0], D3DDECL_END()};
    D3DVERTEXELEMENT9 far = kElements[0];
    far.Stream = 5;
    const D3DVERTEXELEMENT9 farStream[] = {far, D3DDECL_END()};
    for (const D3DVERTEXELEMENT9* e : {noPosition, twice, farStream}) {
        EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->CreateVertexDeclaration(e, &bad));
    }
    EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->SetStreamSource(5, nullptr, 0, 0));
    // SetFVF replaces the declaration.
    f.dev->SetFVF(D3DFVF_XYZRHW);
    ComPtr<IDirect3DVertexDeclaration9> current;
    EXPECT_EQ(D3D_OK, f.dev->GetVertexDeclaration(&current));
    EXPECT_EQ(nullptr, current.get());
}

TEST(VertexDeclarationTest, WireframeDrawsEdgesOnePixelWide) {
    DeviceFixture f(64, 64);
    SStreams streams(f.dev.get());
    f.dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    f.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    f.dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    f.dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(D3D_OK, f.dev->BeginScene());
    ASSERT_EQ(D3D_OK, streams.Draw(f.dev.get()));
    f.dev->EndScene();
    const auto px = f.BackBufferPixels();
    const auto red = [&](int x, int y) {
        return (px[size_t(y) * 64 + size_t(x)] & 0xFFFFFF) == 0xFF0000;
    };
    EXPECT_TRUE(red(20, 44));  // on the shared diagonal x + y = 64
    EXPECT_TRUE(red(32, 0));   // the top edge
    EXPECT_FALSE(red(20, 20)); // inside a face
    EXPECT_FALSE(red(40, 40));
    int across = 0;
    for (int y = 0; y < 64; ++y) {
        across += red(10, y) ? 1 : 0;
    }
    EXPECT_LE(across, 4); // the column meets the top edge, the diagonal and the bottom edge only
}

namespace gather_range {

// A 4x3 grid of vertices over the screen, each with its own colour and texture coordinates.
constexpr UINT kVertices = 12;

struct SGrid {
    float positions[kVertices][3];
    float normals[kVertices][3];
    D3DCOLOR colours[kVertices];
    float uv[kVertices][2];
    SGrid() {
        for (UINT i = 0; i < kVertices; ++i) {
            const float x = static_cast<float>(i % 4), y = static_cast<float>(i / 4);
            positions[i][0] = -1.0f + x * (2.0f / 3.0f);
            positions[i][1] = 1.0f - y;
            positions[i][2] = 0.25f + 0.05f * static_cast<float>(i);
            normals[i][0] = normals[i][1] = 0.0f;
            normals[i][2] = -1.0f;
            colours[i] = 0xFF000000u | (0x15u * i) << 16 | (0xF0u - 0x11u * i) << 8 | (0x40u + 0x0Bu * i);
            uv[i][0] = x / 3.0f;
            uv[i][1] = y / 2.0f;
        }
    }
};

// Triangle lists at several starts; 12 and 13 are past the grid's last vertex.
const WORD kGridIndices[] = {0, 1, 4, 4, 1, 5, 5, 6, 9, 9, 6, 10, 10, 11, 7, 2, 3, 6, 0, 5, 12, 8, 9, 4, 1, 2, 5};

struct SDrawCase {
    INT base;
    UINT startIndex;
    UINT triangles;
};

const SDrawCase kDraws[] = {
    {0, 0, 2},  // the first six vertices of twelve
    {0, 6, 3},  // up to the last vertex
    {0, 15, 1}, // a triangle of the first row's end
    {2, 0, 2},  // from a base: vertices 2 to 7
    {4, 6, 3},  // from a base past the buffer's end for the highest indices
    {0, 18, 1}, // an index past the end
    {1, 21, 2}, // ...and from a base, after a valid triangle
    {0, 24, 1},
    {6, 24, 1}, // every index but the first past the end
};

} // namespace gather_range

// Streams gathered through a declaration for an indexed draw stop at the highest vertex the
// indices name; a recorded draw gathers every vertex from the base on; with the fast paths on, an
// unrecorded draw reads the vertices its indices name straight from the streams. Each must draw
// what the same vertices interleaved in one stream draw without a declaration (nothing
// gathered), and an index past the end must be refused alike.
TEST(VertexDeclarationTest, GatheredStreamsEndAtTheHighestIndexSameAsTheWholeBuffer) {
    using namespace gather_range;
    const SGrid grid;
    // Every case drawn over a clear, its result and its pixels kept.
    enum EMode { kRecorded, kRanged, kRangedGeneral, kInterleaved };
    const auto drawAll = [&grid](EMode mode, std::vector<HRESULT>* results,
                                 std::vector<std::vector<uint32_t>>* pictures) {
        const bool recorded = mode == kRecorded;
        struct SFastPaths { // the general path's gathering for kRangedGeneral, restored on return
            explicit SFastPaths(bool on) { SetRasterFastPaths(on); }
            ~SFastPaths() { SetRasterFastPaths(true); }
        } fastPaths(mode != kRangedGeneral);
        DeviceFixture f(48, 32);
        IDirect3DDevice9* dev = f.dev.get();
        CD3DRecorder recorder;
        if (recorded) {
            AttachRecorder(dev, &recorder);
        }
        ComPtr<IDirect3DVertexBuffer9> vb[5];
        vb[0].p = MakeBuffer(dev, grid.positions, sizeof(grid.positions), D3DFVF_XYZ);
        vb[1].p = MakeBuffer(dev, grid.normals, sizeof(grid.normals), D3DFVF_NORMAL);
        vb[2].p = MakeBuffer(dev, grid.colours, sizeof(grid.colours), D3DFVF_DIFFUSE);
        vb[3].p = MakeBuffer(dev, grid.uv, sizeof(grid.uv), D3DFVF_TEX2);
        vb[4].p = MakeBuffer(dev, grid.uv, sizeof(grid.uv), D3DFVF_TEX2);
        ComPtr<IDirect3DIndexBuffer9> ib;
        ASSERT_EQ(D3D_OK, dev->CreateIndexBuffer(sizeof(kGridIndices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                 D3DPOOL_SYSTEMMEM, &ib, nullptr));
        void* p = nullptr;
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, kGridIndices, sizeof(kGridIndices));
        ib->Unlock();
        ComPtr<IDirect3DVertexDeclaration9> decl;
        ASSERT_EQ(D3D_OK, dev->CreateVertexDeclaration(kElements, &decl));
        ComPtr<IDirect3DVertexBuffer9> one;
        if (mode == kInterleaved) {
            constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;
            constexpr UINT kStride = 44;
            BYTE bytes[kVertices * kStride];
            for (UINT i = 0; i < kVertices; ++i) {
                BYTE* v = bytes + i * kStride;
                std::memcpy(v, grid.positions[i], 12);
                std::memcpy(v + 12, grid.normals[i], 12);
                std::memcpy(v + 24, &grid.colours[i], 4);
                std::memcpy(v + 28, grid.uv[i], 8);
                std::memcpy(v + 36, grid.uv[i], 8);
            }
            one.p = MakeBuffer(dev, bytes, sizeof(bytes), kFvf);
            dev->SetFVF(kFvf);
            dev->SetStreamSource(0, one.get(), 0, kStride);
        } else {
            dev->SetVertexDeclaration(decl.get());
            const UINT strides[5] = {12, 12, 4, 8, 8};
            for (UINT s = 0; s < 5; ++s) {
                dev->SetStreamSource(s, vb[s].get(), 0, strides[s]);
            }
        }
        dev->SetIndices(ib.get());
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        for (const SDrawCase& c : kDraws) {
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
            dev->BeginScene();
            results->push_back(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, 0, kVertices, c.startIndex,
                                                         c.triangles));
            dev->EndScene();
            pictures->push_back(f.BackBufferPixels());
        }
        if (recorded) {
            AttachRecorder(dev, nullptr);
            // A recorded draw keeps every vertex from its base on.
            const auto draws = recorder.Find(ED3DCall::Draw);
            ASSERT_EQ(draws.size(), std::size(kDraws));
            for (size_t k = 0; k < draws.size(); ++k) {
                EXPECT_EQ(draws[k]->Vertices().size(), kVertices - kDraws[k].base) << "case " << k;
            }
        }
    };
    std::vector<HRESULT> wholeResults, rangedResults, generalResults, oneResults;
    std::vector<std::vector<uint32_t>> wholePictures, rangedPictures, generalPictures, onePictures;
    drawAll(kRecorded, &wholeResults, &wholePictures);
    drawAll(kRanged, &rangedResults, &rangedPictures);
    drawAll(kRangedGeneral, &generalResults, &generalPictures);
    drawAll(kInterleaved, &oneResults, &onePictures);
    ASSERT_EQ(rangedPictures.size(), std::size(kDraws));
    ASSERT_EQ(generalPictures.size(), std::size(kDraws));
    ASSERT_EQ(onePictures.size(), std::size(kDraws));
    for (size_t k = 0; k < std::size(kDraws); ++k) {
        EXPECT_EQ(rangedResults[k], oneResults[k]) << "case " << k;
        EXPECT_EQ(generalResults[k], oneResults[k]) << "case " << k;
        EXPECT_EQ(wholeResults[k], oneResults[k]) << "case " << k;
        EXPECT_EQ(rangedPictures[k], onePictures[k]) << "case " << k;
        EXPECT_EQ(generalPictures[k], onePictures[k]) << "case " << k;
        EXPECT_EQ(wholePictures[k], onePictures[k]) << "case " << k;
    }
    // The cases drew something: the first covers part of the screen in shaded colours, and some
    // index past the end is refused.
    const std::vector<uint32_t>& first = wholePictures[0];
    const long background = std::count(first.begin(), first.end(), 0xFF102030u);
    EXPECT_GT(background, static_cast<long>(first.size()) / 2);
    EXPECT_GT(std::set<uint32_t>(first.begin(), first.end()).size(), 8u);
    EXPECT_NE(std::count(wholeResults.begin(), wholeResults.end(), D3D_OK), static_cast<long>(std::size(kDraws)));
}
