/*
 * Makes placeholder art: it paints ARGB buffers, encodes them as PNG and packs the PNG streams
 * into named containers, and it also writes a demo window skin as text. Art drawn through CArt
 * starts from a cleared square; a Build function then encodes that square at the same side and,
 * for a container, packs it. The skin takes a second way: DemoSkin makes the data, WriteSkinText
 * writes it, and ArtRects collects from the same data the rectangles that PaintArt colours, so
 * skin and picture agree. RunCommand picks the work from the command line and writes the result to
 * a file.
 */
#include "tools/wndkit/WndKit.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Text.h"
#include "common/windowcontrol/MessageDialog.h"
#include "game/battlepart/BattleUiLayout.h"
#include "game/dungeon/CockpitLayout.h"
#include "game/dungeon/MapChip.h"
#include "tools/imgsynth/Canvas.h"
#include "tools/kavpack/KavPack.h"

namespace wndkit {

namespace {

// ---- the demo

SSkinVariableLayer FrameLayer(INT32 x, INT32 y, INT32 edge, INT32 centre, DWORD opacity) {
    // Describes a frame cut from a square of edge + centre + edge texels at (x, y) in the picture.
    // FrameLayer(0, 0, 16, 16) reads a 48 x 48 square whose rows and columns begin at 0, 16 and
    // 32. The default margins tie the layer to the four sides of its area with no offset.
    SSkinVariableLayer layer;
    layer.areaMargin[0] = {SkinAnchorBegin, 0};
    layer.areaMargin[1] = {SkinAnchorBegin, 0};
    layer.areaMargin[2] = {SkinAnchorEnd, 0};
    layer.areaMargin[3] = {SkinAnchorEnd, 0};
    layer.opacity = opacity;
    // In the order left, right, top, bottom, horizontal centre, vertical centre. CWriter::Layer
    // names the slots in this order and AddLayerRects works out part sizes from it, so the three
    // have to agree.
    const INT32 frame[kSkinFrameCount] = {edge, edge, edge, edge, centre, centre};
    std::copy(std::begin(frame), std::end(frame), layer.frame);
    const INT32 c1 = x + edge;
    const INT32 c2 = x + edge + centre;
    const INT32 r1 = y + edge;
    const INT32 r2 = y + edge + centre;
    // TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom, Left, Right, Center.
    const INT32 xy[kSkinPartCount][2] = {{x, y},   {c2, y}, {x, r2},  {c2, r2}, {c1, y},
                                         {c1, r2}, {x, r1}, {c2, r1}, {c1, r1}};
    // Same part order as above. Corners keep their size, the top and bottom edges repeat across,
    // the side edges repeat down, and the centre stretches both ways to fill what is left.
    const DWORD sizing[kSkinPartCount] = {0,
                                          0,
                                          0,
                                          0,
                                          SkinSizingHWrap,
                                          SkinSizingHWrap,
                                          SkinSizingVWrap,
                                          SkinSizingVWrap,
                                          SkinSizingHStretch | SkinSizingVStretch};
    for (DWORD i = 0; i < kSkinPartCount; ++i) {
        layer.parts[i] = {xy[i][0], xy[i][1], sizing[i]};
    }
    return layer;
}

// A layer that shows one source rectangle at its own size, placed by its left and top anchors
// only. The fixed opacity of 255 comes out of Opacity as the plain number 255.
SSkinFixedLayer FixedLayer(SSkinAnchor left, SSkinAnchor top, INT32 x, INT32 y, INT32 w, INT32 h) {
    SSkinFixedLayer layer;
    layer.areaMargin[0] = left;
    layer.areaMargin[1] = top;
    layer.opacity = SkinOpacityFixed + 255;
    layer.srcX = x;
    layer.srcY = y;
    layer.srcW = w;
    layer.srcH = h;
    return layer;
}

SWaitIconSkin WaitIconCells(INT32 x, INT32 y, WORD frames) {
    SWaitIconSkin icon;
    // Read back by CWriter::WaitIcon: the low two bits 1 choose Window, bits 8 and 9 hold 2 for
    // HRight, and bits 4 and 5 hold 2 for VBottom.
    icon.option = 1 | 0x200 | 0x20; // Window HRight VBottom
    icon.areaMargin[0] = {SkinAnchorEnd, -36};
    icon.areaMargin[1] = {SkinAnchorEnd, -32};
    icon.opacity = SkinOpacityFixed + 255;
    icon.srcX = x;
    icon.srcY = y;
    icon.srcW = 24;
    icon.srcH = 24;
    icon.frame = frames;
    icon.interval = 120;
    // Each next cell lies 24 texels to the right in the same row, so an icon of four frames reads
    // a strip of 96 x 24. ArtRects follows the same step to find the cells to paint.
    icon.nextCell[0] = 24;
    icon.nextCell[1] = 0;
    return icon;
}

// ---- writing

const char* AnchorName(DWORD kind) {
    // A kind that is neither centre nor end is written as Begin.
    switch (kind) {
        case SkinAnchorCenter:
            return "Center";
        case SkinAnchorEnd:
            return "End";
        default:
            return "Begin";
    }
}

std::string Anchor(const SSkinAnchor& a) {
    return std::string(AnchorName(a.kind)) + " " + std::to_string(a.offset);
}

std::string Opacity(DWORD opacity) {
    // The two words are tested first because what remains is taken as SkinOpacityFixed plus a
    // number; the subtraction is unsigned and needs a value of at least SkinOpacityFixed.
    if (opacity == SkinOpacityBase) {
        return "Base";
    }
    if (opacity == SkinOpacityFrame) {
        return "Frame";
    }
    return std::to_string(opacity - SkinOpacityFixed);
}

const char* BlendName(DWORD blend) {
    static const char* const kNames[] = {"Normal", "Add", "Sub", "Multi"};
    // A value past the table falls back to Normal, which keeps the index in range.
    return blend < 4 ? kNames[blend] : "Normal";
}

const char* WeightName(WORD weight) {
    static const struct {
        WORD value;
        const char* name;
    } kWeights[] = {{0, "DontCare"},    {100, "Thin"},   {200, "ExtraLight"}, {300, "Light"},
                    {400, "Normal"},    {500, "Medium"}, {600, "SemiBold"},   {700, "Bold"},
                    {800, "ExtraBold"}, {900, "Heavy"}};
    // Matches exact values only: 700 gives Bold, while 650 is in no row and ends as Default. Zero
    // is a row of its own, DontCare.
    for (const auto& w : kWeights) {
        if (w.value == weight) {
            return w.name;
        }
    }
    return "Default";
}

const char* AlineName(WORD aline) {
    // Three values have a word of their own and the rest become Start, among them the 56 that
    // DemoSkin sets.
    switch (aline) {
        case 57:
            return "Center";
        case 58:
            return "End";
        case 59:
            return "Distribute";
        default:
            return "Start";
    }
}

std::string SizingName(DWORD mode) {
    static const char* const kNames[] = {"Fixed", "Stretch", "Wrap", "Fixed"};
    // Looks at the low two bits only, so the caller shifts the value right by 4 to get the second
    // mode. Both 0 and 3 give Fixed.
    return kNames[mode & 3];
}

std::string Pair(INT32 a, INT32 b) {
    return std::to_string(a) + " " + std::to_string(b);
}

class CWriter {
public:
    // Indents by four spaces for each open block; the other methods write their text through here.
    void Line(const std::string& text) {
        m_Out.append(m_Depth * 4, ' ');
        m_Out += text;
        m_Out += '\n';
    }
    // Each Open needs one Close. The depth is unsigned, so a Close too many would wrap it round
    // and ask for an enormous indent.
    void Open(const std::string& head) {
        Line(head + " {");
        ++m_Depth;
    }
    void Close() {
        --m_Depth;
        Line("}");
    }
    // Moves the text out and leaves the writer without it, so it is called once, after the last
    // skin.
    std::string Take() { return std::move(m_Out); }

    // Writes just the statements whose bit is set in block.written. A style value without its bit
    // is left out of the text, so code that fills a field has to set the bit as well, as DemoSkin
    // does.
    void Text(const STextBlock& block) {
        const SSkinTextStyle& s = block.style;
        const auto has = [&](DWORD bit) { return (block.written & bit) != 0; };
        Open("Text");
        if (has(TextAreaMargin)) {
            Line("AreaMargin " + Pair(s.areaMargin[0], s.areaMargin[1]) + " " +
                 Pair(s.areaMargin[2], s.areaMargin[3]) + ";");
        }
        if (has(TextFontFace)) {
            // Zero is Gothic and any other value Mincho.
            Line(std::string("FontFace ") + (s.fontFace == 0 ? "Gothic" : "Mincho") + ";");
        }
        if (has(TextFontSize)) {
            Line("TextFontSize " + std::to_string(s.textFontSize) + ";");
        }
        if (has(TextFontWeight)) {
            Line(std::string("TextFontWeight ") + WeightName(s.textFontWeight) + ";");
        }
        if (has(TextRubyFontSize)) {
            Line("RubyFontSize " + std::to_string(s.rubyFontSize) + ";");
        }
        if (has(TextRubyFontWeight)) {
            Line(std::string("RubyFontWeight ") + WeightName(s.rubyFontWeight) + ";");
        }
        if (has(TextLineSpace)) {
            Line("LineSpace " + std::to_string(s.lineSpace) + ";");
        }
        if (has(TextLineHeight)) {
            // A negative height stands for the default and is written as that word; zero is
            // written as a number.
            Line("LineHeight " +
                 (s.lineHeight < 0 ? std::string("Default") : std::to_string(s.lineHeight)) + ";");
        }
        if (has(TextCharSpace)) {
            Line("CharSpace " + std::to_string(s.charSpace) + ";");
        }
        if (has(TextCharAline)) {
            Line(std::string("CharAline ") + AlineName(s.charAline) + ";");
        }
        if (has(TextCharFeedTime)) {
            Line("CharFeedTime " + std::to_string(s.charFeedTime) + ";");
        }
        if (has(TextPageFeedTime)) {
            Line("PageFeedTime " + Pair(s.pageFeedTimeBase, s.pageFeedTimePerChar) + ";");
        }
        Close();
    }

    void StatusOffsets(const POINT* offsets) {
        static const char* const kNames[kSkinStatusCount] = {
            "Ready",        "Select",        "Hold",        "Disable",
            "CheckedReady", "CheckedSelect", "CheckedHold", "CheckedDisable"};
        Open("StatusOffset");
        // All status slots are written, zero offsets too, in the order of the names above, which
        // has to match the slot order of statusOffset.
        for (DWORD i = 0; i < kSkinStatusCount; ++i) {
            Line(std::string(kNames[i]) + " " + Pair(offsets[i].x, offsets[i].y) + ";");
        }
        Close();
    }

    void Layer(const SSkinVariableLayer& l) {
        static const char* const kEdges[4] = {"Left", "Top", "Right", "Bottom"};
        static const char* const kFrames[kSkinFrameCount] = {"Left",   "Right",   "Top",
                                                             "Bottom", "HCenter", "VCenter"};
        static const char* const kParts[kSkinPartCount] = {"TopLeft",     "TopRight", "BottomLeft",
                                                           "BottomRight", "Top",      "Bottom",
                                                           "Left",        "Right",    "Center"};
        // Writes a nine-part layer. The blocks follow a fixed order, margins, sizes, look, status
        // offsets, frame and parts, and the last two need the name tables above to be in slot
        // order.
        Open("Variable");
        Open("AreaMargin");
        for (DWORD i = 0; i < 4; ++i) {
            Line(std::string(kEdges[i]) + " " + Anchor(l.areaMargin[i]) + ";");
        }
        Close();
        Line("MaxSize " + Pair(l.maxSize[0], l.maxSize[1]) + ";");
        Line("MinSize " + Pair(l.minSize[0], l.minSize[1]) + ";");
        Line("Opacity " + Opacity(l.opacity) + ";");
        Line(std::string("Blend ") + BlendName(l.blend) + ";");
        Line("Image " + std::to_string(l.image) + ";");
        StatusOffsets(l.statusOffset);
        Open("Frame");
        for (DWORD i = 0; i < kSkinFrameCount; ++i) {
            Line(std::string(kFrames[i]) + " " + std::to_string(l.frame[i]) + ";");
        }
        Close();
        // Edges first, not in slot order: each statement names its slot.
        static const DWORD kWriteOrder[kSkinPartCount] = {6, 7, 4, 5, 0, 1, 2, 3, 8};
        Open("Parts");
        for (const DWORD i : kWriteOrder) {
            const SSkinPolyPart& p = l.parts[i];
            // The first mode word comes from the low two bits of sizing and the second from bits 4
            // and 5.
            Line(std::string(kParts[i]) + " " + Pair(p.x, p.y) + " " + SizingName(p.sizing) + " " +
                 SizingName(p.sizing >> 4) + ";");
        }
        Close();
        Close();
    }

    // The form for a layer with one picture: two anchors in place of four, and the source
    // rectangle on the Image line itself. WindowBody reaches either overload by the type held in
    // the variant.
    void Layer(const SSkinFixedLayer& l) {
        Open("Fixed");
        Open("AreaMargin");
        Line("Left " + Anchor(l.areaMargin[0]) + ";");
        Line("Top " + Anchor(l.areaMargin[1]) + ";");
        Close();
        Line("Opacity " + Opacity(l.opacity) + ";");
        Line(std::string("Blend ") + BlendName(l.blend) + ";");
        Line("Image " + std::to_string(l.image) + " " + Pair(l.srcX, l.srcY) + " " +
             Pair(l.srcW, l.srcH) + ";");
        StatusOffsets(l.statusOffset);
        Close();
    }

    // The part that message, name and face windows share. Sizes and text are optional and leave no
    // line when absent; layers are written in the order they are stored.
    void WindowBody(const SWindow& w) {
        if (w.minSize) {
            Line("MinSize " + Pair(w.minSize->cx, w.minSize->cy) + ";");
        }
        if (w.maxSize) {
            Line("MaxSize " + Pair(w.maxSize->cx, w.maxSize->cy) + ";");
        }
        if (w.defaultSize) {
            Line("DefaultSize " + Pair(w.defaultSize->cx, w.defaultSize->cy) + ";");
        }
        if (w.text) {
            Text(*w.text);
        }
        for (const SLayer& layer : w.layers) {
            // Calls the overload of Layer that fits the layer's type; a new layer type in the
            // variant would not compile until it had an overload too.
            std::visit([this](const auto& l) { Layer(l); }, layer);
        }
    }

    void WaitIcon(const SWaitIcon& w) {
        static const char* const kKinds[kWaitIconKinds] = {"Push", "Break", "PageEnd", "Auto",
                                                           "Skip", "Fast",  "Voice"};
        static const char* const kBases[3] = {"Screen", "Window", "TextEnd"};
        static const char* const kH[3] = {"HLeft", "HCenter", "HRight"};
        static const char* const kV[3] = {"VTop", "VCenter", "VBottom"};
        const SWaitIconSkin& i = w.icon;
        // An icon that is not plain gets Hidden in front of its kind, so kind 0 is written as Push
        // or HiddenPush. The remainder keeps an out-of-range kind inside the table.
        Open(std::string("WaitIcon ") + (w.plain ? "" : "Hidden") +
             kKinds[w.kind % kWaitIconKinds]);
        // Each field is two bits wide and could hold 3, which the remainder by 3 turns into 0. For
        // the demo's 0x221 the line reads "Window HRight VBottom".
        Line(std::string("Option ") + kBases[(i.option & 3) % 3] + " " +
             kH[((i.option >> 8) & 3) % 3] + " " + kV[((i.option >> 4) & 3) % 3] + ";");
        Open("AreaMargin");
        Line("Left " + Anchor(i.areaMargin[0]) + ";");
        Line("Top " + Anchor(i.areaMargin[1]) + ";");
        Close();
        Line("Opacity " + Opacity(i.opacity) + ";");
        Line(std::string("Blend ") + BlendName(i.blend) + ";");
        Line("Image " + std::to_string(i.image) + " " + Pair(i.srcX, i.srcY) + " " +
             Pair(i.srcW, i.srcH) + ";");
        Open("Animation");
        Line("Frame " + std::to_string(i.frame) + ";");
        Line("Interval " + std::to_string(i.interval) + ";");
        Line("NextCell " + Pair(i.nextCell[0], i.nextCell[1]) + ";");
        Close();
        Close();
    }

    // Writes one skin as a block. Optional windows, the image set and the default position are
    // left out when the skin does not have them, and the option line is left out when no option is
    // set.
    void Skin(const SSkin& s) {
        Open("Skin \"" + s.name + "\"");
        if (s.option != 0) {
            std::string line = "Option";
            if ((s.option & SkinOptionNameExist) != 0) {
                line += " NameExist";
            }
            if ((s.option & SkinOptionFaceExist) != 0) {
                line += " FaceExist";
            }
            Line(line + ";");
        }
        if (!s.imageSet.empty()) {
            Line("ImageSet \"" + s.imageSet + "\";");
        }
        if (s.messageWindow) {
            Open("MessageWindow");
            WindowBody(*s.messageWindow);
            Close();
        }
        if (s.nameWindow) {
            const SNameWindow& n = *s.nameWindow;
            Open("NameWindow");
            Line("Position " + Anchor(n.position[0]) + " " + Anchor(n.position[1]) + ";");
            if (n.size) {
                static const char* const kNames[5] = {"LeftMargin", "RightMargin", "WidthMin",
                                                      "WidthMax", "Height"};
                Open("Size");
                // Names as many numbers as the list holds, up to five: a shorter list leaves out
                // the last names and numbers past the fifth are not written.
                for (size_t i = 0; i < 5 && i < n.size->size(); ++i) {
                    Line(std::string(kNames[i]) + " " + std::to_string((*n.size)[i]) + ";");
                }
                Close();
            }
            WindowBody(n.window);
            Close();
        }
        if (s.faceWindow) {
            const SFaceWindow& f = *s.faceWindow;
            Open("FaceWindow");
            Line("Position " + Anchor(f.position[0]) + " " + Anchor(f.position[1]) + ";");
            Line("Face " + Anchor(f.origin[0]) + " " + Anchor(f.origin[1]) + ";");
            WindowBody(f.window);
            Close();
        }
        for (const SWaitIcon& w : s.waitIcons) {
            WaitIcon(w);
        }
        if (s.defaultPosition) {
            Line("DefaultPosition " + Pair(s.defaultPosition->x, s.defaultPosition->y) + ";");
        }
        Close();
    }

private:
    std::string m_Out;
    size_t m_Depth = 0;
};

// ---- art

void AddRect(std::vector<SArtRect>* out, const SArtRect& r) {
    // Drops empty rectangles and those already in the list, so that a part used by several layers
    // or skins takes one entry and therefore one colour. The search is linear, which is enough for
    // the short lists of a skin.
    if (r.w <= 0 || r.h <= 0) {
        return;
    }
    for (const SArtRect& seen : *out) {
        if (seen == r) {
            return;
        }
    }
    out->push_back(r);
}

void AddLayerRects(std::vector<SArtRect>* out, const SSkinVariableLayer& l) {
    // A part's size is not stored; it follows from the frame numbers. The top-left corner is left
    // by top, the top edge horizontal centre by top, the centre horizontal by vertical centre.
    // With edge 16 and centre 16 the parts are nine squares of 16.
    const INT32* f = l.frame;
    // Widths and heights of the nine parts, in part order.
    const INT32 size[kSkinPartCount][2] = {{f[0], f[2]}, {f[1], f[2]}, {f[0], f[3]},
                                           {f[1], f[3]}, {f[4], f[2]}, {f[4], f[3]},
                                           {f[0], f[5]}, {f[1], f[5]}, {f[4], f[5]}};
    // A part whose frame width or height is 0 is dropped by AddRect, so a layer without, say, a
    // left edge adds fewer rectangles.
    for (DWORD i = 0; i < kSkinPartCount; ++i) {
        AddRect(out, {l.image, l.parts[i].x, l.parts[i].y, size[i][0], size[i][1]});
    }
}

void AddLayerRects(std::vector<SArtRect>* out, const SSkinFixedLayer& l) {
    AddRect(out, {l.image, l.srcX, l.srcY, l.srcW, l.srcH});
}

void AddWindowRects(std::vector<SArtRect>* out, const SWindow& w) {
    for (const SLayer& layer : w.layers) {
        // The variant's type picks the overload: nine parts for a variable layer, one rectangle
        // for a fixed one.
        std::visit([out](const auto& l) { AddLayerRects(out, l); }, layer);
    }
}

// The square case. side has to be the side the buffer was painted with, for the encoder reads side
// * side texels from it.
bool EncodeArgbPng(const std::vector<std::uint32_t>& argb, DWORD side, std::string* out,
                   std::string* error) {
    return EncodeArgbPngSized(argb, side, side, out, error);
}

} // namespace

// Encodes a buffer of width * height texels, rows packed without padding, through libpng's
// simplified interface. The buffer's size is not checked here, so the caller has to pass the
// dimensions it was made with. On failure out is not a usable picture and error holds a message.
bool EncodeArgbPngSized(const std::vector<std::uint32_t>& argb, DWORD width, DWORD height,
                        std::string* out, std::string* error) {
    png_image image;
    // The struct has to be zero before its version is set; libpng keeps its own state in the
    // fields not set here.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB in little-endian memory
    png_alloc_size_t size = 0;
    // With no memory to write to, this call only works out how many bytes are needed and puts the
    // number in size. The row stride of 0 means rows lie one after another.
    bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, argb.data(), 0, nullptr) != 0;
    // Makes room for the second call, or empties the string when the first one failed.
    out->assign(ok ? size : 0, '\0');
    ok = ok &&
         png_image_write_to_memory(&image, out->data(), &size, 0, argb.data(), 0, nullptr) != 0;
    // Frees what libpng may still hold, on the good and the failed path alike, and so stands
    // before the test.
    png_image_free(&image);
    if (!ok) {
        *error = "the picture could not be encoded";
        return false;
    }
    // size now tells how many bytes were really written, so anything beyond them is cut off.
    out->resize(size);
    return true;
}

namespace {

// ---- the dialog picture

class CArt {
public:
    // Sizes the caller's buffer to side * side and clears it to transparent. Painters that are
    // handed the same vector again therefore never see the previous picture. The buffer stays the
    // caller's and must outlive this object.
    CArt(DWORD side, std::vector<std::uint32_t>* argb) : m_Side(side), m_Argb(argb) {
        argb->assign(size_t(side) * side, 0);
    }
    // Overwrites without blending and skips whatever lies outside the square, negative positions
    // included. A colour of 0 therefore erases, which several painters use to cut a clear middle.
    void Fill(INT32 x, INT32 y, INT32 w, INT32 h, std::uint32_t colour) {
        for (INT32 row = std::max(y, 0); row < y + h && row < INT32(m_Side); ++row) {
            for (INT32 col = std::max(x, 0); col < x + w && col < INT32(m_Side); ++col) {
                (*m_Argb)[size_t(row) * m_Side + size_t(col)] = colour;
            }
        }
    }
    // An outline `thickness` texels wide along the inside of the rectangle.
    void Outline(INT32 x, INT32 y, INT32 w, INT32 h, INT32 thickness, std::uint32_t colour) {
        // The bars lie inside the rectangle: 97 x 172 with thickness 3 leaves 91 x 166 untouched.
        // They overlap in the corners, where the same colour is written twice.
        Fill(x, y, w, thickness, colour);
        Fill(x, y + h - thickness, w, thickness, colour);
        Fill(x, y, thickness, h, colour);
        Fill(x + w - thickness, y, thickness, h, colour);
    }
    // Clears the texels outside a quarter circle of the radius in each corner.
    void RoundCorners(INT32 x, INT32 y, INT32 w, INT32 h, INT32 radius) {
        // Walks the radius x radius square of one corner and mirrors each texel to the other
        // three. With radius 10, offset (2, 2) gives 8 * 8 + 8 * 8 = 128, more than 100, and is
        // cleared; (3, 3) gives 98 and stays. It erases, so it has to run after the fills and
        // outlines of the piece.
        for (INT32 dy = 0; dy < radius; ++dy) {
            for (INT32 dx = 0; dx < radius; ++dx) {
                const INT32 ox = radius - dx;
                const INT32 oy = radius - dy;
                if (ox * ox + oy * oy <= radius * radius) {
                    continue;
                }
                for (const auto& [px, py] :
                     {std::pair{x + dx, y + dy}, std::pair{x + w - 1 - dx, y + dy},
                      std::pair{x + dx, y + h - 1 - dy},
                      std::pair{x + w - 1 - dx, y + h - 1 - dy}}) {
                    Fill(px, py, 1, 1, 0);
                }
            }
        }
    }

    // Words centred in the rectangle, white with a dark rim unless told otherwise.
    void Words(INT32 x, INT32 y, INT32 w, INT32 h, const char* text, INT32 size,
               std::uint32_t colour = 0xFFFFFFFF, std::uint32_t outline = 0xFF101020) {
        imgsynth::STextStyle style;
        style.size = size;
        style.colour = colour;
        style.outline = outline;
        // Draws straight into the buffer over what is already there, so the ground a word stands
        // on has to be painted first.
        imgsynth::DrawWordsIn(m_Argb, m_Side, m_Side, x, y, w, h, text, style);
    }
    // A painted picture copied to (x, y).
    void Paste(INT32 x, INT32 y, const imgsynth::CCanvas& picture) {
        // Copies each texel, transparent ones too, so the clear corners of a pasted picture erase
        // what was under them. Going through Fill clips a picture that reaches past the edge.
        for (INT32 row = 0; row < INT32(picture.Height()); ++row) {
            for (INT32 col = 0; col < INT32(picture.Width()); ++col) {
                Fill(x + col, y + row, 1, 1, picture.At(col, row));
            }
        }
    }

private:
    DWORD m_Side;
    std::vector<std::uint32_t>* m_Argb;
};

} // namespace

void PaintDialogArt(DWORD side, std::vector<std::uint32_t>* argb) {
    CArt art(side, argb);
    // Dialog frame 0: the body, translucent so that the scene shows through it.
    art.Fill(1, 1, 97, 172, 0xB0182440);
    art.RoundCorners(1, 1, 97, 172, 10);
    // Dialog frame 1: the rim.
    art.Outline(99, 1, 97, 172, 3, 0xFFD8E4FF);
    art.Outline(99 + 6, 1 + 6, 97 - 12, 172 - 12, 1, 0x90A0B8FF);
    art.RoundCorners(99, 1, 97, 172, 10);
    // The box cells: a tick square and a label bar in the look's colour.
    const std::uint32_t looks[4] = {0xFFB8B8B8, 0xFFFFE070, 0xFFFF9040, 0xFF606060};
    // Cells are 17 rows apart from 174. The four looks repeat: cells from 4 on have the square
    // filled in. Cell 5 is at y = 174 + 85 = 259, in the second look, ticked.
    for (INT32 k = 0; k < INT32(kDialogBoxCells); ++k) {
        const INT32 y = 174 + 17 * k;
        const std::uint32_t colour = looks[k % 4];
        art.Outline(3, y + 2, 13, 13, 2, colour);
        if (k >= 4) {
            art.Fill(6, y + 5, 7, 7, colour);
        }
        art.Fill(24, y + 7, 198, 3, (colour & 0x00FFFFFF) | 0xC0000000);
    }
    // The query button: Ready at (197, 50), Select 49 texels up.
    art.Fill(197, 50, 146, 48, 0xC0284070);
    art.Outline(197, 50, 146, 48, 2, 0xFFA0B8FF);
    art.RoundCorners(197, 50, 146, 48, 8);
    art.Fill(197, 1, 146, 48, 0x50FFF0C0);
    art.Outline(197, 1, 146, 48, 3, 0xFFFFE080);
    art.RoundCorners(197, 1, 146, 48, 8);
}

bool BuildDialogArtPng(DWORD side, std::string* png, std::string* error) {
    // Painting into a smaller square would not fail by itself, because Fill quietly clips, so the
    // size is tested before any work.
    if (side < kDialogArtSide) {
        *error = "the dialog picture needs a side of at least 512";
        return false;
    }
    std::vector<std::uint32_t> argb;
    PaintDialogArt(side, &argb);
    return EncodeArgbPng(argb, side, png, error);
}

bool BuildDialogSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    // The PNG has to be in the container before it is packed: && makes sure of the order and skips
    // the packing when the encoding failed. The other sets of a single picture are built the same
    // way.
    return BuildDialogArtPng(kDialogArtSide, &container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, kDialogPictureName, {}, kav, error);
}

void PaintControlGuideArt(std::vector<std::uint32_t>* argb) {
    CArt art(kControlGuideSide, argb);
    // The hints are stacked without a gap from row 334, each in its own ArtColour, so a hint taken
    // from the wrong row shows at once.
    for (DWORD n = 0; n < kControlGuideHints; ++n) {
        art.Fill(248 + kControlGuideHintX, 334 + INT32(n) * kControlGuideHintHeight,
                 kControlGuideHintWidth, kControlGuideHintHeight, ArtColour(n));
    }
}

bool BuildControlGuidePng(std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    PaintControlGuideArt(&argb);
    return EncodeArgbPng(argb, kControlGuideSide, png, error);
}

// ---- the system tray's picture

void PaintSystemTrayArt(std::vector<std::uint32_t>* argb) {
    CArt art(kSystemTrayArtSide, argb);
    // The notice: a dark band with a light rim and a mark on the left.
    art.Fill(0, 0, 155, 26, 0xD0203050);
    art.Outline(0, 0, 155, 26, 2, 0xFFC0D8FF);
    art.Fill(8, 8, 10, 10, 0xFF70E070);
    art.Fill(26, 12, 120, 3, 0xFFE0E8FF);
    // Plain buttons: one picture in every state, each in a colour of its own.
    struct SPicture {
        INT32 x, y, w, h;
        std::uint32_t colour;
    };
    const SPicture plain[] = {
        {1, 27, 25, 26, 0xFF4080E0},   {27, 27, 25, 26, 0xFFE08040},  {53, 27, 20, 26, 0xFF40C0A0},
        {74, 27, 26, 26, 0xFF8080C0},  {101, 27, 26, 26, 0xFFC080C0}, {127, 27, 22, 22, 0xFFC0C040},
        {173, 27, 26, 18, 0xFFE04060}, {150, 27, 22, 17, 0xFF909090}, {150, 45, 22, 17, 0xFFFFD040},
    };
    // Each button gets a translucent body and an opaque rim in one colour. The rectangles do not
    // overlap, so their order in the table does not matter.
    for (const SPicture& p : plain) {
        art.Fill(p.x, p.y, p.w, p.h, (p.colour & 0x00FFFFFF) | 0xC0000000);
        art.Outline(p.x, p.y, p.w, p.h, 2, p.colour);
    }
    // Quick save and load: normal, focused, pressed (also on), disabled, 19 texels apart.
    const std::uint32_t looks[4] = {0xFF60A0FF, 0xFFA0D0FF, 0xFFFFFFFF, 0xFF606060};
    // Two buttons side by side with the same four looks, the first marked by a filled block and
    // the second by a hollow one. Rows are 19 high and 19 apart, so look 2 is at y = 161 + 38 =
    // 199.
    for (INT32 k = 0; k < 4; ++k) {
        const INT32 y = 161 + 19 * k;
        art.Fill(1, y, 25, 19, looks[k]);
        art.Fill(6, y + 5, 15, 9, 0xFF102040);
        art.Fill(36, y, 26, 19, looks[k]);
        art.Outline(41, y + 4, 16, 11, 2, 0xFF102040);
    }
}

bool BuildSystemTrayArtPng(std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    PaintSystemTrayArt(&argb);
    return EncodeArgbPng(argb, kSystemTrayArtSide, png, error);
}

bool BuildSystemTraySet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    return BuildSystemTrayArtPng(&container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, u"SystemTray.kav", {}, kav, error);
}

// ---- the choice window's picture

void PaintChoiceArt(std::vector<std::uint32_t>* argb) {
    CArt art(kChoiceArtSide, argb);
    // The plate: a translucent band with rounded ends.
    art.Fill(215, 1, 214, 79, 0xB0102038);
    art.RoundCorners(215, 1, 214, 79, 14);
    // The look strip: Ready at y 80, Select (and Hold) 79 texels up.
    art.Outline(1, 80, 214, 79, 2, 0xFF8098D0);
    art.RoundCorners(1, 80, 214, 79, 14);
    // This fill has alpha 0x40 only, so that the plate beneath shows through the highlight, while
    // its rim is opaque.
    art.Fill(1, 1, 214, 79, 0x40FFE8A0);
    art.Outline(1, 1, 214, 79, 4, 0xFFFFE080);
    art.RoundCorners(1, 1, 214, 79, 14);
}

bool BuildChoiceArtPng(std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    PaintChoiceArt(&argb);
    return EncodeArgbPng(argb, kChoiceArtSide, png, error);
}

bool BuildChoiceSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    return BuildChoiceArtPng(&container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, u"Dest.kav", {}, kav, error);
}

// ---- the backlog's picture

void PaintLogArt(std::vector<std::uint32_t>* argb) {
    CArt art(kLogArtSide, argb);
    art.Fill(1, 1, 800, 600, 0xFF0C1428);
    art.Fill(1, 603, 800, 40, 0xE0203A68);
    // The line takes the band's last two rows, 641 and 642; for the lower band the line is on its
    // first two.
    art.Fill(1, 641, 800, 2, 0xFFA0B8FF);
    art.Fill(1, 645, 800, 30, 0xE0203A68);
    art.Fill(1, 645, 800, 2, 0xFFA0B8FF);
    art.Fill(41, 697, 654, 1, 0xC0A0B8FF);
    // Speaker icons: a box and a cone; off adds a bar, playing adds one or two waves.
    for (INT32 k = 0; k < 4; ++k) {
        // Icon k stands in a column of 41 texels: 0 is the plain speaker, 1 has the bar, 2 one
        // wave and 3 two waves. The tests below add up, since k = 3 also passes the test for the
        // first wave.
        const INT32 x = 1 + 41 * k;
        art.Fill(x + 8, 719 + 17, 8, 12, 0xFFE8F0FF);
        art.Fill(x + 16, 719 + 11, 6, 24, 0xFFE8F0FF);
        if (k == 1) {
            art.Fill(x + 26, 719 + 21, 10, 4, 0xFFFF6060);
        }
        if (k >= 2) {
            art.Fill(x + 26, 719 + 15, 3, 16, 0xFFFFE080);
        }
        if (k == 3) {
            art.Fill(x + 32, 719 + 10, 3, 26, 0xFFFFE080);
        }
    }
    // Scroll bar: arrows normal and lit, thumb caps and middle, the track.
    const std::uint32_t arrows[2] = {0xFF5070A0, 0xFFA0C0FF};
    for (INT32 k = 0; k < 4; ++k) {
        // Pieces 0 and 1 are the up arrow, 2 and 3 the down arrow; the odd one of each pair is the
        // lit look.
        const INT32 y = 1 + 19 * k;
        art.Fill(802, y, 24, 18, arrows[k % 2]);
        const bool up = k < 2;
        for (INT32 r = 0; r < 8; ++r) {
            const INT32 row = up ? y + 5 + r : y + 12 - r;
            // One row of the triangle: 2 wide at the tip for r = 0 and 16 wide for r = 7. For the
            // down arrow the rows are laid from the bottom up, so the same widths point the other
            // way.
            art.Fill(813 - r, row, 2 + 2 * r, 1, 0xFF101828);
        }
    }
    art.Fill(802, 77, 24, 17, 0xFF7090D0);
    art.Fill(802, 94, 24, 158, 0xFF6080C0);
    art.Fill(802, 252, 24, 17, 0xFF7090D0);
    art.Fill(802, 270, 24, 473, 0x80101828);
    art.Outline(802, 270, 24, 473, 1, 0xFF5070A0);
}

bool BuildLogArtPng(std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    PaintLogArt(&argb);
    return EncodeArgbPng(argb, kLogArtSide, png, error);
}

bool BuildLogSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    return BuildLogArtPng(&container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, u"Log.kav", {}, kav, error);
}

namespace {

// Digits 0..9 on a 3x5 grid, rows top down, bit 2 the left column.
constexpr std::uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Paints a digit of 3 * unit by 5 * unit texels and leaves the unlit cells as they are, so the
// ground shows through. Row 1 of digit 1 is 6, binary 110, which lights the left and middle cells.
// Numbers above 9 show their last digit.
void DrawDigit(CArt* art, DWORD digit, INT32 x, INT32 y, INT32 unit, std::uint32_t colour) {
    for (INT32 row = 0; row < 5; ++row) {
        for (INT32 col = 0; col < 3; ++col) {
            if ((kDigitRows[digit % 10][row] >> (2 - col) & 1) != 0) {
                art->Fill(x + col * unit, y + row * unit, unit, unit, colour);
            }
        }
    }
}

} // namespace

// ---- the save/load screen's atlas

void PaintSaveDataWindowArt(std::vector<std::uint32_t>* argb) {
    CArt art(kSaveDataWindowArtSide, argb);
    // Guide hints (next page, previous page, decide, cancel) first: the bands, the slot frame and
    // the buttons share their texels and are painted over them.
    const INT32 hints[4][2] = {{79, 75}, {63, 75}, {95, 32}, {127, 87}};
    for (INT32 k = 0; k < 4; ++k) {
        art.Fill(376, hints[k][0], hints[k][1], 16, 0xC0202020);
        art.Outline(376, hints[k][0], hints[k][1], 16, 1, 0xFFFFFFFF);
    }
    // Background, header bands (save, load, delete) and the slot frame.
    art.Fill(1, 423, 800, 600, 0xFF101830);
    art.Fill(1, 423, 800, 2, 0xFF4060A0);
    const std::uint32_t bands[3] = {0xE0305890, 0xE0308050, 0xE0803838};
    // Bands are 41 rows apart and 40 high, with a white line on their last two rows. The digit
    // tells which of the three header bands the screen has taken.
    for (INT32 k = 0; k < 3; ++k) {
        art.Fill(1, 1 + 41 * k, 800, 40, bands[k]);
        art.Fill(1, 1 + 41 * k + 38, 800, 2, 0xFFFFFFFF);
        DrawDigit(&art, DWORD(k + 1), 12, 1 + 41 * k + 8, 5, 0xFFFFFFFF);
    }
    art.Fill(1, 124, 383, 98, 0x80203050);
    art.Outline(1, 124, 383, 98, 2, 0xFF7090D0);
    art.Outline(6, 128, 122, 92, 1, 0xFF7090D0);
    // Command buttons (close, title, quit): normal row 124, focused row 156.
    for (INT32 k = 0; k < 3; ++k) {
        // Three buttons 149 apart, each 148 wide. The digit is painted at the same offset in both
        // rows, so a button keeps its number when it gets the focus.
        const INT32 x = 385 + 149 * k;
        art.Fill(x, 124, 148, 31, 0xFF304878);
        art.Outline(x, 124, 148, 31, 2, 0xFF90A8E0);
        art.Fill(x, 156, 148, 31, 0xFF5078C0);
        art.Outline(x, 156, 148, 31, 2, 0xFFFFFFFF);
        DrawDigit(&art, DWORD(k + 1), x + 66, 124 + 8, 3, 0xFFFFFFFF);
        DrawDigit(&art, DWORD(k + 1), x + 66, 156 + 8, 3, 0xFFFFFFFF);
    }
    // Page tabs 1..10, auto and quick; the tab focus background and the current page's mark.
    for (INT32 i = 0; i < 10; ++i) {
        const INT32 x = 385 + 28 * i;
        art.Fill(x, 188, 27, 21, 0xFF304878);
        art.Outline(x, 188, 27, 21, 1, 0xFF90A8E0);
        // The tenth tab shows 0, as (9 + 1) % 10 is 0; a tab has room for one digit.
        DrawDigit(&art, DWORD((i + 1) % 10), x + 10, 188 + 5, 2, 0xFFFFFFFF);
    }
    art.Fill(665, 188, 65, 21, 0xFF306848);
    art.Outline(665, 188, 65, 21, 1, 0xFFB4FFB4);
    art.Fill(731, 188, 87, 21, 0xFF685030);
    art.Outline(731, 188, 87, 21, 1, 0xFFFFE0A0);
    art.Fill(482, 210, 41, 39, 0x60FFFFFF);
    art.Outline(524, 210, 40, 40, 3, 0xFFFFE080);
    // Mode switches (save, load, delete): normal row 223, focused row 251.
    for (INT32 k = 0; k < 3; ++k) {
        const INT32 x = 197 + 95 * k;
        // The header band's colour made fully opaque, so that a mode's switch and its header can
        // be recognised as belonging together.
        art.Fill(x, 223, 94, 27, bands[k] | 0xFF000000);
        art.Outline(x, 223, 94, 27, 1, 0xFFC0C0C0);
        art.Fill(x, 251, 94, 27, bands[k] | 0xFF000000);
        art.Outline(x, 251, 94, 27, 2, 0xFFFFFFFF);
        DrawDigit(&art, DWORD(k + 1), x + 44, 223 + 6, 3, 0xFFFFFFFF);
        DrawDigit(&art, DWORD(k + 1), x + 44, 251 + 6, 3, 0xFFFFFFFF);
    }
    // Previous and next page, each normal and lit.
    for (INT32 k = 0; k < 4; ++k) {
        const INT32 x = 1 + 49 * k;
        // Pieces 0 and 1 are the previous button, 2 and 3 the next one; the odd piece of each pair
        // is the lit look.
        art.Fill(x, 223, 48, 49, k % 2 == 0 ? 0xFF304878 : 0xFF406090);
        const bool previous = k < 2;
        for (INT32 r = 0; r < 12; ++r) {
            // Columns of the triangle from tip to base: previous starts at x + 18 and grows to the
            // right, next starts at x + 30 and grows to the left. Each column is 2 * r + 1 high
            // around row 247, so the base is 23 high.
            const INT32 col = previous ? x + 18 + r : x + 30 - r;
            art.Fill(col, 223 + 24 - r, 1, 2 * r + 1, 0xFFFFFFFF);
        }
    }
}

bool BuildSaveDataWindowArtPng(std::string* png, std::string* error) {
    // Each Png builder has its own buffer and has to encode at the side its painter used, here
    // kSaveDataWindowArtSide.
    std::vector<std::uint32_t> argb;
    PaintSaveDataWindowArt(&argb);
    return EncodeArgbPng(argb, kSaveDataWindowArtSide, png, error);
}

bool BuildSaveDataWindowSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    return BuildSaveDataWindowArtPng(&container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, u"SaveDataWindow.kav", {}, kav, error);
}

std::uint32_t WaitScreenCellColour(DWORD number, DWORD cell) {
    // Leaves eight colour numbers to each picture, more than the six cells it paints: picture 1
    // uses 8 to 13, picture 2 uses 16 to 21, so no two pictures share one.
    return ArtColour(size_t(number) * 8 + cell);
}

bool PaintWaitScreenArt(DWORD number, std::vector<std::uint32_t>* argb, std::string* error) {
    // Tested before the buffer is touched. The number is counted from 1, and each picture shows
    // its number in large digits.
    if (number < 1 || number > kWaitScreenArtCount) {
        *error = "the wait screen pictures are numbered 1 to 5";
        return false;
    }
    CArt art(kWaitScreenArtSide, argb);
    constexpr std::uint32_t kInk = 0xFF000000;
    // Track A: two 256-square cells; the number large in the middle, the cell's index below.
    for (DWORD cell = 0; cell < 2; ++cell) {
        const INT32 x = INT32(cell) * 256;
        art.Fill(x, 256, 256, 256, WaitScreenCellColour(number, cell));
        // A digit in units of 24 is 72 wide and 120 high, so x + 128 - 36 centres it in the cell.
        // The smaller one below has units of 8, a width of 24, and is moved back by 12.
        DrawDigit(&art, number, x + 128 - 36, 256 + 40, 24, kInk);
        DrawDigit(&art, cell + 1, x + 128 - 12, 256 + 180, 8, kInk);
        art.Words(x, 256 + 150, 256, 40, "読み込み中", 28);
    }
    // Track B: four 256x64 strips; the number at the left, the strip's index at the right.
    for (DWORD strip = 0; strip < 4; ++strip) {
        const INT32 y = INT32(strip) * 64;
        art.Fill(0, y, 256, 64, WaitScreenCellColour(number, 2 + strip));
        DrawDigit(&art, number, 16, y + 7, 10, kInk);
        // Units of 10 make a digit of 30 x 50: 7 rows above and below fill the strip's 64, and 256
        // - 16 - 30 leaves the same margin on the right as on the left.
        DrawDigit(&art, strip + 1, 256 - 16 - 30, y + 7, 10, kInk);
        art.Words(40, y, 176, 64, "しばらくお待ちください", 18);
    }
    return true;
}

bool BuildWaitScreenPng(DWORD number, std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    return PaintWaitScreenArt(number, &argb, error) &&
           EncodeArgbPng(argb, kWaitScreenArtSide, png, error);
}

// Makes three skins: a full one, a small one that leaves out many optional parts, and a copy of
// the first under another name. Both the skin text and the art come from this data, so a rectangle
// changed here changes in both.
SSkinFile DemoSkin() {
    SSkinFile file;

    SSkin standard;
    standard.name = "Standard";
    standard.option = SkinOptionNameExist | SkinOptionFaceExist;
    standard.imageSet = "msgwnd.kav";
    standard.defaultPosition = POINT{20, 430};

    SWindow message;
    message.minSize = SIZE{200, 100};
    message.maxSize = SIZE{800, 240};
    message.defaultSize = SIZE{760, 150};
    STextBlock text;
    // Lists exactly the fields filled below. A field without its bit would not be written, and a
    // bit without a value would write whatever the style starts with.
    text.written = TextAreaMargin | TextFontSize | TextRubyFontSize | TextLineSpace |
                   TextCharAline | TextPageFeedTime;
    text.style.areaMargin[0] = 28;
    text.style.areaMargin[1] = 22;
    text.style.areaMargin[2] = 28;
    text.style.areaMargin[3] = 18;
    text.style.textFontSize = 22;
    text.style.rubyFontSize = 10;
    text.style.lineSpace = 6;
    text.style.charAline = 56;
    text.style.pageFeedTimeBase = 500;
    text.style.pageFeedTimePerChar = 20;
    message.text = text;
    // A 48 x 48 source at the picture's corner; the fixed layer after it reads 96 x 24 from (64,
    // 0), clear of the frame.
    message.layers.emplace_back(FrameLayer(0, 0, 16, 16, SkinOpacityBase));
    message.layers.emplace_back(
        FixedLayer({SkinAnchorEnd, -120}, {SkinAnchorBegin, -12}, 64, 0, 96, 24));
    standard.messageWindow = message;

    SNameWindow name;
    name.position[0] = {SkinAnchorBegin, 16};
    name.position[1] = {SkinAnchorBegin, -40};
    // In the order the writer names them: left margin 12, right margin 12, least width 96,
    // greatest width 320, height 32.
    name.size = std::vector<INT32>{12, 12, 96, 320, 32};
    STextBlock nameText;
    nameText.written = TextFontSize;
    nameText.style.textFontSize = 18;
    name.window.text = nameText;
    // The plate is laid out at the message window's size; its frame keeps to the plate's.
    SSkinVariableLayer plate = FrameLayer(0, 64, 8, 16, SkinOpacityFrame);
    plate.maxSize[0] = 320;
    plate.maxSize[1] = 32;
    name.window.layers.emplace_back(plate);
    standard.nameWindow = name;

    SFaceWindow face;
    // A face made after the skin hangs from its bottom centre at this point (the face origin
    // below is taken only by faces that exist when the skin is set), so the frame is laid around
    // that point: 160 texels wide and high, above the message window's right end.
    face.position[0] = {SkinAnchorEnd, -96};
    face.position[1] = {SkinAnchorBegin, -8};
    face.origin[0] = {SkinAnchorCenter, 0};
    face.origin[1] = {SkinAnchorEnd, 0};
    face.window.defaultSize = SIZE{160, 160};
    // The face window is given no size; its frame is its minimum.
    SSkinVariableLayer faceFrame = FrameLayer(0, 128, 8, 16, SkinOpacityFrame);
    // Four anchors on the same side make a box around one point: from -80 to 80 across and from
    // -160 to 0 down, that is 160 x 160 with the point at its bottom centre.
    faceFrame.areaMargin[0] = {SkinAnchorBegin, -80};
    faceFrame.areaMargin[1] = {SkinAnchorBegin, -160};
    faceFrame.areaMargin[2] = {SkinAnchorBegin, 80};
    faceFrame.areaMargin[3] = {SkinAnchorBegin, 0};
    faceFrame.minSize[0] = 160;
    faceFrame.minSize[1] = 160;
    face.window.layers.emplace_back(faceFrame);
    standard.faceWindow = face;

    // Each icon a strip of four 24-texel cells, one strip a row from y 256.
    for (DWORD i = 0; i < 2 * kWaitIconKinds; ++i) {
        standard.waitIcons.push_back({i < kWaitIconKinds, i % kWaitIconKinds,
                                      WaitIconCells(0, 256 + static_cast<INT32>(i) * 24, 4)});
    }
    file.skins.push_back(standard);

    SSkin compact;
    compact.name = "Compact";
    compact.option = SkinOptionNameExist;
    // Differs from the first skin's set in upper and lower case only. ArtRects compares without
    // case, so the parts of both skins are painted into one picture.
    compact.imageSet = "MsgWnd.kav";
    SWindow small;
    small.defaultSize = SIZE{600, 120};
    small.layers.emplace_back(FrameLayer(0, 0, 16, 16, SkinOpacityBase));
    compact.messageWindow = small;
    SNameWindow smallName;
    smallName.position[0] = {SkinAnchorCenter, 0};
    smallName.position[1] = {SkinAnchorBegin, -36};
    smallName.window.layers.emplace_back(FrameLayer(0, 64, 8, 16, SkinOpacityFrame));
    compact.nameWindow = smallName; // no Size: the name plate's size carries over
    // Two cells from x 128, to the right of the first skin's strips, which end at column 95.
    compact.waitIcons.push_back({true, WaitIconPush, WaitIconCells(128, 256, 2)});
    file.skins.push_back(compact);

    // The skin a new game's page names.
    SSkin normal = standard;
    normal.name = "Normal";
    file.skins.push_back(normal);
    return file;
}

std::string WriteSkinText(const SSkinFile& file) {
    // One writer for the whole file: the blocks stand one after another in the order of
    // file.skins, each starting and ending at depth 0.
    CWriter writer;
    writer.Line("# Window skins, written by wndkit.");
    for (const SSkin& skin : file.skins) {
        writer.Skin(skin);
    }
    return writer.Take();
}

bool WriteSkinBytes(const SSkinFile& file, std::string* out, std::string* error) {
    // The text is put together as UTF-8 and converted to code page 932 as a whole. A name with a
    // character that has no such form makes the conversion fail instead of being changed on the
    // way.
    if (!mirabu::Utf16ToCp932Exact(mirabu::Utf8ToUtf16(WriteSkinText(file)), out)) {
        *error = "the skin text has characters without a code page 932 form";
        return false;
    }
    return true;
}

// Collects the distinct source rectangles of the skins that use an image set, in a fixed order:
// skin by skin, then message, name and face window, then icons. PaintArt takes the place in this
// list as the colour number, so another order gives other colours. The list is empty when no skin
// uses the set.
std::vector<SArtRect> ArtRects(const SSkinFile& file, std::u16string_view imageSet) {
    std::vector<SArtRect> out;
    for (const SSkin& skin : file.skins) {
        // Compares without regard to case, so that two spellings of one container count as the
        // same set.
        if (mirabu::CompareNamesNoCase(mirabu::Utf8ToUtf16(skin.imageSet), imageSet) != 0) {
            continue;
        }
        if (skin.messageWindow) {
            AddWindowRects(&out, *skin.messageWindow);
        }
        if (skin.nameWindow) {
            AddWindowRects(&out, skin.nameWindow->window);
        }
        if (skin.faceWindow) {
            AddWindowRects(&out, skin.faceWindow->window);
        }
        for (const SWaitIcon& w : skin.waitIcons) {
            const SWaitIconSkin& i = w.icon;
            // Each animation cell is a rectangle of its own, one nextCell step after the last. An
            // icon with a frame count of 0 still gives its first cell.
            for (INT32 k = 0; k < std::max<INT32>(i.frame, 1); ++k) {
                AddRect(&out, {i.image, i.srcX + k * i.nextCell[0], i.srcY + k * i.nextCell[1],
                               i.srcW, i.srcH});
            }
        }
    }
    return out;
}

// Turns a number into an opaque dark blue. Red runs from 0x14 to 0x41, green from 0x20 to 0x4D and
// blue from 0x40 to 0x7C, so no channel spills into the next. Twelve bits of n are used: numbers
// below 4096 differ and 4096 looks like 0.
std::uint32_t ArtColour(size_t n) {
    // Sixteen levels per channel from a bit-spreading of n, in a narrow band of dark blues so
    // that panels read as one piece of glass while each part keeps a colour of its own.
    const auto level = [n](int channel) {
        DWORD v = 0;
        for (int bit = 0; bit < 4; ++bit) {
            // Channel c takes bits c, c + 3, c + 6 and c + 9 of n, lowest bit first into the
            // highest place, so that neighbouring numbers differ strongly. For n = 1 red gets
            // level 8 and the result is 0xFF2C2040.
            v |= ((n >> (bit * 3 + channel)) & 1) << (3 - bit);
        }
        return v;
    };
    return 0xFF000000u | ((0x14 + level(0) * 3) << 16) | ((0x20 + level(1) * 3) << 8) |
           (0x40 + level(2) * 4);
}

// Paints the parts of one image of a set, each in one flat colour. Other than CArt, which clips,
// it fails when a rectangle does not fit, since a skin would then read outside the picture.
bool PaintArt(const SSkinFile& file, std::u16string_view imageSet, DWORD image, DWORD side,
              std::vector<std::uint32_t>* argb, std::string* error) {
    argb->assign(size_t(side) * side, 0);
    const std::vector<SArtRect> rects = ArtRects(file, imageSet);
    // n counts the rectangles of all images, also those skipped here, so a part keeps its colour
    // whichever image is painted.
    for (size_t n = 0; n < rects.size(); ++n) {
        const SArtRect& r = rects[n];
        if (r.image != image) {
            continue;
        }
        // Negative positions are ruled out first; only then can the sums be compared as unsigned
        // numbers with the side.
        if (r.x < 0 || r.y < 0 || DWORD(r.x) + DWORD(r.w) > side ||
            DWORD(r.y) + DWORD(r.h) > side) {
            *error = "rectangle " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                     std::to_string(r.w) + "x" + std::to_string(r.h) + " lies outside the picture";
            return false;
        }
        for (INT32 y = r.y; y < r.y + r.h; ++y) {
            // Fills one row at a time. Where rectangles overlap, the later one wins.
            std::fill_n(argb->begin() + ptrdiff_t(size_t(y) * side + size_t(r.x)), r.w,
                        ArtColour(n));
        }
    }
    return true;
}

bool BuildArtPng(const SSkinFile& file, std::u16string_view imageSet, DWORD image, DWORD side,
                 std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    return PaintArt(file, imageSet, image, side, &argb, error) &&
           EncodeArgbPng(argb, side, png, error);
}

bool BuildImageSet(const SSkinFile& file, std::u16string_view imageSet, DWORD side,
                   std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    // Packs image 0 of the set as the container's one picture.
    return BuildArtPng(file, imageSet, 0, side, &container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, imageSet, {}, kav, error);
}

// ---- the dungeon cockpit's pictures and the floor map chips

namespace {

constexpr const char* kPartyNames[5] = {"レイン", "ミラ", "ソラ", "カイ", "ノア"};
std::uint32_t CharaArtColour(INT32 id);
void PaintMarked(CArt* art, INT32 x, INT32 y, INT32 w, INT32 h, std::uint32_t colour, DWORD number);

// Rows of a name plate above the HP numbers (numbers stand 20 rows below the plate's top).
constexpr INT32 kPlateNameRows = 20;

void PaintStar(CArt* art, INT32 x, INT32 y, INT32 w, INT32 h, std::uint32_t colour) {
    // A plus with a square heart reads as a star at this size.
    art->Fill(x + w / 2 - 3, y + 2, 6, h - 4, colour);
    // For a 24 x 24 star both bars are 6 thick and stop 2 texels short of the edges, and the heart
    // is 12 x 12.
    art->Fill(x + 2, y + h / 2 - 3, w - 4, 6, colour);
    art->Fill(x + w / 4, y + h / 4, w / 2, h / 2, colour);
}

// Each part of the group painted at its source in a colour of its own (parts without a size
// are never shown), with a few recognisable looks.
void PaintCockpitParts(CArt* art, DWORD picture) {
    using namespace cockpit;
    const INT32 first = kGroupFirst[picture];
    // n counts through the table of all groups and not from 0 within the group, so a part's colour
    // number is its index in kPartRecords.
    for (INT32 n = first; n < first + kGroupCounts[picture]; ++n) {
        const SGraphicPartRecord& r = kPartRecords[size_t(n)];
        if (r.width <= 0 || r.height <= 0) {
            continue;
        }
        // Dark glass with a light rim, tinted a little by the part's own colour.
        const std::uint32_t colour = ArtColour(size_t(n));
        // The shift moves bits of one channel into the next and the mask takes them out again.
        // Part 0 has 0xFF142040, which gives 0x050810 and, with the glass colour, 0xC0151838.
        art->Fill(r.sourceX, r.sourceY, r.width, r.height,
                  ((colour >> 2) & 0x003F3F3F) | 0xC0101828);
        art->Outline(r.sourceX, r.sourceY, r.width, r.height, 2, 0xFF90A8D0);
    }
}

// A chevron in the middle of an arrow: up, right, down or left.
void PaintChevron(CArt* art, const SGraphicPartRecord& r, INT32 direction, std::uint32_t colour) {
    const INT32 cx = r.sourceX + r.width / 2;
    const INT32 cy = r.sourceY + r.height / 2;
    // A third of the arrow's shorter side; the chevron is this deep and up to 2 * size - 1 across.
    const INT32 size = std::min(r.width, r.height) / 3;
    for (INT32 k = 0; k < size; ++k) {
        switch (direction) {
            case 0:
                // The tip is the first line, one texel long, and each further line is two longer.
                // The four cases differ in the side the tip is on and whether the lines are rows
                // or columns.
                art->Fill(cx - k, cy - size / 2 + k, 2 * k + 1, 1, colour);
                break;
            case 1:
                art->Fill(cx + size / 2 - k, cy - k, 1, 2 * k + 1, colour);
                break;
            case 2:
                art->Fill(cx - k, cy + size / 2 - k, 2 * k + 1, 1, colour);
                break;
            default:
                art->Fill(cx - size / 2 + k, cy - k, 1, 2 * k + 1, colour);
                break;
        }
    }
}

void PaintInterfaceArt(CArt* art) {
    using namespace cockpit;
    // Gives the parts of the group their common look first. The steps below paint over the ones
    // that need a shape of their own, so this call has to stay in front.
    PaintCockpitParts(art, 1);
    // The minimap overlay and frame: frames with a clear middle.
    for (INT32 n : {INT32(PartMapOverlay), INT32(PartMapFrame)}) {
        const SGraphicPartRecord& r = kPartRecords[size_t(n)];
        // Erases the glass from the common look; the rim is then drawn on clear ground and the map
        // stays visible in the middle.
        art->Fill(r.sourceX, r.sourceY, r.width, r.height, 0);
        art->Outline(r.sourceX, r.sourceY, r.width, r.height, 6,
                     n == PartMapOverlay ? 0xFFFFFFFF : 0xFF8090C0);
    }
    // The arrows: normal, hover and pressed looks, each with its direction.
    constexpr INT32 directions[6] = {0, 1, 2, 3, 1, 3};
    constexpr std::uint32_t looks[3] = {0xA0304868, 0xC05078B0, 0xE090B8FF};
    for (INT32 look = 0; look < 3; ++look) {
        for (INT32 a = 0; a < 6; ++a) {
            // The table holds six arrows for each look, one look after another: the hover look's
            // second arrow is PartArrowFirst + 7.
            const SGraphicPartRecord& r = kPartRecords[size_t(PartArrowFirst + 6 * look + a)];
            art->Fill(r.sourceX, r.sourceY, r.width, r.height, looks[look]);
            art->Outline(r.sourceX, r.sourceY, r.width, r.height, 2, 0xFFC0D0F0);
            PaintChevron(art, r, directions[a], 0xFFFFFFFF);
        }
    }
    // Sockets, lit stars and glows.
    const SGraphicPartRecord& socket = kPartRecords[PartGaugeA + 2];
    // Clears the glass so that just the star remains; the lit stars and the glow below are treated
    // the same way.
    art->Fill(socket.sourceX, socket.sourceY, socket.width, socket.height, 0);
    PaintStar(art, socket.sourceX, socket.sourceY, socket.width, socket.height, 0xFF404850);
    for (INT32 g : {INT32(PartGaugeA), INT32(PartGaugeB)}) {
        const SGraphicPartRecord& lit = kPartRecords[size_t(g + PartGaugeLitOffset)];
        art->Fill(lit.sourceX, lit.sourceY, lit.width, lit.height, 0);
        PaintStar(art, lit.sourceX, lit.sourceY, lit.width, lit.height,
                  g == PartGaugeA ? 0xFFFFD040 : 0xFF60C0FF);
    }
    const SGraphicPartRecord& glow = kPartRecords[PartGaugeA + PartGaugeGlowOffset];
    art->Fill(glow.sourceX, glow.sourceY, glow.width, glow.height, 0x00000000);
    PaintStar(art, glow.sourceX, glow.sourceY, glow.width, glow.height, 0xFF806020);
    // Name plates of the characters 5..1 carry the name in their top rows: the HP numbers stand
    // over the plate's lower half (from 20 rows below its top).
    for (INT32 k = 1; k <= 5; ++k) {
        // The plates lie in the table in falling order: character 1 has PartNamePlateLast and
        // character 5 the record four before it.
        const SGraphicPartRecord& plate = kPartRecords[size_t(PartNamePlateLast + 1 - k)];
        art->Words(plate.sourceX + 4, plate.sourceY + 2, plate.width - 8, kPlateNameRows - 2,
                   kPartyNames[k - 1], kPlateNameRows - 4);
    }
    // The digits, plus and minus of the numbers.
    for (DWORD d = 0; d < 10; ++d) {
        const SSpritePart& digit = kDigits[d];
        // Units of 4 make a digit of 12 x 20, set 2 texels into its piece. Entries 10 and 11 of
        // the table are the plus and the minus painted after the loop.
        DrawDigit(art, d, digit.sx + 2, digit.sy + 2, 4, 0xFFFFFFFF);
    }
    art->Fill(kDigits[10].sx + 7, kDigits[10].sy + 2, 3, 13, 0xFFFFFFFF);
    art->Fill(kDigits[10].sx + 2, kDigits[10].sy + 7, 13, 3, 0xFFFFFFFF);
    art->Fill(kDigits[11].sx + 2, kDigits[11].sy + 3, 13, 3, 0xFFFFFFFF);
    // The big map's title.
    const SGraphicPartRecord& title = kPartRecords[PartBigMapTitle];
    art->Words(title.sourceX, title.sourceY, title.width, title.height, "全体マップ", 24);
    // The return-to-the-surface button: a round button with an arrow up out of the maze and
    // the word for the surface under it.
    {
        const SGraphicPartRecord& r = kPartRecords[PartReturnButton];
        // Drawn on a canvas of its own because CArt has only rectangles and words; the finished
        // button is then copied over the part.
        imgsynth::CCanvas button(DWORD(r.width), DWORD(r.height));
        const INT32 c = r.width / 2;
        // Two discs, the second 2 texels smaller, leave a gold ring around the dark face. The
        // arrow and the word follow, since later shapes cover earlier ones.
        button.Ellipse(c, c, c - 1, c - 1, 0xFFC8A040);
        button.Ellipse(c, c, c - 3, c - 3, 0xE0203858);
        button.Polygon(
            {{c, 4}, {c + 9, 14}, {c + 4, 14}, {c + 4, 22}, {c - 4, 22}, {c - 4, 14}, {c - 9, 14}},
            0xFFF0F4FF);
        imgsynth::STextStyle word;
        word.size = 11;
        word.colour = 0xFFFFE8A0;
        word.bold = true;
        button.TextIn(0, 23, r.width, 12, "地上", word);
        art->Paste(r.sourceX, r.sourceY, button);
    }
    // The staged scenes' banner (605 x 130 at (0, 894)): a dark ribbon with gold edges and
    // pointed ends, behind the scene's animation over the top of the view.
    {
        imgsynth::CCanvas banner{605, 130};
        // Three nested outlines: gold outside, a dark brown line inside it and the blue ribbon
        // last. Each covers the middle of the one before, so their order makes the edge.
        banner.Polygon({{24, 0}, {581, 0}, {605, 65}, {581, 130}, {24, 130}, {0, 65}}, 0xFFC8A040);
        banner.Polygon({{28, 5}, {577, 5}, {599, 65}, {577, 125}, {28, 125}, {6, 65}}, 0xFF302410);
        banner.Polygon({{31, 9}, {574, 9}, {594, 65}, {574, 121}, {31, 121}, {11, 65}}, 0xE0101828);
        banner.VerticalGradient(40, 16, 525, 98, 0x60304870, 0x20101828);
        banner.Line(40, 20, 565, 20, 1, 0xFFE0C070);
        banner.Line(40, 110, 565, 110, 1, 0xFFE0C070);
        // The paste replaces the whole 605 x 130 rectangle, down to the picture row 894 + 130 - 1
        // = 1023.
        art->Paste(0, 894, banner);
    }
    // The big map's frame: nine cells, the middle left clear.
    art->Fill(kFrameX, kFrameY, 3 * kFrameCell, 3 * kFrameCell, 0xFF8090C0);
    art->Fill(kFrameX + 4, kFrameY + 4, 3 * kFrameCell - 8, 3 * kFrameCell - 8, 0xFF203050);
    art->Fill(kFrameX + kFrameCell, kFrameY + kFrameCell, kFrameCell, kFrameCell, 0);
}

// What each star menu entry does and what it costs in stars A and B.
struct SStarEntryArt {
    // Each cost is written with one digit, as '0' plus the cost, so it must stay within 0 to 9. A
    // cost of 0 is not shown.
    const char* words;
    INT32 costA, costB;
};
constexpr SStarEntryArt kStarEntryArt[11] = {
    {"技の回復（一人）", 1, 0}, {"技の回復（一人）", 0, 1},   {"通常の探索に戻す", 1, 1},
    {"全員の技の回復", 2, 2},   {"平穏な探索にする", 3, 3},   {"戦慄の探索にする", 3, 3},
    {"復活の力を作る", 4, 0},   {"復活の力を作る", 0, 4},     {"マテリアルモード", 5, 0},
    {"トライアルモード", 0, 5}, {"復活の力を三つ作る", 5, 5},
};

// Painted with the item page's icons (below).
void PaintGatheringArt(CArt* art);

void PaintStarMenuArt(CArt* art) {
    using namespace cockpit;
    PaintCockpitParts(art, 2);
    const SGraphicPartRecord& panel = kPartRecords[PartStarPanel];
    // Replaces the common look PaintCockpitParts gave this panel; the words, faces and highlights
    // below go on top of what is painted by then.
    art->Fill(panel.sourceX, panel.sourceY, panel.width, panel.height, 0xD0101830);
    art->Outline(panel.sourceX, panel.sourceY, panel.width, panel.height, 3, 0xFFA0B0E0);
    // Entry bars: the action on the left, its price in stars (gold A, blue B) on the right. The
    // menu greys the bars it cannot offer by their colour, so the words are white.
    for (INT32 i = 0; i < 11; ++i) {
        const SGraphicPartRecord& bar = kPartRecords[size_t(PartStarBarFirst + i)];
        const SStarEntryArt& entry = kStarEntryArt[i];
        art->Words(bar.sourceX + 12, bar.sourceY, 220, bar.height, entry.words, 20);
        // Prices start 118 texels before the bar's right end and take 56 each: 24 for the star, 24
        // for the digit and 8 between. x moves on only after a price was drawn, so an entry that
        // costs B alone shows it in the first place.
        INT32 x = bar.sourceX + bar.width - 118;
        for (INT32 kind = 0; kind < 2; ++kind) {
            const INT32 cost = kind == 0 ? entry.costA : entry.costB;
            if (cost == 0) {
                continue;
            }
            PaintStar(art, x, bar.sourceY + 10, 24, 24, kind == 0 ? 0xFFFFD040 : 0xFF60C0FF);
            const char digits[2] = {char('0' + cost), 0};
            art->Words(x + 24, bar.sourceY, 24, bar.height, digits, 20);
            x += 56;
        }
    }
    art->Words(kPartRecords[PartStarTitle].sourceX, kPartRecords[PartStarTitle].sourceY,
               kPartRecords[PartStarTitle].width, kPartRecords[PartStarTitle].height,
               "スターメニュー", 24);
    art->Words(kPartRecords[PartStarClose].sourceX, kPartRecords[PartStarClose].sourceY,
               kPartRecords[PartStarClose].width, kPartRecords[PartStarClose].height, "閉じる", 20);
    // The member buttons: each character's face with the name across its foot.
    const SGraphicPartRecord& members = kPartRecords[PartMemberPanel];
    for (INT32 i = 0; i < kMembers; ++i) {
        // The buttons are given in the coordinates of the screen and the picture needs those of
        // the source: the button's distance from the panel is added to the panel's source corner.
        const INT32 x = members.sourceX + kMemberButtons[i].x - members.x;
        const INT32 y = members.sourceY + kMemberButtons[i].y - members.y;
        const INT32 w = kMemberButtons[i].width;
        const INT32 h = kMemberButtons[i].height;
        PaintMarked(art, x, y, w, h, CharaArtColour(i + 1), DWORD(i + 1));
        // The strip covers the lower 20 rows of the face and gives the name a dark ground, so it
        // comes after PaintMarked.
        art->Fill(x, y + h - 20, w, 20, 0xC0101828);
        art->Words(x, y + h - 20, w, 20, kPartyNames[i], 15);
    }
    for (const SGraphicPartRecord* h :
         {&kStarHighlights[0], &kStarHighlights[1], &kMemberHighlights[0]}) {
        // The highlight pieces are mostly see-through white, alpha 0x60, with an opaque rim,
        // because the menu lays them over bars and buttons.
        art->Fill(h->sourceX, h->sourceY, h->width, h->height, 0x60FFFFFF);
        art->Outline(h->sourceX, h->sourceY, h->width, h->height, 3, 0xFFFFFFFF);
    }
    PaintGatheringArt(art);
}

void PaintMapBackground(CArt* art) {
    art->Fill(0, 0, 256, 256, 0xFF102038);
    // A line every 32 texels, eight each way, so that scrolling can be followed.
    for (INT32 k = 0; k < 256; k += 32) {
        art->Fill(k, 0, 1, 256, 0xFF284868);
        art->Fill(0, k, 256, 1, 0xFF284868);
    }
    // A mark near the wrap edge shows the scrolling.
    art->Fill(240, 8, 24, 8, 0xFF80A0C0);
}

} // namespace

// ---- the title screen, the result popup and the presents screen

void PaintTitleArt(std::vector<std::uint32_t>* argb) {
    CArt art(kTitleArtSide, argb);
    // The title: the game's name over a night sky.
    imgsynth::CCanvas sky(800, 600);
    imgsynth::PaintNightSky(&sky, 5);
    // Copies the sky over the buffer. The words and the line are drawn on it afterwards; the other
    // way round the paste would erase them.
    art.Paste(1, 1, sky);
    imgsynth::STextStyle name;
    name.size = 64;
    name.colour = 0xFFF8E0A0;
    name.outline = 0xFF302010;
    name.mincho = true;
    name.bold = true;
    // Calls DrawWordsIn directly because CArt::Words offers only size and colours, and this text
    // also needs the mincho face and bold.
    imgsynth::DrawWordsIn(argb, kTitleArtSide, kTitleArtSide, 1, 130, 800, 90, "Kanuwel Overture",
                          name);
    name.size = 30;
    name.bold = false;
    imgsynth::DrawWordsIn(argb, kTitleArtSide, kTitleArtSide, 1, 220, 800, 50,
                          "カヌエル・オーバーチュア", name);
    art.Fill(200, 280, 400, 2, 0xFFC0A060);
    // Frames: normal, focused, and the highlight rim.
    art.Fill(1, 602, 256, 58, 0xC0182848);
    art.Outline(1, 602, 256, 58, 2, 0xFF6080C0);
    art.Fill(258, 602, 256, 58, 0xE0284878);
    art.Outline(258, 602, 256, 58, 2, 0xFFA0C0FF);
    art.Outline(515, 602, 256, 58, 3, 0xFFFFE080);
    // Labels: New game, Load and Exit.
    const INT32 labels[3][2] = {{1, 661}, {258, 661}, {258, 720}};
    const char* words[3] = {"ニューゲーム", "ロード", "終了"};
    for (size_t i = 0; i < 3; ++i) {
        art.Words(labels[i][0], labels[i][1], 256, 58, words[i], 26);
    }
}

bool BuildTitleArtPng(std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    PaintTitleArt(&argb);
    return EncodeArgbPng(argb, kTitleArtSide, png, error);
}

void PaintGameResultsArt(std::vector<std::uint32_t>* argb) {
    CArt art(kGameResultsArtSide, argb);
    // The bar's left cap, middle and right cap: a panel with a gold top line.
    for (const auto& [x, w] : {std::pair{0, 40}, std::pair{40, 100}, std::pair{216, 40}}) {
        art.Fill(x, 0, w, 110, 0xE0203A68);
        art.Fill(x, 0, w, 3, 0xFFFFE080);
    }
    // The star: a diamond.
    for (INT32 row = 0; row < 100; ++row) {
        const INT32 half = row < 50 ? row : 99 - row;
        // The row widens from nothing at the top to 98 texels in rows 49 and 50 and narrows again;
        // it is centred on column 50.
        art.Fill(50 - half, 125 + row, 2 * half, 1, 0xFFFFE080);
    }
}

bool BuildGameResultsArtPng(std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    PaintGameResultsArt(&argb);
    return EncodeArgbPng(argb, kGameResultsArtSide, png, error);
}

bool PaintPresentsArt(DWORD picture, std::vector<std::uint32_t>* argb, std::string* error) {
    // Picture 0 holds the controls and the pictures from 1 on are pages, so the count includes
    // both.
    if (picture >= kPresentsPictures) {
        *error = "no presents picture " + std::to_string(picture);
        return false;
    }
    CArt art(kPresentsArtSide, argb);
    if (picture == 0) {
        art.Fill(0, 0, 222, 128, 0xE0182848);
        art.Outline(0, 0, 222, 128, 2, 0xFFA0C0FF);
        for (INT32 k = 0; k < 4; ++k) {
            art.Fill(75 * k, 225, 60, 60, ArtColour(size_t(k)));
            art.Outline(75 * k, 225, 60, 60, 3, 0xFFFFFFFF);
        }
        for (INT32 k = 0; k < 2; ++k) {
            for (INT32 row = 0; row < 70; ++row) {
                const INT32 half = row < 35 ? row : 69 - row;
                const INT32 w = std::min(half + 10, 50);
                // The width goes from 10 at the ends to 44 in the middle rows. The first arrow is
                // flush right at column 50 and so points left; the second is flush left at 75 and
                // points right.
                art.Fill(k == 0 ? 75 * k + 50 - w : 75, 300 + row, w, 1, 0xFFE8F0FF);
            }
        }
        return true;
    }
    // A page: a field of its own colour in stripes, each star's place outlined.
    const std::uint32_t base = ArtColour(size_t(picture) + 3);
    for (INT32 stripe = 0; stripe < 600; stripe += 40) {
        art.Fill(0, stripe, 800, 20, base);
        // The XOR flips one bit in each channel, so the second stripe of each pair differs from
        // the first on every page.
        art.Fill(0, stripe + 20, 800, 20, base ^ 0x00202020);
    }
    for (DWORD s = 0; s < PRESENTS_SLOTS; ++s) {
        // Pages count from 1 and slots from 0: page 2 begins at entry PRESENTS_SLOTS. The place on
        // the page, x and y, is used here, while the mosaic pictures use sx and sy.
        const SSZPart& slot = kPresentsSlots[(picture - 1) * PRESENTS_SLOTS + s];
        art.Outline(slot.x, slot.y, slot.width, slot.height, 2, 0xFFFFFFFF);
        art.Fill(slot.x + slot.width / 2 - 8, slot.y + slot.height / 2 - 8, 16, 16, 0xFFFFE080);
    }
    return true;
}

bool BuildPresentsArtPng(DWORD picture, std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    return PaintPresentsArt(picture, &argb, error) &&
           EncodeArgbPng(argb, kPresentsArtSide, png, error);
}

bool PaintPresentsMosaicArt(DWORD picture, std::vector<std::uint32_t>* argb, std::string* error) {
    // There is no picture of controls here, so picture 0 already belongs to the first page's
    // slots.
    if (picture >= kMosaicPictures) {
        *error = "no mosaic picture " + std::to_string(picture);
        return false;
    }
    CArt art(kPresentsArtSide, argb);
    for (DWORD s = 0; s < PRESENTS_SLOTS; ++s) {
        const SSZPart& slot = kPresentsSlots[picture * PRESENTS_SLOTS + s];
        // Checks of 16 texels in two greys.
        for (INT32 y = 0; y < slot.height; y += 16) {
            for (INT32 x = 0; x < slot.width; x += 16) {
                // x and y are multiples of 16, so the sum divided by 16 counts checks: (0, 0) is
                // dark, (16, 0) light, (16, 16) dark.
                const bool dark = ((x + y) / 16) % 2 == 0;
                // The last check of a row or column is cut to the slot's size, so it does not run
                // into the neighbouring slot.
                art.Fill(slot.sx + x, slot.sy + y, std::min(16, slot.width - x),
                         std::min(16, slot.height - y), dark ? 0xFF505868 : 0xFF8890A0);
            }
        }
        // Erases a square in the slot's first corner; it has to follow the checks, which would
        // fill it again.
        art.Fill(slot.sx, slot.sy, kMosaicCorner, kMosaicCorner, 0);
    }
    return true;
}

bool BuildPresentsMosaicArtPng(DWORD picture, std::string* png, std::string* error) {
    std::vector<std::uint32_t> argb;
    return PaintPresentsMosaicArt(picture, &argb, error) &&
           EncodeArgbPng(argb, kPresentsArtSide, png, error);
}

bool BuildTitleSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    return BuildTitleArtPng(&container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, u"TitleTrial.kav", {}, kav, error);
}

bool BuildGameResultsSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    container.pictures[0].tags = {"image"};
    return BuildGameResultsArtPng(&container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, u"GameResults.kav", {}, kav, error);
}

bool BuildPresentsSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.resize(kPresentsPictures);
    for (DWORD n = 0; n < kPresentsPictures; ++n) {
        // Tags follow the picture numbers: "image" for the controls, then "page1", "page2" and so
        // on.
        container.pictures[n].tags = {n == 0 ? std::string("image") : "page" + std::to_string(n)};
        if (!BuildPresentsArtPng(n, &container.pictures[n].stream, error)) {
            return false;
        }
    }
    return kavpack::BuildContainerForName(container, u"GRPresents.kav", {}, kav, error);
}

bool BuildPresentsMosaicSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    // The pictures are created first and then filled in place; they carry no tags, unlike those of
    // the presents set.
    container.pictures.resize(kMosaicPictures);
    for (DWORD n = 0; n < kMosaicPictures; ++n) {
        if (!BuildPresentsMosaicArtPng(n, &container.pictures[n].stream, error)) {
            return false;
        }
    }
    return kavpack::BuildContainerForName(container, u"GRPresentsMosaic.kav", {}, kav, error);
}

// ---- the game menu's pictures

namespace {

constexpr INT32 kMenuPictureWidth = 800;
constexpr INT32 kMenuPictureHeight = 600;
// Title rows of modes 1 to 8 in the common picture (4 and 5 the other way round).
constexpr INT32 kMenuTitleRows[8] = {74, 115, 156, 238, 197, 279, 320, 361};

struct SStatusFigure {
    const char16_t* tag;
    std::uint32_t colour;
};

// The demo's characters (definition names) and weapons (display names).
constexpr SStatusFigure kStatusFigures[] = {
    {u"Rein", 0xFFD04848},
    {u"Mira", 0xFF48A0D0},
    {u"Sora", 0xFF58C058},
    {u"Kai", 0xFFD0A040},
    {u"Noa", 0xFFA060D0},
    {u"レインの剣.png", 0xFFE07070},
    {u"レインの槍.png", 0xFFB05050},
    {u"ミラの剣.png", 0xFF70C0E0},
    {u"ミラの槍.png", 0xFF5090B0},
    {u"ソラの剣.png", 0xFF80D880},
    {u"ソラの槍.png", 0xFF50A050},
    {u"カイの剣.png", 0xFFE0C070},
    {u"カイの槍.png", 0xFFB09040},
    {u"ノアの剣.png", 0xFFC090E0},
    {u"ノアの槍.png", 0xFF8050B0},
};

// The weapons of each character's tree ("<name>の武器T-N": five tiers of five, the last of one;
// the first node is the character's spear, which has a figure of its own) show one figure per
// character, in the colour of its spear.
struct STreeWeaponFigure {
    const char16_t* owner;
    std::uint32_t colour;
};
constexpr STreeWeaponFigure kTreeWeaponFigures[] = {
    {u"レイン", 0xFFB05050}, {u"ミラ", 0xFF5090B0}, {u"ソラ", 0xFF50A050},
    {u"カイ", 0xFFB09040},   {u"ノア", 0xFF8050B0},
};

std::vector<std::u16string> TreeWeaponTags(const STreeWeaponFigure& figure) {
    std::vector<std::u16string> tags;
    for (int tier = 1; tier <= 5; ++tier) {
        // Tier 1 starts at 2, tiers 2 to 4 run from 1 to 5 and tier 5 has 1 alone: 4 + 15 + 1 = 20
        // tags for each character.
        for (int n = tier == 1 ? 2 : 1; n <= (tier < 5 ? 5 : 1); ++n) {
            const std::string number = std::to_string(tier) + "-" + std::to_string(n);
            // Gives for example "ミラの武器2-3.png". Changing the pattern changes both the tags of the
            // built pictures and the list GameMenuStatusPictureTags returns.
            tags.push_back(figure.owner + std::u16string(u"の武器") + mirabu::Utf8ToUtf16(number) +
                           u".png");
        }
    }
    return tags;
}

// The top-left 800 x 600 of a painted square as a PNG.
bool EncodeMenuPicture(const std::vector<std::uint32_t>& square, DWORD side, std::string* png,
                       std::string* error) {
    // Copies row by row because the source rows are side texels long and the target rows 800. The
    // side has to be at least 800, or a row would be read past its end.
    std::vector<std::uint32_t> argb(size_t(kMenuPictureWidth) * kMenuPictureHeight);
    for (INT32 y = 0; y < kMenuPictureHeight; ++y) {
        std::copy_n(square.begin() + ptrdiff_t(size_t(y) * side), kMenuPictureWidth,
                    argb.begin() + ptrdiff_t(size_t(y) * kMenuPictureWidth));
    }
    return EncodeArgbPngSized(argb, kMenuPictureWidth, kMenuPictureHeight, png, error);
}

void PaintMenuPartyPieces(CArt* art);
void PaintMenuCardPieces(CArt* art);

// The header's page titles, modes 1 to 8.
constexpr const char* kMenuTitles[8] = {
    "メニュー",         "アイテム",     "ステータス", "フォーメーション編集",
    "フォーメーション", "スキルセット", "武器作成",   "武器"};

void PaintGameMenuCommon(std::vector<std::uint32_t>* argb) {
    CArt art(kGameMenuCommonSide, argb);
    art.Fill(1, 1, 800, 40, 0xD0182848);
    art.Fill(1, 39, 800, 2, 0xFFC0D0FF);
    for (INT32 mode = 1; mode <= 8; ++mode) {
        // The rows come from a table, since modes 4 and 5 are swapped in the picture; each title
        // strip is 40 high.
        const INT32 y = kMenuTitleRows[mode - 1];
        art.Fill(1, y, 319, 40, 0x00000000);
        art.Fill(1, y + 4, 6, 32, 0xFFFFE080);
        art.Fill(12, y + 6, 220, 28, 0xC0304870);
        art.Words(12, y + 4, 220, 32, kMenuTitles[mode - 1], 22);
    }
    art.Fill(1, 43, 800, 30, 0xD0182848);
    art.Fill(1, 43, 800, 2, 0xFFC0D0FF);
    // The small pieces share this texture with the bars, so they go through the same CArt; a
    // second one on this buffer would clear it.
    PaintMenuPartyPieces(&art);
    PaintMenuCardPieces(&art);
}

void PaintHelpImage(DWORD number, std::vector<std::uint32_t>* argb) {
    CArt art(kGameMenuCommonSide, argb);
    art.Fill(0, 0, kMenuPictureWidth, kMenuPictureHeight, 0xE0102040);
    // The rim's colour and the big digit both come from the number, so eight help pages can be
    // told apart.
    art.Outline(20, 20, 760, 560, 4, ArtColour(number));
    DrawDigit(&art, number, 340, 200, 40, 0xFFFFFFFF);
}

void PaintStatusFigure(std::uint32_t colour, bool spArmor, std::vector<std::uint32_t>* argb) {
    CArt art(kGameMenuCommonSide, argb);
    // A standing figure on the right half; the special armour adds a breastplate.
    imgsynth::CCanvas figure(280, 580);
    imgsynth::PaintFigure(&figure, colour, "");
    // Drawn on the figure's canvas before the paste, so the breastplate lies over the body and
    // moves with it.
    if (spArmor) {
        figure.RoundRect(80, 120, 120, 70, 12, 0xFFD8D8E0);
        figure.Frame(80, 120, 120, 70, 3, 0xFF707080);
    }
    // 280 x 580 at (420, 10) ends at column 699 and row 589, inside the 800 x 600 that
    // EncodeMenuPicture keeps.
    art.Paste(420, 10, figure);
}

// ---- the menu's party pages

// A row of digits 0-9, then plus and minus, in 12-texel steps.
void PaintMenuDigits(CArt* art, INT32 x, INT32 y, std::uint32_t colour) {
    for (INT32 d = 0; d < 10; ++d) {
        // Cells of 12 with a digit of 9 x 15 set in by one. The plus is cell 10 and the minus cell
        // 11, so the row is 144 wide.
        DrawDigit(art, DWORD(d), x + 12 * d + 1, y + 1, 3, colour);
    }
    art->Fill(x + 120 + 1, y + 8, 9, 3, colour);
    art->Fill(x + 120 + 4, y + 5, 3, 9, colour);
    art->Fill(x + 132 + 1, y + 8, 9, 3, colour);
}

// A character's colour, by definition id 1-5.
std::uint32_t CharaArtColour(INT32 id) {
    static constexpr std::uint32_t kColours[5] = {0xFFD04040, 0xFF40A0E0, 0xFF50C060, 0xFFE0B030,
                                                  0xFFB060D0};
    // Ids count from 1, and 6 would repeat the first colour. An id of 0 would give index -1, so
    // callers have to pass at least 1.
    return kColours[(id - 1) % 5];
}

// A marked piece: a filled block with a rim and the character's number.
// The demo party's names, characters 1 to 5.
constexpr const char* const* kCharaNames = kPartyNames;

// A character's piece: a wide one is a name plate, any other a face in a frame.
void PaintMarked(CArt* art, INT32 x, INT32 y, INT32 w, INT32 h, std::uint32_t colour,
                 DWORD number) {
    // Numbers outside 1 to 5 get an empty name, so such a plate has colour but no words.
    const char* name = number >= 1 && number <= 5 ? kCharaNames[number - 1] : "";
    // The shape decides what is painted: 126 x 31 is at least twice as wide as high and becomes a
    // plate with the name, 78 x 78 becomes a face.
    if (w >= 2 * h) {
        art->Fill(x, y, w, h, (colour & 0x00FFFFFF) | 0xE0000000);
        art->Outline(x, y, w, h, 1, 0xFFFFFFFF);
        // The text is seven tenths of the height but not under 10: a plate 31 high gets size 21,
        // one 20 high gets 14.
        art->Words(x, y, w, h, name, std::max<INT32>(10, h * 7 / 10));
        return;
    }
    imgsynth::CCanvas face{DWORD(w), DWORD(h)};
    imgsynth::PaintFace(&face, colour, "");
    // The paste covers the whole piece, so a piece that needs something on top of its face has to
    // add it after this call.
    art->Paste(x, y, face);
}

// The condition icons and labels, the neutral piece and the small faces the menu's common
// texture carries beside its bars.
void PaintMenuPartyPieces(CArt* art) {
    for (INT32 k = 0; k < 6; ++k) {
        // Four icons stand in the upper row from x 928, 23 apart. The other two are below the
        // first pair, in reverse: icon 4 at 951 and icon 5 at 928.
        const INT32 ix = k < 4 ? 928 + 23 * k : (k == 4 ? 951 : 928);
        const INT32 iy = k < 4 ? 147 : 170;
        art->Fill(ix, iy, 22, 22, ArtColour(size_t(k) + 3));
        // The label rows begin at 169, right under the last icon row above them, and each carries
        // a bar in its icon's colour.
        art->Fill(974, 169 + 23 * k, 47, 22, 0xC0303030);
        art->Fill(976, 171 + 23 * k, 8, 18, ArtColour(size_t(k) + 3));
    }
    art->Fill(716, 182, 37, 20, 0xFF40A040);
    for (INT32 id = 1; id <= 5; ++id) {
        PaintMarked(art, 517 + 44 * (id - 1), 282, 43, 44, CharaArtColour(id), DWORD(id));
    }
    PaintMenuDigits(art, 740, 282, 0xFFFFFFFF);
}

// An order number: a dark rounded badge with the number.
void PaintOrderBadge(CArt* art, INT32 x, INT32 y, INT32 number, std::uint32_t colour) {
    imgsynth::CCanvas badge{41, 39};
    badge.RoundRect(0, 0, 41, 39, 8, 0xFF101420);
    // Set in by 2 on each side, which leaves a dark rim around the lighter face.
    badge.RoundRect(2, 2, 37, 35, 7, 0xFF303848);
    // Room for a single digit and the closing zero, so the number must be 0 to 9.
    const char digits[2] = {char('0' + number), 0};
    imgsynth::STextStyle style;
    style.size = 28;
    style.colour = colour;
    style.outline = 0xFF000000;
    badge.TextIn(0, 0, 41, 39, digits, style);
    art->Paste(x, y, badge);
}

// The member plates' pieces (full and compact plates, faces, name plates, order numbers,
// labels, chain marks, condition overlays), in the menu's common picture.
void PaintMenuCardPieces(CArt* art) {
    art->Fill(321, 114, 377, 88, 0xD0203048);
    art->Outline(321, 114, 377, 88, 2, 0xFFA0B8F0);
    art->Fill(321, 331, 337, 88, 0xD0203048);
    art->Outline(321, 331, 337, 88, 2, 0xFFA0B8F0);
    art->Fill(531, 74, 126, 31, 0xE0102030);
    for (INT32 id = 1; id <= 5; ++id) {
        // 79 apart for faces of 78, so a clear column keeps neighbours from bleeding into each
        // other. The name plates and badges of the same id are painted in the same turn.
        PaintMarked(art, 321 + 79 * (id - 1), 203, 78, 78, CharaArtColour(id), DWORD(id));
        PaintMarked(art, 802, 1 + 32 * (id - 1), 126, 31, CharaArtColour(id), DWORD(id));
        PaintOrderBadge(art, 321 + 42 * (id - 1), 74, id, 0xFFFFFFFF);
    }
    // Labels: level, HP, the slash between the HP numbers, experience to the next level; the
    // compact plate's weapon.
    const struct {
        INT32 x, y, w, h;
        const char* words;
    } labels[] = {{658, 74, 23, 20, "Lv"},
                  {699, 97, 56, 23, "HP"},
                  {658, 94, 23, 19, "/"},
                  {682, 74, 105, 22, "次のLvまで"},
                  {699, 163, 36, 18, "武器"}};
    for (const auto& label : labels) {
        // Clears the label's place before the words are drawn, since the word itself paints only
        // its letters. The size leaves 4 rows and stops at 16: a label 19 high gets 15.
        art->Fill(label.x, label.y, label.w, label.h, 0);
        art->Words(label.x, label.y, label.w, label.h, label.words, std::min(label.h - 4, 16),
                   0xFFFFE080);
    }
    // Chain marks for the flags 8, 4 and 1: ends, continues, starts a chain.
    constexpr const char* kMarks[3] = {"結", "継", "始"};
    for (INT32 k = 0; k < 3; ++k) {
        imgsynth::CCanvas mark{48, 48};
        mark.Ellipse(24, 24, 22, 22, 0xFF101420);
        mark.Ellipse(24, 24, 19, 19, ArtColour(size_t(k) + 10) | 0xFF000000);
        imgsynth::STextStyle style;
        style.size = 26;
        style.colour = 0xFFFFFFFF;
        style.outline = 0xFF101020;
        mark.TextIn(0, 0, 48, 48, kMarks[k], style);
        // Marks are 48 wide and 49 apart, in the order ends, continues, starts.
        art->Paste(370 + 49 * k, 282, mark);
    }
    for (INT32 k = 0; k < 6; ++k) {
        // Two columns and three rows of overlays, in the same colours as the condition icons of
        // PaintMenuPartyPieces, which also use k + 3.
        art->Fill(928 + 48 * (k % 2), 1 + 49 * (k / 2), 48, 48, ArtColour(size_t(k) + 3));
    }
}

// The top page's commands: the four pages, then the system functions.
constexpr const char* kPageCommands[4] = {"アイテム", "武器", "ステータス", "フォーメーション"};
constexpr const char* kSystemCommands[8] = {"タイトル", "設定",   "ウィンドウ", "全画面",
                                            "ロード",   "セーブ", "終了",       ""};

void PaintGameMenuTopMenu(std::vector<std::uint32_t>* argb) {
    CArt art(kGameMenuCommonSide, argb);
    // Formation panel: frame, slot plate and highlight, title, numbers, corner.
    art.Fill(1, 168, 322, 382, 0xC0182848);
    art.Outline(1, 168, 322, 382, 2, 0xFF80A0E0);
    art.Fill(324, 168, 142, 107, 0xC0304870);
    art.Outline(324, 168, 142, 107, 2, 0xFF6080C0);
    art.Outline(324, 276, 142, 107, 3, 0xFFFFE080);
    art.Fill(1, 551, 265, 81, 0xE0203860);
    for (INT32 n = 0; n < 6; ++n) {
        // Six plates in two rows of three, 52 apart; number 5 is n = 4 and stands at (376, 436).
        const INT32 x = 324 + 52 * (n % 3), y = 384 + 52 * (n / 3);
        art.Fill(x, y, 51, 51, 0xE0405880);
        DrawDigit(&art, DWORD(n + 1), x + 15, y + 8, 7, 0xFFFFFFFF);
    }
    art.Fill(323, 488, 65, 40, 0xE0304060);
    // Portraits, then the plates over them; order numbers and faces last.
    const POINT portraits[5] = {{385, 1}, {526, 1}, {667, 1}, {467, 107}, {608, 107}};
    for (INT32 id = 1; id <= 5; ++id) {
        PaintMarked(&art, portraits[id - 1].x, portraits[id - 1].y, 140, 105, CharaArtColour(id),
                    DWORD(id));
    }
    // The formation panel's order numbers and the marker of a chosen plate or place.
    for (INT32 i = 0; i < 5; ++i) {
        PaintOrderBadge(&art, 467 + 42 * i, 213, i + 1, 0xFFFFE080);
    }
    art.Fill(559, 253, 91, 27, 0xE0805020);
    art.Words(559, 253, 91, 27, "入れ替え", 15);
    art.Fill(467, 253, 91, 27, 0xE0305080);
    art.Words(467, 253, 91, 27, "入れ替え", 15);
    // Chain arrows pointing up before rotation.
    for (INT32 kind = 0; kind < 2; ++kind) {
        const std::uint32_t colour = kind == 0 ? 0xFFFFC040 : 0xFF40E0FF;
        for (INT32 row = 0; row < 13; ++row) {
            // The arrowhead widens from 2 to 26 texels around column 18 of its cell. The shaft
            // after the loop is 12 wide and starts at 12, so it has the same centre.
            art.Fill(385 + 37 * kind + 18 - row - 1, 107 + row, 2 * row + 2, 1, colour);
        }
        art.Fill(385 + 37 * kind + 12, 120, 12, 13, colour);
    }
    // Command bar, buttons, selectors and their strip.
    art.Fill(1, 633, 791, 67, 0xC0101828);
    const INT32 wide[4] = {1, 150, 299, 448};
    for (INT32 k = 0; k < 4; ++k) {
        // The normal look is in row 701 and the lit one 35 below. Both carry the same words,
        // yellowish when lit.
        art.Fill(wide[k], 701, 148, 34, 0xE0305080);
        art.Fill(wide[k], 736, 148, 34, 0xE05080C0);
        art.Words(wide[k], 701, 148, 34, kPageCommands[k], 18);
        art.Words(wide[k], 736, 148, 34, kPageCommands[k], 18, 0xFFFFF0A0);
    }
    for (INT32 k = 0; k < 8; ++k) {
        // Eight cells of 94 in steps of 95, normal in row 771 and lit in 799. The last one has no
        // words in kSystemCommands and stays a plain button.
        const INT32 x = 1 + 95 * k;
        art.Fill(x, 771, 94, 27, 0xE0304060);
        art.Fill(x, 799, 94, 27, 0xE0608090);
        art.Words(x, 771, 94, 27, kSystemCommands[k], 15);
        art.Words(x, 799, 94, 27, kSystemCommands[k], 15, 0xFFFFF0A0);
    }
    art.Fill(597, 701, 94, 27, 0xE0803040);
    art.Fill(597, 729, 94, 27, 0xE0B05060);
    art.Words(597, 701, 94, 27, "中断", 15);
    art.Words(597, 729, 94, 27, "中断", 15, 0xFFFFF0A0);
    for (INT32 i = 0; i < 6; ++i) {
        // Normal selectors are in row 119 and the lit ones 45 above, in row 74; the digit keeps
        // its offset within the cell.
        art.Fill(115 + 45 * i, 119, 44, 44, 0xE0304870);
        art.Fill(115 + 45 * i, 74, 44, 44, 0xE06090D0);
        DrawDigit(&art, DWORD(i + 1), 115 + 45 * i + 14, 119 + 10, 5, 0xFFFFFFFF);
        DrawDigit(&art, DWORD(i + 1), 115 + 45 * i + 14, 74 + 10, 5, 0xFFFFFFFF);
    }
    art.Fill(1, 827, 360, 80, 0xC0182848);
    PaintMenuDigits(&art, 740, 282, 0xFFFFFFFF);
}

void PaintStatusInterface(DWORD picture, std::vector<std::uint32_t>* argb) {
    // The two pictures have different sides, 512 and 256. BuildGameMenuSet encodes with the same
    // two numbers, and a change here has to be made there as well.
    if (picture == 0) {
        CArt art(512, argb);
        art.Fill(0, 0, 340, 88, 0xD0203048);
        art.Fill(0, 90, 380, 52, 0xD0182840);
        art.Fill(0, 142, 405, 347, 0xC0101828);
        art.Outline(0, 142, 405, 347, 2, 0xFF6080C0);
        art.Fill(370, 0, 130, 30, 0xE0102030);
        for (INT32 id = 1; id <= 5; ++id) {
            // The first face begins at row 41 and the others one row earlier than steps of 80
            // would give: 120, 200, 280 and 360.
            PaintMarked(&art, 410, 41 + 80 * (id - 1) - (id == 1 ? 0 : 1), 80, 75,
                        CharaArtColour(id), DWORD(id));
            const INT32 plateX[5] = {0, 98, 193, 290, 385};
            PaintMarked(&art, plateX[id - 1], 488, 95, 22, CharaArtColour(id), DWORD(id));
        }
        // Digits at y 440 (0-4) and 460 (5-9), plus and minus beside them.
        for (INT32 d = 0; d < 10; ++d) {
            // Digits 0 to 4 are in the upper row and 5 to 9 in the lower at the same five columns;
            // units of 3 make them 9 x 15.
            DrawDigit(&art, DWORD(d), 410 + 16 * (d % 5) + 1, (d < 5 ? 440 : 460) + 1, 3,
                      0xFFFFFFFF);
        }
        art.Fill(491, 451, 9, 3, 0xFFFFFFFF);
        art.Fill(494, 448, 3, 9, 0xFFFFFFFF);
        art.Fill(491, 468, 9, 3, 0xFFFFFFFF);
        return;
    }
    CArt art(256, argb);
    art.Fill(0, 0, 230, 34, 0xD0304060);
    art.Fill(70, 160, 20, 20, 0xFFFFE080);
    for (INT32 id = 1; id <= 5; ++id) {
        const INT32 y[5] = {41, 83, 125, 167, 210};
        PaintMarked(&art, 130, y[id - 1], 40, 40, CharaArtColour(id), DWORD(id));
    }
    art.Fill(0, 160, 30, 35, 0xE05080C0);
    art.Fill(30, 160, 30, 35, 0xE05080C0);
    // Top row of each rank by its number of stars. Rank 0 is at 141, below the others, which
    // follow from 40 in steps of 20.
    const INT32 rankY[6] = {141, 40, 60, 80, 100, 120};
    for (INT32 v = 0; v < 6; ++v) {
        art.Fill(90, rankY[v], 35, 20, 0xC0202020);
        for (INT32 star = 0; star < v; ++star) {
            // Stars are 7 apart, so the five of the highest rank end at column 124, the last
            // column of the 35 wide plate.
            art.Fill(92 + 7 * star, rankY[v] + 6, 5, 8, 0xFFFFE040);
        }
    }
}

// The skill-set page's pictures, numbered as their names: 0 frames, faces, arrows, digits,
// icons and markers; 1 bars, plates, badges, condition icons, scroll bar and candidate frame;
// 2 support marks, type plates and kind emblems.
void PaintUnitSet(DWORD picture, std::vector<std::uint32_t>* argb) {
    // The three pictures share one side of 512, which BuildGameMenuSet relies on when it encodes
    // them. Each branch paints a whole picture and returns; number 2 is what is left at the end.
    CArt art(512, argb);
    if (picture == 0) {
        art.Fill(0, 0, 340, 88, 0xD0203048);
        art.Outline(0, 0, 340, 88, 2, 0xFF6080C0);
        art.Fill(0, 88, 380, 186, 0xC0182840);
        art.Outline(0, 88, 380, 186, 2, 0xFF6080C0);
        art.Fill(0, 275, 380, 234, 0xC0101828);
        art.Outline(0, 275, 380, 234, 2, 0xFF80A0E0);
        art.Fill(380, 0, 130, 32, 0xE0102030);
        for (INT32 id = 1; id <= 5; ++id) {
            // 79 rows: the digits start on the faces' last row.
            PaintMarked(&art, 380, 32 + 80 * (id - 1), 80, 79, CharaArtColour(id), DWORD(id));
            const INT32 smallY[5] = {181, 223, 265, 307, 350};
            PaintMarked(&art, 460, smallY[id - 1], 44, 42, CharaArtColour(id), DWORD(id));
        }
        for (INT32 v = 0; v < 4; ++v) {
            art.Fill(462, 34 + 36 * v, 32, 32, ArtColour(size_t(v) + 10));
            // The frame is 36 wide around a block of 32 and takes the two texels on each side,
            // where it meets the next frame without a gap.
            art.Outline(460, 32 + 36 * v, 36, 36, 2, 0xFFFFFFFF);
        }
        art.Fill(380, 472, 28, 40, 0xE05080C0);
        art.Fill(386, 484, 10, 16, 0xFFFFFFFF);
        art.Fill(410, 472, 28, 40, 0xE05080C0);
        art.Fill(422, 484, 10, 16, 0xFFFFFFFF);
        for (INT32 d = 0; d < 10; ++d) {
            DrawDigit(&art, DWORD(d), 380 + 16 * (d % 5) + 2, (d < 5 ? 431 : 453) + 2, 3,
                      0xFFFFFFFF);
        }
        art.Fill(462, 442, 12, 3, 0xFFFFFFFF);
        art.Fill(466, 437, 3, 12, 0xFFFFFFFF);
        art.Fill(462, 461, 12, 3, 0xFFFFFFFF);
        art.Fill(478, 428, 17, 17, 0xFF40FF40);
        art.Fill(478, 478, 17, 17, 0xFFFF4040);
        return;
    }
    if (picture == 1) {
        art.Fill(0, 0, 392, 272, 0xD0182848);
        art.Outline(0, 0, 392, 272, 3, 0xFFFFE080);
        const INT32 barY[3] = {273, 309, 348};
        for (INT32 k = 0; k < 3; ++k) {
            // The wide bar and the smaller plate right of it get the same colour, which shows that
            // they belong to the same row; the digit stands on the plate only.
            art.Fill(0, barY[k], 286, 36, ArtColour(size_t(k) + 20));
            art.Outline(0, barY[k], 286, 36, 1, 0xFFFFFFFF);
            art.Fill(286, 272 + 24 * k, 200, 24, ArtColour(size_t(k) + 20));
            DrawDigit(&art, DWORD(k + 1), 292, 276 + 24 * k, 3, 0xFFFFFFFF);
        }
        art.Fill(392, 0, 20, 20, 0xFF80A0E0);
        art.Fill(392, 20, 24, 220, 0xC0304060);
        art.Fill(417, 22, 24, 50, 0xFFFFE080);
        art.Fill(395, 240, 13, 17, 0xFFFFE040);
        for (INT32 c = 0; c < 6; ++c) {
            art.Fill(120 + 50 * c + 2, 392, 46, 46, ArtColour(size_t(c) + 30));
        }
        art.Fill(300, 440, 40, 40, 0xFF203048);
        art.Outline(300, 440, 40, 40, 2, 0xFFFFFFFF);
        for (INT32 n = 0; n < 6; ++n) {
            art.Fill(120 + 30 * n, 450, 23, 23, 0xFF406080);
            DrawDigit(&art, DWORD(n + 1), 120 + 30 * n + 7, 454, 3, 0xFFFFFFFF);
        }
        for (INT32 id = 1; id <= 5; ++id) {
            // Plates of 96 x 24 without gaps: five end at column 479.
            PaintMarked(&art, 96 * (id - 1), 488, 96, 24, CharaArtColour(id), DWORD(id));
        }
        return;
    }
    for (INT32 v = 0; v <= 5; ++v) {
        // Mark 0 is kept below the others: marks 1 to 5 are at rows 0, 20, 40, 60 and 80.
        const INT32 y = v == 0 ? 99 : 20 * (v - 1);
        art.Fill(0, y, 40, 20, 0xC0202020);
        for (INT32 star = 0; star < v; ++star) {
            art.Fill(3 + 7 * star, y + 6, 5, 8, 0xFFFFE040);
        }
    }
    art.Fill(280, 160, 52, 20, 0xFF406080);
    for (INT32 t = 0; t < 4; ++t) {
        // Type plates from 0 to 3, 36 high and stacked without gaps, each with its own number.
        art.Fill(338, 36 * t, 132, 36, ArtColour(size_t(t) + 40));
        DrawDigit(&art, DWORD(t), 344, 36 * t + 6, 4, 0xFFFFFFFF);
    }
    art.Fill(0, 360, 150, 150, 0x80C04040);
    art.Fill(320, 360, 155, 150, 0x8040C040);
    art.Fill(170, 360, 150, 150, 0x804040C0);
}

// The formation list's picture: panel, detail row, numbers, order frames, faces, name plates,
// skill kind marks and digits at (0, 400).
void PaintFormationList(std::vector<std::uint32_t>* argb) {
    CArt art(512, argb);
    art.Fill(0, 0, 186, 255, 0xC0182840);
    art.Outline(0, 0, 186, 255, 2, 0xFF6080C0);
    art.Fill(11, 36, 160, 210, 0x60FFFFFF);
    // Fill replaces and does not blend, so this smaller rectangle leaves the lighter one before it
    // as a rim one texel wide.
    art.Fill(12, 37, 158, 208, 0x30203048);
    art.Fill(186, 0, 220, 100, 0xD0203048);
    art.Outline(186, 0, 220, 100, 1, 0xFF80A0E0);
    for (INT32 k = 0; k < 6; ++k) {
        art.Fill(28 * k, 256, 28, 28, 0xFF406080);
        DrawDigit(&art, DWORD(k + 1), 28 * k + 9, 259, 4, 0xFFFFFFFF);
        // The second row has the same numbers in a hollow frame with clear ground, so that it can
        // be laid over another piece.
        art.Outline(28 * k, 284, 28, 28, 2, 0xFFFFE080);
        DrawDigit(&art, DWORD(k + 1), 28 * k + 9, 289, 3, 0xFFFFE080);
    }
    for (INT32 id = 1; id <= 5; ++id) {
        PaintMarked(&art, 40 * (id - 1), 312, 40, 48, CharaArtColour(id), DWORD(id));
        PaintMarked(&art, 186 + 43 * (id - 1), 100, 43, 43, CharaArtColour(id), DWORD(id));
        // 76 x 20 gives a name plate, while the two pieces before it are close to square and give
        // faces.
        PaintMarked(&art, 258, 183 + 20 * (id - 1), 76, 20, CharaArtColour(id), DWORD(id));
    }
    for (INT32 m = 0; m < 3; ++m) {
        art.Fill(186 + 40 * m + 4, 147, 32, 32, ArtColour(size_t(m) + 10));
    }
    for (INT32 d = 0; d < 10; ++d) {
        DrawDigit(&art, DWORD(d), 16 * d + 2, 402, 3, 0xFFFFFFFF);
    }
    // The order arrows: two pieces of 20 x 16 at (406, 0) and (406, 16).
    for (INT32 k = 0; k < 2; ++k) {
        for (INT32 col = 0; col < 10; ++col) {
            // Ten columns, each strip 10 wide, move right while the top sinks by col * 8 / 10. At
            // col 9 that is 7, so the strip is 2 high: an arrow pointing right, 19 texels long.
            art.Fill(406 + col, 16 * k + col * 8 / 10, 10, 16 - 2 * (col * 8 / 10),
                     k == 0 ? 0xFFFFE080 : 0xFF80E0FF);
        }
    }
}

// The item icons: what each looks like, in its colour.
enum class EItemShape {
    Leaf,
    Bottle,
    Rock,
    Gem,
    Round,
    Mushroom,
    Flower,
    Drop,
    Pile,
    Shell,
    Stick,
    Cloth,
    Fang,
    Feather,
    Key,
    Letter,
    Pouch,
    Star,
    Jar
};
struct SItemIconArt {
    // The shape picks the drawing in PaintItemIcon, and darker and lighter tones are worked out
    // from this one colour, so one shape serves several items.
    EItemShape shape;
    std::uint32_t colour;
};
constexpr SItemIconArt kItemIcons[] = {
    {EItemShape::Leaf, 0xFF50B040},    {EItemShape::Bottle, 0xFFE04050},
    {EItemShape::Rock, 0xFF908C88},    {EItemShape::Leaf, 0xFF2E8A5A},
    {EItemShape::Bottle, 0xFF40C070},  {EItemShape::Bottle, 0xFFF0C030},
    {EItemShape::Round, 0xFF9A6030},   {EItemShape::Mushroom, 0xFFD04030},
    {EItemShape::Flower, 0xFFF080B0},  {EItemShape::Drop, 0xFF50A0F0},
    {EItemShape::Pile, 0xFFF0F0F0},    {EItemShape::Shell, 0xFFF0D0C0},
    {EItemShape::Round, 0xFFF4F0F8},   {EItemShape::Gem, 0xFFE03040},
    {EItemShape::Stick, 0xFFA07040},   {EItemShape::Rock, 0xFF404048},
    {EItemShape::Rock, 0xFFC87040},    {EItemShape::Rock, 0xFFD0D8E0},
    {EItemShape::Rock, 0xFFF0C840},    {EItemShape::Gem, 0xFFB0F0FF},
    {EItemShape::Gem, 0xFF3050E0},     {EItemShape::Gem, 0xFF30C060},
    {EItemShape::Cloth, 0xFFB08050},   {EItemShape::Fang, 0xFFF0E8D0},
    {EItemShape::Feather, 0xFFE8F0FF}, {EItemShape::Key, 0xFFE0B030},
    {EItemShape::Letter, 0xFFF0E8D8},  {EItemShape::Pouch, 0xFFD03040},
    {EItemShape::Star, 0xFFFFE060},    {EItemShape::Jar, 0xFFE0A020},
};
// Taken from the table, so a new row gets painted on the item page without further change. Rows
// are better added at the end: the index is the icon's number, and kGatherIcons refers to rows by
// it.
constexpr INT32 kItemIconCount = INT32(std::size(kItemIcons));

// Draws the shape at coordinates meant for a 72 x 72 canvas that starts out clear, then adds a
// rim. Shapes are layered: body first, light and dark parts over it.
void PaintItemIcon(imgsynth::CCanvas* c, const SItemIconArt& icon) {
    using imgsynth::Shade;
    const std::uint32_t colour = icon.colour;
    const std::uint32_t dark = Shade(colour, 60);
    const std::uint32_t light = Shade(colour, 140);
    const std::uint32_t ink = 0xFF202028;
    switch (icon.shape) {
        case EItemShape::Leaf:
            c->Polygon(
                {{36, 8}, {52, 22}, {56, 40}, {46, 56}, {36, 62}, {26, 56}, {16, 40}, {20, 22}},
                colour);
            c->Line(36, 14, 36, 66, 3, dark);
            c->Line(36, 30, 48, 22, 2, dark);
            c->Line(36, 42, 24, 32, 2, dark);
            break;
        case EItemShape::Bottle:
            c->Fill(30, 8, 12, 8, 0xFFA07850);
            c->Fill(31, 16, 10, 12, 0xC0E0F0FF);
            c->Ellipse(36, 44, 20, 20, colour);
            c->Ellipse(29, 37, 5, 6, light);
            break;
        case EItemShape::Rock:
            c->Polygon({{12, 54}, {18, 28}, {36, 16}, {56, 24}, {62, 50}, {48, 62}, {22, 62}},
                       colour);
            c->Polygon({{36, 16}, {56, 24}, {44, 36}, {24, 30}}, light);
            c->Polygon({{44, 36}, {62, 50}, {48, 62}}, dark);
            break;
        case EItemShape::Gem:
            c->Polygon({{36, 8}, {60, 28}, {36, 64}, {12, 28}}, colour);
            c->Polygon({{36, 8}, {48, 28}, {24, 28}}, light);
            c->Polygon({{36, 64}, {60, 28}, {48, 28}}, dark);
            break;
        case EItemShape::Round:
            c->Ellipse(36, 38, 22, 22, colour);
            c->Ellipse(28, 30, 6, 6, light);
            c->Line(36, 16, 40, 8, 3, dark);
            break;
        case EItemShape::Mushroom:
            c->Fill(28, 36, 16, 26, 0xFFF0E0C8);
            c->Ellipse(36, 34, 26, 18, colour);
            // Erases the lower part of the cap to leave a half dome. That takes the stalk away
            // too, so it is painted a second time.
            c->Fill(8, 36, 56, 16, 0);
            c->Fill(28, 36, 16, 26, 0xFFF0E0C8);
            c->Ellipse(26, 26, 5, 4, 0xFFFFFFFF);
            c->Ellipse(44, 24, 4, 3, 0xFFFFFFFF);
            break;
        case EItemShape::Flower:
            for (const auto& [dx, dy] : {std::pair{0, -14}, std::pair{13, -4}, std::pair{8, 12},
                                         std::pair{-8, 12}, std::pair{-13, -4}}) {
                // Five petals around the middle; the yellow heart comes after them and covers
                // where they meet.
                c->Ellipse(36 + dx, 36 + dy, 10, 10, colour);
            }
            c->Ellipse(36, 36, 7, 7, 0xFFF0D040);
            break;
        case EItemShape::Drop:
            c->Polygon({{36, 8}, {54, 42}, {18, 42}}, colour);
            c->Ellipse(36, 44, 18, 18, colour);
            c->Ellipse(30, 44, 4, 7, light);
            break;
        case EItemShape::Pile:
            c->Polygon({{8, 60}, {26, 32}, {36, 24}, {46, 32}, {64, 60}}, colour);
            c->Polygon({{36, 24}, {46, 32}, {64, 60}, {44, 60}}, Shade(colour, 85));
            break;
        case EItemShape::Shell:
            c->Polygon({{36, 60}, {10, 30}, {20, 14}, {36, 10}, {52, 14}, {62, 30}}, colour);
            for (INT32 k = -2; k <= 2; ++k) {
                // Ribs fan out from the hinge at (36, 60) to five points 12 texels apart, columns
                // 12 to 60.
                c->Line(36, 60, 36 + 12 * k, 14, 2, dark);
            }
            break;
        case EItemShape::Stick:
            c->Line(12, 58, 60, 16, 12, colour);
            c->Line(40, 34, 50, 44, 5, colour);
            c->Line(14, 54, 56, 18, 2, dark);
            break;
        case EItemShape::Cloth:
            c->RoundRect(12, 14, 48, 44, 6, colour);
            c->Line(12, 26, 60, 26, 2, dark);
            c->Line(12, 46, 60, 46, 2, dark);
            break;
        case EItemShape::Fang:
            c->Polygon({{18, 12}, {34, 10}, {42, 30}, {44, 52}, {38, 64}, {30, 44}, {22, 28}},
                       colour);
            c->Polygon({{34, 10}, {42, 30}, {44, 52}, {38, 64}}, dark);
            break;
        case EItemShape::Feather:
            c->Polygon({{54, 8}, {60, 20}, {40, 50}, {22, 60}, {24, 44}, {42, 16}}, colour);
            c->Line(58, 10, 14, 64, 2, Shade(colour, 70));
            break;
        case EItemShape::Key:
            c->Ring(22, 22, 13, 6, colour);
            c->Line(30, 30, 58, 58, 6, colour);
            c->Line(46, 54, 52, 48, 5, colour);
            c->Line(52, 60, 58, 54, 5, colour);
            break;
        case EItemShape::Letter:
            c->Fill(10, 16, 52, 40, colour);
            c->Line(10, 16, 36, 40, 2, dark);
            c->Line(62, 16, 36, 40, 2, dark);
            c->Ellipse(36, 40, 5, 5, 0xFFC03030);
            break;
        case EItemShape::Pouch:
            c->Ellipse(36, 44, 20, 18, colour);
            c->Polygon({{26, 16}, {46, 16}, {40, 30}, {32, 30}}, colour);
            c->Line(28, 30, 44, 30, 3, 0xFFF0D040);
            break;
        case EItemShape::Star:
            c->Polygon({{36, 6},
                        {44, 26},
                        {64, 28},
                        {48, 42},
                        {54, 62},
                        {36, 50},
                        {18, 62},
                        {24, 42},
                        {8, 28},
                        {28, 26}},
                       colour);
            break;
        case EItemShape::Jar:
            c->RoundRect(18, 22, 36, 40, 10, colour);
            c->Fill(24, 12, 24, 10, 0xFFC0A070);
            c->Ellipse(28, 36, 4, 8, light);
            break;
    }
    // A dark rim around the shape keeps it apart from any panel under it.
    imgsynth::CCanvas rim = *c;
    // Looks for neighbours in the unchanged shape and writes to the copy. Were both the same
    // canvas, new rim texels would count as shape and the rim would run on across the clear
    // ground.
    for (INT32 y = 0; y < INT32(c->Height()); ++y) {
        for (INT32 x = 0; x < INT32(c->Width()); ++x) {
            if ((c->At(x, y) >> 24) != 0) {
                continue;
            }
            bool edge = false;
            for (const auto& [dx, dy] :
                 {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                // At the border this asks for coordinates one step outside the canvas, so At has
                // to accept -1 and the width or height.
                edge = edge || (c->At(x + dx, y + dy) >> 24) != 0;
            }
            if (edge) {
                rim.Fill(x, y, 1, 1, ink);
            }
        }
    }
    *c = rim;
}

// The gathering icons by icon number: 0 plants, 1 ores and stones, 4 gems, 10 powders, the
// rest a pouch; each a 52 x 52 stretch of the strip at (297, 972), on clear ground.
constexpr struct {
    // Left edge of the icon's place in the strip; neighbours are 52 apart, the icon's own side, so
    // they touch.
    INT32 x;
    INT32 icon; // in kItemIcons
} kGatherIcons[] = {{297, 0}, {349, 2}, {401, 19}, {453, 10}, {505, 27}};
// With a side of 52 the strip ends at row 1023.
constexpr INT32 kGatherIconY = 972;
constexpr INT32 kGatherIconSide = 52;

// The gathering display's pieces: the item plates, the icons, the prompts and their rims, the
// kind labels and the counts of items to go.
void PaintGatheringArt(CArt* art) {
    using namespace cockpit;
    // The plate: a dark ribbon with a gold rim and a well for the icon on its left.
    {
        const SGraphicPartRecord& r = kPartRecords[PartGatherFrame];
        imgsynth::CCanvas plate(DWORD(r.width), DWORD(r.height));
        // Outer and inner shape differ by 2 texels on each side, which makes the gold rim; the
        // well for the icon goes on top.
        plate.RoundRect(0, 0, r.width, r.height, 10, 0xFFC8A040);
        plate.RoundRect(2, 2, r.width - 4, r.height - 4, 8, 0xD0182848);
        plate.RoundRect(4, 2, kGatherIconSide, kGatherIconSide, 6, 0xE0304868);
        plate.Line(64, r.height - 10, r.width - 12, r.height - 10, 1, 0x80C8A040);
        art->Paste(r.sourceX, r.sourceY, plate);
    }
    for (const auto& g : kGatherIcons) {
        imgsynth::CCanvas large{72, 72};
        PaintItemIcon(&large, kItemIcons[g.icon]);
        imgsynth::CCanvas icon{kGatherIconSide, kGatherIconSide};
        for (INT32 y = 0; y < kGatherIconSide; ++y) {
            for (INT32 x = 0; x < kGatherIconSide; ++x) {
                // Shrinks by taking the nearest texel without mixing: column 26 reads 26 * 72 / 52
                // = 36 and the last one, 51, reads 70. Colours and hard edges stay, but some thin
                // lines lose a texel.
                icon.Fill(x, y, 1, 1, large.At(x * 72 / kGatherIconSide, y * 72 / kGatherIconSide));
            }
        }
        art->Paste(g.x, kGatherIconY, icon);
    }
    // The press prompts on a dark ribbon, and the two rims that blink over them.
    const char* const prompts[2] = {"クリックで採取", "クリックで採掘"};
    for (INT32 k = 0; k < 2; ++k) {
        const SGraphicPartRecord& r = kPartRecords[size_t(PartGatherPrompt + k)];
        imgsynth::CCanvas prompt(DWORD(r.width), DWORD(r.height));
        prompt.RoundRect(0, 0, r.width, r.height, 12, 0xC0101828);
        // The ribbon has to be pasted before the words are drawn, because the paste replaces the
        // whole piece.
        art->Paste(r.sourceX, r.sourceY, prompt);
        art->Words(r.sourceX, r.sourceY, r.width, r.height, prompts[k], 22, 0xFFFFF4C0);
        const SGraphicPartRecord& rim = kPartRecords[size_t(PartGatherPromptRim + k)];
        imgsynth::CCanvas frame(DWORD(rim.width), DWORD(rim.height));
        frame.RoundRect(0, 0, rim.width, rim.height, 12, k == 0 ? 0xFFFFE070 : 0xFFA08040);
        // The middle cleared, so that the prompt shows through.
        imgsynth::CCanvas middle(DWORD(rim.width), DWORD(rim.height));
        // A mask and not a picture: its shape, set in by 3, decides which texels of the rim are
        // erased, so the inner corners are round as well.
        middle.RoundRect(3, 3, rim.width - 6, rim.height - 6, 9, 0xFFFFFFFF);
        for (INT32 y = 0; y < rim.height; ++y) {
            for (INT32 x = 0; x < rim.width; ++x) {
                if ((middle.At(x, y) >> 24) != 0) {
                    frame.Fill(x, y, 1, 1, 0);
                }
            }
        }
        art->Paste(rim.sourceX, rim.sourceY, frame);
    }
    // The kind labels: gathering on green, mining on brown.
    const struct {
        const char* words;
        std::uint32_t colour;
    } kinds[2] = {{"採取", 0xE0306830}, {"採掘", 0xE0705030}};
    for (INT32 k = 0; k < 2; ++k) {
        const SGraphicPartRecord& r = kPartRecords[size_t(PartGatherKind + k)];
        imgsynth::CCanvas label(DWORD(r.width), DWORD(r.height));
        label.RoundRect(0, 0, r.width, r.height, 8, 0xFFE0D0A0);
        label.RoundRect(2, 2, r.width - 4, r.height - 4, 6, kinds[k].colour);
        art->Paste(r.sourceX, r.sourceY, label);
        art->Words(r.sourceX, r.sourceY, r.width, r.height, kinds[k].words, 24);
    }
    // The counts: how many presses are left in the batch.
    for (INT32 n = 0; n < 6; ++n) {
        // Six pieces in a row of the table for 0 to 5; the one for 0 is written in grey.
        const SGraphicPartRecord& r = kPartRecords[size_t(PartGatherCount + n)];
        imgsynth::CCanvas count(DWORD(r.width), DWORD(r.height));
        count.RoundRect(0, 0, r.width, r.height, 8, 0xC0101828);
        art->Paste(r.sourceX, r.sourceY, count);
        const std::string words = "あと" + std::to_string(n);
        art->Words(r.sourceX, r.sourceY, r.width, r.height, words.c_str(), 22,
                   n == 0 ? 0xFFA0A0A0 : 0xFFFFFFFF);
    }
}

void PaintGameMenuItem(std::vector<std::uint32_t>* argb) {
    CArt art(kGameMenuCommonSide, argb);
    art.Fill(0, 0, 792, 432, 0xC0101828);
    for (INT32 k = 0; k < 45; ++k) {
        // Nine cells in a row and five rows, 84 and 85 texels apart. Cell 10 is column 1, row 1,
        // so its outline begins at (99, 96).
        art.Outline(11 + 84 * (k % 9) + 4, 11 + 85 * (k / 9), 72, 72, 1, 0xFF304060);
    }
    art.Fill(792, 0, 28, 424, 0xC0304060);
    art.Fill(817, 0, 28, 56, 0xFF80A0E0);
    art.Fill(0, 432, 792, 120, 0xD0182848);
    // Icon n: a 72 x 72 piece at (72 * (n mod 5), 552 + 72 * (n div 5)).
    for (INT32 n = 0; n < kItemIconCount; ++n) {
        imgsynth::CCanvas icon{72, 72};
        PaintItemIcon(&icon, kItemIcons[n]);
        art.Paste(72 * (n % 5), 552 + 72 * (n / 5), icon);
    }
    // Stands right of the icons, whose five columns of 72 end at column 359.
    art.Outline(360, 552, 92, 92, 3, 0xFFFFE080);
    // The "new" mark and the count's sign.
    art.Fill(360, 644, 56, 36, 0);
    // Has a rim colour of its own, dark red, so the mark stays readable on top of an icon.
    art.Words(360, 644, 56, 36, "NEW", 18, 0xFFFFE040, 0xFF802000);
    art.Fill(360, 680, 16, 20, 0);
    art.Words(360, 680, 16, 20, "×", 16);
    for (INT32 d = 0; d < 10; ++d) {
        DrawDigit(&art, DWORD(d), 380 + 12 * d + 1, 682 + 1, 3, 0xFFFFFFFF);
    }
}

// The weapon page's icon sheet: panels, buttons, marks and the icons of the 21 nodes in their
// four states (made, sufficient, missing, equipped) beside the empty icon.
void PaintWeaponSheet(DWORD character, std::vector<std::uint32_t>* argb) {
    CArt art(kGameMenuCommonSide, argb);
    art.Fill(1, 1, 426, 505, 0xE0182848);
    art.Outline(1, 1, 426, 505, 2, 0xFFC0D0FF);
    art.Fill(1, 507, 410, 310, 0x00000000);
    art.Outline(1, 507, 410, 310, 3, 0xFF8090C0);
    art.Fill(1, 818, 414, 185, 0xD0182848);
    art.Fill(423, 806, 379, 170, 0xD0203050);
    art.Fill(428, 585, 345, 27, 0xC0304060);
    const INT32 buttons[4][2] = {{423, 666}, {572, 666}, {423, 736}, {572, 736}};
    for (INT32 b = 0; b < 4; ++b) {
        for (INT32 hover = 0; hover < 2; ++hover) {
            // Each button has its hover look 35 rows below the normal one, 34 high plus a clear
            // row, with the same digit on both.
            const INT32 x = buttons[b][0], y = buttons[b][1] + 35 * hover;
            art.Fill(x, y, 148, 34, hover != 0 ? 0xFF6080C0 : 0xFF304870);
            art.Outline(x, y, 148, 34, 2, 0xFFFFFFFF);
            DrawDigit(&art, DWORD(b), x + 66, y + 7, 3, 0xFFFFFFFF);
        }
    }
    const INT32 rankY[3] = {182, 203, 224};
    for (INT32 v = 0; v < 6; ++v) {
        // Ranks 0 to 3 stand in one column 21 rows apart; 4 and 5 start a second column at rows
        // 182 and 203.
        const INT32 x = v < 4 ? 716 : 754, y = v < 4 ? 182 + 21 * v : rankY[v - 4];
        art.Fill(x, y, 37, 20, 0xC0202020);
        for (INT32 star = 0; star < v; ++star) {
            art.Fill(x + 2 + 7 * star, y + 6, 5, 8, 0xFFFFE040);
        }
    }
    art.Fill(892, 1, 37, 32, 0xFFFFE040);
    art.Fill(892, 34, 22, 11, 0xFFFFFFFF);
    art.Outline(847, 1, 44, 47, 4, 0xFF40E040);
    art.Fill(930, 1, 45, 32, 0xFFFF4040);
    art.Fill(949, 5, 6, 16, 0xFFFFFFFF);
    art.Fill(949, 24, 6, 5, 0xFFFFFFFF);
    art.Fill(803, 1, 44, 47, 0xFF404040);
    const std::uint32_t states[4] = {0xFF60A0E0, 0xFF60C060, 0xFFA06060, 0xFFE0C040};
    for (INT32 node = 0; node < 21; ++node) {
        // Nodes go down a column of five and then on to the next: node 7 is column 1, row 2. Node
        // 20, the single one of the last tier, is column 4, row 0.
        const INT32 c = std::min(node / 5, 4), r = node % 5;
        for (INT32 k = 0; k < 4; ++k) {
            // The states are four copies of the table, 5 rows of 47 = 235 apart. Node 7 in state 2
            // is at x = 803 + 44 = 847 and y = 49 + 94 + 470 = 613.
            const INT32 x = 803 + 44 * c, y = 49 + 47 * r + 235 * k;
            art.Fill(x + 2, y + 2, 40, 43, states[k]);
            // A small mark in the character's colour, since the sheets of two characters are
            // otherwise the same.
            art.Fill(x + 4, y + 4, 8, 8, ArtColour(character));
            DrawDigit(&art, DWORD(node % 10), x + 16, y + 12, 3, 0xFFFFFFFF);
        }
    }
}

// A tree picture: the tree at canvas size on the left (levels as bands from the bottom), its
// highlight layer at x 367; an edge picture lights the column of one node.
void PaintWeaponTree(DWORD character, INT32 height, INT32 litColumn,
                     std::vector<std::uint32_t>* argb) {
    CArt art(kGameMenuCommonSide, argb);
    art.Fill(1, 1, 364, height, 0xFF101C30);
    for (INT32 level = 0; level < 5; ++level) {
        // Levels climb from the bottom in fifths of height - 60: with a height of 715 they are at
        // 655, 524, 393, 262 and 131.
        const INT32 y = height - 60 - level * (height - 60) / 5;
        art.Fill(1, y + 20, 364, 4, ArtColour(character + size_t(level)));
        for (INT32 column = 0; column < 5; ++column) {
            // Each column piece reaches 124 rows down from y - 100 and so ends with the level's
            // band, joining it to the space above.
            art.Fill(1 + 34 + 70 * column, y - 100, 4, 124, 0xFF5070A0);
        }
    }
    // A column of -1 means a plain tree. Otherwise the line is painted in the second half of the
    // picture, 366 texels right of the same column in the tree, so the game can lay it over.
    if (litColumn >= 0) {
        art.Fill(367 + 34 + 70 * litColumn, 1, 4, height, 0xFFFFFFA0);
    }
}

} // namespace

// ---- the battle's user-interface pictures

namespace {

// Words on some of the battle's pieces, by their source rectangle.
struct SBattleWords {
    RECT source;
    const char* text;
};

bool SameRect(const RECT& a, const RECT& b) {
    // Pieces carry no name, so the battle painters recognise them by comparing all four edges with
    // the layout's constants.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

const char* BattleWords(DWORD picture, const RECT& r) {
    using namespace battleui;
    static const SBattleWords kInterface[] = {
        {kEscapeButton, "逃げる"},   {kEscapeGlow, "逃げる"},     {kInfoPanel, "情報"},
        {kAttackKindIcons[0], "空"}, {kAttackKindIcons[1], "昇"}, {kAttackKindIcons[2], "打"},
        {kAttackKindIcons[3], "跳"}, {kPicturePlaceholder, "？"},
    };
    static const SBattleWords kBase[] = {{kChainPlate, "チェイン"}};
    static const SBattleWords kResult[] = {
        {kResultTopBar, "戦闘結果"},
        {kResultBottomBar, "クリックで次へ"},
        {kResultItemsPanel, "獲得アイテム"},
        {kResultRevivePlate, "復活"},
        {kResultLabelPlate, "アイテム"},
        {kResultPlus, "+"},
        {kResultMinus, "-"},
        {kResultCountMark, "×"},
        {kStarTitles[0], "マテリアル"},
        {kStarTitles[1], "トライアル"},
        {kStarNamePlates[0][0], "マテリアル"},
        {kStarNamePlates[0][1], "マテリアル"},
        {kStarNamePlates[1][0], "トライアル"},
        {kStarNamePlates[1][1], "トライアル"},
        {kStarPanel, "スター獲得"},
    };
    const auto find = [&r](const auto& table) -> const char* {
        // The first row with the same source rectangle wins, and a null pointer means that the
        // piece has no words. Callers have to test for it unless they know that the rectangle is
        // in the table.
        for (const SBattleWords& w : table) {
            if (SameRect(w.source, r)) {
                return w.text;
            }
        }
        return nullptr;
    };
    // Any picture other than the interface and the base looks in the result table.
    return picture == PictureInterface ? find(kInterface)
           : picture == PictureBase    ? find(kBase)
                                       : find(kResult);
}

// sin(30 k degrees) in thousandths, k = 0..11 (cosines are three steps on).
constexpr INT32 kSines30[12] = {0, 500, 866, 1000, 866, 500, 0, -500, -866, -1000, -866, -500};

// A disc of the colour with a darker rim, centred in the piece.
void PaintDisc(imgsynth::CCanvas* c, INT32 radius, std::uint32_t colour) {
    const INT32 cx = INT32(c->Width()) / 2;
    const INT32 cy = INT32(c->Height()) / 2;
    // The darker disc first and the smaller one over it: 3 texels of the dark tone remain as a
    // rim.
    c->Ellipse(cx, cy, radius, radius, imgsynth::Shade(colour, 50));
    c->Ellipse(cx, cy, radius - 3, radius - 3, colour);
}

// The cockpit's own looks: the formation dial as two discs (a toothed ring under a face with
// the six formation sockets, numbered where the covers of the formations that cannot be chosen
// sit), round badges for the formation symbols and turn numbers, clear-middled frames for the
// pieces that text or other pieces are drawn into, plain plates under the labels. Answers false
// for the pieces painted the common way.
bool PaintCockpitPiece(CArt* art, const RECT& r, INT32 digit) {
    using namespace battleui;
    using imgsynth::CCanvas;
    const INT32 x = INT32(r.left);
    const INT32 y = INT32(r.top);
    const INT32 w = INT32(r.right - r.left);
    const INT32 h = INT32(r.bottom - r.top);
    // The piece is drawn on its own canvas with (0, 0) at its corner and copied to the picture at
    // the end. Returning false before that leaves the picture as it was.
    CCanvas c{DWORD(w), DWORD(h)};
    if (SameRect(r, kDialLower)) {
        // Twelve teeth around the ring (sines of 30-degree steps in thousandths).
        for (INT32 k = 0; k < 12; ++k) {
            // The cosine is read three steps further on in the sine table. Tooth 0 points up and
            // tooth 3 to the right, from (236, 128) to (252, 128).
            const INT32 sine = kSines30[k], cosine = kSines30[(k + 3) % 12];
            c.Line(128 + 108 * sine / 1000, 128 - 108 * cosine / 1000, 128 + 124 * sine / 1000,
                   128 - 124 * cosine / 1000, 14, 0xFF6A5A40);
        }
        // Painted over the teeth: the disc's radius of 116 hides their inner ends and they stand
        // out beyond it.
        PaintDisc(&c, 116, 0xFF8A7450);
        c.Ellipse(128, 128, 70, 70, 0xFF3A3020);
    } else if (SameRect(r, kDialUpper)) {
        PaintDisc(&c, 112, 0xFF405878);
        c.Ring(128, 128, 108, 104, 0xFFB0C0E0);
        // Formation i's socket: where the dial's cover i sits, a turn of 180 + 60 i degrees
        // from the top at radius 89 (turned with the dial).
        for (INT32 i = 0; i < 6; ++i) {
            // For socket 0, a = 6 gives a sine of 0 and a cosine of -1000, so it is at (128, 39),
            // the top. Socket 1 has a = 8 and comes out at (205, 84), so the numbers run
            // clockwise.
            const INT32 a = (6 + 2 * i) % 12; // 180 + 60 i degrees in 30-degree steps
            const INT32 sx = 128 - 89 * kSines30[a] / 1000;
            const INT32 sy = 128 + 89 * kSines30[(a + 3) % 12] / 1000;
            c.Ellipse(sx, sy, 19, 19, 0xFF202838);
            c.Ellipse(sx, sy, 16, 16, 0xFF80A0D0);
            // One character, from '1' for the first socket; the array has room for it and the
            // closing zero.
            const char number[2] = {char('1' + i), 0};
            imgsynth::STextStyle style;
            style.size = 20;
            style.colour = 0xFFFFFFFF;
            style.outline = 0xFF101020;
            c.TextIn(sx - 16, sy - 16, 32, 32, number, style);
        }
        // The hub goes on last; the sockets at radius 89 are clear of its 36.
        c.Ellipse(128, 128, 36, 36, 0xFF283850);
    } else if (std::any_of(std::begin(kDialCovers), std::end(kDialCovers),
                           [&r](const RECT& cover) { return SameRect(r, cover); })) {
        // Drawn grey over a socket: a dark cap with a bar across.
        PaintDisc(&c, 19, 0xFF505050);
        c.Fill(10, 18, 20, 4, 0xFF202020);
    } else if (const INT32 i =
                   INT32(std::find_if(std::begin(kFormationSymbols), std::end(kFormationSymbols),
                                      [&r](const RECT& s) { return SameRect(r, s); }) -
                         std::begin(kFormationSymbols));
               i < 6) {
        // The sixth symbol is also the flash laid over a symbol when the dial turns.
        PaintDisc(&c, 30, 0xFF3060A0);
        // The symbol's place in kFormationSymbols gives its number, so the order of that table
        // decides what is shown.
        const char number[2] = {char('1' + i), 0};
        imgsynth::STextStyle style;
        style.size = 34;
        style.colour = 0xFFFFFFFF;
        style.outline = 0xFF101830;
        c.TextIn(0, 0, w, h, number, style);
    } else if (SameRect(r, kFormationFrame)) {
        // Rim, dark body, then the middle set to clear, so that what is drawn into the frame is
        // not covered by it.
        c.RoundRect(0, 0, w, h, 12, 0xFF90A8D0);
        c.RoundRect(3, 3, w - 6, h - 6, 10, 0xFF203048);
        c.RoundRect(10, 10, w - 20, h - 20, 8, 0);
        c.Fill(12, 12, w - 24, h - 24, 0);
    } else if (SameRect(r, kCockpitPlateBack)) {
        c.RoundRect(0, 0, w, h, 10, 0x80000000);
    } else if (SameRect(r, kCockpitPlateFront)) {
        c.RoundRect(0, 0, w, h - 4, 10, 0xFFA0B4D8);
        // Set in by 2 over the lighter shape, which is 4 rows shorter than the piece, so the rows
        // at the bottom stay clear.
        c.RoundRect(2, 2, w - 4, h - 8, 8, 0xF0203050);
    } else if (SameRect(r, kCockpitNamePlate) || SameRect(r, kParamNamePlate)) {
        c.RoundRect(0, 0, w, h, 6, 0xFFA0B4D8);
        c.RoundRect(1, 1, w - 2, h - 2, 5, 0xE0182438);
    } else if (SameRect(r, kNoLimitMark)) {
        return true; // the start of the enemies' name plate: left as the plate
    } else if (SameRect(r, kCockpitHpFrame)) {
        // The HP digits stand 203 texels in (current, right-aligned) and 221 (maximum); the
        // gauge 145 in and 19 down.
        c.RoundRect(0, 0, w, h, 8, 0xFF90A8D0);
        c.RoundRect(2, 2, w - 4, h - 4, 6, 0xE0142030);
        // A dark well 2 texels larger on each side than the gauge that starts at (145, 19).
        c.Fill(143, 17, 136, 12, 0xFF080C14);
        imgsynth::STextStyle style;
        style.size = 16;
        style.colour = 0xFFFFE080;
        style.outline = 0xFF101020;
        c.TextIn(108, 0, 32, 22, "HP", style);
        style.colour = 0xFFFFFFFF;
        c.TextIn(203, 0, 18, 22, "/", style);
    } else if (digit > 0 && w == kTurnNumberSide && h == kTurnNumberSide) {
        // Turn numbers: gold badges, grey once the member has acted.
        const bool acted = x >= kTurnNumberActedX;
        PaintDisc(&c, 18, acted ? 0xFF707880 : 0xFFE0B040);
        const char number[2] = {char('0' + digit), 0};
        imgsynth::STextStyle style;
        style.size = 26;
        style.colour = acted ? 0xFFD0D0D0 : 0xFF302010;
        style.outline = acted ? 0xFF303030 : 0xFFFFF0C0;
        c.TextIn(0, 0, w, h, number, style);
    } else {
        return false;
    }
    art->Paste(x, y, c);
    return true;
}

} // namespace

bool PaintBattleUiArt(DWORD picture, std::vector<std::uint32_t>* argb, std::string* error) {
    // Tested before CArt clears the caller's buffer, so a wrong number leaves it as it was.
    if (picture >= battleui::PictureCount) {
        *error = "no battle picture " + std::to_string(picture);
        return false;
    }
    CArt art(DWORD(battleui::kPictureSide), argb);
    size_t n = 0;
    // The finishing-blow caption, a letter a piece.
    static const char* const kCaption[9] = {"必", "殺", "技", "フ", "ィ", "ニ", "ッ", "シ", "ュ"};
    // Runs through the layout's pieces and paints those of this picture. The tests go from special
    // to general and each that applies ends the turn, so a new look has to be placed before the
    // panel look that takes the rest.
    for (const battleui::SUiPiece& piece : battleui::kPieces) {
        const RECT& r = piece.source;
        const INT32 w = INT32(r.right - r.left);
        const INT32 h = INT32(r.bottom - r.top);
        if (piece.picture != picture || w <= 0 || h <= 0) {
            continue;
        }
        // Counts pieces of this picture that have a size, before any test for a special look. A
        // special piece thus uses up a number too, and the panels keep their colours when a piece
        // changes its look.
        const std::uint32_t colour = ArtColour(n++);
        if (picture == battleui::PictureInterface && PaintCockpitPiece(&art, r, piece.digit)) {
            continue;
        }
        // In the result picture a piece with a digit above 0 can also be a member's face or name
        // plate; the width of 80 or the size of 96 x 24 tells them from real digits.
        const bool face = picture == battleui::PictureResult && piece.digit > 0 && w == 80;
        const bool name =
            picture == battleui::PictureResult && piece.digit > 0 && w == 96 && h == 24;
        if (face || name) {
            PaintMarked(&art, INT32(r.left), INT32(r.top), w, h, CharaArtColour(piece.digit),
                        DWORD(piece.digit));
            continue;
        }
        // A negative digit marks a piece that is no digit; 0 is a digit like the others.
        if (piece.digit >= 0) {
            // Digits stand white on a dark cell so that tinted numbers show their colour.
            art.Fill(INT32(r.left), INT32(r.top), w, h, 0xE0202830);
            // The largest unit that leaves a margin, but at least 1. A cell of 20 x 30 gives the
            // smaller of 18 / 3 = 6 and 28 / 5 = 5, so a digit of 15 x 25, moved in by 2 on each
            // side.
            const INT32 unit = std::max(1, std::min((w - 2) / 3, (h - 2) / 5));
            DrawDigit(&art, DWORD(piece.digit), INT32(r.left) + (w - 3 * unit) / 2,
                      INT32(r.top) + (h - 5 * unit) / 2, unit, 0xFFFFFFFF);
            continue;
        }
        if (picture == battleui::PictureResult && SameRect(r, battleui::kResultNamePlate)) {
            // The plate is drawn over the member's name: a rim with a clear middle.
            art.Outline(INT32(r.left), INT32(r.top), w, h, 2, 0xFFD8C070);
            continue;
        }
        if (picture == battleui::PictureResult &&
            (SameRect(r, battleui::kResultPlus) || SameRect(r, battleui::kResultMinus) ||
             SameRect(r, battleui::kResultCountMark))) {
            // Signs set among the digits: the sign alone.
            art.Words(INT32(r.left), INT32(r.top), w, h, BattleWords(picture, r), h * 3 / 4);
            continue;
        }
        // Panels: dark glass with a light rim, tinted a little by their own colour.
        const std::uint32_t tint = ((colour >> 2) & 0x003F3F3F) | 0xC0101828;
        art.Fill(INT32(r.left), INT32(r.top), w, h, tint);
        // The rim is thinner on narrow pieces: one 3 high gets a rim of 1 and one that is 1 high
        // gets none, so the body is not painted over.
        art.Outline(INT32(r.left), INT32(r.top), w, h, std::min({2, w / 2, h / 2}), 0xFF90A8D0);
        if (picture == battleui::PictureInterface && r.top == battleui::kCaptionTop) {
            for (INT32 i = 0; i < 9; ++i) {
                // A caption piece is known by its top row, and its left edge tells which of the
                // nine letters it bears.
                if (r.left == battleui::kCaptionLetterEdges[i]) {
                    art.Words(INT32(r.left), INT32(r.top), w, h, kCaption[i], h * 3 / 4, 0xFFFFE060,
                              0xFF602000);
                }
            }
        } else if (const char* words = BattleWords(picture, r); words != nullptr) {
            // Words on a tall panel stay in its top 48 rows, as a heading. The size is six tenths
            // of the height between 10 and 26: a bar 30 high gets 18.
            art.Words(INT32(r.left), INT32(r.top), w, std::min(h, 48), words,
                      std::max<INT32>(10, std::min<INT32>(h * 6 / 10, 26)));
        } else if (picture == battleui::PictureResult &&
                   SameRect(r, battleui::kResultMemberPanel)) {
            // The member panel's labels, left of the level and the experience digits (the panel
            // shows one pixel up and left of the member's place; the name plate over it ends
            // 185 right of that place and 30 below it, so the labels keep out of it).
            art.Words(INT32(r.left) + 191, INT32(r.top) + 12, 40, 20, "Lv", 14);
            art.Words(INT32(r.left) + 131, INT32(r.top) + 33, 52, 20, "経験値", 14);
        }
    }
    return true;
}

bool PaintCockpitArt(DWORD picture, std::vector<std::uint32_t>* argb, std::string* error) {
    if (picture >= cockpit::kPictures) {
        *error = "no cockpit picture " + std::to_string(picture);
        return false;
    }
    // Each cockpit picture has its own side; BuildCockpitSet reads the same table when it encodes.
    CArt art(DWORD(cockpit::kPictureSides[picture]), argb);
    switch (picture) {
        case 0:
            PaintMapBackground(&art);
            break;
        case 1:
            PaintInterfaceArt(&art);
            break;
        default:
            PaintStarMenuArt(&art);
            break;
    }
    return true;
}

void PaintMapChipArt(std::vector<std::uint32_t>* argb) {
    CArt art(kMapChipArtSide, argb);
    INT32 x = 0;
    INT32 y = 0;
    for (INT32 chip = 1; chip <= CMapChip::ChipClosed; ++chip) {
        CMapChip::GetChipSource(chip, &x, &y);
        art.Fill(x, y, 16, 16, 0xFF4060A0);
        // Chips 1 and up are the sixteen mixes of walls: chip - 1 has bit 1 for the top, 2 for the
        // right, 4 for the bottom and 8 for the left. Chip 6 gives 5, walls above and below; chip
        // 1 has none.
        const INT32 blocked = chip - 1;
        const std::uint32_t wall = 0xFFE0E8FF;
        if (blocked & 1) {
            art.Fill(x, y, 16, 2, wall);
        }
        if (blocked & 2) {
            art.Fill(x + 14, y, 2, 16, wall);
        }
        if (blocked & 4) {
            art.Fill(x, y + 14, 16, 2, wall);
        }
        if (blocked & 8) {
            art.Fill(x, y, 2, 16, wall);
        }
    }
    const struct {
        INT32 chip;
        std::uint32_t colour;
    } icons[] = {{CMapChip::ChipGather, 0xFF40E060},
                 {CMapChip::ChipLadderUp, 0xFFFFFFFF},
                 {CMapChip::ChipLadderDown, 0xFFA0A0A0},
                 {CMapChip::ChipBoss, 0xFFFF3030},
                 {CMapChip::ChipMapObject, 0xFFB07030}};
    for (const auto& icon : icons) {
        // GetChipSource answers through x and y, which are used again for each chip.
        CMapChip::GetChipSource(icon.chip, &x, &y);
        // An 8 x 8 block in the middle of the 16 x 16 cell; the rest stays clear, so the floor
        // chip under an icon remains visible.
        art.Fill(x + 4, y + 4, 8, 8, icon.colour);
    }
    // The party marker points north at rotation 0; the front marker is a ring.
    for (INT32 row = 0; row < 8; ++row) {
        // The head of the arrow widens from 2 texels in row 3 to 16 in row 10, with the short
        // shaft below it.
        art.Fill(CMapChip::kPartyMarkerX + 7 - row, 3 + row, 2 + 2 * row, 1, 0xFFFFE040);
    }
    art.Fill(CMapChip::kPartyMarkerX + 5, 11, 6, 3, 0xFFFFE040);
    art.Outline(CMapChip::kFrontMarkerX + 2, 2, 12, 12, 2, 0xFFFFFFFF);
}

bool BuildCockpitSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    for (DWORD i = 0; i < cockpit::kPictures; ++i) {
        kavpack::SPicture picture;
        std::vector<std::uint32_t> argb;
        std::string tag;
        // Paints, encodes and converts the name in turn; || ends at the first step that fails, and
        // the set is then given up as a whole.
        if (!PaintCockpitArt(i, &argb, error) ||
            !EncodeArgbPng(argb, DWORD(cockpit::kPictureSides[i]), &picture.stream, error) ||
            !mirabu::Utf16ToCp932Exact(cockpit::kPictureNames[i], &tag)) {
            return false;
        }
        // The picture's name in code page 932 is its tag, and the pictures stand in the container
        // in the order of the table.
        picture.tags = {tag};
        container.pictures.push_back(std::move(picture));
    }
    return kavpack::BuildContainerForName(container, cockpit::kContainer, {}, kav, error);
}

bool BuildMapChipSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    container.pictures.emplace_back();
    std::vector<std::uint32_t> argb;
    PaintMapChipArt(&argb);
    container.pictures[0].tags = {"MapChip.png"};
    return EncodeArgbPng(argb, kMapChipArtSide, &container.pictures[0].stream, error) &&
           kavpack::BuildContainerForName(container, u"mapchip.kav", {}, kav, error);
}

// ---- the dungeon's mask fade ----

bool BuildEfMaskSet(std::string* kav, std::string* error) {
    kavpack::SContainer container;
    for (const INT32 pattern : kEfMaskPatterns) {
        // Made anew for each pattern and written directly, without CArt, because this picture is
        // not square.
        std::vector<std::uint32_t> argb(size_t(kEfMaskWidth) * kEfMaskHeight, 0);
        for (DWORD y = 0; y < kEfMaskHeight; ++y) {
            for (DWORD x = 0; x < kEfMaskWidth; ++x) {
                // 5: bars across, 6: bars down, 20: a grey checker (tinted by the fade's colour).
                const bool on = pattern == 5   ? (y / 4) % 2 == 0
                                : pattern == 6 ? (x / 4) % 2 == 0
                                               : ((x / 8) + (y / 8)) % 2 == 0;
                // A clear texel keeps the colour and loses only its alpha: in pattern 20 it is
                // white with alpha 0, so a filter mixing neighbours brings in no dark fringe.
                const std::uint32_t rgb = pattern == 20 ? 0x00FFFFFF : 0x00000000;
                argb[size_t(y) * kEfMaskWidth + x] = on ? 0xFF000000u | rgb : rgb;
            }
        }
        kavpack::SPicture picture;
        char tag[32];
        // Two digits with a leading zero: pattern 5 becomes "EFMSK_05.png".
        std::snprintf(tag, sizeof(tag), "EFMSK_%02d.png", pattern);
        picture.tags = {tag};
        if (!EncodeArgbPngSized(argb, kEfMaskWidth, kEfMaskHeight, &picture.stream, error)) {
            return false;
        }
        container.pictures.push_back(std::move(picture));
    }
    return kavpack::BuildContainerForName(container, u"efmask.kav", {}, kav, error);
}

// Lists the tags in the order in which BuildGameMenuSet adds the pictures of the two status sets:
// 15 figures, then 20 tree weapons for each of five characters, 115 in all. A change to one order
// has to be made in the other.
std::vector<std::u16string> GameMenuStatusPictureTags() {
    std::vector<std::u16string> tags;
    for (const SStatusFigure& figure : kStatusFigures) {
        tags.emplace_back(figure.tag);
    }
    for (const STreeWeaponFigure& figure : kTreeWeaponFigures) {
        const std::vector<std::u16string> tree = TreeWeaponTags(figure);
        tags.insert(tags.end(), tree.begin(), tree.end());
    }
    return tags;
}

namespace {

// The demo trees' canvas heights by character.
constexpr INT32 kWeaponTreeHeights[5] = {715, 660, 660, 605, 550};

bool BuildWeaponSheets(GameMenuSet set, kavpack::SContainer* container, std::u16string* name,
                       std::string* error) {
    std::vector<std::uint32_t> argb;
    // The weapon set has two pictures for the first character, a sheet and a tree; the other two
    // sets have one picture for each of the five characters.
    const DWORD count = set == GameMenuSet::Weapon ? 2 : 5;
    *name = set == GameMenuSet::Weapon       ? u"GameMenu_Weapon.kav"
            : set == GameMenuSet::WeaponIcon ? u"GameMenu_WeaponIcon.kav"
                                             : u"GameMenu_WeaponTree.kav";
    for (DWORD n = 0; n < count; ++n) {
        // A tree is painted for the whole tree set and for the second picture of the weapon set.
        const bool tree = set == GameMenuSet::WeaponTree || (set == GameMenuSet::Weapon && n == 1);
        const DWORD character = set == GameMenuSet::Weapon ? 0 : n;
        if (tree) {
            // The column -1 leaves out the highlight; the lit trees are made by
            // BuildWeaponPictures.
            PaintWeaponTree(character, kWeaponTreeHeights[character], -1, &argb);
        } else {
            PaintWeaponSheet(character, &argb);
        }
        container->pictures.emplace_back();
        if (!EncodeArgbPng(argb, kGameMenuCommonSide, &container->pictures.back().stream, error)) {
            return false;
        }
    }
    return true;
}

// One picture per weapon of the demo trees, tagged "<id>.png".
bool BuildWeaponPictures(GameMenuSet set, kavpack::SContainer* container, std::u16string* name,
                         std::string* error) {
    *name = set == GameMenuSet::WeaponTreeEdge  ? u"GameMenu_WeaponTreeEdge.kav"
            : set == GameMenuSet::WeaponPreview ? u"WeaponPreviewPicture.kav"
                                                : u"WeaponPreviewPicture2.kav";
    std::vector<std::uint32_t> argb;
    for (INT32 character = 0; character < 5; ++character) {
        for (INT32 level = 1; level <= 5; ++level) {
            // Five weapons a level and one on the last: 21 for each character and 105 pictures in
            // all. The first id is "Wpn01_l1_001.png".
            for (INT32 k = 1; k <= (level == 5 ? 1 : 5); ++k) {
                const std::string id = "Wpn0" + std::to_string(character + 1) + "_l" +
                                       std::to_string(level) + "_00" + std::to_string(k) + ".png";
                if (set == GameMenuSet::WeaponTreeEdge) {
                    // Weapon k of a level lies in column k - 1, and that column is the one lit.
                    PaintWeaponTree(DWORD(character), kWeaponTreeHeights[character], k - 1, &argb);
                } else {
                    // The colour changes with character and level, so the weapons of one level
                    // look alike. The factor 8 keeps the levels 1 to 5 of two characters apart.
                    PaintStatusFigure(ArtColour(size_t(character * 8 + level)),
                                      set == GameMenuSet::WeaponPreview2, &argb);
                }
                container->pictures.emplace_back();
                container->pictures.back().tags.push_back(id);
                // The tree pictures are stored as the full square, the previews as the 800 x 600
                // cut from it.
                const bool ok = set == GameMenuSet::WeaponTreeEdge
                                    ? EncodeArgbPng(argb, kGameMenuCommonSide,
                                                    &container->pictures.back().stream, error)
                                    : EncodeMenuPicture(argb, kGameMenuCommonSide,
                                                        &container->pictures.back().stream, error);
                if (!ok) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

// Each case sets the name, paints and adds its pictures; the packing at the end is common to them.
// A picture that cannot be encoded returns at once, so no container is built from part of a set.
bool BuildGameMenuSet(GameMenuSet set, std::string* kav, std::string* error) {
    kavpack::SContainer container;
    std::vector<std::uint32_t> argb;
    std::u16string name;
    switch (set) {
        case GameMenuSet::Common:
            name = u"GameMenu_Common.kav";
            PaintGameMenuCommon(&argb);
            container.pictures.emplace_back();
            if (!EncodeArgbPng(argb, kGameMenuCommonSide, &container.pictures[0].stream, error)) {
                return false;
            }
            break;
        case GameMenuSet::HelpImage:
            name = u"GameMenu_HelpImage.kav";
            for (DWORD n = 0; n < 8; ++n) {
                // One buffer serves the eight pages, because CArt clears it at the start of each.
                PaintHelpImage(n, &argb);
                container.pictures.emplace_back();
                if (!EncodeMenuPicture(argb, kGameMenuCommonSide, &container.pictures.back().stream,
                                       error)) {
                    return false;
                }
            }
            break;
        case GameMenuSet::StatusPicture:
        case GameMenuSet::StatusPicture2:
            name = set == GameMenuSet::StatusPicture ? u"StatusPicture.kav" : u"StatusPicture2.kav";
            for (const SStatusFigure& figure : kStatusFigures) {
                PaintStatusFigure(figure.colour, set == GameMenuSet::StatusPicture2, &argb);
                container.pictures.emplace_back();
                container.pictures.back().tags.push_back(mirabu::Utf16ToCp932(figure.tag));
                // Cuts the 800 x 600 with the figure out of the painted square, so the side passed
                // has to be the one PaintStatusFigure used.
                if (!EncodeMenuPicture(argb, kGameMenuCommonSide, &container.pictures.back().stream,
                                       error)) {
                    return false;
                }
            }
            // The game finds a picture by one tag, so each tree weapon is a picture of its own
            // (the stream encoded once per member).
            for (const STreeWeaponFigure& figure : kTreeWeaponFigures) {
                PaintStatusFigure(figure.colour, set == GameMenuSet::StatusPicture2, &argb);
                std::string stream;
                if (!EncodeMenuPicture(argb, kGameMenuCommonSide, &stream, error)) {
                    return false;
                }
                // Twenty tags for each character, each put on its own copy of the one stream.
                for (const std::u16string& tag : TreeWeaponTags(figure)) {
                    container.pictures.emplace_back();
                    container.pictures.back().stream = stream;
                    container.pictures.back().tags.push_back(mirabu::Utf16ToCp932(tag));
                }
            }
            break;
        case GameMenuSet::TopMenu:
        case GameMenuSet::Item:
            name = set == GameMenuSet::TopMenu ? u"GameMenu_TopMenu.kav" : u"GameMenu_Item.kav";
            if (set == GameMenuSet::TopMenu) {
                PaintGameMenuTopMenu(&argb);
            } else {
                PaintGameMenuItem(&argb);
            }
            container.pictures.emplace_back();
            if (!EncodeArgbPng(argb, kGameMenuCommonSide, &container.pictures[0].stream, error)) {
                return false;
            }
            break;
        case GameMenuSet::StatusInterface:
            name = u"StatusInterface.kav";
            for (DWORD n = 0; n < 2; ++n) {
                PaintStatusInterface(n, &argb);
                container.pictures.emplace_back();
                if (!EncodeArgbPng(argb, n == 0 ? 512 : 256, &container.pictures.back().stream,
                                   error)) {
                    return false;
                }
            }
            break;
        case GameMenuSet::Weapon:
        case GameMenuSet::WeaponIcon:
        case GameMenuSet::WeaponTree:
            // The helper fills the container and also sets the name, which depends on the set.
            if (!BuildWeaponSheets(set, &container, &name, error)) {
                return false;
            }
            break;
        case GameMenuSet::WeaponTreeEdge:
        case GameMenuSet::WeaponPreview:
        case GameMenuSet::WeaponPreview2:
            if (!BuildWeaponPictures(set, &container, &name, error)) {
                return false;
            }
            break;
        case GameMenuSet::UnitSet:
            name = u"StatusUnitSet.kav";
            for (DWORD n = 0; n < 3; ++n) {
                static const char* const kTags[3] = {"StatusUnitSet.png", "StatusUnitSet002.png",
                                                     "StatusUnitSet003.png"};
                PaintUnitSet(n, &argb);
                container.pictures.emplace_back();
                // Tag and painter use the same n, so the order of kTags has to follow the picture
                // numbers PaintUnitSet knows.
                container.pictures.back().tags.push_back(kTags[n]);
                if (!EncodeArgbPng(argb, 512, &container.pictures.back().stream, error)) {
                    return false;
                }
            }
            break;
        case GameMenuSet::FormationList:
            name = u"GameMenu_FormationList.kav";
            PaintFormationList(&argb);
            container.pictures.emplace_back();
            if (!EncodeArgbPng(argb, 512, &container.pictures[0].stream, error)) {
                return false;
            }
            break;
    }
    return kavpack::BuildContainerForName(container, name, {}, kav, error);
}

namespace {

int WriteFileCommand(const std::string& bytes, const char* path, std::string* message) {
    // Replaces the file in one step through a temporary one, so a failed write does not leave half
    // a file. The result is the command's exit code.
    if (!mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16(path), bytes)) {
        *message = std::string("cannot write ") + path;
        return 1;
    }
    return 0;
}

int WritePictureCommand(bool (*build)(std::string*, std::string*), const char* path,
                        std::string* message) {
    std::string png;
    // The builder gets message as its error text, so a failure reaches the user without being
    // copied.
    if (!build(&png, message)) {
        return 1;
    }
    return WriteFileCommand(png, path, message);
}

} // namespace

// Runs one command and returns the exit code: 0 when done, 1 when building or writing failed, 2
// with the usage text when the words do not fit. Each branch tests the command and the number of
// words together, so a known command with a wrong count falls through to the usage at the end.
int RunCommand(int argc, const char* const* argv, std::string* message) {
    const std::string usage = "usage: wndkit skin OUT.dtax\n"
                              "       wndkit art SET OUT.png [--side N] [--image N]\n"
                              "       wndkit dialog OUT.png\n"
                              "       wndkit guide OUT.png\n"
                              "       wndkit tray OUT.png\n"
                              "       wndkit dest OUT.png\n"
                              "       wndkit log OUT.png\n"
                              "       wndkit savedata OUT.png\n"
                              "       wndkit kav TitleTrial|GameResults|GRPresents|"
                              "GRPresentsMosaic OUT.kav\n"

                              "       wndkit waitscreen N OUT.png\n"
                              "       wndkit cockpit OUT.kav\n"
                              "       wndkit btg 0|1|2 OUT.png\n"
                              "       wndkit mapchip OUT.kav\n"
                              "       wndkit efmask OUT.kav\n"
                              "       wndkit fieldmap NAME.kav OUT.kav\n"
                              "       wndkit sidescreen NAME.kav OUT.kav\n"
                              "       wndkit dungeonkav NAME.kav OUT.kav\n"
                              "       wndkit gamemenu common|help|status|status2 OUT.kav\n"
                              "       wndkit gamemenu topmenu|statusinterface|item OUT.kav\n"
                              "       wndkit gamemenu weapon|weaponicon|weapontree|weaponedge|"
                              "weaponpreview|weaponpreview2 OUT.kav\n"
                              "       wndkit gamemenu unitset|formationlist OUT.kav\n";
    // argv[0] is the program, so this asks for a command and at least one more word before argv[2]
    // is read.
    if (argc < 3) {
        *message = usage;
        return 2;
    }
    const std::string_view command = argv[1];
    // Used by the skin and the art command, which thereby work on the same data.
    const SSkinFile skin = DemoSkin();
    if (command == "skin" && argc == 3) {
        std::string bytes;
        if (!WriteSkinBytes(skin, &bytes, message)) {
            return 1;
        }
        return WriteFileCommand(bytes, argv[2], message);
    }
    if (argc == 3) {
        using Build = bool (*)(std::string*, std::string*);
        const struct {
            std::string_view name;
            Build build;
        } pictures[] = {
            {"dialog",
             [](std::string* png, std::string* error) {
                 return BuildDialogArtPng(kDialogArtSide, png, error);
             }},
            {"guide", BuildControlGuidePng},
            {"tray", BuildSystemTrayArtPng},
            {"dest", BuildChoiceArtPng},
            {"log", BuildLogArtPng},
            {"savedata", BuildSaveDataWindowArtPng},
        };
        // A name that is not in the table is no mistake yet: cockpit, mapchip and efmask also take
        // three words and are tested further down.
        for (const auto& picture : pictures) {
            if (command == picture.name) {
                return WritePictureCommand(picture.build, argv[2], message);
            }
        }
    }
    if (command == "btg" && argc == 4) {
        std::vector<std::uint32_t> argb;
        std::string png;
        // A negative number becomes a very large one in the cast and is refused by
        // PaintBattleUiArt, like any other number past the last picture.
        if (!PaintBattleUiArt(DWORD(std::atoi(argv[2])), &argb, message) ||
            !EncodeArgbPng(argb, DWORD(battleui::kPictureSide), &png, message)) {
            return 1;
        }
        return WriteFileCommand(png, argv[3], message);
    }
    if ((command == "cockpit" || command == "mapchip" || command == "efmask") && argc == 3) {
        std::string kav;
        // The three builders take the same arguments, so the chosen function is called in one
        // place.
        if (!(command == "cockpit"   ? BuildCockpitSet
              : command == "mapchip" ? BuildMapChipSet
                                     : BuildEfMaskSet)(&kav, message)) {
            return 1;
        }
        return WriteFileCommand(kav, argv[2], message);
    }
    if (command == "fieldmap" && argc == 4) {
        std::string kav;
        // The container's name goes to the builder unchanged; an unknown one comes back as a
        // message and exit code 1, not as the usage.
        if (!BuildFieldMapKav(argv[2], &kav, message)) {
            return 1;
        }
        return WriteFileCommand(kav, argv[3], message);
    }
    if (command == "dungeonkav" && argc == 4) {
        std::string kav;
        if (!BuildDungeonKav(argv[2], &kav, message)) {
            return 1;
        }
        return WriteFileCommand(kav, argv[3], message);
    }
    if (command == "sidescreen" && argc == 4) {
        std::string kav;
        if (!BuildSideScreenKav(argv[2], &kav, message)) {
            return 1;
        }
        return WriteFileCommand(kav, argv[3], message);
    }
    if (command == "kav" && argc == 4) {
        using BuildSet = bool (*)(std::string*, std::string*);
        const struct {
            std::string_view name;
            BuildSet build;
        } sets[] = {{"TitleTrial", BuildTitleSet},
                    {"GameResults", BuildGameResultsSet},
                    {"GRPresents", BuildPresentsSet},
                    {"GRPresentsMosaic", BuildPresentsMosaicSet}};
        for (const auto& set : sets) {
            // The names are matched exactly and without the ending .kav, which the builders add
            // themselves.
            if (argv[2] == set.name) {
                std::string kav;
                if (!set.build(&kav, message)) {
                    return 1;
                }
                return WriteFileCommand(kav, argv[3], message);
            }
        }
        *message = usage;
        return 2;
    }
    if (command == "gamemenu" && argc == 4) {
        const struct {
            std::string_view name;
            GameMenuSet set;
        } sets[] = {{"common", GameMenuSet::Common},
                    {"help", GameMenuSet::HelpImage},
                    {"status", GameMenuSet::StatusPicture},
                    {"status2", GameMenuSet::StatusPicture2},
                    {"topmenu", GameMenuSet::TopMenu},
                    {"statusinterface", GameMenuSet::StatusInterface},
                    {"item", GameMenuSet::Item},
                    {"weapon", GameMenuSet::Weapon},
                    {"weaponicon", GameMenuSet::WeaponIcon},
                    {"weapontree", GameMenuSet::WeaponTree},
                    {"weaponedge", GameMenuSet::WeaponTreeEdge},
                    {"weaponpreview", GameMenuSet::WeaponPreview},
                    {"weaponpreview2", GameMenuSet::WeaponPreview2},
                    {"unitset", GameMenuSet::UnitSet},
                    {"formationlist", GameMenuSet::FormationList}};
        for (const auto& entry : sets) {
            std::string kav;
            if (argv[2] == entry.name) {
                // Writes the file only after the set was built; an unknown set name leaves the
                // loop and ends with the usage.
                return BuildGameMenuSet(entry.set, &kav, message)
                           ? WriteFileCommand(kav, argv[3], message)
                           : 1;
            }
        }
    }
    if (command == "waitscreen" && argc == 4) {
        const std::string_view n = argv[2];
        // Exactly one character from 1 to 5, which makes the subtraction below a plain number.
        if (n.size() != 1 || n[0] < '1' || n[0] > '5') {
            *message = usage;
            return 2;
        }
        std::string png;
        if (!BuildWaitScreenPng(DWORD(n[0] - '0'), &png, message)) {
            return 1;
        }
        return WriteFileCommand(png, argv[3], message);
    }
    // Options come in pairs of name and value, so a proper command has an even count: 4 without
    // options, 6 with one, 8 with both.
    if (command == "art" && argc >= 4 && argc % 2 == 0) {
        DWORD side = 1024;
        DWORD image = 0;
        for (int i = 4; i < argc; i += 2) {
            const std::string_view option = argv[i];
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[i + 1], &end, 10);
            // end equal to the start means that no digit was read, and a character left over means
            // that the value is not purely a number. The side must be 1 to 8192, which also bounds
            // the memory for the buffer.
            if (end == argv[i + 1] || *end != '\0' || (option != "--side" && option != "--image") ||
                (option == "--side" && (value == 0 || value > 8192))) {
                *message = usage;
                return 2;
            }
            (option == "--side" ? side : image) = static_cast<DWORD>(value);
        }
        const std::u16string set = mirabu::Utf8ToUtf16(argv[2]);
        // Asked before painting, because a set that no skin uses would otherwise give a blank
        // picture and no error.
        if (ArtRects(skin, set).empty()) {
            *message = std::string("no skin uses the image set ") + argv[2];
            return 1;
        }
        std::string png;
        if (!BuildArtPng(skin, set, image, side, &png, message)) {
            return 1;
        }
        return WriteFileCommand(png, argv[3], message);
    }
    *message = usage;
    return 2;
}

} // namespace wndkit
