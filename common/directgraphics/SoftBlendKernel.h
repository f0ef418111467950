// Pixel kernels of the software blend library: one output pixel from a source pixel, a
// destination pixel, the alpha bytes that exist and the opacity, for every mode in three
// families: 16-bit pixels under three channel masks (Pixel16), byte channels 0 to 2 of 24- and
// 32-bit pixels (Pixel24), and the lane forms of Normal, Add and SignedAdd that treat every byte
// of the pixel alike (PixelMmx). Each has the four forms of the cases:
//   BlendPixelComposite  source, destination and output alpha planes present
//   BlendPixelSrcAlpha   source alpha present, not all three planes
//   BlendPixelOpacity    no source alpha, opacity below 256
//   BlendPixelOpaque     no source alpha, opacity 256
// and the same four under short names taking the channels as one record, which the picture
// walks call. Header-only, so that the walks inline them.
#pragma once

#include "common/directgraphics/SoftBlend.h"

#include <cstdlib>
#include <cstring>

namespace GsBlendFunc {

// The channel masks of a 16-bit picture and their tops (the bit just above a channel of up to 8
// bits, else its bit count), settled once per operation. Only Multiply, Screen, Overlay,
// HardLight and Exclusion use the tops, as shift counts.
struct SChannels16 {
    WORD mask[3];
    BYTE top[3];
};
BYTE ChannelTop(WORD mask);
SChannels16 MakeChannels16(const DWORD channelMask[3]);

// Colour burn below 128, colour dodge from 128 on, on byte channels.
inline int VividLightChannel(int s, int d) {
    if (s < 128) {
        const int burn = 255 - 2 * s;
        if (d < burn) {
            return 0;
        }
        if (s == 0) {
            return d - 255;
        }
        const int r = ((d - burn) * 128) / s;
        return r > 255 ? 255 : r;
    }
    const int dodge = 2 * (255 - s);
    return d < dodge ? (d * 256) / dodge : 255;
}

namespace kernel {

// The slots that hold Normal's functions in every table.
constexpr bool BorrowsNormal(SoftBlendMode m) {
    switch (m) {
        case SoftBlendMode::SoftLight:
        case SoftBlendMode::LinearLight:
        case SoftBlendMode::PinLight:
        case SoftBlendMode::ColorDodge:
        case SoftBlendMode::ColorBurn:
        case SoftBlendMode::Slot20:
            return true;
        default:
            return false;
    }
}

// The mode whose arithmetic a slot uses (Copy has no kernel and fills as Normal).
constexpr SoftBlendMode Own(SoftBlendMode m, bool masked) {
    if (m == SoftBlendMode::Copy || BorrowsNormal(m)) {
        return SoftBlendMode::Normal;
    }
    return masked && m == SoftBlendMode::VividLight ? SoftBlendMode::Lighten : m;
}

inline DWORD Load16(const BYTE* p) {
    WORD v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(BYTE* p, DWORD v) {
    const WORD w = static_cast<WORD>(v);
    std::memcpy(p, &w, 2);
}
// a = (A x opacity) >> 8.
inline int EffectiveAlpha(BYTE alpha, DWORD opacity) {
    return static_cast<int>((alpha * opacity) >> 8);
}
// The alpha of Normal's composition: c = (((256 - a) x Ad) >> 8) + a.
inline int CompositeAlpha(int a, BYTE dstAlpha) {
    return (((256 - a) * dstAlpha) >> 8) + a;
}
// Normal's composition: writes the output alpha c and returns it, with the effective alpha in a.
inline int ComposeAlpha(BYTE* outAlpha, BYTE srcAlpha, BYTE dstAlpha, DWORD opacity, int& a) {
    a = EffectiveAlpha(srcAlpha, opacity);
    const int c = CompositeAlpha(a, dstAlpha);
    *outAlpha = static_cast<BYTE>(c);
    return c;
}
// Normal's composition on bytes: D + ((S - D) x a) / c, the division truncating toward zero.
inline void CompositeBytes(BYTE* out, const BYTE* src, const BYTE* dst, int a, int c, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<BYTE>(dst[i] + ((src[i] - dst[i]) * a) / c);
    }
}
inline int Lerp8(int r, int d, int w) {
    return d + (((r - d) * w) >> 8);
}
// The 16-bit lerp adds the whole destination pixel, so carries from lower bits reach the channel.
inline DWORD Lerp16(DWORD rm, DWORD dm, DWORD dWhole, DWORD m, int w) {
    const int v =
        (((static_cast<int>(rm) - static_cast<int>(dm)) * w) >> 8) + static_cast<int>(dWhole);
    return static_cast<DWORD>(v) & m;
}
inline DWORD Shift(DWORD v, int count) {
    return v >> (count & 31);
}

// R of one byte channel.
template <SoftBlendMode M> inline int Result8(int s, int d) {
    if constexpr (M == SoftBlendMode::Normal) {
        return s;
    } else if constexpr (M == SoftBlendMode::Add || M == SoftBlendMode::dissolve) {
        return s + d > 255 ? 255 : s + d;
    } else if constexpr (M == SoftBlendMode::Multiply) {
        return (s * d) >> 8;
    } else if constexpr (M == SoftBlendMode::Screen) {
        return (((255 - s) * (255 - d)) ^ 0xFF00) >> 8;
    } else if constexpr (M == SoftBlendMode::SignedAdd) {
        const int v = d + 2 * s - 254;
        return v < 0 ? 0 : v > 255 ? 255 : v;
    } else if constexpr (M == SoftBlendMode::Subtract) {
        return d > s ? d - s : 0;
    } else if constexpr (M == SoftBlendMode::Overlay || M == SoftBlendMode::HardLight) {
        const int test = M == SoftBlendMode::Overlay ? d : s;
        return test < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    } else if constexpr (M == SoftBlendMode::VividLight) {
        return VividLightChannel(s, d);
    } else if constexpr (M == SoftBlendMode::Darken) {
        return s < d ? s : d;
    } else if constexpr (M == SoftBlendMode::Lighten) {
        return s > d ? s : d;
    } else if constexpr (M == SoftBlendMode::Difference) {
        return std::abs(d - s);
    } else {
        static_assert(M == SoftBlendMode::Exclusion);
        const int x = ((128 - s) * (128 - d)) >> 7;
        const int r = std::abs(x - 127);
        return r > 255 ? 255 : r;
    }
}

// R of one masked channel of 16-bit pixels S and D (whole values), already within m.
template <SoftBlendMode M> inline DWORD Result16(DWORD S, DWORD D, DWORD m, int t) {
    const DWORD sm = S & m;
    const DWORD dm = D & m;
    if constexpr (M == SoftBlendMode::Normal) {
        return sm;
    } else if constexpr (M == SoftBlendMode::Add || M == SoftBlendMode::dissolve) {
        return sm + dm > m ? m : sm + dm;
    } else if constexpr (M == SoftBlendMode::Multiply) {
        return Shift(sm * dm, t) & m;
    } else if constexpr (M == SoftBlendMode::Screen) {
        return ~Shift((~S & m) * (~D & m), t) & m;
    } else if constexpr (M == SoftBlendMode::SignedAdd) {
        const int v = 2 * static_cast<int>(sm) - static_cast<int>(m) + static_cast<int>(dm);
        if (v > static_cast<int>(m)) {
            return m;
        }
        return (static_cast<DWORD>(v) & ~m) != 0 ? 0 : static_cast<DWORD>(v);
    } else if constexpr (M == SoftBlendMode::Subtract) {
        const DWORD v = dm - sm;
        return (v & ~m) != 0 ? 0 : v;
    } else if constexpr (M == SoftBlendMode::Overlay || M == SoftBlendMode::HardLight) {
        const DWORD test = M == SoftBlendMode::Overlay ? dm : sm;
        if (test >= (m >> 1) + 1) {
            return ~Shift((~S & m) * (~D & m), t - 1) & m;
        }
        return Shift(sm * dm, t - 1) & m;
    } else if constexpr (M == SoftBlendMode::Darken) {
        return sm < dm ? sm : dm;
    } else if constexpr (M == SoftBlendMode::Lighten) {
        return sm > dm ? sm : dm;
    } else if constexpr (M == SoftBlendMode::Difference) {
        const DWORD v = dm - sm;
        return (v & ~m) != 0 ? (sm - dm) & m : v;
    } else {
        static_assert(M == SoftBlendMode::Exclusion);
        const int h = static_cast<int>((m >> 1) & m);
        const INT64 product = static_cast<INT64>(h - static_cast<int>(dm)) *
                              static_cast<INT64>(h - static_cast<int>(sm));
        const int q = static_cast<INT32>(static_cast<UINT32>(product >> ((t - 1) & 31)));
        const DWORD x = static_cast<DWORD>(std::abs(q - h));
        return x > m ? m : x & m;
    }
}

} // namespace kernel

// What the byte families share: the two weighted forms on the family's Weighted, and the forms
// under the names the walks call (channels are not used here).
template <class K> struct SByteForms {
    static void BlendPixelOpacity(BYTE* out, const BYTE* src, const BYTE* dst, DWORD opacity) {
        K::Weighted(out, src, dst, static_cast<int>(opacity));
    }
    static void BlendPixelSrcAlpha(BYTE* out, const BYTE* src, const BYTE* srcAlpha,
                                   const BYTE* dst, DWORD opacity) {
        K::Weighted(out, src, dst, kernel::EffectiveAlpha(*srcAlpha, opacity));
    }
    static void Opaque(BYTE* o, const BYTE* s, const BYTE* d, const SChannels16&) {
        K::BlendPixelOpaque(o, s, d);
    }
    static void Opacity(BYTE* o, const BYTE* s, const BYTE* d, const SChannels16&, DWORD w) {
        K::BlendPixelOpacity(o, s, d, w);
    }
    static void SrcAlpha(BYTE* o, const BYTE* s, const BYTE* sa, const BYTE* d, const SChannels16&,
                         DWORD op) {
        K::BlendPixelSrcAlpha(o, s, sa, d, op);
    }
    static void Composite(BYTE* o, BYTE* oa, const BYTE* s, const BYTE* sa, const BYTE* d,
                          const BYTE* da, const SChannels16&, DWORD op) {
        K::BlendPixelComposite(o, oa, s, sa, d, da, op);
    }
};

template <SoftBlendMode Slot> struct Pixel24 : SByteForms<Pixel24<Slot>> {
    friend struct SByteForms<Pixel24>;
    using SByteForms<Pixel24>::BlendPixelSrcAlpha;
    static constexpr SoftBlendMode kMode = kernel::Own(Slot, false);
    static constexpr bool kMasked = false;
    static constexpr int kBytes = 3;

    static void BlendPixelOpaque(BYTE* out, const BYTE* src, const BYTE* dst) {
        for (int c = 0; c < kBytes; ++c) {
            out[c] = static_cast<BYTE>(kernel::Result8<kMode>(src[c], dst[c]));
        }
    }
    static void BlendPixelComposite(BYTE* out, BYTE* outAlpha, const BYTE* src,
                                    const BYTE* srcAlpha, const BYTE* dst, const BYTE* dstAlpha,
                                    DWORD opacity) {
        if constexpr (kMode != SoftBlendMode::Normal) {
            BlendPixelSrcAlpha(out, src, srcAlpha, dst, opacity);
        } else {
            int a = 0;
            const int c = kernel::ComposeAlpha(outAlpha, *srcAlpha, *dstAlpha, opacity, a);
            if (c != 0) {
                kernel::CompositeBytes(out, src, dst, a, c, kBytes);
            }
        }
    }

private:
    static void Weighted(BYTE* out, const BYTE* src, const BYTE* dst, int w) {
        for (int c = 0; c < kBytes; ++c) {
            const int s = src[c];
            const int d = dst[c];
            int v;
            if constexpr (kMode == SoftBlendMode::dissolve) {
                v = d + ((s * w) >> 8);
                v = v > 255 ? 255 : v;
            } else {
                v = kernel::Lerp8(kernel::Result8<kMode>(s, d), d, w);
            }
            out[c] = static_cast<BYTE>(v);
        }
    }
};

template <SoftBlendMode Slot> struct Pixel16 {
    static constexpr SoftBlendMode kMode = kernel::Own(Slot, true);
    static constexpr bool kMasked = true;

    static void BlendPixelOpaque(BYTE* out, const BYTE* src, const BYTE* dst, WORD m0, WORD m1,
                                 WORD m2, BYTE t0, BYTE t1, BYTE t2) {
        Opaque(out, src, dst, {{m0, m1, m2}, {t0, t1, t2}});
    }
    static void BlendPixelOpacity(BYTE* out, const BYTE* src, const BYTE* dst, WORD m0, WORD m1,
                                  WORD m2, BYTE t0, BYTE t1, BYTE t2, DWORD opacity) {
        Opacity(out, src, dst, {{m0, m1, m2}, {t0, t1, t2}}, opacity);
    }
    static void BlendPixelSrcAlpha(BYTE* out, const BYTE* src, const BYTE* srcAlpha,
                                   const BYTE* dst, WORD m0, WORD m1, WORD m2, BYTE t0, BYTE t1,
                                   BYTE t2, DWORD opacity) {
        SrcAlpha(out, src, srcAlpha, dst, {{m0, m1, m2}, {t0, t1, t2}}, opacity);
    }
    static void BlendPixelComposite(BYTE* out, BYTE* outAlpha, const BYTE* src,
                                    const BYTE* srcAlpha, const BYTE* dst, const BYTE* dstAlpha,
                                    WORD m0, WORD m1, WORD m2, BYTE t0, BYTE t1, BYTE t2,
                                    DWORD opacity) {
        Composite(out, outAlpha, src, srcAlpha, dst, dstAlpha, {{m0, m1, m2}, {t0, t1, t2}},
                  opacity);
    }

    static void Opaque(BYTE* o, const BYTE* s, const BYTE* d, const SChannels16& ch) {
        if constexpr (kMode == SoftBlendMode::Normal) {
            std::memcpy(o, s, 2);
        } else {
            kernel::Store16(o, ResultPixel(kernel::Load16(s), kernel::Load16(d), ch));
        }
    }
    static void Opacity(BYTE* o, const BYTE* s, const BYTE* d, const SChannels16& ch, DWORD w) {
        Weighted(o, kernel::Load16(s), kernel::Load16(d), ch, static_cast<int>(w));
    }
    static void SrcAlpha(BYTE* o, const BYTE* s, const BYTE* sa, const BYTE* d,
                         const SChannels16& ch, DWORD op) {
        const int a = kernel::EffectiveAlpha(*sa, op);
        if (kMode == SoftBlendMode::Normal && a >= 255) {
            std::memcpy(o, s, 2);
            return;
        }
        Weighted(o, kernel::Load16(s), kernel::Load16(d), ch, a);
    }
    static void Composite(BYTE* o, BYTE* oa, const BYTE* s, const BYTE* sa, const BYTE* d,
                          const BYTE* da, const SChannels16& ch, DWORD op) {
        if constexpr (kMode != SoftBlendMode::Normal) {
            SrcAlpha(o, s, sa, d, ch, op);
        } else {
            int a = 0;
            const int c = kernel::ComposeAlpha(oa, *sa, *da, op, a);
            if (c == 0) {
                return;
            }
            if (c == a) {
                std::memcpy(o, s, 2);
                return;
            }
            const DWORD S = kernel::Load16(s);
            const DWORD D = kernel::Load16(d);
            DWORD out = 0;
            for (int i = 0; i < 3; ++i) {
                const int m = ch.mask[i];
                const int v = ((static_cast<int>(S & m) - static_cast<int>(D & m)) * a) / c +
                              static_cast<int>(D);
                out |= static_cast<DWORD>(v) & static_cast<DWORD>(m);
            }
            kernel::Store16(o, out);
        }
    }

private:
    static DWORD ResultPixel(DWORD S, DWORD D, const SChannels16& ch) {
        DWORD out = 0;
        for (int i = 0; i < 3; ++i) {
            out |= kernel::Result16<kMode>(S, D, ch.mask[i], ch.top[i]);
        }
        return out;
    }
    static void Weighted(BYTE* o, DWORD S, DWORD D, const SChannels16& ch, int w) {
        // Multiply and Screen write their result itself from weight 255 on.
        if ((kMode == SoftBlendMode::Multiply || kMode == SoftBlendMode::Screen) && w >= 255) {
            kernel::Store16(o, ResultPixel(S, D, ch));
            return;
        }
        DWORD out = 0;
        for (int i = 0; i < 3; ++i) {
            const DWORD m = ch.mask[i];
            if constexpr (kMode == SoftBlendMode::dissolve) {
                const DWORD v = ((((S & m) * static_cast<DWORD>(w)) >> 8) & m) + (D & m);
                out |= v > m ? m : v;
            } else {
                out |= kernel::Lerp16(kernel::Result16<kMode>(S, D, m, ch.top[i]), D & m, D, m, w);
            }
        }
        kernel::Store16(o, out);
    }
};

namespace kernel {

// A lane value weighted: the 32-bit product shifted right arithmetically by 8, kept to 16 bits.
inline int LaneWeight(int x, int w) {
    return static_cast<INT16>((x * w) >> 8);
}
inline BYTE SaturateU8(int v) {
    return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace kernel

// The lane forms: every byte of the pixel is a lane (4 on 32-bit pixels, so byte 3 is written),
// packed back with unsigned saturation.
template <SoftBlendMode M, int Bytes> struct PixelMmx : SByteForms<PixelMmx<M, Bytes>> {
    friend struct SByteForms<PixelMmx>;
    using SByteForms<PixelMmx>::BlendPixelSrcAlpha;
    static_assert(M == SoftBlendMode::Normal || M == SoftBlendMode::Add ||
                  M == SoftBlendMode::SignedAdd);
    static_assert(Bytes == 3 || Bytes == 4);
    static constexpr SoftBlendMode kMode = M;
    static constexpr bool kMasked = false;
    static constexpr int kBytes = Bytes;

    static void BlendPixelOpaque(BYTE* out, const BYTE* src, const BYTE* dst) {
        for (int i = 0; i < kBytes; ++i) {
            int v;
            if constexpr (M == SoftBlendMode::Normal) {
                v = src[i];
            } else if constexpr (M == SoftBlendMode::Add) {
                v = src[i] + dst[i];
            } else {
                v = 2 * src[i] + dst[i] - 254;
            }
            out[i] = kernel::SaturateU8(v);
        }
    }
    static void BlendPixelComposite(BYTE* out, BYTE* outAlpha, const BYTE* src,
                                    const BYTE* srcAlpha, const BYTE* dst, const BYTE* dstAlpha,
                                    DWORD opacity) {
        if constexpr (M != SoftBlendMode::Normal) {
            BlendPixelSrcAlpha(out, src, srcAlpha, dst, opacity);
        } else {
            int a = 0;
            const int c = kernel::ComposeAlpha(outAlpha, *srcAlpha, *dstAlpha, opacity, a);
            if (c == 0) {
                return;
            }
            // A reciprocal of 1 or 2 does not fit a signed lane: divide as the byte kernel does.
            if (c <= 2) {
                kernel::CompositeBytes(out, src, dst, a, c, kBytes);
                return;
            }
            const int r = 65536 / c;
            for (int i = 0; i < kBytes; ++i) {
                const int t = kernel::LaneWeight(src[i] - dst[i], a);
                const int u = kernel::LaneWeight(t, r);
                out[i] = kernel::SaturateU8(dst[i] + u);
            }
        }
    }

private:
    static void Weighted(BYTE* out, const BYTE* src, const BYTE* dst, int w) {
        for (int i = 0; i < kBytes; ++i) {
            const int s = src[i];
            const int d = dst[i];
            int v;
            if constexpr (M == SoftBlendMode::SignedAdd) {
                // Weighted first, clamped only when packed.
                v = d + kernel::LaneWeight(2 * s - 254, w);
            } else {
                const int r = M == SoftBlendMode::Add ? (s + d > 255 ? 255 : s + d) : s;
                v = d + kernel::LaneWeight(r - d, w);
            }
            out[i] = kernel::SaturateU8(v);
        }
    }
};

// Plain copies of the first Bytes bytes of a pixel, for the walks of the Copy routines.
template <int Bytes> struct PixelCopy {
    static constexpr bool kMasked = false;
    static constexpr int kBytes = Bytes;
    static void Opaque(BYTE* o, const BYTE* s, const BYTE*, const SChannels16&) {
        std::memcpy(o, s, kBytes);
    }
};

} // namespace GsBlendFunc
