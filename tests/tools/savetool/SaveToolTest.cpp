// savetool: the dump and the check of slot and global saves, on images its builders make.
#include <gtest/gtest.h>

#include <sstream>

#include "common/savecontrol/SaveFile.h"
#include "lib/app/ByteOrder.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/ProcessSupport.h"
#include "tools/savetool/SaveTool.h"

namespace {

using savetool::SSaveFaults;

// Builds the slot that the tests dump, fault and pass to the tool. Its sizes are part of the
// tests: a 27-byte thumbnail and data blocks of 8, 3, 0 and 5 bytes fix the offsets expected
// below, so a change here moves them.
savetool::SSlotParts SampleSlot() {
    savetool::SSlotParts parts;
    parts.header.playTimeMs = 3600000;
    parts.header.scenarioValue = 1;
    const std::u16string title = u"序章";
    // Copies the characters without a terminator, so the title ends properly only because the rest
    // of the header field is already zero.
    std::copy(title.begin(), title.end(), parts.header.sceneTitle);
    // The explicit length is needed because the bytes hold zeros, at the first of which a plain
    // literal would end. The four bytes at 16 and at 20 are big-endian 0x64 and 0x4b, which the
    // dump shows as 100x75.
    parts.thumbnailPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x64\0\0\0\x4bxyz", 27);
    // The empty third block checks that a block of size 0 still gets its own table entry.
    parts.privateData = {"LSP1 one", "two", "", "four!"};
    return parts;
}

// Gives each test a temporary folder of its own, so the fixed file names below can't collide
// between tests.
class SaveToolTest : public ::testing::Test {
protected:
    // Returns the path even when the write failed. EXPECT is used because ASSERT can't be used in
    // a function that returns a value.
    std::u16string Put(const std::string& name, const std::string& bytes) {
        const std::u16string path = m_folder.Wide(name);
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        return path;
    }
    // Success goes to good and the text is returned either way, since a damaged file also prints
    // what could be read before the check failed.
    std::string Dump(const std::string& name, bool* good) {
        std::ostringstream out;
        *good = savetool::DumpSaveFile(m_folder.Wide(name), out);
        return out.str();
    }

    testsupport::CTempFolder m_folder;
    testsupport::CCapturedLog m_log;
};

TEST_F(SaveToolTest, BuiltSlotsHaveTheirSectionsAndDump) {
    const savetool::SSlotParts parts = SampleSlot();
    const std::string image = savetool::BuildSlotImage(parts);
    const savetool::SSlotSections s = savetool::GetSlotSections(parts);
    // The offsets build on each other: the thumbnail section starts at 175 and its image 4 bytes
    // later, 179 + 27 gives the table at 206, and 34 bytes of table put the data at 240.
    EXPECT_EQ(s.headerChunk, 36u);
    EXPECT_EQ(s.thumbnail, 175u);
    EXPECT_EQ(s.table, 179u + 27);
    EXPECT_EQ(s.data, s.table + 34);
    EXPECT_EQ(s.end, image.size());
    // The container keeps the table's offset in the four bytes at 30. Faults that move the table
    // aim at this value.
    EXPECT_EQ(le::Load32(reinterpret_cast<const BYTE*>(image.data()) + 30), s.table);
    // The blocks lie end to end without padding or separators: 8 + 3 + 0 + 5 = 16 bytes, the empty
    // one leaving no trace.
    EXPECT_EQ(image.substr(s.data, 16), "LSP1 onetwofour!");

    Put("slot.bin", image);
    EXPECT_EQ(savetool::VerifySaveFile(m_folder.Wide("slot.bin")), S_OK);
    EXPECT_EQ(savetool::DescribeSaveKind(m_folder.Wide("slot.bin")), "slot");
    bool good = false;
    const std::string dump = Dump("slot.bin", &good);
    EXPECT_TRUE(good);
    // The entries follow from the block sizes: 240 + 8 + 3 = 251 for the empty block 124, the same
    // 251 for block 125, and 251 + 5 = 256, where the MD5 stands.
    for (const char* line :
         {"slot file, ", "kind \"LoCL\", versions 0x00010000 0x00010000, size 206, CRC ok",
          "HDR_ at 36: saved ", "play time 3600000 ms, scenario value 1", "title \"序章\"",
          "thumbnail at 175: 27 bytes (PNG 100x75)", "table at 206, CRC ok",
          "  122: offset 240, size 8", "  124: offset 251, size 0", "  125: offset 251, size 5",
          "MD5 at 256: ", ", matches"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }

    // A damaged one shows its container and what the check said.
    Put("bad.bin", savetool::BuildSlotImage(parts, SSaveFaults::TableOffset(9999)));
    // 9999 lies far beyond the image, so the table can't be found, while the container in front of
    // it can still be printed.
    const std::string bad = Dump("bad.bin", &good);
    EXPECT_FALSE(good);
    EXPECT_NE(bad.find("container: magic \"QUON\""), std::string::npos) << bad;
    EXPECT_NE(bad.find("damaged: hr=0x8007049C"), std::string::npos) << bad;
    // Thirty bytes are enough to tell the kind but not to fill the 36-byte container header, so
    // the dump names the shortfall as well.
    Put("cut.bin", image.substr(0, 30));
    EXPECT_NE(Dump("cut.bin", &good).find("container: cut short (30 of 36 bytes)"),
              std::string::npos);
    Put("short.bin", image.substr(0, 20)); // not even a kind
    // The whole text is compared here, which also pins that no container line is printed for an
    // unknown kind.
    EXPECT_EQ(Dump("short.bin", &good), "unknown file, 20 bytes\ndamaged: hr=0x8007049C "
                                        "ERROR_POTENTIAL_FILE_FOUND\n");
}

TEST_F(SaveToolTest, BuiltGlobalSavesDump) {
    savetool::SGlobalParts parts;
    parts.record.cgFlags[1] = 0x05; // CG 8 and 10
    parts.record.characterFlags = 0x3;
    parts.record.name1[0] = u'A';
    parts.gamePart = "GAME and the rest";
    // The flag bytes count from bit 0: byte 1 with bits 0 and 2 set gives 1 * 8 + 0 and 1 * 8 + 2.
    // The second CG section stays empty and must read "none".
    Put("global.bin", savetool::BuildGlobalImage(parts));
    EXPECT_EQ(savetool::VerifySaveFile(m_folder.Wide("global.bin")), S_OK);
    bool good = false;
    const std::string dump = Dump("global.bin", &good);
    EXPECT_TRUE(good);
    // The game part is the last section, so its offset and size add up to the file: 322 + 17 =
    // 339. Only its first four characters are shown as its name.
    for (const char* line :
         {"global file, 339 bytes", "kind \"gLBL\"", "CG at 32: 8 10\n", "CG at 102: none",
          "RMSN at 228: 0x00000003", "OTHR at 242..322: names \"A\" \"\"",
          "game part at 322: 17 bytes (\"GAME\")"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
    // Byte 40 lies in the first CG section, which starts at 32, so the damage hits a record and
    // not the kind at the front.
    Put("global2.bin", savetool::BuildGlobalImage(parts, SSaveFaults::Flip(40)));
    EXPECT_EQ(savetool::VerifySaveFile(m_folder.Wide("global2.bin")), HR_RECORD_CHECK);
    // The text is longer than the 36 bytes of a container header, so it is refused for its content
    // and not for being short.
    Put("other.bin", "not a save file at all, but long enough for a header");
    EXPECT_EQ(savetool::DescribeSaveKind(m_folder.Wide("other.bin")), "unknown");
    EXPECT_EQ(savetool::VerifySaveFile(m_folder.Wide("other.bin")), HR_RECORD_CHECK);
}

TEST_F(SaveToolTest, FaultsAreAppliedAsAsked) {
    const std::string image = savetool::BuildSlotImage(SampleSlot());
    std::string copy = image;
    // One byte more than the image has can't be kept by a cut. For a flip the size itself is
    // already out of range, as the last byte is at size - 1.
    EXPECT_EQ(savetool::ApplySaveFaults(&copy, SSaveFaults::Cut(image.size() + 1)), E_INVALIDARG);
    EXPECT_EQ(savetool::ApplySaveFaults(&copy, SSaveFaults::Flip(image.size())), E_INVALIDARG);
    std::string global = savetool::BuildGlobalImage({});
    // Only slot images have the table this fault moves, so a global image is refused instead of
    // being changed at some unrelated place.
    EXPECT_EQ(savetool::ApplySaveFaults(&global, SSaveFaults::TableOffset(1)), E_INVALIDARG);
    ASSERT_EQ(savetool::ApplySaveFaults(&copy, SSaveFaults::Cut(100)), S_OK);
    // This also shows that the refused faults above left the first 100 bytes of the copy as they
    // were.
    EXPECT_EQ(copy, image.substr(0, 100));
}

// Pins the exit codes scripts depend on: 0 for a good file, 1 for a damaged one, and 2 when the
// command can't be carried out, be it a missing file, wrong arguments or output that can't be
// written.
TEST_F(SaveToolTest, CommandLine) {
    Put("slot.bin", savetool::BuildSlotImage(SampleSlot()));
    // Offset 250 is the last byte of the second data block (248 to 250), so the container and
    // table stay intact and the damage is in the data alone.
    Put("damaged.bin", savetool::BuildSlotImage(SampleSlot(), SSaveFaults::Flip(250)));
    const std::string tool = SAVETOOL_EXE;
    const std::string quiet = " 2>/dev/null";
    // Sends standard output to out.txt, which each run replaces, so it has to be read before the
    // next call. The arguments are pasted into a shell line, so paths must come quoted through
    // arg.
    const auto run = [&](const std::string& args) {
        return testsupport::RunShell("MIRABU_LOG_STDERR=0 " + tool + " " + args + " > " +
                                     testsupport::ShellQuote(m_folder.Native("out.txt")) + quiet);
    };
    const auto arg = [this](const char* name) {
        return testsupport::ShellQuote(m_folder.Native(name));
    };
    EXPECT_EQ(run("verify " + arg("slot.bin")), 0);
    std::string out;
    mirabu::ReadWholeFile(m_folder.Wide("out.txt"), &out);
    EXPECT_EQ(out, "ok\n");
    EXPECT_EQ(run("verify " + arg("damaged.bin")), 1);
    mirabu::ReadWholeFile(m_folder.Wide("out.txt"), &out);
    // rfind with position 0 matches only at the start, so nothing may be printed ahead of the
    // verdict.
    EXPECT_EQ(out.rfind("damaged: hr=0x8007049C", 0), 0u) << out;
    EXPECT_EQ(run("dump " + arg("slot.bin")), 0);
    EXPECT_EQ(run("dump " + arg("damaged.bin")), 1);
    EXPECT_EQ(run("dump " + arg("missing.bin")), 2);
    EXPECT_EQ(run("dump"), 2);
    EXPECT_EQ(run("list " + arg("slot.bin")), 2);
    // Every write to /dev/full fails for lack of space, so a good file still ends in 2 when its
    // dump is lost.
    EXPECT_EQ(testsupport::RunShell("MIRABU_LOG_STDERR=0 " + tool + " dump " + arg("slot.bin") +
                                    " > /dev/full" + quiet),
              2);
}

// Scene lists from the command line: written from items, dumped, damaged and their CRC mended.
TEST_F(SaveToolTest, SceneListsFromTheCommandLine) {
    const std::string tool = SAVETOOL_EXE;
    const auto run = [&](const std::string& args) {
        return testsupport::RunShell("MIRABU_LOG_STDERR=0 " + tool + " " + args + " > " +
                                     testsupport::ShellQuote(m_folder.Native("out.txt")) +
                                     " 2>/dev/null");
    };
    const std::string file = testsupport::ShellQuote(m_folder.Native("scenes.bin"));
    std::string out;
    // The dotted thread path 0.2 comes back as [0,2], and the call after it becomes frame 0 of
    // that thread, not of the main record.
    EXPECT_EQ(run("scenes " + file + " scenario=start thread=0.2 call=sub,back,1"), 0);
    EXPECT_EQ(run("dump " + file), 0);
    mirabu::ReadWholeFile(m_folder.Wide("out.txt"), &out);
    EXPECT_NE(out.find("LSLh at 0: version 0, 1 thread records\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LSNP at 1685: version 1, path [0,2]"), std::string::npos) << out;
    EXPECT_NE(out.find("  frame 0 at 3350: \"sub\" return \"back\" argument 1\n"),
              std::string::npos)
        << out;
    // The version of the main record's call stack, with its CRC made to match.
    EXPECT_EQ(run("set32 " + file + " 1675 7"), 0);
    EXPECT_EQ(run("verify " + file), 1);
    // Covers the 12 bytes from 1671 to 1682. The two bytes after them hold the CRC, which ends
    // right where the next section starts, at 1685.
    EXPECT_EQ(run("crc16 " + file + " 1671 12"), 0);
    EXPECT_EQ(run("verify " + file), 0);
    EXPECT_EQ(run("dump " + file), 0);
    mirabu::ReadWholeFile(m_folder.Wide("out.txt"), &out);
    // With the CRC mended, the odd version is accepted and shown as it stands.
    EXPECT_NE(out.find("CLST at 1671: version 7, 0 frames\n"), std::string::npos) << out;
    EXPECT_EQ(run("crc16 " + file + " 7000 12"), 2);
    EXPECT_EQ(run("scenes " + file + " thread=0.7.1"), 2);
    EXPECT_EQ(run("scenes " + file + " colour=1"), 2);
}

// Settings files from the command line: written from the defaults with fields changed, dumped
// field by field, damaged in place.
TEST_F(SaveToolTest, SettingsFilesFromTheCommandLine) {
    const std::string tool = SAVETOOL_EXE;
    const auto run = [&](const std::string& args) {
        return testsupport::RunShell("MIRABU_LOG_STDERR=0 " + tool + " " + args + " > " +
                                     testsupport::ShellQuote(m_folder.Native("out.txt")) +
                                     " 2>/dev/null");
    };
    const std::string file = testsupport::ShellQuote(m_folder.Native("sys.bin"));
    // The values cover a negative number, a list and a hexadecimal one.
    ASSERT_EQ(run("settings " + file + " WindowX=-7 Volumes=1,2,3,4,5 PadType=0x2"), 0);
    ASSERT_EQ(run("dump " + file), 0);
    std::string out;
    mirabu::ReadWholeFile(m_folder.Wide("out.txt"), &out);
    EXPECT_NE(out.find("settings file, 2817 bytes"), std::string::npos) << out;
    // The dump prints the four bytes unsigned, so -7 appears as 4294967296 - 7 = 4294967289.
    EXPECT_NE(out.find("  57 WindowX = 4294967289\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  92 Volumes = 1,2,3,4,5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  259 PadType = 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("settings record ok"), std::string::npos) << out;
    EXPECT_EQ(run("settings " + file + " Nothing=1"), 2);
    // Both blocks: keys listed by action and name, thresholds per chunk; refusals as the game's.
    ASSERT_EQ(run("settings " + file +
                  " NoKeys=1 Key=0x80,0,0x41,1,1,0 Key=0x200,placeholder Analog=16,7,0,42"),
              0);
    ASSERT_EQ(run("dump " + file), 0);
    mirabu::ReadWholeFile(m_folder.Wide("out.txt"), &out);
    // NoKeys drops the default bindings, so just the two keys given on the command line are
    // counted.
    EXPECT_NE(out.find("292 block KyAI, 2 keys\n"), std::string::npos) << out;
    // 0x41 is the key code of A, and the two set flags after it show up as Ctrl and Shift. The
    // next entry starts 21 bytes further on, at 323.
    EXPECT_NE(out.find("302 action 0x00000000:0x00000080 device 0 Ctrl+Shift+A\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("323 action 0x00000000:0x00000200 device 255 <未設定>\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("6553,6553,6553,6553,6553,42\n"), std::string::npos) << out;
    // Without NoKeys the defaults are still in place, which is why this key collides.
    EXPECT_EQ(run("settings " + file + " Key=0x80,0,0x0D"), 2); // Enter is bound already
    // Chunk 16 was accepted above, so 17 is the first number past the end.
    EXPECT_EQ(run("settings " + file + " Analog=17,0,1,1"), 2);
    EXPECT_EQ(run("set32 " + file + " 22 1"), 0);
    EXPECT_EQ(run("verify " + file), 1);
    // Writes an undamaged file again, so the failure that follows comes from the cut alone.
    ASSERT_EQ(run("settings " + file), 0);
    EXPECT_EQ(run("cut " + file + " 100"), 0);
    EXPECT_EQ(run("verify " + file), 1);
    mirabu::ReadWholeFile(m_folder.Wide("out.txt"), &out);
    // A file that ends too early reports the Windows end-of-file error (0x26), not the code seen
    // for damaged slots.
    EXPECT_EQ(out.rfind("damaged: hr=0x80070026", 0), 0u) << out;
    EXPECT_EQ(run("flip " + file + " 100"), 2); // past the end now
    // Byte 99 is the last of the 100 bytes that are left, so it can still be flipped.
    EXPECT_EQ(run("flip " + file + " 99"), 0);
    EXPECT_EQ(run("cut " + file), 2);
}

// The demo: what a headless run of the program leaves in its save folder, dumped by the tool.
TEST_F(SaveToolTest, TheProgramsOwnSavesDump) {
    ASSERT_TRUE(testsupport::PrepareInstallFolder(m_folder.Path()));
    // The program is started from inside the folder, by a relative path. If it hangs, timeout ends
    // it after 120 seconds with a nonzero code, which fails the test.
    const std::string run = "cd " + testsupport::ShellQuote(m_folder.Native("")) +
                            " && MIRABU_HEADLESS=1 MIRABU_FRAMES=3 MIRABU_LOG_STDERR=0 timeout 120 "
                            "./MirabuOverture >/dev/null 2>&1";
    ASSERT_EQ(testsupport::RunShell(run), 0);
    ASSERT_EQ(testsupport::RunShell(run), 0); // the second start reads what the first wrote
    const std::string out = m_folder.Native("dump.txt");
    // Standard error isn't redirected here, so a complaint from the tool shows up in the test's
    // own output.
    const auto dump = [&](const char* file) {
        return testsupport::RunShell("MIRABU_LOG_STDERR=0 " + std::string(SAVETOOL_EXE) + " dump " +
                                     testsupport::ShellQuote(m_folder.Native(file)) + " > " +
                                     testsupport::ShellQuote(out));
    };
    std::string text;
    ASSERT_EQ(dump("SaveData/MirabuOverture000.bin"), 0);
    mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(out), &text);
    // The demo's one global variable ("nDebugMode") fills the variables' block.
    EXPECT_NE(text.find("global file, 548 bytes"), std::string::npos) << text;
    // The variables' block moves the game part from 322, where the built image without variables
    // has it, to 350. Then 350 + 198 = 548, the size of the file.
    EXPECT_NE(text.find("game part at 350: 198 bytes (\"PSGD\")\n  results unlocked 0"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("RMSN at 228: 0x00000FFF"), std::string::npos) << text;
    EXPECT_NE(text.find("names \"--\" \"--\""), std::string::npos) << text;
    ASSERT_EQ(dump("SaveData/MirabuOvertureSys.bin"), 0);
    mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(out), &text);
    EXPECT_NE(text.find("settings record ok"), std::string::npos) << text;
}

} // namespace
