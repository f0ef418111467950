// Whole vectors of 32-bit pixels for the commonest kernels (Normal, Add and SignedAdd, byte and
// lane forms). They give exactly the kernels' bytes; the walks use them for the leading pixels of
// a row and finish the rest with the kernel itself.
// They run on SSE2 registers, which share no state with floating-point code, so nothing has to
// be cleared after them.
#pragma once

#include "common/directgraphics/SoftBlendKernel.h"

namespace GsBlendFunc::lane {

enum class EOp {
    Normal,       // lerp toward S
    Add,          // lerp toward the saturated sum
    SignedAdd,    // lerp toward D + 2S - 254 clamped first
    SignedAddMmx, // D + ((2S - 254) x w) >> 8, clamped when packed
};

// n pixels of out, dst and src (4 bytes apart). srcAlpha null: the weight is opacity (below
// 256); else (alpha x opacity) >> 8 per pixel. keepTop: byte 3 of every output pixel keeps its
// value. Returns how many leading pixels were done.
int RowWeighted(EOp op, bool keepTop, BYTE* out, const BYTE* dst, const BYTE* src,
                const BYTE* srcAlpha, DWORD opacity, int n);
int RowOpaque(EOp op, bool keepTop, BYTE* out, const BYTE* dst, const BYTE* src, int n);

// Which kernels have vector rows, and with which arithmetic.
template <class K> struct SLaneOf { static constexpr bool kHas = false; };
template <SoftBlendMode M> struct SLaneOfMode {
    static constexpr bool kHas =
        M == SoftBlendMode::Normal || M == SoftBlendMode::Add || M == SoftBlendMode::SignedAdd;
};
template <SoftBlendMode Slot> struct SLaneOf<Pixel24<Slot>> : SLaneOfMode<Pixel24<Slot>::kMode> {
    static constexpr EOp kOp = Pixel24<Slot>::kMode == SoftBlendMode::Normal ? EOp::Normal
                               : Pixel24<Slot>::kMode == SoftBlendMode::Add  ? EOp::Add
                                                                             : EOp::SignedAdd;
    static constexpr bool kKeepTop = true;
};
template <SoftBlendMode M> struct SLaneOf<PixelMmx<M, 4>> {
    static constexpr bool kHas = true;
    static constexpr EOp kOp = M == SoftBlendMode::Normal ? EOp::Normal
                               : M == SoftBlendMode::Add  ? EOp::Add
                                                          : EOp::SignedAddMmx;
    static constexpr bool kKeepTop = false;
};

} // namespace GsBlendFunc::lane
