// Vertex declarations reading attributes from separate streams, and wireframe filling.
#include "tests/platform/d3d/D3DTestUtil.h"

#include <cstring>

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
