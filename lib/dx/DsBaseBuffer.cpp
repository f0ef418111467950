/*
 * Plays one sound through DirectSound, either static, with all its data in memory and optional
 * copies for overlapping plays, or streamed through a two-second ring. Create picks the kind,
 * fills the buffer and starts a thread that waits on m_events: [0] ends it, [1] to [4] report a
 * played quarter of the ring, [5] reports a stop or the end of the data. The refill thread and
 * SetPosition share the source and the quarter fields, so both work on them under m_lock. Release
 * joins the thread before it frees what the thread uses.
 */
#include "lib/dx/DsBaseBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lib/app/Logger.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"

CDsBaseBufferList g_DsBufferList;

namespace {

// Static buffers: every control and global focus, mixed in software.
constexpr DWORD kBufferFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY |
                               DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                               DSBCAPS_LOCSOFTWARE;
// Each quarter of the ring thus lasts about 500 ms, and a played quarter has about 1500 ms to be
// refilled before the cursor is back at it.
constexpr DWORD kStreamMs = 2000;
// Sizes come from data files: anything larger is refused rather than allocated.
constexpr ULONGLONG kMaxBufferBytes = 256ull << 20;

HRESULT LastErrorHr() {
    return HRESULT_FROM_WIN32(GetLastError());
}

} // namespace

CDsBaseBuffer::CDsBaseBuffer() {
    InitializeCriticalSection(&m_lock);
}

CDsBaseBuffer::~CDsBaseBuffer() {
    // Release joins the thread, which takes m_lock, so it has to come before the lock is deleted.
    Release();
    DeleteCriticalSection(&m_lock);
}

HRESULT CDsBaseBuffer::ReadData(void* destination, DWORD, DWORD byteCount, bool) {
    // Silence is the midpoint of the sample range: 128 for unsigned 8-bit PCM, 0 for signed
    // 16-bit.
    std::memset(destination, m_bitsPerSample == 8 ? 128 : 0, byteCount);
    return S_OK;
}

HRESULT CDsBaseBuffer::SeekSample(DWORD) {
    return S_OK;
}

HRESULT CDsBaseBuffer::GetSamplePosition(DWORD* sample) {
    if (sample == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    *sample = 0;
    return S_OK;
}

// ---- creation ----

HRESULT CDsBaseBuffer::Create(const WAVEFORMATEX* format, DWORD copies, DWORD totalSamples,
                              DsBufferPrepareProc prepare, void* context) {
    if (format == nullptr || totalSamples == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (g_DirectSound.directSound == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    // Makes the object reusable: an earlier sound is torn down, which also takes it off its list
    // and sets volume and pan back to 0. It must come before the format fields are filled, since
    // it clears them.
    Release();
    m_samplesPerSec = format->nSamplesPerSec;
    m_bitsPerSample = format->wBitsPerSample;
    m_blockAlign = format->nBlockAlign;
    m_totalSamples = totalSamples;
    // Zero copies selects streaming; one or more selects a static buffer.
    const HRESULT hr = copies >= 1 ? CreateStatic(format, copies, prepare, context)
                                   : CreateStreaming(format, prepare, context);
    // The creation steps return at the first failure and leave their handles and buffers in the
    // members; this one call frees whatever was made.
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    return g_DsBufferList.Add(this);
}

// Expects m_bufferBytes to be set. The control flags are fixed at creation: without
// DSBCAPS_CTRLPOSITIONNOTIFY the buffer would not offer the interface that SetNotifications asks
// for.
HRESULT CDsBaseBuffer::CreateMainBuffer(const WAVEFORMATEX* format) {
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE;
    desc.dwFlags = kBufferFlags;
    desc.dwBufferBytes = m_bufferBytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format); // only read
    const HRESULT hr = g_DirectSound.directSound->CreateSoundBuffer(&desc, &m_main, nullptr);
    if (FAILED(hr)) {
        // Keeps Release and the checks for a missing buffer from using a pointer that was never
        // filled.
        m_main = nullptr;
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CDsBaseBuffer::CreateStatic(const WAVEFORMATEX* format, DWORD copies,
                                    DsBufferPrepareProc prepare, void* context) {
    // In 64 bits: the sample count comes from a data file.
    const ULONGLONG bytes =
        std::max<ULONGLONG>(static_cast<ULONGLONG>(m_blockAlign) * m_totalSamples, 4);
    // Tested before the cast to DWORD: 0x40000001 samples of 4 bytes are 0x100000004 bytes, which
    // would be cut to 4.
    if (bytes > kMaxBufferBytes) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    m_bufferBytes = static_cast<DWORD>(bytes);
    HRESULT hr = CreateMainBuffer(format);
    if (FAILED(hr)) {
        return hr;
    }
    // Called before the first ReadData, so the callback can get the source ready. It receives the
    // full byte count here and 0 for a stream.
    if (prepare != nullptr) {
        hr = prepare(format, m_bufferBytes, context);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // A lock of the whole buffer from offset 0 does not wrap, so the data lies in the first piece
    // alone.
    hr = m_main->Lock(0, m_bufferBytes, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    EnterCriticalSection(&m_lock);
    const HRESULT read = ReadData(p1, 0, n1, false);
    LeaveCriticalSection(&m_lock);
    // Unlocked before the read result is looked at, so that a failed read does not leave the
    // buffer locked.
    hr = m_main->Unlock(p1, n1, p2, n2);
    if (FAILED(read)) {
        return LogPrintfHr(read, SRCLOC, LogLevelError, u"error");
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // With one copy the main buffer plays itself. With more, that many duplicates are made and the
    // main buffer serves only as their original.
    if (copies > 1) {
        // The parentheses null the entries, which lets ReleaseCopies skip those not yet made. If
        // just one of the two arrays could be allocated, it is still freed there.
        m_copies = new (std::nothrow) IDirectSoundBuffer*[copies]();
        m_copyFlags = new (std::nothrow) SPlayFlags[copies];
        if (m_copies == nullptr || m_copyFlags == nullptr) {
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        // Set before MakeCopies, because ReleaseCopies goes by this count when a duplicate fails.
        m_copyCount = copies;
        MakeCopies(copies);
    }
    // The events come before the thread, which waits on them at once, and before the
    // notifications, which carry their handles.
    hr = CreateEvents();
    if (FAILED(hr)) {
        return hr;
    }
    hr = StartThread();
    if (FAILED(hr)) {
        return hr;
    }
    // Event [5] tells the status thread that a buffer stopped.
    const DSBPOSITIONNOTIFY stop = {DSBPN_OFFSETSTOP, m_events[5]};
    // Reached with no copies both when one was asked for and when duplicating failed.
    if (m_copyCount == 0) {
        return SetNotifications(m_main, 1, &stop);
    }
    // Notifications are set on each duplicate, as each one plays and stops on its own. They share
    // event [5], so the event does not tell which one stopped.
    for (DWORD i = 0; i < m_copyCount; ++i) {
        hr = SetNotifications(m_copies[i], 1, &stop);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// A copy that cannot be made empties the set: the sound then plays its main buffer alone.
void CDsBaseBuffer::MakeCopies(DWORD copies) {
    for (DWORD i = 0; i < copies; ++i) {
        // A duplicate shares the sample memory of its original, so the data is written only once.
        const HRESULT hr = g_DirectSound.directSound->DuplicateSoundBuffer(m_main, &m_copies[i]);
        if (FAILED(hr)) {
            m_copies[i] = nullptr;
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"index=%u/%u, original=0x%08x", i, copies,
                        static_cast<DWORD>(reinterpret_cast<UINT_PTR>(m_main)));
            ReleaseCopies();
            return;
        }
    }
}

// Without copies the loop does nothing and the deletes get null pointers, so it can be called at
// any stage of creation. The status thread reads these arrays, so it must not be running.
void CDsBaseBuffer::ReleaseCopies() {
    for (DWORD i = 0; i < m_copyCount; ++i) {
        if (m_copies[i] != nullptr) {
            m_copies[i]->Release();
        }
    }
    delete[] m_copies;
    delete[] m_copyFlags;
    m_copies = nullptr;
    m_copyFlags = nullptr;
    m_copyCount = 0;
    m_nextCopy = 0;
}

HRESULT CDsBaseBuffer::CreateStreaming(const WAVEFORMATEX* format, DsBufferPrepareProc prepare,
                                       void* context) {
    // Whole samples first, then bytes: 44100 Hz with 4-byte blocks gives 88200 samples and 352800
    // bytes, so the ring holds complete blocks.
    const ULONGLONG bytes =
        static_cast<ULONGLONG>(m_samplesPerSec) * kStreamMs / 1000 * m_blockAlign;
    if (bytes > kMaxBufferBytes) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    m_bufferBytes = static_cast<DWORD>(bytes);
    HRESULT hr = CreateMainBuffer(format);
    if (FAILED(hr)) {
        return hr;
    }
    if (prepare != nullptr) {
        hr = prepare(format, 0, context);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    hr = CreateEvents();
    if (FAILED(hr)) {
        return hr;
    }
    // The sizes are taken as differences of the offsets, so rounding loses no byte: 22050 bytes
    // give offsets 0, 5512, 11025 and 16537 and sizes 5512, 5513, 5512 and 5513.
    for (DWORD k = 0; k < 4; ++k) {
        m_quarterOffset[k] = static_cast<DWORD>(static_cast<ULONGLONG>(m_bufferBytes) * k / 4);
    }
    for (DWORD k = 0; k < 4; ++k) {
        const DWORD next = k == 3 ? m_bufferBytes : m_quarterOffset[k + 1];
        m_quarterSize[k] = next - m_quarterOffset[k];
    }
    // Has to be set before StartThread, since ThreadProc chooses its loop by it.
    m_streaming = true;
    EnterCriticalSection(&m_lock);
    hr = SeekSample(0);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // All four quarters are filled before the first Play, so playback can start without waiting
    // for the thread.
    for (DWORD k = 0; k < 4 && SUCCEEDED(hr); ++k) {
        hr = FillQuarter(k);
    }
    LeaveCriticalSection(&m_lock);
    if (FAILED(hr)) {
        return hr;
    }
    return StartThread();
}

HRESULT CDsBaseBuffer::CreateEvents() {
    for (HANDLE& event : m_events) {
        // Auto-reset: the wait that sees an event also clears it, so one signal is handled once.
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (event == nullptr) {
            return LogPrintfHr(LastErrorHr(), SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Waits until the thread is running. If the thread cannot be made, m_started stays open for
// Release to close.
HRESULT CDsBaseBuffer::StartThread() {
    m_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_started == nullptr) {
        return LogPrintfHr(LastErrorHr(), SRCLOC, LogLevelError, u"error");
    }
    m_thread = CreateThread(nullptr, 0, &CDsBaseBuffer::ThreadProc, this, 0, &m_threadId);
    if (m_thread == nullptr) {
        return LogPrintfHr(LastErrorHr(), SRCLOC, LogLevelError, u"error");
    }
    WaitForSingleObject(m_started, INFINITE);
    return S_OK;
}

// Reads the next stretch of the source into one quarter. The caller holds m_lock, and the source
// must stand where the previous quarter left off, since ReadData goes on from there.
HRESULT CDsBaseBuffer::FillQuarter(DWORD quarter) {
    DWORD start = 0;
    HRESULT hr = GetSamplePosition(&start);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Noted before ReadData moves the source on. SetStreamNotifications measures the rest of the
    // data from it, and GetCurrentSample returns it.
    m_quarterStartSample[quarter] = start;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // A quarter does not cross the end of the ring, so the first piece covers it completely.
    hr = m_main->Lock(m_quarterOffset[quarter], m_quarterSize[quarter], &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    const HRESULT read = ReadData(p1, m_quarterOffset[quarter], n1, m_loop);
    hr = m_main->Unlock(p1, n1, p2, n2);
    if (FAILED(read)) {
        return LogPrintfHr(read, SRCLOC, LogLevelError, u"error");
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CDsBaseBuffer::SetNotifications(IDirectSoundBuffer* buffer, DWORD count,
                                        const DSBPOSITIONNOTIFY* positions) {
    IDirectSoundNotify* notify = nullptr;
    HRESULT hr = buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = notify->SetNotificationPositions(count, positions);
    notify->Release();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// ---- playing ----

// The last byte of each quarter, and without loop the last byte of the data: counted from where
// the current quarter's data lies in the buffer, so that a stream stopped half way or moved ends
// at its last sample too.
HRESULT CDsBaseBuffer::SetStreamNotifications() {
    DSBPOSITIONNOTIFY positions[5];
    for (DWORD k = 0; k < 4; ++k) {
        // For a ring of 352800 bytes, quarter 0 ends at byte 88199 and signals m_events[1].
        positions[k] = {m_quarterOffset[k] + m_quarterSize[k] - 1, m_events[1 + k]};
    }
    DWORD count = 4;
    // A looping stream has no end, so it gets only the four quarter positions.
    if (!m_loop) {
        DWORD play = 0;
        const HRESULT hr = m_main->GetCurrentPosition(&play, nullptr);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        const ULONGLONG buffer = m_bufferBytes;
        const DWORD k = m_currentQuarter;
        const DWORD startSample = m_quarterStartSample[k];
        // Bytes of data from the current quarter's offset on, and how far into them the cursor is.
        const ULONGLONG data =
            startSample < m_totalSamples
                ? static_cast<ULONGLONG>(m_totalSamples - startSample) * m_blockAlign
                : 0;
        // Adding the ring size first keeps the difference from going below zero when the cursor
        // has wrapped behind the quarter's offset.
        const ULONGLONG into = (play + buffer - m_quarterOffset[k]) % buffer;
        // Nothing left: it ends with the block under the cursor.
        const ULONGLONG distance = data > into ? data - 1 - into : m_blockAlign - 1;
        // The end position lies in a ring and may be passed several times before the data is over.
        // With 352800 bytes, 4-byte blocks and 100000 samples from the start, the distance is
        // 399999: one wrap, and the end at byte 47199. The first pass there only uses up the wrap,
        // the second stops the stream.
        m_wrapsLeft = static_cast<DWORD>(distance / buffer);
        DWORD end = static_cast<DWORD>((play + distance) % buffer);
        for (DWORD q = 0; q < 4; ++q) {
            // Two notifications may not share an offset, so the end moves one block back: data of
            // exactly 88200 bytes would end at 88199 with quarter 0 and is reported at 88195
            // instead. The modulo covers a step back past byte 0.
            if (end == positions[q].dwOffset) {
                end = (m_bufferBytes - m_blockAlign + end) % m_bufferBytes;
            }
        }
        positions[4] = {end, m_events[5]};
        count = 5;
    }
    return SetNotifications(m_main, count, positions);
}

HRESULT CDsBaseBuffer::Play(bool loop) {
    if (m_main == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    IDirectSoundBuffer* target = nullptr;
    SPlayFlags* flags = nullptr;
    if (m_streaming) {
        // Set before anything is refilled, because FillQuarter passes it to ReadData.
        m_loop = loop; // the DirectSound buffer itself always loops
        // Only a stream that ran to its end is rewound; one halted by Stop goes on from where it
        // was.
        if (m_finished) {
            m_finished = false;
            m_currentQuarter = 0;
            for (auto& start : m_quarterStartSample) {
                start = 0;
            }
            SetPosition(0);
        }
        // Comes after a possible rewind, since it works from the play cursor and the start sample
        // of the current quarter.
        const HRESULT hr = SetStreamNotifications();
        if (FAILED(hr)) {
            return hr;
        }
        target = m_main;
        flags = &m_mainFlags;
    } else {
        m_currentQuarter = 0;
        for (auto& start : m_quarterStartSample) {
            start = 0;
        }
        // The copies take turns, so plays in quick succession overlap: with three copies the order
        // is 0, 1, 2, 0, whether or not the next one still sounds.
        if (m_copyCount > 0) {
            target = m_copies[m_nextCopy];
            flags = &m_copyFlags[m_nextCopy];
            m_nextCopy = (m_nextCopy + 1) % m_copyCount;
        } else {
            target = m_main;
            flags = &m_mainFlags;
        }
    }
    if (target == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // Applied to the chosen buffer at each play from the stored values.
    HRESULT hr = target->SetVolume(m_volume);
    if (SUCCEEDED(hr)) {
        hr = target->SetPan(m_pan);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    flags->playing = true;
    // The ring has to loop even for a sound played once; event [5] and m_wrapsLeft then end it.
    flags->loop = m_streaming || loop;
    return ApplyPlayState(target, *flags);
}

HRESULT CDsBaseBuffer::ApplyPlayState(IDirectSoundBuffer* buffer, const SPlayFlags& flags) {
    const HRESULT hr =
        flags.playing ? buffer->Play(0, 0, flags.loop ? DSBPLAY_LOOPING : 0) : buffer->Stop();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Polls once a millisecond. A failing status query ends the wait, so a broken buffer cannot hold
// the caller forever.
void CDsBaseBuffer::WaitUntilStopped(IDirectSoundBuffer* buffer) {
    for (;;) {
        DWORD status = 0;
        const HRESULT hr = buffer->GetStatus(&status);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return;
        }
        if (!(status & DSBSTATUS_PLAYING)) {
            return;
        }
        Sleep(1);
    }
}

// Stops the main buffer or all the copies. The position of a stream and m_finished stay as they
// are, so Play can resume. With copies the last failure is returned, but the remaining ones are
// still stopped.
HRESULT CDsBaseBuffer::Stop(bool wait) {
    if (m_main == nullptr) {
        return S_OK;
    }
    HRESULT result = S_OK;
    if (m_copyCount == 0) {
        // Cleared here, so IsPlaying turns false without waiting for the thread.
        m_mainFlags.playing = false;
        result = m_main->Stop();
        if (FAILED(result)) {
            LogHResultError(SRCLOC, result);
        }
        if (wait) {
            WaitUntilStopped(m_main);
        }
        return result;
    }
    for (DWORD i = 0; i < m_copyCount; ++i) {
        const HRESULT hr = m_copies[i]->Stop();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            result = hr;
        }
        m_copyFlags[i].playing = false;
    }
    m_nextCopy = 0;
    if (wait) {
        for (DWORD i = 0; i < m_copyCount; ++i) {
            WaitUntilStopped(m_copies[i]);
        }
    }
    return result;
}

// Answers from the flags and does not ask DirectSound, so after a natural end it stays true until
// the thread has handled event [5]. With copies, one that plays is enough.
bool CDsBaseBuffer::IsPlaying() {
    if (m_main == nullptr) {
        return false;
    }
    if (m_copyCount == 0) {
        return m_mainFlags.playing;
    }
    for (DWORD i = 0; i < m_copyCount; ++i) {
        if (m_copyFlags[i].playing) {
            return true;
        }
    }
    return false;
}

HRESULT CDsBaseBuffer::SetVolume(LONG hundredthsOfDb) {
    // Kept even without a buffer, for the next Play. Create starts with Release, which puts it
    // back to 0, so a level has to be set after Create.
    m_volume = hundredthsOfDb;
    if (m_main == nullptr) {
        return S_FALSE;
    }
    HRESULT result = S_OK;
    if (m_copyCount == 0) {
        result = m_main->SetVolume(hundredthsOfDb);
    }
    // With copies the main buffer is left out, as it is not played. A failure on one copy does not
    // keep the others from being set.
    for (DWORD i = 0; i < m_copyCount; ++i) {
        if (const HRESULT hr = m_copies[i]->SetVolume(hundredthsOfDb); FAILED(hr)) {
            result = hr;
        }
    }
    if (FAILED(result)) {
        LogHResultError(SRCLOC, result);
    }
    return result;
}

HRESULT CDsBaseBuffer::SetPan(LONG pan) {
    // Kept and reset under the same rules as the volume.
    m_pan = pan;
    if (m_main == nullptr) {
        return S_FALSE;
    }
    HRESULT result = S_OK;
    if (m_copyCount == 0) {
        result = m_main->SetPan(pan);
    }
    for (DWORD i = 0; i < m_copyCount; ++i) {
        if (const HRESULT hr = m_copies[i]->SetPan(pan); FAILED(hr)) {
            result = hr;
        }
    }
    if (FAILED(result)) {
        LogHResultError(SRCLOC, result);
    }
    return result;
}

HRESULT CDsBaseBuffer::SetPosition(DWORD sample) {
    // Several copies have no single position to set.
    if (m_copyCount > 0) {
        return LogPrintfHr(HR_DS_COPIES, SRCLOC, LogLevelError, u"error");
    }
    if (m_main == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    sample = std::min(sample, m_totalSamples);
    // Done before taking m_lock, and with a wait, so the cursor stands still while data is
    // replaced. The sound stays stopped afterwards; the caller starts it with Play.
    Stop(true);
    HRESULT result = S_OK;
    EnterCriticalSection(&m_lock);
    if (!m_streaming) {
        // DirectSound counts in bytes: sample 1000 with 4-byte blocks is offset 4000.
        result = m_main->SetCurrentPosition(sample * m_blockAlign);
    } else {
        HRESULT hr = SeekSample(sample);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // The ring still holds data from the old place, so all four quarters are read anew from
        // the new one.
        for (DWORD k = 0; k < 4 && SUCCEEDED(hr); ++k) {
            hr = FillQuarter(k);
        }
        // The data now starts in quarter 0, and it ends where the source ends, not at sample 0.
        m_currentQuarter = 0;
        m_finished = false;
        result = m_main->SetCurrentPosition(0);
    }
    LeaveCriticalSection(&m_lock);
    if (FAILED(result)) {
        LogHResultError(SRCLOC, result);
    }
    return result;
}

// For a stream the answer moves in steps of one quarter, about half a second; for a static buffer
// it follows the play cursor.
HRESULT CDsBaseBuffer::GetCurrentSample(DWORD* sample) {
    if (sample == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (m_copyCount > 0) {
        return LogPrintfHr(HR_DS_COPIES, SRCLOC, LogLevelError, u"error");
    }
    *sample = 0;
    if (m_main == nullptr) {
        return S_OK;
    }
    if (m_streaming) {
        *sample = m_quarterStartSample[m_currentQuarter];
        return S_OK;
    }
    DWORD play = 0;
    const HRESULT hr = m_main->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    *sample = play / m_blockAlign;
    return S_OK;
}

// ---- the buffer's thread ----

DWORD CDsBaseBuffer::ThreadProc(void* self) {
    auto* buffer = static_cast<CDsBaseBuffer*>(self);
    SetEvent(buffer->m_started);
    // m_streaming is settled before the thread starts, and Release clears it only after joining
    // the thread.
    return buffer->m_streaming ? buffer->RefillThread() : buffer->StatusThread();
}

// The callers hold m_lock. It does not wait for the buffer to fall silent.
void CDsBaseBuffer::StopStream() {
    m_mainFlags.playing = false;
    m_main->Stop();
}

DWORD CDsBaseBuffer::RefillThread() {
    for (;;) {
        // When several events are set, the lowest index is returned: the request to end goes
        // before refills, and refills before the end of the data.
        const DWORD w = WaitForMultipleObjects(6, m_events, FALSE, INFINITE);
        if (w == WAIT_OBJECT_0) {
            return 0;
        }
        if (w == WAIT_OBJECT_0 + 5) {
            // The end of the data was passed: for good once no wrap is left.
            EnterCriticalSection(&m_lock);
            if (m_wrapsLeft == 0) {
                StopStream();
                // Makes the next Play start again from sample 0.
                m_finished = true;
            } else {
                --m_wrapsLeft;
            }
            LeaveCriticalSection(&m_lock);
            continue;
        }
        if (w >= WAIT_OBJECT_0 + 1 && w <= WAIT_OBJECT_0 + 4) {
            const DWORD quarter = w - WAIT_OBJECT_0 - 1;
            EnterCriticalSection(&m_lock);
            // The signal means this quarter has just been played, so the cursor is in the next
            // one: event [4] stands for quarter 3 and makes quarter 0 current. The played quarter
            // is the one that may be overwritten.
            m_currentQuarter = (quarter + 1) % 4;
            const HRESULT hr = FillQuarter(quarter);
            if (FAILED(hr)) {
                // Without new data the ring would repeat old sound, so the stream is stopped and
                // the thread ends. Release can still join it through its handle.
                StopStream();
                LeaveCriticalSection(&m_lock);
                LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                return 1;
            }
            LeaveCriticalSection(&m_lock);
            continue;
        }
        LogPrintfHr(LastErrorHr(), SRCLOC, LogLevelError, u"error");
        return 1;
    }
}

DWORD CDsBaseBuffer::StatusThread() {
    for (;;) {
        // A static buffer has no quarter positions, so only [0] and [5] are signalled here.
        const DWORD w = WaitForMultipleObjects(6, m_events, FALSE, INFINITE);
        if (w == WAIT_OBJECT_0) {
            return 0;
        }
        if (w == WAIT_OBJECT_0 + 5) {
            EnterCriticalSection(&m_lock);
            UpdateCopyStatus();
            LeaveCriticalSection(&m_lock);
            continue;
        }
        if (w == WAIT_FAILED) {
            LogPrintfHr(LastErrorHr(), SRCLOC, LogLevelError, u"error");
            return 1;
        }
    }
}

// A buffer that no longer plays (its end, or a Stop) is not playing for IsPlaying either.
void CDsBaseBuffer::UpdateCopyStatus() {
    // Asks for the real status and does not simply clear the flag: the buffer may have been
    // started again since the event was set. A failed query leaves the flag as it was.
    const auto update = [](IDirectSoundBuffer* buffer, SPlayFlags& flags) {
        DWORD status = 0;
        const HRESULT hr = buffer->GetStatus(&status);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return;
        }
        if (!(status & DSBSTATUS_PLAYING)) {
            flags.playing = false;
        }
    };
    if (m_copyCount == 0) {
        update(m_main, m_mainFlags);
        return;
    }
    // All copies are checked, because the shared event does not say which one stopped.
    for (DWORD i = 0; i < m_copyCount; ++i) {
        update(m_copies[i], m_copyFlags[i]);
    }
}

// ---- release ----

void CDsBaseBuffer::Release() {
    // The order matters: playback stops first, then the thread is joined, and only then do the
    // buffers and events it uses go. The caller must not hold m_lock, which the thread may need in
    // order to finish, and must not be that thread itself.
    Stop(true);
    if (m_thread != nullptr) {
        SetEvent(m_events[0]);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = 0;
    }
    ReleaseCopies();
    if (m_main != nullptr) {
        m_main->Release();
        m_main = nullptr;
    }
    if (m_started != nullptr) {
        CloseHandle(m_started);
        m_started = nullptr;
    }
    // Closed after the buffers are released, as their notifications refer to these handles.
    for (HANDLE& event : m_events) {
        if (event != nullptr) {
            CloseHandle(event);
            event = nullptr;
        }
    }
    m_streaming = false;
    m_totalSamples = 0;
    m_samplesPerSec = 0;
    m_bitsPerSample = 0;
    m_blockAlign = 0;
    m_bufferBytes = 0;
    for (DWORD k = 0; k < 4; ++k) {
        m_quarterOffset[k] = 0;
        m_quarterSize[k] = 0;
        m_quarterStartSample[k] = 0;
    }
    m_wrapsLeft = 0;
    m_finished = false;
    m_loop = false;
    m_currentQuarter = 0;
    m_mainFlags.playing = false;
    m_mainFlags.loop = false;
    m_volume = 0;
    m_pan = 0;
    // Remove clears m_list, so a second Release does not get here again.
    if (m_list != nullptr) {
        m_list->Remove(this);
    }
}

// ---- the list ----

CDsBaseBufferList::~CDsBaseBufferList() {
    ReleaseAll();
}

// Registers a buffer without taking ownership of it. A buffer belongs to one list at most: adding
// it again to the same list succeeds and changes nothing, while a buffer of another list is
// refused.
HRESULT CDsBaseBufferList::Add(CDsBaseBuffer* buffer) {
    if (buffer == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (buffer->m_list != nullptr && buffer->m_list != this) {
        return E_INVALIDARG;
    }
    if (m_buffers.count(buffer) != 0) {
        return S_OK;
    }
    // Turns a failed allocation into a result code, as the callers work with HRESULTs. The
    // buffer's m_list is set only after the insert has succeeded.
    try {
        m_buffers.insert(buffer);
    } catch (const std::bad_alloc&) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    buffer->m_list = this;
    return S_OK;
}

// Only forgets the buffer and clears its link. An unknown buffer is logged, yet the result is true
// in both cases.
bool CDsBaseBufferList::Remove(CDsBaseBuffer* buffer) {
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return true;
    }
    m_buffers.erase(it);
    buffer->m_list = nullptr;
    return true;
}

// Detaches the buffers without stopping or freeing them. Clearing each link keeps a buffer that
// outlives the list from calling Remove on it later.
void CDsBaseBufferList::ReleaseAll() {
    for (CDsBaseBuffer* buffer : m_buffers) {
        buffer->m_list = nullptr;
    }
    m_buffers.clear();
}
