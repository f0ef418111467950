// One field map frame on the software device: the demo's field map ("field" of fm.arc: the rock
// scene seen from above with its bloom, the background picture, the places' markers and the
// title) shown and waiting for the player's choice, settled. Every frame runs the task
// controller's move and draw procs as the program does, then presents. At 1 and 4 drawing
// threads (`scaling`). Needs the demo data of the build (Data/fm.arc, Data/gd).
#include <benchmark/benchmark.h>

#include "bench/FrameBench.h"
#include "common/Initial.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/fieldmap/FieldMapDefData.h"
#include "game/fieldmap/FieldMapSaveData.h"
#include "game/fieldmap/FieldMapTask.h"

namespace {

// The map waits for the player's choice.
constexpr DWORD kChoosing = 14;

class CFieldMapFrame : public CFrameBench {
public:
    CFieldMapFrame() : CFrameBench(u"FieldMapFrameBench") {
        failed = "the field map could not be started (demo data built?)";
        ok = Build();
    }
    ~CFieldMapFrame() {
        StopTasks();
        GetCurrentFieldMapSaveData()->Reset();
        g_FieldMapDefData.Reset();
        ReleaseLocalSaveData();
        g_LocalVariableNames.Clear();
        g_UserControlGuide.Release();
        ReleaseGlobalScenarioVariables();
    }

    void Frame() { RunFrame(); }

private:
    bool Build() {
        if (!StartGlobals(true) || FAILED(CreateGlobalScenarioVariables(64)) || !StartTasks(true) ||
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
        if (FAILED(data.SetMapName(u"field")) ||
            FAILED(LoadFieldMapDefinition(&g_FieldMapDefData))) {
            return false;
        }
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

    CTaskInfo* m_parent = nullptr;
    CTaskInfo* m_map = nullptr;
    BYTE m_flag = 0;
};

void BM_FieldMapFrame(benchmark::State& state) {
    TimeScreenFrames<CFieldMapFrame>(state, "fieldmap");
}

} // namespace

BENCHMARK(BM_FieldMapFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
