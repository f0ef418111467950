// The boot-settings dialog over soft adapter sets, answered by a driver on the headless
// window system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/directgraphics/DeviceCaps.h"
#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/BootSetting.h"
#include "common/utilitys/WindowUtil.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/d3d/SoftD3D.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/HtmlHelp.h"
#include "platform/window/WindowSystem.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Runs the boot-settings dialog to its end without a user and checks what it shows, logs and
// stores. Each test describes software adapters and hands Run a callback, which inspects or
// operates the open dialog and decides whether OK is pressed. The previous choice goes in through
// m_setting and the new one comes back in it, while message boxes are read afterwards from the
// dialog records. Windows, dialog answers, adapters and system settings are global state, so SetUp
// and TearDown both reset them.
class BootSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        mirabu::dialog::ClearAnswers();
        // Taking the records also empties them, so boxes from an earlier test are not counted in
        // this one.
        mirabu::dialog::TakeDialogRecords();
        ResetSystemSettings();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"BootParent";
        RegisterClassExW(&wc);
        m_parent = CreateWindowExW(0, u"BootParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                   nullptr, nullptr, nullptr, nullptr);
        // The data folder is looked up below the working directory, so the tests have to be
        // started where Data lies.
        const std::u16string data =
            mirabu::Utf8ToUtf16((std::filesystem::current_path() / "Data").string() + "/");
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, data.c_str());
        // A complete stored choice: windowed by default, HAL as device type 1, and hardware TnL
        // on. Tests change only the fields they are about.
        m_setting.Width = 800;
        m_setting.Height = 600;
        m_setting.PixelShaderLimit = BOOT_PIXEL_SHADER_LIMIT;
        m_setting.VertexShaderLimit = BOOT_VERTEX_SHADER_LIMIT;
        m_setting.DeviceType = 1;
        m_setting.TextureFormat = D3DFMT_A8R8G8B8;
        m_setting.TextureFilter = 1;
        m_setting.HardwareTnL = 1;
    }
    void TearDown() override {
        mirabu::dialog::SetDialogDriver({});
        mirabu::dialog::ClearAnswers();
        mirabu::ResetSoftAdapters();
        ResetSystemSettings();
        mirabu::ResetWindowSystem();
    }

    // Runs the dialog; the driver acts once on the open dialog (and presses OK when it
    // returns true), later idles cancel whatever is left open.
    bool Run(std::vector<mirabu::SSoftAdapterDesc> adapters, std::function<bool(HWND)> act,
             POINT* center = nullptr) {
        mirabu::SetSoftAdapters(std::move(adapters));
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        int calls = 0;
        // The driver is called while a dialog waits for input, for message boxes as well as for
        // the boot dialog. It holds calls and act by reference, so it must not outlive this
        // method.
        mirabu::dialog::SetDialogDriver([&](HWND dialog) {
            // The boot dialog keeps its work pointer in DWLP_USER and owns the monitor list; a
            // window lacking either is not the one under test.
            if (GetWindowLongPtrW(dialog, DWLP_USER) == 0 ||
                GetDlgItem(dialog, IDC_BOOT_MONITOR) == nullptr) {
                return false; // a message box: its default answer
            }
            // The count goes up before act runs, so a call that arrives while act is still working
            // cannot start it a second time.
            if (calls++ == 0) {
                if (act && act(dialog)) {
                    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                }
                return true;
            }
            // Reached when act returned false or the dialog refused OK. Without this cancel the
            // modal dialog would keep waiting and the test would hang.
            EndDialog(dialog, IDCANCEL);
            return true;
        });
        const bool ok = RunBootSettingDialog(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)),
                                             m_parent, d3d, &m_setting, &m_list, center);
        // Removed before calls and act go out of scope, as the driver refers to both.
        mirabu::dialog::SetDialogDriver({});
        d3d->Release();
        return ok;
    }
    static std::u16string Text(HWND window) {
        WCHAR buffer[2048] = {};
        GetWindowTextW(window, buffer, 2048);
        return buffer;
    }
    static std::vector<std::u16string> Entries(HWND dialog, int list) {
        std::vector<std::u16string> out;
        const LRESULT n = SendDlgItemMessageW(dialog, list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            // CB_GETLBTEXT takes no buffer size, so an entry has to fit in 256 characters with its
            // terminator.
            WCHAR buffer[256] = {};
            SendDlgItemMessageW(dialog, list, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(buffer));
            out.push_back(buffer);
        }
        return out;
    }
    static LRESULT Selected(HWND dialog, int list) {
        return SendDlgItemMessageW(dialog, list, CB_GETCURSEL, 0, 0);
    }
    static void Choose(HWND dialog, int list, int index) {
        SendDlgItemMessageW(dialog, list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // CB_SETCURSEL sends no notification to the parent. The selection change is sent by hand,
        // or the dialog would not react to the new choice.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, list)));
    }
    // Returns the message boxes alone, which are recorded with template 0. The call empties the
    // whole record, dialogs included, so keep the result if it is needed twice.
    static std::vector<mirabu::dialog::SDialogRecord> Boxes() {
        std::vector<mirabu::dialog::SDialogRecord> out;
        for (auto& r : mirabu::dialog::TakeDialogRecords()) {
            if (r.templateId == 0) {
                out.push_back(r);
            }
        }
        return out;
    }
    // The remaining fields keep their defaults, which describe an adapter the dialog accepts;
    // tests then take away what they need missing.
    static mirabu::SSoftAdapterDesc Adapter(const std::string& name) {
        mirabu::SSoftAdapterDesc a;
        a.description = name;
        return a;
    }

    HWND m_parent = nullptr;
    // Both input and output of Run: it carries the stored choice in and the accepted one out.
    BootSetting m_setting;
    CDeviceInfoList m_list;
};

TEST_F(BootSettingTest, ShowsTheAdaptersAndStartsWithTheChoiceAndThePicture) {
    testsupport::CCapturedLog log;
    m_setting.AdapterID = 1;
    std::vector<std::u16string> monitors;
    std::u16string title;
    EXPECT_TRUE(Run({Adapter("First"), Adapter("Second")}, [&](HWND dialog) {
        monitors = Entries(dialog, IDC_BOOT_MONITOR);
        title = Text(dialog);
        // The list index equals the adapter number, while the labels count from 1: adapter 1 is
        // shown as monitor 2.
        EXPECT_EQ(Selected(dialog, IDC_BOOT_MONITOR), 1);
        EXPECT_EQ(Entries(dialog, IDC_BOOT_DEVICETYPE),
                  (std::vector<std::u16string>{u"HAL", u"REF"}));
        EXPECT_EQ(Entries(dialog, IDC_BOOT_SCREENMODE)[0], u"ウィンドウ");
        EXPECT_TRUE(mirabu::dialog::WriteDialogPng(dialog, "boot_setting_dialog.png"));
        return true;
    }));
    EXPECT_EQ(monitors, (std::vector<std::u16string>{u"[モニター1] First", u"[モニター2] Second"}));
    EXPECT_NE(title.find(u" - 起動設定"), std::u16string::npos);
    // The log tells whether the stored choice was found again or replaced; the fallback test below
    // expects the other message.
    EXPECT_TRUE(log.Contains(u"前回と同じ設定を選択しました。"));
    EXPECT_EQ(m_setting.AdapterID, 1u);
    EXPECT_EQ(m_setting.ScreenFormat, 0u);
    EXPECT_TRUE(g_SystemInf.IsShowBootDialog());
}

TEST_F(BootSettingTest, NewChoicesFallBackToTheFirstEntries) {
    struct SCase {
        BYTE fullScreenOnly;
        DWORD adapter;
        const char16_t* firstMode;
    };
    // The first case offers no windowed entry, so the stored format 0 has no match. The second
    // asks for adapter 7 where only 0 and 1 exist.
    for (const SCase& c : {SCase{1, 0, u"フルスクリーン "}, SCase{0, 7, u"ウィンドウ"}}) {
        testsupport::CCapturedLog log;
        m_setting.FullScreenOnly = c.fullScreenOnly;
        m_setting.AdapterID = c.adapter;
        m_setting.ScreenFormat = 0;
        EXPECT_TRUE(Run({Adapter("A"), Adapter("B")}, [&](HWND dialog) {
            EXPECT_EQ(Selected(dialog, IDC_BOOT_MONITOR), 0);
            // rfind from position 0 tests for a prefix, since full-screen entries go on after the
            // space.
            EXPECT_EQ(Entries(dialog, IDC_BOOT_SCREENMODE)[0].rfind(c.firstMode, 0), 0u);
            if (c.fullScreenOnly != 0) {
                for (const auto& entry : Entries(dialog, IDC_BOOT_SCREENMODE)) {
                    EXPECT_NE(entry, u"ウィンドウ");
                }
            }
            EXPECT_EQ(Selected(dialog, IDC_BOOT_SCREENMODE), 0);
            return true;
        }));
        EXPECT_TRUE(log.Contains(u"新しい設定を選択しました。"));
        EXPECT_EQ(m_setting.AdapterID, 0u);
        // Format 0 stands for the window, so the stored format is nonzero just in the full-screen
        // case.
        EXPECT_EQ(m_setting.ScreenFormat != 0, c.fullScreenOnly != 0);
    }
}

TEST_F(BootSettingTest, AModeWithoutTextureFormatsCannotStart) {
    mirabu::SSoftAdapterDesc bare = Adapter("Bare");
    bare.renderTargetTextureFormats.clear();
    // Starts as true so that the check after the run fails if the callback was not reached.
    bool okAfterChange = true;
    EXPECT_FALSE(Run({bare}, [&](HWND dialog) {
        EXPECT_EQ(Entries(dialog, IDC_BOOT_TEXTUREDEPTH),
                  (std::vector<std::u16string>{u"選択不可"}));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_BOOT_TEXTUREDEPTH)));
        // OK is enabled at first even though the mode cannot start; the refusal comes when it is
        // pressed.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        // Pressed from inside the callback, so that the dialog can be examined after the refusal
        // while it is still open.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        Choose(dialog, IDC_BOOT_SCREENMODE, 0);
        okAfterChange = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
        // Leaves OK unpressed; the next idle cancels the dialog, which makes Run return false.
        return false;
    }));
    EXPECT_FALSE(okAfterChange);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"指定されたモードで起動することはできません。");
}

TEST_F(BootSettingTest, ReferenceDevicesHaveNoHardwareTnL) {
    EXPECT_TRUE(Run({Adapter("A")}, [&](HWND dialog) {
        EXPECT_TRUE(IsDlgItemChecked(dialog, IDC_BOOT_TNL));
        // Entry 1 is REF. It clears and disables the TnL box and is stored as device type 2, one
        // more than its index.
        Choose(dialog, IDC_BOOT_DEVICETYPE, 1);
        EXPECT_FALSE(IsDlgItemChecked(dialog, IDC_BOOT_TNL));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_BOOT_TNL)));
        return true;
    }));
    EXPECT_EQ(m_setting.DeviceType, 2u);
    EXPECT_EQ(m_setting.HardwareTnL, 0);
}

TEST_F(BootSettingTest, TheCentreRoundsOddSizesUp) {
    POINT center{};
    EXPECT_TRUE(Run(
        {Adapter("A")},
        [&](HWND dialog) {
            // Half of 425 is 212.5 and half of 311 is 155.5. Rounded up they give 100 + 213 = 313
            // and 50 + 156 = 206; cutting off would give 312 and 205.
            SetWindowPos(dialog, nullptr, 100, 50, 425, 311, SWP_NOZORDER);
            return true;
        },
        &center));
    EXPECT_EQ(center.x, 313);
    EXPECT_EQ(center.y, 206);
}

TEST_F(BootSettingTest, SwitchedOffTheStoredChoiceStartsUnseen) {
    g_SystemInf.SetShowBootDialog(false);
    // The callback runs only if the dialog waits for input, so reaching it is the failure.
    EXPECT_TRUE(Run({Adapter("A")}, [](HWND) {
        ADD_FAILURE() << "the dialog waited for input";
        return false;
    }));
    EXPECT_FALSE(g_SystemInf.IsShowBootDialog());
    // A record may exist even when nothing appeared, so the check is on the shown flag and not on
    // the number of records.
    for (const auto& r : mirabu::dialog::TakeDialogRecords()) {
        EXPECT_FALSE(r.shown);
    }
}

TEST_F(BootSettingTest, SwitchedOffAnUnusableChoiceShowsTheDialog) {
    g_SystemInf.SetShowBootDialog(false);
    mirabu::SSoftAdapterDesc bare = Adapter("Bare");
    bare.renderTargetTextureFormats.clear();
    bool opened = false;
    EXPECT_FALSE(Run({bare}, [&](HWND dialog) {
        opened = IsWindowVisible(dialog) != FALSE;
        return false;
    }));
    EXPECT_TRUE(opened);
    // Showing the dialog is switched on again, and stays on although the dialog was cancelled.
    EXPECT_TRUE(g_SystemInf.IsShowBootDialog());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"指定されたモードで起動することはできません。");
}

TEST_F(BootSettingTest, TheHideSwitchTurnsTheDialogOffWithOneNotice) {
    for (bool hide : {true, false}) {
        // The first pass leaves the dialog switched off; without setting it back, the second would
        // start unseen and the callback would not run.
        g_SystemInf.SetShowBootDialog(true);
        EXPECT_TRUE(Run({Adapter("A")}, [&](HWND dialog) {
            SetDlgItemCheck(dialog, IDC_BOOT_HIDEDIALOG, hide);
            return true;
        }));
        EXPECT_EQ(g_SystemInf.IsShowBootDialog(), !hide);
        const auto boxes = Boxes();
        // The second pass expects no box, which also relies on Boxes having emptied the record in
        // the first.
        EXPECT_EQ(boxes.size(), hide ? 1u : 0u);
        if (hide && !boxes.empty()) {
            // The type holds the button flags too, so the icon bits are masked out before
            // comparing.
            EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
        }
    }
}

TEST_F(BootSettingTest, NoUsableAdapterEndsTheStart) {
    mirabu::SSoftAdapterDesc weak = Adapter("Weak");
    // A texture width limit of 512 is enough to rule the adapter out, and with no other adapter
    // there is nothing to choose.
    weak.adjustCaps = [](D3DCAPS9& caps) { caps.MaxTextureWidth = 512; };
    testsupport::CExpectedErrors refused;
    EXPECT_FALSE(Run({weak}, [](HWND) { return false; }));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"利用可能な３Ｄデバイスが無いためゲームを起動することができません。\n"
                             u"アプリケーションを終了します。");
    // The box has no owner even though a parent window was passed to the dialog.
    EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST_F(BootSettingTest, SystemMenuItemCentresInTheWorkAreaAndMouseShowsDescriptions) {
    RECT byMenu{};
    RECT expected{};
    std::u16string described;
    EXPECT_TRUE(Run({Adapter("A")}, [&](HWND dialog) {
        // Starting from the corner makes a menu command without effect visible, as the window
        // would still be at 0, 0.
        SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        SendMessageW(dialog, WM_SYSCOMMAND, IDM_BOOT_CENTER, 0);
        GetWindowRect(dialog, &byMenu);
        // Centring directly gives the expected place, so the test needs no fixed numbers for the
        // work area.
        CenterWindowInWorkArea(dialog, true);
        GetWindowRect(dialog, &expected);
        // The mouse message goes to the button itself, as it would with the pointer over it.
        SendDlgItemMessageW(dialog, IDOK, WM_MOUSEMOVE, 0, 0);
        described = Text(GetDlgItem(dialog, IDC_BOOT_DESCRIPTION));
        return true;
    }));
    EXPECT_EQ(byMenu.left, expected.left);
    EXPECT_EQ(byMenu.top, expected.top);
    EXPECT_EQ(described, u"ゲームを始めます。");
}

TEST_F(BootSettingTest, SettingsButtonHelpAndTheDescriptionsClearTimer) {
    testsupport::CTempFolder install;
    // The folder has to end with a separator, because file names are appended to it directly.
    const std::u16string folder = install.Wide("");
    mirabu::WStrCopy(g_InstallFolder, MAX_PATH, folder.c_str());
    bool settingsShown = false;
    std::u16string described;
    bool timerSet = false;
    // A value that is neither empty nor a description, so an empty result proves that the timer
    // cleared the text.
    std::u16string cleared = u"unset";
    std::vector<std::u16string> opened;
    std::vector<mirabu::dialog::SDialogRecord> missingHelp;
    EXPECT_TRUE(Run({Adapter("A")}, [&](HWND dialog) {
        // "環境設定(&E)" opens the settings dialog over this one (answered by its default).
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_BOOT_SETTINGS, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_BOOT_SETTINGS)));
        // Taking the records here also removes them, so the Boxes call further down sees only the
        // box about the missing help page.
        for (const auto& r : mirabu::dialog::TakeDialogRecords()) {
            settingsShown =
                settingsShown || (r.templateId != 0 && r.templateId != IDD_BOOTSETTING &&
                                  r.owner == dialog && r.shown);
        }
        // Help without its page says so; with it, the page opens.
        SendMessageW(dialog, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
        missingHelp = Boxes();
        std::filesystem::create_directories(install.Native("help/res/Settings"));
        { std::ofstream(install.Native("help/res/Settings/BootSetting.html")) << "<html></html>"; }
        SendMessageW(dialog, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
        opened = mirabu::TakeOpenedHelpPages();
        // Off the controls the description stays until the clear timer fires.
        SendDlgItemMessageW(dialog, IDC_BOOT_VSYNC, WM_MOUSEMOVE, 0, 0);
        SendMessageW(dialog, WM_MOUSEMOVE, 0, 0);
        described = Text(GetDlgItem(dialog, IDC_BOOT_DESCRIPTION));
        // The work data is reached through the dialog window, so it is read here, while the dialog
        // is still open.
        auto* work = reinterpret_cast<BootSettingWork*>(GetWindowLongPtrW(dialog, DWLP_USER));
        timerSet = work->ClearTimer != 0;
        // Sending the timer message directly avoids waiting; its id has to be the one the dialog
        // checks for.
        SendMessageW(dialog, WM_TIMER, kBootClearTimer, 0);
        cleared = Text(GetDlgItem(dialog, IDC_BOOT_DESCRIPTION));
        EXPECT_EQ(work->ClearTimer, 0u);
        return true;
    }));
    // The message names the page inside help.chm, while the page opened is a plain file:
    // help.chm::/res/ corresponds to help/res/ below the install folder.
    const std::u16string address =
        u"mk:@MSITStore:" + folder + u"help.chm::/res/Settings/BootSetting.html";
    ASSERT_EQ(missingHelp.size(), 1u);
    EXPECT_EQ(missingHelp[0].text,
              u"ヘルプファイル \"" + address + u"\" を開くことができませんでした。");
    EXPECT_EQ(opened, std::vector<std::u16string>{folder + u"help/res/Settings/BootSetting.html"});
    EXPECT_FALSE(described.empty());
    EXPECT_TRUE(settingsShown);
    EXPECT_TRUE(timerSet);
    EXPECT_EQ(cleared, u"");
    // The install folder is global and TearDown does not reset it, so it is emptied here before
    // the temporary folder goes.
    mirabu::WStrCopy(g_InstallFolder, MAX_PATH, u"");
}

} // namespace
