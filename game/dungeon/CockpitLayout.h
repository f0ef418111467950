// The cockpit's layout: its three pictures, every part's screen position and source rectangle,
// the text and number anchors, the digit strip, the two menus' buttons and highlights and the
// big-map frame. The tool that paints the demo's cockpit pictures reads the same tables.
#pragma once

#include <array>

#include "common/directgraphics/DrawSprite.h"
#include "game/statusunit/StatusUnitRecords.h"

namespace cockpit {

constexpr const WCHAR* kContainer = u"cockpit.kav";
constexpr DWORD kPictures = 3;
constexpr const WCHAR* kPictureNames[kPictures] = {u"MapBG.png", u"interface.png",
                                                   u"星メニュー.png"};
constexpr INT32 kPictureSides[kPictures] = {256, 1024, 1024};
constexpr INT32 kGroupCounts[kPictures] = {2, 91, 43};
constexpr INT32 kGroupFirst[kPictures] = {0, 2, 93};
constexpr INT32 kParts = 136;

enum : INT32 {
    PartMapOverlay = 0,
    PartMapBackground = 1,
    PartArrowFirst = 2, // 2..7 normal, 8..13 hover, 14..19 pressed
    PartMapFrame = 25,
    PartNamePlateLast = 50, // plate of character k is part 51 - k
    PartGaugeA = 51,        // plate, label, 5 sockets, 5 lit stars, 5 glows
    PartGaugeB = 68,
    PartGaugeLitOffset = 7,
    PartGaugeGlowOffset = 12,
    PartGaugeSize = 17,
    PartArrowSpare = 90,
    PartBigMapTitle = 91,
    PartReturnButton = 92,
    PartStarPanel = 93,
    PartStarBarFirst = 94,
    PartStarTitle = 105,
    PartStarTitleGlow = 106,
    PartStarClose = 107,
    PartMemberPanel = 108,
    PartSkillFirst = 109,
    PartSkillLast = 113,
    PartGatherFirst = 114,
    PartGatherFrame = 114,     // 114..118 the item slots' plates
    PartGatherIcon = 119,      // 119..123 their icons (the source follows the item)
    PartGatherPrompt = 124,    // gathering, mining
    PartGatherPromptRim = 126, // two looks, blinking
    PartGatherKind = 128,      // gathering, mining
    PartGatherCount = 130,     // 130..135: 0..5 items to go
};

// Movement arrows in the order of the walking commands 1..6, as {x, y, width, height}.
constexpr INT32 kArrowRects[6][4] = {
    {352, 325, 92, 42},  {436, 374, 128, 36}, {352, 410, 93, 106},
    {236, 374, 128, 36}, {444, 304, 108, 60}, {244, 304, 108, 60},
};

// Lit stars of gauge A and B.
constexpr INT32 kStarsA[5][2] = {{35, 503}, {64, 526}, {54, 561}, {16, 561}, {6, 526}};
constexpr INT32 kStarsB[5][2] = {{725, 503}, {696, 526}, {706, 561}, {744, 561}, {754, 526}};

constexpr std::array<SGraphicPartRecord, kParts> MakeParts() {
    std::array<SGraphicPartRecord, kParts> p{};
    const auto set = [&p](INT32 n, INT32 x, INT32 y, INT32 sx, INT32 sy, INT32 w, INT32 h) {
        p[size_t(n)] = SGraphicPartRecord{x, y, sx, sy, w, h, 0};
    };
    // "MapBG.png" (the overlay's own picture is replaced by "interface.png").
    set(0, 16, 16, 592, 0, 208, 208);
    set(1, 16, 16, 0, 0, 256, 256);
    // "interface.png".
    for (INT32 look = 0; look < 3; ++look) {
        for (INT32 a = 0; a < 6; ++a) {
            const auto& r = kArrowRects[a];
            set(2 + 6 * look + a, r[0], r[1], 256 + 128 * a, 220 + 110 * look, r[2], r[3]);
        }
    }
    set(22, 656, 8, 0, 560, 144, 264);
    set(23, 16, 236, 144, 560, 112, 40);
    set(25, 8, 8, 256, 560, 224, 224);
    for (INT32 s = 0; s < 5; ++s) {
        set(26 + s, 664, 12 + 52 * s, 480, 560, 136, 50);
        set(31 + s, 730, 36 + 52 * s, 616, 560, 8, 24);
        set(36 + s, 672, 60 + 52 * s, 624, 560, 124, 2);
        set(41 + s, 664, 63 + 52 * s, 624, 570, 136, 1);
        // Plates of the characters 5..1 wait off screen until a member takes a slot.
        set(46 + s, 800, 16 + 52 * s, 800, 600 + 50 * s, 131, 48);
    }
    for (INT32 g = 0; g < 2; ++g) {
        const INT32 base = g == 0 ? PartGaugeA : PartGaugeB;
        const auto& stars = g == 0 ? kStarsA : kStarsB;
        set(base, g == 0 ? 0 : 690, 490, 110 * g, 0, 110, 110);
        set(base + 1, g == 0 ? 8 : 728, 470, 64 * g, 112, 64, 18);
        for (INT32 i = 0; i < 5; ++i) {
            const INT32 x = stars[i][0];
            const INT32 y = stars[i][1];
            set(base + 2 + i, x, y, 300, 52, 40, 38);
            set(base + PartGaugeLitOffset + i, x, y, g == 0 ? 421 : 380, 52, 40, 38);
            set(base + PartGaugeGlowOffset + i, x - 4, y - 4, 300, 100, 48, 46);
        }
    }
    // The big-map title sits above the staged-scene banner's picture ((0, 894), 605 x 130).
    set(91, 144, 4, 0, 850, 512, 40);
    set(92, 89, 237, 130, 112, 40, 40);
    // "星メニュー.png".
    set(93, 210, 70, 0, 0, 386, 530);
    for (INT32 i = 0; i < 11; ++i) {
        set(94 + i, 222, 91 + 42 * i, 400, 46 * i, 362, 45);
    }
    set(105, 293, 28, 0, 580, 215, 46);
    set(106, 293, 28, 220, 580, 215, 46);
    set(107, 338, 554, 440, 580, 125, 36);
    set(108, 190, 240, 0, 630, 424, 120);
    set(109, 220, 370, 0, 752, 440, 190);
    for (INT32 k = 0; k < 4; ++k) {
        set(110 + k, 200, 390 + 40 * k, 444 + 30 * k, 752, 28, 28);
    }
    // The gathering display: for each of the five item slots a plate with the item's icon left
    // of its name (the name is text 3 + slot), then the press prompts of gathering and mining,
    // the prompt's two blinking rims, the two kind labels and the six counts of items to go.
    constexpr INT32 labels[5][2] = {{592, 543}, {461, 478}, {327, 542}, {194, 478}, {62, 543}};
    for (INT32 k = 0; k < 5; ++k) {
        set(PartGatherFrame + k, labels[k][0] - 60, labels[k][1] - 14, 444, 784, 180, 56);
        set(PartGatherIcon + k, labels[k][0] - 56, labels[k][1] - 12, 297, 972, 52, 52);
    }
    set(PartGatherPrompt, 270, 404, 444, 846, 260, 40);
    set(PartGatherPrompt + 1, 270, 404, 444, 888, 260, 40);
    set(PartGatherPromptRim, 270, 404, 712, 846, 260, 40);
    set(PartGatherPromptRim + 1, 270, 404, 712, 888, 260, 40);
    set(PartGatherKind, 24, 404, 630, 784, 120, 40);
    set(PartGatherKind + 1, 24, 404, 756, 784, 120, 40);
    for (INT32 n = 0; n < 6; ++n) {
        set(PartGatherCount + n, 656, 406, 444 + 96 * n, 932, 96, 36);
    }
    return p;
}

constexpr std::array<SGraphicPartRecord, kParts> kPartRecords = MakeParts();

// Texts: 0-2 the skill panel's, 3-7 the gathering display's (never drawn by the cockpit).
constexpr INT32 kTexts = 8;
constexpr INT32 kGatherTexts = 5;
constexpr POINT kTextPositions[kTexts] = {{234, 390}, {234, 444}, {234, 500}, {592, 543},
                                          {461, 478}, {327, 542}, {194, 478}, {62, 543}};

// Numbers: 2s and 2s + 1 the current and maximum HP of party slot s, 10 the revive stock,
// 11-16 the skill panel's.
constexpr INT32 kNumbers = 17;
constexpr INT32 kReviveNumber = 10;
constexpr std::array<POINT, kNumbers> MakeNumberPositions() {
    std::array<POINT, kNumbers> n{};
    for (INT32 s = 0; s < 5; ++s) {
        n[size_t(2 * s)] = POINT{716, 36 + 52 * s};
        n[size_t(2 * s + 1)] = POINT{786, 36 + 52 * s};
    }
    n[10] = POINT{82, 256};
    constexpr INT32 skill[6][2] = {{614, 391}, {576, 391}, {614, 445},
                                   {576, 445}, {614, 501}, {576, 501}};
    for (INT32 k = 0; k < 6; ++k) {
        n[size_t(11 + k)] = POINT{skill[k][0], skill[k][1]};
    }
    return n;
}
constexpr std::array<POINT, kNumbers> kNumberPositions = MakeNumberPositions();

// The digit strip of "interface.png".
constexpr std::array<SSpritePart, 15> MakeDigits() {
    std::array<SSpritePart, 15> d{};
    for (INT32 k = 0; k < 10; ++k) {
        d[size_t(k)] = SSpritePart{0, 0, 18 + 16 * k, 488, 16, 24, 10};
    }
    d[10] = SSpritePart{0, 0, 195, 494, 17, 17, 10};
    d[11] = SSpritePart{0, 0, 178, 498, 17, 9, 10};
    d[12] = SSpritePart{0, 0, 0, 220, 254, 292, 10};
    return d;
}
constexpr std::array<SSpritePart, 15> kDigits = MakeDigits();

// The star menu: eleven entries and the close button; highlight 0 for the entries, 1 for close.
constexpr INT32 kStarEntries = 12;
constexpr std::array<SSimpleButtonRecord, kStarEntries> MakeStarButtons() {
    std::array<SSimpleButtonRecord, kStarEntries> b{};
    for (INT32 i = 0; i < 11; ++i) {
        b[size_t(i)] = SSimpleButtonRecord{222, 91 + 42 * i, 362, 45, 0};
    }
    b[11] = SSimpleButtonRecord{338, 554, 125, 36, 1};
    return b;
}
constexpr std::array<SSimpleButtonRecord, kStarEntries> kStarButtons = MakeStarButtons();
constexpr SGraphicPartRecord kStarHighlights[2] = {{-8, -4, 19, 533, 376, 43, 0},
                                                   {0, 0, 802, 410, 125, 36, 0}};
// Entry i is enabled when count A >= [i][0] and count B >= [i][1].
constexpr INT32 kStarThresholds[kStarEntries][2] = {{1, 0}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {3, 3},
                                                    {4, 0}, {0, 4}, {5, 0}, {0, 5}, {5, 5}, {0, 0}};
constexpr POINT kStarShown = {0, 0};
constexpr POINT kStarHidden = {0, 525};

// The member menu: button i stands for character number i + 1.
constexpr INT32 kMembers = 5;
constexpr SSimpleButtonRecord kMemberButtons[kMembers] = {{202, 260, 76, 76, 0},
                                                          {283, 260, 76, 76, 0},
                                                          {364, 260, 76, 76, 0},
                                                          {444, 260, 76, 76, 0},
                                                          {525, 260, 76, 76, 0}};
constexpr SGraphicPartRecord kMemberHighlights[1] = {{-3, -3, 896, 28, 80, 80, 0}};
constexpr POINT kMemberShown = {0, 0};
constexpr POINT kMemberHidden = {0, 640};

// The big map's frame: a nine-part frame of 16-texel cells at (520, 800) of "interface.png".
constexpr INT32 kFrameX = 520;
constexpr INT32 kFrameY = 800;
constexpr INT32 kFrameCell = 16;

} // namespace cockpit
