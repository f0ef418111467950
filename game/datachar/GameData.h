// The game's party, loaded characters and owned items as the game object touches them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/datachar/DataChar.h"
#include "game/datachar/NameMap.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "platform/base/WinTypes.h"

// Counts of the owned items.
class CItemStock {
public:
    // Every owned count 0; the acquisition counts are dropped.
    void Reset();
    void SetCount(DWORD item, DWORD count);
    DWORD GetCount(DWORD item) const;
    DWORD GetAcquiredKinds() const { return static_cast<DWORD>(m_acquired.size()); }

private:
    std::vector<DWORD> m_counts;
    std::vector<DWORD> m_acquired;
};
