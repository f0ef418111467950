// From Play to the first SDL callback that mixes the buffer, plus the device period: what a
// sound waits before it is heard. SDL's dummy driver paces its callbacks like a sound card.
// The goal is under 50 ms ("latency_ms", the worst of the iterations in "worst_ms").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/sound/AudioSystem.h"
#include "platform/sound/DSound.h"

using namespace mirabu::audio;

namespace {

void BM_PlayToFirstMix(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetAudioBackend(EAudioBackend::Sdl);
    IDirectSound* ds = nullptr;
    if (DirectSoundCreate(nullptr, &ds, nullptr) != DS_OK) {
        state.SkipWithError("SDL audio did not open");
        return;
    }
    ds->SetCooperativeLevel(reinterpret_cast<HWND>(static_cast<UINT_PTR>(1)), DSSCL_PRIORITY);
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.wBitsPerSample = 16;
    f.nSamplesPerSec = kOutputRate;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = kOutputRate * 4;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = f.nAvgBytesPerSec;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ds->CreateSoundBuffer(&desc, &b, nullptr);
    const double periodMs = 1000.0 * kDevicePeriodFrames / kOutputRate;
    double total = 0;
    double worst = 0;
    for (auto _ : state) {
        b->Stop();
        b->SetCurrentPosition(0);
        const auto start = std::chrono::steady_clock::now();
        b->Play(0, 0, DSBPLAY_LOOPING);
        DWORD cursor = 0;
        while (cursor == 0) { // the cursor moves once a callback has mixed the buffer
            b->GetCurrentPosition(&cursor, nullptr);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() +
            periodMs;
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        worst = std::max(worst, ms);
    }
    state.counters["latency_ms"] = total / static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worst;
    b->Release();
    ds->Release();
}
BENCHMARK(BM_PlayToFirstMix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
