// Pictures of dialogs drawn headless; the PNGs are left in the working folder for a person to
// look at.
#include "DialogTestUtil.h"

#include <cstdint>
#include <vector>

using namespace dtest;

namespace {

// Tallies of pixels by rough colour. The tests set only lower bounds on them, so small changes in
// glyph shapes can pass while a missing icon or caption shows up.
struct SCounts {
    int dark = 0; // text
    int red = 0;  // the error icon
    int blue = 0; // the caption and the selection
};

SCounts Count(const std::vector<std::uint32_t>& px) {
    SCounts c;
    for (std::uint32_t p : px) {
        // Pixels are read as 0xRRGGBB and the top byte is ignored. The three ranges do not
        // overlap: 0x202020 counts as dark, 0xE01010 as red, 0x1020E0 as blue, and white as none
        // of them.
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r < 80 && g < 80 && b < 80) {
            ++c.dark;
        }
        if (r > 150 && g < 80 && b < 80) {
            ++c.red;
        }
        if (b > 150 && r < 60) {
            ++c.blue;
        }
    }
    return c;
}

// Fills the report from the text pointer that DialogBoxParamW passes on as lParam, puts the error
// icon into the static control, and ends the dialog with 1 on OK.
INT_PTR CALLBACK ReportProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetDlgItemTextW(dlg, 1177, reinterpret_cast<LPCWSTR>(lParam));
        SendDlgItemMessageW(dlg, 1329, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_ERROR)), 0);
        return TRUE;
    }
    // The notification code is not looked at, so an IDOK command ends the dialog whether it comes
    // from a click or from a key.
    if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(dlg, 1);
        return TRUE;
    }
    return FALSE;
}

} // namespace

TEST_F(CDialogFixture, MessageBoxPictureShowsJapaneseTextIconAndButtons) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    bool written = false;
    mirabu::dialog::SetDialogDriver([&](HWND dlg) {
        // The picture is taken on the first call only; once px is filled, later calls go straight
        // to the return.
        if (px.empty()) {
            EXPECT_TRUE(mirabu::dialog::RenderDialog(dlg, &px, &w, &h));
            written = mirabu::dialog::WriteDialogPng(dlg, "dialog-messagebox.png");
        }
        return false; // then the default button answers
    });
    int r = MessageBoxW(nullptr,
                        u"セーブデータが破損している可能性があります。\n"
                        u"続行すると、新しいセーブデータを作成します。よろしいですか？",
                        u"Kanuwel Overture", MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2);
    // The driver presses nothing, so MB_DEFBUTTON2 decides, and the second button of a Yes/No box
    // is No.
    EXPECT_EQ(r, IDNO);
    EXPECT_TRUE(written);
    // Asserted before the counting, so that a picture with no real size stops the test here.
    ASSERT_GT(w, 200);
    ASSERT_GT(h, 80);
    SCounts c = Count(px);
    EXPECT_GT(c.dark, 400);  // two lines of text and the button labels
    EXPECT_GT(c.red, 300);   // the icon
    EXPECT_GT(c.blue, 1000); // the caption bar
}

TEST_F(CDialogFixture, TreeAndErrorReportPictures) {
    auto tree = Template(
        170, u"環境設定", 260, 160,
        {Item(1142, WC_TREEVIEWW, u"",
              WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 7,
              7, 110, 120),
         Item(1, u"BUTTON", u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 150, 136, 50, 14),
         Item(2, u"BUTTON", u"キャンセル", WS_TABSTOP, 204, 136, 50, 14),
         Item(-1, u"BUTTON", u"説明", BS_GROUPBOX, 124, 7, 130, 60),
         Item(1307, u"STATIC", u"設定を行うぺージ（分類）をここから選択してください。", 0, 130, 20,
              118, 40),
         Item(10, u"BUTTON", u"ボイスを再生する(&V)", WS_TABSTOP | BS_AUTOCHECKBOX, 124, 75, 130,
              10),
         Item(11, u"BUTTON", u"ウィンドウ(&W)", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 124, 90,
              130, 10),
         Item(12, u"BUTTON", u"フルスクリーン(&F)", BS_AUTORADIOBUTTON, 124, 102, 130, 10)});
    // A modeless dialog has no loop of its own, so the test itself shows it, pumps its messages
    // and destroys it.
    HWND dlg = mirabu::dialog::CreateDialogTemplate(tree, nullptr, EndOnCommand, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    HWND tv = GetDlgItem(dlg, 1142);
    const char16_t* top[] = {u"サウンド",           u"キャラクター",   u"テキスト", u"マウス",
                             u"ゲームコントローラ", u"キーコンフィグ", u"画面"};
    // The handles are kept because the steps below need two of them: items[4] as a parent and
    // items[2] as the selection.
    HTREEITEM items[7] = {};
    for (int i = 0; i < 7; ++i) {
        TVINSERTSTRUCTW ins{};
        ins.hParent = TVI_ROOT;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        // The field is not const because the same structure also serves for reading text back; an
        // insert only reads from it.
        ins.item.pszText = const_cast<LPWSTR>(top[i]);
        ins.item.lParam = i;
        items[i] = reinterpret_cast<HTREEITEM>(
            SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    }
    for (const char16_t* sub : {u"DirectInput", u"XInput"}) {
        TVINSERTSTRUCTW ins{};
        // Both go under the fifth entry, which gives the picture a second level with its lines and
        // button.
        ins.hParent = items[4];
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT;
        ins.item.pszText = const_cast<LPWSTR>(sub);
        SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins));
    }
    // Children are drawn only under an expanded parent; without this the two rows would be missing
    // from the picture.
    SendMessageW(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(items[4]));
    SendMessageW(tv, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[2]));
    SetFocus(tv);
    CheckDlgButton(dlg, 10, BST_CHECKED);
    // Checks 11 and clears the rest of the range 11 to 12. The check box with id 10 lies outside
    // it and keeps its own state.
    CheckRadioButton(dlg, 11, 12, 11);

    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(mirabu::dialog::RenderDialog(dlg, &px, &w, &h));
    EXPECT_TRUE(mirabu::dialog::WriteDialogPng(dlg, "dialog-tree.png"));
    SCounts c = Count(px);
    EXPECT_GT(c.dark, 800);
    EXPECT_GT(c.blue, 1000);
    // What the window shows was presented to it as well.
    while (PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {
        // Takes out and dispatches what is queued, so that pending paint messages are handled
        // before the last frame is read.
        MSG m{};
        PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
        DispatchMessageW(&m);
    }
    std::vector<std::uint32_t> shown;
    int sw = 0, sh = 0;
    ASSERT_TRUE(mirabu::GetLastFrame(dlg, &shown, &sw, &sh));
    RECT cr{};
    GetClientRect(dlg, &cr);
    // The presented frame covers the client area. GetClientRect starts at 0, 0, so right and
    // bottom are its width and height.
    EXPECT_EQ(sw, cr.right);
    EXPECT_EQ(sh, cr.bottom);
    DestroyWindow(dlg);

    // The error report: icon, read-only text with a scroll bar, copy and OK buttons.
    auto report =
        Template(236, u"ゲームタイトル", 347, 217,
                 {Item(1329, u"STATIC", u"", SS_ICON, 7, 7, 20, 20),
                  Item(1177, u"EDIT", u"", ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP, 36,
                       7, 304, 186),
                  Item(1289, u"BUTTON", u"クリップボードにコピー(&C)", WS_TABSTOP, 36, 196, 81, 14),
                  Item(1, u"BUTTON", u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 290, 196, 50, 14)});
    // The font size and the edit's sunken border are set before the template is registered;
    // items[1] is the edit with id 1177.
    report.pointSize = 10;
    report.items[1].exStyle = WS_EX_CLIENTEDGE;
    mirabu::dialog::RegisterDialogTemplate(report);
    std::u16string text =
        u"エラーが発生したため、アプリケーションを終了します。\r\n"
        u"──────────────────────────\r\n【エラー番号】\r\nhr80004005\r\n\r\n"
        u"【エラー内容】\r\nエラーが発生しました。\r\n\r\n"
        u"──────────────────────────\r\n"
        u"ユーザーサポートにお問い合わせの際には、エラー内容として上記内容をお伝えください。\r\n"
        u"　e-mail：support@mirabu.example\r\n\r\n"
        u"SOLANCE オフィシャルサイト上でサポート情報を提供しております。\r\n"
        u"　URL：https://mirabu.example/support/\r\n";
    // Set once the PNG is written, so a later call does not draw it again. If the write fails it
    // stays false, and the last check of the test reports that.
    bool shot = false;
    mirabu::dialog::SetDialogDriver([&](HWND d) {
        if (!shot) {
            shot = mirabu::dialog::WriteDialogPng(d, "dialog-error-report.png");
            std::vector<std::uint32_t> p;
            int rw = 0, rh = 0;
            mirabu::dialog::RenderDialog(d, &p, &rw, &rh);
            // The red comes from the icon that ReportProc sets in WM_INITDIALOG, so this also
            // shows that the driver runs after the dialog is filled.
            EXPECT_GT(Count(p).red, 300);
        }
        // With nothing pressed, the default button answers; that is OK here, and ReportProc turns
        // it into the result 1.
        return false;
    });
    // The id 236 finds the template registered above. The call is modal, so text stays alive for
    // as long as ReportProc can use the pointer.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(236), nullptr, ReportProc,
                              reinterpret_cast<LPARAM>(text.c_str())),
              1);
    EXPECT_TRUE(shot);
}
