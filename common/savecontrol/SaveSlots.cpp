#include "common/savecontrol/SaveSlots.h"

#include "common/Folders.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"

CLocalSaveDeque g_AutoSaveDeque;
CLocalSaveDeque g_QuickSaveDeque;

bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot) {
    if (buffer == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const std::u16string path =
        mirabu::FormatToString(u"%sMirabuOverture%03u.bin", g_SaveFolder, slot);
    if (path.size() >= MAX_PATH) {
        // Cut, it would name another file.
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    mirabu::WStrCopy(buffer, MAX_PATH, path);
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
