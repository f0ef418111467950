// The software blend library: pictures in memory (16-bit masked, 24-bit and 32-bit byte pixels,
// alpha in separate planes of one byte per pixel) blended, stretched and filled by the processor
// in twenty named modes. Every operation is reached through a mode table indexed by the mode slot
// and then by the pixel size; the kernels behind them are in SoftBlendKernel.h.
#pragma once

#include "platform/base/WinTypes.h"

#include <array>

namespace GsBlendFunc {

// The mode slots; the names are those of GetBlendModeName. Slots 10, 12 to 15 and 20 borrow
// Normal's functions everywhere, VividLight borrows Lighten's on 16-bit pixels.
enum class SoftBlendMode : DWORD {
    Normal,
    Add,
    Multiply,
    Screen,
    SignedAdd,
    Copy,
    dissolve,
    Subtract,
    Overlay,
    HardLight,
    SoftLight,
    VividLight,
    LinearLight,
    PinLight,
    ColorDodge,
    ColorBurn,
    Darken,
    Lighten,
    Difference,
    Exclusion,
    Slot20,
};
inline constexpr DWORD kSoftBlendModeCount = 21;
// Pixel sizes 0 to 4 index every group.
inline constexpr DWORD kBlendGroupSize = 5;
// Opacity runs 0..256; 256 is full strength.
inline constexpr DWORD kFullOpacity = 256;

// One rectangle operation: source over destination into output. The output may be the
// destination itself. Nothing is clipped or checked: the caller keeps every row of every present
// plane inside its picture. Masks (16-bit pixels only) sit in 32-bit slots, low 16 bits used.
struct SBlendRectParam {
    INT32 width;
    INT32 height;
    INT32 bytesPerPixel;
    const BYTE* srcPixels;
    INT32 srcPitch;
    const BYTE* srcAlpha; // null: no source alpha plane
    INT32 srcAlphaPitch;
    const BYTE* dstPixels;
    INT32 dstPitch;
    const BYTE* dstAlpha;
    INT32 dstAlphaPitch;
    BYTE* outPixels;
    INT32 outPitch;
    BYTE* outAlpha;
    INT32 outAlphaPitch;
    DWORD opacity;
    DWORD channelMask[3];
};

// The stretch record: the source is read through an affine position walk; the destination is
// addressed with the output's pitch, and neither its own pitch nor its alpha plane nor the output
// alpha plane is read.
struct SBlendStretchParam {
    INT32 bytesPerPixel;
    INT32 srcWidth;
    INT32 srcHeight;
    const BYTE* srcPixels;
    INT32 srcPitch;
    const BYTE* srcAlpha;
    INT32 srcAlphaPitch;
    const BYTE* dstPixels;
    INT32 dstPitch;
    const BYTE* dstAlpha;
    INT32 dstAlphaPitch;
    BYTE* outPixels;
    INT32 outPitch;
    BYTE* outAlpha;
    INT32 outAlphaPitch;
    DWORD opacity;
    DWORD channelMask[3];
};

// One colour over a destination rectangle, optionally weighted by a coverage plane.
struct SBlendFillParam {
    INT32 width;
    INT32 height;
    INT32 bytesPerPixel;
    BYTE* outPixels;
    INT32 outPitch;
    BYTE* outAlpha;
    INT32 outAlphaPitch;
    const BYTE* dstPixels;
    INT32 dstPitch;
    const BYTE* dstAlpha;
    INT32 dstAlphaPitch;
    DWORD color; // 16-bit: a pixel value; otherwise bytes 0 to 2 of a pixel, lowest first
    const BYTE* coverage;
    INT32 coveragePitch;
    DWORD opacity;
    DWORD channelMask[3];
};

// The function types of the four families (the routines below are declared through them).
using BlendRectRoutine = void(const SBlendRectParam* param);
using BlendRuleRoutine = void(const SBlendRectParam* param, const BYTE* ruleTable);
// steps: x per pixel, x per row, y per pixel, y per row; positions and steps in 16.16.
using BlendStretchRoutine = void(const SBlendStretchParam* param, const RECT* area, INT64 startX,
                                 INT64 startY, const INT32* steps);
using BlendFillRoutine = void(const SBlendFillParam* param);
using BlendRectFunc = BlendRectRoutine*;
using BlendRuleFunc = BlendRuleRoutine*;
using BlendStretchFunc = BlendStretchRoutine*;
using BlendFillFunc = BlendFillRoutine*;

// The functions of one mode, indexed by pixel size.
template <class Func> struct BlendFuncGroup { Func func[kBlendGroupSize]; };
// A mode table: one group per mode slot.
template <class Func, size_t Slots = kSoftBlendModeCount>
using BlendModeTable = std::array<const BlendFuncGroup<Func>*, Slots>;

BlendRectRoutine BlendNoOp;
BlendStretchRoutine BlendNoOp;
BlendFillRoutine BlendNoOp;

// ---- Rectangles
// Whole rows of pixels, then (when both planes exist) whole rows of alpha; the destination and
// the opacity play no part.
BlendRectRoutine BlendRectCopy;

extern const BlendModeTable<BlendRectFunc> g_BlendRectTable;
extern const BlendModeTable<BlendRectFunc>
    g_BlendRectTableMmx; // lane forms of Normal, Add, SignedAdd
extern const BlendModeTable<BlendRectFunc>* const g_pBlendRectTable; // the scalar table

// ---- Rule tables: the weight of a pixel is ruleTable[rule byte], the rule picture passed in the
// source alpha slot. Modes Normal, Add, Multiply and Screen only; entries 0 and 1 are null.
inline constexpr DWORD kBlendRuleModeCount = 4;
extern const BlendModeTable<BlendRuleFunc, kBlendRuleModeCount> g_BlendRuleTable;
extern const std::array<BYTE, 256> g_BlendIdentityTable; // entry i is i

BlendRuleRoutine BlendRuleNormal16;
BlendRuleRoutine BlendRuleNormal24;
BlendRuleRoutine BlendRuleAdd16;
BlendRuleRoutine BlendRuleAdd24;
BlendRuleRoutine BlendRuleMultiply16;
BlendRuleRoutine BlendRuleMultiply24;
BlendRuleRoutine BlendRuleScreen16;
BlendRuleRoutine BlendRuleScreen24;

// ---- Stretches
extern const BlendModeTable<BlendStretchFunc> g_BlendStretchTable;
extern const BlendModeTable<BlendStretchFunc> g_BlendStretchTableMmx;
extern const BlendModeTable<BlendStretchFunc>* const g_pBlendStretchTable; // the scalar table

BlendStretchRoutine BlendStretchEntryNormal16;
BlendStretchRoutine BlendStretchEntryNormal24;
BlendStretchRoutine BlendStretchEntryNormal24Mmx;
BlendStretchRoutine BlendStretchEntryNormal32Mmx;
BlendStretchRoutine BlendStretchNormal16;
BlendStretchRoutine BlendStretchNormal24;
BlendStretchRoutine BlendStretchNormal24Mmx;
BlendStretchRoutine BlendStretchNormal32Mmx;
BlendStretchRoutine BlendStretchAdd16;
BlendStretchRoutine BlendStretchAdd24;
BlendStretchRoutine BlendStretchAdd24Mmx;
BlendStretchRoutine BlendStretchAdd32Mmx;
BlendStretchRoutine BlendStretchMultiply16;
BlendStretchRoutine BlendStretchMultiply24;
BlendStretchRoutine BlendStretchScreen16;
BlendStretchRoutine BlendStretchScreen24;
BlendStretchRoutine BlendStretchSignedAdd16;
BlendStretchRoutine BlendStretchSignedAdd24;
BlendStretchRoutine BlendStretchSignedAdd24Mmx;
BlendStretchRoutine BlendStretchSignedAdd32Mmx;
BlendStretchRoutine BlendStretchCopy8;
BlendStretchRoutine BlendStretchCopy16;
BlendStretchRoutine BlendStretchCopy24;
BlendStretchRoutine BlendStretchDissolve16;
BlendStretchRoutine BlendStretchDissolve24;
BlendStretchRoutine BlendStretchSubtract16;
BlendStretchRoutine BlendStretchSubtract24;
BlendStretchRoutine BlendStretchOverlay16;
BlendStretchRoutine BlendStretchOverlay24;
BlendStretchRoutine BlendStretchHardLight16;
BlendStretchRoutine BlendStretchHardLight24;
BlendStretchRoutine BlendStretchVividLight24;
BlendStretchRoutine BlendStretchDarken16;
BlendStretchRoutine BlendStretchDarken24;
BlendStretchRoutine BlendStretchLighten16;
BlendStretchRoutine BlendStretchLighten24;
BlendStretchRoutine BlendStretchDifference16;
BlendStretchRoutine BlendStretchDifference24;
BlendStretchRoutine BlendStretchExclusion16;
BlendStretchRoutine BlendStretchExclusion24;

// ---- Fills
extern const BlendModeTable<BlendFillFunc> g_BlendFillTable;

BlendFillRoutine BlendFillNormal16;
BlendFillRoutine BlendFillNormal24;
BlendFillRoutine BlendFillAdd16;
BlendFillRoutine BlendFillAdd24;
BlendFillRoutine BlendFillMultiply16;
BlendFillRoutine BlendFillMultiply24;
BlendFillRoutine BlendFillScreen16;
BlendFillRoutine BlendFillScreen24;
BlendFillRoutine BlendFillSignedAdd16;
BlendFillRoutine BlendFillSignedAdd24;
BlendFillRoutine BlendFillDissolve16;
BlendFillRoutine BlendFillDissolve24;
BlendFillRoutine BlendFillSubtract16;
BlendFillRoutine BlendFillSubtract24;
BlendFillRoutine BlendFillOverlay16;
BlendFillRoutine BlendFillOverlay24;
BlendFillRoutine BlendFillHardLight16;
BlendFillRoutine BlendFillHardLight24;
BlendFillRoutine BlendFillVividLight24;
BlendFillRoutine BlendFillDarken16;
BlendFillRoutine BlendFillDarken24;
BlendFillRoutine BlendFillLighten16;
BlendFillRoutine BlendFillLighten24;
BlendFillRoutine BlendFillDifference16;
BlendFillRoutine BlendFillDifference24;
BlendFillRoutine BlendFillExclusion16;
BlendFillRoutine BlendFillExclusion24;

} // namespace GsBlendFunc
