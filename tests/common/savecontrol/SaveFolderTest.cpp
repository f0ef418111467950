// What the start does to the save folder before anything reads it: the temporaries of killed
// writes go, a cut-off slot load is undone, and a folder that takes no files is said once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/ErrorReport.h"
#include "common/savecontrol/SaveFolder.h"
#include "lib/app/CRC.h"
#include "platform/dialog/WinDialog.h"
#include "tests/common/savecontrol/SaveTestSupport.h"

namespace {

using namespace savetest;

class SaveFolderTest : public CSaveFixture {
protected:
    void SetUp() override {
        CSaveFixture::SetUp();
        m_previousUi = SetErrorReportUi(&m_ui);
    }
    void TearDown() override {
        SetErrorReportUi(m_previousUi);
        CSaveFixture::TearDown();
    }
    void PutNamed(const std::string& name, const std::string& bytes) const {
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide(name), bytes));
    }

    CRecordingErrorReportUi m_ui;
    IErrorReportUi* m_previousUi = nullptr;
    testsupport::CCapturedLog m_log;
};

// The temporaries of the save writer and of a load without its journal go; what is not the
// program's, and the saves themselves, stay. Nothing is shown.
TEST_F(SaveFolderTest, StrayTemporariesBesideSaveFilesAreRemovedAtTheStart) {
    Put(5, "a slot");
    PutNamed("MirabuOverture000.bin", "the global save");
    const char* strays[] = {"MirabuOverture005.bin.tmp", "MirabuOverture000.bin.tmp",
                            "MirabuOvertureSys.bin.tmp", "MirabuOverture1234.bin.tmp",
                            "MirabuOverture122.bin.new", "MirabuOverture123.bin.old",
                            "MirabuOvertureLoad.jnl.tmp", "MirabuOvertureTrial.tmp"};
    for (const char* name : strays) {
        PutNamed(name, "cut");
    }
    const char* kept[] = {"notes.tmp", "MirabuOverture5x.bin.tmp", "MirabuOverture005.txt.tmp",
                          "Other005.bin.tmp"};
    for (const char* name : kept) {
        PutNamed(name, "not ours");
    }
    EXPECT_TRUE(PrepareSaveFolder());
    std::vector<std::string> expected = {"MirabuOverture000.bin", "MirabuOverture005.bin",
                                         "MirabuOverture123.bin", "MirabuOverture124.bin",
                                         "MirabuOverture125.bin"};
    expected.insert(expected.end(), std::begin(kept), std::end(kept));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    EXPECT_EQ(Read(5), "a slot");
    EXPECT_TRUE(m_ui.messageBoxes.empty());
}

// A journal left by a load that was cut off after it moved files: the previous files come back,
// also when the journal itself is damaged, and the load's new files go.
TEST_F(SaveFolderTest, ACutOffLoadIsUndoneFromItsJournal) {
    for (const bool damagedJournal : {false, true}) {
        SCOPED_TRACE(damagedJournal ? "damaged journal" : "journal");
        for (DWORD slot = 122; slot <= 125; ++slot) {
            Put(slot, "previous " + std::to_string(slot));
            PutNamed(SlotName(slot) + ".new", "loaded " + std::to_string(slot));
        }
        // What a load cut off after its journal and its first file did.
        const std::string journal =
            damagedJournal ? std::string("junk") : std::string("PDJ1\1\1\1\1", 8);
        std::string withCrc = journal;
        if (!damagedJournal) {
            WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(journal.data()), 8);
            withCrc += char(crc16::StoredHigh(crc));
            withCrc += char(crc16::StoredLow(crc));
        }
        PutNamed("MirabuOvertureLoad.jnl", withCrc);
        ASSERT_EQ(std::rename(Native(122).c_str(), (Native(122) + ".old").c_str()), 0);
        ASSERT_EQ(std::rename((Native(122) + ".new").c_str(), Native(122).c_str()), 0);

        EXPECT_TRUE(PrepareSaveFolder());
        for (DWORD slot = 122; slot <= 125; ++slot) {
            EXPECT_EQ(Read(slot), "previous " + std::to_string(slot));
        }
        EXPECT_FALSE(AnyTemporary());
        EXPECT_TRUE(m_log.Contains(u"a slot load was cut off"));
    }
}

// A folder that takes no files is said once, with the folder and the reason, and the start goes
// on; no trial file is left behind.
TEST_F(SaveFolderTest, AFolderThatCannotBeWrittenIsSaidOnce) {
    mirabu::FileFaults::FailOpen(u"MirabuOvertureTrial.tmp", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(PrepareSaveFolder());
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
    const std::u16string& text = m_ui.messageBoxes[0].text;
    EXPECT_TRUE(text.starts_with(u"セーブファイルの書き込みに失敗しました。\n"
                                 u"保存先ファイルのアクセス権がありません。\n"));
    EXPECT_NE(text.find(u"folder=\"" + m_folder.Wide("") + u"/\""), std::u16string::npos);
    EXPECT_NE(text.find(u"code=0x80070005"), std::u16string::npos);
    EXPECT_EQ(m_ui.messageBoxes[0].type & MB_ICONERROR, MB_ICONERROR);
    EXPECT_EQ(TrySaveFolderWrite(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Native("MirabuOvertureTrial.tmp")));

    // A disk that is full: the trial's write fails, its file is removed again.
    mirabu::FileFaults::FailWrite(u"MirabuOvertureTrial.tmp", ERROR_DISK_FULL);
    EXPECT_EQ(TrySaveFolderWrite(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Native("MirabuOvertureTrial.tmp")));
}

} // namespace
