// Enlarged point-sampled sprites: spans filled from a table of texel columns made once per
// triangle.
#include "platform/d3d/RasterInternal.h"

namespace mirabu::d3d::raster {

bool BuildColumnRuns(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                     int64_t minX, int64_t maxX, int64_t rows, SColumnRuns* runs) {
    const int64_t count = maxX - minX + 1;
    if (rows < 4 || count < 16 || t.perspective ||
        !TexelsReplaceTarget(p, t, st, p.stageCount == 2)) {
        return false;
    }
    const int ua = t.uvAt[p.stages[0].coordSet];
    const double a0 = t.a0[ua], dx = t.dx[ua];
    const double W = static_cast<double>(st.level->Width());
    if (!(t.dy[ua] == 0.0 && t.dx[ua + 1] == 0.0 && std::isfinite(a0) && std::isfinite(dx) &&
          dx != 0.0 && std::fabs(dx) * W <= 1.0 / 3.0)) {
        return false;
    }
    // |u| and |dx (x - x0)| stay below B; a start is off L by two roundings of at most B 2^-53
    // each, every serial step by one; the table's own L by two more: 2^-52 (count + 4) B in
    // all, doubled to spare.
    const double reach = std::max(std::fabs(static_cast<double>(minX) - t.x0),
                                  std::fabs(static_cast<double>(maxX) - t.x0)) +
                         1.0;
    const double B = std::fabs(a0) + std::fabs(dx) * reach;
    if (!(B * W < 0x1p29)) {
        return false;
    }
    const double margin = 2.0 * (static_cast<double>(count) + 8.0) * B * W * 0x1p-52;
    runs->minX = minX;
    runs->col.resize(static_cast<size_t>(count));
    runs->end.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const double at = (a0 + dx * (static_cast<double>(minX + i) - t.x0)) * W;
        const int c = FloorToInt(at);
        const double f = at - static_cast<double>(c);
        if (!(f > margin && 1.0 - f > margin)) {
            return false; // a pixel too near a texel's edge: walk as before
        }
        runs->col[static_cast<size_t>(i)] = c;
    }
    runs->end[static_cast<size_t>(count - 1)] = static_cast<int32_t>(count);
    for (int64_t i = count - 2; i >= 0; --i) {
        const auto k = static_cast<size_t>(i);
        runs->end[k] =
            runs->col[k + 1] == runs->col[k] ? runs->end[k + 1] : static_cast<int32_t>(i + 1);
    }
    return true;
}

namespace {

// Pixels [i, e) of a row (indices from runs.minX) from the table, texels: the texel row.
void FillFromRuns(const SColumnRuns& runs, const uint32_t* texels, int wMask, uint32_t texelOr,
                  uint32_t* out, int32_t i, int32_t e) {
    const int32_t* col = runs.col.data();
    const int32_t* end = runs.end.data();
    while (i < e) {
        const int32_t stop = std::min(end[i], e);
        const uint32_t v = texels[col[i] & wMask] | texelOr;
        if (stop - i >= 4) {
            const __m128i vv = _mm_set1_epi32(static_cast<int>(v));
            for (int32_t j = i; j < stop - 4; j += 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), vv);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stop - 4), vv);
        } else {
            for (int32_t j = i; j < stop; ++j) {
                out[j] = v;
            }
        }
        i = stop;
    }
}

} // namespace

// The span [xs, xe) of row y from the table (the texel row as the walk finds it).
void FillSpanFromRuns(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                      const SColumnRuns& runs, int y, int xs, int xe, SRunRow* last) {
    const int va = t.uvAt[p.stages[0].coordSet] + 1;
    const double ox = xs - t.x0, oy = y - t.y0;
    const double v0 = t.a0[va] + t.dx[va] * ox + t.dy[va] * oy;
    const int ty = FloorToInt(v0 * static_cast<double>(st.level->Height())) &
                   (static_cast<int>(st.level->Height()) - 1);
    const int wMask = static_cast<int>(st.level->Width()) - 1;
    const auto* texels = reinterpret_cast<const uint32_t*>(
        st.level->Bits() + static_cast<size_t>(ty) * st.level->Pitch());
    CPixelBuffer& rt = *p.target->color;
    auto* row = reinterpret_cast<uint32_t*>(rt.Row(static_cast<UINT>(y)));
    uint32_t* out = row + runs.minX;
    const auto i = static_cast<int32_t>(xs - runs.minX);
    const auto e = static_cast<int32_t>(xe - runs.minX);
    const int from = std::max(xs, last->xs), to = std::min(xe, last->xe);
    if (last->valid && last->y == y - 1 && last->ty == ty && from < to) {
        std::memcpy(row + from, rt.Row(static_cast<UINT>(y - 1)) + static_cast<size_t>(from) * 4,
                    static_cast<size_t>(to - from) * 4);
        FillFromRuns(runs, texels, wMask, st.texelOr, out, i,
                     static_cast<int32_t>(from - runs.minX));
        FillFromRuns(runs, texels, wMask, st.texelOr, out, static_cast<int32_t>(to - runs.minX), e);
    } else {
        FillFromRuns(runs, texels, wMask, st.texelOr, out, i, e);
    }
    *last = {y, ty, xs, xe, true};
}

} // namespace mirabu::d3d::raster
