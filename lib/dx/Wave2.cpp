/*
 * Holds a DirectSound buffer, its notify interface and the critical section that guards both.
 * Derived sounds fill the buffer themselves or take over another sound's with DuplicateFrom; a
 * release can be repeated because it sets the pointers to null.
 */
#include "lib/dx/Wave2.h"

#include <atomic>

#include "lib/app/Logger.h"

namespace {
std::atomic<DWORD> g_waveInstances{0};
} // namespace

// Instances are numbered from 1.
CWave2::CWave2() : m_instance(++g_waveInstances) {
    InitializeCriticalSection(&m_lock);
    m_lockExists = true;
}

CWave2::~CWave2() {
    CWave2::Release();
    m_lockExists = false;
    DeleteCriticalSection(&m_lock);
}

void CWave2::Lock() {
    if (m_lockExists) {
        EnterCriticalSection(&m_lock);
    }
}

void CWave2::Unlock() {
    if (m_lockExists) {
        LeaveCriticalSection(&m_lock);
    }
}

void CWave2::ReleaseBuffers() {
    if (m_notify != nullptr) {
        m_notify->Release();
        m_notify = nullptr;
    }
    if (m_buffer != nullptr) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    m_bufferBytes = 0;
}

void CWave2::Release() {
    Lock();
    ReleaseBuffers();
    Unlock();
}

bool CWave2::SetVolume(LONG hundredthsOfDb) {
    if (hundredthsOfDb > 0 || hundredthsOfDb < DSBVOLUME_MIN) {
        return false;
    }
    Lock();
    // An empty sound yields E_POINTER and so a logged failure.
    const HRESULT hr = m_buffer != nullptr ? m_buffer->SetVolume(hundredthsOfDb) : E_POINTER;
    Unlock();
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"CWave2::SetVolume()\n");
        return false;
    }
    return true;
}

bool CWave2::DuplicateFrom(CWave2* source) {
    if (source == nullptr || source->m_buffer == nullptr || g_DirectSound.directSound == nullptr) {
        return false;
    }
    EnterCriticalSection(&g_DirectSound.creationLock);
    // Locks are taken in a fixed order, creation lock, source, this sound, and given back in
    // reverse.
    source->Lock();
    Lock();
    // The old buffer goes even when the duplication then fails. m_notify stays null in a
    // duplicate.
    ReleaseBuffers();
    const HRESULT hr = g_DirectSound.directSound->DuplicateSoundBuffer(source->m_buffer, &m_buffer);
    if (SUCCEEDED(hr)) {
        m_bufferBytes = source->m_bufferBytes;
    } else {
        m_buffer = nullptr;
    }
    Unlock();
    source->Unlock();
    LeaveCriticalSection(&g_DirectSound.creationLock);
    if (FAILED(hr)) {
        CheckResult(hr);
        return false;
    }
    return true;
}
