// The mixer's cost: 16 buffers playing at once, at mixed rates, formats, volumes and pans, mixed
// for one second of output per iteration on the null device. The goal is at most 2% of one core:
// 20 ms of CPU per second of output ("cpu_ms_per_s").
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <vector>

#include "platform/sound/AudioSystem.h"
#include "platform/sound/DSound.h"

using namespace mirabu::audio;

namespace {

// The mix runs on the calling thread: its CPU time is the mixer's.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void BM_Mix16Buffers(benchmark::State& state) {
    SetAudioBackend(EAudioBackend::Null);
    SetNullDeviceSteppedByHand(true);
    IDirectSound* ds = nullptr;
    if (DirectSoundCreate(nullptr, &ds, nullptr) != DS_OK) {
        state.SkipWithError("no null device");
        return;
    }
    ds->SetCooperativeLevel(reinterpret_cast<HWND>(static_cast<UINT_PTR>(1)), DSSCL_PRIORITY);
    const DWORD rates[] = {44100, 22050, 48000, 11025, 32000, 24000, 16000, 44100};
    std::vector<IDirectSoundBuffer*> buffers;
    for (int i = 0; i < 16; ++i) {
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = static_cast<WORD>(i % 2 == 0 ? 2 : 1);
        f.wBitsPerSample = static_cast<WORD>(i % 5 == 4 ? 8 : 16);
        f.nSamplesPerSec = rates[i % 8];
        f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = f.nAvgBytesPerSec; // a second, looping
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        ds->CreateSoundBuffer(&desc, &b, nullptr);
        void* p = nullptr;
        DWORD n = 0;
        b->Lock(0, desc.dwBufferBytes, &p, &n, nullptr, nullptr, 0);
        for (DWORD j = 0; j < n; ++j) {
            static_cast<BYTE*>(p)[j] = static_cast<BYTE>(128 + 100 * std::sin(j * 0.01 * (i + 1)));
        }
        b->Unlock(p, n, nullptr, 0);
        b->SetVolume(-150 * i);
        b->SetPan(-3000 + 400 * i);
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    double cpuMs = 0;
    for (auto _ : state) {
        const double before = ThreadCpuMs();
        StepNullDevice(kOutputRate);
        cpuMs += ThreadCpuMs() - before;
    }
    state.counters["cpu_ms_per_s"] = cpuMs / static_cast<double>(state.iterations());
    for (IDirectSoundBuffer* b : buffers) {
        b->Release();
    }
    ds->Release();
}
BENCHMARK(BM_Mix16Buffers)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
