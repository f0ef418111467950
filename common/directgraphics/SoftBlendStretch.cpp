// Stretch blitters: every output pixel of the area maps back to a source position (16.16, walked
// by fixed steps per pixel and per row), the source pixel whose square holds it is blended over
// the destination pixel at the output's place; positions outside the source leave the output
// alone. One walk serves scaling, mirroring, shearing and rotation.
#include "common/directgraphics/SoftBlend.h"

#include "common/directgraphics/SoftBlendWalk.h"

namespace GsBlendFunc {

// Fills the table slots of pixel sizes that a mode has no routine for, so that a call through such
// a slot leaves the output as it is.
void BlendNoOp(const SBlendStretchParam*, const RECT*, INT64, INT64, const INT32*) {}

namespace {

using walk::ECase;

// Blends each drawn pixel at once.
template <class K, ECase C> struct SPixelSink {
    DWORD opacity;
    SChannels16 channels;
    void Draw(BYTE* o, const BYTE* d, const BYTE* s, const BYTE* sa) {
        walk::BlendOne<K, C>(o, s, sa, d, channels, opacity);
    }
    // Nothing is held back here. The empty method lets WalkRow and Walk drive both sinks with the
    // same calls.
    void Break() {}
};

// Gathers the source pixels of a run of drawn 32-bit pixels, so that the vector rows blend them.
template <class K, ECase C> struct SLaneSink {
    // Draw flushes as soon as count reaches this size, so count never passes it and the two
    // buffers cannot overflow. A run of 200 pixels is blended as 64, 64, 64 and 8.
    static constexpr int kSize = 64;
    SLaneSink(DWORD op, const SChannels16& ch) : opacity(op), channels(ch) {}
    DWORD opacity;
    SChannels16 channels;
    // The source pixels of a scaled or turned row may repeat, skip or lie in different rows.
    // Packing them side by side gives the vector rows the gapless input they read.
    BYTE src[kSize * 4];
    BYTE alpha[kSize];
    int count = 0;
    // Start of the current run, meaningful only while count is above 0. Later pixels of the run
    // are taken to lie at out + 4 * i and dst + 4 * i, so a run must have no gap in the output.
    BYTE* out = nullptr;
    const BYTE* dst = nullptr;

    void Draw(BYTE* o, const BYTE* d, const BYTE* s, const BYTE* sa) {
        if (count == 0) {
            out = o;
            dst = d;
        }
        std::memcpy(src + 4 * count, s, 4);
        // In the other cases sa is null and must not be read; alpha then stays unset.
        if constexpr (C == ECase::SrcAlpha) {
            alpha[count] = *sa;
        }
        if (++count == kSize) {
            Break();
        }
    }
    void Break() {
        // An empty run is common: WalkRow calls this for each pixel outside the source, and Walk
        // at the end of each row.
        if (count == 0) {
            return;
        }
        using L = lane::SLaneOf<K>;
        const BYTE* sa = C == ECase::SrcAlpha ? alpha : nullptr;
        // The vector row returns how many pixels it has done. If it returns 8 for a run of 10, the
        // loop below blends pixels 8 and 9 one at a time.
        int i = C == ECase::Opaque
                    ? lane::RowOpaque(L::kOp, L::kKeepTop, out, dst, src, count)
                    : lane::RowWeighted(L::kOp, L::kKeepTop, out, dst, src, sa, opacity, count);
        // alpha + i may point at unset bytes here, but BlendOne passes it on only in the SrcAlpha
        // case, where Draw has filled it.
        for (; i < count; ++i) {
            walk::BlendOne<K, C>(out + 4 * i, src + 4 * i, alpha + i, dst + 4 * i, channels,
                                 opacity);
        }
        count = 0;
    }
};

// One output row of count pixels from the position (posX, posY). Bpp 0 takes the pixel size from
// the record. Without a y step per pixel (ConstY) the source row is found once for the row.
template <int Bpp, bool ConstY, ECase C, class Sink>
void WalkRow(const SBlendStretchParam* p, INT32 count, INT64 posX, INT64 posY, const INT32* steps,
             BYTE* o, const BYTE* d, Sink& sink) {
    const INT32 bpp = Bpp != 0 ? Bpp : p->bytesPerPixel;
    const BYTE* srcRow = nullptr;
    const BYTE* alphaRow = nullptr;
    // Without a y step the whole output row reads one source row, so a row above or below the
    // source is dropped before its first pixel.
    if constexpr (ConstY) {
        const INT64 sy = posY >> 16;
        if (sy < 0 || sy >= p->srcHeight) {
            return;
        }
        srcRow = p->srcPixels + sy * p->srcPitch;
        if constexpr (C == ECase::SrcAlpha) {
            alphaRow = p->srcAlpha + sy * p->srcAlphaPitch;
        }
    }
    for (INT32 i = 0; i < count; ++i) {
        // The floor of the whole 64-bit position, so that far positions never wrap inside.
        const INT64 sx = posX >> 16;
        // The shift rounds down, which matters just left of the source: posX = -1 gives sx = -1
        // and is rejected, while a division by 65536 would give 0 and draw the first column.
        bool inside = sx >= 0 && sx < p->srcWidth;
        if constexpr (!ConstY) {
            const INT64 sy = posY >> 16;
            inside = inside && sy >= 0 && sy < p->srcHeight;
            // The row pointers are formed only for a position inside the source, so they never
            // point outside the planes.
            if (inside) {
                srcRow = p->srcPixels + sy * p->srcPitch;
                if constexpr (C == ECase::SrcAlpha) {
                    alphaRow = p->srcAlpha + sy * p->srcAlphaPitch;
                }
            }
            // Steps for outside pixels too, since a sheared or turned row may enter the source
            // later on.
            posY += steps[2];
        }
        if (inside) {
            sink.Draw(o, d, srcRow + sx * bpp, C == ECase::SrcAlpha ? alphaRow + sx : nullptr);
        } else {
            // Ends the run at a gap. Without this the lane sink would put the next drawn pixel
            // right behind the last one, too far left in the output.
            sink.Break();
        }
        // For a twofold enlargement with a step of 0x8000 and a start of 0x4000, the positions
        // 0x4000, 0xC000, 0x14000 and 0x1C000 read source columns 0, 0, 1 and 1. A negative step
        // mirrors.
        posX += steps[0];
        o += bpp;
        d += bpp;
    }
}

// The start position belongs to the top left pixel of the area, not of the output, so whoever
// clips the area must move the start along with it. steps holds x per pixel, x per row, y per
// pixel and y per row. With 0, 0x10000, -0x10000, 0 and a start in the bottom left source pixel,
// output row 0 reads source column 0 from the bottom up, a quarter turn clockwise.
template <int Bpp, ECase C, class Sink>
void Walk(const SBlendStretchParam* p, const RECT* area, INT64 startX, INT64 startY,
          const INT32* steps, Sink& sink) {
    const INT32 bpp = Bpp != 0 ? Bpp : p->bytesPerPixel;
    // One offset and one pitch serve both planes, so the destination must be laid out like the
    // output. With top 5, left 10, a pitch of 400 and 4 bytes per pixel it is 2040.
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(area->top) * p->outPitch +
                                 static_cast<std::ptrdiff_t>(area->left) * bpp;
    BYTE* outRow = p->outPixels + first;
    const BYTE* dstRow = p->dstPixels + first;
    // An area whose right is not above its left, or whose bottom is not above its top, draws
    // nothing, because the loops then never start.
    const INT32 count = area->right - area->left;
    INT64 rowX = startX;
    INT64 rowY = startY;
    for (INT32 y = area->top; y < area->bottom; ++y) {
        if (steps[2] == 0) {
            WalkRow<Bpp, true, C>(p, count, rowX, rowY, steps, outRow, dstRow, sink);
        } else {
            WalkRow<Bpp, false, C>(p, count, rowX, rowY, steps, outRow, dstRow, sink);
        }
        // The next row does not follow on in memory, so the run must end here. This is also what
        // blends the last pixels of the picture when they do not fill the buffer.
        sink.Break();
        // WalkRow gets the position by value, so each row steps from the start of the row before
        // and not from its end.
        rowX += steps[1];
        rowY += steps[3];
        outRow += p->outPitch;
        dstRow += p->outPitch;
    }
}

template <class K, ECase C>
void StretchCase(const SBlendStretchParam* p, const RECT* area, INT64 startX, INT64 startY,
                 const INT32* steps) {
    // Stays zero for kernels without channel masks; they still take the argument.
    SChannels16 ch{};
    if constexpr (K::kMasked) {
        ch = MakeChannels16(p->channelMask);
    }
    if constexpr (lane::SLaneOf<K>::kHas) {
        // The lane sink works in 4-byte pixels, so a kernel with vector rows still takes the pixel
        // sink below when the record gives another size.
        if (p->bytesPerPixel == 4) {
            SLaneSink<K, C> sink(p->opacity, ch);
            Walk<4, C>(p, area, startX, startY, steps, sink);
            return;
        }
    }
    SPixelSink<K, C> sink{p->opacity, ch};
    Walk<0, C>(p, area, startX, startY, steps, sink);
}

// The case is settled once: source alpha, then partial opacity, else opaque. The composite form
// is never used: no destination or output alpha plane is touched.
template <class K>
void Stretch(const SBlendStretchParam* p, const RECT* area, INT64 startX, INT64 startY,
             const INT32* steps) {
    // Source alpha is tested first because that case is handed the opacity as well, so a partial
    // opacity still reaches the kernel.
    if (p->srcAlpha != nullptr) {
        StretchCase<K, ECase::SrcAlpha>(p, area, startX, startY, steps);
    } else if (p->opacity != kFullOpacity) {
        StretchCase<K, ECase::Opacity>(p, area, startX, startY, steps);
    } else {
        StretchCase<K, ECase::Opaque>(p, area, startX, startY, steps);
    }
}

// The Copy routines read no alpha plane and ignore the opacity.
template <int Bytes>
void StretchCopy(const SBlendStretchParam* p, const RECT* area, INT64 startX, INT64 startY,
                 const INT32* steps) {
    StretchCase<PixelCopy<Bytes>, ECase::Opaque>(p, area, startX, startY, steps);
}

// Normal's entries run the plain copy for an opaque blend without source alpha.
template <BlendStretchRoutine CopyRoutine, BlendStretchRoutine BlendRoutine>
void EntryNormal(const SBlendStretchParam* p, const RECT* area, INT64 startX, INT64 startY,
                 const INT32* steps) {
    // The same test as the one that leads to the opaque case in Stretch, so through this entry
    // BlendRoutine only meets source alpha or partial opacity.
    if (p->srcAlpha == nullptr && p->opacity == kFullOpacity) {
        CopyRoutine(p, area, startX, startY, steps);
    } else {
        BlendRoutine(p, area, startX, startY, steps);
    }
}

template <SoftBlendMode M> using P16 = Pixel16<M>;
template <SoftBlendMode M> using P24 = Pixel24<M>;
template <SoftBlendMode M> using P24Mmx = PixelMmx<M, 3>;
template <SoftBlendMode M> using P32Mmx = PixelMmx<M, 4>;
constexpr SoftBlendMode kNormal = SoftBlendMode::Normal;
constexpr SoftBlendMode kAdd = SoftBlendMode::Add;
constexpr SoftBlendMode kSignedAdd = SoftBlendMode::SignedAdd;

} // namespace

// Variadic because the preprocessor splits arguments at the comma in EntryNormal<A, B>;
// __VA_ARGS__ joins the pieces again.
#define MIRABU_STRETCH(name, ...)                                                                  \
    void name(const SBlendStretchParam* p, const RECT* area, INT64 startX, INT64 startY,           \
              const INT32* steps) {                                                                \
        __VA_ARGS__(p, area, startX, startY, steps);                                               \
    }
MIRABU_STRETCH(BlendStretchNormal16, Stretch<P16<kNormal>>)
MIRABU_STRETCH(BlendStretchNormal24, Stretch<P24<kNormal>>)
MIRABU_STRETCH(BlendStretchNormal24Mmx, Stretch<P24Mmx<kNormal>>)
MIRABU_STRETCH(BlendStretchNormal32Mmx, Stretch<P32Mmx<kNormal>>)
MIRABU_STRETCH(BlendStretchCopy8, StretchCopy<1>)
MIRABU_STRETCH(BlendStretchCopy16, StretchCopy<2>)
MIRABU_STRETCH(BlendStretchCopy24, StretchCopy<3>)
MIRABU_STRETCH(BlendStretchEntryNormal16, EntryNormal<BlendStretchCopy16, BlendStretchNormal16>)
MIRABU_STRETCH(BlendStretchEntryNormal24, EntryNormal<BlendStretchCopy24, BlendStretchNormal24>)
MIRABU_STRETCH(BlendStretchEntryNormal24Mmx,
               EntryNormal<BlendStretchCopy24, BlendStretchNormal24Mmx>)
MIRABU_STRETCH(BlendStretchEntryNormal32Mmx,
               EntryNormal<BlendStretchCopy24, BlendStretchNormal32Mmx>)
MIRABU_STRETCH(BlendStretchAdd16, Stretch<P16<kAdd>>)
MIRABU_STRETCH(BlendStretchAdd24, Stretch<P24<kAdd>>)
MIRABU_STRETCH(BlendStretchAdd24Mmx, Stretch<P24Mmx<kAdd>>)
MIRABU_STRETCH(BlendStretchAdd32Mmx, Stretch<P32Mmx<kAdd>>)
MIRABU_STRETCH(BlendStretchMultiply16, Stretch<P16<SoftBlendMode::Multiply>>)
MIRABU_STRETCH(BlendStretchMultiply24, Stretch<P24<SoftBlendMode::Multiply>>)
MIRABU_STRETCH(BlendStretchScreen16, Stretch<P16<SoftBlendMode::Screen>>)
MIRABU_STRETCH(BlendStretchScreen24, Stretch<P24<SoftBlendMode::Screen>>)
MIRABU_STRETCH(BlendStretchSignedAdd16, Stretch<P16<kSignedAdd>>)
MIRABU_STRETCH(BlendStretchSignedAdd24, Stretch<P24<kSignedAdd>>)
MIRABU_STRETCH(BlendStretchSignedAdd24Mmx, Stretch<P24Mmx<kSignedAdd>>)
MIRABU_STRETCH(BlendStretchSignedAdd32Mmx, Stretch<P32Mmx<kSignedAdd>>)
MIRABU_STRETCH(BlendStretchDissolve16, Stretch<P16<SoftBlendMode::dissolve>>)
MIRABU_STRETCH(BlendStretchDissolve24, Stretch<P24<SoftBlendMode::dissolve>>)
MIRABU_STRETCH(BlendStretchSubtract16, Stretch<P16<SoftBlendMode::Subtract>>)
MIRABU_STRETCH(BlendStretchSubtract24, Stretch<P24<SoftBlendMode::Subtract>>)
MIRABU_STRETCH(BlendStretchOverlay16, Stretch<P16<SoftBlendMode::Overlay>>)
MIRABU_STRETCH(BlendStretchOverlay24, Stretch<P24<SoftBlendMode::Overlay>>)
MIRABU_STRETCH(BlendStretchHardLight16, Stretch<P16<SoftBlendMode::HardLight>>)
MIRABU_STRETCH(BlendStretchHardLight24, Stretch<P24<SoftBlendMode::HardLight>>)
MIRABU_STRETCH(BlendStretchVividLight24, Stretch<P24<SoftBlendMode::VividLight>>)
MIRABU_STRETCH(BlendStretchDarken16, Stretch<P16<SoftBlendMode::Darken>>)
MIRABU_STRETCH(BlendStretchDarken24, Stretch<P24<SoftBlendMode::Darken>>)
MIRABU_STRETCH(BlendStretchLighten16, Stretch<P16<SoftBlendMode::Lighten>>)
MIRABU_STRETCH(BlendStretchLighten24, Stretch<P24<SoftBlendMode::Lighten>>)
MIRABU_STRETCH(BlendStretchDifference16, Stretch<P16<SoftBlendMode::Difference>>)
MIRABU_STRETCH(BlendStretchDifference24, Stretch<P24<SoftBlendMode::Difference>>)
MIRABU_STRETCH(BlendStretchExclusion16, Stretch<P16<SoftBlendMode::Exclusion>>)
MIRABU_STRETCH(BlendStretchExclusion24, Stretch<P24<SoftBlendMode::Exclusion>>)
#undef MIRABU_STRETCH

namespace {

// The slots of a group run by pixel size: none, 8, 16, 24 and 32 bit. A routine can stand in both
// the 24-bit and the 32-bit slot because Walk<0> steps by the record's bytesPerPixel.
struct SStretchGroups {
    using Group = BlendFuncGroup<BlendStretchFunc>;
    // The 16-bit kernel is that of the mode kernel::Own returns, which need not be M.
    template <SoftBlendMode M>
    static constexpr Group kOwn = {{BlendNoOp, BlendNoOp, Stretch<P16<kernel::Own(M, true)>>,
                                    Stretch<P24<M>>, Stretch<P24<M>>}};
    template <SoftBlendMode M>
    static constexpr Group kOwnMmx = {
        {BlendNoOp, BlendNoOp, Stretch<P16<M>>, Stretch<P24Mmx<M>>, Stretch<P32Mmx<M>>}};
    static constexpr Group kNormal = {{BlendNoOp, BlendNoOp, BlendStretchEntryNormal16,
                                       BlendStretchEntryNormal24, BlendStretchEntryNormal24}};
    static constexpr Group kNormalMmx = {{BlendNoOp, BlendNoOp, BlendStretchEntryNormal16,
                                          BlendStretchEntryNormal24Mmx,
                                          BlendStretchEntryNormal32Mmx}};
    // The one group with an 8-bit routine; the blending groups do nothing there.
    static constexpr Group kCopy = {
        {BlendNoOp, BlendStretchCopy8, BlendStretchCopy16, BlendStretchCopy24, BlendStretchCopy24}};
};
using SGroups = walk::SFamily<SStretchGroups>;

} // namespace

// constinit has the table built at compile time, so it is ready before any constructor of a global
// object runs. The argument true says that the family has Copy routines, which gives the Copy slot
// kCopy instead of the lent Normal group.
constinit const BlendModeTable<BlendStretchFunc> g_BlendStretchTable =
    walk::MakeModeTable<BlendStretchFunc, SGroups::Scalar, true>(&SStretchGroups::kNormal);
// Only Normal, Add and SignedAdd differ from the table above. Modes that borrow Normal get the
// plain kNormal here too.
constinit const BlendModeTable<BlendStretchFunc> g_BlendStretchTableMmx =
    walk::MakeModeTable<BlendStretchFunc, SGroups::Lane, true>(&SStretchGroups::kNormal);
// The pointer itself is const and stays on the plain table; the Mmx table has to be named
// directly.
const BlendModeTable<BlendStretchFunc>* const g_pBlendStretchTable = &g_BlendStretchTable;

} // namespace GsBlendFunc
