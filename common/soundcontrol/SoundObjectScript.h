// Sound by kind and number: music, effects and voices are played, stopped, faded and queried
// as objects of the live sound manager. Also the four sound kinds with their banks, and the rule
// by which a popped sound stack is merged back into what plays.
#pragma once

#include "common/soundcontrol/SoundManager.h"

// Sound kinds.
constexpr DWORD SOUND_KIND_BGM = 0;
constexpr DWORD SOUND_KIND_SE = 1;
constexpr DWORD SOUND_KIND_VOICE = 2;
constexpr DWORD SOUND_KIND_CGVOICE = 3;

// ControlSound operations.
constexpr DWORD SOUND_OP_STOP = 0;
constexpr DWORD SOUND_OP_PLAY = 1;
constexpr DWORD SOUND_OP_VOLUME = 2;

// QuerySound results.
constexpr DWORD SOUND_QUERY_NONE = 0;
constexpr DWORD SOUND_QUERY_STOPPED = 1;
constexpr DWORD SOUND_QUERY_PLAYING = 2;
constexpr DWORD SOUND_QUERY_FADING = 3;

// The key of an object's fade module.
constexpr DWORD SOUND_FADE_KEY = 1;

// Pop flags: bring back the BGM, the effects, both; keep a live BGM, effects, both that the
// popped state lacks.
constexpr DWORD SOUND_POP_BGM = 0x01;
constexpr DWORD SOUND_POP_SE = 0x02;
constexpr DWORD SOUND_POP_ALL = 0x04;
constexpr DWORD SOUND_POP_KEEP_BGM = 0x10;
constexpr DWORD SOUND_POP_KEEP_SE = 0x20;
constexpr DWORD SOUND_POP_KEEP_ALL = 0x40;

struct SSoundPopContext {
    DWORD flags;
    DWORD fadeMs;
};

// Queries (number 0: any object of the kind).
DWORD QuerySound(INT32 number, DWORD kind, bool countFading);
bool IsBgmPlaying(INT32 number);
bool IsSePlaying(INT32 number);
bool IsVoicePlaying(INT32 number, bool countFading);

// Control.
HRESULT ControlSound(DWORD op, INT32 number, DWORD voiceParam, bool loop, DWORD fadeMs,
                     INT32 volume, DWORD kind);
HRESULT ControlBgm(DWORD op, INT32 number, bool loop, DWORD fadeMs, INT32 volume);
HRESULT ControlSe(DWORD op, INT32 number, bool loop, DWORD fadeMs, INT32 volume);
HRESULT ControlVoice(DWORD op, INT32 number, DWORD character, bool loop, DWORD fadeMs);
bool StopBgmExcept(INT32 keep, DWORD fadeMs);
bool StopVoicesExcept(INT32 keep, DWORD fadeMs);

// Objects of a manager.
HRESULT PlaySoundObject(AdvSound::CSndManager* manager, DWORD objectId, DWORD soundId,
                        DWORD voiceParam, DWORD fadeMs, INT32 volume, bool loop, bool restart);
HRESULT StopSoundObject(AdvSound::CSndManager* manager, DWORD objectId, DWORD fadeMs);
HRESULT StopSoundKind(AdvSound::CSndManager* manager, DWORD kind, DWORD fadeMs);
HRESULT StartSoundFade(AdvSound::CSndManager* manager, AdvSound::CSndObject* object, DWORD fadeMs,
                       INT32 target, bool stopAtEnd);
bool HasSoundFade(AdvSound::CSndManager* manager, AdvSound::CSndObject* object);
bool IsSoundFadingToStop(AdvSound::CSndManager* manager, AdvSound::CSndObject* object);

// Start-up, after the live manager's Init.
bool RegisterSoundKinds(AdvSound::CSndManager* manager);
bool RegisterSoundBanks(AdvSound::CSndManager* manager);

// The merge procedure of a pop; context is an SSoundPopContext.
AdvSound::CSndObject* PopSoundMerge(AdvSound::CSndManager* manager, DWORD objects,
                                    AdvSound::CSndObject* live, AdvSound::CSndObject* popped,
                                    void* context);

class ISettingsSound;
// What the settings ask of the sound layer, served by the live manager and the voice fade.
ISettingsSound* GetSoundSettingsLink();
