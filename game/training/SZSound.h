// One sound out of a sound bank, played at the settings' effect or voice volume.
#pragma once

#include "lib/user/pavaneaudio/PavaneAudio.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSZSound : public CPavaneAudioPlayer {
public:
    CSZSound() = default;
    ~CSZSound() override;
    CSZSound(const CSZSound&) = delete;
    CSZSound& operator=(const CSZSound&) = delete;

    // The names are borrowed: the caller keeps them alive.
    INT32 SetBank(const WCHAR* archive, const WCHAR* bank, LONG volume);
    void UseSeVolume();
    void UseVoiceVolume();
    HRESULT Load(DWORD stream);
    HRESULT Play();
    HRESULT Stop();

    bool IsMuted() const { return m_Muted; }

    bool m_Muted = false;
    const WCHAR* m_Archive = nullptr;
    const WCHAR* m_Bank = nullptr;
};
