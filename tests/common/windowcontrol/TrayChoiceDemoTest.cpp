// Pictures of the adventure screen's helpers over a running scene: the tray with auto-hide on,
// a three-choice window (one disabled, one hidden) answered by scripted input, the click-wait
// icon at the end of a text and the notice after a pretended auto save, written as
// <build>/tray/*.png; the tray with a focused, glowing button and the choice window with a
// selected button are compared with their golden pictures.
#include <cstdlib>

#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/WaitIcon.h"
#include "lib/app/File.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tests/common/windowcontrol/TrayTestSupport.h"

namespace {

using namespace dialogtest;
using namespace traytest;
using transtest::EScene;
using transtest::Scene;
using transtest::WorkOf;

constexpr int kTrayTolerance = 4;
constexpr double kTrayMaxOffShare = 0.005;

class TrayChoiceDemoTest : public TrayTest {
protected:
    void Save(const char* name) {
        ASSERT_TRUE(
            WritePicture(OutputFolder("tray") / (std::string(name) + ".png"), BackBuffer()));
    }
    void CheckGolden(const char* name) {
        const std::vector<std::uint32_t> frame = BackBuffer();
        const std::filesystem::path out = OutputFolder("tray") / (std::string(name) + ".png");
        ASSERT_TRUE(WritePicture(out, frame));
        const std::filesystem::path golden = std::filesystem::path(MIRABU_SOURCE_DIR) /
                                             "tests/common/windowcontrol" /
                                             ("golden_" + std::string(name) + ".png");
        if (std::getenv("MIRABU_UPDATE_GOLDEN") != nullptr) {
            std::filesystem::copy_file(out, golden,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::vector<std::uint32_t> expected;
        DWORD w = 0;
        DWORD h = 0;
        ASSERT_TRUE(goldentest::ReadPngArgb(golden, &expected, &w, &h)) << golden;
        ASSERT_EQ(w, 800u);
        ASSERT_EQ(h, 600u);
        EXPECT_LE(goldentest::CountOffPixels(frame, expected, kTrayTolerance),
                  size_t(kTrayMaxOffShare * double(frame.size())))
            << "see " << out;
    }
};

TEST_F(TrayChoiceDemoTest, TrayChoicesWaitIconAndNotice) {
    Scene().scene = EScene::Bands;
    g_SystemInf.SetSystemTrayFlag(true);
    CTWork_SystemTray* tray = MakeTray(0xF);
    ASSERT_NE(tray, nullptr);
    Step({0, 0, 0, 200, 200});
    Save("tray_hidden");
    // The pointer comes near: the tray fades in; a key gives a button the focus.
    Step({0, 0, 0, 770, 520});
    Idle(8);
    GetDialogControl().SetFocus(tray->m_Buttons[TRAY_BACKLOG].item, false);
    Idle(25); // the glow settles at a fixed point of its period
    CheckGolden("tray_focused");
    GetDialogControl().SetFocus(nullptr, false);

    // Three choices: the first hidden, the second disabled.
    CTextFieldCharTextureBuffer glyphs;
    const UINT sizes[2] = {256, 256};
    ASSERT_EQ(glyphs.Create(&g_Graphics, 2, sizes), S_OK);
    SChoiceRecord records[3];
    const std::u16string texts[3] = {u"隠し通路を探す", u"扉を開ける", u"来た道を戻る"};
    for (int i = 0; i < 3; ++i) {
        std::copy(texts[i].begin(), texts[i].end(), records[i].text);
        records[i].kind = i == 0 ? CHOICE_HIDDEN : i == 1 ? CHOICE_DISABLED : CHOICE_SELECTABLE;
    }
    DWORD result = 0xEE;
    CTaskInfo*& window = NewSlot();
    ASSERT_EQ(CreateChoiceWindow(&window, ownerTask, 15, 0xFE000005, 3, records, &glyphs, &result,
                                 Owner().tray, nullptr, false),
              S_OK);
    LoadChoicePicture(window);
    for (int i = 0; i < 60 && IsChoiceWindowActive(window); ++i) {
        Step({0, 0, 0, 200, 200});
    }
    CTWork_Dest* dest = WorkOf<CTWork_Dest>(window);
    ASSERT_NE(dest, nullptr);
    const GsUIF::CItem* open = dest->m_Items[1].button;
    const INT32 x = open->GetAbsX() + 300;
    const INT32 y = open->GetAbsY() + 40;
    Step({0, 0, 0, x, y});
    Idle(25);
    CheckGolden("choice_selected");
    Step(MouseDown(kLeftClick, x, y));
    Step(MouseUp(kLeftClick, x, y));
    Idle(3);
    Save("choice_decided");
    for (int i = 0; i < 60 && window != nullptr && window->IsActive(); ++i) {
        Step({});
    }
    EXPECT_EQ(result, 2u);

    // The click-wait icon at the end of a text line, from the skin's own record shape.
    AdvWindow::CSkinVTextureList textures;
    const DWORD sides[1] = {256};
    ASSERT_EQ(textures.Create(&g_Graphics, 1, sides), S_OK);
    CVTexture* trayPicture = nullptr;
    GetSystemTrayTextures(nullptr, &trayPicture);
    SWaitIconSkin icon;
    icon.frame = 4;
    icon.interval = 100;
    icon.srcX = 1;
    icon.srcY = 161;
    icon.srcW = 25;
    icon.srcH = 19;
    icon.nextCell[1] = 19;
    CTaskInfo*& iconTask = NewSlot();
    SWaitIconCreate create{5, 0x10};
    ASSERT_EQ(CreateWaitIcon(&iconTask, nullptr, &create), S_OK);
    ASSERT_EQ(SetWaitIconSkin(iconTask, &icon, &textures, 420, 500), S_OK);
    WorkOf<CTWork_WaitIcon>(iconTask)->m_pTexture = trayPicture; // the tray's cells as art
    ShowTask(iconTask);
    Idle(10);
    Save("wait_icon");

    // The notice after a pretended auto save.
    ASSERT_EQ(ShowAutoSaveNotice(), S_OK);
    Idle(20);
    Save("auto_save_notice");
    EXPECT_EQ(WorkOf<CTWork_AutoSaveNotify>(GetAutoSaveNoticeTask())->m_Alpha, 255u);
    controller.ReleaseAll();
    textures.Release();
    glyphs.Release();
}

} // namespace

namespace {

// The demo's wnd.arc holds both pictures; the tray names it "Wnd.arc".
TEST_F(TrayChoiceDemoTest, DemoArchiveHoldsBothPictures) {
    ReleaseSystemTrayResources();
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    SetDataSourceMode(DataSourceArchiveOnly);
    ASSERT_EQ(LoadSystemTrayImage(), S_OK);
    CVTexture* picture = nullptr;
    GetSystemTrayTextures(nullptr, &picture);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetSize(), wndkit::kSystemTrayArtSide);
    CPartialFile file;
    EXPECT_EQ(OpenDataFile(&file, kChoiceArchive, kChoicePictureName, nullptr), S_OK);
    file.Close();
}

} // namespace
