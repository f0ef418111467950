/*
 * Runs the party and character script commands against small tables written for the test and
 * checks the party, the item stock and the log afterwards. The fixture compiles table sources into
 * a temporary data folder and loads them as the global tables; each test then starts a script and
 * counts the frames to the next command. Characters, party, stock and tables are global state, so
 * they are emptied between tests, and within a test where its cases need a new start.
 */
#include "game/AdvPart/ScriptHandlers/APS_Character.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "tests/game/AdvPart/AdvCommandTestSupport.h"
#include "tests/game/datachar/CharFixture.h"
#include "tools/tablec/TableCompiler.h"

namespace {

using advcommandtest::AdvCommandTest;

// Adds the data tables and a fake game menu to the adventure fixture. The fake records the calls
// that commands make to the menu.
class CharacterCommandsTest : public AdvCommandTest {
protected:
    // The base fixture comes first because the tables are written below its data folder. They must
    // all be in place before LoadGlobalTables reads them.
    void SetUp() override {
        AdvCommandTest::SetUp();
        // Compiles one table source and stores it under DC. It returns nothing because the ASSERT
        // macros can only be used in such functions.
        const auto write = [this](const std::string& member, const std::string& source) {
            tablec::STable table;
            std::string error;
            ASSERT_TRUE(tablec::ParseSource(source, &table, &error)) << error;
            std::filesystem::create_directories(m_Data.Path() / "DC");
            ASSERT_TRUE(tablec::WriteTableFile(m_Data.Wide("DC/" + member), table, {}, &error))
                << error;
        };
        chartest::WriteHeroTables(write);
        write("ItemData001.bin", "ItemData\n1\t薬草\therb\t0\t99\t0\t0\t0\t草\n");
        // The global tables no test here reads, empty.
        write("SLEffect.bin", "SLEffectSetting\n");
        write("TrialResult.bin", "TrialResult\n");
        write("EAppDataAdv.bin", "EnemyAppList\n");
        LoadGlobalTables(kDataCharArchive);
        g_StdPartyInfo.Reset();
    }
    // Undoes the set-up in reverse: party, characters and items go before the tables they were
    // built from, and the base fixture goes last.
    void TearDown() override {
        g_StdPartyInfo.Reset();
        GetCharCtrl()->RemoveAll();
        GetItemStock()->DeleteAll();
        ReleaseGlobalTables();
        AdvCommandTest::TearDown();
    }
    CCharData* Hero() { return GetCharCtrl()->FindChar(u"Hero"); }

    advcommandtest::CFakeGameMenu m_Menu;
};

// A newly joined character has full health, so healing by 50 stays at the maximum, while -25
// leaves three quarters. Joining also hands over the Spear as already made, gives an attack skill
// and tells the menu about the blueprints.
TEST_F(CharacterCommandsTest, AJoinedCharacterIsHealedByPercent) {
    struct Case {
        INT32 percent;
        INT32 hpTimesFour; // of the maximum
    };
    for (const Case c : {Case{50, 4}, Case{-25, 3}}) {
        SCOPED_TRACE(c.percent);
        ASSERT_NO_FATAL_FAILURE(
            Begin("join_character \"Hero\"\n heal_party " + std::to_string(c.percent)));
        EXPECT_EQ(FramesToNext(), 0);
        CCharData* hero = Hero();
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(g_StdPartyInfo.GetMember(0), hero);
        EXPECT_EQ(std::u16string(hero->GetWeapon()->keyName), u"Spear");
        EXPECT_TRUE(GetLivePrivateData()->weaponMaking.IsMade(hero->GetDefineName(), u"Spear"));
        EXPECT_NE(hero->GetAttackSkill(0), nullptr);
        EXPECT_EQ(m_Menu.calls, std::vector<std::string>{"blueprints Hero"});
        // Multiplied out to avoid a division: with a maximum of 200 and -25 percent, 150 * 4
        // equals 200 * 3.
        EXPECT_EQ(hero->GetHp() * 4, hero->GetMaxHp() * c.hpTimesFour);
        // The next case joins the same character again, so the recorded calls, the party and the
        // character list must be empty.
        m_Menu.calls.clear();
        g_StdPartyInfo.Reset();
        GetCharCtrl()->RemoveAll();
    }
}

// Number 9 is reported and replaced by formation 1, which is index 0 here. Clearing formation 9
// falls back in the same way and so empties the slot just filled.
TEST_F(CharacterCommandsTest, FormationNineIsReportedAndTheFirstIsUsed) {
    CCharData* hero = nullptr;
    ASSERT_EQ(LoadCharacter(u"Hero", &hero), S_OK);
    testsupport::CCapturedLog log;
    ASSERT_NO_FATAL_FAILURE(Begin("set_formation_member 9, \"Hero\", 2"));
    EXPECT_EQ(FramesToNext(), 0);
    EXPECT_TRUE(log.Contains(u"フォーメーション番号が不正です。代替で１番を使用します。"));
    CFormation::SSlot* slot = g_StdPartyInfo.GetFormation(0)->FindSlotByPosition(2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->member, hero);

    ASSERT_NO_FATAL_FAILURE(Begin("clear_formation 9"));
    EXPECT_EQ(g_StdPartyInfo.GetFormation(0)->FindSlotByPosition(2), nullptr);
}

TEST_F(CharacterCommandsTest, AWeaponMadeTwiceUsesItsMaterialsOnce) {
    CCharData* hero = nullptr;
    ASSERT_EQ(LoadCharacter(u"Hero", &hero), S_OK);
    ASSERT_EQ(GetItemStock()->AddItem(u"herb", 5, nullptr, 1), S_OK);
    ASSERT_NO_FATAL_FAILURE(
        Begin("make_weapon \"Hero\", \"Spear\", 1\n make_weapon \"Hero\", \"Spear\", 1"));
    EXPECT_EQ(FramesToNext(), 0);
    EXPECT_TRUE(GetLivePrivateData()->weaponMaking.IsMade(hero->GetDefineName(), u"Spear"));
    // One Spear takes two of the five herbs. A second charge would leave 1 instead of 3.
    EXPECT_EQ(GetItemStock()->FindItem(u"herb")->GetCount(), 3);
}

// Removing somebody who is not there counts as done and logs nothing; adding or levelling an
// unknown name is reported. The script goes on in the same frame in all three cases.
TEST_F(CharacterCommandsTest, UnknownNamesAreReportedExceptWhenRemoving) {
    struct Case {
        const char* line;
        bool reported;
    };
    for (const Case c :
         {Case{"remove_party_member \"Nobody\"", false}, Case{"add_party_member \"Nobody\"", true},
          Case{"character_level \"Nobody\", 3", true}}) {
        SCOPED_TRACE(c.line);
        testsupport::CCapturedLog log;
        ASSERT_NO_FATAL_FAILURE(Begin(c.line));
        EXPECT_EQ(FramesToNext(), 0);
        EXPECT_EQ(log.Contains(u"検索名 \"Nobody\" のキャラクターが存在していません。"),
                  c.reported);
        EXPECT_EQ(g_StdPartyInfo.GetMember(0), nullptr);
    }
}

} // namespace
