// 16-bit PCM WAV files: what the null device mixed (MIRABU_AUDIO_CAPTURE).
#include "platform/sound/WaveFile.h"

#include <cstring>

namespace mirabu::audio {
namespace {

void Put16(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

// The low half goes first, so 0x12345678 is stored as 78 56 34 12 whatever the host's byte order.
void Put32(BYTE* p, DWORD v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

} // namespace

void MakeWaveHeader(BYTE* out, DWORD channels, DWORD rate, DWORD dataBytes) {
    const DWORD blockAlign = channels * 2;
    std::memcpy(out, "RIFF", 4);
    // Counts what follows this field: 44 - 8 = 36 header bytes plus the samples.
    Put32(out + 4, 36 + dataBytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    Put32(out + 16, 16);
    Put16(out + 20, 1); // PCM
    Put16(out + 22, channels);
    Put32(out + 24, rate);
    // Bytes per second: 48000 Hz stereo gives 48000 * 4 = 192000.
    Put32(out + 28, rate * blockAlign);
    Put16(out + 32, blockAlign);
    Put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    Put32(out + 40, dataBytes);
}

void PutSamples(BYTE* out, const std::int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The cast keeps the bit pattern: -2 becomes 0xFFFE, stored as FE FF.
        Put16(out + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
}

} // namespace mirabu::audio
