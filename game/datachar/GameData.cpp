#include "game/datachar/GameData.h"

#include <algorithm>

#include "platform/base/Format.h"

CCharacter* CNameMap::GetAt(DWORD index) const {
    return index < m_entries.size() ? m_entries[index].second : nullptr;
}

void CNameMap::Add(std::u16string name, CCharacter* value) {
    m_entries.emplace_back(std::move(name), value);
}

bool CNameMap::Remove(CCharacter* value) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [value](const auto& entry) { return entry.second == value; });
    if (it == m_entries.end()) {
        return false;
    }
    m_entries.erase(it);
    return true;
}

CCharCtrl::~CCharCtrl() {
    while (CCharacter* character = m_map.GetAt(0)) {
        RemoveChar(character);
    }
}

void CCharCtrl::AddChar(std::u16string name, CCharacter* character) {
    m_map.Add(std::move(name), character);
}

void CCharCtrl::RemoveChar(CCharacter* character) {
    if (m_map.Remove(character)) {
        delete character;
    }
}

CCharCtrl* GetCharCtrl() {
    static CCharCtrl s_charCtrl;
    return &s_charCtrl;
}

CStdPartyInfo g_StdPartyInfo;

void CStdPartyInfo::Reset() {
    for (DWORD i = 0; i < kFormationCount; ++i) {
        WCHAR name[32];
        mirabu::FormatW(name, 32, u"Formation %u", i + 1);
        m_names[i] = name;
    }
}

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

CItemStock* GetItemStock() {
    static CItemStock s_itemStock;
    return &s_itemStock;
}
