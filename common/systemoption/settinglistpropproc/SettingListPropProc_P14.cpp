// The game controller pages: which kind of pad the game uses, and the vibration of DirectInput
// and XInput pads with a one-second test.
#include <iterator>
#include <new>

#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "lib/app/Logger.h"
#include "lib/dx/360Controller.h"
#include "platform/base/Format.h"

namespace {

// Both vibration pages carry these two controls: AddControllerNotice puts them in the templates
// and ShowControllerNotice switches them on or off.
constexpr int kNoticeIcon = 1395;
constexpr int kNoticeText = 1394;

// The position in this array is the value of padType: 0 for no controller, 1 for DirectInput, 2
// for XInput. The vibration pages compare padType with 1 and 2 directly, so a change of order here
// must be made there too.
constexpr int kTypeRadios[] = {1318, 1319, 1320};
constexpr int kVibrateOnFocus = 1188;

constexpr int kSliderInput = 1323;
constexpr int kDiDevice = 1182;
constexpr int kHighAxis = 1180;
constexpr int kLowAxis = 1181;
constexpr int kHighSlider = 1337;
constexpr int kHighText = 1338;
constexpr int kHighTest = 1341;
constexpr int kLowSlider = 1339;
constexpr int kLowText = 1340;
constexpr int kLowTest = 1298;
// The high and low tests run on the same page window, so their timers need different ids;
// otherwise starting one test would replace the timer of the other.
constexpr UINT_PTR kHighTimer = 100;
constexpr UINT_PTR kLowTimer = 101;

constexpr int kXiVibration = 1321;
constexpr int kXiStrengthLabel = 1336;
constexpr int kXiSlider = 1343;
constexpr int kXiText = 1344;
constexpr int kXiTest = 1289;
constexpr UINT_PTR kXiTimer = 102;

constexpr DWORD kTestMs = 1000;
// TakeStrength reads the slider in these steps, while the settings and the text hold percent. One
// step is therefore 10 percent.
constexpr int kStrengthSteps = 10;

// SettingPage14Proc uses this table together with SPage16Work; the numbers in the names do not
// match.
constexpr int kPage16Described[] = {1318, 1319, 1320, 1188};
// This table and SPage18Work belong to SettingPage15Proc.
constexpr int kPage18Described[] = {1323, 1342, 1182, 1334, 1335, 1332, 1180,
                                    1337, 1338, 1341, 1181, 1339, 1340, 1298};
// This table and SPage19Work belong to SettingPage16Proc.
constexpr int kPage19Described[] = {1321, 1289, 1336, 1343, 1344};

// The force-feedback controls: the effect rows need a pad, the strength rows an axis too.
constexpr int kEffectControls[] = {1334, 1335, 1332, 1333, kHighAxis, kLowAxis};
// These follow the high-frequency effect list: they are enabled when a pad is chosen and that list
// is not at its first entry.
constexpr int kHighControls[] = {kHighSlider, kHighText, kHighTest};
constexpr int kLowControls[] = {kLowSlider, kLowText, kLowTest};
// The test button is in this list, so no test can be started from the page while the vibration box
// is unticked.
constexpr int kXiControls[] = {kXiStrengthLabel, kXiSlider, kXiText, kXiTest};

// WM_INITDIALOG creates this object and hands it to SetPageWork, and WM_DESTROY releases it
// through DeletePageWork. The array size comes from the table passed to AttachPageItems, so both
// must keep using the same one.
struct SPage16Work : CSettingPageWork {
    CSettingPageItem items[std::size(kPage16Described)];
};
struct SPage18Work : CSettingPageWork {
    CSettingPageItem items[std::size(kPage18Described)];
};
struct SPage19Work : CSettingPageWork {
    CSettingPageItem items[std::size(kPage19Described)];
};

// Sixteen characters are enough for any int: the longest, -2147483648, takes 11, and the percent
// sign and the terminator bring it to 13.
void ShowStrength(HWND page, int text, DWORD strength) {
    WCHAR buffer[16];
    mirabu::FormatW(buffer, 16, u"%d%%", static_cast<int>(strength));
    SetDlgItemTextW(page, text, buffer);
}

// Sets the slider and its text from the same percent value, so they agree before the user first
// moves the slider.
void SetupStrength(HWND page, int slider, int text, DWORD strength) {
    SetupSlider(page, slider, 0, 100, static_cast<int>(strength), kStrengthSteps);
    ShowStrength(page, text, strength);
}

// A slider's scroll: the strength it now stands for, and its text.
DWORD TakeStrength(HWND page, HWND trackbar, int text) {
    // The position is asked from the trackbar because the scroll message carries it in wParam only
    // for the thumb codes, not for arrow keys or clicks on the channel.
    const auto position = static_cast<DWORD>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // Multiplying first keeps the integer division exact: position 7 gives 700 / 10 = 70 percent,
    // whereas 7 / 10 would already be 0.
    const DWORD strength = position * 100 / kStrengthSteps;
    ShowStrength(page, text, strength);
    return strength;
}

// Works out the whole enabled state from the settings, so it can be called after any change of pad
// or effect. With pad 1, high effect 2 and low effect 0, the effect lists and the high row are
// enabled and the low row is disabled.
void EnableForceFeedback(HWND page, const SSettingValues& v) {
    const bool pad = v.diVibrationDevice != 0;
    EnableControls(page, kEffectControls, std::size(kEffectControls), pad);
    EnableControls(page, kHighControls, std::size(kHighControls), pad && v.diHighFreqEffect != 0);
    EnableControls(page, kLowControls, std::size(kLowControls), pad && v.diLowFreqEffect != 0);
}

// Goes through every pad rather than the selected one, because the user can pick another pad in
// the list while a test is still running on the first.
void StopDirectInputTests(CSettingWork* work) {
    for (CJoyStick& pad : work->m_Pads) {
        pad.SetVibration(0, 0);
        pad.ApplyVibration();
    }
}

// Runs one motor of the chosen pad at its set strength. It returns at once; the WM_TIMER case of
// SettingPage15Proc ends the test through StopDirectInputTests.
void StartDirectInputTest(HWND page, CSettingWork* work, bool high) {
    // Setting a timer whose id is already running on this window replaces it, so pressing the same
    // button again starts a new full second.
    SetTimer(page, high ? kHighTimer : kLowTimer, kTestMs, nullptr);
    const SSettingValues& v = work->m_Values;
    // The setting is one-based, with 0 for no pad. Both bounds have to be checked before the
    // subtraction below, or the index would fall outside m_Pads.
    if (v.diVibrationDevice == 0 || v.diVibrationDevice > DI_DEVICE_LIMIT) {
        return;
    }
    CJoyStick& pad = work->m_Pads[v.diVibrationDevice - 1];
    // FillPadCombo leaves the device unacquired after changing its cooperative level, and
    // DirectInput plays effects only on an acquired device. A failure other than lost input is
    // logged, and the calls below still run.
    if (IDirectInputDevice8W* device = pad.GetDevice()) {
        HRESULT hr;
        do {
            hr = device->Acquire();
        } while (hr == DIERR_INPUTLOST);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // The effects may have been changed in the lists since the last test, so the current pair is
    // handed over each time.
    pad.SetVibrationAxes(v.diHighFreqEffect, v.diLowFreqEffect);
    // Converts percent to DirectInput's force scale, which ends at 10000: a strength of 50 becomes
    // 0.5 * 10000 = 5000.
    const auto strength = static_cast<INT32>(
        static_cast<double>(high ? v.diHighFreqStrength : v.diLowFreqStrength) / 100.0 * 10000.0);
    // The motor not under test gets 0, so the user feels one effect by itself.
    pad.SetVibration(high ? strength : 0, high ? 0 : strength);
    pad.ApplyVibration();
}

// Drives both motors of the first XInput controller, user index 0, at the same speed. XInput keeps
// the motors at the last speed set, so a test has to be ended by a call with 0.
void SetXInputVibration(WORD speed) {
    XINPUT_VIBRATION vibration{};
    vibration.wLeftMotorSpeed = speed;
    vibration.wRightMotorSpeed = speed;
    UXInputSetStateProxy(0, &vibration);
}

} // namespace

// Each control is looked up and tested for null, so a page without the notice can be passed as
// well.
void ShowControllerNotice(HWND page, bool show) {
    const int command = show ? SW_SHOW : SW_HIDE;
    if (HWND icon = GetDlgItem(page, kNoticeIcon)) {
        if (show) {
            // The icon is set at run time because the template item has no image of its own. With
            // a null instance LoadIconW returns a shared system icon, which must not be destroyed.
            SendMessageW(icon, STM_SETICON,
                         reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_EXCLAMATION)), 0);
        }
        ShowWindow(icon, command);
    }
    if (HWND text = GetDlgItem(page, kNoticeText)) {
        ShowWindow(text, command);
    }
}

// Fills the list so that its index can be stored as a pad number. With the "none" entry, index 0
// is no pad and index 3 is m_Pads[2]; without it the indexes are zero-based and the caller has to
// allow for that.
void FillPadCombo(HWND page, int control, CSettingWork* work, bool withNone) {
    HWND combo = GetDlgItem(page, control);
    // Clearing first lets the function be called again on the same list without doubling its
    // entries.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (withNone) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"なし"));
    }
    // DirectInput wants a top-level window for the cooperative level, and the page itself is a
    // child window.
    HWND settingsWindow = GetAncestor(page, GA_ROOT);
    for (DWORD n = 1; n <= DI_DEVICE_LIMIT; ++n) {
        // The device name holds at most MAX_PATH characters with its terminator; the extra 32
        // cover the fixed text and the number in front of it.
        WCHAR text[MAX_PATH + 32];
        IDirectInputDevice8W* device = work->m_Pads[n - 1].GetDevice();
        DIDEVICEINSTANCEW instance{};
        // GetDeviceInfo checks this size to tell which version of the structure it got, and fails
        // if it is not set.
        instance.dwSize = sizeof(instance);
        if (device != nullptr && SUCCEEDED(device->GetDeviceInfo(&instance))) {
            mirabu::FormatW(text, std::size(text), u"ゲームコントローラ %u - %s", n,
                            instance.tszInstanceName);
            // The dialog holds the pad while it tests or reads it.
            device->Unacquire();
            // The level cannot be changed while the device is acquired, hence the Unacquire first.
            // Force feedback needs exclusive access, and the background flag keeps the device
            // usable when the window is not in front. Nothing here acquires it again;
            // StartDirectInputTest does that.
            const HRESULT hr =
                device->SetCooperativeLevel(settingsWindow, DISCL_EXCLUSIVE | DISCL_BACKGROUND);
            if (FAILED(hr)) {
                LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
        } else {
            // An empty slot still gets an entry. Skipping it would shift the later pads to lower
            // indexes and break the match between list index and pad number.
            mirabu::FormatW(text, std::size(text), u"ゲームコントローラ %u", n);
        }
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
}

// Neither item has WS_VISIBLE, so the notice starts hidden until ShowControllerNotice shows it.
// The position is fixed at the bottom of the page, and other controls must stay above y 196.
void AddControllerNotice(mirabu::dialog::SDialogTemplate* t) {
    AddItem(t, kNoticeIcon, u"STATIC", u"", SS_ICON, 7, 196, 20, 20);
    AddItem(t, kNoticeText, u"STATIC", u"このゲームコントローラは無効になっています。", SS_LEFT, 32,
            203, 240, 10);
}

// One table holds the help for all three controller pages. Related controls share a row, such as a
// strength label, its slider and its value box.
const SettingControlHelp g_SettingPage14Help[] = {
    {{1318, 0, 0, 0}, u"ゲームコントローラを使用しません。\n"},
    {{1319, 0, 0, 0},
     u"DirectInput に対応したゲームコントローラを使用します。\n\n標準的なゲームコントローラはこの"
     u"タイプです。"},
    {{1320, 0, 0, 0},
     u"XInput に対応したゲームコントローラを使用します。\n\n振動機能が利用できます。\n\nXbox 360 "
     u"controller for Windows が使用できます。"},
    {{1323, 0, 0, 0}, u"スライダーからの入力を受け付けるようにします。\n"},
    {{1342, 1182, 0, 0},
     u"振動機能（フォースフィードバック）を使用するコントローラを設定します。\n\n振動機能（フォー"
     u"スフィードバック）の無いゲームコントローラの場合は、この設定は無視されます。"},
    {{1332, 0, 0, 0},
     u"ゲーム内での高周波振動（小モーターの回転）を再現するために使用するフォースフィードバック機"
     u"能の設定です。\n"},
    {{1333, 0, 0, 0},
     u"ゲーム内での低周波振動（大モーターの回転）を再現するために使用するフォースフィードバック機"
     u"能の設定です。\n"},
    {{1334, 0, 0, 0},
     u"ゲームコントローラの振動制御を行う為に使用するフォースフィードバック機能のフォースエフェクト"
     u"を設定します。\n\nコントローラを振動させる為に、ここで設定したフォースエフェクトをゲームコン"
     u"トローラに送信します。\n"},
    {{1180, 0, 0, 0}, u"高周波振動用のフォースエフェクトを設定します。\n"},
    {{1181, 0, 0, 0}, u"低周波振動用のフォースエフェクトを設定します。\n"},
    {{1335, 0, 0, 0}, u"振動の強さを設定します。\n"},
    {{1337, 1338, 0, 0}, u"高周波振動の強さを設定します。\n"},
    {{1339, 1340, 0, 0}, u"低周波振動の強さを設定します。\n"},
    {{1341, 1298, 0, 0}, u"振動機能（フォースフィードバック）が実際に動作するかテストします。"},
    {{1321, 0, 0, 0},
     u"振動機能（バイブレーションフィードバック）を使用するようにします。\n\n振動機能（バイブレーシ"
     u"ョンフィードバック）の無いゲームコントローラの場合は、この設定は無視されます。"},
    {{1289, 0, 0, 0},
     u"振動機能（バイブレーションフィードバック）が実際に動作するかテストします。"},
    {{1336, 1343, 1344, 0}, u"振動の強さを設定します。\n"},
    {{-1, 0, 0, 0}, nullptr},
};

// Lets the user choose the kind of pad. The choice goes into padType, which the two vibration
// pages read when they open to decide whether to show their notice.
INT_PTR CALLBACK SettingPage14Proc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    SSettingValues& v = work->m_Values;
    switch (message) {
        case WM_INITDIALOG: {
            auto* pageWork = new (std::nothrow) SPage16Work();
            SetPageWork(work, pageWork);
            if (pageWork != nullptr) {
                AttachPageItems(page, work, pageWork->items, kPage16Described,
                                std::size(kPage16Described));
            }
            // A padType of 3 or more matches none of the radios and leaves them all clear.
            for (size_t type = 0; type < std::size(kTypeRadios); ++type) {
                SetCheck(page, kTypeRadios[type], v.padType == type);
            }
            SetCheck(page, kVibrateOnFocus, v.vibrateOnFocus);
            return TRUE;
        }
        case WM_COMMAND: {
            // Other notifications return before MarkSettingsModified, so a mere change of focus
            // does not mark the settings as changed.
            if (HIWORD(wParam) != BN_CLICKED) {
                return FALSE;
            }
            const int control = LOWORD(wParam);
            // The matching position becomes the new type: 1320 is at position 2, so padType
            // becomes 2. A click on the check box matches nothing here and is handled below.
            for (size_t type = 0; type < std::size(kTypeRadios); ++type) {
                if (control == kTypeRadios[type]) {
                    v.padType = static_cast<BYTE>(type);
                }
            }
            if (control == kVibrateOnFocus) {
                v.vibrateOnFocus = IsChecked(page, control);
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

// Edits the DirectInput settings and tests them on the real pad. Changes go straight into
// m_Values, and the test reads its pad, effects and strengths from there, so it uses what the page
// shows at that moment.
INT_PTR CALLBACK SettingPage15Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    SSettingValues& v = work->m_Values;
    switch (message) {
        case WM_INITDIALOG: {
            auto* pageWork = new (std::nothrow) SPage18Work();
            SetPageWork(work, pageWork);
            if (pageWork != nullptr) {
                AttachPageItems(page, work, pageWork->items, kPage18Described,
                                std::size(kPage18Described));
            }
            // The notice appears unless DirectInput, type 1, is the chosen kind. It is just a
            // hint: the controls below it are enabled by EnableForceFeedback, which does not look
            // at padType.
            ShowControllerNotice(page, v.padType != 1);
            SetCheck(page, kSliderInput, v.diAcceptSlider);
            // The list must be filled before the selection is set, since CB_SETCURSEL fails for an
            // index that does not exist yet.
            FillPadCombo(page, kDiDevice, work, true);
            SendDlgItemMessageW(page, kDiDevice, CB_SETCURSEL, v.diVibrationDevice, 0);
            // Both lists get "none" at index 0 and the two axis names at 1 and 2, so the index
            // equals the stored effect number and the value 0 tests as off in EnableForceFeedback.
            for (int axisList : {kHighAxis, kLowAxis}) {
                SendDlgItemMessageW(page, axisList, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(u"なし"));
                for (DWORD axis = 1; axis <= 2; ++axis) {
                    SendDlgItemMessageW(page, axisList, CB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(GetVibrationAxisName(axis)));
                }
            }
            SendDlgItemMessageW(page, kHighAxis, CB_SETCURSEL, v.diHighFreqEffect, 0);
            SendDlgItemMessageW(page, kLowAxis, CB_SETCURSEL, v.diLowFreqEffect, 0);
            SetupStrength(page, kHighSlider, kHighText, v.diHighFreqStrength);
            SetupStrength(page, kLowSlider, kLowText, v.diLowFreqStrength);
            // Comes last because it depends on the stored pad and effects, and also covers the
            // sliders set up just above.
            EnableForceFeedback(page, v);
            return TRUE;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            // For a trackbar, lParam holds the handle of the control that sent the message. Both
            // scroll messages come here, and the control id decides which strength is changed.
            const auto trackbar = reinterpret_cast<HWND>(lParam);
            const int control = GetDlgCtrlID(trackbar);
            if (control == kHighSlider) {
                v.diHighFreqStrength = TakeStrength(page, trackbar, kHighText);
            } else if (control == kLowSlider) {
                v.diLowFreqStrength = TakeStrength(page, trackbar, kLowText);
            } else {
                return FALSE;
            }
            MarkSettingsModified(work);
            return TRUE;
        }
        case WM_COMMAND: {
            const int control = LOWORD(wParam);
            const WORD code = HIWORD(wParam);
            if (code == CBN_SELCHANGE &&
                (control == kDiDevice || control == kHighAxis || control == kLowAxis)) {
                // By the time of CBN_SELCHANGE the list already reports the new selection. The
                // conditional expression below picks the field that the index is written to, which
                // works because the index and the stored number are the same in these three lists.
                const auto index =
                    static_cast<DWORD>(SendDlgItemMessageW(page, control, CB_GETCURSEL, 0, 0));
                (control == kDiDevice   ? v.diVibrationDevice
                 : control == kHighAxis ? v.diHighFreqEffect
                                        : v.diLowFreqEffect) = index;
                // The choice can switch whole rows: picking "none" as the pad disables both effect
                // lists and both strength rows at once.
                EnableForceFeedback(page, v);
                MarkSettingsModified(work);
                return TRUE;
            }
            // The drop-down lists were dealt with above, so from here on only button clicks
            // matter.
            if (code != BN_CLICKED) {
                return FALSE;
            }
            if (control == kSliderInput) {
                v.diAcceptSlider = IsChecked(page, control);
                MarkSettingsModified(work);
            } else if (control == kHighTest || control == kLowTest) {
                // Starting a test changes no setting, so the settings are not marked as modified.
                StartDirectInputTest(page, work, control == kHighTest);
            }
            return TRUE;
        }
        case WM_TIMER:
            // For WM_TIMER, wParam is the timer id. An id that is not one of the two tests is left
            // to the default handling.
            if (wParam != kHighTimer && wParam != kLowTimer) {
                return FALSE;
            }
            StopDirectInputTests(work);
            // A window timer repeats until it is killed; without this the stop would run again
            // every second while the page is open.
            KillTimer(page, wParam);
            return TRUE;
        case WM_DESTROY:
            // A test still running stops with the page, not with the dialog.
            StopDirectInputTests(work);
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

// Edits the XInput vibration switch and strength and runs their test. It has one strength for both
// motors, so it needs a single slider and a single timer.
INT_PTR CALLBACK SettingPage16Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    SSettingValues& v = work->m_Values;
    switch (message) {
        case WM_INITDIALOG: {
            auto* pageWork = new (std::nothrow) SPage19Work();
            SetPageWork(work, pageWork);
            if (pageWork != nullptr) {
                AttachPageItems(page, work, pageWork->items, kPage19Described,
                                std::size(kPage19Described));
            }
            // The notice appears unless XInput, type 2, is the chosen kind.
            ShowControllerNotice(page, v.padType != 2);
            SetCheck(page, kXiVibration, v.xiVibration);
            SetupStrength(page, kXiSlider, kXiText, v.xiVibrationStrength);
            // The same call follows a click on the check box, so the strength row matches the
            // switch both on opening and afterwards.
            EnableControls(page, kXiControls, std::size(kXiControls), v.xiVibration);
            return TRUE;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            const auto trackbar = reinterpret_cast<HWND>(lParam);
            if (GetDlgCtrlID(trackbar) != kXiSlider) {
                return FALSE;
            }
            v.xiVibrationStrength = TakeStrength(page, trackbar, kXiText);
            MarkSettingsModified(work);
            return TRUE;
        }
        case WM_COMMAND: {
            if (HIWORD(wParam) != BN_CLICKED) {
                return FALSE;
            }
            const int control = LOWORD(wParam);
            if (control == kXiVibration) {
                v.xiVibration = IsChecked(page, control);
                EnableControls(page, kXiControls, std::size(kXiControls), v.xiVibration);
                MarkSettingsModified(work);
            } else if (control == kXiTest) {
                // Pressing the button during a test restarts the timer, so the vibration lasts a
                // full second from the latest press.
                SetTimer(page, kXiTimer, kTestMs, nullptr);
                // Converts percent to the full range of a WORD: 100 gives 65535, the largest value
                // that fits, and 50 gives 32767.5, which is cut to 32767.
                SetXInputVibration(
                    static_cast<WORD>(static_cast<DWORD>(v.xiVibrationStrength / 100.0 * 65535.0)));
            }
            return TRUE;
        }
        case WM_TIMER:
            if (wParam != kXiTimer) {
                return FALSE;
            }
            // Stopping needs an explicit speed of 0, and killing the timer makes the test run
            // once.
            SetXInputVibration(0);
            KillTimer(page, kXiTimer);
            return TRUE;
        case WM_DESTROY:
            // The timer goes away with the window, so a test cut short by closing the page has to
            // be stopped here or the motors would keep running.
            SetXInputVibration(0);
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

namespace {

// The box is for display: ES_READONLY keeps the user from typing, and ShowStrength writes the
// text. The last argument is a style bit, WS_VISIBLE for a shown box or 0 for a hidden one.
void AddValueEdit(mirabu::dialog::SDialogTemplate* t, int id, int x, int y, DWORD visible) {
    AddItem(t, id, u"EDIT", u"", visible | ES_READONLY | ES_RIGHT | WS_BORDER, x, y, 28, 12);
}

} // namespace

// The three radio ids must stay those of kTypeRadios, in the same order as the types they stand
// for.
void RegisterSettingPage14Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(216);
    AddGroup(&t, IDC_STATIC, u"使用するゲームコントローラの種類", 7, 4, 273, 58);
    AddRadio(&t, 1318, u"使用しない(&N)", 17, 17, 200, true);
    AddRadio(&t, 1319, u"DirectInput(&T)", 17, 31, 200, false);
    AddRadio(&t, 1320, u"XInput(&X)", 17, 45, 200, false);
    AddCheck(&t, kVibrateOnFocus, u"選択肢・ボタンにフォーカスした時に振動する(&F)", 7, 68, 270,
             false);
    mirabu::dialog::RegisterDialogTemplate(t);
}

// The high and low rows are built alike, 32 units apart. A control added here that depends on the
// pad or an effect also has to go into one of the arrays that EnableForceFeedback uses.
void RegisterSettingPage15Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(220);
    AddGroup(&t, IDC_STATIC, u"振動（フォースフィードバック）", 7, 4, 273, 122);
    AddLabel(&t, 1342, u"振動(A):", 15, 19, 45);
    AddDropDownList(&t, kDiDevice, 62, 17, 210);
    AddGroup(&t, 1334, u"フォースエフェクト", 13, 36, 122, 84);
    AddLabel(&t, 1335, u"強さ", 142, 40, 60);
    AddLabel(&t, 1332, u"高周波振動(&H)", 19, 50, 100);
    AddDropDownList(&t, kHighAxis, 19, 61, 110);
    AddSlider(&t, kHighSlider, false, 140, 59, 72, 16);
    AddValueEdit(&t, kHighText, 213, 61, WS_VISIBLE);
    AddItem(&t, kHighTest, u"BUTTON", u"テスト", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 244, 60,
            30, 14);
    AddLabel(&t, 1333, u"低周波振動(&L):", 19, 82, 100);
    AddDropDownList(&t, kLowAxis, 19, 93, 110);
    AddSlider(&t, kLowSlider, false, 140, 91, 72, 16);
    AddValueEdit(&t, kLowText, 213, 93, WS_VISIBLE);
    AddItem(&t, kLowTest, u"BUTTON", u"テスト", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 244, 92,
            30, 14);
    AddCheck(&t, kSliderInput, u"スライダーからの入力を受け付ける(&S)", 7, 132, 270);
    // The analog group is kept in the template but never shown.
    AddGroup(&t, IDC_STATIC, u"アナログ入力", 7, 148, 273, 44, false);
    // The items of this group are passed without WS_VISIBLE, unlike the test buttons above, so
    // they are created hidden.
    AddItem(&t, IDC_STATIC, u"STATIC", u"デジタル入力閾値(&D):", SS_LEFT, 15, 160, 80, 10);
    // The id 1344 is also kXiText on the XInput page. The two do not clash, because GetDlgItem
    // searches within a single dialog; the scroll case of SettingPage15Proc ignores this id.
    AddItem(&t, 1344, TRACKBAR_CLASSW, u"", WS_TABSTOP, 100, 158, 130, 16);
    AddValueEdit(&t, 1345, 236, 160, 0);
    AddItem(&t, IDC_STATIC, u"STATIC", u"デッドゾーン(&Z):", SS_LEFT, 15, 176, 80, 10);
    AddItem(&t, 1346, TRACKBAR_CLASSW, u"", WS_TABSTOP, 100, 174, 130, 16);
    AddValueEdit(&t, 1347, 236, 176, 0);
    AddControllerNotice(&t);
    mirabu::dialog::RegisterDialogTemplate(t);
}

// The strength label, slider, value box and test button are the four ids in kXiControls, which the
// check box above them switches together.
void RegisterSettingPage16Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(221);
    AddGroup(&t, IDC_STATIC, u"振動（バイブレーションフィードバック）", 7, 4, 273, 52);
    AddCheck(&t, kXiVibration, u"振動(&V)", 15, 17, 200);
    AddLabel(&t, kXiStrengthLabel, u"強さ:", 25, 36, 25);
    AddSlider(&t, kXiSlider, false, 52, 32, 140, 16);
    AddValueEdit(&t, kXiText, 196, 34, WS_VISIBLE);
    AddItem(&t, kXiTest, u"BUTTON", u"テスト", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 234, 33, 40,
            14);
    AddControllerNotice(&t);
    mirabu::dialog::RegisterDialogTemplate(t);
}
