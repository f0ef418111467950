/*
 * Item counts live in a vector indexed by item number that grows on demand, while every SetCount,
 * even a repeated or zero one, appends to m_acquired.
 */
#include "game/datachar/GameData.h"

#include <algorithm>

#include "platform/base/Format.h"

void CItemStock::Reset() {
    std::fill(m_counts.begin(), m_counts.end(), 0);
    m_acquired.clear();
}

void CItemStock::SetCount(DWORD item, DWORD count) {
    if (item >= m_counts.size()) {
        m_counts.resize(item + 1, 0);
    }
    m_counts[item] = count;
    m_acquired.push_back(item);
}

DWORD CItemStock::GetCount(DWORD item) const {
    return item < m_counts.size() ? m_counts[item] : 0;
}
