// One game menu frame on the software device: the menu opened over a caller's frame, on its top
// page over its 3D room (the demo's "イメージBG01.vgs" with its bloom), header, footer and the
// top page's commands, settled. Every frame runs the task controller's move and draw procs as
// the program does, then presents. The party is empty (no member plates). At 1 and 4 drawing
// threads (`scaling`). Needs the demo data of the build (Data/gd).
#include <benchmark/benchmark.h>

#include "bench/FrameBench.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Common/GameMenu_Work.h"
#include "game/gamemenu/GameMenu.h"

namespace {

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

class CGameMenuFrame : public CFrameBench {
public:
    CGameMenuFrame() : CFrameBench(u"GameMenuFrameBench") {
        failed = "the game menu could not be opened (demo data built?)";
        ok = Build();
    }
    ~CGameMenuFrame() {
        StopTasks();
        ReleaseGlobalScenarioVariables();
    }

    void Frame() { RunFrame(); }

private:
    bool Build() {
        if (!StartGlobals(true) || FAILED(CreateGlobalScenarioVariables(64)) || !StartTasks(true)) {
            return false;
        }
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
            FAILED(GetTaskWork(inter, &work)) || work == nullptr || work->m_pMenuTask == nullptr ||
            FAILED(GetTaskWork(work->m_pMenuTask, &menu)) || menu == nullptr) {
            return 0;
        }
        return menu->GetState();
    }

    CTaskInfo* m_caller = nullptr;
    CStdPartyInfo m_party;
    GameMenuResult m_result;
    BYTE m_mouseFlag = 0;
};

void BM_GameMenuFrame(benchmark::State& state) {
    TimeScreenFrames<CGameMenuFrame>(state, "gamemenu");
}

} // namespace

BENCHMARK(BM_GameMenuFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
