/*
 * Drives the whole-file and windowed readers over real files in a scratch folder and checks result
 * codes, positions and log lines. FileTest owns the folder and clears injected faults after each
 * test. PartialFileTest adds a source handle parked at byte 1000 of an 1100-byte file, on which a
 * test opens its window. Window and source move one file pointer, so the order of seeks and reads
 * matters in those tests.
 */
#include "lib/app/File.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "FilesTestUtil.h"
#include "lib/app/CRC.h"
#include "lib/app/MD5.h"
#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/base/Sync.h"

using filestest::CLogCapture;
using filestest::CScratchFolder;

namespace {

// The added i / 251 keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is (1792
// + 1) & 0xFF = 1. A block read from the wrong offset therefore shows up as different data.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        s[i] = char((i * 7 + i / 251) & 0xFF);
    }
    return s;
}

class FileTest : public ::testing::Test {
protected:
    // Faults are armed by file name and not on an object, so one that a test left unused could
    // strike a later test.
    void TearDown() override { mirabu::FileFaults::Reset(); }

    CScratchFolder m_Dir;
};

TEST_F(FileTest, OpenModesFollowTheTable) {
    m_Dir.WriteFile("old.bin", "0123456789");
    // The rows run in order and depend on it: old.bin must keep its 10 bytes through the first
    // three rows, until the CREATE_ALWAYS row empties it.
    struct SCase {
        const char* name;
        bool read, write, createAlways;
        HRESULT expected;
        size_t sizeAfter; // of the file, when the open succeeded
    } cases[] = {
        {"old.bin", true, false, false, S_OK, 10},
        {"missing.bin", true, false, false, HR_FILE_NOT_FOUND, 0},
        {"old.bin", true, true, false, S_OK, 10}, // OPEN_ALWAYS keeps the contents
        {"new1.bin", true, true, false, S_OK, 0}, // and creates a missing file
        {"old.bin", false, true, true, S_OK, 0},  // CREATE_ALWAYS empties it
        {"new2.bin", false, true, false, S_OK, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " r" + std::to_string(c.read) + " w" +
                     std::to_string(c.write) + " c" + std::to_string(c.createAlways));
        CRWFile f;
        EXPECT_EQ(f.Open(m_Dir.Wide(c.name).c_str(), c.read, c.write, c.createAlways), c.expected);
        if (SUCCEEDED(c.expected)) {
            // No row expects 99, so a size that was never filled in cannot pass.
            UINT64 size = 99;
            EXPECT_EQ(f.GetSize64(&size), S_OK);
            EXPECT_EQ(size, c.sizeAfter);
        }
    }
    // Neither reading nor writing is refused by the system.
    CRWFile f;
    EXPECT_TRUE(FAILED(f.Open(m_Dir.Wide("old.bin").c_str(), false, false, false)));
    EXPECT_EQ(f.GetHandle(), INVALID_HANDLE_VALUE);
}

TEST_F(FileTest, ReadersShareAndWritersHoldTheFile) {
    m_Dir.WriteFile("a.bin", "abc");
    const std::u16string path = m_Dir.Wide("a.bin");
    // The clock records the pauses between open attempts, which lets the test count them.
    mirabu::VirtualClock clock;
    mirabu::ScopedClock useClock(clock);
    CRWFile reader1, reader2;
    ASSERT_EQ(reader1.Open(path.c_str(), true, false, false), S_OK);
    EXPECT_EQ(reader2.Open(path.c_str(), true, false, false), S_OK);
    // Both readers are closed before the writer opens, since a writer does not share the file with
    // readers.
    reader1.Close();
    reader2.Close();

    CRWFile writer;
    ASSERT_EQ(writer.Open(path.c_str(), true, true, false), S_OK);
    CLogCapture log;
    CRWFile blocked;
    EXPECT_EQ(blocked.Open(path.c_str(), true, false, false), HR_SHARING_VIOLATION);
    // Each failed attempt logs one line, so six lines mean six attempts, with five pauses between
    // them.
    EXPECT_EQ(log.CountContaining(u"error : hr=0x80070020, file=\""), 6u);
    EXPECT_EQ(clock.Sleeps().size(), 5u); // a pause between attempts, none after the last
}

TEST_F(FileTest, HeldFileFreedOnTheThirdAttemptOpens) {
    m_Dir.WriteFile("held.bin", "abc");
    mirabu::VirtualClock clock;
    mirabu::ScopedClock useClock(clock);
    // The first two opens fail and the third goes through, which gives two log lines and two
    // pauses.
    mirabu::FileFaults::SharingViolation(u"held.bin", 2);
    CLogCapture log;
    CRWFile f;
    EXPECT_EQ(f.Open(m_Dir.Wide("held.bin").c_str(), true, false, false), S_OK);
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.CountContaining(u"error : hr=0x80070020, file=\""), 2u);
    EXPECT_EQ(clock.Sleeps().size(), 2u);
}

TEST_F(FileTest, OtherOpenFailuresAreNotRetried) {
    mirabu::FileFaults::FailOpen(u"denied.bin", ERROR_ACCESS_DENIED, 1);
    CLogCapture log;
    HANDLE h = nullptr;
    EXPECT_EQ(OpenFileHandle(&h, m_Dir.Wide("denied.bin").c_str(), false, true, true),
              E_ACCESSDENIED);
    // One line means one attempt: access denied is returned at once, without the retries that a
    // sharing violation gets.
    EXPECT_EQ(log.CountContaining(u"hr=0x80070005"), 1u);
    EXPECT_EQ(OpenFileHandle(nullptr, u"x", true, false, false), E_INVALIDARG);
    EXPECT_EQ(OpenFileHandle(&h, nullptr, true, false, false), E_INVALIDARG);
}

TEST_F(FileTest, WritesAndReadsCarryCrcAndMd5) {
    const std::string data = Pattern(300);
    CRWFile f;
    ASSERT_EQ(f.Open(m_Dir.Wide("rw.bin").c_str(), true, true, true), S_OK);
    // The CRC covers the first 100 bytes and the MD5 the other 200. The reads below split the data
    // in the same way, so the running values can be compared pair by pair.
    WORD writeCrc = GetCrc16Init();
    CMD5 writeMd5;
    writeMd5.Init();
    ASSERT_EQ(f.WriteCrc(data.data(), 100, &writeCrc), S_OK);
    ASSERT_EQ(f.WriteMd5(data.data() + 100, 200, &writeMd5), S_OK);

    // Reads and writes use one position, which stands at 300 after the writes.
    ASSERT_EQ(f.Seek64(0, FILE_BEGIN), S_OK);
    std::string back(300, '\0');
    WORD readCrc = GetCrc16Init();
    CMD5 readMd5;
    readMd5.Init();
    ASSERT_EQ(f.ReadCrc(back.data(), 100, &readCrc), S_OK);
    ASSERT_EQ(f.ReadMd5(back.data() + 100, 200, &readMd5), S_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(readCrc, writeCrc);
    // A running value started from GetCrc16Init needs no closing step to equal the CRC computed in
    // one call over the same bytes.
    EXPECT_EQ(readCrc, CalcCrc16(data.data(), 100, nullptr));
    BYTE a[16], b[16];
    ASSERT_TRUE(writeMd5.Final(a));
    ASSERT_TRUE(readMd5.Final(b));
    EXPECT_EQ(0, memcmp(a, b, 16));

    UINT64 pos = 0;
    DWORD pos32 = 0;
    EXPECT_EQ(f.GetPosition64(&pos), S_OK);
    EXPECT_EQ(f.GetPosition32(&pos32), S_OK);
    EXPECT_EQ(pos, 300u);
    EXPECT_EQ(pos32, 300u);

    // Null running values are refused before anything moves.
    EXPECT_EQ(f.ReadCrc(back.data(), 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(f.WriteMd5(back.data(), 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(f.GetPosition64(&pos), S_OK);
    EXPECT_EQ(pos, 300u);
}

TEST_F(FileTest, ShortReadsAndWritesFail) {
    m_Dir.WriteFile("ten.bin", "0123456789");
    CRWFile f;
    ASSERT_EQ(f.Open(m_Dir.Wide("ten.bin").c_str(), true, true, false), S_OK);
    char buf[8];
    // Three bytes are left after this seek, so a read of four is reported as end of file and not
    // as a partial success.
    ASSERT_EQ(f.Seek64(-3, FILE_END), S_OK);
    EXPECT_EQ(f.Read(buf, 4), HR_HANDLE_EOF);

    // A write that is merely cut short carries no system error of its own and becomes E_FAIL. A
    // write that fails with an error, as in the next case, keeps that error's code.
    mirabu::FileFaults::ShortWrite(u"ten.bin", 2, 1);
    EXPECT_EQ(f.Write("abcd", 4), E_FAIL);

    mirabu::FileFaults::FailWrite(u"ten.bin", ERROR_DISK_FULL, 1);
    EXPECT_EQ(f.Write("abcd", 4), HRESULT_FROM_WIN32(ERROR_DISK_FULL));

    // A seek before the start fails in Seek, and Seek64 passes that failure on.
    EXPECT_EQ(f.Seek64(-1, FILE_BEGIN), HR_NEGATIVE_SEEK);
}

TEST_F(FileTest, AttachedAndDuplicatedHandlesShareThePosition) {
    m_Dir.WriteFile("d.bin", Pattern(100));
    const HANDLE h = CreateFileW(m_Dir.Wide("d.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
        CRWFile f(h);
        ASSERT_NE(f.GetHandle(), INVALID_HANDLE_VALUE);
        // The object works on a duplicate, so the handle values differ while both refer to one
        // open file and one position.
        EXPECT_NE(f.GetHandle(), h);
        EXPECT_EQ(f.GetNativeHandle(), f.GetHandle());
        ASSERT_EQ(f.Seek64(40, FILE_BEGIN), S_OK);
        HANDLE dup = INVALID_HANDLE_VALUE;
        ASSERT_EQ(f.DuplicateFileHandle(&dup), S_OK);
        LARGE_INTEGER p{};
        EXPECT_EQ(GetFilePosition(dup, &p), S_OK);
        EXPECT_EQ(p.QuadPart, 40);
        // The duplicate belongs to whoever asked for it and must be closed here; the object's own
        // handle stays open.
        CloseHandle(dup);
    }
    // The caller's handle outlives the object and moved with it.
    LARGE_INTEGER p{};
    EXPECT_EQ(GetFilePosition(h, &p), S_OK);
    EXPECT_EQ(p.QuadPart, 40);
    CloseHandle(h);

    CRWFile f;
    EXPECT_EQ(f.AttachHandle(INVALID_HANDLE_VALUE), E_INVALIDARG);
}

TEST_F(FileTest, SizesOfTwoGiBDoNotFitIn32Bits) {
    // The 32-bit calls end at 0x7FFFFFFF, not at 4 GiB. One byte more gives E_OUTOFMEMORY, while
    // the 64-bit calls still answer.
    const struct {
        UINT64 size;
        HRESULT size32;
    } cases[] = {{0x7FFFFFFFull, S_OK}, {0x80000000ull, E_OUTOFMEMORY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        m_Dir.WriteFile("big.bin", "");
        std::filesystem::resize_file(m_Dir.Path() / "big.bin", c.size); // sparse
        CRWFile f;
        ASSERT_EQ(f.Open(m_Dir.Wide("big.bin").c_str(), true, false, false), S_OK);
        UINT64 size64 = 0;
        DWORD size32 = 0;
        EXPECT_EQ(f.GetSize64(&size64), S_OK);
        EXPECT_EQ(size64, c.size);
        EXPECT_EQ(f.GetSize32(&size32), c.size32);
        // With the position moved to the end it equals the size, so GetPosition32 meets the same
        // limit as GetSize32.
        ASSERT_EQ(f.Seek64(LONGLONG(c.size), FILE_BEGIN), S_OK);
        EXPECT_EQ(f.GetPosition32(&size32), c.size32);
        BYTE digest[16];
        // The digest is requested only for the row that is refused; the other row would have to
        // read nearly 2 GiB.
        if (FAILED(c.size32)) {
            EXPECT_EQ(f.CalcFileMd5(digest), E_OUTOFMEMORY);
        }
    }
}

// Each operation of a closed object, with valid arguments.
std::vector<std::pair<const char*, std::function<HRESULT(IRFile&)>>> ReadOperations() {
    // The lambdas run after this function has returned, so the variables they write to have to be
    // static. Their contents are never checked, only the result codes.
    static BYTE buf[4];
    static WORD crc;
    static CMD5 md5;
    static LARGE_INTEGER li;
    static UINT64 u64;
    static DWORD u32;
    static HANDLE h;
    static BYTE digest[16];
    return {
        {"GetSize", [](IRFile& f) { return f.GetSize(&li); }},
        {"GetSize64", [](IRFile& f) { return f.GetSize64(&u64); }},
        {"GetSize32", [](IRFile& f) { return f.GetSize32(&u32); }},
        {"GetPosition", [](IRFile& f) { return f.GetPosition(&li); }},
        {"GetPosition64", [](IRFile& f) { return f.GetPosition64(&u64); }},
        {"GetPosition32", [](IRFile& f) { return f.GetPosition32(&u32); }},
        {"Seek", [](IRFile& f) { return f.Seek(&li, FILE_BEGIN); }},
        {"Seek64", [](IRFile& f) { return f.Seek64(0, FILE_BEGIN); }},
        {"Read", [](IRFile& f) { return f.Read(buf, 1); }},
        {"ReadCrc", [](IRFile& f) { return f.ReadCrc(buf, 1, &crc); }},
        {"ReadMd5", [](IRFile& f) { return f.ReadMd5(buf, 1, &md5); }},
        {"CalcFileMd5", [](IRFile& f) { return f.CalcFileMd5(digest); }},
        {"DuplicateFileHandle", [](IRFile& f) { return f.DuplicateFileHandle(&h); }},
    };
}

TEST_F(FileTest, ClosedObjectsRefuseEveryOperation) {
    m_Dir.WriteFile("c.bin", "abc");
    CRWFile rw;
    ASSERT_EQ(rw.Open(m_Dir.Wide("c.bin").c_str(), true, true, false), S_OK);
    rw.Close();
    CPartialFile partial;
    CArchiveReader never;
    // One object that was opened and then closed, and two that were never opened: both states must
    // answer alike.
    IRFile* objects[] = {&rw, &partial, &never};
    for (IRFile* f : objects) {
        EXPECT_EQ(f->GetHandle(), INVALID_HANDLE_VALUE);
        for (const auto& [name, op] : ReadOperations()) {
            SCOPED_TRACE(name);
            EXPECT_EQ(op(*f), E_HANDLE);
        }
    }
    WORD crc = 0;
    CMD5 md5;
    EXPECT_EQ(rw.Write("a", 1), E_HANDLE);
    EXPECT_EQ(rw.WriteCrc("a", 1, &crc), E_HANDLE);
    EXPECT_EQ(rw.WriteMd5("a", 1, &md5), E_HANDLE);
    // A null argument is refused first.
    EXPECT_EQ(rw.GetSize(nullptr), E_INVALIDARG);
    EXPECT_EQ(partial.Read(nullptr, 1), E_INVALIDARG);
}

class PartialFileTest : public FileTest {
protected:
    void SetUp() override {
        m_Data = Pattern(1100);
        m_Dir.WriteFile("w.bin", m_Data);
        m_Source = CreateFileW(m_Dir.Wide("w.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_Source, INVALID_HANDLE_VALUE);
        // A window starts where its source handle stands when it is opened, so this seek fixes the
        // start at byte 1000 and leaves 100 bytes for the window.
        LARGE_INTEGER at{};
        at.QuadPart = 1000;
        ASSERT_EQ(SetFilePosition(m_Source, &at, FILE_BEGIN), S_OK);
    }
    void TearDown() override {
        CloseHandle(m_Source);
        // This override replaces the base version, so the call is needed to clear injected faults
        // here as well.
        FileTest::TearDown();
    }
    // The position counts from the start of the window: 0 is byte 1000 of the file. A failed query
    // is recorded as a test failure and yields 0.
    LONGLONG Position() {
        LARGE_INTEGER p{};
        EXPECT_EQ(m_File.GetPosition(&p), S_OK);
        return p.QuadPart;
    }

    std::string m_Data;
    HANDLE m_Source = INVALID_HANDLE_VALUE;
    CArchiveReader m_File;
};

TEST_F(PartialFileTest, WindowMustFitTheRestOfTheFile) {
    // From byte 1000, 101 bytes would end one past the file's 1100, while 100 end exactly at it.
    // The refused open leaves the object closed, and it can be opened again.
    EXPECT_EQ(m_File.OpenOnHandle(m_Source, 101), E_INVALIDARG);
    EXPECT_EQ(m_File.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_File.OpenOnHandle(m_Source, 100), S_OK);
    EXPECT_EQ(m_File.GetStart(), 1000u);
    EXPECT_EQ(m_File.OpenOnHandle(INVALID_HANDLE_VALUE, 1), E_INVALIDARG);
}

TEST_F(PartialFileTest, SeeksStayInsideTheWindow) {
    ASSERT_EQ(m_File.OpenOnHandle(m_Source, 50), S_OK);
    // The rows run in order, because each starts from the position the one before left, and a
    // refused seek must not move it. From 10, a step of -11 would give -1 and one of 41 would give
    // 51, both outside 0 to 50. In the last row 10 plus the offset exceeds the 64-bit range; it
    // still has to count as past the end and not wrap round to a negative position.
    const struct {
        LONGLONG offset;
        DWORD method;
        HRESULT expected;
        LONGLONG position; // afterwards
    } cases[] = {
        {50, FILE_BEGIN, S_OK, 50},
        {51, FILE_BEGIN, HR_HANDLE_EOF, 50},
        {-1, FILE_BEGIN, HR_NEGATIVE_SEEK, 50},
        {0, FILE_END, S_OK, 50},
        {-50, FILE_END, S_OK, 0},
        {10, FILE_CURRENT, S_OK, 10},
        {-11, FILE_CURRENT, HR_NEGATIVE_SEEK, 10},
        {41, FILE_CURRENT, HR_HANDLE_EOF, 10},
        {0, 3, E_INVALIDARG, 10},
        {LONGLONG(0x7FFFFFFFFFFFFFFF), FILE_CURRENT, HR_HANDLE_EOF, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.method));
        EXPECT_EQ(m_File.Seek64(c.offset, c.method), c.expected);
        EXPECT_EQ(Position(), c.position);
    }
    LARGE_INTEGER size{};
    DWORD size32 = 0;
    EXPECT_EQ(m_File.GetSize(&size), S_OK);
    // The size is that of the window, not of the 1100-byte file or of the 100 bytes after the
    // start.
    EXPECT_EQ(size.QuadPart, 50);
    EXPECT_EQ(m_File.GetSize32(&size32), S_OK);
    EXPECT_EQ(size32, 50u);
}

TEST_F(PartialFileTest, ReadsStopAtTheWindowEnd) {
    ASSERT_EQ(m_File.OpenOnHandle(m_Source, 50), S_OK);
    ASSERT_EQ(m_File.Seek64(40, FILE_BEGIN), S_OK);
    char buf[11] = {};
    // Ten bytes are left in the window although the file goes on for another 50, so it is the
    // window that stops this read. A read that does not fit fails whole and is not shortened.
    EXPECT_EQ(m_File.Read(buf, 11), HR_HANDLE_EOF);
    EXPECT_EQ(Position(), 40); // nothing was read
    EXPECT_EQ(m_File.Read(buf, 10), S_OK);
    EXPECT_EQ(std::string(buf, 10), m_Data.substr(1040, 10));
    EXPECT_EQ(Position(), 50);
    // Reading nothing succeeds even at the very end.
    EXPECT_EQ(m_File.Read(buf, 0), S_OK);
}

TEST_F(PartialFileTest, PositionOutsideTheWindowIsAnError) {
    ASSERT_EQ(m_File.OpenOnHandle(m_Source, 50), S_OK);
    // The window and its source share one file pointer.
    const struct {
        // Offsets in the whole file: the window covers 1000 to 1049. 1050 is its end, where a
        // position may stand; 999 and 1051 are the first offsets outside on either side.
        LONGLONG absolute;
        HRESULT expected;
    } cases[] = {{999, HR_NEGATIVE_SEEK}, {1000, S_OK}, {1050, S_OK}, {1051, HR_HANDLE_EOF}};
    for (const auto& c : cases) {
        LARGE_INTEGER at{};
        at.QuadPart = c.absolute;
        // Moving the source from outside also moves the window's position, which is how it can
        // come to lie outside its range.
        ASSERT_EQ(SetFilePosition(m_Source, &at, FILE_BEGIN), S_OK);
        LARGE_INTEGER p{};
        EXPECT_EQ(m_File.GetPosition(&p), c.expected) << c.absolute;
        char b;
        if (FAILED(c.expected)) {
            // A read from such a position returns the same code as the position query and delivers
            // no data.
            EXPECT_EQ(m_File.Read(&b, 1), c.expected);
        }
    }
}

TEST_F(PartialFileTest, Md5OfTheWindow) {
    ASSERT_EQ(m_File.OpenOnHandle(m_Source, 100), S_OK);
    BYTE digest[16], expected[16];
    ASSERT_EQ(m_File.CalcFileMd5(digest), S_OK);
    CMD5 md5;
    md5.Init();
    // The same 100 bytes hashed straight from memory. Hashing the window must start at byte 1000
    // and leaves the position at the window's end.
    md5.Update(m_Data.data() + 1000, 100);
    md5.Final(expected);
    EXPECT_EQ(0, memcmp(digest, expected, 16));
    EXPECT_EQ(Position(), 100);
    EXPECT_EQ(m_File.CalcFileMd5(nullptr), E_INVALIDARG);
}

TEST_F(FileTest, Md5OfWholeFiles) {
    // No data, and one byte more than a read block.
    for (const size_t size : {size_t(0), size_t(1025)}) {
        SCOPED_TRACE(size);
        const std::string data = Pattern(size);
        m_Dir.WriteFile("m.bin", data);
        CRWFile f;
        ASSERT_EQ(f.Open(m_Dir.Wide("m.bin").c_str(), true, false, false), S_OK);
        BYTE digest[16], expected[16];
        ASSERT_EQ(f.CalcFileMd5(digest), S_OK);
        CMD5 md5;
        md5.Init();
        md5.Update(data.data(), DWORD(size));
        md5.Final(expected);
        EXPECT_EQ(0, memcmp(digest, expected, 16));
    }
    m_Dir.WriteFile("short.bin", Pattern(1025));
    CRWFile f;
    ASSERT_EQ(f.Open(m_Dir.Wide("short.bin").c_str(), true, false, false), S_OK);
    // The file's size promises more than the 100 bytes this read delivers, so hashing has to fail
    // and not return the digest of a part.
    mirabu::FileFaults::ShortRead(u"short.bin", 100, 1);
    BYTE digest[16];
    EXPECT_EQ(f.CalcFileMd5(digest), HR_HANDLE_EOF);
}

} // namespace
