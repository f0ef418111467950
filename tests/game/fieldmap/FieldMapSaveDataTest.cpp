/*
 * Writes field map save records to bytes, reads them back and damages them on purpose. A record is
 * a chunk header, one header block, then a block for each event, fallback event and place entry,
 * and the checks on size and offset follow that layout. The fixture's Write and Read pass a record
 * through in-test files, and comparing the written bytes serves as the test that two records are
 * equal. The remaining checks cover the lists in memory: counting, removing, replacing and the
 * limits on names.
 */
#include "game/fieldmap/FieldMapSaveData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/DataFileUtil.h"
#include "tests/game/GameSaveSupport.h"
#include "tests/support/StrictRun.h"

namespace {

// Inside these bytes the tag is at 0, the version at 4 and the length of what follows at 8.
constexpr size_t kChunkHeader = 14;
const HRESULT kWrongTag = MakeHr(0x8007049Cu);

// Clearing the record first leaves zeros behind each text, which matters because whole records are
// compared with memcmp. The value is ten times the id, so id 2 gives 20; for 0xFFFFFFFF the
// product wraps to 0xFFFFFFF6.
FieldMapEventRecord Event(DWORD id, const char16_t* place, const char16_t* label) {
    FieldMapEventRecord e{};
    e.id = id;
    e.value = id * 10;
    CopyFieldMapText(e.place, place);
    CopyFieldMapText(e.heading, u"heading");
    CopyFieldMapText(e.scenarioFile, u"main2");
    CopyFieldMapText(e.scenarioLabel, label);
    return e;
}

class FieldMapSaveDataTest : public ::testing::Test {
protected:
    std::string Write(const CFieldMapSaveData& data) {
        return m_files.Write([&](IRWFile* file) { return data.Write(file); });
    }
    HRESULT Read(const std::string& bytes, CFieldMapSaveData* data) {
        return m_files.Read(bytes, [&](IRFile* file) { return data->Read(file); });
    }
    gamesave::CRecordFiles m_files;
};

TEST_F(FieldMapSaveDataTest, AnEmptyRecordIsTheHeaderBlockAlone) {
    CFieldMapSaveData data;
    EXPECT_EQ(1u, data.dateMode);
    EXPECT_EQ(1, data.day);
    EXPECT_EQ(-1, data.cameraIndex);
    EXPECT_EQ(-1, data.bloomIndex);
    EXPECT_EQ(-1, data.scriptValue3);
    const std::string bytes = Write(data);
    ASSERT_EQ(kChunkHeader + kFieldMapHeaderBlockSize, bytes.size());
    EXPECT_EQ("FMPC", bytes.substr(0, 4));
    EXPECT_EQ(0u, gamesave::Load32(bytes, 4));
    // The length leaves out the chunk header itself.
    EXPECT_EQ(kFieldMapHeaderBlockSize, gamesave::Load32(bytes, 8));
    EXPECT_EQ("FMPs", bytes.substr(kChunkHeader, 4));
    // The header block's CRC runs from its magic over the whole block to 0.
    WORD crc = GetCrc16Init();
    CalcCrc16(bytes.data() + kChunkHeader, kFieldMapHeaderBlockSize, &crc);
    EXPECT_EQ(0, crc);
    CFieldMapSaveData read;
    // A value other than the default, so the 1 found afterwards must have come from the bytes.
    read.day = 9;
    EXPECT_EQ(S_OK, Read(bytes, &read));
    EXPECT_EQ(1, read.day);
    EXPECT_TRUE(bytes == Write(read));
}

TEST_F(FieldMapSaveDataTest, EveryFieldRoundTripsAndCopies) {
    CFieldMapSaveData data;
    ASSERT_EQ(S_OK, data.SetMapName(u"island"));
    // Each index and script value gets its own number, so two fields swapped in the file would
    // show.
    data.cameraIndex = 2;
    data.lightIndex = 3;
    data.fogIndex = 4;
    data.bloomIndex = 5;
    data.dateMode = 2;
    data.day = 7;
    data.timeOfDay = 1;
    data.scriptValue1 = 11;
    data.scriptValue2 = 12;
    data.scriptValue3 = 13;
    CopyFieldMapText(data.dateLineName, u"Aoi");
    data.menuFlag = 1;
    const FieldMapEventRecord a = Event(1, u"beach", u"a");
    const FieldMapEventRecord b = Event(2, u"cave", u"b");
    const FieldMapEventRecord fallback = Event(0xFFFFFFFF, u"hill", u"c");
    ASSERT_EQ(S_OK, data.AddEvent(&a));
    ASSERT_EQ(S_OK, data.AddEvent(&b));
    ASSERT_EQ(S_OK, data.AddFallbackEvent(&fallback));
    ASSERT_EQ(S_OK, data.SetPlaceShown(u"beach", 0));
    ASSERT_EQ(S_OK, data.SetPlaceAutoSave(u"cave", 0));
    const std::string bytes = Write(data);
    // Two events and one fallback event make three event blocks, as both kinds take the same size.
    // The two places with a switch set make two place blocks.
    EXPECT_EQ(kChunkHeader + kFieldMapHeaderBlockSize + 3 * kFieldMapEventBlockSize +
                  2 * kFieldMapPlaceBlockSize,
              bytes.size());

    CFieldMapSaveData read;
    ASSERT_EQ(S_OK, Read(bytes, &read));
    EXPECT_EQ(std::u16string(u"island"), read.GetMapName());
    EXPECT_EQ(2, read.cameraIndex);
    EXPECT_EQ(3, read.lightIndex);
    EXPECT_EQ(4, read.fogIndex);
    EXPECT_EQ(5, read.bloomIndex);
    EXPECT_EQ(2u, read.dateMode);
    EXPECT_EQ(7, read.day);
    EXPECT_EQ(1, read.timeOfDay);
    EXPECT_EQ(11u, read.scriptValue1);
    EXPECT_EQ(12u, read.scriptValue2);
    EXPECT_EQ(13, read.scriptValue3);
    EXPECT_EQ(std::u16string(u"Aoi"), read.dateLineName);
    EXPECT_EQ(1, read.menuFlag);
    ASSERT_EQ(2u, read.GetEventCount());
    EXPECT_EQ(0, std::memcmp(&a, read.GetEvent(0), sizeof(a)));
    EXPECT_EQ(0, std::memcmp(&b, read.GetEvent(1), sizeof(b)));
    ASSERT_EQ(1u, read.GetFallbackEventCount());
    EXPECT_EQ(0, std::memcmp(&fallback, read.GetFallbackEvent(0), sizeof(fallback)));
    // One switch of an entry off, the other stays on.
    EXPECT_EQ(0, read.IsPlaceShown(u"beach"));
    EXPECT_EQ(1, read.IsPlaceAutoSave(u"beach"));
    EXPECT_EQ(1, read.IsPlaceShown(u"cave"));
    EXPECT_EQ(0, read.IsPlaceAutoSave(u"cave"));
    // A place without an entry counts as shown, which is why only places that were switched need a
    // block.
    EXPECT_EQ(1, read.IsPlaceShown(u"nowhere"));
    EXPECT_TRUE(bytes == Write(read));

    CFieldMapSaveData copy;
    ASSERT_EQ(S_OK, copy.CopyFrom(&data));
    // The copy is judged by what it writes, which covers the lists as well as the plain fields.
    EXPECT_TRUE(bytes == Write(copy));
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(E_INVALIDARG, copy.CopyFrom(nullptr));
}

TEST_F(FieldMapSaveDataTest, EventListsAndNames) {
    CFieldMapSaveData data;
    // Two events share a place and two share an id, so counting by one cannot pass for counting by
    // the other.
    const FieldMapEventRecord events[] = {Event(5, u"beach", u"a"), Event(6, u"beach", u"b"),
                                          Event(5, u"cave", u"c")};
    for (const auto& e : events) {
        ASSERT_EQ(S_OK, data.AddEvent(&e));
    }
    FieldMapEventRecord nameless = Event(1, u"", u"x");
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, data.AddEvent(&nameless));
    }
    EXPECT_EQ(2u, data.CountEventsAtPlace(u"beach"));
    // Places of events are compared with case, unlike those of fallback events further down.
    EXPECT_EQ(0u, data.CountEventsAtPlace(u"Beach"));
    EXPECT_EQ(2u, data.CountEventsById(5));
    // An id that no event has removes nothing and is no error.
    data.RemoveEventsById(99);
    EXPECT_EQ(3u, data.GetEventCount());
    data.RemoveEventsById(6);
    ASSERT_EQ(2u, data.GetEventCount());
    // Removing the middle event closes the gap and keeps the order of the others.
    EXPECT_EQ(std::u16string(u"a"), data.GetEvent(0)->scenarioLabel);
    EXPECT_EQ(std::u16string(u"c"), data.GetEvent(1)->scenarioLabel);
    EXPECT_EQ(nullptr, data.GetEvent(2));

    // Fallback events of places differing only in case replace each other.
    const FieldMapEventRecord first = Event(0xFFFFFFFF, u"Hill", u"first");
    const FieldMapEventRecord second = Event(0xFFFFFFFF, u"hILL", u"second");
    ASSERT_EQ(S_OK, data.AddFallbackEvent(&first));
    ASSERT_EQ(S_OK, data.AddFallbackEvent(&second));
    ASSERT_EQ(1u, data.GetFallbackEventCount());
    EXPECT_EQ(std::u16string(u"second"), data.GetFallbackEvent(0)->scenarioLabel);

    {
        testsupport::CExpectedErrors tooLong;
        // This name has 34 characters and is refused; the 31 characters below are accepted.
        EXPECT_EQ(HR_INSUFFICIENT_BUFFER, data.SetMapName(u"0123456789012345678901234567890123"));
    }
    EXPECT_EQ(S_OK, data.SetMapName(u"0123456789012345678901234567890"));
    {
        testsupport::CExpectedErrors tooLong;
        EXPECT_EQ(HR_INSUFFICIENT_BUFFER,
                  data.SetPlaceShown(u"0123456789012345678901234567890123", 0));
    }
    // The refused call left no entry, and asking about a name too long to store, or about null,
    // gives the default 1.
    EXPECT_EQ(1, data.IsPlaceShown(u"0123456789012345678901234567890123"));
    EXPECT_EQ(1, data.IsPlaceShown(nullptr));

    // Clears both event lists and the map name together.
    data.ClearMapState();
    EXPECT_EQ(0u, data.GetEventCount());
    EXPECT_EQ(0u, data.GetFallbackEventCount());
    EXPECT_EQ(std::u16string(), data.GetMapName());
}

TEST_F(FieldMapSaveDataTest, DamagedChunksStopWhereTheyFail) {
    CFieldMapSaveData data;
    ASSERT_EQ(S_OK, data.SetMapName(u"island"));
    data.day = 4;
    for (DWORD i = 0; i < 3; ++i) {
        const FieldMapEventRecord e = Event(i + 1, u"beach", u"x");
        ASSERT_EQ(S_OK, data.AddEvent(&e));
    }
    const std::string bytes = Write(data);
    // Each damaged copy below is refused, and logged.
    testsupport::CExpectedErrors refused;

    // A later version: refused before anything changes.
    std::string later = bytes;
    // Only the version differs, 1 instead of 0; the tag and the length are those of the good
    // record.
    const std::string header =
        gamesave::ChunkHeader(MakeFourCC('F', 'M', 'P', 'C'), 1, gamesave::Load32(bytes, 8));
    later.replace(0, kChunkHeader, header);
    CFieldMapSaveData read;
    read.day = 9;
    EXPECT_EQ(HR_FIELD_MAP_VERSION, Read(later, &read));
    // The same object is used for the damaged copies that follow, so 9 stays the mark of a record
    // not yet touched.
    EXPECT_EQ(9, read.day);

    std::string otherTag = bytes;
    otherTag.replace(
        0, kChunkHeader,
        gamesave::ChunkHeader(MakeFourCC('F', 'M', 'P', 'D'), 0, gamesave::Load32(bytes, 8)));
    EXPECT_EQ(kWrongTag, Read(otherTag, &read));

    // A bad CRC in the third event keeps the header and the two events before it.
    std::string damaged = bytes;
    // The offset skips the chunk header, the header block and two event blocks, then goes 10 bytes
    // into the third event, where one bit is flipped.
    damaged[kChunkHeader + kFieldMapHeaderBlockSize + 2 * kFieldMapEventBlockSize + 10] ^= 0x40;
    EXPECT_EQ(HR_FIELD_MAP_BLOCK, Read(damaged, &read));
    // The day changes from 9 to 4 because the header block is taken over before the events are
    // read, and each good event is kept as it comes.
    EXPECT_EQ(4, read.day);
    EXPECT_EQ(std::u16string(u"island"), read.GetMapName());
    EXPECT_EQ(2u, read.GetEventCount());

    // Counts that announce more blocks than the chunk holds are refused before reading them.
    std::string counted = bytes;
    // One of the block counts sits 173 bytes into the header block.
    BYTE* count = reinterpret_cast<BYTE*>(counted.data()) + kChunkHeader + 173;
    le::Store32(count, 0x7FFFFFFF);
    BYTE* block = count - 173;
    // The CRC is made again over all but the last two bytes and stored there, high byte first.
    // Without this the block would fail its CRC check and the count would never be tested.
    WORD crc = GetCrc16Init();
    CalcCrc16(block, kFieldMapHeaderBlockSize - 2, &crc);
    block[kFieldMapHeaderBlockSize - 2] = crc16::StoredHigh(crc);
    block[kFieldMapHeaderBlockSize - 1] = crc16::StoredLow(crc);
    EXPECT_EQ(HR_INVALID_DATA, Read(counted, &read));
}

} // namespace
