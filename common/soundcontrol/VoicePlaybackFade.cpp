/*
 * Lowers the music while voices are registered and raises it again once the list is empty. The
 * shared position runs in milliseconds from 0 (full) to s_FadeTime (lowered), and UpdateVoiceFade
 * moves it by the elapsed time of each call. GetFadedBgmVolume turns that position into a volume.
 * InitVoiceFade must create the entry pool before voices are registered.
 */
#include "common/soundcontrol/VoicePlaybackFade.h"

#include <algorithm>

#include "common/AppFolders.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "lib/app/LinkList.h"
#include "lib/app/Logger.h"

DWORD g_VoiceFadeState = VOICEFADE_FULL;

namespace {

constexpr DWORD kEntryPool = 10;

CLinkList<DWORD, DWORD> g_VoiceFadeEntries;
INT32 s_FadeTime = 0;
INT32 s_Position = 0;
INT32 s_Progress = 0;

CLinkList<DWORD, DWORD>::Node* FindEntry(DWORD voiceId) {
    return g_VoiceFadeEntries.Find(voiceId);
}

INT32 SettingsFadeTime() {
    return static_cast<INT32>(g_SystemInf.GetVoiceFadeTime());
}

} // namespace

HRESULT InitVoiceFade() {
    s_Position = 0;
    s_Progress = 0;
    g_VoiceFadeState = VOICEFADE_FULL;
    if (!g_VoiceFadeEntries.CreatePool(kEntryPool)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // Read only after the pool exists: if the first start fails, the time stays 0 and
    // UpdateVoiceFade does no fading.
    s_FadeTime = SettingsFadeTime();
    return S_OK;
}

bool RegisterVoiceFade(DWORD voiceId) {
    if (!g_SystemInf.IsVoiceEnabled()) {
        return true;
    }
    if (FindEntry(voiceId) != nullptr) {
        LogPrintf(SRCLOC, LogLevelWarning, u"warning");
        return false;
    }
    if (g_VoiceFadeEntries.Add(voiceId, VPFVS_WAITING) == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The state changes at once, while the position waits for the next update. Only FULL is
    // replaced, so a second voice leaves a lowered state as it is.
    if (g_VoiceFadeState == VOICEFADE_FULL) {
        g_VoiceFadeState = VOICEFADE_MOVING;
    }
    return true;
}

bool SetVoiceFadeState(DWORD voiceId, EVoiceFadeValue value) {
    auto* entry = FindEntry(voiceId);
    if (entry == nullptr) {
        return false;
    }
    entry->value = value;
    return true;
}

void ReleaseVoiceFade(DWORD voiceId) {
    if (voiceId == 0) {
        g_VoiceFadeEntries.UnlinkAll();
    } else if (auto* entry = FindEntry(voiceId); entry != nullptr) {
        g_VoiceFadeEntries.ReleaseNode(entry);
    } else {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    // Removing the last entry only announces the way back; UpdateVoiceFade raises the position
    // step by step.
    if (g_VoiceFadeEntries.IsEmpty() && g_VoiceFadeState == VOICEFADE_LOWERED) {
        g_VoiceFadeState = VOICEFADE_MOVING;
    }
}

bool UpdateVoiceFade(DWORD elapsedMs) {
    if (!g_SoundEnabled || s_FadeTime < 1) {
        g_VoiceFadeEntries.UnlinkAll();
        return true;
    }
    const INT32 elapsed = static_cast<INT32>(std::min(elapsedMs, VOICEFADE_MAX_ELAPSED_MS));
    const INT32 fadeTime = SettingsFadeTime();
    // Scaling keeps the ratio of position to time: 500 of 1000 ms becomes 1000 of 2000 ms. The old
    // time is at least 1 here, so the division is defined.
    if (fadeTime != s_FadeTime) {
        // The music keeps its level; the rest of the way takes the new time.
        s_Position = static_cast<INT32>(static_cast<INT64>(s_Position) * fadeTime / s_FadeTime);
        s_FadeTime = fadeTime;
    }
    for (auto* n = g_VoiceFadeEntries.First(); n != g_VoiceFadeEntries.Head();) {
        // The successor is read first because n may be released below. Waiting entries are kept
        // even though their voice is silent, so they hold the music down until they are started or
        // released.
        auto* next = n->next;
        if (n->value == VPFVS_STARTED &&
            !IsVoicePlaying(static_cast<INT32>(GetVoiceNumber(n->key)), true)) {
            g_VoiceFadeEntries.ReleaseNode(n);
        }
        n = next;
    }
    // In 64 bits: a fade time from a damaged settings file may be near the top of the range.
    const INT32 before = s_Position;
    if (!g_VoiceFadeEntries.IsEmpty()) {
        const INT64 position = static_cast<INT64>(s_Position) + elapsed;
        if (position >= s_FadeTime) {
            s_Position = s_FadeTime;
            g_VoiceFadeState = VOICEFADE_LOWERED;
        } else {
            s_Position = static_cast<INT32>(position);
            g_VoiceFadeState = VOICEFADE_MOVING;
        }
    } else {
        const INT64 position = static_cast<INT64>(s_Position) - elapsed;
        if (position < 1) {
            s_Position = 0;
            g_VoiceFadeState = VOICEFADE_FULL;
        } else {
            s_Position = static_cast<INT32>(position);
            g_VoiceFadeState = VOICEFADE_MOVING;
        }
    }
    // The starting value was taken after the rescaling, so a changed fade time alone does not
    // count as movement. At either end the position stands still and no volumes are recomputed.
    if (s_Position != before && !g_SoundManager.UpdateAllVolumes()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

INT32 GetFadedBgmVolume(INT32 volume) {
    if (!g_SystemInf.IsBgmFadeOnVoice() || s_FadeTime <= 0) {
        return volume;
    }
    // Progress is a fraction of 1024. With volume 200 and a setting of 128 the target is 128 * 200
    // / 255 = 100; halfway, progress is 512 and the result is 200 + (-100 * 512 >> 10) = 150.
    s_Progress = static_cast<INT32>(static_cast<INT64>(s_Position) * 1024 / s_FadeTime);
    const INT32 target = static_cast<INT32>(g_SystemInf.GetVolume(4)) * volume / 255;
    return volume + static_cast<INT32>((static_cast<INT64>(target - volume) * s_Progress) >> 10);
}

void ReloadVoiceFadeTime() {
    s_FadeTime = SettingsFadeTime();
}

DWORD GetBgmDuckState() {
    if (!g_SoundEnabled || !g_SystemInf.IsBgmFadeOnVoice() || !g_SystemInf.IsBgmEnabled() ||
        !IsBgmPlaying(0)) {
        return 0;
    }
    return g_VoiceFadeState;
}

INT32 GetVoiceFadePosition() {
    return s_Position;
}

INT32 GetVoiceFadeTime() {
    return s_FadeTime;
}

DWORD GetVoiceFadeEntryCount() {
    DWORD count = 0;
    for (auto* n = g_VoiceFadeEntries.First(); n != g_VoiceFadeEntries.Head(); n = n->next) {
        ++count;
    }
    return count;
}
