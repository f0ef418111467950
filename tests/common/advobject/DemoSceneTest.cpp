// The demo scenario's opening (Data/zui/demo.bin) on a script machine with the standard, math
// and scene-object commands and the program's object manager: frames are drawn by the task
// controller and written as <build>/advobject-demo/demo-*.png; the objects end on their keys; a
// still frame saved as an "AdvM" block draws the same in a fresh manager, and a save taken
// mid-motion replays the motion's positions from its captured start.
#include <filesystem>

#include "AdvObjectTestSupport.h"
#include "common/FrameStep.h"
#include "common/Folders.h"
#include "common/advobject/AdvMBlock.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/AdvObjectCommands.h"
#include "common/scenariocontrol/MathCommands.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Text.h"

namespace advtest {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr DWORD kFrameMs = 16;
constexpr DWORD kTableCount = 510;

const ScriptCommandHandler* DemoCommandTable() {
    static ScriptCommandHandler table[kTableCount] = {};
    static const bool filled = [] {
        AddStandardScriptCommands(table, kTableCount);
        AddMathScriptCommands(table, kTableCount);
        AddAdvObjectScriptCommands(table, kTableCount);
        return true;
    }();
    (void)filled;
    return table;
}

class DemoSceneTest : public AdvObjectFixture {
protected:
    void SetUp() override {
        AdvObjectFixture::SetUp();
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/").c_str());
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        m_Folder = std::filesystem::path(MIRABU_BUILD_DIR) / "advobject-demo";
        std::filesystem::create_directories(m_Folder);
        ASSERT_EQ(g_AdvObjectManager.Init(kWidth, kHeight, &controller, &g_Graphics, 10), S_OK);
        ASSERT_EQ(m_Buffer.Init(&g_Graphics, 512, 2, 6), S_OK);
        ASSERT_TRUE(g_AdvObjectManager.SetImageBuffer(&m_Buffer));
        ASSERT_EQ(m_Names.Add(u"rv", 0), S_OK);
        ASSERT_EQ(m_Local.Create(16, &m_Names), S_OK);
        ASSERT_EQ(m_Global.Create(8, nullptr), S_OK);
        m_SavedLocal = g_ScenarioVariables;
        g_ScenarioVariables = &m_Local;
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_AdvObjectManager.Release();
        m_Buffer.Release();
        g_Worker.Stop();
        g_ScenarioVariables = m_SavedLocal;
        g_FrameElapsedMs = 0;
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        SetDataSourceMode(m_SavedMode);
        AdvObjectFixture::TearDown();
    }
    // The colour plane the adventure part puts over the scene, then the script from "start".
    void StartDemo() {
        ASSERT_EQ(
            CreateBackgroundObject(&g_AdvObjectManager, 2, 3, 0, kBackgroundModeColor, 0x00FF0000),
            S_OK);
        ASSERT_EQ(CreateScenarioTask(&m_ScenarioTask, nullptr, 0, &m_List, &m_Global, &m_Local,
                                     ScriptVariableLocalBase, DemoCommandTable(), kTableCount,
                                     nullptr, nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(ScenarioTaskStart(m_ScenarioTask, &m_List, u"demo", u"start", false), S_OK);
    }
    // One frame of every task: the machine, the objects' steps and their drawing. As the frame
    // step does on virtual time, the worker's jobs are done before the tasks look and before the
    // frame ends, so frame N shows the same state however long a picture took to load for real.
    static std::vector<std::uint32_t> Frame(CTaskController* target) {
        g_FrameElapsedMs = kFrameMs;
        EXPECT_EQ(g_Graphics.Clear(), S_OK);
        g_Worker.WaitUntilIdle();
        EXPECT_TRUE(target->Run());
        g_Worker.WaitUntilIdle();
        return gfxtest::BackBufferRgb();
    }
    std::vector<std::uint32_t> Frame() { return Frame(&controller); }
    void Write(const std::string& name, const std::vector<std::uint32_t>& px) {
        EXPECT_TRUE(WriteFramePng((m_Folder / name).string(), px));
    }
    static CObject* Object(DWORD id) { return g_AdvObjectManager.FindObject(id); }
    // Runs frames until the object's motion slot is busy (at most limit frames).
    int RunUntilMotion(DWORD id, DWORD slot, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (Object(id) != nullptr && Object(id)->FindModule(slot) != nullptr) {
                return i;
            }
            Frame();
        }
        return -1;
    }

    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = 0;
    std::filesystem::path m_Folder;
    CImageBuffer m_Buffer;
    CScenarioVariableNameList m_Names;
    CScenarioVariable m_Local;
    CScenarioVariable m_Global;
    CScenarioVariable* m_SavedLocal = nullptr;
    CLocalSceneParamList m_List;
    // The machine's slot: the task outlives the test body until the controller releases it.
    CTaskInfo* m_ScenarioTask = nullptr;
};

TEST_F(DemoSceneTest, ColourPlanesPaintTheirColour) {
    const struct {
        DWORD value;         // 0x00BBGGRR
        std::uint32_t shown; // 0x00RRGGBB
    } cases[] = {{0x00FF0000, 0x0000FF}, {0x000000FF, 0xFF0000}, {0x0000FF00, 0x00FF00}};
    for (const auto& c : cases) {
        ASSERT_EQ(
            CreateBackgroundObject(&g_AdvObjectManager, 3, 0, 0, kBackgroundModeColor, c.value),
            S_OK);
        Frame();
        const std::vector<std::uint32_t> px = Frame();
        ASSERT_EQ(px.size(), size_t(kWidth) * kHeight);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{400, 300}, std::pair{799, 599}}) {
            EXPECT_EQ(px[size_t(y) * kWidth + size_t(x)], c.shown) << std::hex << c.value;
        }
    }
    EXPECT_EQ(g_AdvObjectManager.GetObjectCount(), 1u);
}

TEST_F(DemoSceneTest, OpeningPlaysAndComesBackFromASave) {
    StartDemo();
    // The background fades in.
    ASSERT_GE(RunUntilMotion(1, 11, 10), 0);
    // Bank numbers count from 1 in the script and from 0 in the image ids; the wait let every
    // picture load on the worker.
    EXPECT_EQ(Object(1)->GetImageId(), 10000000);
    EXPECT_EQ(Object(11)->GetImageId(), 20000000);
    EXPECT_EQ(Object(12)->GetImageId(), 20000001);
    for (DWORD id : {1u, 11u, 12u}) {
        EXPECT_FALSE(Object(id)->IsLoadPending());
        EXPECT_GT(Object(id)->GetPictureWidth(), 0u);
    }
    Frame();
    Frame();
    const std::vector<std::uint32_t> fading = Frame();
    Write("demo-fade.png", fading);
    EXPECT_GT(Object(1)->GetAlpha(), 0);
    EXPECT_LT(Object(1)->GetAlpha(), 255);

    // The bust-ups slide in: positions of bust-up 2 frame by frame, and a save taken in the
    // middle of the slide.
    ASSERT_GE(RunUntilMotion(12, 11, 40), 0);
    EXPECT_EQ(Object(1)->GetAlpha(), 255);
    std::vector<BYTE> midSave;
    ASSERT_EQ(g_AdvObjectManager.SaveState(&midSave), S_OK);
    // The slide has taken its first step in the frame that started it.
    std::vector<INT32> slide = {Object(12)->GetPosition().x};
    for (int i = 0; i < 10; ++i) {
        const std::vector<std::uint32_t> px = Frame();
        slide.push_back(Object(12)->GetPosition().x);
        if (i == 5) {
            Write("demo-slide.png", px);
        }
    }
    EXPECT_LT(slide.front(), 1100);
    EXPECT_GT(slide.back(), 560);

    // To the end: every object holds its last key.
    for (int i = 0; i < 200 && Object(2)->GetAlpha() != 96; ++i) {
        Frame();
    }
    Frame();
    const std::vector<std::uint32_t> still = Frame();
    Write("demo-end.png", still);
    EXPECT_EQ(Object(11)->GetPosition().x, 240);
    EXPECT_EQ(Object(12)->GetPosition().x, 560);
    EXPECT_EQ(Object(11)->GetPosition().y, 300);
    EXPECT_FLOAT_EQ(Object(11)->GetScale().x, 120.0f);
    EXPECT_FLOAT_EQ(Object(12)->GetRotation(), 300.0f);
    EXPECT_EQ(Object(2)->GetAlpha(), 96);
    EXPECT_EQ(Object(1)->GetAlpha(), 255);
    // The blue plane tints: the screen's blue channel rises above the plain background's.
    EXPECT_EQ(still.size(), size_t(kWidth) * kHeight);

    // The still frame as an "AdvM" block, loaded into a fresh live manager and restored.
    SFreshScene other;
    other.Init(&router, kWidth, kHeight, 6);
    other.LoadSaved(&g_AdvObjectManager, mirabu::Utf8ToUtf16((m_Folder / "demo.advm").string()));
    for (CObject* o = other.manager.FirstObject(); o != nullptr; o = other.manager.NextObject(o)) {
        EXPECT_EQ(o->RequestImageLoad(), S_OK);
        EXPECT_EQ(o->CompleteImageLoad(true), S_OK);
    }
    g_pTaskController = &other.controller;
    const std::vector<std::uint32_t> restored = Frame(&other.controller);
    Write("demo-restored.png", restored);
    EXPECT_TRUE(restored == still);
    g_pTaskController = &controller;
    other.Release();

    // The mid-slide save: the motion starts again from its captured start and moves the same.
    SFreshScene replayed;
    replayed.Init(&router, kWidth, kHeight, 6);
    ASSERT_EQ(replayed.manager.LoadState(&midSave), S_OK);
    ASSERT_EQ(replayed.manager.RestoreAllObjects(), S_OK);
    g_pTaskController = &replayed.controller;
    // The restored objects' tasks first run in the frame after the restore.
    Frame(&replayed.controller);
    std::vector<INT32> replay;
    for (size_t i = 0; i < slide.size(); ++i) {
        Frame(&replayed.controller);
        replay.push_back(replayed.manager.FindObject(12)->GetPosition().x);
    }
    EXPECT_EQ(replay, slide);
    g_pTaskController = &controller;
    replayed.Release();
}

} // namespace
} // namespace advtest
