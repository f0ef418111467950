/*
 * Exercises a record that keeps a growing set of bits under each name, first in memory and then
 * through its "SWTC" file form. The fixture writes a record to a temporary file and returns its
 * bytes, or puts given bytes in a file and reads them into a record. Header and Entry build the
 * same format by hand, with correct checksums, so a test can declare sizes or counts that the
 * writer would not produce. A block is a 10-byte header followed by entries, each made of a
 * 134-byte entry header and, when it has words, the words and a two-byte CRC.
 */
#include "lib/user/SkipText.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"

using testsupport::CCapturedLog;
using testsupport::CTempFolder;

namespace {

class SkipTextTest : public ::testing::Test {
protected:
    std::string WriteOut(const CBitSwitchDynamic& record) {
        const std::u16string path = m_Folder.Wide("out.bin");
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(record.Write(file), S_OK);
        // The file was opened with share mode 0, so it has to be closed before ReadWholeFile can
        // open it.
        CloseHandle(file);
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(path, &bytes));
        return bytes;
    }
    // Returns the result of Read instead of asserting it, because the damage tests expect
    // particular failures.
    HRESULT ReadIn(CBitSwitchDynamic* record, const std::string& bytes) {
        const std::u16string path = m_Folder.Wide("in.bin");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const HRESULT hr = record->Read(file);
        CloseHandle(file);
        return hr;
    }

    CCapturedLog m_Log;
    CTempFolder m_Folder;
};

void PutU32(std::string* s, DWORD v) {
    BYTE b[4];
    le::Store32(b, v);
    s->append(reinterpret_cast<const char*>(b), 4);
}

// The CRC covers the bytes from `from` to the current end and is computed before its own two bytes
// are appended, so it never includes itself.
void PutCrc(std::string* s, size_t from) {
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(s->data()) + from, s->size() - from);
    s->push_back(static_cast<char>(crc16::StoredHigh(crc)));
    s->push_back(static_cast<char>(crc16::StoredLow(crc)));
}

// Ten bytes: magic at 0, count at 4 and CRC at 8. The count is not tied to the entries that
// follow, which lets a test announce more than it supplies.
std::string Header(DWORD count) {
    std::string s = "SWTC";
    PutU32(&s, count);
    PutCrc(&s, 0);
    return s;
}

// One entry: an ASCII name, a declared size and that many bytes of words (0x01 each).
std::string Entry(const std::string& name, DWORD size, DWORD wordBytes) {
    // The name field is 64 UTF-16 units, zero-filled. An ASCII letter takes the low byte at 2 * i
    // and leaves the high byte zero.
    std::string s(128, '\0');
    for (size_t i = 0; i < name.size() && i < 64; ++i) {
        s[2 * i] = name[i];
    }
    // The size lands at offset 128 and the CRC at 132, which makes the entry header 134 bytes
    // long.
    PutU32(&s, size);
    PutCrc(&s, 0);
    // The declared size and the bytes really written are separate, so an entry can promise words
    // that are not there. Without words there is no second CRC either.
    if (wordBytes != 0) {
        const size_t from = s.size();
        s.append(wordBytes, '\x01');
        PutCrc(&s, from);
    }
    return s;
}

TEST_F(SkipTextTest, GrowsBy64WordsAndAnswersWithoutGrowing) {
    CBitSwitchDynamic record;
    EXPECT_FALSE(record.IsSet(u"s", 0));
    ASSERT_EQ(record.Set(u"s", 0), S_OK);
    // One growth step of 64 words holds 64 * 32 = 2048 bits, so bit 2047 still fits and bit 2048
    // needs a second step, giving 128 words.
    EXPECT_EQ(record.GetWordCount(u"s"), 64u);
    ASSERT_EQ(record.Set(u"s", 2047), S_OK);
    EXPECT_EQ(record.GetWordCount(u"s"), 64u);
    ASSERT_EQ(record.Set(u"s", 2048), S_OK);
    EXPECT_EQ(record.GetWordCount(u"s"), 128u);
    EXPECT_TRUE(record.IsSet(u"s", 0));
    EXPECT_TRUE(record.IsSet(u"s", 2047));
    EXPECT_TRUE(record.IsSet(u"s", 2048));
    EXPECT_FALSE(record.IsSet(u"s", 1));
    EXPECT_FALSE(record.IsSet(u"S", 0)); // names keep their case

    // Past the words: false, nothing grows.
    EXPECT_FALSE(record.IsSet(u"s", 100000));
    EXPECT_EQ(record.GetWordCount(u"s"), 128u);
    // Has to come before the refused calls below: the captured log accumulates, and this shows
    // that asking past the end is no error.
    EXPECT_FALSE(m_Log.Contains(u"error"));

    // The largest set ends at bit 20,479,999.
    ASSERT_EQ(record.Set(u"big", 20479999), S_OK);
    EXPECT_EQ(record.GetWordCount(u"big"), kBitSwitchMaxWords);
    EXPECT_EQ(record.Set(u"s", 20480000), E_INVALIDARG);
    // The index is refused before the name is added, so the count stays at 2, for "s" and "big".
    EXPECT_EQ(record.Set(u"new", 20480000), E_INVALIDARG);
    EXPECT_EQ(record.GetWordCount(u"s"), 128u);
    EXPECT_EQ(record.GetNameCount(), 2u);

    EXPECT_EQ(record.Set(nullptr, 0), E_INVALIDARG);
    EXPECT_FALSE(record.IsSet(nullptr, 0));
    EXPECT_EQ(record.Set(std::u16string(129, u'x').c_str(), 0), E_INVALIDARG);
    EXPECT_EQ(record.GetNameCount(), 2u);
    EXPECT_TRUE(m_Log.Contains(u"error"));

    record.Clear();
    EXPECT_EQ(record.GetNameCount(), 0u);
    EXPECT_FALSE(record.IsSet(u"s", 0));
}

TEST_F(SkipTextTest, WritesInNameOrderAndReadsBackBitForBit) {
    CBitSwitchDynamic empty;
    EXPECT_EQ(WriteOut(empty), Header(0));

    CBitSwitchDynamic record;
    ASSERT_EQ(record.Set(u"a", 5), S_OK);
    ASSERT_EQ(record.Set(u"a", 4000), S_OK);
    ASSERT_EQ(record.Set(u"B", 31), S_OK);
    const std::string bytes = WriteOut(record);
    // Bit 31 of "B" needs one step, 64 words or 256 bytes. Bit 4000 of "a" lies in word 125, so
    // two steps give 128 words or 512 bytes. With the header that makes 10 + 392 + 648 = 1050
    // bytes.
    ASSERT_EQ(bytes.size(), 10u + (134 + 256 + 2) + (134 + 512 + 2));
    EXPECT_EQ(bytes.substr(0, 4), "SWTC");
    EXPECT_EQ(le::Load32(reinterpret_cast<const BYTE*>(bytes.data()) + 4), 2u);
    EXPECT_EQ(bytes[10], 'B'); // 'B' (0x42) before 'a' (0x61)
    EXPECT_EQ(bytes[10 + 134 + 256 + 2], 'a');

    CBitSwitchDynamic back;
    // Set beforehand to show that Read replaces the old content instead of merging into it.
    ASSERT_EQ(back.Set(u"stale", 1), S_OK);
    ASSERT_EQ(ReadIn(&back, bytes), S_OK);
    EXPECT_EQ(back.GetNameCount(), 2u);
    EXPECT_EQ(WriteOut(back), bytes);
    EXPECT_TRUE(back.IsSet(u"a", 4000));
    EXPECT_TRUE(back.IsSet(u"B", 31));
    EXPECT_FALSE(back.IsSet(u"stale", 1));
}

TEST_F(SkipTextTest, LongNamesAreKeyedByTheirFirst64Characters) {
    // Exactly 64 characters fill the name field with no terminating zero, so reading back must
    // stop at the field's end.
    const std::u16string exact(64, u'e');
    const std::u16string longName = std::u16string(64, u'l') + std::u16string(36, u'1');
    const std::u16string sameStart = std::u16string(64, u'l') + u"2";
    CBitSwitchDynamic record;
    ASSERT_EQ(record.Set(exact.c_str(), 7), S_OK);
    ASSERT_EQ(record.Set(longName.c_str(), 9), S_OK);
    // Sharing its first 64 characters, the other name shares the set.
    ASSERT_EQ(record.Set(sameStart.c_str(), 10), S_OK);
    EXPECT_EQ(record.GetNameCount(), 2u);
    EXPECT_TRUE(record.IsSet(longName.c_str(), 10));
    // 128 characters still work for the callers.
    ASSERT_EQ(record.Set(std::u16string(128, u'l').c_str(), 11), S_OK);

    CBitSwitchDynamic back;
    ASSERT_EQ(ReadIn(&back, WriteOut(record)), S_OK);
    EXPECT_EQ(back.GetNameCount(), 2u);
    EXPECT_TRUE(back.IsSet(exact.c_str(), 7));
    EXPECT_TRUE(back.IsSet(longName.c_str(), 9));
    EXPECT_TRUE(back.IsSet(sameStart.c_str(), 10));
    EXPECT_TRUE(back.IsSet(std::u16string(64, u'l').c_str(), 11));
}

TEST_F(SkipTextTest, RefusesDamagedBlocks) {
    const std::string good = Header(1) + Entry("n", 256, 256);
    // XOR with 0x10 changes the chosen byte whatever its value, so each flipped copy differs from
    // the good block in exactly one bit.
    const auto flip = [&](size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x10);
        return s;
    };
    // The flipped copies break one checked field each, while the hand-built blocks have valid CRCs
    // and are refused for their content. Sizes must be multiples of 256 bytes: 260 is whole words
    // but not a whole step. 2560256 is one step above the limit of 2560000. A permitted size whose
    // words are missing counts as a damaged record, whereas a repeated name gives E_FAIL.
    const struct {
        const char* what;
        std::string bytes;
        HRESULT hr;
    } cases[] = {
        {"magic", flip(0), HR_RECORD_CHECK},
        {"header crc", flip(8), HR_RECORD_CHECK},
        {"entry crc", flip(10 + 132), HR_RECORD_CHECK},
        {"word crc", flip(10 + 134 + 256), HR_RECORD_CHECK},
        {"word", flip(10 + 134 + 3), HR_RECORD_CHECK},
        {"size 257", Header(1) + Entry("n", 257, 257), HR_RECORD_CHECK},
        {"size 260", Header(1) + Entry("n", 260, 260), HR_RECORD_CHECK},
        {"size 128", Header(1) + Entry("n", 128, 128), HR_RECORD_CHECK},
        {"too large", Header(1) + Entry("n", 2560256, 0), HR_RECORD_CHECK},
        {"words missing", Header(1) + Entry("n", 2560000, 0), HR_RECORD_CHECK},
        {"repeated name", Header(2) + Entry("n", 0, 0) + Entry("n", 0, 0), E_FAIL},
    };
    for (const auto& c : cases) {
        CBitSwitchDynamic record;
        EXPECT_EQ(ReadIn(&record, c.bytes), c.hr) << c.what;
    }
    // A short file fails with the read's error; the entries read so far stay.
    CBitSwitchDynamic record;
    EXPECT_TRUE(FAILED(ReadIn(&record, Header(2) + Entry("m", 256, 256))));
    EXPECT_TRUE(record.IsSet(u"m", 0));

    // The largest size is accepted.
    std::string big = Header(1) + Entry("n", 2560000, 2560000);
    ASSERT_EQ(ReadIn(&record, big), S_OK);
    EXPECT_EQ(record.GetWordCount(u"n"), kBitSwitchMaxWords);
    // Words are filled with 0x01 bytes, so the lowest bit of each byte is set. The last byte
    // starts at bit 20479999 - 7 = 20479992.
    EXPECT_TRUE(record.IsSet(u"n", 20479999 - 7));
}

} // namespace
