// The weapon page's modes, detail actions, queries and member switching.
#include "tests/game/gamemenu/WeaponPageTestSupport.h"

namespace {

using namespace weapontest;

// Drives the open weapon page through whole player actions and checks its state, its dialogs and
// the party's weapons. A test places members, opens the page with OpenWeapons, then sends button
// decisions or input frames and runs until the page reaches the expected state. Dialog answers
// have to be queued before the decision that raises the dialog, because the fakes answer at once.
// What the page asked and announced is read back from the recorded texts.
TEST_F(WeaponPageTest, ATargetLeftHoldsThePageUntilItIsCrafted) {
    Place({0, 1});
    // Naming kFirst as a target marks node 0 and raises the opening message.
    WPage* page = OpenWeapons(0x1 | kWeaponPageCrafting, {kFirst});
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(s_Messages.size(), 1u);
    EXPECT_EQ(s_Messages[0], u"５人の「!」マークの付いている武器を作成してください。");
    EXPECT_TRUE(page->GetTree().GetNode(0).target);

    Frame(menutest::kActionCancel);
    // The cancel is refused: the page returns to its tree with a message, since the target is
    // still unmade.
    ASSERT_TRUE(BackOnTree(page));
    ASSERT_EQ(s_Messages.size(), 2u);
    EXPECT_EQ(s_Messages[1], u"まだ作成されていない武器があります。");

    // Craft it, answer no to equipping it: the new blueprint is still announced.
    s_Answers = {1, 2};
    // The queued answers are used in order: 1 accepts the crafting, 2 declines the equipping. Both
    // queries are raised by the single action decided below.
    Decide(page, 0);
    ASSERT_TRUE(RunUntil([&] { return page->GetState() == WPage::StateDetail; }));
    EXPECT_EQ(page->GetDetailAction(), DWORD(WeaponDetailCraft));
    Decide(page, WPage::IdAction);
    ASSERT_TRUE(BackOnTree(page)) << LogText();
    ASSERT_EQ(s_Queries.size(), 2u);
    EXPECT_EQ(s_Queries[0], u"一の剣 を作成します。\nよろしいですか？");
    EXPECT_EQ(s_Queries[1],
              u"「一の剣」を装備しますか？\n装備を変更すると、使用できるスキルが変化します。");
    ASSERT_EQ(s_Messages.size(), 3u);
    EXPECT_NE(s_Messages[2].find(u"の武器\n「二の剣」の設計図が完成した！"), std::u16string::npos);
    EXPECT_TRUE(page->GetTree().GetNode(0).made);
    EXPECT_FALSE(page->GetTree().GetNode(0).equipped);
    // Node 5 needs the first weapon made, so crafting node 0 is what unlocks it, whether or not
    // the new weapon is equipped.
    EXPECT_TRUE(page->GetTree().GetNode(5).known);

    Frame(menutest::kActionCancel);
    EXPECT_TRUE(RunUntil([&] {
        // The page is looked up in its slot on every pass instead of through the old pointer,
        // because leaving may already have emptied the slot.
        return Page<WPage>(CTWork_GameMenu::SlotWeapon) == nullptr ||
               Page<WPage>(CTWork_GameMenu::SlotWeapon)->GetState() == WPage::StateStopped;
    }));
}

TEST_F(WeaponPageTest, WithConfirmationsOffTheCraftedWeaponStaysUnequipped) {
    Place({0});
    WPage* page = OpenWeapons(0x1 | kWeaponPageCrafting);
    ASSERT_NE(page, nullptr);
    // With 1 the fake query returns without writing an answer. The page takes that as consent to
    // craft but not as consent to equip, so the weapon ends up made and unequipped.
    s_QueryResult = 1;
    Decide(page, 0);
    ASSERT_TRUE(RunUntil([&] { return page->GetState() == WPage::StateDetail; }));
    Decide(page, WPage::IdAction);
    ASSERT_TRUE(BackOnTree(page));
    EXPECT_TRUE(page->GetTree().GetNode(0).made);
    EXPECT_FALSE(page->GetTree().GetNode(0).equipped);
}

struct SDetailCase {
    bool crafting;
    bool made;
    DWORD action;
};

class WeaponDetailTest : public WeaponPageTest, public testing::WithParamInterface<SDetailCase> {};

TEST_P(WeaponDetailTest, TheActionFollowsTheNodeAndTheMode) {
    const SDetailCase c = GetParam();
    if (c.made) {
        // Recorded before the page opens, so that the page starts out with the weapon already
        // made.
        ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"C1", kFirst));
    }
    Place({0});
    WPage* page = OpenWeapons(0x1 | (c.crafting ? kWeaponPageCrafting : 0));
    ASSERT_NE(page, nullptr);
    Decide(page, 0);
    ASSERT_TRUE(RunUntil([&] { return page->GetState() == WPage::StateDetail; }));
    EXPECT_EQ(page->GetDetailAction(), c.action);
    // The action button has to exist exactly when there is an action; a detail view with nothing
    // to do gets none.
    EXPECT_EQ(page->GetItem()->FindChildById(WPage::IdAction) != nullptr,
              c.action != WeaponDetailNone);
    // Closed by a key, the detail view gives the focus back to the node's button.
    Frame(menutest::kActionCancel);
    ASSERT_TRUE(BackOnTree(page));
    // The close button belongs to the detail view, so its absence shows that the view's items were
    // removed and not just hidden.
    EXPECT_EQ(page->GetItem()->FindChildById(WPage::IdClose), nullptr);
    EXPECT_TRUE(page->GetItem()->FindChildById(0)->HasFocus());
}

// An unmade weapon offers crafting in crafting mode and nothing otherwise, while a made one offers
// equipping in both modes. The fixture's recipes need no materials, so a shortage does not come
// into these cases.
INSTANTIATE_TEST_SUITE_P(Cases, WeaponDetailTest,
                         testing::Values(SDetailCase{false, false, WeaponDetailNone},
                                         SDetailCase{true, false, WeaponDetailCraft},
                                         SDetailCase{false, true, WeaponDetailEquip},
                                         SDetailCase{true, true, WeaponDetailEquip}));

TEST_F(WeaponPageTest, EquippingAMadeWeaponAfterYes) {
    ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"C1", kFirst));
    Place({0});
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    // One answer is enough: the weapon is already made, so the query to equip it is the one to
    // accept.
    s_Answers = {1};
    Decide(page, 0);
    ASSERT_TRUE(RunUntil([&] { return page->GetState() == WPage::StateDetail; }));
    Decide(page, WPage::IdAction);
    ASSERT_TRUE(BackOnTree(page));
    EXPECT_TRUE(page->GetTree().GetNode(0).equipped);
    ASSERT_NE(m_Chars[0].GetWeapon(), nullptr);
    EXPECT_EQ(std::u16string(m_Chars[0].GetWeapon()->keyName), kFirst);
}

TEST_F(WeaponPageTest, AGreyedNodeDoesNotOpenAndALoneMemberDoesNotSwitch) {
    Place({0});
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    // Node 5 has no blueprint yet because the first weapon is unmade. The extra frames give a
    // wrongly accepted decision time to leave the tree state.
    Decide(page, 5);
    Frames(3);
    EXPECT_EQ(page->GetState(), WPage::StateTree);
    Frame(kNextPage);
    EXPECT_EQ(page->GetMember(), 0u);
    g_WheelNotches = -1;
    Frame();
    // The wheel value is a global that stays set across frames, so it is put back before the next
    // input.
    g_WheelNotches = 0;
    EXPECT_EQ(page->GetMember(), 0u);
    // A right click leaves and says it was the pointer.
    Frame(kRightClick);
    EXPECT_TRUE(page->GetPointerFlag());
}

TEST_F(WeaponPageTest, TheNextMemberSkipsEmptySlots) {
    // Slot 0 holds the second character, who has no tree, slot 1 is empty and slot 2 holds the
    // character with the tree. The page therefore opens on a member without weapons.
    Place({1, -1, 0});
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    // A member without a tree greys every button at the tree view's corner.
    for (WORD id = 0; id < kWeaponNodeCount; ++id) {
        const GsUIF::CItem* button = page->GetItem()->FindChildById(id);
        EXPECT_EQ(button->GetAbsX(), kWeaponTreeViewLeft);
        EXPECT_EQ(button->GetAbsY(), kWeaponTreeViewTop);
        EXPECT_TRUE(page->GetButton(id)->IsDisabled());
    }
    // Starting at slot 0, each key press passes the empty slot 1 and wraps after slot 2.
    const DWORD order[] = {2, 0, 2};
    for (DWORD expected : order) {
        Frame(kNextPage);
        EXPECT_EQ(page->GetMember(), expected);
    }
}

} // namespace
