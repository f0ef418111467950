#include "lib/user/MovieRender.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lib/app/Logger.h"
#include "lib/dx/DS2.h"

namespace {

CreateDsMovieProc s_CreateDsMovie = nullptr;
MovieDeviceProc s_Device = nullptr;
MovieQuadProc s_DrawQuad = nullptr;

// A movie's sound: a looping DirectSound buffer written ahead of its play cursor as the movie
// decodes. What was played is cleared at once, so a movie that falls behind is heard as
// silence, never as its old sound again.
class CMovieSound final : public mirabu::IMovieSoundOutput {
public:
    ~CMovieSound() override {
        if (m_buffer != nullptr) {
            m_buffer->Stop();
            m_buffer->Release();
        }
    }

    // Null without a sound device or when the stream cannot be made: the movie plays silently.
    static CMovieSound* Create(DWORD rate, DWORD channels) {
        if (!g_DirectSound.initialized) {
            return nullptr;
        }
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = static_cast<WORD>(channels);
        format.nSamplesPerSec = rate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = static_cast<WORD>(channels * 2);
        format.nAvgBytesPerSec = rate * format.nBlockAlign;
        auto* sound = new (std::nothrow) CMovieSound();
        if (sound == nullptr) {
            return nullptr;
        }
        sound->m_block = format.nBlockAlign;
        sound->m_bytes = static_cast<DWORD>(static_cast<ULONGLONG>(rate) * kBufferMs / 1000) *
                         format.nBlockAlign;
        if (!CDS2::CreateSoundBuffer(&sound->m_buffer, sound->m_bytes, &format,
                                     DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2) ||
            !sound->Clear(0, sound->m_bytes)) {
            delete sound;
            return nullptr;
        }
        return sound;
    }

    void Write(const std::int16_t* samples, std::size_t frames) override {
        CatchUp();
        // Never over what is still to be played.
        const ULONGLONG room = m_played + m_bytes - m_written;
        const DWORD bytes =
            static_cast<DWORD>(std::min<ULONGLONG>(room, static_cast<ULONGLONG>(frames) * m_block));
        if (bytes == 0) {
            return;
        }
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0;
        DWORD n2 = 0;
        const HRESULT hr =
            m_buffer->Lock(static_cast<DWORD>(m_written % m_bytes), bytes, &p1, &n1, &p2, &n2, 0);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return;
        }
        std::memcpy(p1, samples, n1);
        if (p2 != nullptr) {
            std::memcpy(p2, reinterpret_cast<const BYTE*>(samples) + n1, n2);
        }
        m_buffer->Unlock(p1, n1, p2, n2);
        m_written += bytes;
    }

    void Update() override { CatchUp(); }

    void SetPlaying(bool playing) override {
        const HRESULT hr = playing ? m_buffer->Play(0, 0, DSBPLAY_LOOPING) : m_buffer->Stop();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }

    void SetVolume(LONG volume) override {
        const HRESULT hr = m_buffer->SetVolume(std::clamp(volume, DSBVOLUME_MIN, DSBVOLUME_MAX));
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }

private:
    // Far more than the movie writes ahead of its clock, so the cursor is never lost between
    // two updates of a running movie.
    static constexpr DWORD kBufferMs = 1000;

    CMovieSound() = default;

    // Clears what was played since the last look; after running dry, writing goes on at the
    // cursor.
    void CatchUp() {
        DWORD play = 0;
        if (FAILED(m_buffer->GetCurrentPosition(&play, nullptr))) {
            return;
        }
        const DWORD passed = (play + m_bytes - m_lastPlay) % m_bytes;
        if (passed > 0 && Clear(m_lastPlay, passed)) {
            m_lastPlay = play;
            m_played += passed;
        }
        m_written = std::max(m_written, m_played);
    }

    bool Clear(DWORD offset, DWORD bytes) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0;
        DWORD n2 = 0;
        const HRESULT hr = m_buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
        std::memset(p1, 0, n1);
        if (p2 != nullptr) {
            std::memset(p2, 0, n2);
        }
        m_buffer->Unlock(p1, n1, p2, n2);
        return true;
    }

    IDirectSoundBuffer* m_buffer = nullptr;
    DWORD m_bytes = 0;
    DWORD m_block = 0;
    DWORD m_lastPlay = 0;    // the play cursor at the last look
    ULONGLONG m_played = 0;  // bytes played since the start
    ULONGLONG m_written = 0; // bytes written since the start; the next goes to m_written % m_bytes
};

mirabu::IMovieSoundOutput* MakeMovieSound(DWORD rate, DWORD channels, void*) {
    return CMovieSound::Create(rate, channels);
}

} // namespace

HRESULT LoadDsmvDll(const WCHAR* /*folder*/) {
    s_CreateDsMovie = CreateDsMovie;
    // Movies play their sound through the game's sound device.
    mirabu::SetMovieSoundOutputFactory(MakeMovieSound, nullptr);
    return S_OK;
}

CreateDsMovieProc ReplaceDsmvService(CreateDsMovieProc create) {
    const CreateDsMovieProc previous = s_CreateDsMovie;
    s_CreateDsMovie = create;
    return previous;
}

void FreeDsmvDll() {
    s_CreateDsMovie = nullptr;
    mirabu::SetMovieSoundOutputFactory(nullptr, nullptr);
}

HRESULT DsmvCreateMovie(IDsMovie** out) {
    if (s_CreateDsMovie == nullptr) {
        return LogPrintfHr(HR_MOVIE_NOT_LOADED, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = s_CreateDsMovie(DSMOVIE_VERSION, out);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return hr;
}

void SetMovieDrawTarget(MovieDeviceProc device, MovieQuadProc drawQuad) {
    s_Device = device;
    s_DrawQuad = drawQuad;
}

HRESULT DrawMovieFrame(IDsMovie* movie, INT32 x, INT32 y) {
    if (movie == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SDsMovieFrameInfo info{};
    HRESULT hr = movie->GetFrameInfo(&info);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    IDirect3DTexture9* texture = nullptr;
    hr = movie->GetTexture(&texture);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (s_Device != nullptr && s_DrawQuad != nullptr) {
        const RECT source{0, 0, static_cast<LONG>(info.width), static_cast<LONG>(info.height)};
        s_DrawQuad(s_Device(), nullptr, x, y, texture, &source, info.textureEdge, 0.0f, 0.0f, 1.0f,
                   1.0f, 0.0f, 0xFFFFFF, 255, 0);
    }
    texture->Release();
    return S_OK;
}
