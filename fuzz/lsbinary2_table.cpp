// Every data table class on arbitrary bytes: read from a handle (as the table compiler reads a
// table: the game's class where there is one, every record; one handle for all of them, each
// read from the file's start), and loaded as an archive member
// (a loose file of a data folder in memory) so that the indexes and talks are built too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharDefineDataList.h"
#include "game/datachar/charinfo/CharBattleTables.h"
#include "game/datachar/charinfo/skillinfo/SkillTables.h"
#include "game/datachar/charinfo/weaponinfo/WeaponTables.h"
#include "game/datachar/dungeondata/CDTalkTable.h"
#include "lib/app/File.h"
#include "platform/base/Text.h"
#include "tools/tablec/TableCompiler.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, fuzzsupport::MemoryFolder().c_str());
    SetDataSourceMode(DataSourceLooseOnly);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The bytes in memory as the member the archive path finds (below), opened once for the
    // table compiler's reads.
    const std::u16string path = fuzzsupport::PutMemoryFile(u"DC/t.bin", bytes);

    // Every layout read from the handle's start through its table class (the game's own class
    // where there is one), its records turned into cells as the table compiler lists them.
    {
        CRWFile file;
        if (FAILED(file.Open(path.c_str(), true, false, false))) {
            std::abort(); // a file in memory always opens
        }
        for (const STableLayout* const* layout = kAllTableLayouts; *layout != nullptr;
             ++layout) {
            tablec::STable table;
            HRESULT hr = S_OK;
            (void)tablec::ReadTable(file.GetHandle(), static_cast<DWORD>(bytes.size()), **layout,
                                    &table, &hr);
        }
    }

    // The archive path builds the indexes, the growth totals and the talks; the data folder is
    // the folder of files in memory, where the member is found as a loose file.
    CSkillDefine defines;
    (void)defines.Load(u"DC.arc", u"t.bin");
    CCharDefineDataList definitions;
    if (SUCCEEDED(definitions.Load(u"DC.arc", u"t.bin")) && definitions.GetCount() > 0) {
        (void)definitions.FindByName(definitions.GetRecord(0)->name);
    }
    CCharGrowthList growth;
    if (SUCCEEDED(growth.Load(u"DC.arc", u"t.bin"))) {
        (void)growth.FindLevel(1);
    }
    CSkillLoader loader;
    if (SUCCEEDED(loader.Load(&defines, u"DC.arc", u"t.bin", u"t.bin", u"t.bin", u"t.bin"))) {
        CSkillLoader copy;
        (void)copy.Assign(&loader);
    }
    CDTalkTable talks;
    if (SUCCEEDED(talks.Load(u"DC.arc", u"t.bin")) && talks.GetCount() > 0) {
        (void)talks.Find(talks.GetRecord(0)->talkId);
    }
    CWeaponData weapons;
    if (SUCCEEDED(weapons.Load(u"DC.arc", u"t.bin")) && weapons.GetCount() > 0) {
        CWeaponData copy;
        (void)copy.Assign(&weapons);
        (void)copy.FindByName(weapons.GetRecord(0)->keyName);
    }
    CWeaponGrowthList recipes;
    (void)recipes.Load(u"DC.arc", u"t.bin");
    CWeaponSkillList groups;
    if (SUCCEEDED(groups.Load(u"DC.arc", u"t.bin")) && groups.GetCount() > 0) {
        (void)groups.FindByName(groups.GetRecord(0)->weaponName);
    }
    CCAtackElementLoader chains;
    if (SUCCEEDED(chains.Load(u"DC.arc", u"t.bin")) && chains.GetCount() > 0) {
        (void)chains.SelectList(chains.GetRecord(0)->elements[0].identifier);
        (void)chains.RollNextChain();
    }
    CCharAILoader ai;
    (void)ai.Load(u"DC.arc", u"t.bin");
    CCharDorpListLoader drops;
    if (SUCCEEDED(drops.Load(u"DC.arc", u"t.bin")) && drops.GetCount() > 0) {
        const SCharDropList* dropped[4] = {};
        (void)drops.RollDrops(drops.GetRecord(0)->lowestLevel, false, dropped, 4);
    }
    return 0;
}
