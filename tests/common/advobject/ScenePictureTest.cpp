// The demo's background and both bust-ups as scene objects drawn by the task controller's draw
// pass, written as <build>/advobject-demo/*.png; marker pixels of the opaque bar bust-up check
// alignment, trim, a quarter turn, half scale and the add blend; the saved scene loaded into a
// fresh manager draws the same frame.
#include <filesystem>

#include "AdvObjectTestSupport.h"
#include "common/Folders.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"
#include "tools/imgsynth/Canvas.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"
#include "tools/mozpack/MozPack.h"

namespace advtest {
namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
// Bust-up 1 of the demo: Yuu's opaque card, 192 x 384 (demo/CMakeLists.txt).
constexpr DWORD kBarsWidth = 192;
constexpr DWORD kBarsHeight = 384;

DWORD Bar(DWORD x, DWORD y) {
    static const imgsynth::CCanvas card = [] {
        imgsynth::CCanvas c(kBarsWidth, kBarsHeight);
        imgsynth::PaintSubject(&c, "card", 0xFF3080A0, "ユウ", 1);
        return c;
    }();
    return card.At(INT32(x), INT32(y)) & 0x00FFFFFF;
}

DWORD AddClamped(DWORD a, DWORD b) {
    DWORD out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        out |= std::min<DWORD>(255, ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) << shift;
    }
    return out;
}

class ScenePictureTest : public AdvObjectFixture {
protected:
    void SetUp() override {
        AdvObjectFixture::SetUp();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        m_Folder = std::filesystem::path(MIRABU_BUILD_DIR) / "advobject-demo";
        std::filesystem::create_directories(m_Folder);
        UseImageBuffer();
    }
    void TearDown() override {
        manager.Release();
        g_Worker.Stop();
        AdvObjectFixture::TearDown();
    }
    // Every picture loaded (the move step would poll for it frame after frame), then one frame
    // of the controller; its back buffer.
    std::vector<std::uint32_t> Show(CTaskController* target, CManager* owner) {
        for (CObject* o = owner->FirstObject(); o != nullptr; o = owner->NextObject(o)) {
            EXPECT_EQ(o->RequestImageLoad(), S_OK);
            EXPECT_EQ(o->CompleteImageLoad(true), S_OK);
        }
        EXPECT_EQ(g_Graphics.Clear(), S_OK);
        EXPECT_TRUE(target->Run());
        return gfxtest::BackBufferRgb();
    }
    void Write(const char* name, const std::vector<std::uint32_t>& px) {
        EXPECT_TRUE(WriteFramePng((m_Folder / name).string(), px));
    }
    static DWORD At(const std::vector<std::uint32_t>& px, int x, int y) {
        return px[size_t(y) * kScreenWidth + size_t(x)];
    }
    std::filesystem::path m_Folder;
};

TEST_F(ScenePictureTest, BackgroundAndBustupsDrawAndComeBackFromASave) {
    CObject* background = manager.CreateObject(1, 0, 0, u"bg");
    ASSERT_NE(background, nullptr);
    background->SetImageId(MakeImageId(kImageKindBackground, 0), false);
    const std::vector<std::uint32_t> plain = Show(&controller, &manager);
    ASSERT_EQ(plain.size(), size_t(kScreenWidth) * kScreenHeight);
    EXPECT_EQ(background->GetPictureWidth(), 800u);

    CObject* figure = manager.CreateObject(2, 10, 0, u"bu0");
    CObject* bars = manager.CreateObject(3, 20, 0, u"bu1");
    ASSERT_TRUE(figure != nullptr && bars != nullptr);
    figure->SetImageId(MakeImageId(kImageKindBustup, 0), false);
    figure->SetPosition(40, 88);
    bars->SetImageId(MakeImageId(kImageKindBustup, 1), false);
    bars->SetAlignment(1 | 4);
    bars->SetPosition(560, 300);
    bars->SetEdgeTrim(true, false);
    const std::vector<std::uint32_t> trimmed = Show(&controller, &manager);
    Write("scene.png", trimmed);
    ASSERT_EQ(bars->GetPictureWidth(), kBarsWidth);
    // Centred on (560, 300): the picture starts at (464, 108); the trim drops its outer columns.
    const int left = 560 - 96;
    const int top = 300 - 192;
    for (const int y : {0, 100, 383}) {
        EXPECT_EQ(At(trimmed, left, top + y), At(plain, left, top + y));
        EXPECT_EQ(At(trimmed, left + 1, top + y), Bar(1, DWORD(y)));
        EXPECT_EQ(At(trimmed, left + 100, top + y), Bar(100, DWORD(y)));
        EXPECT_EQ(At(trimmed, left + 190, top + y), Bar(190, DWORD(y)));
        EXPECT_EQ(At(trimmed, left + 191, top + y), At(plain, left + 191, top + y));
    }
    EXPECT_EQ(At(trimmed, left + 50, top - 1), At(plain, left + 50, top - 1));

    // A quarter turn clockwise about the anchor: bars run across the screen.
    bars->SetEdgeTrim(false, false);
    bars->SetRotation(900.0f);
    const std::vector<std::uint32_t> turned = Show(&controller, &manager);
    Write("turned.png", turned);
    EXPECT_EQ(At(turned, 560, 300 - 60), Bar(96 - 60, 192));
    EXPECT_EQ(At(turned, 560, 300 + 60), Bar(96 + 60, 192));
    EXPECT_EQ(At(turned, 560, 300 + 100), At(plain, 560, 300 + 100));
    EXPECT_NE(At(turned, 560 + 150, 300), At(plain, 560 + 150, 300));

    // Half scale about the anchor.
    bars->SetRotation(0.0f);
    const SFloatPair half{50.0f, 50.0f};
    bars->SetScale(&half);
    const std::vector<std::uint32_t> halved = Show(&controller, &manager);
    Write("half.png", halved);
    EXPECT_EQ(At(halved, 560 - 30, 300), Bar(96 - 60, 192));
    EXPECT_EQ(At(halved, 560 + 30, 300), Bar(96 + 60, 192));
    EXPECT_EQ(At(halved, 560 + 60, 300), At(plain, 560 + 60, 300));
    EXPECT_EQ(At(halved, 560, 300 + 110), At(plain, 560, 300 + 110));

    // A scale a hair off 100 still draws on whole pixels; the add blend sums with the scene.
    const SFloatPair nearly{100.000001f, 100.0f};
    bars->SetScale(&nearly);
    bars->SetBlendMode(1);
    const std::vector<std::uint32_t> added = Show(&controller, &manager);
    Write("add.png", added);
    for (const int x : {0, 30, 100, 191}) {
        for (const int y : {0, 200, 383}) {
            EXPECT_EQ(At(added, left + x, top + y),
                      AddClamped(At(plain, left + x, top + y), Bar(DWORD(x), DWORD(y))));
        }
    }

    // Saved, loaded into a fresh live manager with its own controller and buffer, restored.
    SFreshScene other;
    other.Init(&router, kScreenWidth, kScreenHeight, 4);
    other.LoadSaved(&manager, mirabu::Utf8ToUtf16((m_Folder / "scene.advm").string()));
    ASSERT_EQ(other.manager.GetObjectCount(), 3u);
    g_pTaskController = &other.controller;
    const std::vector<std::uint32_t> restored = Show(&other.controller, &other.manager);
    g_pTaskController = &controller;
    Write("restored.png", restored);
    EXPECT_TRUE(restored == added);
    other.Release();
}

TEST_F(ScenePictureTest, HeldLoadWaitsToBeApplied) {
    CObject* background = manager.CreateObject(1, 0, 0, u"bg");
    ASSERT_NE(background, nullptr);
    background->SetImageId(MakeImageId(kImageKindBackground, 0), true);
    ASSERT_EQ(background->RequestImageLoad(), S_OK);
    EXPECT_TRUE(background->IsLoadPending());
    ASSERT_EQ(background->CompleteImageLoad(true), S_OK);
    EXPECT_FALSE(background->IsLoadPending());
    EXPECT_NE(background->GetStateBits() & OBJSTATE_LOAD_FINISHED, 0u);
    EXPECT_EQ(background->GetPictureWidth(), 0u);
    EXPECT_EQ(background->GetPicture()->GetTexture(), nullptr);
    ASSERT_EQ(background->ApplyLoadedImageIfReady(), S_OK);
    EXPECT_EQ(background->GetPictureWidth(), 800u);
    EXPECT_EQ(background->GetStateBits() & (OBJSTATE_HOLD | OBJSTATE_LOAD_FINISHED), 0u);
    EXPECT_NE(background->GetState().slot, kNoSlot);
    EXPECT_EQ(background->ApplyLoadedImageIfReady(), S_FALSE);

    // Changing the picture while a load runs cancels it.
    background->SetImageId(MakeImageId(kImageKindBustup, 1), false);
    ASSERT_EQ(background->RequestImageLoad(), S_OK);
    EXPECT_TRUE(background->IsLoadPending());
    background->SetImageId(MakeImageId(kImageKindBustup, 0), false);
    EXPECT_FALSE(background->IsLoadPending());
    ASSERT_EQ(background->RequestImageLoad(), S_OK);
    ASSERT_EQ(background->CompleteImageLoad(true), S_OK);
    EXPECT_EQ(background->GetPictureWidth(), 256u);
}

TEST_F(ScenePictureTest, MosaicAreasFollowThePicture) {
    // A bust-up bank of its own in a temporary data folder: one 64 x 32 picture with a centred
    // mosaic shape at (10, 8).
    std::string pattern = (std::filesystem::temp_directory_path() / "advmoz-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path root = pattern;
    kavpack::SContainer bank;
    kavpack::SPicture picture;
    imgsynth::SPngSpec spec;
    spec.width = 64;
    spec.height = 32;
    picture.stream = imgsynth::MakePng(spec);
    picture.hasMosaic = true;
    picture.mosaic = mozpack::BuildMoz0({{0, 10, 8, 6, 4}});
    bank.pictures.push_back(picture);
    std::string bytes;
    std::string error;
    ASSERT_TRUE(kavpack::BuildContainerForName(bank, u"bu0000.kav", {}, &bytes, &error)) << error;
    ASSERT_TRUE(
        mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((root / "bu0000.kav").string()), bytes));
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(root.string() + "/"));

    CObject* object = manager.CreateObject(1, 0, 0, u"moz");
    ASSERT_NE(object, nullptr);
    object->SetImageId(MakeImageId(kImageKindBustup, 0), false);
    object->SetPosition(100, 50);
    ASSERT_EQ(object->RequestImageLoad(), S_OK);
    ASSERT_EQ(object->CompleteImageLoad(true), S_OK);
    CVxMosaicArea* areas = controller.GetMosaicArea();
    struct Case {
        float scale;
        INT32 x;
        INT32 y;
    };
    // Whole pixels move the shape; half scale about the top-left corner halves its offset.
    for (const Case& c : {Case{100.0f, 110, 58}, Case{50.0f, 105, 54}}) {
        SCOPED_TRACE(c.scale);
        const SFloatPair scale{c.scale, c.scale};
        object->SetScale(&scale);
        areas->Clear();
        ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
        EXPECT_TRUE(object->Draw(&g_Graphics));
        g_Graphics.EndScene();
        ASSERT_EQ(areas->GetCount(), 1u);
        const SVxMosaicArea& area = areas->GetHead()->next->area;
        EXPECT_NEAR(area.x, c.x, 1);
        EXPECT_NEAR(area.y, c.y, 1);
    }
    areas->Clear();
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace advtest
