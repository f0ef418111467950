// The skin pictures: image lists decoded from generated Kav containers, the skin job with its
// cancels and failures, the window's video textures bound to them and brought back after a lost
// device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/directgraphics/Texture.h"
#include "common/main.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "lib/user/kav/KavLoader.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/kavpack/KavPack.h"

namespace {

struct SPixels : gfxtest::GraphicsFixture {
    using GraphicsFixture::Pixels;
};

// The worker's side of a job run directly: IsCancelled answers true from its n-th call on.
class CFakeHandler final : public IThreadJobHandlerInterface {
public:
    explicit CFakeHandler(int cancelAt = 0) : m_CancelAt(cancelAt) {}
    bool IsCancelled() override { return m_CancelAt != 0 && ++m_Calls >= m_CancelAt; }
    void Lock() override { ++m_Locks; }
    void Unlock() override {}
    void SetResultCode(DWORD code) override { resultCode = code; }

    DWORD resultCode = 0;

private:
    int m_CancelAt;
    int m_Calls = 0;
    int m_Locks = 0;
};

class SkinImageTest : public CImageDeviceTest {
protected:
    void SetUp() override {
        CImageDeviceTest::SetUp();
        ReleaseSkinDatabase();
    }
    void TearDown() override {
        ReleaseSkinDatabase();
        CImageDeviceTest::TearDown();
    }

    // A container of pictures of those sizes, packed for its name, as a loose entry of wnd.arc.
    void WriteSet(const std::string& name, const std::vector<std::pair<DWORD, DWORD>>& sizes,
                  const std::string& owner = "MIRABU") {
        kavpack::SContainer c;
        c.ownerTag = owner;
        for (const auto& [w, h] : sizes) {
            c.pictures.emplace_back();
            c.pictures.back().stream = Png(w, h);
        }
        std::string bytes;
        std::string error;
        ASSERT_TRUE(
            kavpack::BuildContainerForName(c, mirabu::Utf8ToUtf16(name), {}, &bytes, &error))
            << error;
        WriteFile("wnd/" + name, bytes);
    }
    HRESULT LoadList(AdvWindow::CSkinImageList* list, const std::string& name) {
        const HANDLE file = OpenAt("wnd/" + name);
        return list->Load(&g_Graphics, nullptr, file, mirabu::Utf8ToUtf16(name).c_str(), nullptr,
                          nullptr);
    }

    testsupport::CCapturedLog m_Log;
};

TEST_F(SkinImageTest, PicturesGetPowerOfTwoSquares) {
    WriteSet("sizes.kav", {{300, 200}, {256, 256}, {1, 1}});
    AdvWindow::CSkinImageList list;
    ASSERT_EQ(LoadList(&list, "sizes.kav"), S_OK);
    ASSERT_EQ(list.GetCount(), 3u);
    const UINT sides[3] = {512, 256, 1};
    for (DWORD i = 0; i < 3; ++i) {
        CSTexture* texture = nullptr;
        ASSERT_EQ(list.GetTexture(i, &texture), S_OK);
        EXPECT_EQ(texture->GetSize(), sides[i]);
    }
    // Decoded top-left aligned; the rest of the square stays as created.
    CSTexture* wide = nullptr;
    ASSERT_EQ(list.GetTexture(0, &wide), S_OK);
    imgsynth::SPngSpec spec;
    spec.width = 300;
    spec.height = 200;
    EXPECT_EQ(TexturePixel(wide, 299, 199), Argb(imgsynth::DecodedPixel(spec, 299, 199)));
    EXPECT_EQ(TexturePixel(wide, 300, 199), 0u);
    CSTexture* none = nullptr;
    EXPECT_EQ(list.GetTexture(3, &none), E_INVALIDARG);
    EXPECT_EQ(list.GetTexture(0, nullptr), E_INVALIDARG);
}

TEST_F(SkinImageTest, RefusedContainers) {
    WriteSet("empty.kav", {});
    WriteSet("foreign.kav", {{8, 8}}, "SOMEONE");
    WriteSet("good.kav", {{8, 8}});
    AdvWindow::CSkinImageList list;
    EXPECT_EQ(LoadList(&list, "empty.kav"), HR_RECORD_CHECK);
    EXPECT_EQ(LoadList(&list, "foreign.kav"), HR_RECORD_CHECK);
    EXPECT_EQ(list.GetCount(), 0u);
    // Packed for another name: the file key does not fit.
    EXPECT_TRUE(FAILED(
        list.Load(&g_Graphics, nullptr, OpenAt("wnd/good.kav"), u"bad.kav", nullptr, nullptr)));
    EXPECT_EQ(list.Load(nullptr, nullptr, OpenAt("wnd/good.kav"), u"good.kav", nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(list.Load(&g_Graphics, nullptr, INVALID_HANDLE_VALUE, u"good.kav", nullptr, nullptr),
              E_INVALIDARG);
    // A cancel query that answers stops the decode and leaves the list empty.
    const auto cancel = [](void*) -> DWORD { return 1; };
    EXPECT_EQ(list.Load(&g_Graphics, nullptr, OpenAt("wnd/good.kav"), u"good.kav", cancel, nullptr),
              HR_CANCELLED);
    EXPECT_EQ(list.GetCount(), 0u);
    // A loader of the caller's is used and left to the caller.
    CGaf004Loader loader;
    EXPECT_EQ(
        list.Load(&g_Graphics, &loader, OpenAt("wnd/good.kav"), u"good.kav", nullptr, nullptr),
        S_OK);
    EXPECT_EQ(list.GetCount(), 1u);
}

// Two skins over two image sets.
constexpr char kTwoSets[] = R"(
Skin "A" { ImageSet "first.kav"; }
Skin "B" { ImageSet "second.kav"; }
)";

TEST_F(SkinImageTest, JobLoadsEverySetAndStopsAtCancels) {
    WriteFile("skin.dtax", kTwoSets);
    WriteSet("first.kav", {{16, 16}, {40, 8}});
    WriteSet("second.kav", {{64, 64}});

    // Cancelled between the two sets: the first stays loaded, the flag stays clear.
    {
        CThreadJob_WindowSkinInit job;
        CFakeHandler handler(4); // the start, after the file, before set 0, before set 1
        EXPECT_EQ(job.Run(&handler), THREADJOB_CANCELLED);
        ASSERT_NE(FindSkinImageSet(u"first.kav"), nullptr);
        EXPECT_EQ(FindSkinImageSet(u"first.kav")->GetCount(), 2u);
        EXPECT_EQ(FindSkinImageSet(u"second.kav")->GetCount(), 0u);
        EXPECT_FALSE(IsWindowSkinLoaded());
    }
    ReleaseSkinDatabase();
    // The job's own cancel reaches the decoder.
    {
        CThreadJob_WindowSkinInit job;
        job.Cancel();
        CFakeHandler handler;
        EXPECT_EQ(job.Run(&handler), THREADJOB_CANCELLED);
        EXPECT_FALSE(IsWindowSkinLoaded());
    }
    ReleaseSkinDatabase();
    {
        CThreadJob_WindowSkinInit job;
        CFakeHandler handler;
        EXPECT_EQ(job.Run(&handler), THREADJOB_DONE);
        EXPECT_TRUE(IsWindowSkinLoaded());
        EXPECT_EQ(FindSkinImageSet(u"SECOND.KAV")->GetCount(), 1u);
    }
    // Loaded: a second start posts nothing (the worker is not even running).
    DWORD id = 99;
    EXPECT_EQ(StartWindowSkinInit(&id), S_OK);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(StartWindowSkinInit(nullptr), E_INVALIDARG);
}

TEST_F(SkinImageTest, JobFailures) {
    const struct {
        const char* skin; // null: no skin file
        HRESULT code;     // S_OK: any failure
    } kRows[] = {
        {nullptr, S_OK},
        {"", S_OK},                        // an empty skin file
        {"# no skins\n", HR_RECORD_CHECK}, // no image set at all
        {"Skin \"A\" { ImageSet \"missing.kav\"; }", S_OK},
        {"Skin \"A\" {", S_OK},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.skin != nullptr ? row.skin : "(none)");
        ReleaseSkinDatabase();
        std::filesystem::remove(m_Root / "skin.dtax");
        if (row.skin != nullptr) {
            WriteFile("skin.dtax", row.skin);
        }
        CThreadJob_WindowSkinInit job;
        CFakeHandler handler;
        EXPECT_EQ(job.Run(&handler), THREADJOB_FAILED);
        EXPECT_TRUE(FAILED(static_cast<HRESULT>(handler.resultCode)));
        if (row.code != S_OK) {
            EXPECT_EQ(static_cast<HRESULT>(handler.resultCode), row.code);
        }
        EXPECT_FALSE(IsWindowSkinLoaded());
    }
}

TEST_F(SkinImageTest, JobOnTheWorkerThenVideoTexturesSurviveALostDevice) {
    WriteFile("skin.dtax", kTwoSets);
    WriteSet("first.kav", {{100, 60}, {64, 64}});
    WriteSet("second.kav", {{200, 200}});
    const DWORD savedMainThread = g_MainThreadId;
    g_MainThreadId = GetCurrentThreadId();
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    DWORD id = 0;
    ASSERT_EQ(StartWindowSkinInit(&id), S_OK);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(WaitThreadJob(id), S_OK);
    EXPECT_EQ(GetThreadJobResult(id), S_OK);
    g_Worker.Stop();
    g_MainThreadId = savedMainThread;
    ASSERT_TRUE(IsWindowSkinLoaded());

    const AdvWindow::CSkinImageList* first = FindSkinImageSet(u"first.kav");
    const AdvWindow::CSkinImageList* second = FindSkinImageSet(u"second.kav");
    AdvWindow::CSkinVTextureList videos;
    const DWORD sides[2] = {128, 64};
    ASSERT_EQ(videos.Create(&g_Graphics, 2, sides), S_OK);
    // Another side than the slots: refused, and nothing stays attached.
    EXPECT_TRUE(FAILED(videos.BindImageList(second)));
    for (DWORD n = 0; n < 2; ++n) {
        CVTexture* video = nullptr;
        ASSERT_EQ(videos.GetTexture(n, &video), S_OK);
        EXPECT_EQ(video->GetSource(), nullptr);
    }
    ASSERT_EQ(videos.BindImageList(first), S_OK);
    ASSERT_EQ(videos.Upload(true), S_OK);

    mirabu::LoseDevice(g_Graphics.GetDevice(), 0);
    ASSERT_EQ(g_Graphics.RecoverLostDevice(true), S_OK);
    for (DWORD n = 0; n < 2; ++n) {
        CVTexture* video = nullptr;
        CSTexture* source = nullptr;
        ASSERT_EQ(videos.GetTexture(n, &video), S_OK);
        ASSERT_EQ(first->GetTexture(n, &source), S_OK);
        ASSERT_NE(video->GetTexture(), nullptr);
        EXPECT_EQ(SPixels::Pixels(video->GetTexture()), SPixels::Pixels(source->GetTexture())) << n;
    }
}

} // namespace
