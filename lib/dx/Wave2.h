// One DirectSound buffer with its notify interface and a lock: the base of the effect sounds
// that are decoded whole (COVStatic) and shared by duplication (COVlist).
#pragma once

#include "lib/dx/DS2.h"

class CWave2 : public CDS2 {
public:
    CWave2();
    virtual ~CWave2();
    CWave2(const CWave2&) = delete;
    CWave2& operator=(const CWave2&) = delete;

    virtual void Release();

    // 0 or -10000..-1 hundredths of a decibel; other values are ignored and give false.
    bool SetVolume(LONG hundredthsOfDb);
    // This sound becomes a duplicate of source's buffer.
    bool DuplicateFrom(CWave2* source);

    DWORD GetInstance() const { return m_instance; }
    DWORD GetBufferBytes() const { return m_bufferBytes; }
    bool HasBuffer() const { return m_buffer != nullptr; }

protected:
    // The sound's lock, taken only while it exists.
    void Lock();
    void Unlock();
    // Releases the notify interface and the buffer; the caller holds the lock.
    void ReleaseBuffers();

    DWORD m_instance;
    IDirectSoundBuffer* m_buffer = nullptr;
    IDirectSoundNotify* m_notify = nullptr;
    CRITICAL_SECTION m_lock;
    bool m_lockExists = false;
    bool m_loop = false;
    DWORD m_bufferBytes = 0;
    BYTE m_silence = 0;
};
