// Scenes opened loose, from an archive folder and from an archive, with the textures their
// materials name decoded from the scene's Kav container at once or as worker jobs.
#include "game/vgssceneutil/VGSKVScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/Initial.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "lib/app/File.h"
#include "lib/app/ThreadWorker.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/kavpack/KavPack.h"
#include "tools/kestpack/KestPack.h"

namespace {

// Materials "wall" ("wall.png"), "wall2" ("tex\wall.png": the same entry, bound to nothing),
// "floor" ("floor.png") and the box's own "mat" without a texture.
vgsbuild::SScene TexturedScene() {
    vgsbuild::SScene s = vgstest::BoxScene();
    const struct {
        const char16_t* name;
        const char16_t* texture;
    } kMaterials[] = {
        {u"wall", u"wall.png"}, {u"wall2", u"tex\\wall.png"}, {u"floor", u"floor.png"}};
    for (const auto& m : kMaterials) {
        vgsbuild::SMaterial material;
        material.h.name = m.name;
        material.h.flags = 0x1 | 0x2;
        material.texture1 = m.texture;
        s.materials.push_back(material);
    }
    return s;
}

// The fixture keeps one scene for the whole test and ties its life to the worker and the device. A
// test writes its files, loads the scene, polls until the textures have arrived when they load as
// jobs, and binds them. TearDown then undoes things in the reverse order.
class VgsKVSceneTest : public CImageDeviceTest {
protected:
    void SetUp() override {
        CImageDeviceTest::SetUp();
        m_savedMainThread = g_MainThreadId;
        // The test's own thread takes the place of the main thread for the length of the test. The
        // former value is put back in TearDown, since the variable is shared with every other test
        // in the process.
        g_MainThreadId = GetCurrentThreadId();
    }
    void TearDown() override {
        // The scene goes first, while the worker it may have queued jobs on and the device its
        // textures belong to are still there.
        m_scene.Release();
        // Tests that decode at once never start the worker, so only a start that succeeded is
        // undone.
        if (m_workerStarted) {
            g_Worker.Stop();
        }
        g_MainThreadId = m_savedMainThread;
        CImageDeviceTest::TearDown();
    }

    static std::string SceneBytes(const vgsbuild::SScene& scene) {
        const std::vector<BYTE> bytes = vgsbuild::BuildScene(scene);
        // Built from the iterator range, so that zero bytes in the binary scene don't cut the
        // string short.
        return std::string(bytes.begin(), bytes.end());
    }
    // The container "scene.kav" with the named pictures, each `edge` square.
    static std::string Container(const std::vector<std::pair<std::string, DWORD>>& pictures) {
        kavpack::SContainer c;
        for (const auto& [tag, edge] : pictures) {
            // Each picture carries a single tag, the name it is searched by. The tests give their
            // pictures different edges, so that the size of a bound texture tells which picture it
            // was made from.
            kavpack::SPicture p;
            p.stream = Png(edge, edge);
            p.tags = {tag};
            c.pictures.push_back(p);
        }
        std::string bytes, error;
        // An EXPECT, because a fatal assertion can't be used in a function that returns a value.
        EXPECT_TRUE(kavpack::BuildContainerForName(c, u"scene.kav", {}, &bytes, &error)) << error;
        return bytes;
    }
    void StartWorker() {
        // A failed ASSERT leaves only this helper and the flag stays false, so TearDown doesn't
        // stop a worker that never ran.
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        m_workerStarted = true;
    }
    // Polls as a screen does, once a frame, letting the worker finish in between.
    int PollUntilLoaded(HRESULT* result) {
        int done = 0;
        // The limit of four frames turns a texture that never arrives into a result of 0 instead
        // of an endless loop. Waiting for the worker before each poll keeps the outcome
        // independent of thread timing.
        for (int frame = 0; frame < 4 && !done; ++frame) {
            g_Worker.WaitUntilIdle();
            done = m_scene.PollTextures(result);
        }
        return done;
    }
    CVGSMaterial* Material(const char16_t* name) {
        // The walk ends at the first index for which the scene has no material. The tests use the
        // result without a null check, so they ask only for names the scene holds.
        for (DWORD n = 0; CVGSMaterial* m = m_scene.GetMaterial(n); ++n) {
            if (std::u16string(m->GetName()) == name) {
                return m;
            }
        }
        return nullptr;
    }

    CVGSKVScene m_scene;
    DWORD m_savedMainThread = 0;
    bool m_workerStarted = false;
};

TEST_F(VgsKVSceneTest, LoadNowBindsWhatTheContainerHasAndLogsWhatItLacks) {
    WriteFile("scene.vgs", SceneBytes(TexturedScene()));
    // The tag has a folder and capitals that the material's "wall.png" lacks. The picture must be
    // found all the same, so neither may count in the search.
    WriteFile("scene.kav", Container({{"pictures\\WALL.PNG", 64}}));
    {
        testsupport::CCapturedLog log;
        // A picture missing from the container is logged and does not fail the load. The last
        // argument asks for decoding inside the call, which is why this test needs no worker.
        ASSERT_EQ(m_scene.Load(nullptr, PathOf("scene.vgs").c_str(), false, true), S_OK);
        EXPECT_TRUE(log.Contains(u"FAILED. Index Search Errpr. scene.kav - floor.png"));
    }
    CVGSKVTextureList* list = m_scene.GetTextureList();
    EXPECT_EQ(list->GetIndex()->GetCount(), 2u); // "wall.png" once for both folders
    EXPECT_EQ(std::u16string(list->GetContainerName()), u"scene.kav");
    CVGSKVTexture* wall = list->Find(u"wall.png");
    CVGSKVTexture* floor = list->Find(u"floor.png");
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(floor, nullptr);
    EXPECT_TRUE(wall->IsLoaded());
    EXPECT_EQ(std::u16string(wall->GetName()), u"wall.png");
    EXPECT_FALSE(floor->IsLoaded());
    // Starts as a failure, so that the S_OK checked below must have been written by the poll.
    HRESULT result = E_FAIL;
    EXPECT_EQ(m_scene.PollTextures(&result), 0); // the floor never arrives
    EXPECT_EQ(result, S_OK);

    // Loading leaves only the decoded picture in system memory; the bind makes the video texture
    // from it. Until then, being loaded does not mean there is something to draw with.
    ASSERT_EQ(m_scene.BindTextures(nullptr), S_OK);
    ASSERT_NE(wall->GetTexture(), nullptr);
    EXPECT_EQ(wall->GetVideoTexture()->GetSize(), 64u);
    EXPECT_EQ(floor->GetTexture(), nullptr);
    EXPECT_EQ(Material(u"wall")->boundTexture1, wall);
    EXPECT_EQ(Material(u"wall2")->boundTexture1, nullptr); // bound by its whole name
    // The material gets the list's entry even though that entry has no picture. A bound pointer
    // that isn't null therefore doesn't promise a device texture behind it.
    EXPECT_EQ(Material(u"floor")->boundTexture1, floor);

    // Surrendered and bound again; a new picture size replaces the video texture.
    m_scene.SurrenderTextures();
    // Surrendering drops the device texture but keeps the video texture object, so the entry and
    // the materials bound to it stay valid for the next bind.
    EXPECT_TRUE(wall->GetVideoTexture()->IsTempReleased());
    EXPECT_EQ(wall->GetTexture(), nullptr);
    ASSERT_EQ(m_scene.BindTextures(nullptr), S_OK);
    EXPECT_NE(wall->GetTexture(), nullptr);
    // Released at the end of the frame, restored by the next bind.
    m_scene.RequestTextureRestore();
    EXPECT_TRUE(wall->GetVideoTexture()->IsReleaseRequested());
    // The request only marks the texture. The release happens in this call, which the test makes
    // itself because no frame is being run.
    ASSERT_EQ(g_Graphics.ProcessPendingReleases(), S_OK);
    EXPECT_EQ(wall->GetTexture(), nullptr);
    ASSERT_EQ(m_scene.BindTextures(nullptr), S_OK);
    EXPECT_NE(wall->GetTexture(), nullptr);
    // The system picture grows from 64 to 128 while the video texture still has 64, so realizing
    // can't reuse the old one and has to make another from the same source.
    ASSERT_EQ(wall->GetSystemTexture()->Create(&g_Graphics, 128, 0), S_OK);
    ASSERT_EQ(wall->Realize(), S_OK);
    EXPECT_EQ(wall->GetVideoTexture()->GetSize(), 128u);
    EXPECT_EQ(wall->GetVideoTexture()->GetSource(), wall->GetSystemTexture());

    m_scene.Release();
    // The list is still read here, so releasing the scene has to empty it and not destroy it.
    EXPECT_EQ(list->GetIndex()->GetCount(), 0u);
    EXPECT_TRUE(g_Graphics.VideoTextures().IsEmpty());
}

TEST_F(VgsKVSceneTest, JobsAreQueuedWithTheWorkerPausedAndResumedOnlyIfItRan) {
    StartWorker();
    // From the archive's folder: loose files first.
    WriteFile("btf/scene.vgs", SceneBytes(TexturedScene()));
    WriteFile("btf/scene.kav", Container({{"wall.png", 32}, {"floor.png", 16}}));
    ASSERT_EQ(m_scene.Load(u"btf.arc", u"scene.vgs", false, false), S_OK);
    // Load pauses the worker while it queues its jobs and must leave it as it found it, here
    // running.
    EXPECT_FALSE(g_Worker.IsPaused());
    HRESULT result = E_FAIL;
    ASSERT_EQ(PollUntilLoaded(&result), 1);
    EXPECT_EQ(result, S_OK);
    CVGSKVTexture* floor = m_scene.GetTextureList()->Find(u"floor.png");
    // Once the poll has collected a finished job, the entry no longer refers to it.
    EXPECT_EQ(floor->GetJobId(), THREADJOB_INVALID_ID);
    ASSERT_EQ(m_scene.BindTextures(nullptr), S_OK);
    // The two pictures are 32 and 16 wide, so 16 shows that the jobs did not swap their results.
    EXPECT_EQ(floor->GetVideoTexture()->GetSize(), 16u);

    // A paused worker stays paused: nothing arrives until the owner resumes it.
    ASSERT_EQ(g_Worker.Pause(), 0u);
    ASSERT_EQ(m_scene.Load(u"btf.arc", u"scene.vgs", false, false), S_OK);
    EXPECT_TRUE(g_Worker.IsPaused());
    // With the worker paused this has to return although jobs are queued, or the test would hang
    // here.
    g_Worker.WaitUntilIdle();
    // Textures still on their way give 0 with S_OK: an unfinished load is not an error.
    EXPECT_EQ(m_scene.PollTextures(&result), 0);
    EXPECT_EQ(result, S_OK);
    ASSERT_EQ(g_Worker.Resume(), 0u);
    EXPECT_EQ(PollUntilLoaded(&result), 1);

    // Released while queued: the jobs go with the textures.
    ASSERT_EQ(g_Worker.Pause(), 0u);
    ASSERT_EQ(m_scene.Load(u"btf.arc", u"scene.vgs", false, false), S_OK);
    // The worker is paused, so the jobs are still waiting at this point. They have to be withdrawn
    // here, because after the resume they would write into textures that no longer exist.
    m_scene.Release();
    ASSERT_EQ(g_Worker.Resume(), 0u);
    g_Worker.WaitUntilIdle();
    EXPECT_FALSE(g_Worker.IsBusy());
}

TEST_F(VgsKVSceneTest, TexturesFromInsideAnArchiveAtTheEntrysOffset) {
    StartWorker();
    // The filler entry of 777 bytes is packed along with the scene so that the container lies at
    // an uneven place inside the archive. A decoder that took offsets from the start of the
    // archive would read the wrong bytes.
    std::vector<kestpack::SPackEntry> entries = {
        {u"a.bin", std::string(777, 'a')},
        {u"scene.kav", Container({{"wall.png", 8}, {"floor.png", 4}})},
        {u"scene.vgs", SceneBytes(TexturedScene())},
    };
    ASSERT_EQ(kestpack::WriteArchive(PathOf("btf.arc"), entries), S_OK);
    // The same scene object is loaded twice with no release in between, first decoding at once and
    // then through jobs. The second load must replace what the first one left.
    for (bool now : {true, false}) {
        SCOPED_TRACE(now);
        ASSERT_EQ(m_scene.Load(u"btf.arc", u"scene.vgs", false, now), S_OK);
        HRESULT result = E_FAIL;
        ASSERT_EQ(PollUntilLoaded(&result), 1);
        ASSERT_EQ(m_scene.BindTextures(nullptr), S_OK);
        EXPECT_EQ(m_scene.GetTextureList()->Find(u"wall.png")->GetVideoTexture()->GetSize(), 8u);
    }
}

TEST_F(VgsKVSceneTest, EmptyListsMissingFilesAndNameArrays) {
    StartWorker(); // the textures load as jobs
    WriteFile("plain.vgs", SceneBytes(vgstest::BoxScene()));
    ASSERT_EQ(m_scene.Load(nullptr, PathOf("plain.vgs").c_str(), false, false), S_OK);
    HRESULT result = E_FAIL;
    EXPECT_EQ(m_scene.PollTextures(&result), 1); // no textures: done at once
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(m_scene.BindTextures(nullptr), S_OK);
    EXPECT_EQ(m_scene.GetTextureList()->GetIndex()->GetCount(), 0u);

    {
        testsupport::CCapturedLog log;
        EXPECT_EQ(m_scene.Load(nullptr, PathOf("none.vgs").c_str(), false, true), E_FAIL);
        CPartialFile direct;
        // Opening the same missing file directly yields the code to expect, so the test requires
        // the scene to pass the error on without fixing its value. The loose load above reports a
        // plain E_FAIL instead.
        const HRESULT missing = OpenDataFile(&direct, u"btf.arc", u"none.vgs", nullptr);
        ASSERT_TRUE(FAILED(missing));
        EXPECT_EQ(m_scene.Load(u"btf.arc", u"none.vgs", false, true), missing);
    }

    // Name arrays: a flag of 0 indexes the name without a texture; the first of a key keeps it.
    CVGSKVTextureList list;
    const WCHAR* names[] = {u"a\\one.png", u"two.png", u"b\\one.png"};
    // Names 0 and 2 both reduce to "one.png" and name 1 has the flag 0. That leaves two index
    // entries, "one.png" with a texture and "two.png" without, so finding "two.png" gives null.
    const BYTE flags[] = {1, 0, 1};
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(list.Create(3, nullptr, flags), E_INVALIDARG);
    }
    ASSERT_EQ(list.Create(3, names, flags), S_OK);
    EXPECT_EQ(list.GetIndex()->GetCount(), 2u);
    EXPECT_NE(list.Find(u"one.png"), nullptr);
    EXPECT_EQ(list.Find(u"two.png"), nullptr);
    // "one.png" has a texture that was never loaded, so the list isn't complete, but no job has
    // failed either.
    EXPECT_EQ(list.PollAll(&result), 0); // nothing loaded, nothing pending
    EXPECT_EQ(result, S_OK);
    {
        testsupport::CCapturedLog log;
        EXPECT_EQ(list.LoadEachNow(nullptr, u"none.kav"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(list.BuildFromScene(nullptr), E_INVALIDARG);
    }
    WCHAR name[MAX_PATH];
    CVGSKVTextureList::MakeFileName(name, MAX_PATH, u"btf\\fb01_01.vgs");
    EXPECT_EQ(std::u16string(name), u"fb01_01.vgs");

    // The bloom works on the 800 x 600 frame; without anti-aliasing there is no intermediate.
    struct STexture : CVGSTexture {};
    // The bloom work stores the addresses it is given, so the scene must not draw its bloom once
    // these locals are gone.
    STexture a, b;
    ASSERT_EQ(m_scene.SetupBloom(&a, &b), S_OK);
    const SVGSBloomWork& work = m_scene.GetBloomWork();
    EXPECT_EQ(work.width, 800u);
    EXPECT_EQ(work.height, 600u);
    EXPECT_EQ(work.textureA, &a);
    EXPECT_EQ(work.source, nullptr);
    EXPECT_TRUE(work.enabled);
}

TEST_F(VgsKVSceneTest, TheBootSettingsMipmapSwitchAndTheBloomUnderAntiAliasing) {
    WriteFile("plain.vgs", SceneBytes(vgstest::BoxScene()));
    SBootBlock* boot = g_SystemInf.GetBootSetting();
    const BYTE saved = boot->MipMap;
    for (BYTE mipmap : {0, 1}) {
        boot->MipMap = mipmap;
        ASSERT_EQ(m_scene.Load(nullptr, PathOf("plain.vgs").c_str(), false, true), S_OK);
        ASSERT_EQ(m_scene.PrepareMeshes(), S_OK);
        mirabu::CD3DRecorder rec;
        // The recorder is attached for this one frame and detached before it goes out of scope, so
        // the device is never left with a pointer to it.
        mirabu::AttachRecorder(g_Graphics.GetDevice(), &rec, false);
        g_Graphics.GetDevice()->BeginScene();
        EXPECT_EQ(m_scene.Draw(FALSE, nullptr), S_OK);
        g_Graphics.GetDevice()->EndScene();
        mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
        const auto draws = rec.Find(mirabu::ED3DCall::Draw);
        ASSERT_FALSE(draws.empty());
        // Both sides are truth values: with the setting 0 the filter may be anything but linear,
        // with 1 it must be linear.
        EXPECT_EQ(draws[0]->states->samplerStates[0][D3DSAMP_MIPFILTER] == D3DTEXF_LINEAR,
                  mipmap != 0);
    }
    boot->MipMap = saved;

    // Drawn through an anti-aliasing target: the screen texture is the intermediate, and
    // without one there is no bloom.
    g_Graphics.ReleaseDevice();
    mirabu::SSoftAdapterDesc adapter;
    // The adapter has to offer four samples before the device asks for them, so the description is
    // installed ahead of Direct3DCreate9.
    adapter.multiSampleTypes = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_4_SAMPLES};
    mirabu::SetSoftAdapters({adapter});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params = gfxtest::BootParams(m_Window);
    // The result is only kept here. Asserting it at once would leave the test before the guard
    // below exists, and the Direct3D object and the adapter list would stay behind.
    const HRESULT created =
        g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, m_Window, 0x24, &params, D3DFMT_X8R8G8B8,
                                D3DFMT_A8R8G8B8, 0, 0, D3DMULTISAMPLE_4_SAMPLES);
    struct SDone {
        IDirect3D9* d3d;
        // Runs however the test ends, a failed ASSERT included. The device is released before the
        // Direct3D object that made it, and the adapters are reset last.
        ~SDone() {
            g_Graphics.ReleaseDevice();
            d3d->Release();
            mirabu::ResetSoftAdapters();
        }
    } done{d3d};
    ASSERT_EQ(created, S_OK);
    struct STexture : CVGSTexture {};
    STexture a, b;
    // Without a screen texture the setup still succeeds and just leaves the bloom disabled.
    ASSERT_EQ(m_scene.SetupBloom(&a, &b), S_OK);
    EXPECT_FALSE(m_scene.GetBloomWork().enabled);
    EXPECT_EQ(m_scene.GetBloomWork().source, nullptr);
    ASSERT_EQ(g_Graphics.CreateVTexture(&g_ScreenTexture, 1024, 1, -1, true, u"screen"), S_OK);
    // The work does not follow the screen texture by itself, so the setup is repeated after that
    // texture has been created.
    ASSERT_EQ(m_scene.SetupBloom(&a, &b), S_OK);
    EXPECT_TRUE(m_scene.GetBloomWork().enabled);
    EXPECT_EQ(m_scene.GetBloomWork().source, g_ScreenTexture->GetTexture());
    // The texture is deleted while its device still exists, as the guard releases the device on
    // leaving. The global is cleared so that later tests don't meet a stale pointer.
    g_Graphics.DeleteVTexture(g_ScreenTexture);
    g_ScreenTexture = nullptr;
}

// A render texture of the bloom pass.
class CWorkTexture : public CVGSTexture {
public:
    ~CWorkTexture() {
        // Null when Create was never called or made nothing.
        if (m_texture != nullptr) {
            g_Graphics.DeleteVTexture(m_texture);
        }
    }
    HRESULT Create() { return g_Graphics.CreateVTexture(&m_texture, 256, 1, -1, true, u"work"); }
    // Valid only after Create has succeeded, which is why the test asserts both creations before
    // it sets up the bloom.
    IDirect3DTexture9* GetTexture() override { return m_texture->GetTexture(); }

private:
    CVTexture* m_texture = nullptr;
};

// The demo's battle background from the demo data, as the battle draws it: lit and textured
// blocks, the sphere half faded, the grassy ground into the haze, the glow.
TEST_F(VgsKVSceneTest, TheDemoBattleBackground) {
    // Points the data folder at the demo data in the build directory, so this has to come before
    // the load and needs that data to have been built.
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    StartWorker();
    ASSERT_EQ(m_scene.Load(u"btf.arc", u"fb01_01.vgs", false, false), S_OK);
    HRESULT result = E_FAIL;
    ASSERT_EQ(PollUntilLoaded(&result), 1);
    ASSERT_EQ(m_scene.BindTextures(nullptr), S_OK);
    ASSERT_EQ(m_scene.PrepareMeshes(), S_OK);
    EXPECT_EQ(m_scene.GetTextureList()->GetIndex()->GetCount(), 3u); // rock, ghost, earth
    CWorkTexture a, b;
    ASSERT_EQ(a.Create(), S_OK);
    ASSERT_EQ(b.Create(), S_OK);
    ASSERT_EQ(m_scene.SetupBloom(&a, &b), S_OK);
    CVGSCamera* camera = m_scene.GetCamera(0);
    ASSERT_NE(camera, nullptr);
    // Eye and target are set before the camera is selected, so that the selected view already has
    // them.
    camera->SetEye(0, 4, -9);
    camera->SetTarget(0, 0.8f, 0);
    ASSERT_EQ(m_scene.SelectCamera(0), S_OK);
    ASSERT_EQ(m_scene.Animate(1000), S_OK); // a quarter turn, half faded, the texture moving

    IDirect3DDevice9* device = g_Graphics.GetDevice();
    // Colour and depth are cleared first, so the picture depends on nothing drawn earlier.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
              S_OK);
    ASSERT_EQ(device->BeginScene(), S_OK);
    ASSERT_EQ(m_scene.Draw(TRUE, nullptr), S_OK);
    device->EndScene();
    std::vector<uint32_t> px;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(back, &px));
    // GetBackBuffer hands out a reference of its own, which is given back once the pixels are
    // copied.
    back->Release();
    // A channel may be off by 6, and up to 200 of the 480000 pixels, about 0.04 percent, may be
    // off by more.
    vgstest::ExpectGolden(px, 800, 600, "golden_fb01_01.png", 6, 200);
}

} // namespace
