// An 800 x 600 PNG and JPEG loaded into a texture (header pass, texture kept from the previous
// load, decode through the row converters) beside the raw libpng and libjpeg-turbo decodes of the
// same bytes into memory; and a Kav picture (an RGBA PNG with a gray alpha PNG) loaded into a
// texture beside the raw decodes of both streams. The counter "vs_raw" of a texture case is its
// time over the raw decode's (run the raw case first; the target is 1.1 or less).
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <string>
#include <vector>

// Our WinTypes.h declares INT32 as basetsd.h does, so jmorecfg.h must not declare its own.
#define _BASETSD_H_
#include <jpeglib.h>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/PngUtility.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/window/WinUser.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"

namespace {

// The picture, the JPEG and the gray alpha image share this size, so the alpha covers its picture
// pixel for pixel and a decode writes 800 * 600 = 480,000 pixels per image.
constexpr DWORD kWidth = 800;
constexpr DWORD kHeight = 600;

// Seconds per decode of the raw cases, under the names "png", "jpeg" and "kav". RawCase writes the
// entries and the texture cases look up their divisor here. The library may run one case several
// times while it searches for an iteration count; a later run overwrites the entry, so the last
// one stands.
std::map<std::string, double>& RawTimes() {
    static std::map<std::string, double> times;
    return times;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Built on the first call and then kept, so the raw and the texture case decode the very same
// bytes. The returned reference stays valid through the whole benchmark run.
const std::string& PngBytes() {
    static const std::string bytes = [] {
        imgsynth::SPngSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.colourType = 6;
        return imgsynth::MakePng(spec);
    }();
    return bytes;
}

const std::string& JpegBytes() {
    static const std::string bytes = [] {
        imgsynth::SJpegSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.quality = 90;
        return imgsynth::MakeJpeg(spec);
    }();
    return bytes;
}

const std::string& AlphaBytes() {
    static const std::string bytes = [] {
        imgsynth::SPngSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.colourType = 0;
        spec.pattern = imgsynth::EPattern::Checker;
        return imgsynth::MakePng(spec);
    }();
    return bytes;
}

constexpr const char16_t* kKavPath = u"/mirabu-bench/bu0000.kav";

// Wraps the two streams that the raw "kav" case decodes on their own, so both cases carry the same
// pixels. The container is built for kKavPath, and BM_Texture_Kav stores, opens and loads it under
// that constant; keep them on one name.
const std::string& KavBytes() {
    static const std::string bytes = [] {
        kavpack::SContainer container;
        kavpack::SPicture picture;
        picture.stream = PngBytes();
        picture.alpha = AlphaBytes();
        container.pictures.push_back(picture);
        std::string out;
        std::string error;
        kavpack::BuildContainerForName(container, kKavPath, {}, &out, &error);
        return out;
    }();
    return bytes;
}

// The program's device object on a headless window.
struct SDevice {
    // The class must be registered before CreateWindowExW can find it by name. styles[0] repeats
    // the style the window was created with. `ok` holds the result of CreateDevice, and the
    // texture cases test it before they load anything.
    SDevice() {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"ImageLoadBench";
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, u"ImageLoadBench", u"bench", 0x02CB0000, 0, 0, 800, 600,
                                 nullptr, nullptr, nullptr, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 800;
        p.BackBufferHeight = 600;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        const DWORD styles[2] = {0x02CB0000, 0};
        g_Graphics.SetWindowStyles(0, styles);
        ok = SUCCEEDED(g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, 0x24, &p,
                                               D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                               D3DMULTISAMPLE_NONE));
    }
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    bool ok = false;
};

// Made on first use, not at program start, so main has already set the headless variable and the
// log hook. The texture cases share the one device.
SDevice& Device() {
    static SDevice device;
    return device;
}

// ---------------------------------------------------------------------------------------------
// Raw decodes into memory

struct SPngMemory {
    const std::string* bytes;
    size_t offset;
};

// libpng expects exactly `length` bytes or a failure. `offset` never passes the end, so the
// subtraction can't wrap: with 100 bytes and offset 90, a request for 20 finds 10 left and goes to
// png_error, which doesn't return but jumps to the setjmp in RawPng.
void PngMemoryRead(png_structp png, png_bytep out, size_t length) {
    auto* m = static_cast<SPngMemory*>(png_get_io_ptr(png));
    if (m->bytes->size() - m->offset < length) {
        png_error(png, "read error");
    }
    std::memcpy(out, m->bytes->data() + m->offset, length);
    m->offset += length;
}

bool RawPng(const std::string& bytes, std::vector<BYTE>* image) {
    SPngMemory memory = {&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call comes back here with a nonzero value, so the jump target has
    // to be set before reading starts. png and info aren't changed between here and such a jump,
    // so they can still be destroyed.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &memory, &PngMemoryRead);
    png_read_info(png, info);
    png_set_strip_16(png);
    // Has to stand between the transformation and png_get_rowbytes, or the stride would be that of
    // the untransformed rows. An RGBA row of 800 pixels then gives 3200 bytes, the whole image
    // 1,920,000.
    png_read_update_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    image->resize(stride * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, image->data() + stride * y, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// `pub` has to stay the first member: libjpeg gets only a pointer to it, and JpegFail casts that
// pointer back to the whole struct to reach `jump`.
struct SJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The library's default error_exit ends the process, and a replacement must not return either. The
// jump makes the setjmp in RawJpeg yield 1, and the cleanup happens there.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->jump, 1);
}

bool RawJpeg(const std::string& bytes, std::vector<BYTE>* image) {
    jpeg_decompress_struct cinfo;
    SJpegError error;
    // Zeroed so that jpeg_destroy_decompress finds no memory manager to free if
    // jpeg_create_decompress itself fails. The error handler is installed before that call because
    // creation can already report an error.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = &JpegFail;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output sizes are final only after jpeg_start_decompress. With three components, 800
    // pixels take 2400 bytes.
    const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
    image->resize(stride * cinfo.output_height);
    // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and moves
    // `row` on. jpeg_finish_decompress needs the last row to have been read.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image->data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

template <bool (*Decode)(const std::string&, std::vector<BYTE>*)>
void RawCase(benchmark::State& state, const std::string& bytes, const char* name) {
    // Lives across the iterations, so from the second decode on the resize finds the right size
    // and allocates nothing. This matches the texture cases, which keep their texture.
    std::vector<BYTE> image;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!Decode(bytes, &image)) {
            // Returning here skips the entry in RawTimes, so a failed decode never becomes a
            // divisor.
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
    RawTimes()[name] = Seconds(start) / double(state.iterations());
}

void BM_Raw_Png(benchmark::State& state) {
    RawCase<&RawPng>(state, PngBytes(), "png");
}
void BM_Raw_Jpeg(benchmark::State& state) {
    RawCase<&RawJpeg>(state, JpegBytes(), "jpeg");
}

// The unnamed parameter is there for the signature RawCase demands; both streams come from their
// own functions. `alpha` is static so that its buffer is reused between iterations, as `image` is.
bool RawPictureAndAlpha(const std::string&, std::vector<BYTE>* image) {
    static std::vector<BYTE> alpha;
    return RawPng(PngBytes(), image) && RawPng(AlphaBytes(), &alpha);
}
void BM_Raw_KavStreams(benchmark::State& state) {
    RawCase<&RawPictureAndAlpha>(state, PngBytes(), "kav");
}

// ---------------------------------------------------------------------------------------------
// Into a texture

using LoadProc = HRESULT (*)(CSTexture*, SIZE*, HANDLE, DWORD, const WCHAR*, INT32, bool,
                             ImageCancelProc, void*);

// Shared by the PNG and JPEG loaders, which fit LoadProc; the Kav loader takes other parameters
// and has its own loop. The bytes are put into an in-memory file and opened before the clock
// starts, so neither step is timed.
void TextureCase(benchmark::State& state, const std::string& bytes, const char* raw,
                 const char16_t* path, LoadProc load) {
    if (!Device().ok) {
        state.SkipWithError("no device");
        return;
    }
    mirabu::MemoryFiles::Put(path, bytes);
    const HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CSTexture texture;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The iterations share one handle, so each load must be sent back to the first byte, not
        // to where the previous one stopped.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        if (FAILED(load(&texture, nullptr, file, DWORD(bytes.size()), nullptr, 0, true, nullptr,
                        nullptr))) {
            state.SkipWithError("load failed");
            break;
        }
    }
    const double mine = Seconds(start) / double(state.iterations());
    const auto it = RawTimes().find(raw);
    // Without a raw time, for example when a filter left that case out, the counter is simply
    // missing. With 6.6 ms here and 6.0 ms raw it shows 1.1.
    if (it != RawTimes().end() && it->second > 0) {
        state.counters["vs_raw"] = mine / it->second;
    }
    CloseHandle(file);
    mirabu::MemoryFiles::Remove(path);
}

void BM_Texture_Png(benchmark::State& state) {
    TextureCase(state, PngBytes(), "png", u"/mirabu-bench/sample.png", &LoadPngForSTexture);
}
void BM_Texture_Jpeg(benchmark::State& state) {
    TextureCase(state, JpegBytes(), "jpeg", u"/mirabu-bench/sample.jpg", &LoadJpegForSTexture);
}

// The texture is created by the first load and kept for the others.
void BM_Texture_Kav(benchmark::State& state) {
    if (!Device().ok) {
        state.SkipWithError("no device");
        return;
    }
    mirabu::MemoryFiles::Put(kKavPath, KavBytes());
    const HANDLE file =
        CreateFileW(kKavPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CSTexture texture;
    // Starts true in each run of the case, because `texture` is a new empty object each time the
    // library calls this function.
    bool create = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        if (FAILED(LoadKavPictureForSTexture(&texture, nullptr, file, 0, create, 0, 0, 0, kKavPath,
                                             nullptr, 0))) {
            state.SkipWithError("load failed");
            break;
        }
        create = false;
    }
    const double mine = Seconds(start) / double(state.iterations());
    const auto it = RawTimes().find("kav");
    if (it != RawTimes().end() && it->second > 0) {
        state.counters["vs_raw"] = mine / it->second;
    }
    CloseHandle(file);
    mirabu::MemoryFiles::Remove(kKavPath);
}

// Log hook that ignores its arguments and writes nothing, so logging adds no output of its own to
// the timed loops.
std::int32_t Silent(DWORD, const WCHAR*, DWORD) {
    return 0;
}

} // namespace

// Cases run in the order of registration, so a raw case must stay ahead of the texture case that
// divides by its time.
BENCHMARK(BM_Raw_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texture_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texture_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_KavStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texture_Kav)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The last argument 0 keeps a value the caller has already set in the environment. This must
    // come before the benchmarks run, since the first texture case creates the window and device.
    setenv("MIRABU_HEADLESS", "1", 0);
    SetLogHook(&Silent);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
