/*
 * Keeps a band of save slots ordered so that each new save goes to a free slot or over the oldest
 * one. One info object per slot holds the slot number, the save's header and its thumbnail. The
 * deque owns these objects and sorts plain pointers to them into a used and a free list.
 * Initialize has to succeed first: it checks the slot files and fills both lists, after which
 * WriteNext moves one pointer per save.
 */
#include "common/savecontrol/SaveSlots.h"

#include <algorithm>
#include <new>

#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/Thumbnail.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

CLocalSaveDeque g_AutoSaveSlots;
CLocalSaveDeque g_QuickSaveSlots;

namespace {

constexpr DWORD kSlotLimit = 10000;

// Joins the two 32-bit halves so times compare as one number: high 1, low 0 gives 4294967296,
// later than any time whose high half is 0.
UINT64 FileTimeValue(const FILETIME& time) {
    return UINT64(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CLocalSaveInfo

HRESULT CLocalSaveInfo::Reset() {
    slot = 0;
    header = SLocalSaveHeader();
    thumbnail.Release();
    const HRESULT hr = CreateThumbnailSurface(&thumbnail);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CLocalSaveInfo::ReadFrom(IRFile* file) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = ReadLocalSaveFile(file->GetHandle(), &header, true, &thumbnail, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CLocalSaveInfo::Load() {
    CRWFile file;
    HRESULT hr = OpenLocalSaveFileForRead(&file, slot);
    if (SUCCEEDED(hr)) {
        hr = ReadFrom(&file);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The order matters: an empty slot stops at the first test, so Load and its error log are reached
// only for a file that passed the check.
bool CLocalSaveInfo::Refresh() {
    return LocalSaveSlotIsFile(slot) && SUCCEEDED(VerifyLocalSaveSlot(slot)) && SUCCEEDED(Load());
}

// ---------------------------------------------------------------------------------------------
// CLocalSaveDeque

CLocalSaveDeque::CLocalSaveDeque() = default;

CLocalSaveDeque::~CLocalSaveDeque() {
    Clear();
}

HRESULT CLocalSaveDeque::Initialize(DWORD count, DWORD firstSlot) {
    // count is bounded before it is subtracted, so the subtraction can't wrap. With count 10 the
    // highest firstSlot accepted is 9989, giving slots 9989 to 9998.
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
        const HRESULT hr = info->Reset();
        if (FAILED(hr)) {
            Clear();
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // Set after Reset, which puts the slot back to 0; Refresh needs the real number to find
        // the file.
        info->slot = firstSlot + i;
        m_Infos.push_back(std::move(info));
    }
    // Walking in slot order leaves m_Free ascending. The pointers stay valid because the infos are
    // separate heap objects.
    for (const auto& info : m_Infos) {
        (info->Refresh() ? m_Used : m_Free).push_back(info.get());
    }
    // Newest first; equal times keep ascending slot order, so the lower slot counts as newer.
    std::stable_sort(m_Used.begin(), m_Used.end(), [](const auto* a, const auto* b) {
        return FileTimeValue(a->header.saveTime) > FileTimeValue(b->header.saveTime);
    });
    m_Count = count;
    m_FirstSlot = firstSlot;
    return S_OK;
}

// The lists go first, since they point at objects that m_Infos owns and destroys.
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
    // Every info is in exactly one list, so with a nonzero count an empty free list means a used
    // slot exists.
    CLocalSaveInfo* target = fromFree ? m_Free.front() : m_Used.back();
    if (slotOut != nullptr) {
        *slotOut = target->slot;
    }
    // The target stays in its list until the save succeeds, so a failure needs no undoing.
    const HRESULT hr = SaveLocalSaveSlot(target->slot, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The save is made: the slot is the newest even when its listing cannot be read back, or
    // the next save would write over the one just made.
    if (fromFree) {
        m_Free.pop_front();
    } else {
        m_Used.pop_back();
    }
    m_Used.push_front(target);
    if (const HRESULT read = target->Load(); FAILED(read)) {
        LogPrintfHr(read, SRCLOC, LogLevelError, u"error : slot=%u", target->slot);
    }
    return S_OK;
}

// The deque keeps ownership; the pointer dies with Clear or the next Initialize.
CLocalSaveInfo* CLocalSaveDeque::GetUsed(DWORD i) {
    if (i >= m_Used.size()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return m_Used[i];
}
