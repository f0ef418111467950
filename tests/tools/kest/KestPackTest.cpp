// The packer's library: what it refuses, and a write that fails part-way.
#include "tools/kestpack/KestPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each entry holds 100 copies of one letter chosen by its position: the first gets 'a', the second
// 'b'. Lists of the same length therefore differ in their names alone.
std::vector<kestpack::SPackEntry> Entries(std::initializer_list<std::u16string> names) {
    std::vector<kestpack::SPackEntry> entries;
    for (const auto& name : names) {
        kestpack::SPackEntry e;
        e.name = name;
        e.data = std::string(100, char('a' + entries.size()));
        entries.push_back(e);
    }
    return entries;
}

TEST(KestPack, CheckEntriesNamesWhatIsWrong) {
    // Each refused list breaks one rule, at its edge where it has one: no entries where 1 is the
    // least, and a name of 261 bytes where 260 is the most. The fragment in the last column is
    // searched for in the message, so the wording around it may change.
    const struct {
        std::vector<kestpack::SPackEntry> entries;
        const char* said; // null: accepted
    } cases[] = {
        {Entries({u"a.txt", u"sub\\b.bin"}), nullptr},
        {Entries({}), "1 to 65535 entries"},
        {Entries({u"a\tb"}), "control characters"},
        {Entries({u"a\nb"}), "control characters"},
        {Entries({u"x\x7F"}), "control characters"},
        {Entries({u""}), "may not be empty"},
        {Entries({u"\U0001F600"}), "code page 932"},
        {Entries({std::u16string(261, u'n')}), "longer than 260 bytes"},
        {Entries({u"x.txt", u"X.TXT"}), "\"X.TXT\" differ only in letter case"},
    };
    for (const auto& c : cases) {
        std::string problem;
        const HRESULT hr = kestpack::CheckEntries(c.entries, &problem);
        if (c.said == nullptr) {
            EXPECT_EQ(hr, S_OK) << problem;
        } else {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
        }
    }
}

// A full disk in the middle of an archive leaves the old one, byte for byte, and no
// temporary file behind.
TEST(KestPack, AFailedWriteLeavesThePreviousArchive) {
    testsupport::CTempFolder folder;
    testsupport::CCapturedLog quiet;
    const std::u16string single = folder.Wide("single.arc");
    const std::u16string split = folder.Wide("split.arc");
    kestpack::SSplitLayout layout;
    layout.baseName = u"split";
    layout.extension = u"dat";
    // One entry a part makes two entries fill split000.dat and split001.dat, so a fault can strike
    // the second part with the first complete.
    layout.entriesPerPart = 1;
    const auto old = Entries({u"old1", u"old2"});
    ASSERT_EQ(kestpack::WriteArchive(single, old), S_OK);
    ASSERT_EQ(kestpack::WriteSplitArchive(split, old, layout), S_OK);
    // Reads the files in a fixed order, so two snapshots compare file by file; one that cannot be
    // read is recorded as a failure.
    auto snapshot = [&] {
        std::vector<std::string> files;
        for (const char* name : {"single.arc", "split.arc", "split000.dat", "split001.dat"}) {
            std::string bytes;
            EXPECT_TRUE(mirabu::ReadWholeFile(folder.Wide(name), &bytes)) << name;
            files.push_back(bytes);
        }
        return files;
    };
    const auto before = snapshot();

    const auto replacement = Entries({u"new1", u"new2"});
    // Faults are set by the name of the temporary file, the final name with ".tmp" added.
    mirabu::FileFaults::FailWrite(u"single.arc.tmp", ERROR_DISK_FULL);
    EXPECT_EQ(kestpack::WriteArchive(single, replacement), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    // The second part fails after the first part was written in full.
    mirabu::FileFaults::FailWrite(u"split001.dat.tmp", ERROR_DISK_FULL);
    EXPECT_EQ(kestpack::WriteSplitArchive(split, replacement, layout),
              HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    // Faults outlive the calls they were set for, so they are cleared before other tests write
    // files.
    mirabu::FileFaults::Reset();

    // split000.dat must be the old one too, although its replacement was written in full: no part
    // may take its final place until all of them are written.
    EXPECT_EQ(snapshot(), before);
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

} // namespace
