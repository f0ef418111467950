// Every data table class on arbitrary bytes: read from a handle, and loaded as an archive
// member (a loose file of a data folder in memory) so that the indexes and talks are built too.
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

namespace {

// Each table reads the one open file from its start.
template <class Table, class... Args> void FromHandle(CRWFile* file, DWORD size, Args&&... args) {
    Table table(std::forward<Args>(args)...);
    if (FAILED(file->Seek64(0, FILE_BEGIN))) {
        std::abort(); // a file in memory always rewinds
    }
    if (SUCCEEDED(table.Load(file->GetHandle(), size))) {
        for (DWORD i = 0; i < table.GetCount(); ++i) {
            (void)table.GetRecord(i);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, fuzzsupport::MemoryFolder().c_str());
    SetDataSourceMode(DataSourceLooseOnly);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string path = fuzzsupport::PutMemoryFile(u"table.bin", bytes);
    const DWORD length = static_cast<DWORD>(bytes.size());

    {
        CRWFile file;
        if (FAILED(file.Open(path.c_str(), true, false, false))) {
            std::abort(); // a file in memory always opens
        }
        FromHandle<CCharDefineDataList>(&file, length);
        FromHandle<CCharGrowthList>(&file, length);
        FromHandle<CTrialResultList>(&file, length);
        FromHandle<CSkillDefine>(&file, length);
        FromHandle<CSLEffectSetting>(&file, length);
        FromHandle<CSkillLoaderAtack>(&file, length);
        FromHandle<CSkillLoaderSpecial>(&file, length);
        FromHandle<CSkillLoaderSuport>(&file, length);
        FromHandle<CSkillLoaderSLEffect>(&file, length);
        FromHandle<CDTalkTable>(&file, length);
    }
    for (const STableLayout* const* layout = kAllTableLayouts; *layout != nullptr; ++layout) {
        tablec::STable table;
        HRESULT hr = S_OK;
        (void)tablec::ReadTable(bytes, **layout, &table, &hr);
    }

    // The archive path builds the indexes, the growth totals and the talks; the data folder is
    // the folder of files in memory, where the member is found as a loose file.
    fuzzsupport::PutMemoryFile(u"DC/t.bin", bytes);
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
