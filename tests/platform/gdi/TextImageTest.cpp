// Text rendered at every direct quality level, written as a PNG for a person to look at,
// and the dialog text helper.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/gdi/TextDraw.h"
#include "tests/platform/gdi/GdiTestUtil.h"

using namespace gditest;

namespace {

// A PNG of 8-bit RGB rows, deflate in stored blocks (no compression library needed).
class CPngWriter {
public:
    static bool Write(const char* path, int width, int height, const std::vector<BYTE>& rgb) {
        std::vector<BYTE> raw;
        for (int y = 0; y < height; ++y) {
            raw.push_back(0); // filter: none
            raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
        }
        std::vector<BYTE> z = {0x78, 0x01};
        for (size_t pos = 0; pos < raw.size() || pos == 0;) {
            const size_t n = std::min<size_t>(65535, raw.size() - pos);
            const bool last = pos + n == raw.size();
            z.push_back(last ? 1 : 0);
            z.push_back(n & 0xFF);
            z.push_back(n >> 8);
            z.push_back(~n & 0xFF);
            z.push_back((~n >> 8) & 0xFF);
            z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
            pos += n;
            if (last) {
                break;
            }
        }
        std::uint32_t a = 1, b = 0;
        for (BYTE v : raw) {
            a = (a + v) % 65521;
            b = (b + a) % 65521;
        }
        Put32(&z, (b << 16) | a);

        std::vector<BYTE> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<BYTE> ihdr;
        Put32(&ihdr, width);
        Put32(&ihdr, height);
        ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
        Chunk(&file, "IHDR", ihdr);
        Chunk(&file, "IDAT", z);
        Chunk(&file, "IEND", {});
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        return out.good();
    }

private:
    static void Put32(std::vector<BYTE>* v, std::uint32_t x) {
        v->insert(v->end(), {BYTE(x >> 24), BYTE(x >> 16), BYTE(x >> 8), BYTE(x)});
    }
    static void Chunk(std::vector<BYTE>* file, const char* type, const std::vector<BYTE>& data) {
        std::vector<BYTE> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::uint32_t crc = 0xFFFFFFFFu;
        for (BYTE v : body) {
            crc ^= v;
            for (int k = 0; k < 8; ++k) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        Put32(file, static_cast<std::uint32_t>(data.size()));
        file->insert(file->end(), body.begin(), body.end());
        Put32(file, crc ^ 0xFFFFFFFFu);
    }
};

struct SCanvas {
    int width, height;
    std::vector<BYTE> rgb;
    SCanvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 255) {}
    void Ink(int x, int y, int coverage) { // black on white by coverage 0..255
        if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0) {
            return;
        }
        for (int c = 0; c < 3; ++c) {
            BYTE& p = rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
            p = static_cast<BYTE>(std::min<int>(p, 255 - coverage));
        }
    }
};

// Draws one glyph at the pen (on the baseline) and returns its coverage values.
void DrawGlyph(const CFontDC& f, UINT ch, UINT format, int levels, const MAT2& mat, int* penX,
               int* penY, SCanvas* canvas, std::set<int>* values) {
    GLYPHMETRICS gm{};
    std::vector<BYTE> bits;
    ASSERT_NE(f.Glyph(ch, format, mat, &gm, &bits), GDI_ERROR);
    if (!bits.empty()) {
        const UINT pitch =
            format == GGO_BITMAP ? (gm.gmBlackBoxX + 31) / 32 * 4 : (gm.gmBlackBoxX + 3) & ~3u;
        for (UINT y = 0; y < gm.gmBlackBoxY; ++y) {
            for (UINT x = 0; x < gm.gmBlackBoxX; ++x) {
                const int v = format == GGO_BITMAP ? (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1
                                                   : bits[y * pitch + x];
                values->insert(v);
                canvas->Ink(*penX + gm.gmptGlyphOrigin.x + static_cast<int>(x),
                            *penY - gm.gmptGlyphOrigin.y + static_cast<int>(y), v * 255 / levels);
            }
        }
    }
    *penX += gm.gmCellIncX;
    *penY -= gm.gmCellIncY; // y up in the glyph, down in the picture
}

TEST(GdiTextImage, QualityLevelsPng) {
    const std::u16string line = u"GDI テスト：日本語とLatin混在、ＡＢＣ（全角）ー 123 gjpqy";
    const std::u16string column = u"縦書き（テスト）ー、ぁっ。AB";
    const struct {
        UINT format;
        int levels;
    } quality[] = {
        {GGO_BITMAP, 1}, {GGO_GRAY2_BITMAP, 4}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
    SCanvas canvas(760, 360);
    CFontDC f(u"ＭＳ Ｐゴシック", 26);
    const TEXTMETRICW tm = f.Metrics();
    for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        int x = 8, y = 4 + level * 34 + tm.tmAscent;
        std::set<int> values;
        for (WCHAR ch : line) {
            DrawGlyph(f, ch, quality[level].format, quality[level].levels, Identity(), &x, &y,
                      &canvas, &values);
        }
        EXPECT_LT(x, 640);
        // Each level uses its own range of values, and the full one at that.
        EXPECT_EQ(*values.rbegin(), quality[level].levels);
        EXPECT_LE(values.size(), static_cast<size_t>(quality[level].levels) + 1);
        if (level >= 2) {
            EXPECT_GT(values.size(), 5u);
        }
    }
    // A column in the vertical Mincho face, as the game writes it: turned a quarter.
    CFontDC v(u"@ＭＳ 明朝", 22);
    int x = 720, y = 6;
    std::set<int> values;
    for (WCHAR ch : column) {
        DrawGlyph(v, ch, GGO_GRAY8_BITMAP, 64, Rotation(), &x, &y, &canvas, &values);
    }
    EXPECT_EQ(x, 720);
    EXPECT_LE(y, canvas.height);

    // The dialog helper draws the same line in colour under the others.
    const HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0,
                                   VARIABLE_PITCH, u"ＭＳ Ｐ明朝");
    std::vector<std::uint32_t> pixels(640 * 30, 0xFFFFFFFFu);
    const mirabu::STextSurface surface{pixels.data(), 640, 30, 640 * 4};
    EXPECT_TRUE(mirabu::DrawTextLine(surface, font, 8, 2, line, 0x00C03020));
    for (int py = 0; py < 30; ++py) {
        for (int px = 0; px < 640; ++px) {
            const std::uint32_t p = pixels[static_cast<size_t>(py) * 640 + px];
            BYTE* out = &canvas.rgb[(static_cast<size_t>(4 * 34 + 8 + py) * canvas.width + px) * 3];
            out[0] = static_cast<BYTE>(p >> 16);
            out[1] = static_cast<BYTE>(p >> 8);
            out[2] = static_cast<BYTE>(p);
        }
    }
    DeleteObject(font);
    ASSERT_TRUE(
        CPngWriter::Write("gdi_quality_levels.png", canvas.width, canvas.height, canvas.rgb));
}

TEST(GdiTextImage, DrawTextLineBlendsAndClips) {
    mirabu::CScopedSyntheticGlyphs synthetic;
    const HFONT font = CreateFontW(-16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u"any");
    // "AあB": boxes 6x14, 14x14, 6x14 (1-pixel margins), advances 8, 16, 8.
    EXPECT_EQ(mirabu::MeasureTextLine(font, u"AあB").cx, 32);
    EXPECT_EQ(mirabu::MeasureTextLine(font, u"AあB").cy, 16);
    EXPECT_EQ(mirabu::MeasureTextLine(nullptr, u"A").cx, 0);

    const int w = 40, h = 20;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * h, 0x00000000u);
    const mirabu::STextSurface surface{pixels.data(), w, h, w * 4};
    // Partly off the left edge: the first box starts at x = -4 + 1.
    ASSERT_TRUE(mirabu::DrawTextLine(surface, font, -4, 2, u"AあB", 0x00FF8040));
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * w + x]; };
    // Cell rows 2..17, boxes on rows 3..16.
    EXPECT_EQ(at(0, 3), 0xFFFF8040u); // inside the first box (x -3..2)
    EXPECT_EQ(at(2, 16), 0xFFFF8040u);
    EXPECT_EQ(at(3, 3), 0x00000000u); // the margin between the cells
    EXPECT_EQ(at(4, 8), 0x00000000u);
    EXPECT_EQ(at(5, 8), 0xFFFF8040u); // second box: x 5..18
    EXPECT_EQ(at(18, 16), 0xFFFF8040u);
    EXPECT_EQ(at(5, 2), 0x00000000u);  // the top margin of the cell
    EXPECT_EQ(at(5, 17), 0x00000000u); // the bottom margin
    EXPECT_EQ(at(30, 8), 0x00000000u); // after the text
    // Bad surfaces and fonts.
    EXPECT_FALSE(mirabu::DrawTextLine({nullptr, w, h, w * 4}, font, 0, 0, u"A", 0));
    EXPECT_FALSE(mirabu::DrawTextLine({pixels.data(), w, h, w}, font, 0, 0, u"A", 0));
    EXPECT_FALSE(mirabu::DrawTextLine(surface, nullptr, 0, 0, u"A", 0));
    DeleteObject(font);
}

} // namespace
