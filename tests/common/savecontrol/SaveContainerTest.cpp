// The container header both kinds of save begin with, and the save-file writer.
#include <gtest/gtest.h>

#include <cstring>

#include "common/savecontrol/GlobalSave.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tools/savetool/SaveTool.h"

namespace {

using namespace savetest;

// Checks the header at the front of slot and global saves, and the writer that puts a finished
// temporary in place of the previous file. WriteHeader makes a header through WriteSaveFile and
// returns its raw bytes, which the tests compare field by field or damage; ReadHeader puts such
// bytes back into a file and returns the reader's result. The later tests inject file faults into
// the same writer and give it paths too long for MAX_PATH. An injected fault has to be reset
// before the next write that should succeed.
class SaveContainerTest : public CSaveFixture {
protected:
    // The header of the kind written at offset 0 of a fresh file, and its bytes.
    std::string WriteHeader(const char (&kind)[4], bool local) {
        const std::u16string path = m_folder.Wide("header.bin");
        // A fatal ASSERT_EQ returns without a value, which a helper returning a string cannot do,
        // so the check is EXPECT_EQ. The HRESULT of the body becomes the result of WriteSaveFile.
        EXPECT_EQ(S_OK, WriteSaveFile(path.c_str(), [&](HANDLE file) {
                      SContainerSizeField size;
                      // A slot header has a size field and a global one does not, so the global
                      // kind passes null. For a slot, size carries what PatchContainerSize needs
                      // to find the field again.
                      HRESULT hr = WriteContainerHeader(file, kind, local ? &size : nullptr);
                      if (SUCCEEDED(hr) && local) {
                          hr = WriteSaveBytes(file, "0123456789", 10, nullptr);
                      }
                      // The total is known once the body is written, so the patch has to come
                      // last. Before it, the size and the CRC that covers it would not match the
                      // file.
                      if (SUCCEEDED(hr) && local) {
                          hr = PatchContainerSize(file, size);
                      }
                      return hr;
                  }));
        return ReadNative(m_folder.Native("header.bin"));
    }

    // The reader of the kind on the bytes.
    HRESULT ReadHeader(const std::string& bytes, const char (&kind)[4],
                       SContainerHeader* header = nullptr) {
        const std::u16string path = m_folder.Wide("read.bin");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        CRWFile file;
        EXPECT_EQ(S_OK, file.Open(path.c_str(), true, false, false));
        SContainerHeader scratch;
        return ReadContainerHeader(file.GetHandle(), kind, header != nullptr ? header : &scratch);
    }

    testsupport::CCapturedLog m_log;
};

TEST_F(SaveContainerTest, HeaderBytesOfBothKinds) {
    const std::string global = WriteHeader(SAVE_KIND_GLOBAL, false);
    // Both kinds start with 4 bytes of magic, 14 of signature and 4 of kind, which puts the two
    // version words at 22 and 26. In a global save the CRC follows at 30, for 32 bytes in all.
    ASSERT_EQ(global.size(), GLOBAL_CONTAINER_SIZE);
    EXPECT_EQ(global.substr(0, 22), "QUONMirabuOverturegLBL");
    const BYTE* g = reinterpret_cast<const BYTE*>(global.data());
    EXPECT_EQ(le::Load32(g + 22), 0x00010000u);
    EXPECT_EQ(le::Load32(g + 26), 0x00010000u);
    // The CRC starts at the kind and is stored high byte first.
    const WORD globalCrc = crc16::Update(0, g + 18, 12);
    EXPECT_EQ(g[30], globalCrc >> 8);
    EXPECT_EQ(g[31], globalCrc & 0xFF);

    const std::string local = WriteHeader(SAVE_KIND_LOCAL, true);
    // The slot header has 4 bytes more than the global one for the size at offset 30, which moves
    // its CRC to 34 and makes it 36 bytes long. With the 10 body bytes the file has 46.
    ASSERT_EQ(local.size(), LOCAL_CONTAINER_SIZE + 10);
    EXPECT_EQ(local.substr(0, 22), "QUONMirabuOvertureLoCL");
    const BYTE* l = reinterpret_cast<const BYTE*>(local.data());
    EXPECT_EQ(le::Load32(l + 22), 0x00010000u);
    EXPECT_EQ(le::Load32(l + 26), 0x00010000u);
    EXPECT_EQ(le::Load32(l + 30), LOCAL_CONTAINER_SIZE + 10); // the size patched at the end
    // The 18 bytes are kind, two versions, size and the stored CRC itself. Running the CRC over
    // data followed by its own value, high byte first, gives 0, so one call checks both the value
    // and its byte order.
    EXPECT_EQ(crc16::Update(0, l + 18, 18), 0);               // covers the final size
    SContainerHeader header;
    ASSERT_EQ(ReadHeader(local, SAVE_KIND_LOCAL, &header), S_OK);
    EXPECT_EQ(header.size, LOCAL_CONTAINER_SIZE + 10);

    // The size rewritten without its CRC makes the header unreadable.
    std::string resized = local;
    // Offset 30 is the low byte of the size, so 46 becomes 1 while the stored CRC still belongs to
    // 46.
    resized[30] = 1;
    EXPECT_EQ(ReadHeader(resized, SAVE_KIND_LOCAL), HR_RECORD_CHECK);
}

TEST_F(SaveContainerTest, ReadersRefuseForeignDamagedAndOtherVersions) {
    // Whole images: a fault restamps a slot's digest at its end.
    const std::string local = savetool::BuildSlotImage({});
    const std::string global = WriteHeader(SAVE_KIND_GLOBAL, false);
    // The image is taken by value, so each case damages its own copy and the faults do not add up.
    const auto withFaults = [](std::string image, const savetool::SSaveFaults& faults) {
        EXPECT_EQ(savetool::ApplySaveFaults(&image, faults), S_OK);
        return image;
    };
    struct SCase {
        const char* name;
        std::string bytes;
        bool local;
        HRESULT expected;
    };
    // The two readers treat versions differently. The slot reader takes first version 0x00010100
    // but answers 0x00010001 with HR_SAVE_VERSION, and a changed second version is a damaged
    // record; the global reader ignores the second version and insists on the first. A whole
    // 32-byte global save given to the slot reader is a record error although a slot header needs
    // 36 bytes, so the mismatch is reported ahead of the missing bytes.
    const SCase cases[] = {
        {"slot", local, true, S_OK},
        {"global", global, false, S_OK},
        {"slot first 0x00010100",
         withFaults(local, savetool::SSaveFaults::FirstVersion(0x00010100)), true, S_OK},
        {"slot first 0x00010001",
         withFaults(local, savetool::SSaveFaults::FirstVersion(0x00010001)), true, HR_SAVE_VERSION},
        {"slot second 0x00020000",
         withFaults(local, savetool::SSaveFaults::SecondVersion(0x00020000)), true,
         HR_RECORD_CHECK},
        {"global second 0x00020000",
         withFaults(global, savetool::SSaveFaults::SecondVersion(0x00020000)), false, S_OK},
        {"global first 0x00010100",
         withFaults(global, savetool::SSaveFaults::FirstVersion(0x00010100)), false,
         HR_RECORD_CHECK},
        {"magic", withFaults(local, savetool::SSaveFaults::Flip(1)), true, HR_RECORD_CHECK},
        {"signature", withFaults(global, savetool::SSaveFaults::Flip(17)), false, HR_RECORD_CHECK},
        {"header CRC", withFaults(local, savetool::SSaveFaults::Flip(35)), true, HR_RECORD_CHECK},
        {"slot to the global reader", local, false, HR_RECORD_CHECK},
        {"global to the slot reader", global, true, HR_RECORD_CHECK},
        {"31 bytes of a global save", global.substr(0, 31), false, HR_HANDLE_EOF},
        {"31 bytes of a slot", local.substr(0, 31), true, HR_HANDLE_EOF},
        {"empty", "", true, HR_HANDLE_EOF},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadHeader(c.bytes, c.local ? SAVE_KIND_LOCAL : SAVE_KIND_GLOBAL), c.expected);
    }
    // The version rule is also checked by itself, without a file or a CRC that could fail first.
    EXPECT_EQ(CheckLocalSaveVersion(0x00010000), S_OK);
    EXPECT_EQ(CheckLocalSaveVersion(0x00010100), S_OK);
    EXPECT_EQ(CheckLocalSaveVersion(0x00020000), HR_SAVE_VERSION);
}

// A failure at any step of the writer keeps the previous file and leaves no temporary.
TEST_F(SaveContainerTest, FailedWritesKeepThePreviousFile) {
    const std::u16string path = m_folder.Wide("file.bin");
    const auto write = [&path](const std::string& bytes) {
        return WriteSaveFile(path.c_str(), [&bytes](HANDLE file) {
            return WriteSaveBytes(file, bytes.data(), DWORD(bytes.size()), nullptr);
        });
    };
    ASSERT_EQ(write("previous contents"), S_OK);
    struct SCase {
        const char* name;
        void (*inject)();
        HRESULT expected;
    };
    // Write and open faults name the temporary, file.bin.tmp, while the move fault names the
    // target, file.bin. The short write has no system error of its own and is expected as
    // HR_WRITE_FAULT.
    const SCase cases[] = {
        {"disk full", [] { mirabu::FileFaults::FailWrite(u"file.bin.tmp", ERROR_DISK_FULL); },
         HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"short write", [] { mirabu::FileFaults::ShortWrite(u"file.bin.tmp", 3); }, HR_WRITE_FAULT},
        {"failed rename", [] { mirabu::FileFaults::FailMove(u"file.bin", ERROR_ACCESS_DENIED); },
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"temporary cannot be made",
         [] { mirabu::FileFaults::FailOpen(u"file.bin.tmp", ERROR_ACCESS_DENIED); },
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject();
        EXPECT_EQ(write("new contents that never land"), c.expected);
        // Reset comes before the next case, so that its result comes from its own fault alone.
        mirabu::FileFaults::Reset();
        EXPECT_EQ(ReadNative(m_folder.Native("file.bin")), "previous contents");
        // The whole folder is compared, so a leftover file.bin.tmp would show up as an extra name.
        // The three numbered files belong to the fixture.
        EXPECT_EQ(Files(),
                  (std::vector<std::string>{"MirabuOverture123.bin", "MirabuOverture124.bin",
                                            "MirabuOverture125.bin", "file.bin"}));
    }
    // A body that fails is the same.
    EXPECT_EQ(WriteSaveFile(path.c_str(), [](HANDLE) { return E_OUTOFMEMORY; }), E_OUTOFMEMORY);
    EXPECT_FALSE(AnyTemporary());
    // A temporary a killed run left behind is written over.
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("file.bin.tmp"), "stale and long"));
    // The stale temporary has 14 bytes and the new contents 3, so a writer that did not cut the
    // old file would leave a tail behind "new".
    ASSERT_EQ(write("new"), S_OK);
    EXPECT_EQ(ReadNative(m_folder.Native("file.bin")), "new");
    EXPECT_FALSE(AnyTemporary());
}

TEST_F(SaveContainerTest, PathsThatDoNotFitAreRefusedNotCut) {
    // The folder takes 242 characters and a name such as MirabuOverture000.bin another 21. That
    // makes 263, over the 260 of MAX_PATH, while the folder alone still fits in g_SaveFolder.
    const std::u16string deep = u"/" + std::u16string(240, u'd') + u"/";
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, deep);
    WCHAR name[MAX_PATH];
    EXPECT_FALSE(MakeGlobalSaveFileName(name));
    EXPECT_EQ(SaveGlobalSave(), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(LoadGlobalSave(), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(WriteLocalSaveSlot(1, nullptr), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    // 0x800700CE is ERROR_FILENAME_EXCED_RANGE, 206 or 0xCE, as an HRESULT.
    EXPECT_TRUE(m_log.Contains(u"hr=0x800700CE"));
    // A target that fits but whose temporary's name would not.
    const std::u16string target = u"/" + std::u16string(256, u't');
    // The target has 257 characters and fits with its terminator, but .tmp brings it to 261.
    // Create has to refuse here, since a shortened temporary name could hit another file.
    CSaveFileWriter writer;
    EXPECT_EQ(writer.Create(target.c_str()), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
}

} // namespace
