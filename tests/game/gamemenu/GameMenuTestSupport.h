// The game menu over a task tree with a device, the worker and the menu's data (the demo's
// pictures from wndkit, the room from the demo's scene text) in a data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/FontTable.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Common/GameMenu_Work.h"
#include "game/gamemenu/GameMenu.h"
#include "lib/app/InputPlus.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"
#include "tools/vgsbuild/VgsBuild.h"
#include "tools/wndkit/WndKit.h"

namespace menutest {

// The step Frame gives to both the virtual clock and the frame's elapsed time, so the two agree:
// Frames(40) is 640 ms of menu time.
constexpr DWORD kFrameMs = 16;
constexpr DWORD kActionCancel = 0x100;
constexpr WORD kMenuItemId = 2000;

// Runs at both ends of a test, because these globals outlive the fixture and one test's exit error
// would otherwise show up in the next.
inline void ClearExitError() {
    g_ExitErrorKind = 0;
    g_ExitErrorType = 0;
    g_ExitErrorCode = 0;
}

// The menu's files by name, painted and packed once per program: every test writes the same
// bytes into its own data folder.
inline const std::vector<std::pair<std::string, std::string>>& MenuDataFiles() {
    // Filled on the first call and then kept for the rest of the program, so a build error in the
    // lambda is reported in whichever test asks first.
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        std::vector<std::pair<std::string, std::string>> out;
        const struct {
            wndkit::GameMenuSet set;
            const char* name;
        } sets[] = {{wndkit::GameMenuSet::Common, "GameMenu_Common.kav"},
                    {wndkit::GameMenuSet::HelpImage, "GameMenu_HelpImage.kav"},
                    {wndkit::GameMenuSet::StatusPicture, "StatusPicture.kav"},
                    {wndkit::GameMenuSet::StatusPicture2, "StatusPicture2.kav"},
                    {wndkit::GameMenuSet::TopMenu, "GameMenu_TopMenu.kav"},
                    {wndkit::GameMenuSet::StatusInterface, "StatusInterface.kav"},
                    {wndkit::GameMenuSet::Item, "GameMenu_Item.kav"},
                    {wndkit::GameMenuSet::Weapon, "GameMenu_Weapon.kav"},
                    {wndkit::GameMenuSet::WeaponIcon, "GameMenu_WeaponIcon.kav"},
                    {wndkit::GameMenuSet::WeaponTree, "GameMenu_WeaponTree.kav"},
                    {wndkit::GameMenuSet::UnitSet, "StatusUnitSet.kav"},
                    {wndkit::GameMenuSet::FormationList, "GameMenu_FormationList.kav"}};
        // EXPECT_TRUE does not leave the loop: a set that fails to build is reported and the
        // remaining sets are still painted.
        for (const auto& s : sets) {
            std::string kav, error;
            EXPECT_TRUE(wndkit::BuildGameMenuSet(s.set, &kav, &error)) << error;
            out.emplace_back(s.name, std::move(kav));
        }
        // Read from the source tree, not from the test's data folder. A file that can't be opened
        // leaves the text empty, and the parser is handed that.
        std::ifstream in(std::filesystem::path(MIRABU_SOURCE_DIR) / "demo/gd/MenuBg01.txt");
        std::stringstream text;
        text << in.rdbuf();
        vgsbuild::SScene scene;
        std::string error;
        EXPECT_TRUE(vgsbuild::ParseSceneText(text.str(), &scene, &error)) << error;
        const std::vector<BYTE> vgs = vgsbuild::BuildScene(scene);
        out.emplace_back("イメージBG01.vgs", std::string(vgs.begin(), vgs.end()));
        kavpack::SContainer textures;
        // Runs parallel to the names below: floor.png is the checker, wall.png the bars and
        // block.png the gradient.
        const imgsynth::EPattern patterns[3] = {
            imgsynth::EPattern::Checker, imgsynth::EPattern::Bars, imgsynth::EPattern::Gradient};
        const char* names[3] = {"floor.png", "wall.png", "block.png"};
        for (int i = 0; i < 3; ++i) {
            imgsynth::SPngSpec spec;
            spec.width = spec.height = 64;
            spec.colourType = 2;
            spec.pattern = patterns[i];
            kavpack::SPicture picture;
            picture.stream = imgsynth::MakePng(spec);
            picture.tags = {names[i]};
            textures.pictures.push_back(picture);
        }
        std::string kav;
        // The builder is given the file's name, and the entry below stores the result under the
        // same name, so the two spellings must change together.
        EXPECT_TRUE(kavpack::BuildContainerForName(textures, u"イメージBG01.kav", {}, &kav, &error))
            << error;
        out.emplace_back("イメージBG01.kav", std::move(kav));
        return out;
    }();
    return files;
}

// Writes the menu's files into the data folder's "gd" folder.
inline void WriteMenuData(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "gd");
    for (const auto& [name, bytes] : MenuDataFiles()) {
        // Binary mode and an explicit size keep the packed bytes as they are, zero bytes included.
        std::ofstream out(root / "gd" / name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
}

// Grows by one each time the caller task moves. RunUntilCallerResumes watches it to learn that the
// menu has handed control back.
inline int s_CallerMoves = 0;

inline CTaskResult CallerMove(CTaskInfo*) {
    ++s_CallerMoves;
    return CTaskResult::Continue;
}

// A test calls Open with a Param, then drives the menu with Frame or one of the RunUntil helpers.
// Menu and Inter look the work up afresh on each call, since it can be reached only while the
// wrapper's task is the running root.
class GameMenuTest : public CDataFolderTest {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        CDataFolderTest::SetUp();
        ClearExitError();
        WriteMenuData(m_Root);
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
        // Emptied first, so that the table holds just this one font whatever ran before.
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
        ASSERT_TRUE(m_router.Initialize());
        ASSERT_TRUE(m_controller.Init(&m_router, &g_Graphics));
        STaskFrameEnv env;
        // The environment takes addresses, so what Frame writes to the elapsed time and a test
        // writes to the wheel count is there for the next run.
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        m_controller.SetFrameEnv(env);
        g_pTaskController = &m_controller;
        m_controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        // Stands for the game code that opens the menu. It moves while no menu interrupts it, and
        // CallerMove counts those moves.
        CTaskInfo* caller = CreateTask(SRCLOC, &m_caller, u"Caller");
        caller->SetWorkReleaseProc(DetachTaskWorkProc);
        caller->SetMoveProc(CallerMove, nullptr);
        ASSERT_TRUE(AddTask(nullptr, caller, 0));
        ShowTask(caller);
        s_CallerMoves = 0;
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        m_party.Reset();
    }
    // Takes SetUp apart from the tasks outwards: they are released while the worker, the global
    // controller pointer and the device still exist, then the device goes before the Direct3D
    // object that made it, and the window after both.
    void TearDown() override {
        m_controller.ReleaseAll();
        g_Worker.Stop();
        g_pTaskController = nullptr;
        g_Graphics.ReleaseDevice();
        // Still null when an assertion stopped SetUp before the object was created; googletest
        // runs TearDown even then.
        if (m_d3d != nullptr) {
            m_d3d->Release();
        }
        DestroyWindow(m_window);
        g_hMainWnd = nullptr;
        g_FontTable.RemoveAll();
        // Drops the variables a test may have registered, such as bWeaponDisable, so that the next
        // test's menu does not see them.
        ReleaseGlobalScenarioVariables();
        ClearExitError();
        CDataFolderTest::TearDown();
    }

    // Runs one frame: time, input, worker, tasks. Waiting for the worker before and after the run
    // finishes its queued jobs at fixed points, so the number of frames a page needs does not
    // depend on thread timing. Without an argument no action is merged.
    void Frame(DWORD actions = 0) {
        m_clock.Advance(kFrameMs);
        g_FrameElapsedMs = kFrameMs;
        g_Input.Update(false, false, kFrameMs, false, false);
        g_Input.MergeActions(actions, 0, actions, 0, actions, 0, 0, 0);
        g_Worker.WaitUntilIdle();
        const bool ran = m_controller.Run();
        g_Worker.WaitUntilIdle();
        g_Input.EndFrame();
        // Checked after EndFrame, so the input frame is closed even on failure. A fatal assertion
        // here leaves only this function; the calling test goes on.
        ASSERT_TRUE(ran) << LogText();
    }
    std::string LogText() {
        std::string text;
        for (const auto& line : m_log.Lines()) {
            text += mirabu::Utf16ToUtf8(line.text) + "\n";
        }
        return text;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Frame();
        }
    }

    // The pointers lead into the fixture, so a test may change its copy of the struct, for example
    // the mode, and still find the outcome in m_result.
    GameMenuOpenParam Param(DWORD flags = 0x1, DWORD startPage = 0) {
        GameMenuOpenParam param;
        param.mouseFlag = &m_mouseFlag;
        param.result = &m_result;
        param.control = &m_router;
        param.parentItem = m_router.GetRootItem();
        param.itemId = kMenuItemId;
        param.menuValue = startPage;
        param.functions = flags;
        param.mode = 1;
        param.party = &m_party;
        return param;
    }
    // Opening only queues the wrapper's task as a pending interrupt. It becomes the root in a
    // later frame, and until then Inter and Menu return null.
    HRESULT Open(GameMenuOpenParam param) {
        const HRESULT hr = OpenGameMenu(nullptr, m_caller, &param);
        m_inter = m_controller.GetPendingInterruptTask();
        return hr;
    }
    // The wrapper's work while its task is the running root.
    CTWrok_GameMenuInter* Inter() {
        if (m_inter == nullptr || m_controller.GetRootTask() != m_inter) {
            return nullptr;
        }
        CTWrok_GameMenuInter* work = nullptr;
        return SUCCEEDED(GetTaskWork(m_inter, &work)) ? work : nullptr;
    }
    // Goes from the wrapper's work to its menu task and then to that task's work. Any missing link
    // gives null, so callers that poll must test the result.
    CTWork_GameMenu* Menu() {
        CTWrok_GameMenuInter* inter = Inter();
        CTWork_GameMenu* menu = nullptr;
        if (inter == nullptr || inter->m_pMenuTask == nullptr ||
            FAILED(GetTaskWork(inter->m_pMenuTask, &menu))) {
            return nullptr;
        }
        return menu;
    }
    // Runs until the menu's state is `state`; false when it never gets there.
    bool RunUntilState(DWORD state, int limit = 120) {
        // The frame runs before the check, so a state already reached still costs one frame. The
        // default limit of 120 frames is 1920 ms on the virtual clock.
        for (int i = 0; i < limit; ++i) {
            Frame();
            if (Menu() != nullptr && Menu()->GetState() == state) {
                return true;
            }
        }
        return false;
    }
    // Runs until the caller moves again.
    bool RunUntilCallerResumes(int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            // Taken anew before each frame and not compared with zero, as the caller may have
            // moved before the menu took over.
            const int before = s_CallerMoves;
            Frame();
            if (s_CallerMoves != before) {
                // The menu is over, so its task's address must not be used again.
                m_inter = nullptr;
                return true;
            }
        }
        return false;
    }

    // Declared before m_scope, which holds on to it: members are built in this order and destroyed
    // in reverse.
    mirabu::VirtualClock m_clock;
    mirabu::ScopedClock m_scope{m_clock};
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    GsUIF::CControl m_router;
    CTaskController m_controller;
    CTaskInfo* m_caller = nullptr;
    CTaskInfo* m_inter = nullptr;
    CStdPartyInfo m_party;
    GameMenuResult m_result;
    BYTE m_mouseFlag = 0;
    testsupport::CCapturedLog m_log;
};

} // namespace menutest
