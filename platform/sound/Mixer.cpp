// The mixer: every playing buffer resampled linearly to 44,100 Hz, scaled by its volume and pan
// in Q16 fixed point, summed in 32 bits and clamped to 16. Integer arithmetic throughout, so the
// null device and SDL audio give the same samples for the same plays.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/Sync.h"
#include "platform/sound/SoundCore.h"

namespace mirabu::audio::detail {
namespace {

constexpr ULONGLONG kNever = std::numeric_limits<ULONGLONG>::max();

// Output frames until the cursor reaches `target` (beyond the cursor).
ULONGLONG FramesUntil(const CVoice& v, ULONGLONG target) {
    return (target - v.pos + v.step - 1) / v.step;
}

// The frame a notification belongs to; bytes past the last whole block count as the last frame.
ULONGLONG PositionFrame(const CSampleStore& s, const SNotifyPosition& p) {
    return std::min<ULONGLONG>(p.offset / s.blockAlign, s.frames - 1);
}

// The first position in the frame `frame` or after it.
std::vector<SNotifyPosition>::const_iterator FirstFrom(const CVoice& v, ULONGLONG frame) {
    const ULONGLONG offset = frame * v.store->blockAlign;
    return std::lower_bound(v.positions.begin(), v.positions.end(), offset,
                            [](const SNotifyPosition& p, ULONGLONG o) { return p.offset < o; });
}

// Output frames until the cursor passes the next notification position, or reaches the end of a
// buffer that does not loop.
ULONGLONG FramesToNextEvent(const CVoice& v) {
    const CSampleStore& s = *v.store;
    ULONGLONG best = v.looping ? kNever : FramesUntil(v, static_cast<ULONGLONG>(s.frames) << 32);
    if (!v.positions.empty()) {
        auto it = FirstFrom(v, v.pos >> 32);
        ULONGLONG frame = kNever;
        if (it != v.positions.end()) {
            frame = PositionFrame(s, *it);
        } else if (v.looping) {
            frame = s.frames + PositionFrame(s, v.positions.front());
        }
        if (frame != kNever) {
            best = std::min(best, FramesUntil(v, (frame + 1) << 32));
        }
    }
    return best;
}

std::int32_t Sample16(const BYTE* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::int32_t Sample8(const BYTE* p) {
    return (static_cast<std::int32_t>(p[0]) - 128) * 256;
}

template <int Channels, int Bits>
void ReadFrame(const BYTE* data, ULONGLONG frame, std::int32_t& left, std::int32_t& right) {
    const BYTE* p = data + frame * (Channels * Bits / 8);
    if constexpr (Bits == 16) {
        left = Sample16(p);
        right = Channels == 2 ? Sample16(p + 2) : left;
    } else {
        left = Sample8(p);
        right = Channels == 2 ? Sample8(p + 1) : left;
    }
}

std::int32_t Lerp(std::int32_t a, std::int32_t b, std::int32_t frac) {
    return a + static_cast<std::int32_t>((static_cast<std::int64_t>(b - a) * frac) >> 16);
}

// Adds n frames of the voice to the accumulator and moves its cursor; a buffer that does not
// loop stops short at its end. Returns the cursor reached, not wrapped.
template <int Channels, int Bits> ULONGLONG MixVoiceT(CVoice& v, std::int32_t* acc, ULONGLONG n) {
    const CSampleStore& s = *v.store;
    const BYTE* data = s.bytes.get();
    const ULONGLONG frames = s.frames;
    const ULONGLONG end = frames << 32;
    const std::int32_t gainLeft = v.gainLeft;
    const std::int32_t gainRight = v.gainRight;
    const bool audible = gainLeft != 0 || gainRight != 0;
    ULONGLONG pos = v.pos;
    ULONGLONG reached = v.pos;
    for (ULONGLONG i = 0; i < n; ++i) {
        if (audible) {
            const ULONGLONG f = pos >> 32;
            ULONGLONG g = f + 1;
            if (g >= frames) {
                g = v.looping ? 0 : f;
            }
            const std::int32_t frac = static_cast<std::int32_t>((pos >> 16) & 0xFFFF);
            std::int32_t l0, r0, l1, r1;
            ReadFrame<Channels, Bits>(data, f, l0, r0);
            ReadFrame<Channels, Bits>(data, g, l1, r1);
            const std::int32_t left = Lerp(l0, l1, frac);
            const std::int32_t right = Channels == 2 ? Lerp(r0, r1, frac) : left;
            acc[2 * i] += (left * gainLeft) >> 16;
            acc[2 * i + 1] += (right * gainRight) >> 16;
        }
        pos += v.step;
        reached += v.step;
        if (pos >= end) {
            if (!v.looping) {
                reached -= pos - end;
                pos = end;
                break;
            }
            pos %= end;
        }
    }
    v.pos = pos;
    return reached;
}

ULONGLONG MixVoice(CVoice& v, std::int32_t* acc, ULONGLONG n) {
    const CSampleStore& s = *v.store;
    if (s.bits == 16) {
        return s.channels == 2 ? MixVoiceT<2, 16>(v, acc, n) : MixVoiceT<1, 16>(v, acc, n);
    }
    return s.channels == 2 ? MixVoiceT<2, 8>(v, acc, n) : MixVoiceT<1, 8>(v, acc, n);
}

// The positions whose frames the cursor passed between `from` and `reached`, in cursor order.
void CollectPassed(const CVoice& v, ULONGLONG from, ULONGLONG reached, std::vector<HANDLE>& fired) {
    const CSampleStore& s = *v.store;
    const ULONGLONG first = from >> 32;
    const ULONGLONG last = reached >> 32; // frames [first, last) were read
    if (last <= first || v.positions.empty()) {
        return;
    }
    const ULONGLONG frames = s.frames;
    for (auto it = FirstFrom(v, first);
         it != v.positions.end() && PositionFrame(s, *it) < std::min(last, frames); ++it) {
        fired.push_back(it->event);
    }
    if (last > frames) {
        for (auto it = v.positions.begin();
             it != v.positions.end() && PositionFrame(s, *it) < last - frames; ++it) {
            fired.push_back(it->event);
        }
    }
}

} // namespace

std::int32_t AmplitudeQ16(LONG hundredthsDb) {
    if (hundredthsDb <= DSBVOLUME_MIN) {
        return 0;
    }
    if (hundredthsDb >= 0) {
        return 65536;
    }
    return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

void UpdateGains(CVoice& voice) {
    voice.gainLeft = AmplitudeQ16(voice.volume - std::max<LONG>(voice.pan, 0));
    voice.gainRight = AmplitudeQ16(voice.volume + std::min<LONG>(voice.pan, 0));
}

CSoundCore::CSoundCore() = default;

CSoundCore::~CSoundCore() {
    Close();
}

void CSoundCore::AddVoiceLocked(CVoice* voice) {
    m_voices.push_back(voice);
}

void CSoundCore::RemoveVoiceLocked(CVoice* voice) {
    m_voices.erase(std::remove(m_voices.begin(), m_voices.end(), voice), m_voices.end());
}

void CSoundCore::ReserveEventsLocked() {
    size_t count = 0;
    for (const CVoice* v : m_voices) {
        count += 2 * v->positions.size() + v->stopEvents.size();
    }
    m_fired.reserve(m_fired.size() + count);
}

DWORD CSoundCore::MixSegmentLocked(std::int16_t* out, DWORD maxFrames) {
    ULONGLONG n = std::min<DWORD>(maxFrames, kMaxSegmentFrames);
    if (n == 0) {
        return 0;
    }
    for (const CVoice* v : m_voices) {
        if (v->playing) {
            n = std::min(n, FramesToNextEvent(*v));
        }
    }
    std::fill(m_accumulator, m_accumulator + 2 * n, 0);
    for (CVoice* v : m_voices) {
        if (!v->playing) {
            continue;
        }
        const ULONGLONG from = v->pos;
        const ULONGLONG reached = MixVoice(*v, m_accumulator, n);
        CollectPassed(*v, from, reached, m_fired);
        if (!v->looping && v->pos >= static_cast<ULONGLONG>(v->store->frames) << 32) {
            // The end of a buffer that does not loop: it stops and starts again from its start.
            v->pos = 0;
            StopVoiceLocked(*v, &m_fired);
        }
    }
    for (ULONGLONG i = 0; i < 2 * n; ++i) {
        out[i] =
            static_cast<std::int16_t>(std::clamp<std::int32_t>(m_accumulator[i], -32768, 32767));
    }
    return static_cast<DWORD>(n);
}

void CSoundCore::StopVoiceLocked(CVoice& voice, std::vector<HANDLE>* events) {
    if (!voice.playing) {
        return;
    }
    voice.playing = false;
    events->insert(events->end(), voice.stopEvents.begin(), voice.stopEvents.end());
}

void CSoundCore::SetOutput(std::shared_ptr<IAudioOutput> output) {
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_output = std::move(output);
}

void CSoundCore::SetEvents(const std::vector<HANDLE>& events) {
    if (events.empty()) {
        return;
    }
    std::shared_ptr<IAudioOutput> output;
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        output = m_output;
    }
    if (output) {
        output->SetEvents(events.data(), events.size());
        return;
    }
    for (HANDLE h : events) {
        SetEvent(h);
    }
}

void CSoundCore::Close() {
    std::shared_ptr<IAudioOutput> output;
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        output = std::move(m_output);
    }
    if (output) {
        output->Close();
    }
}

bool IsPlayableFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nSamplesPerSec >= DSBFREQUENCY_MIN && f.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

} // namespace mirabu::audio::detail
