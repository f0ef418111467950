// SDL audio: the device opens with DirectSoundCreate and the mixer runs in its callback, 512
// frames a period.
#include <SDL.h>

#include <cstdio>

#include "platform/base/Sync.h"
#include "platform/sound/SoundCore.h"

namespace mirabu::audio::detail {
namespace {

// Plays the core's mix through SDL's default playback device. Once opened, SDL calls back on its
// own thread for each period, and the mix is made there under the core's mutex, with notification
// events set as their frames are passed. SDL and this object hold plain pointers, so the core must
// live until Close has returned.
class CSdlOutput final : public IAudioOutput {
public:
    explicit CSdlOutput(CSoundCore* core) : m_core(core) {}

    HRESULT Open() {
        // The events SDL starts with the audio must leave SIGINT and SIGTERM alone, as the
        // window backend does.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
            return DSERR_NODRIVER;
        }
        // Noted before the device opens, so that Close also undoes an Open that fails further on.
        m_initialised = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(kOutputRate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(kOutputChannels);
        want.samples = static_cast<Uint16>(kDevicePeriodFrames);
        want.callback = &CSdlOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts when the device wants another format.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            std::fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
            return DSERR_NODRIVER;
        }
        // SDL opens devices paused; callbacks start here.
        SDL_PauseAudioDevice(m_device, 0);
        return DS_OK;
    }

    ~CSdlOutput() override { Close(); }

    void SetEvents(const HANDLE* events, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            SetEvent(events[i]);
        }
    }

    // Can run twice, as the destructor calls it again. It must not be called with the core's mutex
    // held: the callback it waits for may need that mutex.
    void Close() override {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device); // waits for a callback in progress
            m_device = 0;
        }
        if (m_initialised) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_initialised = false;
        }
    }

private:
    static void SDLCALL Callback(void* user, Uint8* stream, int length) {
        // A stereo 16-bit frame is 4 bytes, so 2048 bytes are 512 frames.
        static_cast<CSdlOutput*>(user)->Mix(reinterpret_cast<std::int16_t*>(stream),
                                            static_cast<DWORD>(length) / 4);
    }

    void Mix(std::int16_t* out, DWORD frames) {
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        std::vector<HANDLE>& fired = m_core->FiredLocked();
        while (frames > 0) {
            // Stops early at a notification: if one fires at the 200th of 512 frames, its events
            // are set and the loop mixes the other 312.
            const DWORD n = m_core->MixSegmentLocked(out, frames);
            for (HANDLE h : fired) {
                SetEvent(h);
            }
            // The list belongs to the core and is appended to, so events left in it would be set
            // again after the next segment.
            fired.clear();
            out += n * kOutputChannels;
            frames -= n;
        }
    }

    CSoundCore* m_core;
    bool m_initialised = false;
    SDL_AudioDeviceID m_device = 0;
};

} // namespace

std::shared_ptr<IAudioOutput> OpenSdlOutput(CSoundCore* core, HRESULT* result) {
    auto output = std::make_shared<CSdlOutput>(core);
    *result = output->Open();
    // Dropping the output here runs its destructor, which releases whatever Open had started.
    if (FAILED(*result)) {
        return nullptr;
    }
    return output;
}

UINT SdlPlaybackDeviceCount() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return 0;
    }
    const int count = SDL_GetNumAudioDevices(0);
    // SDL counts subsystem starts, so this does not stop an output that is already playing.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return count < 0 ? 1 : static_cast<UINT>(count);
}

} // namespace mirabu::audio::detail
