// The settings dialog on the headless window system: the frame (tree, title, descriptions,
// buttons, help), the pages and what they store, and pictures of each.
#include "SettingDialogFixture.h"
#include "tests/support/StrictRun.h"

namespace {

TEST_F(SettingDialogTest, TreeTitleAndTheKeyConfigurationHint) {
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsSettingsDialogOpen());
    // Listed in preorder with depths, as Collect() gathers them: a child follows its parent
    // directly, before the parent's next sibling.
    const std::vector<SPageInTree> expected = {
        {1, u"サウンド", 0},
        {10, u"キャラクター", 0},
        {2, u"テキスト", 0},
        {7, u"マウス", 0},
        {14, u"ゲームコントローラ", 0},
        {15, u"DirectInput", 1},
        {17, u"アナログ入力調整", 2},
        {16, u"XInput", 1},
        {18, u"アナログ入力調整", 2},
        {19, u"キーコンフィグ", 0},
        {5, u"キーボード", 1},
        {20, u"ゲームコントローラ(DI)", 1},
        {21, u"ゲームコントローラ(XI)", 1},
        {11, u"画面", 0},
        {6, u"警告・確認表示", 0},
        {3, u"その他", 0},
    };
    const std::vector<SPageInTree> tree = Tree();
    // Stops the test on a wrong count, as the loop below indexes both lists with the same i.
    ASSERT_EQ(tree.size(), expected.size());
    for (size_t i = 0; i < tree.size(); ++i) {
        EXPECT_EQ(tree[i].id, expected[i].id) << i;
        EXPECT_EQ(tree[i].title, expected[i].title) << i;
        EXPECT_EQ(tree[i].depth, expected[i].depth) << i;
    }
    // A fresh record starts on the first page.
    EXPECT_EQ(Frame().GetCurrentPageId(), 1u);
    EXPECT_NE(PageItem(1026), nullptr);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_SETTING_RESET_PAGE)));

    // Page 19 heads the three key pages, and the page reset is disabled while it is shown. The
    // missing 1026 shows that the sound page's controls went away with the change.
    Select(19);
    EXPECT_EQ(Frame().GetCurrentPageId(), 19u);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SETTING_RESET_PAGE)));
    EXPECT_EQ(PageItem(1026), nullptr);

    Select(17);
    const std::u16string title = Text(dialog);
    // rfind with position 0 can match only at the start, so this is a prefix test. The version
    // number that follows is left open.
    EXPECT_EQ(title.rfind(u"環境設定 ( Kanuwel Overture ver. ", 0), 0u)
        << mirabu::Utf16ToUtf8(title);
    const std::u16string tail = u") - [ ゲームコントローラ > DirectInput > アナログ入力調整 ]";
    // Guards the subtraction below, which would wrap round if the title were shorter than the
    // tail.
    ASSERT_GE(title.size(), tail.size());
    EXPECT_EQ(title.substr(title.size() - tail.size()), tail) << mirabu::Utf16ToUtf8(title);
}

TEST_F(SettingDialogTest, DescriptionsFollowTheMouseAndClearHalfASecondAfterLeaving) {
    mirabu::VirtualClock clock(1000);
    // Put in place before the dialog opens, so that its description timer runs on the virtual
    // clock from the start.
    mirabu::ScopedClock use(clock);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Pump();
    // 600 ms is past the half second after which a description is cleared, so the test starts from
    // an empty one.
    clock.Advance(600);
    Pump();
    EXPECT_EQ(Description(), u"");

    MouseTo(GetDlgItem(dialog, IDOK));
    EXPECT_EQ(Description(), u"変更した設定を保存してダイアログを閉じます。");
    EXPECT_EQ(Frame().GetDescriptionId(), IDOK);
    MouseTo(GetDlgItem(dialog, IDCANCEL));
    EXPECT_EQ(Description(), u"設定を変更せずダイアログを閉じます。\n変更した設定は破棄されます。");
    clock.Advance(499);
    Pump();
    EXPECT_NE(Description(), u"");

    // The page tree, then a page control with its own text, then somewhere without one.
    MouseTo(GetDlgItem(dialog, IDC_SETTING_TREE));
    EXPECT_EQ(Description(), u"設定を行うぺージ（分類）をここから選択してください。");
    MouseTo(PageItem(1026));
    EXPECT_EQ(Description(), u"ＢＧＭの音量を設定します。");
    // The description box has no text of its own, so moving here counts as leaving. The old text
    // must last through 499 ms and go at 500, once the timer message has been pumped.
    MouseTo(GetDlgItem(dialog, IDC_SETTING_DESCRIPTION));
    clock.Advance(499);
    Pump();
    EXPECT_EQ(Description(), u"ＢＧＭの音量を設定します。");
    clock.Advance(1);
    Pump();
    EXPECT_EQ(Description(), u"");
    EXPECT_EQ(Frame().GetDescriptionId(), -1);
}

TEST_F(SettingDialogTest, UnchangedOkAndCancelAskNothingAndNoToAResetChangesNothing) {
    // Both questions are switched on, so the empty lists below show that nothing was asked because
    // nothing had changed, and not because asking was off.
    g_SystemInf.SetConfirmationEnabled(CONFIRM_APPLY_SETTINGS, true);
    g_SystemInf.SetConfirmationEnabled(CONFIRM_CANCEL_SETTINGS, true);
    HWND dialog = Open();
    Command(dialog, IDOK);
    EXPECT_FALSE(IsSettingsDialogOpen());
    EXPECT_TRUE(Shown().empty());
    dialog = Open();
    Command(dialog, IDCANCEL);
    EXPECT_FALSE(IsSettingsDialogOpen());
    EXPECT_TRUE(Shown().empty());

    // Set before opening, so the dialog takes it up. The slider counts in tens: 70 is position 7,
    // which must survive the refused reset.
    g_SystemInf.SetTextSpeed(70);
    dialog = Open();
    Select(2);
    mirabu::dialog::PushAnswer(u"no");
    Command(dialog, IDC_SETTING_RESET_ALL);
    EXPECT_EQ(Shown(),
              std::vector<std::u16string>{u"全ての設定を初期状態に戻します。\nよろしいですか？"});
    EXPECT_EQ(SendMessageW(PageItem(1034), TBM_GETPOS, 0, 0), 7);
    mirabu::dialog::PushAnswer(u"yes");
    // The accepted reset remakes the page, so its controls have new windows. PageItem() is called
    // again below for that reason, and a handle kept from before would be stale.
    Command(dialog, IDC_SETTING_RESET_PAGE);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{
                           u"現在のページの設定を初期状態に戻します。\nよろしいですか？"});
    // The page was made again from the defaults.
    EXPECT_EQ(SendMessageW(PageItem(1034), TBM_GETPOS, 0, 0), 2);
}

TEST_F(SettingDialogTest, ReopeningStartsOnTheLastPage) {
    HWND dialog = Open();
    Select(11);
    // Cancel drops edits, but the page last shown is stored all the same.
    Command(dialog, IDCANCEL);
    EXPECT_EQ(g_SystemInf.GetLastSettingsPage(), 11);
    Open();
    EXPECT_EQ(Frame().GetCurrentPageId(), 11u);
    EXPECT_NE(PageItem(1117), nullptr);
}

TEST_F(SettingDialogTest, AMissingHelpPageIsReportedWithItsAddressAndAPresentOneOpens) {
    testsupport::CTempFolder folder;
    const std::u16string install = folder.Wide("");
    mirabu::WStrCopy(g_InstallFolder, MAX_PATH, install.c_str());
    HWND dialog = Open();
    Command(dialog, IDC_SETTING_HELP);
    // The part before "::" names the help file and the part after it the page inside. On disk the
    // page is looked for in a folder named like the file without its extension, here
    // help/res/Settings.
    const std::u16string address =
        u"mk:@MSITStore:" + install + u"help.chm::/res/Settings/EnvSetting_Sound.html";
    EXPECT_EQ(Shown(), std::vector<std::u16string>{u"ヘルプファイル \"" + address +
                                                   u"\" を開くことができませんでした。"});
    EXPECT_TRUE(IsSettingsDialogOpen());

    std::filesystem::create_directories(folder.Native("help/res/Settings"));
    { std::ofstream(folder.Native("help/res/Settings/EnvSetting_Sound.html")) << "<html></html>"; }
    // The help command of the title bar takes the same path as the help button, and now finds the
    // page that was created above.
    SendMessageW(dialog, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    EXPECT_TRUE(Shown().empty());
    const std::vector<std::u16string> opened = mirabu::TakeOpenedHelpPages();
    // An ASSERT, because opened[0] is read next.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], install + u"help/res/Settings/EnvSetting_Sound.html");
    mirabu::WStrCopy(g_InstallFolder, MAX_PATH, u"");
}

TEST_F(SettingDialogTest, HtmlHelpRefusesPagesOutsideItsFolder) {
    testsupport::CTempFolder folder;
    { std::ofstream(folder.Native("secret.html")) << "x"; }
    const std::u16string chm = folder.Wide("help.chm");
    // The first page would climb out of the help folder to a file that was really written, the
    // second names no page and the third does not exist. All must give a null window and leave no
    // opened page behind.
    for (const std::u16string page : {u"/../secret.html", u"", u"/res/none.html"}) {
        const std::u16string address = u"mk:@MSITStore:" + chm + u"::" + page;
        EXPECT_EQ(HtmlHelpW(nullptr, address.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
    }
    // An address of another form is refused as well, not handed on as a plain file.
    EXPECT_EQ(HtmlHelpW(nullptr, u"file:///etc/passwd", HH_DISPLAY_TOPIC, 0), nullptr);
    EXPECT_TRUE(mirabu::TakeOpenedHelpPages().empty());
}

TEST_F(SettingDialogTest, SoundSlidersAreLiveWhileDraggingAndCancelRestores) {
    g_SystemInf.SetVoiceFadeTime(2000);
    g_SystemInf.SetVolume(0, 200);
    HWND dialog = Open();
    HWND fade = PageItem(1031);
    // The fade slider covers 500 to 5000 ms in 45 steps of 100 ms, so 2000 ms is position (2000 -
    // 500) / 100 = 15. GetSliderValue turns the position back into 2000.
    EXPECT_EQ(SendMessageW(fade, TBM_GETPOS, 0, 0), 15);
    EXPECT_EQ(Text(PageItem(1170)), u"2.0 秒");
    EXPECT_EQ(GetSliderValue(fade, 500, 5000, 45), 2000);
    // The volume slider is upside down, with the loudest level at position 0: level 200 is
    // position 255 - 200 = 55. The label is a percentage, 200 x 100 / 255 = 78.4, shown as 78.
    EXPECT_EQ(SendMessageW(PageItem(1026), TBM_GETPOS, 0, 0), 55);
    EXPECT_EQ(Text(PageItem(1164)), u"78");

    // The thumb dragged: the level is heard at once; the release stores nothing more.
    HWND bgm = PageItem(1026);
    HWND page = GetParent(bgm);
    // Opening the dialog may already have caused updates, so the test counts from here.
    const int updates = m_sound.volumeUpdates;
    // TBM_SETPOS moves the thumb without telling the parent, so the scroll message is sent by
    // hand. Position 155 is level 255 - 155 = 100, or 39 percent.
    SendMessageW(bgm, TBM_SETPOS, TRUE, 155);
    SendMessageW(page, WM_VSCROLL, MAKEWPARAM(TB_THUMBTRACK, 155), reinterpret_cast<LPARAM>(bgm));
    EXPECT_EQ(m_sound.bgmHeard, 100);
    EXPECT_EQ(m_sound.volumeUpdates, updates + 1);
    EXPECT_EQ(Text(PageItem(1164)), u"39");
    // Position 0 would be level 255. The level stays at 100 and no update is counted, which shows
    // that the two closing messages are ignored and that just the tracking message stores.
    SendMessageW(bgm, TBM_SETPOS, TRUE, 0);
    SendMessageW(page, WM_VSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(bgm));
    SendMessageW(page, WM_VSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(bgm));
    EXPECT_EQ(m_sound.volumeUpdates, updates + 1);
    EXPECT_EQ(g_SystemInf.GetVolume(0), 100);

    // The drag has already changed the global record, so Cancel must write back the level from
    // before the dialog, 200. The answer is for the question whether to discard the changes.
    mirabu::dialog::PushAnswer(u"yes");
    Command(dialog, IDCANCEL);
    EXPECT_FALSE(IsSettingsDialogOpen());
    EXPECT_EQ(g_SystemInf.GetVolume(0), 200);
}

TEST_F(SettingDialogTest, WithTheSoundDownInGameOnlyTheVoiceStopStaysEnabled) {
    // Set before Open(), because the page decides which controls to enable as it is made.
    m_sound.running = false;
    Open();
    for (int id :
         {1049, 1026, 1164, 1059, 1030, 1027, 1060, 1028, 1061, 1029, 1063, 1160, 1031, 1161}) {
        EXPECT_FALSE(IsWindowEnabled(PageItem(id))) << id;
    }
    EXPECT_TRUE(IsWindowEnabled(PageItem(1273)));
    // This control is hidden, not merely disabled.
    EXPECT_FALSE(IsWindowVisible(PageItem(1051)));
}

// The first half drives the preview's state directly, without a window; the second checks which
// sliders of the text page restart it.
TEST_F(SettingDialogTest, TextPreviewTimingAndItsRestarts) {
    STextPreview p{};
    ResetTextPreview(&p);
    // With no delay per character the whole text appears in one tick, so the wait afterwards can
    // be measured on its own.
    p.delay = 0;
    p.waitBase = 5000;
    p.waitPerChar = 200;
    AdvanceTextPreview(&p, 16);
    AdvanceTextPreview(&p, 16); // the pause is over
    EXPECT_EQ(p.state, 1u);
    EXPECT_EQ(p.shown, 0u);
    // State 1 types the text out. This tick shows all 37 characters and moves on to state 2, the
    // wait.
    AdvanceTextPreview(&p, 16);
    EXPECT_EQ(p.shown, 37u);
    EXPECT_EQ(p.state, 2u);
    DWORD held = 0;
    while (p.state == 2) {
        AdvanceTextPreview(&p, 16);
        held += 16;
    }
    // 5000 + 37 x 200 ms, to the next tick.
    EXPECT_GE(held, 12400u);
    // The wait is 5000 + 37 x 200 = 12400 ms, exactly 775 ticks of 16 ms. The upper bound allows
    // for less than one extra tick.
    EXPECT_LT(held, 12416u);

    g_SystemInf.SetTextSpeed(50);
    HWND dialog = Open();
    Select(2);
    CSettingWork& work = GetModelessSettingsDialog().m_Work;
    // Marks planted so that a restart can be seen: it would set both back to 0.
    work.m_Preview.shown = 10;
    work.m_Preview.elapsed = 7;
    HWND page = PageOf(1032);
    HWND opacity = PageItem(1032);
    SendMessageW(opacity, TBM_SETPOS, TRUE, 100);
    SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 100),
                 reinterpret_cast<LPARAM>(opacity));
    // The new opacity is stored in the edited copy, but the preview keeps its place at 10
    // characters.
    EXPECT_EQ(work.m_Values.windowOpacity, 100u);
    EXPECT_EQ(work.m_Preview.shown, 10u);
    HWND speed = PageItem(1034);
    SendMessageW(speed, TBM_SETPOS, TRUE, 3);
    SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 3), reinterpret_cast<LPARAM>(speed));
    // Position 3 is speed 30. The speed changes how the text is typed out, so the preview starts
    // again from nothing.
    EXPECT_EQ(work.m_Values.textSpeed, 30u);
    EXPECT_EQ(work.m_Preview.shown, 0u);
    EXPECT_EQ(work.m_Preview.elapsed, 0u);
    EXPECT_TRUE(work.m_Modified);
    (void)dialog;
}

TEST_F(SettingDialogTest, MouseSlidersAndTheHideSwitch) {
    g_SystemInf.SetCursorAutoHide(true);
    g_SystemInf.SetCursorHideDelay(5000);
    HWND dialog = Open();
    Select(7);
    EXPECT_EQ(SendMessageW(PageItem(1093), TBM_GETPOS, 0, 0), 4);
    EXPECT_EQ(Text(PageItem(1159)), u"5.0 秒");
    // Switches the hiding off, which disables the delay slider and its label.
    ClickCheck(1058);
    EXPECT_FALSE(IsWindowEnabled(PageItem(1093)));
    EXPECT_FALSE(IsWindowEnabled(PageItem(1159)));
    mirabu::dialog::PushAnswer(u"yes");
    Command(dialog, IDOK);
    EXPECT_FALSE(g_SystemInf.IsCursorAutoHide());
    // The delay is kept while the hiding is off; only the switch itself has changed.
    EXPECT_EQ(g_SystemInf.GetCursorHideDelay(true), 5000u);
}

TEST_F(SettingDialogTest, ConfirmationScreenAndOthersPages) {
    g_SystemInf.SetConfirmationEnabled(CONFIRM_APPLY_SETTINGS, true);
    // Two confirmations the test never touches in the dialog, one on and one off, so saving that
    // set or cleared them all would be noticed.
    g_SystemInf.SetConfirmationEnabled(11, true);
    g_SystemInf.SetConfirmationEnabled(12, false);
    HWND dialog = Open();
    Select(6);
    EXPECT_EQ(IsDlgButtonChecked(PageOf(1056), 1056), BST_CHECKED);
    // This box is the apply question itself. It is cleared on one page and the frame rate is
    // changed on another, so both edits must outlast the change of page.
    ClickCheck(1056);
    Select(11);
    ClickCheck(1120);
    // The apply question is off in the edited copy: OK closes at once.
    Command(dialog, IDOK);
    EXPECT_FALSE(IsSettingsDialogOpen());
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(g_SystemInf.IsConfirmationEnabled(CONFIRM_APPLY_SETTINGS));
    EXPECT_EQ(g_SystemInf.GetFrameRateIndex(), 3);
    EXPECT_TRUE(g_SystemInf.IsConfirmationEnabled(11));
    EXPECT_FALSE(g_SystemInf.IsConfirmationEnabled(12));

    // A reset of the screen page leaves the others page as it was.
    g_SystemInf.SetStopWhenInactive(!g_SystemInf.IsStopWhenInactive());
    const bool stop = g_SystemInf.IsStopWhenInactive();
    dialog = Open();
    EXPECT_EQ(Frame().GetCurrentPageId(), 11u);
    // Only the reset needs an answer: the apply question was switched off above, so OK closes
    // without asking.
    mirabu::dialog::PushAnswer(u"yes");
    Command(dialog, IDC_SETTING_RESET_PAGE);
    Command(dialog, IDOK);
    mirabu::dialog::TakeDialogRecords();
    EXPECT_EQ(g_SystemInf.GetFrameRateIndex(), 2);
    EXPECT_EQ(g_SystemInf.IsStopWhenInactive(), stop);
}

TEST_F(SettingDialogTest, CharacterRowsColoursAndThePopupSlider) {
    HWND dialog = Open();
    Select(10);
    HWND list = PageItem(1266);
    ASSERT_NE(list, nullptr);
    const auto rows = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    ASSERT_GT(rows, 0);
    WCHAR name[64] = {};
    LVITEMW item{};
    // The structure is zeroed, so the text is read from column 0; the row is given by wParam, also
    // 0.
    item.pszText = name;
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    // Nobody has met the first character yet; it can still be edited.
    EXPECT_EQ(std::u16string(name), u"？？？");
    EXPECT_TRUE(IsWindowEnabled(PageItem(1268)));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED), LVIS_SELECTED);

    CSettingWork& work = GetModelessSettingsDialog().m_Work;
    // Index 3 is the character that the first row stands for; the click built below carries the
    // same number in lParam.
    const DWORD before = work.m_Values.characterColour[3];
    // Cancelled chooser: nothing changes.
    work.m_Modified = false;
    mirabu::dialog::PushAnswer(u"cancel");
    EnableWindow(PageItem(1267), TRUE);
    SendMessageW(PageItem(1267), BM_CLICK, 0, 0);
    EXPECT_EQ(work.m_Values.characterColour[3], before);
    EXPECT_FALSE(work.m_Modified);
    // OK with a colour typed in.
    mirabu::dialog::SetDialogDriver([](HWND chooser) {
        SetDlgItemInt(chooser, COLOR_RED, 255, FALSE);
        SetDlgItemInt(chooser, COLOR_GREEN, 16, FALSE);
        SetDlgItemInt(chooser, COLOR_BLUE, 1, FALSE);
        SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    });
    SendMessageW(PageItem(1267), BM_CLICK, 0, 0);
    // Removed at once, so that it does not act on a later dialog.
    mirabu::dialog::SetDialogDriver({});
    // Red is in the high byte: 255, 16 and 1 give 0xFF1001. A Windows COLORREF has red in the low
    // byte and would be 0x0110FF.
    EXPECT_EQ(work.m_Values.characterColour[3], 0xFF1001u);
    EXPECT_TRUE(work.m_Modified);

    // A click on the "声" cell opens the popup under it; activating the page closes it.
    RECT cell{};
    // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: top holds the column and
    // left the kind of bounds. Both must be set before the call, which overwrites them.
    cell.top = 2;
    cell.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell)));
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = list;
    click.hdr.idFrom = 1266;
    click.hdr.code = NM_CLICK;
    click.iItem = 0;
    click.iSubItem = 2;
    click.ptAction = {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    click.lParam = 3;
    // The notification goes to the list's parent, where a real click would send it. The popup it
    // opens becomes the active window and is found that way.
    SendMessageW(GetParent(list), WM_NOTIFY, 1266, reinterpret_cast<LPARAM>(&click));
    HWND active = GetActiveWindow();
    ASSERT_NE(active, dialog);
    ASSERT_NE(GetDlgItem(active, 1324), nullptr);
    RECT popupRect{};
    GetWindowRect(active, &popupRect);
    POINT bottom{0, cell.bottom};
    // The cell is in the list's client coordinates and the popup's rectangle in screen
    // coordinates, so the cell's lower edge is converted before the two are compared.
    ClientToScreen(list, &bottom);
    EXPECT_EQ(popupRect.top, bottom.y);
    HWND slider = GetDlgItem(active, 1324);
    SendMessageW(slider, TBM_SETPOS, TRUE, 51);
    SendMessageW(active, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 51),
                 reinterpret_cast<LPARAM>(slider));
    EXPECT_EQ(work.m_Values.characterVoiceVolume[3], 51);
    // Activating the dialog takes the focus from the popup, which must then be destroyed and not
    // just hidden.
    SetActiveWindow(dialog);
    EXPECT_FALSE(IsWindow(active));
}

TEST_F(SettingDialogTest, PicturesOfTheFrameAndEveryPage) {
    HWND dialog = Open();
    const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / "settings-pages";
    std::filesystem::create_directories(folder);
    for (DWORD id : {1u, 10u, 2u, 7u, 19u, 11u, 6u, 3u}) {
        Select(id);
        const std::string path = (folder / ("page-" + std::to_string(id) + ".png")).string();
        // Checks that a picture could be written, not what it looks like; the files stay in the
        // build folder to be looked at.
        EXPECT_TRUE(mirabu::dialog::WriteDialogPng(dialog, path)) << path;
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

} // namespace

namespace {

TEST_F(SettingDialogTest, TheModalDialogAnswersOkAndRefusesHalfGivenArguments) {
    // A record of its own, apart from the global one that the modeless dialog edits. Its last page
    // is set to 3, so the title can show which record the dialog read.
    CSystemInf record;
    CSystemInf::SetDefaults(&record);
    record.SetLastSettingsPage(3);
    CKeyAssignInfo keys;
    ASSERT_TRUE(SetDefaultKeyAssign(&keys));
    {
        // The refused calls report errors, which are expected only within this block; the proper
        // run below lies outside it.
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(RunSettingsDialog(nullptr, &record, nullptr, nullptr, true, false));
        EXPECT_FALSE(RunSettingsDialog(nullptr, nullptr, &keys, nullptr, true, false));
    }
    // Neither call got as far as showing a dialog: the record and the key assignment must both be
    // given.
    EXPECT_TRUE(mirabu::dialog::TakeDialogRecords().empty());

    std::u16string title;
    // RunSettingsDialog returns only after the dialog has closed, so the title has to be read from
    // inside the driver. The same driver then presses OK, which ends the call and makes it return
    // true.
    mirabu::dialog::SetDialogDriver([&](HWND dialog) {
        title = Text(dialog);
        // The modal dialog has a frame of its own: the modeless one stays closed.
        EXPECT_FALSE(IsSettingsDialogOpen());
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    });
    EXPECT_TRUE(RunSettingsDialog(nullptr, &record, &keys, nullptr, true, false));
    mirabu::dialog::SetDialogDriver({});
    // It started on the record's last page.
    const std::u16string tail = u"[ その他 ]";
    ASSERT_GE(title.size(), tail.size());
    EXPECT_EQ(title.substr(title.size() - tail.size()), tail);
    // With the driver gone the pushed answer closes the dialog, and a cancel is reported as false.
    mirabu::dialog::PushAnswer(u"cancel");
    EXPECT_FALSE(RunSettingsDialog(nullptr, &record, &keys, nullptr, true, false));
}

} // namespace
