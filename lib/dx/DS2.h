// The process-wide DirectSound device: opened once at sound start-up with the priority level,
// with one lock that serialises the creation and duplication of buffers.
#pragma once

#include "platform/base/Sync.h"
#include "platform/sound/DSound.h"

struct SDirectSoundState {
    IDirectSound* directSound = nullptr;
    bool initialized = false;
    // Taken around CDS2::CreateSoundBuffer and the duplications of the effect lists; a buffer's
    // own lock is always taken after it.
    CRITICAL_SECTION creationLock;
};

extern SDirectSoundState g_DirectSound;

// The empty base of every sound class; its operations are static.
class CDS2 {
public:
    // DirectSoundCreate on the default device and the priority level for the window. True at
    // once when already done.
    static bool Initialize(HWND window);
    // A buffer under the creation lock. Secondary buffers always get DSBCAPS_GLOBALFOCUS and
    // DSBCAPS_LOCSOFTWARE.
    static bool CreateSoundBuffer(IDirectSoundBuffer** out, DWORD bytes, const WAVEFORMATEX* format,
                                  DWORD flags);
    // 44,100 Hz, 16-bit stereo PCM.
    static bool SetPrimaryFormat(IDirectSoundBuffer* primary);
    static void Terminate();
    // Logs a failing result and passes it on.
    static HRESULT CheckResult(HRESULT hr);
};
