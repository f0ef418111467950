// The system voices of the save, load, break and title screens: a screen prepares a random
// stream of its set's bank in "gd.arc" early and plays it at the moment of the event, at the
// system-sound volume.
#pragma once

#include "lib/user/pavaneaudio/PavaneAudio.h"

enum ESystemVoiceSet : DWORD {
    SYSTEM_VOICE_SAVE = 0,
    SYSTEM_VOICE_LOAD = 1,
    SYSTEM_VOICE_BREAK = 2,
    SYSTEM_VOICE_TITLE = 3,
    SYSTEM_VOICE_SET_COUNT = 4,
};

class CSystemVoice {
public:
    CSystemVoice() = default;
    virtual ~CSystemVoice();
    CSystemVoice(const CSystemVoice&) = delete;
    CSystemVoice& operator=(const CSystemVoice&) = delete;

    // A random stream of the set, when sound and the system sounds are on.
    void Prepare(DWORD set);
    // Stream `index` of the bank `fileName`, a data file of `archive`; failures are logged.
    void Load(const WCHAR* archive, const WCHAR* fileName, DWORD index);
    void Play();
    // Stops and waits until it has stopped.
    void Release();

    CPavaneAudioPlayer* GetPlayer() { return &m_Player; }

private:
    CPavaneAudioPlayer m_Player;
};

extern CSystemVoice g_SystemVoice;
