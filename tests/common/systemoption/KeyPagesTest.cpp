// The key pages with injected keys and fake pads: what the capture box takes, assigning and
// deleting keys, and the rows the list shows.
#include "SettingDialogFixture.h"

#include "common/gameres/GameTables.h"
#include "lib/dx/360Controller.h"

namespace {

// Acts as a user of the key pages, 5 for the keyboard, 20 for pads and 21 for XInput, and compares
// the list, the labels and the working copy in m_Work afterwards. A test selects a row, which
// enables the capture box, gives the box a key or a pad button, and then presses the assign button
// 1120 or the delete button 1154. Rows carry their KeyAssignEntry as item data, and Entry and
// RowOf use it to get from a row to its action. Pads are polled and send no messages, so those
// tests also move a virtual clock.
class KeyPagesTest : public SettingDialogTest {
protected:
    void SetUp() override {
        SettingDialogTest::SetUp();
        LoadUxiDll(nullptr);
        mirabu::ResetFakePads();
    }
    static CSettingWork& Work() { return GetModelessSettingsDialog().m_Work; }
    static HWND List() { return PageItem(1117); }
    static HWND Box() { return PageItem(1153); }
    static std::u16string Cell(int row, int column) {
        // Zeroed, so that a cell without text reads as an empty string, as the tests expect of a
        // row that does not name its action.
        WCHAR text[128] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 128;
        SendMessageW(List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
        return text;
    }
    static int Rows() { return static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); }
    // Returns the pointer stored with the row, or null for a row that does not exist, because item
    // starts zeroed. The tests fetch it anew after assigning or deleting and do not keep it, since
    // the set changes then.
    static const KeyAssignEntry* Entry(int row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return reinterpret_cast<const KeyAssignEntry*>(item.lParam);
    }
    // Rows of one action stand together, so the first match is the row that carries the name.
    // Gives -1 if the action has no row.
    static int RowOf(UINT64 action) {
        for (int row = 0; row < Rows(); ++row) {
            if (Entry(row)->action == action) {
                return row;
            }
        }
        return -1;
    }
    static void SelectRow(int row) {
        LVITEMW state{};
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // The list reports a changed item state to its parent by itself, so unlike a combo's
        // selection this needs no notification sent by hand.
        SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&state));
    }
    // Keys as the dialog's message loop sees them.
    static void DialogPump() {
        MSG m{};
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // IsDialogMessageW goes first, as in a real dialog loop. It would use Tab, Enter and
            // Escape for navigation unless the focused control asks for them, and that is what the
            // box has to prove.
            if (!IsDialogMessageW(GetSettingsDialogWindow(), &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
    }
    static void Key(int vk) {
        for (auto kind : {mirabu::EInputKind::KeyDown, mirabu::EInputKind::KeyUp}) {
            mirabu::SInputEvent e;
            e.kind = kind;
            e.vk = vk;
            mirabu::InjectInput(e);
            // Pumped after the press and again after the release, so that one is handled before
            // the other is injected.
            DialogPump();
        }
    }
    static std::u16string Name(const KeyCode& key) {
        WCHAR name[KEYCODE_NAME_LENGTH] = {};
        GetKeyCodeName(name, &key);
        return name;
    }
    static const WCHAR* ActionName(UINT64 action) {
        return GetInputActionName(static_cast<DWORD>(action), static_cast<DWORD>(action >> 32));
    }
    static bool Enabled(int id) { return IsWindowEnabled(PageItem(id)) != FALSE; }
    static void Press(int id) {
        HWND button = PageItem(id);
        SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    }
    // An action of the set with exactly n entries (none of them a placeholder).
    static UINT64 ActionWith(CKeyAssignInfo& set, size_t n) {
        std::vector<std::pair<UINT64, size_t>> counts;
        // Counts keys per action in one pass and compares with the last action counted, which
        // works because the set keeps an action's entries together. Entries of 0x80, 0x80 and
        // 0x100 become {0x80, 2} and {0x100, 1}, so n = 1 returns 0x100. The result is 0 if no
        // action fits, and the tests check for that. The walk moves the set's cursor.
        for (const KeyAssignEntry* e = set.FindFirst(0, 0); e; e = set.FindNext()) {
            if (e->key.IsPlaceholder()) {
                continue;
            }
            if (counts.empty() || counts.back().first != e->action) {
                counts.emplace_back(e->action, 0);
            }
            ++counts.back().second;
        }
        for (const auto& c : counts) {
            if (c.second == n) {
                return c.first;
            }
        }
        return 0;
    }
};

TEST_F(KeyPagesTest, TheBoxTakesEveryKeyOnceAndTheDialogStays) {
    mirabu::VirtualClock clock(1000);
    mirabu::ScopedClock use(clock);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Select(5);
    // The keyboard page has neither the pad list nor the notice, and with no row selected there is
    // nothing to capture for.
    EXPECT_FALSE(IsWindowVisible(PageItem(1180)));
    EXPECT_FALSE(IsWindowVisible(PageItem(1394)));
    EXPECT_FALSE(Enabled(1153));
    EXPECT_FALSE(Enabled(1120));
    // Only the first row of an action names it.
    ASSERT_GT(Rows(), 2);
    EXPECT_EQ(Cell(0, 0), ActionName(Entry(0)->action));
    for (int row = 1; row < Rows(); ++row) {
        EXPECT_EQ(Cell(row, 0).empty(), Entry(row)->action == Entry(row - 1)->action) << row;
        EXPECT_EQ(Cell(row, 1), Name(Entry(row)->key)) << row;
    }

    const UINT64 single = ActionWith(Work().m_Keys[0], 1);
    ASSERT_NE(single, 0u);
    SelectRow(RowOf(single));
    EXPECT_TRUE(Enabled(1153));
    EXPECT_TRUE(Enabled(1154));
    SetFocus(Box());
    // Keys that a dialog or window normally uses itself: Tab moves the focus, Enter and Escape
    // press buttons, Alt and F10 go to the menu. 'Q' is the plain case and comes last, so it is
    // the key that the two checks after the loop must find unchanged.
    const int keys[] = {VK_TAB, VK_RETURN, VK_ESCAPE, VK_MENU, VK_F10, 'Q'};
    for (int vk : keys) {
        Key(vk);
        EXPECT_EQ(Work().m_KeyEdit.GetKey().code, vk);
        EXPECT_EQ(Text(Box()), Name(KeyCode::Make(0, static_cast<BYTE>(vk)))) << vk;
        EXPECT_TRUE(IsSettingsDialogOpen());
        EXPECT_EQ(GetFocus(), Box());
    }
    // A held key repeating does not capture again.
    SendMessageW(Box(), WM_KEYDOWN, 'W', 1L << 30);
    // Bit 30 of the message's lParam says that the key was already down, which marks a repeat.
    EXPECT_EQ(Work().m_KeyEdit.GetKey().code, 'Q');
    // Text cannot be typed in.
    SendMessageW(Box(), WM_CHAR, 'x', 0);
    EXPECT_EQ(Text(Box()), Name(KeyCode::Make(0, 'Q')));

    // A key another action has: the button stays off and 1157 names that action.
    const KeyCode enter = KeyCode::Make(0, VK_RETURN);
    const UINT64 owner = Work().m_Keys[0].FindActionOfKey(&enter);
    // With no owner of Enter the label check below would prove nothing.
    ASSERT_NE(owner, 0u);
    Key(VK_RETURN);
    EXPECT_FALSE(Enabled(1120));
    EXPECT_EQ(Text(PageItem(1157)), ActionName(owner));
}

TEST_F(KeyPagesTest, AssignAndDeleteKeepTheRowsNamedAndThePlaceholderFaded) {
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Select(5);
    CKeyAssignInfo& set = Work().m_Keys[0];
    const UINT64 single = ActionWith(set, 1);
    ASSERT_NE(single, 0u);

    // Deleting an action's only key leaves its placeholder, still named and faded.
    const int row = RowOf(single);
    SelectRow(row);
    // The placeholder takes the deleted key's place, so neither the count nor the row numbers may
    // shift.
    const int rowsBefore = Rows();
    Press(1154);
    EXPECT_EQ(Rows(), rowsBefore);
    EXPECT_TRUE(Entry(row)->key.IsPlaceholder());
    EXPECT_EQ(Cell(row, 0), ActionName(single));
    EXPECT_EQ(Cell(row, 1), u"<未設定>");
    EXPECT_FALSE(Enabled(1154));
    EXPECT_TRUE(Work().m_Modified);
    // The list's drawing request for column 1 is built by hand, so the colours can be read from
    // the structure without painting anything.
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdr.hwndFrom = List();
    cd.nmcd.hdr.idFrom = 1117;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    cd.nmcd.lItemlParam = reinterpret_cast<LPARAM>(Entry(row));
    cd.iSubItem = 1;
    SendMessageW(GetParent(List()), WM_NOTIFY, 1117, reinterpret_cast<LPARAM>(&cd));
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    COLORREF faded = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        // Each colour channel is three quarters window and one quarter text. A white window with
        // black text gives (255 x 3 >> 2) + 0 = 191. The sum is at most 191 + 63 = 254, so no
        // channel runs into the next.
        faded |= ((((window >> shift) & 0xFF) * 3 >> 2) + (((text >> shift) & 0xFF) >> 2)) << shift;
    }
    EXPECT_EQ(cd.clrText, faded);
    EXPECT_EQ(cd.clrTextBk, window);

    // A free key replaces the placeholder row in place.
    SelectRow(row);
    // An lParam of 0 has bit 30 clear and so counts as a first press. Sent straight to the box, it
    // needs neither focus nor pumping.
    SendMessageW(Box(), WM_KEYDOWN, VK_F12, 0);
    EXPECT_TRUE(Enabled(1120));
    EXPECT_EQ(Text(PageItem(1157)), ActionName(0));
    Press(1120);
    EXPECT_EQ(Rows(), rowsBefore);
    EXPECT_EQ(
        [&] {
            const KeyCode k = KeyCode::Make(0, VK_F12);
            return set.FindActionOfKey(&k);
        }(),
        single);
    EXPECT_EQ(Cell(row, 1), Name(KeyCode::Make(0, VK_F12)));
    // Now that F12 has an owner, the label changes from the text for no action to this one, and
    // the assign button goes off because the key is taken.
    EXPECT_EQ(Text(PageItem(1157)), ActionName(single));
    EXPECT_FALSE(Enabled(1120));
    EXPECT_TRUE(Enabled(1154));
    // A second key adds a row under the action, unnamed.
    SendMessageW(Box(), WM_KEYDOWN, VK_F11, 0);
    Press(1120);
    EXPECT_EQ(Rows(), rowsBefore + 1);
    // The checks leave open which of the two keys stands above the other; the name belongs to the
    // upper row in either case.
    EXPECT_EQ(Cell(row, 0), ActionName(single));
    EXPECT_EQ(Cell(row + 1, 0), u"");
    EXPECT_EQ(Entry(row)->action, single);
    EXPECT_EQ(Entry(row + 1)->action, single);

    // Deleting the first of the two moves the name onto the other.
    SelectRow(row);
    Press(1154);
    EXPECT_EQ(Rows(), rowsBefore);
    EXPECT_EQ(Entry(row)->action, single);
    EXPECT_EQ(Cell(row, 0), ActionName(single));
    EXPECT_FALSE(Entry(row)->key.IsPlaceholder());
}

TEST_F(KeyPagesTest, PadButtonsAreCapturedFromTheChosenPad) {
    mirabu::VirtualClock clock(1000);
    mirabu::ScopedClock use(clock);
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick));
    ASSERT_TRUE(mirabu::ConnectFakePad(1, mirabu::EFakePadKind::Joystick));
    g_SystemInf.SetPadType(1);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Select(20);
    EXPECT_TRUE(IsWindowVisible(PageItem(1180)));
    EXPECT_FALSE(IsWindowVisible(PageItem(1394)));
    SelectRow(0);
    SetFocus(Box());
    // A button set on a fake pad has no effect until the dialog polls, so time moves on by 50 ms
    // and the messages are handled.
    auto poll = [&] {
        clock.Advance(50);
        Pump();
    };
    // Pad 2's buttons mean nothing while pad 1 is listened to.
    mirabu::SetFakePadButton(1, 5, true);
    mirabu::SetFakePadButton(1, 2, true);
    poll();
    EXPECT_EQ(Text(Box()), u"");
    HWND pads = PageItem(1180);
    // This list has no "none" entry: index 1 is already the second pad, whose keys have device 2.
    SendMessageW(pads, CB_SETCURSEL, 1, 0);
    SendMessageW(GetParent(pads), WM_COMMAND, MAKEWPARAM(1180, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(pads));
    // The box needs a selected row to be enabled and the focus to read the pads, so both are set
    // again before polling.
    SelectRow(0);
    SetFocus(Box());
    poll();
    // Two buttons down: the lower one, as the input code of a button.
    const KeyCode expected = KeyCode::Make(2, 0x20 + 2);
    // Buttons 2 and 5 are down. Button 2 gives the code 0x20 + 2 = 0x22, which is named as button
    // 3 because names count from 1.
    EXPECT_TRUE(Work().m_KeyEdit.GetKey().SameKey(expected));
    EXPECT_EQ(Text(Box()), Name(expected));
    // Without the focus the pads are not read.
    mirabu::SetFakePadButton(1, 2, false);
    SetFocus(List());
    // Button 5 is still down, so a poll that read the pad would now replace the key with 0x25.
    poll();
    EXPECT_TRUE(Work().m_KeyEdit.GetKey().SameKey(expected));
}

TEST_F(KeyPagesTest, XInputButtonsAreDevice33) {
    mirabu::VirtualClock clock(1000);
    mirabu::ScopedClock use(clock);
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    g_SystemInf.SetPadType(1);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Select(21);
    EXPECT_FALSE(IsWindowVisible(PageItem(1180)));
    EXPECT_TRUE(IsWindowVisible(PageItem(1394)));
    SelectRow(0);
    SetFocus(Box());
    mirabu::SetFakePadButton(0, 1, true); // B
    clock.Advance(50);
    Pump();
    const KeyCode& key = Work().m_KeyEdit.GetKey();
    EXPECT_EQ(key.device, 33);
    // Checked first, because the comparison after it would also hold if both texts were empty.
    EXPECT_NE(Text(Box()), u"");
    EXPECT_EQ(Text(Box()), Name(key));
}

TEST_F(KeyPagesTest, PicturesOfTheKeyPages) {
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Controller));
    HWND dialog = Open();
    // The folder is shared with the pictures of the controller pages. The page number in the file
    // name keeps 5, 20 and 21 apart from 14 to 16.
    const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / "settings-pages";
    std::filesystem::create_directories(folder);
    for (DWORD id : {5u, 20u, 21u}) {
        Select(id);
        const std::string path = (folder / ("page-" + std::to_string(id) + ".png")).string();
        EXPECT_TRUE(mirabu::dialog::WriteDialogPng(dialog, path)) << path;
    }
}

} // namespace
