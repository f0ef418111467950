// Solid-colour fills: the colour stands for the source pixel of every output pixel and the
// optional coverage plane for the source alpha plane, so a fill is the rectangle walk with a
// source that does not move.
#include "common/directgraphics/SoftBlend.h"

#include "common/directgraphics/SoftBlendWalk.h"

namespace GsBlendFunc {

void BlendNoOp(const SBlendFillParam*) {}

namespace {

template <class K> void Fill(const SBlendFillParam* p) {
    // The colour's bytes, lowest first: a 16-bit pixel value or bytes 0 to 2 of a pixel.
    const BYTE colour[4] = {static_cast<BYTE>(p->color), static_cast<BYTE>(p->color >> 8),
                            static_cast<BYTE>(p->color >> 16), static_cast<BYTE>(p->color >> 24)};
    const INT32 step = K::kMasked ? 2 : p->bytesPerPixel;
    const walk::SRectWalk w{p->width,    p->height,   colour,           0,
                            0,           p->coverage, p->coveragePitch, p->dstPixels,
                            p->dstPitch, p->dstAlpha, p->dstAlphaPitch, p->outPixels,
                            p->outPitch, p->outAlpha, p->outAlphaPitch, step,
                            p->opacity,  {}};
    walk::WalkPicture<K>(w, p->channelMask);
}

template <SoftBlendMode M> using P16 = Pixel16<M>;
template <SoftBlendMode M> using P24 = Pixel24<M>;

} // namespace

#define MIRABU_FILL(name, K)                                                                       \
    void name(const SBlendFillParam* p) {                                                          \
        Fill<K>(p);                                                                                \
    }
MIRABU_FILL(BlendFillNormal16, P16<SoftBlendMode::Normal>)
MIRABU_FILL(BlendFillNormal24, P24<SoftBlendMode::Normal>)
MIRABU_FILL(BlendFillAdd16, P16<SoftBlendMode::Add>)
MIRABU_FILL(BlendFillAdd24, P24<SoftBlendMode::Add>)
MIRABU_FILL(BlendFillMultiply16, P16<SoftBlendMode::Multiply>)
MIRABU_FILL(BlendFillMultiply24, P24<SoftBlendMode::Multiply>)
MIRABU_FILL(BlendFillScreen16, P16<SoftBlendMode::Screen>)
MIRABU_FILL(BlendFillScreen24, P24<SoftBlendMode::Screen>)
MIRABU_FILL(BlendFillSignedAdd16, P16<SoftBlendMode::SignedAdd>)
MIRABU_FILL(BlendFillSignedAdd24, P24<SoftBlendMode::SignedAdd>)
MIRABU_FILL(BlendFillDissolve16, P16<SoftBlendMode::dissolve>)
MIRABU_FILL(BlendFillDissolve24, P24<SoftBlendMode::dissolve>)
MIRABU_FILL(BlendFillSubtract16, P16<SoftBlendMode::Subtract>)
MIRABU_FILL(BlendFillSubtract24, P24<SoftBlendMode::Subtract>)
MIRABU_FILL(BlendFillOverlay16, P16<SoftBlendMode::Overlay>)
MIRABU_FILL(BlendFillOverlay24, P24<SoftBlendMode::Overlay>)
MIRABU_FILL(BlendFillHardLight16, P16<SoftBlendMode::HardLight>)
MIRABU_FILL(BlendFillHardLight24, P24<SoftBlendMode::HardLight>)
MIRABU_FILL(BlendFillVividLight24, P24<SoftBlendMode::VividLight>)
MIRABU_FILL(BlendFillDarken16, P16<SoftBlendMode::Darken>)
MIRABU_FILL(BlendFillDarken24, P24<SoftBlendMode::Darken>)
MIRABU_FILL(BlendFillLighten16, P16<SoftBlendMode::Lighten>)
MIRABU_FILL(BlendFillLighten24, P24<SoftBlendMode::Lighten>)
MIRABU_FILL(BlendFillDifference16, P16<SoftBlendMode::Difference>)
MIRABU_FILL(BlendFillDifference24, P24<SoftBlendMode::Difference>)
MIRABU_FILL(BlendFillExclusion16, P16<SoftBlendMode::Exclusion>)
MIRABU_FILL(BlendFillExclusion24, P24<SoftBlendMode::Exclusion>)
#undef MIRABU_FILL

namespace {

// One table; Copy and the slots that borrow take Normal's group, VividLight takes Lighten's
// 16-bit routine.
struct SFillGroups {
    using Group = BlendFuncGroup<BlendFillFunc>;
    template <SoftBlendMode M>
    static constexpr Group kOwn = {
        {BlendNoOp, BlendNoOp, Fill<P16<kernel::Own(M, true)>>, Fill<P24<M>>, Fill<P24<M>>}};
    static constexpr Group kNormal = {
        {BlendNoOp, BlendNoOp, BlendFillNormal16, BlendFillNormal24, BlendFillNormal24}};
};

} // namespace

constinit const BlendModeTable<BlendFillFunc> g_BlendFillTable =
    walk::MakeModeTable<BlendFillFunc, walk::SFamily<SFillGroups>::Scalar, false>(
        &SFillGroups::kNormal);

} // namespace GsBlendFunc
