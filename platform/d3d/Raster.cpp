// The rasteriser's entry: a draw's states decoded once, pairs of triangles that make a rectangle
// offered to the fast paths, the others drawn one by one; and the edges of wireframe.
#include "platform/d3d/RasterInternal.h"
#include "platform/d3d/RasterThreads.h"

#include <immintrin.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>

namespace mirabu::d3d {

using namespace raster;

namespace {

std::atomic<bool> g_fastPaths{true};
std::atomic<uint64_t> g_drawCount{0};

} // namespace

void CDepthBounds::Allocate(UINT width, UINT height) {
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_perRow = (m_width + kRun - 1) / kRun;
    m_words = (m_perRow + 63) / 64;
    m_most.assign(static_cast<size_t>(m_perRow) * height, 0xFFFF);
    m_marks.assign(static_cast<size_t>(m_words) * height, 0);
}

void CDepthBounds::Fill(uint16_t value) {
    std::fill(m_most.begin(), m_most.end(), value);
    std::fill(m_marks.begin(), m_marks.end(), uint64_t{0});
}

void CDepthBounds::FillRect(const RECT& r, uint16_t value) {
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint16_t* b = m_most.data() + static_cast<size_t>(y) * static_cast<size_t>(m_perRow);
        for (LONG i = r.left / kRun; i * kRun < r.right; ++i) {
            // A run filled whole holds the value alone; one filled in part may keep a larger.
            const bool whole = i * kRun >= r.left && std::min((i + 1) * kRun, m_width) <= r.right;
            b[i] = whole ? value : std::max(b[i], value);
        }
    }
}

uint16_t CDepthBounds::RunMost(const uint16_t* zrow, int64_t i) const {
    const int64_t from = i * kRun, to = std::min<int64_t>(from + kRun, m_width);
    if (to - from < kRun) {
        return *std::max_element(zrow + from, zrow + to);
    }
    // The largest of 32 values as signed lanes offset by -32768 (their unsigned order).
    const __m128i offset = _mm_set1_epi16(static_cast<short>(0x8000));
    const auto* at = reinterpret_cast<const __m128i*>(zrow + from);
    __m128i m = _mm_max_epi16(_mm_max_epi16(_mm_xor_si128(_mm_loadu_si128(at), offset),
                                            _mm_xor_si128(_mm_loadu_si128(at + 1), offset)),
                              _mm_max_epi16(_mm_xor_si128(_mm_loadu_si128(at + 2), offset),
                                            _mm_xor_si128(_mm_loadu_si128(at + 3), offset)));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint16_t>(_mm_cvtsi128_si32(m) ^ 0x8000);
}

void WireframeEdges(DWORD cullMode, std::vector<SScreenVertex>* vertices,
                    std::vector<uint32_t>* triangles) {
    std::vector<SScreenVertex> out;
    std::vector<uint32_t> quads;
    const std::vector<SScreenVertex>& in = *vertices;
    for (size_t i = 0; i + 2 < triangles->size(); i += 3) {
        const SScreenVertex* v[3] = {&in[(*triangles)[i]], &in[(*triangles)[i + 1]],
                                     &in[(*triangles)[i + 2]]};
        const int64_t area =
            (ToFixed(v[1]->x) - ToFixed(v[0]->x)) * (ToFixed(v[2]->y) - ToFixed(v[0]->y)) -
            (ToFixed(v[2]->x) - ToFixed(v[0]->x)) * (ToFixed(v[1]->y) - ToFixed(v[0]->y));
        if (area == 0 || (cullMode == D3DCULL_CCW && area < 0) ||
            (cullMode == D3DCULL_CW && area > 0)) {
            continue;
        }
        for (int e = 0; e < 3; ++e) {
            const SScreenVertex& a = *v[e];
            const SScreenVertex& b = *v[(e + 1) % 3];
            const bool alongX = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
            SScreenVertex q[4] = {a, a, b, b};
            float* across[4] = {alongX ? &q[0].y : &q[0].x, alongX ? &q[1].y : &q[1].x,
                                alongX ? &q[2].y : &q[2].x, alongX ? &q[3].y : &q[3].x};
            *across[0] -= 0.5f;
            *across[1] += 0.5f;
            *across[2] -= 0.5f;
            *across[3] += 0.5f;
            const auto base = static_cast<uint32_t>(out.size());
            out.insert(out.end(), q, q + 4);
            for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) {
                quads.push_back(base + k);
            }
        }
    }
    *vertices = std::move(out);
    *triangles = std::move(quads);
}

namespace {

// Whether a half of a rectangle is culled, from the areas the match measured.
bool Culled(const SPipeline& p, const SRectQuad& q) {
    for (const int64_t area : q.area) {
        if ((p.cull == D3DCULL_CCW && area < 0) || (p.cull == D3DCULL_CW && area > 0)) {
            return true;
        }
    }
    return false;
}

// The pairs of a draw's triangles from `at` on, while they make rectangles (none culled) whose
// rows meet [y0, y1) (with `rows`).
class SFollowing final : public CFollowingRects {
public:
    SFollowing(const SPipeline& p, const SScreenVertex* vertices, const uint32_t* tri, size_t count,
               const int32_t* rows, int64_t y0, int64_t y1, size_t at)
        : m_p(p), m_vertices(vertices), m_tri(tri), m_count(count), m_rows(rows), m_y0(y0),
          m_y1(y1), m_at(at) {}

    bool Next(SRectQuad* q, const SScreenVertex* (&six)[6]) override {
        const size_t i = m_at;
        if (i + 1 >= m_count ||
            (m_rows != nullptr && (m_rows[2 * i] >= m_y1 || m_rows[2 * i + 1] < m_y0))) {
            return false;
        }
        for (int k = 0; k < 6; ++k) {
            six[k] = &m_vertices[m_tri[i * 3 + k]];
        }
        if (!MatchRect(six, q) || Culled(m_p, *q)) {
            return false;
        }
        m_at += 2;
        return true;
    }

private:
    const SPipeline& m_p;
    const SScreenVertex* m_vertices;
    const uint32_t* m_tri;
    size_t m_count;
    const int32_t* m_rows;
    int64_t m_y0, m_y1;
    size_t m_at;
};

// The triangles of a decoded draw in order: pairs that make a rectangle offered to the fast paths
// (`fast`), the others one by one. With `rows` (each triangle's first and last row, unclipped),
// the triangles whose rows miss [y0, y1) are passed over: they would draw nothing there, and
// neither would a rectangle they begin, whose other half has the same rows, so the triangles
// that reach those rows are paired as without them.
void DrawDecoded(const SPipeline& p, const SScreenVertex* vertices, const uint32_t* tri,
                 size_t count, bool fast, const int32_t* rows = nullptr, int64_t y0 = 0,
                 int64_t y1 = 0) {
    for (size_t i = 0; i < count; ++i) {
        if (rows != nullptr && (rows[2 * i] >= y1 || rows[2 * i + 1] < y0)) {
            continue;
        }
        const uint32_t* t = tri + i * 3;
        if (i + 1 < count && fast) {
            const SScreenVertex* six[6];
            for (int k = 0; k < 6; ++k) {
                six[k] = &vertices[t[k]];
            }
            SRectQuad q;
            // A pair with a culled half is left to the triangles.
            if (MatchRect(six, &q) && !Culled(p, q)) {
                if (DrawRectFast(p, q) || DrawRectTwoStages(p, q)) {
                    ++i;
                    continue;
                }
                // Scaled: with the rectangles that follow it, where they can be drawn with it.
                SFollowing next(p, vertices, tri, count, rows, y0, y1, i + 2);
                const size_t drawn = DrawRectsScaled(p, q, six, &next);
                if (drawn != 0) {
                    i += 2 * drawn - 1;
                    continue;
                }
            }
        }
        DrawTriangle(p, &vertices[t[0]], &vertices[t[1]], &vertices[t[2]]);
    }
}

// A draw whose every pixel the alpha test removes: each vertex's diffuse alpha 0 under stages
// and a test that leave no pixel of alpha 0 (the alpha test runs before the depth and the blend,
// so nothing is written).
bool DrawsNothing(const SPipeline& p, const SScreenVertex* vertices, const uint32_t* tri,
                  size_t count) {
    if (!AlphaTestFailsZeroDiffuseAlpha(p)) {
        return false;
    }
    for (size_t i = 0; i < count * 3; ++i) {
        if ((vertices[tri[i]].diffuse >> 24) != 0) {
            return false;
        }
    }
    return true;
}

bool Drawable(const SRasterTarget& target) {
    return target.color != nullptr && target.clip.left < target.clip.right &&
           target.clip.top < target.clip.bottom;
}

void DecodeDraw(SPipeline& p, const SDeviceState& state, const STextureLevels (&textures)[kStages],
                const SRasterTarget& target) {
    Decode(p, state, textures, target);
    p.testNoOp = AlphaTestIsNoOp(p);
    const bool fast = g_fastPaths.load(std::memory_order_relaxed);
    p.simple = fast && DecodeSimple(p, &p.simpleOps, &p.secondOps);
    p.hides =
        fast && p.zTest &&
                (p.zFunc == D3DCMP_LESS || p.zFunc == D3DCMP_LESSEQUAL || p.zFunc == D3DCMP_EQUAL)
            ? target.depthBounds
            : nullptr;
    p.draw = g_drawCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

void RasterTriangles(const SDeviceState& state, const STextureLevels (&textures)[kStages],
                     const SRasterTarget& target, const SScreenVertex* vertices,
                     const uint32_t* tri, size_t count) {
    const bool fast = g_fastPaths.load(std::memory_order_relaxed);
    if (!Drawable(target)) {
        if (target.fillPending && target.color != nullptr) {
            FillColor(*target.color, target.fillArgb);
        }
        return;
    }
    SPipeline p;
    DecodeDraw(p, state, textures, target);
    if (fast && DrawsNothing(p, vertices, tri, count)) {
        if (target.fillPending) {
            FillColor(*target.color, target.fillArgb);
        }
        return;
    }
    // A fill still to be made is made, unless the first rectangle covers every pixel and is
    // drawn as if over it.
    if (target.fillPending) {
        const SFillUnder under{target.fillArgb, 0, static_cast<int64_t>(target.color->Height())};
        if (fast && count >= 2 && DrawCoverOverFill(p, vertices, tri, under)) {
            tri += 6;
            count -= 2;
        } else {
            FillColor(*target.color, target.fillArgb);
        }
    }
    DrawDecoded(p, vertices, tri, count, fast);
}

// ---------------------------------------------------------------------------------------------
// The queue of draws

struct CDrawQueue::SImpl {
    struct SDraw {
        SPipeline p; // p.target: `target` below
        SRasterTarget target;
        std::vector<SScreenVertex> vertices;
        std::vector<uint32_t> triangles;
        // Each triangle's first and last row as its set-up finds them before the clip (a
        // band passes over the triangles that miss its rows).
        std::vector<int32_t> triangleRows;
        bool fast = true;
        bool fill = false; // a fill of fillRect with fillColor, no triangles
        CPixelBuffer* fillDepth = nullptr; // a fill of this depth buffer's rows with depthValue
        uint16_t depthValue = 0;
        RECT fillRect = {};
        uint32_t fillColor = 0;
        int64_t top = 0, bottom = 0; // the rows the draw may touch, [top, bottom)
        double work = 0; // its expected pixels, to weigh the bands
    };
    // A kept draw's rows and expected work, beside the other draws' (the bands look at every
    // draw's rows; the draws themselves are a few kilobytes apart).
    struct SRows {
        int64_t top = 0, bottom = 0;
        double work = 0;
        // Whether the draw reaches any of the rows [y0, y1).
        bool Reach(int64_t y0, int64_t y1) const { return top < bottom && bottom > y0 && top < y1; }
    };
    SDraw& Next() {
        if (count == draws.size()) {
            draws.push_back(std::make_unique<SDraw>());
            rows.emplace_back();
        }
        SDraw& d = *draws[count];
        d.fill = false;
        d.fillDepth = nullptr;
        return d;
    }
    // The next slot for a draw of triangles: its target and decoded states.
    SDraw& NextDraw(const SDeviceState& state, const STextureLevels (&textures)[kStages],
                    const SRasterTarget& target);
    // Keeps the draw made in the next slot.
    void Keep(const SDraw& d) {
        rows[count] = {d.top, d.bottom, d.work};
        ++count;
        Publish(static_cast<long>((d.bottom - d.top) *
                                  (d.fill ? d.fillRect.right - d.fillRect.left
                                          : d.target.clip.right - d.target.clip.left)));
    }
    std::vector<std::unique_ptr<SDraw>> draws; // the first `count` are kept; the rest reused
    std::vector<SRows> rows;                   // draws[i]'s rows
    size_t count = 0;
    long pixels = 0; // the rows' pixels the kept draws may touch, summed
    std::vector<double> perRow; // a run's work a row, as differences, then weighed (reused)
    std::vector<int64_t> edges; // a run's band edges (reused)
    std::vector<uint64_t> bandNs; // the time each band of the last run took
    // What the rows of a recent run cost against their expected work, to cut the next run over
    // the same rows of the same target where the time goes rather than where the pixels are
    // (the draws' depth tests, blends and set-ups differ in cost a pixel): each row's factor,
    // a band's rows moved towards the time it took over the time its share of the work
    // expected. The cut only clips rows: no pixel depends on it. A frame often draws several
    // runs over the same rows of one target (a scene, then what is laid over it; the passes of
    // a blur), each with its own costly rows: the runs are told apart by their number of draws
    // and by whether their bands copy a tail (a scene drawn and then copied, and what is laid
    // over it, may have as many draws over the same rows), and a run not seen before (a draw
    // more or less than in the last frame) starts from the factors of the run over the same rows
    // and with a tail alike nearest in draws.
    struct SRowCosts {
        const CPixelBuffer* color = nullptr;
        int64_t top = 0, bottom = 0;
        bool tail = false;
        size_t draws = 0;
        std::vector<float> factor;
        uint64_t used = 0;
    };
    std::vector<SRowCosts> costs = std::vector<SRowCosts>(16);
    uint64_t runNumber = 0;
    SRowCosts& CostsOf(const CPixelBuffer* color, int64_t top, int64_t bottom, bool tail,
                       size_t draws);

    // A run drawn while it is still added to (a stream): once its draws reach the pixels worth
    // sharing, the helpers draw its bands, each band the draws added so far in their order,
    // while the calling thread adds more; the caller joins when the run ends (Run). The bands
    // cover every row of the target, cut by the time their rows took in the last streamed run
    // on the same target (the whole run's rows are not known when it starts). A draw published
    // is never moved nor written again until the run has ended: the slots are reserved before
    // the stream starts (a run that outgrows them ends there), and `published` is raised only
    // once a slot is written.
    struct SStreamBand {
        std::atomic<size_t> next{0}; // the next draw the band has to draw
        size_t under = SIZE_MAX;     // the colour fill the band has not made yet (drawRows)
        std::atomic<bool> finished{false};
        uint64_t ns = 0; // the time it took
    };
    struct SStream final : CStreamWork {
        SImpl* q = nullptr;
        std::atomic<size_t> published{0};
        std::atomic<bool> closed{false};
        int bands = 0;
        size_t batch = 1; // the fewest draws a band is taken for before the stream is closed
        std::vector<int64_t> edges;
        // The tail's rows shared by the bands (RunThen), set before the stream is closed.
        const std::function<void(long, long)>* tail = nullptr;
        long tailTop = 0, tailBottom = 0;
        mirabu::RasterBandCost costOf = nullptr;
        struct alignas(64) SPadded : SStreamBand {};
        std::array<SPadded, 64> band;
        void Advance(int b) override;
        size_t Progress(int b) const override {
            return band[static_cast<size_t>(b)].next.load(std::memory_order_relaxed);
        }
        bool Pending(int b) const override {
            const SStreamBand& d = band[static_cast<size_t>(b)];
            return !d.finished.load(std::memory_order_relaxed) &&
                   (d.next.load(std::memory_order_relaxed) + batch <= published.load() ||
                    closed.load());
        }
    };
    SStream stream;
    bool streaming = false;
    // What each row of a target cost in its last streamed run (a mean of 1), to cut the next.
    struct SStreamCut {
        const CPixelBuffer* color = nullptr;
        int64_t height = 0;
        std::vector<float> cost;
        uint64_t used = 0;
    };
    std::vector<SStreamCut> streamCuts = std::vector<SStreamCut>(4);
    // Publishes the draws kept so far to a stream, starting one when they reach the pixels worth
    // sharing.
    void Publish(long added);
    void OpenStream();
    void LearnStreamCut();
    // The slots reserved for a streamed run.
    static constexpr size_t kStreamSlots = 1024;
    static constexpr int kStreamBandsPerThread = 2;
    static constexpr size_t kStreamBatch = 4;
    bool streamRefused = false; // the helpers were taken when this run asked (tried again next run)
    // The longest run lately drawn into a target (the longest, less an eighth a run since).
    struct SRunLength {
        const CPixelBuffer* color = nullptr;
        size_t longest = 0;
        uint64_t used = 0;
    };
    std::array<SRunLength, 4> runLengths{};
    uint64_t runLengthClock = 0;
    size_t& LongestOn(const CPixelBuffer* color) {
        SRunLength* oldest = &runLengths[0];
        for (SRunLength& l : runLengths) {
            if (l.color == color) {
                return l.longest;
            }
            if (l.used < oldest->used) {
                oldest = &l;
            }
        }
        *oldest = {color, 0, ++runLengthClock};
        return oldest->longest;
    }
    void CountRun() {
        for (SRunLength& l : runLengths) {
            if (l.color == draws[0]->target.color) {
                l.used = ++runLengthClock;
            }
        }
        size_t& longest = LongestOn(draws[0]->target.color);
        longest = std::max(count, longest - longest / 8);
    }
};

CDrawQueue::SImpl::SRowCosts& CDrawQueue::SImpl::CostsOf(const CPixelBuffer* color, int64_t top,
                                                         int64_t bottom, bool tail, size_t draws) {
    ++runNumber;
    SRowCosts* oldest = &costs[0];
    // Over the same rows: the run of the nearest number of draws, the last used of those.
    const SRowCosts* sameRows = nullptr;
    auto apart = [draws](const SRowCosts& c) {
        return c.draws > draws ? c.draws - draws : draws - c.draws;
    };
    for (SRowCosts& c : costs) {
        if (c.color == color && c.top == top && c.bottom == bottom && c.tail == tail &&
            c.used != 0) {
            if (c.draws == draws) {
                c.used = runNumber;
                return c;
            }
            if (sameRows == nullptr || apart(c) < apart(*sameRows) ||
                (apart(c) == apart(*sameRows) && c.used > sameRows->used)) {
                sameRows = &c;
            }
        }
        if (c.used < oldest->used) {
            oldest = &c;
        }
    }
    if (sameRows != nullptr && sameRows != oldest) {
        oldest->factor = sameRows->factor;
    } else if (sameRows == nullptr) {
        oldest->factor.assign(static_cast<size_t>(bottom - top), 1.0f);
    }
    oldest->color = color;
    oldest->top = top;
    oldest->bottom = bottom;
    oldest->tail = tail;
    oldest->draws = draws;
    oldest->used = runNumber;
    return *oldest;
}

namespace {

// The rows a draw's triangles may touch: from the highest to the lowest vertex, as the
// triangles' own bounds are found, within the clip. Empty when top >= bottom.
void FindRows(CDrawQueue::SImpl::SDraw& d) {
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    // The triangles' rows, and their areas (at most the clipped rows' pixels).
    const size_t count = d.triangles.size() / 3;
    d.triangleRows.resize(2 * count);
    double area = 0;
    for (size_t t = 0; t < count; ++t) {
        const SScreenVertex& a = d.vertices[d.triangles[3 * t]];
        const SScreenVertex& b = d.vertices[d.triangles[3 * t + 1]];
        const SScreenVertex& c = d.vertices[d.triangles[3 * t + 2]];
        const int64_t fa = ToFixed(a.y), fb = ToFixed(b.y), fc = ToFixed(c.y);
        const int64_t tlo = std::min({fa, fb, fc}), thi = std::max({fa, fb, fc});
        lo = std::min(lo, tlo);
        hi = std::max(hi, thi);
        d.triangleRows[2 * t] = static_cast<int32_t>(CeilDiv(tlo, kSub));
        d.triangleRows[2 * t + 1] = static_cast<int32_t>(FloorDiv(thi, kSub));
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    for (size_t i = 3 * count; i < d.triangles.size(); ++i) {
        const int64_t fy = ToFixed(d.vertices[d.triangles[i]].y);
        lo = std::min(lo, fy);
        hi = std::max(hi, fy);
    }
    d.top = d.triangles.empty() ? 0 : std::max<int64_t>(d.target.clip.top, CeilDiv(lo, kSub));
    d.bottom =
        d.triangles.empty() ? 0 : std::min<int64_t>(d.target.clip.bottom, FloorDiv(hi, kSub) + 1);
    const double rows = static_cast<double>(std::max<int64_t>(0, d.bottom - d.top));
    d.work = std::min(area * 0.5, rows * static_cast<double>(d.target.clip.right - d.target.clip.left));
}

} // namespace

CDrawQueue::CDrawQueue() : m_impl(std::make_unique<SImpl>()) {}
CDrawQueue::~CDrawQueue() {
    if (m_impl->streaming) { // the helpers let go of the draws
        Run();
    }
}

void CDrawQueue::MakeRoom() {
    // A streamed run never moves its slots: one that has filled them ends here (the draws
    // after it start the next run, which draws the same pixels).
    if (m_impl->streaming && m_impl->count == m_impl->draws.capacity()) {
        Run();
    }
}

bool CDrawQueue::Empty() const {
    return m_impl->count == 0;
}

const CPixelBuffer* CDrawQueue::Color() const {
    return m_impl->count == 0 ? nullptr : m_impl->draws[0]->target.color;
}

CDrawQueue::SImpl::SDraw& CDrawQueue::SImpl::NextDraw(const SDeviceState& state,
                                                       const STextureLevels (&textures)[kStages],
                                                       const SRasterTarget& target) {
    SDraw& d = Next();
    d.target = target;
    DecodeDraw(d.p, state, textures, d.target);
    d.fast = g_fastPaths.load(std::memory_order_relaxed);
    return d;
}

void CDrawQueue::Add(const SDeviceState& state, const STextureLevels (&textures)[kStages],
                     const SRasterTarget& target, std::vector<SScreenVertex>& vertices,
                     std::vector<uint32_t>& triangles) {
    if (!Drawable(target) || triangles.size() < 3) {
        return;
    }
    MakeRoom();
    SImpl& q = *m_impl;
    SImpl::SDraw& d = q.NextDraw(state, textures, target);
    if (d.fast && DrawsNothing(d.p, vertices.data(), triangles.data(), triangles.size() / 3)) {
        return; // not kept
    }
    d.vertices.swap(vertices); // the slot's storage goes back to the caller
    d.triangles.swap(triangles);
    FindRows(d);
    if (d.top >= d.bottom) {
        return; // nothing to draw: not kept
    }
    q.pixels += static_cast<long>((d.bottom - d.top) * (target.clip.right - target.clip.left));
    q.Keep(d);
}

void CDrawQueue::AddFill(CPixelBuffer* color, const RECT& rect, uint32_t argb) {
    if (color == nullptr || rect.left >= rect.right || rect.top >= rect.bottom) {
        return;
    }
    MakeRoom();
    SImpl& q = *m_impl;
    SImpl::SDraw& d = q.Next();
    d.fill = true;
    d.target = SRasterTarget{};
    d.target.color = color;
    d.fillRect = rect;
    d.fillColor = argb;
    d.work = static_cast<double>(rect.bottom - rect.top) * (rect.right - rect.left);
    d.top = rect.top;
    d.bottom = rect.bottom;
    q.pixels += static_cast<long>((rect.bottom - rect.top) * (rect.right - rect.left));
    q.Keep(d);
}

void CDrawQueue::AddDepthFill(CPixelBuffer* color, CPixelBuffer* depth, uint16_t value) {
    MakeRoom();
    SImpl& q = *m_impl;
    SImpl::SDraw& d = q.Next();
    d.fill = true;
    d.fillDepth = depth;
    d.depthValue = value;
    d.target = SRasterTarget{};
    d.target.color = color;
    d.fillRect = {0, 0, static_cast<LONG>(depth->Width()), static_cast<LONG>(depth->Height())};
    d.top = 0;
    d.bottom = depth->Height();
    d.work = static_cast<double>(depth->Width()) * depth->Height();
    q.pixels += static_cast<long>(depth->Width() * depth->Height());
    q.Keep(d);
}

namespace {

void FillRows(const CDrawQueue::SImpl::SDraw& d, int64_t y0, int64_t y1) {
    const LONG top = static_cast<LONG>(std::max<int64_t>(d.top, y0));
    const LONG bottom = static_cast<LONG>(std::min<int64_t>(d.bottom, y1));
    if (d.fillDepth != nullptr) {
        for (LONG y = top; y < bottom; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(d.fillDepth->Row(static_cast<UINT>(y)));
            std::fill(row, row + d.fillDepth->Width(), d.depthValue);
        }
        return;
    }
    FillRect(*d.target.color, {d.fillRect.left, top, d.fillRect.right, bottom}, d.fillColor);
}


// Asks for `bytes` from `at` to be brought into this processor's cache.
void PrefetchLines(const void* at, size_t bytes) {
    const char* c = static_cast<const char*>(at);
    for (size_t o = 0; o < bytes; o += 64) {
        _mm_prefetch(c + o, _MM_HINT_T0);
    }
}

// A kept draw was written by the calling thread on another processor, and every band it reaches
// reads it from there: a band asks for the record of the draw after next it reaches (its
// pipeline up to its second stage, its target, fill and vectors' words), and for the vertices,
// triangles and rows of the next one (whose record it asked for a draw before), while it draws
// the one at hand. Only draws below `to` (those published) are read.
class CDrawsAhead {
public:
    CDrawsAhead(const CDrawQueue::SImpl& q, size_t to, int64_t y0, int64_t y1)
        : m_q(q), m_to(to), m_y0(y0), m_y1(y1) {}

    // Called at each draw `i` that reaches the rows.
    void Ask(size_t i) {
        m_next = Reaching(std::max(m_next, i + 1));
        if (m_next >= m_to) {
            return;
        }
        const CDrawQueue::SImpl::SDraw& n = *m_q.draws[m_next];
        if (!n.fill) {
            PrefetchLines(n.vertices.data(),
                          std::min<size_t>(n.vertices.size() * sizeof(SScreenVertex), 1024));
            PrefetchLines(n.triangles.data(),
                          std::min<size_t>(n.triangles.size() * sizeof(uint32_t), 256));
            PrefetchLines(n.triangleRows.data(),
                          std::min<size_t>(n.triangleRows.size() * sizeof(int32_t), 128));
        }
        m_after = Reaching(std::max(m_after, m_next + 1));
        if (m_after < m_to) {
            const CDrawQueue::SImpl::SDraw& a = *m_q.draws[m_after];
            PrefetchLines(&a.p, offsetof(SPipeline, stages) + 2 * sizeof(SStage));
            PrefetchLines(&a.target,
                          static_cast<size_t>(reinterpret_cast<const char*>(&a.work + 1) -
                                              reinterpret_cast<const char*>(&a.target)));
        }
    }

private:
    size_t Reaching(size_t i) const {
        while (i < m_to) {
            if (m_q.rows[i].Reach(m_y0, m_y1)) {
                break;
            }
            ++i;
        }
        return i;
    }

    const CDrawQueue::SImpl& m_q;
    size_t m_to;
    int64_t m_y0, m_y1;
    size_t m_next = 0, m_after = 0;
};

// The draws [from, to)'s part in the rows [y0, y1) (a band), in their order. A draw crossing the
// rows' edges is drawn with a copy of its pipeline whose target's clip is narrowed to them. A
// fill of whole rows is made only when the next draw to reach the rows does not draw its first
// rectangle as if over it (as RasterTriangles takes a kept clear over), each band for its own
// rows: a depth fill between the two writes other memory and is made in its place. `under`: the
// colour fill not made yet (SIZE_MAX: none), carried from one call to the next over the same
// rows (MakeUnder makes it once the draws are done).
void MakeUnder(const CDrawQueue::SImpl& q, size_t& under, int64_t y0, int64_t y1) {
    if (under != SIZE_MAX) {
        FillRows(*q.draws[under], y0, y1);
        under = SIZE_MAX;
    }
}

void DrawRows(const CDrawQueue::SImpl& q, size_t from, size_t to, int64_t y0, int64_t y1,
              size_t& under) {
    SRasterTarget target;
    SPipeline p;
    CDrawsAhead ahead(q, to, y0, y1);
    for (size_t i = from; i < to; ++i) {
        const CDrawQueue::SImpl::SRows& r = q.rows[i];
        if (!r.Reach(y0, y1)) {
            continue;
        }
        ahead.Ask(i);
        const CDrawQueue::SImpl::SDraw& d = *q.draws[i];
        if (d.fill) {
            if (d.fillDepth == nullptr) {
                MakeUnder(q, under, y0, y1);
                if (d.fillRect.left == 0 &&
                    d.fillRect.right == static_cast<LONG>(d.target.color->Width()) &&
                    d.target.color->Bpp() == 4) {
                    under = i;
                    continue;
                }
            }
            FillRows(d, y0, y1);
            continue;
        }
        const SPipeline* dp = &d.p;
        const int32_t* triangleRows = nullptr;
        if (r.top < y0 || r.bottom > y1) {
            target = d.target;
            target.clip.top = static_cast<LONG>(std::max<int64_t>(target.clip.top, y0));
            target.clip.bottom = static_cast<LONG>(std::min<int64_t>(target.clip.bottom, y1));
            CopyPipeline(p, d.p);
            p.target = &target;
            dp = &p;
            triangleRows = d.triangleRows.data();
        }
        const uint32_t* tri = d.triangles.data();
        size_t count = d.triangles.size() / 3;
        if (under != SIZE_MAX) {
            const CDrawQueue::SImpl::SDraw& u = *q.draws[under];
            const SFillUnder fill{u.fillColor, std::max<int64_t>(u.top, y0),
                                  std::min<int64_t>(u.bottom, y1)};
            if (d.fast && count >= 2 && d.target.color == u.target.color &&
                DrawCoverOverFill(*dp, d.vertices.data(), tri, fill)) {
                under = SIZE_MAX;
                tri += 6;
                count -= 2;
                if (triangleRows != nullptr) {
                    triangleRows += 4;
                }
            } else {
                MakeUnder(q, under, y0, y1);
            }
        }
        DrawDecoded(*dp, d.vertices.data(), tri, count, d.fast, triangleRows, y0, y1);
    }
}
} // namespace

namespace {

// Moves each band's rows' factors towards the band's share of the run's time over its share of
// the weighed work (`weighed`: each row's, as the cut used them): by the square root of that
// ratio, at most 2 either way a run, so that one slow band (a thread kept off its processor)
// moves the next cut only a little. The factors keep a mean of 1 within [1/64, 64].
void LearnRowCosts(CDrawQueue::SImpl::SRowCosts& costs, const std::vector<double>& weighed,
                   const std::vector<int64_t>& edges, const std::vector<uint64_t>& bandNs) {
    const size_t bands = bandNs.size();
    double time = 0, work = 0;
    for (size_t b = 0; b < bands; ++b) {
        time += static_cast<double>(bandNs[b]);
    }
    const auto rows = static_cast<size_t>(costs.bottom - costs.top);
    for (size_t y = 0; y < rows; ++y) {
        work += weighed[y];
    }
    if (!(time > 0) || !(work > 0)) {
        return;
    }
    double factors = 0;
    for (size_t b = 0; b < bands; ++b) {
        const auto y0 = static_cast<size_t>(edges[b] - costs.top),
                   y1 = static_cast<size_t>(edges[b + 1] - costs.top);
        double share = 0;
        for (size_t y = y0; y < y1; ++y) {
            share += weighed[y];
        }
        const double ratio = share > 0 ? (static_cast<double>(bandNs[b]) / time) / (share / work)
                                       : 4.0;
        const auto step = static_cast<float>(std::sqrt(std::clamp(ratio, 0.25, 4.0)));
        for (size_t y = y0; y < y1; ++y) {
            costs.factor[y] *= step;
            factors += costs.factor[y];
        }
    }
    const auto norm = static_cast<float>(static_cast<double>(rows) / factors);
    for (float& f : costs.factor) {
        f = std::clamp(f * norm, 1.0f / 64, 64.0f);
    }
}

} // namespace

void CDrawQueue::SImpl::Publish(long added) {
    if (streaming) {
        stream.published.store(count);
        PokeStream(added);
        const int step = RasterStreamStepForTests();
        if (step > 0 && count % static_cast<size_t>(step) == 0) {
            DrainStream();
        }
        return;
    }
    // A run streams once it has the pixels worth sharing and draws enough that its submission
    // takes a while: a run of a few large draws gains little from starting on its first.
    if (!streamRefused && pixels >= RasterBandMinimum() && count >= RasterStreamDraws() &&
        mirabu::RasterThreads() > 1 && mirabu::RasterStreaming() &&
        LongestOn(draws[0]->target.color) >= RasterStreamLongRun()) {
        OpenStream();
    }
}

void CDrawQueue::SImpl::OpenStream() {
    const CPixelBuffer* color = draws[0]->target.color;
    const auto height = static_cast<int64_t>(color->Height());
    const int threads = mirabu::RasterThreads();
    // More bands than threads, taken by whoever is free: the caller shares what is left when
    // the run ends.
    const int bands = static_cast<int>(
        std::clamp<int64_t>(std::min<int64_t>(kStreamBandsPerThread * threads, height / 8), 1, 64));
    if (bands < 2) {
        streamRefused = true;
        return;
    }
    // Slots that do not move while the helpers read them.
    if (draws.capacity() < kStreamSlots) {
        draws.reserve(kStreamSlots);
    }
    if (rows.capacity() < draws.capacity()) {
        rows.reserve(draws.capacity());
    }
    // The cut: each band about the same share of what the rows cost in the last streamed run on
    // the target (even rows before one), at least one row a band.
    const SStreamCut* cut = nullptr;
    for (const SStreamCut& c : streamCuts) {
        if (c.color == color && c.height == height && c.used != 0) {
            cut = &c;
        }
    }
    std::vector<int64_t>& e = stream.edges;
    e.assign(static_cast<size_t>(bands) + 1, height);
    e[0] = 0;
    if (cut != nullptr) {
        double total = 0;
        for (const float f : cut->cost) {
            total += f;
        }
        double sum = 0;
        int next = 1;
        for (int64_t y = 0; y < height && next < bands; ++y) {
            sum += cut->cost[static_cast<size_t>(y)];
            while (next < bands && sum >= total * next / bands) {
                e[static_cast<size_t>(next)] = y + 1;
                ++next;
            }
        }
    } else {
        for (int k = 1; k < bands; ++k) {
            e[static_cast<size_t>(k)] = height * k / bands;
        }
    }
    for (int k = 1; k < bands; ++k) {
        e[static_cast<size_t>(k)] = std::clamp<int64_t>(e[static_cast<size_t>(k)],
                                                        e[static_cast<size_t>(k) - 1] + 1,
                                                        height - (bands - k));
    }
    stream.q = this;
    stream.bands = bands;
    stream.batch = RasterStreamStepForTests() > 0 ? 1 : kStreamBatch;
    stream.tail = nullptr;
    stream.costOf = RasterBandCostForTests();
    for (int b = 0; b < bands; ++b) {
        SStreamBand& d = stream.band[static_cast<size_t>(b)];
        d.next.store(0, std::memory_order_relaxed);
        d.under = SIZE_MAX;
        d.finished.store(false, std::memory_order_relaxed);
        d.ns = 0;
    }
    stream.closed.store(false, std::memory_order_relaxed);
    stream.published.store(count, std::memory_order_relaxed);
    if (!d3d::StartStream(bands, &stream)) { // published by the start's release
        streamRefused = true;
        return;
    }
    streaming = true;
}

void CDrawQueue::SImpl::SStream::Advance(int b) {
    SStreamBand& d = band[static_cast<size_t>(b)];
    const uint64_t begin = costOf == nullptr ? __rdtsc() : 0;
    // Closed after the last draw was published: once closed is seen, so is every draw.
    const bool closing = closed.load(std::memory_order_acquire);
    const size_t to = published.load(std::memory_order_acquire);
    const int64_t y0 = edges[static_cast<size_t>(b)], y1 = edges[static_cast<size_t>(b) + 1];
    DrawRows(*q, d.next.load(std::memory_order_relaxed), to, y0, y1, d.under);
    d.next.store(to, std::memory_order_relaxed);
    if (closing) {
        MakeUnder(*q, d.under, y0, y1);
        if (tail != nullptr) {
            const int64_t t0 = std::max<int64_t>(y0, tailTop), t1 = std::min<int64_t>(y1, tailBottom);
            if (t0 < t1) {
                (*tail)(static_cast<long>(t0), static_cast<long>(t1));
            }
        }
        d.finished.store(true, std::memory_order_relaxed);
    }
    if (costOf != nullptr) {
        if (closing) {
            d.ns = costOf(static_cast<long>(y0), static_cast<long>(y1));
        }
    } else {
        d.ns += __rdtsc() - begin; // ticks: only the bands' shares are used
    }
}

// Each row's cost in the run ended (its band's time spread over the band's rows, a mean of 1),
// averaged with what the target's rows cost before.
void CDrawQueue::SImpl::LearnStreamCut() {
    const CPixelBuffer* color = draws[0]->target.color;
    const int64_t height = stream.edges.back();
    ++runNumber;
    SStreamCut* c = &streamCuts[0];
    bool found = false;
    for (SStreamCut& k : streamCuts) {
        if (k.color == color && k.height == height && k.used != 0) {
            c = &k;
            found = true;
            break;
        }
        if (k.used < c->used) {
            c = &k;
        }
    }
    double total = 0;
    for (int b = 0; b < stream.bands; ++b) {
        total += static_cast<double>(stream.band[static_cast<size_t>(b)].ns);
    }
    if (!(total > 0)) {
        return;
    }
    if (!found) {
        c->color = color;
        c->height = height;
        c->cost.assign(static_cast<size_t>(height), 1.0f);
    }
    c->used = runNumber;
    for (int b = 0; b < stream.bands; ++b) {
        const int64_t y0 = stream.edges[static_cast<size_t>(b)],
                      y1 = stream.edges[static_cast<size_t>(b) + 1];
        const auto fresh = static_cast<float>(
            static_cast<double>(stream.band[static_cast<size_t>(b)].ns) /
            static_cast<double>(y1 - y0) * static_cast<double>(height) / total);
        for (int64_t y = y0; y < y1; ++y) {
            float& f = c->cost[static_cast<size_t>(y)];
            f = std::clamp(0.5f * f + 0.5f * fresh, 1.0f / 64, 64.0f);
        }
    }
}

void CDrawQueue::Run() {
    RunThen(0, 0, 0, {});
}

void CDrawQueue::RunThen(long tailTop, long tailBottom, long tailWidth,
                         const std::function<void(long, long)>& tail) {
    SImpl& q = *m_impl;
    const bool hasTail = tailTop < tailBottom;
    if (q.count == 0) {
        if (hasTail) {
            ForRowBands(tailTop, tailBottom, tailWidth, tail);
        }
        return;
    }
    const int threads = mirabu::RasterThreads();
    q.streamRefused = false;
    q.CountRun();
    if (q.streaming) {
        SImpl::SStream& st = q.stream;
        const int64_t height = st.edges.back();
        // The bands cover the tail's rows too when they are the target's.
        const bool tailShared = hasTail && tailTop >= 0 && tailBottom <= height && threads > 1 &&
                                tailBottom - tailTop >= 2 * threads &&
                                (tailBottom - tailTop) * tailWidth >= RasterCopyMinimum();
        if (tailShared) {
            st.tail = &tail;
            st.tailTop = tailTop;
            st.tailBottom = tailBottom;
        }
        st.closed.store(true);
        FinishStream();
        CountBandRun(q.count, true);
        CountStreamedRun();
        if (tailShared) {
            CountTailRun();
        }
        q.LearnStreamCut();
        q.streaming = false;
        q.count = 0;
        q.pixels = 0;
        if (hasTail && !tailShared) {
            ForRowBands(tailTop, tailBottom, tailWidth, tail);
        }
        return;
    }
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (size_t i = 0; i < q.count; ++i) {
        const SImpl::SRows& d = q.rows[i];
        if (d.top < d.bottom) {
            top = std::min(top, d.top);
            bottom = std::max(bottom, d.bottom);
        }
    }
    if (top >= bottom) { // every draw clipped away
        CountBandRun(q.count, false);
        q.count = 0;
        q.pixels = 0;
        if (hasTail) {
            ForRowBands(tailTop, tailBottom, tailWidth, tail);
        }
        return;
    }
    // The bands cover the tail's rows too: each band copies its own rows once it has drawn them.
    const bool tailShared = hasTail && threads > 1 && tailBottom - tailTop >= 2 * threads &&
                            (tailBottom - tailTop) * tailWidth >= RasterCopyMinimum();
    if (tailShared) {
        top = std::min<int64_t>(top, tailTop);
        bottom = std::max<int64_t>(bottom, tailBottom);
    }
    // Bands of at least kMinRows rows, twice as many as threads so that uneven bands even out.
    constexpr int64_t kMinRows = 8;
    const int64_t rows = bottom - top;
    const int bands = static_cast<int>(
        std::clamp<int64_t>(std::min<int64_t>(2 * threads, rows / kMinRows), 1, 256));
    // Draws too few to share are still drawn in bands when the tail's rows are shared: one run
    // for both instead of two.
    const bool banded = threads > 1 && bands > 1 && (q.pixels >= RasterBandMinimum() || tailShared);
    // Bands of about equal cost: each draw's work spread evenly over its rows, each row's sum
    // (and a little for every row: set-ups, the tail) weighed by what the same rows cost in the
    // last runs; the rows cut where the weighed work summed reaches each band's share (at least
    // one row a band).
    std::vector<double>& perRow = q.perRow;
    std::vector<int64_t>& edges = q.edges;
    SImpl::SRowCosts* costs = nullptr;
    if (banded) {
        perRow.assign(static_cast<size_t>(rows) + 1, 0.0);
        double expected = 0;
        for (size_t i = 0; i < q.count; ++i) {
            const SImpl::SRows& d = q.rows[i];
            if (d.top >= d.bottom) {
                continue;
            }
            const double w = (d.work + 1.0) / static_cast<double>(d.bottom - d.top);
            perRow[static_cast<size_t>(d.top - top)] += w;
            perRow[static_cast<size_t>(d.bottom - top)] -= w;
            expected += d.work + 1.0;
        }
        costs = &q.CostsOf(q.draws[0]->target.color, top, bottom, tailShared, q.count);
        const double base = expected / static_cast<double>(rows) / 16;
        double rate = 0, total = 0;
        for (int64_t y = 0; y < rows; ++y) {
            const auto i = static_cast<size_t>(y);
            rate += perRow[i];
            perRow[i] = (std::max(rate, 0.0) + base) * costs->factor[i];
            total += perRow[i];
        }
        edges.assign(static_cast<size_t>(bands) + 1, bottom);
        edges[0] = top;
        double sum = 0;
        int next = 1;
        for (int64_t y = top; y < bottom && next < bands; ++y) {
            sum += perRow[static_cast<size_t>(y - top)];
            while (next < bands && sum >= total * next / bands) {
                edges[static_cast<size_t>(next)] = y + 1;
                ++next;
            }
        }
        for (int k = 1; k < bands; ++k) { // at least one row a band
            edges[static_cast<size_t>(k)] = std::clamp<int64_t>(
                edges[static_cast<size_t>(k)], edges[static_cast<size_t>(k) - 1] + 1,
                bottom - (bands - k));
        }
        q.bandNs.assign(static_cast<size_t>(bands), 0);
    }
    auto drawRows = [&](int64_t y0, int64_t y1) {
        size_t under = SIZE_MAX;
        DrawRows(q, 0, q.count, y0, y1, under);
        MakeUnder(q, under, y0, y1);
    };
    const auto costOf = RasterBandCostForTests();
    auto band = [&](int b) {
        const int64_t y0 = edges[static_cast<size_t>(b)], y1 = edges[static_cast<size_t>(b) + 1];
        const auto begin = std::chrono::steady_clock::now();
        drawRows(y0, y1);
        if (tailShared) {
            const int64_t t0 = std::max<int64_t>(y0, tailTop),
                          t1 = std::min<int64_t>(y1, tailBottom);
            if (t0 < t1) {
                tail(static_cast<long>(t0), static_cast<long>(t1));
            }
        }
        // Read by the calling thread once the run has ended.
        q.bandNs[static_cast<size_t>(b)] =
            costOf != nullptr ? costOf(static_cast<long>(y0), static_cast<long>(y1))
                              : static_cast<uint64_t>(
                                    std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - begin)
                                        .count());
    };
    CountBandRun(q.count, banded);
    if (banded && tailShared) {
        CountTailRun();
    }
    if (!banded) {
        const bool traced = threads > 1 && RasterRunTraced();
        const auto begin =
            traced ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        drawRows(top, bottom); // every draw wholly inside
        if (traced) {
            CountAloneTime(static_cast<unsigned long long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - begin)
                    .count()));
        }
    } else {
        RunBands(bands, band);
        LearnRowCosts(*costs, perRow, edges, q.bandNs);
    }
    q.count = 0;
    q.pixels = 0;
    if (hasTail && !(banded && tailShared)) {
        ForRowBands(tailTop, tailBottom, tailWidth, tail);
    }
}

} // namespace mirabu::d3d

bool mirabu::d3d::FastPaths() {
    return g_fastPaths.load(std::memory_order_relaxed);
}

void mirabu::SetRasterFastPaths(bool enabled) {
    mirabu::d3d::g_fastPaths = enabled;
}
