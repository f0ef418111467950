// The game controller pages on fake pads: the pad list, what enables what, the vibration tests
// and their ends, the notice and the resets.
#include "SettingDialogFixture.h"

#include "lib/dx/360Controller.h"
#include "platform/base/Format.h"

namespace {

// Drives the settings dialog's pages 14, 15 and 16 by window messages against fake pads, and
// checks the controls, the working copy in m_Work and what the pads were told to do. Tests put
// their values into g_SystemInf and connect pads before Open, then show a page with Select and act
// on it through Choose, Press or Command. Pad output gathers in logs that the Take calls hand over
// and empty, so a log is read right after the step it is to judge.
class ControllerPagesTest : public SettingDialogTest {
protected:
    void SetUp() override {
        SettingDialogTest::SetUp();
        LoadUxiDll(nullptr);
        // The fake pads and their two logs are shared by the tests, so they are cleared here;
        // leftovers would turn up in a test's first Forces or TakePadRumbles.
        mirabu::ResetFakePads();
        mirabu::TakePadForces();
        mirabu::TakePadRumbles();
    }
    static std::u16string ComboText(HWND combo, int index) {
        WCHAR text[300] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(text));
        return text;
    }
    static void Choose(int id, int index) {
        HWND combo = PageItem(id);
        // CB_SETCURSEL does not make the combo notify its parent, so the CBN_SELCHANGE of a user's
        // choice is sent by hand. Without it the page would not learn of the new index.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
    }
    static void Press(int id) {
        HWND button = PageItem(id);
        // The notification goes straight to the parent and so arrives even when the button is
        // disabled, which the press without a pad relies on.
        SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    }
    static bool Enabled(int id) { return IsWindowEnabled(PageItem(id)) != FALSE; }
    static bool Visible(int id) { return IsWindowVisible(PageItem(id)) != FALSE; }
    // The magnitudes the pads were given, in order.
    static std::vector<LONG> Forces() {
        std::vector<LONG> out;
        // Taking the log also drops the entries that are not running, so a later call does not see
        // them.
        for (const mirabu::SPadForce& f : mirabu::TakePadForces()) {
            if (f.running) {
                out.push_back(f.magnitude);
            }
        }
        return out;
    }
};

TEST_F(ControllerPagesTest, TheDirectInputPageListsPadsAndEnablesByPadAndAxes) {
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    g_SystemInf.SetPadType(2);
    // Device 0 is the list's "none" entry, so the page opens without a pad although one is
    // connected.
    g_SystemInf.SetDiVibrationDevice(0);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Select(15);
    HWND pads = PageItem(1182);
    // Index 0 is "none" and sixteen pads follow, so a combo index is the pad's number counted from
    // 1.
    ASSERT_EQ(SendMessageW(pads, CB_GETCOUNT, 0, 0), 17);
    EXPECT_EQ(ComboText(pads, 0), u"なし");
    EXPECT_EQ(ComboText(pads, 1), u"ゲームコントローラ 1 - Mirabu Test Controller");
    EXPECT_EQ(ComboText(pads, 2), u"ゲームコントローラ 2");
    EXPECT_EQ(ComboText(PageItem(1180), 2), u"Constant Y");
    // XInput is the chosen kind: the notice shows, the page stays editable.
    EXPECT_TRUE(Visible(1394));
    EXPECT_TRUE(Visible(1395));
    EXPECT_TRUE(Enabled(1182));

    // Without a pad nothing of the effects is enabled, and a test does nothing.
    for (int id : {1180, 1181, 1334, 1337, 1341, 1339, 1298}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    Press(1341);
    EXPECT_TRUE(Forces().empty());

    struct SCase {
        int pad, high, low;
        bool effects, highRow, lowRow;
    };
    const SCase cases[] = {
        {1, 0, 0, true, false, false}, {1, 1, 0, true, true, false},   {1, 0, 2, true, false, true},
        {1, 2, 1, true, true, true},   {0, 2, 1, false, false, false},
    };
    // For {1, 0, 2}, pad 1 enables both axis lists, high axis 0 leaves its row off and low axis 2
    // turns its row on. The last case keeps both axes but takes the pad away, and everything goes
    // off.
    for (const SCase& c : cases) {
        Choose(1182, c.pad);
        Choose(1180, c.high);
        Choose(1181, c.low);
        EXPECT_EQ(Enabled(1180), c.effects);
        EXPECT_EQ(Enabled(1334), c.effects);
        EXPECT_EQ(Enabled(1337) && Enabled(1338) && Enabled(1341), c.highRow);
        EXPECT_EQ(Enabled(1339) || Enabled(1340) || Enabled(1298), c.lowRow);
    }
    CSettingWork& work = GetModelessSettingsDialog().m_Work;
    // The last case had high axis 2 and no pad: losing the pad does not reset the stored axis.
    EXPECT_EQ(work.m_Values.diHighFreqEffect, 2u);
    EXPECT_EQ(work.m_Values.diVibrationDevice, 0u);
    EXPECT_TRUE(work.m_Modified);
}

TEST_F(ControllerPagesTest, TestsRunOneSecondAndStopWhenThePageIsLeft) {
    mirabu::VirtualClock clock(1000);
    mirabu::ScopedClock use(clock);
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    g_SystemInf.SetPadType(1);
    g_SystemInf.SetDiVibrationDevice(1);
    g_SystemInf.SetDiHighFreqEffect(1);
    g_SystemInf.SetDiLowFreqEffect(2);
    g_SystemInf.SetDiHighFreqStrength(30);
    g_SystemInf.SetXiVibration(true);
    g_SystemInf.SetXiVibrationStrength(50);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Select(15);
    EXPECT_FALSE(Visible(1394));
    EXPECT_EQ(Text(PageItem(1338)), u"30%");
    // A scroll of the slider stores position x 10 and shows it.
    HWND slider = PageItem(1337);
    // TBM_SETPOS moves the thumb without telling the parent, so the WM_HSCROLL that ends a drag is
    // sent after it.
    SendMessageW(slider, TBM_SETPOS, TRUE, 5);
    SendMessageW(GetParent(slider), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0),
                 reinterpret_cast<LPARAM>(slider));
    EXPECT_EQ(Text(PageItem(1338)), u"50%");
    Pump();
    mirabu::TakePadForces();

    // Setting the axes applies the motors as they were (0) before the test's own force.
    Press(1341);
    // A strength of 50% becomes 50 x 100 = 5000, half of DirectInput's full 10000.
    EXPECT_EQ(Forces(), (std::vector<LONG>{0, 5000}));
    clock.Advance(999);
    Pump();
    EXPECT_TRUE(Forces().empty());
    clock.Advance(1);
    Pump();
    EXPECT_EQ(Forces(), std::vector<LONG>{0});

    // Left within the second: the force ends with the page.
    Press(1341);
    EXPECT_EQ(Forces().back(), 5000);
    // The clock stands still here, so the 0 can come only from leaving the page and not from the
    // second running out.
    Select(14);
    EXPECT_EQ(Forces(), std::vector<LONG>{0});

    // XInput: both motors at 32767 for a second, and off at once when the page goes.
    Select(16);
    EXPECT_TRUE(Visible(1394));
    Press(1289);
    std::vector<mirabu::SPadRumble> rumbles = mirabu::TakePadRumbles();
    ASSERT_FALSE(rumbles.empty());
    // XInput motor speeds reach 65535, and 65535 x 50 / 100 is 32767 with the fraction dropped.
    EXPECT_EQ(rumbles.back().low, 32767);
    EXPECT_EQ(rumbles.back().high, 32767);
    clock.Advance(1000);
    Pump();
    rumbles = mirabu::TakePadRumbles();
    ASSERT_FALSE(rumbles.empty());
    EXPECT_EQ(rumbles.back().low, 0);
    Press(1289);
    // The start of this run is thrown away, so that the rumble found below must come from the page
    // change.
    mirabu::TakePadRumbles();
    Select(14);
    rumbles = mirabu::TakePadRumbles();
    ASSERT_FALSE(rumbles.empty());
    EXPECT_EQ(rumbles.back().low, 0);
    EXPECT_EQ(rumbles.back().high, 0);
}

TEST_F(ControllerPagesTest, TheTypePageAndTheResetsOfEachPage) {
    g_SystemInf.SetPadType(1);
    g_SystemInf.SetDiAcceptSlider(false);
    g_SystemInf.SetDiHighFreqStrength(10);
    g_SystemInf.SetXiVibrationStrength(20);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Select(14);
    // Button 1319 stands for type 1 and 1320 for type 2.
    EXPECT_EQ(IsDlgButtonChecked(PageOf(1319), 1319), BST_CHECKED);
    ClickCheck(1320);
    CSettingWork& work = GetModelessSettingsDialog().m_Work;
    EXPECT_EQ(work.m_Values.padType, 2);

    CSystemInf defaults;
    CSystemInf::SetDefaults(&defaults);
    // The DirectInput page's reset: its own values only.
    Select(15);
    // The reset asks for confirmation, so the answer has to be queued before the command.
    mirabu::dialog::PushAnswer(u"yes");
    Command(dialog, IDC_SETTING_RESET_PAGE);
    EXPECT_EQ(work.m_Values.diHighFreqStrength, defaults.GetDiHighFreqStrength());
    EXPECT_EQ(work.m_Values.diAcceptSlider, defaults.IsDiAcceptSlider());
    EXPECT_EQ(work.m_Values.xiVibrationStrength, 20u);
    EXPECT_EQ(work.m_Values.padType, 2);
    WCHAR expected[16];
    mirabu::FormatW(expected, 16, u"%d%%", static_cast<int>(defaults.GetDiHighFreqStrength()));
    // The label is compared too, since a reset must also refresh the controls of the open page.
    EXPECT_EQ(Text(PageItem(1338)), expected);
    // The XInput page's.
    Select(16);
    mirabu::dialog::PushAnswer(u"yes");
    Command(dialog, IDC_SETTING_RESET_PAGE);
    EXPECT_EQ(work.m_Values.xiVibrationStrength, defaults.GetXiVibrationStrength());
    EXPECT_EQ(work.m_Values.padType, 2);
    // The type page's: everything of the group.
    work.m_Values.diHighFreqStrength = 70;
    // The earlier resets already brought both strengths to their defaults; without new values the
    // checks below could pass with nothing reset.
    work.m_Values.xiVibrationStrength = 70;
    Select(14);
    mirabu::dialog::PushAnswer(u"yes");
    Command(dialog, IDC_SETTING_RESET_PAGE);
    EXPECT_EQ(work.m_Values.padType, defaults.GetPadType());
    EXPECT_EQ(work.m_Values.diHighFreqStrength, defaults.GetDiHighFreqStrength());
    EXPECT_EQ(work.m_Values.xiVibrationStrength, defaults.GetXiVibrationStrength());
}

TEST_F(ControllerPagesTest, PicturesOfTheControllerPages) {
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    HWND dialog = Open();
    const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / "settings-pages";
    std::filesystem::create_directories(folder);
    for (DWORD id : {14u, 15u, 16u}) {
        Select(id);
        const std::string path = (folder / ("page-" + std::to_string(id) + ".png")).string();
        // Only the writing of the picture is checked, not what it shows.
        EXPECT_TRUE(mirabu::dialog::WriteDialogPng(dialog, path)) << path;
    }
}

} // namespace
