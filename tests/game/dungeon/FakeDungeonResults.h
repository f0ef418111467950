// The game's results as the dungeon sees them: which ids are unlocked, and how often it unlocked one.
#pragma once

#include <set>

#include "game/dungeon/DungeonWork.h"

namespace dungeontest {

class CFakeDungeonResults final : public IDungeonResults {
public:
    bool IsUnlocked(DWORD id) override { return unlocked.count(id) != 0; }
    HRESULT Unlock(DWORD id) override {
        unlocked.insert(id);
        ++unlocks;
        return S_OK;
    }
    std::set<DWORD> unlocked;
    int unlocks = 0;
};

} // namespace dungeontest
