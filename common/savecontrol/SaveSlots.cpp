#include "common/savecontrol/SaveSlots.h"

#include "common/Folders.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

CLocalSaveDeque g_AutoSaveDeque;
CLocalSaveDeque g_QuickSaveDeque;

bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot) {
    if (buffer == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The save folder is at most 210 characters, so the name always fits.
    mirabu::FormatW(buffer, MAX_PATH, u"%sMirabuOverture%03u.bin", g_SaveFolder, slot);
    return true;
}

HRESULT CLocalSaveDeque::Init(DWORD count, DWORD firstSlot) {
    if (count == 0 || firstSlot == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Slots.clear();
    for (DWORD i = 0; i < count; ++i) {
        m_Slots.push_back(firstSlot + i);
    }
    return S_OK;
}

void CLocalSaveDeque::Release() {
    m_Slots.clear();
}
