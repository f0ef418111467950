// Internal: the pieces of a 16-bit PCM WAV file (little-endian, 44-byte header).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

namespace mirabu::audio {

constexpr size_t kWaveHeaderBytes = 44;

// The header of a file whose data chunk holds `dataBytes` bytes.
void MakeWaveHeader(BYTE* out, DWORD channels, DWORD rate, DWORD dataBytes);
// Samples as little-endian 16-bit values.
void PutSamples(BYTE* out, const std::int16_t* samples, size_t count);

} // namespace mirabu::audio
