/*
 * Exercises the software Direct3D 9 device through its interface: default states, state blocks,
 * clearing, presenting, device loss, injected failures, video memory, threads and recording. Apart
 * from the creation test, the tests build a DeviceFixture, which empties the fault queues at both
 * ends, and then compare result codes, values read back and back-buffer pixels. The last two tests
 * drive three devices with one pseudo-random sequence and keep a model array of what should be
 * set. That model decides which calls the second device receives and is also the expected value
 * for the readbacks, so it has to follow each change, including those a draw makes.
 */
#include "D3DTestUtil.h"

#include "platform/d3d/Presenter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>

using namespace mirabu;
using namespace mirabu::test;

namespace {

// A render state and the value a new or reset device must report for it. Values are raw DWORDs, so
// a float state is listed by its bit pattern, as with 0x3F800000 for 1.0f.
struct SStateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// The first row holds only for a device made with an automatic depth buffer, so a device without
// one cannot be checked against this table.
const SStateDefault kRenderDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE}, // with the automatic depth buffer
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_FOGEND, 0x3F800000}, // 1.0f
    {D3DRS_POINTSIZE_MAX, 0x42800000}, // 64.0f
};

// Checks a device against the default states, where w and h are the back-buffer size that the
// viewport has to cover. It is used after creation, after a reset and after applying a state block
// that captured the defaults. A failing ASSERT leaves this helper but not the test that called it.
void ExpectDefaultStates(IDirect3DDevice9* dev, UINT w, UINT h) {
    for (const auto& d : kRenderDefaults) {
        // A filler that is no row's default, so a getter that wrote nothing would show as a
        // mismatch.
        DWORD v = 0xDEADBEEF;
        ASSERT_EQ(dev->GetRenderState(d.state, &v), D3D_OK);
        EXPECT_EQ(v, d.value) << "render state " << d.state;
    }
    for (DWORD stage = 0; stage < 8; ++stage) {
        DWORD v;
        dev->GetTextureStageState(stage, D3DTSS_COLOROP, &v);
        // By default only stage 0 produces a colour; the stages after it are disabled. Its alpha
        // operation differs from its colour operation: alpha selects the first argument instead of
        // modulating.
        EXPECT_EQ(v, stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE) << stage;
        dev->GetTextureStageState(stage, D3DTSS_ALPHAOP, &v);
        EXPECT_EQ(v, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE) << stage;
        dev->GetTextureStageState(stage, D3DTSS_COLORARG1, &v);
        EXPECT_EQ(v, D3DTA_TEXTURE);
        dev->GetTextureStageState(stage, D3DTSS_COLORARG2, &v);
        EXPECT_EQ(v, D3DTA_CURRENT);
        dev->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &v);
        // Each stage reads the texture coordinate set of its own number by default, so stage 3
        // expects 3.
        EXPECT_EQ(v, stage);
        const std::pair<D3DSAMPLERSTATETYPE, DWORD> samp[] = {
            {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
            {D3DSAMP_MAGFILTER, D3DTEXF_POINT},   {D3DSAMP_MINFILTER, D3DTEXF_POINT},
            {D3DSAMP_MIPFILTER, D3DTEXF_NONE},    {D3DSAMP_MIPMAPLODBIAS, 0},
            {D3DSAMP_MAXANISOTROPY, 1}};
        for (const auto& [type, value] : samp) {
            dev->GetSamplerState(stage, type, &v);
            EXPECT_EQ(v, value) << "sampler " << stage << " state " << type;
        }
        // Starts as a non-null pointer that is only compared, so the null has to be written by the
        // call.
        IDirect3DBaseTexture9* t = reinterpret_cast<IDirect3DBaseTexture9*>(1);
        dev->GetTexture(stage, &t);
        EXPECT_EQ(t, nullptr);
    }
    D3DMATRIX m;
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE3}) {
        ASSERT_EQ(dev->GetTransform(t, &m), D3D_OK);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // The default transforms are the identity: 1 on the diagonal and 0 elsewhere.
                EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);
            }
        }
    }
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, w);
    EXPECT_EQ(vp.Height, h);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST(D3DDevice, StartsAndResetsToDefaultStates) {
    DeviceFixture f(640, 480);
    ExpectDefaultStates(f.dev.get(), 640, 480);
    // The fixture asks for D3DFMT_UNKNOWN, and CreateDevice writes the format it chose back into
    // the caller's parameters.
    EXPECT_EQ(f.params.BackBufferFormat, D3DFMT_X8R8G8B8); // filled in for window mode

    // One render, one stage and one sampler state are moved off their defaults before the reset.
    // The new size, 800x600 instead of 640x480, also shows that the viewport follows the back
    // buffer.
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    f.dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    D3DPRESENT_PARAMETERS p = WindowedParams(800, 600);
    ASSERT_EQ(f.dev->Reset(&p), D3D_OK);
    ExpectDefaultStates(f.dev.get(), 800, 600);

    // Without an automatic depth buffer, Z starts disabled.
    DeviceFixture g(64, 64, false);
    // Starts at 1, the value of D3DZB_TRUE, so the getter has to write the 0 expected below.
    DWORD z = 1;
    g.dev->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_FALSE));
    ComPtr<IDirect3DSurface9> ds;
    EXPECT_EQ(g.dev->GetDepthStencilSurface(&ds), D3DERR_NOTFOUND);
}

TEST(D3DDevice, StateBlockCapturesAndApplies) {
    DeviceFixture f(64, 64);
    ComPtr<IDirect3DTexture9> tex;
    ASSERT_EQ(f.dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    ComPtr<IDirect3DStateBlock9> sb;
    ASSERT_EQ(f.dev->CreateStateBlock(D3DSBT_ALL, &sb), D3D_OK); // captures the defaults
    EXPECT_EQ(f.dev->CreateStateBlock(D3DSBT_PIXELSTATE, nullptr), D3DERR_INVALIDCALL);

    // Changes several kinds of state so that one Apply has to restore them together.
    // ExpectDefaultStates covers the render, stage and sampler states, the texture and the
    // viewport; it does not look at the FVF, which is why that is read separately below.
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    f.dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    f.dev->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    f.dev->SetTexture(0, tex.get());
    f.dev->SetFVF(0x144);
    const D3DVIEWPORT9 small = {1, 2, 10, 20, 0.0f, 1.0f};
    f.dev->SetViewport(&small);
    ASSERT_EQ(sb->Apply(), D3D_OK);
    ExpectDefaultStates(f.dev.get(), 64, 64);
    DWORD fvf = 1;
    f.dev->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u);

    // Capture takes the current values, including the texture binding.
    f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    f.dev->SetTexture(0, tex.get());
    // Capture replaces the block's earlier contents. The block held the default blend factor and
    // no texture; after this it holds D3DBLEND_SRCALPHA and the texture, and Apply has to bring
    // those back over the D3DBLEND_ZERO and null set next.
    ASSERT_EQ(sb->Capture(), D3D_OK);
    f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    f.dev->SetTexture(0, nullptr);
    sb->Apply();
    DWORD v = 0;
    f.dev->GetRenderState(D3DRS_SRCBLEND, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DBLEND_SRCALPHA));
    ComPtr<IDirect3DBaseTexture9> bound;
    f.dev->GetTexture(0, &bound);
    EXPECT_EQ(bound.get(), static_cast<IDirect3DBaseTexture9*>(tex.get()));
}

TEST(D3DDevice, ClearAndPresentReachTheHeadlessFrame) {
    DeviceFixture f(32, 16);
    // The counter takes no device and can already include frames of earlier tests, so only the
    // difference from this starting value is checked.
    const uint64_t before = GetDevicePresentCount();
    ASSERT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);
    // An installed observer receives each presented frame: every row of it, at its pitch.
    int seenW = 0, seenH = 0, wrong = 0;
    SetFramePresenter([&](const uint32_t* px, int w, int h, int pitch) {
        seenW = w;
        seenH = h;
        for (int y = 0; y < h; ++y) {
            // The pitch is in bytes, so the row address is worked out on a byte pointer. Adding it
            // to the uint32_t pointer directly would step four times too far.
            const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(px) +
                                                                static_cast<size_t>(y) * pitch);
            for (int x = 0; x < w; ++x) {
                // The top byte is masked off, since the back buffer is X8R8G8B8 and that byte
                // carries no colour. Mismatches are counted here and checked once after the call.
                wrong += (row[x] & 0xFFFFFFu) != 0x336699u;
            }
        }
    });
    ASSERT_EQ(f.dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The observer refers to locals of this test, so it is removed before they go out of scope.
    SetFramePresenter(nullptr);
    EXPECT_EQ(GetDevicePresentCount(), before + 1);
    EXPECT_EQ(seenW, 32);
    EXPECT_EQ(seenH, 16);
    EXPECT_EQ(wrong, 0);
    // Without an observer the frame is still counted.
    f.dev->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDevicePresentCount(), before + 2);
}

TEST(D3DDevice, ClearHonoursViewportAndRects) {
    DeviceFixture f(8, 8);
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The clear touches the overlap of viewport and rectangle. The viewport covers x 2 to 5 and y
    // 2 to 5, the rectangle x 0 to 3 and y 0 to 7, which leaves x 2 to 3 and y 2 to 5, eight white
    // pixels on black.
    const D3DVIEWPORT9 vp = {2, 2, 4, 4, 0, 1};
    ASSERT_EQ(f.dev->SetViewport(&vp), D3D_OK);
    const D3DRECT r = {0, 0, 4, 8};
    ASSERT_EQ(f.dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    const auto px = f.BackBufferPixels();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 2 && y < 6;
            EXPECT_EQ(px[y * 8 + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    }
    // A count of one with no rectangle array is refused.
    EXPECT_EQ(f.dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // The fixture's automatic depth buffer is D16, which has no stencil bits, so clearing the
    // stencil is an invalid call.
    EXPECT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // The viewport would end at x = 4 + 5 = 9, beyond the 8-pixel target.
    const D3DVIEWPORT9 tooBig = {4, 0, 5, 8, 0, 1};
    EXPECT_EQ(f.dev->SetViewport(&tooBig), D3DERR_INVALIDCALL);
}

TEST(D3DDevice, LostDeviceAndResetFailures) {
    DeviceFixture f(16, 16);
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3D_OK);

    // The 2 is the number of TestCooperativeLevel calls that still answer D3DERR_DEVICELOST. The
    // Present and the Reset in between fail as well but do not use up that count, so the third
    // TestCooperativeLevel is the first to report D3DERR_DEVICENOTRESET. Adding or removing one of
    // these calls shifts the answers expected below.
    LoseDevice(f.dev.get(), 2);
    EXPECT_EQ(f.dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p = WindowedParams(16, 16);
    EXPECT_EQ(f.dev->Reset(&p), D3DERR_DEVICELOST); // still lost: cannot reset yet
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    // Default-pool resources left alive make the reset fail.
    {
        ComPtr<IDirect3DTexture9> t;
        ASSERT_EQ(f.dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
        EXPECT_EQ(f.dev->Reset(&p), D3DERR_INVALIDCALL);
        ComPtr<IDirect3DTexture9> sys;
        ASSERT_EQ(f.dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
        // With the default-pool texture gone, the state block made next is enough to keep the
        // reset from succeeding. Both it and the system-memory texture are released at the end of
        // this scope, before the Reset that has to work.
        t.Reset();
        ComPtr<IDirect3DStateBlock9> sb;
        f.dev->CreateStateBlock(D3DSBT_ALL, &sb);
        EXPECT_EQ(f.dev->Reset(&p), D3DERR_INVALIDCALL);
    }
    // The refused resets leave the device in the not-reset state, and only a successful Reset
    // brings it back to D3D_OK.
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(f.dev->Reset(&p), D3D_OK);
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3D_OK);

    // Injected answers: nine lost answers, then success; one invalid call.
    for (int i = 0; i < 9; ++i) {
        // A queue of answers is consumed one per call, in order. Once it is empty the device
        // answers for itself again, so the tenth Reset below succeeds.
        D3DFaults().reset.push_back(D3DERR_DEVICELOST);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(f.dev->Reset(&p), D3DERR_DEVICELOST);
    }
    EXPECT_EQ(f.dev->Reset(&p), D3D_OK);
    D3DFaults().reset.push_back(D3DERR_INVALIDCALL);
    EXPECT_EQ(f.dev->Reset(&p), D3DERR_INVALIDCALL);
    EXPECT_EQ(f.dev->Reset(&p), D3D_OK);

    // The device is not lost here; the two answers come from the queue, and the third call reports
    // the real state.
    D3DFaults().testCooperativeLevel = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(f.dev->TestCooperativeLevel(), D3D_OK);
}

TEST(D3DDevice, InjectedSceneAndCreationFailures) {
    DeviceFixture f(16, 16);
    // An injected BeginScene failure must not open a scene. That is why the next BeginScene
    // succeeds and the one after it counts as nested.
    D3DFaults().beginScene.push_back(D3DERR_DEVICELOST);
    EXPECT_EQ(f.dev->BeginScene(), D3DERR_DEVICELOST);
    EXPECT_EQ(f.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(f.dev->BeginScene(), D3DERR_INVALIDCALL); // nested
    EXPECT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_EQ(f.dev->EndScene(), D3DERR_INVALIDCALL);

    D3DFaults().present.push_back(D3DERR_DEVICELOST);
    EXPECT_EQ(f.dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);

    D3DFaults().createTexture.push_back(D3DERR_OUTOFVIDEOMEMORY);
    ComPtr<IDirect3DTexture9> t;
    EXPECT_EQ(f.dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    // A failed creation leaves the pointer null. ComPtr hands out its raw address without
    // releasing what it holds, so the pointer also has to be empty before it is passed to
    // CreateTexture again.
    EXPECT_EQ(t.get(), nullptr);
    EXPECT_EQ(f.dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);

    // Running out of the adapter's video memory answers the same.
    SSoftAdapterDesc small;
    small.videoMemoryBytes = 4 * 1024 * 1024;
    // The small adapter has to be in place before the device is made. The adapter list is restored
    // right afterwards, yet the device keeps its 4 MiB budget, as the query below shows. The full
    // amount is still available then, so the back buffer and depth buffer are not charged to it.
    SetSoftAdapters({small});
    DeviceFixture g(16, 16);
    ResetSoftAdapters();
    const UINT before = g.dev->GetAvailableTextureMem();
    EXPECT_EQ(before, 4u * 1024 * 1024);
    ComPtr<IDirect3DTexture9> big, tooBig;
    // 1024 x 1024 texels of 4 bytes are 4,194,304 bytes, exactly the budget. Nothing remains, so
    // even a 16x16 texture fails until this one is released.
    ASSERT_EQ(g.dev->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &big, nullptr), D3D_OK);
    EXPECT_EQ(g.dev->GetAvailableTextureMem(), 0u);
    EXPECT_EQ(g.dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tooBig, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    big.Reset();
    EXPECT_EQ(g.dev->GetAvailableTextureMem(), before);
}

TEST(D3DDevice, CreationChecksParameters) {
    ComPtr<IDirect3D9> d3d;
    d3d.p = Direct3DCreate9(D3D_SDK_VERSION);
    // Creation takes the SDK version the caller was built for, and a version that does not match
    // gives null.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    ComPtr<IDirect3DDevice9> dev;
    D3DPRESENT_PARAMETERS p = WindowedParams();
    // The flags name no kind of vertex processing, and a device needs one of them, so the call is
    // invalid.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED, &p, &dev), D3DERR_INVALIDCALL);
    p.Windowed = FALSE;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    // For full screen the size has to be one of the adapter's display modes. 1000x600 is none,
    // while 800x600 is accepted below, there with a 16-bit format.
    p.BackBufferWidth = 1000;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &p, &dev), D3DERR_NOTAVAILABLE);
    p.BackBufferWidth = 800;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, 0x84, &p, &dev), D3D_OK);
    D3DDEVICE_CREATION_PARAMETERS cp;
    dev->GetCreationParameters(&cp);
    EXPECT_EQ(cp.BehaviorFlags, 0x84u);
    EXPECT_EQ(cp.DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(dev->SetDialogBoxMode(TRUE), D3D_OK);
    EXPECT_EQ(dev->SetSoftwareVertexProcessing(TRUE), D3D_OK);
    EXPECT_TRUE(dev->GetSoftwareVertexProcessing());
    // GetDirect3D has to hand back the very object that created the device, not a new one. The
    // reference it adds is released by this pointer.
    ComPtr<IDirect3D9> back;
    ASSERT_EQ(dev->GetDirect3D(&back), D3D_OK);
    EXPECT_EQ(back.get(), d3d.get());
    D3DFaults().createDevice.push_back(D3DERR_NOTAVAILABLE);
    ComPtr<IDirect3DDevice9> dev2;
    // The earlier calls left full-screen settings in p. With ordinary windowed parameters the
    // refusal below can come only from the queued answer.
    p = WindowedParams();
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &p, &dev2), D3DERR_NOTAVAILABLE);
    // No DeviceFixture is used in this test, so nothing else would empty the fault queues at its
    // end.
    ClearD3DFaults();
}

// Textures come and go on a second thread while the main thread draws.
TEST(D3DDevice, ResourcesFromASecondThreadWhileDrawing) {
    DeviceFixture f(64, 64);
    std::atomic<bool> stop{false};
    std::atomic<int> created{0};
    std::thread worker([&] {
        // The worker goes on until the drawing has ended and 50 textures have been made, so a fast
        // main thread cannot cut the overlap down to a few textures.
        while (!stop.load() || created.load() < 50) {
            IDirect3DTexture9* t = nullptr;
            if (f.dev->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr) == D3D_OK) {
                IDirect3DTexture9* s = nullptr;
                f.dev->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
                D3DLOCKED_RECT lr;
                if (s != nullptr && s->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
                    // The write goes to the system-memory texture, because a plain default-pool
                    // texture cannot be locked.
                    static_cast<uint32_t*>(lr.pBits)[0] = 0xFF00FF00;
                    s->UnlockRect(0);
                }
                if (s != nullptr) {
                    s->Release();
                }
                t->Release();
                // Counted after both textures are released, so a counted round has given its video
                // memory back.
                ++created;
            }
        }
    });
    struct V {
        float x, y, z, rhw;
        DWORD c;
    };
    // Two triangles cover the whole 64x64 target with opaque red, so pixel 0 must be red whichever
    // draw came last.
    const V quad[6] = {{0, 0, 0, 1, 0xFFFF0000}, {64, 0, 0, 1, 0xFFFF0000}, {0, 64, 0, 1, 0xFFFF0000},
                       {64, 0, 0, 1, 0xFFFF0000}, {64, 64, 0, 1, 0xFFFF0000}, {0, 64, 0, 1, 0xFFFF0000}};
    f.dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    f.dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (int i = 0; i < 200; ++i) {
        f.dev->BeginScene();
        EXPECT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(V)), D3D_OK);
        f.dev->EndScene();
    }
    stop = true;
    // The join has to come before the memory query, since a live texture of the worker would lower
    // the figure, and before the fixture is destroyed, since the worker uses its device.
    worker.join();
    EXPECT_GE(created.load(), 50);
    EXPECT_EQ(f.BackBufferPixels()[0], 0xFFFF0000u);
    EXPECT_EQ(f.dev->GetAvailableTextureMem(), 256u * 1024 * 1024); // everything given back
}

TEST(D3DDevice, RecordingKeepsStatesAndVertices) {
    DeviceFixture f(16, 16);
    CD3DRecorder rec;
    // The false turns rasterising off: draws are recorded, but the back buffer keeps its content.
    // The redundant-state and binding tests pass true because they compare pictures as well.
    AttachRecorder(f.dev.get(), &rec, false);
    struct V {
        float x, y, z, rhw;
        DWORD c;
        float u, v;
    };
    const V tri[3] = {{0, 0, 0, 1, 0x80112233, 0, 0}, {8, 0, 0, 1, 0x80112233, 1, 0}, {0, 8, 0, 1, 0x80112233, 0, 1}};
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    f.dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    f.dev->SetFVF(0x144);
    f.dev->BeginScene();
    EXPECT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
    f.dev->EndScene();
    // The recorder is declared after the fixture and so is destroyed first. Detaching it keeps the
    // device from holding a pointer to a dead object.
    AttachRecorder(f.dev.get(), nullptr);

    DWORD v = 0;
    EXPECT_TRUE(rec.LastRenderState(D3DRS_ALPHABLENDENABLE, &v));
    EXPECT_EQ(v, 1u);
    const auto draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    const SD3DCall& d = *draws[0];
    EXPECT_EQ(d.value, 0x144u);
    EXPECT_EQ(d.primitiveCount, 1u);
    ASSERT_TRUE(d.states);
    // The states come from a snapshot stored with the draw, so they tell what was set at that
    // moment and not what the device holds now.
    EXPECT_EQ(d.states->renderStates[D3DRS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(d.states->stageStates[0][D3DTSS_COLOROP], static_cast<DWORD>(D3DTOP_SELECTARG2));
    // Vertices() turns the recorded vertex bytes into fields. Checking a position, a texture
    // coordinate and a colour, each on a different vertex, would show a wrong stride or a shifted
    // field.
    const auto verts = d.Vertices();
    ASSERT_EQ(verts.size(), 3u);
    EXPECT_EQ(verts[1].x, 8.0f);
    EXPECT_EQ(verts[2].tex[0][1], 1.0f);
    EXPECT_EQ(verts[0].diffuse, 0x80112233u);
    // Not rasterised in this mode.
    EXPECT_EQ(f.BackBufferPixels()[0], 0xFF000000u);
}

TEST(D3DDevice, DrawingNeedsAScene) {
    DeviceFixture f(8, 8);
    struct V {
        float x, y, z, rhw;
        DWORD c;
    };
    const V tri[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {8, 0, 0, 1, 0xFFFFFFFF}, {0, 8, 0, 1, 0xFFFFFFFF}};
    f.dev->SetFVF(0x44);
    // Three separate refusals follow: a draw outside a scene, a stride of 8 bytes where a vertex
    // takes 16 + 4 = 20, and a draw with no vertex format set.
    EXPECT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3DERR_INVALIDCALL);
    f.dev->BeginScene();
    EXPECT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 8), D3DERR_INVALIDCALL); // stride too small
    f.dev->SetFVF(0);
    EXPECT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3DERR_INVALIDCALL);
    f.dev->EndScene();
}

} // namespace

namespace redundant_states {

// Chooses which of the device's three setters, getters and recorded arrays a case belongs to.
enum class EKind { Render, Stage, Sampler };

struct SStateCase {
    EKind kind;
    DWORD stage; // stage or sampler
    // A state number whose enumeration depends on kind; Set and Get cast it to the matching type.
    DWORD type;
    // The model starts from the first value and the reset is checked against it, so a wrong
    // default here breaks both. The last value differs from the first in each row. For on/off
    // states the last two are equal, so the state-block part changes nothing in those rows.
    DWORD values[3]; // the first is Direct3D's default
};

// States a draw reads, of every kind the device checks for a value set again.
const SStateCase kCases[] = {
    {EKind::Render, 0, D3DRS_ALPHABLENDENABLE, {FALSE, TRUE, TRUE}},
    {EKind::Render, 0, D3DRS_SRCBLEND, {D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_DESTCOLOR}},
    {EKind::Render, 0, D3DRS_DESTBLEND, {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE}},
    {EKind::Render, 0, D3DRS_CULLMODE, {D3DCULL_CCW, D3DCULL_NONE, D3DCULL_CW}},
    {EKind::Render, 0, D3DRS_TEXTUREFACTOR, {0xFFFFFFFF, 0x80406080, 0x20FF0010}},
    {EKind::Render, 0, D3DRS_ALPHATESTENABLE, {FALSE, TRUE, TRUE}},
    {EKind::Render, 0, D3DRS_ALPHAREF, {0, 0x60, 0xC0}},
    {EKind::Render, 0, D3DRS_ALPHAFUNC, {D3DCMP_ALWAYS, D3DCMP_GREATER, D3DCMP_LESS}},
    {EKind::Stage, 0, D3DTSS_COLOROP, {D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_SELECTARG2}},
    {EKind::Stage, 0, D3DTSS_COLORARG2, {D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_DIFFUSE}},
    {EKind::Stage, 0, D3DTSS_ALPHAOP, {D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DTOP_SELECTARG2}},
    {EKind::Stage, 1, D3DTSS_COLOROP, {D3DTOP_DISABLE, D3DTOP_MODULATE, D3DTOP_ADD}},
    {EKind::Stage, 1, D3DTSS_COLORARG1, {D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_DIFFUSE}},
    {EKind::Sampler, 0, D3DSAMP_MAGFILTER, {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR}},
    {EKind::Sampler, 0, D3DSAMP_MINFILTER, {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR}},
    {EKind::Sampler, 0, D3DSAMP_ADDRESSU, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR}},
    {EKind::Sampler, 0, D3DSAMP_ADDRESSV, {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP}},
    {EKind::Sampler, 1, D3DSAMP_ADDRESSU, {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP}},
    {EKind::Sampler, 1, D3DSAMP_MAGFILTER, {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR}},
};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

// Sends one case to the setter of its kind and returns the device's answer, so the caller can
// assert on it. E_FAIL is reached only with a kind outside the enumeration.
HRESULT Set(IDirect3DDevice9* d, const SStateCase& c, DWORD value) {
    switch (c.kind) {
    case EKind::Render:
        return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.type), value);
    case EKind::Stage:
        return d->SetTextureStageState(c.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(c.type), value);
    case EKind::Sampler:
        return d->SetSamplerState(c.stage, static_cast<D3DSAMPLERSTATETYPE>(c.type), value);
    }
    return E_FAIL;
}

// Reads a case back from the device. The getters' results are not checked; the filler value occurs
// in no row, so a getter that failed without writing would still show as a mismatch.
DWORD Get(IDirect3DDevice9* d, const SStateCase& c) {
    DWORD v = 0xDEADBEEF;
    switch (c.kind) {
    case EKind::Render:
        d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(c.type), &v);
        break;
    case EKind::Stage:
        d->GetTextureStageState(c.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(c.type), &v);
        break;
    case EKind::Sampler:
        d->GetSamplerState(c.stage, static_cast<D3DSAMPLERSTATETYPE>(c.type), &v);
        break;
    }
    return v;
}

// Reads the same case from a recorded draw's snapshot, whose arrays are indexed directly by stage
// or sampler and by state number.
DWORD Recorded(const SDrawStates& s, const SStateCase& c) {
    switch (c.kind) {
    case EKind::Render:
        return s.renderStates[c.type];
    case EKind::Stage:
        return s.stageStates[c.stage][c.type];
    case EKind::Sampler:
        return s.samplerStates[c.stage][c.type];
    }
    return 0xDEADBEEF;
}

// A 16x16 target, a 4x4 texture of distinct texels with some alpha, and one triangle over most of
// the target reading it twice over in each direction (so addressing and filters show).
struct SScene {
    // Declared before the texture so that it is destroyed after it: the texture is released while
    // the device still exists. The device has no depth buffer, so depth plays no part in the
    // pictures.
    DeviceFixture f{16, 16, false};
    ComPtr<IDirect3DTexture9> tex;

    SScene() {
        EXPECT_EQ(f.dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
            for (int x = 0; x < 4; ++x) {
                // Texel x = 1, y = 2 becomes alpha 0x70, red 0x3F, green 0xA0 and blue 0x99. The
                // alphas run 0x30, 0x70, 0xB0, 0xF0 across a row and so lie on both sides of the
                // reference values 0x60 and 0xC0 in the cases.
                row[x] = (uint32_t(0x30 + 0x40 * x) << 24) | uint32_t(0x3F * x) << 16 | uint32_t(0x50 * y) << 8 |
                         uint32_t(0x11 * (x + 4 * y));
            }
        }
        tex->UnlockRect(0);
        f.dev->SetTexture(0, tex.get());
        // The second stage gets the texture as well, so the cases for stage 1 and sampler 1 have
        // something to read once a case enables that stage.
        f.dev->SetTexture(1, tex.get());
        f.dev->SetFVF(0x144);
        f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    }

    // Draws one triangle in both windings, which makes two recorded draws per call. The number n
    // shifts the corners by 0 to 2 pixels, so successive pictures do not cover exactly the same
    // pixels.
    void Draw(int n) {
        struct V {
            float x, y, z, rhw;
            DWORD c;
            float u, v;
        };
        const float o = static_cast<float>(n % 3);
        // The texture coordinates run from -0.3 to 2.1, beyond the 0 to 1 range, so that wrap,
        // clamp and mirror give different pictures.
        const V tri[3] = {{0.5f + o, 0.25f, 0, 1, 0x90C08040, -0.3f, 0.1f},
                          {15.5f, 1.5f + o, 0, 1, 0xF040A0FF, 2.1f, -0.2f},
                          {2.0f, 15.75f - o, 0, 1, 0x3080FF20, 0.4f, 1.9f}};
        f.dev->BeginScene();
        EXPECT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
        // The same triangle wound the other way, for the cull mode.
        const V back[3] = {tri[0], tri[2], tri[1]};
        EXPECT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, back, sizeof(V)), D3D_OK);
        f.dev->EndScene();
    }
};

} // namespace redundant_states

// A state set again to the value it holds returns before the device's lock; a changed value must
// still apply, to the slot it names, for the draws after it, and every call is still recorded.
// Three devices take one random sequence of sets (half of them to the value already held) and
// draws: one takes every call, one only the calls that change a value (as a model of the states
// says), one records. All must hold and draw the same.
TEST(D3DDevice, StatesSetAgainToTheirValuesChangeNothing) {
    using namespace redundant_states;
    SScene every, changes, recorded;
    CD3DRecorder rec;
    // Here the recorder also lets the draws rasterise, since this device's picture is compared
    // with the others at the end.
    AttachRecorder(recorded.f.dev.get(), &rec, true);
    // What each case should hold at the moment. It can start from the defaults because the scene's
    // constructor sets none of these states.
    DWORD model[kCaseCount];
    for (size_t i = 0; i < kCaseCount; ++i) {
        model[i] = kCases[i].values[0];
    }
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        // A linear congruential generator with a fixed seed, so a failing step can be repeated.
        // The result is taken from the upper bits, because the lowest bits of such a generator
        // repeat after very few steps.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    size_t stateCalls = 0, draws = 0;
    for (int step = 0; step < 600; ++step) {
        const size_t i = next(kCaseCount);
        const SStateCase& c = kCases[i];
        // Half of the steps send the value already held. The other half picks one of the three,
        // which can again be the held one, so more than half of the calls are expected to change
        // nothing.
        const DWORD value = next(2) == 0 ? model[i] : c.values[next(3)];
        ASSERT_EQ(Set(every.f.dev.get(), c, value), D3D_OK);
        ASSERT_EQ(Set(recorded.f.dev.get(), c, value), D3D_OK);
        ++stateCalls;
        if (value != model[i]) {
            ASSERT_EQ(Set(changes.f.dev.get(), c, value), D3D_OK);
            model[i] = value;
        }
        // Reads back each case and not just the one set, so a value that landed in another stage,
        // sampler or state would be noticed at the step that caused it.
        for (size_t k = 0; k < kCaseCount; ++k) {
            ASSERT_EQ(Get(every.f.dev.get(), kCases[k]), model[k]) << "step " << step << " case " << k;
        }
        // Steps 6, 13, 20 and so on draw, which makes 85 rounds in 600 steps. The recorder must
        // then hold two draws per round.
        if (step % 7 == 6) {
            every.Draw(step);
            changes.Draw(step);
            recorded.Draw(step);
            ++draws;
            const auto drawn = rec.Find(ED3DCall::Draw);
            ASSERT_EQ(drawn.size(), 2 * draws);
            for (size_t k = 0; k < kCaseCount; ++k) {
                ASSERT_TRUE(drawn.back()->states);
                // The newest draw's snapshot has to match the model, so states set before the draw
                // have reached it, including those sent again unchanged.
                EXPECT_EQ(Recorded(*drawn.back()->states, kCases[k]), model[k]) << "step " << step << " case " << k;
            }
        }
    }
    AttachRecorder(recorded.f.dev.get(), nullptr);
    // The recorder must have seen all 600 calls: a set that returns early because nothing changes
    // still has to be recorded.
    EXPECT_EQ(rec.Count(ED3DCall::SetRenderState) + rec.Count(ED3DCall::SetTextureStageState) +
                  rec.Count(ED3DCall::SetSamplerState),
              stateCalls);
    const std::vector<uint32_t> reference = every.f.BackBufferPixels();
    EXPECT_EQ(changes.f.BackBufferPixels(), reference);
    EXPECT_EQ(recorded.f.BackBufferPixels(), reference);
    // The sequence drew something that depends on the states: not one flat colour.
    EXPECT_NE(std::count(reference.begin(), reference.end(), reference[0]), static_cast<long>(reference.size()));

    // After a state block's apply and a reset, a set to the value held before them must apply.
    for (size_t k = 0; k < kCaseCount; ++k) {
        // Moves the cases to their second value for the block to capture. The third value is set
        // afterwards, so Apply has to bring the second one back.
        Set(every.f.dev.get(), kCases[k], kCases[k].values[1]);
    }
    ComPtr<IDirect3DStateBlock9> sb;
    ASSERT_EQ(every.f.dev->CreateStateBlock(D3DSBT_ALL, &sb), D3D_OK);
    for (size_t k = 0; k < kCaseCount; ++k) {
        Set(every.f.dev.get(), kCases[k], kCases[k].values[2]);
    }
    ASSERT_EQ(sb->Apply(), D3D_OK);
    for (size_t k = 0; k < kCaseCount; ++k) {
        EXPECT_EQ(Get(every.f.dev.get(), kCases[k]), kCases[k].values[1]) << "applied, case " << k;
        // This value was also the last one set before Apply. If the check for a repeated set still
        // compared with that older value, the call would be dropped and the readback below would
        // show the second value.
        Set(every.f.dev.get(), kCases[k], kCases[k].values[2]);
        EXPECT_EQ(Get(every.f.dev.get(), kCases[k]), kCases[k].values[2]) << "set after apply, case " << k;
    }
    // A live state block makes Reset fail, so it is released first.
    sb.Reset();
    D3DPRESENT_PARAMETERS p = WindowedParams(16, 16, false);
    ASSERT_EQ(every.f.dev->Reset(&p), D3D_OK);
    for (size_t k = 0; k < kCaseCount; ++k) {
        EXPECT_EQ(Get(every.f.dev.get(), kCases[k]), kCases[k].values[0]) << "reset, case " << k;
        // The same check across a reset: the third value was set just before it, and setting it
        // again must reach the reset device.
        Set(every.f.dev.get(), kCases[k], kCases[k].values[2]);
        EXPECT_EQ(Get(every.f.dev.get(), kCases[k]), kCases[k].values[2]) << "set after reset, case " << k;
    }
}

namespace redundant_bindings {

// The bindings and the lighting values the device checks for a value set again. Each case takes
// one of its choices; -1 is the state the scene starts in (unbound, unset or default).
enum class EBinding {
    // The order matters, because the enumerators are indexes into the model and into kChoices.
    // Expect and the test use the positions as plain numbers: 0 and 1 for textures, 2 and 3 for
    // streams, 4 for indices, 5 for the format, 6 for the material, 7 for light 0, 8 and 9 for the
    // switches.
    Texture0,
    Texture1,
    Stream0,
    Stream1,
    Indices,
    Format,
    Material,
    Light0,
    Enable0,
    Enable1
};
constexpr int kBindings = 10;
// How many choices Set accepts for each binding, in the order of EBinding, numbered from 0. A
// texture has three, for example: none, the first and the second.
constexpr int kChoices[kBindings] = {3, 3, 4, 4, 2, 5, 3, 3, 2, 2};

// Eight floats, 32 bytes, with the normal at offset 12 and the texture coordinates at 24. The FVF
// below, the declarations in SScene and the strides of 32 and 64 all rely on this layout.
struct SVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// Twice the 12 vertices a draw uses. The widest stream choice, offset 32 and stride 64, ends at 32
// + 11 * 64 + 32 = 768 bytes, exactly 24 * 32.
constexpr UINT kVertices = 24;

D3DMATERIAL9 Material(int choice) {
    D3DMATERIAL9 m{};
    m.Diffuse =
        choice == 1 ? D3DCOLORVALUE{0.5f, 0.9f, 0.3f, 1.0f} : D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    m.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    // The third is the first with a negative zero: the same colours, other bits.
    m.Emissive = {0.0f, choice == 2 ? -0.0f : 0.0f, 0.0f, 0.0f};
    return m;
}

D3DLIGHT9 Light(int choice) {
    // The third is the first as a point light (at the origin, in range of the scene).
    D3DLIGHT9 l{};
    l.Type = choice == 2 ? D3DLIGHT_POINT : D3DLIGHT_DIRECTIONAL;
    l.Diffuse =
        choice == 1 ? D3DCOLORVALUE{0.4f, 1.0f, 0.7f, 1.0f} : D3DCOLORVALUE{1.0f, 0.8f, 0.6f, 1.0f};
    l.Direction = choice == 1 ? D3DVECTOR{-0.5f, 0.4f, 0.8f} : D3DVECTOR{0.3f, -0.2f, 1.0f};
    l.Range = 100.0f;
    l.Attenuation0 = 1.0f;
    return l;
}

// A 16x16 target, lit and unculled, two textures, two vertex buffers of scattered triangles, two
// index buffers and two declarations (one reading stream 0 as the FVF does, one taking the
// texture coordinates from stream 1).
struct SScene {
    // Declared first, so the textures, buffers and declarations below are released before the
    // device goes.
    DeviceFixture f{16, 16, false};
    ComPtr<IDirect3DTexture9> tex[2];
    ComPtr<IDirect3DVertexBuffer9> vb[2];
    ComPtr<IDirect3DIndexBuffer9> ib[2];
    ComPtr<IDirect3DVertexDeclaration9> decl[2];

    SScene() {
        IDirect3DDevice9* d = f.dev.get();
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(
                d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[t], nullptr),
                D3D_OK);
            D3DLOCKED_RECT lr{};
            EXPECT_EQ(tex[t]->LockRect(0, &lr, nullptr, 0), D3D_OK);
            for (int y = 0; y < 4; ++y) {
                auto* row =
                    reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                for (int x = 0; x < 4; ++x) {
                    // The second texture has 0x40 more red and its blue XORed with 0xA0, so
                    // binding the wrong one changes the picture.
                    row[x] = 0xFF000000u | uint32_t(0x3F * x + 0x40 * t) << 16 |
                             uint32_t(0x50 * y) << 8 | uint32_t(0x11 * (x + 4 * y) ^ (0xA0 * t));
                }
            }
            tex[t]->UnlockRect(0);
            SVertex v[kVertices];
            for (UINT i = 0; i < kVertices; ++i) {
                // Scatters the vertices over a 12 by 12 grid. The factors 5 and 7 share no divisor
                // with 12, so any 12 vertices in a row take each column and each row once; the
                // second buffer swaps the two factors. Vertex 1 of the first buffer gets column 5
                // and row 7.
                const UINT a = (i * (5 + 2 * t)) % 12, b = (i * (7 - 2 * t)) % 12;
                v[i] = {-1.0f + a / 5.5f,
                        1.0f - b / 5.5f,
                        0.5f,
                        0.3f * (int(i % 3) - 1),
                        0.2f * t,
                        -1.0f,
                        0.7f * (i % 4) - 0.3f,
                        0.45f * (i / 4) - 0.2f + 0.3f * t};
            }
            EXPECT_EQ(
                d->CreateVertexBuffer(sizeof(v), 0, kVertexFvf, D3DPOOL_MANAGED, &vb[t], nullptr),
                D3D_OK);
            void* p = nullptr;
            EXPECT_EQ(vb[t]->Lock(0, 0, &p, 0), D3D_OK);
            std::memcpy(p, v, sizeof(v));
            vb[t]->Unlock();
            // Both lists use each of the vertices 0 to 11 once, in a different order, so switching
            // index buffers makes other triangles from the same vertices.
            const WORD idx[2][12] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                     {11, 5, 0, 2, 9, 7, 4, 1, 10, 6, 3, 8}};
            EXPECT_EQ(d->CreateIndexBuffer(sizeof(idx[t]), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           &ib[t], nullptr),
                      D3D_OK);
            EXPECT_EQ(ib[t]->Lock(0, 0, &p, 0), D3D_OK);
            std::memcpy(p, idx[t], sizeof(idx[t]));
            ib[t]->Unlock();
        }
        const D3DVERTEXELEMENT9 one[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
            {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END(),
        };
        const D3DVERTEXELEMENT9 two[] = {
            one[0],
            one[1],
            {1, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        EXPECT_EQ(d->CreateVertexDeclaration(one, &decl[0]), D3D_OK);
        EXPECT_EQ(d->CreateVertexDeclaration(two, &decl[1]), D3D_OK);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        // The scattered triangles come out in either winding, so culling would drop part of them.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    }

    // Applies one choice to one binding and returns the device's answer. The choice has to lie
    // between 0 and the binding's entry in kChoices minus 1; the model's -1 is a starting state
    // and cannot be passed.
    HRESULT Set(EBinding b, int choice) {
        IDirect3DDevice9* d = f.dev.get();
        // Stream 0: (buffer, offset, stride), each differing from another in one of the three;
        // stream 1 the same with the buffers swapped.
        const UINT offsets[4] = {0, 0, 32, 32}, strides[4] = {32, 32, 64, 32};
        switch (b) {
            case EBinding::Texture0:
            case EBinding::Texture1:
                return d->SetTexture(b == EBinding::Texture0 ? 0 : 1,
                                     choice == 0 ? nullptr : tex[choice - 1].get());
            case EBinding::Stream0:
            case EBinding::Stream1: {
                const int s = b == EBinding::Stream0 ? 0 : 1;
                // The XOR swaps the buffers for choice 1 and for stream 1. Stream 0 gets the
                // second buffer for choice 1 and the first otherwise; stream 1 gets the opposite.
                return d->SetStreamSource(s, vb[(choice == 1) ^ s].get(), offsets[choice],
                                          strides[choice]);
            }
            case EBinding::Indices:
                return d->SetIndices(ib[choice].get());
            case EBinding::Format:
                // Two FVFs (the first the declarations' own), the two declarations, no declaration.
                return choice < 2 ? d->SetFVF(choice == 0 ? kVertexFvf : D3DFVF_XYZ | D3DFVF_TEX1)
                                  : d->SetVertexDeclaration(choice == 4 ? nullptr
                                                                        : decl[choice - 2].get());
            case EBinding::Material: {
                const D3DMATERIAL9 m = Material(choice);
                return d->SetMaterial(&m);
            }
            case EBinding::Light0: {
                const D3DLIGHT9 l = Light(choice);
                return d->SetLight(0, &l);
            }
            case EBinding::Enable0:
            case EBinding::Enable1:
                return d->LightEnable(b == EBinding::Enable0 ? 0 : 1, choice);
        }
        return E_FAIL;
    }

    // The device's bindings read back match the model; "at" names the step for the messages.
    void Expect(const int (&model)[kBindings], const std::string& at) {
        // The getters for bound objects add a reference, so the results go into ComPtr objects
        // that release them at the end of their scope.
        IDirect3DDevice9* d = f.dev.get();
        for (int s = 0; s < 2; ++s) {
            ComPtr<IDirect3DBaseTexture9> t;
            ASSERT_EQ(d->GetTexture(s, &t), D3D_OK);
            const int m = model[s];
            // For a texture both -1 and choice 0 mean unbound. For a stream, 0 is already a real
            // buffer, which is why the test below uses m < 0.
            EXPECT_EQ(t.get(), m <= 0 ? nullptr : tex[m - 1].get()) << at << " texture " << s;
        }
        for (int s = 0; s < 2; ++s) {
            ComPtr<IDirect3DVertexBuffer9> buffer;
            UINT offset = 99, stride = 99;
            ASSERT_EQ(d->GetStreamSource(s, &buffer, &offset, &stride), D3D_OK);
            const int m = model[2 + s];
            const UINT offsets[4] = {0, 0, 32, 32}, strides[4] = {32, 32, 64, 32};
            EXPECT_EQ(buffer.get(), m < 0 ? nullptr : vb[(m == 1) ^ s].get())
                << at << " stream " << s;
            EXPECT_EQ(offset, m < 0 ? 0 : offsets[m]) << at << " stream " << s;
            EXPECT_EQ(stride, m < 0 ? 0 : strides[m]) << at << " stream " << s;
        }
        ComPtr<IDirect3DIndexBuffer9> indices;
        ASSERT_EQ(d->GetIndices(&indices), D3D_OK);
        EXPECT_EQ(indices.get(), model[4] < 0 ? nullptr : ib[model[4]].get()) << at << " indices";
        ComPtr<IDirect3DVertexDeclaration9> declaration;
        DWORD fvf = 99;
        ASSERT_EQ(d->GetVertexDeclaration(&declaration), D3D_OK);
        ASSERT_EQ(d->GetFVF(&fvf), D3D_OK);
        const int format = model[5];
        // A declaration is expected back only when one was set; after an FVF or a null declaration
        // the getter has to give null.
        EXPECT_EQ(declaration.get(), format == 2 || format == 3 ? decl[format - 2].get() : nullptr)
            << at;
        EXPECT_EQ(fvf, Fvf(format)) << at << " FVF";
        D3DMATERIAL9 material{}, expected{};
        ASSERT_EQ(d->GetMaterial(&material), D3D_OK);
        if (model[6] >= 0) {
            expected = Material(model[6]);
        }
        EXPECT_EQ(std::memcmp(&material, &expected, sizeof(material)), 0) << at << " material";
        D3DLIGHT9 light{};
        ASSERT_EQ(d->GetLight(0, &light), D3D_OK);
        // Light 0 has to be set before Expect is called, since GetLight is required to succeed.
        const D3DLIGHT9 expectedLight = Light(model[7]);
        EXPECT_EQ(std::memcmp(&light, &expectedLight, sizeof(light)), 0) << at << " light";
        for (int i = 0; i < 2; ++i) {
            BOOL enabled = 99;
            const int m = model[8 + i];
            // Light 1 is never set: enabling or disabling it sets the default light.
            EXPECT_EQ(d->GetLightEnable(i, &enabled), m < 0 ? D3DERR_INVALIDCALL : D3D_OK)
                << at << " light " << i;
            if (m >= 0) {
                EXPECT_EQ(enabled != 0, m != 0) << at << " light " << i;
            }
        }
    }

    static DWORD Fvf(int format) {
        // The FVF the device should report for a format choice. Choices 2 and 3 are declarations,
        // yet both read back as the FVF of the vertex layout, even the one taking texture
        // coordinates from stream 1. No declaration and the starting state give 0.
        return format == 1                 ? DWORD{D3DFVF_XYZ | D3DFVF_TEX1}
               : format == 4 || format < 0 ? 0
                                           : kVertexFvf;
    }

    // Four triangles from 12 indices over vertices 0 to 11. The result is returned instead of
    // checked, because the random sequence can reach a draw before the needed bindings are set.
    HRESULT Draw() { return f.dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 12, 0, 4); }

    // A user-pointer draw: it leaves stream 0 and the indices unbound.
    HRESULT DrawFromMemory() {
        const SVertex v[3] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0},
                              {1, 0.5f, 0.5f, 0, 0, -1, 1, 0},
                              {0, -1, 0.5f, 0, 0, -1, 0, 1}};
        const WORD idx[3] = {0, 1, 2};
        return f.dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx, D3DFMT_INDEX16, v,
                                             sizeof(SVertex));
    }
};

} // namespace redundant_bindings

// As the states above: a texture, stream, index buffer, format, material or light bound or set
// again as it is returns before the device's lock, and a changed one still applies. Three devices
// take one random sequence of sets and draws (one every call, one only the changes, one recording);
// the bindings read back, the recorded draws and the pictures must agree.
TEST(D3DDevice, BindingsSetAgainToTheirValuesChangeNothing) {
    using namespace redundant_bindings;
    SScene every, changes, recorded;
    SScene* const all[3] = {&every, &changes, &recorded};
    int model[kBindings];
    std::fill(std::begin(model), std::end(model), -1);
    // Light 0 starts set and disabled, so that its light and its switch are separate cases.
    for (SScene* s : all) {
        ASSERT_EQ(s->Set(EBinding::Light0, 0), D3D_OK);
        ASSERT_EQ(s->Set(EBinding::Enable0, 0), D3D_OK);
    }
    // Keeps the model in step with the two sets just made. They came before the recorder was
    // attached and are therefore not part of its count.
    model[7] = model[8] = 0;
    CD3DRecorder rec;
    AttachRecorder(recorded.f.dev.get(), &rec, true);
    uint32_t seed = 777;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % n);
    };
    size_t sets = 0, draws = 0, drawn = 0;
    for (int step = 0; step < 900; ++step) {
        const int i = next(kBindings);
        const auto b = static_cast<EBinding>(i);
        // A repeated set needs a value to repeat, so a binding still at -1 gets a random choice.
        const int choice = next(2) == 0 && model[i] >= 0 ? model[i] : next(kChoices[i]);
        ASSERT_EQ(every.Set(b, choice), D3D_OK);
        ASSERT_EQ(recorded.Set(b, choice), D3D_OK);
        ++sets;
        if (choice != model[i]) {
            ASSERT_EQ(changes.Set(b, choice), D3D_OK);
            model[i] = choice;
        }
        every.Expect(model, "step " + std::to_string(step));
        // An ASSERT inside Expect leaves only that helper. Stopping here keeps one mismatch from
        // being reported again at each later step.
        if (::testing::Test::HasFailure()) {
            return;
        }
        if (step % 5 == 4) {
            HRESULT hr[3];
            for (int k = 0; k < 3; ++k) {
                all[k]->f.dev->BeginScene();
                // Each fifth step draws, 180 times in all, and 20 of those draws take their
                // vertices and indices from memory.
                hr[k] = step % 45 == 44 ? all[k]->DrawFromMemory() : all[k]->Draw();
                all[k]->f.dev->EndScene();
            }
            // A draw may be refused for missing bindings, but the three devices have to give the
            // same answer.
            ASSERT_EQ(hr[1], hr[0]) << "step " << step;
            ASSERT_EQ(hr[2], hr[0]) << "step " << step;
            ++draws;
            drawn += hr[0] == D3D_OK;
            if (step % 45 == 44) {
                // The draw from memory unbound stream 0 and the indices on each device, so the
                // model follows. Setting the earlier buffer again is now a real change, and the
                // second device receives it too.
                model[2] = model[4] = -1;
                every.Expect(model, "after the user-pointer draw at step " + std::to_string(step));
            } else if (hr[0] == D3D_OK) {
                const auto recordedDraws = rec.Find(ED3DCall::Draw);
                ASSERT_FALSE(recordedDraws.empty());
                const SDrawStates& s = *recordedDraws.back()->states;
                for (int t = 0; t < 2; ++t) {
                    // Each scene has its own texture objects, so the recorded pointers are
                    // compared with those of the recording scene.
                    const IDirect3DBaseTexture9* bound =
                        model[t] <= 0 ? nullptr : recorded.tex[model[t] - 1].get();
                    EXPECT_EQ(s.textures[t], static_cast<const void*>(bound)) << "step " << step;
                }
                EXPECT_EQ(s.fvf, SScene::Fvf(model[5])) << "step " << step;
            }
        }
    }
    AttachRecorder(recorded.f.dev.get(), nullptr);
    size_t recordedSets = 0;
    // These eight calls are the ones SScene::Set makes. Their sum has to be the 900 steps,
    // including the sets that changed nothing.
    for (ED3DCall c : {ED3DCall::SetTexture, ED3DCall::SetStreamSource, ED3DCall::SetIndices,
                       ED3DCall::SetFVF, ED3DCall::SetVertexDeclaration, ED3DCall::SetMaterial,
                       ED3DCall::SetLight, ED3DCall::LightEnable}) {
        recordedSets += rec.Count(c);
    }
    EXPECT_EQ(recordedSets, sets);
    // A good share of the draws had what they need bound (a third of them, as the sequence
    // goes), and the picture depends on the bindings.
    EXPECT_GT(drawn, draws / 4);
    const std::vector<uint32_t> reference = every.f.BackBufferPixels();
    EXPECT_EQ(changes.f.BackBufferPixels(), reference);
    EXPECT_EQ(recorded.f.BackBufferPixels(), reference);
    EXPECT_GT(std::set<uint32_t>(reference.begin(), reference.end()).size(), 3u);

    // After a state block's apply and a reset, a set to the value held before them must apply.
    // (Bound objects held, so that a lost binding shows; after the reset light 1 is switched off
    // before it is set, which must still set it.)
    int held[kBindings], other[kBindings];
    for (int i = 0; i < kBindings; ++i) {
        held[i] = 1;
        // Gives each binding a choice different from the held 1: the third where there is one,
        // else 0, as for the index buffer and the light switches.
        other[i] = kChoices[i] > 2 ? 2 : 0;
        ASSERT_EQ(every.Set(static_cast<EBinding>(i), held[i]), D3D_OK);
    }
    ComPtr<IDirect3DStateBlock9> sb;
    ASSERT_EQ(every.f.dev->CreateStateBlock(D3DSBT_ALL, &sb), D3D_OK);
    for (int i = 0; i < kBindings; ++i) {
        ASSERT_EQ(every.Set(static_cast<EBinding>(i), other[i]), D3D_OK);
    }
    ASSERT_EQ(sb->Apply(), D3D_OK);
    every.Expect(held, "applied");
    for (int i = 0; i < kBindings; ++i) {
        // These values were also set just before Apply. A device that still remembered them as
        // current would skip the calls and keep the captured bindings.
        ASSERT_EQ(every.Set(static_cast<EBinding>(i), other[i]), D3D_OK);
    }
    every.Expect(other, "set after apply");
    sb.Reset();
    D3DPRESENT_PARAMETERS p = WindowedParams(16, 16, false);
    ASSERT_EQ(every.f.dev->Reset(&p), D3D_OK);
    // The reset removes the lights, and Expect needs light 0, so it is set again. Light 1 stays
    // unset, and asking whether it is enabled must fail.
    ASSERT_EQ(every.Set(EBinding::Light0, 1), D3D_OK);
    int fresh[kBindings];
    std::fill(std::begin(fresh), std::end(fresh), -1);
    fresh[7] = 1;
    fresh[8] = 0; // set, so switched off
    every.Expect(fresh, "reset");
    for (int i = 0; i < kBindings; ++i) {
        ASSERT_EQ(every.Set(static_cast<EBinding>(i), other[i]), D3D_OK);
    }
    every.Expect(other, "set after reset");
}
