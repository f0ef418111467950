// Sound start-up and shutdown, the fifty system sounds, and the small sound functions the whole
// game shares: volume to attenuation, voice ids, volume sliders, the failure message.
#pragma once

#include "lib/user/pavaneaudio/PavaneAudio.h"
#include "platform/base/WinTypes.h"

constexpr DWORD STATIC_SE_COUNT = 50;
constexpr DWORD STATIC_SE_ALL = 0xFFFFFFFFu;
constexpr DWORD STATIC_SE_COPIES = 3;
// PlayStaticSeBuffer: stop the other system sounds first.
constexpr DWORD STATIC_SE_STOP_OTHERS = 0x1;
constexpr DWORD VOICE_ID_CHARACTER_UNIT = 100000;

// ShowSoundFailure's verbs.
enum ESoundFailureVerb : DWORD {
    SOUND_FAILURE_NONE = 0,
    SOUND_FAILURE_OPEN = 1,
    SOUND_FAILURE_PLAY = 2,
};

extern IDirectSoundBuffer* g_PrimaryBuffer;
extern CPavaneAudioPlayer g_SilentPlayer;

// Always true: without sound the game goes on silently, once told why.
bool InitSoundSystem(HWND window);
void ShutdownSoundSystem();

bool LoadStaticSe();
void ReleaseStaticSe();
bool PlayStaticSe(DWORD id);
bool PlayStaticSeBuffer(DWORD id, DWORD flags);
// id STATIC_SE_ALL stops all of them.
void StopStaticSe(DWORD id);
// The player of a system sound, null when none (tests).
CPavaneAudioPlayer* GetStaticSePlayer(DWORD id);

// A volume 0..255 as hundredths of a decibel.
INT32 VolumeToDecibel(INT32 volume);

DWORD GetVoiceCharacter(DWORD voiceId);
DWORD GetVoiceNumber(DWORD voiceId);
DWORD SetVoiceCharacter(DWORD voiceId, DWORD character);

void SetupVolumeTrackbar(HWND trackbar);

// "\"name\" (id) を<verb>できません。", with mute "「muteName」をミュートにします。" after it.
int ShowSoundFailure(DWORD verb, const WCHAR* name, INT32 id, const WCHAR* muteName, bool mute);
