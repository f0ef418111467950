// The rings of slots the auto saves (101..110) and quick saves (111..120) rotate through.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "common/savecontrol/LocalSaveSlot.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CLocalSaveInfo;

// A band of slots: the used slots newest first, the free ones in ascending order. The next save
// goes to the first free slot, else to the oldest used one, and becomes the newest. A slot
// file that fails its check counts as free, so it is the first to be written over.
class CLocalSaveDeque {
public:
    CLocalSaveDeque();
    virtual ~CLocalSaveDeque();
    CLocalSaveDeque(const CLocalSaveDeque&) = delete;
    CLocalSaveDeque& operator=(const CLocalSaveDeque&) = delete;

    // count 1..10000 slots from firstSlot, all below 10000 (E_INVALIDARG otherwise), read from
    // their files.
    HRESULT Initialize(DWORD count, DWORD firstSlot);
    void Clear();
    // Saves the running game into the next slot (reported through slotOut before the save is
    // tried); 0x80040203 before Initialize. A failed save leaves both lists as they were; after
    // a save the slot is the newest, and its info is read back from the file written (a failed
    // read is logged, the save stands).
    HRESULT WriteNext(DWORD* slotOut);
    DWORD GetUsedCount() const { return static_cast<DWORD>(m_Used.size()); }
    // The i-th used slot, newest first; null with "error" past the count.
    CLocalSaveInfo* GetUsed(DWORD i);
    DWORD GetSlotCount() const { return m_Count; }
    DWORD GetFirstSlot() const { return m_FirstSlot; }
    DWORD GetFreeCount() const { return static_cast<DWORD>(m_Free.size()); }
    // The i-th free slot, in ascending order; null past the count.
    const CLocalSaveInfo* GetFree(DWORD i) const { return i < m_Free.size() ? m_Free[i] : nullptr; }

private:
    DWORD m_Count = 0;
    DWORD m_FirstSlot = 0;
    std::vector<std::unique_ptr<CLocalSaveInfo>> m_Infos;
    std::deque<CLocalSaveInfo*> m_Used;
    std::deque<CLocalSaveInfo*> m_Free;
};

constexpr DWORD AUTO_SAVE_FIRST_SLOT = 101;
constexpr DWORD QUICK_SAVE_FIRST_SLOT = 111;
constexpr DWORD SAVE_DEQUE_SLOT_COUNT = 10;

extern CLocalSaveDeque g_AutoSaveSlots;
extern CLocalSaveDeque g_QuickSaveSlots;
