/*
 * Checks Win32-style file calls running on a POSIX host: opening and sharing, reading and seeking,
 * saving by rename, folder listings, files held in memory, and the conversion of times. All tests
 * but the one on times use a fixture with a temporary folder; they prepare files through standard
 * streams, make the Win32 call, then compare its result and last error. The last error is read
 * soon after the call it belongs to, because a later call may overwrite it. Injected faults and
 * memory files are state outside any handle: the fixture resets the faults after each test, while
 * a test that puts memory files clears them itself.
 */
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/platform/base/TempFolder.h"

using namespace mirabu;

namespace {

// GoogleTest builds a new fixture object for every test, so each has its own m_dir and the same
// short names can be used again in different tests.
class FileTest : public testing::Test {
protected:
    // Runs even when an ASSERT has left the test early, so a fault that was set but not yet used
    // up cannot strike in the next test.
    void TearDown() override { FileFaults::Reset(); }

    // Makes a full path below the test's folder. The tests pass either separator and any letter
    // case here, because matching the name is part of what they check.
    std::u16string PathOf(std::u16string_view name) { return m_dir.Path(name); }

    // Writes through std::ofstream, so no share mode is asked for. An existing file is replaced,
    // and the temporary stream closes at the end of the statement, so the bytes are in the file
    // before the next line runs. A folder in the name has to exist already, as a stream creates
    // none.
    void Put(std::u16string_view name, const std::string& bytes) {
        std::ofstream(ToNativePath(PathOf(name)), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a test that must tell a missing
    // file from an empty one also calls FileExists.
    std::string Get(std::u16string_view name) {
        std::ifstream in(ToNativePath(PathOf(name)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Returns a raw handle that the caller closes. Failure is INVALID_HANDLE_VALUE, not null, so
    // the tests compare against that value.
    HANDLE Open(std::u16string_view name, DWORD access, DWORD share, DWORD creation) {
        return CreateFileW(PathOf(name).c_str(), access, share, nullptr, creation,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    CTempFolder m_dir;
};

// Short names keep the case tables readable: the first three are access rights, the last two share
// modes. A share mode of 0 admits no other open.
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;

} // namespace

// Runs the five creation modes, each over an existing file and a missing one. CREATE_ALWAYS and
// OPEN_ALWAYS succeed and still set ERROR_ALREADY_EXISTS when the file was there, so a caller has
// to judge success by the handle, not by the last error.
TEST_F(FileTest, CreateModes) {
    struct Case {
        const char* what;
        bool exists;
        DWORD creation;
        bool opens;
        DWORD error; // last error after the call
        std::string contentAfter;
    } cases[] = {
        {"new over existing", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
        {"new", false, CREATE_NEW, true, ERROR_SUCCESS, ""},
        {"always over existing", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {"always", false, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
        {"existing", true, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
        {"existing, missing", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, ""},
        {"open always, there", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
        {"open always", false, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
        {"truncate", true, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
        {"truncate, missing", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, ""},
    };
    for (const auto& c : cases) {
        // All rows use one name, so what the previous row left goes first. The result is ignored
        // because there may be nothing to delete.
        DeleteFileW(PathOf(u"f.bin").c_str());
        if (c.exists) {
            Put(u"f.bin", "old");
        }
        // A value no row expects: a successful open has to set ERROR_SUCCESS itself, and leaving
        // the old error in place would show as 12345.
        SetLastError(12345);
        HANDLE h = Open(u"f.bin", RW, 0, c.creation);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
        // The file is there afterwards if it was before or if the call made it. CREATE_NEW over an
        // existing file gives true || false, so it stays; OPEN_EXISTING on a missing one gives
        // false || false, so a failed open must not create it.
        EXPECT_EQ(FileExists(PathOf(u"f.bin")), c.exists || c.opens) << c.what;
        EXPECT_EQ(Get(u"f.bin"), c.contentAfter) << c.what;
    }
    // A missing folder on the way, and truncation without write access.
    EXPECT_EQ(Open(u"no/such/f.bin", R, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // Differs from ERROR_FILE_NOT_FOUND in the table, which stands for a missing last part in a
    // folder that exists.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open(u"f.bin", R, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    // The last row left f.bin missing, yet the error is not ERROR_FILE_NOT_FOUND: the arguments
    // are judged before the file is looked up.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Open(u"", R, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED); // the folder itself
}

// The check runs both ways: the first open's share mode must allow the second's access, and the
// second's share mode must allow the access the first already holds. In {R, SR | SW, W, SR} the
// first allows writing and the second allows the first's reading, so both stand.
TEST_F(FileTest, SharingRulesBetweenTwoOpens) {
    struct Case {
        DWORD access1, share1, access2, share2;
        bool secondOpens;
    } cases[] = {
        {R, SR, R, SR, true},       // readers sharing read
        {R, SR, RW, SR, false},     // the first does not share write
        {RW, SR, R, SR, false},     // the second does not let the writer keep writing
        {RW, SR, R, SR | SW, true}, // ... unless it shares write
        {RW, 0, R, SR | SW, false}, // no sharing at all
        {R, SR | SW, W, SR, true},  {W, SR | SW, W, SR | SW, true},
        {W, SR, W, SR, false},      {R, 0, R, SR, false},
    };
    Put(u"s.bin", "data");
    int i = 0;
    for (const auto& c : cases) {
        HANDLE a = Open(u"s.bin", c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE) << i;
        // Clears the violation a previous row may have left, so the check below sees only this
        // row's error.
        SetLastError(0);
        HANDLE b = Open(u"s.bin", c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens) << "case " << i;
        if (b != INVALID_HANDLE_VALUE) {
            CloseHandle(b);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "case " << i;
        }
        // Has to be closed before the next row, whose first open would otherwise be judged against
        // this one as well.
        CloseHandle(a);
        ++i;
    }
    // A refused CREATE_ALWAYS leaves the file alone; closing the holder frees it.
    HANDLE holder = Open(u"s.bin", R, SR, OPEN_EXISTING);
    // Truncation must wait until the sharing check has passed. If the file were emptied while
    // being opened, the refused call would already have wiped "data".
    EXPECT_EQ(Open(u"s.bin", W, SR, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Get(u"s.bin"), "data");
    CloseHandle(holder);
    HANDLE writer = Open(u"s.bin", W, 0, CREATE_ALWAYS);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
}

// Tests both directions, and they prove different things. A forked child starts with a copy of the
// parent's memory, so it could know of the parent's open from that alone. In the second half the
// child opens after the fork, and the parent can learn of it only through something the two
// processes share.
TEST_F(FileTest, SharingViolationAcrossProcesses) {
    Put(u"lock.bin", "x");
    HANDLE h = Open(u"lock.bin", RW, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::u16string path = PathOf(u"lock.bin");
    // Opens the file in a child and hands back the child's last error as its exit code, 0 meaning
    // the open succeeded. An exit code keeps only 8 bits, hence the mask; ERROR_SHARING_VIOLATION
    // is 32 and fits. 0xFF stands for a child that did not exit normally.
    auto childOpen = [&](DWORD access, DWORD share) {
        pid_t pid = fork();
        if (pid == 0) {
            HANDLE c = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
            // _exit skips destructors and exit handlers. With a plain return the child would carry
            // on through the test with its own copies of the fixture and of buffered output.
            _exit(c == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError() & 0xFF) : 0);
        }
        int status = 0;
        // Waiting here also ensures that whatever the child held is released before the next
        // check.
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 0xFFu;
    };
    EXPECT_EQ(childOpen(R, SR | SW), ERROR_SHARING_VIOLATION);
    CloseHandle(h);
    // The same request as before the close, so the earlier refusal came from the parent's handle
    // alone.
    EXPECT_EQ(childOpen(R, SR | SW), 0u);
    // And the other way round: a child holds the file while the parent tries.
    int ready[2], release[2];
    // The two pipes fix the order: the child reports on ready once it has tried to open, then
    // blocks on release until the parent is done. Without them the parent might try before the
    // file is held, or after the child has gone.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t pid = fork();
    if (pid == 0) {
        HANDLE c = CreateFileW(path.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
        char b = c == INVALID_HANDLE_VALUE ? 'n' : 'y';
        (void)!write(ready[1], &b, 1);
        (void)!read(release[0], &b, 1);
        _exit(0);
    }
    char b = 0;
    // Blocks until the child has opened the file; 'n' would mean that its open failed, and the
    // checks below would prove nothing.
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    EXPECT_EQ(b, 'y');
    // The child reads and shares reading only, so a writer is refused while a reader that shares
    // reading gets in.
    EXPECT_EQ(Open(u"lock.bin", W, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    HANDLE reader = Open(u"lock.bin", R, SR, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    (void)!write(release[1], &b, 1);
    waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        close(fd);
    }
}

// Reaching the end is not an error. From position 6 of 10 bytes a request for 16 succeeds with 4,
// and the next succeeds with 0; that zero count is how a caller recognises the end.
TEST_F(FileTest, ExactCountsAndEndOfFile) {
    HANDLE h = Open(u"c.bin", RW, 0, CREATE_ALWAYS);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr)); // short at the end: still a success
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, n), "6789");
    EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    // SetEndOfFile cuts at the current position, so the pointer has to be moved to 4 first.
    SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 4);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    // Access is checked per handle.
    h = Open(u"c.bin", R, SR, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    // h is closed by now and nothing has been opened since, so its old value must be recognised as
    // no longer valid.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The rows run in order on one handle, each starting where the last good one ended. In the 8-byte
// file they go to 3, 5 and 7; -8 from 7 would be -1 and is refused, as are the next two; -7 then
// reaches 0. The move to 0x140000000 lies beyond both the end and 32 bits and is allowed, and
// -0x13FFFFFFE from there comes back to 2.
TEST_F(FileTest, SeeksAre64BitAndNeverBeforeTheStart) {
    Put(u"seek.bin", "abcdefgh");
    HANDLE h = Open(u"seek.bin", R, SR, OPEN_EXISTING);
    struct Case {
        LONGLONG distance;
        DWORD method;
        LONGLONG expected; // -1: ERROR_NEGATIVE_SEEK, position unchanged
    } cases[] = {
        {3, FILE_BEGIN, 3},
        {2, FILE_CURRENT, 5},
        {-1, FILE_END, 7},
        {-8, FILE_CURRENT, -1},
        {-9, FILE_END, -1},
        {-1, FILE_BEGIN, -1},
        {-7, FILE_CURRENT, 0},
        {0x140000000LL, FILE_BEGIN, 0x140000000LL},
        {-0x13FFFFFFELL, FILE_CURRENT, 2},
    };
    // Changes only when a row succeeds, so after a refused seek it still holds the position the
    // file must have kept.
    LONGLONG pos = 0;
    for (const auto& c : cases) {
        LARGE_INTEGER d, out;
        d.QuadPart = c.distance;
        BOOL ok = SetFilePointerEx(h, d, &out, c.method);
        if (c.expected < 0) {
            EXPECT_FALSE(ok) << c.distance;
            EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
        } else {
            EXPECT_TRUE(ok) << c.distance;
            EXPECT_EQ(out.QuadPart, c.expected);
            pos = c.expected;
        }
        LARGE_INTEGER zero{}, now{};
        // A move of zero from the current position reports the position without changing it.
        SetFilePointerEx(h, zero, &now, FILE_CURRENT);
        EXPECT_EQ(now.QuadPart, pos);
    }
    // The 32-bit form carries the high half through its pointer.
    LONG high = 1;
    // A high half of 1 and a low half of 16 name position 0x100000010. The low half is returned,
    // and the new high half is written back through the pointer.
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    // With no pointer for the high half the distance is a signed 32-bit number, so -100 lies
    // before the start. INVALID_SET_FILE_POINTER can also be a valid low half, which is why the
    // last error is checked too.
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    CloseHandle(h);
}

// Both handles stand for one open file with one position: a reads "ab", b goes on with "cd", and
// after a is closed b still reads "ef". The share mode stays in force until the last of them is
// closed.
TEST_F(FileTest, DuplicatedHandlesMoveTogether) {
    Put(u"dup.bin", "abcdef");
    HANDLE a = Open(u"dup.bin", R, SR, OPEN_EXISTING);
    HANDLE b = nullptr;
    // With DUPLICATE_SAME_ACCESS the access argument is ignored, so the 0 does not take away the
    // right to read.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    char c[2];
    DWORD n;
    ReadFile(a, c, 2, &n, nullptr);
    ReadFile(b, c, 2, &n, nullptr);
    EXPECT_EQ(std::string(c, 2), "cd");
    // One open between them: the duplicate does not count as a second opener.
    EXPECT_EQ(Open(u"dup.bin", W, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    CloseHandle(a);
    ReadFile(b, c, 2, &n, nullptr);
    EXPECT_EQ(std::string(c, 2), "ef");
    EXPECT_EQ(Open(u"dup.bin", W, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE); // b still holds it
    CloseHandle(b);
    HANDLE w = Open(u"dup.bin", W, SR, OPEN_EXISTING);
    EXPECT_NE(w, INVALID_HANDLE_VALUE);
    CloseHandle(w);
}

// The save writes a file with ".tmp" added to the name and then renames it over the target, so the
// old contents stay whole until the new ones are complete. Faults set on the temporary name
// therefore hit the writing, and a fault on the target's name hits the rename.
TEST_F(FileTest, TempFileThenRenameSave) {
    Put(u"save.dat", "old");
    // The program spells the name in another case and with backslashes.
    const std::u16string target = m_dir.Path(u"SAVE.DAT");
    ASSERT_TRUE(WriteWholeFileAtomic(target, "new contents"));
    EXPECT_EQ(Get(u"save.dat"), "new contents");
    EXPECT_FALSE(FileExists(PathOf(u"save.dat.tmp")));

    // A failed write leaves the old file as it was, and no temporary behind.
    FileFaults::FailWrite(u"save.dat.tmp", ERROR_DISK_FULL);
    EXPECT_FALSE(WriteWholeFileAtomic(target, "lost"));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(Get(u"save.dat"), "new contents");
    EXPECT_FALSE(FileExists(PathOf(u"save.dat.tmp")));

    // Only 3 of the 9 bytes get written. The save has to compare the count with what it asked for,
    // or "cut" would replace the good file.
    FileFaults::ShortWrite(u"save.dat.tmp", 3);
    EXPECT_FALSE(WriteWholeFileAtomic(target, "cut short"));
    EXPECT_EQ(Get(u"save.dat"), "new contents");

    // The faults set earlier must be used up by now; otherwise the write would fail first and the
    // rename would never be reached.
    FileFaults::FailMove(u"save.dat", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WriteWholeFileAtomic(target, "not renamed"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get(u"save.dat"), "new contents");
    EXPECT_FALSE(FileExists(PathOf(u"save.dat.tmp")));

    // Rename rules.
    Put(u"a.tmp", "A");
    // Without MOVEFILE_REPLACE_EXISTING an existing target stops the move. The source has to stay
    // where it is, since the later moves use a.tmp again.
    EXPECT_FALSE(MoveFileExW(PathOf(u"a.tmp").c_str(), target.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE reader = Open(u"save.dat", R, SR, OPEN_EXISTING); // no FILE_SHARE_DELETE
    EXPECT_FALSE(MoveFileExW(PathOf(u"a.tmp").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(target.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(reader);
    reader = Open(u"save.dat", R, SR | FILE_SHARE_DELETE, OPEN_EXISTING);
    // The same move that was refused above. Only the reader's share mode has changed, so a file
    // can be replaced while open if its holder shares deletion.
    EXPECT_TRUE(MoveFileExW(PathOf(u"a.tmp").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
    CloseHandle(reader);
    EXPECT_EQ(Get(u"save.dat"), "A");
    EXPECT_TRUE(DeleteFileW(target.c_str()));
    // A second delete must report the file as missing, which shows that the first removed it at
    // once.
    EXPECT_FALSE(DeleteFileW(target.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Faults are set by bare file name and matched without regard to case: F.BIN applies to f.bin in
// the test's folder. The count of 2 refuses two opens and then lets the third through.
TEST_F(FileTest, InjectedFaults) {
    Put(u"f.bin", "0123456789");
    FileFaults::SharingViolation(u"F.BIN", 2);
    FileFaults::FailOpen(u"other.bin", ERROR_ACCESS_DENIED);
    // OPEN_ALWAYS would create this missing file, so the refusal can come only from the fault.
    EXPECT_EQ(Open(u"other.bin", R, SR, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Open(u"f.bin", R, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    HANDLE h = Open(u"f.bin", R, SR, OPEN_EXISTING); // the third open goes through
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Set after the open, the fault still reaches the handle, and it shortens one read only. The
    // position moves by the 3 bytes delivered, so the next request for 10 gets the remaining 7.
    FileFaults::ShortRead(u"f.bin", 3);
    char buf[10];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
    EXPECT_EQ(n, 7u);
    CloseHandle(h);
}

// Lookup ignores case while the stored spelling is kept: the folder made as Data answers to data
// and DATA, and listings return names as they were created.
TEST_F(FileTest, FoldersAndFind) {
    ASSERT_TRUE(CreateDirectoryW(PathOf(u"Data").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(PathOf(u"data").c_str(), nullptr)); // exists in another case
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only the last part of a path is created, so a missing parent is an error.
    EXPECT_FALSE(CreateDirectoryW(PathOf(u"x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    Put(u"Data/b.PNG", "1");
    Put(u"Data/A.png", "22");
    Put(u"Data/c.txt", "");
    EXPECT_EQ(GetFileAttributesW(PathOf(u"DATA").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(PathOf(u"data\\a.png").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so code that tests
    // only that bit would take a missing path for a folder.
    EXPECT_EQ(GetFileAttributesW(PathOf(u"data\\zz.png").c_str()), INVALID_FILE_ATTRIBUTES);

    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(PathOf(u"data\\*.png").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // FindFirstFileW already delivers a match, so it has to be stored before the loop asks for the
    // next one.
    std::vector<std::u16string> names{fd.cFileName};
    // A size of 2 belongs to A.png, although b.PNG was created first: matches come in name order,
    // and "*.png" matches either case.
    EXPECT_EQ(fd.nFileSizeLow, 2u);
    while (FindNextFileW(f, &fd)) {
        names.push_back(fd.cFileName);
    }
    // FindNextFileW returns false at the end and on failure alike; only this error says that the
    // listing was complete.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(f));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A.png", u"b.PNG"}));
    // No match means no search handle, so there is nothing to pass to FindClose.
    EXPECT_EQ(FindFirstFileW(PathOf(u"Data/*.bmp").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_FALSE(RemoveDirectoryW(PathOf(u"data").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    ASSERT_TRUE(CopyFileW(PathOf(u"Data/A.png").c_str(), PathOf(u"copy.png").c_str(), TRUE));
    EXPECT_EQ(Get(u"copy.png"), "22");
    // The last argument, TRUE, forbids overwriting, so the copy that worked a moment ago is
    // refused now that copy.png exists.
    EXPECT_FALSE(CopyFileW(PathOf(u"Data/A.png").c_str(), PathOf(u"copy.png").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

// Links are listed as themselves (never followed into a loop); a FIFO is no regular file.
TEST_F(FileTest, FindListsLinksAndSpecialFilesAsSuch) {
    ASSERT_TRUE(CreateDirectoryW(PathOf(u"in").c_str(), nullptr));
    Put(u"in/a.txt", "aa");
    const std::string in = ToNativePath(PathOf(u"in"));
    // A relative link target counts from the folder the link is in: file-link leads to a.txt, up
    // to the folder above, and loop to itself.
    ASSERT_EQ(::symlink("a.txt", (in + "/file-link").c_str()), 0);
    ASSERT_EQ(::symlink("..", (in + "/up").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (in + "/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((in + "/pipe").c_str(), 0600), 0);
    std::vector<std::pair<std::u16string, DWORD>> found;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(PathOf(u"in/*").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    do {
        found.emplace_back(fd.cFileName, fd.dwFileAttributes);
    } while (FindNextFileW(f, &fd));
    FindClose(f);
    // A link shows its target's attributes plus FILE_ATTRIBUTE_REPARSE_POINT. loop has no target
    // to resolve, so only the link bit remains. up carries the directory bit too, so code that
    // walks folders must test the link bit before descending, or it would climb back to the
    // parent.
    const std::vector<std::pair<std::u16string, DWORD>> expected = {
        {u".", FILE_ATTRIBUTE_DIRECTORY},
        {u"..", FILE_ATTRIBUTE_DIRECTORY},
        {u"a.txt", FILE_ATTRIBUTE_ARCHIVE},
        {u"file-link", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
        {u"loop", FILE_ATTRIBUTE_REPARSE_POINT},
        {u"pipe", FILE_ATTRIBUTE_DEVICE},
        {u"up", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
    };
    EXPECT_EQ(found, expected);
}

// The bound is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999. On failure the
// output is emptied, so no partial contents reach the caller.
TEST_F(FileTest, BoundedWholeFileReads) {
    Put(u"f.bin", std::string(1000, 'x'));
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(PathOf(u"f.bin"), &bytes, 1000));
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_FALSE(ReadWholeFile(PathOf(u"f.bin"), &bytes, 999));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_TRUE(bytes.empty());
    // A file whose size is not known in advance is cut off at the bound as well.
    EXPECT_FALSE(ReadWholeFile(u"/proc/self/status", &bytes, 16));
    // Files under /proc report a size of 0, so checking the size beforehand would let this one
    // through; the bytes must be counted while reading.
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
}

// Bytes put under a path are found by the ordinary open and read calls, whatever the case or
// separators of the name. The folder mem never exists on disk, and FileExists still answers for
// the disk alone.
TEST_F(FileTest, MemoryFilesAreReadWithoutTheDisk) {
    const std::u16string path = PathOf(u"mem/held.bin");
    MemoryFiles::Put(path, "in memory");
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(PathOf(u"MEM\\Held.bin"), &bytes));
    EXPECT_EQ(bytes, "in memory");
    EXPECT_FALSE(FileExists(path)); // nothing on disk
    // Two opens read on their own.
    HANDLE a = CreateFileW(path.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    // This open shares nothing while a is reading. On disk that would be a sharing violation;
    // files in memory do not apply the rule.
    HANDLE b = CreateFileW(path.c_str(), R, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    char first[3] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(a, first, 2, &got, nullptr));
    // b starts at the beginning whatever a has read: "in" from a and "i" from b make "ini".
    ASSERT_TRUE(ReadFile(b, first + 2, 1, &got, nullptr));
    EXPECT_EQ(std::string(first, 3), "ini");
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(a, &size));
    EXPECT_EQ(size.QuadPart, 9);
    CloseHandle(a);
    CloseHandle(b);
    // Memory files can only be read: asking for write access is refused, and so is a creation mode
    // that would empty the file, even with read access.
    EXPECT_EQ(CreateFileW(path.c_str(), RW, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileW(path.c_str(), R, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    MemoryFiles::Put(path, "replaced");
    ASSERT_TRUE(ReadWholeFile(path, &bytes));
    EXPECT_EQ(bytes, "replaced");
    MemoryFiles::Clear();
    EXPECT_FALSE(ReadWholeFile(path, &bytes));
    // After Clear the path is looked up on disk again, where the folder mem itself is missing,
    // hence the path error and not the file error.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// One copy of the bytes under several names: each name reads them (a name already known takes
// them instead of its old bytes), and each goes on as a file of its own.
TEST_F(FileTest, MemoryFilesUnderSeveralNames) {
    const std::u16string a = PathOf(u"mem/a.bin");
    const std::u16string b = PathOf(u"mem/b.bin");
    const std::u16string c = PathOf(u"mem\\c.bin");
    // Gives b earlier bytes, so the put under three names has something to replace.
    MemoryFiles::Put(b, "old");
    MemoryFiles::Put({a, b, c}, "shared");
    std::string bytes;
    for (const std::u16string& name : {a, PathOf(u"MEM/B.bin"), PathOf(u"mem/c.bin")}) {
        ASSERT_TRUE(ReadWholeFile(name, &bytes));
        EXPECT_EQ(bytes, "shared");
    }
    // From here the names must part: a new put on b and the removal of c may not touch the bytes a
    // still reads.
    MemoryFiles::Put(b, "other");
    MemoryFiles::Remove(c);
    ASSERT_TRUE(ReadWholeFile(a, &bytes));
    EXPECT_EQ(bytes, "shared");
    ASSERT_TRUE(ReadWholeFile(b, &bytes));
    EXPECT_EQ(bytes, "other");
    EXPECT_FALSE(ReadWholeFile(c, &bytes));
    EXPECT_FALSE(FileExists(a)); // nothing on disk
    MemoryFiles::Clear();
}

// The same names put again and again, as a harness puts input after input: each put is what
// its names read, longer or shorter than the last, while a file opened before a put, and a name
// left out of it, keep the bytes they had.
TEST_F(FileTest, MemoryFilesPutAgainUnderTheSameNames) {
    const std::u16string a = PathOf(u"mem/a.bin");
    const std::u16string b = PathOf(u"mem/b.bin");
    const std::u16string c = PathOf(u"mem/c.bin");
    std::string bytes;
    // Compares the whole contents, so bytes left over from a longer earlier put would show up.
    const auto reads = [&](const std::u16string& name, const std::string& expected) {
        return ReadWholeFile(name, &bytes) && bytes == expected;
    };
    // The contents shrink from 5000 bytes to 5 and then grow to 9000, so the length has to follow
    // each put in both directions.
    MemoryFiles::Put({a, b}, std::string(5000, 'x'));
    MemoryFiles::Put({a, b}, "short");
    EXPECT_TRUE(reads(a, "short"));
    EXPECT_TRUE(reads(b, "short"));
    MemoryFiles::Put({a, b}, std::string(9000, 'y'));
    EXPECT_TRUE(reads(b, std::string(9000, 'y')));

    // Open while its bytes are put again: the open file reads what it was opened on.
    HANDLE open = CreateFileW(a.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    // The handle was opened on the 9000 bytes of 'y'. Writing new contents over those bytes in
    // place would make the read below return "third" instead of sixteen 'y'.
    MemoryFiles::Put({a, b}, "second");
    MemoryFiles::Put({a, b}, "third");
    std::string held(16, '\0');
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(open, held.data(), DWORD(held.size()), &got, nullptr));
    EXPECT_EQ(held.substr(0, got), std::string(16, 'y'));
    CloseHandle(open);
    EXPECT_TRUE(reads(a, "third"));

    // A name that shares the bytes but is left out of the next put keeps them.
    MemoryFiles::Put({a, b, c}, "shared");
    // c still relies on the bytes it shares with a and b, so this put has to give the pair other
    // storage and not overwrite the common copy.
    MemoryFiles::Put({a, b}, "pair");
    EXPECT_TRUE(reads(a, "pair"));
    EXPECT_TRUE(reads(b, "pair"));
    EXPECT_TRUE(reads(c, "shared"));
    // One name of two put alone leaves the other its bytes, and a name given twice reads once.
    MemoryFiles::Put(a, "alone");
    EXPECT_TRUE(reads(a, "alone"));
    EXPECT_TRUE(reads(b, "pair"));
    // Both spellings are the same name, so the list holds one file twice.
    MemoryFiles::Put({a, PathOf(u"MEM/A.bin")}, "twice");
    EXPECT_TRUE(reads(a, "twice"));
    EXPECT_TRUE(reads(b, "pair"));
    // An empty list of names changes nothing.
    MemoryFiles::Put({}, "none");
    EXPECT_TRUE(reads(a, "twice"));
    MemoryFiles::Clear();
}

// Every read, seek and size query answers on a file in memory as it does on the same bytes on
// disk: what was read, the position, the result and the last error.
TEST_F(FileTest, MemoryFilesReadAndSeekAsFilesOnDisk) {
    const std::string bytes = "0123456789abcdefghij";
    Put(u"disk.bin", bytes);
    const std::u16string memory = PathOf(u"memory.bin");
    MemoryFiles::Put(memory, bytes);
    enum EOp { Read, Seek, Seek32, Size };
    struct Step {
        EOp op;
        LONGLONG value; // bytes to read or the distance
        DWORD method;   // of a seek
    };
    // Each script starts at position 0 of newly opened files, and its steps build on one another.
    // In the fourth, position 25 is past the 20 bytes and reads nothing; -10 leads to 15 and
    // "fgh", -30 from 18 is refused, and the next read gives "ij". Others try a seek method of 9,
    // which does not exist, and a move from 20 by 0x7FFFFFFFFFFFFFF0, whose sum exceeds a signed
    // 64-bit number.
    const std::vector<std::vector<Step>> scripts = {
        {{Read, 4, 0}, {Read, 0, 0}, {Read, 30, 0}, {Read, 1, 0}, {Size, 0, 0}},
        {{Seek, 5, FILE_BEGIN}, {Read, 3, 0}, {Seek, -2, FILE_CURRENT}, {Read, 4, 0}},
        {{Seek, -3, FILE_END}, {Read, 10, 0}, {Seek, 0, FILE_CURRENT}},
        {{Seek, 25, FILE_BEGIN},
         {Read, 2, 0},
         {Seek, 0, FILE_CURRENT},
         {Seek, -10, FILE_CURRENT},
         {Read, 3, 0},
         {Seek, -30, FILE_CURRENT},
         {Read, 2, 0}},
        {{Seek, -21, FILE_END}, {Seek, -1, FILE_BEGIN}, {Read, 1, 0}, {Seek, 7, 9}},
        {{Seek, 20, FILE_BEGIN},
         {Read, 1, 0},
         {Seek, 0x7FFFFFFFFFFFFFF0LL, FILE_CURRENT},
         {Seek, 0x7FFFFFFFFFFFFFF0LL, FILE_CURRENT},
         {Read, 1, 0}},
        {{Seek32, 6, FILE_BEGIN},
         {Seek32, -1, FILE_END},
         {Read, 3, 0},
         {Seek32, -40, FILE_CURRENT},
         {Read, 2, 0}},
    };
    for (size_t s = 0; s < scripts.size(); ++s) {
        HANDLE disk = Open(u"disk.bin", R, SR, OPEN_EXISTING);
        HANDLE mem = CreateFileW(memory.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(disk, INVALID_HANDLE_VALUE);
        ASSERT_NE(mem, INVALID_HANDLE_VALUE);
        for (size_t i = 0; i < scripts[s].size(); ++i) {
            const Step& step = scripts[s][i];
            SCOPED_TRACE(testing::Message() << "script " << s << " step " << i);
            // Everything a step yields goes into one string per file. The result from disk serves
            // as the expected value, so the scripts need no answers written beside them.
            std::string results[2];
            HANDLE handles[2] = {disk, mem};
            for (int k = 0; k < 2; ++k) {
                // A call that leaves the last error alone keeps 12345, so the comparison also
                // covers whether the error is set at all.
                SetLastError(12345);
                std::string& r = results[k];
                if (step.op == Read) {
                    std::string got(size_t(step.value), '\0');
                    // A count the call does not write stays 0xDEAD, which is larger than any
                    // buffer here; the check on n below then takes no bytes instead of a wrong
                    // length.
                    DWORD n = 0xDEAD;
                    const BOOL ok =
                        ReadFile(handles[k], got.data(), DWORD(step.value), &n, nullptr);
                    r = std::to_string(ok) + " " + std::to_string(n) + " " +
                        got.substr(0, n <= got.size() ? n : 0);
                } else if (step.op == Seek) {
                    LARGE_INTEGER d;
                    d.QuadPart = step.value;
                    LARGE_INTEGER at{};
                    const BOOL ok = SetFilePointerEx(handles[k], d, &at, step.method);
                    r = std::to_string(ok) + " " + std::to_string(at.QuadPart);
                } else if (step.op == Seek32) {
                    const DWORD at =
                        SetFilePointer(handles[k], LONG(step.value), nullptr, step.method);
                    r = std::to_string(at);
                } else {
                    // Starts at a value that is not the answer: for 20 bytes the high half has to
                    // be written as 0.
                    DWORD high = 7;
                    r = std::to_string(GetFileSize(handles[k], &high)) + " " + std::to_string(high);
                }
                r += " error " + std::to_string(GetLastError());
            }
            EXPECT_EQ(results[1], results[0]);
        }
        CloseHandle(disk);
        CloseHandle(mem);
    }
    // An open file keeps the bytes it was opened on when the path is given others or removed.
    HANDLE mem = CreateFileW(memory.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(mem, INVALID_HANDLE_VALUE);
    MemoryFiles::Put(memory, "other");
    MemoryFiles::Remove(memory);
    std::string got(32, '\0');
    DWORD n = 0;
    // Asks for 32 bytes so that all 20 of the old contents come back, and any beyond them would be
    // noticed.
    ASSERT_TRUE(ReadFile(mem, got.data(), DWORD(got.size()), &n, nullptr));
    EXPECT_EQ(got.substr(0, n), bytes);
    // Its times are readable, and a copy of it is a file on disk with its bytes.
    FILETIME written{};
    EXPECT_TRUE(GetFileTime(mem, nullptr, nullptr, &written));
    CloseHandle(mem);
    // The path was removed above, so the bytes are put again for CopyFileW to find.
    MemoryFiles::Put(memory, bytes);
    ASSERT_TRUE(CopyFileW(memory.c_str(), PathOf(u"copy.bin").c_str(), TRUE));
    EXPECT_EQ(Get(u"copy.bin"), bytes);
    MemoryFiles::Clear();
}

// Converts each date to ticks and back. From 1601 to 1970 there are 11,644,473,600 seconds, and at
// 10,000,000 ticks a second that gives the first row's number.
TEST(FileTime, SystemTimeRoundTrip) {
    struct Case {
        // The weekday comes before the day of the month: {1970, 1, 4, 1} is Thursday, 1 January,
        // with Sunday counted as 0.
        SYSTEMTIME st;
        ULONGLONG ticks; // 100 ns since 1601-01-01
    } cases[] = {
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2024, 2, 4, 29, 12, 34, 56, 789}, 133536836967890000ULL},
    };
    for (const auto& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
        EXPECT_EQ((ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.ticks);
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        // A FILETIME stores no weekday, so this one has to be worked out from the ticks.
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDayOfWeek, c.st.wDayOfWeek);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    }
    // Dates that do not exist or lie outside the FILETIME range fail instead of rolling over.
    const SYSTEMTIME bad[] = {
        {2024, 13, 0, 1, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0},  {2024, 4, 0, 31, 0, 0, 0, 0},
        {1900, 2, 0, 29, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},
    };
    // The rows are a month 13, 29 February in 2023, 31 April, 29 February in 1900, a day before
    // 1601, and the year after 30827, the last one SYSTEMTIME allows.
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft;
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // 2000 is divisible by 400 and so has a leap day, unlike 1900 above, which is divisible only
    // by 100.
    const SYSTEMTIME leapDay{2000, 2, 2, 29, 0, 0, 0, 0};
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(&leapDay, &ft));
}
