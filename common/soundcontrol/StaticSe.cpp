/*
 * Keeps one audio player per system sound in a single array and plays, stops and frees them by id.
 * LoadStaticSe must build the array first; until then playing succeeds silently and stopping does
 * nothing. Playback reads its on/off switch and volume from g_SystemInf at each call, so setting
 * changes apply from the next sound.
 */
#include <memory>
#include <string>

#include "common/AppFolders.h"
#include "common/Folders.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "lib/app/Logger.h"

namespace {
std::unique_ptr<CPavaneAudioPlayer[]> g_StaticSePlayers;
} // namespace

// The pointer belongs to the array, so it dangles after ReleaseStaticSe or a reload. Null means
// not loaded or id out of range.
CPavaneAudioPlayer* GetStaticSePlayer(DWORD id) {
    return g_StaticSePlayers && id < STATIC_SE_COUNT ? &g_StaticSePlayers[id] : nullptr;
}

bool LoadStaticSe() {
    if (!g_SoundEnabled) {
        return true;
    }
    ReleaseStaticSe();
    g_StaticSePlayers.reset(new (std::nothrow) CPavaneAudioPlayer[STATIC_SE_COUNT]);
    if (!g_StaticSePlayers) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const std::u16string path = std::u16string(g_DataFolder) + u"se0000.bin";
    for (DWORD id = 0; id < STATIC_SE_COUNT; ++id) {
        const HRESULT hr =
            OpenPavaneAudio(&g_StaticSePlayers[id], path.c_str(), id, STATIC_SE_COPIES);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"load failed : static se %u", id);
            // One sound that fails to open does not fail the load: its player is closed and the
            // loop goes on.
            g_StaticSePlayers[id].Close();
        }
    }
    return true;
}

void ReleaseStaticSe() {
    if (!g_StaticSePlayers) {
        return;
    }
    for (DWORD id = 0; id < STATIC_SE_COUNT; ++id) {
        if (g_SoundEnabled && g_StaticSePlayers[id].IsPlaying()) {
            g_StaticSePlayers[id].Stop(false);
        }
        g_StaticSePlayers[id].Close();
    }
    g_StaticSePlayers.reset();
}

bool PlayStaticSe(DWORD id) {
    return PlayStaticSeBuffer(id, 0);
}

bool PlayStaticSeBuffer(DWORD id, DWORD flags) {
    if (id >= STATIC_SE_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (!g_SoundEnabled || !g_SystemInf.IsSystemSeEnabled() || !g_StaticSePlayers) {
        return true;
    }
    // Other sounds are stopped before this one starts; the requested id itself is left alone.
    if ((flags & STATIC_SE_STOP_OTHERS) != 0) {
        for (DWORD other = 0; other < STATIC_SE_COUNT; ++other) {
            if (other != id && g_StaticSePlayers[other].IsPlaying()) {
                g_StaticSePlayers[other].Stop(false);
            }
        }
    }
    CPavaneAudioPlayer& player = g_StaticSePlayers[id];
    player.SetVolume(VolumeToDecibel(static_cast<INT32>(g_SystemInf.GetVolume(3))));
    if (FAILED(player.Play(false))) {
        // Switching system sounds off makes later calls return true at the check above, so the
        // message does not repeat for each sound.
        g_SystemInf.SetSystemSeEnabled(false);
        ShowSoundFailure(SOUND_FAILURE_PLAY, u"Static SE (system)", static_cast<INT32>(id),
                         u"システム音", true);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

void StopStaticSe(DWORD id) {
    // STATIC_SE_ALL is exempt from the range check because it selects every player in the loop
    // below.
    if (id != STATIC_SE_ALL && id >= STATIC_SE_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    if (!g_StaticSePlayers) {
        return;
    }
    for (DWORD i = 0; i < STATIC_SE_COUNT; ++i) {
        if ((id == STATIC_SE_ALL || id == i) && g_StaticSePlayers[i].IsPlaying()) {
            g_StaticSePlayers[i].Stop(false);
        }
    }
}
