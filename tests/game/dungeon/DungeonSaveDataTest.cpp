// The dungeon's save block: its reset values, a slot's private data carrying it (as savetool
// prints it), and its CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "common/savecontrol/SaveDataChunk.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/dungeon/DungeonSaveData.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/savetool/PrivateData.h"

namespace {

// Checks the dungeon's save block by writing it to real files in a temporary folder and loading it
// back. SaveBytes turns a block into its bytes and LoadBytes runs a load over bytes that a test
// may have cut or altered, so the tests can compare the results of whole and damaged files. On
// disk the state block comes first and its CRC directly after it, and a load changes the state
// only once both have been read and agree. One test goes through the slot's private data and
// savetool's dump instead.
class CDungeonSaveDataTest : public ::testing::Test {
protected:
    std::string SaveBytes(CDungeonSaveData* data) {
        const std::u16string path = m_Folder.Wide("dung.bin");
        CRWFile file;
        EXPECT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
        // These checks are EXPECT because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_EQ(S_OK, data->Save(&file));
        file.Close();
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(path, &bytes));
        return bytes;
    }
    HRESULT LoadBytes(const std::string& bytes, CDungeonSaveData* data) {
        const std::u16string path = m_Folder.Wide("load.bin");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        CRWFile file;
        EXPECT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
        // The result is kept so that the file is closed before the caller sees it; the next call
        // writes the same path again.
        const HRESULT hr = data->Load(&file);
        file.Close();
        return hr;
    }

    testsupport::CTempFolder m_Folder;
    testsupport::CCapturedLog m_Log;
};

TEST_F(CDungeonSaveDataTest, ResetKeepsThePositionAndTheEncounterState) {
    CDungeonSaveData data;
    // A pattern that is neither zero nor a reset value makes untouched fields show: what Reset
    // skips still reads 0xAB in every byte.
    std::memset(&data.state, 0xAB, sizeof(data.state));
    ASSERT_EQ(S_OK, data.Reset());
    const SDungeonState& s = data.state;
    EXPECT_EQ(u"DUNG", std::u16string(s.tag, 4));
    EXPECT_EQ(0u, s.wordA);
    EXPECT_EQ(1u, s.wordB);
    EXPECT_EQ(1, s.floor);
    EXPECT_EQ(0, s.inDungeon);
    // Left as they were: a fresh entry sets them itself.
    EXPECT_EQ(INT32(0xABABABAB), s.x);
    EXPECT_EQ(0xABABABABu, s.encounterTable);
    EXPECT_EQ(0xAB, s.scriptRunning);
    for (const SDungeonFloorRecord& floor : s.floors) {
        ASSERT_EQ(0u, floor.seenCount + floor.exploredShare);
        ASSERT_EQ(0u, floor.gatherSlots[19].exhausted);
        // Within one gathering slot, Reset clears exhausted but leaves kind as it was.
        ASSERT_EQ(0xABABABABu, floor.gatherSlots[19].kind);
        // Looks at a high index in each array, so a reset that clears only the front of the map or
        // the object list is caught.
        ASSERT_EQ(0, floor.seenMap[4095] + floor.removedObjects[35]);
    }
    EXPECT_EQ(0xAB, s.reserved[255]);
}

TEST_F(CDungeonSaveDataTest, TheSlotsPrivateDataCarriesTheBlock) {
    // The private data's variables need a name list.
    g_LocalVariableNames.Clear();
    ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"lFirst", 0));
    CLocalSavePrivateData data;
    ASSERT_EQ(S_OK, data.Create());
    SDungeonState& s = data.dungeon.state;
    s.floor = 2;
    s.x = 5;
    s.y = 6;
    s.direction = 3;
    s.starMode = 1;
    s.encounterTable = 2;
    s.nextEncounterCount = 4;
    s.stepCounter = 9;
    s.tableChangeCounter = 3;
    s.inDungeon = 1;
    s.scriptRunning = 1;
    s.floors[2].seenCount = 12;
    s.floors[2].exploredShare = 345;
    s.floors[2].removedObjects[4] = 1;
    // Kind 7, count 5 and used up, which the dump shows as 1:7/5x for slot 1.
    s.floors[2].gatherSlots[1] = {7, 5, 1};
    // Cell (5, 6) of a map with a stride of 64, so index 326. The dump lines checked below do not
    // show it; the memcmp after reading does.
    s.floors[2].seenMap[64 * 5 + 6] = 255;
    const std::u16string path = m_Folder.Wide("MirabuOverture122.bin");
    {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
        ASSERT_EQ(S_OK, data.Write(&file));
    }
    std::ostringstream out;
    EXPECT_TRUE(savetool::DumpGameRecord(path, out)) << out.str();
    const std::string dump = out.str();
    size_t at = 0;
    for (const char* line :
         {"block DUNG at", "floor 2, cell (5, 6) facing 3, in dungeon 1, script running 1",
          "star mode 1, encounter table 2, next encounter 4, steps 9, table changes 3",
          "floor record 2: seen 12, explored 345/1000, broken [ 4 ], gathering [ 1:7/5x ]",
          "LSP1 read ok"}) {
        // Each search starts where the previous line was found, so the lines have to appear in
        // this order and not merely somewhere in the dump.
        at = dump.find(line, at);
        ASSERT_NE(std::string::npos, at) << line << "\n" << dump;
    }

    CLocalSavePrivateData read;
    ASSERT_EQ(S_OK, read.Create());
    CRWFile file;
    ASSERT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
    ASSERT_EQ(S_OK, read.Read(&file, false));
    // Compares the whole state, including the fields that the dump lines do not cover.
    EXPECT_EQ(0, std::memcmp(&data.dungeon.state, &read.dungeon.state, sizeof(SDungeonState)));
    g_LocalVariableNames.Clear();
}

TEST_F(CDungeonSaveDataTest, AFlippedByteFailsTheCrcAnotherTagLoads) {
    CDungeonSaveData data;
    ASSERT_EQ(S_OK, data.Reset());
    data.state.floors[99].removedObjects[35] = 1;
    const std::string bytes = SaveBytes(&data);
    // Guarantees that the offsets below, up to the second byte of the CRC, lie inside the saved
    // data.
    ASSERT_LT(kDungeonStateBlockSize + 2, bytes.size());
    // Covers the tag, an early field, the last byte of floor record 99 (56 + 99 * 4380 + 4379 =
    // 438055), the last byte of the block and a byte of the stored CRC.
    for (size_t at : {size_t(0), size_t(16), size_t(56 + 99 * 4380 + 4379),
                      size_t(kDungeonStateBlockSize - 1), size_t(kDungeonStateBlockSize + 1)}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        CDungeonSaveData read;
        EXPECT_EQ(HR_CHUNK_CRC, LoadBytes(damaged, &read)) << at;
    }
    CDungeonSaveData read;
    ASSERT_EQ(S_OK, LoadBytes(bytes, &read));
    EXPECT_EQ(1, read.state.floors[99].removedObjects[35]);
    EXPECT_NE(S_OK, LoadBytes(bytes.substr(0, kDungeonStateBlockSize), &read));

    // Eight bytes are the four UTF-16 units without a terminator, so the tag is compared by
    // length. Saved this way the CRC matches the new tag, and the load takes it: the tag itself is
    // not checked.
    std::memcpy(data.state.tag, u"XXXX", 8);
    ASSERT_EQ(S_OK, LoadBytes(SaveBytes(&data), &read));
    EXPECT_EQ(u"XXXX", std::u16string(read.state.tag, 4));
}

TEST_F(CDungeonSaveDataTest, AFileTooShortForTheBlockIsRefusedWithoutReadingIt) {
    CDungeonSaveData data;
    ASSERT_EQ(S_OK, data.Reset());
    // A mark in a high floor record: if a refused block were decoded anyway, this 1 would show up
    // in the loaded state.
    data.state.floors[99].removedObjects[35] = 1;
    const std::string saved = SaveBytes(&data);
    const std::string prefix(10, 'p');
    struct SCase {
        std::string bytes;
        // The load begins at the file's current position, so what counts is the data left from
        // there. With a prefix of 10 bytes and one block byte missing, the file is longer than a
        // block, but only block size - 1 bytes remain.
        UINT64 start;
        bool read; // the block was read (the CRC's read then fails)
    };
    const SCase cases[] = {
        {"", 0, false},
        {saved.substr(0, kDungeonStateBlockSize - 1), 0, false},
        {prefix + saved.substr(0, kDungeonStateBlockSize - 1), 10, false},
        {saved.substr(0, kDungeonStateBlockSize), 0, true},
        {prefix + saved.substr(0, kDungeonStateBlockSize + 1), 10, true},
    };
    for (const SCase& c : cases) {
        const std::u16string path = m_Folder.Wide("short.bin");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(path, c.bytes));
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
        ASSERT_EQ(S_OK, file.Seek64(LONGLONG(c.start), FILE_BEGIN));
        CDungeonSaveData read;
        EXPECT_EQ(HR_HANDLE_EOF, read.Load(&file)) << c.bytes.size();
        // Read or not, a block without its CRC is not decoded.
        EXPECT_EQ(0, read.state.floors[99].removedObjects[35]) << c.bytes.size();
        // Refused before any read: the file stays where it was, not at its end.
        UINT64 position = 0;
        ASSERT_EQ(S_OK, file.GetPosition64(&position));
        if (!c.read) {
            EXPECT_EQ(c.start, position) << c.bytes.size();
        }
    }
}

TEST_F(CDungeonSaveDataTest, ARefusedBlockLeavesTheStateAsItWas) {
    // Two saves that differ all through the block; the second, damaged in several ways, is
    // loaded over the first, then loaded whole.
    CDungeonSaveData first;
    ASSERT_EQ(S_OK, first.Reset());
    first.state.x = 7;
    first.state.floors[0].seenMap[0] = 1;
    first.state.floors[99].removedObjects[35] = 1;
    const std::string firstBytes = SaveBytes(&first);
    CDungeonSaveData second;
    // Fills the tag and the reserved bytes too, so the two saves differ in far more than a few
    // fields and a partly copied block would be noticed.
    std::memset(&second.state, 0x5A, sizeof(second.state));
    const std::string secondBytes = SaveBytes(&second);
    ASSERT_NE(firstBytes, secondBytes);

    const size_t crcAt = kDungeonStateBlockSize;
    struct SCase {
        const char* what;
        std::string bytes;
        HRESULT hr;
    };
    auto flipped = [&](size_t at) {
        // Works on a copy, so each damaged case differs from the good save by a single bit.
        std::string bytes = secondBytes;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    const SCase cases[] = {
        {"a byte of the block", flipped(100), HR_CHUNK_CRC},
        {"the block's last byte", flipped(crcAt - 1), HR_CHUNK_CRC},
        {"the stored CRC", flipped(crcAt + 1), HR_CHUNK_CRC},
        {"the CRC cut off", secondBytes.substr(0, crcAt + 1), HR_HANDLE_EOF},
    };
    CDungeonSaveData read;
    for (const SCase& c : cases) {
        // The same object serves all cases, so the first save is loaded again to give the refused
        // load a known state to leave alone.
        ASSERT_EQ(S_OK, LoadBytes(firstBytes, &read)) << c.what;
        EXPECT_EQ(c.hr, LoadBytes(c.bytes, &read)) << c.what;
        EXPECT_EQ(0, std::memcmp(&first.state, &read.state, sizeof(SDungeonState))) << c.what;
    }
    // What a refused load read does not reach the next load or save.
    ASSERT_EQ(S_OK, LoadBytes(secondBytes, &read));
    EXPECT_EQ(0, std::memcmp(&second.state, &read.state, sizeof(SDungeonState)));
    EXPECT_EQ(HR_CHUNK_CRC, LoadBytes(flipped(5000), &read));
    // Saves through a different object than the one whose load was just refused, so data left
    // behind outside that object would show as well.
    EXPECT_EQ(firstBytes, SaveBytes(&first));
}

} // namespace
