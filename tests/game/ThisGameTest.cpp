/*
 * Runs the game object against fake services, a fake save device and real files in a temporary
 * folder. The live state sits in globals, so each fixture builds it before a test and releases it
 * afterwards. The save tests change that state, write a slot and check both the bytes on disk and
 * the state after loading. The other tests cover the new-game reset, the bloom textures, loading
 * on a worker thread and the mark set before a clear save.
 */
#include "game/ThisGame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/scenariocontrol/ScenarioTask.h"
#include "common/tasksystem/TaskInfo.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "game/SaveData/PrivateSaveData.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/game/GameTestSupport.h"
#include "tests/game/datachar/TableFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

class ThisGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The game writes its slots into the folder the services name, so SlotPath and ReadSlot
        // look in the same place.
        m_services.folder = m_folder.Wide("");
        m_device.Create();
        g_LocalVariableNames.Clear();
        ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"lFirst", 0));
        ASSERT_EQ(S_OK, g_LiveSaveData.Create());
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT. A fault left set would hit the file calls of
        // the next test.
        mirabu::FileFaults::Reset();
        g_LiveSaveData.Release();
        g_LocalVariableNames.Clear();
        m_device.Release();
    }

    // The slot number is padded to three digits: slot 7 gives MirabuOverture007.bin, the name that
    // the injected faults spell out.
    std::string SlotPath(DWORD slot) {
        char name[32];
        std::snprintf(name, sizeof name, "MirabuOverture%03u.bin", slot);
        return m_folder.Native(name);
    }
    std::string ReadSlot(DWORD slot) {
        std::string data;
        mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(SlotPath(slot)), &data);
        return data;
    }

    testsupport::CTempFolder m_folder;
    gametest::CFakeGameServices m_services;
    savetest::CSaveDevice m_device;
    CThisGame m_game;
};

TEST_F(ThisGameTest, SaveWritesTheLiveStateAndLoadReadsItBack) {
    GetGameCommonStatus()->SetReviveStock(6);
    ASSERT_EQ(S_OK, m_game.WriteLocalSave(5));
    EXPECT_EQ(1, m_services.savePrepares);
    EXPECT_EQ("LSP1", ReadSlot(5).substr(0, 4));
    // Moves the live value away from the saved 6. Without this, a load that did nothing would
    // still pass the check below.
    GetGameCommonStatus()->SetReviveStock(2);
    ASSERT_EQ(S_OK, m_game.LoadLocalSave(5));
    EXPECT_EQ(6u, GetGameCommonStatus()->GetReviveStock());

    testsupport::CCapturedLog log;
    EXPECT_TRUE(FAILED(m_game.LoadLocalSave(6))); // no such slot file
}

// The faults strike the write of the .tmp file and the move onto the slot name. After either, the
// slot must hold its old bytes and the .tmp file must be gone.
TEST_F(ThisGameTest, FailedSaveLeavesThePreviousSlotIntact) {
    testsupport::CCapturedLog log;
    ASSERT_EQ(S_OK, m_game.WriteLocalSave(7));
    const std::string old = ReadSlot(7);
    // Changes the state after the good save, so that an overwritten slot can be told from the old
    // one.
    GetGameCommonStatus()->SetStarCountA(4);

    // The lambdas capture nothing and therefore convert to plain function pointers; what labels
    // the case in a failure message.
    struct SFault {
        const char* what;
        void (*inject)();
    };
    const SFault faults[] = {
        {"write",
         [] { mirabu::FileFaults::FailWrite(u"MirabuOverture007.bin.tmp", ERROR_DISK_FULL); }},
        {"short write", [] { mirabu::FileFaults::ShortWrite(u"MirabuOverture007.bin.tmp", 3); }},
        {"rename",
         [] { mirabu::FileFaults::FailMove(u"MirabuOverture007.bin", ERROR_ACCESS_DENIED); }},
    };
    for (const SFault& fault : faults) {
        fault.inject();
        EXPECT_TRUE(FAILED(m_game.WriteLocalSave(7))) << fault.what;
        // Cleared after each attempt, so that every save in the loop meets one fault alone.
        mirabu::FileFaults::Reset();
        EXPECT_TRUE(old == ReadSlot(7)) << fault.what;
        EXPECT_FALSE(std::filesystem::exists(SlotPath(7) + ".tmp")) << fault.what;
    }
}

// The index is checked before any work: the services are not asked to prepare a save and the
// folder stays empty.
TEST_F(ThisGameTest, SlotZeroIsRefusedWithoutTouchingAnything) {
    testsupport::CCapturedLog log;
    EXPECT_EQ(E_INVALIDARG, m_game.WriteLocalSave(0));
    EXPECT_EQ(0, m_services.savePrepares);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));
    EXPECT_TRUE(log.Contains(u"ローカルセーブはインデックスゼロに出力できません。"));
}

// The item definitions come from a table file in a data folder.
class ThisGameNewGameTest : public CTableTest {
protected:
    void SetUp() override {
        CTableTest::SetUp();
        // One tab-separated row. Its third field, herb, is the name the test passes to AddItem.
        // The files must exist before LoadGlobalTables reads them.
        WriteTable("ItemData001.bin", "ItemData\n1\t薬草\therb\t0\t99\t0\t0\t0\t草\n");
        WriteMissingGlobalTables();
        LoadGlobalTables(kDataCharArchive);
        m_device.Create();
        g_LocalVariableNames.Clear();
        ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"lFirst", 0));
        ASSERT_EQ(S_OK, g_LiveSaveData.Create());
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the live data goes before the tables that were loaded ahead of
        // it, and the base fixture comes last.
        g_LiveSaveData.Release();
        g_LocalVariableNames.Clear();
        m_device.Release();
        ReleaseGlobalTables();
        CTableTest::TearDown();
    }

    gametest::CFakeGameServices m_services;
    savetest::CSaveDevice m_device;
    CThisGame m_game;
};

// Fills the characters, items, formation name and known weapons first, so that each zero or
// default below is the work of the reset.
TEST_F(ThisGameNewGameTest, NewGameResetsPartyCharactersAndItems) {
    GetCharCtrl()->GetMap().Add(u"a", new CCharData);
    GetCharCtrl()->GetMap().Add(u"b", new CCharData);
    ASSERT_EQ(S_OK, GetItemStock()->AddItem(u"herb", 9, nullptr, 1));
    g_StdPartyInfo.GetFormation(0)->SetName(u"mine");
    GetWeaponMakeDataList()->SetKnown(u"Hero", u"Sword");

    ASSERT_EQ(S_OK, m_game.ResetForNewGame());
    EXPECT_EQ(0u, GetWeaponMakeDataList()->GetCount());
    EXPECT_EQ(0u, GetCharCtrl()->GetMap().GetCount());
    EXPECT_EQ(0u, GetItemStock()->GetTotalCount(-1));
    // Kinds once acquired are counted apart from the amounts in stock, so an empty stock alone
    // would not prove this one was reset.
    EXPECT_EQ(0u, GetItemStock()->GetAcquiredKinds());
    EXPECT_EQ(std::u16string(u"フォーメーション１"), g_StdPartyInfo.GetFormationName(0));
    EXPECT_EQ(0u, GetGameCommonStatus()->GetReviveStock());
    EXPECT_EQ(AdvStartNewGame, GetLivePrivateData()->advRecord.startKind);
    // The item set is there at once: items can be added before the first save.
    CItemData* herb = nullptr;
    ASSERT_EQ(S_OK, GetItemStock()->AddItem(u"herb", 2, &herb, 1));
    EXPECT_EQ(1, herb->GetCategory());
    EXPECT_EQ(2, herb->GetCount());

    // Nothing loaded: still fine.
    GetGameCommonStatus()->SetReviveStock(3);
    EXPECT_EQ(S_OK, m_game.ResetForNewGame());
    EXPECT_EQ(0u, GetGameCommonStatus()->GetReviveStock());
}

// The fake keeps the textures it has made and not yet seen released in live. Two after creation
// and none after release means neither bloom texture was left behind.
TEST_F(ThisGameTest, DeviceResourcesMakeAndFreeBothBloomTextures) {
    ASSERT_EQ(S_OK, m_game.CreateDeviceResources());
    EXPECT_EQ(2u, m_services.live.size());
    EXPECT_NE(nullptr, g_BloomTexture1.GetTexture());
    m_game.ReleaseDeviceResources();
    EXPECT_TRUE(m_services.live.empty());

    // A texture that cannot be made does not stop the start-up.
    testsupport::CCapturedLog log;
    m_services.createResult = E_OUTOFMEMORY;
    EXPECT_EQ(S_OK, m_game.CreateDeviceResources());
}

// Stands in for the worker's handler. The test calls the loading directly on its own thread, so
// the locks can be empty; cancelled is the one switch it needs.
class CFakeHandler : public IThreadJobHandlerInterface {
public:
    bool IsCancelled() override { return cancelled; }
    void Lock() override {}
    void Unlock() override {}
    void SetResultCode(DWORD) override {}
    bool cancelled = false;
};

TEST_F(ThisGameTest, WorkerLoadingRegistersTheBanksUnlessCancelled) {
    testsupport::CCapturedLog log;
    CFakeHandler handler;
    EXPECT_EQ(S_OK, m_game.LoadOnWorkerThread(&handler));
    EXPECT_EQ(1, m_services.bankRegistrations);

    // A cancelled load must return before it registers the banks, which is why the count stays at
    // 1.
    handler.cancelled = true;
    EXPECT_EQ(HR_CANCELLED, m_game.LoadOnWorkerThread(&handler));
    EXPECT_EQ(1, m_services.bankRegistrations);
    bool cancelLine = false;
    for (const auto& line : log.Lines()) {
        cancelLine |=
            line.level == LogLevelCancel && line.text.find(u"cancel") != std::u16string::npos;
    }
    EXPECT_TRUE(cancelLine);

    // Cancelling has to be off again, or HR_CANCELLED would hide the bank error that should come
    // back unchanged.
    handler.cancelled = false;
    m_services.bankResult = E_FAIL;
    EXPECT_EQ(E_FAIL, m_game.LoadOnWorkerThread(&handler));
}

// Goes through the stages on the way to the adventure: no work, a machine without a user object,
// and a machine whose user object is the adventure.
TEST_F(ThisGameTest, ClearSaveMarkNeedsTheAdventureWork) {
    testsupport::CCapturedLog log;
    CTaskInfo task;
    EXPECT_TRUE(FAILED(m_game.PrepareClearSave(&task)));
    // A machine without its user object has no adventure either.
    CTWork_Scenario machine;
    task.SetWork(&machine);
    EXPECT_EQ(E_FAIL, m_game.PrepareClearSave(&task));
    AdvPart::CTWork_Adventure adventure;
    // Starts as a resume, so that the change to a new game can be seen.
    adventure.saveData.startKind = AdvStartResume;
    machine.SetCallback(nullptr, &adventure);
    EXPECT_EQ(S_OK, m_game.PrepareClearSave(&task));
    EXPECT_EQ(AdvStartNewGame, adventure.saveData.startKind);
    // machine and adventure were declared after task and are destroyed before it, so the task must
    // let go of them first.
    task.SetWork(nullptr);
}

} // namespace
