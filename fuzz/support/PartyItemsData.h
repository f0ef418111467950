// The small data tables and the save the party-and-items target reads against: a character
// with growth and attack skills, two skill definitions and three items, written by tablec into
// the scratch folder's "DC/" and loaded as the game's global tables; and the four data-layer
// blocks of a slot save (characters, item stock, "ParD", "WPMD") as the game writes them.
#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "tools/tablec/TableCompiler.h"

namespace fuzzsupport {

inline void WritePartyTable(const std::string& member, const std::string& source) {
    tablec::STable table;
    std::string error;
    const std::filesystem::path dir = CScratchFolder::Get().Path() / "DC";
    std::filesystem::create_directories(dir);
    if (!tablec::ParseSource(source, &table, &error) ||
        !tablec::WriteTableFile(mirabu::Utf8ToUtf16((dir / member).string()), table, {}, &error)) {
        std::abort(); // the harness's own tables
    }
}

inline void LoadPartyItemsTables() {
    std::string grow = "CharGrowth\n";
    for (int level = 1; level <= 3; ++level) {
        grow += std::to_string(level) + "\t" + std::to_string(level * 100) + "\t0\t" +
                std::to_string(100 + level * 50);
        for (int i = 4; i < 26; ++i) {
            grow += "\t5";
        }
        grow += "\n";
    }
    std::string define = "CharDefine\n1\tHero\t勇者\t0\tpic\t\t1\t\t\t\t100\t120\t5\t100";
    for (int i = 0; i < 20; ++i) {
        define += i == 3 ? "\tH_Grow" : i == 4 ? "\tH_SkAtk" : "\t";
    }
    define += "\t0\tプロフィール\t\n";
    std::string skill = "SkillDefine\n";
    for (const char* name : {"Up", "Cover"}) {
        skill += name;
        for (int i = 0; i < 24; ++i) {
            skill += i == 2 ? "\t100" : "\t0";
        }
        skill += "\n";
    }
    WritePartyTable("CharDefine.bin", define);
    WritePartyTable("H_Grow.bin", grow);
    WritePartyTable("SkillDefine.bin", skill);
    WritePartyTable("H_SkAtk.bin", "SkillAtack\n斬る\tatk\t1\t10\t0\t0\t0\tUp\t2\t0\t3\n");
    WritePartyTable("ItemData001.bin", "ItemData\n"
                                       "1\t薬草\therb\t0\t99\t0\t0\t0\t草\n"
                                       "2\t回復薬\tpotion\t0\t20\t0\t0\t0\t薬\n"
                                       "3\t鉱石\tore\t0\t99\t0\t0\t0\t石\n");
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(CScratchFolder::Get().Path().string() + "/"));
    SetDataSourceMode(DataSourceLooseFirst);
    LoadGlobalTables(kDataCharArchive);
}

// The four blocks in the slot save's order, and where each begins.
struct SPartyItemsSave {
    std::string bytes;
    std::array<size_t, 5> starts{}; // characters, items, "ParD", "WPMD", end
};

inline SPartyItemsSave WritePartyItemsSave() {
    CCharData* hero = nullptr;
    if (FAILED(LoadCharacter(u"Hero", &hero)) || hero == nullptr) {
        std::abort();
    }
    LearnAllTableSkills(hero);
    hero->SetAttackSkill(hero->GetSkillCtrl()->FindUsableSkill(u"atk"), 0);
    g_StdPartyInfo.AddMember(hero);
    AddItemByName(u"potion", 3, nullptr);
    GetItemStock()->AddItem(u"herb", 12, nullptr, 0);
    GetWeaponMakeDataList()->SetKnown(u"Hero", u"Sword");
    GetWeaponMakeDataList()->SetKnownAndMade(u"Hero", u"Spear");

    SPartyItemsSave save;
    const std::u16string path = CScratchFolder::Get().Write("party_items.bin", "");
    {
        CRWFile file;
        if (FAILED(file.Open(path.c_str(), true, true, true))) {
            std::abort();
        }
        const auto mark = [&](size_t i) {
            DWORD position = 0;
            file.GetPosition32(&position);
            save.starts[i] = position;
        };
        mark(0);
        HRESULT hr = GetCharCtrl()->Save(file.GetHandle());
        mark(1);
        hr = SUCCEEDED(hr) ? GetItemStock()->Save(file.GetHandle()) : hr;
        mark(2);
        hr = SUCCEEDED(hr) ? g_StdPartyInfo.Save(&file) : hr;
        mark(3);
        hr = SUCCEEDED(hr) ? GetWeaponMakeDataList()->Save(&file) : hr;
        mark(4);
        if (FAILED(hr)) {
            std::abort();
        }
    }
    std::string bytes;
    if (!mirabu::ReadWholeFile(path, &bytes)) {
        std::abort();
    }
    save.bytes = bytes;
    return save;
}

// Back to a fresh game state with the tables still loaded.
inline void ResetPartyItems() {
    g_StdPartyInfo.Reset();
    GetCharCtrl()->RemoveAll();
    GetItemStock()->Reset();
    GetWeaponMakeDataList()->Clear();
}

} // namespace fuzzsupport
