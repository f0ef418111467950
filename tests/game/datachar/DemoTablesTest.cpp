// The demo data's tables, packed into DC.arc and DG.arc as the build packs them, load through
// the archives as the start-up loads them.
#include <gtest/gtest.h>

#include "game/datachar/DataChar.h"
#include "game/datachar/EnemyAppList.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/charinfo/skillinfo/SkillTables.h"
#include "game/datachar/dungeondata/CDTalkTable.h"
#include "game/gamemenu/Weapon/WeaponMakeRules.h"
#include "game/gamemenu/Weapon/WeaponTreeFile.h"
#include "lib/app/File.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"
#include "tests/game/datachar/TableFixture.h"
#include "tools/rpgpack/RpgPack.h"

#include <fstream>
#include <sstream>

namespace {

// Checks the demo's content from end to end: raw tables first, then characters built from them,
// then a save and reload, then the weapon trees. Each test compiles the DC and DG archives into
// the fixture's folder, fills the process-wide tables from them and walks the definitions through
// the game's own loaders. The character controller, the party and the tables are global state that
// outlives a test, so each test ends by releasing what it filled. Compiling has to come before
// LoadGlobalTables, which reads the archives.
class CDemoTablesTest : public CTableTest {
protected:
    void CompileDemo() {
        // The sources come from the demo folder of the source tree, while the archives are written
        // to the test's own path. A compile error is printed with the failure; an ASSERT here
        // leaves this helper, not the test that called it.
        for (const char* archive : {"DC", "DG"}) {
            std::string error;
            ASSERT_TRUE(tablec::CompileArchive(
                mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/" + archive),
                PathOf(std::string(archive) + ".arc"), &error))
                << error;
        }
    }
};

TEST_F(CDemoTablesTest, ArchivesLoad) {
    CompileDemo();
    testsupport::CCapturedLog log;
    // The capture starts before the load because the record counts checked below are logged while
    // the tables are being read.
    LoadGlobalTables(kDataCharArchive);
    const CCharDefineDataList& definitions = GetCharCtrl()->GetDefinitions();
    EXPECT_EQ(8u, definitions.GetCount());
    // Ids 1 to 5 must sit in records 0 to 4, in that order: id 3, for instance, is read from
    // record 2.
    for (INT32 id = 1; id <= 5; ++id) {
        EXPECT_EQ(id, definitions.GetRecord(DWORD(id - 1))->id);
    }
    EXPECT_TRUE(log.Contains(u"(DC.arc - CharDefine.bin) : 8 records"));
    EXPECT_TRUE(log.Contains(u"(DC.arc - SkillDefine.bin) : 5 records"));
    EXPECT_NE(nullptr, FindTrialResult(14));
    // The item set is built at once, and the scenario's groups are found by name.
    EXPECT_TRUE(log.Contains(u"(DC.arc - ItemData001.bin) : 46 records"));
    EXPECT_EQ(S_OK, AddItemByName(u"herb", 1, nullptr));
    EXPECT_EQ(1u, GetItemStock()->GetTotalCount(1));
    ASSERT_NE(nullptr, FindAdvEnemyAppList(u"Forest"));
    EXPECT_EQ(u"Wolf", std::u16string(FindAdvEnemyAppList(u"Forest")->back[0].name));

    // Every party member's own tables are there and resolve their definitions.
    for (DWORD i = 0; i < definitions.GetCount(); ++i) {
        const SCharDefineData* d = definitions.GetRecord(i);
        // Ids above 100 are checked as enemies. They take growth from table name 7 and skills from
        // 8 to 10, where the others use 3 and 4 to 6; name 11 serves both.
        const bool enemy = d->id > 100;
        // An empty table name stays empty instead of becoming ".bin", so that orNull can later
        // tell that the definition has no such table.
        const auto member = [](const WCHAR* name) {
            return name[0] != 0 ? std::u16string(name) + u".bin" : std::u16string();
        };
        CCharGrowthList growth;
        EXPECT_EQ(S_OK, growth.Load(u"DC.arc", member(d->tableNames[enemy ? 7 : 3]).c_str()));
        // A row for level 2 shows that the table goes beyond the level a character starts at.
        EXPECT_NE(nullptr, growth.FindLevel(2));
        CSkillLoader skills;
        // The four strings are kept in a named array because orNull hands out pointers into them,
        // and those must stay valid until Load returns.
        const std::u16string files[4] = {
            member(d->tableNames[enemy ? 8 : 4]), member(d->tableNames[enemy ? 9 : 5]),
            member(d->tableNames[enemy ? 10 : 6]), member(d->tableNames[11])};
        const auto orNull = [](const std::u16string& s) { return s.empty() ? nullptr : s.c_str(); };
        ASSERT_EQ(S_OK, skills.Load(GetSkillDefine(), u"DC.arc", orNull(files[0]), orNull(files[1]),
                                    orNull(files[2]), orNull(files[3])));
        // This has to be an ASSERT, since the next line reads record 0. That first attack record
        // must also lead to an entry in the global skill definitions.
        ASSERT_GE(skills.GetTable(0)->GetCount(), 1u);
        EXPECT_NE(nullptr, GetSkillRecordDefine(*skills.GetTable(0)->GetRecord(0)));
    }
    CDTalkTable talk;
    ASSERT_EQ(S_OK, talk.Load(u"DG.arc", u"DTalk001.bin"));
    EXPECT_EQ(2, talk.Find(1)->lineCount);
    ReleaseGlobalTables();
}

TEST_F(CDemoTablesTest, EveryCharacterLoadsAsPartyMemberAndEnemy) {
    CompileDemo();
    LoadGlobalTables(kDataCharArchive);
    const CCharDefineDataList& definitions = GetCharCtrl()->GetDefinitions();
    ASSERT_GT(definitions.GetCount(), 0u);
    for (DWORD i = 0; i < definitions.GetCount(); ++i) {
        const WCHAR* name = definitions.GetRecord(i)->name;
        // Each name is loaded once per side, since the two sides can draw on different tables of
        // the same definition.
        for (const bool enemy : {false, true}) {
            CCharData* character = nullptr;
            ASSERT_EQ(S_OK, LoadCharacterByName(enemy, name, &character));
            ASSERT_NE(nullptr, character);
            EXPECT_EQ(1, character->GetLevel());
            EXPECT_GT(character->GetHp(), 0);
            EXPECT_EQ(character->GetMaxHp(), character->GetHp());
            if (enemy) {
                // Skills are learned first, so that the usable attack list, kind 0, has something
                // to hold when it is counted.
                ASSERT_EQ(S_OK, LearnAllTableSkills(character));
                EXPECT_GT(character->GetSkillCtrl()->GetUsable(0)->GetCount(), 0u);
                // Characters whose AI list is empty skip the choice of an action.
                if (CCharAILoader* ai = character->GetAI(); ai->GetCount() > 0) {
                    // A living enemy picks an attack on the party's side and finds the skill.
                    character->SetSide(1);
                    character->SetPosition(0);
                    // The one character stands in for everybody: it is the actor at side 1,
                    // position 0, and also fills all six slots of side 0. Its HP was checked to be
                    // above zero, so whichever slot is picked holds a living target.
                    ai->SetMember(1, 0, character);
                    for (DWORD slot = 0; slot < 6; ++slot) {
                        ai->SetMember(0, slot, character);
                    }
                    // A fixed seed makes the draws, and so the chosen action, the same on each
                    // run.
                    mirabu::CrtSrand(1);
                    const SSkillRate* choice = ai->ChooseAction(character, false);
                    ASSERT_NE(nullptr, choice);
                    EXPECT_EQ(0, ai->GetChosenSide());
                    EXPECT_NE(nullptr,
                              character->GetSkillCtrl()->FindUsableSkill(choice->identifier));
                }
            } else if (character->GetWeaponData()->GetCount() > 0) {
                // A party member's first weapon makes its skills usable and equips them.
                ASSERT_EQ(S_OK, character->EquipWeapon(
                                    character->GetWeaponData()->GetRecord(0)->keyName));
                EXPECT_NE(nullptr, character->GetAttackSkill(0));
            }
        }
    }
    // Both loads of a name must be kept as separate entries, so 8 definitions give 16. The count
    // is taken before RemoveAll empties the map.
    EXPECT_EQ(definitions.GetCount() * 2, GetCharCtrl()->GetMap().GetCount());
    GetCharCtrl()->RemoveAll();
    ReleaseGlobalTables();
}

// A member joins with the first weapon of its tree and its first owned skills; a slot save keeps
// only skills that weapon makes usable, so each of them must be one (or the member comes back
// with an empty slot and the battle has no attack for it).
TEST_F(CDemoTablesTest, JoinedSkillsSurviveASlotSave) {
    CompileDemo();
    LoadGlobalTables(kDataCharArchive);
    const char16_t* names[] = {u"Rein", u"Mira", u"Sora", u"Kai", u"Noa"};
    // The identifiers are held as string copies, so the comparison after the reload doesn't depend
    // on the skill objects they came from.
    std::u16string joined[5][3];
    for (DWORD m = 0; m < 5; ++m) {
        CCharData* member = nullptr;
        ASSERT_EQ(S_OK, LoadCharacter(names[m], &member));
        // The weapon goes on before the skills are set, because it decides which of them are
        // usable.
        ASSERT_EQ(S_OK, member->EquipWeapon(member->GetWeaponGrowth()->GetRecord(0)->weaponName));
        CSkillData* first[3];
        for (DWORD kind = 0; kind < 3; ++kind) {
            // Kinds 0, 1 and 2 are attack, special and support, the order in which the three
            // setters below take them.
            first[kind] =
                static_cast<CSkillData*>(member->GetSkillCtrl()->GetOwned(kind)->GetAt(0));
            ASSERT_NE(nullptr, first[kind]);
            joined[m][kind] = first[kind]->GetIdentifier();
        }
        ASSERT_EQ(S_OK, member->SetAttackSkill(first[0], 0));
        ASSERT_EQ(S_OK, member->SetSpecialSkill(first[1], 0));
        ASSERT_EQ(S_OK, member->SetSupportSkill(first[2], 0));
        ASSERT_EQ(S_OK, g_StdPartyInfo.AddMember(member));
    }
    const std::u16string path = PathOf("slot.bin");
    {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
        // Characters and party go into one file one after the other, so the load below must read
        // them in this same order.
        ASSERT_EQ(S_OK, GetCharCtrl()->Save(file.GetHandle()));
        ASSERT_EQ(S_OK, g_StdPartyInfo.Save(&file));
    }
    // The party is emptied so that the members found later can come only from the file.
    g_StdPartyInfo.Reset();
    {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
        ASSERT_EQ(S_OK, GetCharCtrl()->Load(file.GetHandle(), GetSkillDefine()));
        ASSERT_EQ(S_OK, g_StdPartyInfo.Load(&file));
    }
    // The formation is applied before the members are looked up and their skills compared.
    ASSERT_EQ(S_OK, g_StdPartyInfo.ApplyCurrentFormation());
    for (DWORD m = 0; m < 5; ++m) {
        const CCharData* member = g_StdPartyInfo.GetMember(m);
        ASSERT_NE(nullptr, member);
        SCOPED_TRACE(mirabu::Utf16ToUtf8(member->GetDefineName()));
        const CSkillData* back[3] = {member->GetAttackSkill(0), member->GetSpecialSkill(0),
                                     member->GetSupportSkill(0)};
        // The slots are compared by identifier, and the null check comes first so that a lost
        // skill fails the test instead of crashing it.
        for (DWORD kind = 0; kind < 3; ++kind) {
            ASSERT_NE(nullptr, back[kind]) << kind;
            EXPECT_EQ(joined[m][kind], back[kind]->GetIdentifier());
        }
    }
    g_StdPartyInfo.Reset();
    GetCharCtrl()->RemoveAll();
    ReleaseGlobalTables();
}

// Every weapon a member's growth table lists, the one a new game equips and makes first among
// them, is a node of the member's tree: the tree page places it, with its weapon record and its
// place on the canvas, and logs no error.
TEST_F(CDemoTablesTest, EveryWeaponOfAMemberIsANodeOfItsTree) {
    CompileDemo();
    for (int id = 1; id <= int(kWeaponTreeCount); ++id) {
        // The number follows a fixed "00", so tree 1 is WeaponTree001; the three-digit form holds
        // for ids up to 9.
        const std::string name = "WeaponTree00" + std::to_string(id);
        std::ifstream in(std::string(MIRABU_SOURCE_DIR) + "/demo/gd/" + name + ".txt");
        std::stringstream text;
        text << in.rdbuf();
        tablec::STable table;
        std::string error;
        ASSERT_TRUE(rpgpack::ParseWeaponTreeSource(text.str(), &table, &error)) << error;
        // The parsed tree is written to the "gd" archive, which LoadWeaponTrees opens below as
        // gd.arc.
        WriteParsed(name + ".bin", table, {}, "gd");
    }
    LoadGlobalTables(kDataCharArchive);
    LoadWeaponTrees(u"gd.arc");
    // The capture begins after the tables and trees are loaded, so the error check at the end
    // covers loading the members, equipping them and evaluating their trees.
    testsupport::CCapturedLog log;
    const CCharDefineDataList& definitions = GetCharCtrl()->GetDefinitions();
    DWORD members = 0;
    for (DWORD i = 0; i < definitions.GetCount(); ++i) {
        const SCharDefineData* d = definitions.GetRecord(i);
        // Trees are numbered from 1 to kWeaponTreeCount by character id, so definitions outside
        // that range are passed over.
        if (d->id < 1 || d->id > INT32(kWeaponTreeCount)) {
            continue;
        }
        ++members;
        SCOPED_TRACE(mirabu::Utf16ToUtf8(d->name));
        CCharData* member = nullptr;
        ASSERT_EQ(S_OK, LoadCharacter(d->name, &member));
        CWeaponGrowthList* growth = member->GetWeaponGrowth();
        ASSERT_GT(growth->GetCount(), 0u);
        const WCHAR* first = growth->GetRecord(0)->weaponName;
        ASSERT_EQ(S_OK, member->EquipWeapon(first));
        CWeaponTreeState tree;
        // Evaluate runs after EquipWeapon so that the node of the worn weapon can be marked as
        // equipped.
        ASSERT_EQ(S_OK, tree.Evaluate(member));
        DWORD placed = 0;
        DWORD equipped = 0;
        for (DWORD node = 0; node < kWeaponNodeCount; ++node) {
            const SWeaponNodeState& state = tree.GetNode(node);
            if (state.recipe != nullptr) {
                ++placed;
                EXPECT_NE(nullptr, state.weapon) << node;
                EXPECT_NE(nullptr, state.info) << node;
            }
            if (state.equipped) {
                ++equipped;
                EXPECT_EQ(std::u16string(first), std::u16string(state.recipe->weaponName));
            }
        }
        // The number of nodes with a recipe must equal the number of growth rows: a table of 7
        // weapons needs exactly 7 placed nodes.
        EXPECT_EQ(growth->GetCount(), placed);
        EXPECT_EQ(1u, equipped);
    }
    // Without this count the test would also pass if the loop had skipped every definition.
    EXPECT_EQ(kWeaponTreeCount, members);
    for (const auto& line : log.Lines()) {
        EXPECT_NE(LogLevelError, line.level) << mirabu::Utf16ToUtf8(line.text);
    }
    // The recipe lists are global too and are cleared one by one, with ids that start at 1.
    for (DWORD id = 1; id <= kWeaponTreeCount; ++id) {
        GetWeaponMakeInfoList(id)->Clear();
    }
    GetCharCtrl()->RemoveAll();
    ReleaseGlobalTables();
}

} // namespace
