/*
 * Loads an Ogg Vorbis effect completely and plays it from a DirectSound buffer. An open hands a
 * file range to Load, which runs the decoder over it through the window callbacks, works out the
 * PCM size, creates the buffer, decodes into a plain memory block and copies that block across.
 * Decoder, window and memory block serve the load alone; afterwards the DirectSound buffer
 * remains, guarded by the base class's lock. A list needs sound 0 loaded first, duplicates its
 * buffer into the others and then starts the sounds round robin.
 */
#include "lib/dx/OVStatic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lib/app/Logger.h"
#include "platform/base/File.h"

namespace {

constexpr DWORD kDecodeStep = 4096;

// The subtraction is unsigned: with start 1000 and the file pointer at 900 it wraps to 4294967196,
// which OvWindowRead takes as past the end of a shorter window and answers with no data.
DWORD WindowPosition(const OvFileWindow* window) {
    return SetFilePointer(window->file, 0, nullptr, FILE_CURRENT) - window->start;
}

int KeepHandle(void*) {
    return 0;
}

} // namespace

size_t OvWindowRead(void* buffer, size_t size, size_t count, void* source) {
    const auto* window = static_cast<const OvFileWindow*>(source);
    if (size == 0) {
        return 0;
    }
    const DWORD position = WindowPosition(window);
    const DWORD room = position < window->length ? window->length - position : 0;
    // Whole items only, and none beyond the window, since other data may follow in the same file.
    // With length 1000 and position 900, a request for 4096 items of size 1 becomes 100.
    count = std::min<size_t>(count, room / size);
    DWORD read = 0;
    if (count == 0 ||
        !ReadFile(window->file, buffer, static_cast<DWORD>(size * count), &read, nullptr)) {
        return 0;
    }
    return read / size;
}

int OvWindowSeek(void* source, ogg_int64_t offset, int whence) {
    const auto* window = static_cast<const OvFileWindow*>(source);
    // A negative offset works through 32-bit wraparound: start 1000, length 500 and offset -100
    // from SEEK_END give position 1400.
    const auto low = static_cast<LONG>(static_cast<DWORD>(offset));
    DWORD result = INVALID_SET_FILE_POINTER;
    switch (whence) {
        case SEEK_SET:
            result = SetFilePointer(window->file, static_cast<LONG>(window->start + low), nullptr,
                                    FILE_BEGIN);
            break;
        case SEEK_CUR:
            result = SetFilePointer(window->file, low, nullptr, FILE_CURRENT);
            break;
        case SEEK_END:
            result = SetFilePointer(window->file,
                                    static_cast<LONG>(window->start + window->length + low),
                                    nullptr, FILE_BEGIN);
            break;
        default:
            break;
    }
    return result == INVALID_SET_FILE_POINTER ? -1 : 0;
}

int OvWindowClose(void* source) {
    const auto* window = static_cast<const OvFileWindow*>(source);
    return CloseHandle(window->file) ? 0 : -1;
}

long OvWindowTell(void* source) {
    return static_cast<long>(WindowPosition(static_cast<const OvFileWindow*>(source)));
}

// ---- COVStatic ----

COVStatic::~COVStatic() {
    COVStatic::Release();
}

void COVStatic::Release() {
    Lock();
    m_decodeBuffer.reset();
    m_decodedSize = 0;
    m_decodedSoFar = 0;
    m_window = OvFileWindow{};
    ReleaseBuffers();
    Unlock();
}

int COVStatic::OpenFile(const WCHAR* fileName) {
    if (fileName == nullptr) {
        return -1;
    }
    const HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    return OpenHandle(file, GetFileSize(file, nullptr), false);
}

int COVStatic::OpenHandle(HANDLE file, DWORD length, bool callerOwnsHandle) {
    m_window.file = file;
    m_window.start = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    m_window.length = length;
    return Load(callerOwnsHandle);
}

// Each way out leaves the window empty and a handle the caller does not own closed.
int COVStatic::Load(bool callerOwnsHandle) {
    SetFilePointer(m_window.file, static_cast<LONG>(m_window.start), nullptr, FILE_BEGIN);
    const ov_callbacks callbacks = {OvWindowRead, OvWindowSeek,
                                    callerOwnsHandle ? KeepHandle : OvWindowClose, OvWindowTell};
    // The decoder keeps the address of m_window as its data source, so the member must stay filled
    // in until ov_clear.
    const int opened = ov_open_callbacks(&m_window, &m_decoder, nullptr, 0, callbacks);
    if (opened < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"ov_open_callbacks でエラー。 result = %08X\r\n",
                  static_cast<unsigned>(opened));
        // A failed open does not call the close callback, so the handle is closed here.
        if (!callerOwnsHandle) {
            CloseHandle(m_window.file);
        }
        m_window = OvFileWindow{};
        return -1;
    }
    WAVEFORMATEX format{};
    int result = PrepareFormat(&format);
    if (result == 0) {
        result = CreateBuffer(&format);
    }
    if (result == 0) {
        result = Decode();
    }
    if (result == 0) {
        result = CopyPlayBuffer();
    }
    // Comes before m_window is emptied, here or in Release: ov_clear closes the handle through the
    // window.
    ov_clear(&m_decoder);
    m_decodeBuffer.reset();
    if (result != 0) {
        // Nothing of a failed load stays: no buffer plays silence.
        Release();
    }
    m_window = OvFileWindow{};
    return result;
}

int COVStatic::PrepareFormat(WAVEFORMATEX* format) {
    const vorbis_info* info = ov_info(&m_decoder, -1);
    if (info == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    if (static_cast<DWORD>(info->rate) != kOvStaticRate) {
        LogPrintf(SRCLOC, LogLevelWarning, u"rate=%ld, played at %u", info->rate, kOvStaticRate);
    }
    const auto channels = static_cast<WORD>(info->channels);
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = channels;
    format->nSamplesPerSec = kOvStaticRate;
    format->wBitsPerSample = 16;
    format->nBlockAlign = static_cast<WORD>(channels * 2);
    // Two bytes per sample at the fixed 44100 Hz: stereo gives a block of 4 and 176400 bytes a
    // second.
    format->nAvgBytesPerSec = channels * 88200u;
    // Samples per channel over the whole stream: 441000 in stereo become 1764000 bytes.
    const ogg_int64_t samples = ov_pcm_total(&m_decoder, -1);
    // A size that does not fit the buffer's 32 bits (or no size at all) cannot be decoded.
    const unsigned long long size =
        samples < 0 ? 0 : static_cast<unsigned long long>(samples) * channels * 2;
    // The step is part of the test because the allocation below adds it in 32 bits; the largest
    // size let through is 4294963199.
    if (samples < 0 || size + kDecodeStep > std::numeric_limits<DWORD>::max()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    m_decodedSize = static_cast<DWORD>(size);
    m_decodeBuffer.reset(new (std::nothrow) BYTE[m_decodedSize + kDecodeStep]);
    if (!m_decodeBuffer) {
        LogPrintf(SRCLOC, LogLevelError, u"m_DecodeBuffer_Ptr にメモリが確保できない。\r\n");
        return -1;
    }
    return 0;
}

int COVStatic::CreateBuffer(const WAVEFORMATEX* format) {
    // SetVolume needs DSBCAPS_CTRLVOLUME, and the notify interface exists only for a buffer made
    // with DSBCAPS_CTRLPOSITIONNOTIFY.
    constexpr DWORD kFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY |
                             DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    Lock();
    bool made = CreateSoundBuffer(&m_buffer, m_decodedSize, format, kFlags);
    if (made) {
        m_bufferBytes = m_decodedSize;
        made = SUCCEEDED(CheckResult(
            m_buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&m_notify))));
    }
    Unlock();
    // If just the notify interface failed, the new buffer is still held; Load releases it.
    if (!made) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"DirectSoundBuffer または DirectSoundNotify の作成に失敗。\r\n");
        return -1;
    }
    return 0;
}

int COVStatic::Decode() {
    m_decodedSoFar = 0;
    while (m_decodedSoFar < m_decodedSize) {
        // ov_read may return less than asked, so the position moves by n. The last request is cut
        // to what is left: 10000 bytes take steps of 4096, 4096 and 1808 when each is filled.
        const DWORD step = std::min(kDecodeStep, m_decodedSize - m_decodedSoFar);
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, matching
        // PrepareFormat.
        const long n = ov_read(&m_decoder, reinterpret_cast<char*>(&m_decodeBuffer[m_decodedSoFar]),
                               static_cast<int>(step), 0, 2, 1, nullptr);
        if (n < 0) {
            LogPrintf(SRCLOC, LogLevelError, u" デコードに失敗した。\r\n");
            return -1;
        }
        // The stream ended before its stated length; without the fill, the rest would play
        // uninitialised memory.
        if (n == 0) {
            std::memset(&m_decodeBuffer[m_decodedSoFar], m_silence, m_decodedSize - m_decodedSoFar);
            break;
        }
        m_decodedSoFar += static_cast<DWORD>(n);
    }
    return 0;
}

int COVStatic::CopyPlayBuffer() {
    Lock();
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // DirectSound may hand a locked range over in two parts; the second then continues the decoded
    // data at n1.
    HRESULT hr = m_buffer->Lock(0, m_decodedSize, &p1, &n1, &p2, &n2, 0);
    if (SUCCEEDED(hr)) {
        std::memcpy(p1, m_decodeBuffer.get(), n1);
        if (p2 != nullptr) {
            std::memcpy(p2, m_decodeBuffer.get() + n1, n2);
        }
        hr = m_buffer->Unlock(p1, n1, p2, n2);
    }
    Unlock();
    if (FAILED(hr)) {
        CheckResult(hr);
        LogPrintf(SRCLOC, LogLevelError,
                  u"CopyPlayBuffer : DirectSoundBuffer をロックできません。\r\n");
        return -1;
    }
    return 0;
}

int COVStatic::Play(bool loop) {
    if (m_buffer == nullptr) {
        return -1;
    }
    m_loop = loop;
    Lock();
    const HRESULT hr = m_buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
    Unlock();
    return FAILED(CheckResult(hr)) ? -1 : 0;
}

// The caller holds the lock. Stopping leaves the play cursor where it is, so it is set back to 0
// for the next Play to start at the beginning.
void COVStatic::StopUnlocked() {
    if (m_buffer != nullptr) {
        m_buffer->Stop();
        m_buffer->SetCurrentPosition(0);
    }
}

void COVStatic::Stop() {
    Lock();
    StopUnlocked();
    Unlock();
}

bool COVStatic::IsPlaying() {
    Lock();
    DWORD status = 0;
    const bool playing = m_buffer != nullptr && SUCCEEDED(m_buffer->GetStatus(&status)) &&
                         (status & DSBSTATUS_PLAYING) != 0;
    Unlock();
    return playing;
}

// ---- COVlist ----

COVlist::~COVlist() {
    Release();
}

bool COVlist::Create(int n) {
    // Checked before Release, so a bad n leaves the existing list untouched.
    if (n < 1) {
        return false;
    }
    Release();
    m_sounds.reset(new (std::nothrow) COVStatic[static_cast<size_t>(n)]);
    if (!m_sounds) {
        return false;
    }
    m_count = static_cast<DWORD>(n);
    return true;
}

bool COVlist::DuplicateBuffers() {
    if (m_count < 2) {
        return true;
    }
    // Sound 0 must hold a buffer by now, or the first duplication fails. A duplicate shares the
    // sample memory but has its own play position and volume.
    for (DWORD i = 1; i < m_count; ++i) {
        if (!m_sounds[i].DuplicateFrom(&m_sounds[0])) {
            Release();
            return false;
        }
    }
    return true;
}

bool COVlist::Play(LONG volume, bool loop) {
    if (!m_sounds) {
        return true;
    }
    if (m_count == 1 && m_sounds[0].IsPlaying()) {
        return true;
    }
    // With 3 sounds the turns go 0, 1, 2, 0; a fourth start cuts off sound 0 if it still plays.
    if (m_next >= m_count) {
        m_next = 0;
    }
    COVStatic& sound = m_sounds[m_next++];
    if (sound.IsPlaying()) {
        sound.Stop();
    }
    // A volume out of range is refused and the sound keeps its last one. Both results are dropped,
    // so the list answers true even for an empty sound.
    sound.SetVolume(volume);
    sound.Play(loop);
    return true;
}

bool COVlist::StopAll() {
    for (DWORD i = 0; i < m_count; ++i) {
        if (m_sounds[i].IsPlaying()) {
            m_sounds[i].Stop();
        }
    }
    return true;
}

void COVlist::Release() {
    StopAll();
    while (m_count > 0) {
        m_sounds[--m_count].Release();
    }
    m_next = 0;
    m_sounds.reset();
}
