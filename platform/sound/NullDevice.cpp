// The null device of headless runs: no sound card, the mix follows the platform clock (or the
// steps of a test), and what it mixed can be kept in memory or written to MIRABU_AUDIO_CAPTURE.
// Every notification waits until the thread it woke waits again, so a run's refills happen at
// the same mixed frame on every machine.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/Sync.h"
#include "platform/sound/SoundCore.h"
#include "platform/sound/WaveFile.h"

namespace mirabu::audio {
namespace detail {
namespace {

class CNullOutput;

struct SNullState {
    std::mutex mutex;
    UINT deviceCount = 1;
    bool byHand = false;
    bool capturing = false;
    std::vector<std::int16_t> capture;
    std::vector<std::weak_ptr<CNullOutput>> open; // in the order they opened
};

SNullState& State() {
    static SNullState* state = new SNullState; // outlives static destruction
    return *state;
}

// MIRABU_AUDIO_CAPTURE: one file for the whole run, its sizes rewritten after every write so
// that it is a whole WAV file whenever the run ends.
class CCaptureFile {
public:
    static CCaptureFile& Instance() {
        static CCaptureFile* file = new CCaptureFile; // lives to the very end
        return *file;
    }

    void Write(const std::int16_t* samples, size_t frames) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Open()) {
            return;
        }
        const size_t count = frames * kOutputChannels;
        m_bytes.resize(count * 2);
        PutSamples(m_bytes.data(), samples, count);
        std::fseek(m_file, 0, SEEK_END);
        std::fwrite(m_bytes.data(), 1, m_bytes.size(), m_file);
        m_dataBytes += static_cast<DWORD>(m_bytes.size());
        BYTE header[kWaveHeaderBytes];
        MakeWaveHeader(header, kOutputChannels, kOutputRate, m_dataBytes);
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof header, m_file);
        std::fflush(m_file);
    }

private:
    bool Open() {
        if (m_tried) {
            return m_file != nullptr;
        }
        m_tried = true;
        const char* path = std::getenv("MIRABU_AUDIO_CAPTURE");
        if (path == nullptr || *path == 0) {
            return false;
        }
        m_file = std::fopen(path, "wb");
        if (m_file == nullptr) {
            std::fprintf(stderr, "MIRABU_AUDIO_CAPTURE: cannot write \"%s\"; nothing is captured\n",
                         path);
            return false;
        }
        BYTE header[kWaveHeaderBytes];
        MakeWaveHeader(header, kOutputChannels, kOutputRate, 0);
        std::fwrite(header, 1, sizeof header, m_file);
        return true;
    }

    std::mutex m_mutex;
    bool m_tried = false;
    std::FILE* m_file = nullptr;
    DWORD m_dataBytes = 0;
    std::vector<BYTE> m_bytes;
};

class CNullOutput final : public IAudioOutput, public std::enable_shared_from_this<CNullOutput> {
public:
    CNullOutput(CSoundCore* core, bool byHand) : m_core(core), m_byHand(byHand) {
        m_samples.resize(CSoundCore::kMaxSegmentFrames * kOutputChannels);
    }

    void Start() {
        {
            SNullState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            s.open.push_back(weak_from_this());
        }
        if (m_byHand) {
            return;
        }
        m_clock = &CurrentClock();
        m_baseUs = m_clock->NowUs();
        AddClockMoveListener(&CNullOutput::OnClockMoved, this);
        m_listening = true;
        if (!m_clock->IsVirtual()) {
            m_pacer = std::thread([this] { Pace(); });
        }
    }

    void SetEvents(const HANDLE* events, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            SetEventAndSettle(events[i]);
        }
    }

    void Close() override {
        {
            SNullState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            std::erase_if(s.open, [this](const std::weak_ptr<CNullOutput>& w) {
                const std::shared_ptr<CNullOutput> o = w.lock();
                return !o || o.get() == this;
            });
        }
        if (m_listening) {
            RemoveClockMoveListener(&CNullOutput::OnClockMoved, this);
            m_listening = false;
        }
        if (m_pacer.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_pacerMutex);
                m_stopPacer = true;
            }
            m_pacerCv.notify_all();
            m_pacer.join();
        }
        // A step in progress on another thread ends first.
        std::lock_guard<std::mutex> lock(m_stepMutex);
        m_closed = true;
    }

    void Step(DWORD frames) {
        std::lock_guard<std::mutex> lock(m_stepMutex);
        MixLocked(frames);
    }

    ULONGLONG Frames() const { return m_frames.load(); }

private:
    static void OnClockMoved(void* context) { static_cast<CNullOutput*>(context)->FollowClock(); }

    // Mixes up to the clock's present. Whoever mixes already goes on to the newest time.
    void FollowClock() {
        std::unique_lock<std::mutex> lock(m_stepMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            return;
        }
        for (;;) {
            IClockSource& clock = CurrentClock();
            if (&clock != m_clock) {
                // Another clock from now on: its time starts where the mix stands.
                m_clock = &clock;
                m_baseUs = clock.NowUs();
                m_baseFrames = m_frames.load();
            }
            const ULONGLONG now = clock.NowUs();
            const ULONGLONG elapsed = now > m_baseUs ? now - m_baseUs : 0;
            const ULONGLONG target = m_baseFrames + elapsed * kOutputRate / 1000000;
            const ULONGLONG mixed = m_frames.load();
            if (target <= mixed) {
                return;
            }
            MixLocked(static_cast<DWORD>(
                std::min<ULONGLONG>(target - mixed, CSoundCore::kMaxSegmentFrames)));
        }
    }

    // Beside the real clock: a look at the time every 10 ms.
    void Pace() {
        std::unique_lock<std::mutex> lock(m_pacerMutex);
        while (!m_pacerCv.wait_for(lock, std::chrono::milliseconds(10),
                                   [this] { return m_stopPacer; })) {
            lock.unlock();
            if (!CurrentClock().IsVirtual()) {
                FollowClock();
            }
            lock.lock();
        }
    }

    // Mixes in the SDL device's periods: the events a period passed are set, in cursor order,
    // once the whole period is mixed, as a sound card's callback would. A step that ends inside
    // a period leaves them for the step that completes it.
    void MixLocked(DWORD frames) {
        while (frames > 0 && !m_closed) {
            const DWORD toPeriodEnd =
                kDevicePeriodFrames - static_cast<DWORD>(m_frames.load() % kDevicePeriodFrames);
            DWORD n = 0;
            {
                std::lock_guard<std::mutex> lock(m_core->Mutex());
                n = m_core->MixSegmentLocked(m_samples.data(), std::min(frames, toPeriodEnd));
                std::vector<HANDLE>& fired = m_core->FiredLocked();
                m_pending.insert(m_pending.end(), fired.begin(), fired.end());
                fired.clear();
            }
            Keep(n);
            m_frames += n;
            frames -= n;
            if (m_frames.load() % kDevicePeriodFrames == 0) {
                std::vector<HANDLE> events;
                events.swap(m_pending);
                for (HANDLE h : events) {
                    SetEventAndSettle(h);
                }
            }
        }
    }

    void Keep(DWORD frames) {
        const std::int16_t* samples = m_samples.data();
        {
            SNullState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.capturing) {
                s.capture.insert(s.capture.end(), samples, samples + frames * kOutputChannels);
            }
        }
        CCaptureFile::Instance().Write(samples, frames);
    }

    CSoundCore* m_core;
    const bool m_byHand;
    std::mutex m_stepMutex;
    bool m_closed = false; // guarded by m_stepMutex
    std::atomic<ULONGLONG> m_frames{0};
    std::vector<std::int16_t> m_samples;
    std::vector<HANDLE> m_pending; // passed in the period now being mixed
    // Following the clock (guarded by m_stepMutex).
    IClockSource* m_clock = nullptr;
    ULONGLONG m_baseUs = 0;
    ULONGLONG m_baseFrames = 0;
    bool m_listening = false;
    std::thread m_pacer;
    std::mutex m_pacerMutex;
    std::condition_variable m_pacerCv;
    bool m_stopPacer = false;
};

} // namespace

std::shared_ptr<IAudioOutput> OpenNullOutput(CSoundCore* core) {
    bool byHand = false;
    {
        SNullState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        byHand = s.byHand;
    }
    auto output = std::make_shared<CNullOutput>(core, byHand);
    output->Start();
    return output;
}

UINT NullDeviceCount() {
    SNullState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.deviceCount;
}

} // namespace detail

using detail::State;

void SetNullDeviceCount(UINT count) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().deviceCount = count;
}

void SetNullDeviceSteppedByHand(bool byHand) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().byHand = byHand;
}

bool StepNullDevice(DWORD frames) {
    std::vector<std::shared_ptr<detail::CNullOutput>> open;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        for (const auto& w : State().open) {
            if (auto o = w.lock()) {
                open.push_back(std::move(o));
            }
        }
    }
    for (const auto& output : open) {
        output->Step(frames);
    }
    return !open.empty();
}

ULONGLONG GetNullDeviceFrames() {
    std::lock_guard<std::mutex> lock(State().mutex);
    for (auto it = State().open.rbegin(); it != State().open.rend(); ++it) {
        if (auto o = it->lock()) {
            return o->Frames();
        }
    }
    return 0;
}

void StartNullCapture() {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().capturing = true;
    State().capture.clear();
}

std::vector<std::int16_t> TakeNullCapture() {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().capturing = false;
    return std::move(State().capture);
}

} // namespace mirabu::audio
