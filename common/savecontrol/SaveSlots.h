// Slot save file names and the rings of slots the auto saves (101..110) and quick saves
// (111..120) rotate through.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CLocalSaveInfo;

// "MirabuOverture%03u.bin" in the save folder, into a buffer of MAX_PATH characters; false (with
// "error") for a null buffer or a path that does not fit, which is never cut to another name.
bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot);

// A band of slots: the used slots newest first, the free ones in ascending order. The next save
// goes to the first free slot, else to the oldest used one, and becomes the newest.
// Until the slot list reads the band's files at start, every slot starts free.
class CLocalSaveDeque {
public:
    CLocalSaveDeque();
    virtual ~CLocalSaveDeque();
    CLocalSaveDeque(const CLocalSaveDeque&) = delete;
    CLocalSaveDeque& operator=(const CLocalSaveDeque&) = delete;

    // count 1..10000 slots from firstSlot, all below 10000; E_INVALIDARG otherwise.
    HRESULT Initialize(DWORD count, DWORD firstSlot);
    void Clear();
    // Saves the running game into the next slot (reported through slotOut before the save is
    // tried); 0x80040203 before Initialize. A failed save leaves both lists as they were.
    HRESULT WriteNext(DWORD* slotOut);
    DWORD GetUsedCount() const { return static_cast<DWORD>(m_Used.size()); }
    // The i-th used slot, newest first; null with "error" past the count.
    CLocalSaveInfo* GetUsed(DWORD i);
    DWORD GetSlotCount() const { return m_Count; }
    DWORD GetFirstSlot() const { return m_FirstSlot; }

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
