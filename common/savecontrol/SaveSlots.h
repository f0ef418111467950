// Slot save file names and the auto-save and quick-save slot lists.
#pragma once

#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// "MirabuOverture%03u.bin" in the save folder, into a buffer of MAX_PATH characters; false for
// a null buffer or a path that does not fit.
bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot);

// A ring of slots numbered from a first slot: the auto saves (101..110) and quick saves
// (111..120).
class CLocalSaveDeque {
public:
    HRESULT Init(DWORD count, DWORD firstSlot);
    void Release();
    DWORD GetCount() const { return static_cast<DWORD>(m_Slots.size()); }
    DWORD GetSlot(DWORD index) const { return index < m_Slots.size() ? m_Slots[index] : 0; }

private:
    std::vector<DWORD> m_Slots;
};

constexpr DWORD AUTO_SAVE_FIRST_SLOT = 101;
constexpr DWORD QUICK_SAVE_FIRST_SLOT = 111;
constexpr DWORD SAVE_DEQUE_SLOT_COUNT = 10;

extern CLocalSaveDeque g_AutoSaveDeque;
extern CLocalSaveDeque g_QuickSaveDeque;
