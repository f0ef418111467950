// The shared cache of VXO images by name: one texture record per name, with a use count.
#pragma once

#include <map>
#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CVXOTextureManage {
public:
    CVXOTextureManage() = default;
    virtual ~CVXOTextureManage() = default;

    // 1: the cached record (one more use); 0: a new record (-1 in *record when none is left).
    int Acquire(const WCHAR* name, INT32* record);
    // One use less; at none the record is reset and the name forgotten.
    HRESULT Release(const WCHAR* name);
    // Decodes the image file into the record of a known name.
    HRESULT Load(const WCHAR* name, const WCHAR* file);
    void Clear();
    DWORD UseCount(const WCHAR* name) const;
    // The record of a cached name without taking a use; -1 when not cached.
    INT32 Find(const WCHAR* name) const;

private:
    struct SEntry {
        DWORD uses = 0;
        INT32 record = -1;
    };
    std::map<std::u16string, SEntry> m_entries;
};

CVXOTextureManage& GetVxoTextureManage();
