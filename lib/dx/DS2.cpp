/*
 * Opens DirectSound for the process and makes sound buffers from it. Initialize fills
 * g_DirectSound, CreateSoundBuffer relies on its flag, and Terminate undoes it all, after which
 * Initialize can run again. The device and the creation lock are there for use only while the flag
 * is set.
 */
#include "lib/dx/DS2.h"

#include "lib/app/Logger.h"

SDirectSoundState g_DirectSound;

bool CDS2::Initialize(HWND window) {
    if (g_DirectSound.initialized) {
        return true;
    }
    IDirectSound* ds = nullptr;
    HRESULT hr = DirectSoundCreate(nullptr, &ds, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    // The priority level is what lets SetPrimaryFormat change the format of the primary buffer.
    hr = ds->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        ds->Release();
        return false;
    }
    g_DirectSound.directSound = ds;
    InitializeCriticalSection(&g_DirectSound.creationLock);
    // Set last, so that the flag vouches for both the device and the lock.
    g_DirectSound.initialized = true;
    return true;
}

bool CDS2::CreateSoundBuffer(IDirectSoundBuffer** out, DWORD bytes, const WAVEFORMATEX* format,
                             DWORD flags) {
    if (out == nullptr || !g_DirectSound.initialized) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (!(flags & DSBCAPS_PRIMARYBUFFER)) {
        // Global focus keeps the sound audible while another program's window is in front.
        flags |= DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format); // only read
    EnterCriticalSection(&g_DirectSound.creationLock);
    const HRESULT hr = g_DirectSound.directSound->CreateSoundBuffer(&desc, out, nullptr);
    LeaveCriticalSection(&g_DirectSound.creationLock);
    return SUCCEEDED(CheckResult(hr));
}

bool CDS2::SetPrimaryFormat(IDirectSoundBuffer* primary) {
    if (primary == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    // Two channels of 2 bytes make a 4-byte block, and 44100 * 4 = 176400 bytes a second.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    return SUCCEEDED(CheckResult(primary->SetFormat(&format)));
}

void CDS2::Terminate() {
    if (!g_DirectSound.initialized) {
        return;
    }
    // No other thread may be creating a buffer at this point, as the lock it would hold is deleted
    // below.
    g_DirectSound.directSound->Release();
    g_DirectSound.directSound = nullptr;
    DeleteCriticalSection(&g_DirectSound.creationLock);
    g_DirectSound.initialized = false;
}

HRESULT CDS2::CheckResult(HRESULT hr) {
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}
