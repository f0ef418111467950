// Scaled quads: axis-aligned rectangles of one or two texture stages at any scale (enlarged,
// shrunk, mirrored, shifted by any amount), each stage's texture point or bilinear sampled under
// any addressing but the border, with a constant colour, fog factor and depth (the bloom's blurs
// and its enlargement over the screen, and pictures tinted by an enlarged second texture, among
// them). Each pixel column's texel columns and weight, and each pixel row's texel rows and
// weight, come from tables made once per quad and stage (and kept for quads of the same shape);
// several pixels are filtered at a time (SSE2, or AVX2 where the processor has it). Without fog,
// tests or depth the stages' rules run inside the blend.
//
// A table entry is used only when it is proven to be what both triangles' set-up and walks give
// at every pixel of its column (row):
// - either every value they compute is exact: power-of-two sizes, texel coordinates on a 1/256
//   grid and a step that is a multiple of 1/65536 texel per pixel, all small (the plane's
//   derivative is then the exact quotient, and every product and sum is exact);
// - or the ideal coordinate lies farther from the nearest point where the sampling changes (a
//   texel's edge for point sampling, a weight's rounding half-way for bilinear) than the
//   roundings of the set-up, the walk and the table can move it.
// A point-sampled entry that is neither (its ideal coordinate on or next to a texel's edge, where
// the walks' last roundings decide) is taken from the walk of the triangle that covers the pixel:
// a doubtful column's texel column from that triangle's u stepped serially from its span's start,
// a doubtful row's texels from both triangles' walks of u and v, the row split where their spans
// meet (one point-sampled stage without the perspective divide). Otherwise the quad is left to
// the triangles. The level and filter are taken per triangle as the triangles take them and must
// agree.
#include "platform/d3d/RasterInternal.h"

#include <limits>
#include <memory>
#include <optional>

namespace mirabu::d3d::raster {

namespace {

// The inputs of BuildAxis that decide its table when the quad's positions are small: every
// difference of positions is then exact, so a quad moved by whole pixels with the same texture
// coordinates, extent and phase has the same table.
struct SAxisKey {
    float t0 = 0, t1 = 0;
    double span = 0, phase = 0; // a1 - a0; from - a0
    int64_t count = -1;
    int size = 0;
    DWORD mode = 0;
    bool linear = false;
    bool operator==(const SAxisKey&) const = default;
    // Equal keys hash alike (their values bit for bit; a key that differs only in a zero's sign
    // or holds a NaN misses and is built anew).
    uint64_t Hash() const {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        auto mix = [&h](uint64_t v) { h = (h ^ v) * 0xFF51AFD7ED558CCDull; h ^= h >> 29; };
        mix(std::bit_cast<uint32_t>(t0) | (uint64_t{std::bit_cast<uint32_t>(t1)} << 32));
        mix(std::bit_cast<uint64_t>(span));
        mix(std::bit_cast<uint64_t>(phase));
        mix(static_cast<uint64_t>(count));
        mix(static_cast<uint32_t>(size) | (uint64_t{mode} << 32));
        mix(linear ? 1 : 0);
        return h;
    }
};

// Stretches of pixels of a point-sampled row: `contiguous` ones read texels col[begin],
// col[begin] + 1, ... (a copy of the texel row), `doubled` ones each texel twice (pixel i of the
// stretch reads (twice + i) >> 1: a copy enlarged twice), the others gather by the table.
struct SSegment {
    int begin, end;
    bool contiguous;
    bool doubled = false;
    int32_t twice = 0;
};

// One axis of the quad's texture: for each pixel (column or row) the texel index read (and for
// bilinear the next one and its weight 0..255), addressed. `built`: whether the last build
// succeeded. A column table also keeps what the quads' texel reads make of it (its weights four
// to a pixel, its stretches), made when first needed after each build.
struct SAxis {
    std::vector<int32_t> i0, i1;
    std::vector<uint16_t> w;
    bool built = false;
    uint64_t generation = 0; // counts the builds, so tables made from this one know when to redo
    std::vector<uint64_t> weights;
    std::vector<SSegment> segments;
    uint64_t weightsOf = 0, segmentsOf = 0; // the generation they were made of
    bool centred = false; // bilinear columns all of weight 0 (every pixel on a texel centre)
    int32_t readLo = 0, readHi = -1; // bilinear: the texel columns read (made with the weights)
    // Bilinear, made with the weights: every whole group of four pixels (from the first) reads
    // texel pairs (i, i + 1) among the eight texels from its first pixel's i0, all inside the
    // row (FilterNearRowAvx2).
    bool near = false;
    // Point sampling: the entries (ascending) whose ideal coordinate lies too near a texel's
    // edge to be proven; the quad takes those pixels from the triangles' own walks.
    std::vector<int32_t> doubt;
    // Beside each, the texel (addressed) on the edge's other side, which the walks may read in
    // place of i0's (-1: not known).
    std::vector<int32_t> across;
    // Made when first needed after each build, for every quad (and every band of rows) that
    // reads the same table: the lowest and highest entry of i0 (the texel columns read), and
    // for the rows blended straight from the texel row each group's SPointRow::base in groups
    // of `baseGroup` pixels.
    int32_t lowest = 0, highest = 0;
    std::vector<int32_t> groupBase;
    int baseGroup = 0;
    uint64_t rangeOf = 0, groupBaseOf = 0;
};

// The last tables of one axis of one stage: a window's frame draws corners, edges and a
// stretched middle in turn, a few sizes and scales, every frame and once more under a backdrop,
// and each tile of a frame over a backdrop reads the backdrop at its own place (a wide window's
// row of tiles alone has some fifty). Slot k holds the table last built from key[k] (count -1:
// nothing reusable), lastUse[k] when a quad last took it (the least recent is rebuilt).
struct SAxisCache {
    static constexpr int kSlots = 128;
    SAxisKey key[kSlots];
    uint64_t hash[kSlots] = {}; // key[k].Hash(), looked at before the key itself
    uint64_t lastUse[kSlots] = {};
    SAxis slot[kSlots];
    uint64_t uses = 0;
    int last = 0; // the slot taken last: quads come in the same order frame after frame, so the
                  // search for the next key starts there (the same key again, as the tiles of
                  // one row of a frame have) and goes on after it
};

bool OnGrid(double v, double unit) {
    return v / unit == std::floor(v / unit);
}

// Texture coordinates t0 at position a0 and t1 at a1 (a0 < a1) over `size` texels; the pixels
// [from, to). False where some bilinear entry cannot be proven; point-sampled ones that cannot
// are listed in `doubt`.
bool BuildAxisTable(float t0, float t1, double a0, double a1, int size, int64_t from, int64_t to,
                    bool linear, DWORD mode, SAxis* ax);

// BuildAxis through the cache: the table of the same key when one of its slots holds it (the
// small scaled tiles of a window frame, drawn one after another at the same scale and phase, and
// the same tiles again), else the least recently used slot built anew. Null where the table
// cannot be proven.
SAxis* BuildAxis(float t0, float t1, double a0, double a1, int size, int64_t from, int64_t to,
                 bool linear, DWORD mode, SAxisCache* cache) {
    constexpr double kSmall = 16384.0;
    const bool small = std::fabs(a0) < kSmall && std::fabs(a1) < kSmall &&
                       std::fabs(static_cast<double>(from)) < kSmall &&
                       std::fabs(static_cast<double>(to)) < kSmall;
    const uint64_t now = ++cache->uses;
    SAxisKey key;
    if (small) {
        key = {t0, t1, a1 - a0, static_cast<double>(from) - a0, to - from, size, mode, linear};
        const uint64_t hash = key.Hash();
        for (int k = 0; k < SAxisCache::kSlots; ++k) {
            const int at = (cache->last + k) % SAxisCache::kSlots;
            if (cache->hash[at] == hash && cache->key[at] == key) {
                cache->lastUse[at] = now;
                cache->last = at;
                return cache->slot[at].built ? &cache->slot[at] : nullptr;
            }
        }
    }
    int at = 0;
    for (int k = 1; k < SAxisCache::kSlots; ++k) {
        if (cache->lastUse[k] < cache->lastUse[at]) {
            at = k;
        }
    }
    cache->last = at;
    cache->lastUse[at] = now;
    SAxis* ax = &cache->slot[at];
    ++ax->generation;
    ax->built = BuildAxisTable(t0, t1, a0, a1, size, from, to, linear, mode, ax);
    cache->key[at] = small ? key : SAxisKey{};
    cache->hash[at] = cache->key[at].Hash();
    return ax->built ? ax : nullptr;
}

bool BuildAxisTable(float t0, float t1, double a0, double a1, int size, int64_t from, int64_t to,
                    bool linear, DWORD mode, SAxis* ax) {
    const double S = size;
    const double T0 = static_cast<double>(t0) * S, T1 = static_cast<double>(t1) * S;
    const double span = a1 - a0;
    if (!(std::isfinite(T0) && std::isfinite(T1) && span > 0)) {
        return false;
    }
    // Exact: positions on the 1/256 grid below 2^14, texel coordinates on it below 2^16, the step
    // a multiple of 2^-16 below 2^16 (products need at most 41 bits, sums 43).
    bool exact = false;
    double q = 0;
    if ((size & (size - 1)) == 0 && std::fabs(T0) < 65536.0 && std::fabs(T1) < 65536.0 &&
        OnGrid(T0, 1.0 / kSub) && OnGrid(T1, 1.0 / kSub) && std::fabs(a0) < 16384.0 &&
        std::fabs(a1) < 16384.0) {
        q = (T1 - T0) / span;
        exact = std::fabs(q) < 65536.0 && OnGrid(q, 0x1p-16) && q * span == T1 - T0;
    }
    // Otherwise the walks stay within `margin` texels of the ideal line: a few roundings of the
    // plane's derivative and start, one a step, one for the product by the size, and this
    // table's own, each at most 2^-53 of B S; taken eight times over.
    const double du = (static_cast<double>(t1) - static_cast<double>(t0)) / span;
    const double reach =
        std::max(
            {std::fabs(static_cast<double>(from) - a0), std::fabs(static_cast<double>(to) - a0),
             std::fabs(static_cast<double>(from) - a1), std::fabs(static_cast<double>(to) - a1)}) +
        1.0;
    const double B =
        std::max(std::fabs(static_cast<double>(t0)), std::fabs(static_cast<double>(t1))) +
        std::fabs(du) * reach;
    const double margin = B * S * (static_cast<double>(to - from) + 32.0) * 0x1p-50;
    if (!exact && !(B * S < 0x1p29)) {
        return false;
    }
    const auto count = static_cast<size_t>(to - from);
    ax->doubt.clear();
    ax->across.clear();
    ax->i0.resize(count);
    ax->i1.resize(linear ? count : 0);
    ax->w.resize(linear ? count : 0);
    bool border = false;
    for (size_t k = 0; k < count; ++k) {
        const double X = static_cast<double>(from + static_cast<int64_t>(k));
        const double at = exact ? T0 + q * (X - a0) : (static_cast<double>(t0) + du * (X - a0)) * S;
        if (!linear) {
            const int i = FloorToInt(at);
            const double fr = at - static_cast<double>(i);
            if (!exact && !(fr > margin && 1.0 - fr > margin)) {
                ax->doubt.push_back(static_cast<int32_t>(k));
                // The walks stay within the margin of the ideal coordinate: on this texel or
                // the one across the edge it lies next to.
                bool off = false;
                const int other = Address(fr <= margin ? i - 1 : i + 1, size, mode, &off);
                ax->across.push_back(margin < 0.25 && !off ? other : -1);
            }
            ax->i0[k] = Address(i, size, mode, &border);
            continue;
        }
        const double f = at - 0.5;
        int i = FloorToInt(f);
        const double z = (f - static_cast<double>(i)) * 256.0;
        if (!exact && !(std::fabs(z - std::floor(z) - 0.5) > margin * 256.0)) {
            return false;
        }
        int w = RoundWeight(z);
        CarryWeight(&i, &w);
        ax->i0[k] = Address(i, size, mode, &border);
        ax->i1[k] = Address(i + 1, size, mode, &border);
        ax->w[k] = static_cast<uint16_t>(w);
    }
    return !border;
}

// The triangle's set-up as DrawTriangle makes it (culling already decided).
bool SetupQuadTriangle(const SPipeline& p, const SScreenVertex* a, const SScreenVertex* b,
                       const SScreenVertex* c, STriangle* t) {
    const SScreenVertex* v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        t->fx[i] = ToFixed(v[i]->x);
        t->fy[i] = ToFixed(v[i]->y);
    }
    const int64_t area = (t->fx[1] - t->fx[0]) * (t->fy[2] - t->fy[0]) -
                         (t->fx[2] - t->fx[0]) * (t->fy[1] - t->fy[0]);
    if (area == 0) {
        return false;
    }
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(t->fx[1], t->fx[2]);
        std::swap(t->fy[1], t->fy[2]);
    }
    SetupAttributes(p, *t, v, a);
    return true;
}

// The texels of one level's rows as 32-bit colours: 32-bit levels read in place, others
// converted a row at a time when first read, each into its own place of a copy of the level, so
// a row handed out stays where it is while others are converted.
class CTexelRows {
public:
    explicit CTexelRows(const CPixelBuffer& lv) : m_lv(lv) {
        m_direct = lv.Format() == D3DFMT_A8R8G8B8 || lv.Format() == D3DFMT_X8R8G8B8;
        m_or = lv.Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        if (!m_direct) {
            m_converted.assign(lv.Height(), false);
        }
    }
    uint32_t Or() const { return m_or; }
    const uint32_t* Row(int r) {
        if (m_direct) {
            return reinterpret_cast<const uint32_t*>(m_lv.Row(static_cast<UINT>(r)));
        }
        const size_t width = m_lv.Width();
        if (m_rows == nullptr) {
            m_rows = std::make_unique_for_overwrite<uint32_t[]>(width * m_lv.Height());
        }
        uint32_t* row = m_rows.get() + static_cast<size_t>(r) * width;
        if (!m_converted[static_cast<size_t>(r)]) {
            m_converted[static_cast<size_t>(r)] = true;
            UnpackRow(m_lv.Format(), m_lv.Row(static_cast<UINT>(r)), row, static_cast<int>(width));
        }
        return row;
    }

private:
    const CPixelBuffer& m_lv;
    bool m_direct = true;
    uint32_t m_or = 0;
    std::vector<bool> m_converted;
    std::unique_ptr<uint32_t[]> m_rows; // the level's rows, those converted filled in
};

// Point sampling: out[k] = (row[col[k]] & keep) | texelOr (keep: the bits of the texel kept, all
// but the alpha where a constant alpha replaces it).
void GatherRow(const uint32_t* row, const int32_t* col, uint32_t keep, uint32_t texelOr,
               uint32_t* out, int n) {
    for (int k = 0; k < n; ++k) {
        out[k] = (row[col[k]] & keep) | texelOr;
    }
}

MIRABU_TARGET_AVX2 void GatherRowAvx2(const uint32_t* row, const int32_t* col, uint32_t keep,
                                      uint32_t texelOr, uint32_t* out, int n) {
    const __m256i keepv = _mm256_set1_epi32(static_cast<int>(keep));
    const __m256i orv = _mm256_set1_epi32(static_cast<int>(texelOr));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + k));
        const __m256i t = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), c, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_or_si256(_mm256_and_si256(t, keepv), orv));
    }
    _mm256_zeroupper();
    for (; k < n; ++k) {
        out[k] = (row[col[k]] & keep) | texelOr;
    }
}

// The stretches of a column table over a texel row of `size` texels; runs shorter than eight
// texels, or sixteen pixels of texels read twice, are gathered. Texels read twice are copied
// only from rows of a power-of-two size, which the copy's wrap mask bounds.
void Segments(const int32_t* col, int n, int size, std::vector<SSegment>* segs) {
    segs->clear();
    constexpr int kMinRun = 8, kMinDoubled = 16;
    const bool doubles = size > 0 && (size & (size - 1)) == 0;
    int gatherFrom = 0;
    for (int k = 0; k < n;) {
        int e = k + 1;
        while (e < n && col[e] == col[e - 1] + 1) {
            ++e;
        }
        if (e - k >= kMinRun) {
            if (gatherFrom < k) {
                segs->push_back({gatherFrom, k, false});
            }
            segs->push_back({k, e, true});
            gatherFrom = e;
            k = e;
            continue;
        }
        // Texels read twice from here: the first pixel the first or the second of its pair.
        const int phase = k + 1 < n && col[k + 1] == col[k] + 1 ? 1 : 0;
        int d = k + 1;
        while (d < n && col[d] == col[k] + ((phase + d - k) >> 1)) {
            ++d;
        }
        if (doubles && d - k >= kMinDoubled) {
            if (gatherFrom < k) {
                segs->push_back({gatherFrom, k, false});
            }
            segs->push_back({k, d, false, true, 2 * col[k] + phase});
            gatherFrom = d;
            k = d;
            continue;
        }
        k = e;
    }
    if (gatherFrom < n) {
        segs->push_back({gatherFrom, n, false});
    }
}

// out[k] = (src[k] & keep) | texelOr.
void CopyRun(const uint32_t* src, uint32_t keep, uint32_t texelOr, uint32_t* out, int n) {
    if (keep == 0xFFFFFFFFu && texelOr == 0) {
        std::memcpy(out, src, static_cast<size_t>(n) * 4);
        return;
    }
    for (int k = 0; k < n; ++k) {
        out[k] = (src[k] & keep) | texelOr;
    }
}

// Point sampling of the pixels [x, x + n) of a row by its stretches; *seg: the stretch to
// start looking from (advanced; pixels of a row are taken in order).
void PointRow(const uint32_t* row, int size, const int32_t* col, const std::vector<SSegment>& segs,
              size_t* seg, uint32_t keep, uint32_t texelOr, bool avx2, uint32_t* out, int x,
              int n) {
    const int end = x + n;
    while (*seg < segs.size() && segs[*seg].end <= x) {
        ++*seg;
    }
    for (size_t i = *seg; i < segs.size() && segs[i].begin < end; ++i) {
        const int lo = std::max(segs[i].begin, x), hi = std::min(segs[i].end, end);
        if (segs[i].contiguous) {
            CopyRun(row + col[lo], keep, texelOr, out + (lo - x), hi - lo);
        } else if (segs[i].doubled) {
            EnlargeTwice(row, size - 1, segs[i].twice + (lo - segs[i].begin), texelOr,
                         out + (lo - x), hi - lo, keep);
        } else if (avx2) {
            GatherRowAvx2(row, col + lo, keep, texelOr, out + (lo - x), hi - lo);
        } else {
            GatherRow(row, col + lo, keep, texelOr, out + (lo - x), hi - lo);
        }
    }
}

// The horizontal half of the bilinear filter over one texel row: per channel
// c0 (256 - w) + c1 w, 16 bits each (at most 255 * 256), four to a pixel. wq: the weight of
// each pixel four times.
void FilterRow(const uint32_t* row, const int32_t* i0, const int32_t* i1, const uint64_t* wq,
               uint32_t texelOr, uint16_t* out, int n) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    const int o = static_cast<int>(texelOr);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m128i a =
            _mm_unpacklo_epi8(_mm_setr_epi32(static_cast<int>(row[i0[k]]) | o,
                                             static_cast<int>(row[i0[k + 1]]) | o, 0, 0),
                              zero);
        const __m128i b =
            _mm_unpacklo_epi8(_mm_setr_epi32(static_cast<int>(row[i1[k]]) | o,
                                             static_cast<int>(row[i1[k + 1]]) | o, 0, 0),
                              zero);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wq + k));
        const __m128i s =
            _mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(full, w)), _mm_mullo_epi16(b, w));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), s);
    }
    for (; k < n; ++k) {
        const uint32_t c0 = row[i0[k]] | texelOr, c1 = row[i1[k]] | texelOr;
        const uint32_t w = static_cast<uint32_t>(wq[k] & 0xFFFF);
        for (int ch = 0; ch < 4; ++ch) {
            out[4 * k + ch] = static_cast<uint16_t>(((c0 >> (8 * ch)) & 0xFF) * (256 - w) +
                                                    ((c1 >> (8 * ch)) & 0xFF) * w);
        }
    }
}

// Four pixels of FilterRow from their texels (t0 left, t1 right of each pair) and weights.
MIRABU_TARGET_AVX2 inline void FilterFourAvx2(__m128i t0, __m128i t1, __m128i orv,
                                              const uint64_t* wq, uint16_t* out) {
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i a = _mm256_cvtepu8_epi16(_mm_or_si128(t0, orv));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_or_si128(t1, orv));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wq));
    const __m256i s = _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(full, w)),
                                       _mm256_mullo_epi16(b, w));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), s);
}

// FilterRow four pixels a step, the channels in 16-bit lanes of one AVX2 register.
MIRABU_TARGET_AVX2 void FilterRowAvx2(const uint32_t* row, const int32_t* i0, const int32_t* i1,
                                      const uint64_t* wq, uint32_t texelOr, uint16_t* out, int n) {
    const __m128i orv = _mm_set1_epi32(static_cast<int>(texelOr));
    auto texels = [row](const int32_t* i) {
        return _mm_setr_epi32(static_cast<int>(row[i[0]]), static_cast<int>(row[i[1]]),
                              static_cast<int>(row[i[2]]), static_cast<int>(row[i[3]]));
    };
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        FilterFourAvx2(texels(i0 + k), texels(i1 + k), orv, wq + k, out + 4 * k);
    }
    _mm256_zeroupper();
    if (k < n) {
        FilterRow(row, i0 + k, i1 + k, wq + k, texelOr, out + 4 * k, n - k);
    }
}

// FilterRowAvx2 where each whole group of four pixels reads its texel pairs (i, i + 1) among the
// eight texels from its first pixel's i0 (inside the row; SAxis::near): the eight loaded at once
// and the pairs taken from them, not read one by one.
MIRABU_TARGET_AVX2 void FilterNearRowAvx2(const uint32_t* row, const int32_t* i0, const int32_t* i1,
                                          const uint64_t* wq, uint32_t texelOr, uint16_t* out,
                                          int n) {
    const __m128i orv = _mm_set1_epi32(static_cast<int>(texelOr));
    const __m256i one = _mm256_set1_epi32(1);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const int32_t base = i0[k];
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base));
        const __m256i at = _mm256_castsi128_si256(_mm_sub_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(i0 + k)), _mm_set1_epi32(base)));
        const __m128i t0 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(t, at));
        const __m128i t1 =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(t, _mm256_add_epi32(at, one)));
        FilterFourAvx2(t0, t1, orv, wq + k, out + 4 * k);
    }
    _mm256_zeroupper();
    if (k < n) {
        FilterRow(row, i0 + k, i1 + k, wq + k, texelOr, out + 4 * k, n - k);
    }
}

// The vertical half: per channel (h0 (256 - wy) + h1 wy + 32768) >> 16, two pixels at a time.
void BlendRows(const uint16_t* h0, const uint16_t* h1, int wy, uint32_t* out, int n) {
    const __m128i iw = _mm_set1_epi16(static_cast<short>(256 - wy)),
                  w = _mm_set1_epi16(static_cast<short>(wy));
    const __m128i half = _mm_set1_epi32(32768);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + 4 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + 4 * k));
        const __m128i alo = _mm_mullo_epi16(a, iw), ahi = _mm_mulhi_epu16(a, iw);
        const __m128i blo = _mm_mullo_epi16(b, w), bhi = _mm_mulhi_epu16(b, w);
        const __m128i lo = _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(alo, ahi), _mm_unpacklo_epi16(blo, bhi)),
                          half),
            16);
        const __m128i hi = _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(alo, ahi), _mm_unpackhi_epi16(blo, bhi)),
                          half),
            16);
        const __m128i px = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), px);
    }
    for (; k < n; ++k) {
        uint32_t c = 0;
        for (int ch = 0; ch < 4; ++ch) {
            const uint32_t v = (static_cast<uint32_t>(h0[4 * k + ch]) * (256 - wy) +
                                static_cast<uint32_t>(h1[4 * k + ch]) * wy + 32768) >>
                               16;
            c |= v << (8 * ch);
        }
        out[k] = c;
    }
}

// BlendRows four pixels a step with AVX2: each channel's pair (h0, h1), offset by -32768 to fit
// signed 16-bit lanes, in one multiply-add with (256 - wy, wy); the offsets add up to -2^23,
// added back with the rounding (the same integers).
MIRABU_TARGET_AVX2 void BlendRowsAvx2(const uint16_t* h0, const uint16_t* h1, int wy, uint32_t* out,
                                      int n) {
    const __m256i weights = _mm256_set1_epi32((wy << 16) | (256 - wy));
    const __m256i offset = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i back = _mm256_set1_epi32((1 << 23) + 32768);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256i a = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + 4 * k)), offset);
        const __m256i b = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + 4 * k)), offset);
        // Lane by lane (128 bits each): pixels 0-1 and 2-3 of the four.
        const __m256i lo = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights), back), 16);
        const __m256i hi = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights), back), 16);
        const __m256i px16 = _mm256_packs_epi32(lo, hi); // per lane: two pixels' channels
        const __m256i px8 = _mm256_packus_epi16(px16, _mm256_setzero_si256());
        // Pixels 0-1 in the low lane's first 8 bytes, 2-3 in the high lane's.
        const __m256i packed = _mm256_permute4x64_epi64(px8, 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(packed));
    }
    _mm256_zeroupper();
    if (k < n) {
        BlendRows(h0 + 4 * k, h1 + 4 * k, wy, out + k, n - k);
    }
}

// FogSpan's arithmetic eight pixels a step with AVX2; returns the pixels done (a multiple of 8).
MIRABU_TARGET_AVX2 int FogSpanAvx2(uint32_t* px, short f, uint32_t add, int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fv = _mm256_setr_epi16(f, f, f, 255, f, f, f, 255, f, f, f, 255, f, f, f, 255);
    const __m256i addv = _mm256_set1_epi32(static_cast<int>(add));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + k));
        const __m256i lo = Mul255x16(_mm256_unpacklo_epi8(c, zero), fv);
        const __m256i hi = Mul255x16(_mm256_unpackhi_epi8(c, zero), fv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + k),
                            _mm256_add_epi8(_mm256_packus_epi16(lo, hi), addv));
    }
    _mm256_zeroupper();
    return k;
}

// Fog of a constant factor f: per colour channel Mul255(c, f) + Mul255(fog, 255 - f) (at most
// 255), alpha kept.
void FogSpan(uint32_t* px, uint32_t f, uint32_t fogColor, int n) {
    uint32_t add = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        add |= Mul255((fogColor >> sh) & 0xFF, 255 - f) << sh;
    }
    const __m128i zero = _mm_setzero_si128();
    const auto fs = static_cast<short>(f);
    const __m128i fv = _mm_setr_epi16(fs, fs, fs, 255, fs, fs, fs, 255);
    const __m128i addv = _mm_set1_epi32(static_cast<int>(add));
    int k = n >= 8 && HaveAvx2() ? FogSpanAvx2(px, fs, add, n) : 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + k));
        const __m128i lo = Mul255x8(_mm_unpacklo_epi8(c, zero), fv);
        const __m128i hi = Mul255x8(_mm_unpackhi_epi8(c, zero), fv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + k),
                         _mm_add_epi8(_mm_packus_epi16(lo, hi), addv));
    }
    for (; k < n; ++k) {
        const uint32_t c = px[k];
        uint32_t out = c & 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
            out |= (Mul255((c >> sh) & 0xFF, f) + Mul255((fogColor >> sh) & 0xFF, 255 - f)) << sh;
        }
        px[k] = out;
    }
}

// zrow[k] = zq where mask[k] is set, eight at a time (the others are written back as they were).
void WriteDepthConstant(uint16_t* zrow, uint16_t zq, const uint8_t* mask, int n) {
    const __m128i zero = _mm_setzero_si128(), now = _mm_set1_epi16(static_cast<short>(zq));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + k));
        const __m128i keepOld = _mm_cmpeq_epi16(_mm_unpacklo_epi8(m, zero), zero);
        auto* at = reinterpret_cast<__m128i*>(zrow + k);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keepOld, _mm_loadu_si128(at)),
                                          _mm_andnot_si128(keepOld, now)));
    }
    for (; k < n; ++k) {
        if (mask[k] != 0) {
            zrow[k] = zq;
        }
    }
}

// The texels one stage reads over the quad, a row of pixels at a time: point sampled by the
// column table's stretches, or bilinear from the horizontal filter of the two texel rows last
// read (rows of pixels share them). Where a pixel row's two texel rows hold the same texels over
// the columns the table reads (a picture stretched from a block of equal rows, as a window's
// middle is), its texels are the filtered row's alone, whatever the row's weight: the vertical
// half gives per channel (h (256 - wy) + h wy + 32768) >> 16 = (256 h + 32768) >> 16. That row
// is made once and kept while the pixel rows read the same texel row.
class CQuadTexels {
public:
    // The columns' table (its weights and stretches made here when first needed), the rows'
    // table, the two filtered rows' buffers of at least 4 width + 8 entries, the buffer of the
    // row of equal texel rows and that of a point-sampled row read again.
    CQuadTexels(const CPixelBuffer& lv, bool linear, SAxis& cols, const SAxis& rows,
                std::vector<uint16_t> (&filtered)[2], std::vector<uint32_t>& even,
                std::vector<uint32_t>& points, int width, bool avx2)
        : m_texels(lv), m_linear(linear), m_cols(cols), m_rows(rows), m_filtered(filtered),
          m_even(even), m_points(points), m_avx2(avx2) {
        if (linear && cols.weightsOf != cols.generation) {
            cols.weightsOf = cols.generation;
            cols.near = true;
            for (int k = 0; k + 4 <= width; k += 4) {
                const int32_t base = cols.i0[static_cast<size_t>(k)];
                cols.near &= base + 8 <= static_cast<int32_t>(lv.Width());
                for (int j = 0; j < 4; ++j) {
                    const auto i = static_cast<size_t>(k + j);
                    cols.near &= cols.i0[i] >= base && cols.i0[i] - base <= 6 &&
                                 cols.i1[i] == cols.i0[i] + 1;
                }
            }
            cols.weights.resize(static_cast<size_t>(width));
            cols.centred = true;
            cols.readLo = INT32_MAX;
            cols.readHi = INT32_MIN;
            for (int k = 0; k < width; ++k) {
                const auto i = static_cast<size_t>(k);
                cols.weights[i] = 0x0001000100010001ull * cols.w[i];
                cols.centred &= cols.w[i] == 0;
                cols.readLo = std::min({cols.readLo, cols.i0[i], cols.i1[i]});
                cols.readHi = std::max({cols.readHi, cols.i0[i], cols.i1[i]});
            }
        }
        if (linear) {
            for (auto& f : filtered) {
                if (f.size() < static_cast<size_t>(width) * 4 + 8) {
                    f.resize(static_cast<size_t>(width) * 4 + 8);
                }
            }
            if (even.size() < static_cast<size_t>(width)) {
                even.resize(static_cast<size_t>(width));
            }
        }
        // Bilinear rows of weight 0 on centred columns read as points: per channel
        // (c0 256 * 256 + 32768) >> 16 is c0, the texel at (i0, i0) itself.
        if ((!linear || cols.centred) && cols.segmentsOf != cols.generation) {
            cols.segmentsOf = cols.generation;
            Segments(cols.i0.data(), width, static_cast<int>(lv.Width()), &cols.segments);
        }
        m_width = width;
        m_size = static_cast<int>(lv.Width());
        m_or = m_texels.Or();
    }

    // Every texel read from here on has its alpha replaced by `alpha` (the alpha bits).
    void SetAlpha(uint32_t alpha) {
        m_keep = 0x00FFFFFFu;
        m_or = (m_texels.Or() & m_keep) | alpha;
        m_alpha = alpha;
    }

    // The row ry of the rows' table starts; its texel rows are read when first needed.
    void StartRow(size_t ry) {
        m_ry = ry;
        m_h0 = m_h1 = nullptr;
        m_evenRow = nullptr;
        m_row = nullptr;
        m_seg = 0;
    }

    // The texel of column `col` (addressed) in the row's texel row, point sampled.
    uint32_t Texel(int col) {
        if (m_row == nullptr) {
            m_row = m_texels.Row(m_rows.i0[m_ry]);
        }
        return (m_row[col] & m_keep) | m_or;
    }

    // Point sampling: the row's texel row, and the bits of a texel kept and or'ed in.
    const uint32_t* PointTexels() {
        if (m_row == nullptr) {
            m_row = m_texels.Row(m_rows.i0[m_ry]);
        }
        return m_row;
    }
    uint32_t Keep() const { return m_keep; }
    uint32_t Or() const { return m_or; }

    // The texel at (col, row), both addressed.
    uint32_t TexelAt(int col, int row) { return (m_texels.Row(row)[col] & m_keep) | m_or; }

    // Point sampling: the texels of the pixels [x, x + n) of the row from texel row `row`
    // (addressed) instead of the row's own.
    void ReadFrom(int row, int x, int n, uint32_t* out) {
        size_t seg = 0;
        PointRow(m_texels.Row(row), m_size, m_cols.i0.data(), m_cols.segments, &seg, m_keep, m_or,
                 m_avx2, out, x, n);
    }

    // The texels of the pixels [x, x + n) of the row in place, where Read would copy them as they
    // are from one stretch of the texel row (point sampled, every bit kept): a pointer into the
    // row; else null (x ascending within a row, as for Read).
    const uint32_t* InPlace(int x, int n) {
        if (m_linear && !(m_cols.centred && m_rows.w[m_ry] == 0)) {
            if (m_keep != 0xFFFFFFFFu) {
                return nullptr;
            }
            StartFiltered();
            return m_evenRow != nullptr ? m_evenRow + x : nullptr;
        }
        const std::vector<SSegment>& segs = m_cols.segments;
        while (m_seg < segs.size() && segs[m_seg].end <= x) {
            ++m_seg;
        }
        if (m_keep == 0xFFFFFFFFu && m_or == 0 && m_seg < segs.size() &&
            segs[m_seg].contiguous && segs[m_seg].begin <= x && segs[m_seg].end >= x + n) {
            if (m_row == nullptr) {
                m_row = m_texels.Row(m_rows.i0[m_ry]);
            }
            return m_row + m_cols.i0[static_cast<size_t>(x)];
        }
        const uint32_t* again = PointsAgain();
        return again != nullptr ? again + x : nullptr;
    }

    // The texels of the pixels [x, x + n) of the row (x ascending within a row).
    void Read(int x, int n, uint32_t* out) {
        if (m_linear && !(m_cols.centred && m_rows.w[m_ry] == 0)) {
            StartFiltered();
            if (m_evenRow != nullptr) {
                std::memcpy(out, m_evenRow + x, static_cast<size_t>(n) * 4);
            } else {
                (m_avx2 ? BlendRowsAvx2 : BlendRows)(m_h0 + 4 * x, m_h1 + 4 * x, m_rows.w[m_ry],
                                                     out, n);
            }
            if (m_keep != 0xFFFFFFFFu) {
                ReplaceAlpha(out, m_alpha, n);
            }
            return;
        }
        if (const uint32_t* again = PointsAgain()) {
            std::memcpy(out, again + x, static_cast<size_t>(n) * 4);
            return;
        }
        if (m_row == nullptr) {
            m_row = m_texels.Row(m_rows.i0[m_ry]);
        }
        PointRow(m_row, m_size, m_cols.i0.data(), m_cols.segments, &m_seg, m_keep, m_or, m_avx2,
                 out, x, n);
    }

private:
    // Point sampling: the row's texels, read once for the rows of the same texel row (an
    // enlargement's), where the next row reads it too or they were read for the row before;
    // else null.
    const uint32_t* PointsAgain() {
        const int r = m_rows.i0[m_ry];
        if (r != m_pointsOf) {
            if (m_ry + 1 >= m_rows.i0.size() || m_rows.i0[m_ry + 1] != r) {
                return nullptr;
            }
            if (m_points.size() < static_cast<size_t>(m_width)) {
                m_points.resize(static_cast<size_t>(m_width));
            }
            size_t seg = 0;
            PointRow(m_texels.Row(r), m_size, m_cols.i0.data(), m_cols.segments, &seg, m_keep, m_or,
                     m_avx2, m_points.data(), 0, m_width);
            m_pointsOf = r;
        }
        return m_points.data();
    }

    // Bilinear: the row's texel rows, as the row of equal texel rows or as their two filtered
    // rows.
    void StartFiltered() {
        if (m_h0 != nullptr || m_evenRow != nullptr) {
            return;
        }
        const int r0 = m_rows.i0[m_ry], r1 = m_rows.i1[m_ry];
        if (r0 != m_pair[0] || r1 != m_pair[1]) {
            m_pair[0] = r0;
            m_pair[1] = r1;
            m_pairEqual =
                r0 == r1 ||
                std::memcmp(m_texels.Row(r0) + m_cols.readLo, m_texels.Row(r1) + m_cols.readLo,
                            static_cast<size_t>(m_cols.readHi - m_cols.readLo + 1) * 4) == 0;
        }
        if (!m_pairEqual) {
            m_h0 = Filtered(r0);
            m_h1 = Filtered(r1);
            return;
        }
        if (m_evenOf != r0) {
            const uint16_t* h = Filtered(r0);
            (m_avx2 ? BlendRowsAvx2 : BlendRows)(h, h, 0, m_even.data(), m_width);
            m_evenOf = r0;
        }
        m_evenRow = m_even.data();
    }

    const uint16_t* Filtered(int r) {
        for (int k = 0; k < 2; ++k) {
            if (m_filteredRow[k] == r) {
                m_recent = k;
                return m_filtered[k].data();
            }
        }
        m_recent = 1 - m_recent;
        m_filteredRow[m_recent] = r;
        (!m_avx2       ? FilterRow
         : m_cols.near ? FilterNearRowAvx2
                       : FilterRowAvx2)(m_texels.Row(r), m_cols.i0.data(), m_cols.i1.data(),
                                        m_cols.weights.data(), m_texels.Or(),
                                        m_filtered[m_recent].data(), m_width);
        return m_filtered[m_recent].data();
    }

    CTexelRows m_texels;
    bool m_linear;
    const SAxis& m_cols;
    const SAxis& m_rows;
    std::vector<uint16_t> (&m_filtered)[2];
    std::vector<uint32_t>& m_even; // the row of equal texel rows
    std::vector<uint32_t>& m_points; // a point-sampled row's texels read again
    bool m_avx2;
    int m_width = 0;
    int m_size = 0; // the texel rows' length
    size_t m_ry = 0;
    const uint16_t* m_h0 = nullptr;
    const uint16_t* m_h1 = nullptr;
    const uint32_t* m_row = nullptr;
    size_t m_seg = 0;
    int m_filteredRow[2] = {-1, -1};
    int m_recent = 0;         // the slot returned last, kept when the other row is filtered
    int m_pair[2] = {-1, -1}; // the texel rows last compared, and whether they were equal
    bool m_pairEqual = false;
    const uint32_t* m_evenRow = nullptr; // the row's texels where its texel rows are equal
    int m_evenOf = -1;                   // the texel row m_even was made of
    int m_pointsOf = -1;                 // the texel row m_points was read from
    uint32_t m_keep = 0xFFFFFFFFu, m_or = 0, m_alpha = 0; // texels read as (t & keep) | or
};

// Address of an index inside the level (itself under every mode) without the division.
inline int AddressInside(int i, int n, DWORD mode) {
    bool border = false;
    return i >= 0 && i < n ? i : Address(i, n, mode, &border);
}

// The point-sampled texel coordinates of the pixels the tables leave in doubt, as the two
// triangles' spans compute them (non-perspective): each pixel row's span of a triangle starts at
// its first pixel (the clip's edge or its own) with the plane's values there, and u and v step
// serially from it (SkipSteps jumps whole stretches of that walk bit for bit).
class CQuadWalks {
public:
    // doubtful: the number of doubtful columns (their texel columns are kept per triangle while
    // its span starts where and with the u it did on the row before).
    // y0: the first pixel row; StartRow is then called for every row in turn.
    CQuadWalks(const SPipeline& p, const STriangle (&t)[2], int coordSet, int width, int height,
               DWORD addrU, DWORD addrV, size_t doubtful, int64_t y0)
        : m_t(t), m_W(width), m_H(height), m_addrU(addrU), m_addrV(addrV) {
        const RECT& clip = p.target->clip;
        for (int k = 0; k < 2; ++k) {
            m_ua[k] = t[k].uvAt[coordSet];
            m_kept[k].assign(doubtful, -1);
            m_minX[k] = std::max<int64_t>(
                clip.left, CeilDiv(std::min({t[k].fx[0], t[k].fx[1], t[k].fx[2]}), kSub));
            m_maxX[k] = std::min<int64_t>(
                clip.right - 1, FloorDiv(std::max({t[k].fx[0], t[k].fx[1], t[k].fx[2]}), kSub));
            StartEdges(t[k].fx, t[k].fy, y0, m_edges[k]);
        }
    }

    // Pixel row y: each triangle's span [xs, xe] (empty where xs > xe), bounded as DrawTriangle
    // bounds it, and its walk's start.
    void StartRow(int64_t y) {
        for (int k = 0; k < 2; ++k) {
            const STriangle& t = m_t[k];
            int64_t xs = m_minX[k], xe = m_maxX[k];
            BoundRowAndStep(m_edges[k], &xs, &xe);
            m_xs[k] = xs;
            m_xe[k] = xe;
            const double ox = static_cast<double>(xs) - t.x0;
            const double oy = static_cast<double>(y) - t.y0;
            const int ua = m_ua[k];
            m_u[k] = t.a0[ua] + t.dx[ua] * ox + t.dy[ua] * oy;
            m_v[k] = t.a0[ua + 1] + t.dx[ua + 1] * ox + t.dy[ua + 1] * oy;
            m_at[k] = xs;
            m_uAt[k] = m_u[k];
            Seat(k, m_u[k], xs);
            // The left triangle's spans mostly start at the same column with the same u: the
            // walk, and so its texel columns, are the row before's.
            const uint64_t bits = std::bit_cast<uint64_t>(m_u[k]);
            if (xs != m_keptXs[k] || bits != m_keptU[k]) {
                m_keptXs[k] = xs;
                m_keptU[k] = bits;
                std::fill(m_kept[k].begin(), m_kept[k].end(), -1);
            }
        }
    }

    // The triangle whose span in the row covers pixel X.
    int Covering(int64_t X) const { return X >= m_xs[0] && X <= m_xe[0] ? 0 : 1; }

    // Whether v stays the same along both triangles' spans (zero steps across, as a rectangle's
    // planes have): the walk v + 0 keeps its value (or turns -0 into +0, which reads alike), so
    // each triangle's span in a row reads one texel row.
    bool FlatRows() const { return m_t[0].dx[m_ua[0] + 1] == 0.0 && m_t[1].dx[m_ua[1] + 1] == 0.0; }

    // With FlatRows: triangle k's texel row in this row, and its span [*xs, *xe].
    int TexelRow(int k, int64_t* xs, int64_t* xe) const {
        *xs = m_xs[k];
        *xe = m_xe[k];
        return AddressInside(FloorToInt(m_v[k] * m_H), m_H, m_addrV);
    }

    // The texel column of pixel X of the row, the doubtful column `index` (X ascending between
    // calls within a row).
    int Column(int64_t X, size_t index) {
        const int k = Covering(X);
        int32_t& kept = m_kept[k][index];
        if (kept < 0) {
            m_uAt[k] = Walk(k, X);
            m_at[k] = X;
            kept = AddressInside(FloorToInt(m_uAt[k] * m_W), m_W, m_addrU);
        }
        return kept;
    }

    // The texel columns and rows of the pixels [x0, x0 + n) of the row, both walks serially.
    void Coordinates(int64_t x0, int n, int32_t* cols, int32_t* rows) const {
        for (int k = 0; k < 2; ++k) {
            const int ua = m_ua[k];
            const double du = m_t[k].dx[ua], dv = m_t[k].dx[ua + 1];
            double u = m_u[k], v = m_v[k];
            for (int64_t X = m_xs[k]; X <= m_xe[k]; ++X) {
                if (X >= x0 && X < x0 + n) {
                    cols[X - x0] = AddressInside(FloorToInt(u * m_W), m_W, m_addrU);
                    rows[X - x0] = AddressInside(FloorToInt(v * m_H), m_H, m_addrV);
                }
                u = u + du;
                v = v + dv;
            }
        }
    }

private:
    // A binade's run of exact steps of du (FindRun): its quantum and bounds depend only on the
    // binade (sign and exponent of u) and du, so they hold for any start in it; key: u's top
    // twelve bits (none yet: all set, which no run's key is).
    struct SKeptRun {
        uint64_t key = ~uint64_t{0};
        int64_t q = 0, lo = 0, hi = 0;
        double step = 0;
    };

    // Triangle k's walk from where its stretch in a kept run was seated (the span's start, or
    // the last column Steps reached) to pixel X: while every step stays inside that run, u + t
    // step, the very value Steps takes for the stretch (its first round, without looking the
    // run up again); else Steps from the last column, and the stretch seated anew there. The
    // doubtful columns of the right triangle's span, which starts at the diagonal every row, are
    // mostly in the binade of the span's start.
    double Walk(int k, int64_t X) {
        const SStretch& r = m_from[k];
        const int64_t t = X - r.at;
        if (r.valid && t >= 1 && StepsStayInside(r.S, r.q, t, r.lo, r.hi)) {
            return r.u + static_cast<double>(t) * r.step;
        }
        return StepsAndSeat(k, X);
    }

    [[gnu::noinline]] double StepsAndSeat(int k, int64_t X) {
        const double u = Steps(k, m_uAt[k], m_t[k].dx[m_ua[k]], static_cast<int>(X - m_at[k]));
        Seat(k, u, X);
        return u;
    }

    // The stretch of triangle k's walk from u at pixel `at`, where Steps would take u's kept
    // run (not near zero, the run of u's binade kept, S within its bounds); else none.
    void Seat(int k, double u, int64_t at) {
        SStretch& r = m_from[k];
        r.valid = false;
        if (std::fabs(u) < 8.0 * std::fabs(m_t[k].dx[m_ua[k]])) {
            return;
        }
        const auto bits = std::bit_cast<uint64_t>(u);
        const uint64_t key = bits >> 52;
        const SKeptRun& run = m_run[k][key & (kKeptRuns - 1)];
        const int64_t S = Significand(bits);
        if (key != run.key || S < run.lo || S > run.hi) {
            return;
        }
        r = SStretch{true, at, S, run.q, run.lo, run.hi, u, run.step};
    }

    // u after n serial steps u = fl(u + du) of triangle k's walk, stretch by stretch: in a
    // binade with a run (FindRun), as many steps as the run allows from u at once, u + t step
    // (the value SkipSteps takes for such a stretch, exact), then a step serially; near zero,
    // or where no run is found, serially (as SkipSteps steps there). The runs of the last few
    // binades are kept (a walk crosses a binade or two, and the right triangle's spans start
    // at the diagonal, so each row starts a new walk, mostly in the binades of the row before).
    double Steps(int k, double u, double du, int n) {
        while (n > 0) {
            if (std::fabs(u) < 8.0 * std::fabs(du)) {
                u = u + du;
                --n;
                continue;
            }
            const auto bits = std::bit_cast<uint64_t>(u);
            const uint64_t key = bits >> 52;
            SKeptRun& run = m_run[k][key & (kKeptRuns - 1)];
            if (key != run.key) {
                const SStepRun found = FindRun(u, du, n);
                if (found.S == 0) {
                    u = u + du;
                    --n;
                    continue;
                }
                run = SKeptRun{key, found.q, found.lo, found.hi, found.step};
            }
            // S before each step: S, S + q, ..., S + (t - 1) q, all within [lo, hi] (a step up
            // only nears hi, a step down lo).
            const int64_t S = Significand(bits);
            int64_t t = 0;
            if (S >= run.lo && S <= run.hi) {
                if (StepsStayInside(S, run.q, n, run.lo, run.hi)) {
                    t = n;
                } else {
                    t = std::min<int64_t>(n, run.q > 0 ? (run.hi - S) / run.q + 1
                                                       : (S - run.lo) / -run.q + 1);
                }
            }
            if (t == 0) {
                u = u + du;
                --n;
                continue;
            }
            u = u + static_cast<double>(t) * run.step;
            n -= static_cast<int>(t);
        }
        return u;
    }

    // A stretch of a walk inside one kept run: from u (S units) at pixel `at`.
    struct SStretch {
        bool valid = false;
        int64_t at = 0, S = 0, q = 0, lo = 0, hi = 0;
        double u = 0, step = 0;
    };

    static constexpr uint64_t kKeptRuns = 4; // a power of two
    const STriangle (&m_t)[2];
    SKeptRun m_run[2][kKeptRuns];
    int64_t m_minX[2] = {0, 0}, m_maxX[2] = {-1, -1};
    SEdgeStep m_edges[2][3];
    int m_W, m_H;
    DWORD m_addrU, m_addrV;
    int m_ua[2] = {0, 0};
    int64_t m_xs[2] = {0, 0}, m_xe[2] = {-1, -1}, m_at[2] = {0, 0};
    double m_u[2] = {0, 0}, m_v[2] = {0, 0}, m_uAt[2] = {0, 0};
    std::vector<int32_t> m_kept[2];
    SStretch m_from[2];
    int64_t m_keptXs[2] = {0, 0};
    uint64_t m_keptU[2] = {~uint64_t{0}, ~uint64_t{0}};
};

bool AddressTaken(const SSampler& sm) {
    return sm.addrU >= D3DTADDRESS_WRAP && sm.addrU <= D3DTADDRESS_MIRRORONCE &&
           sm.addrU != D3DTADDRESS_BORDER && sm.addrV >= D3DTADDRESS_WRAP &&
           sm.addrV <= D3DTADDRESS_MIRRORONCE && sm.addrV != D3DTADDRESS_BORDER;
}

} // namespace

namespace {

// Whether the point-sampled entries in doubt read the same texels on either side of their edges:
// each doubtful column's two texel columns alike in every texel row the rows [rowLo, rowHi) of
// `rows` may read, and each of those rows' doubtful entries' two texel rows alike in every texel
// column `cols` reads (a block of one colour stretched, as a window skin's middle). Each pixel
// then reads the texel of its table entries whichever side the walks fall on: its walked column
// holds its table column's texel in the walked row, and the walked row holds the table row's
// texel in that column.
bool DoubtsSettled(const CPixelBuffer& lv, const SAxis& cols, const SAxis& rows, size_t rowLo,
                   size_t rowHi) {
    const UINT bpp = lv.Bpp();
    auto texel = [&](int32_t r, int32_t c) {
        return LoadPixel(lv.Row(static_cast<UINT>(r)) + static_cast<size_t>(c) * bpp, bpp);
    };
    const auto first = std::lower_bound(rows.doubt.begin(), rows.doubt.end(),
                                        static_cast<int32_t>(rowLo));
    const auto last = std::lower_bound(first, rows.doubt.end(), static_cast<int32_t>(rowHi));
    for (auto d = first; d != last; ++d) {
        const int32_t a = rows.i0[static_cast<size_t>(*d)];
        const int32_t b = rows.across[static_cast<size_t>(d - rows.doubt.begin())];
        if (b < 0) {
            return false;
        }
        for (size_t k = 0; k < cols.i0.size(); ++k) {
            const int32_t c = cols.i0[k];
            if ((k == 0 || c != cols.i0[k - 1]) && texel(a, c) != texel(b, c)) {
                return false;
            }
        }
    }
    for (size_t i = 0; i < cols.doubt.size(); ++i) {
        const int32_t a = cols.i0[static_cast<size_t>(cols.doubt[i])], b = cols.across[i];
        if (b < 0) {
            return false;
        }
        for (size_t k = rowLo; k < rowHi; ++k) {
            const int32_t r = rows.i0[k];
            if ((k == rowLo || r != rows.i0[k - 1]) && texel(r, a) != texel(r, b)) {
                return false;
            }
        }
        for (auto d = first; d != last; ++d) {
            const int32_t r = rows.across[static_cast<size_t>(d - rows.doubt.begin())];
            if (texel(r, a) != texel(r, b)) {
                return false;
            }
        }
    }
    return true;
}

// A scaled rectangle's draw: set up once (Prepare), then drawn row by row from its top in turn
// (Row, or BeginRow and then, where it is not blended straight from its texel row, RestOfRow).
// It keeps pointers into itself: prepared where it stays.
// Per stage: the column and row tables' caches and the filtered rows, one set a thread.
struct SStageBuffers {
    SAxisCache cols, rows;
    std::vector<uint16_t> filtered[2];
    std::vector<uint32_t> even, points;
};

SStageBuffers* StageBuffers() {
    thread_local SStageBuffers buffers[2];
    return buffers;
}

class CScaledRect {
public:
    enum class EReady {
        kNot,     // not this path: nothing drawn, the triangles draw it
        kNothing, // nothing to draw
        kRows,    // rows [Top(), Bottom()) to draw
    };

    EReady Prepare(const SPipeline& p, const SRectQuad& q, const SScreenVertex* const six[6]);

    int64_t Left() const { return x0; }
    int64_t Right() const { return x1; }
    int64_t Top() const { return y0; }
    int64_t Bottom() const { return y1; }

    // Rows blended straight from the texel row into an X8R8G8B8 target, every texel's colour
    // channels kept as read: its rows can be drawn with others' (BlendPointRows).
    bool Joins() const {
        return blendsRows && HaveAvx2() && rt->Format() == D3DFMT_X8R8G8B8 &&
               (direct.keep | 0xFF000000u) == ~0u && (direct.texelOr & 0x00FFFFFFu) == 0;
    }

    // Row y begun (rows in turn from the top): true where it is blended straight from its texel
    // row as Direct() says (its texel row and doubtful columns' texel columns set). ahead: the
    // rows kPrefetchRows below asked into the cache.
    bool BeginRow(int64_t y, bool ahead = true);
    const SPointRow& Direct() const { return direct; }
    // The row begun drawn, where BeginRow said false.
    void RestOfRow(int64_t y);
    void Row(int64_t y) {
        if (BeginRow(y)) {
            BlendPointRow(p->blend, rt->Format(), rt->Row(static_cast<UINT>(y)) + x0 * rt->Bpp(),
                          direct, width);
        } else {
            RestOfRow(y);
        }
    }

private:
    const SPipeline* p = nullptr;
    CPixelBuffer* rt = nullptr;
    STriangle t[2];
    SSimpleTriangle st[2][2]; // [triangle][stage]
    const SSimpleTriangle* s = nullptr;
    const SSimpleTriangle* second = nullptr;
    bool secondRuns = false, secondReads = false;
    bool linear[2][2] = {{false, false}, {false, false}};
    const CPixelBuffer* lvs[2] = {nullptr, nullptr};
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The rows' tables cover the quad's rows in the draw's own clip, from rowFrom: a band of
    // rows reads its part of the tables the whole draw reads (made once for every band).
    int64_t rowFrom = 0;
    SAxis* cols[2] = {nullptr, nullptr};
    const SAxis* rows[2] = {nullptr, nullptr};
    bool doubt = false;
    int width = 0;
    std::optional<CQuadWalks> walks;
    std::vector<int32_t> refCols, refRows;
    size_t rowDoubt = 0; // the next doubtful row
    std::optional<CQuadTexels> first, other;
    uint16_t zq = 0;
    uint32_t fog = 0;
    bool testNoOp = false, fuse = false, oneTail = false;
    alignas(16) uint32_t src[256];
    alignas(16) uint32_t src2[256];
    uint8_t mask[256];
    SShadedSpan shaded;
    alignas(16) uint8_t fogFactors[256];
    alignas(16) uint16_t depths[256];
    int32_t depthsOf = -1; // the depth `depths` holds (-1: none yet)
    SStagedSpan staged;
    SPointRow direct;
    std::vector<int32_t> fixAt, fixCol;
    bool blendsRows = false;
    bool texelsAhead = false;
    bool bigTarget = true;
    int colFrom = 0, colTo = 0;
    // The row begun.
    bool walkRow = false, flatRow = false;
    // The walks start at row walksFrom (StartWalks); a row they do not draw is passed over, and
    // they start again where next needed.
    int64_t walksFrom = 0;
    // The doubtful columns' texel columns of the rows blended straight from their texel rows,
    // kept from the last draw of the same walks: the walk that gives a column is a function of
    // the triangles' edges and planes of u, the clip, the quad's first row and left column, the
    // texture's width and addressing and the doubtful columns, all in the key (compared bit for
    // bit), so the same key gives the same columns (the copies of a blur drawn frame after
    // frame). keptCols: fixes a row; keptRows: the rows whose columns are there.
    struct SWalksKey {
        int64_t fx[2][3], fy[2][3];
        double x0[2], y0[2], u[2][3];
        int64_t clip[4], left, top;
        int64_t width, addrU;
    };
    bool keeps = false;
    SWalksKey keptKey{};
    std::vector<int32_t> keptFixAt, keptCols;
    std::vector<uint8_t> keptRows;

    void StartWalks(int64_t y) {
        const SSampler& sm = p->stages[0].sampler;
        walks.emplace(*p, t, p->stages[0].coordSet, static_cast<int>(lvs[0]->Width()),
                      static_cast<int>(lvs[0]->Height()), sm.addrU, sm.addrV, cols[0]->doubt.size(),
                      y);
        walksFrom = y;
    }
};

CScaledRect::EReady CScaledRect::Prepare(const SPipeline& pipeline, const SRectQuad& q,
                                         const SScreenVertex* const six[6]) {
    p = &pipeline;
    const SPipeline& p = pipeline;
    if (!p.simple || (p.stageCount != 1 && p.stageCount != 2)) {
        return EReady::kNot;
    }
    const int stages = p.stageCount;
    const SStage& stage = p.stages[0];
    const SSampler& sm = stage.sampler;
    if (!stage.readsTexture || sm.count == 0 || !AddressTaken(sm)) {
        return EReady::kNot;
    }
    if (p.zTest && !std::isfinite(q.tl->z)) {
        return EReady::kNot;
    }
    // Both triangles' set-ups: the level, the filter and the stage rule each takes, per stage.
    int level[2][2] = {{0, 0}, {0, 0}};
    for (int k = 0; k < 2; ++k) {
        st[k][0] = st[k][1] = SSimpleTriangle{};
        linear[k][0] = linear[k][1] = false;
        if (!SetupQuadTriangle(p, six[3 * k], six[3 * k + 1], six[3 * k + 2], &t[k])) {
            return EReady::kNot;
        }
        for (int s = 0; s < stages; ++s) {
            SetupSimple(p, t[k], s, &st[k][s]);
            if (st[k][s].tex == 0) {
                if (s == 0) {
                    return EReady::kNot;
                }
                continue;
            }
            const SSampler& ss = p.stages[s].sampler;
            if (!p.stages[s].readsTexture || ss.count == 0 || !AddressTaken(ss)) {
                return EReady::kNot;
            }
            level[k][s] = SingleLevel(ss, t[k].lod[s], &linear[k][s]);
            if (level[k][s] < 0) {
                return EReady::kNot;
            }
        }
    }
    for (int s = 0; s < stages; ++s) {
        if (st[0][s].tex != st[1][s].tex || level[0][s] != level[1][s] ||
            linear[0][s] != linear[1][s] ||
            std::memcmp(&st[0][s].ops, &st[1][s].ops, sizeof(SSimpleOperands)) != 0 ||
            st[0][s].identity != st[1][s].identity) {
            return EReady::kNot;
        }
    }
    s = &st[0][0];
    second = stages == 2 ? &st[0][1] : nullptr;
    secondRuns = second != nullptr && !second->identity;
    secondReads = secondRuns && second->tex != 0;
    lvs[0] = sm.levels[level[0][0]];
    lvs[1] = secondReads ? p.stages[1].sampler.levels[level[0][1]] : nullptr;
    for (const CPixelBuffer* lv : lvs) {
        if (lv == p.target->color) {
            return EReady::kNot; // reads what it draws
        }
    }
    if (!CoveredPixels(p, q, &x0, &y0, &x1, &y1)) {
        return EReady::kNothing;
    }
    if (p.hides != nullptr) {
        // Its rows whose one depth lies beyond their depth bounds draw nothing: the quad is
        // drawn from the first row that may pass to the last, as a band of those rows would.
        const double zc = std::clamp(static_cast<double>(q.tl->z), 0.0, 1.0) * 65535.0;
        const auto depth = static_cast<uint16_t>(RoundWeight(zc));
        while (y0 < y1 && DepthHidden(p, y0, x0, x1, depth)) {
            ++y0;
        }
        if (y0 == y1) {
            return EReady::kNothing;
        }
        while (DepthHidden(p, y1 - 1, x0, x1, depth)) {
            --y1;
        }
    }
    SStageBuffers* const buffers = StageBuffers();
    cols[0] = cols[1] = nullptr;
    rows[0] = rows[1] = nullptr;
    rowFrom = std::max<int64_t>(p.drawTop, CeilDiv(q.fy0, kSub));
    const int64_t rowTo = std::min<int64_t>(p.drawBottom, CeilDiv(q.fy1, kSub));
    for (int k = 0; k < (secondReads ? 2 : 1); ++k) {
        const CPixelBuffer& lv = *lvs[k];
        const bool lin = linear[0][k];
        const int set = p.stages[k].coordSet;
        const SSampler& ss = p.stages[k].sampler;
        cols[k] = BuildAxis(q.tl->uv[set][0], q.br->uv[set][0], q.fx0 / double(kSub),
                            q.fx1 / double(kSub), static_cast<int>(lv.Width()), x0, x1, lin,
                            ss.addrU, &buffers[k].cols);
        rows[k] = BuildAxis(q.tl->uv[set][1], q.br->uv[set][1], q.fy0 / double(kSub),
                            q.fy1 / double(kSub), static_cast<int>(lv.Height()), rowFrom, rowTo,
                            lin, ss.addrV, &buffers[k].rows);
        if (cols[k] == nullptr || rows[k] == nullptr) {
            return EReady::kNot;
        }
    }
    // Entries in doubt are taken from the triangles' walks: one point-sampled stage without the
    // perspective divide.
    // The rows' doubtful entries within this quad's rows (a band's part of the tables).
    auto rowDoubts = [&](const SAxis& ax) {
        const auto from = std::lower_bound(ax.doubt.begin(), ax.doubt.end(), y0 - rowFrom);
        return std::pair{static_cast<size_t>(from - ax.doubt.begin()),
                         from != ax.doubt.end() && *from < y1 - rowFrom};
    };
    // Doubts that cannot change a texel read are none.
    const auto [firstRowDoubt, rowsDoubt] = rowDoubts(*rows[0]);
    const auto rowLo = static_cast<size_t>(y0 - rowFrom), rowHi = static_cast<size_t>(y1 - rowFrom);
    doubt = (!cols[0]->doubt.empty() || rowsDoubt) &&
            !DoubtsSettled(*lvs[0], *cols[0], *rows[0], rowLo, rowHi);
    if (doubt && (secondReads || linear[0][0] || t[0].perspective || t[1].perspective)) {
        return EReady::kNot;
    }
    if (secondReads && (!cols[1]->doubt.empty() || rowDoubts(*rows[1]).second) &&
        !DoubtsSettled(*lvs[1], *cols[1], *rows[1], rowLo, rowHi)) {
        return EReady::kNot;
    }
    width = static_cast<int>(x1 - x0);
    const bool avx2 = HaveAvx2();
    walks.reset();
    if (doubt) {
        StartWalks(y0);
        refCols.resize(static_cast<size_t>(width));
        refRows.resize(static_cast<size_t>(width));
    }
    rowDoubt = firstRowDoubt;
    first.emplace(*lvs[0], linear[0][0], *cols[0], *rows[0], buffers[0].filtered, buffers[0].even,
                  buffers[0].points, width, avx2);
    if (s->constantAlpha) {
        first->SetAlpha(s->alpha);
    }
    other.reset();
    if (secondReads) {
        other.emplace(*lvs[1], linear[0][1], *cols[1], *rows[1], buffers[1].filtered,
                      buffers[1].even, buffers[1].points, width, avx2);
    }
    // The depth and fog of the quad are constants (its corners agree).
    zq = 0;
    if (p.zTest) {
        const double zc = std::clamp(static_cast<double>(q.tl->z), 0.0, 1.0) * 65535.0;
        zq = static_cast<uint16_t>(RoundWeight(zc));
    }
    fog = t[0].flatSpecular >> 24;
    rt = p.target->color;
    // A constant alpha in place of the texels' passes the alpha test at every pixel or at none
    // (the fog keeps the alpha): where it fails nothing is drawn, not even the depth.
    testNoOp = p.testNoOp;
    if (!testNoOp && s->constantAlpha && !secondRuns) {
        if (!Compare(p.alphaFunc, static_cast<int>(s->alpha >> 24), p.alphaRef)) {
            return EReady::kNothing;
        }
        testNoOp = true;
    }
    // Without fog, tests or depth the stages' rules run inside the blend, as the span shader's.
    fuse = !p.fog && testNoOp && !p.zTest;
    // Else, where the blend has a vector kernel, the first stage's rule, the fog, the alpha test,
    // the depth of the pixels drawn and the blend in one pass, the quad's constant fog factor
    // and depth spread over a span's pixels once.
    oneTail = !fuse && !secondRuns && ShadedSpanBlends(p.blend, rt->Format());
    shaded = SShadedSpan{};
    if (oneTail) {
        shaded.applies = !s->identity && !s->constantAlpha;
        shaded.rule = StageRule(s->ops);
        // A factor of 255 keeps every colour: Mul255(c, 255) == c, Mul255(fog, 0) == 0.
        if (p.fog && fog != 255) {
            std::memset(fogFactors, static_cast<int>(fog), sizeof fogFactors);
            shaded.fog = fogFactors;
            shaded.fogColor = p.fogColor;
        }
        shaded.alphaTest = !testNoOp;
        shaded.alphaFunc = p.alphaFunc;
        shaded.alphaRef = p.alphaRef;
        if (p.zWrite && shaded.alphaTest) {
            // The rectangle is kept from quad to quad: most quads of a draw share their depth.
            if (depthsOf != zq) {
                std::fill_n(depths, 256, zq);
                depthsOf = zq;
            }
            shaded.depthValues = depths;
        }
    }
    staged = SStagedSpan{};
    staged.texels = src;
    staged.texels2 = secondReads ? src2 : nullptr;
    staged.firstApplies = !s->identity && !s->constantAlpha;
    staged.first = StageRule(s->ops);
    staged.secondApplies = secondRuns;
    if (secondRuns) {
        staged.second = StageRule(second->ops);
    }
    // One point-sampled stage of a constant alpha that is not 0, blended with nothing between:
    // a row is blended straight from its texel row (BlendPointRow), the doubtful columns' texels
    // put in from the walks. Doubtful rows go on below.
    direct = SPointRow{};
    keeps = false;
    const int group = PointRowGroup();
    blendsRows =
        fuse && !secondRuns && !linear[0][0] && s->constantAlpha && s->alpha != 0 &&
        BlendPointRow(p.blend, rt->Format(), nullptr,
                      SPointRow{.keep = first->Keep(), .texelOr = first->Or(), .group = group}, 0);
    if (blendsRows) {
        SAxis& c = *cols[0];
        const int32_t* col = c.i0.data();
        if (c.groupBaseOf != c.generation || c.baseGroup != group) {
            c.groupBaseOf = c.generation;
            c.baseGroup = group;
            const auto W = static_cast<int32_t>(lvs[0]->Width());
            c.groupBase.resize(static_cast<size_t>((width + group - 1) / group));
            for (int g = 0; g * group < width; ++g) {
                const int from = g * group, to = std::min(width, from + group);
                const int32_t base = col[from];
                bool near;
                if (group == 16) {
                    near = base <= W - 32;
                    for (int k = from; k < to; ++k) {
                        near &= col[k] >= base && col[k] - base < 32;
                    }
                } else {
                    near = to - from == group;
                    for (int k = from; k < to; ++k) {
                        near &= col[k] == base + (k - from);
                    }
                }
                c.groupBase[static_cast<size_t>(g)] = near ? base : -1;
            }
        }
        const size_t doubtful = cols[0]->doubt.size();
        fixAt.assign(cols[0]->doubt.begin(), cols[0]->doubt.end());
        fixCol.resize(doubtful);
        direct.col = col;
        direct.base = c.groupBase.data();
        direct.keep = first->Keep();
        direct.texelOr = first->Or();
        direct.fixAt = fixAt.data();
        direct.fixCol = fixCol.data();
        direct.fixes = doubt ? static_cast<int>(doubtful) : 0;
        direct.group = group;
        keeps = direct.fixes > 0;
        if (keeps) {
            SWalksKey key;
            std::memset(&key, 0, sizeof key);
            for (int k = 0; k < 2; ++k) {
                const int ua = t[k].uvAt[p.stages[0].coordSet];
                for (int i = 0; i < 3; ++i) {
                    key.fx[k][i] = t[k].fx[i];
                    key.fy[k][i] = t[k].fy[i];
                }
                key.x0[k] = t[k].x0;
                key.y0[k] = t[k].y0;
                key.u[k][0] = t[k].a0[ua];
                key.u[k][1] = t[k].dx[ua];
                key.u[k][2] = t[k].dy[ua];
            }
            const RECT& clip = p.target->clip;
            key.clip[0] = clip.left;
            key.clip[1] = clip.top;
            key.clip[2] = clip.right;
            key.clip[3] = clip.bottom;
            key.left = x0;
            key.top = y0;
            key.width = lvs[0]->Width();
            key.addrU = sm.addrU;
            const auto rowCount = static_cast<size_t>(y1 - y0);
            if (std::memcmp(&key, &keptKey, sizeof key) != 0 || keptFixAt != fixAt ||
                keptRows.size() != rowCount) {
                keptKey = key;
                keptFixAt = fixAt;
                keptCols.assign(rowCount * doubtful, 0);
                keptRows.assign(rowCount, 0);
            }
        }
    }
    // The rows kPrefetchRows below the one drawn asked into the cache: the target's (and
    // depth's), and the first stage's texel rows where they are read in place (32-bit texels),
    // over the columns the table reads. The rows lie on other pages, where the processor's own
    // prefetch stops.
    const CPixelBuffer& lv0 = *lvs[0];
    texelsAhead = lv0.Format() == D3DFMT_A8R8G8B8 || lv0.Format() == D3DFMT_X8R8G8B8;
    // Not for targets of 256 KiB and less (the bloom's work textures): drawn pass after pass,
    // the target and its source are mostly still in the cache, and the prefetches take slots.
    bigTarget = static_cast<size_t>(rt->Height()) * rt->Pitch() > (size_t{256} << 10);
    colFrom = colTo = 0;
    if (texelsAhead) {
        SAxis& c = *cols[0];
        if (c.rangeOf != c.generation) {
            c.rangeOf = c.generation;
            const auto [lo, hi] = std::minmax_element(c.i0.begin(), c.i0.end());
            c.lowest = *lo;
            c.highest = *hi;
        }
        colFrom = c.lowest;
        colTo = c.highest;
        if (linear[0][0]) {
            colTo = std::min(colTo + 1, static_cast<int>(lv0.Width()) - 1);
        }
    }
    return EReady::kRows;
}

bool CScaledRect::BeginRow(int64_t y, bool ahead) {
    const SPipeline& p = *this->p;
    const CPixelBuffer& rt = *this->rt;
    const auto ry = static_cast<size_t>(y - y0);
    const auto tr = static_cast<size_t>(y - rowFrom); // in the rows' tables
    if (ahead && bigTarget && y + kPrefetchRows < y1) {
        const auto below = static_cast<UINT>(y + kPrefetchRows);
        PrefetchLinesToWrite(rt.Row(below), x0 * rt.Bpp(), x1 * rt.Bpp() - 1);
        if (p.zTest) {
            PrefetchLinesToWrite(p.target->depth->Row(below), x0 * 2, x1 * 2 - 1);
        }
        if (texelsAhead) {
            const CPixelBuffer& lv0 = *lvs[0];
            const size_t r = tr + kPrefetchRows;
            PrefetchLines(lv0.Row(static_cast<UINT>(rows[0]->i0[r])), colFrom * 4, colTo * 4 + 3);
            if (linear[0][0]) {
                PrefetchLines(lv0.Row(static_cast<UINT>(rows[0]->i1[r])), colFrom * 4,
                              colTo * 4 + 3);
            }
        }
    }
    // The texel rows are read (and filtered) when the first pixel of the row is shaded.
    first->StartRow(tr);
    if (other) {
        other->StartRow(tr);
    }
    // A doubtful row takes its texel rows from the walks: one per triangle where v does not
    // change along the spans (the columns then as in other rows), else every pixel's texel
    // from them. A doubtful column takes its texel column from the walks.
    walkRow = false;
    flatRow = false;
    bool kept = false;
    if (doubt) {
        const std::vector<int32_t>& rd = rows[0]->doubt;
        walkRow = rowDoubt < rd.size() && static_cast<size_t>(rd[rowDoubt]) == tr;
        kept = keeps && !walkRow && keptRows[ry] != 0;
        if (!kept) {
            if (walksFrom != y) {
                StartWalks(y);
            }
            walks->StartRow(y);
            walksFrom = y + 1;
        }
        if (walkRow) {
            ++rowDoubt;
            flatRow = walks->FlatRows();
            if (!flatRow) {
                walks->Coordinates(x0, width, refCols.data(), refRows.data());
            }
        }
    }
    if (blendsRows && !walkRow) {
        direct.row = first->PointTexels();
        int32_t* to = keeps ? keptCols.data() + ry * fixAt.size() : fixCol.data();
        direct.fixCol = to;
        if (!kept) {
            for (int f = 0; f < direct.fixes; ++f) {
                const auto i = static_cast<size_t>(f);
                to[i] = walks->Column(x0 + fixAt[i], i);
            }
            if (keeps) {
                keptRows[ry] = 1;
            }
        }
        return true;
    }
    return false;
}

void CScaledRect::RestOfRow(int64_t y) {
    const SPipeline& p = *this->p;
    CPixelBuffer& rt = *this->rt;
    size_t colDoubt = 0;
    uint8_t* out = rt.Row(static_cast<UINT>(y));
    uint16_t* zrow =
        p.zTest ? reinterpret_cast<uint16_t*>(p.target->depth->Row(static_cast<UINT>(y))) : nullptr;
    if (p.zWrite && p.target->depthBounds != nullptr) {
        p.target->depthBounds->Written(y, x0, x1);
    }
    for (int x = 0; x < width; x += 256) {
        int n = std::min(256, width - x);
        const int64_t px = x0 + x;
        // Pixels that fail the depth test are left alone whatever their colour: only the
        // stretch from the first pixel that passes to the last is shaded.
        bool anyMasked = false;
        int lo = 0;
        if (p.zTest) {
            // Without the alpha test the depths of the pixels that pass are written by the test.
            const int passed =
                DepthTestSpan(p.zFunc, &zq, true, zrow + px, mask, n, p.zWrite && testNoOp);
            if (passed == 0) {
                continue;
            }
            if (passed < n) {
                while (mask[lo] == 0) {
                    ++lo;
                }
                n = EndOfMask(mask, n);
                anyMasked = passed < n - lo;
            }
        }
        const int count = n - lo;
        // The texels read in place where they lie in the texel row as they are (the one
        // pass reads eight at a time: not for fewer).
        const uint32_t* texels = src;
        if (walkRow && !flatRow) {
            for (int k = 0; k < count; ++k) {
                const auto at = static_cast<size_t>(x + lo + k);
                src[k] = first->TexelAt(refCols[at], refRows[at]);
            }
        } else {
            int texelRow[2] = {0, 0};
            if (flatRow) {
                const int64_t from = px + lo, to = from + count;
                for (int k = 0; k < 2; ++k) {
                    int64_t xs = 0, xe = -1;
                    texelRow[k] = walks->TexelRow(k, &xs, &xe);
                    const int64_t a = std::max(xs, from), b = std::min(xe + 1, to);
                    if (a < b) {
                        first->ReadFrom(texelRow[k], static_cast<int>(a - x0),
                                        static_cast<int>(b - a), src + (a - from));
                    }
                }
            } else {
                const uint32_t* at = nullptr;
                if (!doubt && (fuse || (oneTail && count >= 8))) {
                    at = first->InPlace(x + lo, count);
                }
                if (at != nullptr) {
                    texels = at;
                } else {
                    first->Read(x + lo, count, src);
                }
            }
            const std::vector<int32_t>& cd = cols[0]->doubt;
            while (doubt && colDoubt < cd.size() && cd[colDoubt] < x + lo + count) {
                const size_t i = colDoubt++;
                const int c = cd[i];
                if (c < x + lo) {
                    continue;
                }
                const int col = walks->Column(x0 + c, i);
                src[c - x - lo] = flatRow ? first->TexelAt(col, texelRow[walks->Covering(x0 + c)])
                                          : first->Texel(col);
            }
        }
        // The second stage's texels read in place too where they are as Read would copy them.
        const uint32_t* texels2 = src2;
        if (other) {
            const uint32_t* at = other->InPlace(x + lo, count);
            if (at != nullptr) {
                texels2 = at;
            } else {
                other->Read(x + lo, count, src2);
            }
        }
        uint8_t* dst = out + static_cast<size_t>(px + lo) * rt.Bpp();
        staged.texels = texels;
        staged.texels2 = other ? texels2 : nullptr;
        if (fuse && BlendStagedSpan(p.blend, rt.Format(), dst, staged, count)) {
            continue;
        }
        if (oneTail) {
            // With the alpha test the depths of the pixels that pass it are written in the same
            // pass (without it the depth test wrote them).
            shaded.texels = texels;
            shaded.mask = anyMasked ? mask + lo : nullptr;
            shaded.depth = p.zWrite && shaded.alphaTest ? zrow + px + lo : nullptr;
            BlendShadedSpan(p.blend, rt.Format(), dst, shaded, count);
            continue;
        }
        if (texels != src) {
            std::memcpy(src, texels, static_cast<size_t>(count) * 4);
        }
        if (!s->identity && !s->constantAlpha) {
            CombineSimple(s->ops, src, nullptr, nullptr, src, count);
        }
        if (secondRuns) {
            CombineSimple(second->ops, secondReads ? texels2 : nullptr, nullptr, src, src, count);
        }
        if (p.fog) {
            FogSpan(src, fog, p.fogColor, count);
        }
        if (!testNoOp) {
            if (!p.zTest) {
                std::memset(mask, 1, static_cast<size_t>(count));
            }
            anyMasked |= AlphaTest(p.alphaFunc, p.alphaRef, src, mask + lo, count);
        }
        if (p.zWrite && !testNoOp) {
            if (anyMasked) {
                WriteDepthConstant(zrow + px + lo, zq, mask + lo, count);
            } else {
                std::fill_n(zrow + px + lo, count, zq);
            }
        }
        BlendSpan(p.blend, rt.Format(), dst, src, anyMasked ? mask + lo : nullptr, count);
    }
}

// The rectangles drawn together: kept per thread, so each keeps its buffers' room.
CScaledRect& Rect(size_t k) {
    thread_local std::unique_ptr<CScaledRect> rects[kScaledTogether];
    if (rects[k] == nullptr) {
        rects[k] = std::make_unique<CScaledRect>();
    }
    return *rects[k];
}

// The most rectangles DrawRectsBilinearSteps draws together (a wide window's row of tiles). At
// most half the slots of a cache: the slots of the tables joined, the last ones taken, are then
// never the least recently used while the others are looked up.
constexpr size_t kTilesTogether = SAxisCache::kSlots / 2;

// The column tables of rectangles drawn side by side, one after the other from the left edge of
// them all: `tiles` those of the rectangles drawn now, each as the table it read (by the table's
// builds, SAxis::generation) and its last column. The last few such joined tables are kept (a
// window draws a few rows of tiles every frame), each with the tiles it was made of.
struct SJoinedColumns {
    struct STile {
        const SAxis* cols;
        uint64_t generation;
        int to;
        bool operator==(const STile&) const = default;
    };
    static constexpr int kKept = 8;
    std::vector<STile> tiles;
    std::vector<STile> made[kKept];
    SAxis axis[kKept];
    uint64_t lastUse[kKept] = {};
    uint64_t uses = 0;
};

// The joined table of j->tiles: a kept one made of the same tiles, else the least recently used
// made anew (its generation counted, so what was made of it before is made again).
SAxis* JoinColumns(SJoinedColumns* j) {
    const uint64_t now = ++j->uses;
    int at = 0;
    for (int k = 0; k < SJoinedColumns::kKept; ++k) {
        if (j->made[k] == j->tiles) {
            j->lastUse[k] = now;
            return &j->axis[k];
        }
        if (j->lastUse[k] < j->lastUse[at]) {
            at = k;
        }
    }
    SAxis& a = j->axis[at];
    const auto n = static_cast<size_t>(j->tiles.back().to);
    a.i0.resize(n);
    a.i1.resize(n);
    a.w.resize(n);
    size_t from = 0;
    for (const SJoinedColumns::STile& t : j->tiles) {
        const auto count = static_cast<size_t>(t.to) - from;
        std::copy_n(t.cols->i0.begin(), count, a.i0.begin() + static_cast<ptrdiff_t>(from));
        std::copy_n(t.cols->i1.begin(), count, a.i1.begin() + static_cast<ptrdiff_t>(from));
        std::copy_n(t.cols->w.begin(), count, a.w.begin() + static_cast<ptrdiff_t>(from));
        from = static_cast<size_t>(t.to);
    }
    a.built = true;
    ++a.generation;
    j->made[at] = j->tiles;
    j->lastUse[at] = now;
    return &a;
}

// Axis-aligned rectangles of two bilinear stages that read their first level, each stepping by
// one or by half a texel a pixel (a window's tiles over the twice-enlarged backdrop), without
// fog, tests or depth: CScaledRect's tables, texel reads and fused blend without the two
// triangles' set-ups and the rows' general steps. On the 1/256 grid the triangles' set-up derives
// exactly these steps (ExactTexelStep), so both take the level, filter and stage rules taken
// here. With q, the rectangles that follow it (`next`) on the same rows, each starting at the
// pixel column after the last one's, with the same diffuse and specular colours, the same steps
// and the same rows' texture coordinates (so the same set-up, level, rules and rows' tables),
// whose second stage reads along the same line through the pixels as q's (the backdrop under a
// row of tiles): that stage's texel rows are filtered once a pixel row for all of them, by one
// column table over them all (each entry exactly what the rectangle's own table holds: for
// textures of a power-of-two width both are exact on the 1/256 grid, so the table is always
// made); the first stage reads a table joined of the rectangles' own. Returns how many
// rectangles were drawn from q on (0: q is not such a rectangle, nothing drawn).
size_t DrawRectsBilinearSteps(const SPipeline& p, const SRectQuad& q, CFollowingRects* next) {
    SExactTwoStages r;
    if (!SetupExactTwoStages(p, q, &r)) {
        return 0;
    }
    const double X0 = r.X0, X1 = r.X1, Y0 = r.Y0, Y1 = r.Y1;
    const CPixelBuffer* lvs[2];
    for (int s = 0; s < 2; ++s) {
        const SSampler& sm = p.stages[s].sampler;
        bool linear = false;
        if (!AddressTaken(sm) || SingleLevel(sm, r.t.lod[s], &linear) != 0 || !linear) {
            return 0;
        }
        lvs[s] = sm.levels[0];
        if (lvs[s] == p.target->color) {
            return 0; // reads what it draws
        }
    }
    const SSimpleTriangle (&st)[2] = r.st;
    // Both stages read their texture (a second stage that passes the first on or reads none is
    // CScaledRect's).
    if (st[0].tex == 0 || st[1].tex == 0 || st[1].identity) {
        return 0;
    }
    SStagedSpan staged;
    staged.firstApplies = !st[0].identity && !st[0].constantAlpha;
    staged.first = StageRule(st[0].ops);
    staged.secondApplies = true;
    staged.second = StageRule(st[1].ops);
    CPixelBuffer& rt = *p.target->color;
    // The fused blend refuses by the blend and the target alone, asked before anything is drawn.
    if (!BlendStagedSpan(p.blend, rt.Format(), nullptr, staged, 0)) {
        return 0;
    }
    int64_t x0, y0, x1, y1;
    if (!CoveredPixels(p, q, &x0, &y0, &x1, &y1)) {
        return 1;
    }
    SStageBuffers* const buffers = StageBuffers();
    const int64_t rowFrom = std::max<int64_t>(p.drawTop, CeilDiv(q.fy0, kSub));
    const int64_t rowTo = std::min<int64_t>(p.drawBottom, CeilDiv(q.fy1, kSub));
    int sizes[2];
    const SAxis* rows[2];
    for (int k = 0; k < 2; ++k) {
        const CPixelBuffer& lv = *lvs[k];
        const int set = p.stages[k].coordSet;
        sizes[k] = static_cast<int>(lv.Width());
        rows[k] = BuildAxis(q.tl->uv[set][1], q.br->uv[set][1], Y0, Y1,
                            static_cast<int>(lv.Height()), rowFrom, rowTo, true,
                            p.stages[k].sampler.addrV, &buffers[k].rows);
        if (rows[k] == nullptr) {
            return 0;
        }
    }
    const int set0 = p.stages[0].coordSet, set1 = p.stages[1].coordSet;
    const DWORD addr0 = p.stages[0].sampler.addrU, addr1 = p.stages[1].sampler.addrU;
    thread_local SJoinedColumns joined;
    joined.tiles.clear();
    SAxis* cols0 = BuildAxis(q.tl->uv[set0][0], q.br->uv[set0][0], X0, X1, sizes[0], x0, x1, true,
                             addr0, &buffers[0].cols);
    if (cols0 == nullptr) {
        return 0;
    }
    joined.tiles.push_back({cols0, cols0->generation, static_cast<int>(x1 - x0)});
    // The second stage's texel coordinate along x: T0 at X0, q1 (one or a half) a pixel.
    const double T0 = static_cast<double>(q.tl->uv[set1][0]) * sizes[1];
    const double q1 = (static_cast<double>(q.br->uv[set1][0]) * sizes[1] - T0) / (X1 - X0);
    auto same = [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    };
    size_t taken = 1;
    int64_t right = x1;
    SRectQuad f;
    const SScreenVertex* six[6];
    while (next != nullptr && (sizes[1] & (sizes[1] - 1)) == 0 &&
           joined.tiles.size() < kTilesTogether && next->Next(&f, six)) {
        if (f.fy0 != q.fy0 || f.fy1 != q.fy1 || f.tl->diffuse != q.tl->diffuse ||
            f.tl->specular != q.tl->specular) {
            break;
        }
        const double fX0 = f.fx0 / double(kSub), fX1 = f.fx1 / double(kSub);
        bool joins = true;
        for (int s = 0; s < 2 && joins; ++s) {
            const int set = p.stages[s].coordSet;
            double du = 0;
            joins = same(f.tl->uv[set][1], q.tl->uv[set][1]) &&
                    same(f.br->uv[set][1], q.br->uv[set][1]) &&
                    ExactTexelStep(f.tl->uv[set][0], f.br->uv[set][0], sizes[s], fX0, fX1, &du) &&
                    du == r.du[s];
        }
        // The second stage on q's line: T0 + q1 (X - X0) at every X (all exact).
        const double fT0 = static_cast<double>(f.tl->uv[set1][0]) * sizes[1];
        const double fT1 = static_cast<double>(f.br->uv[set1][0]) * sizes[1];
        if (!joins || fT0 != T0 + q1 * (fX0 - X0) || fT1 - fT0 != q1 * (fX1 - fX0)) {
            break;
        }
        int64_t fx0, fy0, fx1, fy1;
        if (!CoveredPixels(p, f, &fx0, &fy0, &fx1, &fy1)) {
            ++taken;
            continue;
        }
        if (fx0 != right) {
            break; // not next to the ones before: drawn after them
        }
        SAxis* c = BuildAxis(f.tl->uv[set0][0], f.br->uv[set0][0], fX0, fX1, sizes[0], fx0, fx1,
                             true, addr0, &buffers[0].cols);
        if (c == nullptr) {
            break;
        }
        joined.tiles.push_back({c, c->generation, static_cast<int>(fx1 - x0)});
        ++taken;
        right = fx1;
    }
    SAxis* cols1 = BuildAxis(q.tl->uv[set1][0], q.br->uv[set1][0], X0, X1, sizes[1], x0, right,
                             true, addr1, &buffers[1].cols);
    if (cols1 == nullptr && taken > 1) {
        // q alone (the others are offered again).
        joined.tiles.resize(1);
        taken = 1;
        right = x1;
        cols1 = BuildAxis(q.tl->uv[set1][0], q.br->uv[set1][0], X0, X1, sizes[1], x0, right, true,
                          addr1, &buffers[1].cols);
    }
    if (cols1 == nullptr) {
        return 0;
    }
    // The first stage's tables joined (the tiles' slots stay as they were: at most half the
    // slots were taken since the first).
    SAxis* const first0 = joined.tiles.size() > 1 ? JoinColumns(&joined) : cols0;
    const int width = static_cast<int>(right - x0);
    const bool avx2 = HaveAvx2();
    CQuadTexels first(*lvs[0], true, *first0, *rows[0], buffers[0].filtered, buffers[0].even,
                      buffers[0].points, width, avx2);
    if (st[0].constantAlpha) {
        first.SetAlpha(st[0].alpha);
    }
    CQuadTexels other(*lvs[1], true, *cols1, *rows[1], buffers[1].filtered, buffers[1].even,
                      buffers[1].points, width, avx2);
    alignas(16) uint32_t src[256];
    alignas(16) uint32_t src2[256];
    const UINT bpp = rt.Bpp();
    for (int64_t y = y0; y < y1; ++y) {
        const auto tr = static_cast<size_t>(y - rowFrom);
        first.StartRow(tr);
        other.StartRow(tr);
        uint8_t* const out = rt.Row(static_cast<UINT>(y)) + static_cast<size_t>(x0) * bpp;
        for (int x = 0; x < width; x += 256) {
            const int n = std::min(256, width - x);
            const uint32_t* at = first.InPlace(x, n);
            if (at == nullptr) {
                first.Read(x, n, src);
                at = src;
            }
            const uint32_t* at2 = other.InPlace(x, n);
            if (at2 == nullptr) {
                other.Read(x, n, src2);
                at2 = src2;
            }
            staged.texels = at;
            staged.texels2 = at2;
            BlendStagedSpan(p.blend, rt.Format(), out + static_cast<size_t>(x) * bpp, staged, n);
        }
    }
    return taken;
}

} // namespace

size_t DrawRectsScaled(const SPipeline& p, const SRectQuad& q, const SScreenVertex* const six[6],
                       CFollowingRects* next) {
    if (const size_t drawn = DrawRectsBilinearSteps(p, q, next)) {
        return drawn;
    }
    CScaledRect& head = Rect(0);
    const CScaledRect::EReady ready = head.Prepare(p, q, six);
    if (ready != CScaledRect::EReady::kRows) {
        return ready == CScaledRect::EReady::kNot ? 0 : 1;
    }
    // The rectangles that follow and join: a row of each is drawn in turn, in draw order, before
    // the next row of any (a row reads only its own pixels and the texels, which no rectangle
    // draws), and rows of all blended straight from their texel rows are blended together.
    CScaledRect* rects[kScaledTogether] = {&head};
    size_t joined = 1, taken = 1;
    int64_t left = head.Left(), right = head.Right(), top = head.Top(), bottom = head.Bottom();
    SRectQuad following;
    const SScreenVertex* followingSix[6];
    while (head.Joins() && next != nullptr && joined < kScaledTogether &&
           next->Next(&following, followingSix)) {
        CScaledRect& r = Rect(joined);
        const CScaledRect::EReady ready = r.Prepare(p, following, followingSix);
        if (ready == CScaledRect::EReady::kNothing) {
            ++taken;
            continue;
        }
        if (ready == CScaledRect::EReady::kNot || !r.Joins()) {
            break; // drawn after these
        }
        ++taken;
        rects[joined++] = &r;
        left = std::min(left, r.Left());
        right = std::max(right, r.Right());
        top = std::min(top, r.Top());
        bottom = std::max(bottom, r.Bottom());
    }
    if (joined == 1) {
        for (int64_t y = head.Top(); y < head.Bottom(); ++y) {
            head.Row(y);
        }
        return taken;
    }
    // Each rectangle's columns, texel bases and doubtful pixels from the union's left edge.
    thread_local std::vector<int32_t> colsFrom[kScaledTogether], basesFrom[kScaledTogether],
        picksFrom[kScaledTogether], fixesFrom[kScaledTogether];
    const int n = static_cast<int>(right - left);
    const int padded = (n + 15) & ~15;
    SPointRows together;
    together.count = static_cast<int>(joined);
    for (size_t k = 0; k < joined; ++k) {
        const SPointRow& d = rects[k]->Direct();
        const int from = static_cast<int>(rects[k]->Left() - left);
        const int to = static_cast<int>(rects[k]->Right() - left);
        std::vector<int32_t>& c = colsFrom[k];
        c.assign(static_cast<size_t>(padded), 0);
        std::copy(d.col, d.col + (to - from), c.begin() + from);
        std::vector<int32_t>& b = basesFrom[k];
        b.assign(static_cast<size_t>(padded / 8), -1);
        std::vector<int32_t>& pick = picksFrom[k];
        pick.resize(static_cast<size_t>(padded));
        for (int g = from / 8; g * 8 < to; ++g) {
            bool follow = g * 8 >= from && g * 8 + 8 <= to;
            for (int i = g * 8; follow && i < g * 8 + 8; ++i) {
                follow = c[static_cast<size_t>(i)] == c[static_cast<size_t>(g * 8)] + (i - g * 8);
            }
            if (follow) {
                b[static_cast<size_t>(g)] = c[static_cast<size_t>(g * 8)];
                continue;
            }
            // Columns that repeat or skip one (a copy's scale near 1), run backwards, or lie
            // at a copy's edge: two loads of eight where the group's columns inside the copy
            // lie within sixteen, the first from the lowest (or from the highest's eighth
            // below, where it would read past the highest), the second ending at the highest.
            const int in0 = std::max(g * 8, from), in1 = std::min(g * 8 + 8, to);
            int32_t lowest = c[static_cast<size_t>(in0)], highest = lowest;
            for (int i = in0 + 1; i < in1; ++i) {
                lowest = std::min(lowest, c[static_cast<size_t>(i)]);
                highest = std::max(highest, c[static_cast<size_t>(i)]);
            }
            if (highest - lowest > 15 || highest < 7) {
                continue; // gathered
            }
            const int32_t lo = std::min(lowest, highest - 7), hi = highest - 7;
            for (int i = g * 8; i < g * 8 + 8; ++i) {
                const int32_t col = c[static_cast<size_t>(i)];
                pick[static_cast<size_t>(i)] =
                    i < in0 || i >= in1 ? 0 : (col - lo < 8 ? col - lo : 8 + col - hi);
            }
            b[static_cast<size_t>(g)] = NearGroupBase(lo, hi);
        }
        std::vector<int32_t>& f = fixesFrom[k];
        f.resize(static_cast<size_t>(d.fixes) + 1);
        for (int i = 0; i < d.fixes; ++i) {
            f[static_cast<size_t>(i)] = d.fixAt[i] + from;
        }
        f[static_cast<size_t>(d.fixes)] = std::numeric_limits<int32_t>::max();
        together.row[k] = d;
        together.row[k].col = c.data();
        together.row[k].base = b.data();
        together.row[k].pick = pick.data();
        together.row[k].fixAt = f.data();
        together.from[k] = from;
        together.to[k] = to;
    }
    CPixelBuffer& rt = *p.target->color;
    bool begun[kScaledTogether];
    // No rows asked for ahead: a row of all the copies takes long enough for the processor's own
    // prefetch to follow the target's row and each copy's texel row along their pages, and the
    // requests, six and more a row, cost more than they brought (measured).
    for (int64_t y = top; y < bottom; ++y) {
        bool all = true;
        for (size_t k = 0; k < joined; ++k) {
            CScaledRect& r = *rects[k];
            begun[k] = y >= r.Top() && y < r.Bottom() && r.BeginRow(y, false);
            all &= begun[k] || y < r.Top() || y >= r.Bottom();
            together.row[k].row = r.Direct().row;
            together.row[k].fixCol = r.Direct().fixCol;
        }
        if (all) {
            for (size_t k = 0; k < joined; ++k) {
                const bool in = y >= rects[k]->Top() && y < rects[k]->Bottom();
                together.to[k] = in ? static_cast<int>(rects[k]->Right() - left) : 0;
                together.from[k] = in ? static_cast<int>(rects[k]->Left() - left) : 0;
            }
            BlendPointRows(rt.Row(static_cast<UINT>(y)) + left * 4, together, n);
            continue;
        }
        // Else in turn: each run of the rectangles whose rows are blended straight from their
        // texel rows blended together, the others' rows drawn between the runs.
        SPointRows run;
        uint8_t* const row = rt.Row(static_cast<UINT>(y)) + left * 4;
        for (size_t k = 0; k < joined; ++k) {
            CScaledRect& r = *rects[k];
            if (begun[k]) {
                run.row[run.count] = together.row[k];
                run.from[run.count] = static_cast<int>(r.Left() - left);
                run.to[run.count] = static_cast<int>(r.Right() - left);
                ++run.count;
            } else if (y >= r.Top() && y < r.Bottom()) {
                BlendPointRows(row, run, n);
                run.count = 0;
                r.RestOfRow(y);
            }
        }
        BlendPointRows(row, run, n);
    }
    return taken;
}

} // namespace mirabu::d3d::raster
