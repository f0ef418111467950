// The demo picture banks: background 0 and bust-up 0 (alpha from its own picture, placed by its
// origin) loaded by worker jobs from the demo data set, drawn headless and written as
// <build>/image-demo/kav-frame.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/main.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tools/imgsynth/Canvas.h"

namespace {

// What demo/CMakeLists.txt asks imgsynth for: the room, and Aki whose alpha is a picture of
// its own.
const imgsynth::CCanvas& Background() {
    // Painted once on first use and then kept, because the pixel loop asks for this canvas again
    // at each sample.
    static const imgsynth::CCanvas room = [] {
        imgsynth::CCanvas c(800, 600);
        imgsynth::PaintSubject(&c, "room", 0, "", 1);
        return c;
    }();
    return room;
}
const imgsynth::CCanvas& Bustup() {
    static const imgsynth::CCanvas aki = [] {
        imgsynth::CCanvas c(256, 512);
        imgsynth::PaintSubject(&c, "figure", 0xFFC04060, "アキ", 1);
        return c;
    }();
    return aki;
}

class KavDemoTest : public CImageDeviceTest {
protected:
    void SetUp() override {
        CImageDeviceTest::SetUp();
        m_savedMainThread = g_MainThreadId;
        // Load jobs may be posted only from the thread recorded here; otherwise posting returns
        // HR_WRONG_THREAD.
        g_MainThreadId = GetCurrentThreadId();
        // Replaces the temporary folder set by the base SetUp with the built demo data, so it has
        // to follow that call. The base TearDown restores the original folder.
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    }
    void TearDown() override {
        g_MainThreadId = m_savedMainThread;
        // The contents table is global and the test fills it, so it is emptied here to keep its
        // entries out of later tests.
        g_BustupContents.Clear();
        CImageDeviceTest::TearDown();
    }
    DWORD m_savedMainThread = 0;
};

TEST_F(KavDemoTest, BackgroundAndBustupDrawFromTheBanks) {
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    CSTexture background;
    CSTexture bustup;
    SIZE backgroundSize = {};
    SIZE bustupSize = {};
    DWORD ids[2] = {};
    // Returns once the job is posted and stores its id. The texture and size are filled on the
    // worker, so they are read only after the wait.
    ASSERT_EQ(LoadBackgroundImage(&background, 0, true, &backgroundSize, nullptr, &ids[0]), S_OK);
    ASSERT_EQ(LoadBustupImage(&bustup, 0, true, &bustupSize, nullptr, &ids[1]), S_OK);
    for (const DWORD id : ids) {
        ASSERT_EQ(WaitThreadJob(id), S_OK);
        EXPECT_EQ(GetThreadJobResult(id), S_OK);
    }
    g_Worker.Stop();
    ASSERT_EQ(backgroundSize.cx, 800);
    ASSERT_EQ(bustupSize.cy, 512);
    POINT origin = {};
    ASSERT_EQ(ReadKavFileOrigin(&origin, u"bu0000.kav", 0, nullptr, 0), S_OK);
    // The origin places the 256x512 figure in the 800x600 frame: (800 - 256) / 2 = 272 centres it,
    // and 600 - 512 = 88 sets it on the bottom edge.
    EXPECT_EQ(origin.x, 272);
    EXPECT_EQ(origin.y, 88);
    SIZE face = {};
    CSTexture faceTexture;
    // The worker is already stopped, so this load runs on the calling thread. Face numbers count
    // from 1.
    EXPECT_EQ(LoadFaceImage(&faceTexture, 1, true, &face, nullptr), S_OK);
    EXPECT_EQ(face.cx, 160);

    // The contents table over the demo's bust-up banks.
    ASSERT_EQ(BuildBustupContentsTable(), S_OK);
    // The table finds a picture by name; number 0 and width 256 are those of the bust-up loaded
    // above.
    const C4agContentsInfo2::SContentsEntry* entry = g_BustupContents.Find(u"bu0000_a.png");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->number, 0u);
    EXPECT_EQ(entry->width, 256u);

    CVTexture* backgroundVideo = nullptr;
    CVTexture* bustupVideo = nullptr;
    ASSERT_EQ(
        g_Graphics.CreateVTextureFromSource(&backgroundVideo, &background, 1, false, u"bg", true),
        S_OK);
    ASSERT_EQ(g_Graphics.CreateVTextureFromSource(&bustupVideo, &bustup, 1, false, u"bu", true),
              S_OK);
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetTransforms();
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    const RECT whole = {0, 0, 800, 600};
    const RECT figure = {0, 0, 256, 512};
    ASSERT_EQ(DrawTexture(&g_Graphics, nullptr, 0, 0, backgroundVideo, &whole, 0, 0, 1, 1, 0,
                          0xFFFFFF, 255, 0),
              S_OK);
    // Drawn after the background, since its soft edges blend with what is already in the frame. It
    // covers columns 272 to 527 and rows 88 to 599.
    ASSERT_EQ(DrawTexture(&g_Graphics, nullptr, origin.x, origin.y, bustupVideo, &figure, 0, 0, 1,
                          1, 0, 0xFFFFFF, 255, 0),
              S_OK);
    ASSERT_EQ(g_Graphics.EndScene(), S_OK);
    std::vector<uint32_t> frame;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(back, &frame));
    back->Release();
    ASSERT_EQ(frame.size(), 800u * 600u);
    const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / "image-demo";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(
        mirabu::WritePng((folder / "kav-frame.png").string(), frame.data(), 800, 600, 800 * 4));

    // The bust-up is blended over the background by the alpha of its own alpha picture.
    int worstBackground = 0;
    int worstBustup = 0;
    long long backgroundError = 0;
    long long backgroundSamples = 0;
    // Every third row and column is sampled: 200 rows of 267 pixels, or 53400 pixels instead of
    // 480000.
    for (DWORD y = 0; y < 600; y += 3) {
        for (DWORD x = 0; x < 800; x += 3) {
            const imgsynth::Argb b = Background().At(INT32(x), INT32(y));
            int expected[3] = {int(b >> 16 & 0xFF), int(b >> 8 & 0xFF), int(b & 0xFF)};
            // Compared as signed numbers, because x and y are unsigned while the origin is signed.
            const bool inside = INT32(x) >= origin.x && INT32(x) < origin.x + 256 &&
                                INT32(y) >= origin.y && INT32(y) < origin.y + 512;
            if (inside) {
                // From frame to figure coordinates: frame pixel (400, 388) is figure pixel (128,
                // 300).
                const DWORD fx = x - origin.x;
                const DWORD fy = y - origin.y;
                const imgsynth::Argb f = Bustup().At(INT32(fx), INT32(fy));
                const int a = int(f >> 24);
                const int src[3] = {int(f >> 16 & 0xFF), int(f >> 8 & 0xFF), int(f & 0xFF)};
                for (int c = 0; c < 3; ++c) {
                    // expected holds the background on entry and the blend afterwards. With a
                    // source of 192, alpha 128 and a background of 40 it becomes (192 * 128 + 40 *
                    // 127) / 255 = 116.
                    expected[c] = (src[c] * a + expected[c] * (255 - a)) / 255;
                }
            }
            for (int c = 0; c < 3; ++c) {
                const int got = int((frame[y * 800 + x] >> (16 - 8 * c)) & 0xFF);
                // A reference, so the update goes to the figure's or the background's maximum. The
                // two are kept apart because their limits differ.
                int& worst = inside ? worstBustup : worstBackground;
                worst = std::max(worst, std::abs(got - expected[c]));
                if (!inside) {
                    backgroundError += std::abs(got - expected[c]);
                    ++backgroundSamples;
                }
            }
        }
    }
    // JPEG's loss on the room's fine detail (single-texel stars), small on average; the figure is
    // stored without loss, so only the blend's rounding and the background's loss show through
    // its soft edges.
    EXPECT_LE(worstBackground, 96);
    // The mean error per channel may be at most 3. Multiplying the limit by the count avoids an
    // integer division that would drop the fraction; each background pixel counts three times,
    // once per channel.
    EXPECT_LE(backgroundError, 3 * backgroundSamples);
    EXPECT_LE(worstBustup, 80);
    // The coat in the middle of the figure is opaque: its colour exactly, the blend aside.
    for (const auto& [fx, fy] : {std::pair{128, 300}, std::pair{100, 400}}) {
        const imgsynth::Argb want = Bustup().At(fx, fy);
        // The exact comparison below holds only for opaque pixels, so the test stops if the
        // painted figure has any transparency here.
        ASSERT_EQ(want >> 24, 0xFFu);
        const std::uint32_t got = frame[size_t(origin.y + fy) * 800 + size_t(origin.x + fx)];
        if (origin.y + fy < 600) {
            EXPECT_EQ(got & 0xFFFFFF, want & 0xFFFFFF) << fx << "," << fy;
        }
    }
    EXPECT_TRUE(g_Graphics.DeleteVTexture(backgroundVideo));
    EXPECT_TRUE(g_Graphics.DeleteVTexture(bustupVideo));
}

} // namespace
