/*
 * Checks a 16-bit CRC, and the file records built on it, against fixed values, a bit-by-bit
 * reference and the exact bytes in a file. The first tests work on memory. The others share a
 * fixture that creates an empty temporary file and passes its handle to the reads, writes and data
 * chunks under test. All of these move the one file position of that handle, so tests seek back
 * before reading what they wrote. A chunk is begun, filled and ended, and its eight-byte header is
 * then read back.
 */
#include "lib/app/CRC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using testsupport::CTempFolder;

class CrcFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_folder.Wide("crc.bin");
        // Share mode 0 keeps other handles out while this one is open, so the tests check the
        // contents through it.
        m_file = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp failed, and then there is no handle to
        // close.
        if (m_file != INVALID_HANDLE_VALUE) {
            CloseHandle(m_file);
        }
        mirabu::FileFaults::Reset();
    }

    // A move by 0 from the current place changes nothing and reports the position.
    LONGLONG Position() {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        LARGE_INTEGER pos;
        EXPECT_TRUE(SetFilePointerEx(m_file, zero, &pos, FILE_CURRENT));
        return pos.QuadPart;
    }
    // A failed assertion here leaves only this helper; the calling test goes on.
    void Seek(LONGLONG to) {
        LARGE_INTEGER d;
        d.QuadPart = to;
        ASSERT_TRUE(SetFilePointerEx(m_file, d, nullptr, FILE_BEGIN));
    }
    // The whole file, read through the test's own handle; the position is kept.
    std::string Contents() {
        const LONGLONG at = Position();
        Seek(0);
        // Reads at most 4096 bytes, so a longer file would come back cut.
        std::string bytes(4096, '\0');
        DWORD read = 0;
        EXPECT_TRUE(
            ReadFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
        bytes.resize(read);
        Seek(at);
        return bytes;
    }
    // Writes at the current position without any CRC, for chunk data and for damaged headers.
    void Write(const std::string& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    CTempFolder m_folder;
    std::u16string m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

TEST(Crc16, CheckValuesAndRunningCrc) {
    struct {
        const char* text;
        WORD crc;
    } const cases[] = {{"123456789", 0x31C3}, {"abc", 0x9DD6}, {"", 0x0000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CalcCrc16(c.text, static_cast<DWORD>(std::strlen(c.text)), nullptr), c.crc);
    }

    // Carried along in pieces it gives the same value, and the stored CRC (high byte first)
    // brings it back to 0.
    WORD running = GetCrc16Init();
    EXPECT_EQ(CalcCrc16("1234", 4, &running), CalcCrc16("1234", 4, nullptr));
    EXPECT_EQ(CalcCrc16("56789", 5, &running), 0x31C3);
    EXPECT_EQ(running, 0x31C3);
    // With the register at 0x31C3, the byte 0x31 cancels the high half and leaves 0xC300; 0xC3
    // then cancels that to 0.
    const BYTE stored[2] = {0x31, 0xC3};
    EXPECT_EQ(CalcCrc16(stored, 2, &running), 0);

    // A size of 0 stores the start value back.
    running = 0x1234;
    EXPECT_EQ(CalcCrc16(nullptr, 0, &running), 0x1234);
    EXPECT_EQ(running, 0x1234);
}

// The register shifted one bit at a time: the definition the tables are made from.
WORD BitwiseCrc16(WORD crc, const BYTE* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        // Each byte enters at the high end of the register, so its top bit is shifted out first.
        crc = static_cast<WORD>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            // When bit 15 is set before the shift, the polynomial is mixed in. The cast drops the
            // bit that moved past the 16th.
            crc =
                static_cast<WORD>((crc & 0x8000) != 0 ? (crc << 1) ^ crc16::kPolynomial : crc << 1);
        }
    }
    return crc;
}

TEST(Crc16, EightBytesAStepMatchTheBitwiseRegister) {
    // Random bytes, start registers, starts (any alignment) and lengths: every length up to a
    // few steps with each tail, then longer runs.
    std::mt19937 random(12345);
    // Larger than the longest run of 65535, so the range for the random start below is never 0.
    std::vector<BYTE> bytes(70000);
    for (BYTE& b : bytes) {
        b = static_cast<BYTE>(random());
    }
    for (size_t round = 0; round < 600; ++round) {
        // The first 200 rounds use each length from 0 to 39 five times; later ones are random.
        const size_t size = round < 200 ? round % 40 : random() % 65536;
        const size_t from = random() % (bytes.size() - size);
        const WORD start = static_cast<WORD>(random());
        const BYTE* data = bytes.data() + from;
        ASSERT_EQ(BitwiseCrc16(start, data, size), crc16::Update(start, data, size))
            << "size " << size << ", from " << from << ", start " << start;
        // The same run again through the public function, which takes the start value from the
        // pointer.
        WORD running = start;
        ASSERT_EQ(BitwiseCrc16(start, data, size),
                  CalcCrc16(data, static_cast<DWORD>(size), &running));
    }
}

TEST(Crc16, CopyMemoryCrcCopiesAndRuns) {
    const char source[] = "123456789";
    // Room for the nine digits only; the source's terminating zero is not copied.
    char destination[9] = {};
    WORD running = 0;
    EXPECT_TRUE(CopyMemoryCrc(source, destination, 9, &running));
    EXPECT_EQ(std::memcmp(source, destination, 9), 0);
    EXPECT_EQ(running, 0x31C3);
    EXPECT_TRUE(CopyMemoryCrc(source, destination, 9, nullptr));
}

TEST_F(CrcFileTest, RecordWrittenAndReadBackEndsAtZero) {
    WORD running = 0;
    ASSERT_TRUE(WriteFileCrc(m_file, "123456789", 9, &running));
    EXPECT_EQ(running, 0x31C3);
    const BYTE stored[2] = {crc16::StoredHigh(running), crc16::StoredLow(running)};
    // The CRC bytes themselves are not part of the running value, hence the null pointer.
    ASSERT_TRUE(WriteFileCrc(m_file, stored, 2, nullptr));

    Seek(0);
    char buffer[11];
    running = 0;
    // Nine data bytes and the two CRC bytes in one read bring the register to 0.
    ASSERT_TRUE(ReadFileCrc(m_file, buffer, 11, &running));
    EXPECT_EQ(running, 0);
}

TEST_F(CrcFileTest, ShortReadAndWriteSetTheirLastErrorAndKeepTheCrc) {
    testsupport::CCapturedLog log;
    // Leaves the position at the end of the file, so the read below finds nothing.
    Write("12");
    char buffer[4];
    // A value that is neither 0 nor a likely result, so any change by a failed call shows.
    WORD running = 0x5555;
    // At the end of the file.
    EXPECT_FALSE(ReadFileCrc(m_file, buffer, 4, &running));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    EXPECT_EQ(running, 0x5555);

    mirabu::FileFaults::ShortWrite(u"crc.bin", 1);
    EXPECT_FALSE(WriteFileCrc(m_file, "abcd", 4, &running));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_EQ(running, 0x5555);

    mirabu::FileFaults::FailWrite(u"crc.bin", ERROR_DISK_FULL);
    EXPECT_FALSE(WriteFileCrc(m_file, "abcd", 4, &running));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL); // not replaced by the logging in between
    EXPECT_TRUE(log.Contains(u"ERROR_DISK_FULL"));
}

TEST_F(CrcFileTest, ChunkHeaderBytesAndReadBack) {
    ASSERT_EQ(WriteDataChunkHeader(m_file, 16), S_OK);
    // FA DA is the magic and 10 00 00 00 the size 16, low byte first. The CRC of these six bytes
    // is 0x7D55, stored high byte first. The length is given because the text contains zero bytes.
    const std::string expected("\xFA\xDA\x10\x00\x00\x00\x7D\x55", 8);
    EXPECT_EQ(Contents(), expected);

    Seek(0);
    DWORD size = 0;
    ASSERT_EQ(ReadDataChunkHeader(m_file, &size), S_OK);
    EXPECT_EQ(size, 16u);
    // The reader stops right behind the header, where the chunk's data begins.
    EXPECT_EQ(Position(), 8);
}

TEST_F(CrcFileTest, EveryFlippedHeaderBitFailsTheCheck) {
    const std::string good("\xFA\xDA\x10\x00\x00\x00\x7D\x55", 8);
    testsupport::CCapturedLog log;
    for (int bit = 0; bit < 64; ++bit) {
        SCOPED_TRACE(bit);
        std::string bad = good;
        // Bit 20, for example, is bit 4 of byte 2 and turns the size byte 0x10 into 0x00.
        bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
        Seek(0);
        Write(bad);
        Seek(0);
        DWORD size = 0xCCCCCCCC;
        EXPECT_EQ(ReadDataChunkHeader(m_file, &size), HR_RECORD_CHECK);
        if (bit < 16) {
            EXPECT_EQ(size, 0xCCCCCCCCu); // a wrong magic fails before the size is read
        }
    }
}

TEST_F(CrcFileTest, ChunkHeaderCutShortIsAReadFailure) {
    testsupport::CCapturedLog log;
    // The magic is whole but the size is cut, so the result is the end-of-file error and not
    // HR_RECORD_CHECK.
    Write(std::string("\xFA\xDA\x10", 3));
    Seek(0);
    DWORD size = 0;
    EXPECT_EQ(ReadDataChunkHeader(m_file, &size), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
}

TEST_F(CrcFileTest, DataChunkStoresItsSize) {
    for (DWORD n : {0u, 1u, 300u}) {
        SCOPED_TRACE(n);
        // Chunks follow one another: those of 0, 1 and 300 bytes start at 0, 8 and 17.
        const LONGLONG start = Position();
        CDataChunk chunk;
        ASSERT_EQ(chunk.BeginOnHandle(m_file), S_OK);
        Write(std::string(n, 'x'));
        // The size is known only now, so End fills in the header at the chunk's start and returns
        // to its end.
        ASSERT_EQ(chunk.End(), S_OK);
        EXPECT_EQ(Position(), start + 8 + n); // back at the chunk's end

        Seek(start);
        DWORD size = 0xFFFF;
        ASSERT_EQ(ReadDataChunkHeader(m_file, &size), S_OK);
        EXPECT_EQ(size, n);
        // Reading the header left the position at this chunk's data, which the next chunk would
        // overwrite.
        Seek(start + 8 + n);
    }
}

TEST_F(CrcFileTest, DataChunkEndsAndRestarts) {
    CDataChunk chunk;
    EXPECT_EQ(chunk.End(), S_FALSE); // nothing open, nothing written
    EXPECT_EQ(Contents().size(), 0u);

    ASSERT_EQ(chunk.BeginOnHandle(m_file), S_OK);
    Write("abc");
    // A second start finishes the open chunk first.
    ASSERT_EQ(chunk.BeginOnHandle(m_file), S_OK);
    Write("defgh");
    ASSERT_EQ(chunk.End(), S_OK);
    EXPECT_EQ(chunk.End(), S_FALSE);

    Seek(0);
    DWORD size = 0;
    ASSERT_EQ(ReadDataChunkHeader(m_file, &size), S_OK);
    EXPECT_EQ(size, 3u);
    // The second header lies behind the first one's 8 bytes and its 3 bytes of data.
    Seek(8 + 3);
    ASSERT_EQ(ReadDataChunkHeader(m_file, &size), S_OK);
    EXPECT_EQ(size, 5u);
}

TEST_F(CrcFileTest, DataChunkOnAFileObject) {
    testsupport::CCapturedLog log;
    CDataChunk chunk;
    // A null file, an invalid handle and a file that was never opened are refused, and the same
    // chunk object can still be started afterwards.
    EXPECT_EQ(chunk.Begin(nullptr), E_INVALIDARG);
    EXPECT_EQ(chunk.BeginOnHandle(INVALID_HANDLE_VALUE), E_INVALIDARG);

    CRWFile closed;
    EXPECT_EQ(chunk.Begin(&closed), E_INVALIDARG);

    CRWFile file;
    ASSERT_EQ(file.Open(m_folder.Wide("chunk.bin").c_str(), true, true, true), S_OK);
    ASSERT_EQ(chunk.Begin(&file), S_OK);
    ASSERT_EQ(file.Write("1234", 4), S_OK);
    ASSERT_EQ(chunk.End(), S_OK);
    file.Close();

    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(m_folder.Wide("chunk.bin"), &bytes));
    // Eight header bytes and four of data.
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 6), std::string("\xFA\xDA\x04\x00\x00\x00", 6));
}

} // namespace
