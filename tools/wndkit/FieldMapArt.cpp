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

// Row-major ARGB buffer that the painters below draw into and Pack turns into one picture each.
// Frame and Digit paint through Fill, so clipping to the canvas happens in a single place.
class CCanvas {
public:
    CCanvas(INT32 width, INT32 height) : m_Width(width), m_Height(height) {
        // Zero is fully transparent, so what a painter does not touch stays clear in the finished
        // picture.
        m_Argb.assign(size_t(width) * size_t(height), 0);
    }
    // Clips the rectangle to the canvas, then overwrites: a translucent colour is stored with its
    // alpha, not blended, and a later Fill replaces an earlier one. On an 800 wide canvas x = 790
    // with w = 20 writes columns 790 to 799. A width or height of zero or less paints nothing.
    void Fill(INT32 x, INT32 y, INT32 w, INT32 h, std::uint32_t argb) {
        for (INT32 j = std::max(0, y); j < std::min(m_Height, y + h); ++j) {
            for (INT32 i = std::max(0, x); i < std::min(m_Width, x + w); ++i) {
                m_Argb[size_t(j) * size_t(m_Width) + size_t(i)] = argb;
            }
        }
    }
    // The four bars lie inside the rectangle, t texels thick. They overlap in the corners, which
    // shows nothing because Fill overwrites with the same colour.
    void Frame(INT32 x, INT32 y, INT32 w, INT32 h, INT32 t, std::uint32_t argb) {
        Fill(x, y, w, t, argb);
        Fill(x, y + h - t, w, t, argb);
        Fill(x, y, t, h, argb);
        Fill(x + w - t, y, t, h, argb);
    }
    // A seven-segment digit in a w x h cell.
    void Digit(INT32 x, INT32 y, INT32 w, INT32 h, int digit, std::uint32_t argb) {
        // Lit segments by digit: a is the top, b and c the right side (upper, lower), d the
        // bottom, e and f the left side (lower, upper), g the middle. The digit indexes the table
        // unchecked, so it must be 0 to 9.
        static const char* const kSegments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                                  "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
        // A bar is a sixth of the cell's width but at least 2 thick, so that narrow digits stay
        // readable: a 30 x 47 cell gives t = 5 and half = 23, an 11 x 19 cell t = 2 and half = 9.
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
                    // Centred on the line where the upper and lower side bars meet: with t = 5 and
                    // half = 23 it covers rows 21 to 25.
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
    // The eight colours repeat, so map title 13 looks like title 5 and only its row of squares
    // tells them apart. n must not be negative: % keeps the sign and the index would fall before
    // the table.
    return kColours[n % 8];
}

// n small squares in a row: tells pictures of one container apart.
void Count(CCanvas* c, INT32 x, INT32 y, int n, std::uint32_t argb) {
    for (int i = 0; i < n; ++i) {
        // Squares of 8 stand 12 apart: the 14 squares of the last map title take 12 * 13 + 8 = 164
        // texels.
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
        // Cells are 39 apart with the digit set in by 4, so digit d begins at 5 + 39 * d and row
        // 776; digit 9 ends at column 385.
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
    // Comes after the frame and runs the full width, so it replaces the frame's bottom edge and
    // the lower ends of its sides.
    c->Fill(0, 565, 800, 35, 0xC0000000);
    Count(c, 700, 20, n + 1, 0xFFFFFFFF);
}

void PaintMapTitle(CCanvas* c, int n) {
    c->Fill(0, 0, 800, 40, 0xE0101828);
    // The coloured line takes the bar's last four rows, 36 to 39, and so has to be painted after
    // the bar.
    c->Fill(0, 36, 800, 4, Hue(n));
    Count(c, 16, 16, n + 1, 0xFFFFFFFF);
}

void PaintShortCut(CCanvas* c) {
    // The map area (replaced by the chapter's picture), the thumbnails, frames and labels.
    c->Fill(1, 1, 800, 456, 0xFF203828);
    // Left, top and height; the width of 151 is common. Six stand in the column that ends at 1022,
    // one texel apart, and the seventh ends at column 870, just left of them.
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
    // Set in by one texel on each side: the 800 x 456 frame leaves a rim of plain map colour
    // around the 802 x 458 picture.
    c->Frame(1, 1, 800, 456, 4, Hue(n));
    Count(c, 20, 20, n + 1, 0xFFFFFFFF);
}

// Encodes the canvases in order, so a canvas's place in the vector becomes its picture number in
// the container. The first picture that cannot be encoded ends the work with the encoder's message
// in error, before kav is touched.
bool Pack(std::vector<CCanvas>& canvases, std::string_view name, std::string* kav,
          std::string* error) {
    kavpack::SContainer container;
    for (const CCanvas& canvas : canvases) {
        container.pictures.emplace_back();
        if (!canvas.Png(&container.pictures.back().stream, error)) {
            return false;
        }
    }
    // The name is widened byte by byte, which is right for ASCII only; the callers get here only
    // after matching it against ASCII names.
    return kavpack::BuildContainerForName(container, std::u16string(name.begin(), name.end()), {},
                                          kav, error);
}

} // namespace

// Chooses canvas sizes and painters by the container's exact name, upper and lower case included,
// then hands the canvases to Pack. An unknown name gives false and a message.
bool BuildFieldMapKav(std::string_view name, std::string* kav, std::string* error) {
    std::vector<CCanvas> canvases;
    if (name == "MapCommon.kav") {
        canvases.emplace_back(1024, 1024);
        // The painter gets a pointer into the vector and is done with it before the next
        // emplace_back, which may move the canvases.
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

// ---- the training and heroine select screens

namespace wndkit {

namespace {

void PaintTrainingSheet(CCanvas* c) {
    c->Fill(0, 0, 800, 40, 0xE0182838);
    c->Fill(0, 50, 800, 30, 0xE0382818);
    // Four partners, six faces each: affection level 0 or 3 plus the pose.
    for (int partner = 0; partner < 4; ++partner) {
        for (int k = 0; k < 6; ++k) {
            const INT32 x = 170 * k;
            // Rows are 160 apart for faces of 150, so the last partner ends at row 729 and leaves
            // 740 onward to the pieces painted after the loop.
            const INT32 y = 100 + 160 * partner;
            c->Fill(x, y, 150, 150, Hue(partner));
            // The rim tells the six faces of a partner apart: its thickness is 4, 8 or 12 by k % 3
            // and its colour changes at k = 3. Face 4 has a yellowish rim of 8.
            c->Frame(x, y, 150, 150, 4 + 4 * (k % 3), k < 3 ? 0xFFFFFFFF : 0xFFFFE080);
            Count(c, x + 12, y + 12, k + 1, 0xFF000000);
        }
    }
    c->Fill(0, 740, 150, 150, 0xFF606060);
    c->Frame(0, 740, 150, 150, 6, 0xFFFFFFFF);
    c->Fill(0, 900, 150, 30, 0xFFFFFFA0);
    c->Fill(0, 940, 150, 30, 0xFF304050);
    c->Frame(0, 940, 150, 30, 2, 0xFFFFFFFF);
}

void PaintPortrait(CCanvas* c, int n, INT32 width) {
    // The hue's own alpha is masked off and replaced by 0xC0, so the scene shows through the
    // portrait; the rim keeps full opacity.
    c->Fill(0, 0, width, 600, (Hue(n) & 0x00FFFFFF) | 0xC0000000);
    c->Frame(0, 0, width, 600, 10, Hue(n + 4));
    Count(c, 30, 30, n + 1, 0xFFFFFFFF);
}

void PaintTrainingPanel(CCanvas* c) {
    c->Fill(0, 0, 250, 130, 0xE0203040);
    c->Frame(0, 0, 250, 130, 2, 0xFFFFFFFF);
    c->Fill(0, 140, 450, 130, 0xE0604010);
    c->Fill(0, 270, 450, 100, 0xE0106040);
    // Gives four squares, at rows 374, 399, 424 and 449.
    for (INT32 y = 370; y < 455; y += 25) {
        c->Fill(4, y + 4, 17, 17, 0xFFFF8040);
    }
    for (int s = 0; s < 5; ++s) {
        c->Fill(96 * s, 488, 96, 23, Hue(s));
        c->Fill(460, 169 + 50 * s, 41, 41, Hue(s + 3));
    }
    for (int d = 0; d < 10; ++d) {
        // Digits 0 to 4 stand in the row at 441 and 5 to 9 in the one at 461, at the same five
        // columns. The bars after the loop form a plus beside the upper row and a minus beside the
        // lower.
        c->Digit(410 + 16 * (d % 5), d < 5 ? 441 : 461, 11, 19, d, 0xFFFFFFFF);
    }
    c->Fill(490, 450, 11, 3, 0xFFFFFFFF);
    c->Fill(494, 446, 3, 11, 0xFFFFFFFF);
    c->Fill(490, 468, 11, 3, 0xFFFFFFFF);
}

void PaintTrainingPartner(CCanvas* c, int partner, int picture) {
    // Three frames of 720 x 275 at y 0, 280 and 560.
    for (int frame = 0; frame < 3; ++frame) {
        // A step of 280 leaves 5 clear rows between frames; the last ends at 560 + 275 = 835, the
        // height of the canvas.
        const INT32 y = 280 * frame;
        c->Fill(0, y, 720, 275, (Hue(partner) & 0x00FFFFFF) | 0xE0000000);
        c->Frame(0, y, 720, 275, 6, Hue(picture + 5));
        // The white block moves right by 200 with each frame, so a running animation can be seen.
        c->Fill(60 + 200 * frame, y + 60, 120, 150, 0xFFFFFFFF);
        Count(c, 20, y + 20, 3 * picture + frame + 1, 0xFF000000);
    }
}

// Sheet A holds heroines 0 and 1, sheet B 2 and 3; the day strips are drawn in at (0, 750).
void PaintArrangement(CCanvas* c, int sheet) {
    // The same widths as in PaintHeroinePose: 250 for heroines 0 and 1, 300 for 2 and 3. The two
    // have to change together.
    const INT32 widths[2] = {sheet == 0 ? 250 : 300, sheet == 0 ? 250 : 300};
    c->Fill(0, 0, widths[0], 600, Hue(2 * sheet));
    c->Fill(500, 0, widths[1], 600, Hue(2 * sheet + 1));
    c->Fill(0, 750, 800, 40, 0xE0101828);
    c->Fill(0, 800, 800, 30, 0xE0202020);
}

void PaintHeroinePose(CCanvas* c, int picture) {
    // Six pictures per heroine in a row: picture 14 is heroine 2, column 2, so it is 300 wide with
    // a white rim of 12.
    const int heroine = picture / 6;
    const int column = picture % 6;
    const INT32 width = heroine < 2 ? 250 : 300;
    c->Fill(40, 40, width - 80, 560, (Hue(heroine) & 0x00FFFFFF) | 0xF0000000);
    c->Frame(40, 40, width - 80, 560, 4 + 4 * (column % 3), column < 3 ? 0xFFFFFFFF : 0xFFFFE080);
    Count(c, 52, 52, column + 1, 0xFF000000);
}

void PaintHeroineBg(CCanvas* c, int n) {
    for (INT32 y = 0; y < 600; y += 50) {
        c->Fill(0, y, 800, 25, Hue(n + 4));
        // The OR sets one bit in each colour channel, so the second half of each 50-row band is
        // never darker than the first.
        c->Fill(0, y + 25, 800, 25, (Hue(n + 4) & 0x00FFFFFF) | 0xFF000000 | 0x00202020);
    }
}

} // namespace

bool BuildSideScreenKav(std::string_view name, std::string* kav, std::string* error) {
    std::vector<CCanvas> canvases;
    const char* const partners[4] = {"TrainingAmelune.kav", "TrainingZui.kav", "TrainingPelisa.kav",
                                     "TrainingOssane.kav"};
    if (name == "TrainingCharSelect.kav") {
        canvases.emplace_back(1024, 1024);
        PaintTrainingSheet(&canvases.back());
        // Picture 0 is the sheet, so partner n's portrait is picture n + 1. The width goes both to
        // the canvas and to the painter, which draws its rim at that width.
        const INT32 widths[4] = {450, 450, 650, 650};
        for (int n = 0; n < 4; ++n) {
            canvases.emplace_back(widths[n], 600);
            PaintPortrait(&canvases.back(), n, widths[n]);
        }
    } else if (name == "TrainingPanal.kav") {
        canvases.emplace_back(512, 512);
        PaintTrainingPanel(&canvases.back());
    } else if (name == "CharArrangement.kav") {
        for (int sheet = 0; sheet < 2; ++sheet) {
            canvases.emplace_back(1024, 1024);
            PaintArrangement(&canvases.back(), sheet);
        }
    } else if (name == "HeroineSelect.kav") {
        for (int n = 0; n < 24; ++n) {
            canvases.emplace_back(n < 12 ? 250 : 300, 600);
            PaintHeroinePose(&canvases.back(), n);
        }
    } else if (name == "HeroineSelectBG.kav") {
        for (int n = 0; n < 4; ++n) {
            canvases.emplace_back(800, 600);
            PaintHeroineBg(&canvases.back(), n);
        }
    } else {
        // The four partner containers share one layout and differ by partner number. No match
        // leaves canvases empty, which is how an unknown name is noticed below.
        for (int partner = 0; partner < 4; ++partner) {
            if (name == partners[partner]) {
                for (int picture = 0; picture < 3; ++picture) {
                    canvases.emplace_back(720, 835);
                    PaintTrainingPartner(&canvases.back(), partner, picture);
                }
            }
        }
        if (canvases.empty()) {
            *error = "unknown container \"" + std::string(name) + "\"";
            return false;
        }
    }
    return Pack(canvases, name, kav, error);
}

} // namespace wndkit

// ---- the dungeon's cut-in, create-kit and talk-balloon pictures

namespace wndkit {

namespace {

void PaintOpenCombat(CCanvas* c) {
    // Four pieces of 105 x 100 at (0, 0), (0, 100), (125, 0), (125, 100).
    for (int k = 0; k < 4; ++k) {
        const INT32 x = k < 2 ? 0 : 125;
        const INT32 y = (k % 2) * 100;
        c->Fill(x, y, 105, 100, Hue(k));
        c->Frame(x, y, 105, 100, 4, 0xFFFFFFFF);
        c->Fill(x + 30, y + 40, 45, 20, 0xFF101010);
    }
}

void PaintCreateKit(CCanvas* c) {
    // Right icon (0, 0) and left icon (68, 0), 62 x 60; kit (0, 75) 50 x 45; glow (70, 70) 50 x 50.
    for (const auto& [x, colour] : {std::pair{0, 0xFF60A0FFu}, std::pair{68, 0xFFFFC040u}}) {
        for (INT32 row = 0; row < 60; ++row) {
            // Half the width of the diamond's row: 0 at the top and bottom rows, which paint
            // nothing, and 29 at rows 29 and 30.
            const INT32 half = row < 30 ? row : 59 - row;
            c->Fill(x + 31 - half, row, 2 * half, 1, colour);
        }
    }
    c->Fill(0, 75, 50, 45, 0xFF806040);
    c->Frame(0, 75, 50, 45, 3, 0xFFFFE080);
    for (INT32 r = 25; r > 0; r -= 5) {
        // Smaller squares replace the middle of larger ones while the alpha climbs from 55 at r =
        // 25 to 215 at r = 5, so the glow is strongest at its centre.
        const std::uint32_t a = std::uint32_t(255 - r * 8) << 24;
        c->Fill(95 - r, 95 - r, 2 * r, 2 * r, a | 0x00FFFFF0);
    }
}

void PaintDungeonTalk(CCanvas* c) {
    // Six faces of 76 x 76 and the two balloon frames of 220 x 117.
    const POINT faces[6] = {{514, 3}, {514, 83}, {514, 163}, {514, 243}, {514, 323}, {601, 334}};
    for (int n = 0; n < 6; ++n) {
        c->Fill(faces[n].x, faces[n].y, 76, 76, Hue(n));
        c->Frame(faces[n].x, faces[n].y, 76, 76, 3, 0xFFFFFFFF);
    }
    for (const POINT& frame : {POINT{592, 210}, POINT{2, 248}}) {
        c->Fill(frame.x, frame.y, 220, 117, 0xE0F8F4E8);
        c->Frame(frame.x, frame.y, 220, 117, 3, 0xFF59229F);
    }
}

} // namespace

bool BuildDungeonKav(std::string_view name, std::string* kav, std::string* error) {
    std::vector<CCanvas> canvases;
    if (name == "OpenCombat.kav") {
        canvases.emplace_back(256, 256);
        PaintOpenCombat(&canvases.back());
    } else if (name == "CreateKit.kav") {
        canvases.emplace_back(128, 128);
        PaintCreateKit(&canvases.back());
    } else if (name == "DungeonTalk.kav") {
        canvases.emplace_back(1024, 512);
        PaintDungeonTalk(&canvases.back());
    } else {
        *error = "unknown container \"" + std::string(name) + "\"";
        return false;
    }
    return Pack(canvases, name, kav, error);
}

} // namespace wndkit
