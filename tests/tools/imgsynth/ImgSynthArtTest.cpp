// The painted pictures of imgsynth: the same description gives the same texels, shapes cover
// the texels whose centres they hold, words land in the rectangle asked for, and the command
// line writes what the library paints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/imgsynth/Canvas.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

namespace fs = std::filesystem;
using imgsynth::Argb;
using imgsynth::CCanvas;

// FNV-1a over the texels.
std::uint64_t Hash(const CCanvas& c) {
    std::uint64_t h = 1469598103934665603ull;
    for (Argb p : c.Pixels()) {
        for (int i = 0; i < 4; ++i) {
            h = (h ^ ((p >> (8 * i)) & 0xFF)) * 1099511628211ull;
        }
    }
    return h;
}

CCanvas Paint(const char* subject, DWORD w, DWORD h, Argb colour, const char* text, DWORD seed) {
    CCanvas c(w, h);
    EXPECT_TRUE(imgsynth::PaintSubject(&c, subject, colour, text, seed)) << subject;
    return c;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every subject painted twice gives the same texels, a different seed a different picture
// where the subject takes one, and the subjects without words give texels pinned here: the
// arithmetic is integer, so they are the same on every machine.
TEST(ImgSynthArtTest, SubjectsAreRepeatableAndPinned) {
    const char* subjects[] = {
        "brick",    "stone",  "wood",  "grass", "ceiling", "door",    "stairs", "ladder", "crystal",
        "nightsky", "field",  "room",  "sea",   "figure",  "monster", "face",   "bust",   "mouth0",
        "mouth1",   "mouth2", "slash", "spark", "ring",    "shadow",  "label",  "logo"};
    for (const char* subject : subjects) {
        const CCanvas a = Paint(subject, 96, 128, 0xFF8A6038, "アキ", 3);
        const CCanvas b = Paint(subject, 96, 128, 0xFF8A6038, "アキ", 3);
        EXPECT_EQ(a.Pixels(), b.Pixels()) << subject;
        EXPECT_EQ(imgsynth::EncodeCanvasPng(a, false), imgsynth::EncodeCanvasPng(b, false))
            << subject;
    }
    for (const char* subject : {"brick", "stone", "wood", "nightsky"}) {
        EXPECT_NE(Paint(subject, 64, 64, 0xFFA05030, "", 1).Pixels(),
                  Paint(subject, 64, 64, 0xFFA05030, "", 2).Pixels())
            << subject;
    }
    EXPECT_EQ(Hash(Paint("brick", 64, 64, 0xFFA05030, "", 1)), 0x4f29177d2883726full);
    EXPECT_EQ(Hash(Paint("figure", 128, 256, 0xFF3080A0, "", 1)), 0x3582ee73bfcd760ull);
    EXPECT_EQ(Hash(Paint("spark", 64, 64, 0xFFFFD040, "", 1)), 0xaf4a86578f06d23bull);
    CCanvas unknown(8, 8);
    EXPECT_FALSE(imgsynth::PaintSubject(&unknown, "checker", 0xFF000000, "", 1));
}

// Shapes cover exactly the texels whose centres they hold: a square polygon its own texels, a
// one-texel stroke one row, an ellipse a picture symmetric about its centre.
TEST(ImgSynthArtTest, ShapesCoverTheTexelsWhoseCentresTheyHold) {
    CCanvas c(16, 16);
    c.Polygon({{2, 3}, {7, 3}, {7, 9}, {2, 9}}, 0xFFFFFFFF);
    int covered = 0;
    for (INT32 y = 0; y < 16; ++y) {
        for (INT32 x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
            EXPECT_EQ(c.At(x, y), inside ? 0xFFFFFFFFu : 0u) << x << "," << y;
            covered += inside ? 1 : 0;
        }
    }
    EXPECT_EQ(covered, 30);

    CCanvas line(16, 16);
    line.Line(2, 8, 12, 8, 1, 0xFF00FF00);
    for (INT32 x = 0; x < 16; ++x) {
        for (INT32 y = 0; y < 16; ++y) {
            EXPECT_EQ(line.At(x, y) != 0, y == 8 && x >= 2 && x < 12) << x << "," << y;
        }
    }

    CCanvas e(32, 32);
    e.Ellipse(16, 16, 10, 6, 0xFF0000FF);
    for (INT32 y = 0; y < 32; ++y) {
        for (INT32 x = 0; x < 32; ++x) {
            EXPECT_EQ(e.At(x, y), e.At(31 - x, y)) << x << "," << y;
            EXPECT_EQ(e.At(x, y), e.At(x, 31 - y)) << x << "," << y;
        }
    }
    EXPECT_NE(e.At(16, 16), 0u);
    EXPECT_NE(e.At(6, 16), 0u);
    EXPECT_EQ(e.At(5, 16), 0u);
    EXPECT_EQ(e.At(16, 9), 0u);
    // Half-transparent colour over a clear texel keeps its colour and alpha.
    CCanvas over(1, 1);
    over.Blend(0, 0, 0x80204060);
    EXPECT_EQ(over.At(0, 0), 0x80204060u);
}

// Words land inside the rectangle they are centred in (on clear ground they raise the alpha),
// left-aligned words start at x, and a longer text is wider.
TEST(ImgSynthArtTest, WordsAreDrawnWhereAsked) {
    struct SCase {
        INT32 x, y, w, h;
        const char* text;
    } cases[] = {{10, 10, 200, 40, "ニューゲーム"},
                 {300, 120, 90, 30, "終了"},
                 {40, 200, 300, 60, "Kanuwel Overture"}};
    for (const SCase& k : cases) {
        std::vector<Argb> pixels(size_t(400) * 300, 0);
        imgsynth::STextStyle style;
        style.size = k.h * 6 / 10;
        ASSERT_TRUE(imgsynth::DrawWordsIn(&pixels, 400, 300, k.x, k.y, k.w, k.h, k.text, style));
        INT32 left = 400, right = -1, top = 300, bottom = -1;
        for (INT32 y = 0; y < 300; ++y) {
            for (INT32 x = 0; x < 400; ++x) {
                if ((pixels[size_t(y) * 400 + size_t(x)] >> 24) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(right, left) << k.text << ": nothing drawn";
        EXPECT_GE(left, k.x) << k.text;
        EXPECT_LT(right, k.x + k.w) << k.text;
        EXPECT_GE(top, k.y) << k.text;
        EXPECT_LT(bottom, k.y + k.h) << k.text;
        // Centred: the ink's middle within a few texels of the rectangle's.
        EXPECT_LE(std::abs((left + right) / 2 - (k.x + k.w / 2)), 4) << k.text;
        EXPECT_LE(std::abs((top + bottom) / 2 - (k.y + k.h / 2)), 6) << k.text;
    }
    CCanvas c(200, 40);
    imgsynth::STextStyle style;
    style.size = 20;
    ASSERT_TRUE(c.Text(30, 5, "ロード", style));
    INT32 first = 200;
    for (INT32 y = 0; y < 40; ++y) {
        for (INT32 x = 0; x < 200; ++x) {
            if ((c.At(x, y) >> 24) != 0) {
                first = std::min(first, x);
            }
        }
    }
    EXPECT_GE(first, 30);
    EXPECT_LE(first, 34);
    EXPECT_GT(c.MeasureText("ニューゲーム", style).cx, c.MeasureText("ロード", style).cx);
}

// The command line writes the bytes the library paints; the alpha form is the gray of the
// picture's alpha; an unknown subject or option is refused.
TEST(ImgSynthArtTest, CommandLineWritesThePaintedPicture) {
    testsupport::CTempFolder folder;
    const std::string out = (folder.Path() / "figure.png").string();
    const std::string alpha = (folder.Path() / "figure_a.png").string();
    std::string message;
    const char* run[] = {"imgsynth", "art",      out.c_str(), "--subject", "figure", "--size",
                         "64x128",   "--colour", "C04060",    "--text",    "アキ"};
    ASSERT_EQ(imgsynth::RunCommand(int(std::size(run)), run, &message), 0) << message;
    CCanvas want(64, 128);
    ASSERT_TRUE(imgsynth::PaintSubject(&want, "figure", 0xFFC04060, "アキ", 1));
    EXPECT_EQ(ReadAll(out), imgsynth::EncodeCanvasPng(want, false));

    const char* runAlpha[] = {"imgsynth", "art",    alpha.c_str(), "--subject", "figure",
                              "--size",   "64x128", "--colour",    "C04060",    "--alpha"};
    ASSERT_EQ(imgsynth::RunCommand(int(std::size(runAlpha)), runAlpha, &message), 0) << message;
    CCanvas plain(64, 128);
    ASSERT_TRUE(imgsynth::PaintSubject(&plain, "figure", 0xFFC04060, "", 1));
    for (Argb& p : plain.Pixels()) {
        const Argb a = p >> 24;
        p = 0xFF000000u | a << 16 | a << 8 | a;
    }
    EXPECT_EQ(ReadAll(alpha), imgsynth::EncodeCanvasPng(plain, true));

    const char* bad[] = {"imgsynth", "art", out.c_str(), "--subject", "checker"};
    EXPECT_EQ(imgsynth::RunCommand(int(std::size(bad)), bad, &message), 2);
    const char* badColour[] = {"imgsynth", "art",      out.c_str(), "--subject",
                               "brick",    "--colour", "red"};
    EXPECT_EQ(imgsynth::RunCommand(int(std::size(badColour)), badColour, &message), 2);
}

} // namespace
