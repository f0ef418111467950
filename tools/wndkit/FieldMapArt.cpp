// Placeholder art of the field map and the dungeon short-cut, drawn at the rectangles the
// screens take their pieces from.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kavpack/KavPack.h"
#include "tools/wndkit/WndKit.h"

namespace wndkit {

namespace {

class CCanvas {
public:
    CCanvas(INT32 width, INT32 height) : m_Width(width), m_Height(height) {
        m_Argb.assign(size_t(width) * size_t(height), 0);
    }
    void Fill(INT32 x, INT32 y, INT32 w, INT32 h, std::uint32_t argb) {
        for (INT32 j = std::max(0, y); j < std::min(m_Height, y + h); ++j) {
            for (INT32 i = std::max(0, x); i < std::min(m_Width, x + w); ++i) {
                m_Argb[size_t(j) * size_t(m_Width) + size_t(i)] = argb;
            }
        }
    }
    void Frame(INT32 x, INT32 y, INT32 w, INT32 h, INT32 t, std::uint32_t argb) {
        Fill(x, y, w, t, argb);
        Fill(x, y + h - t, w, t, argb);
        Fill(x, y, t, h, argb);
        Fill(x + w - t, y, t, h, argb);
    }
    // A seven-segment digit in a w x h cell.
    void Digit(INT32 x, INT32 y, INT32 w, INT32 h, int digit, std::uint32_t argb) {
        static const char* const kSegments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                                  "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
        const INT32 t = std::max(2, w / 6);
        const INT32 half = h / 2;
        for (const char* s = kSegments[digit]; *s != 0; ++s) {
            switch (*s) {
                case 'a':
                    Fill(x + t, y, w - 2 * t, t, argb);
                    break;
                case 'b':
                    Fill(x + w - t, y + t, t, half - t, argb);
                    break;
                case 'c':
                    Fill(x + w - t, y + half, t, half - t, argb);
                    break;
                case 'd':
                    Fill(x + t, y + h - t, w - 2 * t, t, argb);
                    break;
                case 'e':
                    Fill(x, y + half, t, half - t, argb);
                    break;
                case 'f':
                    Fill(x, y + t, t, half - t, argb);
                    break;
                case 'g':
                    Fill(x + t, y + half - t / 2, w - 2 * t, t, argb);
                    break;
                default:
                    break;
            }
        }
    }
    bool Png(std::string* png, std::string* error) const {
        return EncodeArgbPngSized(m_Argb, DWORD(m_Width), DWORD(m_Height), png, error);
    }

private:
    INT32 m_Width;
    INT32 m_Height;
    std::vector<std::uint32_t> m_Argb;
};

std::uint32_t Hue(int n) {
    static const std::uint32_t kColours[] = {0xFFC05040, 0xFF40A060, 0xFF4070C0, 0xFFC0A040,
                                             0xFF9050B0, 0xFF40A0A0, 0xFFB07040, 0xFF808080};
    return kColours[n % 8];
}

// n small squares in a row: tells pictures of one container apart.
void Count(CCanvas* c, INT32 x, INT32 y, int n, std::uint32_t argb) {
    for (int i = 0; i < n; ++i) {
        c->Fill(x + 12 * i, y, 8, 8, argb);
    }
}

void PaintMapCommon(CCanvas* c) {
    // Markers: a plate with a bright edge.
    c->Fill(277, 603, 265, 81, 0xC0203050);
    c->Frame(277, 603, 265, 81, 3, 0xFFE0C060);
    // The day counter's box and its digits.
    c->Fill(1, 685, 285, 86, 0xC0102030);
    c->Frame(1, 685, 285, 86, 2, 0xFFA0B8FF);
    for (int d = 0; d < 10; ++d) {
        c->Digit(1 + 39 * d + 4, 772 + 4, 30, 47, d, 0xFFFFFFFF);
    }
    // The control guide's hints.
    const INT32 ys[] = {203, 243, 263, 283};
    const INT32 ws[] = {31, 48, 42, 36};
    for (int i = 0; i < 4; ++i) {
        c->Fill(332, ys[i], ws[i], 17, 0xE0304060);
        c->Frame(332, ys[i], ws[i], 17, 1, 0xFFFFFFFF);
    }
}

void PaintMapBg(CCanvas* c, int n) {
    // A frame around the map and a band under the help line; the middle stays clear.
    c->Frame(0, 0, 800, 600, 12, Hue(n));
    c->Fill(0, 565, 800, 35, 0xC0000000);
    Count(c, 700, 20, n + 1, 0xFFFFFFFF);
}

void PaintMapTitle(CCanvas* c, int n) {
    c->Fill(0, 0, 800, 40, 0xE0101828);
    c->Fill(0, 36, 800, 4, Hue(n));
    Count(c, 16, 16, n + 1, 0xFFFFFFFF);
}

void PaintShortCut(CCanvas* c) {
    // The map area (replaced by the chapter's picture), the thumbnails, frames and labels.
    c->Fill(1, 1, 800, 456, 0xFF203828);
    const INT32 thumbs[7][3] = {{872, 19, 165},  {872, 185, 165}, {872, 351, 165}, {872, 517, 165},
                                {872, 683, 165}, {872, 849, 174}, {720, 858, 165}};
    for (int p = 0; p < 7; ++p) {
        c->Fill(thumbs[p][0], thumbs[p][1], 151, thumbs[p][2], Hue(p));
        Count(c, thumbs[p][0] + 8, thumbs[p][1] + 8, p + 1, 0xFFFFFFFF);
    }
    const INT32 frames[7][2] = {{1, 580}, {202, 580}, {403, 580}, {604, 580},
                                {1, 802}, {202, 802}, {403, 802}};
    for (const auto& f : frames) {
        c->Frame(f[0], f[1], 200, 221, 6, 0xFFFFE080);
    }
    // One strip of name plates at y 458 and a last one at (1, 515).
    c->Fill(1, 458, 834, 110, 0xE0302010);
    c->Frame(1, 458, 834, 110, 2, 0xFFFFFFFF);
}

void PaintChapter(CCanvas* c, int n) {
    c->Fill(0, 0, 802, 458, 0xFF203828);
    c->Frame(1, 1, 800, 456, 4, Hue(n));
    Count(c, 20, 20, n + 1, 0xFFFFFFFF);
}

bool Pack(std::vector<CCanvas>& canvases, std::string_view name, std::string* kav,
          std::string* error) {
    kavpack::SContainer container;
    for (const CCanvas& canvas : canvases) {
        container.pictures.emplace_back();
        if (!canvas.Png(&container.pictures.back().stream, error)) {
            return false;
        }
    }
    return kavpack::BuildContainerForName(container, std::u16string(name.begin(), name.end()), {},
                                          kav, error);
}

} // namespace

bool BuildFieldMapKav(std::string_view name, std::string* kav, std::string* error) {
    std::vector<CCanvas> canvases;
    if (name == "MapCommon.kav") {
        canvases.emplace_back(1024, 1024);
        PaintMapCommon(&canvases.back());
    } else if (name == "MapBg.kav") {
        for (int n = 0; n < 6; ++n) {
            canvases.emplace_back(800, 600);
            PaintMapBg(&canvases.back(), n);
        }
    } else if (name == "MapTitle.kav") {
        for (int n = 0; n < 14; ++n) {
            canvases.emplace_back(800, 40);
            PaintMapTitle(&canvases.back(), n);
        }
    } else if (name == "DgShortCut.kav") {
        canvases.emplace_back(1024, 1024);
        PaintShortCut(&canvases.back());
    } else if (name == "DgShortCutDiff.kav") {
        for (int n = 0; n < 7; ++n) {
            canvases.emplace_back(802, 458);
            PaintChapter(&canvases.back(), n);
        }
    } else {
        *error = "unknown container \"" + std::string(name) + "\"";
        return false;
    }
    return Pack(canvases, name, kav, error);
}

} // namespace wndkit
