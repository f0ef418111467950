/*
 * Small helpers shared by the sound code: volume conversion, splitting and joining of voice ids,
 * trackbar setup and the message for a sound that failed.
 */
#include <cmath>
#include <string>

#include "common/ErrorReport.h"
#include "common/main.h"
#include "common/soundcontrol/SoundControl.h"
#include "platform/dialog/CommCtrl.h"
#include "platform/window/WinUser.h"

INT32 VolumeToDecibel(INT32 volume) {
    if (volume < 1) {
        return DSBVOLUME_MIN;
    }
    if (volume >= 255) {
        return 0;
    }
    // The result is in hundredths of a decibel, cut towards zero: 128 gives 4000 * log10(128 /
    // 255), about -1197. Zero and below never reach the logarithm.
    return static_cast<INT32>(4000.0 * std::log10(static_cast<double>(volume) / 255.0));
}

DWORD GetVoiceCharacter(DWORD voiceId) {
    return voiceId / VOICE_ID_CHARACTER_UNIT;
}

DWORD GetVoiceNumber(DWORD voiceId) {
    return voiceId % VOICE_ID_CHARACTER_UNIT;
}

DWORD SetVoiceCharacter(DWORD voiceId, DWORD character) {
    return character * VOICE_ID_CHARACTER_UNIT + GetVoiceNumber(voiceId);
}

void SetupVolumeTrackbar(HWND trackbar) {
    SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(trackbar, TBM_SETRANGEMAX, FALSE, 255);
    // A page step is a fifth of the range, 255 / 5 = 51.
    SendMessageW(trackbar, TBM_SETPAGESIZE, 0, 51);
    SendMessageW(trackbar, TBM_SETTICFREQ, 43, 0);
}

// The mute flag only selects the text announcing it; the caller must do the muting itself. A verb
// beyond the table reads "unknown".
int ShowSoundFailure(DWORD verb, const WCHAR* name, INT32 id, const WCHAR* muteName, bool mute) {
    static constexpr const WCHAR* kVerbs[] = {u"--", u"開く事が", u"再生することが"};
    const WCHAR* verbText = verb < std::size(kVerbs) ? kVerbs[verb] : u"unknown";
    if (mute) {
        return MsgBox(g_hMainWnd, MB_ICONINFORMATION, g_GameTitle,
                      u"\"%s\" (%d) を%sできません。\n「%s」をミュートにします。", name, id,
                      verbText, muteName);
    }
    return MsgBox(g_hMainWnd, MB_ICONINFORMATION, g_GameTitle, u"\"%s\" (%d) を%sできません。",
                  name, id, verbText);
}
