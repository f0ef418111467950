// The sound page: channel volumes and switches, heard at once while the dialog is open, and the
// BGM fade while a voice plays.
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "platform/dialog/CommCtrl.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace {

constexpr int kFadeSlider = 1031;
constexpr int kFadeText = 1170;
constexpr int kFadeMin = 500;
constexpr int kFadeMax = 5000;
// The range of 4500 in 45 steps makes 100 a step, so the fade time moves in tenths of a second.
constexpr int kFadeSteps = 45;
constexpr int kFadeOnVoice = 1160;
constexpr int kWaitFade = 1161;
constexpr int kStopVoiceOnPage = 1273;
constexpr int kSoundFlag255 = 1051;
constexpr int kSoundFlag121 = 1053;

// The volume sliders: control, the record's channel, the level text, fine percent.
struct SVolumeSlider {
    int control;
    DWORD channel;
    int text;
    bool fine;
};
// The channel indexes both the page's volumes and the live record. Two sliders belong to the BGM:
// channel 0 is its normal level and channel 4 its level after the fade, which has no switch of its
// own.
constexpr SVolumeSlider kVolumes[] = {
    {1026, 0, 1164, false}, {1030, 4, 1163, true},  {1027, 1, 1165, false},
    {1028, 2, 1166, false}, {1029, 3, 1167, false},
};

// The switches: control and channel.
constexpr int kSwitches[][2] = {{1059, 0}, {1060, 1}, {1061, 2}, {1063, 3}};

// These follow the kFadeOnVoice check. The check itself (1160) must stay out of the list, or
// switching it off would disable it and leave no way to switch it on again.
constexpr int kFadeControls[] = {1050, 1030, 1163, 1068, 1031, 1170, 1161};
// Disabled together when there is no sound to adjust. Unlike kFadeControls this includes 1160,
// while the page-turn option 1273 is left usable.
constexpr int kSoundControls[] = {1049, 1026, 1164, 1059, 1050, 1030, 1163, 1052,
                                  1027, 1165, 1060, 1055, 1028, 1166, 1061, 1062,
                                  1029, 1167, 1063, 1160, 1068, 1031, 1170, 1161};
constexpr int kDescribed[] = {1049, 1026, 1164, 1059, 1050, 1030, 1163, 1052, 1027,
                              1165, 1060, 1055, 1028, 1166, 1061, 1062, 1029, 1167,
                              1063, 1160, 1068, 1031, 1170, 1161, 1273};
constexpr size_t kDescribedCount = sizeof(kDescribed) / sizeof(kDescribed[0]);

// AttachPageItems is given the address of the items, so they are kept in the page's work, which is
// handed to SetPageWork at the start and deleted on WM_DESTROY.
struct SPage01Work : CSettingPageWork {
    CSettingPageItem items[kDescribedCount];
};

// Null means the control is not a volume slider; OnScroll relies on that to go on to the fade
// slider.
const SVolumeSlider* VolumeOf(int control) {
    for (const SVolumeSlider& v : kVolumes) {
        if (v.control == control) {
            return &v;
        }
    }
    return nullptr;
}

void WriteLevel(HWND page, const SVolumeSlider& v, DWORD volume) {
    SetDlgItemTextW(page, v.text,
                    (v.fine ? VolumePercentFineText(volume) : VolumePercentText(volume)).c_str());
}

void OnInit(HWND page, CSettingWork* work) {
    auto* pageWork = new (std::nothrow) SPage01Work();
    SetPageWork(work, pageWork);
    // When the allocation fails the page does without its items, but the controls are still filled
    // in from the settings below.
    if (pageWork != nullptr) {
        AttachPageItems(page, work, pageWork->items, kDescribed, kDescribedCount);
    }
    const SSettingValues& v = work->m_Values;
    SetCheck(page, kFadeOnVoice, v.bgmFadeOnVoice);
    EnableControls(page, kFadeControls, std::size(kFadeControls), v.bgmFadeOnVoice);
    SetCheck(page, kWaitFade, v.waitVoiceUntilFadeEnds);
    SetupSlider(page, kFadeSlider, kFadeMin, kFadeMax, static_cast<int>(v.voiceFadeTime),
                kFadeSteps);
    SetDlgItemTextW(page, kFadeText, SecondsText(v.voiceFadeTime).c_str());
    // Comes after the fade controls were set from their check, so that without sound the disabling
    // has the last word. With m_OutsideGame set the sliders are prepared even though no sound is
    // running.
    if (GetSettingsSound().IsRunning() || work->m_OutsideGame) {
        for (const SVolumeSlider& s : kVolumes) {
            HWND slider = GetDlgItem(page, s.control);
            SetupVolumeTrackbar(slider);
            // A vertical trackbar has its lowest position at the top, so the volume is turned
            // round to put the loudest there: volume 200 goes to position 55, and 255 to position
            // 0.
            SendMessageW(slider, TBM_SETPOS, TRUE, 255 - static_cast<LPARAM>(v.volumes[s.channel]));
        }
    } else {
        EnableControls(page, kSoundControls, std::size(kSoundControls), false);
    }
    // Done for disabled controls too, so that the page shows the stored levels and switches even
    // without sound.
    for (const SVolumeSlider& s : kVolumes) {
        WriteLevel(page, s, v.volumes[s.channel]);
    }
    for (const auto& sw : kSwitches) {
        SetCheck(page, sw[0], v.soundSwitches[sw[1]]);
    }
    SetCheck(page, kStopVoiceOnPage, v.stopVoiceOnPage);
    ShowWindow(GetDlgItem(page, kSoundFlag255), SW_HIDE);
    SetCheck(page, kSoundFlag255, v.soundFlag255);
    SetCheck(page, kSoundFlag121, v.soundFlag121);
}

// A volume change goes to the page's values, to g_SystemInf and then to the playing sound, in that
// order, so the new level is in place when the update runs. The fade time goes to the page's
// values only.
void OnScroll(HWND page, CSettingWork* work, WORD code, HWND trackbar) {
    const int control = GetDlgCtrlID(trackbar);
    SSettingValues& v = work->m_Values;
    if (const SVolumeSlider* s = VolumeOf(control)) {
        // Codes not listed here, such as SB_THUMBPOSITION and SB_ENDSCROLL, leave the volume as it
        // is but still rewrite the level text and mark the settings modified.
        switch (code) {
            case SB_LINEUP:
            case SB_LINEDOWN:
            case SB_PAGEUP:
            case SB_PAGEDOWN:
            case SB_THUMBTRACK:
            case SB_TOP:
            case SB_BOTTOM: {
                const auto position = static_cast<LONG>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
                // Reverses the turn made in OnInit: position 55 gives 200 again. The clamp comes
                // before the cast, since a negative difference would otherwise become a huge
                // DWORD.
                const DWORD volume = static_cast<DWORD>(std::clamp<LONG>(255 - position, 0, 255));
                v.volumes[s->channel] = volume;
                g_SystemInf.SetVolume(s->channel, static_cast<INT32>(volume));
                GetSettingsSound().UpdateAllVolumes();
                break;
            }
            default:
                break;
        }
        WriteLevel(page, *s, v.volumes[s->channel]);
    } else if (control == kFadeSlider) {
        v.voiceFadeTime =
            static_cast<DWORD>(GetSliderValue(trackbar, kFadeMin, kFadeMax, kFadeSteps));
        SetDlgItemTextW(page, kFadeText, SecondsText(v.voiceFadeTime).c_str());
    } else {
        // An unknown trackbar must not mark the settings modified, hence the return instead of
        // falling through.
        return;
    }
    MarkSettingsModified(work);
}

// The BGM and sound effect switches act at once on g_SystemInf and on what is playing; the other
// checks only change the page's values. A control without a case returns early and leaves the
// settings unmarked.
void OnCommand(HWND page, CSettingWork* work, int control, WORD code) {
    if (code != BN_CLICKED) {
        return;
    }
    SSettingValues& v = work->m_Values;
    const bool on = IsChecked(page, control);
    switch (control) {
        case 1059:
        case 1060: {
            // Has to agree with kSwitches, which OnInit uses to load the same checks. The ids
            // cannot simply be counted up to a channel: 1061 is channel 2 and 1063 channel 3,
            // while 1062 is a label.
            const DWORD channel = control == 1059 ? 0 : 1;
            v.soundSwitches[channel] = on;
            g_SystemInf.SetChannelEnabled(channel, on);
            GetSettingsSound().ReplayPlaying();
            break;
        }
        case 1061:
            v.soundSwitches[2] = on;
            break;
        case 1063:
            v.soundSwitches[3] = on;
            break;
        case kFadeOnVoice:
            v.bgmFadeOnVoice = on;
            // Applied on the click itself, so the dependent controls follow the check without the
            // page being opened again.
            EnableControls(page, kFadeControls, std::size(kFadeControls), on);
            break;
        case kWaitFade:
            v.waitVoiceUntilFadeEnds = on;
            break;
        case kStopVoiceOnPage:
            v.stopVoiceOnPage = on;
            break;
        case kSoundFlag255:
            v.soundFlag255 = on;
            break;
        case kSoundFlag121:
            v.soundFlag121 = on;
            break;
        default:
            return;
    }
    MarkSettingsModified(work);
}

} // namespace

// A slider and its label share a text by standing in the same row, as 1026 and 1049 do. Unused
// places hold 0, and the row with -1 closes the table, so new rows go before it.
const SettingControlHelp g_SettingPage01Help[] = {
    {{1026, 1049, 0, 0}, u"ＢＧＭの音量を設定します。"},
    {{1030, 1050, 0, 0},
     u"音声再生時のＢＧＭフェード機能が有効な場合のＢＧＭフェード後の音量を、フェード前の音量に対"
     u"する割合で設定します。"},
    {{1027, 1052, 0, 0}, u"効果音の音量を設定します。"},
    {{1028, 1055, 0, 0}, u"音声の音量を設定します。"},
    {{1029, 1062, 0, 0}, u"選択や決定操作の効果音の音量を設定します。"},
    {{1059, 0, 0, 0}, u"ＢＧＭを再生します。"},
    {{1060, 0, 0, 0}, u"効果音を再生します。"},
    {{1061, 0, 0, 0}, u"音声を再生します。"},
    {{1063, 0, 0, 0}, u"システム関係の効果音を再生します。"},
    {{1160, 0, 0, 0}, u"音声再生時にＢＧＭの音量を下げるようにします。"},
    {{1068, 1031, 0, 0}, u"フェードにかける時間を設定します。"},
    {{1161, 0, 0, 0}, u"フェードが終了するまで音声を再生しないようにします。"},
    {{1273, 0, 0, 0}, u"ページ送りと同時に再生中の音声を停止するようにします。"},
    {{-1, 0, 0, 0}, nullptr},
};

INT_PTR CALLBACK SettingPage01Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageSettingWork(page);
    // Without the dialog's work there are no values to show or change; FALSE leaves the message to
    // the default handling.
    if (work == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_INITDIALOG:
            OnInit(page, work);
            return TRUE;
        // Both messages are needed: the volume sliders are vertical and the fade slider is
        // horizontal. In each case lParam holds the trackbar's handle.
        case WM_VSCROLL:
        case WM_HSCROLL:
            OnScroll(page, work, LOWORD(wParam), reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_COMMAND:
            OnCommand(page, work, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_DESTROY:
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

// The ids given here must match the tables above and the cases in OnCommand, which find the
// controls by number alone.
void RegisterSettingPage01Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(138);
    // Four groups of a vertical slider, its level and the switch; BGM also holds the level after
    // the fade.
    AddGroup(&t, IDC_STATIC, u"ＢＧＭ", 7, 4, 98, 118);
    AddLabel(&t, 1049, u"音量(&B)", 12, 15, 40);
    AddSlider(&t, 1026, true, 14, 25, 30, 70);
    AddLabel(&t, 1164, u"", 14, 97, 30, SS_CENTER);
    AddLabel(&t, 1050, u"フェード後(&D)", 56, 15, 46);
    AddSlider(&t, 1030, true, 60, 25, 30, 70);
    AddLabel(&t, 1163, u"", 56, 97, 46, SS_CENTER);
    AddCheck(&t, 1059, u"再生(&N)", 12, 108, 50);
    const struct {
        const char16_t* group;
        int label;
        const char16_t* labelText;
        int slider;
        int text;
        int check;
        const char16_t* checkText;
        int x;
    } groups[] = {
        {u"効果音", 1052, u"音量(&S)", 1027, 1165, 1060, u"再生(&L)", 109},
        {u"音声", 1055, u"音量(&V)", 1028, 1166, 1061, u"再生(&K)", 168},
        {u"システム", 1062, u"音量(&E)", 1029, 1167, 1063, u"再生(&J)", 227},
    };
    // The groups start 59 apart and are 55 wide, which leaves a gap of 4, the same as after the
    // BGM group (7 + 98 = 105, next at 109). Their contents are placed relative to x: the sound
    // effect slider sits at 109 + 12 = 121.
    for (const auto& g : groups) {
        AddGroup(&t, IDC_STATIC, g.group, g.x, 4, 55, 118);
        AddLabel(&t, g.label, g.labelText, g.x + 5, 15, 45);
        AddSlider(&t, g.slider, true, g.x + 12, 25, 30, 70);
        AddLabel(&t, g.text, u"", g.x + 5, 97, 45, SS_CENTER);
        AddCheck(&t, g.check, g.checkText, g.x + 5, 108, 45);
    }
    AddCheck(&t, 1160, u"音声再生時に BGM をフェード(&F)", 7, 128, 200);
    AddLabel(&t, 1068, u"フェード時間(&T) :", 17, 145, 70);
    AddSlider(&t, 1031, false, 87, 140, 140, 18);
    AddLabel(&t, 1170, u"", 230, 145, 50);
    AddCheck(&t, 1161, u"フェードが終わるまで音声を再生しない(&G)", 17, 162, 220);
    AddCheck(&t, 1273, u"ページ送りの時に音声を停止(&A)", 7, 180, 220);
    AddCheck(&t, 1051, u"", 7, 196, 100, false);
    mirabu::dialog::RegisterDialogTemplate(t);
}
