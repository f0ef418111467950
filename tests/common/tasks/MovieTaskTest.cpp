// The movie task on moviegen's 64-frame movie, played by the platform's movie object on the
// test's virtual clock inside a task controller: it plays to its end and stops, skips only when
// skippable and never while the quit query runs, pauses with the window, opens its numbered
// file from the data folder, tells the player when the file is missing, and plays at the music
// volume of the settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasks/Movie.h"
#include "lib/dx/DS2.h"
#include "lib/user/MovieRender.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "platform/sound/AudioSystem.h"
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"
#include "tests/support/StrictRun.h"
#include "tools/moviegen/MovieGen.h"

namespace {

using transtest::WorkOf;

constexpr WCHAR kMovieFolder[] = u"/movies/";
constexpr int kRate = 30;
constexpr int kFrames = 64;
constexpr int kMovieWidth = 320;
constexpr int kMovieHeight = 240;
constexpr DWORD kFrameMs = 16;

// Input actions.
constexpr DWORD kLeftClick = 0x1;
constexpr DWORD kRightClick = 0x2;
constexpr DWORD kDecide = 0x80;
constexpr DWORD kCancel = 0x100;
constexpr DWORD kFastForward = 0x1000;

const std::string& MovieBytes() {
    static const std::string bytes = [] {
        moviegen::SMovieSpec spec;
        spec.width = kMovieWidth;
        spec.height = kMovieHeight;
        spec.rate = kRate;
        spec.frames = kFrames;
        std::string out;
        std::string error;
        EXPECT_TRUE(moviegen::MakeMovie(spec, &out, &error)) << error;
        return out;
    }();
    return bytes;
}

// The quit query of the tests: an idle task that stays until the test stops it.
HRESULT MakeQuitQuery(CTaskInfo** slot, DWORD*) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"QuitQuery");
    if (task == nullptr) {
        return E_FAIL;
    }
    task->SetMoveProc(IdleTaskProc, nullptr);
    task->SetWorkReleaseProc(DetachTaskWorkProc);
    AddTask(nullptr, task, 0);
    ShowTask(task);
    return S_OK;
}

size_t PeakOf(const std::vector<std::int16_t>& capture) {
    int peak = 0;
    for (std::int16_t s : capture) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return static_cast<size_t>(peak);
}

class MovieTaskTest : public transtest::EffectTest {
protected:
    void SetUp() override {
        transtest::EffectTest::SetUp();
        ASSERT_FALSE(MovieBytes().empty());
        mirabu::MemoryFiles::Put(u"/movies/mv0001.bin", MovieBytes());
        mirabu::WStrCopy(savedDataFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, kMovieFolder);
        savedMainWindow = g_hMainWnd;
        g_hMainWnd = window;
        savedSettings = g_SystemInf;
        CSystemInf::SetDefaults(&g_SystemInf);
        g_SystemInf.SetVolume(0, 255);
        previousUi = SetErrorReportUi(&ui);
        ASSERT_EQ(LoadDsmvDll(nullptr), S_OK);
        SetMovieDrawTarget([] { return g_Graphics.GetDevice(); }, DrawSpriteQuad);
        // The game's sound device, mixing as the test's clock moves.
        using namespace mirabu::audio;
        SetAudioBackend(EAudioBackend::Null);
        SetNullDeviceSteppedByHand(false);
        SetNullDeviceCount(1);
        ASSERT_TRUE(CDS2::Initialize(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        StartNullCapture();
    }

    void TearDown() override {
        controller.ReleaseAll();
        mirabu::audio::TakeNullCapture();
        CDS2::Terminate();
        mirabu::audio::SetAudioBackend(mirabu::audio::EAudioBackend::Auto);
        SetMovieDrawTarget(nullptr, nullptr);
        SetErrorReportUi(previousUi);
        g_SystemInf = savedSettings;
        g_hMainWnd = savedMainWindow;
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, savedDataFolder);
        mirabu::MemoryFiles::Clear();
        transtest::EffectTest::TearDown();
    }

    // One frame with the actions pressed in it.
    void Step(DWORD pressed = 0) {
        clock.Advance(kFrameMs);
        g_FrameClock.frameEnd = timeGetTime();
        UpdateFrameClock(&g_FrameClock);
        g_Input.Update(false, false, kFrameMs, false, false);
        g_Input.MergeActions(pressed, 0, pressed, 0, pressed, 0, 0, 0);
        const bool ran = controller.Run();
        g_Input.EndFrame();
        ASSERT_TRUE(ran);
    }
    void Steps(int count, DWORD pressed = 0) {
        for (int i = 0; i < count; ++i) {
            Step(pressed);
        }
    }

    // The movie's own picture: its pattern in the top-left corner, channels within the
    // tolerance but for a few texels on the columns' edges.
    static void ExpectMovieFrame(int n) {
        SCOPED_TRACE(n);
        const std::vector<std::uint32_t> px = BackBuffer();
        size_t off = 0;
        for (int y = 0; y < kMovieHeight; ++y) {
            for (int x = 0; x < kMovieWidth; ++x) {
                const std::uint32_t want =
                    moviegen::PatternColor(n, x, y, kMovieWidth, kMovieHeight);
                const std::uint32_t got = px[static_cast<size_t>(y) * transtest::kWidth + x];
                for (int shift : {0, 8, 16}) {
                    if (std::abs(Channel(want, shift) - Channel(got, shift)) > 32) {
                        ++off;
                        break;
                    }
                }
            }
        }
        EXPECT_LT(off, static_cast<size_t>(kMovieWidth * kMovieHeight / 50));
        // Beside the movie the scene still shows.
        EXPECT_EQ(Pixel(kMovieWidth + 10, 10), 0xFF0000u);
    }

    // The player was told with the error box, the movie never showed, and the task ends.
    void ExpectToldAndSkipped(CTaskInfo*& slot, const std::u16string& text) {
        ASSERT_EQ(ui.messageBoxes.size(), 1u);
        const auto& box = ui.messageBoxes[0];
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, u"MirabuOverture");
        EXPECT_EQ(box.type & 0xFF, 0x10u);
        EXPECT_EQ(box.owner, window);
        ASSERT_NE(slot, nullptr);
        EXPECT_FALSE(slot->HasFlag(TASKFLAG_DRAW));
        Step();
        EXPECT_EQ(slot, nullptr);
    }

    CTWork_Movie2* Work(CTaskInfo* task) { return WorkOf<CTWork_Movie2>(task); }

    WCHAR savedDataFolder[MAX_PATH] = {};
    HWND savedMainWindow = nullptr;
    CSystemInf savedSettings;
    CRecordingErrorReportUi ui;
    IErrorReportUi* previousUi = nullptr;
};

// Without skipping, clicks, keys and fast forward do nothing: the movie shows frame after frame
// and its task stops once the movie has ended.
TEST_F(MovieTaskTest, PlaysToItsEndWhateverIsPressedWhenNotSkippable) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 1, 0), S_OK);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->HasFlag(TASKFLAG_DRAW));
    Steps(2); // a task added in a frame moves from the next: it opens and plays from here
    CTWork_Movie2* work = Work(slot);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->m_Playing, 1);
    EXPECT_TRUE(slot->HasFlag(TASKFLAG_DRAW));
    EXPECT_EQ(slot->GetMoveProc(), MoviePlayProc);
    EXPECT_TRUE(ui.messageBoxes.empty());

    const DWORD actions[] = {kLeftClick, kRightClick, kDecide, kCancel, kFastForward};
    int frames = 0;
    while (slot != nullptr) {
        ASSERT_LT(frames, 200);
        Step(actions[frames % 5]);
        ++frames;
        if (frames == 30) {
            ExpectMovieFrame(480 * kRate / 1000); // 480 ms in: frame 14
        }
    }
    // 64 frames at 30 per second end after 2133 ms (in the 134th frame of 16 ms); the task
    // stops in the frame after.
    EXPECT_EQ(frames, static_cast<int>(kFrames * 1000 / kRate / kFrameMs) + 2);
}

TEST_F(MovieTaskTest, ASkippableMovieStopsAtAClickInItsFirstPlayingFrame) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 1, 1), S_OK);
    Steps(2);
    ASSERT_NE(slot, nullptr);
    CTWork_Movie2* work = Work(slot);
    ASSERT_EQ(work->m_Playing, 1);
    Step(kLeftClick);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(work->m_Playing, 0);
    EXPECT_EQ(slot->GetMoveProc(), MovieEndProc);
    Step();
    EXPECT_EQ(slot, nullptr);
}

// While the player is asked whether to quit, the movie runs on but neither skips nor ends.
TEST_F(MovieTaskTest, TheQuitQueryHoldsSkippingAndTheEnd) {
    controller.SetQuitQueryFactory(MakeQuitQuery);
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 1, 1), S_OK);
    Steps(2);
    controller.RequestQuitQuery();
    Step();
    ASSERT_TRUE(IsQuitQueryActive());
    Steps(200, kLeftClick); // far past the movie's end
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Work(slot)->m_Playing, 1);
    EXPECT_EQ(slot->GetMoveProc(), MoviePlayProc);

    StopTaskAndClearSlot(controller.GetQuitQueryTask());
    Step();
    EXPECT_EQ(slot->GetMoveProc(), MovieEndProc);
    Step();
    EXPECT_EQ(slot, nullptr);
}

// Deactivating the window stops the movie and activating it plays on from where it stood.
TEST_F(MovieTaskTest, TheWindowsActivationPausesAndContinuesTheMovie) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 1, 0), S_OK);
    Steps(2);
    Steps(20); // 320 ms played
    controller.BroadcastMessage(TASKMSG_ACTIVATE, 0);
    Steps(60);
    ExpectMovieFrame(320 * kRate / 1000);
    controller.BroadcastMessage(TASKMSG_ACTIVATE, 1);
    Steps(10); // 480 ms played
    ExpectMovieFrame(480 * kRate / 1000);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Work(slot)->m_Playing, 1);
}

TEST_F(MovieTaskTest, TheNumberNamesTheFileWithAtLeastFourDigits) {
    mirabu::MemoryFiles::Put(u"/movies/mv12345.bin", MovieBytes());
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 12345, 0), S_OK);
    Steps(2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Work(slot)->m_Number, 12345u);
    EXPECT_EQ(Work(slot)->m_Playing, 1);
    EXPECT_TRUE(ui.messageBoxes.empty());
}

TEST_F(MovieTaskTest, AMissingFileIsToldAndSkipped) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 3, 1), S_OK);
    {
        testsupport::CExpectedErrors missingFile;
        Steps(2);
    }
    ExpectToldAndSkipped(slot, u"ムービーファイルを開くことができませんでした。スキップします。");
}

// A movie that opens but will not play: the player is told, and the task ends.
class CMovieThatWillNotPlay : public IDsMovie {
public:
    ULONG Release() override {
        delete this;
        return 0;
    }
    HRESULT Open(IDirect3DDevice9*, D3DFORMAT, const WCHAR*, DWORD) override { return S_OK; }
    HRESULT Play() override {
        ++s_plays;
        return E_FAIL;
    }
    HRESULT Stop() override { return S_OK; }
    bool IsEnded() override { return false; }
    HRESULT SetVolume(LONG) override { return S_OK; }
    HRESULT GetFrameInfo(SDsMovieFrameInfo* info) override {
        *info = {kMovieWidth, kMovieHeight, 512};
        return S_OK;
    }
    HRESULT Update() override { return S_OK; }
    HRESULT GetTexture(IDirect3DTexture9** texture) override {
        *texture = nullptr;
        return E_FAIL;
    }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

    static HRESULT Create(DWORD, IDsMovie** out) {
        *out = new CMovieThatWillNotPlay;
        return S_OK;
    }
    inline static int s_plays = 0;
};

TEST_F(MovieTaskTest, AMovieThatWillNotPlayIsToldAndSkipped) {
    const CreateDsMovieProc service = ReplaceDsmvService(CMovieThatWillNotPlay::Create);
    CMovieThatWillNotPlay::s_plays = 0;
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 1, 1), S_OK);
    {
        testsupport::CExpectedErrors failedPlay;
        Steps(2);
    }
    EXPECT_EQ(CMovieThatWillNotPlay::s_plays, 1);
    ExpectToldAndSkipped(slot, u"ムービーファイルの再生に失敗しました。スキップします。");
    ReplaceDsmvService(service);
}

// The music volume of the settings: full, and 0 as -10000, silence.
TEST_F(MovieTaskTest, PlaysAtTheMusicVolume) {
    for (const INT32 volume : {255, 0}) {
        SCOPED_TRACE(volume);
        g_SystemInf.SetVolume(0, volume);
        mirabu::audio::StartNullCapture();
        CTaskInfo*& slot = NewSlot();
        ASSERT_EQ(StartMovie(&slot, nullptr, 1, 1), S_OK);
        Steps(41);
        const size_t peak = PeakOf(mirabu::audio::TakeNullCapture());
        if (volume == 0) {
            EXPECT_EQ(peak, 0u);
        } else {
            EXPECT_GT(peak, 12000u);
        }
        StopTaskAndClearSlot(slot);
        Step();
    }
}

TEST_F(MovieTaskTest, WithoutTheMovieServiceTheStartFails) {
    FreeDsmvDll();
    CTaskInfo*& slot = NewSlot();
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartMovie(&slot, nullptr, 1, 0), static_cast<HRESULT>(0x8000000A));
    }
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(LoadDsmvDll(nullptr), S_OK);
}

TEST_F(MovieTaskTest, TheDeviceProcsPassLossAndResetToTheMovie) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 1, 0), S_OK);
    Steps(12); // 160 ms played
    EXPECT_TRUE(MovieDeviceLostProc(slot));
    EXPECT_TRUE(MovieDeviceResetProc(slot));
    Steps(20); // 480 ms played
    ExpectMovieFrame(480 * kRate / 1000);
    // The hooks of the main window and the frame step have nothing to do.
    EXPECT_FALSE(IsMoviePlaying());
}

// The demo's movie, played once as a skippable movie; a few frames land in the build folder.
TEST_F(MovieTaskTest, TheDemoMoviePlaysOnce) {
    const std::filesystem::path data = std::filesystem::path(MIRABU_BUILD_DIR) / "Data";
    if (!std::filesystem::exists(data / "mv0001.bin")) {
        GTEST_SKIP() << "no demo data";
    }
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(data.string() + "/"));
    const std::filesystem::path out = OutputFolder("movie-task-frames");
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartMovie(&slot, nullptr, 1, 1), S_OK);
    int frames = 0;
    while (slot != nullptr) {
        ASSERT_LT(frames, 300);
        Step();
        ++frames;
        if (frames % 40 == 2) {
            EXPECT_TRUE(
                WritePicture(out / ("frame-" + std::to_string(frames) + ".png"), BackBuffer()));
        }
    }
    EXPECT_TRUE(ui.messageBoxes.empty());
    // Sixty frames at 30 per second.
    EXPECT_NEAR(frames, 2000 / kFrameMs, 3);
}

} // namespace
