// The software rasteriser of the fixed-function pipeline: triangles of screen-space vertices into
// a colour target (and depth target), with Direct3D 9's rules:
// - pixel centres at integer coordinates and the top-left fill rule (vertex positions are snapped
//   to 1/256 pixel, edge tests are exact integer arithmetic);
// - attributes interpolated at pixel centres (perspective-correct when rhw differs);
// - 8-bit channel arithmetic rounded as Mul255 (PixelFormat.h) everywhere;
// - texture stages with the D3DTOP operations, alpha test, depth test, blending, colour-write mask.
// Axis-aligned quads whose texels map 1:1 onto pixels (and solid quads) take a fast path, and
// triangles of the common one- and two-stage states a span shader with the per-pixel decisions
// hoisted; both give the same pixels as the general path (SetRasterFastPaths turns them off).
#pragma once

#include "platform/d3d/DeviceState.h"
#include "platform/d3d/PixelFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mirabu::d3d {

constexpr DWORD kMaxTexCoordSets = 8;
constexpr int kMaxLevels = 16;

struct SScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular; // ARGB; specular alpha carries the vertex fog factor
    float uv[kMaxTexCoordSets][2];
};

struct STextureLevels {
    const CPixelBuffer* level[kMaxLevels];
    int count = 0; // 0: no texture bound (reads as opaque white)
};

// Upper bounds of a 16-bit depth buffer's values: for each row, one bound a run of kRun pixels
// (the runs counted from the row's first pixel), never below any depth of its run unless the run
// is marked as written since. A span whose every depth lies beyond the bounds of the runs it
// crosses fails a less, less-or-equal or equal depth test at every pixel, known without its depth
// row being read. The buffer's whole fills set the bounds; its partial fills raise them; anything
// else that writes the buffer outside the rasteriser forgets them (every bound the largest
// depth); the draws that write depth mark the runs they wrote (a bit a run), whose bounds are
// made again from the row when next asked, each band for its own rows.
class CDepthBounds {
public:
    static constexpr int kRun = 32;
    void Allocate(UINT width, UINT height);
    // Every pixel now holds `value`.
    void Fill(uint16_t value);
    // The pixels of r (within the buffer) now hold `value`.
    void FillRect(const RECT& r, uint16_t value);
    // The pixels may now hold anything.
    void Forget() { Fill(0xFFFF); }
    // Whether every depth of pixels [xs, xe) of row y (xs < xe, within the buffer; `zrow` the
    // row's depths) is below `least` (at most `least` when `orEqual`). The marked runs asked are
    // made again on the way, up to the first that does not lie below.
    bool Below(int64_t y, int64_t xs, int64_t xe, uint16_t least, bool orEqual,
               const uint16_t* zrow) {
        const auto row = static_cast<size_t>(y);
        uint16_t* b = m_most.data() + row * static_cast<size_t>(m_perRow);
        uint64_t* marks = m_marks.data() + row * static_cast<size_t>(m_words);
        const int limit = orEqual ? least : least - 1; // every depth at most this
        for (int64_t i = xs / kRun, last = (xe - 1) / kRun; i <= last; ++i) {
            const uint64_t bit = uint64_t{1} << (i & 63);
            if ((marks[i >> 6] & bit) != 0) {
                marks[i >> 6] &= ~bit;
                b[i] = RunMost(zrow, i);
            }
            if (b[i] > limit) {
                return false;
            }
        }
        return true;
    }
    // Pixels [xs, xe) of row y may have been written: their runs marked.
    void Written(int64_t y, int64_t xs, int64_t xe) {
        uint64_t* marks = m_marks.data() + static_cast<size_t>(y) * static_cast<size_t>(m_words);
        const int64_t first = xs / kRun, last = (xe - 1) / kRun;
        for (int64_t w = first >> 6; w <= last >> 6; ++w) {
            const int64_t lo = std::max(first, w * 64) - w * 64, hi = std::min(last, w * 64 + 63) - w * 64;
            marks[w] |= (~uint64_t{0} << lo) & (~uint64_t{0} >> (63 - hi));
        }
    }

private:
    // The largest depth of run i of the row zrow.
    uint16_t RunMost(const uint16_t* zrow, int64_t i) const;
    std::vector<uint16_t> m_most;
    std::vector<uint64_t> m_marks; // the marked runs of each row, m_words words a row
    int m_words = 0;
    int m_perRow = 0, m_width = 0, m_height = 0;
};

struct SRasterTarget {
    CPixelBuffer* color = nullptr;
    CPixelBuffer* depth = nullptr; // null when no depth buffer is bound
    // The depth buffer's bounds (with depth): kept by the draws that write depth.
    CDepthBounds* depthBounds = nullptr;
    RECT clip = {};                // viewport, scissor and target bounds combined
    // A fill of the whole colour target with fillArgb still to be made before the draw (a
    // 32-bit target): RasterTriangles makes it, or draws a first rectangle covering every pixel
    // as if over it.
    bool fillPending = false;
    uint32_t fillArgb = 0;
};

// Fills the whole of a colour target with an ARGB colour (FillRect), its rows shared by the
// drawing threads (ForRowBands).
void FillColor(CPixelBuffer& pixels, uint32_t argb);

// Whether the fast paths are on (SetRasterFastPaths; the vertex processing's too).
bool FastPaths();

// Draws triangles given as index triples into `vertices`, in the order given.
void RasterTriangles(const SDeviceState& state, const STextureLevels (&textures)[kStages],
                     const SRasterTarget& target, const SScreenVertex* vertices,
                     const uint32_t* triangles, size_t triangleCount);

// A frame's draws kept to be drawn together in horizontal bands of rows, one band a thread
// (RasterThreads.h): each draw is decoded when it is added (the state and texture levels as they
// are then) and keeps its screen-space triangles; every band draws every draw that reaches its
// rows, in the order added, through the same code as RasterTriangles with the clip narrowed to the
// band, so the pixels are those of drawing the draws one by one. The caller keeps what the draws
// read and write unchanged until Run: their targets are the same surfaces, no draw samples
// them, and no texel they read changes.
class CDrawQueue {
public:
    CDrawQueue();
    ~CDrawQueue();
    CDrawQueue(const CDrawQueue&) = delete;
    CDrawQueue& operator=(const CDrawQueue&) = delete;

    // Keeps a draw of `triangles` (index triples into `vertices`). The draw takes the vectors'
    // contents; they are left holding storage of the queue's to be reused (their contents
    // unspecified).
    void Add(const SDeviceState& state, const STextureLevels (&textures)[kStages],
             const SRasterTarget& target, std::vector<SScreenVertex>& vertices,
             std::vector<uint32_t>& triangles);
    // A fill of `rect` (inside the target) with one ARGB colour, kept in order with the draws.
    void AddFill(CPixelBuffer* color, const RECT& rect, uint32_t argb);
    // A fill of the whole of the 16-bit `depth` with `value`, kept in order with the draws into
    // `color`.
    void AddDepthFill(CPixelBuffer* color, CPixelBuffer* depth, uint16_t value);
    bool Empty() const;
    // The colour target of the draws kept (null when empty).
    const CPixelBuffer* Color() const;
    // Draws every draw kept and empties the queue.
    void Run();
    // Run, then tail(y0, y1) over parts of the rows [tailTop, tailBottom) of `tailWidth` pixels
    // (a copy of the finished target): where ForRowBands would share the tail's rows between the
    // threads, each band runs the tail over its own rows after its draws, in the same run; else
    // the tail follows the draws as ForRowBands runs it. The tail reads only the rows it is given.
    void RunThen(long tailTop, long tailBottom, long tailWidth,
                 const std::function<void(long, long)>& tail);

    struct SImpl; // the kept draws (Raster.cpp)

private:
    void MakeRoom();
    std::unique_ptr<SImpl> m_impl;
};

// Wireframe: the triangles that survive culling become their three edges, each a quad one pixel
// wide across its minor axis, to be drawn as solid triangles without culling.
void WireframeEdges(DWORD cullMode, std::vector<SScreenVertex>* vertices,
                    std::vector<uint32_t>* triangles);

// Whether the processor has AVX2: the vector kernels compiled for it (MIRABU_TARGET_AVX2) run
// only then, and give the same results as their SSE2 twins. Inline: the spans ask it many
// times a row.
inline bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}
#define MIRABU_TARGET_AVX2 __attribute__((target("avx2")))
// Whether the 32-bit blend kernels take sixteen pixels at a time (processors with AVX-512 byte
// and word lanes), with the same results as eight at a time. SetBlendAvx512(false) keeps them at
// eight, so tests check both kernels on such processors; on by default.
bool HaveAvx512();
void SetBlendAvx512(bool allowed);

// Blend of one span of source colours into a row of the target: the blend states decoded once.
struct SBlendState {
    bool enabled = false;
    DWORD src = D3DBLEND_ONE, dst = D3DBLEND_ZERO, op = D3DBLENDOP_ADD;
    DWORD srcA = D3DBLEND_ONE, dstA = D3DBLEND_ZERO, opA = D3DBLENDOP_ADD;
    uint32_t writeMask = 0xFFFFFFFF; // ARGB bits written (from COLORWRITEENABLE)
    uint32_t factor = 0xFFFFFFFF;    // D3DRS_BLENDFACTOR
    // Copy: ONE, ZERO; normal: SRCALPHA, INVSRCALPHA; add: SRCALPHA, ONE; reverse subtract:
    // SRCALPHA, ONE, REVSUBTRACT; multiply: DESTCOLOR, ZERO (the same for alpha in each).
    enum EKind { kCopy, kNormal, kAdd, kRevSub, kMultiply, kGeneric } kind = kCopy;
};
SBlendState DecodeBlend(const SDeviceState& state);
// dst points at the first pixel of the span; mask (may be null) is 0 for pixels not written.
void BlendSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const uint32_t* src,
               const uint8_t* mask, int count);
// One stage of the simple rule on 32-bit colours, per channel:
// Mul255((texel & texA) | (current & curA) | constA, (texel & texB) | (current & curB) | constB).
struct SStageRule {
    uint32_t texA = 0, curA = 0, constA = 0, texB = 0, curB = 0, constB = 0;
};
// Source colours made from texels on the way into the blend: texels | texelOr, through the first
// rule where it applies (its current colour unused), then the second rule where it applies,
// reading texels2 (may be null: zero) with the first result as current. With rows above 1 the
// span repeats down the rows, texels (one stage's only) and target advancing by their pitches.
struct SStagedSpan {
    const uint32_t* texels = nullptr;
    const uint32_t* texels2 = nullptr;
    int rows = 1;
    size_t texelPitch = 0, targetPitch = 0; // bytes
    uint32_t texelOr = 0;
    bool firstApplies = false, secondApplies = false;
    SStageRule first, second;
};
// BlendSpan of the staged colours (row by row) in one pass: for 32-bit targets, every channel
// written and the blends with vector kernels other than the copy; false (nothing drawn) otherwise.
bool BlendStagedSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const SStagedSpan& span,
                     int count);
// The end of a 3D span in one pass: each pixel's colour made from its texel by the stage rule
// where `applies` (the rule's current colour read from `diffuse`, which may be null: zero), its
// colour channels fogged by its factor where `fog` is set (Mul255(c, f) + Mul255(fog colour,
// 255 - f), the alpha kept), then blended into the target where `mask` (may be null: every
// pixel) is set and the alpha test passes. For 32-bit targets with every channel written and
// the blends with vector kernels, on processors with AVX2; false (nothing drawn) otherwise.
struct SShadedSpan {
    const uint32_t* texels = nullptr;
    const uint32_t* diffuse = nullptr;
    bool applies = false;
    SStageRule rule;
    const uint8_t* fog = nullptr;
    uint32_t fogColor = 0;
    const uint8_t* mask = nullptr;
    // With the alpha test, the pixels whose alpha fails it are not drawn, and the depths of the
    // pixels drawn are written to `depth` (may be null: none) from `depthValues`.
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    uint16_t* depth = nullptr;
    const uint16_t* depthValues = nullptr;
};
// Whether BlendShadedSpan draws spans into targets of this format under this blend.
bool ShadedSpanBlends(const SBlendState& b, D3DFORMAT format);
bool BlendShadedSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const SShadedSpan& span,
                     int count);
// A row of point-sampled texels of one constant alpha: pixel k's source is
// (row[col[k]] & keep) | texelOr, but for the doubtful pixels fixAt[f] (ascending), whose
// texel columns are fixCol[f]. The row is taken in groups of `group` pixels (PointRowGroup());
// base[g], for the group of pixels from group * g: with sixteen, col[16 g] where their columns
// all lie in [base, base + 32) and the row has the texels up to base + 32; with eight,
// col[8 g] where the group is whole and its columns are base, base + 1, ..., base + 7; else -1.
struct SPointRow {
    const uint32_t* row = nullptr;
    const int32_t* col = nullptr;
    const int32_t* base = nullptr;
    uint32_t keep = 0, texelOr = 0;
    const int32_t* fixAt = nullptr;
    const int32_t* fixCol = nullptr;
    int fixes = 0;
    int group = 0;
    const int32_t* pick = nullptr; // BlendPointRows' groups read by two loads (NearGroupBase)
};
// The pixels a group of BlendPointRow takes on this processor: 16 with AVX-512 byte and word
// lanes, 8 with AVX2, 0 (no such blend) otherwise.
int PointRowGroup();
// BlendSpan of such a row in one pass, read straight from the texel row: for 32-bit targets,
// every channel written, the normal blend and an alpha that is not 0 (no group left alone, so
// the kernel's grouping does not matter), where the processor has the kernel for the row's
// group (sixteen pixels: AVX-512 byte and word lanes; eight: AVX2); false (nothing drawn)
// otherwise.
bool BlendPointRow(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const SPointRow& r,
                   int count);
// Rows of several such copies over one row of an X8R8G8B8 target, blended in turn (copy 0
// first): copy k covers the row's pixels [from[k], to[k]) (none where to[k] <= from[k]), its
// SPointRow indexed from the row's first pixel: col for every pixel of the row rounded up to
// sixteen (any column of its texel row outside the copy), base for every group of eight from the
// first pixel (col[8 g] where the group lies inside the copy and its columns follow each other;
// NearGroupBase(lo, hi) where the columns of its pixels inside the copy are read from the eight
// texels from lo and the eight from hi as pick[8 g + j] says; else -1), fixAt ascending and
// fixAt[fixes] past every pixel (INT32_MAX); its texels' colour channels kept as read (keep),
// none or'ed in (texelOr: the alpha, not 0). With the normal blend, every channel written; the
// pixels no copy covers are left as they are.
// A group of eight pixels of BlendPointRows read by two loads of eight texels, from the
// columns lo and hi (0 <= lo <= hi <= lo + 8, hi + 7 inside the row): its pixel j (inside the
// copy) reads column lo + pick[j] where pick[j] < 8, else hi + pick[j] - 8; pick[j] in [0, 16)
// for every pixel of the group.
constexpr int32_t NearGroupBase(int32_t lo, int32_t hi) {
    return -2 - (lo * 16 + (hi - lo));
}
struct SPointRows {
    static constexpr int kMost = 8;
    SPointRow row[kMost];
    int from[kMost] = {}, to[kMost] = {};
    int count = 0;
};
// BlendPointRows for n pixels at dst: the processor must have AVX2.
void BlendPointRows(uint8_t* dst, const SPointRows& r, int n);
// BlendSpan of a span that covers pixels all holding the pixel value `under`, written without
// reading them: for 32-bit targets, every channel written and the blends with vector kernels;
// false (nothing drawn) otherwise.
bool BlendSpanOver(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const uint32_t* src,
                   uint32_t under, int count);
// Blend of one constant colour over a span.
void BlendSolidSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, uint32_t color,
                    int count);

} // namespace mirabu::d3d
