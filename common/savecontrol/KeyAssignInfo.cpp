/*
 * Collects key bindings as rows in the order they are added, while the block readers and writers
 * here leave the handle alone and answer S_OK.
 */
#include "common/savecontrol/KeyAssignInfo.h"

#include "lib/app/Logger.h"

bool CKeyAssignInfo::AddKey(DWORD actionLow, DWORD actionHigh, DWORD key) {
    // One half may be 0; a pair of zeros is refused.
    if (actionLow == 0 && actionHigh == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_Rows.push_back({actionLow, actionHigh, key});
    return true;
}

HRESULT CKeyAssignInfo::Write(HANDLE) {
    return S_OK;
}

HRESULT CKeyAssignInfo::Read(HANDLE) {
    return S_OK;
}

HRESULT CAnalogKeySettingPack::WriteToHandle(HANDLE) {
    return S_OK;
}

HRESULT CAnalogKeySettingPack::ReadFromHandle(HANDLE) {
    return S_OK;
}
