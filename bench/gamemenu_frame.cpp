// One game menu frame on the software device: the menu opened over a caller's frame, on its top
// page over its 3D room (the demo's "イメージBG01.vgs" with its bloom), header, footer and the
// top page's commands, settled. Every frame runs the task controller's move and draw procs as
// the program does, then presents. The party is empty (no member plates). At 1 and 4 drawing
// threads (`scaling`). Needs the demo data of the build (Data/gd).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/BenchDevice.h"
#include "bench/RasterThreadsBench.h"
#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/main.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/FontTable.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/GameUtil.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Common/GameMenu_Work.h"
#include "game/gamemenu/GameMenu.h"
#include "lib/app/InputPlus.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

constexpr DWORD kFrameMs = 16;
// The top page waits for a command.
constexpr DWORD kMenuWaiting = 8;

// The caller's scene: bands of colour that the menu keeps as its backdrop.
CTaskResult CallerDraw(CTaskInfo*) {
    g_Graphics.BeginScene();
    for (INT32 band = 0; band < 6; ++band) {
        const RECT rect = {0, band * 100, 800, band * 100 + 100};
        DrawFillRect(&g_Graphics, &rect, 0, 0, 1, 1, 0, 0x204060 + DWORD(band) * 0x181008, 255, 0);
    }
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}

class CGameMenuFrame {
public:
    CGameMenuFrame() {
        mirabu::SetClockSource(&m_clock);
        ok = m_device.ok && Build();
    }
    ~CGameMenuFrame() {
        m_controller.ReleaseAll();
        g_pTaskController = nullptr;
        g_Worker.Stop();
        g_BloomTexture1.ReleaseTexture();
        g_BloomTexture2.ReleaseTexture();
        g_FontTable.RemoveAll();
        ReleaseGlobalScenarioVariables();
        mirabu::SetClockSource(nullptr);
    }
    CGameMenuFrame(const CGameMenuFrame&) = delete;
    CGameMenuFrame& operator=(const CGameMenuFrame&) = delete;

    // One frame as the frame step runs it, then the present.
    void Frame() {
        m_clock.Advance(kFrameMs);
        g_FrameElapsedMs = kFrameMs;
        g_Input.Update(false, false, kFrameMs, false, false);
        g_Input.MergeActions(0, 0, 0, 0, 0, 0, 0, 0);
        g_Worker.WaitUntilIdle();
        m_controller.Run();
        g_Worker.WaitUntilIdle();
        g_Input.EndFrame();
        g_Graphics.GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    }

    bool ok = false;
    const char* failed = "the game menu could not be opened (demo data built?)";

private:
    bool Build() {
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        if (FAILED(g_FontTable.Register(&gothic, nullptr)) ||
            FAILED(CreateGlobalScenarioVariables(64)) || !m_router.Initialize() ||
            !m_controller.Init(&m_router, &g_Graphics) ||
            g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY) != 0 ||
            FAILED(g_BloomTexture1.CreateTexture()) || FAILED(g_BloomTexture2.CreateTexture())) {
            return false;
        }
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        m_controller.SetFrameEnv(env);
        g_pTaskController = &m_controller;
        // The pointer rests on the top edge, away from every command.
        g_Input.SetMousePos(MAKELPARAM(400, 0));
        m_controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        CTaskInfo* caller = CreateTask(SRCLOC, &m_caller, u"Caller");
        caller->SetWorkReleaseProc(DetachTaskWorkProc);
        caller->SetMoveProc(IdleTaskProc, nullptr);
        caller->SetDrawProc(CallerDraw, nullptr);
        if (!AddTask(nullptr, caller, 0)) {
            return false;
        }
        ShowTask(caller);
        m_party.Reset();
        Frame();
        GameMenuOpenParam param;
        param.mouseFlag = &m_mouseFlag;
        param.result = &m_result;
        param.control = &m_router;
        param.parentItem = m_router.GetRootItem();
        param.itemId = 2000;
        param.menuValue = 0;
        param.functions = 0x103;
        param.mode = 1;
        param.party = &m_party;
        if (FAILED(OpenGameMenu(nullptr, m_caller, &param))) {
            return false;
        }
        CTaskInfo* inter = m_controller.GetPendingInterruptTask();
        for (int i = 0; i < 300 && State(inter) != kMenuWaiting; ++i) {
            Frame();
        }
        if (State(inter) != kMenuWaiting) {
            failed = "the game menu never reached its top page";
            return false;
        }
        // The room's camera, the header and footer settle.
        for (int i = 0; i < 60; ++i) {
            Frame();
        }
        return true;
    }

    DWORD State(CTaskInfo* inter) {
        CTWrok_GameMenuInter* work = nullptr;
        CTWork_GameMenu* menu = nullptr;
        if (inter == nullptr || m_controller.GetRootTask() != inter ||
            FAILED(GetTaskWork(inter, &work)) || work == nullptr ||
            work->m_pMenuTask == nullptr || FAILED(GetTaskWork(work->m_pMenuTask, &menu)) ||
            menu == nullptr) {
            return 0;
        }
        return menu->GetState();
    }

    mirabu::VirtualClock m_clock;
    CBenchDevice m_device{&g_Graphics, u"GameMenuFrameBench"};
    GsUIF::CControl m_router;
    CTaskController m_controller;
    CTaskInfo* m_caller = nullptr;
    CStdPartyInfo m_party;
    GameMenuResult m_result;
    BYTE m_mouseFlag = 0;
};

void BM_GameMenuFrame(benchmark::State& state) {
    CGameMenuFrame frame;
    if (!frame.ok) {
        state.SkipWithError(frame.failed);
        return;
    }
    TimeFrames(state, "gamemenu", [&] { frame.Frame(); });
}

} // namespace

BENCHMARK(BM_GameMenuFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
