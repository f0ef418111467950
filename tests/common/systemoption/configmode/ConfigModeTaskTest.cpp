// The configuration mode on a task tree with a device: the interrupt root, the capture, the
// modeless dialog, and how the game's tree comes back after Cancel and OK.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/input/PadControl.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/FrameInput.h"

namespace {

// Drives configuration mode frame by frame on a real task controller and follows it from the start
// request through the open dialog back to the running game. StartConfigMode leaves a pending
// interrupt task; the next frames bring up the background and the dialog, and once the dialog has
// closed, further frames end the interrupt and resume the game's tree. The game task only counts
// its moves, so a counter that stands still means the game is suspended. The callbacks are plain
// functions and share these file-wide lists and the counter, which SetUp resets for each test.
std::vector<DWORD> s_Messages;
int s_GameMoves = 0;
// Only the number of entries is used, to show how often the background was started; the tasks
// themselves may already be released.
std::vector<CTaskInfo*> s_Backgrounds;

INT32 RecordMessage(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    s_Messages.push_back(message);
    return DefaultTaskMessageProc(task, message, param);
}

CTaskResult GameMove(CTaskInfo*) {
    ++s_GameMoves;
    return CTaskResult::Continue;
}

// Stands in for the interrupt background: a child task that draws nothing.
HRESULT FakeBackground(CTaskInfo** slot, CTaskInfo* parent, CVTexture* texture) {
    // Failing on a null texture makes the test notice if configuration mode starts its background
    // without the captured picture.
    if (texture == nullptr) {
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"InterruptBg");
    task->SetWorkReleaseProc(DetachTaskWorkProc);
    task->SetMoveProc(IdleTaskProc, nullptr);
    task->SetDrawProc(IdleTaskProc, nullptr);
    s_Backgrounds.push_back(task);
    return AddTask(parent, task, 0) ? S_OK : E_FAIL;
}

class ConfigModeTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        ResetSystemSettings();
        mirabu::WStrCopy(g_SaveFolder, MAX_PATH, m_folder.Wide("").c_str());
        g_MainThreadId = GetCurrentThreadId();
        m_window = gfxtest::CreateTestWindow();
        ASSERT_NE(m_window, nullptr);
        g_hMainWnd = m_window;
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        const DWORD windowStyles[2] = {0x02CB0000, 0};
        g_Graphics.SetWindowStyles(0, windowStyles);
        D3DPRESENT_PARAMETERS params = gfxtest::BootParams(m_window);
        ASSERT_EQ(g_Graphics.CreateDevice(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x24, &params,
                                          D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                          D3DMULTISAMPLE_NONE),
                  S_OK);
        ASSERT_TRUE(m_controller.Init(&m_router, &g_Graphics));
        testsupport::GiveFrameInput(&m_controller);
        g_pTaskController = &m_controller;
        m_controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        // Root and game both record, so one settings message sent to the tree counts at least
        // twice.
        m_controller.GetRootTask()->SetMessageProc(RecordMessage);
        CTaskInfo* game = CreateTask(SRCLOC, &m_game, u"Game");
        game->SetWorkReleaseProc(DetachTaskWorkProc);
        game->SetMoveProc(GameMove, nullptr);
        game->SetMessageProc(RecordMessage);
        ASSERT_TRUE(AddTask(nullptr, game, 0));
        ShowTask(game);
        // Has to be in place before StartConfigMode is followed by frames, as the background is
        // started during them.
        SetConfigModeBackgroundStarter(&FakeBackground);
        s_Messages.clear();
        s_GameMoves = 0;
        s_Backgrounds.clear();
    }
    void TearDown() override {
        // The dialog object is global and outlives the fixture. A test that stopped halfway may
        // leave it open, so it is closed first, while the tasks and the device still exist.
        GetModelessSettingsDialog().m_Frame.Close();
        SetConfigModeBackgroundStarter(nullptr);
        // Tasks are released before the device, so that graphics objects they hold do not outlive
        // it.
        m_controller.ReleaseAll();
        g_pTaskController = nullptr;
        g_Graphics.ReleaseDevice();
        if (m_d3d != nullptr) {
            m_d3d->Release();
        }
        DestroyWindow(m_window);
        g_hMainWnd = nullptr;
        mirabu::ResetFakePads();
        ResetSystemSettings();
    }

    // A failed assertion leaves only this helper, not the calling test; the printed index tells
    // which frame failed.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(m_controller.Run()) << i;
        }
    }
    static void Press(int id) {
        HWND dialog = GetSettingsDialogWindow();
        ASSERT_NE(dialog, nullptr);
        // SendMessageW returns after the dialog has handled the click, so callers can check the
        // result at once without running a frame.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static long Count(DWORD message) {
        return std::count(s_Messages.begin(), s_Messages.end(), message);
    }

    mirabu::VirtualClock m_clock;
    // Built from m_clock and therefore declared after it; members are constructed in order of
    // declaration.
    mirabu::ScopedClock m_scope{m_clock};
    testsupport::CTempFolder m_folder;
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    GsUIF::CControl m_router;
    CTaskController m_controller;
    CTaskInfo* m_game = nullptr;
};

TEST_F(ConfigModeTaskTest, CancelResumesTheGameWithoutTheSettingsMessage) {
    Frames(1);
    BYTE caller = 7;
    ASSERT_EQ(StartConfigMode(&caller), S_OK);
    CTaskInfo* pending = m_controller.GetPendingInterruptTask();
    ASSERT_NE(pending, nullptr);
    CTWork_ConfigInter* work = nullptr;
    ASSERT_EQ(GetTaskWork(pending, &work), S_OK);
    EXPECT_EQ(work->m_Capture.GetSize(), 1024u);
    // The work holds the value of the caller's byte, 7, taken at the start.
    EXPECT_EQ(work->m_CallerByte, 7);
    // A second start while the first waits is refused and leaves the first alone.
    EXPECT_EQ(StartConfigMode(nullptr), static_cast<HRESULT>(0x80040200));
    EXPECT_EQ(m_controller.GetPendingInterruptTask(), pending);

    Frames(3);
    EXPECT_TRUE(IsSettingsDialogOpen());
    EXPECT_EQ(s_Backgrounds.size(), 1u);
    const int moves = s_GameMoves;
    Frames(2);
    EXPECT_EQ(s_GameMoves, moves); // the game waits

    // Nothing was edited, so Cancel closes without a question and no answer has to be queued.
    Press(IDCANCEL);
    EXPECT_FALSE(IsSettingsDialogOpen());
    s_Messages.clear();
    // The wait step sees the dialog gone, the task ends itself, then the tree comes back.
    Frames(3);
    // Three frames after closing the counter is still unchanged; the fourth, below, is the first
    // in which the game moves again.
    EXPECT_EQ(s_GameMoves, moves);
    Frames(1);
    EXPECT_GT(s_GameMoves, moves);
    EXPECT_EQ(Count(TASKMSG_SETTINGS_CHANGED), 0);
    EXPECT_EQ(caller, 7);
    EXPECT_EQ(m_controller.GetPendingInterruptTask(), nullptr);
}

TEST_F(ConfigModeTaskTest, OkSendsTheSettingsMessageBeforeTheGameResumes) {
    ASSERT_EQ(StartConfigMode(nullptr), S_OK);
    Frames(3);
    ASSERT_TRUE(IsSettingsDialogOpen());
    GetModelessSettingsDialog().m_Work.m_Values.textSpeed = 42;
    // Marks the work as edited, which makes OK ask its question. The answer must be queued before
    // Press, because the click is handled inside that call.
    GetModelessSettingsDialog().m_Work.m_Modified = true;
    const int moves = s_GameMoves;
    s_Messages.clear();
    mirabu::dialog::PushAnswer(u"yes");
    Press(IDOK);
    EXPECT_FALSE(IsSettingsDialogOpen());
    // Applied as the dialog closed, while the game still waits.
    EXPECT_EQ(g_SystemInf.GetTextSpeed(), 42u);
    // At least two, for the root and the game; other tasks alive at that moment may have the
    // message recorded too, so the count is not fixed.
    EXPECT_GE(Count(TASKMSG_SETTINGS_CHANGED), 2);
    EXPECT_EQ(s_GameMoves, moves);
    // Three frames to wind down and one in which the game moves, as after Cancel.
    Frames(4);
    EXPECT_GT(s_GameMoves, moves);
}

} // namespace
