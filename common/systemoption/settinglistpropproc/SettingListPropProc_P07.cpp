// The mouse page: wheel actions, the automatic cursor move and hiding, the cursor shape and the
// right and middle button actions.
#include <iterator>
#include <new>

#include "common/MainWindow.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "lib/app/Logger.h"
#include "platform/gdi/WinGdi.h"

namespace {

constexpr int kMoveSlider = 1327;
constexpr int kMoveText = 1328;
constexpr int kHideSlider = 1093;
constexpr int kHideText = 1159;
// Named on its own because this box also switches the delay controls in kHideControls on and off.
constexpr int kAutoHide = 1058;
constexpr int kHideControls[] = {1092, 1093, 1159};
constexpr int kCursorSize = 32;

// Pairs the id of a check box with the setting it shows, so that LoadChecks and StoreCheck handle
// the boxes without a case for each.
constexpr SSettingCheck kChecks[] = {
    {1099, &SSettingValues::wheelAdvancesText},     {1056, &SSettingValues::wheelOpensBacklog},
    {1053, &SSettingValues::wheelClosesBacklog},    {1059, &SSettingValues::cursorToDefaultButton},
    {1060, &SSettingValues::cancelAutoMoveOnMouse}, {kAutoHide, &SSettingValues::cursorAutoHide},
};

// Radio pairs: the value 0 and 1 controls.
struct SRadioPair {
    // The position in the array is the stored value, so swapping the two ids would swap the
    // meaning of the saved setting.
    int controls[2];
    BYTE SSettingValues::*value;
};
constexpr SRadioPair kRadios[] = {
    {{1276, 1277}, &SSettingValues::cursorType},
    {{1278, 1281}, &SSettingValues::rightClickAction},
    {{1282, 1283}, &SSettingValues::middleClickAction},
};

// Ties a slider to its text and its setting. The range from `a` to `b` and the step count are used
// both to place the slider and to read it back, so the two directions cannot drift apart. Split
// evenly, 1000 to 10000 in 9 steps makes 1000 a step.
struct SSlider {
    int control;
    int text;
    DWORD SSettingValues::*value;
    int a;
    int b;
    int steps;
};
constexpr SSlider kSliders[] = {
    {kMoveSlider, kMoveText, &SSettingValues::cursorMoveTime, 1, 1000, 10},
    {kHideSlider, kHideText, &SSettingValues::cursorHideDelay, 1000, 10000, 9},
};

constexpr int kDescribed[] = {1279, 1276, 1280, 1277, 1099, 1056, 1053, 1059, 1060, 1326,
                              1327, 1058, 1092, 1093, 1396, 1278, 1281, 1397, 1282, 1283};

struct SPage08Work : CSettingPageWork {
    CSettingPageItem items[std::size(kDescribed)];
};

// Paints one of the two cursor samples into its owner-drawn field, with a thin frame around it.
void DrawCursorPreview(const DRAWITEMSTRUCT* dis, DWORD index) {
    // Keeps the index inside g_AppCursors, which is read below.
    if (index >= APP_CURSOR_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    const RECT& r = dis->rcItem;
    // One pixel larger than the 32 by 32 cursor on each side: for a field at 0, 0 the frame runs
    // from -1 to 33, so its lines do not cover the cursor.
    RECT frame{r.left - 1, r.top - 1, r.left + kCursorSize + 1, r.top + kCursorSize + 1};
    FrameRect(dis->hDC, &frame, GetSysColorBrush(COLOR_BTNSHADOW));
    // An empty place in the cursor table stands for the system's standard arrow.
    HCURSOR cursor =
        g_AppCursors[index] != nullptr ? g_AppCursors[index] : LoadCursorW(nullptr, IDC_ARROW);
    // Width and height 0 without DI_DEFAULTSIZE draw the cursor at its own size.
    DrawIconEx(dis->hDC, r.left, r.top, cursor, 0, 0, 0, nullptr, DI_NORMAL);
}

} // namespace

const SettingControlHelp g_SettingPage07Help[] = {
    {{1099, 0, 0, 0},
     u"マウスホイールを下回転（手前に回転）させることでテキストを進められるようにします。"},
    {{1056, 0, 0, 0},
     u"テキスト表示中にマウスホイールを上（奥）に回転させることで履歴を開くようにします。"},
    {{1053, 0, 0, 0},
     u"履歴表示中、スクロールバーが下端にあるときに\n更にマウスホイールを下（手前）に回転させること"
     u"で履歴を閉じられるようにします。"},
    {{1059, 0, 0, 0},
     u"マウスカーソルを自動的にデフォルトのボタンの上に移動するようにします。\nただし、直前の操作が"
     u"マウス以外のものだった場合はこの機能はキャンセルされます。"},
    {{1326, 1327, 0, 0}, u"マウスカーソルを自動的に移動する際の移動時間です。"},
    {{1060, 0, 0, 0},
     u"マウスカーソルが自動的にデフォルトのボタンの上に移動している最中に、マウスを移動することで自"
     u"動移動を中断できるようにします。"},
    {{1092, 1093, 0, 0}, u"マウスカーソルを隠すまでの待ち時間を設定します。"},
    {{1159, 0, 0, 0}, u"マウスカーソルを隠すまでの時間です。"},
    {{1058, 0, 0, 0},
     u"一定時間マウスを動かさなかった際にマウスカーソルを自動的に隠すようにします。"},
    {{1276, 1279, 0, 0}, u"OS で設定した標準のカーソルを使用します。"},
    {{1277, 1280, 0, 0}, u"モノクロカーソルを使用します。"},
    {{1396, 0, 0, 0}, u"マウスの右ボタンをクリックした時の動作を設定します。"},
    {{1278, 1282, 0, 0}, u"メニューを表示します。"},
    {{1281, 1283, 0, 0}, u"メッセージウィンドウを消去/表示します。"},
    {{1397, 0, 0, 0}, u"マウスの中ボタンをクリックした時の動作を設定します。"},
    {{-1, 0, 0, 0}, nullptr},
};

// Works directly on the settings. The three tables above drive both filling the controls and
// storing a change, so a further check box, radio pair or slider mostly needs a table row and a
// template line.
INT_PTR CALLBACK SettingPage07Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    SSettingValues& v = work->m_Values;
    switch (message) {
        case WM_INITDIALOG: {
            auto* pageWork = new (std::nothrow) SPage08Work();
            SetPageWork(work, pageWork);
            if (pageWork != nullptr) {
                AttachPageItems(page, work, pageWork->items, kDescribed, std::size(kDescribed));
            }
            for (const SSlider& s : kSliders) {
                SetupSlider(page, s.control, s.a, s.b, static_cast<int>(v.*s.value), s.steps);
                SetDlgItemTextW(page, s.text, SecondsText(v.*s.value).c_str());
            }
            LoadChecks(page, v, kChecks, std::size(kChecks));
            // The delay slider and its labels make sense only while hiding is on, so they follow
            // the box from the start and again after each click on it.
            EnableControls(page, kHideControls, std::size(kHideControls), v.cursorAutoHide);
            for (const SRadioPair& r : kRadios) {
                // Both buttons are set from the value; a stored value other than 0 or 1 leaves the
                // pair without a choice.
                SetCheck(page, r.controls[0], v.*r.value == 0);
                SetCheck(page, r.controls[1], v.*r.value == 1);
            }
            return TRUE;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            // The message carries the trackbar's window and not its id, so the id is looked up to
            // find the row in kSliders.
            const auto trackbar = reinterpret_cast<HWND>(lParam);
            const int control = GetDlgCtrlID(trackbar);
            for (const SSlider& s : kSliders) {
                if (s.control == control) {
                    v.*s.value = static_cast<DWORD>(GetSliderValue(trackbar, s.a, s.b, s.steps));
                    SetDlgItemTextW(page, s.text, SecondsText(v.*s.value).c_str());
                    MarkSettingsModified(work);
                }
            }
            return TRUE;
        }
        case WM_COMMAND: {
            const int control = LOWORD(wParam);
            // Other notifications, such as a change of focus, must not mark the settings as
            // modified.
            if (HIWORD(wParam) != BN_CLICKED) {
                return TRUE;
            }
            // A true result means that the id was in kChecks and the setting already holds the new
            // state, which is why cursorAutoHide can be read right after it.
            if (StoreCheck(page, &v, kChecks, std::size(kChecks), control)) {
                if (control == kAutoHide) {
                    EnableControls(page, kHideControls, std::size(kHideControls), v.cursorAutoHide);
                }
                MarkSettingsModified(work);
                return TRUE;
            }
            for (const SRadioPair& r : kRadios) {
                for (BYTE i = 0; i < 2; ++i) {
                    if (r.controls[i] == control) {
                        // Control 1281, for example, is at position 1 of the second pair, so
                        // clicking it sets rightClickAction to 1.
                        v.*r.value = i;
                        MarkSettingsModified(work);
                    }
                }
            }
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (dis->CtlID == 1279 || dis->CtlID == 1280) {
                // The left field shows cursor 0 and the right one cursor 1, the same numbers that
                // the radio buttons below them store in cursorType.
                DrawCursorPreview(dis, dis->CtlID == 1279 ? 0 : 1);
                return TRUE;
            }
            return FALSE;
        }
        case WM_DESTROY:
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

// The page finds its controls by id alone, so the ids here have to match those in kChecks, kRadios
// and kSliders.
void RegisterSettingPage07Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(174);
    AddCheck(&t, 1099, u"マウスホイールでテキストを進める(&B)", 7, 5, 270);
    AddCheck(&t, 1056, u"マウスホイールで履歴を開く(&O)", 7, 18, 270);
    AddCheck(&t, 1053, u"マウスホイールで履歴を閉じる(&D)", 7, 31, 270);
    AddGroup(&t, IDC_STATIC, u"マウスカーソル形状", 7, 45, 110, 60);
    // SS_OWNERDRAW makes this field and the next one ask the page for their picture through
    // WM_DRAWITEM.
    AddItem(&t, 1279, u"STATIC", u"", WS_VISIBLE | SS_OWNERDRAW, 20, 58, 24, 24);
    AddItem(&t, 1280, u"STATIC", u"", WS_VISIBLE | SS_OWNERDRAW, 70, 58, 24, 24);
    AddRadio(&t, 1276, u"(&1)", 20, 88, 40, true);
    AddRadio(&t, 1277, u"(&2)", 70, 88, 40, false);
    AddCheck(&t, 1059, u"マウスカーソルをデフォルトのボタンの上に移動する(&M)", 7, 110, 270);
    AddLabel(&t, 1326, u"移動時間(&V) :", 17, 127, 60);
    AddSlider(&t, kMoveSlider, false, 80, 122, 140, 16);
    AddLabel(&t, kMoveText, u"", 224, 127, 50);
    AddCheck(&t, 1060, u"マウスが移動したら、自動移動をキャンセルする(&C)", 17, 141, 260);
    AddCheck(&t, kAutoHide, u"マウスカーソルを自動的に隠す(&A)", 7, 155, 270);
    AddLabel(&t, 1092, u"隠すまでの待ち時間(&T)", 17, 172, 80);
    AddSlider(&t, kHideSlider, false, 100, 167, 120, 16);
    AddLabel(&t, kHideText, u"", 224, 172, 50);
    AddLabel(&t, 1396, u"右クリック :", 7, 191, 50);
    AddRadio(&t, 1278, u"メニュー(&Q)", 60, 190, 70, true);
    AddRadio(&t, 1281, u"ウィンドウ消去(&W)", 135, 190, 90, false);
    AddLabel(&t, 1397, u"中クリック :", 7, 206, 50);
    AddRadio(&t, 1282, u"メニュー(&E)", 60, 205, 70, true);
    AddRadio(&t, 1283, u"ウィンドウ消去(&R)", 135, 205, 90, false);
    mirabu::dialog::RegisterDialogTemplate(t);
}
