// The software blend library against pixman on an 800x600 picture: each case runs our operation
// and pixman's twin in turn in the same iteration (ours is the reported time) and reports the
// ratio as "vs_pixman". Our pictures keep alpha in a separate plane and colours straight; pixman
// gets the same picture premultiplied in a8r8g8b8 over x8r8g8b8.
#include "common/directgraphics/SoftBlend.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdint>
#include <vector>

using namespace GsBlendFunc;

namespace {

// Size of both targets and of each composite. The sources are this size too, except in the stretch
// cases, which start from half of it each way.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A picture in both forms: straight 32-bit pixels with an alpha plane, and premultiplied.
struct SSource {
    int width, height;
    std::vector<BYTE> pixels;
    std::vector<BYTE> alpha;
    std::vector<uint32_t> premultiplied;
    // Wraps the premultiplied vector without copying it, so that vector must be neither resized
    // nor freed while the image exists.
    pixman_image_t* image = nullptr;

    SSource(int w, int h)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4),
          alpha(static_cast<size_t>(w) * h), premultiplied(static_cast<size_t>(w) * h) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                // Since 7 and 256 share no factor, 256 neighbouring pixels of a row take every
                // alpha once, so the blend meets clear, partial and opaque pixels mixed together.
                const uint32_t a = static_cast<uint32_t>((x * 7 + y * 3) % 256);
                const uint32_t r = x * 5 & 0xFF, g = y * 3 & 0xFF, b = 0x40;
                // Bytes go blue, green, red, which on a little-endian machine is the layout of a
                // 0xAARRGGBB word, the form pixman reads.
                pixels[i * 4 + 0] = static_cast<BYTE>(b);
                pixels[i * 4 + 1] = static_cast<BYTE>(g);
                pixels[i * 4 + 2] = static_cast<BYTE>(r);
                pixels[i * 4 + 3] = 0xFF;
                alpha[i] = static_cast<BYTE>(a);
                // Each colour is scaled by alpha over 255 and rounded down. At x = 10, y = 20
                // alpha is 130 and the colours 50, 60, 64 become 25, 30, 32, giving 0x82191E20.
                premultiplied[i] =
                    (a << 24) | (r * a / 255) << 16 | (g * a / 255) << 8 | b * a / 255;
            }
        }
        image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, premultiplied.data(), w * 4);
    }
    // The body runs before the vectors are destroyed, so the image is released while its pixels
    // still exist.
    ~SSource() { pixman_image_unref(image); }
    // A copy would share the image pointer, which would then be released twice and refer to the
    // other object's pixels.
    SSource(const SSource&) = delete;
    SSource& operator=(const SSource&) = delete;
};

struct STarget {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight, 0xFF204060u);
    // Must stay declared after the pixels: default initialisers run in declaration order, and this
    // one takes the vector's data pointer.
    pixman_image_t* image =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
    ~STarget() { pixman_image_unref(image); }
    BYTE* Bytes() { return reinterpret_cast<BYTE*>(pixels.data()); }
};

// Times ours from t0 to t1 and theirs from t1 to t2, so a change in machine speed tends to touch
// both. Only our time goes to SetIterationTime, so each case has to be registered with
// UseManualTime for that to be the reported figure.
template <class Ours, class Theirs>
void Versus(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0;
    double theirsSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        theirs();
        const auto t2 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        oursSeconds += o;
        theirsSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pixman_ms"] = theirsSeconds * 1e3 / n;
    // A ratio of the summed times, not a mean of ratios, so one disturbed iteration weighs only by
    // its length. Below 1 means ours was faster.
    state.counters["vs_pixman"] = oursSeconds / theirsSeconds;
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The operands of a rectangle or stretch record: the source over our target, in place.
template <class P>
void OverInPlace(P& p, SSource& src, STarget& ours, DWORD opacity, bool withAlpha) {
    // Pitches are in bytes: for an 800-pixel source 3200 for the colours but 800 for the alpha
    // plane, which has one byte a pixel. Destination and output are the same memory, so each
    // iteration blends over the result of the one before, as pixman's does on its own target.
    p.bytesPerPixel = 4;
    p.srcPixels = src.pixels.data();
    p.srcPitch = src.width * 4;
    p.srcAlpha = withAlpha ? src.alpha.data() : nullptr;
    p.srcAlphaPitch = src.width;
    p.dstPixels = ours.Bytes();
    p.dstPitch = kWidth * 4;
    p.outPixels = ours.Bytes();
    p.outPitch = kWidth * 4;
    p.opacity = opacity;
}

// The record holds raw pointers into both pictures, so they must outlive it.
SBlendRectParam RectOver(SSource& src, STarget& ours, DWORD opacity, bool withAlpha) {
    SBlendRectParam p{};
    p.width = kWidth;
    p.height = kHeight;
    OverInPlace(p, src, ours, opacity, withAlpha);
    return p;
}

// Normal over the destination in place, weighted by the source alpha plane: pixman's OVER.
void NormalRect32(benchmark::State& state, const BlendModeTable<BlendRectFunc>& table) {
    SSource src(kWidth, kHeight);
    STarget ours, theirs;
    const SBlendRectParam p = RectOver(src, ours, kFullOpacity, true);
    // Looked up once, outside the timed part. Entry 4 is paired with records whose bytesPerPixel
    // is 4.
    const BlendRectFunc blend = table[0]->func[4];
    Versus(
        state, [&] { blend(&p); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, src.image, nullptr, theirs.image, 0, 0, 0, 0,
                                     0, 0, kWidth, kHeight);
        });
}
void BM_NormalRect32(benchmark::State& state) {
    NormalRect32(state, *g_pBlendRectTable);
}
// The same work through the other function table, to compare the two implementations.
void BM_NormalRect32Lanes(benchmark::State& state) {
    NormalRect32(state, g_BlendRectTableMmx);
}

// Normal at half opacity without alpha: pixman's OVER through a solid half mask.
void BM_NormalRect32HalfOpacity(benchmark::State& state) {
    SSource src(kWidth, kHeight);
    STarget ours, theirs;
    const SBlendRectParam p = RectOver(src, ours, 128, false);
    // 0x8000 out of 0xFFFF is about a half, the counterpart of opacity 128 in our record.
    pixman_color_t half = {0x8000, 0x8000, 0x8000, 0x8000};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    // Our record has no alpha plane here, so pixman needs the straight colours at full alpha; the
    // premultiplied picture would bring the alpha pattern back in. The pixel at x = 10, y = 20
    // becomes 0xFF323C40.
    std::vector<uint32_t> opaque(src.premultiplied.size());
    for (size_t i = 0; i < opaque.size(); ++i) {
        opaque[i] = 0xFF000000u | src.pixels[i * 4 + 2] << 16 | src.pixels[i * 4 + 1] << 8 |
                    src.pixels[i * 4];
    }
    pixman_image_t* opaqueImage =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, opaque.data(), kWidth * 4);
    Versus(
        state, [&] { (*g_pBlendRectTable)[0]->func[4](&p); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, opaqueImage, mask, theirs.image, 0, 0, 0, 0, 0,
                                     0, kWidth, kHeight);
        });
    // Released by hand before the vector behind it goes out of scope.
    pixman_image_unref(opaqueImage);
    pixman_image_unref(mask);
}

// A 400x300 picture stretched to the whole 800x600 picture, nearest source pixel.
void Stretch32(benchmark::State& state, SoftBlendMode mode, pixman_op_t op, bool withAlpha) {
    SSource src(kWidth / 2, kHeight / 2);
    STarget ours, theirs;
    SBlendStretchParam p{};
    p.srcWidth = src.width;
    p.srcHeight = src.height;
    OverInPlace(p, src, ours, kFullOpacity, withAlpha);
    const RECT area = {0, 0, kWidth, kHeight};
    // A step of 32768 is half a source pixel in 16.16 fixed point: 400 source pixels over 800
    // target ones. Target column 799 lands at 399.5, so on source column 399, the last one.
    const INT32 steps[4] = {32768, 0, 0, 32768};
    const BlendStretchFunc blend = (*g_pBlendStretchTable)[static_cast<size_t>(mode)]->func[4];
    pixman_transform_t half;
    // A pixman transform maps target coordinates to source ones, so a scale of 0.5 enlarges the
    // picture twofold, matching the steps above.
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src.image, &half);
    // Keeps pixman to one source texel per pixel; a smoothing filter would make it do more work
    // than ours.
    pixman_image_set_filter(src.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    Versus(
        state, [&] { blend(&p, &area, 0, 0, steps); },
        [&] {
            pixman_image_composite32(op, src.image, nullptr, theirs.image, 0, 0, 0, 0, 0, 0, kWidth,
                                     kHeight);
        });
}
void BM_StretchNormal32(benchmark::State& state) {
    Stretch32(state, SoftBlendMode::Normal, PIXMAN_OP_OVER, true);
}
// No alpha plane and the SRC operator: neither side weighs in the destination, so this measures
// the stretched walk and the plain write.
void BM_StretchCopy32(benchmark::State& state) {
    Stretch32(state, SoftBlendMode::Copy, PIXMAN_OP_SRC, false);
}

} // namespace

BENCHMARK(BM_NormalRect32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalRect32Lanes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalRect32HalfOpacity)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchNormal32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchCopy32)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
