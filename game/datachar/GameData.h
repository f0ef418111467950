// The game's party, loaded characters and owned items as the game object touches them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/datachar/DataChar.h"
#include "game/datachar/NameMap.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "platform/base/WinTypes.h"

// The six formations of the party.
class CStdPartyInfo {
public:
    static constexpr DWORD kFormationCount = 6;
    // Clears the formations and gives them their default names.
    void Reset();
    const std::u16string& GetFormationName(DWORD index) const { return m_names[index % 6]; }
    void SetFormationName(DWORD index, std::u16string name) {
        m_names[index % 6] = std::move(name);
    }

private:
    std::u16string m_names[kFormationCount];
};

extern CStdPartyInfo g_StdPartyInfo;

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
