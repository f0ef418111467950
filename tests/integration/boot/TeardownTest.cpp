// The main window's teardown: its order, and what it writes.
#include "common/MainWindowTeardown.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SystemFile.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/File.h"
#include "tests/integration/boot/BootTestSupport.h"

namespace {

using namespace boottest;

// Points at the running fixture's call log from SetUp to TearDown. It is null otherwise, so the
// two recorders below must check it before adding an entry.
CCallLog* s_Calls = nullptr;

// Installed on the root task only. It notes the destroy message and still hands every message to
// the default procedure, so recording does not change how the task reacts.
INT32 RecordingMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message == TASKMSG_WINDOW_DESTROY && s_Calls != nullptr) {
        s_Calls->Add("TaskMessage 8");
    }
    return DefaultTaskMessageProc(task, message, param);
}

// Tells when the controller's trees are freed.
class CWitnessWork : public ITaskWork {
public:
    ~CWitnessWork() override {
        if (s_Calls != nullptr) {
            s_Calls->Add("ControllerDeleted");
        }
    }
};
// AttachTaskWork gets its address, so it is static and outlives each test's controller.
CTaskWorkAlloc<CWitnessWork> s_WitnessAlloc;

// Each test starts with a main window, a controller whose root task records its end, and an empty
// call log. The test then sets up its special case and calls Destroy.
class TeardownTest : public CBootFixture {
protected:
    void SetUp() override {
        CBootFixture::SetUp();
        s_Calls = &calls;
        ASSERT_TRUE(subsystems.CreateMainWindow(nullptr, SW_SHOW));
        g_pTaskController = new CTaskController();
        ASSERT_TRUE(
            g_pTaskController->Init(subsystems.GetWidgetRoot(), subsystems.GetTaskGraphics()));
        CTaskInfo* root = g_pTaskController->GetRootTask();
        root->SetMessageProc(RecordingMessageProc);
        ASSERT_NE(AttachTaskWork(root, DeleteTaskWorkProc, &s_WitnessAlloc, &typeid(CWitnessWork)),
                  nullptr);
        // Every flag is set so that the 0 expected after the teardown can only come from it
        // clearing them.
        g_AppStateFlags = APPSTATE_ALL;
        // Drops what the set-up logged, so that entry 0 is the teardown's first call.
        calls.Clear();
    }
    void TearDown() override {
        // Detached before the base fixture cleans up, so a task work freed that late no longer
        // writes to the log.
        s_Calls = nullptr;
        // Unused faults, such as those left from the 1000 failing writes below, must not reach the
        // next test.
        mirabu::FileFaults::Reset();
        CBootFixture::TearDown();
    }

    // Resources go first, then the window itself. The handle is copied because g_hMainWnd is null
    // by the end of the sequence.
    void Destroy() {
        HWND window = g_hMainWnd;
        DestroyMainWindowResources(window);
        DestroyWindow(window);
    }
};

TEST_F(TeardownTest, StopsInOrderAndStoresTheWindowMode) {
    // Differs from the window's 70, 80, so the position read back must have been taken from the
    // window during the teardown.
    g_SystemInf.SetWindowPos(1, 2);
    SetWindowPos(g_hMainWnd, nullptr, 70, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SBootBlock block = *g_SystemInf.GetBootSetting();
    // A format other than 0 beforehand, so the 0 read back shows that window mode replaced it.
    block.ScreenFormat = D3DFMT_R5G6B5;
    g_SystemInf.SetBootSetting(&block);

    Destroy();
    const auto all = calls.Calls();
    // The range below takes six entries and would run past the end of a shorter log.
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(all.begin(), all.begin() + 6),
        (std::vector<std::string>{"TaskMessage 8", "PauseWorker", "ReleaseSceneAndSoundManagers",
                                  "ControllerDeleted", "StopWorker", "StopPadThread"}));
    // From here only the relative order is fixed; other calls may lie in between.
    EXPECT_LT(calls.IndexOf("StopPadThread"), calls.IndexOf("Game.ReleaseSaveData"));
    EXPECT_LT(calls.IndexOf("Game.ReleaseSaveData"), calls.IndexOf("Game.ReleaseDeviceResources"));
    EXPECT_LT(calls.IndexOf("Game.ReleaseDeviceResources"), calls.IndexOf("Release 0"));
    EXPECT_EQ(all.back(), "Release " + std::to_string(int(ESubsystemRelease::SoundSystem)));
    EXPECT_EQ(g_pTaskController, nullptr);
    EXPECT_EQ(g_AppStateFlags, 0u);
    EXPECT_EQ(g_hMainWnd, nullptr);

    // Window mode: the window's normal position and screen format 0, on disk.
    g_SystemInf = CSystemInf();
    // The settings in memory were just replaced by fresh ones, so the values checked below come
    // from the file.
    ASSERT_EQ(LoadSystemSettings(), S_OK);
    EXPECT_EQ(g_SystemInf.GetWindowX(), 70);
    EXPECT_EQ(g_SystemInf.GetWindowY(), 80);
    EXPECT_EQ(g_SystemInf.GetBootSetting()->ScreenFormat, 0u);
    EXPECT_EQ(LoadGlobalSave(), S_OK);
    EXPECT_TRUE(log.Contains(u"Main window destruction - complete"));
    MSG msg{};
    // The filter lets only WM_QUIT through, and PM_REMOVE takes it off the queue so it cannot end
    // a later message loop.
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(TeardownTest, FullScreenStoresTheBackBufferFormat) {
    // Both values are read during Destroy, so setting them after the window was created is early
    // enough.
    subsystems.fullScreen = true;
    subsystems.backBufferFormat = D3DFMT_X1R5G5B5;
    Destroy();
    g_SystemInf = CSystemInf();
    ASSERT_EQ(LoadSystemSettings(), S_OK);
    EXPECT_EQ(g_SystemInf.GetBootSetting()->ScreenFormat, static_cast<DWORD>(D3DFMT_X1R5G5B5));
}

TEST_F(TeardownTest, APendingFatalErrorLeavesBothFilesAsTheyWere) {
    // Plain text that no save would produce: finding it unchanged shows that neither file was
    // written.
    WriteSaveFile("MirabuOvertureSys.bin", "old settings");
    WriteSaveFile("MirabuOverture000.bin", "old progress");
    SetExitError(SRCLOC, EXIT_ERROR_GENERIC, EXIT_CODE_NONE, 0);
    Destroy();
    EXPECT_EQ(ReadSaveFile("MirabuOvertureSys.bin"), "old settings");
    EXPECT_EQ(ReadSaveFile("MirabuOverture000.bin"), "old progress");
    EXPECT_TRUE(calls.Has("Release 0")); // everything is still released
}

TEST_F(TeardownTest, AFailedWriteIsOfferedAgainUntilThePlayerGivesUp) {
    WriteSaveFile("MirabuOvertureSys.bin", "old settings");
    // The first two writes of the settings fail: Yes retries, the third write works.
    mirabu::FileFaults::FailWrite(u"MirabuOvertureSys.bin.tmp", ERROR_DISK_FULL, 2);
    mirabu::dialog::PushAnswer(u"yes");
    mirabu::dialog::PushAnswer(u"yes");
    Destroy();
    const auto texts = ShownTexts();
    // Two failures give two questions; the third write succeeds and asks nothing.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"システム設定ファイルに書き込めませんでした。\n［はい］で再度、書き込み。"
                        u"［いいえ］で終了。");
    EXPECT_NE(ReadSaveFile("MirabuOvertureSys.bin"), "old settings");
    EXPECT_TRUE(SaveFileExists("MirabuOverture000.bin"));
}

// Each file has its own question. Giving up on the settings does not skip the global save, whose
// question comes second. One fault per file is enough, as No is not followed by another try.
TEST_F(TeardownTest, NoGivesUpAndLeavesTheOldFile) {
    WriteSaveFile("MirabuOverture000.bin", "old progress");
    mirabu::FileFaults::FailWrite(u"MirabuOvertureSys.bin.tmp", ERROR_DISK_FULL, 1);
    mirabu::FileFaults::FailWrite(u"MirabuOverture000.bin.tmp", ERROR_DISK_FULL, 1);
    mirabu::dialog::PushAnswer(u"no");
    mirabu::dialog::PushAnswer(u"no");
    Destroy();
    const auto texts = ShownTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1],
              u"グローバルセーブファイルに書き込めませんでした。\n［はい］で再度、書き込み。"
              u"［いいえ］で終了。");
    EXPECT_EQ(ReadSaveFile("MirabuOverture000.bin"), "old progress");
}

TEST_F(TeardownTest, AWriteThatNeverWorksStillLetsAnUnansweredRunEnd) {
    WriteSaveFile("MirabuOvertureSys.bin", "old settings");
    // Headless, nobody answers: every question takes its default Yes.
    mirabu::FileFaults::FailWrite(u"MirabuOvertureSys.bin.tmp", ERROR_DISK_FULL, 1000);
    Destroy();
    const auto texts = ShownTexts();
    // More than one question shows that the default answer does retry. Fewer than 100 shows that
    // the retries stop by themselves, long before the 1000 faults are used up.
    EXPECT_GT(texts.size(), 1u);
    EXPECT_LT(texts.size(), 100u);
    EXPECT_EQ(ReadSaveFile("MirabuOvertureSys.bin"), "old settings");
    EXPECT_TRUE(SaveFileExists("MirabuOverture000.bin")); // the next file is still written
    EXPECT_EQ(g_hMainWnd, nullptr);
}

TEST_F(TeardownTest, TheAcceleratorTableIsFreed) {
    ACCEL entry{FVIRTKEY, VK_F1, 1};
    g_hAccel = CreateAcceleratorTableW(&entry, 1);
    ASSERT_NE(g_hAccel, nullptr);
    // Kept aside because the teardown clears g_hAccel, and the old handle is needed to show that
    // the table is gone.
    HACCEL table = g_hAccel;
    Destroy();
    EXPECT_EQ(g_hAccel, nullptr);
    EXPECT_FALSE(DestroyAcceleratorTable(table)); // already gone
}

TEST_F(TeardownTest, WithoutAControllerTheRestIsStillReleased) {
    // Deleting the controller here frees its trees and logs that, so the log is cleared again
    // before the teardown runs.
    delete g_pTaskController;
    g_pTaskController = nullptr;
    calls.Clear();
    Destroy();
    EXPECT_FALSE(calls.Has("TaskMessage 8"));
    EXPECT_TRUE(calls.Has("StopWorker"));
    EXPECT_TRUE(calls.Has("Release " + std::to_string(int(ESubsystemRelease::Device))));
}

} // namespace
