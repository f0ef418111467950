// The text page: message window opacity, text speed, the auto mode's page wait with a preview of
// both, and the text options.
#include <iterator>
#include <new>
#include <string>

#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "platform/dialog/CommCtrl.h"

namespace {

constexpr UINT_PTR kPreviewTimer = 100;
// Serves both as the timer's interval and as the time credited for each WM_TIMER. No clock is
// read, so the preview runs slower when timer messages come late.
constexpr UINT kPreviewTick = 16;
constexpr DWORD kPreviewCharacters = 37;
constexpr DWORD kPreviewPause = 30;
constexpr int kPreview = 1121;

// The member pointer lets one loop load and store the sliders. restartsPreview marks the values
// that the preview's timing depends on.
struct SSlider {
    int control;
    DWORD SSettingValues::*value;
    int a;
    int b;
    int steps;
    bool restartsPreview;
};
// Range divided by steps gives the grain: 1 for the opacity, 10 for the text speed, 500 for the
// base wait and 20 for the wait per character. The ids hold for this page only; 1060 and 1061 are
// switches on the sound page.
constexpr SSlider kSliders[] = {
    {1032, &SSettingValues::windowOpacity, 0, 256, 256, false},
    {1034, &SSettingValues::textSpeed, 0, 100, 10, true},
    {1061, &SSettingValues::autoWaitBase, 0, 5000, 10, true},
    {1060, &SSettingValues::autoWaitPerChar, 0, 200, 10, true},
};

// LoadChecks and StoreCheck both work from this table, so a check is loaded and stored through the
// same member.
constexpr SSettingCheck kChecks[] = {
    {1045, &SSettingValues::textDecoration},    {1050, &SSettingValues::characterTextColour},
    {1046, &SSettingValues::choiceCancelsSkip}, {1048, &SSettingValues::clickCancelsSkip},
    {1047, &SSettingValues::choiceCancelsAuto}, {1049, &SSettingValues::clickCancelsAuto},
    {1095, &SSettingValues::skipUnreadText},    {1051, &SSettingValues::simpleTextWhenFast},
    {1043, &SSettingValues::textAntialias},
};

constexpr int kDescribed[] = {1149, 1310, 1032, 1311, 1150, 1312, 1034, 1313, 1152,
                              1314, 1061, 1315, 1151, 1316, 1060, 1317, 1121, 1045,
                              1050, 1046, 1048, 1047, 1049, 1095, 1051};

struct SPage02Work : CSettingPageWork {
    CSettingPageItem items[std::size(kDescribed)];
};

void ShowPreview(HWND page, DWORD shown) {
    SetDlgItemTextW(page, kPreview, std::u16string(shown, u'■').c_str());
}

// Leaves the state alone: while characters are being typed the row begins again, and during the
// page wait the waiting time begins again.
void RestartPreview(STextPreview* preview) {
    preview->shown = 0;
    preview->elapsed = 0;
}

} // namespace

// Only the length is set here, because WM_TIMER copies the delay and the waits from the settings
// before each advance.
void ResetTextPreview(STextPreview* preview) {
    *preview = {};
    preview->total = kPreviewCharacters;
}

// Goes round four states: a pause before the text (0), typing (1), the auto mode's page wait (2)
// and a pause with the full row (3). At most one change of state happens per call, and each change
// sets elapsed back to 0, so surplus time is not carried into the next state.
void AdvanceTextPreview(STextPreview* p, DWORD ms) {
    p->elapsed += ms;
    switch (p->state) {
        case 0:
            // With ticks of 16 a pause of 30 ends on the second one, at 32.
            if (p->elapsed >= kPreviewPause) {
                p->state = 1;
                p->elapsed = 0;
            }
            break;
        case 1:
            // Time left over counts towards the next character: with a delay of 30, two ticks give
            // 32, which shows one character and keeps 2. A delay of 0 shows the whole row in one
            // call, and then only the test against total ends the loop.
            while (p->shown < p->total && p->elapsed >= p->delay) {
                ++p->shown;
                p->elapsed -= p->delay;
            }
            if (p->shown >= p->total) {
                p->state = 2;
                p->elapsed = 0;
            }
            break;
        case 2:
            // With a base of 1000 and 20 per character the wait is 1000 + 37 * 20 = 1740, reached
            // on the 109th tick of 16.
            if (p->elapsed >= p->waitBase + p->total * p->waitPerChar) {
                p->state = 3;
                p->elapsed = 0;
            }
            break;
        default:
            if (p->elapsed >= kPreviewPause) {
                // Emptying the row here lets the timer's comparison see a change and blank the
                // control; state 0 then holds it empty for another pause.
                p->shown = 0;
                p->elapsed = 0;
                p->state = 0;
            }
            break;
    }
}

// The texts for 1061 and 1060 tell the player the formula that AdvanceTextPreview uses in state 2,
// so the two have to be changed together.
const SettingControlHelp g_SettingPage02Help[] = {
    {{1032, 1149, 0, 0}, u"メッセージウインドウ内部の不透明度を設定します。"},
    {{1034, 1150, 0, 0}, u"次の文字を表示するまでの時間を設定します。"},
    {{1061, 1152, 0, 0},
     u"オートモードが有効になっている時に、改ページを行うまでの基本待ち時間を設定します。\n※改頁待"
     u"ち時間 ＝ 基本 ＋ 文字数 × 文字単位"},
    {{1060, 1151, 0, 0},
     u"オートモードが有効になっている時に、改ページを行うまでの文字単位での待ち時間を設定します。\n"
     u"※改頁待ち時間 ＝ 基本 ＋ 文字数 × 文字単位"},
    {{1121, 0, 0, 0}, u"文字送りと改ページの速度のプレビューです。"},
    {{1051, 0, 0, 0},
     u"スキップモードや早送りの際に、アンチエイリアス無し、文字装飾無しでテキストを表示することで早"
     u"送りを高速化します。"},
    {{1045, 0, 0, 0}, u"文字に影や縁を付けて表示します。"},
    {{1050, 0, 0, 0}, u"キャラクターの台詞の文字をキャラクター毎に設定した色で表示します。"},
    {{1046, 0, 0, 0}, u"選択肢が表示された時に、スキップモードを解除します。"},
    {{1047, 0, 0, 0}, u"選択肢が表示された時に、オートモードを解除します。"},
    {{1048, 0, 0, 0}, u"スキップモードを skip ボタン以外をクリックしても解除できるようにします。"},
    {{1049, 0, 0, 0}, u"オートモードを auto ボタン以外をクリックしても解除できるようにします。"},
    {{1095, 0, 0, 0}, u"未読テキストもスキップするようにします。"},
    {{-1, 0, 0, 0}, nullptr},
};

INT_PTR CALLBACK SettingPage02Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    SSettingValues& v = work->m_Values;
    STextPreview& preview = work->m_Preview;
    switch (message) {
        case WM_INITDIALOG: {
            auto* pageWork = new (std::nothrow) SPage02Work();
            SetPageWork(work, pageWork);
            if (pageWork != nullptr) {
                AttachPageItems(page, work, pageWork->items, kDescribed, std::size(kDescribed));
            }
            // Runs for as long as the page exists and is stopped in WM_DESTROY.
            SetTimer(page, kPreviewTimer, kPreviewTick, nullptr);
            for (const SSlider& s : kSliders) {
                SetupSlider(page, s.control, s.a, s.b, static_cast<int>(v.*s.value), s.steps);
            }
            LoadChecks(page, v, kChecks, std::size(kChecks));
            ResetTextPreview(&preview);
            SetDlgItemTextW(page, kPreview, u"");
            return TRUE;
        }
        case WM_TIMER: {
            if (wParam != kPreviewTimer) {
                return FALSE;
            }
            // Copied on every tick, so a moved slider affects the preview from the next tick on
            // without being told separately.
            preview.delay = v.textSpeed;
            preview.waitBase = v.autoWaitBase;
            preview.waitPerChar = v.autoWaitPerChar;
            // The text is set only when the count has changed; with a long delay many ticks add no
            // character and need no redraw.
            const DWORD before = preview.shown;
            AdvanceTextPreview(&preview, kPreviewTick);
            if (preview.shown != before) {
                ShowPreview(page, preview.shown);
            }
            return TRUE;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            const int control = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            for (const SSlider& s : kSliders) {
                if (s.control != control) {
                    continue;
                }
                const auto value = static_cast<DWORD>(
                    GetSliderValue(reinterpret_cast<HWND>(lParam), s.a, s.b, s.steps));
                // Must be compared before the new value is stored below. Scroll messages that
                // yield the same value, such as a small drag within one step, then do not restart
                // the preview.
                if (s.restartsPreview && value != v.*s.value) {
                    RestartPreview(&preview);
                }
                v.*s.value = value;
                MarkSettingsModified(work);
            }
            return TRUE;
        }
        case WM_COMMAND:
            // StoreCheck's result decides whether the settings are marked, so a click it does not
            // take leaves them unmodified.
            if (HIWORD(wParam) == BN_CLICKED &&
                StoreCheck(page, &v, kChecks, std::size(kChecks), LOWORD(wParam))) {
                MarkSettingsModified(work);
            }
            return TRUE;
        case WM_DESTROY:
            KillTimer(page, kPreviewTimer);
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

void RegisterSettingPage02Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(141);
    const struct {
        int label;
        const char16_t* text;
        int low;
        const char16_t* lowText;
        int slider;
        int high;
        const char16_t* highText;
        int y;
    } rows[] = {
        {1149, u"不透明度(&W)", 1310, u"透明", 1032, 1311, u"不透明", 7},
        {1150, u"速度(&C)", 1312, u"速い", 1034, 1313, u"遅い", 27},
        {1152, u"基本(&P)", 1314, u"短い", 1061, 1315, u"長い", 59},
        {1151, u"文字単位(&O)", 1316, u"短い", 1060, 1317, u"長い", 79},
    };
    // Frames the two page wait rows: it spans 48 to 96, and the lower row's slider ends at 79 + 16
    // = 95.
    AddGroup(&t, IDC_STATIC, u"改頁待ち", 7, 48, 273, 48);
    for (const auto& r : rows) {
        // Labels sit 4 below the row's y to line up with the middle of the slider, which is 16
        // high.
        AddLabel(&t, r.label, r.text, 14, r.y + 4, 52);
        AddLabel(&t, r.low, r.lowText, 68, r.y + 4, 28, SS_RIGHT);
        AddSlider(&t, r.slider, false, 98, r.y, 140, 16);
        if (r.slider == 1032) {
            t.items.back().style |= TBS_NOTICKS; // 256 steps: no room for their ticks
        }
        AddLabel(&t, r.high, r.highText, 240, r.y + 4, 36);
    }
    AddItem(&t, kPreview, u"STATIC", u"", WS_VISIBLE | SS_LEFT | SS_SUNKEN, 7, 100, 273, 20);
    AddCheck(&t, 1045, u"文字装飾(&S)", 7, 126, 130);
    AddCheck(&t, 1050, u"キャラクター毎にセリフの色を変える(&R)", 140, 126, 140);
    AddCheck(&t, 1046, u"選択でスキップモードを解除する(&K)", 7, 140, 133);
    AddCheck(&t, 1048, u"クリックでスキップモードを解除する(&L)", 140, 140, 140);
    AddCheck(&t, 1047, u"選択でオートモードを解除する(&G)", 7, 154, 133);
    AddCheck(&t, 1049, u"クリックでオートモードを解除する(&H)", 140, 154, 140);
    AddCheck(&t, 1095, u"未読テキストもスキップする(&S)", 7, 168, 133);
    AddCheck(&t, 1051, u"早送り時は文字を簡易表示する(&U)", 140, 168, 140);
    AddCheck(&t, 1043, u"アンチエイリアス(&A)", 7, 182, 133, false);
    mirabu::dialog::RegisterDialogTemplate(t);
}
