// The painter of dialogs and controls: CPU drawing into a 32-bit buffer, text through the GDI
// layer's FreeType glyphs. A control paints itself on WM_PRINTCLIENT, whose wParam is the HDC of
// a CCanvas already placed at the control's client origin and clipped to it.
#pragma once

#include "platform/dialog/WinDialog.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirabu::dialog {

class CCanvas {
public:
    // pixels: 0x00RRGGBB, pitch in bytes.
    CCanvas(std::uint32_t* pixels, int width, int height, int pitchBytes);
    ~CCanvas();
    CCanvas(const CCanvas&) = delete;
    CCanvas& operator=(const CCanvas&) = delete;

    // A handle for WM_PRINTCLIENT and DRAWITEMSTRUCT; FromDc gives the canvas back (null for a
    // handle that is not a live canvas).
    HDC Dc() const { return dc_; }
    static CCanvas* FromDc(HDC dc);

    // Drawing coordinates are relative to the origin and clipped to the clip rectangle; both are
    // kept in buffer coordinates.
    void SetOrigin(POINT origin) { origin_ = origin; }
    POINT Origin() const { return origin_; }
    void SetClip(const RECT& bufferRect); // intersected with the buffer
    RECT Clip() const { return clip_; }

    void Fill(const RECT& r, COLORREF colour);
    void Frame(const RECT& r, COLORREF colour);
    void Pixel(int x, int y, COLORREF colour);
    void HLine(int x0, int x1, int y, COLORREF colour);         // x1 exclusive
    void VLine(int x, int y0, int y1, COLORREF colour);         // y1 exclusive
    void Line(int x0, int y0, int x1, int y1, COLORREF colour); // both ends drawn
    void DottedFrame(const RECT& r, COLORREF colour);           // the focus rectangle
    void FillEllipse(const RECT& r, COLORREF colour);
    void FillTriangle(POINT a, POINT b, POINT c, COLORREF colour);
    // 3-D edges: raised (buttons) or sunken (edit boxes, check boxes).
    void Edge(const RECT& r, bool sunken);

    // One line of text with its cell's top-left corner at (x, y).
    void Text(HFONT font, int x, int y, std::u16string_view text, COLORREF colour);

private:
    std::uint32_t* pixels_;
    int width_;
    int height_;
    int pitch_;
    POINT origin_{0, 0};
    RECT clip_{};
    HDC dc_;
};

// Text layout helpers shared by the controls.
SIZE MeasureText(HFONT font, std::u16string_view text);
int FontHeight(HFONT font);
// Splits at "\r\n", "\n" and "\r", then wraps each line to width (at spaces where it can,
// else between characters). width <= 0: no wrapping.
std::vector<std::u16string> WrapText(HFONT font, std::u16string_view text, int width);
// Text with '&' mnemonics: the '&' is dropped ("&&" is one '&') and the next character is
// underlined. Returns the text as shown.
std::u16string StripMnemonic(std::u16string_view text, int* mnemonicIndex);
void DrawMnemonicText(CCanvas& canvas, HFONT font, int x, int y, std::u16string_view text,
                      COLORREF colour, bool noPrefix);
// A simple picture of a system icon (32 x 32) at (x, y).
void DrawSystemIcon(CCanvas& canvas, int iconId, int x, int y);
// Scroll bar of width SCROLLBAR_WIDTH along the right edge of r.
constexpr int SCROLLBAR_WIDTH = 17;
void DrawVScrollBar(CCanvas& canvas, const RECT& r, int pos, int page, int total, bool enabled);

// A font by face and character height (negative: em height in pixels), cached for the run.
HFONT DialogFont(std::u16string_view face, int height);

} // namespace mirabu::dialog
