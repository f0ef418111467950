/*
 * Chooses the enemies of an encounter by weighted random draws, either as a ready group or
 * composed enemy by enemy. Loading a table from an archive also sizes its scratch array, which a
 * draw fills with the fitting records before WalkWeights picks among them. SelectEnemyGroup
 * decides between the two ways and puts the outcome into g_EncounterResult. A separate table is
 * searched by name through FindAdvEnemyAppList.
 */
#include "game/datachar/EnemyAppList.h"

#include "game/datachar/DataChar.h"
#include "game/datachar/DataTableLoad.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

CEnemyAppList g_EnemyAppList;
CEnemyRndAppList g_EnemyRndAppList;
CEnemyAppList g_AdvEnemyAppList;
// One buffer serves all encounters: a later SelectEnemyGroup can overwrite what an earlier one
// returned, so callers must copy what they keep.
SEnemyAppList g_EncounterResult;

// The scratch array of one entry per record that the draws collect into.
template <class T> HRESULT MakeScratch(const TLsBinary2<T>& table, std::vector<const T*>* scratch) {
    try {
        scratch->assign(table.GetCount(), nullptr);
    } catch (const std::bad_alloc&) {
        LogPrintf(SRCLOC, LogLevelError, u"%s - Temp Mamory Create Failed.", u"");
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The first collected record at which the running weight passes draw.
template <class T>
const T* WalkWeights(const std::vector<const T*>& collected, DWORD count, INT64 draw, DWORD* at) {
    // With weights 5, 0 and 10 a draw of 0 to 4 gives the first record and 5 to 14 the third; a
    // weight of 0 is passed over. A draw not below the sum of the weights gives null.
    INT64 sum = 0;
    for (DWORD i = 0; i < count; ++i) {
        sum += collected[i]->weight;
        if (sum > draw) {
            *at = i;
            return collected[i];
        }
    }
    return nullptr;
}

} // namespace

CEnemyAppList* GetEnemyAppList() {
    return &g_EnemyAppList;
}
CEnemyRndAppList* GetEnemyRndAppList() {
    return &g_EnemyRndAppList;
}
CEnemyAppList* GetAdvEnemyAppList() {
    return &g_AdvEnemyAppList;
}

HRESULT CEnemyAppList::Load(const WCHAR* archive, const WCHAR* file) {
    if (archive == nullptr || file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The index and the scratch array hold pointers to records, so they are emptied before the
    // load releases the table.
    Clear();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, file);
    if (FAILED(hr)) {
        Clear();
        return hr;
    }
    // Of records with the same name FindByName finds the first, while PickGroup still draws among
    // all of them.
    hr = IndexTableByName(this, &m_Index, [](const SEnemyAppList& record) { return record.name; });
    if (FAILED(hr)) {
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s AddMap Error. (%s - %s)", u"", archive,
                           file);
    }
    hr = MakeScratch(*this, &m_Scratch);
    if (FAILED(hr)) {
        Clear();
    }
    return hr;
}

void CEnemyAppList::Clear() {
    m_Index.RemoveAll();
    m_Scratch.clear();
    Release();
}

const SEnemyAppList* CEnemyAppList::FindByName(const WCHAR* name) {
    return name != nullptr ? static_cast<const SEnemyAppList*>(m_Index.Find(name)) : nullptr;
}

const SEnemyAppList* CEnemyAppList::PickGroup(int groupNumber) {
    if (GetCount() == 0 || m_Scratch.size() < GetCount()) {
        return nullptr;
    }
    DWORD collected = 0;
    INT64 total = 0;
    for (DWORD i = 0; i < GetCount(); ++i) {
        const SEnemyAppList* record = GetRecord(i);
        if (groupNumber < 0 || record->groupNumber == groupNumber) {
            m_Scratch[collected++] = record;
            total += record->weight;
        }
    }
    // total is the divisor of the draw below, so it must be positive.
    if (collected == 0 || total <= 0) {
        return nullptr;
    }
    DWORD at = 0;
    return WalkWeights(m_Scratch, collected, mirabu::CrtRand() % total, &at);
}

HRESULT CEnemyRndAppList::Load(const WCHAR* archive, const WCHAR* file) {
    if (archive == nullptr || file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, file);
    if (SUCCEEDED(hr)) {
        hr = MakeScratch(*this, &m_Scratch);
    }
    if (FAILED(hr)) {
        Clear();
    }
    return hr;
}

void CEnemyRndAppList::Clear() {
    m_Scratch.clear();
    Release();
}

HRESULT CEnemyRndAppList::Compose(SEnemyAppList* out, int level, int groupNumber) {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    *out = SEnemyAppList{};
    if (GetCount() == 0 || m_Scratch.size() < GetCount()) {
        return S_OK;
    }
    DWORD collected = 0;
    INT64 total = 0;
    bool anyBackChance = false;
    for (DWORD i = 0; i < GetCount(); ++i) {
        const SEnemyRndAppList* record = GetRecord(i);
        // Both ends of the level range count, and a negative level passes every record.
        const bool levelPasses =
            level < 0 || (record->levelKey <= level && level <= record->levelKey2);
        if (levelPasses && (groupNumber < 0 || record->groupNumber == groupNumber)) {
            m_Scratch[collected++] = record;
            total += record->weight;
            anyBackChance = anyBackChance || record->backChance > 0;
        }
    }
    if (collected == 0 || total <= 0) {
        return S_OK;
    }
    // Between 1 and 5 enemies. The fallback to the back below needs no limit check, because it
    // runs with 3 already in front and so fills at most 2 places.
    const int size = mirabu::CrtRand() % 5 + 1;
    int front = 0;
    int back = 0;
    while (front + back < size) {
        DWORD at = 0;
        if (WalkWeights(m_Scratch, collected, mirabu::CrtRand() % total, &at) == nullptr) {
            continue;
        }
        // Starts at the drawn record and moves on to later ones until one can be placed. If none
        // can, the outer loop draws again.
        for (; at < collected; ++at) {
            const SEnemyRndAppList* record = m_Scratch[at];
            SEnemyEntry* place = nullptr;
            // A backChance of 30 passes for remainders 0 to 29, and 0 never passes. The random
            // number is taken even when the back is full, so swapping the conditions would change
            // the sequence of later draws.
            if (record->backChance > mirabu::CrtRand() % 100 && back < 3) {
                place = &out->back[back++];
            } else if (front < 3) {
                place = &out->front[front++];
            } else if (!anyBackChance) {
                // No record could ever go to the back: the draws would never end.
                place = &out->back[back++];
            }
            if (place != nullptr) {
                *place = record->enemy;
                break;
            }
        }
    }
    return S_OK;
}

HRESULT LoadEnemyAppearLists(const WCHAR* archive, const WCHAR* groupFile,
                             const WCHAR* randomFile) {
    if (groupFile == nullptr || randomFile == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (archive == nullptr) {
        archive = kDataCharArchive;
    }
    // Both lists are emptied first, so a failing group file does not leave the old random list in
    // use.
    g_EnemyAppList.Clear();
    g_EnemyRndAppList.Clear();
    HRESULT hr = g_EnemyAppList.Load(archive, groupFile);
    if (SUCCEEDED(hr)) {
        hr = g_EnemyRndAppList.Load(archive, randomFile);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

const SEnemyAppList* SelectEnemyGroup(int level, int groupNumber, int randomPercent) {
    // 0 percent never composes and 100 always does. A composed group can be empty yet non-null,
    // when no record fits; null comes from PickGroup alone.
    if (randomPercent > mirabu::CrtRand() % 100) {
        g_EnemyRndAppList.Compose(&g_EncounterResult, level, groupNumber);
        return &g_EncounterResult;
    }
    const SEnemyAppList* group = g_EnemyAppList.PickGroup(groupNumber);
    if (group == nullptr) {
        return nullptr;
    }
    g_EncounterResult = *group;
    return &g_EncounterResult;
}

const SEnemyAppList* FindAdvEnemyAppList(const WCHAR* name) {
    if (name == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"Error");
        return nullptr;
    }
    // Unlike the result of SelectEnemyGroup, this points into the table itself and is valid until
    // its next Load or Clear.
    return g_AdvEnemyAppList.FindByName(name);
}
