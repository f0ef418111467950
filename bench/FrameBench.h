// What the screen frame benchmarks share: the software device, the virtual clock, the build's demo
// data folder, the worker thread and the bloom work textures, and for screens that run as tasks
// the fonts (face 0), the widget root and the task controller with its frame environment, and one
// frame as the frame step runs it. A benchmark derives its screen from `CFrameBench`; the globals
// are torn down in the reverse order when it ends (a screen whose own tear-down must follow the
// tasks' calls `StopTasks` first).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchDevice.h"
#include "bench/RasterThreadsBench.h"
#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/FontTable.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/GameUtil.h"
#include "lib/app/InputPlus.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/gdi/WinGdi.h"

class CFrameBench {
public:
    static constexpr DWORD kFrameMs = 16;

    CFrameBench(const CFrameBench&) = delete;
    CFrameBench& operator=(const CFrameBench&) = delete;

    bool ok = false;
    const char* failed = "the screen could not be started (demo data built?)";

protected:
    explicit CFrameBench(const WCHAR* className) : m_device(&g_Graphics, className) {
        mirabu::SetClockSource(&m_clock);
    }
    ~CFrameBench() {
        StopTasks();
        g_Worker.Stop();
        if (m_bloom) {
            g_BloomTexture1.ReleaseTexture();
            g_BloomTexture2.ReleaseTexture();
        }
        if (m_fonts) {
            g_FontTable.RemoveAll();
        }
        mirabu::SetClockSource(nullptr);
    }

    // The device, the build's data folder, the worker and, when asked, the bloom work textures.
    bool StartGlobals(bool bloom) {
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        if (!m_device.ok || g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY) != 0) {
            return false;
        }
        m_bloom = bloom;
        return !bloom || (SUCCEEDED(g_BloomTexture1.CreateTexture()) &&
                          SUCCEEDED(g_BloomTexture2.CreateTexture()));
    }

    // Face 0, the widget root and the task controller; the root task idles, and the pointer rests
    // on the top edge, away from every button. `presents`: each frame ends with the present.
    bool StartTasks(bool presents) {
        m_presents = presents;
        m_fonts = true;
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        if (FAILED(g_FontTable.Register(&gothic, nullptr)) || !m_router.Initialize() ||
            !m_controller.Init(&m_router, &g_Graphics)) {
            return false;
        }
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        m_controller.SetFrameEnv(env);
        g_pTaskController = &m_controller;
        g_Input.SetMousePos(MAKELPARAM(400, 0));
        m_controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        return true;
    }

    // One frame as the frame step runs it with the actions `pressed`: the clock, the input, the
    // worker's jobs done before and after the tasks, then the present when asked.
    void RunFrame(UINT64 pressed = 0) {
        m_clock.Advance(kFrameMs);
        g_FrameElapsedMs = kFrameMs;
        g_Input.Update(false, false, kFrameMs, false, false);
        const auto low = static_cast<DWORD>(pressed);
        const auto high = static_cast<DWORD>(pressed >> 32);
        g_Input.MergeActions(low, high, low, high, low, high, 0, 0);
        g_Input.UpdateIdleTime();
        g_Worker.WaitUntilIdle();
        m_controller.Run();
        g_Worker.WaitUntilIdle();
        g_Input.EndFrame();
        if (m_presents) {
            g_Graphics.GetDevice()->Present(nullptr, nullptr, nullptr, nullptr);
        }
    }

    // Releases every task and stops the worker; the destructor calls it too.
    void StopTasks() {
        m_controller.ReleaseAll();
        if (g_pTaskController == &m_controller) {
            g_pTaskController = nullptr;
        }
        g_Worker.Stop();
    }

    mirabu::VirtualClock m_clock;
    CBenchDevice m_device;
    GsUIF::CControl m_router;
    CTaskController m_controller;

private:
    bool m_bloom = false;
    bool m_fonts = false;
    bool m_presents = false;
};

// Times the frames of the screen `Bench` at the case's drawing threads (`TimeFrames`); a screen
// that does not start skips the case with its reason. `report` adds counters of the screen.
template <typename Bench, typename Report>
void TimeScreenFrames(benchmark::State& state, const std::string& name, Report&& report) {
    Bench bench;
    if (!bench.ok) {
        state.SkipWithError(bench.failed);
        return;
    }
    TimeFrames(state, name, [&] { bench.Frame(); });
    report(bench);
}
template <typename Bench> void TimeScreenFrames(benchmark::State& state, const std::string& name) {
    TimeScreenFrames<Bench>(state, name, [](Bench&) {});
}
