// A weapon equipped from the menu or a script puts the character's first usable skills into
// its slot in every formation that holds it.
#include <gtest/gtest.h>

#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/GameMenu.h"
#include "tests/game/GameStartSupport.h"
#include "tests/game/datachar/CharFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Covers ResyncFormationSkills called directly, with a character in several formations and in
// none, and through the services that the game's start provides. The characters are locals of each
// test, while the formations belong to the global g_StdPartyInfo.
class ResyncFormationSkillsTest : public chartest::CCharTest {
protected:
    // The formations keep pointers to characters that live only as long as a test body, so the
    // global is emptied here. Without that, the next test would start with members that no longer
    // exist.
    void TearDown() override {
        g_StdPartyInfo.Reset();
        chartest::CCharTest::TearDown();
    }
    // Turns a missing skill into an empty string, so the case table can write an empty slot as u""
    // and compare it like any other identifier.
    static const WCHAR* Id(CSkillData* skill) {
        return skill != nullptr ? skill->GetIdentifier() : u"";
    }
    testsupport::CCapturedLog m_log;
};

// The hero stands in slot 1, position 2, of formations 0 and 3. Another character in formation 2
// shows that the call changes only slots holding the character it was given.
TEST_F(ResyncFormationSkillsTest, FillsEveryFormationHoldingTheCharacter) {
    CCharData hero;
    LoadHero(&hero);
    CCharData other;
    LoadHero(&other);
    for (DWORD f : {0u, 3u}) {
        ASSERT_EQ(g_StdPartyInfo.GetFormation(f)->SetMember(2, 1, &hero), S_OK);
    }
    ASSERT_EQ(g_StdPartyInfo.GetFormation(2)->SetMember(0, 0, &other), S_OK);
    // The cases build on each other: after Sword has filled all three slots, Spear must replace
    // "atk" by "atk2" and also empty the other two, not leave "sp" and "cover" behind. The log is
    // expected to mention "special" only for Spear.
    const struct {
        const char16_t* weapon;
        const char16_t* attack;
        const char16_t* special;
        const char16_t* support;
        bool logged;
    } cases[] = {{u"Sword", u"atk", u"sp", u"cover", false}, {u"Spear", u"atk2", u"", u"", true}};
    for (const auto& c : cases) {
        m_log.Clear();
        ASSERT_EQ(ResyncFormationSkills(&hero, c.weapon), S_OK);
        for (DWORD f : {0u, 3u}) {
            const CSkillUnit& skills = g_StdPartyInfo.GetFormation(f)->GetSlot(1)->skills;
            EXPECT_EQ(std::u16string(Id(skills.GetAttackSkill(0))), c.attack) << f;
            EXPECT_EQ(std::u16string(Id(skills.GetSpecialSkill(0))), c.special) << f;
            EXPECT_EQ(std::u16string(Id(skills.GetSupportSkill(0))), c.support) << f;
        }
        EXPECT_EQ(m_log.Contains(u"special"), c.logged);
        // The formation in use is applied again: the character equips the slot's skills.
        EXPECT_EQ(std::u16string(Id(hero.GetAttackSkill(0))), c.attack);
    }
    EXPECT_EQ(g_StdPartyInfo.GetFormation(2)->GetSlot(0)->skills.GetAttackSkill(0), nullptr);
}

// Being in no formation is no error: the call returns S_OK and the weapon is equipped, but the
// character is not added to slot 0 of any formation.
TEST_F(ResyncFormationSkillsTest, ACharacterInNoFormationOnlyEquips) {
    CCharData hero;
    LoadHero(&hero);
    ASSERT_EQ(ResyncFormationSkills(&hero, u"Sword"), S_OK);
    ASSERT_NE(hero.GetWeapon(), nullptr);
    for (DWORD f = 0; f < CStdPartyInfo::kFormationCount; ++f) {
        EXPECT_EQ(g_StdPartyInfo.GetFormation(f)->GetSlot(0), nullptr);
    }
    // A null character and a null weapon name are each refused with E_INVALIDARG.
    EXPECT_EQ(ResyncFormationSkills(nullptr, u"Sword"), E_INVALIDARG);
    EXPECT_EQ(ResyncFormationSkills(&hero, nullptr), E_INVALIDARG);
}

// The same resync as above, but called through the services interface, which is fetched while the
// start object is alive.
TEST_F(ResyncFormationSkillsTest, TheGamesStartLetsTheEquipCommandReachTheMenu) {
    gametest::CGameStart start;
    IAdvGameMenuServices* services = GetAdvGameMenuServices();
    ASSERT_NE(services, nullptr);
    CCharData hero;
    LoadHero(&hero);
    ASSERT_EQ(g_StdPartyInfo.GetFormation(1)->SetMember(0, 0, &hero), S_OK);
    m_log.Clear();
    ASSERT_EQ(services->ResyncFormationSkills(&hero, u"Sword"), S_OK);
    ASSERT_NE(hero.GetWeapon(), nullptr);
    EXPECT_EQ(
        std::u16string(Id(g_StdPartyInfo.GetFormation(1)->GetSlot(0)->skills.GetAttackSkill(0))),
        u"atk");
    // The blueprint check reaches the weapon rules: the hero's tree is empty here.
    EXPECT_EQ(services->CheckWeaponBlueprints(&hero), S_OK);
}

} // namespace
