// Window-skin data for tests and the demo: skin descriptions held in C++, written as the text skin
// file the game reads ("skin.dtax", code page 932), and placeholder art for an image set, every
// rectangle the skin names painted in a colour of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/windowcontrol/AdvWindowSkinInfo.h"
#include "game/gameresults/PresentsLayout.h"
#include "platform/base/WinTypes.h"

namespace wndkit {

// Statements of a Text block, one bit each; the block writes only these.
enum : DWORD {
    TextAreaMargin = 1u << 0,
    TextFontFace = 1u << 1,
    TextFontSize = 1u << 2,
    TextFontWeight = 1u << 3,
    TextRubyFontSize = 1u << 4,
    TextRubyFontWeight = 1u << 5,
    TextLineSpace = 1u << 6,
    TextLineHeight = 1u << 7,
    TextCharSpace = 1u << 8,
    TextCharAline = 1u << 9,
    TextCharFeedTime = 1u << 10,
    TextPageFeedTime = 1u << 11,
};

struct STextBlock {
    DWORD written = 0;
    SSkinTextStyle style; // the values of the written statements
};

using SLayer = std::variant<SSkinVariableLayer, SSkinFixedLayer>;

// A window block; sizes and Text are written when present, layers in order and in full.
struct SWindow {
    std::optional<SIZE> minSize;
    std::optional<SIZE> maxSize;
    std::optional<SIZE> defaultSize;
    std::optional<STextBlock> text;
    std::vector<SLayer> layers;
};

struct SNameWindow {
    SWindow window;
    SSkinAnchor position[2];
    // LeftMargin, RightMargin, WidthMin, WidthMax, Height; absent: the block has no Size.
    std::optional<std::vector<INT32>> size;
};

struct SFaceWindow {
    SWindow window;
    SSkinAnchor position[2];
    SSkinAnchor origin[2];
};

// One WaitIcon block, written in full (the animation always).
struct SWaitIcon {
    bool plain = true;
    DWORD kind = WaitIconPush;
    SWaitIconSkin icon;
};

struct SSkin {
    std::string name; // UTF-8
    DWORD option = 0;
    std::string imageSet; // UTF-8; empty: no ImageSet statement
    std::optional<POINT> defaultPosition;
    std::optional<SWindow> messageWindow;
    std::optional<SNameWindow> nameWindow;
    std::optional<SFaceWindow> faceWindow;
    std::vector<SWaitIcon> waitIcons; // file order; a later block of a kind replaces an earlier
};

struct SSkinFile {
    std::vector<SSkin> skins;
};

// The demo's skins: "Standard" (message window with a frame and a fixed tab, name plate, face
// window, all fourteen wait icons) and "Compact" (the same image set under another letter case,
// a name plate whose size carries over, a wait icon given twice).
SSkinFile DemoSkin();

// The skin file as UTF-8 text.
std::string WriteSkinText(const SSkinFile& file);
// Converted to code page 932; false with a message for text that has no CP932 form.
bool WriteSkinBytes(const SSkinFile& file, std::string* out, std::string* error);

// A rectangle of a picture of an image set, in texels.
struct SArtRect {
    DWORD image = 0;
    INT32 x = 0;
    INT32 y = 0;
    INT32 w = 0;
    INT32 h = 0;
    bool operator==(const SArtRect&) const = default;
};

// Every rectangle the skins of that image set (names compared without regard to case) read, once
// each in first-named order: the nine parts of frame layers, fixed layers, and each animation
// cell of wait icons.
std::vector<SArtRect> ArtRects(const SSkinFile& file, std::u16string_view imageSet);
// The colour of the n-th rectangle (opaque 0xAARRGGBB, all different for n below 4096).
std::uint32_t ArtColour(size_t n);
// A side x side picture (image `image` of the set): transparent, with each rectangle filled with
// its colour; false with a message when a rectangle lies outside.
bool PaintArt(const SSkinFile& file, std::u16string_view imageSet, DWORD image, DWORD side,
              std::vector<std::uint32_t>* argb, std::string* error);

// The painted picture as a PNG file.
bool BuildArtPng(const SSkinFile& file, std::u16string_view imageSet, DWORD image, DWORD side,
                 std::string* png, std::string* error);
// The image set's Kav container (for a file of that name): picture 0 is the painted art.
bool BuildImageSet(const SSkinFile& file, std::u16string_view imageSet, DWORD side,
                   std::string* kav, std::string* error);

// The dialogs' picture ("dialog.kav", picture 0) on a side x side transparent picture (side at
// least 512): the two dialog frames (x 1-97 and 99-195, y 1-172), the eight do-not-show-again box
// cells (223 x 17 at (1, 174 + 17k): looks Ready, Select, Hold, Disable, then the same ticked) and
// the query buttons' frame, Ready at (197, 50) and Select 49 texels up, 146 x 48 each.
constexpr DWORD kDialogArtSide = 512;
void PaintDialogArt(DWORD side, std::vector<std::uint32_t>* argb);
bool BuildDialogArtPng(DWORD side, std::string* png, std::string* error);
// The Kav container "dialog.kav" holding that picture.
bool BuildDialogSet(std::string* kav, std::string* error);

// The backlog's picture ("Log.kav", picture 0) on a 1024 x 1024 transparent picture: the panel
// (1, 1) 800 x 600, the top and bottom bars (1, 603) 800 x 40 and (1, 645) 800 x 30, the divider
// (1, 677) 734 x 41, the speaker icons 40 x 46 at y 719 (x 1 available, 42 off, 83 and 124
// playing), the scroll bar's arrows 24 x 18 at x 802 (y 1 and 20 up, 39 and 58 down), the thumb's
// caps and middle (802, 77), (802, 94) 24 x 158, (802, 252) and the track (802, 270) 24 x 473.
constexpr DWORD kLogArtSide = 1024;
void PaintLogArt(std::vector<std::uint32_t>* argb);
bool BuildLogArtPng(std::string* png, std::string* error);
bool BuildLogSet(std::string* kav, std::string* error);

// The save/load screen's atlas ("SaveDataWindow.kav", picture 0) on a 1024 x 1024 transparent
// picture: the background (1, 423) 800 x 600, the header bands 800 x 40 at y 1, 42 and 83, the
// slot frame (1, 124) 383 x 98, the command buttons 148 x 31 at x 385, 534 and 683 (normal y 124,
// focused 156), the page tabs (385 + 28 i, 188) 27 x 21, auto (665, 188) 65 x 21, quick
// (731, 188) 87 x 21, the tab focus (482, 210) 41 x 39 and page mark (524, 210) 40 x 40, the
// mode switches 94 x 27 at x 197, 292 and 387 (normal y 223, focused 251), the page arrows
// 48 x 49 at (1 + 49 k, 223) and the guide hints at x 376.
constexpr DWORD kSaveDataWindowArtSide = 1024;
void PaintSaveDataWindowArt(std::vector<std::uint32_t>* argb);
bool BuildSaveDataWindowArtPng(std::string* png, std::string* error);
bool BuildSaveDataWindowSet(std::string* kav, std::string* error);

// The control guide's picture "ControlGuide.png" (loose in gd.arc's folder): a transparent
// kControlGuideSide square whose hints lie where the guide reads its own pictures, measured from
// (248, 334): hint n is kControlGuideHintWidth x kControlGuideHintHeight at
// (kControlGuideHintX, n * kControlGuideHintHeight), filled with ArtColour(n). The column left of
// them, x 248-407 from y 334 down, stays empty for the pictures the guide copies in.
constexpr DWORD kControlGuideSide = 512;
constexpr DWORD kControlGuideHints = 6;
constexpr INT32 kControlGuideHintX = 160;
constexpr INT32 kControlGuideHintWidth = 96;
constexpr INT32 kControlGuideHintHeight = 16;
void PaintControlGuideArt(std::vector<std::uint32_t>* argb);
bool BuildControlGuidePng(std::string* png, std::string* error);

// The system tray's picture ("SystemTray.kav", picture 0) on a 256 x 256 transparent picture:
// each button's pictures at their sources (the on and state pictures of the pin, quick save and
// quick load) and the auto-save notice's 155 x 26 at (0, 0).
constexpr DWORD kSystemTrayArtSide = 256;
void PaintSystemTrayArt(std::vector<std::uint32_t>* argb);
bool BuildSystemTrayArtPng(std::string* png, std::string* error);
bool BuildSystemTraySet(std::string* kav, std::string* error);

// The choice window's picture ("Dest.kav", picture 0) on a 512 x 512 transparent picture: the
// plate strip at (215, 1)-(429, 80), the look strip at (1, 80) and its Select look 79 texels up.
constexpr DWORD kChoiceArtSide = 512;
void PaintChoiceArt(std::vector<std::uint32_t>* argb);
bool BuildChoiceArtPng(std::string* png, std::string* error);
bool BuildChoiceSet(std::string* kav, std::string* error);

// The wait screen's picture "WaitScreen0N.png" (number 1..5): 1024 texels square, transparent,
// track A's two 256-square cells at (0, 256) and (256, 256) and track B's four 256x64 strips at
// y 0, 64, 128, 192, each cell in a colour of its own (ArtColour) with the picture's number drawn
// on it in black.
constexpr DWORD kWaitScreenArtSide = 1024;
constexpr DWORD kWaitScreenArtCount = 5;
bool PaintWaitScreenArt(DWORD number, std::vector<std::uint32_t>* argb, std::string* error);
bool BuildWaitScreenPng(DWORD number, std::string* png, std::string* error);
// The colour of a cell: 0..1 track A's cells, 2..5 track B's strips.
std::uint32_t WaitScreenCellColour(DWORD number, DWORD cell);

// The dungeon cockpit's pictures ("cockpit.kav": "MapBG.png", "interface.png", "星メニュー.png"),
// every part of the cockpit's layout painted at its source in a colour of its own, with the
// digit strip, the stars, the name plates' numbers and the big map's frame; picture 0..2.
bool PaintCockpitArt(DWORD picture, std::vector<std::uint32_t>* argb, std::string* error);
bool BuildCockpitSet(std::string* kav, std::string* error);
// The battle's user-interface pictures ("Btl_Base.png", "BTL_Interface.png", "BTL_Result.png",
// 1024 x 1024; picture 0..2): every piece the battle's displays draw, at its source in a colour
// of its own, digits with their digit, faces and names with the character's number.
bool PaintBattleUiArt(DWORD picture, std::vector<std::uint32_t>* argb, std::string* error);
// The floor map's chips ("mapchip.kav": "MapChip.png", 128 x 128): the sixteen floor shapes with
// their blocked sides drawn as walls, the icons and the two markers at their sources.
constexpr DWORD kMapChipArtSide = 128;
void PaintMapChipArt(std::vector<std::uint32_t>* argb);
bool BuildMapChipSet(std::string* kav, std::string* error);
// The dungeon's mask-fade patterns ("efmask.kav": "EFMSK_05.png", "EFMSK_06.png" black bars
// across and down, "EFMSK_20.png" a white checker), 128 x 64 with the pattern in the alpha.
constexpr DWORD kEfMaskWidth = 128;
constexpr DWORD kEfMaskHeight = 64;
constexpr INT32 kEfMaskPatterns[] = {5, 6, 20};
bool BuildEfMaskSet(std::string* kav, std::string* error);
// 0xAARRGGBB pixels, row by row, as a PNG file.
bool EncodeArgbPngSized(const std::vector<std::uint32_t>& argb, DWORD width, DWORD height,
                        std::string* out, std::string* error);

// The field map's and the dungeon short-cut's containers by name ("MapCommon.kav",
// "MapBg.kav", "MapTitle.kav", "DgShortCut.kav", "DgShortCutDiff.kav"): placeholder art at the
// rectangles the screens draw from.
bool BuildFieldMapKav(std::string_view name, std::string* kav, std::string* error);
// The training and heroine select screens' containers by name ("TrainingCharSelect.kav",
// "TrainingPanal.kav", "TrainingAmelune.kav", "TrainingZui.kav", "TrainingPelisa.kav",
// "TrainingOssane.kav", "CharArrangement.kav", "HeroineSelect.kav", "HeroineSelectBG.kav"):
// placeholder art at the rectangles the screens draw from.
bool BuildSideScreenKav(std::string_view name, std::string* kav, std::string* error);
// The dungeon's containers by name ("OpenCombat.kav" for "gd.arc", "CreateKit.kav" and
// "DungeonTalk.kav" for "DG.arc"): placeholder art at the rectangles the cut-in, the create-kit
// presentation and the talk balloons draw from.
bool BuildDungeonKav(std::string_view name, std::string* kav, std::string* error);
// The title screen's picture ("TitleTrial.kav", picture 0) on a 1024 x 1024 transparent picture:
// the title (1, 1) 800 x 600, the button frames 256 x 58 at y 602 (normal x 1, focused x 258,
// rim x 515) and the three labels 256 x 58 at (1, 661), (258, 661) and (258, 720).
constexpr DWORD kTitleArtSide = 1024;
void PaintTitleArt(std::vector<std::uint32_t>* argb);
bool BuildTitleArtPng(std::string* png, std::string* error);

// The result popup's picture ("GameResults.kav", picture 0 "image") on a 256 x 256 transparent
// picture: the bar's left cap (0, 0) 40 x 110, middle (40, 0) 100 x 110, right cap (216, 0)
// 40 x 110 and the star icon (0, 125) 100 x 100.
constexpr DWORD kGameResultsArtSide = 256;
void PaintGameResultsArt(std::vector<std::uint32_t>* argb);
bool BuildGameResultsArtPng(std::string* png, std::string* error);

// The presents screen's pictures ("GRPresents.kav"), 1024 x 1024 each: picture 0 "image" with
// the arrows (0, 300) and (75, 300) 50 x 70, the page tabs (75 k, 225) 60 x 60 and the panel
// (0, 0) 222 x 128; pictures 1 to 4 the pages' 800 x 600 illustrations, each star's place
// marked. The mosaic ("GRPresentsMosaic.kav") pictures 0 to 3: each star's piece of page n + 1
// opaque (alpha 10 or more) at its source, except a transparent kMosaicCorner-square top-left
// corner.
constexpr DWORD kPresentsArtSide = 1024;
constexpr DWORD kPresentsPictures = 5;
constexpr DWORD kMosaicPictures = 4;
constexpr INT32 kMosaicCorner = 12;
bool PaintPresentsArt(DWORD picture, std::vector<std::uint32_t>* argb, std::string* error);
bool BuildPresentsArtPng(DWORD picture, std::string* png, std::string* error);
bool PaintPresentsMosaicArt(DWORD picture, std::vector<std::uint32_t>* argb, std::string* error);
bool BuildPresentsMosaicArtPng(DWORD picture, std::string* png, std::string* error);
// The four containers as the demo's lists in demo/wnd pack them.
bool BuildTitleSet(std::string* kav, std::string* error);
bool BuildGameResultsSet(std::string* kav, std::string* error);
bool BuildPresentsSet(std::string* kav, std::string* error);
bool BuildPresentsMosaicSet(std::string* kav, std::string* error);
// The game menu's pictures, Kav containers of "gd.arc". "GameMenu_Common.kav" (picture 0,
// 1024 x 1024): the header bar (1, 1) 800 x 40, the eight title pieces 319 x 40 at x 1 (modes 1 to
// 8 at y 74, 115, 156, 238, 197, 279, 320, 361, each marked with its mode), the footer bar
// (1, 43) 800 x 30 and the status picture area (1, 423) 800 x 600 left empty.
// "GameMenu_HelpImage.kav": pictures 0-7, 800 x 600, each showing its number.
// "StatusPicture.kav" and "StatusPicture2.kav" (the special armour): an 800 x 600 figure per
// demo character (tagged with the definition's name) and weapon (tagged "<name>.png").
// "GameMenu_TopMenu.kav" (1024 x 1024): the top page's bar, buttons, selectors, formation panel
// and the member plates with the pieces of the demo characters 1-5; "StatusInterface.kav":
// pictures 0 (512) and 1 (256) of the status page; "GameMenu_Item.kav" (1024): the item grid,
// scroll bar, description panel, icons, marks and digits. The weapon page's: "GameMenu_Weapon.kav"
// (an icon sheet and a tree picture), "GameMenu_WeaponIcon.kav" and "GameMenu_WeaponTree.kav" (one
// per character), and by weapon id ("<id>.png") "GameMenu_WeaponTreeEdge.kav",
// "WeaponPreviewPicture.kav" and "WeaponPreviewPicture2.kav" (800 x 600).
// "StatusUnitSet.kav": the skill-set page's three pictures by name ("StatusUnitSet.png",
// "StatusUnitSet002.png", "StatusUnitSet003.png"); "GameMenu_FormationList.kav": the formation
// list's panel, detail rows, faces, plates, order frames and digits.
enum class GameMenuSet {
    Common,
    HelpImage,
    StatusPicture,
    StatusPicture2,
    TopMenu,
    StatusInterface,
    Item,
    Weapon,
    WeaponIcon,
    WeaponTree,
    WeaponTreeEdge,
    WeaponPreview,
    WeaponPreview2,
    UnitSet,
    FormationList
};
constexpr DWORD kGameMenuCommonSide = 1024;
// The picture tags of the status picture containers.
std::vector<std::u16string> GameMenuStatusPictureTags();
bool BuildGameMenuSet(GameMenuSet set, std::string* kav, std::string* error);

// The command line; 0 done, 1 failed, 2 wrong arguments.
int RunCommand(int argc, const char* const* argv, std::string* message);

} // namespace wndkit
