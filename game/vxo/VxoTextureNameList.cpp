/*
 * Looks up and walks use counts in name order; First sets the one cursor that Next advances, so it
 * must come before Next in each walk.
 */
#include "game/vxo/VxoTextureNameList.h"

DWORD CVXOTextureNameList::Find(const WCHAR* name) const {
    const auto it = m_names.find(name);
    return it == m_names.end() ? 0 : it->second;
}

bool CVXOTextureNameList::First(std::u16string* name, DWORD* count) {
    m_cursor = m_names.begin();
    return Next(name, count);
}

bool CVXOTextureNameList::Next(std::u16string* name, DWORD* count) {
    if (m_cursor == m_names.end())
        return false;
    *name = m_cursor->first;
    *count = m_cursor->second;
    ++m_cursor;
    return true;
}
