// The weapon page opened from the menu over a party whose first member (id 1) has a two-weapon
// tree; the dialogs are fakes that answer at once.
#pragma once

#include <gtest/gtest.h>

#include "game/datachar/DataChar.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon_Work.h"
#include "tests/game/gamemenu/PartyPagesTestSupport.h"

namespace weapontest {

using menutest::PartyPagesTest;
using WPage = CTWork_GmWeapon;

// Builds the world the weapon page tests run in: character tables written to disk, one character
// loaded from them, a two-node weapon tree and fake dialogs. SetUp fills the process-wide weapon
// lists and swaps the page's services, and TearDown undoes both so that later tests start clean.
// The tests open the page with OpenWeapons, press buttons with Decide and wait with BackOnTree.
// The fakes share static members with the tests: answers go in through s_Answers and
// s_QueryResult, texts come out through s_Queries and s_Messages.
inline constexpr const WCHAR* kFirst = u"Wpn01_l1_001";  // node 0: always known
inline constexpr const WCHAR* kSecond = u"Wpn01_l2_001"; // node 5: known once the first is made
inline constexpr DWORD kNextPage = 0x800;
inline constexpr DWORD kRightClick = 0x2;

// The record starts zeroed, so prerequisites and further ids that are not set stay empty. A null
// prerequisite leaves the weapon without one. x is the same for both nodes, and y sets them apart.
inline SWeaponMakeInfo Info(const WCHAR* id, UINT32 condition, const WCHAR* prerequisite, INT32 y) {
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

// Derived fixtures can override WeaponRows and GrowthRows to change the tables; SetUp calls them
// after construction, so the overrides take effect.
class WeaponPageTest : public PartyPagesTest {
protected:
    // The order matters: the tables are written before they are loaded, and the tree lists are
    // filled before the blueprint check that reads them.
    void SetUp() override {
        PartyPagesTest::SetUp();
        WriteTable("W_Wpn.bin", "WeaponData\n" + WeaponRows());
        WriteTable("W_Grow.bin", "WeaponGrowth\n" + GrowthRows());
        WriteTable("W_Skill.bin", "WeaponSkill\nWpn01_l1_001\tatk\t\t\nWpn01_l2_001\tatk\t\t\n");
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
        // The made list and the tree lists are global and may hold entries from an earlier test.
        GetWeaponMakeDataList()->Clear();
        for (DWORD id = 1; id <= kWeaponTreeCount; ++id) {
            GetWeaponMakeInfoList(id)->Clear();
        }
        GetWeaponMakeInfoList(1)->Add(
            std::make_unique<SWeaponMakeInfo>(Info(kFirst, 0, nullptr, 0)));
        GetWeaponMakeInfoList(1)->Add(
            std::make_unique<SWeaponMakeInfo>(Info(kSecond, 2, kFirst, 200)));
        // Gives the first weapon its blueprint, as its condition is 0. The second stays unknown
        // until the first is made.
        ASSERT_EQ(S_OK, CheckWeaponBlueprints(&c1, nullptr));
        // The call hands back the services it replaces; TearDown puts them back.
        m_Services = SetWeaponPageServices({FakeQuery, FakeMessage});
        s_Answers.clear();
        s_Queries.clear();
        s_Messages.clear();
        // The statics outlive each fixture object, so an answer or result left by one test would
        // otherwise reach the next.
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

    // Writes the name, the id, a short text and a 0, then 23 number columns and the description.
    // The second number column holds 7 and the others 0.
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
    virtual std::string WeaponRows() {
        return WeaponRow("一の剣", kFirst) + WeaponRow("二の剣", kSecond);
    }
    // No materials by default: both are always sufficient.
    virtual std::string GrowthRows() { return GrowthRow(kFirst) + GrowthRow(kSecond); }
    // Records the text first, so a query counts even when it goes unanswered. A result of 1
    // returns without touching *result, standing for confirmations switched off. Otherwise the
    // front answer is taken from the queue, and an empty queue answers 2, which is no.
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
    // A message needs no answer, so recording its text is enough to let the page continue.
    static HRESULT FakeMessage(CTaskInfo**, CTaskInfo*, DWORD, DWORD, BYTE*, const WCHAR* message,
                               DWORD, DWORD, DWORD) {
        s_Messages.emplace_back(message);
        return S_OK;
    }

    // Opens the menu on the weapon page and runs until the page takes input.
    WPage* OpenWeapons(DWORD flags, std::vector<const WCHAR*> targets = {}) {
        GameMenuOpenParam param = Param(flags, GAMEMENU_PAGE_WEAPON);
        // Each target id takes the text entry of the same index in the open parameters.
        for (size_t i = 0; i < targets.size(); ++i) {
            mirabu::WStrCopy(param.texts[i], GAMEMENU_TEXT_CHARS, targets[i]);
        }
        EXPECT_EQ(Open(param), S_OK);
        WPage* page = nullptr;
        const bool ready = RunUntil([&] {
            // The lookup is repeated on each pass because the page does not exist until the menu
            // has created it. Waiting for the unlock matters too: the tests send their input right
            // after this returns.
            page = Page<WPage>(CTWork_GameMenu::SlotWeapon);
            return page != nullptr && page->GetState() == WPage::StateTree &&
                   !page->GetItem()->IsLocked();
        });
        EXPECT_TRUE(ready) << LogText();
        // Null tells the caller that the page did not get ready; the tests assert on it before
        // using the page.
        return ready ? page : nullptr;
    }
    // Sends the decision straight to the page's item, without simulating pointer or key. The id is
    // a node index on the tree, or a detail button such as IdAction.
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

} // namespace weapontest
