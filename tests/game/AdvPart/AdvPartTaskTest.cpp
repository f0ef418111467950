#include "game/AdvPart/AdvPart.h"

#include <gtest/gtest.h>

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/Folders.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/DataFile.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/SaveData/PrivateSaveData.h"
#include "platform/base/Text.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/common/tasksystem/TaskTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace {

// A new game's scenario: one value, a frame, another value, then frames for ever.
constexpr const char* kMainScript = R"(
.var gA 3
start:
    set $gA, 7
    yield
    set $gA, 9
loop:
    yield
    jump "loop", ""
)";

class AdvPartTaskTest : public tasktest::TaskSystemTest {
protected:
    void SetUp() override {
        TaskSystemTest::SetUp();
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Data.Wide("").c_str());
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        WriteScript("main2", kMainScript);
        if (g_GlobalVariables.GetValues() == nullptr) {
            ASSERT_EQ(CreateGlobalScenarioVariables(64), S_OK);
        }
        m_Device.Create();
        g_LocalVariableNames.Clear();
        ASSERT_EQ(g_LocalVariableNames.Add(u"lFirst", 0), S_OK);
        ASSERT_EQ(g_LiveSaveData.Create(), S_OK);
        g_RestoreSlot = 9;
        part = CreateTask(SRCLOC, nullptr, u"AdvPart");
        ASSERT_TRUE(AddTask(nullptr, part, 0));
        ASSERT_EQ(CTWork_AdvPart::Start(part), CTaskResult::Continue);
        ASSERT_EQ(GetTaskWork(part, &work), S_OK);
    }
    void TearDown() override {
        g_CountPlayTime = false;
        g_RestoreSlot = 0;
        TaskSystemTest::TearDown();
        g_LiveSaveData.Release();
        g_LocalVariableNames.Clear();
        m_Device.Release();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        SetDataSourceMode(m_SavedMode);
    }
    void WriteScript(const std::string& name, const std::string& source) {
        std::string binary, errors;
        ASSERT_TRUE(tavoasm::Assemble(source, name, &binary, &errors)) << errors;
        const std::filesystem::path path = m_Data.Path() / "zui" / (name + ".bin");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(binary.data(), static_cast<std::streamsize>(binary.size()));
    }
    AdvPart::CTWork_Adventure* Adventure() {
        AdvPart::CTWork_Adventure* adventure = nullptr;
        EXPECT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
        return adventure;
    }
    INT32 Report(CTaskInfo* child, DWORD code, DWORD value) {
        TaskChildResult result{child, code, value};
        return part->SendMessage(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&result));
    }

    testsupport::CTempFolder m_Data;
    savetest::CSaveDevice m_Device;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = DataSourceLooseFirst;
    CTaskInfo* part = nullptr;
    CTWork_AdvPart* work = nullptr;
};

TEST_F(AdvPartTaskTest, StartMakesTheAdventureItsOnlyChildAndCountsPlayTime) {
    ASSERT_NE(work->adventureTask, nullptr);
    EXPECT_EQ(work->adventureTask->GetParent(), part);
    EXPECT_EQ(work->adventureTask->MvPrio(), ADV_ADVENTURE_PRIORITY);
    AdvPart::CTWork_Adventure* adventure = nullptr;
    EXPECT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
    EXPECT_TRUE(g_CountPlayTime);
    EXPECT_EQ(part->GetMoveProc(), IdleTaskProc);
    // A second start on a task that still has its work is refused.
    EXPECT_EQ(CTWork_AdvPart::Start(part), CTaskResult::Error);
}

TEST_F(AdvPartTaskTest, EachEndCodeChoosesItsNextPart) {
    struct Case {
        DWORD code;
        DWORD value;
        TaskProc next;
        DWORD slot;
    };
    const Case cases[] = {
        {ADV_END_LOAD, 5, Initial_ResetGameProc, 5},
        {ADV_END_LOAD, 0, Initial_ResetGameProc, 0},
        {ADV_END_RESTART, 7, CTWork_AdvPart::Start, 0},
        {ADV_END_TITLE, 0, StartTitlePart, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_RestoreSlot = 9;
        if (part->GetWork() == nullptr) {
            part->SetMessageProc(DefaultTaskMessageProc);
            ASSERT_EQ(CTWork_AdvPart::Start(part), CTaskResult::Continue);
            ASSERT_EQ(GetTaskWork(part, &work), S_OK);
        }
        EXPECT_EQ(Report(work->adventureTask, c.code, c.value), 0);
        EXPECT_EQ(g_RestoreSlot, c.slot);
        EXPECT_EQ(work->nextPartProc, c.next);
        EXPECT_EQ(part->GetMoveProc(), CTWork_AdvPart::End);

        ASSERT_EQ(CTWork_AdvPart::End(part), CTaskResult::Continue);
        EXPECT_FALSE(g_CountPlayTime);
        EXPECT_EQ(part->GetWork(), nullptr);
        EXPECT_EQ(part->GetMoveProc(), c.next);
    }
}

TEST_F(AdvPartTaskTest, ForeignResultsAndOtherMessagesAreIgnored) {
    CTaskInfo* stranger = CreateTask(SRCLOC, nullptr, u"Stranger");
    ASSERT_TRUE(AddTask(part, stranger, 0));
    EXPECT_EQ(Report(stranger, ADV_END_TITLE, 0), 0);
    EXPECT_EQ(Report(nullptr, ADV_END_TITLE, 0), 0);
    EXPECT_EQ(Report(work->adventureTask, 3, 0), 0);
    EXPECT_EQ(part->SendMessage(TASKMSG_SETTINGS_CHANGED, 0), 0);
    EXPECT_EQ(work->nextPartProc, nullptr);
    EXPECT_EQ(part->GetMoveProc(), IdleTaskProc);
    EXPECT_NE(work->adventureTask, nullptr);
    EXPECT_TRUE(g_CountPlayTime);
    // End without a chosen part fails.
    EXPECT_EQ(CTWork_AdvPart::End(part), CTaskResult::Error);
}

TEST_F(AdvPartTaskTest, TheAdventureReportsItsEndToThePart) {
    AdvPart::CTWork_Adventure* adventure = nullptr;
    ASSERT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
    ASSERT_EQ(adventure->RequestEnd(ADV_END_LOAD, 3), S_OK);
    EXPECT_TRUE(adventure->handOverPending);
    EXPECT_EQ(g_RestoreSlot, 3u);
    EXPECT_EQ(work->nextPartProc, Initial_ResetGameProc);
}

TEST_F(AdvPartTaskTest, TheTitleStandInStartsANewGame) {
    g_RestoreSlot = 4;
    CTaskInfo* title = CreateTask(SRCLOC, nullptr, u"Title");
    EXPECT_EQ(StartTitlePart(title), CTaskResult::Continue);
    EXPECT_EQ(g_RestoreSlot, 0u);
    EXPECT_EQ(title->GetMoveProc(), Initial_ResetGameProc);
    DeleteTask(title, __FILE__, __LINE__);
}

TEST_F(AdvPartTaskTest, ANewGameRunsMain2FromItsStartOnceTheOpeningHasRun) {
    AdvPart::CTWork_Adventure* adventure = Adventure();
    ASSERT_NE(adventure->scenarioTask, nullptr);
    EXPECT_EQ(adventure->scenarioTask->GetParent(), work->adventureTask);
    EXPECT_TRUE(adventure->scenarioTask->HasFlag(TASKFLAG_PAUSE));
    EXPECT_EQ(adventure->saveData.startKind, AdvStartResume);
    EXPECT_TRUE(adventure->handOverPending);
    EXPECT_EQ(work->adventureTask->GetMoveProc(), AdvPart::CTWork_Adventure::Opening);

    // The handlers reach the adventure through the machine.
    SAdvScriptAccess access;
    ASSERT_EQ(GetAdventureWork(adventure->scenarioTask, &access), S_OK);
    EXPECT_EQ(access.adventure, adventure);

    INT32* value = g_GlobalVariables.GetPtr(3);
    ASSERT_NE(value, nullptr);
    *value = 0;
    for (int frame = 0; frame < 4 && *value != 9; ++frame) {
        ASSERT_TRUE(controller.Run()) << frame;
    }
    EXPECT_EQ(*value, 9);
    EXPECT_FALSE(adventure->handOverPending);
    EXPECT_EQ(work->adventureTask->GetMoveProc(), AdvPart::CTWork_Adventure::Running);
    EXPECT_FALSE(adventure->scenarioTask->HasFlag(TASKFLAG_PAUSE));
}

TEST_F(AdvPartTaskTest, StartKindsChooseWhereTheScenarioBegins) {
    WriteScript("side", R"(
.var gA 3
start:
    set $gA, 1
    yield
second:
    set $gA, 2
loop:
    yield
    jump "loop", ""
)");
    struct Case {
        BYTE kind;
        const WCHAR* label;
        BYTE advMode;
        INT32 first;
    };
    const Case cases[] = {
        {AdvStartRestart, u"second", 0, 2},
        {AdvStartChild, u"second", 3, 2},
        {AdvStartRepair, u"", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CLocalSavePrivateData* live = GetLivePrivateData();
        live->advRecord.startKind = c.kind;
        live->sceneParams.SetScenarioName(u"side");
        live->sceneParams.SetRestoreLabel(c.label);
        CTaskInfo* slot = nullptr;
        ASSERT_EQ(CreateAdventureTask(&slot, part, ADV_ADVENTURE_PRIORITY), S_OK);
        AdvPart::CTWork_Adventure* adventure = nullptr;
        ASSERT_EQ(GetTaskWork(slot, &adventure), S_OK);
        EXPECT_EQ(adventure->advMode, c.advMode);
        EXPECT_EQ(adventure->saveData.startKind, AdvStartResume);
        INT32* value = g_GlobalVariables.GetPtr(3);
        *value = 0;
        ASSERT_EQ(AdvPart::CTWork_Adventure::Opening(slot), CTaskResult::Continue);
        ASSERT_EQ(ScenarioTaskFrame(adventure->scenarioTask), CTaskResult::Continue);
        EXPECT_EQ(*value, c.first);
        KillTask(slot);
    }
    // An unknown kind fails the start, which leaves no task behind.
    GetLivePrivateData()->advRecord.startKind = 7;
    CTaskInfo* slot = nullptr;
    EXPECT_EQ(CreateAdventureTask(&slot, part, ADV_ADVENTURE_PRIORITY), E_FAIL);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(AdvPartTaskTest, HandlersReachTheAdventureThroughTheMachinesUserObject) {
    AdvPart::CTWork_Adventure* adventure = nullptr;
    ASSERT_EQ(GetTaskWork(work->adventureTask, &adventure), S_OK);
    CTaskInfo dungeon;
    CTaskInfo fieldMap;
    adventure->dungeonTask = &dungeon;
    adventure->fieldMapTask = &fieldMap;

    CTaskInfo machineTask;
    SAdvScriptAccess access;
    EXPECT_TRUE(FAILED(GetAdventureWork(&machineTask, &access))); // no work
    EXPECT_TRUE(FAILED(GetAdventureWork(nullptr, &access)));
    CTWork_Scenario machine;
    machineTask.SetWork(&machine);
    EXPECT_EQ(GetAdventureWork(&machineTask, &access), E_FAIL); // no user object
    machine.SetCallback(nullptr, adventure);

    ASSERT_EQ(GetAdventureWork(&machineTask, &access), S_OK);
    EXPECT_EQ(access.machine, &machine);
    EXPECT_EQ(access.adventure, adventure);
    EXPECT_EQ(access.dungeonTask, &dungeon);

    SAdvPartScriptContext context;
    int marker = 0;
    context.reserved = &marker;
    ASSERT_EQ(GetAdvPartScriptContext(&machineTask, &context), S_OK);
    EXPECT_EQ(context.machine, &machine);
    EXPECT_EQ(context.reserved, &marker);
    EXPECT_EQ(context.adventureTask, work->adventureTask);
    EXPECT_EQ(context.dungeonTask, &dungeon);
    EXPECT_EQ(context.fieldMapTask, &fieldMap);

    machineTask.SetWork(nullptr);
    adventure->dungeonTask = nullptr;
    adventure->fieldMapTask = nullptr;
}

} // namespace
