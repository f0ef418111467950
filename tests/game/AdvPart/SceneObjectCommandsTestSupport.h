// The scene-object side of the adventure's command tests: the program's object manager on a
// headless device with its image buffer and the worker, and a data folder made at test time:
// a background bank of 500 pictures (picture 1 a full screen), a bust-up bank of five pictures
// with their origins and frames of an animation in the effect archive's folder.
#pragma once

#include <filesystem>
#include <map>

#include "common/Folders.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/effectcontrol/transition/Transition.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/advobject/AdvObjectTestSupport.h"
#include "tests/game/AdvPart/SceneCommandsTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"

namespace scenecmd {

using namespace AdvObject;

// Names in the bank count from 1, so loop index 0 becomes bg1.png and the last picture is
// bg500.png.
constexpr DWORD kBackgroundPictures = 500;
// Bust-up pictures: size and origin (the point on the floor between the feet).
struct SBustupPicture {
    DWORD width;
    DWORD height;
    // In each row of the table below the origin is half the width and the full height, the middle
    // of the bottom edge: 240 by 400 gives 120, 400.
    INT32 originX;
    INT32 originY;
    imgsynth::EPattern pattern;
};
// The order is part of the data: the row's place gives the picture's name, so a row put in the
// middle renames the ones after it.
inline const SBustupPicture kBustups[] = {
    {240, 400, 120, 400, imgsynth::EPattern::Bars},
    {200, 360, 100, 360, imgsynth::EPattern::Checker},
    {64, 64, 32, 64, imgsynth::EPattern::Gradient},
    {64, 64, 32, 64, imgsynth::EPattern::Gradient},
    {96, 128, 48, 128, imgsynth::EPattern::Bars},
};

inline std::string PngOf(DWORD width, DWORD height, imgsynth::EPattern pattern) {
    imgsynth::SPngSpec spec;
    spec.width = width;
    spec.height = height;
    // Colour type 2 in a PNG is RGB without an alpha channel, so these pictures have no
    // transparency of their own.
    spec.colourType = 2;
    spec.pattern = pattern;
    return imgsynth::MakePng(spec);
}

// The banks, built once for the program.
inline const std::map<std::string, std::string>& SceneBanks() {
    // The lambda runs on the first call and the map then stays for the whole run. A failed build
    // is therefore reported in the first test that asks, and later tests get the same map without
    // a new report.
    static const std::map<std::string, std::string> banks = [] {
        std::map<std::string, std::string> out;
        kavpack::SContainer bg;
        for (DWORD i = 0; i < kBackgroundPictures; ++i) {
            kavpack::SPicture picture;
            // Picture 1 has the 800 by 600 of the object manager's screen; the other 499 are 4 by
            // 4, which keeps the bank small.
            picture.stream = i == 0 ? PngOf(800, 600, imgsynth::EPattern::Gradient)
                                    : PngOf(4, 4, imgsynth::EPattern::Checker);
            picture.tags = {"bg" + std::to_string(i + 1) + ".png"};
            bg.pictures.push_back(std::move(picture));
        }
        kavpack::SContainer bu;
        int n = 0;
        for (const SBustupPicture& b : kBustups) {
            kavpack::SPicture picture;
            picture.stream = PngOf(b.width, b.height, b.pattern);
            // The count goes up before it is used: the first row becomes bu001_a.png and the fifth
            // bu005_a.png.
            picture.tags = {"bu00" + std::to_string(++n) + "_a.png"};
            picture.hasOrigin = true;
            picture.originX = b.originX;
            picture.originY = b.originY;
            bu.pictures.push_back(std::move(picture));
        }
        std::string error;
        // These are EXPECT checks because a fatal ASSERT returns without a value, which a lambda
        // returning the map can't do.
        EXPECT_TRUE(
            kavpack::BuildContainerForName(bg, u"bg0000.kav", {}, &out["bg0000.kav"], &error))
            << error;
        EXPECT_TRUE(
            kavpack::BuildContainerForName(bu, u"bu0000.kav", {}, &out["bu0000.kav"], &error))
            << error;
        return out;
    }();
    return banks;
}

// A test calls Start with a script body and then steps with MarkerFrame or Frames; in both, the
// script machine's part of a frame is completed by Rest. SetUp replaces process-wide state (data
// folder, source mode, bust-up table, save record, managers), so whatever is added there needs its
// counterpart in TearDown.
class SceneObjectCommandsTest : public advtest::AdvObjectFixture {
protected:
    void SetUp() override {
        AdvObjectFixture::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "scenecmd-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, so pattern must be a writable string
        // and holds the folder's path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        for (const auto& [name, bytes] : SceneBanks()) {
            ASSERT_TRUE(
                mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((m_Root / name).string()), bytes));
        }
        std::filesystem::create_directories(m_Root / "ef");
        for (DWORD k = 1; k <= 3; ++k) {
            imgsynth::SJpegSpec spec;
            // The width tells the frames apart: op_001.jpg is 8 pixels wide, op_002.jpg 16 and
            // op_003.jpg 24.
            spec.width = 8 * k;
            spec.height = 8;
            char name[32];
            std::snprintf(name, sizeof(name), "op_%03u.jpg", k);
            ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
                mirabu::Utf8ToUtf16((m_Root / "ef" / name).string()), imgsynth::MakeJpeg(spec)));
        }
        // The old folder is saved before it is overwritten, since TearDown puts it back. The new
        // value gets a closing slash, which the path from mkdtemp lacks.
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(m_Root.string() + "/").c_str());
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        g_BustupContents.Clear();
        ASSERT_EQ(BuildBustupContentsTable(), S_OK);
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        ASSERT_EQ(g_AdvObjectManager.Init(800, 600, &controller, &g_Graphics, 10), S_OK);
        // The manager is handed a pointer to this member, so the buffer is set up before that and
        // released after the manager.
        ASSERT_EQ(m_Buffer.Init(&g_Graphics, 512, 2, 6), S_OK);
        ASSERT_TRUE(g_AdvObjectManager.SetImageBuffer(&m_Buffer));
        g_GlobalSaveRecord = GlobalSaveRecord();
        ASSERT_TRUE(SUCCEEDED(InitTransManager()));
        script = std::make_unique<scenecmd::CSceneScript>();
        script->SetUp();
        // The script's adventure has no task of its own here; the controller's root task stands in
        // for it.
        script->adventure.adventureTask = controller.GetRootTask();
    }
    void TearDown() override {
        script->TearDown();
        // The adventure is a member of the script, so its subtasks have to go before reset
        // destroys it.
        script->adventure.KillSubTasks();
        script.reset();
        controller.ReleaseAll();
        ReleaseTransManager();
        g_AdvObjectManager.Release();
        m_Buffer.Release();
        g_Worker.Stop();
        g_BustupContents.Clear();
        g_GlobalSaveRecord = GlobalSaveRecord();
        // Rest leaves 16 in this global, which would otherwise carry over into the next test.
        g_FrameElapsedMs = 0;
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        SetDataSourceMode(m_SavedMode);
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
        AdvObjectFixture::TearDown();
    }

    void Start(const std::string& body) { script->Start(m_Root, body); }
    // The rest of a frame after the machine: as the frame step, the worker's jobs end first;
    // then every task steps and draws.
    void Rest() {
        // Without this wait, the frame in which a background job's result shows would depend on
        // thread timing, and expected frame numbers would not be stable.
        g_Worker.WaitUntilIdle();
        g_FrameElapsedMs = 16;
        EXPECT_EQ(g_Graphics.Clear(), S_OK);
        EXPECT_TRUE(controller.Run());
    }
    // Rest goes in as the callback, so that frames run while looking for the marker are completed
    // like those of Frames.
    int MarkerFrame(int limit = 10, INT32 value = 1) {
        return script->FrameOfMarker(value, limit, [this] { Rest(); });
    }
    // The same input goes into every one of the frames: a count of 3 with a click presses three
    // times, so a single click needs a count of 1.
    void Frames(int count, UINT64 held = 0, UINT64 pressed = 0) {
        for (int i = 0; i < count; ++i) {
            script->Frame(held, pressed);
            Rest();
        }
    }
    static CObject* Object(DWORD id) { return g_AdvObjectManager.FindObject(id); }
    // The flags are packed eight to a byte, lowest bit first: n = 10 is bit 2 of byte 1. There is
    // no range check, so n must lie inside the array.
    static bool CgSeen(DWORD n) { return (g_GlobalSaveRecord.cgFlags[n / 8] >> (n % 8) & 1) != 0; }

    std::unique_ptr<scenecmd::CSceneScript> script;
    std::filesystem::path m_Root;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = 0;
    CImageBuffer m_Buffer;
};

} // namespace scenecmd
