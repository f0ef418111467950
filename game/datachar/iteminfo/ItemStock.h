// The item definitions and the party's owned items: one owned item per definition in each of
// the stock's two categories, with the counts of every item ever acquired.
#pragma once

#include "game/datachar/NameMap.h"
#include "game/datachar/TableLayouts.h"

inline constexpr const WCHAR* kItemDataMember = u"ItemData001.bin";

// Every owned count of category 0 stops here; category 1 stops at the record's limit.
inline constexpr INT32 kItemCountCap = 99;

class CItemDefineLoader : public TLayoutTable<SItemData> {
public:
    CItemDefineLoader() : TLayoutTable(kItemDataLayout) {}
};

class CItemDefineList {
public:
    CItemDefineList() = default;
    virtual ~CItemDefineList() = default;
    CItemDefineList(const CItemDefineList&) = delete;
    CItemDefineList& operator=(const CItemDefineList&) = delete;

    // Every definition of the member goes into the first map; the second stays for lookups.
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
    void Release();
    // From the first map, else the second; null for a null or unknown identifier.
    const SItemData* FindItem(const WCHAR* identifier) const;
    CNameMap& GetMap(DWORD i) { return m_Maps[i]; }
    DWORD GetCount() const { return m_Loader.GetCount(); }

private:
    mutable CNameMap m_Maps[2];
    CItemDefineLoader m_Loader;
};

class CItemData {
public:
    HRESULT SetRecord(const SItemData* record);
    void AddCount(WORD n);
    void RemoveCount(int n);
    // The owned item's save record: identifier, value, count.
    HRESULT Save(HANDLE file) const;
    // Reads a save record; S_FALSE and the item unchanged when defines no longer know it.
    HRESULT Load(HANDLE file, const CItemDefineList* defines);

    const SItemData& GetDefinition() const { return m_Copy; }
    const SItemData* GetRecord() const { return m_pRecord; }
    INT32 GetCategory() const { return m_Category; }
    void SetCategory(INT32 category) { m_Category = category; }
    INT32 GetValue() const { return m_Value; }
    void SetValue(INT32 value) { m_Value = value; }
    INT16 GetCount() const { return m_Count; }

private:
    SItemData m_Copy{};
    const SItemData* m_pRecord = nullptr;
    INT32 m_Category = -1;
    INT32 m_Value = 0;
    INT16 m_Count = 0;
};

struct SItemAcquired {
    WCHAR identifier[32];
    DWORD count;
};

class CItemStock {
public:
    static constexpr DWORD kCategoryCount = 2;

    CItemStock() = default;
    ~CItemStock() { DeleteAll(); }
    CItemStock(const CItemStock&) = delete;
    CItemStock& operator=(const CItemStock&) = delete;

    HRESULT AddItem(const WCHAR* identifier, int count, CItemData** out, int category);
    CItemData* FindInCategory(int category, const WCHAR* identifier);
    CItemData* FindItem(const WCHAR* identifier);
    DWORD GetTotalCount(int category);
    // Every count 0 and no acquisition entries; the item set stays.
    void Reset();
    void ClearAcquired();
    void DeleteAll();
    // A new item set from the global definitions, every item in its own category, as reading
    // a cleared save would give; the acquisition entries stay.
    HRESULT BuildItemSet();
    HRESULT Save(HANDLE file);
    HRESULT Load(HANDLE file);

    INT32 GetSavedValue() const { return m_SavedValue; }
    CNameMap& GetCategory(DWORD i) { return m_Categories[i]; }
    // How many of the item were ever acquired (0 when never).
    DWORD GetAcquiredCount(const WCHAR* identifier);
    DWORD GetAcquiredKinds() const { return m_Acquired.GetCount(); }

private:
    HRESULT CreateItemSet(bool assignCategories);
    void DeleteItems();

    INT32 m_SavedValue = -1;
    CNameMap m_Categories[kCategoryCount];
    CNameMap m_Acquired;
};

// Empties the map when there is one.
void ClearIntMap(CIntMap* map);
