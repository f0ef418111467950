/*
 * Maps image names to pooled texture records and counts the uses of each name, so that users of
 * one image share one record. Acquire has to come first, since Load and Release work only on a
 * listed name. Every Acquire that yielded a record is matched by one Release, while Clear drops
 * all entries whatever their counts.
 */
#include "game/vxo/VxoTextureManage.h"

#include "game/vxo/VxoTexture.h"
#include "lib/app/Logger.h"

CVXOTextureManage& GetVxoTextureManage() {
    static CVXOTextureManage manage;
    return manage;
}

int CVXOTextureManage::Acquire(const WCHAR* name, INT32* record) {
    const auto it = m_entries.find(name);
    if (it != m_entries.end()) {
        ++it->second.uses;
        *record = it->second.record;
        return 1;
    }
    *record = AllocVxoTextureRecord();
    // With no record left the name is not stored, so a later Load or Release of it fails.
    if (*record >= 0)
        m_entries[name] = SEntry{1, *record};
    return 0;
}

HRESULT CVXOTextureManage::Release(const WCHAR* name) {
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    // After two Acquire calls the first Release leaves one use and the image intact; the second
    // resets the record.
    if (--it->second.uses == 0) {
        if (VxoTextureRecord* record = GetVxoTextureRecord(it->second.record))
            record->Reset();
        m_entries.erase(it);
    }
    return S_OK;
}

HRESULT CVXOTextureManage::Load(const WCHAR* name, const WCHAR* file) {
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    return LoadVxoTextureRecord(it->second.record, file);
}

void CVXOTextureManage::Clear() {
    for (auto& [name, entry] : m_entries) {
        if (VxoTextureRecord* record = GetVxoTextureRecord(entry.record))
            record->Reset();
    }
    m_entries.clear();
}

DWORD CVXOTextureManage::UseCount(const WCHAR* name) const {
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? 0 : it->second.uses;
}

INT32 CVXOTextureManage::Find(const WCHAR* name) const {
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? -1 : it->second.record;
}
