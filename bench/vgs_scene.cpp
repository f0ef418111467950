// One frame of the demo's battle background ("fb01_01", from its source text) at 800 x 600 as the
// battle draws it: repeated twice along x, the keys moving on, with its bloom and without. The
// counter "of_budget" is the frame's time over the 8 ms the battle allows its background; run
// on one core (taskset -c 0).
// Built with OSMesa (libosmesa6-dev), a fixed-function OpenGL 1.x twin draws the same meshes
// with the same matrices, light, fog and textures (no bloom) through Mesa's llvmpipe on one
// thread; the counter "vs_llvmpipe" of the case without bloom is our time over the twin's (run
// first), like for like.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/RasterThreadsBench.h"
#include "game/vgssceneutil/VGScene.h"
#include "platform/base/File.h"
#include "platform/d3d/D3D9.h"
#include "platform/d3d/D3DX9.h"
#include "tools/vgsbuild/VgsBuild.h"

#ifdef MIRABU_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cstdlib>
#endif

namespace {

constexpr double kBudgetMs = 8.0;

// Wraps a texture in the interface the scene binds to. It does not own the texture:
// SBattleBackground::owned holds the reference that gets released.
class CBenchTexture : public CVGSTexture {
public:
    explicit CBenchTexture(IDirect3DTexture9* texture) : m_texture(texture) {}
    IDirect3DTexture9* GetTexture() override { return m_texture; }

private:
    IDirect3DTexture9* m_texture;
};

// A device with the loaded scene and its textures. Each benchmark function builds its own, so the
// animation starts afresh there. An early return from the constructor leaves ok false, and the
// destructor copes with a device or Direct3D object that was never made.
struct SBattleBackground {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    std::vector<IDirect3DTexture9*> owned;
    std::vector<CBenchTexture> textures;
    CVGSNameIndex index;
    CVGScene scene;
    bool ok = false;

    SBattleBackground() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 800;
        p.BackBufferHeight = 600;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        if (d3d == nullptr ||
            FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &p, &dev))) {
            return;
        }
        std::ifstream in(std::string(MIRABU_SOURCE_DIR) + "/demo/btf/fb01_01.txt");
        std::ostringstream text;
        text << in.rdbuf();
        vgsbuild::SScene s;
        std::string error;
        if (!vgsbuild::ParseSceneText(text.str(), &s, &error)) {
            return;
        }
        // The scene reader takes a file handle, so the text is built into the binary form, put
        // into the in-memory files under a path and opened again by that same path. Nothing is
        // written to disk.
        const std::vector<BYTE> bytes = vgsbuild::BuildScene(s);
        const std::u16string path = u"/bench/fb01_01.vgs";
        mirabu::MemoryFiles::Put(path, std::string(bytes.begin(), bytes.end()));
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        scene.SetDevice(dev, false, false);
        const HRESULT read = scene.ReadScene(file, LONGLONG(bytes.size()));
        // Closed before the result is tested, so a failed read does not leave the handle open.
        CloseHandle(file);
        if (FAILED(read)) {
            return;
        }
        // The container's 64 x 64 pictures, and the two 256 x 256 work textures of the bloom.
        textures.reserve(4);
        for (const char16_t* name : {u"rock.png", u"ghost.png"}) {
            textures.emplace_back(Texture(64, 0, D3DPOOL_MANAGED));
            // The index keeps the address of an element of the vector. The reserve(4) above stops
            // the vector from moving its elements as it grows; a fifth texture needs a larger
            // reserve, or these addresses would dangle.
            index.Add(name, &textures.back());
        }
        // These two become elements 2 and 3, which the bloom work below refers to by number, so
        // they have to follow the two pictures.
        textures.emplace_back(Texture(256, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
        textures.emplace_back(Texture(256, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
        // Looks the materials' textures up by name, so the index has to be filled by now.
        scene.BindMaterialTextures(&index);
        scene.PrepareMeshes();
        // The size is that of the back buffer. Bloom starts enabled; BattleBackgroundFrame sets
        // the flag again for its own case.
        scene.GetBloomWork() = {TRUE, 800, 600, &textures[2], &textures[3], nullptr};
        CVGSCamera* camera = scene.GetCamera(0);
        camera->SetEye(0, 4, -9);
        camera->SetTarget(0, 0.8f, 0);
        scene.SelectCamera(0);
        scene.SetRepeat(2, 1, 1);
        // Set last, so that it vouches for all the steps above.
        ok = true;
    }
    // The scene lets go of its resources first, then the textures, then the device that made them,
    // and the Direct3D object last.
    ~SBattleBackground() {
        scene.Release();
        for (IDirect3DTexture9* t : owned) {
            t->Release();
        }
        if (dev != nullptr) {
            dev->Release();
        }
        if (d3d != nullptr) {
            d3d->Release();
        }
    }
    // Makes a square texture of one level and notes it in owned. Only the managed ones are filled
    // with a picture; the others are render targets, which the bloom draws into.
    IDirect3DTexture9* Texture(UINT size, DWORD usage, D3DPOOL pool) {
        IDirect3DTexture9* t = nullptr;
        dev->CreateTexture(size, size, 1, usage, D3DFMT_A8R8G8B8, pool, &t, nullptr);
        if (t != nullptr && pool == D3DPOOL_MANAGED) {
            D3DLOCKED_RECT lr;
            t->LockRect(0, &lr, nullptr, 0);
            for (UINT y = 0; y < size; ++y) {
                // Rows are stepped by the pitch in bytes, since a locked row may be longer than
                // size * 4.
                auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                for (UINT x = 0; x < size; ++x) {
                    // Squares of 8 pixels, all opaque. Pixel (8, 0) gives 1 ^ 0 = 1 and the first
                    // colour, (8, 8) gives 1 ^ 1 = 0 and the second. CGlTwin builds the same
                    // pattern and has to change along with this one.
                    row[x] = ((x / 8) ^ (y / 8)) & 1 ? 0xFFE0A040 : 0xFF305080;
                }
            }
            t->UnlockRect(0);
        }
        owned.push_back(t);
        return t;
    }
    // Animation is part of the frame, and so of the measured time. There is no Present, so showing
    // the picture is not.
    void Frame() {
        scene.Animate(16);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
        scene.Draw(TRUE, nullptr);
        dev->EndScene();
    }
};

// The twin's mean frame time, left by BM_LlvmpipeTwinFrame for BattleBackgroundFrame. It stays 0
// when the twin was not built or did not run.
double g_TwinMs = 0;

// Returns the mean time of a frame in milliseconds: 250 frames taking 500 ms in total give 2. It
// measures elapsed time, not CPU time, so work spread over several threads counts by how long the
// frame took.
template <typename TFrame> double TimedFrames(benchmark::State& state, TFrame frame) {
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    return totalMs / static_cast<double>(state.iterations());
}

#ifdef MIRABU_HAVE_OSMESA
// The same frame on llvmpipe: our matrices (the scene's after one frame of ours), depth range
// mapped from Direct3D's 0..1 to OpenGL's -1..1.
class CGlTwin {
public:
    explicit CGlTwin(SBattleBackground* b) : m_b(b), m_pixels(800 * 600 * 4) {
        // Zero makes llvmpipe rasterise on the calling thread. It is read from the environment, so
        // it has to be set before the context is created.
        setenv("LP_NUM_THREADS", "0", 1);
        // 16 bits of depth, like the D16 buffer of our device. The context draws into m_pixels,
        // which therefore has to live as long as the context.
        m_context = OSMesaCreateContextExt(OSMESA_BGRA, 16, 0, 0, nullptr);
        if (m_context == nullptr ||
            !OSMesaMakeCurrent(m_context, m_pixels.data(), GL_UNSIGNED_BYTE, 800, 600)) {
            return;
        }
        // The device holds the scene's view and projection only after a frame has been drawn. They
        // are copied once here and used for all the twin's frames.
        b->Frame();
        b->dev->GetTransform(D3DTS_VIEW, &m_view);
        D3DMATRIX projection;
        b->dev->GetTransform(D3DTS_PROJECTION, &projection);
        D3DXMATRIX depth;
        D3DXMatrixIdentity(&depth);
        // With row vectors this turns z into 2z - w: a depth of 0 becomes -1, 0.5 becomes 0 and 1
        // stays 1. It has to be multiplied on the right, to act after the projection.
        depth._33 = 2;
        depth._43 = -1;
        m_projection = D3DXMATRIX(projection) * depth;
        glGenTextures(2, m_textures);
        std::vector<DWORD> checker(64 * 64);
        for (UINT i = 0; i < checker.size(); ++i) {
            checker[i] = (((i % 64) / 8) ^ (i / 64 / 8)) & 1 ? 0xFFE0A040 : 0xFF305080;
        }
        for (GLuint t : m_textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            // Without this the default minifying filter would expect mipmaps, and a texture with a
            // single level would count as incomplete and not be applied.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         checker.data());
        }
        ok = true;
    }
    ~CGlTwin() {
        if (m_context != nullptr) {
            OSMesaDestroyContext(m_context);
        }
    }

    void Frame() {
        CVGScene& scene = m_b->scene;
        const CVGSBackGround* bg = scene.GetBackground(0);
        glClearColor(bg->colour[0] / 255.0f, bg->colour[1] / 255.0f, bg->colour[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // Direct3D takes clockwise triangles as front faces where OpenGL defaults to
        // counter-clockwise. Without this, groups that cull would lose the wrong side.
        glFrontFace(GL_CW);
        glMatrixMode(GL_PROJECTION);
        // Direct3D stores rows for row vectors and OpenGL columns for column vectors, so the same
        // 16 floats in memory mean the same transform and need no transposing.
        glLoadMatrixf(&m_projection._11);
        glMatrixMode(GL_MODELVIEW);
        // OpenGL transforms a light's position by the modelview matrix current at the glLightfv
        // call. The view alone has to be loaded by then, as the light is given in world space.
        glLoadMatrixf(&m_view._11);
        const CVGSLight* light = scene.GetLight(0);
        // The scene stores the way the light travels, OpenGL wants the way towards it, hence the
        // signs. The fourth value 0 makes it a directional light.
        const GLfloat towards[4] = {-light->direction[0], -light->direction[1],
                                    -light->direction[2], 0};
        glLightfv(GL_LIGHT0, GL_POSITION, towards);
        SetColour(GL_LIGHT0, GL_DIFFUSE, light->diffuse, glLightfv);
        SetColour(GL_LIGHT0, GL_AMBIENT, light->ambient, glLightfv);
        glEnable(GL_LIGHT0);
        const CVGSFog* fog = scene.GetFog(0);
        const GLfloat fogColour[4] = {fog->colour[0] / 255.0f, fog->colour[1] / 255.0f,
                                      fog->colour[2] / 255.0f, 1};
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, fog->start);
        glFogf(GL_FOG_END, fog->end);
        glFogfv(GL_FOG_COLOR, fogColour);
        const CVGSBoundingBox& bounds = scene.GetBounds();
        const float width = bounds.max[0] - bounds.min[0];
        // The repeats along x: with bounds from -5 to 5 the width is 10, and the whole draw list
        // is drawn at offsets 10, -10 and 0. This is the counterpart of SetRepeat(2, 1, 1) and has
        // to match it.
        for (float pass : {1.0f, -1.0f, 0.0f}) {
            for (DWORD n = 0; n < scene.GetDrawListCount(); ++n) {
                DrawObject(scene.GetDrawListAt(n), pass * width);
            }
        }
        glFinish();
    }

    bool ok = false;

private:
    template <typename TSet>
    static void SetColour(GLenum target, GLenum what, const BYTE* c, TSet set) {
        // Bytes in the order red, green, blue, alpha become 0 to 1. The setter is a parameter so
        // that lights and materials can share this.
        const GLfloat f[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
        set(target, what, f);
    }

    void DrawObject(CVGSObject* object, float offset) {
        CVGSMesh* mesh = object->GetMesh();
        if (mesh == nullptr || mesh->GetVertexCount() == 0) {
            return;
        }
        D3DXMATRIX world, pass;
        object->GetMatrix(&world);
        D3DXMatrixTranslation(&pass, offset, 0, 0);
        // Read from left to right: the object's own matrix, the shift of this repeat, then the
        // view. The light is already fixed in eye space, so loading this does not move it.
        const D3DXMATRIX modelView = world * pass * D3DXMATRIX(m_view);
        glLoadMatrixf(&modelView._11);
        glEnableClientState(GL_VERTEX_ARRAY);
        // The arrays are not copied here; OpenGL reads the mesh's memory during glDrawElements.
        glVertexPointer(3, GL_FLOAT, 0, mesh->GetPositions(false));
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, mesh->GetNormals());
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, mesh->GetTexCoords(false, 0));
        glEnableClientState(GL_COLOR_ARRAY);
        // The colours are packed ARGB values, which lie in memory as blue, green, red, alpha.
        // GL_COLOR_MATERIAL stays off, so they show only on groups drawn without lighting.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, mesh->GetColours(false));
        for (DWORD g = 0; g < mesh->GetGroupCount(); ++g) {
            const SVGSFaceGroup* group = mesh->GetGroup(g);
            const CVGSMaterial* m = group->material;
            if (m == nullptr || group->triangles == 0) {
                continue;
            }
            // OpenGL state carries over from group to group, so each switch below is set both
            // ways.
            const DWORD flags = m->GetFlags();
            (flags & 0x10000) != 0 ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
            (flags & 0x20000) != 0 ? glEnable(GL_FOG) : glDisable(GL_FOG);
            glPolygonMode(GL_FRONT_AND_BACK, (flags & 0x10) != 0 ? GL_FILL : GL_LINE);
            // Flags of 0x12 give filled, textured triangles; with 0x2 alone the group is drawn as
            // plain lines.
            const bool textured = (flags & 0x10) != 0 && (flags & 0x2) != 0;
            if (textured) {
                glEnable(GL_TEXTURE_2D);
                // Both textures hold the same checker, so alternating them changes the binding but
                // not the picture.
                glBindTexture(GL_TEXTURE_2D, m_textures[g % 2]);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            const bool blended = (m->stageFlags & 0x2) != 0;
            blended ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            (flags & 0x40) != 0 ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
            SetColour(GL_FRONT_AND_BACK, GL_DIFFUSE, m->diffuse, glMaterialfv);
            SetColour(GL_FRONT_AND_BACK, GL_AMBIENT, m->ambient, glMaterialfv);
            SetColour(GL_FRONT_AND_BACK, GL_EMISSION, m->emissive, glMaterialfv);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(group->triangles * 3),
                           GL_UNSIGNED_SHORT, group->indices);
        }
    }

    // Borrowed: the background has to outlive the twin.
    SBattleBackground* m_b;
    std::vector<BYTE> m_pixels;
    OSMesaContext m_context = nullptr;
    GLuint m_textures[2] = {};
    D3DMATRIX m_view{};
    D3DXMATRIX m_projection;
};

void BM_LlvmpipeTwinFrame(benchmark::State& state) {
    SBattleBackground b;
    if (!b.ok) {
        state.SkipWithError("the demo scene did not load");
        return;
    }
    // Declared after the background, so it is destroyed first.
    CGlTwin twin(&b);
    if (!twin.ok) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    g_TwinMs = TimedFrames(state, [&] {
        // Our own Frame() animates inside its timed part, so the twin's time has to include the
        // same step.
        b.scene.Animate(16);
        twin.Frame();
    });
    state.counters["ms"] = g_TwinMs;
}
// Registered ahead of the other two, so that g_TwinMs is known when they compute their ratio.
BENCHMARK(BM_LlvmpipeTwinFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

void BattleBackgroundFrame(benchmark::State& state, bool bloom) {
    SBattleBackground b;
    if (!b.ok) {
        state.SkipWithError("the demo scene did not load");
        return;
    }
    b.scene.GetBloomWork().enabled = bloom ? TRUE : FALSE;
    const CRasterThreadsArg threads(state);
    const double meanMs = TimedFrames(state, [&] { b.Frame(); });
    state.counters["ms"] = meanMs;
    // A mean of 6 ms gives 0.75; above 1 the frame overruns the budget.
    state.counters["of_budget"] = meanMs / kBudgetMs;
    // The twin has no bloom and runs on one thread, so only that case of ours compares. The test
    // of g_TwinMs also keeps the division away from zero.
    if (!bloom && g_TwinMs > 0 && threads.threads == 1) {
        // Our 6 ms against 4 ms of the twin gives 1.5; below 1 we are the faster.
        state.counters["vs_llvmpipe"] = meanMs / g_TwinMs;
    }
    threads.Report(state, bloom ? "bloom" : "no bloom", meanMs);
}

void BM_BattleBackgroundFrame(benchmark::State& state) {
    BattleBackgroundFrame(state, true);
}
BENCHMARK(BM_BattleBackgroundFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BattleBackgroundFrameNoBloom(benchmark::State& state) {
    BattleBackgroundFrame(state, false);
}
BENCHMARK(BM_BattleBackgroundFrameNoBloom)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
