// The music goes down while a voice plays and comes back when none does: registered voices
// move a shared fade position towards "lowered", and every sound object recomputes its volume
// whenever the position moved. The BGM kind applies the position to its channel volume.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Entry values.
enum EVoiceFadeValue : DWORD {
    VPFVS_WAITING = 1, // registered, the voice has not started
    VPFVS_STARTED = 2, // ends as soon as the voice no longer plays
};

// g_VoiceFadeState values.
constexpr DWORD VOICEFADE_FULL = 1;
constexpr DWORD VOICEFADE_MOVING = 2;
constexpr DWORD VOICEFADE_LOWERED = 3;

// The longest frame the fade counts.
constexpr DWORD VOICEFADE_MAX_ELAPSED_MS = 100000;

extern DWORD g_VoiceFadeState;

HRESULT InitVoiceFade();
// False with a "warning" when the voice is already registered.
bool RegisterVoiceFade(DWORD voiceId);
bool SetVoiceFadeState(DWORD voiceId, EVoiceFadeValue value);
// Voice id 0 releases every entry.
void ReleaseVoiceFade(DWORD voiceId);
bool UpdateVoiceFade(DWORD elapsedMs);
// The music volume (0..255) as the fade lowers it.
INT32 GetFadedBgmVolume(INT32 volume);
void ReloadVoiceFadeTime();
// The fade state while music plays that the fade may lower; else 0.
DWORD GetBgmDuckState();

// For tests: the position and the fade time in ms, and the number of entries.
INT32 GetVoiceFadePosition();
INT32 GetVoiceFadeTime();
DWORD GetVoiceFadeEntryCount();
