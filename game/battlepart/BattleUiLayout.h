// Where the battle's displays take their pieces from in the user-interface pictures (0
// "Btl_Base.png", 1 "BTL_Interface.png", 2 "BTL_Result.png"). The tool that paints the demo's
// pictures walks the same tables, so every piece the displays draw is there.
#pragma once

#include <array>

#include "platform/base/WinTypes.h"

namespace battleui {

// PictureCount is one past the last index and names no picture, so a new picture goes before it.
enum : DWORD { PictureBase = 0, PictureInterface = 1, PictureResult = 2, PictureCount = 3 };
// The pieces below stay within 0..1024 on both axes; the widest reach is kStarPanel, whose right
// edge is exactly 1024.
constexpr INT32 kPictureSide = 1024;

// Turns a position and size into edges, with right and bottom one past the last texel. Box(560,
// 436, 40, 40) gives {560, 436, 600, 476}, so neighbouring boxes share an edge value but no texel.
constexpr RECT Box(INT32 left, INT32 top, INT32 width, INT32 height) {
    return RECT{left, top, left + width, top + height};
}

// ---- the cockpit ("BTL_Interface.png")
constexpr RECT kCockpitBase = {0, 0, 556, 196};
constexpr RECT kCockpitHpFrame = {332, 252, 612, 320};
constexpr RECT kCockpitPlateBack = {256, 480, 500, 548};
constexpr RECT kCockpitPlateFront = {256, 548, 500, 616};
// The two dial halves are 256 by 256 and stacked: the upper one ends at y 600, where the lower one
// begins.
constexpr RECT kDialLower = {0, 600, 256, 856};
constexpr RECT kDialUpper = {0, 344, 256, 600};
constexpr RECT kDialCovers[6] = {Box(560, 436, 40, 40), Box(600, 436, 40, 40),
                                 Box(640, 436, 40, 40), Box(560, 476, 40, 40),
                                 Box(600, 476, 40, 40), Box(640, 476, 40, 40)};
constexpr RECT kCockpitNamePlate = {560, 412, 672, 436};
constexpr RECT kPicturePlaceholder = {256, 736, 408, 888};
// The normal and low gauges have the same size, 132 by 8, and lie side by side, so either can
// stand in the other's place without a change of layout.
constexpr RECT kCockpitGauge = {332, 244, 464, 252};
constexpr RECT kCockpitGaugeLow = {464, 244, 596, 252};
// Starts at x 452, right after the last cockpit digit (332 + 10 * 12 = 452). It also covers the
// left 24 texels of kParamNamePlate.
constexpr RECT kNoLimitMark = {452, 196, 476, 216};
// Aerial, launcher, blow, bound.
constexpr RECT kAttackKindIcons[4] = {Box(304, 280, 28, 28), Box(304, 224, 28, 28),
                                      Box(304, 196, 28, 28), Box(304, 252, 28, 28)};
constexpr RECT kFormationFrame = {256, 344, 384, 452};
constexpr RECT kFormationSymbols[6] = {Box(384, 344, 68, 68), Box(452, 344, 68, 68),
                                       Box(520, 344, 68, 68), Box(588, 344, 68, 68),
                                       Box(656, 344, 68, 68), Box(384, 412, 68, 68)};
// The same texels as kFormationSymbols[5], so repainting one changes the other.
constexpr RECT kFormationFlash = {384, 412, 452, 480};
// The same texels as kFormationSymbols[0]; MakePieces therefore does not list it separately.
constexpr RECT kFormationNoIndex = {384, 344, 452, 412};
// The advance is one less than the glyph width, so digits set at this spacing overlap by one texel
// column.
constexpr INT32 kCockpitDigitX = 332, kCockpitDigitY = 196, kCockpitDigitW = 12,
                kCockpitDigitH = 20, kCockpitDigitAdvance = 11;

// ---- the character parameters ("BTL_Interface.png")
constexpr RECT kParamFrame = {332, 216, 460, 232};
constexpr RECT kParamGauge = {332, 232, 424, 239};
constexpr RECT kParamGaugeLow = {464, 232, 556, 239};
// Each strip holds the numbers 1 to 5, not 0 to 4, in cells 40 wide. The normal strip ends at 256
// + 5 * 40 = 456, where the acted strip begins.
constexpr INT32 kTurnNumberX = 256, kTurnNumberActedX = 456, kTurnNumberY = 696,
                kTurnNumberSide = 40;
constexpr RECT kParamNamePlate = {452, 196, 552, 216};

// ---- the finishing-blow caption ("BTL_Interface.png")
constexpr RECT kCaptionBands[2] = {{0, 970, 804, 994}, {0, 994, 804, 1018}};
constexpr INT32 kCaptionTop = 809, kCaptionBottom = 882;
// Ten edges bound nine letters of unequal width: letter i runs from edge i to edge i + 1, so
// letter 0 is 408..460, 52 wide.
constexpr INT32 kCaptionLetterEdges[10] = {408, 460, 508, 568, 616, 668, 716, 775, 827, 880};
// Must match the first and last letter edges and the caption's top and bottom; a change to one of
// them has to be made here too.
constexpr RECT kCaptionWhole = {408, 809, 880, 882};

// ---- the screen tasks' pieces ("BTL_Interface.png")
constexpr RECT kInfoPanel = {0, 196, 304, 344};
constexpr RECT kEscapeButton = {0, 856, 114, 970};
constexpr RECT kEscapeGlow = {114, 856, 228, 970};

// ---- the chain display and the damage numbers ("Btl_Base.png")
constexpr RECT kChainPlate = {0, 0, 308, 144};
constexpr INT32 kChainDigitY = 144, kChainDigitW = 28, kChainDigitH = 36, kChainDigitAdvance = 22;
// Damage digit rows by style (1 damage, 3 healing); digit d at x 36·d.
constexpr INT32 kDamageDigitRowDamage = 400, kDamageDigitRowHealing = 456, kDamageDigitStep = 36,
                kDamageDigitW = 32, kDamageDigitH = 42, kDamageDigitAdvance = 28;

// ---- the results screen ("BTL_Result.png")
constexpr RECT kResultTopBar = {0, 0, 804, 44};
constexpr RECT kResultBottomBar = {0, 44, 804, 76};
constexpr RECT kResultItemsPanel = {0, 76, 376, 596};
constexpr RECT kResultMemberPanel = {376, 148, 756, 236};
// Face i belongs to id i + 1. The first four are stacked at x 376, while the fifth sits to the
// right of the fourth.
constexpr RECT kResultFaces[5] = {Box(376, 236, 80, 80), Box(376, 316, 80, 80),
                                  Box(376, 396, 80, 80), Box(376, 476, 80, 80),
                                  Box(456, 476, 80, 80)};
constexpr RECT kResultNamePlate = {456, 236, 583, 268};
// Ids start at 1: id 1 is at y 268 and id 5 at y 364. An id of 0 would give y 244, inside
// kResultNamePlate.
constexpr RECT ResultName(INT32 id) {
    return Box(456, 268 + 24 * (id - 1), 96, 24);
}
constexpr RECT kResultExpGauge = {552, 276, 689, 292};
constexpr RECT kResultRevivePlate = {376, 76, 756, 148};
constexpr RECT kResultReviveFull = {759, 116, 799, 156};
constexpr RECT kResultReviveEmpty = {759, 76, 799, 116};
constexpr INT32 kItemKinds = 20;
// Five icons to a row, 72 apart. Kind 7 is column 2, row 1, so x 144 and y 668; the 20 kinds fill
// four rows down to y 884.
constexpr RECT ResultItemIcon(INT32 kind) {
    return Box(72 * (kind % 5), 596 + 72 * (kind / 5), 72, 72);
}
// This mark, the plus and the minus are all 16 by 20, the size of a result digit, so they fit in
// one line of text with the digits.
constexpr RECT kResultCountMark = {552, 420, 568, 440};
constexpr RECT kResultHoverFrame = {552, 292, 644, 384};
constexpr RECT kResultLabelPlate = {644, 292, 840, 328};
// Two rows of five: digit 7 is column 2, row 1, at x 615 and y 256. The argument must be 0..9; the
// next column to the right holds the plus and minus signs.
constexpr RECT ResultDigit(INT32 d) {
    return Box(583 + 16 * (d % 5), 236 + 20 * (d / 5), 16, 20);
}
constexpr RECT kResultPlus = {663, 236, 679, 256};
constexpr RECT kResultMinus = {663, 256, 679, 276};
constexpr INT32 kResultDigitAdvance = 11;

// ---- the star award ("BTL_Result.png")
constexpr RECT kStarFrame = {536, 444, 688, 596};
constexpr RECT kStarTitles[2] = {{688, 444, 812, 472}, {688, 472, 812, 500}};
constexpr RECT kStarIcons[2] = {{688, 500, 728, 540}, {728, 500, 768, 540}};
constexpr RECT kStarGlows[2] = {{688, 540, 736, 586}, {736, 540, 784, 586}};
constexpr RECT kStarPanel = {376, 596, 1024, 908};
constexpr RECT kStarFlying = {840, 908, 942, 1010};
// Material, trial; normal and focused.
constexpr RECT kStarNamePlates[2][2] = {{{376, 908, 608, 960}, {376, 960, 608, 1012}},
                                        {{608, 908, 840, 960}, {608, 960, 840, 1012}}};

// Every piece of a picture, for the tool that paints them. Digits come last so that they stay
// readable where a piece shares its texels with them.
struct SUiPiece {
    DWORD picture;
    RECT source;
    // Turn numbers, faces and names carry 1..5 here as well, so the value also tells which member
    // or turn a piece belongs to.
    INT32 digit; // 0..9 for a digit glyph, -1 otherwise
};
// Must equal the number of add calls in MakePieces: 58 up to the chain plate, 40 digits for the
// battle displays, then 27, 10, 20 and 10 for the results. Too small a count fails to compile,
// since kPieces is a constant expression; too large a count leaves zeroed entries at the end.
constexpr size_t kPieceCount = 165;
// Builds the list in painting order: where two pieces share texels, a tool that paints from front
// to back leaves the later one on top.
constexpr std::array<SUiPiece, kPieceCount> MakePieces() {
    std::array<SUiPiece, kPieceCount> p{};
    size_t n = 0;
    const auto add = [&p, &n](DWORD picture, const RECT& r, INT32 digit = -1) {
        p[n++] = SUiPiece{picture, r, digit};
    };
    for (const RECT& r : {kCockpitBase, kCockpitHpFrame, kCockpitPlateBack, kCockpitPlateFront,
                          kDialLower, kDialUpper, kCockpitNamePlate, kPicturePlaceholder,
                          kFormationFrame, kInfoPanel, kEscapeButton, kEscapeGlow, kCaptionBands[0],
                          kCaptionBands[1], kParamFrame, kParamNamePlate}) {
        add(PictureInterface, r);
    }
    // The nine letters together cover kCaptionWhole, which is why that box has no entry of its
    // own.
    for (INT32 i = 0; i < 9; ++i) {
        add(PictureInterface,
            RECT{kCaptionLetterEdges[i], kCaptionTop, kCaptionLetterEdges[i + 1], kCaptionBottom});
    }
    for (INT32 i = 0; i < 6; ++i) {
        add(PictureInterface, kDialCovers[i]);
        add(PictureInterface, kFormationSymbols[i]);
    }
    for (const RECT& r : kAttackKindIcons) {
        add(PictureInterface, r);
    }
    for (INT32 k = 0; k < 5; ++k) {
        add(PictureInterface, Box(kTurnNumberX + 40 * k, kTurnNumberY, 40, 40), k + 1);
        add(PictureInterface, Box(kTurnNumberActedX + 40 * k, kTurnNumberY, 40, 40), k + 1);
    }
    // kNoLimitMark and kFormationFlash come after kParamNamePlate and the formation symbols
    // because they share texels with them.
    for (const RECT& r : {kCockpitGauge, kCockpitGaugeLow, kParamGauge, kParamGaugeLow,
                          kNoLimitMark, kFormationFlash}) {
        add(PictureInterface, r);
    }
    add(PictureBase, kChainPlate);
    for (INT32 d = 0; d < 10; ++d) {
        add(PictureInterface,
            Box(kCockpitDigitX + kCockpitDigitW * d, kCockpitDigitY, kCockpitDigitW,
                kCockpitDigitH),
            d);
        add(PictureBase, Box(kChainDigitW * d, kChainDigitY, kChainDigitW, kChainDigitH), d);
        add(PictureBase,
            Box(kDamageDigitStep * d, kDamageDigitRowDamage, kDamageDigitW, kDamageDigitH), d);
        add(PictureBase,
            Box(kDamageDigitStep * d, kDamageDigitRowHealing, kDamageDigitW, kDamageDigitH), d);
    }
    for (const RECT& r : {kResultTopBar,
                          kResultBottomBar,
                          kResultItemsPanel,
                          kResultMemberPanel,
                          kResultNamePlate,
                          kResultExpGauge,
                          kResultRevivePlate,
                          kResultReviveFull,
                          kResultReviveEmpty,
                          kResultHoverFrame,
                          kResultLabelPlate,
                          kStarPanel,
                          kStarFrame,
                          kStarTitles[0],
                          kStarTitles[1],
                          kStarIcons[0],
                          kStarIcons[1],
                          kStarGlows[0],
                          kStarGlows[1],
                          kStarFlying,
                          kStarNamePlates[0][0],
                          kStarNamePlates[0][1],
                          kStarNamePlates[1][0],
                          kStarNamePlates[1][1],
                          kResultCountMark,
                          kResultPlus,
                          kResultMinus}) {
        add(PictureResult, r);
    }
    // The tag is the id, counted from 1, and ResultName needs the same i + 1.
    for (INT32 i = 0; i < 5; ++i) {
        add(PictureResult, kResultFaces[i], i + 1);
        add(PictureResult, ResultName(i + 1), i + 1);
    }
    for (INT32 k = 0; k < kItemKinds; ++k) {
        add(PictureResult, ResultItemIcon(k));
    }
    for (INT32 d = 0; d < 10; ++d) {
        add(PictureResult, ResultDigit(d), d);
    }
    return p;
}
constexpr std::array<SUiPiece, kPieceCount> kPieces = MakePieces();

} // namespace battleui
