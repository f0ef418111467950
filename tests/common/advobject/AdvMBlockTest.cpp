// The "AdvM" framing on real files: the bytes written, and what a reader refuses.
#include <filesystem>
#include <string>
#include <vector>

#include "common/advobject/AdvMBlock.h"
#include "lib/app/CRC.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

namespace {

// The state of an empty scene: the body framed in the known block.
const std::vector<BYTE> kEmptyState = {0x41, 0x64, 0x50, 0x72, 0, 0, 0, 0, 0xEA, 0x4E,
                                       0x41, 0x64, 0x76, 0x4F, 0, 0, 0, 0, 0x7F, 0x33};

// Gives each test a folder named after the process id and the test, so runs in parallel do not
// overwrite each other's block file.
class AdvMBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Root = std::filesystem::temp_directory_path() /
                 ("advm-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Root);
        m_Path = mirabu::Utf8ToUtf16((m_Root / "block.bin").string());
    }
    void TearDown() override { std::filesystem::remove_all(m_Root); }

    std::string Write(const std::vector<BYTE>& body) {
        HANDLE file = CreateFileW(m_Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(WriteAdvMBlock(file, body), S_OK);
        // The file was opened with share mode 0, so the handle is closed before the file is read
        // back by name.
        CloseHandle(file);
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(m_Path, &bytes));
        return bytes;
    }
    // Puts the given bytes in the file unchecked, so callers can pass damaged blocks, and hands
    // the result back instead of expecting success.
    HRESULT Read(const std::string& bytes, std::vector<BYTE>* body) {
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(m_Path, bytes));
        HANDLE file = CreateFileW(m_Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const HRESULT hr = ReadAdvMBlock(file, body);
        CloseHandle(file);
        return hr;
    }

    std::filesystem::path m_Root;
    std::u16string m_Path;
};

TEST_F(AdvMBlockTest, EmptySceneStateGetsItsKnownCrcsAndComesBack) {
    const std::string bytes = Write(kEmptyState);
    // The frame adds 12 bytes: tag 4, body length 4, header CRC 2 and body CRC 2. A body of 20
    // makes 32, with the body at offset 10 and its CRC at offset 30.
    ASSERT_EQ(bytes.size(), GetAdvMBlockSize(20));
    // The length 20 is stored low byte first as 14 00 00 00. The explicit count of 10 keeps the
    // zero bytes, at which a plain C string would end.
    const std::string header("AdvM\x14\x00\x00\x00\xEA\xE6", 10);
    EXPECT_EQ(bytes.substr(0, 10), header);
    EXPECT_EQ(bytes.substr(10, 20), std::string(kEmptyState.begin(), kEmptyState.end()));
    EXPECT_EQ(bytes.substr(30), std::string("\x1B\x5A", 2));

    std::vector<BYTE> body;
    EXPECT_EQ(Read(bytes, &body), S_OK);
    EXPECT_EQ(body, kEmptyState);

    // Two blocks one after the other are told apart by position.
    std::vector<BYTE> other(300);
    // 300 is 0x012C, so the length needs two bytes. The values wrap at 256: index 37 gives 259,
    // stored as 3.
    for (size_t i = 0; i < other.size(); ++i) {
        other[i] = BYTE(i * 7);
    }
    // Write() replaces the file at m_Path, but the first block is already in memory, so the two
    // can be joined and written together.
    const std::string both = bytes + Write(other);
    EXPECT_TRUE(mirabu::WriteWholeFileAtomic(m_Path, both));
    HANDLE file = CreateFileW(m_Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<BYTE> first, second;
    // Both reads use one handle without a seek between them, so the first must stop exactly behind
    // its body CRC.
    EXPECT_EQ(ReadAdvMBlock(file, &first), S_OK);
    EXPECT_EQ(ReadAdvMBlock(file, &second), S_OK);
    CloseHandle(file);
    EXPECT_EQ(first, kEmptyState);
    EXPECT_EQ(second, other);

    // body still holds the scene state from the earlier read, so the check below also shows that
    // an empty block clears it.
    EXPECT_EQ(Read(Write({}), &body), S_OK);
    EXPECT_TRUE(body.empty());
}

TEST_F(AdvMBlockTest, DamagedOrCutBlocksAreRefusedAndLeaveNoBody) {
    const std::string good = Write(kEmptyState);
    struct Case {
        const char* what;
        size_t offset; // byte changed (xor 0x01), or the length kept when cut
        bool cut;
        HRESULT expected;
    };
    // Changed bytes must give HR_RECORD_CHECK and shortened files HR_HANDLE_EOF. Flipping offset 7
    // turns the length 0x14 into 0x01000014, far beyond the file, yet a check error is expected:
    // the header CRC has to be tested before the length is compared with the file.
    const Case cases[] = {
        {"tag", 0, false, HR_RECORD_CHECK},
        {"size (not under the body CRC)", 4, false, HR_RECORD_CHECK},
        {"size high byte", 7, false, HR_RECORD_CHECK},
        {"header CRC", 9, false, HR_RECORD_CHECK},
        {"body", 15, false, HR_RECORD_CHECK},
        {"body CRC", 31, false, HR_RECORD_CHECK},
        {"cut in the header", 6, true, HR_HANDLE_EOF},
        {"cut in the body", 20, true, HR_HANDLE_EOF},
        {"cut before the body CRC", 30, true, HR_HANDLE_EOF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CExpectedErrors refused;
        std::string bytes = good;
        if (c.cut) {
            bytes.resize(c.offset);
        } else {
            bytes[c.offset] = char(bytes[c.offset] ^ 0x01);
        }
        // Starts non-empty, so a reader that failed without clearing the caller's vector would be
        // noticed.
        std::vector<BYTE> body = {1, 2, 3};
        EXPECT_EQ(Read(bytes, &body), c.expected);
        EXPECT_TRUE(body.empty());
    }
}

TEST_F(AdvMBlockTest, SizeBeyondTheFileIsRefusedBeforeAllocating) {
    // A consistent header claiming 4 GiB - 1 bytes.
    std::string bytes("AdvM\xFF\xFF\xFF\xFF", 8);
    // The header needs a matching CRC over its first 8 bytes; otherwise the reader would refuse it
    // as damaged and the length would not be put to the test.
    WORD crc = 0;
    for (char ch : bytes) {
        crc = crc16::Update(crc, reinterpret_cast<const BYTE*>(&ch), 1);
    }
    // The CRC is stored high byte first, unlike the length before it.
    bytes += char(crc >> 8);
    bytes += char(crc & 0xFF);
    // Brings the file to 74 bytes: 8 of tag and length, 2 of CRC and 64 of body, far fewer than
    // the header claims.
    bytes += std::string(64, '\0');
    std::vector<BYTE> body;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(Read(bytes, &body), HR_HANDLE_EOF);
    }
    EXPECT_TRUE(body.empty());
}

} // namespace
