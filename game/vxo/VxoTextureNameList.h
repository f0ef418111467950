// The images one VXO player asked for, with how often, so that it gives each use back.
#pragma once

#include <map>
#include <string>

#include "platform/base/WinTypes.h"

class CVXOTextureNameList {
public:
    CVXOTextureNameList() = default;
    virtual ~CVXOTextureNameList() = default;

    void Add(const WCHAR* name) { ++m_names[name]; }
    // The uses of the name, 0 when it is not listed.
    DWORD Find(const WCHAR* name) const;
    // Iteration: false at the end.
    bool First(std::u16string* name, DWORD* count);
    bool Next(std::u16string* name, DWORD* count);
    void Clear() { m_names.clear(); }
    size_t Size() const { return m_names.size(); }

private:
    std::map<std::u16string, DWORD> m_names;
    std::map<std::u16string, DWORD>::const_iterator m_cursor;
};
