// A scenario that opens the game menu's weapon page in crafting mode with one target (the demo's
// tables and pictures); one weapon is crafted from the stock and worn, and the scenario goes on.
#include <gtest/gtest.h>

#include "common/ErrorReport.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/gamemenu/Common/GameMenu_Work.h"
#include "game/gamemenu/GameMenu.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon_Work.h"
#include "game/gamemenu/Weapon/WeaponTreeFile.h"
#include "game/PartServices.h"
#include "game/dungeon/DungeonWork.h"
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"

namespace {

using advscripttest::Var;

// The member starts with the tree's first weapon made and worn; the next one is the target.
constexpr const WCHAR* kTarget = u"Wpn01_l1_002";

class WeaponCraftingScenarioTest : public advscripttest::AdvScriptTest {
protected:
    void SetUp() override {
        AdvScriptTest::SetUp();
        // The game menu's four switches, named at the game's places: the menu reads them.
        const WCHAR* switches[4] = {u"bFormationDisable", u"bSkillSetDisable", u"bWeaponDisable",
                                    u"bSpArmor"};
        for (DWORD i = 0; i < 4; ++i) {
            ASSERT_EQ(g_LocalVariableNames.Add(switches[i], 0x40 + i), S_OK);
        }
        LoadGlobalTables(kDataCharArchive);
        LoadWeaponTrees(u"gd.arc");
        g_StdPartyInfo.Reset();
        // The game's own services: the blueprints are checked when a character joins.
        m_AdvServices = SetAdvGameMenuServices(nullptr);
        m_Dungeon = SetDungeonResults(nullptr);
        InstallPartServices();
        m_Services = SetWeaponPageServices({Yes, Message});
        s_Queries = 0;
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_Worker.Stop();
        SetWeaponPageServices(m_Services);
        SetAdvGameMenuServices(m_AdvServices);
        SetDungeonResults(m_Dungeon);
        g_StdPartyInfo.Reset();
        GetCharCtrl()->RemoveAll();
        GetItemStock()->DeleteAll();
        GetWeaponMakeDataList()->Clear();
        for (DWORD id = 1; id <= kWeaponTreeCount; ++id) {
            GetWeaponMakeInfoList(id)->Clear();
        }
        ReleaseGlobalTables();
        AdvScriptTest::TearDown();
    }
    // Every query is answered yes, every message closes at once.
    static HRESULT Yes(CTaskInfo**, CTaskInfo*, DWORD, DWORD, DWORD* result, BYTE*, SQueryRecord) {
        ++s_Queries;
        *result = 1;
        return S_OK;
    }
    static HRESULT Message(CTaskInfo**, CTaskInfo*, DWORD, DWORD, BYTE*, const WCHAR*, DWORD, DWORD,
                           DWORD) {
        return S_OK;
    }
    // The weapon page while the game menu runs over the adventure.
    CTWork_GmWeapon* WeaponPage() {
        CTaskInfo* root = controller.GetRootTask();
        auto* inter =
            root != nullptr ? dynamic_cast<CTWrok_GameMenuInter*>(root->GetWork()) : nullptr;
        if (inter == nullptr || inter->m_pMenuTask == nullptr) {
            return nullptr;
        }
        auto* menu = dynamic_cast<CTWork_GameMenu*>(inter->m_pMenuTask->GetWork());
        CTaskInfo* page =
            menu != nullptr ? menu->GetPageTask(CTWork_GameMenu::SlotWeapon) : nullptr;
        return page != nullptr ? dynamic_cast<CTWork_GmWeapon*>(page->GetWork()) : nullptr;
    }
    template <class Pred> bool FramesUntil(Pred pred, int limit) {
        for (int i = 0; i < limit && !pred(); ++i) {
            Idle(1);
        }
        return pred();
    }
    static void Decide(CTWork_GmWeapon* page, WORD id) {
        GsUIF::CItem* child = page->GetItem()->FindChildById(id);
        ASSERT_NE(child, nullptr) << id;
        GsUIF::NotifyParent(child, GsUIF::NOTIFY_DECIDE, 0, 0);
    }

    SWeaponPageServices m_Services{};
    IAdvGameMenuServices* m_AdvServices = nullptr;
    IDungeonResults* m_Dungeon = nullptr;
    static inline int s_Queries = 0;
};

TEST_F(WeaponCraftingScenarioTest, OneWeaponIsCraftedFromTheStockAndWorn) {
    Start(std::string(R"(start:
    set $3, 0
    join_character "Rein"
    set_formation_member 0, "Rein", 0
    yield
    open_game_menu_texts "Wpn01_l1_002", "", "", "", ""
    set $3, 1
)") + advscripttest::kIdle);
    // The recipe takes three herbs and two ores.
    ASSERT_EQ(AddItemByName(u"herb", 4, nullptr), S_OK);
    ASSERT_EQ(AddItemByName(u"ore", 3, nullptr), S_OK);

    CTWork_GmWeapon* page = nullptr;
    ASSERT_TRUE(FramesUntil(
        [&] {
            page = WeaponPage();
            return page != nullptr && page->GetState() == CTWork_GmWeapon::StateTree &&
                   !page->GetItem()->IsLocked();
        },
        200))
        << "no weapon page";
    EXPECT_TRUE(page->IsCrafting());
    const DWORD node = GetWeaponNodeIndex(kTarget);
    ASSERT_TRUE(page->GetTree().GetNode(node).known);
    ASSERT_TRUE(page->GetTree().GetNode(node).target);
    ASSERT_TRUE(page->GetTree().GetNode(node).sufficient);

    Decide(page, WORD(node));
    ASSERT_TRUE(FramesUntil([&] { return page->GetState() == CTWork_GmWeapon::StateDetail; }, 60));
    ASSERT_EQ(page->GetDetailAction(), DWORD(WeaponDetailCraft));
    Decide(page, CTWork_GmWeapon::IdAction);
    ASSERT_TRUE(FramesUntil([&] { return page->GetState() == CTWork_GmWeapon::StateTree; }, 120));
    EXPECT_EQ(s_Queries, 2); // craft, then wear it

    // Made: the page may be left, and the scenario goes on after the menu.
    Step(dialogtest::Key(dialogtest::kCancel));
    ASSERT_TRUE(FramesUntil([&] { return Var() == 1; }, 200));

    CCharData* rein = GetCharCtrl()->FindChar(u"Rein");
    ASSERT_NE(rein, nullptr);
    ASSERT_NE(rein->GetWeapon(), nullptr);
    EXPECT_EQ(std::u16string(rein->GetWeapon()->keyName), kTarget);
    EXPECT_TRUE(GetWeaponMakeDataList()->IsMade(u"Rein", kTarget));
    EXPECT_EQ(GetItemStock()->FindItem(u"herb")->GetCount(), 1);
    EXPECT_EQ(GetItemStock()->FindItem(u"ore")->GetCount(), 1);
    EXPECT_FALSE(HasExitError());
}

} // namespace
