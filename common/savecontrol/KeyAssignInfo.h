// The key assignment and the analog pad settings that the settings file keeps beside the
// settings record. The settings file only clears, fills, writes and reads them; their own rules
// and the layouts of their blocks belong to the input settings, which derive from these.
#pragma once

#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// One binding: the action's two halves (low first) and the key word device x 256 + code.
struct SKeyAssignRow {
    DWORD actionLow = 0;
    DWORD actionHigh = 0;
    DWORD key = 0;
};

class CKeyAssignInfo {
public:
    CKeyAssignInfo() = default;
    virtual ~CKeyAssignInfo() = default;
    CKeyAssignInfo(const CKeyAssignInfo&) = default;
    CKeyAssignInfo& operator=(const CKeyAssignInfo&) = default;

    virtual void Clear() { m_Rows.clear(); }
    virtual bool AddKey(DWORD actionLow, DWORD actionHigh, DWORD key);
    // The block at the handle's position; this stand-in's block is empty.
    virtual HRESULT Write(HANDLE file);
    virtual HRESULT Read(HANDLE file);

    const std::vector<SKeyAssignRow>& GetRows() const { return m_Rows; }

protected:
    std::vector<SKeyAssignRow> m_Rows;
};

class CAnalogKeySettingPack {
public:
    CAnalogKeySettingPack() = default;
    virtual ~CAnalogKeySettingPack() = default;
    CAnalogKeySettingPack(const CAnalogKeySettingPack&) = default;
    CAnalogKeySettingPack& operator=(const CAnalogKeySettingPack&) = default;

    virtual void Reset() {}
    // The block at the handle's position; this stand-in's block is empty.
    virtual HRESULT WriteToHandle(HANDLE file);
    virtual HRESULT ReadFromHandle(HANDLE file);
};
