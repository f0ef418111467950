// Scenes drawn on the software device: the states each material leaves for its draw (on the
// recorder), the repeat passes, the bloom pass, and a whole scene compared with a golden picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

#include "game/vgssceneutil/VGScene.h"
#include "lib/user/kav/PngLoader.h"
#include "platform/window/WindowSystem.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"
#include "tests/platform/d3d/D3DTestUtil.h"

using mirabu::test::ComPtr;
using mirabu::test::DeviceFixture;
using vgstest::Key;
using vgstest::ReadBytes;

namespace {

using namespace vgstest::tracks;

// A work or material texture the test owns.
class CFakeTexture : public CVGSTexture {
public:
    explicit CFakeTexture(IDirect3DTexture9* texture = nullptr) : m_texture(texture) {}
    IDirect3DTexture9* GetTexture() override { return m_texture; }

private:
    IDirect3DTexture9* m_texture;
};

// A texture of 2 x 2 cells of 8 pixels in two colours.
IDirect3DTexture9* MakeChecker(IDirect3DDevice9* device, D3DCOLOR a, D3DCOLOR b) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(S_OK,
              device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
    D3DLOCKED_RECT lr;
    EXPECT_EQ(S_OK, t->LockRect(0, &lr, nullptr, 0));
    for (int y = 0; y < 16; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
        for (int x = 0; x < 16; ++x) {
            row[x] = ((x / 8) ^ (y / 8)) ? a : b;
        }
    }
    t->UnlockRect(0);
    return t;
}

IDirect3DTexture9* MakeWorkTexture(IDirect3DDevice9* device) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(S_OK, device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          D3DPOOL_DEFAULT, &t, nullptr));
    return t;
}

vgsbuild::SMaterial Material(std::u16string name, DWORD flags, DWORD stageFlags = 0,
                             std::u16string texture = u"") {
    vgsbuild::SMaterial m;
    m.h.name = std::move(name);
    m.h.flags = flags;
    m.stageFlags = stageFlags;
    m.texture1 = std::move(texture);
    return m;
}

vgsbuild::SObject Object(std::u16string name, std::u16string mesh, DWORD flags = 1) {
    vgsbuild::SObject o;
    o.h.name = std::move(name);
    o.h.flags = flags;
    o.mesh = std::move(mesh);
    return o;
}

// A scene on a device: read, textures bound by name, bounds computed.
struct SDrawnScene {
    DeviceFixture fx;
    CVGScene scene;
    CVGSNameIndex textures;
    std::vector<std::unique_ptr<CFakeTexture>> fakes;
    std::deque<ComPtr<IDirect3DTexture9>> owned;

    SDrawnScene(UINT w, UINT h) : fx(w, h) {}

    IDirect3DTexture9* Own(IDirect3DTexture9* t) {
        owned.emplace_back().p = t;
        return t;
    }
    CFakeTexture* AddTexture(const WCHAR* name, IDirect3DTexture9* t) {
        fakes.push_back(std::make_unique<CFakeTexture>(Own(t)));
        textures.Add(name, fakes.back().get());
        return fakes.back().get();
    }
    void Load(const vgsbuild::SScene& s) {
        scene.SetDevice(fx.dev.get(), false, false);
        ASSERT_EQ(S_OK, ReadBytes(&scene, vgsbuild::BuildScene(s)));
        if (textures.GetCount() != 0) {
            ASSERT_EQ(S_OK, scene.BindMaterialTextures(&textures));
        }
        ASSERT_EQ(S_OK, scene.PrepareMeshes());
    }
    // One frame: depth and target cleared, the scene drawn inside the device scene.
    HRESULT Frame(BOOL clear) {
        EXPECT_EQ(S_OK, fx.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000,
                                      1.0f, 0));
        EXPECT_EQ(S_OK, fx.dev->BeginScene());
        const HRESULT hr = scene.Draw(clear, nullptr);
        fx.dev->EndScene();
        return hr;
    }
};

const mirabu::SD3DCall* NthDraw(const mirabu::CD3DRecorder& rec, size_t n) {
    const auto draws = rec.Find(mirabu::ED3DCall::Draw);
    return n < draws.size() ? draws[n] : nullptr;
}

} // namespace

TEST(VgsDrawTest, MaterialPresetsAndObjectMasksOnTheRecorder) {
    SDrawnScene d(64, 64);
    const DWORD solid = VGSMAT_ENABLED | VGSMAT_SOLID;
    IDirect3DTexture9* tex = MakeChecker(d.fx.dev.get(), 0xFFFFFFFF, 0xFF000000);
    d.AddTexture(u"pic.png", tex);
    vgsbuild::SScene s;
    // Objects draw in key order: a_add, b_wire, c_nocull, d_cull, e_off then f_after.
    s.materials.push_back(
        Material(u"add", solid | VGSMAT_TEXTURE1 | VGSMAT_ZWRITE, 0x4 | 0x8, u"pic.png"));
    s.materials.push_back(
        Material(u"wire", VGSMAT_ENABLED | VGSMAT_TEXTURE1 | VGSMAT_TEXTURE2, 0, u"pic.png"));
    s.materials.back().texture2 = u"pic.png";
    s.materials.push_back(Material(u"cull", solid | VGSMAT_CULL_CW | VGSMAT_ZWRITE));
    s.materials.push_back(Material(u"off", VGSMAT_SOLID));
    for (const char16_t* m : {u"add", u"wire", u"cull", u"off"}) {
        s.meshes.push_back(vgsbuild::MakePlane(std::u16string(u"plane_") + m, 2, 2, m));
    }
    s.objects.push_back(Object(u"a_add", u"plane_add"));
    s.objects.push_back(Object(u"b_wire", u"plane_wire"));
    s.objects.push_back(Object(u"c_nocull", u"plane_cull", 1 | 0x2000));
    s.objects.push_back(Object(u"d_cull", u"plane_cull"));
    s.objects.push_back(Object(u"e_off", u"plane_off"));
    s.objects.push_back(Object(u"f_after", u"plane_cull"));
    d.Load(s);

    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(d.fx.dev.get(), &rec, false);
    ASSERT_EQ(S_OK, d.Frame(FALSE));
    mirabu::AttachRecorder(d.fx.dev.get(), nullptr);
    // The disabled material's group is skipped; the object after it still draws.
    ASSERT_EQ(5u, rec.Count(mirabu::ED3DCall::Draw));

    // Add (0x4) wins over multiply (0x8): ONE as destination, no Z write.
    const mirabu::SDrawStates& add = *NthDraw(rec, 0)->states;
    EXPECT_EQ(DWORD(D3DBLEND_SRCALPHA), add.renderStates[D3DRS_SRCBLEND]);
    EXPECT_EQ(DWORD(D3DBLEND_ONE), add.renderStates[D3DRS_DESTBLEND]);
    EXPECT_EQ(DWORD(TRUE), add.renderStates[D3DRS_ALPHABLENDENABLE]);
    EXPECT_EQ(DWORD(FALSE), add.renderStates[D3DRS_ZWRITEENABLE]);
    EXPECT_EQ(DWORD(D3DFILL_SOLID), add.renderStates[D3DRS_FILLMODE]);
    EXPECT_EQ(static_cast<const void*>(tex), add.textures[0]);
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), add.stageStates[1][D3DTSS_COLOROP]);
    // The scene has no light and no fog: both off in every material.
    EXPECT_EQ(DWORD(FALSE), add.renderStates[D3DRS_LIGHTING]);
    EXPECT_EQ(DWORD(FALSE), add.renderStates[D3DRS_FOGENABLE]);

    // Wireframe drops both textures although the material names them.
    const mirabu::SDrawStates& wire = *NthDraw(rec, 1)->states;
    EXPECT_EQ(DWORD(D3DFILL_WIREFRAME), wire.renderStates[D3DRS_FILLMODE]);
    EXPECT_EQ(nullptr, wire.textures[0]);
    EXPECT_EQ(nullptr, wire.textures[1]);
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), wire.stageStates[1][D3DTSS_COLOROP]);

    // Object flag 0x2000 culls nothing; the same material elsewhere culls clockwise faces and
    // writes depth with the opaque preset.
    const mirabu::SDrawStates& noCull = *NthDraw(rec, 2)->states;
    const mirabu::SDrawStates& cull = *NthDraw(rec, 3)->states;
    EXPECT_EQ(DWORD(D3DCULL_NONE), noCull.renderStates[D3DRS_CULLMODE]);
    EXPECT_EQ(DWORD(D3DCULL_CW), cull.renderStates[D3DRS_CULLMODE]);
    EXPECT_EQ(DWORD(TRUE), cull.renderStates[D3DRS_ZWRITEENABLE]);
    EXPECT_EQ(DWORD(FALSE), cull.renderStates[D3DRS_ALPHABLENDENABLE]);
    EXPECT_EQ(DWORD(D3DTEXF_POINT), cull.samplerStates[0][D3DSAMP_MAGFILTER]);

    // Every draw is an indexed triangle list over the mesh's streams.
    for (const mirabu::SD3DCall* c : rec.Find(mirabu::ED3DCall::Draw)) {
        EXPECT_EQ(D3DPT_TRIANGLELIST, c->primitive);
        EXPECT_EQ(2u, c->primitiveCount);
    }
    // The streams are set for every visible object, the skipped group's too.
    EXPECT_EQ(6u, rec.Count(mirabu::ED3DCall::SetVertexDeclaration));
}

TEST(VgsDrawTest, RepeatPassesAndNoBloomWithoutTargetSwitch) {
    SDrawnScene d(64, 64);
    vgsbuild::SScene s = vgstest::BoxScene();
    s.blooms.clear();
    d.Load(s);
    d.scene.SetRepeat(3, 1, 1);
    CFakeTexture a(d.Own(MakeWorkTexture(d.fx.dev.get())));
    CFakeTexture b(d.Own(MakeWorkTexture(d.fx.dev.get())));
    d.scene.GetBloomWork().textureA = &a; // present, but the scene has no bloom
    d.scene.GetBloomWork().textureB = &b;

    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(d.fx.dev.get(), &rec, false);
    ASSERT_EQ(S_OK, d.Frame(FALSE));
    mirabu::AttachRecorder(d.fx.dev.get(), nullptr);
    std::vector<float> offsets;
    for (const mirabu::SD3DCall* c : rec.Find(mirabu::ED3DCall::SetTransform)) {
        if (c->index == D3DTS_WORLD) {
            offsets.push_back(c->matrix._41 / 2.0f); // in box widths
        }
    }
    EXPECT_EQ((std::vector<float>{2, -2, 1, -1, 0}), offsets);
    EXPECT_EQ(0u, rec.Count(mirabu::ED3DCall::SetRenderTarget));
    EXPECT_EQ(0u, rec.Count(mirabu::ED3DCall::StretchRect));
}

TEST(VgsDrawTest, BloomNeedsBothWorkTexturesAndGlows) {
    SDrawnScene d(256, 256);
    vgsbuild::SScene s = vgstest::BoxScene();
    s.materials[0].emissive = {255, 255, 255, 255};
    s.backgrounds.push_back({{1, 1, u"bg"}, {0, 0, 0, 255}});
    vgsbuild::SBloom bloom;
    bloom.h = {1, 0, u"glow"}; // not marked: active only once a pass has run
    bloom.radius = 4;
    bloom.addAlpha = 255;
    s.blooms.push_back(bloom);
    s.cameras.push_back({{1, 1, u"cam"}});
    d.Load(s);
    d.scene.SelectCamera(0);
    CVGSCamera* camera = d.scene.GetCamera(0);
    camera->aspect = 1;
    camera->SetEye(0, 0, -12);
    camera->SetTarget(0, 0, 0);
    ASSERT_EQ(S_OK, d.scene.SelectCamera(0));

    SVGSBloomWork& work = d.scene.GetBloomWork();
    work.width = 256;
    work.height = 256;
    CFakeTexture a(d.Own(MakeWorkTexture(d.fx.dev.get())));
    CFakeTexture missing;
    work.textureA = &a;
    work.textureB = &missing;
    // A work texture that could not be made leaves the scene without its glow, and its frames
    // are still drawn.
    EXPECT_EQ(S_OK, d.scene.SelectBloom(TRUE, 0));
    EXPECT_EQ(nullptr, d.scene.GetBloom(-1));

    // Without the glow: a sharp edge, black just outside the box.
    ASSERT_EQ(S_OK, d.Frame(TRUE));
    const std::vector<uint32_t> sharp = d.fx.BackBufferPixels();
    CFakeTexture b(d.Own(MakeWorkTexture(d.fx.dev.get())));
    work.textureB = &b;
    ASSERT_EQ(S_OK, d.scene.SelectBloom(FALSE, 0));
    ASSERT_NE(nullptr, d.scene.GetBloom(-1));
    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(d.fx.dev.get(), &rec, true);
    ASSERT_EQ(S_OK, d.Frame(TRUE));
    mirabu::AttachRecorder(d.fx.dev.get(), nullptr);
    const std::vector<uint32_t> glow = d.fx.BackBufferPixels();
    // The pass ends on the back buffer again.
    ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(S_OK, d.fx.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
    const auto targets = rec.Find(mirabu::ED3DCall::SetRenderTarget);
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(static_cast<const void*>(back.get()), targets.back()->object);

    // Find the box's right edge on the middle row, then look a few pixels past it.
    const int y = 128;
    int edge = 128;
    while (edge < 255 && (sharp[y * 256 + edge + 1] & 0xFFFFFF) != 0) {
        ++edge;
    }
    ASSERT_LT(edge, 250);
    const auto red = [](uint32_t p) { return (p >> 16) & 0xFF; };
    EXPECT_EQ(0u, red(sharp[y * 256 + edge + 3]));
    EXPECT_GT(red(glow[y * 256 + edge + 3]), 8u);
    EXPECT_GE(red(glow[y * 256 + 128]), red(sharp[y * 256 + 128]));
}

// ---------------------------------------------------------------------------------------------
// The golden picture: a lit textured box, a sphere fading its vertex alpha, a wireframe ground
// grid running into linear fog, a bloom. Any channel may differ by kTolerance; at most
// kMaxOffPixels pixels may differ by more.
namespace {

constexpr UINT kGoldenWidth = 320;
constexpr UINT kGoldenHeight = 240;
constexpr int kTolerance = 6;
constexpr size_t kMaxOffPixels = 32;

vgsbuild::SScene GoldenScene() {
    vgsbuild::SScene s;
    s.backgrounds.push_back({{1, 1, u"sky"}, {40, 48, 80, 255}});
    vgsbuild::SBloom bloom;
    bloom.h = {1, 1, u"glow"};
    bloom.radius = 3;
    bloom.addAlpha = 96;
    s.blooms.push_back(bloom);
    vgsbuild::SLight light;
    light.h = {1, 1, u"sun"};
    light.diffuse = {255, 240, 220, 255};
    light.ambient = {60, 60, 60, 255};
    light.direction = {0.5f, -0.7f, 0.6f};
    s.lights.push_back(light);
    vgsbuild::SFog fog;
    fog.h = {1, 1, u"haze"};
    fog.start = 6;
    fog.end = 22;
    fog.colour = {40, 48, 80, 255};
    s.fogs.push_back(fog);
    s.cameras.push_back({{1, 1, u"cam"}});

    const DWORD solid = VGSMAT_ENABLED | VGSMAT_SOLID | VGSMAT_ZWRITE | VGSMAT_GOURAUD;
    vgsbuild::SMaterial box =
        Material(u"crate", solid | VGSMAT_TEXTURE1 | VGSMAT_CULL_CCW | VGSMAT_LIGHTING | VGSMAT_FOG,
                 0, u"crate.png");
    box.emissive = {0, 0, 0, 255};
    box.ambient = {255, 255, 255, 255};
    box.diffuse = {255, 255, 255, 255};
    s.materials.push_back(box);
    vgsbuild::SMaterial ghost =
        Material(u"ghost", solid | VGSMAT_TEXTURE1 | VGSMAT_FOG, 0x2, u"crate.png");
    ghost.keys[0] = {Key(kAlphaChange, 2, 0, {-1}), Key(kAlphaChange, 2, 0, {0})};
    s.materials.push_back(ghost);
    s.materials.push_back(Material(u"lines", VGSMAT_ENABLED | VGSMAT_FOG));
    s.materials.back().emissive = {120, 220, 140, 255};

    s.meshes.push_back(vgsbuild::MakeBox(u"box", 2, 2, 2, u"crate"));
    s.meshes.push_back(vgsbuild::MakeSphere(u"ball", 1.2f, 16, 10, u"ghost"));
    s.meshes.push_back(vgsbuild::MakeGrid(u"ground", 60, 20, u"lines"));
    vgsbuild::SObject crate = Object(u"crate", u"box");
    crate.position = {-1.6f, 1, 0};
    crate.tracks[0] = {Key(kRotate, 4, 0, {0, 90, 0})};
    s.objects.push_back(crate);
    vgsbuild::SObject ball = Object(u"ball", u"ball");
    ball.position = {1.8f, 1.2f, -0.5f};
    ball.drawOrder = 2; // after the opaque things
    s.objects.push_back(ball);
    s.objects.push_back(Object(u"ground", u"ground"));
    return s;
}

} // namespace

TEST(VgsDrawTest, GoldenScene) {
    SDrawnScene d(kGoldenWidth, kGoldenHeight);
    d.AddTexture(u"crate.png", MakeChecker(d.fx.dev.get(), 0xFFE0A040, 0xFF805020));
    d.Load(GoldenScene());
    CVGSCamera* camera = d.scene.GetCamera(0);
    camera->SetEye(0, 4, -9);
    camera->SetTarget(0, 0.8f, 0);
    CFakeTexture a(d.Own(MakeWorkTexture(d.fx.dev.get())));
    CFakeTexture b(d.Own(MakeWorkTexture(d.fx.dev.get())));
    SVGSBloomWork& work = d.scene.GetBloomWork();
    work = {TRUE, kGoldenWidth, kGoldenHeight, &a, &b, nullptr};
    ASSERT_EQ(S_OK, d.scene.SelectCamera(0));
    ASSERT_EQ(S_OK, d.scene.Animate(1000)); // the box a quarter round, the ball half faded
    EXPECT_EQ(128u, d.scene.GetMesh(0)->GetColours(false)[0] >> 24);
    ASSERT_EQ(S_OK, d.Frame(TRUE));
    const std::vector<uint32_t> px = d.fx.BackBufferPixels();
    ASSERT_EQ(size_t(kGoldenWidth) * kGoldenHeight, px.size());

    vgstest::ExpectGolden(px, kGoldenWidth, kGoldenHeight, "golden_scene.png", kTolerance,
                          kMaxOffPixels);
}
