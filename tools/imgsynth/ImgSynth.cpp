/*
 * Turns a small description into the bytes of a PNG or JPEG file, and gives the pixel values that
 * file was built from. PatternColour is the common source: StoredSample narrows its colours to the
 * PNG's type and depth, and JpegSourcePixel flattens them for a JPEG. MakePng and MakeJpeg check
 * the description, fill a pixel buffer and pass it by a plain build struct to WritePng or
 * WriteJpeg, where library errors come back by longjmp. RunCommand parses the arguments, makes the
 * bytes, optionally damages or cuts them, and writes the file; painted subjects take a separate
 * path through RunArtCommand.
 */
#include "tools/imgsynth/ImgSynth.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Our WinTypes.h declares INT32 as basetsd.h does, so jmorecfg.h must not declare its own.
#define _BASETSD_H_
#include <jpeglib.h>

#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/imgsynth/Canvas.h"

namespace imgsynth {

namespace {

// Maps 0..n-1 onto 0..255 with both ends exact: for n = 16, v = 1 gives 17 and v = 15 gives 255. A
// side of one texel would divide by zero, so it yields 0. The product is taken in 64 bits.
BYTE Scale(DWORD v, DWORD n) {
    return n <= 1 ? 0 : static_cast<BYTE>(UINT64(v) * 255 / (n - 1));
}

// The weights add up to 256, so the shift by 8 divides by their sum and 128 rounds to nearest.
// White stays 255; the checker's yellow (240, 200, 40) gives 49768 >> 8 = 194.
BYTE Luminance(const SRgba& c) {
    return static_cast<BYTE>((c.r * 77u + c.g * 150u + c.b * 29u + 128u) >> 8);
}

// The low byte of a 16-bit sample: differs from the high byte, so a decoder that keeps the
// wrong byte shows it.
DWORD LowByte(DWORD x, DWORD y, int channel) {
    return (x * 31 + y * 17 + DWORD(channel) * 7 + 1) & 0xFF;
}

// Samples per pixel. Gray (0) and palette (3) both land in the default, since a palette pixel is a
// single index.
int Channels(int colourType) {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// The io pointer is the std::string that WritePng registered through png_set_write_fn, so the file
// grows in memory as libpng emits it.
void AppendPng(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// Has to exist although it does nothing: given a null flush function, libpng falls back to its
// default, which takes the io pointer for a FILE*.
void FlushNothing(png_structp) {}

// libpng requires that an error handler does not return. This one jumps to the setjmp in WritePng,
// which cleans up and reports false.
void PngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

// Everything the libpng calls need, so that nothing with a destructor lives in the frame that
// libpng may jump back into.
struct SPngBuild {
    // The pointers are borrowed from MakePng's locals, which outlive the call to WritePng.
    const SPngSpec* spec;
    std::string* out;
    png_bytepp rows;
    png_colorp palette;
    // The alphas serve palette pictures, one for each entry; gray and RGB pictures use the single
    // colour in `transparent` instead.
    png_bytep alphas;
    png_color_16 transparent;
};

bool WritePng(SPngBuild* build) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFail, &PngQuiet);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A later libpng error resumes here with a nonzero value. Both png and info are assigned
    // before setjmp and not changed before a jump, so they still hold their values for the destroy
    // call.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const SPngSpec& spec = *build->spec;
    png_set_write_fn(png, build->out, &AppendPng, &FlushNothing);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, because libpng refuses to write a colour
    // type 3 header without one.
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, build->palette, static_cast<int>(PaletteSize(spec)));
    }
    if (spec.transparency) {
        if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, build->alphas, static_cast<int>(PaletteSize(spec)), nullptr);
        } else {
            // With no alpha array, libpng takes the key from the gray field or from red, green and
            // blue, depending on the colour type.
            png_set_tRNS(png, info, nullptr, 0, &build->transparent);
        }
    }
    png_write_info(png, info);
    // MakePng stores one byte per sample even at depths 1, 2 and 4; packing makes libpng squeeze
    // them into bits. Without it the rows would be read as already packed. It is set after
    // png_write_info, where libpng expects its transformations.
    if (spec.bitDepth < 8) {
        png_set_packing(png);
    }
    if (spec.interlaced) {
        png_set_interlace_handling(png);
    }
    // The rows are full-size even for an interlaced picture; libpng picks the texels of each Adam7
    // pass out of them itself.
    png_write_image(png, build->rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct SJpegError {
    // Must stay the first member: libjpeg only knows the address of `pub`, and JpegFail casts that
    // back to the whole struct to reach `jump`.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg's error_exit must not return to the library, so control goes back to the setjmp in
// WriteJpeg.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

struct SJpegBuild {
    const SJpegSpec* spec;
    const std::vector<BYTE>* pixels; // rows of `components` bytes a pixel
    int components;
    // Null and 0 on entry, which tells jpeg_mem_dest to allocate the output itself. The finished
    // address and length are stored here, and the caller has to free the buffer.
    unsigned char* buffer;
    unsigned long size;
};

bool WriteJpeg(SJpegBuild* build) {
    jpeg_compress_struct cinfo;
    SJpegError error;
    std::memset(&cinfo, 0, sizeof cinfo);
    // The error manager is in place before jpeg_create_compress because creation can itself fail
    // and report through it. jpeg_std_error fills in all the handlers, so the two replacements
    // have to follow it.
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = &JpegFail;
    error.pub.output_message = &JpegQuiet;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &build->buffer, &build->size);
    const SJpegSpec& spec = *build->spec;
    cinfo.image_width = spec.width;
    cinfo.image_height = spec.height;
    cinfo.input_components = build->components;
    // Must be set before jpeg_set_defaults, which chooses the file's colour space from it: RGB
    // input is stored as YCbCr, while gray and CMYK stay as they are.
    cinfo.in_color_space = spec.space == EJpegSpace::Gray  ? JCS_GRAYSCALE
                           : spec.space == EJpegSpace::Rgb ? JCS_RGB
                                                           : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantisation tables to 8-bit entries, as baseline JPEG needs, even at low
    // qualities.
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    // Comes after jpeg_set_defaults, which clears any scan script.
    if (spec.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(spec.width) * build->components;
    // jpeg_write_scanlines advances next_scanline, which serves both as the loop counter and as
    // the row to take from the buffer. The const_cast is needed because JSAMPROW is not const; the
    // compressor only reads the row.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(build->pixels->data() + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The trailing %c catches leftovers: "64x48" converts two fields and passes, "64x48a" converts
// three and fails. The outputs are written only on success, so defaults survive a bad value.
bool ParseSize(const std::string& text, DWORD* width, DWORD* height) {
    unsigned long w = 0;
    unsigned long h = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%lux%lu%c", &w, &h, &extra) != 2 || w == 0 || h == 0 ||
        w > 65500 || h > 65500) {
        return false;
    }
    *width = static_cast<DWORD>(w);
    *height = static_cast<DWORD>(h);
    return true;
}

// Accepts a decimal number only if strtol consumes the whole text and the result lies in
// low..high. The empty text is tested separately, because there `*end` is already the terminator
// and would pass for a complete number.
bool ParseInt(const std::string& text, int low, int high, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < low || v > high) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

bool ParsePattern(const std::string& text, EPattern* out) {
    if (text == "gradient") {
        *out = EPattern::Gradient;
    } else if (text == "checker") {
        *out = EPattern::Checker;
    } else if (text == "bars") {
        *out = EPattern::Bars;
    } else {
        return false;
    }
    return true;
}

} // namespace

SRgba PatternColour(EPattern pattern, DWORD width, DWORD height, DWORD x, DWORD y) {
    switch (pattern) {
        case EPattern::Checker:
            // The parity of the square's column plus row picks the colour: (9, 0) gives 1 + 0,
            // odd, so blue; (9, 9) gives 2, so yellow.
            if (((x / 8) + (y / 8)) % 2 == 0) {
                return {240, 200, 40, 255};
            }
            return {40, 80, 200, 96};
        case EPattern::Bars: {
            static constexpr SRgba kBars[8] = {
                {255, 255, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {0, 255, 0, 255},
                {255, 0, 255, 255},   {255, 0, 0, 255},   {0, 0, 255, 255},   {0, 0, 0, 255}};
            // Needs x < width to keep the index in 0..7. At width 16 each bar is two texels wide
            // and x = 5 gives index 2; a width under 8 skips some bars.
            return kBars[UINT64(x) * 8 / width];
        }
        case EPattern::Gradient:
        default: {
            const BYTE r = Scale(x, width);
            const BYTE g = Scale(y, height);
            // Neither sum leaves a byte: (r + g) / 2 is at most 255 and 128 + g / 2 at most 255.
            // The top right corner of a 16x16 picture is {255, 0, 128, 128}.
            return {r, g, static_cast<BYTE>(255 - (r + g) / 2), static_cast<BYTE>(128 + g / 2)};
        }
    }
}

// Checks run from type and depth to size to transparency, and *error is set only by the first that
// fails. Types 1 and 5 reach the default and leave `ok` false.
bool CheckPngSpec(const SPngSpec& spec, std::string* error) {
    const int d = spec.bitDepth;
    bool ok = false;
    switch (spec.colourType) {
        case 0:
            ok = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
            break;
        case 3:
            ok = d == 1 || d == 2 || d == 4 || d == 8;
            break;
        case 2:
        case 4:
        case 6:
            ok = d == 8 || d == 16;
            break;
        default:
            break;
    }
    if (!ok) {
        *error = "colour type " + std::to_string(spec.colourType) + " has no bit depth " +
                 std::to_string(d);
        return false;
    }
    if (spec.width == 0 || spec.height == 0 || spec.width > 65500 || spec.height > 65500) {
        *error = "size must be 1..65500 each way";
        return false;
    }
    // Bit 4 of a PNG colour type marks an alpha channel; of the types that get this far, 4 and 6
    // have it.
    if (spec.transparency && (spec.colourType & 4) != 0) {
        *error = "a picture with an alpha channel takes no tRNS chunk";
        return false;
    }
    return true;
}

// As many entries as the depth can index, 16 at depth 4, so no stored index can fall outside the
// palette. Other colour types give 0, which makes MakePng's palette loop a no-op.
DWORD PaletteSize(const SPngSpec& spec) {
    if (spec.colourType != PNG_COLOR_TYPE_PALETTE) {
        return 0;
    }
    return spec.bitDepth >= 8 ? 256 : (1u << spec.bitDepth);
}

// The casts keep the low byte: entry 7 has red 7 * 37 + 20 = 279, stored as 23. Because the
// multipliers are odd, no two of the 256 indices share a red value, so a wrong index shows as a
// wrong colour.
SRgba PaletteEntry(const SPngSpec& spec, DWORD i) {
    return {static_cast<BYTE>(i * 37 + 20), static_cast<BYTE>(i * 91 + 60),
            static_cast<BYTE>(255 - i * 23),
            static_cast<BYTE>(spec.transparency ? (i * 53 + 7) & 0xFF : 255)};
}

DWORD StoredSample(const SPngSpec& spec, DWORD x, DWORD y, int channel) {
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
        // Palette pictures ignore the pattern and get diagonal stripes of indices: at depth 2, (3,
        // 2) gives 9 % 4 = 1.
        return (x + 3 * y) % PaletteSize(spec);
    }
    const SRgba c = PatternColour(spec.pattern, spec.width, spec.height, x, y);
    BYTE v = 0;
    switch (spec.colourType) {
        case PNG_COLOR_TYPE_GRAY:
            v = Luminance(c);
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            v = channel == 0 ? Luminance(c) : c.a;
            break;
        default: {
            const BYTE all[4] = {c.r, c.g, c.b, c.a};
            // Serves RGB and RGBA alike; the mask keeps the index inside the array.
            v = all[channel & 3];
            break;
        }
    }
    if (spec.bitDepth == 16) {
        return (DWORD(v) << 8) | LowByte(x, y, channel);
    }
    if (spec.bitDepth < 8) {
        // Keeps the top bits: a luminance of 194 becomes 12 at depth 4 and 1 at depth 1.
        return v >> (8 - spec.bitDepth);
    }
    return v;
}

SRgba DecodedPixel(const SPngSpec& spec, DWORD x, DWORD y) {
    // Brings a stored sample back to 8 bits. Low depths are stretched so that the largest sample
    // reaches 255: 12 at depth 4 gives 12 * 255 / 15 = 204, not the original 194, since the bits
    // dropped by StoredSample are gone.
    auto eight = [&](int channel) {
        const DWORD s = StoredSample(spec, x, y, channel);
        if (spec.bitDepth == 16) {
            return static_cast<BYTE>(s >> 8);
        }
        if (spec.bitDepth < 8) {
            return static_cast<BYTE>(s * 255 / ((1u << spec.bitDepth) - 1));
        }
        return static_cast<BYTE>(s);
    };
    switch (spec.colourType) {
        case PNG_COLOR_TYPE_GRAY: {
            const BYTE v = eight(0);
            return {v, v, v, 255};
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
            const BYTE v = eight(0);
            return {v, v, v, eight(1)};
        }
        case PNG_COLOR_TYPE_PALETTE: {
            // The index goes straight to the palette and not through `eight`, which would scale it
            // at depths below 8. The entry may carry a tRNS alpha, which the next line overrides.
            SRgba e = PaletteEntry(spec, StoredSample(spec, x, y, 0));
            e.a = 255;
            return e;
        }
        case PNG_COLOR_TYPE_RGB:
            return {eight(0), eight(1), eight(2), 255};
        default:
            return {eight(0), eight(1), eight(2), eight(3)};
    }
}

std::string MakePng(const SPngSpec& spec) {
    std::string error;
    if (!CheckPngSpec(spec, &error)) {
        return {};
    }
    const int channels = Channels(spec.colourType);
    // Depths below 8 still take a whole byte per sample here; WritePng has libpng pack them.
    const size_t sampleBytes = spec.bitDepth == 16 ? 2 : 1;
    const size_t stride = size_t(spec.width) * channels * sampleBytes;
    std::vector<BYTE> pixels(stride * spec.height);
    std::vector<png_bytep> rows(spec.height);
    for (DWORD y = 0; y < spec.height; ++y) {
        BYTE* row = pixels.data() + stride * y;
        // Recorded before the inner loops move `row` on. The pointers stay valid because `pixels`
        // is not resized afterwards.
        rows[y] = row;
        for (DWORD x = 0; x < spec.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const DWORD s = StoredSample(spec, x, y, c);
                if (sampleBytes == 2) {
                    *row++ = static_cast<BYTE>(s >> 8); // PNG samples are big-endian
                }
                *row++ = static_cast<BYTE>(s);
            }
        }
    }
    std::vector<png_color> palette(256);
    std::vector<png_byte> alphas(256);
    for (DWORD i = 0; i < PaletteSize(spec); ++i) {
        const SRgba e = PaletteEntry(spec, i);
        palette[i] = {e.r, e.g, e.b};
        alphas[i] = e.a;
    }
    // The key colour is the sample at (0, 0), so at least that pixel matches it. In an 8-bit RGB
    // checker, all the yellow squares do. Values are at the file's own depth, as tRNS wants, and
    // gray and red share channel 0. Palette pictures don't use it.
    png_color_16 transparent = {};
    transparent.gray = static_cast<png_uint_16>(StoredSample(spec, 0, 0, 0));
    transparent.red = transparent.gray;
    transparent.green = static_cast<png_uint_16>(StoredSample(spec, 0, 0, 1));
    transparent.blue = static_cast<png_uint_16>(StoredSample(spec, 0, 0, 2));
    std::string out;
    SPngBuild build = {&spec, &out, rows.data(), palette.data(), alphas.data(), transparent};
    // On failure `out` may already hold the start of a file; returning an empty string drops it.
    if (!WritePng(&build)) {
        return {};
    }
    return out;
}

bool DamageChunkCrc(std::string* png, std::string_view chunkType) {
    // Skips the 8-byte PNG signature. Each chunk is then a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, hence at least 12 bytes.
    size_t at = 8;
    while (at + 12 <= png->size()) {
        const auto b = [&](size_t i) { return static_cast<BYTE>((*png)[i]); };
        const size_t length = (size_t(b(at)) << 24) | (size_t(b(at + 1)) << 16) |
                              (size_t(b(at + 2)) << 8) | b(at + 3);
        // For IHDR, at 8 with 13 bytes of data, the CRC starts at 29 and the next chunk at 33. A
        // length that runs past the end stops the walk.
        const size_t crcAt = at + 8 + length;
        if (crcAt + 4 > png->size()) {
            return false;
        }
        // All of chunkType is compared with four bytes, so a name of another length never matches.
        // Flipping the bit by XOR always changes the CRC, and a second call on the same chunk
        // restores it.
        if (png->compare(at + 4, 4, chunkType) == 0) {
            (*png)[crcAt + 3] = static_cast<char>(b(crcAt + 3) ^ 0x01);
            return true;
        }
        at = crcAt + 4;
    }
    return false;
}

bool CheckJpegSpec(const SJpegSpec& spec, std::string* error) {
    if (spec.width == 0 || spec.height == 0 || spec.width > 65500 || spec.height > 65500) {
        *error = "size must be 1..65500 each way";
        return false;
    }
    if (spec.quality < 1 || spec.quality > 100) {
        *error = "quality must be 1..100";
        return false;
    }
    return true;
}

SRgba JpegSourcePixel(const SJpegSpec& spec, DWORD x, DWORD y) {
    SRgba c = PatternColour(spec.pattern, spec.width, spec.height, x, y);
    if (spec.space == EJpegSpace::Gray) {
        const BYTE v = Luminance(c);
        c = {v, v, v, 255};
    }
    // The pattern's alpha is dropped, not blended: the checker's half-clear blue enters the JPEG
    // at full strength.
    c.a = 255;
    return c;
}

std::string MakeJpeg(const SJpegSpec& spec) {
    std::string error;
    if (!CheckJpegSpec(spec, &error)) {
        return {};
    }
    // Must agree with the in_color_space WriteJpeg derives from the same field, as it sets how
    // many bytes of each row belong to a pixel.
    const int components = spec.space == EJpegSpace::Gray  ? 1
                           : spec.space == EJpegSpace::Rgb ? 3
                                                           : 4;
    std::vector<BYTE> pixels;
    pixels.reserve(size_t(spec.width) * spec.height * components);
    for (DWORD y = 0; y < spec.height; ++y) {
        for (DWORD x = 0; x < spec.width; ++x) {
            const SRgba c = JpegSourcePixel(spec, x, y);
            // JpegSourcePixel has already made the three channels equal for gray, so red alone
            // carries the luminance.
            if (components == 1) {
                pixels.push_back(c.r);
            } else if (components == 3) {
                pixels.insert(pixels.end(), {c.r, c.g, c.b});
            } else {
                // Inverted CMYK with no black, as the Adobe marker announces it.
                pixels.insert(pixels.end(), {c.r, c.g, c.b, 255});
            }
        }
    }
    SJpegBuild build = {&spec, &pixels, components, nullptr, 0};
    const bool ok = WriteJpeg(&build);
    std::string out;
    if (ok && build.buffer != nullptr) {
        out.assign(reinterpret_cast<const char*>(build.buffer), build.size);
    }
    // jpeg_mem_dest allocates with malloc, so the buffer is released with free, after its bytes
    // have been copied into `out`.
    std::free(build.buffer);
    return out;
}

std::string MakeRgbJpeg(const std::vector<BYTE>& rgb, DWORD width, DWORD height, int quality) {
    // WriteJpeg steps through the buffer by width and height alone, so a size that doesn't match
    // exactly is refused here.
    if (width == 0 || height == 0 || rgb.size() != size_t(width) * height * 3) {
        return {};
    }
    // The spec's defaults supply the rest: RGB space, which fits the three components passed
    // below, and baseline coding. The pattern is not read on this path.
    SJpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.quality = quality;
    SJpegBuild build = {&spec, &rgb, 3, nullptr, 0};
    const bool ok = WriteJpeg(&build);
    std::string out;
    if (ok && build.buffer != nullptr) {
        out.assign(reinterpret_cast<const char*>(build.buffer), build.size);
    }
    std::free(build.buffer);
    return out;
}

namespace {

// "art OUT --size WxH --subject NAME [--colour RRGGBB|AARRGGBB] [--text UTF8] [--seed N]
// [--opaque] [--alpha]": a painted subject; OUT ending in ".jpg" is written as a JPEG; with
// --alpha the picture's alpha alone, as a gray PNG.
int RunArtCommand(int argc, const char* const* argv, const char* usage, std::string* message) {
    DWORD width = 64;
    DWORD height = 64;
    std::string subject;
    std::string text;
    Argb colour = 0xFF808080;
    int seed = 1;
    bool opaque = false;
    bool alphaOnly = false;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        // The two flags are handled before the check for a following value, so either may be the
        // last argument.
        if (option == "--opaque" || option == "--alpha") {
            (option == "--opaque" ? opaque : alphaOnly) = true;
            continue;
        }
        if (i + 1 >= argc) {
            *message = "bad value for " + option + "\n" + usage;
            return 2;
        }
        const std::string value = argv[++i];
        bool ok = true;
        if (option == "--size") {
            // The tighter limit bounds the canvas: 4096 x 4096 texels of 4 bytes are 64 MiB.
            ok = ParseSize(value, &width, &height) && width <= 4096 && height <= 4096;
        } else if (option == "--subject") {
            subject = value;
        } else if (option == "--text") {
            text = value;
        } else if (option == "--seed") {
            ok = ParseInt(value, 0, 0x7FFFFFFF, &seed);
        } else if (option == "--colour") {
            char* end = nullptr;
            const unsigned long v = std::strtoul(value.c_str(), &end, 16);
            ok = (value.size() == 6 || value.size() == 8) && *end == 0;
            // Six digits mean an opaque colour: FF8000 becomes 0xFFFF8000. Eight digits carry
            // their own alpha in front.
            colour = value.size() == 6 ? Argb(0xFF000000u | v) : Argb(v);
        } else {
            *message = "unknown option " + option + "\n" + usage;
            return 2;
        }
        if (!ok) {
            *message = "bad value for " + option + "\n" + usage;
            return 2;
        }
    }
    CCanvas canvas(width, height);
    if (!PaintSubject(&canvas, subject, colour, text, DWORD(seed))) {
        *message = "unknown subject '" + subject + "'\n" + usage;
        return 2;
    }
    if (alphaOnly) {
        // Copies alpha into the three colour channels and makes the texel opaque: an alpha of 0x60
        // becomes 0xFF606060. Afterwards the alpha channel holds nothing, so `opaque` is forced on
        // to leave it out of the PNG.
        for (Argb& p : canvas.Pixels()) {
            const Argb a = p >> 24;
            p = 0xFF000000u | a << 16 | a << 8 | a;
        }
        opaque = true;
    }
    const std::string path = argv[2];
    // The match is case-sensitive and needs a name before the extension; other paths get a PNG.
    // The JPEG branch does not look at `opaque`.
    const bool jpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
    const std::string bytes = jpeg ? EncodeCanvasJpeg(canvas, 92) : EncodeCanvasPng(canvas, opaque);
    if (bytes.empty()) {
        *message = "the picture could not be made\n";
        return 1;
    }
    if (!mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16(path), bytes)) {
        *message = path + ": cannot write\n";
        return 1;
    }
    return 0;
}

} // namespace

int RunCommand(int argc, const char* const* argv, std::string* message) {
    static const char kUsage[] =
        "usage: imgsynth png OUT [--size WxH] [--pattern gradient|checker|bars]\n"
        "                [--colour-type 0|2|3|4|6] [--depth 1|2|4|8|16] [--interlace] [--trns]\n"
        "                [--damage-crc CHUNK] [--cut BYTES]\n"
        "       imgsynth jpeg OUT [--size WxH] [--pattern ...] [--space gray|rgb|cmyk]\n"
        "                [--progressive] [--quality 1..100] [--cut BYTES]\n"
        "       imgsynth art OUT --subject NAME [--size WxH] [--colour RRGGBB|AARRGGBB]\n"
        "                [--text UTF8] [--seed N] [--opaque|--alpha]   (OUT *.jpg: a JPEG)\n";
    if (argc < 3) {
        *message = kUsage;
        return 2;
    }
    const std::string kind = argv[1];
    if (kind == "art") {
        return RunArtCommand(argc, argv, kUsage, message);
    }
    if (kind != "png" && kind != "jpeg") {
        *message = kUsage;
        return 2;
    }
    // Both descriptions are filled side by side, so --size and --pattern are parsed once and
    // copied; `kind` decides at the end which one is used.
    SPngSpec png;
    SJpegSpec jpeg;
    std::string damage;
    // -1 means no cut, which leaves 0 free as a real request for an empty file.
    long long cut = -1;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        // The value is only peeked at. Whether the option consumes it is settled by takesValue
        // below, so a flag leaves the next argument to be read as an option.
        const std::string value = hasValue ? argv[i + 1] : "";
        bool ok = true;
        bool takesValue = true;
        int number = 0;
        if (option == "--size") {
            ok = ParseSize(value, &png.width, &png.height);
            jpeg.width = png.width;
            jpeg.height = png.height;
        } else if (option == "--pattern") {
            ok = ParsePattern(value, &png.pattern);
            jpeg.pattern = png.pattern;
        } else if (option == "--colour-type" && kind == "png") {
            // The range lets 1 and 5 through; CheckPngSpec refuses them once all options are read.
            // Type and depth can only be judged together, and they may come in either order.
            ok = ParseInt(value, 0, 6, &png.colourType);
        } else if (option == "--depth" && kind == "png") {
            ok = ParseInt(value, 1, 16, &png.bitDepth);
        } else if (option == "--interlace" && kind == "png") {
            png.interlaced = true;
            takesValue = false;
        } else if (option == "--trns" && kind == "png") {
            png.transparency = true;
            takesValue = false;
        } else if (option == "--damage-crc" && kind == "png") {
            ok = value.size() == 4;
            damage = value;
        } else if (option == "--space" && kind == "jpeg") {
            if (value == "gray") {
                jpeg.space = EJpegSpace::Gray;
            } else if (value == "rgb") {
                jpeg.space = EJpegSpace::Rgb;
            } else if (value == "cmyk") {
                jpeg.space = EJpegSpace::Cmyk;
            } else {
                ok = false;
            }
        } else if (option == "--progressive" && kind == "jpeg") {
            jpeg.progressive = true;
            takesValue = false;
        } else if (option == "--quality" && kind == "jpeg") {
            ok = ParseInt(value, 1, 100, &jpeg.quality);
        } else if (option == "--cut") {
            ok = ParseInt(value, 0, 0x7FFFFFFF, &number);
            cut = number;
        } else {
            *message = "unknown option " + option + "\n" + kUsage;
            return 2;
        }
        // A missing value is caught here and not in the branches, which just see an empty string.
        // Flags skip the test.
        if (takesValue && (!hasValue || !ok)) {
            *message = "bad value for " + option + "\n" + kUsage;
            return 2;
        }
        i += takesValue ? 1 : 0;
    }
    std::string error;
    std::string bytes;
    if (kind == "png") {
        // MakePng makes the same check but discards the reason, so it is run here first to give
        // the user the message.
        if (!CheckPngSpec(png, &error)) {
            *message = error + "\n";
            return 2;
        }
        bytes = MakePng(png);
        // Done on the whole file, before any cut, so that the chunk can be found even if the cut
        // later removes it.
        if (!damage.empty() && !DamageChunkCrc(&bytes, damage)) {
            *message = "no " + damage + " chunk to damage\n";
            return 1;
        }
    } else {
        if (!CheckJpegSpec(jpeg, &error)) {
            *message = error + "\n";
            return 2;
        }
        bytes = MakeJpeg(jpeg);
    }
    if (bytes.empty()) {
        *message = "the picture could not be made\n";
        return 1;
    }
    // Follows the test for empty bytes, so --cut 0 writes an empty file and is not taken for a
    // failure. A cut at or beyond the file's length changes nothing.
    if (cut >= 0 && static_cast<size_t>(cut) < bytes.size()) {
        bytes.resize(static_cast<size_t>(cut));
    }
    if (!mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16(argv[2]), bytes)) {
        *message = std::string(argv[2]) + ": cannot write\n";
        return 1;
    }
    return 0;
}

} // namespace imgsynth
