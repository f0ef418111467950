// The "STATIC" class: text, icons, rectangles, frames and etched lines.
#include "platform/dialog/DialogInternal.h"

#include "platform/base/Path.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mirabu::dialog {

namespace {

// Draws STATIC child windows and keeps the table of decoded pictures they can show. StaticWndProc
// gives each window an SStatic at WM_NCCREATE, changes it as messages arrive and frees it at
// WM_NCDESTROY; WM_PRINTCLIENT leads to Paint, which picks the drawing from the style's type bits.
// LoadBitmapFromPng decodes a file into the shared, mutex-guarded table and hands out a handle,
// which STM_SETIMAGE stores and PaintBitmap looks up again at each paint. A picture must therefore
// be loaded before it is set, and after DeleteBitmap a control still holding the handle draws
// nothing.
struct SStatic {
    HFONT font = nullptr;
    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
};

// Pictures by handle: 0x00RRGGBB rows.
struct SBitmap {
    int width = 0;
    int height = 0;
    // Rows from the top with no padding, so pixel (x, y) is at y * width + x: with a width of 4,
    // (1, 2) is element 9.
    std::vector<std::uint32_t> pixels;
};
// The mutex guards both the map and the counter. Pictures are shared pointers so that a paint in
// progress keeps its pixels when the entry is erased.
struct SBitmaps {
    std::mutex mx;
    std::map<HBITMAP, std::shared_ptr<SBitmap>> map;
    // The next handle value. It is a map key and not an address, so it must not be dereferenced.
    std::uintptr_t next = 0xB170000;
};
SBitmaps& Bitmaps() {
    static SBitmaps b;
    return b;
}
// Returns a counted reference taken under the lock; the caller then reads the pixels with no lock
// held. Null for an unknown handle.
std::shared_ptr<SBitmap> FindBitmap(HBITMAP h) {
    SBitmaps& b = Bitmaps();
    std::lock_guard<std::mutex> lk(b.mx);
    auto it = b.map.find(h);
    return it == b.map.end() ? nullptr : it->second;
}

void PaintBitmap(HBITMAP h, CCanvas& c) {
    std::shared_ptr<SBitmap> bmp = FindBitmap(h);
    if (!bmp) {
        return;
    }
    for (int y = 0; y < bmp->height; ++y) {
        for (int x = 0; x < bmp->width; ++x) {
            // The stored word has red in its high colour byte, while a COLORREF has it in the low
            // one: 0x00112233 becomes 0x00332211. The alpha byte is dropped, so transparent pixels
            // are drawn in their plain colour.
            c.Pixel(x, y, [](std::uint32_t p) {
                return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }(bmp->pixels[static_cast<size_t>(y) * bmp->width + x]));
        }
    }
}

void Paint(HWND hwnd, SStatic* s, CCanvas& c) {
    const DWORD style = Style(hwnd);
    const DWORD kind = style & SS_TYPEMASK;
    const RECT r = ClientRectOf(hwnd);
    switch (kind) {
        case SS_ICON:
            DrawSystemIcon(c, SystemIconId(s->icon), 0, 0);
            return;
        case SS_BITMAP:
            PaintBitmap(s->bitmap, c);
            return;
        case SS_BLACKRECT:
            c.Fill(r, SysColour(COLOR_WINDOWFRAME));
            return;
        case SS_GRAYRECT:
            c.Fill(r, SysColour(COLOR_BTNSHADOW));
            return;
        case SS_WHITERECT:
            c.Fill(r, SysColour(COLOR_WINDOW));
            return;
        case SS_BLACKFRAME:
            c.Frame(r, SysColour(COLOR_WINDOWFRAME));
            return;
        case SS_GRAYFRAME:
            c.Frame(r, SysColour(COLOR_BTNSHADOW));
            return;
        case SS_WHITEFRAME:
            c.Frame(r, SysColour(COLOR_WINDOW));
            return;
        // A shadow line with a highlight line right beside it reads as a groove. Only the first
        // two pixel rows of the client area are used, whatever its height.
        case SS_ETCHEDHORZ:
            c.HLine(r.left, r.right, r.top, SysColour(COLOR_BTNSHADOW));
            c.HLine(r.left, r.right, r.top + 1, SysColour(COLOR_BTNHIGHLIGHT));
            return;
        case SS_ETCHEDVERT:
            c.VLine(r.left, r.top, r.bottom, SysColour(COLOR_BTNSHADOW));
            c.VLine(r.left + 1, r.top, r.bottom, SysColour(COLOR_BTNHIGHLIGHT));
            return;
        case SS_ETCHEDFRAME:
            // Two frames one pixel apart: in a 100 by 40 client area the shadow spans 0,0 to 99,39
            // and the highlight 1,1 to 100,40. The highlight goes second and wins where they
            // cross.
            c.Frame({r.left, r.top, r.right - 1, r.bottom - 1}, SysColour(COLOR_BTNSHADOW));
            c.Frame({r.left + 1, r.top + 1, r.right, r.bottom}, SysColour(COLOR_BTNHIGHLIGHT));
            return;
        case SS_OWNERDRAW: {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_STATIC;
            dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED;
            dis.hwndItem = hwnd;
            dis.hDC = c.Dc();
            dis.rcItem = r;
            // SendMessageW returns after the parent has drawn, so pointing it at the local
            // structure is fine; the parent must not keep the pointer.
            SendMessageW(GetParent(hwnd), WM_DRAWITEM, static_cast<WPARAM>(dis.CtlID),
                         reinterpret_cast<LPARAM>(&dis));
            return;
        }
        default:
            break;
    }
    // Text.
    HFONT font = ControlFont(hwnd, s->font);
    const int th = FontHeight(font);
    // The other text kinds hand WrapText a width of 0 in place of the client width.
    const bool wrap = kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT;
    const bool noPrefix = (style & SS_NOPREFIX) != 0;
    const COLORREF colour = SysColour(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    std::u16string text = WindowText(hwnd);
    std::vector<std::u16string> lines = WrapText(font, text, wrap ? r.right : 0);
    int y = 0;
    // Centres a lone line vertically: height 40 and font height 16 give y = 12. Text of several
    // lines starts at the top.
    if ((style & SS_CENTERIMAGE) && lines.size() == 1) {
        y = (r.bottom - th) / 2;
    }
    for (const auto& line : lines) {
        // Measured as it will appear, with the mnemonic marker stripped unless SS_NOPREFIX keeps
        // it; otherwise centred and right-aligned lines would sit too far left.
        const int w = MeasureText(font, noPrefix ? line : StripMnemonic(line, nullptr)).cx;
        int x = 0;
        if (kind == SS_CENTER) {
            x = (r.right - w) / 2;
        } else if (kind == SS_RIGHT) {
            x = r.right - w;
        }
        DrawMnemonicText(c, font, x, y, line, colour, noPrefix);
        y += th;
    }
}

LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SStatic* s = ControlState<SStatic>(hwnd);
    switch (msg) {
        case WM_NCCREATE:
            SetControlState(hwnd, new SStatic());
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_NCDESTROY:
            // The window's slot is emptied before the delete, so a later message finds null and
            // takes the default path below.
            SetControlState<SStatic>(hwnd, nullptr);
            delete s;
            return 0;
        default:
            break;
    }
    if (!s) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_SETFONT:
            s->font = reinterpret_cast<HFONT>(wParam);
            if (lParam) {
                Repaint(hwnd);
            }
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(s->font);
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case STM_SETIMAGE:
            if (wParam == IMAGE_BITMAP) {
                HBITMAP old = s->bitmap;
                s->bitmap = reinterpret_cast<HBITMAP>(lParam);
                // The control takes the picture's size.
                if (std::shared_ptr<SBitmap> bmp = FindBitmap(s->bitmap)) {
                    // Runs only for a handle in the table; a null or unknown one leaves the
                    // control's size alone. SWP_NOMOVE makes the two zeros for the position
                    // irrelevant.
                    SetWindowPos(hwnd, nullptr, 0, 0, bmp->width, bmp->height,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
                Repaint(hwnd);
                // The previous handle goes back to the caller, since the control does not delete
                // pictures or icons it is given.
                return reinterpret_cast<LRESULT>(old);
            }
            [[fallthrough]];
        case STM_SETICON: {
            // Both messages land here, but STM_SETICON carries the icon in wParam and STM_SETIMAGE
            // in lParam. Image types other than bitmap and icon change nothing.
            if (msg == STM_SETIMAGE && wParam != IMAGE_ICON) {
                return 0;
            }
            HICON old = s->icon;
            s->icon =
                reinterpret_cast<HICON>(msg == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
            Repaint(hwnd);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(s->icon);
        case STM_GETIMAGE:
            return wParam == IMAGE_ICON     ? reinterpret_cast<LRESULT>(s->icon)
                   : wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(s->bitmap)
                                            : 0;
        case WM_NCHITTEST:
            // HTTRANSPARENT passes the mouse on to the window underneath, so a label without
            // SS_NOTIFY does not swallow clicks.
            return (Style(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (Style(hwnd) & SS_NOTIFY) {
                NotifyParent(hwnd, msg == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
            }
            return 0;
        case WM_PRINTCLIENT:
            if (CCanvas* c = CCanvas::FromDc(reinterpret_cast<HDC>(wParam))) {
                Paint(hwnd, s, *c);
            }
            return 0;
        default:
            return ControlDefault(hwnd, msg, wParam, lParam);
    }
}

} // namespace

WNDPROC StaticProc() {
    return StaticWndProc;
}

HBITMAP LoadBitmapFromPng(std::u16string_view path) {
    png_image image;
    // libpng needs the structure zeroed and its version set before the first read call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const std::string native = ToNativePath(path);
    if (!png_image_begin_read_from_file(&image, native.c_str())) {
        return nullptr;
    }
    image.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB words
    // The bounds cap the pixel buffer at 4096 * 4096 * 4 bytes, 64 MiB, and rule out an empty
    // picture before anything is allocated.
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return nullptr;
    }
    auto bmp = std::make_shared<SBitmap>();
    bmp->width = static_cast<int>(image.width);
    bmp->height = static_cast<int>(image.height);
    bmp->pixels.resize(static_cast<size_t>(bmp->width) * bmp->height);
    // A row stride of 0 tells libpng the rows are packed tightly, which is the layout PaintBitmap
    // indexes.
    if (!png_image_finish_read(&image, nullptr, bmp->pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    SBitmaps& b = Bitmaps();
    // Locked only once decoding has succeeded, so slow file work does not hold up painting and a
    // failed load leaves no entry behind.
    std::lock_guard<std::mutex> lk(b.mx);
    auto h = reinterpret_cast<HBITMAP>(b.next);
    b.next += 4;
    b.map[h] = std::move(bmp);
    return h;
}

// Drops the table's reference and returns false for a handle that is unknown or already deleted.
// Controls showing the picture are not told or repainted.
bool DeleteBitmap(HBITMAP bitmap) {
    SBitmaps& b = Bitmaps();
    std::lock_guard<std::mutex> lk(b.mx);
    return b.map.erase(bitmap) != 0;
}

} // namespace mirabu::dialog
