// The adventure part's menu lists, whose entries each own one object, and the release of the
// shared menu texture.
#pragma once

#include <list>
#include <new>

#include "platform/base/WinTypes.h"

class CVTexture;

// The menu's video texture; made by the adventure part, fed by g_MenuSTexture.
extern CVTexture* g_MenuVTexture;

// Deletes the menu video texture and releases the menu system texture (main-window teardown).
void ReleaseMenuResources();

namespace GsMenu {

// What a menu entry owns; deleted with its entry.
class CMenuObject {
public:
    virtual ~CMenuObject() = default;
};

// Entries in insertion order: the caller's record, then the object the entry owns.
template <class TRecord> class CMenu {
public:
    struct SEntry {
        TRecord record;
        CMenuObject* object;
    };

    CMenu() = default;
    virtual ~CMenu() { Clear(); }
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // The entry takes the object, also when it cannot be stored (then it is deleted and null
    // is returned).
    SEntry* Add(const TRecord& record, CMenuObject* object) {
        try {
            m_Entries.push_back(SEntry{record, object});
        } catch (const std::bad_alloc&) {
            delete object;
            return nullptr;
        }
        return &m_Entries.back();
    }

    // Deletes every entry's object, then all entries.
    void Clear() {
        for (SEntry& entry : m_Entries) {
            delete entry.object;
            entry.object = nullptr;
        }
        m_Entries.clear();
    }

    size_t GetCount() const { return m_Entries.size(); }
    std::list<SEntry>& GetEntries() { return m_Entries; }

private:
    std::list<SEntry> m_Entries;
};

} // namespace GsMenu
