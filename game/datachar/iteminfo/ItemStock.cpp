/*
 * Keeps the item definitions and the party's owned items, and moves the latter to and from a save
 * file. CItemDefineList must be loaded first, because CItemStock creates its items by walking the
 * global definitions, and the items keep pointers to those records. After that, AddItem and the
 * save data only change items that already exist; they do not add new ones to the set. Owned
 * counts are capped, while the acquisition entries keep a separate running total. In the save file
 * each number, item and acquisition entry is a record with its own checksum, and Save and Load
 * must go through them in the same order.
 */
#include "game/datachar/iteminfo/ItemStock.h"

#include <algorithm>
#include <new>

#include "game/datachar/DataChar.h"
#include "game/datachar/DataTableLoad.h"
#include "game/datachar/SaveRecordIo.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"

using mirabu::WStrCopy;

namespace {

HRESULT Error(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

// The stored identifier is read with this capacity, whatever the record's own.
constexpr DWORD kItemIdentifierReadUnits = 256;

} // namespace

// Fills only m_Maps[0], keyed by the record's identifier. A failure in reading or indexing
// releases everything, so the list ends up either complete or empty.
HRESULT CItemDefineList::Load(const WCHAR* archive, const WCHAR* member) {
    Release();
    HRESULT hr = LoadTableFromArchive(&m_Loader, SRCLOC, archive, member);
    if (SUCCEEDED(hr)) {
        hr = IndexTableByName(&m_Loader, &m_Maps[0],
                              [](const SItemData& record) { return record.identifier; });
    }
    if (FAILED(hr)) {
        Release();
        return Error(SRCLOC, hr);
    }
    return S_OK;
}

// The maps are emptied before the loader gives up the rows they were built from. Items that still
// hold a record pointer must not use it after this.
void CItemDefineList::Release() {
    m_Maps[0].RemoveAll();
    m_Maps[1].RemoveAll();
    m_Loader.Release();
}

const SItemData* CItemDefineList::FindItem(const WCHAR* identifier) const {
    if (identifier == nullptr) {
        return nullptr;
    }
    for (CNameMap& map : m_Maps) {
        if (void* record = map.Find(identifier)) {
            return static_cast<const SItemData*>(record);
        }
    }
    return nullptr;
}

// Resets the whole item first, even for a null record: category goes back to -1, value and count
// to 0. Callers therefore set category, value and count after this call.
HRESULT CItemData::SetRecord(const SItemData* record) {
    *this = CItemData{};
    if (record == nullptr) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    m_pRecord = record;
    m_Copy = *record;
    return S_OK;
}

// Only category 1 uses the record's limit; category 0 and the unassigned -1 stop at kItemCountCap.
// With 95 owned, adding 10 gives 99 in category 0. In category 1 a limit of 40000 still stops at
// 32767.
void CItemData::AddCount(WORD n) {
    const INT32 cap = m_Category == 1 ? INT32(m_Copy.limit) : kItemCountCap;
    // The count is 16 bits wide: a large limit must not wrap it.
    m_Count = static_cast<INT16>(std::min({INT32(m_Count) + INT32(n), cap, INT32(0x7FFF)}));
}

// An n below 1 empties the item, which is how Reset uses it. From a count of 5, removing 2 leaves
// 3, while removing 0, 5 or 8 leaves 0.
void CItemData::RemoveCount(int n) {
    m_Count = n < 1 || n >= m_Count ? 0 : static_cast<INT16>(m_Count - n);
}

// The category is not written. CItemStock::Load takes it from the section of the file in which the
// record stands.
HRESULT CItemData::Save(HANDLE file) const {
    if (file == INVALID_HANDLE_VALUE) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    if (m_pRecord == nullptr) {
        return Error(SRCLOC, E_FAIL);
    }
    CLsBinary2 writer;
    writer.ResetCrc();
    HRESULT hr = writer.WriteString(file, m_pRecord->identifier);
    if (SUCCEEDED(hr)) {
        hr = WriteRecordU32(&writer, file, m_Value);
    }
    if (SUCCEEDED(hr)) {
        hr = WriteRecordU16(&writer, file, m_Count);
    }
    if (SUCCEEDED(hr)) {
        hr = writer.WriteCrc(file);
    }
    return FAILED(hr) ? Error(SRCLOC, hr) : S_OK;
}

// Reads into locals, so the item changes only after the checksum has passed and the identifier is
// known.
HRESULT CItemData::Load(HANDLE file, const CItemDefineList* defines) {
    if (file == INVALID_HANDLE_VALUE || defines == nullptr) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    CLsBinary2 reader;
    reader.ResetCrc();
    WCHAR identifier[kItemIdentifierReadUnits] = {};
    INT32 value = 0;
    INT16 count = 0;
    // The capacity is passed in bytes, hence sizeof and not the number of units.
    HRESULT hr = reader.ReadStringFromFile(file, identifier, sizeof identifier);
    if (SUCCEEDED(hr)) {
        hr = ReadRecordU32(&reader, file, &value);
    }
    if (SUCCEEDED(hr)) {
        hr = ReadRecordU16(&reader, file, &count);
    }
    if (SUCCEEDED(hr)) {
        hr = reader.ReadCrcFromFile(file);
    }
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    const SItemData* record = defines->FindItem(identifier);
    // The record has been read to its end here, so the caller can go on with the next one after
    // S_FALSE.
    if (record == nullptr) {
        return S_FALSE;
    }
    // Has to come before the two assignments below, since it sets value and count back to 0.
    SetRecord(record);
    m_Value = value;
    m_Count = count;
    return S_OK;
}

// Raises the owned count of an existing item and, for a count of at least 1, its acquisition
// total. The total is not capped: with 95 owned in category 0, adding 10 leaves 99 owned but adds
// 10 to the total. A defined item that is missing from the chosen category gives E_FAIL, for
// instance before the item set has been built.
HRESULT CItemStock::AddItem(const WCHAR* identifier, int count, CItemData** out, int category) {
    if (GetItemDefineList()->FindItem(identifier) == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"item not defined: %s",
                           identifier != nullptr ? identifier : u"(null)");
    }
    if (out != nullptr) {
        *out = nullptr;
    }
    CItemData* item = FindInCategory(category, identifier);
    if (item == nullptr) {
        return E_FAIL;
    }
    item->AddCount(static_cast<WORD>(count));
    if (count >= 1) {
        auto* entry = static_cast<SItemAcquired*>(m_Acquired.Find(identifier));
        if (entry == nullptr) {
            entry = new (std::nothrow) SItemAcquired{};
            if (entry == nullptr) {
                Error(SRCLOC, E_OUTOFMEMORY);
                return Error(SRCLOC, E_FAIL);
            }
            WStrCopy(entry->identifier, std::size(entry->identifier), identifier);
            // The key comes from the entry's own buffer, not from the caller's string, so it lives
            // as long as the entry.
            if (FAILED(m_Acquired.Add(entry->identifier, entry))) {
                delete entry;
                return Error(SRCLOC, E_FAIL);
            }
        }
        entry->count += static_cast<DWORD>(count);
    }
    if (out != nullptr) {
        *out = item;
    }
    return S_OK;
}

// Categories 0 and 1 are searched alone. Any other value searches both, category 1 first, so an
// item present in both is returned from category 1.
CItemData* CItemStock::FindInCategory(int category, const WCHAR* identifier) {
    if (identifier == nullptr) {
        return nullptr;
    }
    if (category == 0 || category == 1) {
        return static_cast<CItemData*>(m_Categories[category].Find(identifier));
    }
    if (void* item = m_Categories[1].Find(identifier)) {
        return static_cast<CItemData*>(item);
    }
    return static_cast<CItemData*>(m_Categories[0].Find(identifier));
}

CItemData* CItemStock::FindItem(const WCHAR* identifier) {
    return FindInCategory(-1, identifier);
}

// Takes 0, 1, or -1 for both categories; other values give 0. Counts of 3 in category 0 and 2 in
// category 1 give 5 for -1. A negative count, which Load can bring in from a file, adds nothing.
DWORD CItemStock::GetTotalCount(int category) {
    if (category < -1 || category > 1) {
        return 0;
    }
    DWORD total = 0;
    for (int c = 0; c < 2; ++c) {
        if (category != -1 && category != c) {
            continue;
        }
        CNameMap& map = m_Categories[c];
        for (void* item = map.GetAt(0); item != nullptr; item = map.GetNext()) {
            total +=
                static_cast<DWORD>(std::max<INT16>(0, static_cast<CItemData*>(item)->GetCount()));
        }
    }
    return total;
}

// Leaves the items' values and categories and m_SavedValue as they are; only counts and
// acquisition entries go.
void CItemStock::Reset() {
    for (CNameMap& map : m_Categories) {
        for (void* item = map.GetAt(0); item != nullptr; item = map.GetNext()) {
            static_cast<CItemData*>(item)->RemoveCount(0);
        }
    }
    ClearAcquired();
}

void CItemStock::ClearAcquired() {
    for (void* entry = m_Acquired.GetAt(0); entry != nullptr; entry = m_Acquired.GetNext()) {
        delete static_cast<SItemAcquired*>(entry);
    }
    m_Acquired.RemoveAll();
}

// The maps hold plain pointers that this class owns, so the items are deleted here before the maps
// are emptied. Pointers handed out by AddItem or the find methods are invalid afterwards.
void CItemStock::DeleteItems() {
    for (CNameMap& map : m_Categories) {
        for (void* item = map.GetAt(0); item != nullptr; item = map.GetNext()) {
            delete static_cast<CItemData*>(item);
        }
        map.RemoveAll();
    }
}

void CItemStock::DeleteAll() {
    DeleteItems();
    ClearAcquired();
}

DWORD CItemStock::GetAcquiredCount(const WCHAR* identifier) {
    const auto* entry =
        identifier != nullptr ? static_cast<SItemAcquired*>(m_Acquired.Find(identifier)) : nullptr;
    return entry != nullptr ? entry->count : 0;
}

// Adds one item per definition to both categories, so the maps should be empty on entry;
// BuildItemSet and Load see to that. Without assignCategories the items keep -1 until Load sets
// their category. After a failure, the items added so far stay in the maps and are freed with
// them.
HRESULT CItemStock::CreateItemSet(bool assignCategories) {
    CNameMap& defines = GetItemDefineList()->GetMap(0);
    for (void* value = defines.GetAt(0); value != nullptr; value = defines.GetNext()) {
        const auto* record = static_cast<const SItemData*>(value);
        for (DWORD c = 0; c < kCategoryCount; ++c) {
            auto* item = new (std::nothrow) CItemData;
            if (item == nullptr) {
                return Error(SRCLOC, E_OUTOFMEMORY);
            }
            item->SetRecord(record);
            if (assignCategories) {
                item->SetCategory(static_cast<INT32>(c));
            }
            const HRESULT hr = m_Categories[c].Add(record->identifier, item);
            if (FAILED(hr)) {
                delete item;
                return Error(SRCLOC, hr);
            }
        }
    }
    return S_OK;
}

HRESULT CItemStock::BuildItemSet() {
    DeleteItems();
    return CreateItemSet(true);
}

// Writes m_SavedValue, then for categories 0 and 1 the number of items and the items, then the
// number of acquisition entries and the entries. The first failure stops further writing, because
// the later steps test hr.
HRESULT CItemStock::Save(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    const auto countRecord = [file](INT32 value) {
        CLsBinary2 writer;
        writer.ResetCrc();
        HRESULT hr = WriteRecordU32(&writer, file, value);
        return SUCCEEDED(hr) ? writer.WriteCrc(file) : hr;
    };
    HRESULT hr = countRecord(m_SavedValue);
    for (CNameMap& map : m_Categories) {
        if (SUCCEEDED(hr)) {
            hr = countRecord(static_cast<INT32>(map.GetCount()));
        }
        for (void* item = map.GetAt(0); item != nullptr && SUCCEEDED(hr); item = map.GetNext()) {
            hr = static_cast<const CItemData*>(item)->Save(file);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = countRecord(static_cast<INT32>(m_Acquired.GetCount()));
    }
    for (void* value = m_Acquired.GetAt(0); value != nullptr && SUCCEEDED(hr);
         value = m_Acquired.GetNext()) {
        const auto* entry = static_cast<const SItemAcquired*>(value);
        CLsBinary2 writer;
        writer.ResetCrc();
        hr = writer.WriteString(file, entry->identifier);
        if (SUCCEEDED(hr)) {
            hr = WriteRecordU32(&writer, file, static_cast<INT32>(entry->count));
        }
        if (SUCCEEDED(hr)) {
            hr = writer.WriteCrc(file);
        }
    }
    return FAILED(hr) ? Error(SRCLOC, hr) : S_OK;
}

// Discards the current stock, builds a fresh set and copies the stored records onto it. An item
// the file does not mention stays at count 0 and category -1. After an error the stock can be
// partly filled.
HRESULT CItemStock::Load(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    DeleteAll();
    HRESULT hr = CreateItemSet(false);
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    const auto countRecord = [file](INT32* value) {
        CLsBinary2 reader;
        reader.ResetCrc();
        HRESULT result = ReadRecordU32(&reader, file, value);
        return SUCCEEDED(result) ? reader.ReadCrcFromFile(file) : result;
    };
    hr = countRecord(&m_SavedValue);
    const CItemDefineList* defines = GetItemDefineList();
    for (DWORD c = 0; c < kCategoryCount && SUCCEEDED(hr); ++c) {
        INT32 count = 0;
        hr = countRecord(&count);
        for (DWORD i = 0; i < static_cast<DWORD>(count) && SUCCEEDED(hr); ++i) {
            CItemData read;
            hr = read.Load(file, defines);
            // S_FALSE marks an item the definitions no longer know. It counts as success, so the
            // loop skips that record and reads on, while a real failure ends the loop through its
            // condition.
            if (hr != S_OK) {
                continue;
            }
            auto* item =
                static_cast<CItemData*>(m_Categories[c].Find(read.GetRecord()->identifier));
            if (item != nullptr) {
                *item = read;
                // The copy above also brought over the category of the temporary item, which is
                // -1.
                item->SetCategory(static_cast<INT32>(c));
            }
        }
        // An unknown item in last place leaves S_FALSE behind, which must not count as an error.
        if (hr == S_FALSE) {
            hr = S_OK;
        }
    }
    INT32 entries = 0;
    if (SUCCEEDED(hr)) {
        hr = countRecord(&entries);
    }
    for (DWORD i = 0; i < static_cast<DWORD>(entries) && SUCCEEDED(hr); ++i) {
        auto* entry = new (std::nothrow) SItemAcquired{};
        if (entry == nullptr) {
            return Error(SRCLOC, E_OUTOFMEMORY);
        }
        CLsBinary2 reader;
        reader.ResetCrc();
        INT32 acquired = 0;
        hr = reader.ReadStringFromFile(file, entry->identifier, sizeof entry->identifier);
        if (SUCCEEDED(hr)) {
            hr = ReadRecordU32(&reader, file, &acquired);
        }
        if (SUCCEEDED(hr)) {
            hr = reader.ReadCrcFromFile(file);
        }
        if (SUCCEEDED(hr)) {
            entry->count = static_cast<DWORD>(acquired);
            hr = m_Acquired.Add(entry->identifier, entry);
        }
        // The entry is not in the map when reading or adding failed, so it has to be freed here.
        if (FAILED(hr)) {
            delete entry;
        }
    }
    return FAILED(hr) ? Error(SRCLOC, hr) : S_OK;
}

void ClearIntMap(CIntMap* map) {
    if (map != nullptr) {
        map->RemoveAll();
    }
}
