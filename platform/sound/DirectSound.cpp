// The DirectSound objects: the device, primary and secondary buffers, duplicates and their
// notifications, over CSoundCore.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/Sync.h"
#include "platform/sound/MmSystem.h"
#include "platform/sound/SoundCore.h"
#include "platform/window/WindowSystem.h"

namespace mirabu::audio {
namespace {

// Puts DirectSound's device and buffer interfaces on top of a shared mixing core.
// DirectSoundCreate picks a backend, opens its output on a new CSoundCore and wraps the core in a
// device object; the device then makes secondary buffers, whose voices register with the core, and
// primary buffers, which add no samples to the mix. Device and buffers share ownership of the
// core, so a buffer can still be called after the device is released, although that release closes
// the output. Voice state changes under the core's mutex, because the mixer works on the same
// fields. Fault plans can make chosen calls fail once with a given error.
std::atomic<EAudioBackend> g_backend{EAudioBackend::Auto};

bool SameGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// One pending failure. countdown is the number of calls still to let through before hr is
// returned.
struct SFaultPlan {
    bool armed = false;
    UINT countdown = 0;
    HRESULT hr = S_OK;
};

struct SFaults {
    std::mutex mutex;
    // Indexed by the numeric value of EAudioFault, so those values must stay within 0 to 4.
    SFaultPlan plans[5];
};

SFaults& Faults() {
    static SFaults* faults = new SFaults; // outlives static destruction
    return *faults;
}

} // namespace

void SetAudioBackend(EAudioBackend backend) {
    g_backend.store(backend);
}

// Auto is resolved afresh on each call and is not written back, so an explicit choice made later
// still takes effect.
EAudioBackend GetAudioBackend() {
    const EAudioBackend b = g_backend.load();
    if (b != EAudioBackend::Auto) {
        return b;
    }
    return IsHeadless() ? EAudioBackend::Null : EAudioBackend::Sdl;
}

// An unset or empty variable leaves the current backend alone and counts as success. The match is
// case-sensitive, and on any other text the backend stays unchanged and error must point to a
// string.
bool SetUpAudioBackend(std::string* error) {
    const char* text = std::getenv("MIRABU_AUDIO");
    if (text == nullptr || *text == 0) {
        return true;
    }
    if (std::strcmp(text, "null") == 0) {
        SetAudioBackend(EAudioBackend::Null);
    } else if (std::strcmp(text, "sdl") == 0) {
        SetAudioBackend(EAudioBackend::Sdl);
    } else {
        *error = std::string("MIRABU_AUDIO: expected null or sdl, got \"") + text + "\"";
        return false;
    }
    return true;
}

// nth counts the calls that pass first: 0 fails the very next call, 2 lets two succeed and fails
// the third. A new plan replaces one still pending for the same fault.
void InjectAudioFault(EAudioFault fault, UINT nth, HRESULT hr) {
    SFaults& f = Faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.plans[static_cast<int>(fault)] = {true, nth, hr};
}

void ClearAudioFaults() {
    SFaults& f = Faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    for (SFaultPlan& p : f.plans) {
        p = {};
    }
}

namespace detail {

// Each call uses up one step of the plan, and the failing call disarms it, so a plan fires once.
// Callers act only on FAILED(hr), so a plan holding a success code is spent without effect.
HRESULT TakeFault(EAudioFault fault) {
    SFaults& f = Faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    SFaultPlan& p = f.plans[static_cast<int>(fault)];
    if (!p.armed) {
        return S_OK;
    }
    if (p.countdown > 0) {
        --p.countdown;
        return S_OK;
    }
    p.armed = false;
    return p.hr;
}

namespace {

class CSoundBuffer;

// The notify interface of a secondary buffer: the same object under a second face.
class CSoundNotify final : public IDirectSoundNotify {
public:
    explicit CSoundNotify(CSoundBuffer* owner) : m_owner(owner) {}
    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

private:
    // Not counted: the notify object is a member of its owner, and a counted pointer back would
    // keep the buffer alive forever.
    CSoundBuffer* m_owner;
};

// A secondary buffer: one voice in the mixer over sample memory that duplicates may share. The
// core keeps a raw pointer to m_voice from constructor to destructor, so the object must not move
// in memory.
class CSoundBuffer final : public IDirectSoundBuffer {
public:
    CSoundBuffer(std::shared_ptr<CSoundCore> core, std::shared_ptr<CSampleStore> store, DWORD flags)
        : m_core(std::move(core)), m_flags(flags), m_notify(this) {
        m_voice.store = std::move(store);
        // Source frames per output frame in 32.32 fixed point. A 22,050 Hz buffer in the 44,100 Hz
        // mix gets 0x80000000, half a frame per output frame.
        m_voice.step = (static_cast<ULONGLONG>(m_voice.store->rate) << 32) / kOutputRate;
        // The voice is registered last, once its store and step are set, because the mixer may
        // look at it as soon as the lock is released.
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        m_core->AddVoiceLocked(&m_voice);
    }

    // The notify interface is offered only if the buffer was created with
    // DSBCAPS_CTRLPOSITIONNOTIFY. Asking for IUnknown through either face gives the same pointer,
    // as COM's identity rule demands.
    HRESULT QueryInterface(const GUID& riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirectSoundBuffer)) {
            *object = static_cast<IDirectSoundBuffer*>(this);
        } else if (SameGuid(riid, IID_IDirectSoundNotify) &&
                   (m_flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            *object = &m_notify;
        } else {
            return E_NOINTERFACE;
        }
        // Both faces share this one count, so a reference taken on the notify interface keeps the
        // whole buffer alive.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    // The result is kept in a local because the members are gone after delete.
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        // The upper 32 bits of pos are the frame, the lower 32 the fraction. With pos at 10.5
        // frames and 4-byte blocks the cursor is 40, always the start of a block. Both cursors
        // report this same value.
        const DWORD cursor = static_cast<DWORD>(m_voice.pos >> 32) * m_voice.store->blockAlign;
        if (playCursor != nullptr) {
            *playCursor = cursor;
        }
        if (writeCursor != nullptr) {
            *writeCursor = cursor;
        }
        return DS_OK;
    }

    HRESULT GetStatus(DWORD* status) override {
        if (status == nullptr) {
            return DSERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        *status = 0;
        // The mixer clears playing at the end of a buffer that does not loop, so the status drops
        // to 0 without a call to Stop. The looping bit shows only during play.
        if (m_voice.playing) {
            *status = DSBSTATUS_PLAYING | (m_voice.looping ? DSBSTATUS_LOOPING : 0);
        }
        return DS_OK;
    }

    // The sample memory is handed out as it is: what a caller writes, the mixer reads.
    HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2,
                 DWORD* bytes2, DWORD flags) override {
        // Read without the mutex: the store's fields are filled in before the buffer is built and
        // not changed here afterwards.
        const CSampleStore& s = *m_voice.store;
        if (audio1 == nullptr || bytes1 == nullptr || flags != 0 || offset >= s.size ||
            bytes == 0 || bytes > s.size) {
            return DSERR_INVALIDPARAM;
        }
        // Taken after the argument checks, so a call with bad arguments does not use up a step of
        // the plan.
        if (const HRESULT hr = TakeFault(EAudioFault::Lock); FAILED(hr)) {
            return hr;
        }
        // A range past the end wraps to the start. In a 1,000-byte buffer, offset 900 with 300
        // bytes gives 100 bytes at 900 and 200 bytes at 0.
        const DWORD first = std::min(bytes, s.size - offset);
        *audio1 = s.bytes.get() + offset;
        *bytes1 = first;
        // Without audio2 the wrapped part is not handed out, and bytes2 then reports 0; the caller
        // sees the shortfall in bytes1.
        const DWORD second = bytes - first;
        if (audio2 != nullptr) {
            *audio2 = second > 0 ? s.bytes.get() : nullptr;
        }
        if (bytes2 != nullptr) {
            *bytes2 = audio2 != nullptr ? second : 0;
        }
        return DS_OK;
    }

    // There is nothing to copy back, since the caller wrote straight into the sample memory. Only
    // the ranges are checked, and no record of earlier Lock calls is kept.
    HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) override {
        const CSampleStore& s = *m_voice.store;
        const BYTE* begin = s.bytes.get();
        const auto inside = [&](const void* p, DWORD n) {
            const BYTE* b = static_cast<const BYTE*>(p);
            return b >= begin && b + n <= begin + s.size;
        };
        if (audio1 == nullptr || !inside(audio1, bytes1) ||
            (audio2 != nullptr && !inside(audio2, bytes2))) {
            return DSERR_INVALIDPARAM;
        }
        return DS_OK;
    }

    // Starts from the current cursor, so Play after Stop resumes where it left off. On a buffer
    // already playing it only updates the looping flag and does not restart.
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
        if (reserved != 0 || priority != 0 || (flags & ~DSBPLAY_LOOPING) != 0) {
            return DSERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        m_voice.looping = (flags & DSBPLAY_LOOPING) != 0;
        m_voice.playing = true;
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD newPosition) override {
        const CSampleStore& s = *m_voice.store;
        if (newPosition >= s.size) {
            return DSERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        // Rounds down to a whole frame and drops the fraction. Trailing bytes short of a block map
        // to the last frame: with 10 bytes in 4-byte blocks, position 9 divides to 2 and is
        // clamped to frame 1. The store always has at least one frame, so frames - 1 cannot wrap.
        const ULONGLONG frame = std::min<ULONGLONG>(newPosition / s.blockAlign, s.frames - 1);
        m_voice.pos = frame << 32;
        return DS_OK;
    }

    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }

    // The level is in hundredths of a decibel and is refused unless the buffer was created with
    // DSBCAPS_CTRLVOLUME.
    HRESULT SetVolume(LONG volume) override {
        if (!(m_flags & DSBCAPS_CTRLVOLUME)) {
            return DSERR_CONTROLUNAVAIL;
        }
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) {
            return DSERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        m_voice.volume = volume;
        // The mixer reads only the derived gains, so they must be recomputed under the same lock
        // as the change.
        UpdateGains(m_voice);
        return DS_OK;
    }

    // Pan only attenuates the opposite side. With volume -600 and pan 1000, the left gain is taken
    // at -1600 and the right stays at -600.
    HRESULT SetPan(LONG pan) override {
        if (!(m_flags & DSBCAPS_CTRLPAN)) {
            return DSERR_CONTROLUNAVAIL;
        }
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) {
            return DSERR_INVALIDPARAM;
        }
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        m_voice.pan = pan;
        UpdateGains(m_voice);
        return DS_OK;
    }

    // Leaves the cursor in place. Stop events are gathered only if the voice was playing, so a
    // second Stop signals nothing.
    HRESULT Stop() override {
        std::vector<HANDLE> events;
        {
            std::lock_guard<std::mutex> lock(m_core->Mutex());
            m_core->StopVoiceLocked(m_voice, &events);
        }
        // Done after the mixer lock is released, so signalling does not hold up the mixer or other
        // buffer calls.
        m_core->SetEvents(events);
        return DS_OK;
    }

    // Replaces the whole set of notifications; a count of 0 clears it. Both lists are built and
    // checked before the voice is touched, so a refused call leaves the old set in force.
    HRESULT SetPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
        if (count > DSBNOTIFICATIONS_MAX || (count > 0 && positions == nullptr)) {
            return DSERR_INVALIDPARAM;
        }
        const CSampleStore& s = *m_voice.store;
        std::vector<SNotifyPosition> sorted;
        std::vector<HANDLE> stops;
        for (DWORD i = 0; i < count; ++i) {
            // The stop marker is not a real offset and must be tested before the range check,
            // which would reject it.
            if (positions[i].dwOffset == DSBPN_OFFSETSTOP) {
                stops.push_back(positions[i].hEventNotify);
            } else if (positions[i].dwOffset < s.size) {
                sorted.push_back({positions[i].dwOffset, positions[i].hEventNotify});
            } else {
                return DSERR_INVALIDPARAM;
            }
        }
        // The mixer finds the next position by binary search, which needs ascending offsets. The
        // stable sort keeps the caller's order for events at the same offset.
        std::stable_sort(
            sorted.begin(), sorted.end(),
            [](const SNotifyPosition& a, const SNotifyPosition& b) { return a.offset < b.offset; });
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        // Checked under the same lock as the swap, so the mixer cannot be part-way through the old
        // list.
        if (m_voice.playing) {
            return DSERR_INVALIDCALL;
        }
        m_voice.positions = std::move(sorted);
        m_voice.stopEvents = std::move(stops);
        // Must follow the swap, because it counts the new lists. It makes room for the fired
        // events ahead of time, so that the mixer need not grow that list while mixing.
        m_core->ReserveEventsLocked();
        return DS_OK;
    }

    // A second buffer on the same samples, stopped at its start, with this one's volume and pan.
    CSoundBuffer* Duplicate() {
        // The samples are shared, not copied, so writes through either buffer are heard in both.
        // Notification positions are not carried over.
        auto* copy = new (std::nothrow) CSoundBuffer(m_core, m_voice.store, m_flags);
        if (copy == nullptr) {
            return nullptr;
        }
        // Taken only after the constructor has returned, as that locks the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        copy->m_voice.volume = m_voice.volume;
        copy->m_voice.pan = m_voice.pan;
        UpdateGains(copy->m_voice);
        return copy;
    }

private:
    // Private, so that the object can end only through Release.
    ~CSoundBuffer() override {
        // Waits for a mix in progress, then takes the voice off the list before its memory goes
        // away. The lock is released before m_core is destroyed.
        std::lock_guard<std::mutex> lock(m_core->Mutex());
        m_core->RemoveVoiceLocked(&m_voice);
    }

    std::shared_ptr<CSoundCore> m_core;
    // The creation flags, fixed for life; they decide which controls the buffer accepts.
    DWORD m_flags;
    // Starts at 1: the creator's reference, which passes to the caller.
    std::atomic<ULONG> m_refs{1};
    CVoice m_voice;
    CSoundNotify m_notify;
};

HRESULT CSoundNotify::QueryInterface(const GUID& riid, void** object) {
    return m_owner->QueryInterface(riid, object);
}
ULONG CSoundNotify::AddRef() {
    return m_owner->AddRef();
}
ULONG CSoundNotify::Release() {
    return m_owner->Release();
}
HRESULT CSoundNotify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
    return m_owner->SetPositions(count, positions);
}

// The primary buffer: only its format and play state matter; the mix has its own format.
class CPrimaryBuffer final : public IDirectSoundBuffer {
public:
    CPrimaryBuffer(std::shared_ptr<CSoundCore> core, DWORD flags)
        : m_core(std::move(core)), m_flags(flags) {}

    HRESULT QueryInterface(const GUID& riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (!SameGuid(riid, IID_IUnknown) && !SameGuid(riid, IID_IDirectSoundBuffer)) {
            return E_NOINTERFACE;
        }
        *object = static_cast<IDirectSoundBuffer*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
        if (playCursor != nullptr) {
            *playCursor = 0;
        }
        if (writeCursor != nullptr) {
            *writeCursor = 0;
        }
        return DS_OK;
    }
    // Play accepts only looping, so a playing primary buffer always reports both bits.
    HRESULT GetStatus(DWORD* status) override {
        if (status == nullptr) {
            return DSERR_INVALIDPARAM;
        }
        *status = m_playing ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
        return DS_OK;
    }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override {
        return DSERR_PRIOLEVELNEEDED; // only at the write-primary level
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
        if (reserved != 0 || priority != 0 || flags != DSBPLAY_LOOPING) {
            return DSERR_INVALIDPARAM;
        }
        m_playing = true;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    // Checks the format without storing it, since the mix rate does not follow it. The device must
    // first be at DSSCL_PRIORITY or above.
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (format == nullptr) {
            return DSERR_INVALIDPARAM;
        }
        if (m_core->CooperativeLevel() < DSSCL_PRIORITY) {
            return DSERR_PRIOLEVELNEEDED;
        }
        if (!IsPlayableFormat(*format)) {
            return DSERR_BADFORMAT;
        }
        return DS_OK;
    }
    // The value is checked for permission and range but not kept; the mix is unchanged.
    HRESULT SetVolume(LONG volume) override {
        if (!(m_flags & DSBCAPS_CTRLVOLUME)) {
            return DSERR_CONTROLUNAVAIL;
        }
        return volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX ? DSERR_INVALIDPARAM : DS_OK;
    }
    HRESULT SetPan(LONG pan) override {
        if (!(m_flags & DSBCAPS_CTRLPAN)) {
            return DSERR_CONTROLUNAVAIL;
        }
        return pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT ? DSERR_INVALIDPARAM : DS_OK;
    }
    HRESULT Stop() override {
        m_playing = false;
        return DS_OK;
    }

private:
    ~CPrimaryBuffer() override = default;

    std::shared_ptr<CSoundCore> m_core;
    DWORD m_flags;
    std::atomic<ULONG> m_refs{1};
    // Atomic because the primary buffer's methods take no lock.
    std::atomic<bool> m_playing{false};
};

class CDirectSound final : public IDirectSound {
public:
    explicit CDirectSound(std::shared_ptr<CSoundCore> core) : m_core(std::move(core)) {}

    HRESULT QueryInterface(const GUID& riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (!SameGuid(riid, IID_IUnknown) && !SameGuid(riid, IID_IDirectSound)) {
            return E_NOINTERFACE;
        }
        *object = static_cast<IDirectSound*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            // Closes the output now instead of waiting for the core's destructor, since surviving
            // buffers may hold the core much longer. Once the output is gone, the core signals
            // Stop events directly.
            m_core->Close();
            delete this;
        }
        return left;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override {
        // Two structure sizes are accepted; the fields read below are only the flags, byte count
        // and format pointer.
        if (buffer == nullptr || desc == nullptr ||
            (desc->dwSize != DSBUFFERDESC_SIZE && desc->dwSize != sizeof(DSBUFFERDESC))) {
            return DSERR_INVALIDPARAM;
        }
        *buffer = nullptr;
        if (outer != nullptr) {
            return DSERR_NOAGGREGATION;
        }
        // A primary buffer has no sample memory of its own here, so a size or format in the
        // description is an error.
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) {
                return DSERR_INVALIDPARAM;
            }
            if (const HRESULT hr = TakeFault(EAudioFault::PrimaryBuffer); FAILED(hr)) {
                return hr;
            }
            auto* primary = new (std::nothrow) CPrimaryBuffer(m_core, desc->dwFlags);
            if (primary == nullptr) {
                return DSERR_OUTOFMEMORY;
            }
            *buffer = primary;
            return DS_OK;
        }
        if (desc->lpwfxFormat == nullptr || desc->dwBufferBytes < DSBSIZE_MIN ||
            desc->dwBufferBytes > DSBSIZE_MAX) {
            return DSERR_INVALIDPARAM;
        }
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        // Must come before the division by nBlockAlign: a playable format has a block of 1, 2 or 4
        // bytes that matches its channels and sample width.
        if (!IsPlayableFormat(f)) {
            return DSERR_BADFORMAT;
        }
        if (const HRESULT hr = TakeFault(EAudioFault::BufferCreation); FAILED(hr)) {
            return hr;
        }
        auto store = std::make_shared<CSampleStore>();
        // The fill value below depends on the width: 8-bit samples are unsigned around 0x80, which
        // the mixer turns into 0, while 16-bit samples are signed.
        store->bytes.reset(new (std::nothrow) BYTE[desc->dwBufferBytes]);
        if (!store->bytes) {
            return DSERR_OUTOFMEMORY;
        }
        // A new buffer holds silence.
        std::memset(store->bytes.get(), f.wBitsPerSample == 8 ? 0x80 : 0, desc->dwBufferBytes);
        store->size = desc->dwBufferBytes;
        store->channels = f.nChannels;
        store->bits = f.wBitsPerSample;
        store->blockAlign = f.nBlockAlign;
        // Counts whole blocks only: 1,002 bytes of 4-byte blocks make 250 frames, and the last 2
        // bytes can be locked but are never played.
        store->frames = std::max<DWORD>(1, desc->dwBufferBytes / f.nBlockAlign);
        store->rate = f.nSamplesPerSec;
        auto* secondary = new (std::nothrow) CSoundBuffer(m_core, std::move(store), desc->dwFlags);
        if (secondary == nullptr) {
            return DSERR_OUTOFMEMORY;
        }
        *buffer = secondary;
        return DS_OK;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                 IDirectSoundBuffer** duplicate) override {
        if (original == nullptr || duplicate == nullptr) {
            return DSERR_INVALIDPARAM;
        }
        *duplicate = nullptr;
        // The cast succeeds only for secondary buffers made by this code.
        auto* source = dynamic_cast<CSoundBuffer*>(original);
        if (source == nullptr) {
            return DSERR_INVALIDCALL; // the primary buffer, or not one of ours
        }
        if (const HRESULT hr = TakeFault(EAudioFault::Duplication); FAILED(hr)) {
            return hr;
        }
        CSoundBuffer* copy = source->Duplicate();
        if (copy == nullptr) {
            return DSERR_OUTOFMEMORY;
        }
        *duplicate = copy;
        return DS_OK;
    }

    // The window is only checked for null. The level goes to the core, where the primary buffer's
    // SetFormat reads it.
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        if (window == nullptr || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) {
            return DSERR_INVALIDPARAM;
        }
        m_core->SetCooperativeLevel(level);
        return DS_OK;
    }

private:
    ~CDirectSound() override = default;

    std::shared_ptr<CSoundCore> m_core;
    std::atomic<ULONG> m_refs{1};
};

} // namespace
} // namespace detail
} // namespace mirabu::audio

using namespace mirabu::audio;

// Builds the core, then its output, then the device, which leaves with one reference for the
// caller. *ds stays null on each failure after the first check.
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** ds, IUnknown* outer) {
    if (ds == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *ds = nullptr;
    if (outer != nullptr) {
        return DSERR_NOAGGREGATION;
    }
    // Only the default device can be opened, named by a null pointer or an all-zero GUID.
    if (device != nullptr && !SameGuid(*device, GUID{})) {
        return DSERR_NODRIVER;
    }
    if (const HRESULT hr = detail::TakeFault(EAudioFault::DirectSoundCreate); FAILED(hr)) {
        return hr;
    }
    auto core = std::make_shared<detail::CSoundCore>();
    if (GetAudioBackend() == EAudioBackend::Null) {
        if (detail::NullDeviceCount() == 0) {
            return DSERR_NODRIVER;
        }
        // The output gets a plain pointer to the core, while the core owns the output. The core's
        // destructor closes the output, so the pointer is not used beyond the core's life.
        core->SetOutput(detail::OpenNullOutput(core.get()));
    } else {
        HRESULT hr = DS_OK;
        std::shared_ptr<detail::IAudioOutput> output = detail::OpenSdlOutput(core.get(), &hr);
        if (!output) {
            return hr;
        }
        core->SetOutput(std::move(output));
    }
    // If this allocation fails, the last reference to the core goes with this function, and its
    // destructor closes the output opened above.
    auto* object = new (std::nothrow) detail::CDirectSound(std::move(core));
    if (object == nullptr) {
        return DSERR_OUTOFMEMORY;
    }
    *ds = object;
    return DS_OK;
}

// Asks the same backend that DirectSoundCreate would choose, so the count and the device that
// opens agree.
UINT waveOutGetNumDevs() {
    return GetAudioBackend() == EAudioBackend::Null ? detail::NullDeviceCount()
                                                    : detail::SdlPlaybackDeviceCount();
}
