// The screen sprite helpers' edge cases: clamped alphas, a negative fill scale, a negative
// picture index, a negative number, a null text and the interpolations.
#include <gtest/gtest.h>

#include <functional>

#include "common/directgraphics/DirectGraphics.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "game/gamemenu/status/SZSprite.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"

namespace {

// Draws with the screen sprite helpers on a real device and reads the back buffer to see what
// reached the screen. SetUp builds a small picture container, points the global data folder at it
// and loads picture 0 as a texture that the cases share. EdgeCases runs its checks one after
// another on that one fixture, so a case must leave the shared texture usable. The load that drops
// the picture therefore has a test of its own.
constexpr INT32 kSide = 64;

// Holds the temporary folder, the device and the shared texture, along with the data folder path
// to restore at the end.
class SZSpriteTest : public ::testing::Test {
protected:
    // The container goes to disk as a loose file before the load, and the device is created before
    // the texture that needs it.
    void SetUp() override {
        // "pics.kav": picture 0 opaque bars, picture 1 a checker with see-through squares.
        kavpack::SContainer container;
        for (const auto pattern : {imgsynth::EPattern::Bars, imgsynth::EPattern::Checker}) {
            imgsynth::SPngSpec spec;
            spec.width = spec.height = kSide;
            spec.pattern = pattern;
            container.pictures.emplace_back();
            container.pictures.back().stream = imgsynth::MakePng(spec);
        }
        std::string kav;
        std::string error;
        ASSERT_TRUE(kavpack::BuildContainerForName(container, u"pics.kav", {}, &kav, &error))
            << error;
        std::filesystem::create_directories(m_Folder.Path() / "gd");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_Folder.Wide("gd/pics.kav"), kav));
        // The data folder is a global, so its old value is kept for TearDown.
        mirabu::WStrCopy(m_Saved, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Folder.Wide("") + u"/");
        // Lets the load of "pics.kav" from "gd.arc" find the loose file gd/pics.kav; no archive is
        // written here.
        SetDataSourceMode(DataSourceLooseFirst);
        m_Device.Create();
        ASSERT_EQ(bars.Load(u"gd.arc", u"pics.kav", 0, u"bars", &m_Owner), S_OK);
    }
    void TearDown() override {
        // The texture goes before the device it was created on.
        bars.Release();
        m_Device.Release();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Saved);
    }
    // The back buffer after drawing on black.
    std::vector<std::uint32_t> DrawOnBlack(const std::function<HRESULT()>& draw, HRESULT* result) {
        // Clears the target to 0 first, so any non-zero pixel afterwards comes from draw. The
        // helper's return value is the pixels, which is why draw's own result goes out through the
        // pointer.
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
        *result = draw();
        g_Graphics.EndScene();
        return gfxtest::BackBufferRgb();
    }
    // The buffer is stored row by row, 800 pixels to a row: the pixel (2, 2) is at index 2 * 800 +
    // 2 = 1602.
    static std::uint32_t At(const std::vector<std::uint32_t>& px, INT32 x, INT32 y) {
        return px[size_t(y) * 800 + size_t(x)];
    }
    // Asks the picture generator for the colour at (2, 2) and packs it as 0xRRGGBB, the form the
    // back buffer is compared in. A picture drawn unscaled at (0, 0) shows that pixel at the same
    // screen position.
    static std::uint32_t BarColour() {
        const imgsynth::SRgba c =
            imgsynth::PatternColour(imgsynth::EPattern::Bars, kSide, kSide, 2, 2);
        return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
    }

    testsupport::CTempFolder m_Folder;
    WCHAR m_Saved[MAX_PATH] = {};
    savetest::CSaveDevice m_Device;
    CDebugHierarchy m_Owner;
    CSZTexture bars;
};

// Each case is a named function, and the name is attached to its failures. A failed ASSERT inside
// a case ends that case, and the following ones still run.
TEST_F(SZSpriteTest, EdgeCases) {
    const struct {
        const char* name;
        std::function<void()> check;
    } cases[] = {
        {"alpha 300 draws opaque",
         [&] {
             HRESULT hr = E_FAIL;
             // The alpha must stop at 255. Cut to its low byte, 300 would become 44 and the bar
             // would come out dark.
             const auto px = DrawOnBlack([&] { return bars.Draw(0, 0, 300, nullptr, 0); }, &hr);
             EXPECT_EQ(hr, S_OK);
             EXPECT_EQ(At(px, 2, 2), BarColour());
         }},
        {"alpha -5 draws nothing",
         [&] {
             HRESULT hr = E_FAIL;
             // Here the alpha must stop at 0: the low byte of -5 is 251, which would draw the bar
             // almost opaque. Drawing nothing still counts as success.
             const auto px = DrawOnBlack([&] { return bars.Draw(0, 0, -5, nullptr, 0); }, &hr);
             EXPECT_EQ(hr, S_OK);
             EXPECT_EQ(At(px, 2, 2), 0u);
         }},
        {"fill scale -1 draws nothing and succeeds",
         [&] {
             HRESULT hr = E_FAIL;
             auto px = DrawOnBlack(
                 [] {
                     return CSZTexture::FillRect(10, 10, 20, 20, 255, -1.0f, 1.0f, 0.0f, 0xFFFFFF,
                                                 0);
                 },
                 &hr);
             EXPECT_EQ(hr, S_OK);
             EXPECT_EQ(At(px, 15, 15), 0u);
             // The same rectangle at scale 1 does light the pixel, which shows that the black one
             // above came from the negative scale and not from a misplaced sample point.
             px = DrawOnBlack(
                 [] {
                     return CSZTexture::FillRect(10, 10, 20, 20, 255, 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                                                 0);
                 },
                 &hr);
             EXPECT_EQ(At(px, 15, 15), 0xFFFFFFu);
         }},
        {"Reload(-3) decodes picture 0",
         [&] {
             CSZTexture checker;
             ASSERT_EQ(checker.Load(u"gd.arc", u"pics.kav", 1, u"checker", &m_Owner), S_OK);
             // Walks along row 0 of the checker to the first pixel that is not fully opaque. If
             // there were none, the assertion below would stop the case, as the comparison would
             // prove nothing.
             UINT seeThrough = 0;
             while (seeThrough < UINT(kSide) && checker.GetPixelAlpha(seeThrough, 0) == 255) {
                 ++seeThrough;
             }
             ASSERT_LT(seeThrough, UINT(kSide));
             EXPECT_EQ(checker.Reload(u"gd.arc", u"pics.kav", 0, 0, -3), S_OK);
             // The same pixel is opaque in picture 0, so the change in alpha shows which picture
             // was decoded.
             EXPECT_EQ(checker.GetPixelAlpha(seeThrough, 0), 255);
         }},
        {"-42 is drawn as a signed 64-bit value",
         [&] {
             // Every piece gets the same row, so each character drawn looks alike and the number
             // of characters can be worked out from the lit pixels.
             INT32 table[SZ_DIGIT_TABLE_WORDS] = {};
             for (DWORD piece = 0; piece < SZ_DIGIT_TABLE_PIECES; ++piece) {
                 const INT32 row[7] = {0, 0, 0, 0, 8, 8, 10};
                 std::copy(std::begin(row), std::end(row), table + piece * 7);
             }
             CSZDigit digits;
             ASSERT_EQ(digits.Create(16, bars.GetVideo(), table), S_OK);
             HRESULT hr = E_FAIL;
             // The bars texture doubles as the digit sheet, since its opaque pixels are enough for
             // counting.
             const auto px =
                 DrawOnBlack([&] { return digits.Draw(100, 100, 255, -42, 0, 0xFFFFFF, 0); }, &hr);
             EXPECT_EQ(hr, S_OK);
             int lit = 0;
             for (INT32 x = 0; x < 800; ++x) {
                 lit += At(px, x, 104) != 0 ? 1 : 0;
             }
             EXPECT_EQ(lit, 3 * 8); // the minus and two digits, not ten digits
         }},
        {"SetText(null) keeps the text",
         [&] {
             CSZText text;
             EXPECT_EQ(text.SetText(u"first"), 0);
             // A return of 1 reports that nothing was changed, while 0 reports that the text was
             // taken.
             EXPECT_EQ(text.SetText(nullptr), 1);
             EXPECT_EQ(std::u16string(text.GetText()), u"first");
             {
                 // Setup logs an error when it refuses the null text; the scope marks that error
                 // as expected and ends before the next case.
                 testsupport::CExpectedErrors refused;
                 EXPECT_EQ(text.Setup(nullptr, 128, 128, 16, 0, 0, 255, 0xFFFFFF), E_INVALIDARG);
             }
         }},
        {"interpolations",
         [&] {
             // 5.5 is cut to 5, not rounded to 6.
             EXPECT_EQ(CSZ_LerpInt(0, 10, 0.55f), 5);
             // A factor below 0 is held at 0 and gives the start value; unclamped, -1 would give
             // 20.
             EXPECT_EQ(CSZ_LerpInt(10, 0, -1.0f), 10);
             // Held at the end value: unclamped, 2 + 6 * 1.5 would give 11.
             EXPECT_FLOAT_EQ(CSZ_LerpClamped(2.0f, 8.0f, 1.5f), 8.0f);
             const POINT p = CSZ_LerpPoint(POINT{0, 100}, POINT{10, 0}, 0.5f);
             EXPECT_EQ(p.x, 5);
             EXPECT_EQ(p.y, 50);
             EXPECT_FLOAT_EQ(CSZ_DegToRad(180.0f), 3.14159274f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// A refused load still releases what the texture held, so a caller cannot go on drawing the old
// picture after a failure.
TEST_F(SZSpriteTest, LoadWithoutANameDropsTheOldPictureAndFails) {
    testsupport::CExpectedErrors refused; // both loads are refused
    EXPECT_EQ(bars.Load(u"gd.arc", nullptr, 0, u"bars", &m_Owner), E_INVALIDARG);
    EXPECT_EQ(bars.GetVideo(), nullptr);
    // The exact code for a missing file is left open; any negative result counts as failure.
    EXPECT_EQ(bars.Load(u"gd.arc", u"missing.kav", 0, u"bars", &m_Owner) < 0, true);
}

} // namespace
