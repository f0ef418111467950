// The others page: the boot dialog, save comments and the behaviour while inactive.
#include <iterator>
#include <new>

#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"

namespace {

// Used in both directions, by LoadChecks when the page opens and by StoreCheck on a click; the ids
// must match those in the template below.
constexpr SSettingCheck kChecks[] = {
    {1117, &SSettingValues::showBootDialog},
    {1123, &SSettingValues::saveCommentInput},
    {1122, &SSettingValues::stopWhenInactive},
};
constexpr int kDescribed[] = {1117, 1123, 1122};

// Holds the items for as long as the page exists: AttachPageItems gets their address, and
// WM_DESTROY deletes them with the page's work.
struct SPage03Work : CSettingPageWork {
    CSettingPageItem items[std::size(kDescribed)];
};

} // namespace

const SettingControlHelp g_SettingPage03Help[] = {
    {{1123, 0, 0, 0}, u"セーブ時にコメントを入力できるようにします。"},
    {{1122, 0, 0, 0},
     u"ゲームのウインドウが非アクティブになったら動作を停止させます。\n※ＢＧＭ等のサウンドは停止し"
     u"ません。"},
    {{1117, 0, 0, 0},
     u"ゲーム起動時に起動設定ダイアログを表示するようにします。\n起動設定ダイアログではゲームの "
     u"Direct3D に関係する詳細な設定を行えます。"},
    {{-1, 0, 0, 0}, nullptr},
};

// Clicks change only the values in the dialog's work; unlike the sound page, nothing here is
// applied to the running game.
INT_PTR CALLBACK SettingPage03Proc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_INITDIALOG: {
            auto* pageWork = new (std::nothrow) SPage03Work();
            SetPageWork(work, pageWork);
            // If the allocation failed the checks are still loaded and usable, just without
            // attached items.
            if (pageWork != nullptr) {
                AttachPageItems(page, work, pageWork->items, kDescribed, std::size(kDescribed));
            }
            LoadChecks(page, work->m_Values, kChecks, std::size(kChecks));
            return TRUE;
        }
        case WM_COMMAND:
            // Other notifications, and clicks that StoreCheck does not take, must not mark the
            // settings modified.
            if (HIWORD(wParam) == BN_CLICKED &&
                StoreCheck(page, &work->m_Values, kChecks, std::size(kChecks), LOWORD(wParam))) {
                MarkSettingsModified(work);
            }
            return TRUE;
        case WM_DESTROY:
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

void RegisterSettingPage03Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(151);
    // Rows are 15 apart (7, 22, 37), so a further check would go at 52.
    AddCheck(&t, 1117, u"起動設定ダイアログを表示(&B)", 7, 7, 260);
    AddCheck(&t, 1123, u"セーブファイルのコメントを入力する(&N)", 7, 22, 260);
    AddCheck(&t, 1122, u"非アクティブ時は動作を停止する(&I)", 7, 37, 260);
    mirabu::dialog::RegisterDialogTemplate(t);
}
