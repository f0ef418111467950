/*
 * Owns the program's data tables and gives the calls that load, save and search them.
 * LoadGlobalTables fills them from an archive; after that characters can be loaded by name, with
 * g_SkillDefine handed along for their skills. Saving and restoring pass one open file first to
 * the characters and then to the item stock. The tables themselves are reached from outside
 * through the getters.
 */
#include "game/datachar/DataChar.h"

#include "game/datachar/DataTableLoad.h"
#include "game/datachar/EnemyAppList.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/skillinfo/SkillTables.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "lib/app/File.h"

HRESULT CTrialResultList::ReadRecordFields(HANDLE file, ByteReader readBytes,
                                           StringReader readString, STrialResult* record) {
    // The layout reads the record first, so that nothing it might read into entry 0 survives the
    // line below. The result of the read is passed on unchanged.
    const HRESULT hr = TLayoutTable::ReadRecordFields(file, readBytes, readString, record);
    // Page 0 never lists a result.
    record->pagePositions[0] = -1;
    return hr;
}

HRESULT CTrialResultList::Load(const WCHAR* archive, const WCHAR* member) {
    // The helper calls the table's Load with a handle and a size, which the using declaration in
    // the class keeps visible beside this overload.
    return LoadTableFromArchive(this, SRCLOC, archive, member);
}

// The global tables, constructed in this order before the game starts and destroyed after it.
namespace {
CCharCtrl g_CharCtrl;
CSkillDefine g_SkillDefine;
// Before the stock: the stock's items point into the definitions.
CItemDefineList g_ItemDefineList;
// Globals of one file are destroyed in reverse order, so the stock also goes before the
// definitions.
CItemStock g_ItemStock;
CSLEffectSetting g_SLEffectSetting;
CTrialResultList g_TrialResultList;
} // namespace

CCharCtrl* GetCharCtrl() {
    return &g_CharCtrl;
}
CItemStock* GetItemStock() {
    return &g_ItemStock;
}
CItemDefineList* GetItemDefineList() {
    return &g_ItemDefineList;
}
CSkillDefine* GetSkillDefine() {
    return &g_SkillDefine;
}
CSLEffectSetting* GetSLEffectSetting() {
    return &g_SLEffectSetting;
}
CTrialResultList* GetTrialResultList() {
    return &g_TrialResultList;
}

HRESULT LoadCharacterByName(bool enemy, const WCHAR* name, CCharData** out) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = g_CharCtrl.AddCharacter(enemy, &g_SkillDefine, name, out);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT LoadCharacter(const WCHAR* name, CCharData** out) {
    const HRESULT hr = LoadCharacterByName(false, name, out);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT UnloadCharacter(CCharData* character) {
    g_CharCtrl.RemoveCharacter(character);
    return S_OK;
}

HRESULT LearnAllTableSkills(CCharData* character) {
    if (character == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The first failing table ends the learning; skills learned before it are not taken back here.
    HRESULT hr = character->LearnAllAttackSkills();
    if (SUCCEEDED(hr)) {
        hr = character->LearnAllSpecialSkills();
    }
    if (SUCCEEDED(hr)) {
        hr = character->LearnAllSupportSkills();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT EquipSkillUnit(CCharData* character, const CSkillUnit* unit) {
    if (character == nullptr || unit == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Only entry 0 of each kind is used, and it goes into slot 0 of the character. A failure
    // leaves the slots set before it as they are.
    HRESULT hr = character->SetAttackSkill(unit->GetAttackSkill(0), 0);
    if (SUCCEEDED(hr)) {
        hr = character->SetSpecialSkill(unit->GetSpecialSkill(0), 0);
    }
    if (SUCCEEDED(hr)) {
        hr = character->SetSupportSkill(unit->GetSupportSkill(0), 0);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT AddItemByName(const WCHAR* name, int count, CItemData** out) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return g_ItemStock.AddItem(name, count, out, 1);
}

HRESULT SaveCharactersAndItems(IRWFile* file) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Both blocks go through the same handle, so their order is part of the save format:
    // RestoreCharactersAndItems must read in the order written here.
    HRESULT hr = g_CharCtrl.Save(file->GetHandle());
    if (SUCCEEDED(hr)) {
        hr = g_ItemStock.Save(file->GetHandle());
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT RestoreCharactersAndItems(IRFile* file) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // If the stock fails to load, the characters just read stay; nothing is rolled back here.
    HRESULT hr = g_CharCtrl.Load(file->GetHandle(), &g_SkillDefine);
    if (SUCCEEDED(hr)) {
        hr = g_ItemStock.Load(file->GetHandle());
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// A linear search, so with a duplicate id the first record wins. The pointer leads into the list
// and must not be kept past a reload or ReleaseGlobalTables.
const STrialResult* FindTrialResult(INT32 id) {
    for (DWORD i = 0; i < g_TrialResultList.GetCount(); ++i) {
        if (g_TrialResultList.GetRecord(i)->id == id) {
            return g_TrialResultList.GetRecord(i);
        }
    }
    return nullptr;
}

namespace {

// The result of Load is not passed on, so one bad table does not keep the next from loading.
template <class Table>
void LoadGlobalTable(Table* table, const WCHAR* archive, const WCHAR* member) {
    if (SUCCEEDED(table->Load(archive, member))) {
        LogPrintf(SRCLOC, LogLevelInfo, u"DataChar Table Loaded. (%s - %s) : %u records", archive,
                  member, table->GetCount());
    }
}

} // namespace

void LoadGlobalTables(const WCHAR* archive) {
    // Skill records resolve their definitions when a character loads, so the definitions
    // come before anything that loads characters.
    LoadGlobalTable(&g_CharCtrl.GetDefinitions(), archive, kCharDefineMember);
    LoadGlobalTable(&g_SkillDefine, archive, kSkillDefineMember);
    LoadGlobalTable(&g_SLEffectSetting, archive, kSLEffectMember);
    LoadGlobalTable(&g_TrialResultList, archive, kTrialResultMember);
    LoadGlobalTable(&g_ItemDefineList, archive, kItemDataMember);
    LoadGlobalTable(GetAdvEnemyAppList(), archive, kAdvEnemyAppMember);
    // Has to follow the load of g_ItemDefineList, and runs even if that table stayed empty.
    g_ItemStock.BuildItemSet();
}

void ReleaseGlobalTables() {
    g_CharCtrl.GetDefinitions().Clear();
    g_SkillDefine.Clear();
    g_SLEffectSetting.Release();
    g_TrialResultList.Release();
    // The items must be gone before the definitions they refer to are released.
    g_ItemStock.DeleteAll();
    g_ItemDefineList.Release();
    GetAdvEnemyAppList()->Clear();
}
