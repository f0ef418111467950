// The VXO player: reads a motion through the pack names all players share and advances it 30
// steps per second from the elapsed milliseconds it is given.
#pragma once

#include "game/vxo/VxoFileRead.h"
#include "platform/base/WinError.h"

constexpr float VXO_STEPS_PER_SECOND = 30.0f;

// trunc((seconds + 0.001) x fps).
int VxoSecondsToFrame(float seconds, float fps = VXO_STEPS_PER_SECOND);
// The step on which a motion of that length ends: trunc(length x 30 + 0.01).
int VxoMotionEndStep(float lengthSeconds);
// The steps an update runs. A zero accumulator runs one step whatever the elapsed value; an
// elapsed value of -1 forces one step.
DWORD VxoAccumulateSteps(DWORD* accumulator, DWORD elapsed);

constexpr DWORD VXO_SLOT_COUNT = 142180;
constexpr DWORD VXO_SLOT_BLOCK = 256;

// A slot table of the player: slot -> index, -1 for empty. Blocks of 256 slots are made on
// their first write, so a battle's hundreds of players stay small; slots past the table are
// refused (logged once).
class CVxoSlotTable {
public:
    CVxoSlotTable() = default;
    ~CVxoSlotTable() { Clear(); }
    CVxoSlotTable(const CVxoSlotTable&) = delete;
    CVxoSlotTable& operator=(const CVxoSlotTable&) = delete;

    INT32 Get(INT32 slot) const;
    // False for a slot outside the table or when memory runs out.
    bool Set(INT32 slot, INT32 value);
    // Every slot empty again.
    void Clear();

private:
    static constexpr DWORD kBlocks = (VXO_SLOT_COUNT + VXO_SLOT_BLOCK - 1) / VXO_SLOT_BLOCK;
    INT32* m_blocks[kBlocks] = {};
    bool m_loggedRange = false;
};

class CTestVXOPlay {
public:
    CTestVXOPlay() = default;
    CTestVXOPlay(const CTestVXOPlay&) = delete;
    CTestVXOPlay& operator=(const CTestVXOPlay&) = delete;

    // The image archive and the VXO pack of the following reads, shared by all players.
    static void SetPackNames(const WCHAR* imageArchive, const WCHAR* pack);
    static const WCHAR* GetImageArchive();
    static const WCHAR* GetPackName();

    HRESULT FileRead(const WCHAR* file, const WCHAR* motion, const WCHAR* listA,
                     const WCHAR* listB);
    void Unload();

    VxoMotionSet& GetMotionSet() { return m_motions; }
    bool IsLoaded() const { return m_loaded; }
    bool IsStarted() const { return m_started; }

private:
    VxoMotionSet m_motions;
    bool m_loaded = false;
    bool m_started = false;
};
