// The rectangle walk shared by the rectangle blends and the fills: the case is settled once per
// call, then every row runs the kernel form of that case pixel by pixel (after the vector rows of
// the kernels that have them).
#pragma once

#include "common/directgraphics/SoftBlendLane.h"

#include <cstddef>
#include <utility>

namespace GsBlendFunc::walk {

enum class ECase { Composite, SrcAlpha, Opacity, Opaque };

// The source alpha plane (or the coverage plane of a fill) picks the case with the opacity.
inline ECase ChooseCase(const void* srcAlpha, const void* dstAlpha, const void* outAlpha,
                        DWORD opacity) {
    if (srcAlpha == nullptr) {
        return opacity != kFullOpacity ? ECase::Opacity : ECase::Opaque;
    }
    return dstAlpha != nullptr && outAlpha != nullptr ? ECase::Composite : ECase::SrcAlpha;
}

inline const BYTE* Row(const BYTE* base, INT32 y, INT32 pitch) {
    return base + static_cast<std::ptrdiff_t>(y) * pitch;
}
inline BYTE* Row(BYTE* base, INT32 y, INT32 pitch) {
    return base + static_cast<std::ptrdiff_t>(y) * pitch;
}

// One pixel in a case without the composite form.
template <class K, ECase C>
inline void BlendOne(BYTE* o, const BYTE* s, const BYTE* sa, const BYTE* d, const SChannels16& ch,
                     DWORD opacity) {
    if constexpr (C == ECase::SrcAlpha) {
        K::SrcAlpha(o, s, sa, d, ch, opacity);
    } else if constexpr (C == ECase::Opacity) {
        K::Opacity(o, s, d, ch, opacity);
    } else {
        static_assert(C == ECase::Opaque);
        K::Opaque(o, s, d, ch);
    }
}

struct SRectWalk {
    INT32 width;
    INT32 height;
    const BYTE* src;
    INT32 srcPitch;
    INT32 srcStep; // 0 for a fill's colour
    const BYTE* srcAlpha;
    INT32 srcAlphaPitch;
    const BYTE* dst;
    INT32 dstPitch;
    const BYTE* dstAlpha;
    INT32 dstAlphaPitch;
    BYTE* out;
    INT32 outPitch;
    BYTE* outAlpha;
    INT32 outAlphaPitch;
    INT32 step;
    DWORD opacity;
    SChannels16 channels;
};

template <class K, ECase C> void WalkRows(const SRectWalk& w) {
    constexpr bool kAlpha = C == ECase::Composite || C == ECase::SrcAlpha;
    for (INT32 y = 0; y < w.height; ++y) {
        const BYTE* s = Row(w.src, y, w.srcPitch);
        const BYTE* d = Row(w.dst, y, w.dstPitch);
        BYTE* o = Row(w.out, y, w.outPitch);
        const BYTE* sa = nullptr;
        if constexpr (kAlpha) {
            sa = Row(w.srcAlpha, y, w.srcAlphaPitch);
        }
        INT32 x = 0;
        if constexpr (lane::SLaneOf<K>::kHas && C != ECase::Composite) {
            if (w.step == 4 && w.srcStep == 4) {
                using L = lane::SLaneOf<K>;
                x = C == ECase::Opaque
                        ? lane::RowOpaque(L::kOp, L::kKeepTop, o, d, s, w.width)
                        : lane::RowWeighted(L::kOp, L::kKeepTop, o, d, s, sa, w.opacity, w.width);
            }
        }
        if constexpr (C == ECase::Composite) {
            const BYTE* da = Row(w.dstAlpha, y, w.dstAlphaPitch);
            BYTE* oa = Row(w.outAlpha, y, w.outAlphaPitch);
            for (; x < w.width; ++x) {
                K::Composite(o + x * w.step, oa + x, s + x * w.srcStep, sa + x, d + x * w.step,
                             da + x, w.channels, w.opacity);
            }
        } else {
            for (; x < w.width; ++x) {
                BlendOne<K, C>(o + x * w.step, s + x * w.srcStep, kAlpha ? sa + x : nullptr,
                               d + x * w.step, w.channels, w.opacity);
            }
        }
    }
}

template <class K> void Walk(const SRectWalk& w) {
    switch (ChooseCase(w.srcAlpha, w.dstAlpha, w.outAlpha, w.opacity)) {
        case ECase::Composite:
            // Only Normal composes alpha; every other mode blends as with the source alpha alone.
            if constexpr (K::kMode == SoftBlendMode::Normal) {
                WalkRows<K, ECase::Composite>(w);
            } else {
                WalkRows<K, ECase::SrcAlpha>(w);
            }
            break;
        case ECase::SrcAlpha:
            WalkRows<K, ECase::SrcAlpha>(w);
            break;
        case ECase::Opacity:
            WalkRows<K, ECase::Opacity>(w);
            break;
        case ECase::Opaque:
            WalkRows<K, ECase::Opaque>(w);
            break;
    }
}

// Mode tables: GroupOf<M>::Get() for each slot with functions of its own, `lent` (Normal's group)
// for the slots that borrow it; in a family without a Copy routine, Copy borrows it too.
template <class Func, template <SoftBlendMode> class GroupOf, bool HasCopy, SoftBlendMode M>
constexpr const BlendFuncGroup<Func>* SlotGroup(const BlendFuncGroup<Func>* lent) {
    if constexpr (kernel::BorrowsNormal(M) || (M == SoftBlendMode::Copy && !HasCopy)) {
        return lent;
    } else {
        return GroupOf<M>::Get();
    }
}

template <class Func, template <SoftBlendMode> class GroupOf, bool HasCopy, size_t... I>
constexpr BlendModeTable<Func> MakeModeTable(const BlendFuncGroup<Func>* lent,
                                             std::index_sequence<I...>) {
    return {{SlotGroup<Func, GroupOf, HasCopy, static_cast<SoftBlendMode>(I)>(lent)...}};
}

template <class Func, template <SoftBlendMode> class GroupOf, bool HasCopy>
constexpr BlendModeTable<Func> MakeModeTable(const BlendFuncGroup<Func>* lent) {
    return MakeModeTable<Func, GroupOf, HasCopy>(lent,
                                                 std::make_index_sequence<kSoftBlendModeCount>());
}

// The groups of a family: F gives kNormal, kCopy (where the family has Copy), kOwn<M> for the
// other modes and, for the lane table, kNormalMmx and kOwnMmx<M> of Add and SignedAdd.
template <class F> struct SFamily {
    template <SoftBlendMode M> struct Scalar {
        static constexpr auto Get() {
            if constexpr (M == SoftBlendMode::Normal) {
                return &F::kNormal;
            } else if constexpr (M == SoftBlendMode::Copy) {
                return &F::kCopy;
            } else {
                return &F::template kOwn<M>;
            }
        }
    };
    template <SoftBlendMode M> struct Lane {
        static constexpr auto Get() {
            if constexpr (M == SoftBlendMode::Normal) {
                return &F::kNormalMmx;
            } else if constexpr (M == SoftBlendMode::Add || M == SoftBlendMode::SignedAdd) {
                return &F::template kOwnMmx<M>;
            } else {
                return Scalar<M>::Get();
            }
        }
    };
};

// Settles the channels of a 16-bit family, then walks.
template <class K> void WalkPicture(SRectWalk w, const DWORD channelMask[3]) {
    if constexpr (K::kMasked) {
        w.channels = MakeChannels16(channelMask);
    }
    Walk<K>(w);
}

} // namespace GsBlendFunc::walk
