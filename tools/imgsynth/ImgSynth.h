// PNG and JPEG pictures of known patterns for tests, benchmarks, the fuzz corpus and the demo:
// every PNG colour type and bit depth, interlaced or not, palettes with transparency, damaged
// chunks; gray, RGB and CMYK JPEGs, baseline or progressive, whole or cut short. Alongside each
// picture the values a decoder must deliver, so tests compare against them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

namespace imgsynth {

enum class EPattern {
    Gradient, // red across, green down, blue against both; alpha from 128 at the top to 255
    Checker,  // 8-pixel squares of yellow (opaque) and blue (alpha 96)
    Bars,     // eight opaque vertical colour bars
};

struct SRgba {
    BYTE r;
    BYTE g;
    BYTE b;
    BYTE a;
};

// The pattern's colour at (x, y) of a width x height picture.
SRgba PatternColour(EPattern pattern, DWORD width, DWORD height, DWORD x, DWORD y);

struct SPngSpec {
    DWORD width = 16;
    DWORD height = 16;
    int colourType = 6; // 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
    int bitDepth = 8;   // 1, 2, 4, 8 or 16 as the colour type allows
    bool interlaced = false;
    bool transparency = false; // a tRNS chunk
    EPattern pattern = EPattern::Gradient;
};

// False, with what is wrong, for a colour type and depth PNG does not have or an empty size.
bool CheckPngSpec(const SPngSpec& spec, std::string* error);
// The PNG file; empty when the description is not valid.
std::string MakePng(const SPngSpec& spec);
// A sample as stored in the file (a palette index for colour type 3), channel 0..3 in PNG
// sample order.
DWORD StoredSample(const SPngSpec& spec, DWORD x, DWORD y, int channel);
// The 8-bit RGBA a decoder delivers for (x, y): 16-bit samples by their high byte, low-depth
// gray scaled to 0..255, palette colours opaque (the tRNS chunk is not applied).
SRgba DecodedPixel(const SPngSpec& spec, DWORD x, DWORD y);
// Palette pictures: the number of entries and an entry (alpha from the tRNS chunk, else 255).
DWORD PaletteSize(const SPngSpec& spec);
SRgba PaletteEntry(const SPngSpec& spec, DWORD index);
// Flips a bit of the stored CRC of the first chunk of that type; false when there is none.
bool DamageChunkCrc(std::string* png, std::string_view chunkType);

enum class EJpegSpace { Gray, Rgb, Cmyk };

struct SJpegSpec {
    DWORD width = 16;
    DWORD height = 16;
    EJpegSpace space = EJpegSpace::Rgb;
    bool progressive = false;
    int quality = 95;
    EPattern pattern = EPattern::Gradient;
};

bool CheckJpegSpec(const SJpegSpec& spec, std::string* error);
// The JPEG file (CMYK stored inverted, as Adobe writes it); empty when the description is not
// valid.
std::string MakeJpeg(const SJpegSpec& spec);
// The colour before compression: gray pictures take the pattern's luminance; alpha is 255.
SRgba JpegSourcePixel(const SJpegSpec& spec, DWORD x, DWORD y);

// An RGB JPEG of the rows of 3-byte pixels given; empty when it cannot be made.
std::string MakeRgbJpeg(const std::vector<BYTE>& rgb, DWORD width, DWORD height, int quality);

// The command line: "png|jpeg|art OUT [options]"; 0 written, 1 failed, 2 wrong arguments, with a
// message in *message.
int RunCommand(int argc, const char* const* argv, std::string* message);

} // namespace imgsynth
