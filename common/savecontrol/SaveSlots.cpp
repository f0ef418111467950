#include "common/savecontrol/SaveSlots.h"

#include <new>

#include "common/Folders.h"
#include "common/savecontrol/LocalSave.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"

CLocalSaveDeque g_AutoSaveSlots;
CLocalSaveDeque g_QuickSaveSlots;

namespace {
constexpr DWORD kSlotLimit = 10000;
} // namespace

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

CLocalSaveDeque::CLocalSaveDeque() = default;

CLocalSaveDeque::~CLocalSaveDeque() {
    Clear();
}

HRESULT CLocalSaveDeque::Initialize(DWORD count, DWORD firstSlot) {
    if (count == 0 || count > kSlotLimit || firstSlot == 0 || firstSlot >= kSlotLimit - count) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    for (DWORD i = 0; i < count; ++i) {
        std::unique_ptr<CLocalSaveInfo> info(new (std::nothrow) CLocalSaveInfo);
        if (info == nullptr) {
            Clear();
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        info->slot = firstSlot + i;
        m_Free.push_back(info.get());
        m_Infos.push_back(std::move(info));
    }
    m_Count = count;
    m_FirstSlot = firstSlot;
    return S_OK;
}

void CLocalSaveDeque::Clear() {
    m_Used.clear();
    m_Free.clear();
    m_Infos.clear();
    m_Count = 0;
    m_FirstSlot = 0;
}

HRESULT CLocalSaveDeque::WriteNext(DWORD* slotOut) {
    if (m_Count == 0) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    const bool fromFree = !m_Free.empty();
    CLocalSaveInfo* target = fromFree ? m_Free.front() : m_Used.back();
    if (slotOut != nullptr) {
        *slotOut = target->slot;
    }
    const HRESULT hr = SaveLocalSaveSlot(target->slot, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (fromFree) {
        m_Free.pop_front();
    } else {
        m_Used.pop_back();
    }
    m_Used.push_front(target);
    return S_OK;
}

CLocalSaveInfo* CLocalSaveDeque::GetUsed(DWORD i) {
    if (i >= m_Used.size()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return m_Used[i];
}
