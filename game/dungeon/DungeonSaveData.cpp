/*
 * Turns the dungeon's state into a fixed 438312-byte block and back, and carries that block, its
 * CRC, the adventure record and the scene list to and from a file in that order. Encoding and
 * decoding share one templated walk, so the two directions cannot drift apart in field order. Save
 * encodes into a buffer kept per thread, then writes; Load reads into the same buffer, checks the
 * CRC and only then decodes. Reset puts starting values into part of the state and then clears the
 * adventure data.
 */
#include "game/dungeon/DungeonSaveData.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/savecontrol/SaveDataChunk.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

// 8 tag bytes, eleven 4-byte fields and 4 single bytes: 8 + 44 + 4 = 56. Adding a field before the
// floors moves this offset.
constexpr DWORD kFloorsOffset = 56;
constexpr WCHAR kTag[4] = {u'D', u'U', u'N', u'G'};

// Walks the block in file order; the same walk encodes and decodes.
template <bool Encode> class CBlockWalk {
public:
    explicit CBlockWalk(BYTE* bytes) : m_p(bytes) {}
    void U32(DWORD& v) {
        if constexpr (Encode) {
            le::Store32(m_p, v);
        } else {
            v = le::Load32(m_p);
        }
        m_p += 4;
    }
    // Goes through an unsigned copy so the bit pattern is kept: -1 is stored as FF FF FF FF and
    // comes back as -1. When encoding, the field itself is not written to.
    void I32(INT32& v) {
        DWORD u = static_cast<DWORD>(v);
        U32(u);
        if constexpr (!Encode) {
            v = static_cast<INT32>(u);
        }
    }
    void U16(WCHAR& v) {
        if constexpr (Encode) {
            le::Store16(m_p, v);
        } else {
            v = le::Load16(m_p);
        }
        m_p += 2;
    }
    void Bytes(BYTE* v, size_t n) {
        if constexpr (Encode) {
            std::memcpy(m_p, v, n);
        } else {
            std::memcpy(v, m_p, n);
        }
        m_p += n;
    }

private:
    BYTE* m_p;
};

// The order of these calls is the file format. Moving, adding or resizing a field changes what
// existing blocks decode to, even if the total size stays the same.
template <bool Encode, class State> void Walk(State& s, BYTE* bytes) {
    CBlockWalk<Encode> w(bytes);
    for (WCHAR& unit : s.tag) {
        w.U16(unit);
    }
    w.U32(s.wordA);
    w.U32(s.wordB);
    w.I32(s.floor);
    w.I32(s.x);
    w.I32(s.y);
    w.I32(s.direction);
    w.U32(s.starMode);
    w.U32(s.encounterTable);
    w.I32(s.nextEncounterCount);
    w.U32(s.stepCounter);
    w.U32(s.tableChangeCounter);
    w.Bytes(&s.byte52, 1);
    w.Bytes(&s.inDungeon, 1);
    w.Bytes(&s.scriptRunning, 1);
    w.Bytes(&s.byte55, 1);
    for (SDungeonFloorRecord& floor : s.floors) {
        w.U32(floor.seenCount);
        w.U32(floor.exploredShare);
        for (SDungeonGatherSlot& slot : floor.gatherSlots) {
            w.U32(slot.kind);
            w.U32(slot.revivalCounter);
            w.U32(slot.exhausted);
        }
        w.Bytes(floor.seenMap, sizeof(floor.seenMap));
        w.Bytes(floor.removedObjects, sizeof(floor.removedObjects));
    }
    w.Bytes(s.reserved, sizeof(s.reserved));
}

// One floor takes 8 + 20 * 12 + 4096 + 36 = 4380 bytes, so the block is 56 + 100 * 4380 + 256 =
// 438312. The check compares only the constants; a change in the walk has to be carried into them
// by hand.
static_assert(kFloorsOffset + kDungeonFloorCount * kDungeonFloorRecordSize + 256 ==
              kDungeonStateBlockSize);

// The block's bytes between the file and the state, kept for the thread's next load or save:
// taking 438 KB anew for every load cost more than reading it. Null when it cannot be had.
BYTE* BlockBytes() {
    // After a failed allocation the pointer stays null, so the next call tries again. The contents
    // last only until the thread's next load or save.
    thread_local std::unique_ptr<BYTE[]> block;
    if (!block) {
        block.reset(new (std::nothrow) BYTE[kDungeonStateBlockSize]);
    }
    return block.get();
}

} // namespace

void EncodeDungeonState(const SDungeonState& state, BYTE* out) {
    // The walk only reads the state when encoding.
    Walk<true>(const_cast<SDungeonState&>(state), out);
}

void DecodeDungeonState(const BYTE* in, SDungeonState* state) {
    Walk<false>(*state, const_cast<BYTE*>(in));
}

HRESULT CDungeonSaveData::Reset() {
    std::memcpy(state.tag, kTag, sizeof(kTag));
    state.wordA = 0;
    state.wordB = 1;
    state.floor = 1;
    state.inDungeon = 0;
    for (SDungeonFloorRecord& floor : state.floors) {
        floor.seenCount = 0;
        floor.exploredShare = 0;
        for (SDungeonGatherSlot& slot : floor.gatherSlots) {
            // The slot's kind and revival counter keep their values; only the exhausted mark is
            // cleared.
            slot.exhausted = 0;
        }
        std::memset(floor.seenMap, 0, sizeof(floor.seenMap));
        std::memset(floor.removedObjects, 0, sizeof(floor.removedObjects));
    }
    return ResetAdv();
}

HRESULT CDungeonSaveData::ResetAdv() {
    const HRESULT hr = advRecord.Reset();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    sceneParams.Reset();
    return S_OK;
}

SDungeonFloorRecord* CDungeonSaveData::GetFloorRecord(INT32 floor) {
    // The sign is tested before the cast, so -1 never becomes a large index. Floor 99 gives the
    // last record, floor 100 gives null.
    return floor >= 0 && DWORD(floor) < kDungeonFloorCount ? &state.floors[floor] : nullptr;
}

HRESULT CDungeonSaveData::Save(IRWFile* file) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    BYTE* block = BlockBytes();
    if (block == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    EncodeDungeonState(state, block);
    WORD crc = GetCrc16Init();
    HRESULT hr = file->WriteCrc(block, kDungeonStateBlockSize, &crc);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // High byte first: Load runs the CRC on over these two bytes and expects to end at 0, which
    // depends on this order.
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    hr = file->Write(stored, sizeof(stored));
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = advRecord.Write(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = sceneParams.Write(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CDungeonSaveData::Load(IRFile* file) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // A file that cannot hold the block is refused before the block's room is taken (the read
    // would fail at the file's end anyway); the file is left where it was.
    UINT64 size = 0;
    UINT64 position = 0;
    // Testing position > size first keeps the unsigned subtraction from wrapping. With a size of
    // 438312 and a position of 1, 438311 bytes remain and the load is refused. If either query
    // fails, the test is skipped and the read decides.
    if (SUCCEEDED(file->GetSize64(&size)) && SUCCEEDED(file->GetPosition64(&position)) &&
        (position > size || size - position < kDungeonStateBlockSize)) {
        return LogPrintfHr(HR_HANDLE_EOF, SRCLOC, LogLevelError, u"error");
    }
    BYTE* block = BlockBytes();
    if (block == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // The block and its CRC are read and checked before anything is decoded: a refused block
    // leaves the state as it was.
    WORD crc = GetCrc16Init();
    HRESULT hr = file->ReadCrc(block, kDungeonStateBlockSize, &crc);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    BYTE stored[2];
    hr = file->ReadCrc(stored, sizeof(stored), &crc);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (crc != 0) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
    }
    // From here the old state is gone: an error in the adventure record or the scene list is
    // returned with the new state already in place.
    DecodeDungeonState(block, &state);
    hr = advRecord.Read(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = sceneParams.Read(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
