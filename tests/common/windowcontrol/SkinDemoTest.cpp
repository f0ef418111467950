// Pictures: a framed window with a backdrop compared with its golden picture, and the demo skin's
// three window renders (message window, name plate, face window) drawn over a scene from the demo
// data set, written as <build>/window-skin/*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "common/windowcontrol/PolyWindow.h"
#include "common/windowcontrol/PolyWindowSet.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tools/wndkit/WndKit.h"

namespace {

// Per channel, and the share of pixels allowed beyond it (the rasteriser's rounding may move).
constexpr int kSkinTolerance = 2;
constexpr double kSkinMaxOffShare = 0.005;

std::filesystem::path OutputFolder() {
    const std::filesystem::path out = std::filesystem::path(MIRABU_BUILD_DIR) / "window-skin";
    std::filesystem::create_directories(out);
    return out;
}

class SkinPictureTest : public CImageDeviceTest {
protected:
    void SetUp() override {
        CImageDeviceTest::SetUp();
        g_SystemInf.SetWindowOpacity(200);
    }
    void TearDown() override {
        for (CVTexture* t : m_Videos) {
            g_Graphics.DeleteVTexture(t);
        }
        ReleaseSkinDatabase();
        CImageDeviceTest::TearDown();
    }

    // A video texture uploaded from a system texture the painter fills (ARGB at x, y).
    template <class TPaint> CVTexture* MakeTexture(UINT side, TPaint paint) {
        m_Sources.emplace_back(std::make_unique<CSTexture>());
        CSTexture* source = m_Sources.back().get();
        EXPECT_EQ(source->Create(&g_Graphics, side, 0), S_OK);
        void* bits = nullptr;
        INT32 pitch = 0;
        EXPECT_EQ(source->LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
        for (UINT y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(bits) + y * pitch);
            for (UINT x = 0; x < side; ++x) {
                row[x] = paint(x, y);
            }
        }
        source->UnlockRect(0);
        CVTexture* video = nullptr;
        EXPECT_EQ(g_Graphics.CreateVTextureFromSource(&video, source, 1, false, u"", true), S_OK);
        m_Videos.push_back(video);
        return video;
    }

    std::vector<uint32_t> BackBuffer() {
        std::vector<uint32_t> px;
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(
                g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            mirabu::ReadSurfaceArgb(back, &px);
            back->Release();
        }
        return px;
    }

    // The scene under the windows: sky, ground and a sun.
    void DrawScene() {
        const RECT sky = {0, 0, 800, 380};
        const RECT ground = {0, 380, 800, 600};
        const RECT sun = {560, 60, 680, 180};
        DrawFillRect(&g_Graphics, &sky, 0, 0, 1, 1, 0, RGB(96, 150, 210), 255, 0);
        DrawFillRect(&g_Graphics, &ground, 0, 0, 1, 1, 0, RGB(70, 120, 60), 255, 0);
        DrawFillRect(&g_Graphics, &sun, 0, 0, 1, 1, 0, RGB(250, 220, 120), 255, 0);
    }

    std::vector<std::unique_ptr<CSTexture>> m_Sources;
    std::vector<CVTexture*> m_Videos;
};

TEST_F(SkinPictureTest, FramedWindowWithBackdropMatchesItsGoldenPicture) {
    // 16-texel cells, each its own colour darkening to the right, so cuts and wraps show.
    CVTexture* skin = MakeTexture(64, [](UINT x, UINT y) -> uint32_t {
        const uint32_t cell = (y / 16) * 4 + x / 16;
        const uint32_t base = wndkit::ArtColour(cell + 1) & 0xFFFFFF;
        const uint32_t fade = (x % 16) * 6;
        const auto dim = [fade](uint32_t c) { return c > fade ? c - fade : 0; };
        return 0xFF000000u | dim(base >> 16 & 0xFF) << 16 | dim(base >> 8 & 0xFF) << 8 |
               dim(base & 0xFF);
    });
    CVTexture* screen = MakeTexture(1024, [](UINT x, UINT y) -> uint32_t {
        return 0xFF000000u | (x * 255 / 800 & 0xFF) << 16 | (y * 255 / 600 & 0xFF) << 8 | 0x60;
    });
    SPolyWindowDesc d;
    for (INT32& f : d.frame) {
        f = 16;
    }
    const INT32 xy[POLY_PART_COUNT][2] = {{0, 0},   {32, 0}, {0, 32},  {32, 32}, {16, 0},
                                          {16, 32}, {0, 16}, {32, 16}, {16, 16}};
    const DWORD sizing[POLY_PART_COUNT] = {0,
                                           0,
                                           0,
                                           0,
                                           POLY_SIZING_WRAP,
                                           POLY_SIZING_WRAP,
                                           POLY_SIZING_WRAP << POLY_SIZING_V_SHIFT,
                                           POLY_SIZING_WRAP << POLY_SIZING_V_SHIFT,
                                           POLY_SIZING_STRETCH | POLY_SIZING_STRETCH << 4};
    for (DWORD i = 0; i < POLY_PART_COUNT; ++i) {
        d.parts[i] = {xy[i][0], xy[i][1], sizing[i]};
    }
    d.texture = skin;
    CPolyWindow w;
    ASSERT_EQ(w.Setup(&d), S_OK);
    ASSERT_EQ(w.SetPosition(40, 30), S_OK);
    ASSERT_EQ(w.SetSize(250, 170), S_OK); // wraps end in cut tiles on both axes
    ASSERT_EQ(w.SetOpacity(150), S_OK);   // the backdrop shows through
    const RECT full = {0, 0, 800, 600};
    ASSERT_EQ(w.SetBackdrop(screen, &full, 160), S_OK);
    ASSERT_EQ(w.Update(), S_OK);

    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    g_Graphics.RestoreDefaultStates();
    const RECT back = {0, 0, 800, 600};
    DrawFillRect(&g_Graphics, &back, 0, 0, 1, 1, 0, RGB(20, 24, 40), 255, 0);
    ASSERT_EQ(w.Draw(&g_Graphics, nullptr), S_OK);
    g_Graphics.EndScene();

    // The window and a margin round it.
    constexpr DWORD kW = 330;
    constexpr DWORD kH = 230;
    const std::vector<uint32_t> frame = BackBuffer();
    ASSERT_EQ(frame.size(), 800u * 600u);
    std::vector<uint32_t> px(size_t(kW) * kH);
    for (DWORD y = 0; y < kH; ++y) {
        std::copy_n(frame.begin() + ptrdiff_t(y * 800), kW, px.begin() + ptrdiff_t(y * kW));
    }
    const std::filesystem::path out = OutputFolder() / "framed-window.png";
    ASSERT_TRUE(mirabu::WritePng(out.string(), px.data(), kW, kH, kW * 4));
    const std::filesystem::path golden = std::filesystem::path(MIRABU_SOURCE_DIR) /
                                         "tests/common/windowcontrol/golden_framed_window.png";
    if (std::getenv("MIRABU_UPDATE_GOLDEN") != nullptr) {
        std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<uint32_t> expected;
    DWORD gw = 0;
    DWORD gh = 0;
    ASSERT_TRUE(goldentest::ReadPngArgb(golden, &expected, &gw, &gh)) << golden;
    ASSERT_EQ(gw, kW);
    ASSERT_EQ(gh, kH);
    const size_t off = goldentest::CountOffPixels(px, expected, kSkinTolerance);
    EXPECT_LE(off, size_t(kSkinMaxOffShare * double(px.size()))) << "see " << out;
}

TEST_F(SkinPictureTest, DemoSkinWindowsOverAScene) {
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    const DWORD savedMainThread = g_MainThreadId;
    g_MainThreadId = GetCurrentThreadId();
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    DWORD id = 0;
    ASSERT_EQ(StartWindowSkinInit(&id), S_OK);
    EXPECT_EQ(WaitThreadJob(id), S_OK);
    EXPECT_EQ(GetThreadJobResult(id), S_OK);
    g_Worker.Stop();
    g_MainThreadId = savedMainThread;
    ASSERT_TRUE(IsWindowSkinLoaded());

    const AdvWindow::CSkinDatabase::CSkinData* skin = FindSkinData(u"Standard");
    ASSERT_NE(skin, nullptr);
    AdvWindow::CSkinImageList* images = FindSkinImageSet(skin->GetImageSetName());
    ASSERT_NE(images, nullptr);
    AdvWindow::CSkinVTextureList videos;
    const DWORD sides[1] = {1024};
    ASSERT_EQ(videos.Create(&g_Graphics, 1, sides), S_OK);
    ASSERT_EQ(videos.BindImageList(images), S_OK);
    ASSERT_EQ(videos.Upload(true), S_OK);

    // The message window at its default place and size; the name plate and the face window
    // placed by their anchors on its spans.
    SIZE messageSize = {};
    ASSERT_EQ(skin->MessageWindow().GetDefaultSize(&messageSize), S_OK);
    const POINT message = skin->GetDefaultPosition();
    const INT32 right = message.x + messageSize.cx;
    const INT32 bottom = message.y + messageSize.cy;
    const SNameWindowSkin* name = skin->GetNameWindowSkin();
    const POINT namePos = {ResolveAnchor(message.x, right, name->position[0]),
                           ResolveAnchor(message.y, bottom, name->position[1])};
    const SIZE nameSize = {name->widthMin + 64, name->height};
    const SFaceWindowSkin* face = skin->GetFaceWindowSkin();
    const POINT facePos = {ResolveAnchor(message.x, right, face->position[0]),
                           ResolveAnchor(message.y, bottom, face->position[1])};
    SIZE faceSize = {};
    ASSERT_EQ(skin->FaceWindow().GetDefaultSize(&faceSize), S_OK);

    AdvWindow::CWindowRender renders[3];
    const AdvWindow::CWindowSkinInfo* windows[3] = {&skin->MessageWindow(), &skin->NameWindow(),
                                                    &skin->FaceWindow()};
    const POINT positions[3] = {message, namePos, facePos};
    const SIZE sizes[3] = {messageSize, nameSize, faceSize};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(renders[i].SetLayers(windows[i], &videos), S_OK);
        ASSERT_EQ(renders[i].SetPosition(&positions[i]), S_OK);
        ASSERT_EQ(renders[i].SetSize(&sizes[i]), S_OK);
        ASSERT_EQ(renders[i].SetOpacity(255), S_OK);
    }
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    g_Graphics.RestoreDefaultStates();
    DrawScene();
    for (auto& render : renders) {
        ASSERT_EQ(render.Draw(&g_Graphics, nullptr), S_OK);
    }
    g_Graphics.EndScene();
    const std::vector<uint32_t> px = BackBuffer();
    ASSERT_EQ(px.size(), 800u * 600u);
    ASSERT_TRUE(mirabu::WritePng((OutputFolder() / "demo-windows.png").string(), px.data(), 800,
                                 600, 800 * 4));

    // The art's colours where the skin puts its parts (rectangles in wndkit's order: the message
    // frame 0-8, its tab 9, the name frame 10-18, the face frame 19-27). The face and name
    // frames follow the window's own opacity (255), the tab is opaque.
    const auto at = [&px](INT32 x, INT32 y) { return px[size_t(y) * 800 + size_t(x)] & 0xFFFFFF; };
    const auto colour = [](size_t n) { return wndkit::ArtColour(n) & 0xFFFFFF; };
    // The face frame is laid around the point a face hangs from: 160 square, its bottom centre
    // at the window's position.
    EXPECT_EQ(at(facePos.x - 80, facePos.y - 160), colour(19));
    EXPECT_EQ(at(facePos.x + 79, facePos.y - 1), colour(22));
    EXPECT_NE(at(facePos.x + 80, facePos.y), colour(22));
    EXPECT_EQ(at(namePos.x, namePos.y), colour(10));
    EXPECT_EQ(at(right - 120 + 95, message.y - 12 + 23), colour(9)); // below the face window
    // The message frame follows the user's window opacity (200 of 255) over the ground.
    const uint32_t corner = at(message.x, bottom - 1);
    EXPECT_NE(corner, colour(2));
    EXPECT_NE(corner, 0x46783Cu); // the ground
    EXPECT_NE(corner, 0u);
}

} // namespace
