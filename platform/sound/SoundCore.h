// Internal: the mixer behind the DirectSound objects, and the outputs that drive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound/AudioSystem.h"
#include "platform/sound/DSound.h"

namespace mirabu::audio::detail {

// Sample memory of a secondary buffer, shared by its duplicates.
struct CSampleStore {
    std::unique_ptr<BYTE[]> bytes;
    DWORD size = 0;
    DWORD frames = 0; // whole blocks in the buffer
    WORD channels = 0;
    WORD bits = 0;
    DWORD blockAlign = 0;
    DWORD rate = 0;
};

struct SNotifyPosition {
    DWORD offset;
    HANDLE event;
};

// The mixing state of one secondary buffer. Guarded by its core's mutex.
struct CVoice {
    std::shared_ptr<CSampleStore> store;
    // Source frames in 32.32 fixed point; the whole part is the frame the mixer reads next.
    ULONGLONG pos = 0;
    ULONGLONG step = 0; // source frames per output frame, 32.32
    bool playing = false;
    bool looping = false;
    LONG volume = 0;
    LONG pan = 0;
    std::int32_t gainLeft = 65536; // Q16
    std::int32_t gainRight = 65536;
    std::vector<SNotifyPosition> positions; // sorted by offset
    std::vector<HANDLE> stopEvents;         // DSBPN_OFFSETSTOP
};

// Q16 amplitude of an attenuation in hundredths of a decibel (-10000 and below: silence).
std::int32_t AmplitudeQ16(LONG hundredthsDb);
// Left and right gains of a volume and a pan: the pan attenuates the other channel.
void UpdateGains(CVoice& voice);

class CSoundCore;

// What turns mixed frames into sound: SDL audio or the null device.
class IAudioOutput {
public:
    virtual ~IAudioOutput() = default;
    // Sets events the core gathered outside a mix (Stop), with the output's rule.
    virtual void SetEvents(const HANDLE* events, size_t count) = 0;
    // Stops mixing for good; the core no longer sees the output afterwards.
    virtual void Close() = 0;
};

// The voices of one device and their mix. API calls and the mix each hold the mutex only for a
// short while; the mix never waits for a buffer's own lock and never allocates.
class CSoundCore {
public:
    CSoundCore();
    ~CSoundCore();
    CSoundCore(const CSoundCore&) = delete;
    CSoundCore& operator=(const CSoundCore&) = delete;

    std::mutex& Mutex() { return m_mutex; }
    DWORD CooperativeLevel() const { return m_level.load(); }
    void SetCooperativeLevel(DWORD level) { m_level.store(level); }

    // Voices are mixed in the order they were added. With the mutex held.
    void AddVoiceLocked(CVoice* voice);
    void RemoveVoiceLocked(CVoice* voice);
    // Room for every event a mix can set, so the mix itself never grows the list.
    void ReserveEventsLocked();

    // Mixes up to `maxFrames` frames (at most kMaxSegmentFrames) into `out` (interleaved 16-bit
    // stereo) and stops right after the first frame at which a notification fires; the events
    // of that frame are appended to Fired() in cursor order. Returns the frames mixed (at least
    // 1). With the mutex held.
    DWORD MixSegmentLocked(std::int16_t* out, DWORD maxFrames);
    std::vector<HANDLE>& FiredLocked() { return m_fired; }

    // Stops a playing voice, gathering its DSBPN_OFFSETSTOP events into `events`.
    void StopVoiceLocked(CVoice& voice, std::vector<HANDLE>* events);

    void SetOutput(std::shared_ptr<IAudioOutput> output);
    // Sets events outside the mutex with the output's rule (plain SetEvent without an output).
    void SetEvents(const std::vector<HANDLE>& events);
    void Close();

    static constexpr DWORD kMaxSegmentFrames = 4096;

private:
    std::mutex m_mutex;
    std::atomic<DWORD> m_level{0};
    std::vector<CVoice*> m_voices;
    std::vector<HANDLE> m_fired;
    std::int32_t m_accumulator[kMaxSegmentFrames * 2];
    std::mutex m_outputMutex;
    std::shared_ptr<IAudioOutput> m_output;
};

// Outputs.
std::shared_ptr<IAudioOutput> OpenNullOutput(CSoundCore* core);
std::shared_ptr<IAudioOutput> OpenSdlOutput(CSoundCore* core, HRESULT* result);
UINT NullDeviceCount();
UINT SdlPlaybackDeviceCount();

// Fault injection: S_OK, or the failure planned for this call.
HRESULT TakeFault(EAudioFault fault);

// A format the mixer plays: PCM, 1 or 2 channels of 8 or 16 bits, a rate DirectSound accepts.
bool IsPlayableFormat(const WAVEFORMATEX& format);

} // namespace mirabu::audio::detail
