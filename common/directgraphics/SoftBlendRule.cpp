// Rule-table blends: the weight of a pixel comes from the rule picture (in the source alpha slot)
// through a 256-byte table, so one rule picture gives a different wipe for every table. Normal,
// Multiply and Screen move from the mode's result toward the destination by t = 256 - a; Add adds
// the weighted source and saturates (the dissolve arithmetic). No alpha plane is read or written.
#include "common/directgraphics/SoftBlend.h"

#include "common/directgraphics/SoftBlendWalk.h"

namespace GsBlendFunc {

// Maps each rule byte to itself, so the rule picture acts as a plain alpha plane. It is computed
// at compile time.
constinit const std::array<BYTE, 256> g_BlendIdentityTable = [] {
    std::array<BYTE, 256> table{};
    // The index is wider than a byte because a BYTE counter would wrap from 255 to 0 and never end
    // the loop.
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<BYTE>(i);
    }
    return table;
}();

namespace {

// The rule picture is read for every pixel without a null check, so srcAlpha must be set and
// ruleTable must have 256 entries. A width or height below 1 leaves the loops without a pass and
// writes nothing.
template <SoftBlendMode M> void Rule16(const SBlendRectParam* p, const BYTE* ruleTable) {
    const SChannels16 ch = MakeChannels16(p->channelMask);
    for (INT32 y = 0; y < p->height; ++y) {
        const BYTE* s = walk::Row(p->srcPixels, y, p->srcPitch);
        const BYTE* d = walk::Row(p->dstPixels, y, p->dstPitch);
        const BYTE* r = walk::Row(p->srcAlpha, y, p->srcAlphaPitch);
        BYTE* o = walk::Row(p->outPixels, y, p->outPitch);
        for (INT32 x = 0; x < p->width; ++x, s += 2, d += 2, o += 2) {
            const int a = kernel::EffectiveAlpha(ruleTable[r[x]], p->opacity);
            // Add never reaches the lerp below; the dissolve kernel takes the weight a directly,
            // not its complement t.
            if constexpr (M == SoftBlendMode::Add) {
                Pixel16<SoftBlendMode::dissolve>::Opacity(o, s, d, ch, static_cast<DWORD>(a));
                continue;
            }
            const int t = 256 - a;
            // a = 255 gives t = 1, which the lerp would treat as a trace of destination, so it
            // counts as fully opaque and copies the source. a = 0 gives t = 256 and copies the
            // destination. Both copies move the whole 16-bit pixel, including bits outside the
            // channel masks.
            if (M == SoftBlendMode::Normal && (t <= 1 || t == 256)) {
                std::memcpy(o, t <= 1 ? s : d, 2);
                continue;
            }
            // Both pixels are read before the store, so the output may be the same picture as the
            // source or the destination.
            const DWORD S = kernel::Load16(s);
            const DWORD D = kernel::Load16(d);
            DWORD out = 0;
            // Each channel is worked out in place within the packed value and merged by OR, which
            // relies on the three masks not overlapping.
            for (int i = 0; i < 3; ++i) {
                const DWORD m = ch.mask[i];
                const DWORD rm = kernel::Result16<M>(S, D, m, ch.top[i]);
                // Normal adds the whole source value before masking, the others the masked result.
                out |= kernel::Lerp16(D & m, rm, M == SoftBlendMode::Normal ? S : rm, m, t);
            }
            kernel::Store16(o, out);
        }
    }
}

// The same loop serves 3-byte and 4-byte pixels, as only the step differs.
template <SoftBlendMode M> void Rule24(const SBlendRectParam* p, const BYTE* ruleTable) {
    const INT32 step = p->bytesPerPixel;
    for (INT32 y = 0; y < p->height; ++y) {
        const BYTE* s = walk::Row(p->srcPixels, y, p->srcPitch);
        const BYTE* d = walk::Row(p->dstPixels, y, p->dstPitch);
        const BYTE* r = walk::Row(p->srcAlpha, y, p->srcAlphaPitch);
        BYTE* o = walk::Row(p->outPixels, y, p->outPitch);
        for (INT32 x = 0; x < p->width; ++x, s += step, d += step, o += step) {
            const int a = kernel::EffectiveAlpha(ruleTable[r[x]], p->opacity);
            if constexpr (M == SoftBlendMode::Add) {
                Pixel24<SoftBlendMode::dissolve>::BlendPixelOpacity(o, s, d, static_cast<DWORD>(a));
                continue;
            }
            const int t = 256 - a;
            if (M == SoftBlendMode::Normal && (t <= 1 || t == 256)) {
                // Copying 3 bytes, like the loop over c below, leaves the fourth byte of a 4-byte
                // output pixel as it was.
                std::memcpy(o, t <= 1 ? s : d, 3);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // The lerp starts at the mode's result and goes t/256 of the way to the
                // destination: result 100, destination 200 and t = 64 give 125. Each channel is
                // read before it is written, so blending in place works.
                o[c] = static_cast<BYTE>(kernel::Lerp8(d[c], kernel::Result8<M>(s[c], d[c]), t));
            }
        }
    }
}

} // namespace

// In these entry points t is the rule table, not the lerp weight that Rule16 and Rule24 call t.
// They give each mode and format a plain function with the BlendRuleFunc signature for the groups
// below.
void BlendRuleNormal16(const SBlendRectParam* p, const BYTE* t) {
    Rule16<SoftBlendMode::Normal>(p, t);
}
void BlendRuleNormal24(const SBlendRectParam* p, const BYTE* t) {
    Rule24<SoftBlendMode::Normal>(p, t);
}
void BlendRuleAdd16(const SBlendRectParam* p, const BYTE* t) {
    Rule16<SoftBlendMode::Add>(p, t);
}
void BlendRuleAdd24(const SBlendRectParam* p, const BYTE* t) {
    Rule24<SoftBlendMode::Add>(p, t);
}
void BlendRuleMultiply16(const SBlendRectParam* p, const BYTE* t) {
    Rule16<SoftBlendMode::Multiply>(p, t);
}
void BlendRuleMultiply24(const SBlendRectParam* p, const BYTE* t) {
    Rule24<SoftBlendMode::Multiply>(p, t);
}
void BlendRuleScreen16(const SBlendRectParam* p, const BYTE* t) {
    Rule16<SoftBlendMode::Screen>(p, t);
}
void BlendRuleScreen24(const SBlendRectParam* p, const BYTE* t) {
    Rule24<SoftBlendMode::Screen>(p, t);
}

namespace {

using Group = BlendFuncGroup<BlendRuleFunc>;
// Entries 0 and 1 are null here, unlike the no-op functions in the rectangle tables, so a caller
// must test the pointer or rule out those formats first. Entries 3 and 4 share one function
// because Rule24 steps by bytesPerPixel.
constexpr Group kNormal = {
    {nullptr, nullptr, BlendRuleNormal16, BlendRuleNormal24, BlendRuleNormal24}};
constexpr Group kAdd = {{nullptr, nullptr, BlendRuleAdd16, BlendRuleAdd24, BlendRuleAdd24}};
constexpr Group kMultiply = {
    {nullptr, nullptr, BlendRuleMultiply16, BlendRuleMultiply24, BlendRuleMultiply24}};
constexpr Group kScreen = {
    {nullptr, nullptr, BlendRuleScreen16, BlendRuleScreen24, BlendRuleScreen24}};

} // namespace

// The position in this list is the mode index: 0 Normal, 1 Add, 2 Multiply, 3 Screen. Reordering
// it would silently change which blend a caller gets.
constinit const BlendModeTable<BlendRuleFunc, kBlendRuleModeCount> g_BlendRuleTable = {
    &kNormal, &kAdd, &kMultiply, &kScreen};

} // namespace GsBlendFunc
