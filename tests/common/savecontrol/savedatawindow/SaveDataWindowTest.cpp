// The save/load screen over a task tree with a device and the worker: the interrupt root, the
// quick dialogs, the remembered page, closing, the return to the title through the fade to
// black, saving, and the slot information the worker reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/savedatawindow/SaveDataWindow.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/FontTable.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "lib/app/InputPlus.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/input/PadControl.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WindowSystem.h"
#include "lib/app/ThreadWorker.h"
#include "platform/dialog/DialogSystem.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tools/wndkit/WndKit.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Frame adds the same 16 ms to the virtual clock and to g_FrameElapsedMs, so code reading the
// clock and code reading the frame time agree. Frame limits in the tests translate through it: 30
// frames are 480 ms.
constexpr DWORD kFrameMs = 16;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kActionNextPage = 0x800;

// Goes up once per run of the game task. A count that stands still shows that an interrupt root
// holds the game back. SetUp sets it to zero, since it outlives a single test.
int s_GameMoves = 0;

CTaskResult GameMove(CTaskInfo*) {
    ++s_GameMoves;
    return CTaskResult::Continue;
}

// Each test gets its own temporary save and data folders, device, worker and task tree, and drives
// the tree by hand. The usual path is Open, RunUntilInput, a key through Frame or a direct call to
// OnButtonDecided, RunUntilInput again to let the result settle, then cancel and
// RunUntilGameResumes.
class SaveDataWindowTest : public ::testing::Test {
protected:
    // The order matters: the atlas and the guide picture must be on disk and g_DataFolder set
    // before the guide is loaded, and the device must exist before the controller is given
    // g_Graphics. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        ResetSystemSettings();
        // Slot files written through the slot functions land in m_folder, where the tests look for
        // them by name.
        mirabu::WStrCopy(g_SaveFolder, MAX_PATH, m_folder.Wide("") + u"/");
        // The screen's atlas, loose in the data folder.
        std::string kav;
        std::string error;
        ASSERT_TRUE(wndkit::BuildSaveDataWindowSet(&kav, &error)) << error;
        std::filesystem::create_directories(m_data.Path() / "wnd");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_data.Wide("wnd/SaveDataWindow.kav"), kav));
        std::string guide;
        ASSERT_TRUE(wndkit::BuildControlGuidePng(&guide, &error)) << error;
        std::filesystem::create_directories(m_data.Path() / "gd");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_data.Wide("gd/ControlGuide.png"), guide));
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_data.Wide("") + u"/");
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
        ASSERT_EQ(g_UserControlGuide.Load(), S_OK);
        // The table is global, so it is emptied before the one typeface is registered. Each test
        // then starts from the same fonts whatever ran before it.
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
        ASSERT_TRUE(m_router.Initialize());
        ASSERT_TRUE(m_controller.Init(&m_router, &g_Graphics));
        STaskFrameEnv env;
        // The environment holds addresses of globals. Frame and the tests steer a frame by writing
        // g_Input, g_WheelNotches and g_FrameElapsedMs, not by setting the environment again.
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        m_controller.SetFrameEnv(env);
        g_pTaskController = &m_controller;
        m_controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        // A plain task takes the place of the game, and its move procedure does nothing but count.
        // The screen opens as an interrupt root above it, and the count tells whether the game is
        // running.
        CTaskInfo* game = CreateTask(SRCLOC, &m_game, u"Game");
        game->SetWorkReleaseProc(DetachTaskWorkProc);
        game->SetMoveProc(GameMove, nullptr);
        ASSERT_TRUE(AddTask(nullptr, game, 0));
        ShowTask(game);
        s_GameMoves = 0;
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        // Kept so that TearDown can put the old pointer back. m_fakeGame is a member and dies with
        // the fixture, so the global must not go on pointing at it.
        m_previousGame = g_pGame;
        g_pGame = &m_fakeGame;
        g_pLocalSaveData = &m_localData;
        g_SessionHeader = SLocalSaveHeader();
        g_SystemInf.SetSaveCommentInput(false);
        // A slot save packs the three recovery points beside the live state.
        for (DWORD slot = 123; slot <= 125; ++slot) {
            ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
                mirabu::Utf8ToUtf16(m_folder.Native(savetest::SlotName(slot))), "recovery"));
        }
        // Animations off: the screen opens and closes within a frame or two.
        g_SystemInf.SetInterfaceAnimation(false);
    }
    // Tasks go first, while the worker, the fake game and the device they were built on still
    // exist. The device is then released before the Direct3D object and the window it was created
    // from.
    void TearDown() override {
        m_controller.ReleaseAll();
        g_Worker.Stop();
        // File faults and dialog drivers are global. The drivers capture locals of a test body by
        // reference, so one left installed would reach into a finished test when the next dialog
        // opens.
        mirabu::FileFaults::Reset();
        mirabu::dialog::SetDialogDriver({});
        mirabu::dialog::ClearAnswers();
        g_pLocalSaveData = nullptr;
        g_pGame = m_previousGame;
        g_SessionHeader = SLocalSaveHeader();
        g_pTaskController = nullptr;
        g_Graphics.ReleaseDevice();
        // SetUp can stop at an earlier ASSERT, before the Direct3D object is created, and the
        // pointer is then still null.
        if (m_d3d != nullptr) {
            m_d3d->Release();
        }
        DestroyWindow(m_window);
        g_hMainWnd = nullptr;
        g_UserControlGuide.Release();
        g_FontTable.RemoveAll();
        g_DataFolder[0] = 0;
        mirabu::ResetFakePads();
        ResetSystemSettings();
    }

    // One turn of the main loop. The action bits are merged after Update, on top of the input of
    // this frame, and the next call passes 0 unless told otherwise, so a key lasts a single frame.
    void Frame(DWORD actions = 0) {
        m_clock.Advance(kFrameMs);
        g_FrameElapsedMs = kFrameMs;
        g_Input.Update(false, false, kFrameMs, false, false);
        g_Input.MergeActions(actions, 0, actions, 0, actions, 0, 0, 0);
        // As the frame step does: jobs end before and after the tasks run.
        g_Worker.WaitUntilIdle();
        // The result is kept and checked last, because a failing ASSERT returns at once and would
        // skip the second wait and EndFrame. While the worker is paused, queued jobs stay queued
        // through both waits.
        const bool ran = m_controller.Run();
        g_Worker.WaitUntilIdle();
        g_Input.EndFrame();
        ASSERT_TRUE(ran);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Frame();
        }
    }
    // Opens the screen and keeps its interrupt task.
    HRESULT Open(SaveDataWindowRequest* request) {
        // The new interrupt task is still pending here and becomes the root in a later frame. Its
        // pointer is taken now so that Inter can recognise it then.
        const HRESULT hr = OpenSaveDataWindow(request);
        m_inter = m_controller.GetPendingInterruptTask();
        return hr;
    }
    // The interrupt work while its task is the running root.
    CTWork_SaveDataWindowInter* Inter() {
        if (m_inter == nullptr || m_controller.GetRootTask() != m_inter) {
            return nullptr;
        }
        CTWork_SaveDataWindowInter* work = nullptr;
        return SUCCEEDED(GetTaskWork(m_inter, &work)) ? work : nullptr;
    }
    // Null as well while the interrupt runs but has not yet made its screen task, so callers must
    // be ready for null in the first frames after Open.
    CTWork_SaveDataWindow* Screen() {
        CTWork_SaveDataWindowInter* inter = Inter();
        CTWork_SaveDataWindow* screen = nullptr;
        if (inter == nullptr || inter->m_pScreen == nullptr ||
            FAILED(GetTaskWork(inter->m_pScreen, &screen))) {
            return nullptr;
        }
        return screen;
    }
    // Runs until the screen takes input; null when it never does.
    CTWork_SaveDataWindow* RunUntilInput() {
        for (int i = 0; i < 30; ++i) {
            Frame();
            CTWork_SaveDataWindow* screen = Screen();
            if (screen != nullptr && screen->m_State == SDWS_INPUT) {
                return screen;
            }
        }
        return nullptr;
    }
    // Runs until the game moves again; false when it never does.
    bool RunUntilGameResumes(int limit = 30) {
        for (int i = 0; i < limit; ++i) {
            Frame();
            if (Inter() == nullptr) {
                m_inter = nullptr; // released with the interrupt
                return true;
            }
        }
        return false;
    }

    mirabu::VirtualClock m_clock;
    // Declared after m_clock, so it is built after the clock and destroyed before it. Swapping the
    // two would hand it a clock that does not exist yet.
    mirabu::ScopedClock m_scope{m_clock};
    testsupport::CTempFolder m_folder;
    testsupport::CTempFolder m_data;
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    GsUIF::CControl m_router;
    CTaskController m_controller;
    CTaskInfo* m_game = nullptr;
    CTaskInfo* m_inter = nullptr;
    savetest::CFakeGame m_fakeGame;
    savetest::CFakeLocalSaveData m_localData;
    CGame* m_previousGame = nullptr;
    testsupport::CCapturedLog m_log;
};

// No frame runs between the two requests, so the first is still pending when the second arrives.
// The refusal must leave that first task in place instead of replacing it.
TEST_F(SaveDataWindowTest, RefusesNullRequestsAndASecondInterruptRoot) {
    Frame();
    EXPECT_EQ(OpenSaveDataWindow(nullptr), E_INVALIDARG);
    SaveDataWindowRequest request;
    ASSERT_EQ(Open(&request), S_OK);
    CTaskInfo* pending = m_controller.GetPendingInterruptTask();
    ASSERT_NE(pending, nullptr);
    SaveDataWindowRequest second;
    EXPECT_EQ(OpenSaveDataWindow(&second), static_cast<HRESULT>(0x80040200));
    EXPECT_EQ(m_controller.GetPendingInterruptTask(), pending);
}

// A remembered page is used if it is below the page count of the mode, otherwise page 0 opens.
// Save and delete have 10 pages, load has 12. So 10 becomes 0 in save mode but stays 10 in load
// mode, 12 is too high even there, and 7 fits in save mode.
TEST_F(SaveDataWindowTest, RemembersThePageOnlyWhereItExists) {
    struct Case {
        DWORD mode;
        DWORD remembered;
        DWORD opened;
    } const cases[] = {
        {SAVEWIN_MODE_SAVE, 10, 0}, {SAVEWIN_MODE_DELETE, 11, 0}, {SAVEWIN_MODE_LOAD, 10, 10},
        {SAVEWIN_MODE_LOAD, 12, 0}, {SAVEWIN_MODE_SAVE, 7, 7},
    };
    for (const Case& c : cases) {
        g_SystemInf.SetSaveScreenPage(c.remembered);
        SaveDataWindowRequest request;
        request.mode = c.mode;
        ASSERT_EQ(Open(&request), S_OK);
        CTWork_SaveDataWindow* screen = RunUntilInput();
        ASSERT_NE(screen, nullptr) << c.mode;
        EXPECT_EQ(screen->m_Page, c.opened) << c.mode << " " << c.remembered;
        EXPECT_EQ(screen->PageCount(), c.mode == SAVEWIN_MODE_LOAD ? 12u : 10u);
        // The screen must be closed before the next case, since a request is refused while another
        // interrupt root is there.
        Frame(kActionCancel);
        ASSERT_TRUE(RunUntilGameResumes());
    }
}

// The task starter is called directly, without the interrupt root around it. A mode that the flags
// rule out gives E_INVALIDARG, and the caller's slot pointer stays null because no task was made.
TEST_F(SaveDataWindowTest, RefusesAModeTheRequestForbids) {
    Frame();
    SaveDataWindowRequest request;
    request.mode = SAVEWIN_MODE_LOAD;
    request.flags = SAVEWIN_NO_LOAD;
    CTaskInfo* slot = nullptr;
    EXPECT_EQ(StartSaveDataWindowTask(&slot, nullptr, 0, 0, &request), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(SaveDataWindowTest, CancelClosesWithoutASlotAndResumesTheGame) {
    Frame();
    SaveDataWindowRequest request;
    request.slot = 42;
    request.flags = SAVEWIN_CAPTURE;
    ASSERT_EQ(Open(&request), S_OK);
    // Counted after Open but before the first frame. The game may still move once in the frame in
    // which the pending task becomes the root, hence the allowance of one below.
    const int moves = s_GameMoves;
    ASSERT_NE(RunUntilInput(), nullptr);
    Frames(2);
    EXPECT_LE(s_GameMoves, moves + 1); // the game waits under the screen
    Frame(kActionCancel);
    ASSERT_TRUE(RunUntilGameResumes());
    // Cancelling overwrites the 42 that was passed in, so a caller can't mistake its own input for
    // a choice. The mode was not set by the test, so this also shows that a new request starts in
    // save mode.
    EXPECT_EQ(request.slot, SAVEWIN_NO_SLOT);
    EXPECT_EQ(request.mode, static_cast<DWORD>(SAVEWIN_MODE_SAVE));
}

TEST_F(SaveDataWindowTest, PageKeysCycleTenPagesOutsideLoadModeAndWheelNotchesMoveAsMany) {
    g_SystemInf.SetSaveScreenPage(9);
    SaveDataWindowRequest request;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    // Set to 1 beforehand so that the change back to 0 by the page key can be seen.
    screen->m_MouseMode = 1;
    // From page 9 the next page is 0, since ten pages wrap round. With load mode's twelve it would
    // have been page 10.
    Frame(kActionNextPage);
    EXPECT_EQ(screen->m_Page, 0u); // no auto or quick page outside load mode
    EXPECT_EQ(screen->m_MouseMode, 0);
    // Negative notches go forward, one page for each: 0 becomes 2. Frame does not clear the count,
    // so the test sets it back to 0 before the next frame, or the pages would move again.
    g_WheelNotches = -2;
    Frame();
    g_WheelNotches = 0;
    EXPECT_EQ(screen->m_Page, 2u);
    EXPECT_EQ(screen->m_MouseMode, 1);
    Frame(kActionCancel);
    ASSERT_TRUE(RunUntilGameResumes());
    // The page is stored when the screen closes, so the next opening starts where this one ended.
    EXPECT_EQ(g_SystemInf.GetSaveScreenPage(), 2u);
}

// Decisions are fed in by button id, without the mouse or keys. Ids 0 and 1 are the mode switches,
// 2 to 11 the ten slots of the page, 12 onwards the page tabs, 26 closes and 27 goes back a page.
TEST_F(SaveDataWindowTest, ButtonDecisionsSwitchPagesModesAndClose) {
    g_SystemInf.SetSaveScreenPage(0);
    SaveDataWindowRequest request;
    request.slot = 5;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    // Save mode offers load and delete.
    ASSERT_EQ(screen->m_SwitchModeCount, 2u);
    EXPECT_EQ(screen->m_SwitchModes[0], static_cast<DWORD>(SAVEWIN_MODE_LOAD));
    EXPECT_EQ(screen->m_SwitchModes[1], static_cast<DWORD>(SAVEWIN_MODE_DELETE));
    screen->OnButtonDecided(12 + 4); // page tab 4
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_EQ(screen->m_Page, 4u);
    screen->OnButtonDecided(27); // previous page
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_EQ(screen->m_Page, 3u);
    screen->OnButtonDecided(0); // to load mode
    // A mode switch keeps the screen task and the page but rebuilds the list of switches. It holds
    // the modes other than the current one, so button 0 now leads back to save mode and a fixed id
    // means something else in each mode.
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_EQ(request.mode, static_cast<DWORD>(SAVEWIN_MODE_LOAD));
    EXPECT_EQ(screen->PageCount(), 12u);
    EXPECT_EQ(screen->m_SwitchModes[0], static_cast<DWORD>(SAVEWIN_MODE_SAVE));
    screen->OnButtonDecided(26); // close
    ASSERT_TRUE(RunUntilGameResumes());
    EXPECT_EQ(request.slot, SAVEWIN_NO_SLOT);
    EXPECT_EQ(g_SystemInf.GetSaveScreenPage(), 3u);
}

// Writes bytes that are no save file into a slot's file.
void WriteBrokenSlot(DWORD slot) {
    WCHAR path[MAX_PATH] = {};
    ASSERT_TRUE(MakeLocalSaveFileName(path, slot));
    FILE* file = fopen(mirabu::Utf16ToUtf8(path).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("not a save", file);
    fclose(file);
}

// On page 0 a slot button is the slot number plus 1: button 2 is slot 1, button 3 is slot 2 and
// button 7 is slot 6. The steps build on each other, as slot 2 must be deleted before it can serve
// as the empty slot at the end.
TEST_F(SaveDataWindowTest, LoadAndDeleteWithoutConfirmation) {
    g_SystemInf.SetConfirmationEnabled(2, false);
    g_SystemInf.SetConfirmationEnabled(6, false);
    g_SystemInf.SetSaveScreenPage(0);
    WriteBrokenSlot(1);
    WriteBrokenSlot(2);
    SaveDataWindowRequest request;
    request.mode = SAVEWIN_MODE_LOAD;
    request.slot = 77;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    // A broken file keeps the screen open and the slot word untouched.
    screen->OnButtonDecided(2);
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_EQ(request.slot, 77u);
    // Delete mode: an empty slot is ignored, a file goes away without a query.
    screen->OnButtonDecided(1); // load mode offers save and delete
    ASSERT_EQ(RunUntilInput(), screen);
    ASSERT_EQ(request.mode, static_cast<DWORD>(SAVEWIN_MODE_DELETE));
    // Slot 6 has no file, so the state is still input straight after the call, with no frame run
    // in between.
    screen->OnButtonDecided(2 + 5);
    EXPECT_EQ(screen->m_State, static_cast<DWORD>(SDWS_INPUT));
    screen->OnButtonDecided(2 + 1);
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_FALSE(LocalSaveSlotIsFile(2));
    EXPECT_TRUE(LocalSaveSlotIsFile(1));
    // An empty slot in load mode starts from the beginning.
    screen->OnButtonDecided(1); // delete mode offers save and load
    ASSERT_EQ(RunUntilInput(), screen);
    ASSERT_EQ(request.mode, static_cast<DWORD>(SAVEWIN_MODE_LOAD));
    screen->OnButtonDecided(2 + 1);
    ASSERT_TRUE(RunUntilGameResumes());
    // 0 stands for a start from the beginning and differs from SAVEWIN_NO_SLOT, which cancelling
    // gives. A caller must keep the two apart.
    EXPECT_EQ(request.slot, 0u);
}

TEST_F(SaveDataWindowTest,
       ConfirmedReturnToTitleHidesTheFrozenPictureAndTheGuideBeforeTheRootEnds) {
    g_SystemInf.SetConfirmationEnabled(7, false);
    // With animation on, the fade lasts several frames. That leaves frames in which the interrupt
    // is still the root and the hidden background can be observed; an instant close might leave
    // none.
    g_SystemInf.SetInterfaceAnimation(true);
    SaveDataWindowRequest request;
    request.flags = SAVEWIN_FADE_OUT;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->m_State, static_cast<DWORD>(SDWS_INPUT));
    CTWork_SaveDataWindowInter* inter = Inter();
    ASSERT_NE(inter, nullptr);
    ASSERT_NE(inter->m_pBackground, nullptr);
    EXPECT_TRUE(inter->m_pBackground->HasFlag(TASKFLAG_DRAW));
    EXPECT_NE(g_UserControlGuide.GetOpacity(), 0);
    // Puts the screen straight into the confirmation state instead of going through the button.
    // With the confirmation switched off it moves on without a query.
    screen->m_State = SDWS_TITLE_CONFIRM;
    bool hiddenWhileRunning = false;
    // Each frame looks at the background while the interrupt is still the root, because its work
    // can't be read afterwards. m_inter is cleared when the root is gone, so the check after the
    // loop also proves that the fade ended within 40 frames.
    for (int i = 0; i < 40; ++i) {
        Frame();
        CTWork_SaveDataWindowInter* now = Inter();
        if (now == nullptr) {
            m_inter = nullptr;
            break;
        }
        if (now->m_pBackground != nullptr && !now->m_pBackground->HasFlag(TASKFLAG_DRAW)) {
            hiddenWhileRunning = true;
        }
    }
    EXPECT_EQ(m_inter, nullptr); // the game runs again
    EXPECT_TRUE(hiddenWhileRunning);
    EXPECT_EQ(g_UserControlGuide.GetOpacity(), 0); // no key guide left over the game
    EXPECT_EQ(request.mode, static_cast<DWORD>(SAVEWIN_MODE_RETURN_TO_TITLE));
}

// A result of 1 means that no dialog was needed and no interrupt was left pending. S_OK, which is
// 0, means that a dialog was opened. A caller that tests with SUCCEEDED would treat both alike.
TEST_F(SaveDataWindowTest, QuickDialogsGiveOneWhenTheirConfirmationIsOff) {
    Frame();
    g_SystemInf.SetConfirmationEnabled(4, false);
    g_SystemInf.SetConfirmationEnabled(3, false);
    DWORD answer = 7;
    BYTE mouse = 0;
    EXPECT_EQ(QueryQuickLoad(&answer, &mouse), 1);
    EXPECT_EQ(m_controller.GetPendingInterruptTask(), nullptr);
    EXPECT_EQ(ShowQuickSaveDone(&mouse), 1);
    EXPECT_EQ(m_controller.GetPendingInterruptTask(), nullptr);
    g_SystemInf.SetConfirmationEnabled(4, true);
    EXPECT_EQ(QueryQuickLoad(&answer, &mouse), S_OK);
    EXPECT_NE(m_controller.GetPendingInterruptTask(), nullptr);
}

// A valid slot file from the slot writer; its comment marks it.
void WriteValidSlot(DWORD slot, const char16_t* comment = u"") {
    mirabu::WStrCopy(g_SessionHeader.comment, SLOT_COMMENT_CHARS, comment);
    CSSurface thumbnail;
    ASSERT_EQ(CreateThumbnailSurface(&thumbnail), S_OK);
    ASSERT_EQ(SaveLocalSaveSlot(slot, &thumbnail), S_OK) << slot;
    g_SessionHeader.comment[0] = 0;
}

std::string SlotPath(const testsupport::CTempFolder& folder, DWORD slot) {
    return folder.Native(savetest::SlotName(slot));
}

std::string ReadSlot(const testsupport::CTempFolder& folder, DWORD slot) {
    std::string bytes;
    mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(SlotPath(folder, slot)), &bytes);
    return bytes;
}

// Uses EXPECT because a fatal ASSERT can't stand in a function that returns a value. After a
// failed load the test goes on with whatever the header then holds.
SLocalSaveHeader ReadHeader(DWORD slot) {
    CLocalSaveInfo info;
    info.slot = slot;
    EXPECT_EQ(info.Load(), S_OK) << slot;
    return info.header;
}

// The second case saves with the clear flag: the slot's file must carry header flags 0x3, while
// bit 0x1 must not stay behind in the session header, where it would mark later saves too.
TEST_F(SaveDataWindowTest, SavesTheSlotThenTheSettingsAndTheGlobalSave) {
    g_SystemInf.SetSaveScreenPage(0);
    struct Case {
        DWORD flags;
        DWORD button;
        DWORD slot;
        BYTE fileFlags;
    } const cases[] = {
        {0, 2, 1, 0},
        {SAVEWIN_CLEAR_SAVE, 3, 2, 0x3},
    };
    for (const Case& c : cases) {
        g_SystemInf.SetLastSaveSlot(-1);
        // Both files are removed and the last slot is set to -1 in each round. Otherwise the
        // checks in the second round could pass on what the first round left behind.
        std::filesystem::remove(m_folder.Native("MirabuOvertureSys.bin"));
        WCHAR global[MAX_PATH];
        ASSERT_TRUE(MakeGlobalSaveFileName(global));
        std::filesystem::remove(mirabu::Utf16ToUtf8(global));
        // No capture was asked for: the slot gets a cleared picture.
        SaveDataWindowRequest request;
        request.flags = c.flags;
        ASSERT_EQ(Open(&request), S_OK);
        CTWork_SaveDataWindow* screen = RunUntilInput();
        ASSERT_NE(screen, nullptr);
        screen->OnButtonDecided(c.button);
        ASSERT_EQ(RunUntilInput(), screen);
        EXPECT_EQ(VerifyLocalSaveSlot(c.slot), S_OK);
        EXPECT_EQ(ReadHeader(c.slot).headerFlags, c.fileFlags);
        EXPECT_EQ(g_SessionHeader.headerFlags & 0x1, 0);
        // The settings keep the index less one.
        EXPECT_EQ(g_SystemInf.GetLastSaveSlot(), static_cast<INT32>(c.slot) - 1);
        EXPECT_TRUE(std::filesystem::exists(m_folder.Native("MirabuOvertureSys.bin")));
        EXPECT_TRUE(std::filesystem::exists(mirabu::Utf16ToUtf8(global)));
        // The slot was read again.
        const CSaveDataInfo2& info = screen->m_Infos[c.slot - 1];
        EXPECT_EQ(info.loaded, 1);
        EXPECT_EQ(info.needsRead, 0);
        Frame(kActionCancel);
        ASSERT_TRUE(RunUntilGameResumes());
    }
}

// Page 3 with button 2 is slot 31: three pages of ten, then the first slot. The fault hits the
// temporary file that is written first, so the old file keeps its bytes. The steps after a good
// save must not happen either: the last slot stays -1 and no settings file appears.
TEST_F(SaveDataWindowTest, AFailedWriteNamesTheSlotsFileAndKeepsTheOldOne) {
    g_SystemInf.SetConfirmationEnabled(CONFIRM_SAVE, false);
    g_SystemInf.SetSaveCommentInput(true);
    g_SystemInf.SetLastSaveSlot(-1);
    g_SystemInf.SetSaveScreenPage(3);
    mirabu::WStrCopy(g_SessionHeader.sceneTitle, SLOT_TITLE_CHARS, u"序章");
    WriteBrokenSlot(31);
    const std::string before = ReadSlot(m_folder, 31);
    mirabu::FileFaults::FailWrite(u"MirabuOverture031.bin.tmp", ERROR_DISK_FULL);
    std::u16string caption;
    // Answers a dialog with OK and notes its caption, keeping that of the last one seen. The
    // expected caption joins the slot number with the scene title of the session.
    mirabu::dialog::SetDialogDriver([&caption](HWND dialog) {
        WCHAR text[64] = {};
        GetWindowTextW(dialog, text, 64);
        caption = text;
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        return true;
    });
    SaveDataWindowRequest request;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    screen->OnButtonDecided(2);
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_EQ(caption, u"No.31 - 序章");
    EXPECT_TRUE(m_log.Contains(u"file=31\n"));
    EXPECT_EQ(ReadSlot(m_folder, 31), before);
    EXPECT_EQ(g_SystemInf.GetLastSaveSlot(), -1);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Native("MirabuOvertureSys.bin")));
}

TEST_F(SaveDataWindowTest, TheCommentDialogTakesTypedTextOrCancelsTheSave) {
    g_SystemInf.SetSaveScreenPage(0);
    struct Case {
        bool confirm;
        bool tick;
    } const cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        g_SystemInf.SetSaveCommentInput(true);
        // Forty characters typed as the input script's text line types them: into the focused
        // box, which keeps 32.
        int step = 0;
        // The driver is called more than once for a dialog. The first call types and leaves the
        // dialog open, and a later one sets the tick if asked and closes it, so the text is in the
        // box before it is read.
        mirabu::dialog::SetDialogDriver([&c, &step](HWND dialog) {
            if (step++ == 0) {
                mirabu::SInputEvent typed;
                typed.kind = mirabu::EInputKind::Text;
                typed.text = u"abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
                mirabu::InjectInput(typed);
                return true;
            }
            if (c.tick) {
                SendDlgItemMessageW(dialog, 1188, BM_CLICK, 0, 0);
            }
            SendMessageW(dialog, WM_COMMAND, c.confirm ? IDOK : IDCANCEL, 0);
            return true;
        });
        SaveDataWindowRequest request;
        ASSERT_EQ(Open(&request), S_OK);
        CTWork_SaveDataWindow* screen = RunUntilInput();
        ASSERT_NE(screen, nullptr);
        screen->OnButtonDecided(2);
        ASSERT_EQ(RunUntilInput(), screen);
        EXPECT_EQ(LocalSaveSlotIsFile(1), c.confirm);
        if (c.confirm) {
            // Of the 40 characters the box keeps 32: the 26 letters of the alphabet and then six
            // more, a to f.
            EXPECT_EQ(std::u16string(ReadHeader(1).comment), u"abcdefghijklmnopqrstuvwxyzabcdef");
        }
        // The tick switches the comment dialog off for later saves. The setting is switched on
        // again at the start of each case, since the dialog would otherwise not open.
        EXPECT_EQ(g_SystemInf.IsSaveCommentInput(), !c.tick);
        Frame(kActionCancel);
        ASSERT_TRUE(RunUntilGameResumes());
    }
}

// Switching off the overwrite query must not switch off the refusal of a read-only file. Slot 1 is
// overwritten without a question, while slot 2 keeps its broken contents and so still fails the
// verification.
TEST_F(SaveDataWindowTest, WithoutOverwriteConfirmationAReadOnlySlotStillGivesItsMessage) {
    g_SystemInf.SetConfirmationEnabled(CONFIRM_SAVE, false);
    g_SystemInf.SetSaveScreenPage(0);
    WriteBrokenSlot(1);
    WriteBrokenSlot(2);
    std::filesystem::permissions(SlotPath(m_folder, 2), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    SaveDataWindowRequest request;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->m_Infos[1].readOnly, 1);
    screen->OnButtonDecided(2); // writable: overwritten at once
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_EQ(VerifyLocalSaveSlot(1), S_OK);
    screen->OnButtonDecided(3); // read-only: the message, nothing written
    Frame();
    // The box runs over the screen.
    EXPECT_TRUE(m_controller.GetPendingInterruptTask() != nullptr ||
                m_controller.GetRootTask() != m_inter);
    EXPECT_EQ(screen->m_Answer, 2u);
    EXPECT_NE(VerifyLocalSaveSlot(2), S_OK);
}

// Every posted job is known by one id, and every id names a posted info.
void ExpectJobsMatchInfos(const CTWork_SaveDataWindow& screen) {
    for (DWORD n = 0; n < kSaveDataNumberedSlots; ++n) {
        const bool pageJob =
            n / 10 == screen.m_Page && screen.m_PageJobs[n % 10] != THREADJOB_INVALID_ID;
        const bool slotJob = screen.m_SlotJobs[n] != THREADJOB_INVALID_ID;
        EXPECT_FALSE(pageJob && slotJob) << n;
        EXPECT_EQ(screen.m_Infos[n].jobPosted != 0, pageJob || slotJob) << n;
    }
}

TEST_F(SaveDataWindowTest, TheVisiblePagesJobsGoFirstAndPageFlipsLeaveNoStrayJob) {
    g_SystemInf.SetSaveScreenPage(7);
    // Pausing before the screen opens keeps the jobs in the queue, so their ids can still be read.
    // The screen must reach its input state even though no slot has been read.
    g_Worker.Pause();
    SaveDataWindowRequest request;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    DWORD lastPageJob = 0;
    // Ids grow in the order of posting, so an id above the highest page job means that it was
    // posted later and waits behind the visible page.
    for (DWORD j = 0; j < 10; ++j) {
        ASSERT_NE(screen->m_PageJobs[j], THREADJOB_INVALID_ID);
        lastPageJob = std::max(lastPageJob, screen->m_PageJobs[j]);
    }
    for (DWORD n = 0; n < kSaveDataNumberedSlots; ++n) {
        if (n / 10 == 7) {
            EXPECT_EQ(screen->m_SlotJobs[n], THREADJOB_INVALID_ID) << n;
        } else {
            EXPECT_GT(screen->m_SlotJobs[n], lastPageJob) << n; // posted after slots 71-80
        }
    }
    // A slot still being read cannot be decided.
    screen->OnButtonDecided(2);
    EXPECT_EQ(screen->m_State, static_cast<DWORD>(SDWS_INPUT));
    ExpectJobsMatchInfos(*screen);
    g_Worker.Resume();
    // Six flips from page 7 pass the wrap: 8, 9, 0, 1, 2, 3. The bookkeeping is checked after
    // each, because the visible page decides which of the two lists a slot's job belongs to.
    for (int i = 0; i < 6; ++i) {
        Frame(kActionNextPage);
        ExpectJobsMatchInfos(*screen);
    }
    Frames(3);
    for (DWORD n = 0; n < kSaveDataNumberedSlots; ++n) {
        EXPECT_EQ(screen->m_Infos[n].needsRead, 0) << n;
        EXPECT_EQ(screen->m_Infos[n].jobPosted, 0) << n;
    }
}

// Lets a job run on the test's own thread: it reports no cancellation, and the locks can be empty
// because no second thread touches the info.
class CNoCancel : public IThreadJobHandlerInterface {
public:
    bool IsCancelled() override { return false; }
    void Lock() override {}
    void Unlock() override {}
    void SetResultCode(DWORD) override {}
};

// A permission check as a request may supply it. It must cope with a null header, and it allows
// that case, so that slots without a readable header are not refused.
bool RefuseMarked(const SLocalSaveHeader* header) {
    return header == nullptr || std::u16string(header->comment) != u"refused";
}

// The four results are independent. A read-only slot still loads, a broken file exists without
// being loaded, a directory of the right name does not count as a file, and a refused slot is
// loaded all the same. The job reports done in each case, so callers must look at the info and not
// at the job result.
TEST_F(SaveDataWindowTest, TheInfoJobSaysWhatItFound) {
    WriteValidSlot(1);
    WriteValidSlot(2);
    std::filesystem::permissions(SlotPath(m_folder, 2), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    WriteBrokenSlot(3);
    std::filesystem::create_directory(SlotPath(m_folder, 4));
    WriteValidSlot(5, u"refused");
    struct Case {
        DWORD slot;
        BYTE exists, loaded, readOnly, allowed;
    } const cases[] = {
        {1, 1, 1, 0, 1}, {2, 1, 1, 1, 1}, {3, 1, 0, 0, 1},
        {4, 0, 0, 0, 1}, {5, 1, 1, 0, 0}, {6, 0, 0, 0, 1},
    };
    CNoCancel handler;
    for (const Case& c : cases) {
        CSaveDataInfo2 info;
        ASSERT_EQ(info.Setup(c.slot, &RefuseMarked), S_OK);
        CThreadJob_SaveDataInfoLoad job(&info);
        EXPECT_EQ(job.Run(&handler), THREADJOB_DONE);
        EXPECT_EQ(info.exists, c.exists) << c.slot;
        EXPECT_EQ(info.loaded, c.loaded) << c.slot;
        EXPECT_EQ(info.readOnly, c.readOnly) << c.slot;
        EXPECT_EQ(info.allowed, c.allowed) << c.slot;
    }
}

// The links of a button: up, down, left, right.
std::array<DWORD, 4> Links(const CTWork_SaveDataWindow& screen, DWORD id) {
    const GsUIF::SItemDesc& d = screen.m_Buttons[id].item->GetDesc();
    return {d.navUp, d.navDown, d.navLeft, d.navRight};
}

// Slots form two columns, 2 to 6 and 7 to 11, so left and right from 2 both give 7. Links between
// rows aim at the tab of the open page: on page 3 that is 12 + 3 = 15, seen below slot 11 and
// above buttons 24 to 26, and on page 0 it is 12.
TEST_F(SaveDataWindowTest, NavigationLinksJoinTheGroupsOfButtons) {
    struct Link {
        DWORD id;
        std::array<DWORD, 4> links;
    };
    struct Case {
        DWORD mode;
        DWORD flags;
        DWORD page;
        DWORD modes;
        std::vector<Link> links;
    } const cases[] = {
        // Two mode switches on page 3.
        {SAVEWIN_MODE_SAVE,
         0,
         3,
         2,
         {{0, {6, 1, 23, 12}},
          {1, {0, 2, 24, 26}},
          {2, {25, 3, 7, 7}},
          {6, {5, 0, 11, 11}},
          {7, {25, 8, 2, 2}},
          {11, {10, 15, 6, 6}},
          {12, {11, 25, 0, 13}},
          {17, {11, 25, 16, 18}},
          {23, {11, 25, 22, 0}},
          {24, {15, 7, 25, 1}},
          {25, {15, 7, 26, 24}},
          {26, {15, 7, 1, 25}},
          {27, {4, 4, 4, 4}},
          {28, {9, 9, 9, 9}}}},
        // One mode switch is first and last at once.
        {SAVEWIN_MODE_SAVE,
         SAVEWIN_NO_LOAD,
         0,
         1,
         {{0, {6, 2, 24, 26}}, {24, {12, 7, 25, 0}}, {26, {12, 7, 0, 25}}}},
        // Delete only: the links that would name a mode switch keep their creation rules.
        {SAVEWIN_MODE_DELETE,
         SAVEWIN_NO_SAVE | SAVEWIN_NO_LOAD,
         0,
         0,
         {{6, {5, 2, 11, 11}},
          {12, {11, 25, 23, 13}},
          {23, {11, 25, 22, 12}},
          {24, {12, 7, 25, 24}},
          {26, {12, 7, 26, 25}}}},
    };
    for (const Case& c : cases) {
        g_SystemInf.SetSaveScreenPage(c.page);
        SaveDataWindowRequest request;
        request.mode = c.mode;
        request.flags = c.flags;
        ASSERT_EQ(Open(&request), S_OK);
        CTWork_SaveDataWindow* screen = RunUntilInput();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->m_SwitchModeCount, c.modes);
        for (const Link& link : c.links) {
            EXPECT_EQ(Links(*screen, link.id), link.links)
                << c.modes << " modes, button " << link.id;
        }
        // No link names a button that is not there.
        for (DWORD id = 0; id < SDB_COUNT; ++id) {
            if (screen->m_Buttons[id].item == nullptr) {
                continue;
            }
            for (const DWORD target : Links(*screen, id)) {
                // Values from SDB_COUNT up are no index into the button array and must be passed
                // over before it is read.
                if (target < SDB_COUNT) {
                    EXPECT_NE(screen->m_Buttons[target].item, nullptr) << id << " -> " << target;
                }
            }
        }
        Frame(kActionCancel);
        ASSERT_TRUE(RunUntilGameResumes());
    }
}

// Runs without the fixture, since the texts depend on nothing but the info and the arguments
// passed in.
TEST(SaveDataSlotTexts, NumberTitleCommentPlayTimeDateAndColour) {
    CSaveDataInfo2 read;
    read.exists = 1;
    read.loaded = 1;
    mirabu::WStrCopy(read.header.sceneTitle, SLOT_TITLE_CHARS, u"序章");
    mirabu::WStrCopy(read.header.comment, SLOT_COMMENT_CHARS, u"memo");
    // 11045999 ms is 3 hours, 4 minutes and 5.999 seconds. The extra 999 ms show that the seconds
    // are cut off and not rounded up to 6.
    read.header.playTimeMs = ((3 * 60 + 4) * 60 + 5) * 1000ull + 999;
    SYSTEMTIME at{};
    at.wYear = 2026;
    at.wMonth = 12;
    at.wDay = 14;
    at.wHour = 9;
    at.wMinute = 8;
    at.wSecond = 7;
    ASSERT_TRUE(SystemTimeToFileTime(&at, &read.header.saveTime));
    CSaveDataInfo2 unread;
    unread.exists = 1;
    const SSlotTexts texts = MakeSlotTexts(read, u"no", 7, false);
    EXPECT_EQ(texts.lines[0], u"no.07\n序章\nmemo");
    EXPECT_EQ(texts.lines[1], u"   3時間  4分  5秒");
    // The time comes out as it went in, 9:08:07, so no time zone is applied to the stored value.
    // Slot numbers are padded with a zero, but hours, minutes and seconds with blanks.
    EXPECT_EQ(texts.lines[2], u"2026年 12月 14日   9時  8分  7秒");
    EXPECT_EQ(texts.colour, 0xFFFFFFu);
    struct Case {
        const CSaveDataInfo2* info;
        const char16_t* prefix;
        DWORD number;
        bool ring;
        BYTE headerFlags;
        const char16_t* line0;
        DWORD colour;
    } const cases[] = {
        {&unread, u"no", 7, false, 0, u"no.07 - はじめから", 0xFFFFFF},
        {&unread, u"auto", 1, true, 0, u"auto.01 - はじめから", 0xB4FFB4},
        {&read, u"quick", 10, true, 0, u"quick.10\n序章\nmemo", 0xB4FFB4},
        {&read, u"no", 12, false, 0x1, u"no.12\n序章\nmemo", 0x00FFFF},
    };
    for (const Case& c : cases) {
        // The cases hold a pointer to read, so the flags are written into the shared object before
        // each call. A set bit 0x1 gives the colour 0x00FFFF, a ring slot 0xB4FFB4 and any other
        // slot here 0xFFFFFF.
        read.header.headerFlags = c.headerFlags;
        const SSlotTexts t = MakeSlotTexts(*c.info, c.prefix, c.number, c.ring);
        EXPECT_EQ(t.lines[0], c.line0);
        EXPECT_EQ(t.colour, c.colour) << mirabu::Utf16ToUtf8(c.line0);
        // An existing file that was not loaded gets the same single line as a fresh start, and no
        // play time or date, as there is no header to take them from.
        if (c.info == &unread) {
            EXPECT_TRUE(t.lines[1].empty() && t.lines[2].empty());
        }
    }
}

// Golden pictures: per channel, and the share of pixels allowed beyond it (glyph edges may move
// by rounding).
constexpr int kTolerance = 4;
// For an 800 by 600 picture this allows 2400 of the 480000 pixels to lie outside the tolerance.
constexpr double kMaxOffShare = 0.005;

TEST_F(SaveDataWindowTest, PicturesOfTheThreeModesWithTwoSavedSlots) {
    g_SystemInf.SetSaveScreenPage(0);
    g_SystemInf.SetLastSaveSlot(-1);
    // Fixes the date that goes into the saved slots, so the pictures are the same on any day. The
    // third field is the day of the week, so this is Monday, 14 December 2026, 10:20:30.
    m_clock.SetLocalTime(SYSTEMTIME{2026, 12, 1, 14, 10, 20, 30, 0});
    mirabu::WStrCopy(g_SessionHeader.sceneTitle, SLOT_TITLE_CHARS, u"序章");
    // 3723000 ms is 1 hour, 2 minutes and 3 seconds. It must be set before the slots are written,
    // because the writer stores the session header.
    g_SessionHeader.playTimeMs = 3723000;
    WriteValidSlot(1, u"first");
    WriteValidSlot(3, u"second");
    const std::filesystem::path out = std::filesystem::path(MIRABU_BUILD_DIR) / "save-data-window";
    std::filesystem::create_directories(out);
    SaveDataWindowRequest request;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    const DWORD modes[3] = {SAVEWIN_MODE_SAVE, SAVEWIN_MODE_LOAD, SAVEWIN_MODE_DELETE};
    const char* names[3] = {"save", "load", "delete"};
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            // Switch to the mode by its button.
            const DWORD button = screen->m_SwitchModes[0] == modes[k] ? 0 : 1;
            screen->OnButtonDecided(button);
            ASSERT_EQ(RunUntilInput(), screen);
        }
        ASSERT_EQ(request.mode, modes[k]);
        Frames(2);
        const std::vector<std::uint32_t> frame = gfxtest::BackBufferRgb();
        ASSERT_EQ(frame.size(), 800u * 600u);
        const std::filesystem::path png = out / (std::string(names[k]) + ".png");
        // Written before the comparison, so a picture that differs is on disk to be looked at.
        ASSERT_TRUE(mirabu::WritePng(png.string(), frame.data(), 800, 600, 800 * 4));
        goldentest::ExpectGolden(frame, png,
                                 std::filesystem::path(MIRABU_SOURCE_DIR) /
                                     "tests/common/savecontrol/savedatawindow",
                                 std::string("save_data_") + names[k], kTolerance, kMaxOffShare);
    }
}

// Goes through the real key and click paths, unlike the tests that call OnButtonDecided. This
// covers what lies in front of a decision: the focus, the grey tabs and the change to mouse mode.
TEST_F(SaveDataWindowTest, TheDecideKeySavesIntoTheFocusedSlotAndGreyTabsDoNothing) {
    constexpr DWORD kActionDecide = 0x80;
    g_SystemInf.SetSaveScreenPage(0);
    SaveDataWindowRequest request;
    ASSERT_EQ(Open(&request), S_OK);
    CTWork_SaveDataWindow* screen = RunUntilInput();
    ASSERT_NE(screen, nullptr);
    // Opened by keys: the first slot has the focus.
    EXPECT_EQ(screen->m_FocusId, static_cast<DWORD>(SDB_SLOT));
    Frame(kActionDecide);
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_EQ(VerifyLocalSaveSlot(1), S_OK);
    // The auto tab is grey outside load mode: deciding it leaves the page.
    screen->OnButtonNotify(GsUIF::NOTIFY_CLICK, SDB_AUTO_TAB);
    EXPECT_EQ(screen->m_State, static_cast<DWORD>(SDWS_INPUT));
    screen->OnButtonNotify(GsUIF::NOTIFY_CLICK, SDB_PAGE_TAB + 3);
    EXPECT_EQ(screen->m_MouseMode, 1);
    ASSERT_EQ(RunUntilInput(), screen);
    EXPECT_EQ(screen->m_Page, 3u);
}

} // namespace
