/*
 * Packs small archives, opens their entries through the archive reader and compares what comes
 * back with what went in. MakeEntries builds the input and Pack writes it, with damage if asked.
 * OpenByName and OpenByNumber both end in Finish, which notes the handle's position, reads the
 * data and closes the handle, so a test has only an SOpened to check. Split archives keep their
 * data in numbered part files beside the main one.
 */
#include "lib/app/KestArc.h"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "FilesTestUtil.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "tools/kestpack/KestPack.h"

using filestest::CLogCapture;
using filestest::CScratchFolder;
using kestpack::SPackEntry;
using kestpack::SPackFaults;
using kestpack::SSplitLayout;

namespace {

// Every entry gets its own data, word and day, so a mix-up between entries is noticed. Entry 2,
// for example, ends in six times "c", has the word 0x1002 and falls on the 12th. The day is 10 +
// n, so a list of more than 22 names would run past the end of May.
std::vector<SPackEntry> MakeEntries(const std::vector<std::u16string>& names) {
    std::vector<SPackEntry> entries;
    DWORD n = 0;
    for (const auto& name : names) {
        SPackEntry e;
        e.name = name;
        e.data = "data of " + mirabu::Utf16ToUtf8(name) + std::string(n * 3, char('a' + n));
        e.word = 0x1000 + n;
        e.timeStamp = {2024, 5, 3, WORD(10 + n), 12, 34, 56, 789};
        entries.push_back(e);
        ++n;
    }
    return entries;
}

// Opens by name or number and reads the data from the handed-back handle.
struct SOpened {
    DWORD xr = 0;
    DWORD count = 0;
    KestArcEntryInfo info{};
    std::string data;
    LONGLONG position = -1; // of the handle when it came back
};

std::string ReadAll(HANDLE h, DWORD size) {
    std::string data(size, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, data.data(), size, &got, nullptr));
    // Cut to what was really read, so a short read shows as a difference and is not hidden behind
    // zero bytes.
    data.resize(got);
    return data;
}

SOpened Finish(DWORD xr, HANDLE h, SOpened o) {
    o.xr = xr;
    if (xr == KESTARC_OK) {
        LARGE_INTEGER p{};
        // The position has to be taken before ReadAll moves the handle.
        EXPECT_EQ(GetFilePosition(h, &p), S_OK);
        o.position = p.QuadPart;
        // Data of 1 MiB or more is not read and stays empty, which keeps the 2 GiB entry out of
        // memory.
        if (o.info.dataSize < (1u << 20)) {
            o.data = ReadAll(h, o.info.dataSize);
        }
        // After a successful open the handle belongs to the caller. After a failure there is none
        // to close.
        CloseHandle(h);
    }
    return o;
}

SOpened OpenByName(const std::u16string& arc, const std::u16string& name, bool findNumber = true) {
    SOpened o;
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD xr =
        KestArcOpenEntryEx(&h, arc.c_str(), name.c_str(), &o.count, &o.info, findNumber);
    return Finish(xr, h, o);
}

SOpened OpenByNumber(const std::u16string& arc, DWORD number) {
    SOpened o;
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD xr = KestArcOpenEntry(&h, arc.c_str(), number, &o.count, &o.info);
    return Finish(xr, h, o);
}

class KestArcTest : public ::testing::Test {
protected:
    std::u16string Pack(const std::vector<SPackEntry>& entries, const SPackFaults& faults = {},
                        const std::string& name = "test.arc") {
        const std::u16string path = m_Dir.Wide(name);
        // A fatal assertion cannot be used in a function that returns a value, so a failed write
        // is recorded and the path is returned all the same.
        EXPECT_EQ(kestpack::WriteArchive(path, entries, faults), S_OK);
        return path;
    }

    CScratchFolder m_Dir;
};

// The list is not in name order, so a number taken from an entry's sorted place instead of its
// packed place would be caught. It mixes upper and lower case, folders, Japanese and full-width
// letters.
const std::vector<std::u16string> kNames = {
    u"title.png", u"BG\\room01.jpg", u"日本語の名前.txt", u"a",
    u"Zeta.ogg",  u"bg\\room02.jpg", u"ｆｕｌｌ.dat",     u"empty.bin"};

void ExpectEntry(const SOpened& o, const SPackEntry& e, DWORD number, const std::u16string& path) {
    // A failed open leaves only this function, and the calling test goes on with its next check.
    ASSERT_EQ(o.xr, KESTARC_OK);
    EXPECT_EQ(std::u16string(o.info.name), e.name);
    EXPECT_EQ(o.info.entryNumber, number);
    EXPECT_EQ(std::u16string(o.info.path), path);
    EXPECT_EQ(o.info.dataSize, e.data.size());
    EXPECT_EQ(o.info.word, e.word);
    EXPECT_EQ(o.info.timeStamp.wDay, e.timeStamp.wDay);
    EXPECT_EQ(o.info.timeStamp.wMilliseconds, e.timeStamp.wMilliseconds);
    // The handle comes back already standing at the entry's data, so a caller can read dataSize
    // bytes without seeking.
    EXPECT_EQ(o.position, LONGLONG(o.info.dataOffset));
    EXPECT_EQ(o.data, e.data);
}

TEST_F(KestArcTest, EveryEntryOpensByNameAndByNumber) {
    auto entries = MakeEntries(kNames);
    // The last entry, empty.bin, holds no data at all; it must still open, with size 0.
    entries.back().data.clear();
    const std::u16string arc = Pack(entries);
    for (DWORD n = 0; n < entries.size(); ++n) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(entries[n].name));
        const SOpened byName = OpenByName(arc, entries[n].name);
        ExpectEntry(byName, entries[n], n, arc);
        EXPECT_EQ(byName.count, entries.size());
        ExpectEntry(OpenByNumber(arc, n), entries[n], n, arc);
    }
    // Without findNumber the number is left undetermined.
    EXPECT_EQ(OpenByName(arc, u"a", false).info.entryNumber, KEST_NO_NUMBER);
}

TEST_F(KestArcTest, NamesDifferingOnlyInCaseAreTheSameName) {
    const auto entries = MakeEntries(kNames);
    const std::u16string arc = Pack(entries);
    // The difference in case also covers full-width letters and the folder part of a name.
    for (const std::u16string wanted :
         {u"TITLE.PNG", u"bg\\ROOM01.JPG", u"zeta.OGG", u"ＦＵＬＬ.DAT", u"A"}) {
        const SOpened o = OpenByName(arc, wanted);
        EXPECT_EQ(o.xr, KESTARC_OK) << mirabu::Utf16ToUtf8(wanted);
        // Compared without case, because the spelling asked for differs from the one that was
        // packed.
        EXPECT_TRUE(mirabu::NamesEqualNoCase(o.info.name, wanted));
    }
    // The packer refuses names the reader could not tell apart.
    EXPECT_EQ(kestpack::WriteArchive(m_Dir.Wide("dup.arc"), MakeEntries({u"x.txt", u"X.TXT"})),
              E_INVALIDARG);
}

TEST_F(KestArcTest, OneEntryArchive) {
    const std::u16string arc = Pack(MakeEntries({u"m.bin"}));
    EXPECT_EQ(OpenByName(arc, u"m.bin").xr, KESTARC_OK);
    // These sort before the single entry, after it, and after it by one extra character, and the
    // last is empty. A search over one entry has to end in each of these cases.
    for (const std::u16string other : {u"a.bin", u"z.bin", u"m.bin2", u""}) {
        EXPECT_EQ(OpenByName(arc, other).xr, KESTARC_NOT_FOUND) << mirabu::Utf16ToUtf8(other);
    }
    EXPECT_EQ(KestArcHasEntry(arc.c_str(), u"M.BIN"), KESTARC_OK);
    CLogCapture log;
    EXPECT_EQ(KestArcHasEntry(arc.c_str(), u"n.bin"), KESTARC_NOT_FOUND);
    EXPECT_TRUE(log.Lines().empty()); // absence is an answer, not a failure
}

TEST_F(KestArcTest, NumbersStopAtTheCount) {
    const auto entries = MakeEntries({u"b", u"a", u"c"});
    const std::u16string arc = Pack(entries);
    // Numbers start at 0 and follow the packing order, so 2 is the last of three and belongs to
    // "c".
    const SOpened last = OpenByNumber(arc, 2);
    ExpectEntry(last, entries[2], 2, arc);
    EXPECT_EQ(OpenByNumber(arc, 3).xr, KESTARC_BAD_NUMBER);
    EXPECT_EQ(OpenByNumber(arc, 0xFFFFFFFF).xr, KESTARC_BAD_NUMBER);
}

TEST_F(KestArcTest, DamagedArchivesGiveTheirCodes) {
    const auto entries = MakeEntries({u"only.bin"});
    struct SCase {
        const char* what;
        SPackFaults faults;
        DWORD expected;
    };
    std::vector<SCase> cases;
    // Each lambda sets just the fields that make up its damage and leaves the rest at their
    // defaults, so the expected code can be traced to that one change.
    auto add = [&](const char* what, DWORD expected, auto change) {
        SCase c{what, {}, expected};
        change(c.faults);
        cases.push_back(c);
    };
    add("other magic", KESTARC_WRONG_KIND, [](SPackFaults& f) { f.magic = "KESU"; });
    add("header CRC", KESTARC_CRC_FAILED, [](SPackFaults& f) { f.badHeaderCrc = true; });
    add("version 3", KESTARC_BAD_VERSION, [](SPackFaults& f) { f.version = 3; });
    add("kind 3", KESTARC_INVALID, [](SPackFaults& f) { f.flags = 3; });
    // The bits above the kind are ignored: in 0xF0 the low bits are 0, and the archive opens like
    // an undamaged one. The values 2 and 3 sit in the low bits and are refused.
    add("kind bits above", KESTARC_OK, [](SPackFaults& f) { f.flags = 0xF0; });
    add("part file", KESTARC_WRONG_KIND, [](SPackFaults& f) { f.flags = 2; });
    add("name length 261", KESTARC_INVALID, [](SPackFaults& f) {
        f.nameLengthEntry = 0;
        f.nameLength = 261;
    });
    // The file is stretched to hold the claimed size, so the refusal comes from the size limit
    // alone. The next case leaves the file short and tests the file end instead.
    add("data size 0x80000001", KESTARC_INVALID, [](SPackFaults& f) {
        f.dataSizeEntry = 0;
        f.dataSize = 0x80000001u;
        f.extendToDataSize = true;
    });
    add("data size past the file end", KESTARC_INVALID, [](SPackFaults& f) {
        f.dataSizeEntry = 0;
        f.dataSize = 100;
    });
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string arc = Pack(entries, c.faults, "damaged.arc");
        // Lookup by name and by number must report the same code for the same damage.
        EXPECT_EQ(OpenByName(arc, u"only.bin").xr, c.expected);
        EXPECT_EQ(OpenByNumber(arc, 0).xr, c.expected);
        // Removed in each round so that no case starts from the file the previous one left, one of
        // which is over 2 GiB long.
        std::filesystem::remove(m_Dir.Path() / "damaged.arc");
    }
}

TEST_F(KestArcTest, DataOfExactly2GiBIsAccepted) {
    SPackFaults faults;
    faults.dataSizeEntry = 0;
    // The largest size that is accepted; one byte more is refused in the test of damaged archives.
    faults.dataSize = 0x80000000u;
    faults.extendToDataSize = true; // sparse
    const std::u16string arc = Pack(MakeEntries({u"huge.bin"}), faults);
    const SOpened o = OpenByName(arc, u"huge.bin");
    ASSERT_EQ(o.xr, KESTARC_OK);
    EXPECT_EQ(o.info.dataSize, 0x80000000u);
    EXPECT_EQ(o.position, LONGLONG(o.info.dataOffset));

    // The data-file path: a window of the entry on the handle.
    HANDLE h = INVALID_HANDLE_VALUE;
    KestArcEntryInfo info{};
    ASSERT_EQ(KestArcOpenEntryEx(&h, arc.c_str(), u"huge.bin", nullptr, &info, false), 0u);
    CArchiveReader reader;
    EXPECT_EQ(reader.OpenOnHandle(h, info.dataSize), S_OK);
    // The window does not need this handle any longer: the call below is refused for the size,
    // 0x80000000 being over the 32-bit limit of 0x7FFFFFFF, and not with E_HANDLE.
    CloseHandle(h);
    DWORD size32 = 0;
    EXPECT_EQ(reader.GetSize32(&size32), E_OUTOFMEMORY);
}

TEST_F(KestArcTest, MissingArchiveAndMissingFolder) {
    const struct {
        const char* path;
        DWORD expected;
        const char16_t* hr;
    } cases[] = {{"none.arc", KESTARC_FILE_NOT_FOUND, u"hr=0x80070002"},
                 {"nofolder/none.arc", KESTARC_PATH_NOT_FOUND, u"hr=0x80070003"}};
    for (const auto& c : cases) {
        // A new capture in each round empties the list, so the counts belong to this path alone.
        CLogCapture log;
        EXPECT_EQ(OpenByName(m_Dir.Wide(c.path), u"x").xr, c.expected);
        // One line for the file means one attempt: a missing archive is not tried again.
        EXPECT_EQ(log.CountContaining(u"file=\""), 1u);
        EXPECT_EQ(log.CountContaining(c.hr), 1u);
        // Asked after the counts, so anything it logs cannot disturb them.
        EXPECT_EQ(KestArcHasEntry(m_Dir.Wide(c.path).c_str(), u"x"), c.expected);
    }
    HANDLE h;
    EXPECT_EQ(KestArcOpenEntryEx(nullptr, u"a.arc", u"x", nullptr, nullptr, false),
              KESTARC_NULL_ARGUMENT);
    EXPECT_EQ(KestArcOpenEntryEx(&h, u"a.arc", nullptr, nullptr, nullptr, false),
              KESTARC_NULL_ARGUMENT);
    EXPECT_EQ(KestArcHasEntry(nullptr, u"x"), KESTARC_NULL_ARGUMENT);
}

TEST_F(KestArcTest, SplitArchivesReadTheirParts) {
    const auto entries = MakeEntries(kNames);
    const std::u16string dir = m_Dir.Wide("split.arc");
    // Eight entries at three to a part fill parts 7, 8 and 9 with 3, 3 and 2 entries. Three digits
    // turn the first into data007.dat.
    SSplitLayout layout;
    layout.baseName = u"data";
    layout.extension = u"dat";
    layout.digits = 3;
    layout.entriesPerPart = 3;
    layout.firstPart = 7;
    ASSERT_EQ(kestpack::WriteSplitArchive(dir, entries, layout), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_Dir.Path() / "data007.dat"));
    EXPECT_TRUE(std::filesystem::exists(m_Dir.Path() / "data009.dat"));
    for (DWORD n = 0; n < entries.size(); ++n) {
        SCOPED_TRACE(n);
        // Entry 5 lies in part 7 + 5 / 3 = 8, that is data008.dat. Its number stays 5, counted
        // over the whole archive, while the reported path is that of the part.
        const std::u16string part = m_Dir.Wide("data00" + std::to_string(7 + n / 3) + ".dat");
        ExpectEntry(OpenByName(dir, entries[n].name), entries[n], n, part);
        ExpectEntry(OpenByNumber(dir, n), entries[n], n, part);
    }
    EXPECT_EQ(OpenByName(dir, u"nothing").xr, KESTARC_NOT_FOUND);
    // A part file is not an archive of its own.
    EXPECT_EQ(OpenByNumber(m_Dir.Wide("data008.dat"), 0).xr, KESTARC_WRONG_KIND);

    // Without an extension the part is named without a dot; a missing part is a missing file.
    layout.extension.clear();
    layout.firstPart = 7;
    // Base name and digits carry over from above. The single entry fits into the first part, which
    // is now called just data007.
    layout.entriesPerPart = 100;
    const std::u16string plain = m_Dir.Wide("plain.arc");
    ASSERT_EQ(kestpack::WriteSplitArchive(plain, MakeEntries({u"x"}), layout), S_OK);
    ExpectEntry(OpenByName(plain, u"x"), MakeEntries({u"x"})[0], 0, m_Dir.Wide("data007"));
    // The main file is untouched and still lists the entry, so the missing file reported below is
    // the part.
    std::filesystem::remove(m_Dir.Path() / "data007");
    EXPECT_EQ(OpenByName(plain, u"x").xr, KESTARC_FILE_NOT_FOUND);
}

TEST_F(KestArcTest, SplitArchiveWithDirectoryPathSeparators) {
    // Archive paths may use `\`; the part sits in the same folder.
    std::filesystem::create_directories(m_Dir.Path() / "sub");
    SSplitLayout layout;
    layout.baseName = u"p";
    layout.extension = u"bin";
    layout.digits = 2;
    const auto entries = MakeEntries({u"one", u"two"});
    ASSERT_EQ(kestpack::WriteSplitArchive(m_Dir.Wide("sub/s.arc"), entries, layout), S_OK);
    // Only the tail of the path uses backslashes, while the folder before it keeps its own
    // separators.
    const std::u16string backslashed = m_Dir.Wide() + u"\\sub\\s.arc";
    const SOpened o = OpenByName(backslashed, u"two");
    ASSERT_EQ(o.xr, KESTARC_OK);
    // The layout's defaults put one entry in each part and count from 0, so "two" is in part 01.
    // The path keeps the separators the archive was opened with.
    EXPECT_EQ(std::u16string(o.info.path), m_Dir.Wide() + u"\\sub\\p01.bin");
    EXPECT_EQ(o.data, entries[1].data);
}

TEST_F(KestArcTest, PartNamesFromTheArchiveNeverLeaveItsFolder) {
    std::filesystem::create_directories(m_Dir.Path() / "inner");
    const auto entries = MakeEntries({u"secret"});
    // A real part where a traversing name would lead.
    SSplitLayout outside;
    outside.baseName = u"evil";
    outside.extension = u"dat";
    outside.digits = 1;
    // This leaves evil0.dat one folder above the archives tested below. A stored name of "../evil"
    // would reach it if it were followed, and the open would succeed instead of being refused.
    ASSERT_EQ(kestpack::WriteSplitArchive(m_Dir.Wide("decoy.arc"), entries, outside), S_OK);
    ASSERT_TRUE(std::filesystem::exists(m_Dir.Path() / "evil0.dat"));

    // The names hold either kind of separator, an absolute path, a drive prefix, a control
    // character or dots alone. The last two rows keep a plain name and store a digit count of 0 or
    // 11.
    const struct {
        const char16_t* storedBase;
        std::optional<WORD> digits;
    } cases[] = {{u"../evil", {}},  {u"..\\evil", {}}, {u"/tmp/evil", {}}, {u"c:evil", {}},
                 {u"ev\x01il", {}}, {u"..", {}},       {u"evil", WORD(0)}, {u"evil", WORD(11)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(c.storedBase));
        SSplitLayout layout;
        layout.baseName = u"good";
        layout.extension = u"dat";
        layout.digits = 1;
        SPackFaults faults;
        // Only the name and digit count stored in the archive are replaced; the layout itself
        // stays valid. The refusal therefore concerns what the archive says, and it must be
        // KESTARC_INVALID rather than a missing file.
        faults.storedBaseName = c.storedBase;
        faults.storedDigits = c.digits;
        const std::u16string arc = m_Dir.Wide("inner/bad.arc");
        ASSERT_EQ(kestpack::WriteSplitArchive(arc, entries, layout, faults), S_OK);
        EXPECT_EQ(OpenByName(arc, u"secret").xr, KESTARC_INVALID);
    }
}

TEST_F(KestArcTest, TruncatedOrFlippedArchivesFailCleanly) {
    const auto entries = MakeEntries({u"a", u"bb", u"ccc"});
    const std::u16string arc = Pack(entries);
    const std::string whole = m_Dir.ReadFile("test.arc");
    const std::u16string cut = m_Dir.Wide("cut.arc");
    // Every prefix is refused; nothing reads past what is there.
    for (size_t size = 0; size < whole.size(); ++size) {
        m_Dir.WriteFile("cut.arc", whole.substr(0, size));
        // The data of "ccc" ends the file, so a cut of a single byte already leaves its recorded
        // size reaching past the end.
        const SOpened o = OpenByName(cut, u"ccc");
        EXPECT_NE(o.xr, KESTARC_OK) << size;
    }
    // A flipped byte in any checked record is caught; data bytes are not checked.
    const size_t dataOfC = whole.size() - entries[2].data.size();
    for (size_t at = 0; at < dataOfC; ++at) {
        std::string bad = whole;
        bad[at] = char(bad[at] ^ 0x40);
        m_Dir.WriteFile("cut.arc", bad);
        const SOpened o = OpenByName(cut, u"ccc");
        // A flip in the data of another entry does not stop this one from opening. The rule tested
        // is therefore not that every flip fails, but that a successful open still returns the
        // right bytes.
        if (o.xr == KESTARC_OK) {
            EXPECT_EQ(o.data, entries[2].data) << at;
        }
    }
}

TEST(KestArcResultTest, ResultCodesBecomeHResults) {
    // The index is the result code: code 7 becomes E_OUTOFMEMORY and code 21 becomes 0x80070020, a
    // sharing violation. Several codes share one HRESULT, so the mapping cannot be reversed.
    // Inserting or reordering codes shifts this table.
    const HRESULT expected[24] = {S_OK,
                                  E_FAIL,
                                  MakeHr(0x800704C7),
                                  E_FAIL,
                                  MakeHr(0x8007001E),
                                  MakeHr(0x8007001D),
                                  MakeHr(0x8007006E),
                                  E_OUTOFMEMORY,
                                  E_INVALIDARG,
                                  E_FAIL,
                                  MakeHr(0x8007049C),
                                  MakeHr(0x8007049C),
                                  MakeHr(0x8007049C),
                                  E_FAIL,
                                  E_FAIL,
                                  E_FAIL,
                                  MakeHr(0x80070019),
                                  E_FAIL,
                                  MakeHr(0x8007049C),
                                  MakeHr(0x8007000D),
                                  MakeHr(0x80070005),
                                  MakeHr(0x80070020),
                                  MakeHr(0x80070002),
                                  MakeHr(0x80070003)};
    for (DWORD code = 0; code < 24; ++code) {
        EXPECT_EQ(KestArcResultToHResult(code), expected[code]) << code;
    }
    // 24 is the first code past the table; it and the largest possible value both fall back to
    // E_FAIL.
    EXPECT_EQ(KestArcResultToHResult(24), E_FAIL);
    EXPECT_EQ(KestArcResultToHResult(0xFFFFFFFF), E_FAIL);
}

} // namespace
