// One field map frame on the software device: the demo's field map ("field" of fm.arc: the rock
// scene seen from above with its bloom, the background picture, the places' markers and the
// title) shown and waiting for the player's choice, settled. Every frame runs the task
// controller's move and draw procs as the program does, then presents. At 1 and 4 drawing
// threads (`scaling`). Needs the demo data of the build (Data/fm.arc, Data/gd).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/BenchDevice.h"
#include "bench/RasterThreadsBench.h"
#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/main.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/FontTable.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "game/GameUtil.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/fieldmap/FieldMapDefData.h"
#include "game/fieldmap/FieldMapSaveData.h"
#include "game/fieldmap/FieldMapTask.h"
#include "lib/app/InputPlus.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

constexpr DWORD kFrameMs = 16;
// The map waits for the player's choice.
constexpr DWORD kChoosing = 14;

class CFieldMapFrame {
public:
    CFieldMapFrame() {
        mirabu::SetClockSource(&m_clock);
        ok = m_device.ok && Build();
    }
    ~CFieldMapFrame() {
        m_controller.ReleaseAll();
        g_pTaskController = nullptr;
        g_Worker.Stop();
        GetCurrentFieldMapSaveData()->Reset();
        g_FieldMapDefData.Reset();
        ReleaseLocalSaveData();
        g_LocalVariableNames.Clear();
        g_UserControlGuide.Release();
        g_BloomTexture1.ReleaseTexture();
        g_BloomTexture2.ReleaseTexture();
        g_FontTable.RemoveAll();
        ReleaseGlobalScenarioVariables();
        mirabu::SetClockSource(nullptr);
    }
    CFieldMapFrame(const CFieldMapFrame&) = delete;
    CFieldMapFrame& operator=(const CFieldMapFrame&) = delete;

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
    const char* failed = "the field map could not be started (demo data built?)";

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
            FAILED(g_BloomTexture1.CreateTexture()) || FAILED(g_BloomTexture2.CreateTexture()) ||
            FAILED(g_UserControlGuide.Load())) {
            return false;
        }
        g_LocalVariableNames.Clear();
        if (FAILED(g_LocalVariableNames.Add(u"nChapter", 1)) ||
            FAILED(g_LocalVariableNames.Add(u"nMapRoute", 2)) ||
            FAILED(g_LocalVariableNames.Add(u"nDungeonPlace", 3)) ||
            FAILED(RegisterLocalSaveData(&g_LiveSaveData))) {
            return false;
        }
        CFieldMapSaveData& data = *GetCurrentFieldMapSaveData();
        data.Reset();
        if (FAILED(data.SetMapName(u"field")) || FAILED(LoadFieldMapDefinition(&g_FieldMapDefData))) {
            return false;
        }
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        m_controller.SetFrameEnv(env);
        g_pTaskController = &m_controller;
        // The pointer rests on the top edge, away from every place.
        g_Input.SetMousePos(MAKELPARAM(400, 0));
        m_controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        CTaskInfo* parent = CreateTask(SRCLOC, &m_parent, u"Parent");
        parent->SetWorkReleaseProc(DetachTaskWorkProc);
        parent->SetMoveProc(IdleTaskProc, nullptr);
        if (!AddTask(nullptr, parent, 0) ||
            FAILED(StartFieldMap(&m_map, m_parent, &m_flag, FIELDMAP_OPTION_NO_SAVE))) {
            return false;
        }
        for (int i = 0; i < 120 && !IsFieldMapThumbnailReady(m_map); ++i) {
            Frame();
        }
        if (!IsFieldMapThumbnailReady(m_map) || FAILED(ShowFieldMap(m_map, TRUE))) {
            failed = "the field map's picture was never ready";
            return false;
        }
        for (int i = 0; i < 120 && State() != kChoosing; ++i) {
            Frame();
        }
        if (State() != kChoosing) {
            failed = "the field map never waited for a choice";
            return false;
        }
        // The markers and the scene's camera settle.
        for (int i = 0; i < 60; ++i) {
            Frame();
        }
        return true;
    }

    DWORD State() {
        CTWrok_FieldMap* work = nullptr;
        return m_map != nullptr && SUCCEEDED(GetFieldMapWork(m_map, &work)) && work != nullptr
                   ? work->GetState()
                   : 0;
    }

    mirabu::VirtualClock m_clock;
    CBenchDevice m_device{&g_Graphics, u"FieldMapFrameBench"};
    GsUIF::CControl m_router;
    CTaskController m_controller;
    CTaskInfo* m_parent = nullptr;
    CTaskInfo* m_map = nullptr;
    BYTE m_flag = 0;
};

void BM_FieldMapFrame(benchmark::State& state) {
    CFieldMapFrame frame;
    if (!frame.ok) {
        state.SkipWithError(frame.failed);
        return;
    }
    TimeFrames(state, "fieldmap", [&] { frame.Frame(); });
}

} // namespace

BENCHMARK(BM_FieldMapFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
