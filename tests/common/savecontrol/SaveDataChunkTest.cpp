// Versioned save chunks: the header around the caller's data, nesting, the limits of End, and
// the reader's CRC check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/savecontrol/SaveDataChunk.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/DataFileUtil.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/ProcessSupport.h"

namespace {

// Checks the 14-byte header that CSaveDataChunk puts before a caller's data: tag, version, data
// size and a CRC over those 12 bytes. Begin reserves the header at the current position, the
// caller writes straight to the file, and End goes back to fill in the size and CRC. The tests
// compare the resulting bytes with literals, then read them through ReadSaveDataChunkHeader. They
// share one open file, which Bytes closes, so a test that goes on using it must open it again.
constexpr DWORD kTagGcmd = MakeFourCC('G', 'C', 'M', 'D');

class SaveDataChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_file.Open(m_folder.Wide("chunks.bin").c_str(), true, true, true), S_OK);
    }
    std::string Bytes() {
        m_file.Close();
        std::string bytes;
        mirabu::ReadWholeFile(m_folder.Wide("chunks.bin"), &bytes);
        return bytes;
    }
    UINT64 Position() {
        UINT64 at = 0;
        // A position that could not be read shows as a failed check here, and the caller gets 0.
        EXPECT_EQ(m_file.GetPosition64(&at), S_OK);
        return at;
    }

    // Declared before m_file so that the file object is destroyed first, while its folder still
    // exists.
    testsupport::CTempFolder m_folder;
    CRWFile m_file;
    testsupport::CCapturedLog m_log;
};

TEST_F(SaveDataChunkTest, HeadersAroundTheData) {
    // Four bytes in front make sure that the chunk works from where it began and not from offset
    // 0.
    ASSERT_EQ(m_file.Write("lead", 4), S_OK);
    CSaveDataChunk chunk;
    ASSERT_EQ(chunk.Begin(&m_file, kTagGcmd, 0), S_OK);
    ASSERT_EQ(chunk.End(), S_OK);
    // End leaves the position behind the chunk, so whatever is written next follows it directly.
    EXPECT_EQ(Position(), 4u + 14u);

    // The same object again, with nested chunks inside.
    ASSERT_EQ(chunk.Begin(&m_file, kTagGcmd, 0), S_OK);
    ASSERT_EQ(m_file.Write("abc", 3), S_OK);
    CSaveDataChunk inner;
    ASSERT_EQ(inner.Begin(&m_file, MakeFourCC('I', 'N', 'N', 'R'), 7), S_OK);
    ASSERT_EQ(m_file.Write("xy", 2), S_OK);
    ASSERT_EQ(inner.End(), S_OK);
    ASSERT_EQ(chunk.End(), S_OK);
    const std::string bytes = Bytes();
    const BYTE* b = reinterpret_cast<const BYTE*>(bytes.data());
    ASSERT_EQ(bytes.size(), 4u + 14u + 14u + 3u + 14u + 2u);

    const std::string empty = bytes.substr(4, 12);
    EXPECT_EQ(empty, std::string("GCMD\0\0\0\0\0\0\0\0", 12));
    // The outer chunk starts at 4 + 14 = 18. The whole nested chunk, header included, counts as
    // its data, so the size is 19, or 0x13.
    const std::string outer = bytes.substr(18, 12);
    EXPECT_EQ(outer, std::string("GCMD\0\0\0\0\x13\0\0\0", 12)); // 3 + 14 + 2 data bytes
    // The nested header follows the outer header and "abc": 18 + 14 + 3 = 35.
    const std::string nested = bytes.substr(35, 12);
    EXPECT_EQ(nested, std::string("INNR\x07\0\0\0\x02\0\0\0", 12));
    // The CRC covers the 12 header bytes and not the data, so damaged data does not show here.
    for (size_t at : {size_t{4}, size_t{18}, size_t{35}}) {
        const WORD crc = crc16::Update(0, b + at, 12);
        EXPECT_EQ(b[at + 12], crc16::StoredHigh(crc)) << at;
        EXPECT_EQ(b[at + 13], crc16::StoredLow(crc)) << at;
    }

    // Read back: position at the first data byte.
    ASSERT_EQ(m_file.Open(m_folder.Wide("chunks.bin").c_str(), true, false, false), S_OK);
    ASSERT_EQ(m_file.Seek64(18, FILE_BEGIN), S_OK);
    // The version starts at 9 because the expected value is 0, which an untouched variable would
    // otherwise match.
    DWORD tag = 0, version = 9, size = 0;
    ASSERT_EQ(ReadSaveDataChunkHeader(&m_file, &tag, &version, &size), S_OK);
    EXPECT_EQ(tag, kTagGcmd);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(size, 19u);
    EXPECT_EQ(Position(), 32u);
}

TEST_F(SaveDataChunkTest, TheGcmdExample) {
    CSaveDataChunk chunk;
    ASSERT_EQ(chunk.Begin(&m_file, kTagGcmd, 0), S_OK);
    ASSERT_EQ(m_file.Write("\1\2\3", 3), S_OK);
    ASSERT_EQ(chunk.End(), S_OK);
    const std::string bytes = Bytes();
    // Written out by hand, so the tag's byte order and the little-endian fields are checked
    // without the helpers that produce them.
    const BYTE expected[12] = {0x47, 0x43, 0x4D, 0x44, 0, 0, 0, 0, 3, 0, 0, 0};
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(bytes.substr(0, 12), std::string(reinterpret_cast<const char*>(expected), 12));
    const WORD crc = crc16::Update(0, expected, 12);
    EXPECT_EQ(BYTE(bytes[12]), crc16::StoredHigh(crc));
    EXPECT_EQ(BYTE(bytes[13]), crc16::StoredLow(crc));
}

TEST_F(SaveDataChunkTest, EndRefusals) {
    CSaveDataChunk chunk;
    EXPECT_EQ(chunk.End(), HR_SAVE_REFUSED);
    EXPECT_EQ(chunk.Begin(nullptr, kTagGcmd, 0), E_INVALIDARG);
    EXPECT_EQ(chunk.Begin(&m_file, 0, 0), E_INVALIDARG);
    ASSERT_EQ(chunk.Begin(&m_file, kTagGcmd, 0), S_OK);
    ASSERT_EQ(chunk.End(), S_OK);
    // A successful End closes the chunk, and a second one without a new Begin is refused.
    EXPECT_EQ(chunk.End(), HR_SAVE_REFUSED);

    // Data above 256 MiB (the file grows sparse): refused, the position left behind the version.
    ASSERT_EQ(m_file.Write("lead", 4), S_OK);
    ASSERT_EQ(chunk.Begin(&m_file, kTagGcmd, 5), S_OK);
    // The empty chunk above took 14 bytes and "lead" 4, so this chunk starts at 18.
    const LONGLONG start = 18;
    // The seek skips exactly 256 MiB of data, and the one byte written next takes the chunk over
    // the limit.
    ASSERT_EQ(m_file.Seek64(start + 14 + 0x10000000, FILE_BEGIN), S_OK);
    ASSERT_EQ(m_file.Write("z", 1), S_OK);
    EXPECT_EQ(chunk.End(), HR_INVALID_DATA);
    // The position is 26, behind the tag and version, where the size would go. The refused End has
    // closed the chunk too, so the next call gets HR_SAVE_REFUSED.
    EXPECT_EQ(Position(), UINT64(start + 8));
    EXPECT_EQ(chunk.End(), HR_SAVE_REFUSED);
    // Exactly 256 MiB is still a chunk.
    ASSERT_EQ(chunk.Begin(&m_file, kTagGcmd, 5), S_OK);
    // This chunk began at 26, where the refusal left the position. The seek counts from the end of
    // its header, so the data is 0x10000000 bytes and the limit itself is allowed.
    ASSERT_EQ(m_file.Seek64(0x10000000, FILE_CURRENT), S_OK);
    EXPECT_EQ(chunk.End(), S_OK);
}

TEST_F(SaveDataChunkTest, AnyFlippedHeaderBitFailsTheCrc) {
    CSaveDataChunk chunk;
    ASSERT_EQ(chunk.Begin(&m_file, kTagGcmd, 3), S_OK);
    ASSERT_EQ(m_file.Write("data", 4), S_OK);
    ASSERT_EQ(chunk.End(), S_OK);
    const std::string good = Bytes();
    // The 112 bits include the two CRC bytes, so damage to the checksum itself must be caught as
    // well.
    for (size_t bit = 0; bit < 14 * 8; ++bit) {
        std::string bytes = good;
        // Bit 34, for example, is in byte 4 with mask 4 and turns version 3 into 7.
        bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("flipped.bin"), bytes));
        CRWFile file;
        ASSERT_EQ(file.Open(m_folder.Wide("flipped.bin").c_str(), true, false, false), S_OK);
        DWORD tag = 0, version = 0, size = 0;
        EXPECT_EQ(ReadSaveDataChunkHeader(&file, &tag, &version, &size), HR_CHUNK_CRC) << bit;
    }
    // Thirteen bytes lack just the last CRC byte, and a header cut short is reported as end of
    // file and not as a CRC error.
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("cut.bin"), good.substr(0, 13)));
    CRWFile file;
    ASSERT_EQ(file.Open(m_folder.Wide("cut.bin").c_str(), true, false, false), S_OK);
    DWORD tag = 0, version = 0, size = 0;
    EXPECT_EQ(ReadSaveDataChunkHeader(&file, &tag, &version, &size), HR_HANDLE_EOF);
    // No whole header is left to read in this file, so E_INVALIDARG shows that the null pointer is
    // answered before the read.
    EXPECT_EQ(ReadSaveDataChunkHeader(&file, nullptr, &version, &size), E_INVALIDARG);
}

} // namespace
