// The field map's "FMPC" chunk pinned byte for byte: the bytes are built here field by field from
// the layout (never from the writer), compared with what the writer makes, and damaged one field
// at a time with every CRC around it made right again, so that the check meant for that field is
// the one that refuses.
#include <gtest/gtest.h>

#include <string>

#include "game/fieldmap/FieldMapSaveData.h"
#include "lib/app/CRC.h"
#include "tests/game/GameSaveSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

constexpr size_t kChunkHeader = 14;
constexpr size_t kHeaderBlock = kChunkHeader;
constexpr size_t kFirstEvent = kHeaderBlock + 187;
constexpr size_t kFallbackEvent = kFirstEvent + 626;
constexpr size_t kPlace = kFallbackEvent + 626;
constexpr size_t kEnd = kPlace + 72;

void Put32(std::string* out, DWORD v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(char(v >> (8 * i)));
    }
}

// A fixed UTF-16 field of the given byte size, zero-filled.
void PutText(std::string* out, std::u16string_view text, size_t bytes) {
    std::string field(bytes, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        field[2 * i] = char(text[i] & 0xFF);
        field[2 * i + 1] = char(text[i] >> 8);
    }
    *out += field;
}

// The CRC-16 of the block's bytes, high byte first.
void PutCrc(std::string* block) {
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(block->data()), block->size());
    block->push_back(char(crc >> 8));
    block->push_back(char(crc & 0xFF));
}

// Makes the CRC of the block [at, at + size) right again after a change inside it.
void FixCrc(std::string* bytes, size_t at, size_t size) {
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(bytes->data()) + at, size - 2);
    (*bytes)[at + size - 2] = char(crc >> 8);
    (*bytes)[at + size - 1] = char(crc & 0xFF);
}

std::string EventBlock(DWORD id, DWORD value, std::u16string_view heading,
                       std::u16string_view place, std::u16string_view file,
                       std::u16string_view label) {
    std::string block = "FMPe";
    Put32(&block, id);
    Put32(&block, value);
    PutText(&block, heading, 36);
    PutText(&block, place, 64);
    PutText(&block, file, 256);
    PutText(&block, label, 256);
    PutCrc(&block);
    return block;
}

std::string Golden() {
    std::string header = "FMPs";
    PutText(&header, u"island", 64);
    Put32(&header, 2);          // 68 camera
    Put32(&header, 3);          // 72 light
    Put32(&header, 4);          // 76 fog
    Put32(&header, DWORD(-1));  // 80 bloom
    Put32(&header, 2);          // 84 date mode
    Put32(&header, 7);          // 88 day
    Put32(&header, 1);          // 92 time of day
    Put32(&header, 11);         // 96
    Put32(&header, 12);         // 100
    Put32(&header, DWORD(-13)); // 104
    PutText(&header, u"Aoi", 64);
    header.push_back(1); // 172 menu flag
    Put32(&header, 1);   // 173 events
    Put32(&header, 1);   // 177 fallback events
    Put32(&header, 1);   // 181 place states
    PutCrc(&header);
    std::string body = header;
    body += EventBlock(5, 50, u"heading", u"beach", u"main2", u"a");
    body += EventBlock(0xFFFFFFFF, 0xFFFFFFFF, u"fall", u"hill", u"main2", u"c");
    std::string place = "FMPp";
    PutText(&place, u"beach", 64);
    place.push_back(0);
    place.push_back(1);
    PutCrc(&place);
    body += place;
    std::string chunk = "FMPC";
    Put32(&chunk, 0);
    Put32(&chunk, DWORD(body.size()));
    PutCrc(&chunk);
    return chunk + body;
}

FieldMapEventRecord Event(DWORD id, DWORD value, const char16_t* heading, const char16_t* place,
                          const char16_t* label) {
    FieldMapEventRecord e{};
    e.id = id;
    e.value = value;
    CopyFieldMapText(e.heading, heading);
    CopyFieldMapText(e.place, place);
    CopyFieldMapText(e.scenarioFile, u"main2");
    CopyFieldMapText(e.scenarioLabel, label);
    return e;
}

class FieldMapChunkLayoutTest : public ::testing::Test {
protected:
    void Fill(CFieldMapSaveData* data) {
        ASSERT_EQ(S_OK, data->SetMapName(u"island"));
        data->cameraIndex = 2;
        data->lightIndex = 3;
        data->fogIndex = 4;
        data->bloomIndex = -1;
        data->dateMode = 2;
        data->day = 7;
        data->timeOfDay = 1;
        data->scriptValue1 = 11;
        data->scriptValue2 = 12;
        data->scriptValue3 = -13;
        CopyFieldMapText(data->dateLineName, u"Aoi");
        data->menuFlag = 1;
        const FieldMapEventRecord event = Event(5, 50, u"heading", u"beach", u"a");
        const FieldMapEventRecord fallback =
            Event(0xFFFFFFFF, 0xFFFFFFFF, u"fall", u"hill", u"c");
        ASSERT_EQ(S_OK, data->AddEvent(&event));
        ASSERT_EQ(S_OK, data->AddFallbackEvent(&fallback));
        ASSERT_EQ(S_OK, data->SetPlaceShown(u"beach", 0));
    }
    HRESULT Read(const std::string& bytes, CFieldMapSaveData* data) {
        return m_files.Read(bytes, [&](IRFile* file) { return data->Read(file); });
    }
    gamesave::CRecordFiles m_files;
};

TEST_F(FieldMapChunkLayoutTest, TheWriterMakesTheGoldenBytesAndTheReaderTakesThem) {
    CFieldMapSaveData data;
    ASSERT_NO_FATAL_FAILURE(Fill(&data));
    const std::string golden = Golden();
    ASSERT_EQ(golden.size(), kEnd);
    const std::string written = m_files.Write([&](IRWFile* file) { return data.Write(file); });
    ASSERT_EQ(written.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i) {
        ASSERT_EQ(BYTE(written[i]), BYTE(golden[i])) << "byte " << i;
    }
    CFieldMapSaveData read;
    ASSERT_EQ(S_OK, Read(golden, &read));
    EXPECT_EQ(2, read.cameraIndex);
    EXPECT_EQ(3, read.lightIndex);
    EXPECT_EQ(4, read.fogIndex);
    EXPECT_EQ(-1, read.bloomIndex);
    EXPECT_EQ(2u, read.dateMode);
    EXPECT_EQ(-13, read.scriptValue3);
    EXPECT_EQ(0, read.IsPlaceShown(u"beach"));
    ASSERT_EQ(1u, read.GetFallbackEventCount());
    EXPECT_EQ(std::u16string(u"hill"), read.GetFallbackEvent(0)->place);
}

// One field damaged at a time, the CRCs over it made right again: the field's own check refuses.
TEST_F(FieldMapChunkLayoutTest, EachCheckRefusesItsOwnField) {
    const std::string golden = Golden();
    struct SCase {
        const char* name;
        size_t at;       // the byte changed
        char value;      // its new value
        size_t crcBlock; // the block whose CRC is made right again (npos: none)
        size_t crcSize;
        HRESULT expected;
    };
    constexpr size_t kNone = std::string::npos;
    const SCase cases[] = {
        {"chunk tag", 3, 'D', 0, kChunkHeader, MakeHr(0x8007049Cu)},
        {"chunk version", 4, 1, 0, kChunkHeader, HR_FIELD_MAP_VERSION},
        {"chunk header CRC", 12, 0x55, kNone, 0, MakeHr(0x80040205u)},
        {"header magic", kHeaderBlock + 3, 'x', kHeaderBlock, 187, HR_FIELD_MAP_BLOCK},
        {"header CRC", kHeaderBlock + 185, 0x55, kNone, 0, HR_FIELD_MAP_BLOCK},
        {"event count", kHeaderBlock + 173, 9, kHeaderBlock, 187, MakeHr(0x8007000Du)},
        {"event magic", kFirstEvent + 3, 'x', kFirstEvent, 626, HR_FIELD_MAP_BLOCK},
        {"event CRC", kFirstEvent + 624, 0x55, kNone, 0, HR_FIELD_MAP_BLOCK},
        {"event without place", kFirstEvent + 4 + 44, 0, kFirstEvent, 626, E_INVALIDARG},
        {"fallback CRC", kFallbackEvent + 625, 0x55, kNone, 0, HR_FIELD_MAP_BLOCK},
        {"place magic", kPlace + 3, 'x', kPlace, 72, HR_FIELD_MAP_BLOCK},
        {"place CRC", kPlace + 71, 0x55, kNone, 0, HR_FIELD_MAP_BLOCK},
        {"place without name", kPlace + 4, 0, kPlace, 72, E_INVALIDARG},
    };
    testsupport::CCapturedLog log;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = golden;
        damaged[c.at] = c.value;
        if (c.crcBlock != kNone) {
            FixCrc(&damaged, c.crcBlock, c.crcSize);
        }
        CFieldMapSaveData read;
        EXPECT_EQ(c.expected, Read(damaged, &read));
    }
}

} // namespace
