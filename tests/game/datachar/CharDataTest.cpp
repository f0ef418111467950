// Characters: stats, levels, HP, weapons, skills and effects, copies, the saved record and the
// table of loaded characters.
#include <gtest/gtest.h>

#include "lib/app/ByteOrder.h"
#include "tests/game/datachar/CharFixture.h"
#include "tests/support/StrictRun.h"

namespace {

using chartest::CCharTest;
using chartest::GrowRow;

// ClampCharStats works on the array in place, with bounds that depend on the position. The cases
// pin single edges: position 3 runs from 0 to 999999999, position 4 stops at 9999, position 11 may
// fall to -100, and positions 0, 1 and 26 let negative values through.
TEST(CharStatsTest, Clamp) {
    const struct {
        DWORD position;
        INT32 value;
        INT32 clamped;
    } cases[] = {
        {0, -7, -7},      {1, -7, -7},   {3, -1, 0},  {3, 1000000000, 999999999},
        {4, 10000, 9999}, {7, 301, 300}, {10, -1, 0}, {11, -150, -100},
        {14, 301, 300},   {15, 7, 5},    {25, -1, 0}, {26, -9, -9},
        {28, 99, 99},
    };
    for (const auto& c : cases) {
        // A fresh zeroed array for each case keeps one position's value from hiding a mistake at
        // another.
        INT32 stats[kCharStatCount] = {};
        stats[c.position] = c.value;
        ClampCharStats(stats);
        EXPECT_EQ(c.clamped, stats[c.position]) << c.position;
    }
}

// SetHp, AddHp and HealPercent keep HP between 0 and the current maximum, so a caller may pass an
// amount that overshoots. A recompute alone does not apply that limit, as the last part shows.
TEST_F(CCharTest, HpOperations) {
    CCharData hero;
    LoadHero(&hero);
    EXPECT_EQ(200, hero.GetMaxHp());
    EXPECT_EQ(200, hero.GetHp());
    hero.SetHp(-5);
    EXPECT_EQ(0, hero.GetHp());
    hero.SetHp(500);
    EXPECT_EQ(200, hero.GetHp());
    hero.SetHp(0);
    hero.HealPercent(100);
    EXPECT_EQ(200, hero.GetHp());
    hero.AddHp(-250);
    EXPECT_EQ(0, hero.GetHp());
    // The colour is an ARGB value that follows the HP: opaque red at 0, and opaque white further
    // down at 59 of 99.
    EXPECT_EQ(0xFFFF0000u, hero.GetHpColour());

    // A maximum of 99: half heals 49.
    hero.GetBonuses()[CharStatHp] = -101;
    // The bonus is written straight into the array, so the maximum follows only after a recompute:
    // 200 - 101 = 99.
    ASSERT_EQ(S_OK, hero.RecalcStats(true));
    EXPECT_EQ(99, hero.GetMaxHp());
    hero.SetHp(10);
    // Half of 99 is 49.5, cut to 49, so 10 becomes 59.
    hero.HealPercent(50);
    EXPECT_EQ(59, hero.GetHp());
    EXPECT_EQ(0xFFFFFFFFu, hero.GetHpColour());
    // A negative percentage takes HP away and cuts toward zero as well: 59 - 49 = 10. Rounding
    // down to -50 would leave 9.
    hero.HealPercent(-50);
    EXPECT_EQ(10, hero.GetHp());

    // Recomputing without full HP leaves HP above a lowered maximum until the next change.
    hero.SetHp(99);
    hero.GetBonuses()[CharStatHp] = -151;
    // With false the recompute changes the maximum to 200 - 151 = 49 and leaves HP at 99. Code
    // that reads HP straight after such a call must expect a value above the maximum.
    ASSERT_EQ(S_OK, hero.RecalcStats(false));
    EXPECT_EQ(49, hero.GetMaxHp());
    EXPECT_EQ(99, hero.GetHp());
    // Adding nothing still runs the limit, which brings 99 down to 49.
    hero.AddHp(0);
    EXPECT_EQ(49, hero.GetHp());
}

// Experience is a running total that is not reset by a level: level 2 starts at 100, and the last
// level of the test table is 3.
TEST_F(CCharTest, LevelsAndExperience) {
    CCharData hero;
    LoadHero(&hero);
    EXPECT_EQ(1, hero.GetLevel());
    EXPECT_EQ(0, hero.GetExperience());
    EXPECT_EQ(100, hero.GetExpToNextLevel());
    BOOL levelled = FALSE;
    ASSERT_EQ(S_OK, hero.AddExp(50, &levelled));
    EXPECT_FALSE(levelled);
    EXPECT_EQ(50, hero.GetExpPercent());
    hero.SetHp(1);
    // One gain can pass several levels: 50 + 350 = 400 goes from level 1 straight to 3. HP was set
    // to 1 before, so the 300 read below shows that levelling up also heals in full.
    ASSERT_EQ(S_OK, hero.AddExp(350, &levelled));
    EXPECT_TRUE(levelled);
    EXPECT_EQ(3, hero.GetLevel());
    EXPECT_EQ(400, hero.GetExperience());
    EXPECT_EQ(300, hero.GetMaxHp());
    EXPECT_EQ(300, hero.GetHp());
    EXPECT_EQ(65, hero.GetCurrentStats()[4]);
    // At the top level there is no next growth record. Both experience figures then answer 0, so a
    // caller must test GetNextGrowth for null to tell this from a level just reached.
    EXPECT_EQ(0, hero.GetExpToNextLevel());
    EXPECT_EQ(0, hero.GetExpPercent());
    EXPECT_EQ(nullptr, hero.GetNextGrowth());

    // Setting a level takes its experience only when asked.
    ASSERT_EQ(S_OK, hero.SetLevel(2, true));
    EXPECT_EQ(100, hero.GetExperience());
    ASSERT_EQ(S_OK, hero.SetLevel(1, false));
    EXPECT_EQ(100, hero.GetExperience());
    // A level without a growth record is refused before anything changes, so the character stays
    // at level 1.
    EXPECT_EQ(E_FAIL, hero.SetLevel(4, true));
    EXPECT_EQ(1, hero.GetLevel());
}

TEST_F(CCharTest, VariantWeaponAndClamps) {
    CCharData enemy;
    LoadHero(&enemy, true);
    EXPECT_EQ(CharFlagEnemyTables, enemy.GetFlags());
    enemy.SetFlags(enemy.GetFlags() | CharFlagVariant);
    // The flag is followed by a recompute to bring it into the stats. The result, 303, is three
    // times the 101 that an enemy Hero has in LoadFindUnload.
    ASSERT_EQ(S_OK, enemy.RecalcStats(true));
    EXPECT_EQ(303, enemy.GetMaxHp());
    EXPECT_EQ(99, enemy.GetLevelStats()[4]);
    EXPECT_EQ(99, enemy.GetLevelStats()[5]);

    CCharData hero;
    LoadHero(&hero);
    ASSERT_EQ(S_OK, hero.EquipWeapon(u"Sword"));
    // Position 4 is 55 for a bare level 1 Hero, and the Sword adds 10.
    EXPECT_EQ(65, hero.GetLevelStats()[4]);
    EXPECT_EQ(2, hero.GetLevelStats()[15]);
    // The main stats stop at 9999.
    hero.GetBonuses()[4] = 10000;
    ASSERT_EQ(S_OK, hero.RecalcStats(true));
    EXPECT_EQ(9999, hero.GetLevelStats()[4]);
    // Bonuses read from a save may be anything: the sums stop at the stat's bounds.
    hero.GetBonuses()[4] = INT32_MAX;
    hero.GetBonuses()[3] = INT32_MAX;
    hero.GetBonuses()[5] = INT32_MIN;
    // Adding INT32_MAX to 55 + 10 does not fit in an INT32, and signed overflow is undefined in
    // C++. The expected results are the bounds themselves, not wrapped values.
    ASSERT_EQ(S_OK, hero.RecalcStats(true));
    EXPECT_EQ(9999, hero.GetLevelStats()[4]);
    EXPECT_EQ(999999999, hero.GetLevelStats()[3]);
    EXPECT_EQ(0, hero.GetLevelStats()[5]);
    // An unknown weapon name is not an error: the call succeeds and leaves the character unarmed.
    // Only a null name is refused.
    ASSERT_EQ(S_OK, hero.EquipWeapon(u"Nothing"));
    EXPECT_EQ(nullptr, hero.GetWeapon());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, hero.EquipWeapon(nullptr));
    }
}

// Equipping a weapon fills the first slot of each skill kind from the weapon's group and changes
// which skills are usable. The skill objects outlive the change, and their use counts with them.
TEST_F(CCharTest, WeaponSkillsKeepTheirUses) {
    CCharData hero;
    LoadHero(&hero);
    EXPECT_EQ(nullptr, hero.GetAttackSkill(0));
    ASSERT_EQ(S_OK, hero.EquipWeapon(u"Sword"));
    ASSERT_NE(nullptr, hero.GetAttackSkill(0));
    EXPECT_EQ(u"atk", std::u16string(hero.GetAttackSkill(0)->GetIdentifier()));
    EXPECT_EQ(u"sp", std::u16string(hero.GetSpecialSkill(0)->GetIdentifier()));
    EXPECT_EQ(u"cover", std::u16string(hero.GetSupportSkill(0)->GetIdentifier()));
    EXPECT_EQ(nullptr, hero.GetAttackSkill(1));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, hero.SetAttackSkill(nullptr, 1));
    }
    // The Sword makes atk2 usable without putting it in a slot. Two of its ten uses are spent
    // here, before the Spear equips it.
    CSkillData* atk2 = hero.GetSkillCtrl()->FindUsableSkill(u"atk2");
    ASSERT_NE(nullptr, atk2);
    atk2->ConsumeUse();
    atk2->ConsumeUse();

    ASSERT_EQ(S_OK, hero.EquipWeapon(u"Spear"));
    // The comparison is by pointer: the Spear puts the same object in the slot, so 8 uses are
    // left. A newly made skill would start again at 10 and let a player refill by swapping
    // weapons.
    EXPECT_EQ(atk2, hero.GetAttackSkill(0));
    EXPECT_EQ(8, hero.GetAttackSkill(0)->GetUsesLeft());
    EXPECT_EQ(nullptr, hero.GetSpecialSkill(0));
    EXPECT_EQ(nullptr, hero.GetSkillCtrl()->FindUsableSkill(u"atk"));
    EXPECT_TRUE(hero.HasUsableSkill());
    // With the Spear no other skill can stand in, so spending the last 8 uses of atk2 leaves the
    // hero with nothing to use.
    for (int i = 0; i < 8; ++i) {
        atk2->ConsumeUse();
    }
    EXPECT_FALSE(hero.HasUsableSkill());
    hero.RefillSkillUses();
    EXPECT_EQ(10, atk2->GetUsesLeft());

    CSkillData* found = nullptr;
    ASSERT_EQ(S_OK, hero.MakeSkillUsable(u"sp", &found));
    EXPECT_EQ(SkillKindSpecial, found->GetKind());
    // An unknown skill gives S_FALSE, which the SUCCEEDED macro accepts, and sets the pointer to
    // null. Callers have to check the pointer or compare with S_OK.
    EXPECT_EQ(S_FALSE, hero.MakeSkillUsable(u"none", &found));
    EXPECT_EQ(nullptr, found);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, hero.MakeSkillUsable(nullptr, &found));
    }
}

TEST_F(CCharTest, EffectsAndCover) {
    CCharData hero;
    CCharData ally;
    LoadHero(&hero);
    LoadHero(&ally);
    ASSERT_EQ(S_OK, hero.EquipWeapon(u"Sword"));
    // "Up": +10 on position 4 for the attack's effect turns.
    hero.SetHp(100);
    // Adding and updating effects refresh the level stats on their own, with no RecalcStats call
    // here. The bonus lasts through the first update and goes with the second: 55 + 10 = 65, 65,
    // then 55.
    ASSERT_EQ(S_OK, ally.AddSkillEffect(2, &hero, hero.GetAttackSkill(0)));
    EXPECT_EQ(65, ally.GetLevelStats()[4]);
    ASSERT_EQ(S_OK, ally.UpdateSkillEffects(1));
    EXPECT_EQ(65, ally.GetLevelStats()[4]);
    ASSERT_EQ(S_OK, ally.UpdateSkillEffects(1));
    EXPECT_EQ(55, ally.GetLevelStats()[4]);

    // A covering support skill makes the caster cover the target for its turns.
    ASSERT_EQ(S_OK, ally.AddSkillEffect(3, &hero, hero.GetSupportSkill(0)));
    // Cover is kept on the caster, not in the target's effect list. The turns therefore count down
    // through hero's updates, 3, 2, 1, and at 0 the pointer to the ally is cleared.
    EXPECT_EQ(0u, ally.GetSkillEffects()->GetCount());
    EXPECT_EQ(&ally, hero.GetCovered());
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(3 - turn, hero.GetCoverTurns());
        ASSERT_EQ(S_OK, hero.UpdateSkillEffects(1));
    }
    EXPECT_EQ(0, hero.GetCoverTurns());
    EXPECT_EQ(nullptr, hero.GetCovered());
    // HP was set to 100 of 200 at the start. Equipment and effects must not refill it on the way.
    EXPECT_EQ(100, hero.GetHp());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, ally.AddSkillEffect(1, &hero, nullptr));
    }
}

// Assign makes a deep copy: growth, weapon and skills are objects of the copy's own. Destroying
// the source before the later checks exposes a pointer that still leads into it.
TEST_F(CCharTest, CopyOutlivesItsSource) {
    auto* source = new CCharData;
    LoadHero(source);
    ASSERT_EQ(S_OK, source->EquipWeapon(u"Sword"));
    source->GetAttackSkill(0)->ConsumeUse();
    CCharData copy;
    ASSERT_EQ(S_OK, copy.Assign(source));
    EXPECT_NE(source->GetCurrentGrowth(), copy.GetCurrentGrowth());
    EXPECT_NE(source->GetWeapon(), copy.GetWeapon());
    EXPECT_NE(source->GetAttackSkill(0), copy.GetAttackSkill(0));
    // The effective stats come along: a copy fights with its source's maximum HP and weapon.
    EXPECT_EQ(source->GetMaxHp(), copy.GetMaxHp());
    EXPECT_EQ(65, copy.GetLevelStats()[4]);
    source->Clear();
    delete source;

    EXPECT_EQ(u"Hero", std::u16string(copy.GetDefineName()));
    ASSERT_NE(nullptr, copy.GetAttackSkill(0));
    // The spent use was copied too, 3 - 1 = 2, while the refill below goes back to the copied
    // maximum of 3.
    EXPECT_EQ(2, copy.GetAttackSkill(0)->GetUsesLeft());
    copy.GetAttackSkill(0)->Refill();
    EXPECT_EQ(3, copy.GetAttackSkill(0)->GetUsesLeft());
    ASSERT_EQ(S_OK, copy.RecalcStats(true));
    EXPECT_EQ(65, copy.GetLevelStats()[4]);
    BOOL levelled = FALSE;
    ASSERT_EQ(S_OK, copy.AddExp(100, &levelled));
    EXPECT_EQ(2, copy.GetLevel());
    EXPECT_EQ(250, copy.GetMaxHp());
    // The copy has no weapon skill list: equipping changes the stats only.
    ASSERT_EQ(S_OK, copy.EquipWeapon(u"Spear"));
    EXPECT_EQ(60, copy.GetLevelStats()[4]);
    // With a weapon skill list the Spear would have made "sp" unusable. The copy has none, so the
    // skill is still found after the change.
    ASSERT_EQ(S_OK, copy.SetSpecialSkill(copy.GetSkillCtrl()->FindUsableSkill(u"sp"), 0));
    EXPECT_EQ(5, copy.GetSpecialSkill(0)->GetMaxUses());
    EXPECT_EQ(u"CH003_Finish",
              std::u16string(copy.GetSkillCtrl()->GetFinishSkill(3)->GetIdentifier()));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, copy.Assign(nullptr));
    }
}

// Sends a character through a file and back. The record stores the character, weapon and skills by
// name, so Load needs the definition tables to turn them into objects again.
class CCharRecordTest : public CCharTest {
protected:
    void SetUp() override {
        CCharTest::SetUp();
        m_Path = PathOf("save.bin");
    }
    void Write(const CCharData& c) {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(m_Path.c_str(), true, true, true));
        ASSERT_EQ(S_OK, c.Save(file.GetHandle()));
    }
    HRESULT Read(CCharData* c) {
        CRWFile file;
        // The ASSERT macros return without a value, which a function returning HRESULT cannot do,
        // so a failed open is reported with EXPECT and the read still runs.
        EXPECT_EQ(S_OK, file.Open(m_Path.c_str(), true, false, false));
        return c->Load(file.GetHandle(), &m_Defines, &m_Definitions);
    }
    std::u16string m_Path;
};

TEST_F(CCharRecordTest, BareCharacterRoundTrips) {
    CCharData hero;
    LoadHero(&hero);
    hero.SetSide(1);
    hero.SetPosition(4);
    BOOL levelled = FALSE;
    ASSERT_EQ(S_OK, hero.AddExp(120, &levelled));
    hero.GetBonuses()[5] = 3;
    hero.SetFlags(CharFlagEnemyTables | 0x10);
    hero.SetHp(1);
    Write(hero);
    {
        // No weapon and no skills: "_" four times with zero uses.
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(m_Path.c_str(), true, false, false));
        CLsBinary2 reader;
        // Holds the largest block read below, 5 * 4 + 29 * 4 = 136 bytes.
        BYTE skip[4 + 5 * 4 + 29 * 4];
        WCHAR text[256];
        ASSERT_EQ(S_OK, reader.ReadBytesFromFile(file.GetHandle(), skip, 4));
        ASSERT_EQ(S_OK, reader.ReadStringFromFile(file.GetHandle(), text, sizeof(text)));
        EXPECT_EQ(u"Hero", std::u16string(text));
        ASSERT_EQ(S_OK, reader.ReadStringFromFile(file.GetHandle(), text, sizeof(text)));
        ASSERT_EQ(S_OK, reader.ReadBytesFromFile(file.GetHandle(), skip, 5 * 4 + 29 * 4));
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(S_OK, reader.ReadStringFromFile(file.GetHandle(), text, sizeof(text)));
            EXPECT_EQ(u"_", std::u16string(text));
            // The first of the four entries is the weapon, which has a name but no use count. The
            // three skill slots follow, each with a name and a 4-byte count.
            if (i > 0) {
                ASSERT_EQ(S_OK, reader.ReadBytesFromFile(file.GetHandle(), skip, 4));
                EXPECT_EQ(0u, le::Load32(skip));
            }
        }
        // The reader carries the running CRC, so the unchecked bytes above have to be read through
        // it too. Seeking past them would make this check fail.
        EXPECT_EQ(S_OK, reader.ReadCrcFromFile(file.GetHandle()));
    }

    CCharData read;
    ASSERT_EQ(S_OK, Read(&read));
    // The enemy tables flag does not come back from the round trip, while the 0x10 bit does.
    EXPECT_EQ(0x10u, read.GetFlags());
    EXPECT_EQ(u"Hero", std::u16string(read.GetDefineName()));
    EXPECT_EQ(1, read.GetSide());
    EXPECT_EQ(4, read.GetPosition());
    EXPECT_EQ(2, read.GetLevel());
    EXPECT_EQ(120, read.GetExperience());
    // HP was 1 when saved and reads back as the level 2 maximum: loading a character heals it.
    EXPECT_EQ(250, read.GetHp());
    EXPECT_EQ(3, read.GetLevelStats()[5]);
    EXPECT_EQ(nullptr, read.GetWeapon());
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_EQ(nullptr, read.GetEquippedSkills()->GetSlot(i));
    }
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, read.Load(INVALID_HANDLE_VALUE, &m_Defines, &m_Definitions));
    }
    // This character was never given a definition. The file handle is valid, so E_FAIL comes from
    // the character and not from the argument check.
    CCharData undefined;
    CRWFile file;
    ASSERT_EQ(S_OK, file.Open(m_Path.c_str(), true, true, true));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_FAIL, undefined.Save(file.GetHandle()));
        EXPECT_EQ(E_INVALIDARG, hero.Save(INVALID_HANDLE_VALUE));
    }
}

TEST_F(CCharRecordTest, EquipmentRoundTrips) {
    CCharData hero;
    LoadHero(&hero);
    ASSERT_EQ(S_OK, hero.EquipWeapon(u"Sword"));
    hero.GetAttackSkill(0)->ConsumeUse();
    hero.GetSupportSkill(0)->ConsumeUse();
    Write(hero);
    CCharData read;
    ASSERT_EQ(S_OK, Read(&read));
    ASSERT_NE(nullptr, read.GetWeapon());
    EXPECT_EQ(u"Sword", std::u16string(read.GetWeapon()->keyName));
    EXPECT_EQ(2, read.GetAttackSkill(0)->GetUsesLeft());
    EXPECT_EQ(5, read.GetSpecialSkill(0)->GetUsesLeft());
    EXPECT_EQ(1, read.GetSupportSkill(0)->GetUsesLeft());

    // A special skill that the weapon no longer makes usable reads back empty.
    ASSERT_EQ(S_OK, hero.EquipWeapon(u"Spear"));
    // The Spear took "sp" out of the usable skills, so the object is fetched from the owned list
    // to force it into the slot.
    ASSERT_EQ(S_OK, hero.SetSpecialSkill(
                        static_cast<CSkillData*>(hero.GetSkillCtrl()->GetOwned(1)->GetAt(0)), 0));
    Write(hero);
    // The target still holds the Sword and its skills from the first read. The empty special slot
    // shows that loading replaces old equipment instead of adding to it.
    ASSERT_EQ(S_OK, Read(&read));
    EXPECT_EQ(u"atk2", std::u16string(read.GetAttackSkill(0)->GetIdentifier()));
    EXPECT_EQ(nullptr, read.GetSpecialSkill(0));

    // A damaged record is applied whole, then refused.
    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(m_Path, &bytes));
    // The last byte belongs to the closing CRC, so the fields stay readable and only the check
    // fails. After HR_RECORD_CHECK a caller must not count on the character being unchanged.
    bytes.back() ^= 0x01;
    WriteFile("save.bin", bytes);
    {
        testsupport::CExpectedErrors damaged;
        EXPECT_EQ(HR_RECORD_CHECK, Read(&read));
    }
    EXPECT_EQ(u"atk2", std::u16string(read.GetAttackSkill(0)->GetIdentifier()));
}

// The table of loaded characters is global, so TearDown empties it to keep one test's characters
// out of the next. They go before the tables they were loaded from, in the reverse order of SetUp.
class CCharCtrlTest : public CCharTest {
protected:
    void SetUp() override {
        CCharTest::SetUp();
        WriteMissingGlobalTables();
        LoadGlobalTables(kDataCharArchive);
    }
    void TearDown() override {
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        CCharTest::TearDown();
    }
};

TEST_F(CCharCtrlTest, LoadFindUnload) {
    CCharData* first = nullptr;
    CCharData* second = nullptr;
    ASSERT_EQ(S_OK, LoadCharacter(u"Hero", &first));
    ASSERT_EQ(S_OK, LoadCharacter(u"Hero", &second));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(first, second);
    // The table accepts several characters under one name, and a search by name gives the one
    // loaded first. Once that is unloaded, the second is found.
    EXPECT_EQ(first, GetCharCtrl()->FindChar(u"Hero"));
    EXPECT_EQ(1, first->GetLevel());
    EXPECT_EQ(0, first->GetExperience());
    EXPECT_EQ(200, first->GetHp());
    // An empty AI table name loads no AI.
    EXPECT_EQ(0u, first->GetAI()->GetCount());

    // Starting from a valid pointer shows that the call overwrites it. An unknown name counts as
    // success with a null character, so the result code alone does not tell a caller that one was
    // loaded.
    CCharData* none = first;
    EXPECT_EQ(S_OK, LoadCharacter(u"Nobody", &none));
    EXPECT_EQ(nullptr, none);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, LoadCharacter(nullptr, &none));
    }

    CCharData* enemy = nullptr;
    ASSERT_EQ(S_OK, LoadCharacterByName(true, u"Hero", &enemy));
    EXPECT_EQ(101, enemy->GetMaxHp());
    ASSERT_EQ(S_OK, LearnAllTableSkills(enemy));
    EXPECT_NE(nullptr, enemy->GetSkillCtrl()->FindUsableSkill(u"atk2"));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, LearnAllTableSkills(nullptr));
    }

    CSkillUnit unit;
    unit.SetAttackSkill(enemy->GetSkillCtrl()->FindUsableSkill(u"atk2"), 0);
    ASSERT_EQ(S_OK, EquipSkillUnit(enemy, &unit));
    // The unit passes on the skill pointer itself, so the uses are shared with the skill in the
    // character's own list.
    EXPECT_EQ(unit.GetAttackSkill(0), enemy->GetAttackSkill(0));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, EquipSkillUnit(enemy, nullptr));
    }

    // Unloading a character that is not in the table succeeds and does nothing. This one lives on
    // the stack, so deleting it would corrupt memory.
    CCharData stranger;
    EXPECT_EQ(S_OK, UnloadCharacter(&stranger));
    EXPECT_EQ(3u, GetCharCtrl()->GetMap().GetCount());
    EXPECT_EQ(S_OK, UnloadCharacter(first));
    EXPECT_EQ(second, GetCharCtrl()->FindChar(u"Hero"));
    EXPECT_EQ(2u, GetCharCtrl()->GetMap().GetCount());
}

TEST_F(CCharCtrlTest, CharactersBlock) {
    const std::u16string path = PathOf("block.bin");
    {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
        ASSERT_EQ(S_OK, GetCharCtrl()->Save(file.GetHandle()));
    }
    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &bytes));
    // A zero count and the CRC-16 of its four zero bytes.
    EXPECT_EQ(std::string(6, '\0'), bytes);

    CCharData* plain = nullptr;
    CCharData* hero = nullptr;
    ASSERT_EQ(S_OK, LoadCharacter(u"Plain", &plain));
    ASSERT_EQ(S_OK, LoadCharacter(u"Hero", &hero));
    ASSERT_EQ(S_OK, hero->EquipWeapon(u"Sword"));
    {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
        ASSERT_EQ(S_OK, GetCharCtrl()->Save(file.GetHandle()));
    }
    const auto load = [&] {
        CRWFile file;
        EXPECT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
        return GetCharCtrl()->Load(file.GetHandle(), GetSkillDefine());
    };
    // Loading empties the table first. The two characters are still in it, and as equal names are
    // kept side by side, adding to them would give 4. The pointers plain and hero must not be used
    // from here on.
    ASSERT_EQ(S_OK, load());
    ASSERT_EQ(2u, GetCharCtrl()->GetMap().GetCount());
    // Key order: "Hero" before "Plain".
    EXPECT_EQ(
        u"Hero",
        std::u16string(static_cast<CCharData*>(GetCharCtrl()->GetMap().GetAt(0))->GetDefineName()));
    ASSERT_NE(nullptr, GetCharCtrl()->FindChar(u"Hero")->GetWeapon());

    // A wrong count CRC fails after every record was read and added.
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &bytes));
    // The count's CRC stands at the end of the block, after the records, so the damage is noticed
    // when the characters are already in the table. A caller that gets the error has to clear them
    // itself.
    bytes.back() ^= 0x40;
    WriteFile("block.bin", bytes);
    {
        testsupport::CExpectedErrors damaged;
        EXPECT_EQ(HR_RECORD_CHECK, load());
    }
    EXPECT_EQ(2u, GetCharCtrl()->GetMap().GetCount());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, GetCharCtrl()->Load(INVALID_HANDLE_VALUE, GetSkillDefine()));
    }
}

} // namespace
