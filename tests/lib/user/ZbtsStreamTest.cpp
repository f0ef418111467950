/*
 * Exercises a stream of length-prefixed text records with a mark to which it can be rolled back,
 * and its "ZBTS" file form. The buffer starts with a 4-byte record count, followed by records of a
 * 4-byte length and their bytes. Appending text first returns to the mark and then continues the
 * marked record, while AppendRecord adds to what is there. Writing stores the data with the mark,
 * and reading restores the stream as it stood at the mark. Records turns a stream into strings for
 * comparison, and Piece and Block build records and files by hand, including damaged ones.
 */
#include "lib/user/ZuiBinaryTextScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"

using testsupport::CCapturedLog;
using testsupport::CTempFolder;

namespace {

// Copies each record by its stored length, so zero bytes inside a record survive and the result
// stays valid after the stream changes or reallocates.
std::vector<std::string> Records(const CZbtsStream& s) {
    std::vector<std::string> out;
    for (DWORD i = 0; i < s.GetRecordCount(); ++i) {
        const BYTE* r = s.GetRecord(i);
        out.emplace_back(reinterpret_cast<const char*>(r + 4), le::Load32(r));
    }
    return out;
}

// Has the same layout as a record in the buffer, so its bytes can be passed to AppendRecord
// directly or joined into a data block.
std::string Piece(const std::string& bytes) {
    std::string p(4, '\0');
    le::Store32(reinterpret_cast<BYTE*>(p.data()), static_cast<DWORD>(bytes.size()));
    return p + bytes;
}

void PutStreamU32(std::string* s, DWORD v) {
    BYTE b[4];
    le::Store32(b, v);
    s->append(reinterpret_cast<const char*>(b), 4);
}

// Covers the bytes from `from` to the current end, before the two CRC bytes are added, so header
// and data can each have their own checksum.
void PutStreamCrc(std::string* s, size_t from) {
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(s->data()) + from, s->size() - from);
    s->push_back(static_cast<char>(crc16::StoredHigh(crc)));
    s->push_back(static_cast<char>(crc16::StoredLow(crc)));
}

// A "ZBTS" block built by hand: header, then the data block when there is one.
std::string Block(const std::string& data, DWORD markCount, DWORD markLength,
                  DWORD sizeField = 0xFFFFFFFF) {
    // The default sizeField means the real size of data; another value is written as given, to
    // declare a wrong size. The CRC is computed after that, so it matches even a false header.
    // Magic, three numbers and CRC make 4 + 12 + 2 = 18 bytes.
    std::string s = "ZBTS";
    PutStreamU32(&s, sizeField != 0xFFFFFFFF ? sizeField : static_cast<DWORD>(data.size()));
    PutStreamU32(&s, markCount);
    PutStreamU32(&s, markLength);
    PutStreamCrc(&s, 0);
    // Empty data gets no CRC of its own; the block then ends after the header.
    if (!data.empty()) {
        const size_t from = s.size();
        s += data;
        PutStreamCrc(&s, from);
    }
    return s;
}

class ZbtsFile : public ::testing::Test {
protected:
    std::string WriteOut(const CZbtsStream& s) {
        const std::u16string path = m_Folder.Wide("out.bin");
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(s.Write(file), S_OK);
        // Share mode 0 keeps others out while the handle is open, so it is closed before the bytes
        // are read back.
        CloseHandle(file);
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(path, &bytes));
        return bytes;
    }
    HRESULT ReadIn(CZbtsStream* s, const std::string& bytes) {
        const std::u16string path = m_Folder.Wide("in.bin");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const HRESULT hr = s->Read(file);
        CloseHandle(file);
        return hr;
    }

    CTempFolder m_Folder;
};

TEST(ZbtsStream, AppendTextSplitsAtLineFeedsAfterTheMark) {
    CZbtsStream s;
    EXPECT_EQ(s.GetCapacity(), 0u);
    s.SetMark(); // no buffer yet: only a warning
    ASSERT_EQ(s.AppendText("A\nB"), S_OK);
    EXPECT_EQ(Records(s), (std::vector<std::string>{"A", "B"}));
    // The two records need 4 + 5 + 5 = 14 bytes, which is rounded up to a capacity of 256.
    EXPECT_EQ(s.GetCapacity(), 256u);
    // Appending again rebuilds the text after the mark (still at the empty start).
    ASSERT_EQ(s.AppendText("C"), S_OK);
    EXPECT_EQ(Records(s), (std::vector<std::string>{"C"}));
    // Count, length and one character: nothing of "A" and "B" is left in the used size.
    EXPECT_EQ(s.GetUsed(), 4u + 4u + 1u);

    // A line feed at the end opens a new record, which stays empty.
    ASSERT_EQ(s.AppendText("A\n"), S_OK);
    EXPECT_EQ(Records(s), (std::vector<std::string>{"A", ""}));

    // With the mark inside record 0, the text continues that record.
    ASSERT_EQ(s.AppendText("AB"), S_OK);
    // The mark now stands after "AB" in record 0. The following calls each drop what came after
    // it, so "C\nD" gives "ABC" and "D", and the next text starts again from "AB".
    s.SetMark();
    ASSERT_EQ(s.AppendText("C\nD"), S_OK);
    EXPECT_EQ(Records(s), (std::vector<std::string>{"ABC", "D"}));
    ASSERT_EQ(s.AppendText("\x82\xa0\n"), S_OK); // a double-byte character, then a line end
    EXPECT_EQ(Records(s), (std::vector<std::string>{"AB\x82\xa0", ""}));
    // Empty text appends nothing, so the call amounts to a rollback to the mark.
    ASSERT_EQ(s.AppendText(""), S_OK);
    EXPECT_EQ(Records(s), (std::vector<std::string>{"AB"}));
    // Record 0 begins right after the 4-byte count.
    EXPECT_EQ(s.GetLastOffset(), 4u);
    EXPECT_EQ(s.GetUsed(), 4u + 4u + 2u);
}

TEST(ZbtsStream, TextLengthAndRecordLimit) {
    CCapturedLog log;
    CZbtsStream s;
    EXPECT_EQ(s.AppendText(nullptr), E_INVALIDARG);
    const std::string full(1024, 'x');
    ASSERT_EQ(s.AppendText(full.c_str()), S_OK);
    EXPECT_EQ(Records(s), (std::vector<std::string>{full}));
    // At 1025 bytes the text is refused before the rollback, so the earlier record is still
    // complete.
    EXPECT_EQ(s.AppendText((full + "y").c_str()), E_INVALIDARG);
    EXPECT_EQ(Records(s), (std::vector<std::string>{full}));

    // Past the record limit the bytes stay appended and the call fails.
    CZbtsStream limited(4);
    EXPECT_EQ(limited.GetRecordLimit(), 4u);
    ASSERT_EQ(limited.AppendText("ABCD"), S_OK);
    // Unlike the text length, the record limit is applied after the bytes are in: five bytes
    // against a limit of 4 return E_INVALIDARG, yet "ABCDE" is stored. A caller must not take this
    // failure to mean an unchanged stream.
    EXPECT_EQ(limited.AppendText("ABCDE"), E_INVALIDARG);
    EXPECT_EQ(Records(limited), (std::vector<std::string>{"ABCDE"}));
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST(ZbtsStream, ReserveRollbackAppendAndAssign) {
    CCapturedLog log;
    CZbtsStream s;
    EXPECT_EQ(s.Rollback(), S_OK); // nothing held, nothing marked
    // Three bytes could not even hold the record count, which takes 4.
    EXPECT_EQ(s.Reserve(3), E_INVALIDARG);
    ASSERT_EQ(s.Reserve(10), S_OK);
    EXPECT_EQ(s.GetUsed(), 4u);
    EXPECT_EQ(s.GetRecordCount(), 0u);
    ASSERT_EQ(s.NewRecord(), S_OK);
    // NewRecord added a 4-byte length to the 4-byte count, so 8 bytes are in use and a smaller
    // buffer would cut them off. The capacity stays at the 10 reserved above.
    EXPECT_EQ(s.Reserve(7), E_INVALIDARG); // below the used 8
    EXPECT_EQ(s.GetCapacity(), 10u);
    // Growth rounds the needed size up to 256.
    const std::string a = Piece("abc");
    // With false the piece continues the last record, here the empty one from NewRecord. The need
    // is 4 + 4 + 3 = 11 bytes, one more than the capacity of 10.
    ASSERT_EQ(s.AppendRecord(reinterpret_cast<const BYTE*>(a.data()), false), S_OK);
    EXPECT_EQ(s.GetCapacity(), 256u);
    EXPECT_EQ(Records(s), (std::vector<std::string>{"abc"}));

    s.SetMark();
    EXPECT_EQ(s.GetMarkLength(), 3u);
    const std::string pieces = Piece("de") + Piece("fg") + Piece("");
    // The first piece continues the marked record, turning "abc" into "abcde"; the other two start
    // records of their own, even the empty one.
    ASSERT_EQ(s.RollbackAndAppend(3, reinterpret_cast<const BYTE*>(pieces.data())), S_OK);
    EXPECT_EQ(Records(s), (std::vector<std::string>{"abcde", "fg", ""}));

    CZbtsStream copy(9);
    EXPECT_EQ(copy.Assign(nullptr), E_INVALIDARG);
    EXPECT_EQ(copy.Assign(&copy), E_INVALIDARG);
    ASSERT_EQ(copy.Assign(&s), S_OK);
    EXPECT_EQ(Records(copy), Records(s));
    // Assign takes over the source's record limit as well, replacing the 9 given to the
    // constructor.
    EXPECT_EQ(copy.GetRecordLimit(), kZbtsDefaultRecordLimit);
    // The mark was copied along with the records, so the copy returns to "abc" by itself.
    ASSERT_EQ(copy.Rollback(), S_OK);
    EXPECT_EQ(Records(copy), (std::vector<std::string>{"abc"}));

    s.Clear();
    EXPECT_EQ(s.GetRecordCount(), 0u);
    // Clear drops the records and moves the mark back to the start but keeps the buffer for reuse.
    EXPECT_EQ(s.GetCapacity(), 256u);
    EXPECT_EQ(s.GetMarkOffset(), 4u);
    // An empty stream without a buffer assigns as empty.
    CZbtsStream none;
    ASSERT_EQ(copy.Assign(&none), S_OK);
    EXPECT_EQ(copy.GetRecordCount(), 0u);
    ASSERT_EQ(copy.AppendText("x"), S_OK);
    EXPECT_EQ(Records(copy), (std::vector<std::string>{"x"}));
}

TEST(ZbtsStream, CountChars) {
    CCapturedLog log;
    // The counts show how many bytes a leading byte takes with it: \x01 takes two and counts as
    // one character, \x02 takes three and counts as one, and \x03 and \x05 take one and count as
    // none. Thus "\x02xyzA" is 1 + 1 = 2. A sequence or double-byte character cut off by the end
    // gives -1 instead of a partial count.
    const struct {
        std::string text;
        INT32 count;
    } cases[] = {
        {"AB", 2},
        {std::string("\x01xy", 3), 1},
        {std::string("\x01x", 2), -1},
        {std::string("\x02xyzA", 5), 2},
        {std::string("\x02xy", 3), -1},
        {std::string("\x03\x01", 2), 0},
        {std::string("\x03\x07", 2), 0}, // logs "error"
        {std::string("\x05\x1f", 2), 0},
        {"\x82\xa0\x82\xa2", 2},
        {"A\x82", -1},
        {"\xa0\xdf", 2}, // half-width katakana are single bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZbtsCountChars(c.text.data(), static_cast<DWORD>(c.text.size())), c.count)
            << testing::PrintToString(c.text);
    }
    // A null pointer or a zero size counts as no characters, which differs from the -1 for cut
    // text.
    EXPECT_EQ(ZbtsCountChars(nullptr, 5), 0);
    EXPECT_EQ(ZbtsCountChars("A", 0), 0);
    const std::string record = Piece("\x82\xa0Z");
    EXPECT_EQ(ZbtsRecordCharCount(reinterpret_cast<const BYTE*>(record.data())), 2);
    EXPECT_EQ(ZbtsRecordCharCount(nullptr), 0);
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST_F(ZbtsFile, WriteThenReadBackToTheMark) {
    CZbtsStream s;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(s.NewRecord(), S_OK);
        const std::string piece = Piece("r" + std::to_string(i));
        // Passing false fills the record just opened by NewRecord; true would leave that one empty
        // and start another.
        ASSERT_EQ(s.AppendRecord(reinterpret_cast<const BYTE*>(piece.data()), false), S_OK);
    }
    // The mark must be set at the end, because reading back stops at it and would otherwise drop
    // the records.
    s.SetMark();
    const std::string all = WriteOut(s);
    EXPECT_EQ(all.substr(0, 4), "ZBTS");
    // The 300 lengths take 1200 bytes and the texts 20 + 270 + 800 = 1090; with the count, 2294
    // bytes are used. The last 2 are the data CRC.
    EXPECT_EQ(all.size(), kZbtsHeaderSize + s.GetUsed() + 2);
    CZbtsStream back;
    ASSERT_EQ(ReadIn(&back, all), S_OK);
    EXPECT_EQ(back.GetRecordCount(), 300u);
    EXPECT_EQ(Records(back), Records(s));

    // The mark after record 2; record 2 grows and more follow: only 2 come back, record 2 with
    // its length at the mark.
    CZbtsStream m;
    ASSERT_EQ(m.AppendText("one\ntwo"), S_OK);
    m.SetMark();
    const std::string more = Piece("-more") + Piece("three") + Piece("four");
    ASSERT_EQ(m.AppendRecord(reinterpret_cast<const BYTE*>(more.data()), false), S_OK);
    // "-more" and "three" each take 4 + 5 = 9 bytes, so the pieces begin at offsets 0, 9 and 18.
    // The first continues "two", and true makes the others new records.
    ASSERT_EQ(m.AppendRecord(reinterpret_cast<const BYTE*>(more.data()) + 9, true), S_OK);
    ASSERT_EQ(m.AppendRecord(reinterpret_cast<const BYTE*>(more.data()) + 18, true), S_OK);
    ASSERT_EQ(Records(m).size(), 4u);
    CZbtsStream cut;
    ASSERT_EQ(ReadIn(&cut, WriteOut(m)), S_OK);
    EXPECT_EQ(Records(cut), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(cut.GetMarkCount(), 2u);
    // Count, "one" and "two" remain, 18 bytes in all; the growth after the mark no longer counts
    // as used.
    EXPECT_EQ(cut.GetUsed(), 4u + 7u + 7u);

    // A stream that never held anything writes the header alone and reads back empty.
    CZbtsStream empty;
    const std::string header = WriteOut(empty);
    EXPECT_EQ(header.size(), kZbtsHeaderSize);
    CZbtsStream emptyBack;
    EXPECT_EQ(ReadIn(&emptyBack, header), S_OK);
    EXPECT_EQ(emptyBack.GetRecordCount(), 0u);
}

TEST_F(ZbtsFile, DamagedBlocksAreRefused) {
    CCapturedLog log;
    std::string data; // two records, "ab" and "c"
    PutStreamU32(&data, 2);
    data += Piece("ab") + Piece("c");
    CZbtsStream good;
    // Two marked records, the last with length 1 for "c", agree with the data, so this block is
    // the valid base for the damaged ones.
    ASSERT_EQ(ReadIn(&good, Block(data, 2, 1)), S_OK);
    EXPECT_EQ(Records(good), (std::vector<std::string>{"ab", "c"}));

    std::string badMagic = Block(data, 2, 1);
    badMagic[0] = 'X';
    std::string badHeaderCrc = Block(data, 2, 1);
    // Byte 17 is the second CRC byte, the last one of the 18-byte header.
    badHeaderCrc[17] ^= 1;
    std::string badDataCrc = Block(data, 2, 1);
    badDataCrc.back() ^= 1;
    std::string past; // the second record claims 9 bytes
    PutStreamU32(&past, 2);
    past += Piece("ab");
    PutStreamU32(&past, 9);
    past += "c";
    std::string short4; // a count of 3 for two records
    PutStreamU32(&short4, 3);
    short4 += Piece("ab") + Piece("c");
    std::string tail = data + "zz"; // bytes after the last record
    // Block computes its CRCs over the values it is given, so beyond the three checksum and magic
    // cases the refusal comes from comparing sizes, records and mark. A mark count of 3 exceeds
    // the two records, and a mark length of 2 exceeds the single byte of "c". The cases with a
    // zero mark show that the records are examined even when nothing is marked.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"magic", badMagic},
        {"header crc", badHeaderCrc},
        {"data crc", badDataCrc},
        {"mark count above the records", Block(data, 3, 0)},
        {"mark length without a mark count", Block(data, 0, 1)},
        {"mark record shorter than the mark", Block(data, 2, 2)},
        {"mark without data", Block("", 1, 0)},
        {"data size larger than the file", Block(data, 2, 1, 0xFFFFFFF0)},
        {"data size below the count", Block("", 0, 0, 3)},
        {"record past the block", Block(past, 0, 0)},
        {"count above the records", Block(short4, 0, 0)},
        {"bytes after the records", Block(tail, 0, 0)},
    };
    for (const auto& c : cases) {
        CZbtsStream s;
        EXPECT_EQ(ReadIn(&s, c.bytes), HR_RECORD_CHECK) << c.name;
        // Whatever was read, the stream is left consistent.
        EXPECT_EQ(s.Rollback(), S_OK) << c.name;
        EXPECT_EQ(s.GetRecordCount(), 0u) << c.name;
    }
    // A cut file is the read's own failure.
    CZbtsStream cut;
    // Ten bytes end inside the header, so no checksum can be compared yet.
    EXPECT_TRUE(FAILED(ReadIn(&cut, Block(data, 2, 1).substr(0, 10))));
    // A stream holding more than the stored size refuses to shrink.
    CZbtsStream full;
    ASSERT_EQ(full.AppendText(std::string(300, 'x').c_str()), S_OK);
    // The stream uses 4 + 4 + 300 = 308 bytes and the block's data takes 15. The block itself is
    // valid, so the result is E_INVALIDARG and not HR_RECORD_CHECK, as when Reserve is asked for
    // less than is in use.
    EXPECT_EQ(ReadIn(&full, Block(data, 2, 1)), E_INVALIDARG);
}

} // namespace
