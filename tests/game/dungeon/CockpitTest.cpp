// The cockpit on the demo pictures: the walking commands that scripted input frames give, the
// star and member menus, the star gauges, the member plates and the big-map layout.
#include <string>
#include <vector>

#include "tests/game/dungeon/CockpitFixture.h"

namespace {

using namespace cockpit;

constexpr UINT64 kLeft = CockpitActionLeftClick;

// Points inside the on-screen buttons.
constexpr INT32 kForwardX = 360, kForwardY = 330;
constexpr INT32 kStarX = 300, kStarY = 560;
constexpr INT32 kReturnX = 100, kReturnY = 250;

// One scripted frame and the command expected right after it. The three masks are passed on as
// held, pressed and released; command 0 means that the frame asks for nothing.
struct SFrame {
    DWORD ms;
    INT32 x;
    INT32 y;
    UINT64 held;
    UINT64 pressed;
    UINT64 released;
    INT32 command;
};

// One scenario: mainSearch is written to the nDungeonMainSearch variable and battleDisplay is
// handed to the interface before the first frame runs.
struct SInputCase {
    const char* what;
    INT32 mainSearch;
    bool battleDisplay;
    std::vector<SFrame> frames;
};

const UINT64 kRight = CockpitActionRight;
const UINT64 kUp = CockpitActionUp;
const UINT64 kStrafe = CockpitActionStrafe;

// In the first case the turn comes on frame 1, is still withheld 500 ms later on frame 6 and comes
// again 600 ms later on frame 7. The up frame clears that wait, so the last right frame turns at
// once instead of after another repeat time. The arrow points are centres worked out from corner
// and size: 444 + 54 = 498 and 304 + 30 = 334 for the right one, 244 + 54 = 298 for the left one.
const std::vector<SInputCase> kInputCases = {
    {"right held turns at once, then after the repeat time; up moves at once and resets it",
     0,
     true,
     {{100, 0, 0, kRight, 0, 0, 5},
      {100, 0, 0, kRight, 0, 0, 0},
      {100, 0, 0, kRight, 0, 0, 0},
      {100, 0, 0, kRight, 0, 0, 0},
      {100, 0, 0, kRight, 0, 0, 0},
      {100, 0, 0, kRight, 0, 0, 0},
      {100, 0, 0, kRight, 0, 0, 5},
      {100, 0, 0, kRight, 0, 0, 0},
      {100, 0, 0, kUp, 0, 0, 1},
      {100, 0, 0, kRight, 0, 0, 5}}},
    {"strafe with right steps right every frame",
     0,
     true,
     {{16, 0, 0, kRight | kStrafe, 0, 0, 2},
      {16, 0, 0, kRight | kStrafe, 0, 0, 2},
      {16, 0, 0, kRight | kStrafe, 0, 0, 2}}},
    // The turn arrows' centres: right at (444, 304) and left at (244, 304), each 108 x 60.
    {"strafe over the turn-right arrow steps right, then waits for the repeat time",
     0,
     true,
     {{16, 498, 334, kLeft | kStrafe, 0, 0, 2}, {16, 498, 334, kLeft | kStrafe, 0, 0, 0}}},
    {"strafe over the turn-left arrow steps left", 0, true, {{16, 298, 334, kLeft | kStrafe, 0, 0, 4}}},
    {"the turn-left arrow without strafe turns", 0, true, {{16, 298, 334, kLeft, 0, 0, 6}}},
    {"a held forward arrow walks every frame",
     0,
     true,
     {{16, kForwardX, kForwardY, kLeft, 0, 0, 1}, {16, kForwardX, kForwardY, kLeft, 0, 0, 1}}},
    {"a right click over an arrow opens the game menu",
     0,
     true,
     {{16, kForwardX, kForwardY, 0, CockpitActionRightClick, 0, 7}}},
    {"releasing over the star-menu button opens it, over an arrow nothing",
     0,
     true,
     {{16, kStarX, kStarY, kLeft, 0, 0, 0},
      {16, kStarX, kStarY, 0, 0, kLeft, 8},
      {16, kForwardX, kForwardY, 0, 0, kLeft, 0}}},
    {"the map toggle opens the big map", 0, true, {{16, 0, 0, 0, CockpitActionMapToggle, 0, 9}}},
    {"the return button answers while the main search is off",
     0,
     true,
     {{16, kReturnX, kReturnY, 0, 0, kLeft, 10}}},
    {"the return button never answers during the main search",
     1,
     true,
     {{16, kReturnX, kReturnY, kLeft, 0, 0, 0}, {16, kReturnX, kReturnY, 0, 0, kLeft, 0}}},
    {"without the battle display the star-menu button is dead",
     0,
     false,
     {{16, kStarX, kStarY, 0, CockpitActionMenu, 0, 0}, {16, kStarX, kStarY, 0, 0, kLeft, 0}}},
    {"the menu action opens the star menu", 0, true, {{16, 0, 0, 0, CockpitActionMenu, 0, 8}}},
};

} // namespace

// One interface serves all the cases, so the shared state, the search variable and the battle
// display are set again before each script. The neutral frame at the end keeps a button held in
// one case from reaching the next.
TEST_F(CCockpitTest, InputFramesGiveOneWalkingCommandEach) {
    CreateInterface();
    for (const SInputCase& c : kInputCases) {
        SCOPED_TRACE(c.what);
        ResetMoveInterfaceShared();
        SetVariable(u"nDungeonMainSearch", c.mainSearch);
        Interface().SetBattleDisplay(c.battleDisplay);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const SFrame& f = c.frames[i];
            // GetCommand is read after each single update, so a command that lingered from the
            // previous frame would fail a row that expects 0.
            Interface().UpdateInput(f.ms, Mouse(f.x, f.y, true, f.held, f.pressed, f.released));
            EXPECT_EQ(Interface().GetCommand(), f.command);
        }
        // Let go of everything between the cases.
        Interface().UpdateInput(16, Mouse(0, 0));
    }
}

// The forward arrow's hover picture is part PartArrowFirst + 6 and its pressed picture
// PartArrowFirst + 12, and showing one has to hide the other. The pressed frame reports no mouse
// movement, so the arrow must stay the target from the frame before.
TEST_F(CCockpitTest, HoverAndPressedLooksOfTheArrows) {
    CreateInterface();
    Interface().UpdateInput(16, Mouse(kForwardX, kForwardY));
    EXPECT_EQ(Interface().GetHovered(), DungeonCommandForward);
    EXPECT_TRUE(Part(PartArrowFirst + 6).IsVisible());   // hover look
    EXPECT_FALSE(Part(PartArrowFirst + 12).IsVisible()); // pressed look
    Interface().UpdateInput(16, Mouse(kForwardX, kForwardY, false, kLeft));
    EXPECT_TRUE(Part(PartArrowFirst + 12).IsVisible());
    EXPECT_FALSE(Part(PartArrowFirst + 6).IsVisible());
    // While hidden nothing is read.
    Interface().SetShown(false);
    // The same held click on the forward arrow gives command 1 while the interface is shown;
    // hidden, it has to give 0.
    Interface().UpdateInput(16, Mouse(kForwardX, kForwardY, false, kLeft));
    EXPECT_EQ(Interface().GetCommand(), 0);
    EXPECT_EQ(Interface().RenderBack(), 1);
}

// Checks which entries the two counts and the mode leave enabled, and that the bars' colours
// agree. With counts 3 and 1, mode 0 enables 0, 1, 2 and 11, mode 1 only 1 and 11, mode 2 only 0
// and 11. Counts of 5 and 5 in mode 0 enable all the entries, and entry 11 stays enabled in each
// case.
TEST_F(CCockpitTest, StarMenuEntriesFollowTheCountsAndMode) {
    CreateInterface();
    CDungeonCockpitMenu& menu = *Control().GetStarMenu();
    const struct {
        INT32 a, b;
        DWORD mode;
        std::vector<INT32> enabled;
    } cases[] = {
        {3, 1, 0, {0, 1, 2, 11}},
        {3, 1, 1, {1, 11}},
        {3, 1, 2, {0, 11}},
        {5, 5, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.b) + " mode " +
                     std::to_string(c.mode));
        menu.SetEntryCounts(c.a, c.b, c.mode);
        for (INT32 i = 0; i < CDungeonCockpitMenu::kEntries; ++i) {
            const bool want = std::find(c.enabled.begin(), c.enabled.end(), i) != c.enabled.end();
            EXPECT_EQ(menu.IsEntryEnabled(i), want) << "entry " << i;
            // Entries 0 to 10 have consecutive bar parts, but entry 11 is the close part with a
            // number of its own, so it cannot be reached by adding to PartStarBarFirst.
            const INT32 bar = i < 11 ? PartStarBarFirst + i : PartStarClose;
            EXPECT_EQ(Part(bar).GetColour(), want ? 0xFFFFFFu : 0x808080u) << "entry " << i;
        }
    }
}

// Drives one menu through its states in sequence: opening, open, decided, kept open, closing,
// closed and open again. The order matters because each block starts from the state the one before
// it left.
TEST_F(CCockpitTest, StarMenuDecisions) {
    CreateInterface();
    CDungeonCockpitMenu& menu = *Control().GetStarMenu();
    // Points at an entry's row, 42 pixels apart: entry 3 is at y = 100 + 126 = 226. The frame
    // counts as mouse movement, which is what moves the hover there.
    const auto entry = [](INT32 i) { return Mouse(230, 100 + 42 * i); };
    // Opens with counts 3 and 1 in mode 0, which leaves entry 3 grey for the first block. One 250
    // ms update covers the whole slide, taking the offset from 525 to 0.
    const auto open = [&] {
        Control().OpenStarMenu(3, 1, 0);
        EXPECT_EQ(menu.GetState(), CDungeonCockpitMenu::StateOpening);
        EXPECT_EQ(menu.GetOffsetY(), 525.0f);
        Control().Update(250, Mouse(0, 0, false));
        EXPECT_EQ(menu.GetState(), CDungeonCockpitMenu::StateOpen);
        EXPECT_EQ(menu.GetOffsetY(), 0.0f);
    };

    // A grey entry does nothing.
    open();
    Control().Update(16, entry(3));
    Control().Update(16, Mouse(230, 100 + 42 * 3, false, 0, 0, kLeft));
    EXPECT_EQ(menu.GetState(), CDungeonCockpitMenu::StateOpen);

    // Entry 0 keeps the menu open and finished.
    Control().Update(16, entry(0));
    // The decision already follows the hover here; it is the release on the next frame that moves
    // the menu to StateDecided.
    EXPECT_EQ(menu.GetDecision(), 0);
    Control().Update(16, Mouse(230, 100, false, 0, 0, kLeft));
    EXPECT_EQ(menu.GetState(), CDungeonCockpitMenu::StateDecided);
    // The decision needs two further frames before the menu settles in StateKeptOpen and reports
    // itself finished.
    Control().Update(16, Mouse(230, 100, false));
    Control().Update(16, Mouse(230, 100, false));
    EXPECT_EQ(menu.GetState(), CDungeonCockpitMenu::StateKeptOpen);
    EXPECT_TRUE(Control().IsStarMenuFinished());
    EXPECT_EQ(Control().GetStarMenuResult(), 0);
    // A kept-open menu stays finished until Resume clears it; without this call the later check
    // for an unfinished menu in mid-slide would fail.
    menu.Resume();
    EXPECT_FALSE(menu.IsFinished());

    // A right click closes with -1 after the slide.
    Control().Update(16, Mouse(230, 100, false, 0, 0, CockpitActionRightClick));
    Control().Update(16, Mouse(230, 100, false));
    EXPECT_EQ(menu.GetState(), CDungeonCockpitMenu::StateClosing);
    // The closing slide takes 250 ms too, so it is run in halves: unfinished after 125 ms, closed
    // and back at offset 525 after 250.
    Control().Update(125, Mouse(230, 100, false));
    EXPECT_FALSE(menu.IsFinished());
    Control().Update(125, Mouse(230, 100, false));
    EXPECT_TRUE(menu.IsFinished());
    EXPECT_EQ(menu.GetState(), CDungeonCockpitMenu::StateClosed);
    EXPECT_EQ(Control().GetStarMenuDecision(), -1);
    EXPECT_EQ(menu.GetOffsetY(), 525.0f);

    // A held press shows the pressed look; releasing outside decides nothing.
    open();
    CDungeonCockpitButton& buttons = *menu.GetButtons();
    Control().Update(16, entry(2));
    Control().Update(16, Mouse(230, 100 + 42 * 2, false, kLeft));
    EXPECT_TRUE(buttons.IsPressed());
    EXPECT_EQ(buttons.GetButton(2)->GetState(), CSimpleButton::StatePressed);
    EXPECT_EQ(buttons.GetCursor().GetMode(), CCursorAnimation::ModeHold);
    EXPECT_TRUE(buttons.GetPart(0)->IsVisible());
    // The press began on entry 2 but is let go at (10, 10), outside the entries, so the state must
    // stay StateOpen and not become StateDecided.
    Control().Update(16, Mouse(10, 10, false, 0, 0, kLeft));
    Control().Update(16, Mouse(10, 10, false));
    EXPECT_EQ(menu.GetState(), CDungeonCockpitMenu::StateOpen);
    EXPECT_FALSE(menu.IsFinished());
}

TEST_F(CCockpitTest, StarGaugesPlatesAndBigMap) {
    CreateInterface();
    // Gauge A from 5 to 4: the glows and the fifth star go.
    ASSERT_EQ(Control().SetStarGauge(0, 5), S_OK);
    // Going up to five lights all five stars and their glows. Star n has index n - 1, so after the
    // drop to 4, index 4 is dark and index 3 still lit.
    for (INT32 i = 0; i < 5; ++i) {
        EXPECT_TRUE(Part(PartGaugeA + PartGaugeLitOffset + i).IsVisible());
        EXPECT_TRUE(Part(PartGaugeA + PartGaugeGlowOffset + i).IsVisible());
    }
    ASSERT_EQ(Control().SetStarGauge(0, 4), S_OK);
    EXPECT_EQ(Control().GetStarDelta(0), -1);
    EXPECT_FALSE(Part(PartGaugeA + PartGaugeLitOffset + 4).IsVisible());
    EXPECT_TRUE(Part(PartGaugeA + PartGaugeLitOffset + 3).IsVisible());
    for (INT32 i = 0; i < 5; ++i) {
        EXPECT_FALSE(Part(PartGaugeA + PartGaugeGlowOffset + i).IsVisible());
    }

    // Character 3's plate follows its slot; characters outside 1..5 have none.
    ASSERT_EQ(Control().SetMemberInfo(0, 3, 40, 55), S_OK);
    // Part 48 is the plate of character 3, not of a slot. In slot 0 it lies at y = 16 and in slot
    // 4 at y = 224, so the same part moves when the character changes slot.
    EXPECT_EQ(Part(48).GetX(), 669.0f);
    EXPECT_EQ(Part(48).GetY(), 16.0f);
    EXPECT_EQ(Control().GetBase()->GetNumber(0)->GetValue(), 40);
    EXPECT_EQ(Control().GetBase()->GetNumber(1)->GetValue(), 55);
    ASSERT_EQ(Control().SetMemberInfo(4, 3, 1, 2), S_OK);
    EXPECT_EQ(Part(48).GetY(), 224.0f);
    {
        // Slots run from 0 to 4 and characters from 1 to 5, so the values just outside are
        // refused. kParts and kNumbers are the first indices past the end.
        testsupport::CExpectedErrors refused;
        for (INT32 character : {0, 6, -1}) {
            EXPECT_EQ(Control().SetMemberInfo(0, character, 1, 1), E_FAIL);
        }
        EXPECT_EQ(Control().SetMemberInfo(5, 1, 1, 1), E_FAIL);
        EXPECT_EQ(Control().GetBase()->GetPart(kParts), nullptr);
        EXPECT_EQ(Control().GetBase()->GetPart(-1), nullptr);
        EXPECT_EQ(Control().GetBase()->SetNumber(kNumbers, 1), E_FAIL);
    }
    Control().SetMember(0, nullptr);

    // Big-map mode hides the party list and its numbers, shows the title.
    for (INT32 mainSearch : {0, 1}) {
        // Both values of the search variable are run because leaving the big map must bring the
        // return button back only when the main search is off. The button is first put in the
        // matching state, then hidden by the mode in both rounds.
        SCOPED_TRACE(mainSearch);
        SetVariable(u"nDungeonMainSearch", mainSearch);
        Part(PartReturnButton).SetVisible(mainSearch == 0);
        Control().SetBigMapMode(true);
        EXPECT_FALSE(Part(22).IsVisible());
        EXPECT_FALSE(Part(48).IsVisible());
        EXPECT_FALSE(Control().GetBase()->GetNumber(3)->IsVisible());
        EXPECT_TRUE(Part(PartBigMapTitle).IsVisible());
        EXPECT_FALSE(Part(PartReturnButton).IsVisible());
        Control().SetBigMapMode(false);
        EXPECT_TRUE(Part(22).IsVisible());
        // Part 24 has to stay hidden, so leaving the big map does not simply show the whole party
        // block again.
        EXPECT_FALSE(Part(24).IsVisible());
        EXPECT_TRUE(Control().GetBase()->GetNumber(3)->IsVisible());
        EXPECT_FALSE(Part(PartBigMapTitle).IsVisible());
        EXPECT_EQ(Part(PartReturnButton).IsVisible(), mainSearch == 0);
    }
}

// A blink lights glows only on stars that are lit. With gauge A at 2, glow index 1 may show and
// index 2 may not; gauge B has five lit stars but no blink, so its glow stays off.
TEST_F(CCockpitTest, GaugeBlinkPulsesTheGlowsOfLitStars) {
    CreateInterface();
    Interface().SetStarGauges(2, 5);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(Interface().SetGaugeBlink(2, 1), E_FAIL);
    }
    ASSERT_EQ(Interface().SetGaugeBlink(0, 2), S_OK);
    Interface().UpdateInput(125, Mouse(0, 0, false));
    // Gauge A's two lit stars glow with the blink; gauge B without a blink shows none.
    EXPECT_TRUE(Part(PartGaugeA + PartGaugeGlowOffset + 1).IsVisible());
    EXPECT_FALSE(Part(PartGaugeA + PartGaugeGlowOffset + 2).IsVisible());
    EXPECT_FALSE(Part(PartGaugeB + PartGaugeGlowOffset).IsVisible());
    // A second argument of 0 ends the blink, and the glow is checked after one more update.
    ASSERT_EQ(Interface().SetGaugeBlink(0, 0), S_OK);
    Interface().UpdateInput(16, Mouse(0, 0, false));
    EXPECT_FALSE(Part(PartGaugeA + PartGaugeGlowOffset + 1).IsVisible());
}
