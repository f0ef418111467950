// The screen page: screen effects, heavy image effects and the frame-rate limit.
#include <iterator>
#include <new>

#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"

namespace {

// One table drives both directions: LoadChecks fills the boxes from it when the page opens, and
// StoreCheck uses it when a button is clicked. A new check box needs a row here and a control with
// the same id in the template.
constexpr SSettingCheck kChecks[] = {
    {1044, &SSettingValues::screenEffects},
    {1045, &SSettingValues::heavyEffects},
    {1053, &SSettingValues::interfaceAnimation},
};
// The position in this array is the stored setting, so frameRateIndex 2 means control 1119, the 60
// fps radio. Reordering the ids would change the meaning of values already saved.
constexpr int kRates[] = {1117, 1118, 1119, 1120};
constexpr int kDescribed[] = {1044, 1045, 1053, 1304, 1117, 1118, 1119, 1120};

// The array takes its size from kDescribed, the same table and count that AttachPageItems
// receives, so the two grow together.
struct SPage13Work : CSettingPageWork {
    CSettingPageItem items[std::size(kDescribed)];
};

} // namespace

// A row holds up to four control ids that share one text, with zeros in the unused places. The row
// with -1 and a null text ends the table.
const SettingControlHelp g_SettingPage11Help[] = {
    {{1044, 0, 0, 0},
     u"トランジションやフラッシュ等の画面エフェクトを使用するかどうかを設定します。\n※一部対応して"
     u"いないものがあります。"},
    {{1045, 0, 0, 0},
     u"ボカシ等の処理の負荷が高い画像エフェクトを使用するかどうかを設定します。\n※一部対応していな"
     u"いものがあります。"},
    {{1304, 0, 0, 0},
     u"フレームレートを調整します。\n※垂直同期が有効になっている場合は無視されます。"},
    {{1117, 0, 0, 0},
     u"フレームレートを 15 fps に制限します。\nCPU の負荷を軽減したい場合に有効です。\n※垂直同期が"
     u"有効になっている場合は無視されます。"},
    {{1118, 0, 0, 0},
     u"フレームレートを 30 fps に制限します。\n※垂直同期が有効になっている場合は無視されます。"},
    {{1119, 0, 0, 0},
     u"フレームレートを 60 fps に制限します。（推奨）\n※垂直同期が有効になっている場合は無視されま"
     u"す。"},
    {{1120, 0, 0, 0},
     u"フレームレートを制限せず、フルパワーで動作します。\n※垂直同期が有効になっている場合は無視さ"
     u"れます。"},
    {{-1, 0, 0, 0}, nullptr},
};

INT_PTR CALLBACK SettingPage11Proc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_INITDIALOG: {
            // If the allocation fails, the page still opens and its settings still work; it just
            // has no described items.
            auto* pageWork = new (std::nothrow) SPage13Work();
            SetPageWork(work, pageWork);
            if (pageWork != nullptr) {
                AttachPageItems(page, work, pageWork->items, kDescribed, std::size(kDescribed));
            }
            LoadChecks(page, work->m_Values, kChecks, std::size(kChecks));
            // An index of 4 or more matches no radio and leaves the whole group clear.
            for (size_t i = 0; i < std::size(kRates); ++i) {
                SetCheck(page, kRates[i], work->m_Values.frameRateIndex == i);
            }
            return TRUE;
        }
        case WM_COMMAND: {
            const int control = LOWORD(wParam);
            if (HIWORD(wParam) == BN_CLICKED &&
                !StoreCheck(page, &work->m_Values, kChecks, std::size(kChecks), control)) {
                // This search runs when StoreCheck returns false. A click on 1118 matches at
                // position 1, so frameRateIndex becomes 1; an id outside kRates leaves the index
                // as it was.
                for (size_t i = 0; i < std::size(kRates); ++i) {
                    if (kRates[i] == control) {
                        work->m_Values.frameRateIndex = static_cast<BYTE>(i);
                    }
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

// The page procedure finds its controls by id alone, so the ids given here have to agree with
// kChecks, kRates and kDescribed.
void RegisterSettingPage11Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(206);
    AddCheck(&t, 1044, u"画面エフェクトを使用する(&E)", 7, 7, 260);
    AddCheck(&t, 1045, u"ボカシ効果を使用する(&S)", 7, 22, 260);
    AddCheck(&t, 1053, u"ゲームインターフェースのアニメーションを行う(&G)", 7, 37, 260, false);
    AddGroup(&t, 1304, u"フレームレート制限", 7, 55, 150, 72);
    AddRadio(&t, 1117, u"15 fps(&1)", 17, 68, 120, true);
    AddRadio(&t, 1118, u"30 fps(&2)", 17, 82, 120, false);
    AddRadio(&t, 1119, u"60 fps(&3)", 17, 96, 120, false);
    AddRadio(&t, 1120, u"制限無し(&4)", 17, 110, 120, false);
    mirabu::dialog::RegisterDialogTemplate(t);
}
