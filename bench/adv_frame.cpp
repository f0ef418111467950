// One adventure frame in steady state on the software device: a full-screen background and three
// bust-ups as scene objects, and the message window on the demo skin with a speaker's name and
// 200 characters of text, all drawn through their tasks' draw procedures by the task controller
// (textures uploaded and glyphs cached before the timing starts). Target: under 1 ms per frame.
// Needs the demo data of the build (Data/skin.dtax, Data/wnd.arc).
//
// Measured (Release, taskset -c 1, medians of three-repetition runs alternated with the earlier
// build; a busy shared machine, so +-15%): 9.9-11.0 ms -> 1.21-1.30 ms. The windows' frosted
// backdrop (two texture stages) left the general per-pixel path for the span shader, the frame
// tiles (1:1) and the backdrop (twice the size) index texels directly, the half-size capture
// averages in vector lanes. Still above 1 ms: of the rest, about a third is the four scene
// objects' blends (about 870,000 pixels, bound by memory), a quarter the window frames (short
// spans of their tiles' triangles), a fifth the glyphs' quads, then the capture and the clear.
// Later (Release, taskset -c 0, a heavily loaded machine: fastest of fifteen repetitions,
// alternated with the earlier build): 1.24 ms -> 1.14 ms; instructions per frame (callgrind)
// 22.3 M -> 18.5 M. The stages' colour rules run inside the blend kernels (the glyphs'
// modulated texels straight from the texture rows, the windows' second stage), twice-enlarged
// texel rows are copied in pairs, the half-size capture averages straight from the rows. The
// scene objects' blends are bound by memory and stay the largest part.
// The frame runs twice: with the point filter (argument 0) and with the bilinear filter the demo
// is played with (argument 1), whose window tiles over the enlarged backdrop are two filtered
// stages (bench/NOTES.md has their figures).
// Later (Release, taskset -c 0, a loaded machine, medians of five alternated with the earlier
// build): 1.07-1.45 ms -> 0.78-0.87 ms; instructions over the benchmark's 32 frames (callgrind)
// 590 M -> 412 M. The window's tiles over its enlarged backdrop (two stages) are drawn as
// rectangles a row at a time with their texel rows read directly, the frame's depth clear waits
// until depth is used (never here), the half-size capture takes eight pixels at a time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchDevice.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/Folders.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/ImageBuffer.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/textcontrol/FontTable.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/AdvWindow.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/InputPlus.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/gdi/FontContext.h"

namespace {

using namespace AdvObject;

constexpr DWORD kFrameMs = 16;
constexpr int kLines = 4;
constexpr int kLineChars = 50;

// Length-prefixed CP932 records, as the compiled text holds them.
std::string Records(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        BYTE length[4];
        le::Store32(length, static_cast<DWORD>(line.size()));
        out.append(reinterpret_cast<const char*>(length), 4);
        out += line;
    }
    return out;
}

// The name "ミラ" and five lines of 40 characters (kana, then letters).
std::vector<std::string> PageText() {
    std::vector<std::string> lines = {"\x83\x7E\x83\x89"};
    for (int l = 0; l < kLines; ++l) {
        std::string line;
        for (int c = 0; c < kLineChars; ++c) {
            if (c < 8) {
                line += '\x82';
                line += static_cast<char>(0x9F + (l * 8 + c) % 80); // hiragana
            } else {
                line += static_cast<char>('A' + (l * 7 + c) % 26);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

class CAdventureFrame {
public:
    explicit CAdventureFrame(DWORD filterIndex)
        : m_device{&g_Graphics, u"AdvFrameBench", filterIndex} {
        mirabu::SetClockSource(&m_clock);
        ok = m_device.ok && Build();
    }
    ~CAdventureFrame() {
        m_controller.ReleaseAll();
        g_AdvObjectManager.Release();
        m_buffer.Release();
        g_pTaskController = nullptr;
        g_ScreenTexture = nullptr; // goes with the device
        g_FontTable.RemoveAll();
        ReleaseSkinDatabase();
        mirabu::SetClockSource(nullptr);
    }

    void Frame() {
        m_clock.Advance(kFrameMs);
        g_FrameClock.frameEnd = timeGetTime();
        UpdateFrameClock(&g_FrameClock);
        m_controller.Run();
    }

    bool ok = false;
    const char* failed = "the scene could not be built";

private:
    bool Build() {
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        // The window's backdrop is a half-size copy of the scene in the screen texture.
        if (FAILED(g_Graphics.CreateVTexture(&g_ScreenTexture, 1024, 1, -1, true, u"")) ||
            !m_controller.Init(&m_router, &g_Graphics)) {
            return false;
        }
        m_controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        env.skipFrameTime = SkipFrameTime;
        m_controller.SetFrameEnv(env);
        g_pTaskController = &m_controller;
        ResetFrameStepState();
        UpdateFrameClock(&g_FrameClock);
        return BuildScene() && BuildWindow();
    }

    // The background and three bust-ups, each an object with its own task.
    bool BuildScene() {
        if (FAILED(g_AdvObjectManager.Init(800, 600, &m_controller, &g_Graphics, 10)) ||
            FAILED(m_buffer.Init(&g_Graphics, 512, 2, 4)) ||
            !g_AdvObjectManager.SetImageBuffer(&m_buffer)) {
            return false;
        }
        // In the first layer, below the window; the smaller priority draws first.
        constexpr DWORD kSceneLayer = 0;
        struct SPlate {
            INT32 width, height, x, y;
            DWORD priority;
            float red, alpha;
        };
        const SPlate plates[] = {{800, 600, 0, 0, 10, 0.2f, 1.0f},
                                 {256, 512, 60, 88, 20, 0.9f, 0.9f},
                                 {256, 512, 272, 88, 30, 0.7f, 0.9f},
                                 {256, 512, 484, 88, 40, 0.5f, 0.9f}};
        DWORD id = 1;
        for (const SPlate& plate : plates) {
            CObject* object =
                g_AdvObjectManager.CreateObject(id, plate.priority, kSceneLayer, u"plate");
            if (object == nullptr || !object->SetSize(plate.width, plate.height) ||
                !object->SetPosition(plate.x, plate.y)) {
                return false;
            }
            object->SetImageId(MakeImageId(kImageKindSavedBlank, INT32(id)), false);
            if (FAILED(object->Update(kFrameMs)) ||
                FAILED(object->GetPicture()->FillColor(plate.red, 0.5f, 0.25f, plate.alpha))) {
                return false;
            }
            object->AddDirtyRect(nullptr);
            ++id;
        }
        return true;
    }

    // The adventure part's window on the demo skin, shown, with the page fed to its end.
    bool BuildWindow() {
        if (g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY) != 0) {
            return false;
        }
        DWORD job = 0;
        const bool skin = SUCCEEDED(StartWindowSkinInit(&job)) && SUCCEEDED(WaitThreadJob(job)) &&
                          SUCCEEDED(GetThreadJobResult(job));
        g_Worker.Stop();
        if (!skin || !IsWindowSkinLoaded()) {
            failed = "the demo skin could not be loaded (is the demo data built?)";
            return false;
        }
        mirabu::UseSyntheticGlyphs(false);
        g_FontTable.RemoveAll();
        // The demo skin's fonts.
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        const SFontRecord mincho{2, u"ＭＳ 明朝", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        if (FAILED(g_FontTable.Register(&gothic, nullptr)) ||
            FAILED(g_FontTable.Register(&mincho, nullptr))) {
            return false;
        }
        g_SystemInf.SetInterfaceAnimation(true);
        g_SystemInf.SetWindowOpacity(200);
        SAdvWindowCreateInfo info;
        info.moveProcPriority = 10;
        info.drawProcPriority = 0x06002738;
        info.skinTextureCount = 1;
        info.skinTextureSides = kSides;
        info.itemWord = 200;
        info.messageEntries = kLines + 1; // the name and the lines
        info.infoPack = &m_pack;
        info.textSettings = &m_textSettings;
        info.spareTextureSize = 256;
        const POINT at = {20, 430};
        const SIZE size = {-1, -1};
        if (FAILED(AdvWindow::Create(&m_window, nullptr, &info)) ||
            FAILED(AdvWindow::SetSkinByName(m_window, u"Standard")) ||
            FAILED(AdvWindow::SetRect(m_window, &at, &size)) ||
            FAILED(AdvWindow::Show(m_window, true))) {
            failed = "the message window could not be made";
            return false;
        }
        const std::vector<std::string> lines = PageText();
        m_block = Records(lines);
        if (FAILED(AdvWindow::SetText(m_window, 0, 0, 0, true, static_cast<DWORD>(lines.size()),
                                      reinterpret_cast<const BYTE*>(m_block.data()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr, 0))) {
            failed = "the page could not be set";
            return false;
        }
        Frame(); // the feed starts
        if (FAILED(AdvWindow::CompleteTextFeed(m_window))) {
            failed = "the page could not be completed";
            return false;
        }
        // Textures uploaded, glyphs cached, the window's fade and the feed settled.
        for (int i = 0; i < 30; ++i) {
            Frame();
        }
        if (!AdvWindow::IsTextComplete(m_window)) {
            failed = "the page did not complete";
            return false;
        }
        return true;
    }

    static constexpr DWORD kSides[1] = {1024};
    mirabu::VirtualClock m_clock;
    CBenchDevice m_device;
    GsUIF::CControl m_router;
    CTaskController m_controller;
    CImageBuffer m_buffer;
    CAdvTextInfoPack m_pack;
    SSceneTextSettings m_textSettings;
    CTaskInfo* m_window = nullptr;
    std::string m_block;
};

// state.range(0): the texture filter setting (0 point, 1 bilinear, as the demo plays).
void BM_AdventureFrame(benchmark::State& state) {
    CAdventureFrame frame(static_cast<DWORD>(state.range(0)));
    if (!frame.ok) {
        state.SkipWithError(frame.failed);
        return;
    }
    for (auto _ : state) {
        frame.Frame();
    }
    state.counters["glyphs"] = kLines * kLineChars + 2;
}

} // namespace

BENCHMARK(BM_AdventureFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
