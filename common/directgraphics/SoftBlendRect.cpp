/*
 * Blends or copies whole rectangles described by an SBlendRectParam, and builds the constant
 * tables through which a blitter is picked by mode and pixel format. A table entry leads to Blit,
 * which repacks the parameters into a walk description and hands it to WalkPicture with the kernel
 * as template argument, or to BlendRectCopy when no arithmetic is needed. The channel helpers
 * prepare the 16-bit masks for kernels that work on packed colours.
 */
#include "common/directgraphics/SoftBlend.h"

#include "common/directgraphics/GsCopy.h"
#include "common/directgraphics/SoftBlendWalk.h"

#include <cstring>

namespace GsBlendFunc {

BYTE ChannelTop(WORD mask) {
    BYTE lowBit = 0;
    BYTE count = 0;
    // The result is the bit position just above the channel: a low bit of 11 and a count of 5 give
    // 16.
    MaskToShift(mask, 2, nullptr, &lowBit, &count);
    // A channel of more than 8 bits reports no low bit, so its top is its bit count.
    return static_cast<BYTE>(count + lowBit);
}

SChannels16 MakeChannels16(const DWORD channelMask[3]) {
    SChannels16 ch{};
    for (int i = 0; i < 3; ++i) {
        ch.mask[i] = static_cast<WORD>(channelMask[i]);
        ch.top[i] = ChannelTop(ch.mask[i]);
    }
    return ch;
}

void BlendNoOp(const SBlendRectParam*) {}

void BlendRectCopy(const SBlendRectParam* p) {
    // This has to come before the casts below, where a negative width would turn into a huge byte
    // count.
    if (p->width < 1 || p->height < 1) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(p->width) * static_cast<size_t>(p->bytesPerPixel);
    // Rows are copied singly because source and output have their own pitches, which may exceed
    // rowBytes. Opacity and the destination picture play no part, and the memcpy requires that the
    // two rows do not overlap.
    for (INT32 y = 0; y < p->height; ++y) {
        std::memcpy(walk::Row(p->outPixels, y, p->outPitch),
                    walk::Row(p->srcPixels, y, p->srcPitch), rowBytes);
    }
    // Alpha planes hold one byte per pixel, so width is the byte count whatever the pixel format.
    if (p->srcAlpha != nullptr && p->outAlpha != nullptr) {
        for (INT32 y = 0; y < p->height; ++y) {
            std::memcpy(walk::Row(p->outAlpha, y, p->outAlphaPitch),
                        walk::Row(p->srcAlpha, y, p->srcAlphaPitch), static_cast<size_t>(p->width));
        }
    }
}

namespace {

// The blitter of one kernel family: 16-bit pixels are 2 bytes apart, byte pixels bytesPerPixel.
template <class K> void Blit(const SBlendRectParam* p) {
    const INT32 step = K::kMasked ? 2 : p->bytesPerPixel;
    // The initialiser is positional, so its order must follow the fields of SRectWalk. The step
    // goes in twice, after the source pitch and after the output alpha pitch.
    const walk::SRectWalk w{p->width,    p->height,   p->srcPixels,     p->srcPitch,
                            step,        p->srcAlpha, p->srcAlphaPitch, p->dstPixels,
                            p->dstPitch, p->dstAlpha, p->dstAlphaPitch, p->outPixels,
                            p->outPitch, p->outAlpha, p->outAlphaPitch, step,
                            p->opacity,  {}};
    walk::WalkPicture<K>(w, p->channelMask);
}

// Normal's entries turn an opaque blend without source alpha into whole-row copies.
template <class K> void EntryNormal(const SBlendRectParam* p) {
    // With srcAlpha null, BlendRectCopy skips its alpha part, so this path leaves the output alpha
    // plane unwritten.
    if (p->srcAlpha == nullptr && p->opacity == kFullOpacity) {
        BlendRectCopy(p);
    } else {
        Blit<K>(p);
    }
}

// Entries 2, 3 and 4 of a group serve pixels of that many bytes. Pixel24 can fill both 3 and 4
// because Blit takes the step from bytesPerPixel, while PixelMmx needs the size as a template
// argument. Unused entries hold BlendNoOp, so calling them is harmless.
struct SRectGroups {
    using Group = BlendFuncGroup<BlendRectFunc>;
    template <SoftBlendMode M>
    static constexpr Group kOwn = {{BlendNoOp, BlendNoOp, Blit<Pixel16<kernel::Own(M, true)>>,
                                    Blit<Pixel24<M>>, Blit<Pixel24<M>>}};
    template <SoftBlendMode M>
    static constexpr Group kOwnMmx = {
        {BlendNoOp, BlendNoOp, Blit<Pixel16<M>>, Blit<PixelMmx<M, 3>>, Blit<PixelMmx<M, 4>>}};
    static constexpr Group kNormal = {
        {BlendNoOp, BlendNoOp, EntryNormal<Pixel16<SoftBlendMode::Normal>>,
         EntryNormal<Pixel24<SoftBlendMode::Normal>>, EntryNormal<Pixel24<SoftBlendMode::Normal>>}};
    static constexpr Group kNormalMmx = {{BlendNoOp, BlendNoOp,
                                          EntryNormal<Pixel16<SoftBlendMode::Normal>>,
                                          EntryNormal<PixelMmx<SoftBlendMode::Normal, 3>>,
                                          EntryNormal<PixelMmx<SoftBlendMode::Normal, 4>>}};
    static constexpr Group kCopy = {
        {BlendNoOp, BlendRectCopy, BlendRectCopy, BlendRectCopy, BlendRectCopy}};
};
using SGroups = walk::SFamily<SRectGroups>;

} // namespace

// Being constinit, the table is filled before any dynamic initialiser runs, so start-up code
// elsewhere can already use it.
constinit const BlendModeTable<BlendRectFunc> g_BlendRectTable =
    walk::MakeModeTable<BlendRectFunc, SGroups::Scalar, true>(&SRectGroups::kNormal);
// Slot 0 takes the lane Normal group; the slots that borrow Normal keep the scalar one.
constinit const BlendModeTable<BlendRectFunc> g_BlendRectTableMmx =
    walk::MakeModeTable<BlendRectFunc, SGroups::Lane, true>(&SRectGroups::kNormal);
const BlendModeTable<BlendRectFunc>* const g_pBlendRectTable = &g_BlendRectTable;

} // namespace GsBlendFunc
