// The analog calibration pages: dead zones as slider positions, the live bands, the pad choice
// and the reset.
#include "SettingDialogFixture.h"

#include "lib/dx/360Controller.h"

namespace {

// Checks that the calibration pages turn stored dead zones into slider positions and back, and
// draw the live stick position as a band on the same sliders. Fake pads supply the input and a
// virtual clock drives the page's timer, so a band changes only after the clock is advanced and
// the messages are pumped. Slider changes land in the dialog's working copy, which Work exposes;
// the global settings are compared after OK.
class CalibrationPageTest : public SettingDialogTest {
protected:
    void SetUp() override {
        // The page's 10 ms timer runs on the test's own clock.
        mirabu::SetClockSource(&m_clock);
        SettingDialogTest::SetUp();
        LoadUxiDll(nullptr);
        mirabu::ResetFakePads();
    }
    static LRESULT Pos(int id) { return SendMessageW(PageItem(id), TBM_GETPOS, 0, 0); }
    // The live stick value is drawn as the slider's selection range, returned here as its start
    // and end.
    static std::pair<LRESULT, LRESULT> Band(int id) {
        return {SendMessageW(PageItem(id), TBM_GETSELSTART, 0, 0),
                SendMessageW(PageItem(id), TBM_GETSELEND, 0, 0)};
    }
    static void Scroll(int id, LPARAM position) {
        HWND slider = PageItem(id);
        SendMessageW(slider, TBM_SETPOS, TRUE, position);
        // TBM_SETPOS does not tell the parent. The end of a drag is sent by hand, with the slider
        // as sender, so that the page stores the position.
        SendMessageW(GetParent(slider), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0),
                     reinterpret_cast<LPARAM>(slider));
    }
    static CSettingWork& Work() { return GetModelessSettingsDialog().m_Work; }
    void TearDown() override {
        SettingDialogTest::TearDown();
        // The clock is a member of the fixture, so the global pointer to it is cleared before the
        // fixture is destroyed.
        mirabu::SetClockSource(nullptr);
    }
    mirabu::VirtualClock m_clock{1000};
};

TEST_F(CalibrationPageTest, DeadZonesArePositionsAndEachPadShowsItsOwn) {
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick));
    g_AnalogKeySettings.Reset();
    // Index 1 is the second pad; its zone of 2000 differs from the default, so the two pads can be
    // told apart below.
    ASSERT_EQ(g_AnalogKeySettings.GetDirectInput(1)->SetThreshold(0, true, 2000), S_OK);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Select(17);
    EXPECT_TRUE(IsWindowVisible(PageItem(1180)));
    EXPECT_TRUE(IsWindowVisible(PageItem(1394))); // the pad type is not DirectInput
    EXPECT_EQ(SendMessageW(PageItem(1344), TBM_GETRANGEMAX, 0, 0), 4096);
    EXPECT_EQ(Pos(1344), 819);
    // The minus slider is mirrored: a zone of 819 stands at 4096 - 819 = 3277, so both zones grow
    // away from the centre.
    EXPECT_EQ(Pos(1345), 4096 - 819);
    // The minus side: maximum - position.
    Scroll(1347, 3000);
    // Position 3000 is stored as 4096 - 3000 = 1096. The slider ids used here fit 1344 + 2 * axis,
    // plus 1 for the minus side: 1347 is axis 1 minus and 1358 is axis 7 plus.
    EXPECT_EQ(Work().m_Analog.GetDirectInput(0)->GetThreshold(1, false), 1096u);
    Scroll(1358, 100);
    EXPECT_EQ(Work().m_Analog.GetDirectInput(0)->GetThreshold(7, true), 100u);
    EXPECT_TRUE(Work().m_Modified);
    // Pad 2 has its own zones.
    HWND pads = PageItem(1180);
    SendMessageW(pads, CB_SETCURSEL, 1, 0);
    SendMessageW(GetParent(pads), WM_COMMAND, MAKEWPARAM(1180, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(pads));
    EXPECT_EQ(Pos(1344), 2000);
    // The default position shows that the 3000 set for the first pad did not reach the second.
    EXPECT_EQ(Pos(1347), 4096 - 819);
}

TEST_F(CalibrationPageTest, TheBandsFollowTheStickWhileTheWindowIsActive) {
    mirabu::VirtualClock& clock = m_clock;
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    g_SystemInf.SetPadType(2);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The bands are only updated while the dialog is active, so it is activated before any stick
    // movement.
    SetActiveWindow(dialog);
    Select(18);
    EXPECT_FALSE(IsWindowVisible(PageItem(1180)));
    EXPECT_FALSE(IsWindowVisible(PageItem(1394)));
    EXPECT_FALSE(IsWindowVisible(PageItem(1348)));
    EXPECT_FALSE(IsWindowVisible(PageItem(1357)));
    EXPECT_TRUE(IsWindowVisible(PageItem(1356)));
    EXPECT_EQ(Text(PageItem(1360)), u"左スティックＸ軸(&X) :");
    EXPECT_EQ(SendMessageW(PageItem(1344), TBM_GETRANGEMAX, 0, 0), 32767);
    EXPECT_EQ(Pos(1344), 6553);

    mirabu::SetFakePadAxis(0, 0, -12000); // left stick pushed left
    // One timer period; without moving the clock, Pump would find no timer due.
    clock.Advance(10);
    Pump();
    // A push to -12000 fills the minus slider from 32767 - 12000 = 20767 to its right end, while
    // the plus band stays empty at 0.
    EXPECT_EQ(Band(1345), std::make_pair(LRESULT{32767 - 12000}, LRESULT{32767}));
    EXPECT_EQ(Band(1344), std::make_pair(LRESULT{0}, LRESULT{0}));
    mirabu::SetFakePadAxis(0, 0, 20000);
    clock.Advance(10);
    Pump();
    EXPECT_EQ(Band(1344), std::make_pair(LRESULT{0}, LRESULT{20000}));
    // An empty minus band lies at the maximum, since that is the centre position of the mirrored
    // slider.
    EXPECT_EQ(Band(1345), std::make_pair(LRESULT{32767}, LRESULT{32767}));

    // Another window active: the bands stay.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"CalibrationOther";
    RegisterClassExW(&wc);
    HWND other = CreateWindowExW(0, u"CalibrationOther", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    mirabu::SetFakePadAxis(0, 0, 0);
    // Three periods pass with the stick back at 0, yet the old band remains until the dialog is
    // active again.
    clock.Advance(30);
    Pump();
    EXPECT_EQ(Band(1344), std::make_pair(LRESULT{0}, LRESULT{20000}));
    DestroyWindow(other);
    SetActiveWindow(dialog);
    clock.Advance(10);
    Pump();
    EXPECT_EQ(Band(1344), std::make_pair(LRESULT{0}, LRESULT{0}));
}

TEST_F(CalibrationPageTest, TheResetAsksNothingYetOkStoresIt) {
    g_AnalogKeySettings.Reset();
    ASSERT_EQ(g_AnalogKeySettings.GetXInput()->SetThreshold(1, false, 100), S_OK);
    // Confirmation is on, so an empty Shown list after OK means that no question was needed, not
    // that questions were switched off.
    g_SystemInf.SetConfirmationEnabled(CONFIRM_APPLY_SETTINGS, true);
    // Made live when it closes, as outside the game.
    ASSERT_TRUE(GetModelessSettingsDialog().OpenSettingsDialogModeless(nullptr, nullptr, nullptr,
                                                                       false, true));
    HWND dialog = GetSettingsDialogWindow();
    ASSERT_NE(dialog, nullptr);
    Select(18);
    EXPECT_EQ(Pos(1347), 32767 - 100);
    Command(PageOf(1289), 1289);
    EXPECT_EQ(Pos(1347), 32767 - 6553);
    // The reset does not mark the settings as modified, yet OK below still writes the default 6553
    // over the live 100.
    EXPECT_FALSE(Work().m_Modified);
    Command(dialog, IDOK);
    EXPECT_FALSE(IsSettingsDialogOpen());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(g_AnalogKeySettings.GetXInput()->GetThreshold(1, false), 6553u);
}

TEST_F(CalibrationPageTest, PicturesOfTheCalibrationPages) {
    HWND dialog = Open();
    const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / "settings-pages";
    std::filesystem::create_directories(folder);
    for (DWORD id : {17u, 18u}) {
        Select(id);
        const std::string path = (folder / ("page-" + std::to_string(id) + ".png")).string();
        // Only the writing of the picture is checked; its content is left for a person to look at.
        EXPECT_TRUE(mirabu::dialog::WriteDialogPng(dialog, path)) << path;
    }
}

} // namespace
