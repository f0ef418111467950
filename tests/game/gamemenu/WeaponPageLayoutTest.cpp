// The weapon page's tree view geometry, node icons, detail actions, help texts, stat colours and
// member switching.
#include "game/gamemenu/Weapon/WeaponPageLayout.h"

#include <gtest/gtest.h>

#include "platform/base/Text.h"

namespace {

// Checks the weapon page's layout rules without opening the page: where a tree canvas sits in its
// view, how far it scrolls, and which icon, action, help text and colour a node gets. In the
// geometry tests Reset fixes the canvas size and the starting offset, ScrollBy and SetZoomedOut
// change the offset from there, and PlaceButton turns a canvas position into a screen rectangle.
// The other tests pass hand-built node states, stat pairs and slot arrays to free functions.
TEST(WeaponTreeGeometryTest, StartAndLimitsByCanvasHeight) {
    // The numbers imply a view of 410 by 310. x0 is half the spare width: (410 - 364) / 2 = 23,
    // while (410 - 415) / 2 = -2.5 becomes -2. A canvas 200 high leaves 110 spare, so top is 55
    // and bottom 55 + 200 = 255.
    const struct {
        INT32 width, height, x0, top, bottom;
    } cases[] = {
        {364, 715, 23, 0, 310},  // taller than the view: top at the view's top
        {364, 310, 23, 0, 310},  // exactly the view
        {364, 200, 23, 55, 255}, // shorter: centred, fixed
        {415, 550, -2, 0, 310},  // wider than the view: rounds toward zero
    };
    for (const auto& c : cases) {
        CWeaponTreeGeometry tree;
        tree.Reset(c.width, c.height);
        EXPECT_EQ(tree.GetInitialX(), c.x0) << c.height;
        EXPECT_EQ(tree.GetTopLimit(), c.top) << c.height;
        EXPECT_EQ(tree.GetBottomLimit(), c.bottom) << c.height;
        EXPECT_EQ(tree.GetOffsetX(), c.x0);
        EXPECT_EQ(tree.GetOffsetY(), c.top);
    }
}

TEST(WeaponTreeGeometryTest, ScrollIsClampedAtBothEnds) {
    CWeaponTreeGeometry tree;
    tree.Reset(364, 715);
    // Each step starts from the offset the previous one left, so the order matters. From -100 a
    // scroll by -400 asks for -500 and stops at -405; it still counts as moved because the offset
    // changed.
    const struct {
        INT32 dy;
        bool moved;
        INT32 offset;
    } steps[] = {
        {30, false, 0},     // already at the top
        {-100, true, -100}, // up
        {-400, true, -405}, // the bottom meets the view's bottom: 310 - 715
        {-30, false, -405}, // and stays
        {90, true, -315},   {1000, true, 0},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(tree.ScrollBy(s.dy), s.moved) << s.dy;
        EXPECT_EQ(tree.GetOffsetY(), s.offset) << s.dy;
    }
    // A short tree does not move at all.
    tree.Reset(364, 200);
    EXPECT_FALSE(tree.ScrollBy(-30));
    EXPECT_FALSE(tree.ScrollBy(30));
    EXPECT_EQ(tree.GetOffsetY(), 55);
}

TEST(WeaponTreeGeometryTest, ZoomPlacesButtonsAtScale) {
    CWeaponTreeGeometry tree;
    tree.Reset(364, 715);
    tree.ScrollBy(-100);
    // At full scale the button is 44 by 47 and its corner is view corner plus offset plus
    // position: 378 + 23 + 12 = 413 and 51 - 100 + 655 = 606.
    EXPECT_EQ(tree.PlaceButton(12, 655), (SWeaponRect{413, 606, 457, 653}));
    tree.SetZoomedOut(true);
    EXPECT_FLOAT_EQ(tree.GetScale(), 0.4f);
    EXPECT_EQ(tree.GetOffsetX(), 132); // (410 - 145.6) / 2
    EXPECT_EQ(tree.GetOffsetY(), 10);
    // Corner and size are each cut to whole pixels. Left is 378 + 132 + 4.8, cut to 514; the width
    // 17.6 becomes 17, so right is 531, not the 532 that rounding the sum down would give.
    EXPECT_EQ(tree.PlaceButton(12, 655), (SWeaponRect{514, 323, 531, 341}));
    // Zooming back in returns to the start.
    tree.SetZoomedOut(false);
    EXPECT_EQ(tree.GetOffsetX(), 23);
    // The -100 scrolled to before zooming out is not restored.
    EXPECT_EQ(tree.GetOffsetY(), 0);
    EXPECT_EQ(tree.PlaceButton(0, 0), (SWeaponRect{401, 51, 445, 98}));
}

SWeaponNodeState State(bool known, bool made, bool equipped, bool sufficient) {
    SWeaponNodeState state;
    state.known = known;
    state.made = made;
    state.equipped = equipped;
    state.sufficient = sufficient;
    return state;
}

TEST(WeaponPageNodeTest, IconsActionsAndHelpTextsByState) {
    // The rows run in order of precedence: equipped, then made, then enough materials, then too
    // few. An action of 0 means nothing to do, 1 equips and 2 crafts. Crafting mode changes the
    // outcome for unmade weapons but not for made ones.
    const struct {
        SWeaponNodeState state;
        DWORD node;
        SWeaponRect icon;
        DWORD equipAction, craftAction;
        const WCHAR* equipHelp;
        const WCHAR* craftHelp;
    } cases[] = {
        {State(true, true, true, false),
         0,
         {803, 754, 847, 801},
         0,
         0,
         u"装備中です。",
         u"装備中です。"},
        {State(true, true, false, false),
         6,
         {847, 96, 891, 143},
         1,
         1,
         u"クリックして装備を変更します。",
         u"クリックして装備を変更します。"},
        {State(true, false, false, true),
         14,
         {891, 472, 935, 519},
         0,
         2,
         u"この武器はまだ作成していません。",
         u"クリックして武器を作成します。"},
        {State(true, false, false, false),
         20,
         {979, 519, 1023, 566},
         0,
         0,
         u"この武器はまだ作成していません。",
         u"この武器を作るための素材が不足しています。"},
        // Without a blueprint the empty icon, whatever the other flags.
        {State(false, true, true, true),
         19,
         {803, 1, 847, 48},
         0,
         0,
         u"この武器はまだ設計図がありません。",
         u"？？？"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetWeaponIconRect(c.node, c.state), c.icon) << c.node;
        // The page does not open the detail view of a node without a blueprint, so the zeros in
        // the last row's action columns are not compared.
        if (c.state.known) {
            EXPECT_EQ(ChooseWeaponDetailAction(c.state, false), c.equipAction) << c.node;
            EXPECT_EQ(ChooseWeaponDetailAction(c.state, true), c.craftAction) << c.node;
        }
        EXPECT_EQ(std::u16string(GetWeaponNodeHelpText(c.state, false)), c.equipHelp) << c.node;
        EXPECT_EQ(std::u16string(GetWeaponNodeHelpText(c.state, true)), c.craftHelp) << c.node;
    }
}

TEST(WeaponPageNodeTest, StatColoursCompareTheSameField) {
    EXPECT_EQ(GetWeaponStatColour(10, 10), 0xFFFFFFu);
    EXPECT_EQ(GetWeaponStatColour(10, 11), 0x80FF80u);
    // -2 is lower than -1 and gets the colour for a loss, although its magnitude is larger.
    EXPECT_EQ(GetWeaponStatColour(-1, -2), 0x8080FFu);
}

TEST(WeaponPageNodeTest, MembersSwitchToTheNextOccupiedSlot) {
    // The search steps in the given direction and wraps at both ends of the five slots: from 0
    // backwards it passes the empty slot 4 and stops at 3.
    const bool some[5] = {true, false, false, true, false};
    EXPECT_EQ(FindWeaponPageMember(some, 0, 1), 3u);
    EXPECT_EQ(FindWeaponPageMember(some, 3, 1), 0u);
    EXPECT_EQ(FindWeaponPageMember(some, 0, -1), 3u);
    EXPECT_EQ(FindWeaponPageMember(some, 3, -1), 0u);
    // Alone: nothing differs.
    const bool alone[5] = {false, false, true, false, false};
    EXPECT_EQ(FindWeaponPageMember(alone, 2, 1), 2u);
    EXPECT_EQ(FindWeaponPageMember(alone, 2, -1), 2u);
}

} // namespace
