// The game menu with a party of five characters (definition ids 1 to 5, all on the small
// "Hero" tables) and the page works reached through the menu's page slots.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CCharDefineDataList.h"
#include "tests/game/datachar/CharFixture.h"
#include "tests/game/gamemenu/GameMenuTestSupport.h"
#include "tools/tablec/TableCompiler.h"

namespace menutest {

class PartyPagesTest : public GameMenuTest {
protected:
    void SetUp() override {
        GameMenuTest::SetUp();
        chartest::WriteHeroTables([this](const std::string& member, const std::string& source) {
            WriteTable(member, source);
        });
        // Attack chain bits by id: 1 starts, 4 and 8 follow.
        const int chains[5] = {1, 4, 8, 0, 1};
        std::string defines = "CharDefine\n";
        for (int id = 1; id <= 5; ++id) {
            const std::string attack = "A" + std::to_string(id);
            WriteTable(attack + ".bin", "SkillAtack\n斬る\tatk\t1\t10\t0\t0\t0\t\t0\t" +
                                            std::to_string(chains[id - 1]) + "\t3\n" +
                                            MoreSkillRows(id, 0));
            std::map<int, std::string> tables = {{3, id == 1 ? "G1" : "H_Grow"}, {4, attack}};
            const char* kinds[2] = {"SkillSpecial\n", "SkillSuport\n"};
            for (int k = 1; k <= 2; ++k) {
                const std::string rows = MoreSkillRows(id, k);
                if (!rows.empty()) {
                    const std::string name = (k == 1 ? "S" : "U") + std::to_string(id);
                    WriteTable(name + ".bin", kinds[k - 1] + rows);
                    tables[4 + k] = name;
                }
            }
            defines += chartest::DefineRow(id, "C" + std::to_string(id), 1, tables);
        }
        WriteTable("CharDefine.bin", defines);
        // Character 1's signed stats: 0, -5, 0, 0.
        WriteTable("G1.bin", "CharGrowth\n" + chartest::GrowRow(1, 0, 200, {{12, -5}}) +
                                 chartest::GrowRow(2, 100, 250));
        ASSERT_EQ(S_OK, m_Skills.Load(u"DC.arc", u"Defines.bin"));
        ASSERT_EQ(S_OK, m_Definitions.Load(u"DC.arc", u"CharDefine.bin"));
        for (int i = 0; i < 5; ++i) {
            const std::u16string name = u"C" + std::u16string(1, char16_t(u'1' + i));
            ASSERT_EQ(S_OK,
                      m_Chars[i].LoadTables(false, &m_Skills,
                                            m_Definitions.FindByName(name.c_str()), u"DC.arc"));
            ASSERT_EQ(S_OK, m_Chars[i].SetLevel(1, false));
            ASSERT_EQ(S_OK, m_Chars[i].RecalcStats(true));
            CSkillData* attack = nullptr;
            ASSERT_EQ(S_OK, m_Chars[i].MakeSkillUsable(u"atk", &attack));
            ASSERT_EQ(S_OK, m_Chars[i].SetAttackSkill(attack, 0));
        }
    }

    // Further skill table rows of character id by kind (0 attack, 1 special, 2 support).
    virtual std::string MoreSkillRows(int, int) { return {}; }

    void WriteTable(const std::string& member, const std::string& source) {
        tablec::STable table;
        std::string error;
        ASSERT_TRUE(tablec::ParseSource(source, &table, &error)) << error;
        std::filesystem::create_directories(m_Root / "DC");
        ASSERT_TRUE(tablec::WriteTableFile(PathOf("DC/" + member), table, {}, &error)) << error;
    }

    // Characters by action-order slot (-1: empty), each on the placement of its slot.
    void Place(const std::vector<int>& chars, DWORD formation = 0) {
        CFormation* f = m_party.GetFormation(formation);
        f->Clear();
        for (size_t slot = 0; slot < chars.size(); ++slot) {
            if (chars[slot] >= 0) {
                ASSERT_EQ(S_OK, f->SetMember(DWORD(slot), DWORD(slot), &m_Chars[chars[slot]]));
            }
        }
        ASSERT_EQ(S_OK, m_party.SelectFormation(formation));
    }

    template <class Work> Work* Page(DWORD slot) {
        CTWork_GameMenu* menu = Menu();
        CTaskInfo* task = menu != nullptr ? menu->GetPageTask(slot) : nullptr;
        Work* work = nullptr;
        if (task == nullptr || FAILED(GetTaskWork(task, &work))) {
            return nullptr;
        }
        return work;
    }

    // Runs until the page of the slot reports ready (the predicate), or the limit.
    template <class Pred> bool RunUntil(Pred pred, int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            if (pred()) {
                return true;
            }
            Frame();
        }
        return pred();
    }

    // A notification from the page's child item as the toolkit sends it.
    static void Notify(GsUIF::CItem* page, WORD id, DWORD code, BYTE byMouse = 0) {
        ASSERT_NE(page, nullptr);
        GsUIF::CItem* child = page->FindChildById(id);
        ASSERT_NE(child, nullptr) << id;
        GsUIF::NotifyParent(child, code, 0, byMouse);
    }

    CSkillDefine m_Skills;
    CCharDefineDataList m_Definitions;
    CCharData m_Chars[5];
};

} // namespace menutest
