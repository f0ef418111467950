// Auto and quick saves on their rings of ten slots, with the failure shown to the player.
#include <gtest/gtest.h>

#include "common/ErrorReport.h"
#include "common/directgraphics/Surface.h"
#include "common/savecontrol/AutoSave.h"
#include "common/savecontrol/SaveSlots.h"
#include "platform/dialog/WinDialog.h"
#include "tests/common/savecontrol/SaveTestSupport.h"

namespace {

using namespace savetest;

class AutoSaveTest : public CSaveFixture {
protected:
    void SetUp() override {
        CSaveFixture::SetUp();
        m_device.Create();
        ASSERT_EQ(g_AutoSaveSlots.Initialize(10, 101), S_OK);
        ASSERT_EQ(g_QuickSaveSlots.Initialize(10, 111), S_OK);
        m_previousUi = SetErrorReportUi(&m_ui);
    }
    void TearDown() override {
        SetErrorReportUi(m_previousUi);
        g_AutoSaveSlots.Clear();
        g_QuickSaveSlots.Clear();
        m_device.Release();
        CSaveFixture::TearDown();
    }

    CSaveDevice m_device;
    CRecordingErrorReportUi m_ui;
    IErrorReportUi* m_previousUi = nullptr;
    testsupport::CCapturedLog m_log;
};

TEST_F(AutoSaveTest, RingsFillTheirSlotsInOrderThenTheOldest) {
    for (DWORD n = 0; n < 12; ++n) {
        ASSERT_EQ(WriteAutoSave(nullptr), S_OK) << n;
    }
    // The eleventh replaced 101, the twelfth 102; 102 is the newest.
    for (DWORD slot = 101; slot <= 110; ++slot) {
        EXPECT_TRUE(Exists(slot)) << slot;
    }
    EXPECT_EQ(g_AutoSaveSlots.GetUsedCount(), 10u);
    EXPECT_EQ(g_AutoSaveSlots.GetUsed(0)->slot, 102u);
    EXPECT_EQ(g_AutoSaveSlots.GetUsed(1)->slot, 101u);
    EXPECT_EQ(g_AutoSaveSlots.GetUsed(9)->slot, 103u);
    EXPECT_EQ(g_AutoSaveSlots.GetUsed(10), nullptr);
    EXPECT_FALSE(Exists(111));

    // No quick save yet: slot 0 is none. Then the newest one.
    EXPECT_EQ(GetLatestQuickSaveSlot(), 0u);
    for (DWORD n = 0; n < 5; ++n) {
        ASSERT_EQ(QuickSaveWithMessage(nullptr), S_OK);
    }
    EXPECT_EQ(GetLatestQuickSaveSlot(), 115u);
    EXPECT_TRUE(m_ui.messageBoxes.empty());
    // The default thumbnail went to the game's private data set each time.
    ASSERT_EQ(localData.set.thumbnailsGiven.size(), 5u);
    EXPECT_EQ(localData.set.thumbnailsGiven[0], &g_DefaultThumbnail);
}

TEST_F(AutoSaveTest, RingsAreSetUpBeforeTheySave) {
    CLocalSaveDeque ring;
    DWORD slot = 77;
    EXPECT_EQ(ring.WriteNext(&slot), HR_MISSING_OBJECT);
    EXPECT_EQ(ring.Initialize(0, 101), E_INVALIDARG);
    EXPECT_EQ(ring.Initialize(10, 0), E_INVALIDARG);
    EXPECT_EQ(ring.Initialize(10, 9990), E_INVALIDARG); // slot files stay below 10000
    EXPECT_EQ(ring.Initialize(10, 9989), S_OK);
    EXPECT_EQ(ring.GetFirstSlot(), 9989u);
    EXPECT_EQ(ring.GetSlotCount(), 10u);
    ring.Clear();
    EXPECT_EQ(ring.GetSlotCount(), 0u);
}

TEST_F(AutoSaveTest, AFailureIsLoggedShownAndLeavesTheRing) {
    ASSERT_EQ(WriteAutoSave(nullptr), S_OK); // 101
    mirabu::FileFaults::FailWrite(u"MirabuOverture102.bin.tmp", ERROR_DISK_FULL);
    EXPECT_EQ(WriteAutoSave(nullptr), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_TRUE(m_log.Contains(u"AutoSave : Save failed! : FileIndex=102"));
    EXPECT_EQ(g_AutoSaveSlots.GetUsedCount(), 1u);

    // With the message: the box with the code, and S_OK for the caller.
    mirabu::FileFaults::FailWrite(u"MirabuOverture102.bin.tmp", ERROR_DISK_FULL);
    EXPECT_EQ(AutoSaveWithMessage(nullptr), S_OK);
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
    EXPECT_EQ(m_ui.messageBoxes[0].text, u"オートセーブできませんでした。[0x80070070]\n保存先ディスクの容量が足りません。\n");
    EXPECT_EQ(m_ui.messageBoxes[0].caption, std::u16string(g_GameTitle));
    EXPECT_EQ(m_ui.messageBoxes[0].type & MB_ICONERROR, MB_ICONERROR);
    EXPECT_FALSE(Exists(102));
    EXPECT_FALSE(AnyTemporary());

    // The chosen slot stays the next one to try.
    ASSERT_EQ(WriteAutoSave(nullptr), S_OK);
    EXPECT_TRUE(Exists(102));
    EXPECT_EQ(g_AutoSaveSlots.GetUsed(0)->slot, 102u);

    mirabu::FileFaults::FailWrite(u"MirabuOverture111.bin.tmp", ERROR_ACCESS_DENIED);
    EXPECT_EQ(QuickSaveWithMessage(nullptr), S_OK);
    EXPECT_TRUE(m_log.Contains(u"QuickSave : Save failed! : FileIndex=111"));
    ASSERT_EQ(m_ui.messageBoxes.size(), 2u);
    EXPECT_EQ(m_ui.messageBoxes[1].text, u"クイックセーブできませんでした。[0x80070005]\n保存先ファイルのアクセス権がありません。\n");
    EXPECT_EQ(GetLatestQuickSaveSlot(), 0u);
}

// A thumbnail that cannot be handed over stops the save before any file is touched.
TEST_F(AutoSaveTest, AThumbnailThatCannotBeCopiedStopsTheSave) {
    CSSurface given;
    localData.set.setThumbnailResult = E_OUTOFMEMORY;
    EXPECT_EQ(WriteQuickSave(&given), E_OUTOFMEMORY);
    EXPECT_TRUE(game.writes.empty());
    EXPECT_FALSE(Exists(111));
    localData.set.setThumbnailResult = S_OK;
    ASSERT_EQ(WriteQuickSave(&given), S_OK);
    EXPECT_EQ(localData.set.thumbnailsGiven.back(), &given);
    EXPECT_EQ(SFakeCodec::written.back(), &localData.ownThumbnail); // the set's copy is saved
}

} // namespace
