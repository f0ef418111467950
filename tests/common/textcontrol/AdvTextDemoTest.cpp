// A headless demo screen: a message revealed character by character (feed mode 0, 50 ms a
// character) through the message-window text in IPA Gothic, on a plain window box, one frame
// every 33 ms. Chosen frames of the feed are written as PNG into <build>/adv-text-demo.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/directgraphics/DrawSprite.h"
#include "platform/base/CodePage.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/textcontrol/AdvTextTestSupport.h"
#include "tests/common/textcontrol/TextFieldTestSupport.h"

namespace {

constexpr DWORD kBackground = 0x402818;
constexpr RECT kWindowBox = {40, 420, 760, 580};
constexpr DWORD kFrameMs = 33;

// The demo's stand-ins for the message window's skin and character style procedures.
HRESULT DemoSkinProc(SAdvTextContext* context, SAdvTextSkinBlock* skin, UINT_PTR) {
    *skin = {0, 24, 12, 400, 1, 10, 0, 0xFFFFFF, 0x402020, 5};
    *context = {0, 24, 0xF0F0F0};
    return S_OK;
}

HRESULT DemoCharStyleProc(STextCharStyle* style, const SAdvTextContext*,
                          const SAdvTextSkinBlock* skin, UINT_PTR) {
    InitCharStyle(style, 0);
    style->faceColor = skin->faceColor;
    style->shadowColor = skin->shadowColor;
    style->edgeColor = skin->shadowColor;
    style->quality = skin->quality;
    return S_OK;
}

class AdvTextDemo : public advtexttest::AdvTextFixture {
protected:
    std::vector<uint32_t> Frame() {
        g_Graphics.SetClearColor(kBackground);
        EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
        EXPECT_EQ(g_Graphics.Clear(), S_OK);
        EXPECT_EQ(DrawFillRect(&g_Graphics, &kWindowBox, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000, 160, 0),
                  S_OK);
        EXPECT_EQ(text.Draw(), S_OK);
        g_Graphics.EndScene();
        std::vector<uint32_t> px;
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(
                g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            mirabu::ReadSurfaceArgb(back, &px);
            back->Release();
        }
        for (uint32_t& p : px) {
            p &= 0xFFFFFF;
        }
        return px;
    }
    // Bright pixels inside the window box: the text drawn so far.
    static size_t TextPixels(const std::vector<uint32_t>& px) {
        size_t n = 0;
        for (INT32 y = kWindowBox.top; y < kWindowBox.bottom; ++y) {
            for (INT32 x = kWindowBox.left; x < kWindowBox.right; ++x) {
                const uint32_t p = px[static_cast<size_t>(y) * 800 + x];
                n += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_F(AdvTextDemo, MessageRevealedCharacterByCharacter) {
    fieldtest::UseIpaGothicAsFace0();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(text.Initialize(8, 0, nullptr, nullptr, 1, &cache, &DemoSkinProc, &DemoCharStyleProc,
                              nullptr, 0),
              S_OK);
    ASSERT_EQ(text.SetPosition(70, 440), S_OK);
    ASSERT_EQ(text.GetTextField()->SetSize(660, 120), S_OK);
    const std::string lines =
        advtexttest::Lines({mirabu::Utf16ToCp932(u"ようこそ、ミラブの世界へ。"),
                            mirabu::Utf16ToCp932(u"文字がひとつずつ現れます。")});
    text.Clear();
    ASSERT_EQ(text.SetText(0, 2, advtexttest::Bytes(lines), 0, 0, 50, nullptr, nullptr, nullptr,
                           nullptr, nullptr),
              S_OK);
    ASSERT_EQ(text.GetRowCount(), 2u);

    const auto folder = std::filesystem::path(MIRABU_BUILD_DIR) / "adv-text-demo";
    std::filesystem::create_directories(folder);
    const int chosen[] = {2, 6, 12, 20, 30, 40};
    size_t previous = 0;
    int frame = 0;
    for (const int at : chosen) {
        for (; frame < at; ++frame) {
            ASSERT_EQ(text.Update(kFrameMs), S_OK);
        }
        const auto pixels = Frame();
        const size_t drawn = TextPixels(pixels);
        EXPECT_GE(drawn, previous) << at;
        if (at > 2) {
            EXPECT_GT(drawn, previous) << at; // the message grows between the chosen frames
        }
        previous = drawn;
        const auto path = folder / ("feed-frame-" + std::to_string(at) + ".png");
        ASSERT_TRUE(mirabu::WritePng(path.string(), pixels.data(), 800, 600, 800 * 4));
    }
    // 26 characters at 50 ms after the two-frame delay: complete by frame 43.
    for (; frame < 43; ++frame) {
        ASSERT_EQ(text.Update(kFrameMs), S_OK);
    }
    EXPECT_FALSE(text.IsFeeding());
    const auto done = Frame();
    EXPECT_GT(TextPixels(done), previous);
    ASSERT_TRUE(
        mirabu::WritePng((folder / "feed-complete.png").string(), done.data(), 800, 600, 800 * 4));
}

} // namespace
