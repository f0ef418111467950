// A small character "Hero" with every table of its definition, written by tablec into the data
// folder, and scripted draws of the C generator.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/datachar/DataChar.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/CCharData.h"
#include "lib/app/File.h"
#include "platform/base/Random.h"
#include "tests/game/datachar/TableFixture.h"

namespace chartest {

// A growth row: level, experience from the previous level, HP, then stats by position.
inline std::string GrowRow(int level, int experience, int hp, std::map<int, int> stats = {}) {
    std::string row =
        std::to_string(level) + "\t" + std::to_string(experience) + "\t0\t" + std::to_string(hp);
    for (int i = 4; i < 26; ++i) {
        row += "\t" + std::to_string(stats.count(i) ? stats[i] : 0);
    }
    return row + "\n";
}

// A definition row with the twenty table names given by index.
inline std::string DefineRow(int id, const std::string& name, int aiPattern,
                             std::map<int, std::string> tables) {
    std::string row = std::to_string(id) + "\t" + name + "\t表示\t0\tpic\t\t" +
                      std::to_string(aiPattern) + "\t\t\t\t100\t120\t5\t100";
    for (int i = 0; i < 20; ++i) {
        row += "\t" + (tables.count(i) ? tables[i] : std::string());
    }
    return row + "\t0\tプロフィール\t\n";
}

// A skill definition: name, then field values by their place among the 24 integers
// (0 level, 1 range, 2 chance, 3 recovery, 4..9 stat 4-6 bonus/percent, 10..17 stat 7-14,
// 18 poison, 19 flags, 20 power, ...).
inline std::string DefineSkill(const std::string& name, std::map<int, int> values) {
    std::string row = name;
    for (int i = 0; i < 24; ++i) {
        row += "\t" + std::to_string(values.count(i) ? values[i] : 0);
    }
    return row + "\n";
}

// A seed whose first draws (rand() % 100) are the given ones.
inline unsigned SeedForDraws(std::vector<int> draws) {
    for (unsigned seed = 1;; ++seed) {
        mirabu::CCrtRandom random(seed);
        bool match = true;
        for (int draw : draws) {
            match = match && random.Next() % 100 == draw;
        }
        if (match) {
            return seed;
        }
    }
}

// How many values the global generator has given since it was seeded with seed.
inline int DrawsSince(unsigned seed) {
    std::array<int, 3> next = {mirabu::CrtRand(), mirabu::CrtRand(), mirabu::CrtRand()};
    for (int n = 0; n < 200; ++n) {
        mirabu::CCrtRandom random(seed);
        for (int i = 0; i < n; ++i) {
            random.Next();
        }
        if (random.Next() == next[0] && random.Next() == next[1] && random.Next() == next[2]) {
            return n;
        }
    }
    return -1;
}

// The tables of "Hero" (and "Plain"), written through write(member, tablec source).
inline void
WriteHeroTables(const std::function<void(const std::string&, const std::string&)>& write) {
    write("CharDefine.bin", "CharDefine\n" +
                                DefineRow(3, "Hero", 1,
                                          {{0, "H_Wpn"},
                                           {1, "H_WpnGrow"},
                                           {2, "H_WpnSkill"},
                                           {3, "H_Grow"},
                                           {4, "H_SkAtk"},
                                           {5, "H_SkSp"},
                                           {6, "H_SkSup"},
                                           {7, "H_GrowE"},
                                           {8, "H_SkAtk"},
                                           {11, "H_SkSL"},
                                           {15, "H_Drop"},
                                           {16, "H_Chain"}}) +
                                DefineRow(4, "Plain", 1, {{3, "H_Grow"}}));
    write("H_Grow.bin", "CharGrowth\n" + GrowRow(1, 0, 200, {{4, 55}, {5, 10}}) +
                            GrowRow(2, 100, 250, {{4, 60}}) + GrowRow(3, 250, 300, {{4, 65}}));
    write("H_GrowE.bin", "CharGrowth\n" + GrowRow(1, 0, 101, {{4, 55}, {5, 55}}));
    const std::string defines = "SkillDefine\n" + DefineSkill("Up", {{2, 100}, {4, 10}}) +
                                DefineSkill("Cover", {{2, 100}, {19, 0x8}});
    write("Defines.bin", defines);
    // The same definitions under the member name of the global table.
    write("SkillDefine.bin", defines);
    write("H_SkAtk.bin", "SkillAtack\n"
                         "斬る\tatk\t1\t10\t0\t0\t0\tUp\t2\t0\t3\n"
                         "突く\tatk2\t2\t20\t0\t0\t0\t\t0\t0\t10\n");
    write("H_SkSp.bin", "SkillSpecial\n守り\tsp\t3\t0\t0\t0\t0\tUp\t2\t5\n");
    write("H_SkSup.bin", "SkillSuport\nかばう\tcover\t4\t0\t0\t0\t0\tCover\t3\t2\n");
    write("H_SkSL.bin", "SkillSLEffect\n奥義\tCH003_Finish\t1\t2\tUp\t3\n");
    std::string sword = "剣\tSword\t剣\t0";
    std::string spear = "槍\tSpear\t槍\t0";
    for (int i = 0; i < 23; ++i) {
        // Position 4 is bonus 1 and position 15 bonus 12.
        sword += i == 1 ? "\t10" : i == 12 ? "\t2" : "\t0";
        spear += "\t0";
    }
    write("H_Wpn.bin", "WeaponData\n" + sword + "\t説明\n" + spear + "\t説明\n");
    write("H_WpnGrow.bin", "WeaponGrowth\nSpear\therb\t2\t\t0\t\t0\t\t0\t\t0\n");
    write("H_WpnSkill.bin", "WeaponSkill\n"
                            "Sword\tatk\tsp\tcover\n"
                            "\tatk2\t\t\n"
                            "Spear\tatk2\t\t\n");
    write("H_Drop.bin", "CharDropList\n1\t99\therb\t50\tpotion\t80\t\t0\t\t0\n");
    write("H_Chain.bin", "CAtackElement\natk\t50\tatk2\t30\tatk\t0\n");
}

class CCharTest : public CTableTest {
protected:
    void SetUp() override {
        CTableTest::SetUp();
        WriteHero();
        ASSERT_EQ(S_OK, m_Defines.Load(u"DC.arc", u"Defines.bin"));
        ASSERT_EQ(S_OK, m_Definitions.Load(u"DC.arc", u"CharDefine.bin"));
    }

    void WriteHero() {
        WriteHeroTables([this](const std::string& member, const std::string& source) {
            WriteTable(member, source);
        });
    }

    // A loaded Hero at level 1.
    void LoadHero(CCharData* hero, bool enemy = false, const char* name = "Hero") {
        ASSERT_EQ(S_OK,
                  hero->LoadTables(enemy, &m_Defines,
                                   m_Definitions.FindByName(mirabu::Utf8ToUtf16(name).c_str()),
                                   u"DC.arc"));
        ASSERT_EQ(S_OK, hero->SetLevel(1, false));
    }

    CSkillDefine m_Defines;
    CCharDefineDataList m_Definitions;
};

} // namespace chartest
