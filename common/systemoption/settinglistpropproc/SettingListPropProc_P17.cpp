// The analog calibration page: per axis a dead zone on each side of the centre, shown as two
// sliders with the axis's live position as a band on them.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "lib/app/Logger.h"
#include "lib/dx/360Controller.h"
#include "platform/dialog/CommCtrl.h"

namespace {

constexpr int kPadList = 1180;
constexpr int kResetPad = 1289;
// Axis n has its label at 1360 + n, so the eight labels run from 1360 to 1367.
constexpr int kFirstLabel = 1360;
// Sliders come in pairs per axis, the plus side first: axis 0 has 1344 and 1345, axis 7 has 1358
// and 1359. WM_HSCROLL decodes axis and side from this numbering, so the IDs must stay contiguous.
constexpr int kFirstSlider = 1344;
constexpr int kLastSlider = 1359;
// The trigger header has IDs of its own so that OnInit can hide two of its labels on the XInput
// page; the header above the other axes uses IDC_STATIC.
constexpr int kTriggerMaximum = 1368;
constexpr int kTriggerCentre = 1369;
constexpr UINT_PTR kLiveTimer = 102;
constexpr UINT kLiveMs = 10;

constexpr DWORD kKindDirectInput = 1;
constexpr DWORD kKindXInput = 2;
// Full deflection in one direction. It serves as slider range, as clamp limit for live values and
// as the base for mirroring the minus side, so thresholds are in the same unit.
constexpr DWORD kDirectInputMaximum = 4096;
constexpr DWORD kXInputMaximum = 32767;

// Label, plus slider and minus slider for each axis, then the pad list and the reset button. The
// array's length also sizes CPage20Work::items.
constexpr int kDescribed[] = {1360, 1344, 1345, 1361, 1346, 1347, 1362, 1348, 1349,
                              1363, 1350, 1351, 1364, 1352, 1353, 1365, 1354, 1355,
                              1366, 1356, 1357, 1367, 1358, 1359, 1180, 1289};

// The XInput pad has no Z axes, and its triggers have no minus side.
constexpr int kXInputHidden[] = {1362, 1348, 1349, 1365, 1354,
                                 1355, 1357, 1359, 1368, kTriggerCentre};
// Axes 0..5 and 6..7 of the pad's raw values: left X, left Y, right X, right Y, triggers.
constexpr int kXInputAxisOfRaw[PAD_RAW_VALUE_COUNT] = {0, 1, 3, 4, 6, 7};

// Null marks the two Z axes: OnInit leaves their text alone because it hides those rows anyway.
const WCHAR* const kXInputLabels[ANALOG_AXIS_COUNT] = {u"左スティックＸ軸(&X) :",
                                                       u"左スティックＹ軸(&Y) :",
                                                       nullptr,
                                                       u"右スティックＸ軸(&A) :",
                                                       u"右スティックＹ軸(&B) :",
                                                       nullptr,
                                                       u"LT(&1) :",
                                                       u"RT(&2) :"};
// These go straight into the template, so the DirectInput page needs no relabelling when it opens.
const WCHAR* const kDirectInputLabels[ANALOG_AXIS_COUNT] = {
    u"X軸(&X) :",   u"Y軸(&Y) :",   u"Z軸(&Z) :",        u"X回転(&A) :",
    u"Y回転(&B) :", u"Z回転(&C) :", u"トリガー１(&1) :", u"トリガー２(&2) :"};

// State of one open calibration page. OnInit creates it and WM_DESTROY has it deleted. The pad and
// setting pointers refer to objects reached through CSettingWork and are not released here.
class CPage20Work : public CSettingPageWork {
public:
    CSettingPageItem items[std::size(kDescribed)];
    DWORD kind = kKindDirectInput;
    // Stays null on the XInput page, which reads its positions from xinput instead.
    CJoyStick* pad = nullptr;
    // Must be final before the slider ranges and thresholds are set, since both are computed from
    // it.
    DWORD maximum = kDirectInputMaximum;
    CAnalogKeySetting* setting = nullptr;
    C360Controller xinput;
};

// Axis 3 gives 1344 + 6 = 1350 for the plus side, and MinusSlider then gives 1351.
int PlusSlider(DWORD axis) {
    return kFirstSlider + static_cast<int>(axis) * 2;
}
int MinusSlider(DWORD axis) {
    return PlusSlider(axis) + 1;
}

// Both thumbs move away from the centre as the dead zone grows.
void ShowThresholds(HWND page, const CPage20Work* pw) {
    if (pw->setting == nullptr) {
        return;
    }
    for (DWORD axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
        SendDlgItemMessageW(page, PlusSlider(axis), TBM_SETPOS, TRUE,
                            static_cast<LPARAM>(pw->setting->GetThreshold(axis, true)));
        // The minus slider is mirrored, with the centre at its right end. With a maximum of 4096,
        // a threshold of 1000 puts the thumb at 3096, while the plus slider would stand at 1000.
        // The WM_HSCROLL handler undoes the same subtraction.
        SendDlgItemMessageW(
            page, MinusSlider(axis), TBM_SETPOS, TRUE,
            static_cast<LPARAM>(pw->maximum - pw->setting->GetThreshold(axis, false)));
    }
}

// Draws the live value as the selection range of the axis's two trackbars. At most one side gets a
// band with any length; the other collapses to its centre end, which also erases what the previous
// tick drew there. With a maximum of 4096, the value -1000 gives 0..0 on the plus slider and
// 3096..4096 on the minus slider.
void ShowBand(HWND page, const CPage20Work* pw, DWORD axis, LONG value) {
    const auto m = static_cast<LONG>(pw->maximum);
    // Limits the value symmetrically. A 16-bit minimum of -32768 becomes -32767 on the XInput
    // page, which keeps the minus band's start from dropping below 0.
    const LONG v = value > m ? m : value < -m ? -m : value;
    const LONG plusEnd = v > 0 ? v : 0;
    // TBM_SETSEL takes both ends as 16-bit halves of one LPARAM, so a maximum has to fit into a
    // WORD; 32767 and 4096 both do.
    SendDlgItemMessageW(page, PlusSlider(axis), TBM_SETSEL, TRUE,
                        MAKELPARAM(0, static_cast<WORD>(plusEnd)));
    const LONG minusStart = v < 0 ? m - std::labs(v) : m;
    SendDlgItemMessageW(page, MinusSlider(axis), TBM_SETSEL, TRUE,
                        MAKELPARAM(static_cast<WORD>(minusStart), static_cast<WORD>(m)));
}

// The live positions, only while the settings window is the active one.
void ShowLive(HWND page, CPage20Work* pw) {
    // The page is a child window while the active window is a top-level one, hence the comparison
    // with the page's root. On return the bands keep their last state.
    if (GetActiveWindow() != GetAncestor(page, GA_ROOT)) {
        return;
    }
    if (pw->kind == kKindXInput) {
        pw->xinput.Update(kLiveMs, false);
        // The raw values skip the Z axes, so each index is mapped first: raw 2 is axis 3 and lands
        // on sliders 1350 and 1351.
        for (DWORD raw = 0; raw < PAD_RAW_VALUE_COUNT; ++raw) {
            ShowBand(page, pw, static_cast<DWORD>(kXInputAxisOfRaw[raw]),
                     pw->xinput.GetRawValue(raw));
        }
        return;
    }
    // Zeros stand when there is no pad, no device or a failed poll, so the loop below collapses
    // the bands instead of leaving an old position on screen.
    LONG values[ANALOG_AXIS_COUNT] = {};
    DIJOYSTATE state{};
    if (pw->pad != nullptr && pw->pad->GetDevice() != nullptr && pw->pad->Poll(&state)) {
        // This order defines the DirectInput axis numbers and has to agree with kDirectInputLabels
        // and with the axis index given to GetThreshold and SetThreshold.
        const LONG read[ANALOG_AXIS_COUNT] = {state.lX,           state.lY,          state.lZ,
                                              state.lRx,          state.lRy,         state.lRz,
                                              state.rglSlider[0], state.rglSlider[1]};
        std::copy(std::begin(read), std::end(read), values);
    }
    for (DWORD axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
        ShowBand(page, pw, axis, values[axis]);
    }
}

// Switches pad and setting together, so that the live band and the thresholds belong to the same
// slot. The slot must be below DI_DEVICE_LIMIT, and the caller has to call ShowThresholds
// afterwards because the sliders are not touched here.
void ChooseDirectInputPad(CSettingWork* work, CPage20Work* pw, DWORD slot) {
    pw->pad = &work->m_Pads[slot];
    pw->setting = work->m_Analog.GetDirectInput(slot);
}

// Builds the page state, adapts the shared template to the kind of pad, then sets ranges,
// thresholds and timer in that order. If the allocation fails, the page opens without any of this,
// and the scroll, command and timer handlers return FALSE because they find no page work.
void OnInit(HWND page, CSettingWork* work, DWORD kind) {
    auto* pw = new (std::nothrow) CPage20Work();
    SetPageWork(work, pw);
    if (pw == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    AttachPageItems(page, work, pw->items, kDescribed, std::size(kDescribed));
    pw->kind = kind;
    const BYTE padType = work->m_Values.padType;
    // Both kinds share a template laid out for DirectInput. The XInput page has a single setting,
    // so it hides the pad list, renames the stick and trigger rows and hides the controls it has
    // no value for.
    if (kind == kKindXInput) {
        ShowWindow(GetDlgItem(page, kPadList), SW_HIDE);
        pw->maximum = kXInputMaximum;
        pw->setting = work->m_Analog.GetXInput();
        for (DWORD axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
            if (kXInputLabels[axis] != nullptr) {
                SetDlgItemTextW(page, kFirstLabel + static_cast<int>(axis), kXInputLabels[axis]);
            }
        }
        for (int id : kXInputHidden) {
            ShowWindow(GetDlgItem(page, id), SW_HIDE);
        }
        ShowControllerNotice(page, padType != 2);
    } else {
        // Without the "none" entry the list index equals the slot number, which the CBN_SELCHANGE
        // handler relies on.
        FillPadCombo(page, kPadList, work, false);
        // CB_SETCURSEL sends no CBN_SELCHANGE, so slot 0 has to be chosen explicitly on the next
        // line.
        SendDlgItemMessageW(page, kPadList, CB_SETCURSEL, 0, 0);
        ChooseDirectInputPad(work, pw, 0);
        pw->maximum = kDirectInputMaximum;
        ShowControllerNotice(page, padType != 1);
    }
    // The ranges must precede ShowThresholds: a trackbar limits TBM_SETPOS to its current range,
    // and the default of 0 to 100 would cut off larger thresholds.
    for (int id = kFirstSlider; id <= kLastSlider; ++id) {
        SendDlgItemMessageW(page, id, TBM_SETRANGEMIN, FALSE, 0);
        SendDlgItemMessageW(page, id, TBM_SETRANGEMAX, FALSE, static_cast<LPARAM>(pw->maximum));
    }
    ShowThresholds(page, pw);
    SetTimer(page, kLiveTimer, kLiveMs, nullptr);
}

} // namespace

// Descriptions for the DirectInput wording of the page, keyed by control ID. The row with -1 and a
// null text closes the table, so new rows go before it.
const SettingControlHelp g_SettingPage17Help[] = {
    {{1360, 0, 0, 0}, u"Ｘ軸のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1344, 0, 0, 0},
     u"Ｘ軸のプラス方向のデッドゾーンを設定します。\nゲームコントローラのＸ軸をプラス方向に入力した"
     u"後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してください"
     u"。\n"},
    {{1345, 0, 0, 0},
     u"Ｘ軸のマイナス方向のデッドゾーンを設定します。\nゲームコントローラのＸ軸をマイナス方向に入力"
     u"した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してくだ"
     u"さい。\n"},
    {{1361, 0, 0, 0}, u"Ｙ軸のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1346, 0, 0, 0},
     u"Ｙ軸のプラス方向のデッドゾーンを設定します。\nゲームコントローラのＹ軸をプラス方向に入力した"
     u"後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してください"
     u"。\n"},
    {{1347, 0, 0, 0},
     u"Ｙ軸のマイナス方向のデッドゾーンを設定します。\nゲームコントローラのＹ軸をマイナス方向に入力"
     u"した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してくだ"
     u"さい。\n"},
    {{1362, 0, 0, 0}, u"Ｚ軸のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1348, 0, 0, 0},
     u"Ｚ軸のプラス方向のデッドゾーンを設定します。\nゲームコントローラのＺ軸をプラス方向に入力した"
     u"後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してください"
     u"。\n"},
    {{1349, 0, 0, 0},
     u"Ｚ軸のマイナス方向のデッドゾーンを設定します。\nゲームコントローラのＺ軸をマイナス方向に入力"
     u"した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してくだ"
     u"さい。\n"},
    {{1363, 0, 0, 0}, u"Ｘ回転のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1350, 0, 0, 0},
     u"Ｘ回転のプラス方向のデッドゾーンを設定します。\nゲームコントローラのＸ回転をプラス方向に入力"
     u"した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してくだ"
     u"さい。\n"},
    {{1351, 0, 0, 0},
     u"Ｘ回転のマイナス方向のデッドゾーンを設定します。\nゲームコントローラのＸ回転をマイナス方向に"
     u"入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動して"
     u"ください。\n"},
    {{1364, 0, 0, 0}, u"Ｙ回転のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1352, 0, 0, 0},
     u"Ｙ回転のプラス方向のデッドゾーンを設定します。\nゲームコントローラのＹ回転をプラス方向に入力"
     u"した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してくだ"
     u"さい。\n"},
    {{1353, 0, 0, 0},
     u"Ｙ回転のマイナス方向のデッドゾーンを設定します。\nゲームコントローラのＹ回転をマイナス方向に"
     u"入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動して"
     u"ください。\n"},
    {{1365, 0, 0, 0}, u"Ｚ回転のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1354, 0, 0, 0},
     u"Ｚ回転のプラス方向のデッドゾーンを設定します。\nゲームコントローラのＺ回転をプラス方向に入力"
     u"した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してくだ"
     u"さい。\n"},
    {{1355, 0, 0, 0},
     u"Ｚ回転のマイナス方向のデッドゾーンを設定します。\nゲームコントローラのＺ回転をマイナス方向に"
     u"入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動して"
     u"ください。\n"},
    {{1366, 0, 0, 0},
     u"トリガー１のデッドゾーン（トリガーの中心付近の入力を無視する範囲）を設定します。"},
    {{1356, 0, 0, 0},
     u"トリガー１のプラス方向のデッドゾーンを設定します。\nゲームコントローラのトリガー１をプラス方"
     u"向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動"
     u"してください。\n"},
    {{1357, 0, 0, 0},
     u"トリガー１のマイナス方向のデッドゾーンを設定します。\nゲームコントローラのトリガー１をマイナ"
     u"ス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを"
     u"移動してください。\n"},
    {{1367, 0, 0, 0},
     u"トリガー２のデッドゾーン（トリガーの中心付近の入力を無視する範囲）を設定します。"},
    {{1358, 0, 0, 0},
     u"トリガー２のプラス方向のデッドゾーンを設定します。\nゲームコントローラのトリガー２をプラス方"
     u"向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動"
     u"してください。\n"},
    {{1359, 0, 0, 0},
     u"トリガー２のマイナス方向のデッドゾーンを設定します。\nゲームコントローラのトリガー２をマイナ"
     u"ス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを"
     u"移動してください。\n"},
    {{1180, 0, 0, 0}, u"設定を行うゲームコントローラを選択します。"},
    {{1289, 0, 0, 0}, u"設定を行っているゲームコントローラの設定を初期状態に戻します。"},
    {{-1, 0, 0, 0}, nullptr},
};

// The same descriptions worded for sticks and LT/RT. It has no rows for the Z axes or the
// triggers' minus sliders, which OnInit hides on the XInput page. The -1 row closes it too.
const SettingControlHelp g_SettingPage18Help[] = {
    {{1360, 0, 0, 0},
     u"左スティックのＸ軸のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1344, 0, 0, 0},
     u"左スティックのＸ軸のプラス方向のデッドゾーンを設定します。\nゲームコントローラの左スティック"
     u"のＸ軸をプラス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるよ"
     u"うにツマミを移動してください。\n"},
    {{1345, 0, 0, 0},
     u"左スティックのＸ軸のマイナス方向のデッドゾーンを設定します。\nゲームコントローラの左スティッ"
     u"クのＸ軸をマイナス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にく"
     u"るようにツマミを移動してください。\n"},
    {{1361, 0, 0, 0},
     u"左スティックのＹ軸のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1346, 0, 0, 0},
     u"左スティックのＹ軸のプラス方向のデッドゾーンを設定します。\nゲームコントローラの左スティック"
     u"のＹ軸をプラス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるよ"
     u"うにツマミを移動してください。\n"},
    {{1347, 0, 0, 0},
     u"左スティックのＹ軸のマイナス方向のデッドゾーンを設定します。\nゲームコントローラの左スティッ"
     u"クのＹ軸をマイナス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にく"
     u"るようにツマミを移動してください。\n"},
    {{1363, 0, 0, 0},
     u"右スティックのＸ軸のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1350, 0, 0, 0},
     u"右スティックのＸ軸のプラス方向のデッドゾーンを設定します。\nゲームコントローラの右スティック"
     u"のＸ軸をプラス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるよ"
     u"うにツマミを移動してください。\n"},
    {{1351, 0, 0, 0},
     u"右スティックのＸ軸のマイナス方向のデッドゾーンを設定します。\nゲームコントローラの右スティッ"
     u"クのＸ軸をマイナス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にく"
     u"るようにツマミを移動してください。\n"},
    {{1364, 0, 0, 0},
     u"右スティックのＹ軸のデッドゾーン（軸の中心付近の入力を無視する範囲）を設定します。"},
    {{1352, 0, 0, 0},
     u"右スティックのＹ軸のプラス方向のデッドゾーンを設定します。\nゲームコントローラの右スティック"
     u"のＹ軸をプラス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にくるよ"
     u"うにツマミを移動してください。\n"},
    {{1353, 0, 0, 0},
     u"右スティックのＹ軸のマイナス方向のデッドゾーンを設定します。\nゲームコントローラの右スティッ"
     u"クのＹ軸をマイナス方向に入力した後にゆっくり手を離し、その状態で表示されているバーの外側にく"
     u"るようにツマミを移動してください。\n"},
    {{1366, 0, 0, 0},
     u"ＬＴ（左トリガー）のデッドゾーン（トリガーの中心付近の入力を無視する範囲）を設定します。"},
    {{1356, 0, 0, 0},
     u"ＬＴ（左トリガー）のデッドゾーンを設定します。\nゲームコントローラのＬＴ（左トリガー）を入力"
     u"した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してくだ"
     u"さい。\n"},
    {{1367, 0, 0, 0},
     u"ＲＴ（右トリガー）のデッドゾーン（トリガーの中心付近の入力を無視する範囲）を設定します。"},
    {{1358, 0, 0, 0},
     u"ＲＴ（右トリガー）のデッドゾーンを設定します。\nゲームコントローラのＲＴ（右トリガー）を入力"
     u"した後にゆっくり手を離し、その状態で表示されているバーの外側にくるようにツマミを移動してくだ"
     u"さい。\n"},
    {{1180, 0, 0, 0}, u"設定を行うゲームコントローラを選択します。"},
    {{1289, 0, 0, 0}, u"設定を行っているゲームコントローラの設定を初期状態に戻します。"},
    {{-1, 0, 0, 0}, nullptr},
};

// Serves both the DirectInput and the XInput page; the kind is fixed at WM_INITDIALOG and kept in
// the page work. User input changes the chosen setting at once, while the timer only redraws the
// live bands.
INT_PTR CALLBACK SettingPage17Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    // Null until OnInit has stored its object, and also if the stored work is of another type.
    // Messages can arrive before WM_INITDIALOG, so the handlers test pw before using it.
    auto* pw = dynamic_cast<CPage20Work*>(work->m_pPageWork);
    switch (message) {
        case WM_INITDIALOG: {
            const auto* record = reinterpret_cast<const SettingPageRecord*>(lParam);
            // Without a record the page falls back to DirectInput.
            OnInit(page, work, record != nullptr ? record->parameter : kKindDirectInput);
            return TRUE;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            const auto trackbar = reinterpret_cast<HWND>(lParam);
            // A scroll message with no control handle yields ID 0 here, which the range test
            // rejects.
            const int control = GetDlgCtrlID(trackbar);
            if (pw == nullptr || pw->setting == nullptr || control < kFirstSlider ||
                control > kLastSlider) {
                return FALSE;
            }
            // Control 1351 has offset 7: 7 / 2 is axis 3, and the odd remainder means the minus
            // side.
            const auto axis = static_cast<DWORD>(control - kFirstSlider) / 2;
            const bool plus = (control - kFirstSlider) % 2 == 0;
            // The position is asked from the trackbar because wParam carries one only for thumb
            // drags, not for arrow keys or clicks on the channel.
            const auto position = static_cast<DWORD>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
            // Turns the mirrored minus position back into a distance from the centre: 3096 of 4096
            // is stored as 1000.
            pw->setting->SetThreshold(axis, plus, plus ? position : pw->maximum - position);
            MarkSettingsModified(work);
            return TRUE;
        }
        case WM_COMMAND: {
            if (pw == nullptr) {
                return FALSE;
            }
            const int control = LOWORD(wParam);
            const WORD code = HIWORD(wParam);
            if (control == kPadList && code == CBN_SELCHANGE && pw->kind == kKindDirectInput) {
                const auto slot = SendDlgItemMessageW(page, kPadList, CB_GETCURSEL, 0, 0);
                // CB_GETCURSEL returns -1 when nothing is selected; the previous pad and setting
                // then remain in use.
                if (slot >= 0 && slot < static_cast<LRESULT>(DI_DEVICE_LIMIT)) {
                    ChooseDirectInputPad(work, pw, static_cast<DWORD>(slot));
                    ShowThresholds(page, pw);
                }
                return TRUE;
            }
            if (control == kResetPad && code == BN_CLICKED && pw->setting != nullptr) {
                // Not a change that OK or Cancel asks about; OK still stores it.
                pw->setting->Reset();
                // Reset changes the stored thresholds only, so the thumbs have to be set again
                // from them.
                ShowThresholds(page, pw);
                return TRUE;
            }
            return FALSE;
        }
        case WM_TIMER:
            // Ticks of other timers are left to the default handling.
            if (wParam != kLiveTimer || pw == nullptr) {
                return FALSE;
            }
            ShowLive(page, pw);
            return TRUE;
        case WM_DESTROY:
            // The timer stops before the page work that its ticks read is deleted.
            KillTimer(page, kLiveTimer);
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

// Lays out the one template behind both kinds of page. The minus slider spans x 78 to 178 and the
// plus slider 178 to 278, so they meet at the centre, and two thresholds of zero put both thumbs
// there.
void RegisterSettingPage17Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(222);
    AddDropDownList(&t, kPadList, 7, 4, 200);
    constexpr int kLabelX = 7;
    constexpr int kMinusX = 78;
    constexpr int kPlusX = 178;
    constexpr int kSliderWidth = 100;
    // Writes "maximum" over both outer ends and "centre" around x = 178, from 168 to 188. The
    // first two IDs are parameters so that a header can be hidden later.
    auto headers = [&](int y, int maximumId, int centreId) {
        AddLabel(&t, maximumId, u"最大", kMinusX, y, 30);
        AddLabel(&t, centreId, u"中心", kPlusX - 10, y, 20);
        AddLabel(&t, IDC_STATIC, u"最大", kPlusX + kSliderWidth - 20, y, 20, SS_RIGHT);
    };
    auto row = [&](DWORD axis, int y) {
        AddLabel(&t, kFirstLabel + static_cast<int>(axis), kDirectInputLabels[axis], kLabelX, y + 3,
                 kMinusX - kLabelX);
        AddSlider(&t, MinusSlider(axis), false, kMinusX, y, kSliderWidth, 14);
        AddSlider(&t, PlusSlider(axis), false, kPlusX, y, kSliderWidth, 14);
    };
    headers(22, IDC_STATIC, IDC_STATIC);
    // Six rows at a pitch of 15 start at y 32; the last is at 107 and ends at 121, just above the
    // trigger header at 126.
    for (DWORD axis = 0; axis < 6; ++axis) {
        row(axis, 32 + static_cast<int>(axis) * 15);
    }
    // Axes 6 and 7 get a header of their own, whose left and centre labels disappear on the XInput
    // page along with the triggers' minus sliders.
    headers(126, kTriggerMaximum, kTriggerCentre);
    row(6, 136);
    row(7, 151);
    AddItem(&t, kResetPad, u"BUTTON", u"現在のコントローラをリセット(&R)",
            WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 7, 172, 130, 14);
    AddControllerNotice(&t);
    mirabu::dialog::RegisterDialogTemplate(t);
}
