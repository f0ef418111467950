// The weapon page opened from the menu over a party whose first member (id 1) has a two-weapon
// tree; the dialogs are fakes that answer at once.
#include <gtest/gtest.h>

#include "game/datachar/DataChar.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon_Work.h"
#include "tests/game/gamemenu/PartyPagesTestSupport.h"

namespace {

using menutest::PartyPagesTest;
using WPage = CTWork_GmWeapon;

constexpr const WCHAR* kFirst = u"C1Wpn_l1_001";  // node 0: always known
constexpr const WCHAR* kSecond = u"C1Wpn_l2_001"; // node 5: known once the first is made
constexpr DWORD kNextPage = 0x800;
constexpr DWORD kRightClick = 0x2;

SWeaponMakeInfo Info(const WCHAR* id, UINT32 condition, const WCHAR* prerequisite, INT32 y) {
    SWeaponMakeInfo info{};
    mirabu::WStrCopy(info.weaponName, 64, id);
    info.x = 100;
    info.y = y;
    if (prerequisite != nullptr) {
        mirabu::WStrCopy(info.prerequisites[0], 64, prerequisite);
    }
    info.condition = condition;
    return info;
}

class WeaponPageTest : public PartyPagesTest {
protected:
    void SetUp() override {
        PartyPagesTest::SetUp();
        WriteTable("W_Wpn.bin",
                   "WeaponData\n" + WeaponRow("一の剣", kFirst) + WeaponRow("二の剣", kSecond));
        // No materials: both are always sufficient.
        WriteTable("W_Grow.bin", "WeaponGrowth\n" + GrowthRow(kFirst) + GrowthRow(kSecond));
        WriteTable("W_Skill.bin", "WeaponSkill\nC1Wpn_l1_001\tatk\t\t\nC1Wpn_l2_001\tatk\t\t\n");
        WriteTable("CharDefine.bin",
                   "CharDefine\n" +
                       chartest::DefineRow(
                           1, "C1", 1,
                           {{0, "W_Wpn"}, {1, "W_Grow"}, {2, "W_Skill"}, {3, "G1"}, {4, "A1"}}));
        ASSERT_EQ(S_OK, m_WeaponDefinitions.Load(u"DC.arc", u"CharDefine.bin"));
        CCharData& c1 = m_Chars[0];
        ASSERT_EQ(S_OK, c1.LoadTables(false, &m_Skills, m_WeaponDefinitions.FindByName(u"C1"),
                                      u"DC.arc"));
        ASSERT_EQ(S_OK, c1.SetLevel(1, false));
        ASSERT_EQ(S_OK, c1.RecalcStats(true));
        CSkillData* attack = nullptr;
        ASSERT_EQ(S_OK, c1.MakeSkillUsable(u"atk", &attack));
        ASSERT_EQ(S_OK, c1.SetAttackSkill(attack, 0));
        GetWeaponMakeDataList()->Clear();
        for (DWORD id = 1; id <= kWeaponTreeCount; ++id) {
            GetWeaponMakeInfoList(id)->Clear();
        }
        GetWeaponMakeInfoList(1)->Add(
            std::make_unique<SWeaponMakeInfo>(Info(kFirst, 0, nullptr, 0)));
        GetWeaponMakeInfoList(1)->Add(
            std::make_unique<SWeaponMakeInfo>(Info(kSecond, 2, kFirst, 200)));
        ASSERT_EQ(S_OK, CheckWeaponBlueprints(&c1, nullptr));
        m_Services = SetWeaponPageServices({FakeQuery, FakeMessage});
        s_Answers.clear();
        s_Queries.clear();
        s_Messages.clear();
        s_QueryResult = S_OK;
    }
    void TearDown() override {
        SetWeaponPageServices(m_Services);
        for (DWORD id = 1; id <= kWeaponTreeCount; ++id) {
            GetWeaponMakeInfoList(id)->Clear();
        }
        GetWeaponMakeDataList()->Clear();
        PartyPagesTest::TearDown();
    }

    static std::string WeaponRow(const std::string& display, const WCHAR* id) {
        std::string row = display + "\t" + mirabu::Utf16ToUtf8(id) + "\t短\t0";
        for (int i = 0; i < 23; ++i) {
            row += i == 1 ? "\t7" : "\t0";
        }
        return row + "\t説明\n";
    }
    static std::string GrowthRow(const WCHAR* id) {
        return mirabu::Utf16ToUtf8(id) + "\t\t0\t\t0\t\t0\t\t0\t\t0\n";
    }
    static HRESULT FakeQuery(CTaskInfo**, CTaskInfo*, DWORD, DWORD, DWORD* result, BYTE*,
                             SQueryRecord record) {
        s_Queries.emplace_back(record.message);
        if (s_QueryResult == 1) {
            return 1;
        }
        *result = s_Answers.empty() ? 2 : s_Answers.front();
        if (!s_Answers.empty()) {
            s_Answers.erase(s_Answers.begin());
        }
        return S_OK;
    }
    static HRESULT FakeMessage(CTaskInfo**, CTaskInfo*, DWORD, DWORD, BYTE*, const WCHAR* message,
                               DWORD, DWORD, DWORD) {
        s_Messages.emplace_back(message);
        return S_OK;
    }

    // Opens the menu on the weapon page and runs until the page takes input.
    WPage* OpenWeapons(DWORD flags, std::vector<const WCHAR*> targets = {}) {
        GameMenuOpenParam param = Param(flags, GAMEMENU_PAGE_WEAPON);
        for (size_t i = 0; i < targets.size(); ++i) {
            mirabu::WStrCopy(param.texts[i], GAMEMENU_TEXT_CHARS, targets[i]);
        }
        EXPECT_EQ(Open(param), S_OK);
        WPage* page = nullptr;
        const bool ready = RunUntil([&] {
            page = Page<WPage>(CTWork_GameMenu::SlotWeapon);
            return page != nullptr && page->GetState() == WPage::StateTree &&
                   !page->GetItem()->IsLocked();
        });
        EXPECT_TRUE(ready) << LogText();
        return ready ? page : nullptr;
    }
    void Decide(WPage* page, WORD id) { Notify(page->GetItem(), id, GsUIF::NOTIFY_DECIDE); }
    // Runs until the page is back on its tree.
    bool BackOnTree(WPage* page) {
        return RunUntil([&] { return page->GetState() == WPage::StateTree; });
    }

    CCharDefineDataList m_WeaponDefinitions;
    SWeaponPageServices m_Services{};
    static inline std::vector<DWORD> s_Answers;
    static inline std::vector<std::u16string> s_Queries;
    static inline std::vector<std::u16string> s_Messages;
    static inline HRESULT s_QueryResult = S_OK;
};

TEST_F(WeaponPageTest, ATargetLeftHoldsThePageUntilItIsCrafted) {
    Place({0, 1});
    WPage* page = OpenWeapons(0x1 | kWeaponPageCrafting, {kFirst});
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(s_Messages.size(), 1u);
    EXPECT_EQ(s_Messages[0], u"５人の「!」マークの付いている武器を作成してください。");
    EXPECT_TRUE(page->GetTree().GetNode(0).target);

    Frame(menutest::kActionCancel);
    ASSERT_TRUE(BackOnTree(page));
    ASSERT_EQ(s_Messages.size(), 2u);
    EXPECT_EQ(s_Messages[1], u"まだ作成されていない武器があります。");

    // Craft it, answer no to equipping it: the new blueprint is still announced.
    s_Answers = {1, 2};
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
    EXPECT_TRUE(page->GetTree().GetNode(5).known);

    Frame(menutest::kActionCancel);
    EXPECT_TRUE(RunUntil([&] {
        return Page<WPage>(CTWork_GameMenu::SlotWeapon) == nullptr ||
               Page<WPage>(CTWork_GameMenu::SlotWeapon)->GetState() == WPage::StateStopped;
    }));
}

TEST_F(WeaponPageTest, WithConfirmationsOffTheCraftedWeaponStaysUnequipped) {
    Place({0});
    WPage* page = OpenWeapons(0x1 | kWeaponPageCrafting);
    ASSERT_NE(page, nullptr);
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
        ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"C1", kFirst));
    }
    Place({0});
    WPage* page = OpenWeapons(0x1 | (c.crafting ? kWeaponPageCrafting : 0));
    ASSERT_NE(page, nullptr);
    Decide(page, 0);
    ASSERT_TRUE(RunUntil([&] { return page->GetState() == WPage::StateDetail; }));
    EXPECT_EQ(page->GetDetailAction(), c.action);
    EXPECT_EQ(page->GetItem()->FindChildById(WPage::IdAction) != nullptr,
              c.action != WeaponDetailNone);
    // Closed by a key, the detail view gives the focus back to the node's button.
    Frame(menutest::kActionCancel);
    ASSERT_TRUE(BackOnTree(page));
    EXPECT_EQ(page->GetItem()->FindChildById(WPage::IdClose), nullptr);
    EXPECT_TRUE(page->GetItem()->FindChildById(0)->HasFocus());
}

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
    Decide(page, 5);
    Frames(3);
    EXPECT_EQ(page->GetState(), WPage::StateTree);
    Frame(kNextPage);
    EXPECT_EQ(page->GetMember(), 0u);
    g_WheelNotches = -1;
    Frame();
    g_WheelNotches = 0;
    EXPECT_EQ(page->GetMember(), 0u);
    // A right click leaves and says it was the pointer.
    Frame(kRightClick);
    EXPECT_TRUE(page->GetPointerFlag());
}

TEST_F(WeaponPageTest, TheNextMemberSkipsEmptySlots) {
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
    const DWORD order[] = {2, 0, 2};
    for (DWORD expected : order) {
        Frame(kNextPage);
        EXPECT_EQ(page->GetMember(), expected);
    }
}

} // namespace
