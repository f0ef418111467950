// The confirmation page: which confirmations and warnings the game shows.
#include <iterator>
#include <new>

#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"

namespace {

constexpr int kDescribed[] = {1146, 1050, 1060, 1056, 1057, 1145, 1058,
                              1059, 1051, 1054, 1147, 1150, 1149};

// Holds nothing but the attached items; the state of the check boxes lives in the confirmation
// mask of the settings.
struct SPage06Work : CSettingPageWork {
    CSettingPageItem items[std::size(kDescribed)];
};

} // namespace

// The row with -1 ends the table and must stay last.
const SettingControlHelp g_SettingPage06Help[] = {
    {{1145, 0, 0, 0},
     u"未読状態のテキストをスキップしようとした際に警告を表示します。\n\n※未読テキストをスキップで"
     u"きる設定にしている場合は、この設定は無視されます。"},
    {{1146, 0, 0, 0}, u"セーブデータを上書きする際に確認をとります。"},
    {{1050, 0, 0, 0}, u"セーブデータをロードする際に確認をとります。"},
    {{1051, 0, 0, 0}, u"クイックセーブする際に確認をとります。"},
    {{1054, 0, 0, 0}, u"クリックロードする際に確認をとります。"},
    {{1060, 0, 0, 0}, u"セーブデータを削除する際に確認をとります。"},
    {{1056, 0, 0, 0}, u"設定を確定する際に確認をとります。"},
    {{1057, 0, 0, 0}, u"設定を確定せずにダイアログを閉じる際に確認をとります。"},
    {{1058, 0, 0, 0}, u"タイトルに戻る際に確認をとります。"},
    {{1059, 0, 0, 0}, u"ゲームを終了させる際に確認をとります。"},
    {{-1, 0, 0, 0}, nullptr},
};

// Treats its check boxes as bits of one mask. g_ConfirmationControls links a control id to a bit
// number, both when the boxes are filled at the start and when one of them is clicked.
INT_PTR CALLBACK SettingPage06Proc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    // A reference, so the assignment under WM_COMMAND changes the settings themselves and no
    // separate step stores the page.
    DWORD& mask = work->m_Values.confirmationMask;
    switch (message) {
        case WM_INITDIALOG: {
            auto* pageWork = new (std::nothrow) SPage06Work();
            SetPageWork(work, pageWork);
            // Without page work the items are not attached, but the boxes below are still filled,
            // since they need only the mask.
            if (pageWork != nullptr) {
                AttachPageItems(page, work, pageWork->items, kDescribed, std::size(kDescribed));
            }
            for (const SConfirmationControl* c = g_ConfirmationControls; c->controlId != -1; ++c) {
                // The table is shared and may name controls that this page does not have; those
                // are skipped.
                if (GetDlgItem(page, c->controlId) != nullptr) {
                    // A kind of 3 tests 1u << 3 = 8, so a mask of 0x0A ticks the boxes of kinds 1
                    // and 3.
                    SetCheck(page, c->controlId, (mask & (1u << c->kind)) != 0);
                }
            }
            return TRUE;
        }
        case WM_COMMAND: {
            const int control = LOWORD(wParam);
            for (const SConfirmationControl* c = g_ConfirmationControls; c->controlId != -1; ++c) {
                if (c->controlId == control) {
                    const DWORD bit = 1u << c->kind;
                    // Only the bit of this control changes. From 0x0A, clearing kind 3 gives 0x02
                    // and setting kind 0 gives 0x0B. The shift requires a kind below 32.
                    mask = IsChecked(page, control) ? mask | bit : mask & ~bit;
                }
            }
            MarkSettingsModified(work);
            return TRUE;
        }
        case WM_DESTROY:
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

// The ids are the only link to g_ConfirmationControls: a box whose id is missing from that table
// would be neither filled nor stored.
void RegisterSettingPage06Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(172);
    AddGroup(&t, IDC_STATIC, u"セーブ・ロード", 7, 4, 135, 88);
    AddCheck(&t, 1146, u"セーブ確認(&1)", 14, 16, 120);
    AddCheck(&t, 1051, u"クイックセーブ確認(&4)", 14, 30, 120);
    AddCheck(&t, 1060, u"セーブデータの削除確認(&3)", 14, 44, 125);
    AddCheck(&t, 1050, u"ロード確認(&2)", 14, 58, 120);
    AddCheck(&t, 1054, u"クイックロード確認(&5)", 14, 72, 120);
    AddGroup(&t, IDC_STATIC, u"環境設定", 148, 4, 132, 46);
    AddCheck(&t, 1056, u"設定の適用確認(&7)", 155, 16, 120);
    AddCheck(&t, 1057, u"設定のキャンセル確認(&8)", 155, 30, 120);
    AddGroup(&t, IDC_STATIC, u"メッセージウィンドウ", 148, 54, 132, 38);
    AddCheck(&t, 1145, u"未読テキストのスキップ警告(&9)", 155, 68, 122);
    AddGroup(&t, IDC_STATIC, u"終了確認", 7, 96, 135, 46);
    AddCheck(&t, 1058, u"タイトルに戻る確認(&0)", 14, 108, 120);
    AddCheck(&t, 1059, u"ゲーム終了確認(&Q)", 14, 122, 120);
    AddGroup(&t, IDC_STATIC, u"その他", 148, 96, 132, 74, false);
    AddCheck(&t, 1147, u"アイテムを捨てる確認(&W)", 155, 108, 122, false);
    AddCheck(&t, 1150, u"アイテムを移動しきれなかった通知(&E)", 155, 122, 122, false);
    AddCheck(&t, 1149, u"チュートリアル開始確認(&R)", 155, 136, 122, false);
    AddCheck(&t, 1148, u"スキル画面からアビリティ画面へ移動する確認(&E)", 155, 150, 122, false);
    mirabu::dialog::RegisterDialogTemplate(t);
}
