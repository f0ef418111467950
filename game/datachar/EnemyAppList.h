// Enemy groups: fixed groups drawn by number and weight, groups composed at random out of
// single enemies, and the scenario's groups found by name.
#pragma once

#include <vector>

#include "game/datachar/NameMap.h"
#include "game/datachar/TableLayouts.h"

inline constexpr const WCHAR* kEnemyRndAppMember = u"EAppRndData001.bin";
inline constexpr const WCHAR* kAdvEnemyAppMember = u"EAppDataAdv.bin";

class CEnemyAppList : public TLayoutTable<SEnemyAppList> {
public:
    CEnemyAppList() : TLayoutTable(kEnemyAppListLayout) {}

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* file);
    void Clear();
    // A group of that number (any group when negative) drawn by weight, or null.
    const SEnemyAppList* PickGroup(int groupNumber);
    const SEnemyAppList* FindByName(const WCHAR* name);

private:
    CNameMap m_Index;
    std::vector<const SEnemyAppList*> m_Scratch;
};

class CEnemyRndAppList : public TLayoutTable<SEnemyRndAppList> {
public:
    CEnemyRndAppList() : TLayoutTable(kEnemyRndAppListLayout) {}

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* file);
    void Clear();
    // Clears out, then places one to five enemies drawn by weight (none when nothing passes).
    HRESULT Compose(SEnemyAppList* out, int level, int groupNumber);

private:
    std::vector<const SEnemyRndAppList*> m_Scratch;
};

CEnemyAppList* GetEnemyAppList();
CEnemyRndAppList* GetEnemyRndAppList();
CEnemyAppList* GetAdvEnemyAppList();

// Replaces the dungeon's two tables (a null archive is "DC.arc").
HRESULT LoadEnemyAppearLists(const WCHAR* archive, const WCHAR* groupFile, const WCHAR* randomFile);
// The encounter's group, composed at random when randomPercent beats the draw, or null.
const SEnemyAppList* SelectEnemyGroup(int level, int groupNumber, int randomPercent);
// The scenario group of that name, or null.
const SEnemyAppList* FindAdvEnemyAppList(const WCHAR* name);
