// A sound played through DirectSound, in one of two modes chosen at creation:
// - streaming: two seconds of buffer in four quarters, refilled by a thread of the buffer's own
//   as soon as each quarter was played, so sounds of any length play from a small buffer;
// - static: the whole sound in one buffer, duplicated so that up to n plays overlap.
// The data comes from ReadData, SeekSample and GetSamplePosition; the base gives silence.
#pragma once

#include <atomic>
#include <set>

#include "lib/dx/DS2.h"

// What Create hands the source once the DirectSound buffer exists and before anything is read:
// the format and the static buffer's size (0 for a stream).
using DsBufferPrepareProc = HRESULT (*)(const WAVEFORMATEX* format, DWORD bytes, void* context);

// A position query or move on a buffer that plays through copies, or copies of a stream.
constexpr HRESULT HR_DS_COPIES = MakeHr(0x80070307u);

class CDsBaseBufferList;

class CDsBaseBuffer : public CDS2 {
public:
    CDsBaseBuffer();
    virtual ~CDsBaseBuffer();
    CDsBaseBuffer(const CDsBaseBuffer&) = delete;
    CDsBaseBuffer& operator=(const CDsBaseBuffer&) = delete;

    // Writes byteCount bytes of sound; bufferOffset is where they go in the DirectSound buffer.
    // Runs on the buffer's thread, or on the caller's during Create and SetPosition, always under
    // the buffer's lock.
    virtual HRESULT ReadData(void* destination, DWORD bufferOffset, DWORD byteCount, bool loop);
    virtual HRESULT SeekSample(DWORD sample);
    virtual HRESULT GetSamplePosition(DWORD* sample);

    // copies 0: a stream; n >= 1: a static buffer played through n duplicates (1: itself).
    HRESULT Create(const WAVEFORMATEX* format, DWORD copies, DWORD totalSamples,
                   DsBufferPrepareProc prepare, void* context);
    HRESULT Play(bool loop);
    HRESULT Stop(bool wait);
    bool IsPlaying();
    // Without a buffer the value is only kept and the result is 1.
    HRESULT SetVolume(LONG hundredthsOfDb);
    HRESULT SetPan(LONG pan);
    HRESULT SetPosition(DWORD sample);
    HRESULT GetCurrentSample(DWORD* sample);
    // Stops, ends the thread, frees the DirectSound objects and leaves the list.
    void Release();

protected:
    // For the sources: what the buffer was made with.
    IDirectSoundBuffer* GetMainBuffer() const { return m_main; }
    DWORD GetBlockAlign() const { return m_blockAlign; }
    DWORD GetBufferBytes() const { return m_bufferBytes; }
    bool IsStreaming() const { return m_streaming; }

private:
    friend class CDsBaseBufferList;

    struct SPlayFlags {
        std::atomic<bool> playing{false};
        std::atomic<bool> loop{false};
    };

    HRESULT CreateStatic(const WAVEFORMATEX* format, DWORD copies, DsBufferPrepareProc prepare,
                         void* context);
    HRESULT CreateStreaming(const WAVEFORMATEX* format, DsBufferPrepareProc prepare, void* context);
    HRESULT CreateMainBuffer(const WAVEFORMATEX* format);
    void MakeCopies(DWORD copies);
    void ReleaseCopies();
    HRESULT CreateEvents();
    HRESULT StartThread();
    HRESULT FillQuarter(DWORD quarter);
    HRESULT SetStreamNotifications();
    HRESULT SetNotifications(IDirectSoundBuffer* buffer, DWORD count,
                             const DSBPOSITIONNOTIFY* positions);
    static HRESULT ApplyPlayState(IDirectSoundBuffer* buffer, const SPlayFlags& flags);
    static void WaitUntilStopped(IDirectSoundBuffer* buffer);
    static DWORD ThreadProc(void* self);
    DWORD RefillThread();
    DWORD StatusThread();
    void UpdateCopyStatus();
    // Marks the stream stopped; under the lock, on the refill thread.
    void StopStream();

    CDsBaseBufferList* m_list = nullptr;
    CRITICAL_SECTION m_lock;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    IDirectSoundBuffer* m_main = nullptr;
    // [0] quit the thread, [1]..[4] the end of quarter 0..3 was passed, [5] the end of the data
    // was passed (stream) or a buffer stopped (static).
    HANDLE m_events[6] = {};
    HANDLE m_started = nullptr;
    IDirectSoundBuffer** m_copies = nullptr;
    SPlayFlags* m_copyFlags = nullptr;
    DWORD m_copyCount = 0;
    DWORD m_nextCopy = 0;
    bool m_streaming = false;
    DWORD m_totalSamples = 0;
    DWORD m_samplesPerSec = 0;
    DWORD m_bitsPerSample = 0;
    DWORD m_blockAlign = 0;
    DWORD m_bufferBytes = 0;
    DWORD m_quarterOffset[4] = {};
    DWORD m_quarterSize[4] = {};
    std::atomic<DWORD> m_wrapsLeft{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_loop{false};
    std::atomic<DWORD> m_currentQuarter{0};
    std::atomic<DWORD> m_quarterStartSample[4] = {};
    SPlayFlags m_mainFlags;
    LONG m_volume = 0;
    LONG m_pan = 0;
};

// The record of every buffer that exists.
class CDsBaseBufferList {
public:
    CDsBaseBufferList() = default;
    virtual ~CDsBaseBufferList();
    CDsBaseBufferList(const CDsBaseBufferList&) = delete;
    CDsBaseBufferList& operator=(const CDsBaseBufferList&) = delete;

    HRESULT Add(CDsBaseBuffer* buffer);
    // A buffer not in the list is logged and reported as removed.
    bool Remove(CDsBaseBuffer* buffer);
    // Forgets every buffer; the buffers themselves stay alive.
    void ReleaseAll();
    size_t GetCount() const { return m_buffers.size(); }

private:
    std::set<CDsBaseBuffer*> m_buffers;
};

extern CDsBaseBufferList g_DsBufferList;
