// Test movies: MPEG-1 video whose frames show their own number as a pattern, and an MP2 sine
// tone, in an MPEG program stream. Every frame is a key frame at a fine quantiser, so each
// decodes close to its pattern on its own.
#pragma once

#include <cstdint>
#include <string>

namespace moviegen {

struct SMovieSpec {
    int width = 320;  // even, 16..4000
    int height = 240; // even, 16..4000
    int rate = 30;    // frames per second: 24, 25, 30, 50 or 60
    int frames = 64;  // 1..100000
    int toneHz = 440; // 0: no sound stream
    int sampleRate = 44100;
    // From this frame on (0: never) the stream changes shape mid-way, as a damaged or spliced
    // movie does: pictures of half the size (at least 16) and the sound in one channel.
    int changeAt = 0;
    // Bytes of each pack of the program stream, 20..65536 (0: the muxer's own, 2,048). Small
    // packs make a short movie short on disk too.
    int packSize = 0;
    // Sound bits a second for each channel, one of MP2's rates once doubled for two channels
    // (0: 96,000).
    int soundBitRate = 0;
};

// The movie's bytes; false with the reason in *error.
bool MakeMovie(const SMovieSpec& spec, std::string* out, std::string* error);
bool WriteMovieFile(const SMovieSpec& spec, const std::string& path, std::string* error);

// The pattern of frame n: eight columns, column c lit (white) when bit c of n is set, else dark
// blue; the bottom quarter is a grey whose level is (n * 37) & 255. Colours are 0xRRGGBB.
std::uint32_t PatternColor(int frame, int x, int y, int width, int height);
// The centre of column c (in the upper part) and of the bottom band, where a test samples.
void PatternColumnCentre(int column, int width, int height, int* x, int* y);
void PatternBandCentre(int width, int height, int* x, int* y);

} // namespace moviegen
