// The table file format through tablec fixtures: header counts, damage, string lengths, and
// the file side's string writer.
#include <gtest/gtest.h>

#include <optional>
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/skillinfo/SkillTables.h"
#include "game/datachar/dungeondata/CDTalkTable.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/File.h"
#include "lib/app/LsBinary2.h"
#include "tests/game/datachar/TableFixture.h"
#include "tests/support/StrictRun.h"

namespace {

// Two records of two numbers and two strings; the faults below address them by record and field,
// both counted from 0.
const char* const kTalkSource = "DTalk\n"
                                "5\t1\tアリス\tこんにちは\n"
                                "7\t-2\tBob\tHello\n";

// The first column repeats the row number, so a record read from the wrong place shows a wrong
// value.
tablec::STable SettingRows(DWORD count) {
    tablec::STable table;
    table.layout = &kSLEffectSettingLayout;
    for (DWORD i = 0; i < count; ++i) {
        const std::u16string n = mirabu::Utf8ToUtf16(std::to_string(i));
        table.records.push_back({n, u"1", u"2", u"3"});
    }
    return table;
}

// A talk table whose second line's text is `units` characters long.
tablec::STable TalkWithText(size_t units) {
    // The first record carries the long text. The short second one shows whether reading stayed in
    // step after it.
    tablec::STable table;
    table.layout = &kDTalkLayout;
    table.records.push_back({u"1", u"0", u"a", std::u16string(units, u'x')});
    table.records.push_back({u"2", u"0", u"b", u"end"});
    return table;
}

// One damaged or intact file, with the result of loading it and the number of records the table
// must hold afterwards.
struct SLoadCase {
    const char* name;
    tablec::SFaults faults;
    HRESULT expected;
    DWORD count;
};

// Loads go through the archive that the table fixture writes, so a test changes what LoadTalk sees
// by writing "talk.bin" again.
class CLsBinary2Test : public CTableTest {
protected:
    HRESULT LoadTalk(CDTalkTable* table) { return table->Load(u"DC.arc", u"talk.bin"); }
};

TEST_F(CLsBinary2Test, HeaderCountsAndDamage) {
    tablec::SFaults zero;
    zero.headerCount = 0;
    tablec::SFaults shortHeader;
    // One byte less than the header needs. This fails with E_FAIL, while damage among the records
    // gives HR_RECORD_CHECK.
    shortHeader.truncate = 31;
    tablec::SFaults flipNumber;
    // Damages the second record and leaves the first one sound, yet the table has to end up empty.
    flipNumber.flips.push_back({1, 0, 0});
    tablec::SFaults flipLength;
    flipLength.flips.push_back({0, 2, 1});
    tablec::SFaults flipText;
    // Byte 5 lies behind the string's 4-byte length, so it is the text that changes.
    flipText.flips.push_back({0, 3, 5});
    tablec::SFaults cut;
    // Leaves 28 bytes after the 32-byte header, so the records break off.
    cut.truncate = 60;
    tablec::SFaults impossible;
    impossible.headerCount = 60000; // far more than the bytes hold
    const SLoadCase cases[] = {
        {"intact", {}, S_OK, 2},
        {"count 0 with records after it", zero, S_OK, 0},
        {"under 32 bytes", shortHeader, E_FAIL, 0},
        {"flipped number", flipNumber, HR_RECORD_CHECK, 0},
        {"flipped length", flipLength, HR_RECORD_CHECK, 0},
        {"flipped string byte", flipText, HR_RECORD_CHECK, 0},
        {"cut short", cut, HR_RECORD_CHECK, 0},
        {"impossible count", impossible, HR_RECORD_CHECK, 0},
    };
    for (const SLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTable("talk.bin", kTalkSource, c.faults);
        CDTalkTable table;
        {
            // Exists only around a load that is to fail, so a load that should succeed runs
            // without it.
            std::optional<testsupport::CExpectedErrors> refused;
            if (FAILED(c.expected))
                refused.emplace();
            EXPECT_EQ(c.expected, LoadTalk(&table));
        }
        EXPECT_EQ(c.count, table.GetCount());
        EXPECT_EQ(c.count, table.GetTalkCount());
        if (FAILED(c.expected)) {
            // A failed load leaves no partial result: the header is blank again and not even the
            // first record can be reached.
            EXPECT_EQ(lsbinary2::kBlankId, table.GetHeader().id);
            EXPECT_EQ(nullptr, table.GetRecord(0));
        }
    }
}

TEST_F(CLsBinary2Test, CountAboveTheLimitReadsTheLimit) {
    tablec::SFaults faults;
    // A count above the limit is cut down to it, and the load succeeds because the file really
    // holds that many records.
    faults.headerCount = 70000;
    WriteParsed("SLEffect.bin", SettingRows(lsbinary2::kMaxRecords), faults);
    CSLEffectSetting table;
    ASSERT_EQ(S_OK, table.Load(u"DC.arc", u"SLEffect.bin"));
    EXPECT_EQ(lsbinary2::kMaxRecords, table.GetCount());
    EXPECT_EQ(65534, table.GetRecord(65534)->settings[0]);
    // Valid indexes end at count - 1; the count itself answers null.
    EXPECT_EQ(nullptr, table.GetRecord(table.GetCount()));
}

TEST_F(CLsBinary2Test, StringLengthLimit) {
    // 15000 units are stored with the length 30000; the field keeps what fits.
    WriteParsed("talk.bin", TalkWithText(15000));
    CDTalkTable table;
    ASSERT_EQ(S_OK, LoadTalk(&table));
    // 131 units and the terminator fill the field. The remainder of the 15000 is still read past,
    // or the next record would not yield "end".
    EXPECT_EQ(std::u16string(131, u'x'), table.GetRecord(0)->text);
    EXPECT_EQ(u"end", std::u16string(table.GetRecord(1)->text));

    // A record that is sound but for its length of 30001.
    tablec::SFaults faults;
    // Addresses record 0, field 3, the text.
    faults.stringLength = tablec::SFaults::SStringLength{0, 3, 30001};
    WriteParsed("talk.bin", TalkWithText(15000), faults);
    {
        testsupport::CExpectedErrors tooLong;
        EXPECT_EQ(HR_RECORD_CHECK, LoadTalk(&table));
    }
    EXPECT_EQ(0u, table.GetCount());

    // A zero length reads as an empty string.
    faults.stringLength = tablec::SFaults::SStringLength{0, 3, 0};
    WriteParsed("talk.bin", TalkWithText(15000), faults);
    ASSERT_EQ(S_OK, LoadTalk(&table));
    EXPECT_EQ(u"", std::u16string(table.GetRecord(0)->text));
}

TEST_F(CLsBinary2Test, AssignOfAnEmptyTableKeepsTheHeader) {
    tablec::SFaults zero;
    zero.headerCount = 0;
    WriteTable("talk.bin", kTalkSource, zero);
    CDTalkTable source;
    ASSERT_EQ(S_OK, LoadTalk(&source));
    // The copy is given two records of its own first, so the zero counts and the blank id can only
    // come from the assignment.
    CDTalkTable copy;
    WriteTable("talk.bin", kTalkSource);
    ASSERT_EQ(S_OK, LoadTalk(&copy));
    ASSERT_EQ(S_OK, copy.Assign(&source));
    EXPECT_EQ(0u, copy.GetCount());
    EXPECT_EQ(lsbinary2::kBlankId, copy.GetHeader().id);
    EXPECT_EQ(0u, copy.GetHeader().count);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, copy.Assign(nullptr));
    }
}

// These tests work on plain files in a temporary folder, without an archive or the table fixture.
class CLsBinary2FileTest : public ::testing::Test {
protected:
    testsupport::CTempFolder m_Folder;
};

TEST_F(CLsBinary2FileTest, StringsRoundTripThroughAFile) {
    const std::u16string path = m_Folder.Wide("record.bin");
    const std::u16string long300(300, u'あ');
    const std::u16string texts[] = {u"", u"Hello", u"日本語のテキスト", long300};
    {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
        CLsBinary2 writer;
        for (const auto& text : texts) {
            // Each string gets a checksum of its own, so the running value starts afresh; the
            // reader has to reset at the same points.
            writer.ResetCrc();
            ASSERT_EQ(S_OK, writer.WriteString(file.GetHandle(), text.c_str()));
            ASSERT_EQ(S_OK, writer.WriteCrc(file.GetHandle()));
        }
    }
    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &bytes));
    // "" is a zero length alone; 300 units are stored as 600 and 601 bytes.
    const size_t sizes = (4 + 2) + (4 + 11 + 2) + (4 + 17 + 2) + (4 + 601 + 2);
    ASSERT_EQ(sizes, bytes.size());
    // Skips the first three strings: 6 + 17 + 23 = 46. The length stored there counts 600 bytes,
    // without the extra byte that follows the text.
    const size_t long300At = (4 + 2) + (4 + 11 + 2) + (4 + 17 + 2);
    EXPECT_EQ(600u, le::Load32(reinterpret_cast<const BYTE*>(bytes.data() + long300At)));

    CRWFile file;
    ASSERT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
    CLsBinary2 reader;
    for (const auto& text : texts) {
        WCHAR field[512] = {};
        reader.ResetCrc();
        // The size is given in bytes, not in characters.
        ASSERT_EQ(S_OK, reader.ReadStringFromFile(file.GetHandle(), field, sizeof(field)));
        EXPECT_EQ(S_OK, reader.ReadCrcFromFile(file.GetHandle()));
        EXPECT_EQ(text.substr(0, 511), std::u16string(field));
    }
    // The four strings used up the file, so one more read meets its end, which has a result of its
    // own, apart from a failed record check.
    WCHAR field[8];
    {
        testsupport::CExpectedErrors atTheEnd;
        EXPECT_EQ(HR_HANDLE_EOF, reader.ReadStringFromFile(file.GetHandle(), field, sizeof(field)));
    }
}

TEST_F(CLsBinary2FileTest, WriteStringReportsAFailingWrite) {
    const std::u16string path = m_Folder.Wide("failing.bin");
    CRWFile file;
    ASSERT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
    CLsBinary2 writer;
    // The length goes through; the text's write fails.
    mirabu::FileFaults::FailWrite(u"failing.bin", ERROR_DISK_FULL, 1);
    {
        testsupport::CExpectedErrors diskFull;
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), writer.WriteString(file.GetHandle(), u"text"));
    }
    // Lifted before the next checks, so that their failures come from the bad arguments alone.
    mirabu::FileFaults::Reset();
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, writer.WriteString(INVALID_HANDLE_VALUE, u"text"));
        EXPECT_EQ(E_INVALIDARG, writer.WriteString(file.GetHandle(), nullptr));
    }
}

// One byte a record; counts the records ever constructed, so a test sees how many records a
// load made room for.
struct SCountedRecord {
    // Shared by all records and not reset by itself: a test sets it to 0 just before the load it
    // measures.
    static inline DWORD s_Made = 0;
    BYTE value = 0;
    // Only default construction counts, which is what making room does; copying a record into a
    // bigger room adds nothing.
    SCountedRecord() { ++s_Made; }
};

// The smallest table that can be loaded: a byte a record. It fetches the byte through the reader
// it is handed, a pointer to a member function, and so leaves the source of the bytes to the base
// class.
class CCountedTable : public TLsBinary2<SCountedRecord> {
public:
    HRESULT ReadRecordFields(HANDLE file, ByteReader readBytes, StringReader,
                             SCountedRecord* record) override {
        record->value = 0;
        return (this->*readBytes)(file, &record->value, 1);
    }
};

// The same table whose record reader first moves the file somewhere else, as a table class
// reading more than its records could.
class CWanderingTable : public CCountedTable {
public:
    HRESULT ReadRecordFields(HANDLE file, ByteReader readBytes, StringReader strings,
                             SCountedRecord* record) override {
        // Sends the file back to its start before every record. The values come out right only if
        // the handed reader does not depend on the file's position; otherwise it would pick up
        // bytes from the start of the file.
        EXPECT_TRUE(MoveFilePointer(file, 0, FILE_BEGIN, nullptr));
        return CCountedTable::ReadRecordFields(file, readBytes, strings, record);
    }
};

// A header claiming `claimed` records, `good` intact records (value i), then `garbage` bytes.
void WriteCountedTable(const std::u16string& path, DWORD claimed, DWORD good, DWORD garbage) {
    CRWFile file;
    EXPECT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
    CLsBinary2 writer;
    BYTE header[lsbinary2::kHeaderSize] = {};
    le::Store32(header + lsbinary2::kHeaderIdOffset, 0x54534554);
    le::Store32(header + lsbinary2::kHeaderCountOffset, claimed);
    EXPECT_EQ(S_OK, writer.WriteBytes(file.GetHandle(), header, sizeof(header)));
    for (DWORD i = 0; i < good; ++i) {
        // Wraps at 256, so record 256 holds 0 again; the checks convert their index in the same
        // way.
        const BYTE value = BYTE(i);
        writer.ResetCrc();
        EXPECT_EQ(S_OK, writer.WriteBytes(file.GetHandle(), &value, 1));
        EXPECT_EQ(S_OK, writer.WriteCrc(file.GetHandle()));
    }
    // May be empty, in which case a write of 0 bytes has to succeed.
    const std::string rest(garbage, '\xFF');
    EXPECT_EQ(S_OK, writer.WriteBytes(file.GetHandle(), rest.data(), int(rest.size())));
}

TEST_F(CLsBinary2FileTest, RecordsAreMadeAsTheyArrive) {
    struct SCase {
        const char* name;
        DWORD claimed, good, garbage;
        HRESULT expected;
        DWORD count;
        // An upper bound summed over every room made. For 70 records the rooms are 16, 32 and 64,
        // and the last is cut to the 70 claimed, so 182 in all.
        DWORD mostMade; // records constructed by the load, at most
    };
    // 9000 bytes of garbage alone would hold 3000 records of three bytes, so the claim passes the
    // size check and the damage is found only while reading.
    const SCase cases[] = {
        // Past the first room and two doublings: every record keeps its value.
        {"intact, 70 records", 70, 70, 0, S_OK, 70, 70 + 16 + 32 + 64},
        {"intact, 1 record", 1, 1, 0, S_OK, 1, 1},
        // The claim fits the bytes, but the 41st record is damaged: room is made for the
        // records read so far, not for the 3000 claimed.
        {"damaged after 40", 3000, 40, 9000, HR_RECORD_CHECK, 0, 16 + 32 + 64},
        {"damaged first", 3000, 0, 9000, HR_RECORD_CHECK, 0, 16},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = m_Folder.Wide("counted.bin");
        WriteCountedTable(path, c.claimed, c.good, c.garbage);
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
        CCountedTable table;
        // Set after the table is built, so that only the load is counted.
        SCountedRecord::s_Made = 0;
        {
            std::optional<testsupport::CExpectedErrors> refused;
            if (FAILED(c.expected))
                refused.emplace();
            EXPECT_EQ(c.expected, table.Load(file.GetHandle()));
        }
        EXPECT_LE(SCountedRecord::s_Made, c.mostMade);
        ASSERT_EQ(c.count, table.GetCount());
        for (DWORD i = 0; i < c.count; ++i) {
            EXPECT_EQ(BYTE(i), table.GetRecord(i)->value) << i;
        }
        if (FAILED(c.expected)) {
            // The records read before the damage are given up as well.
            EXPECT_EQ(nullptr, table.GetRecords());
            EXPECT_EQ(lsbinary2::kBlankId, table.GetHeader().id);
        }
    }
}

// A table read from the middle of a file (an archive member): whatever the table's records
// need of it, the load leaves the file past all the bytes it was allowed to read, and records
// further in than the first room made for them come through intact.
TEST_F(CLsBinary2FileTest, LoadLeavesTheFilePastWhatItMayRead) {
    // The bytes before the table make its start differ from the file's start, so a position
    // counted from 0 would show. The bytes after it stand for the next member, which a limited
    // load must leave alone.
    constexpr DWORD kBefore = 10;
    constexpr DWORD kAfter = 100;
    constexpr DWORD kWhole = 0xFFFFFFFF;
    // A marker for the cases only: it is replaced by the table's real size before the load, while
    // kWhole is passed on as it is.
    constexpr DWORD kMember = 0xFFFFFFFE; // the table's own size
    struct SCase {
        const char* name;
        DWORD claimed, good, garbage;
        DWORD maxBytes;
        bool wandering;
        HRESULT expected;
        DWORD count;
        bool leftAfterHeader; // a load of no records reads nothing past the header
    };
    // "Damaged after 2000" has 6000 good bytes and 3000 of garbage, just enough for the 3000
    // claimed. "Count past the bytes" claims 180000 bytes but has 30, and still the file must end
    // up behind the member.
    const SCase cases[] = {
        {"3000 records, the member", 3000, 3000, 0, kMember, false, S_OK, 3000, false},
        {"3000 records, the rest of the file", 3000, 3000, 0, kWhole, false, S_OK, 3000, false},
        {"3000 records, reader moving the file", 3000, 3000, 0, kMember, true, S_OK, 3000, false},
        {"damaged after 2000", 3000, 2000, 3000, kMember, false, HR_RECORD_CHECK, 0, false},
        {"damaged first, the rest of the file", 3000, 0, 9000, kWhole, false, HR_RECORD_CHECK, 0,
         false},
        {"count past the bytes", 60000, 10, 0, kMember, false, HR_RECORD_CHECK, 0, false},
        {"one record", 1, 1, 0, kMember, false, S_OK, 1, false},
        {"no records", 0, 0, 40, kMember, false, S_OK, 0, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string tablePath = m_Folder.Wide("table.bin");
        WriteCountedTable(tablePath, c.claimed, c.good, c.garbage);
        std::string table;
        ASSERT_TRUE(mirabu::ReadWholeFile(tablePath, &table));
        const std::u16string path = m_Folder.Wide("member.bin");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(path, std::string(kBefore, 'B') + table +
                                                           std::string(kAfter, '\xFF')));
        const DWORD maxBytes = c.maxBytes == kMember ? DWORD(table.size()) : c.maxBytes;
        const UINT64 fileEnd = kBefore + table.size() + kAfter;
        // With the 32-byte header, 3000 records make 9032 bytes: the member ends at 9042 and the
        // file at 9142. The case without records stops at 42 and leaves its 40 bytes of garbage
        // unread.
        const UINT64 expectedAt = c.leftAfterHeader      ? kBefore + lsbinary2::kHeaderSize
                                  : c.maxBytes == kWhole ? fileEnd
                                                         : kBefore + table.size();

        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
        // The load starts at the file's current position, so it has to be moved to the table
        // first.
        ASSERT_EQ(S_OK, file.Seek64(kBefore, FILE_BEGIN));
        CCountedTable plain;
        CWanderingTable wandering;
        // Both tables are new in each case; the reference picks one, and the virtual
        // ReadRecordFields does the rest.
        CCountedTable& loaded = c.wandering ? wandering : plain;
        {
            std::optional<testsupport::CExpectedErrors> refused;
            if (FAILED(c.expected))
                refused.emplace();
            EXPECT_EQ(c.expected, loaded.Load(file.GetHandle(), maxBytes));
        }
        UINT64 at = 0;
        // Checked after failed loads too, since the position is promised whatever the result.
        ASSERT_EQ(S_OK, file.GetPosition64(&at));
        EXPECT_EQ(expectedAt, at);
        ASSERT_EQ(c.count, loaded.GetCount());
        for (DWORD i = 0; i < c.count; ++i) {
            // Stops at the first wrong record instead of reporting up to 3000 of them.
            ASSERT_EQ(BYTE(i), loaded.GetRecord(i)->value) << i;
        }
    }
}

} // namespace
