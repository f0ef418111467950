// The "EDIT" class: single- and multi-line edit boxes, read-only boxes with a vertical scroll
// bar, selection, caret keys and the clipboard.
#include "platform/dialog/DialogInternal.h"

#include "platform/window/WindowSystem.h"

#include <algorithm>

namespace mirabu::dialog {

namespace {

// The state of one edit box, created in WM_NCCREATE and deleted in WM_NCDESTROY. Positions are
// indices of UTF-16 units in text, from 0 to text.size().
struct SEdit {
    HFONT font = nullptr;
    std::u16string text;
    // The end of the selection that stays put while the caret moves. Either may be the smaller
    // one, so users of the range take min and max; equal values mean that nothing is selected.
    size_t anchor = 0;
    size_t caret = 0;
    // Counts lines as Layout returns them, soft-wrapped ones included, so it has to be clamped
    // again when the text changes.
    int firstLine = 0;
    // In UTF-16 units; a "\r\n" takes two of them.
    size_t limit = 30000;
    bool modified = false;
    bool dragging = false;
};

// A displayed line as a range of Shown(). The same range is valid in SEdit::text, because Shown()
// keeps the length.
struct SLine {
    size_t start;
    size_t len; // without the line break
};

bool Multi(HWND hwnd) {
    return (Style(hwnd) & ES_MULTILINE) != 0;
}
bool ReadOnly(HWND hwnd) {
    return (Style(hwnd) & ES_READONLY) != 0;
}
bool HasVScroll(HWND hwnd) {
    return Multi(hwnd) && (Style(hwnd) & WS_VSCROLL) != 0;
}

// The client area less the scroll bar and a small margin. A client 100 wide with a scroll bar
// gives left 2 and right 81 (100 - 17 - 2), so text wraps at 79 pixels.
RECT TextArea(HWND hwnd) {
    RECT r = ClientRectOf(hwnd);
    if (HasVScroll(hwnd)) {
        r.right = std::max<LONG>(r.left, r.right - SCROLLBAR_WIDTH);
    }
    r.left += 2;
    r.right -= 2;
    r.top += 1;
    return r;
}

// One '*' stands for each UTF-16 unit, so that caret, selection and line indices fit both the mask
// and the real text.
std::u16string Shown(HWND hwnd, const SEdit* s) {
    if (Style(hwnd) & ES_PASSWORD) {
        return std::u16string(s->text.size(), u'*');
    }
    return s->text;
}

// Splits the text at hard breaks, then wraps each piece. The result has at least one line, even
// for empty text, and callers index into it relying on that. "ab\r\n" gives {0, 2} and {4, 0}: the
// empty last line is where the caret goes after a final break. Nothing is cached, so each caller
// measures the text afresh.
std::vector<SLine> Layout(HWND hwnd, const SEdit* s, HFONT font) {
    std::vector<SLine> out;
    const std::u16string shown = Shown(hwnd, s);
    if (!Multi(hwnd)) {
        out.push_back({0, shown.size()});
        return out;
    }
    const bool wrap = !(Style(hwnd) & ES_AUTOHSCROLL);
    const RECT area = TextArea(hwnd);
    const int width = std::max<int>(area.right - area.left, 8);
    size_t i = 0;
    for (;;) {
        size_t end = i;
        while (end < shown.size() && shown[end] != u'\r' && shown[end] != u'\n') {
            ++end;
        }
        // Soft wrap [i, end).
        size_t start = i;
        while (wrap && start < end &&
               MeasureText(font, std::u16string_view(shown).substr(start, end - start)).cx >
                   width) {
            // Binary search for the longest prefix that fits. It starts from one character, so a
            // line takes at least one even when that is wider than the box, and the loop always
            // advances.
            size_t lo = start + 1, hi = end;
            while (lo < hi) {
                size_t mid = (lo + hi + 1) / 2;
                if (MeasureText(font, std::u16string_view(shown).substr(start, mid - start)).cx <=
                    width) {
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            size_t cut = lo;
            // Prefers to break after the last space in the part that fits; the space stays on the
            // upper line, so no index is lost between the two. If five characters of "one two"
            // fit, cut goes from 5 back to 4, giving "one " and "two". rfind may also hit a space
            // of an earlier line, hence the test against start.
            size_t space = shown.rfind(u' ', cut - 1);
            if (space != std::u16string::npos && space > start && space < cut) {
                cut = space + 1;
            }
            out.push_back({start, cut - start});
            start = cut;
        }
        out.push_back({start, end - start});
        if (end >= shown.size()) {
            break;
        }
        // "\r\n" is one break of two units; a lone '\r' or '\n' is a break of one.
        i = end +
            ((shown[end] == u'\r' && end + 1 < shown.size() && shown[end + 1] == u'\n') ? 2 : 1);
    }
    return out;
}

// The line that shows the caret at index: the last line starting at or before it (a caret at
// a soft wrap goes to the next line, one before a hard break stays on its line).
int LineOf(const std::vector<SLine>& lines, size_t index) {
    int k = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].start <= index) {
            k = static_cast<int>(i);
        }
    }
    return k;
}

// Counts whole lines only, and at least one, so that paging moves on even in a box lower than its
// font.
int VisibleLines(HWND hwnd, HFONT font) {
    RECT a = TextArea(hwnd);
    return std::max(1, static_cast<int>(a.bottom - a.top) / FontHeight(font));
}

// The last line may not rise above the bottom of the box: 10 lines with 4 visible allow a
// firstLine of 0 to 6. Code that changes firstLine or the text relies on this to bring the
// position back into range.
void ClampScroll(HWND hwnd, SEdit* s, HFONT font, int lineCount) {
    int maxFirst = std::max(0, lineCount - VisibleLines(hwnd, font));
    s->firstLine = std::clamp(s->firstLine, 0, maxFirst);
}

void ScrollToCaret(HWND hwnd, SEdit* s) {
    if (!Multi(hwnd)) {
        return;
    }
    HFONT font = ControlFont(hwnd, s->font);
    auto lines = Layout(hwnd, s, font);
    int line = LineOf(lines, s->caret);
    int vis = VisibleLines(hwnd, font);
    if (line < s->firstLine) {
        s->firstLine = line;
    } else if (line >= s->firstLine + vis) {
        s->firstLine = line - vis + 1;
    }
    ClampScroll(hwnd, s, font, static_cast<int>(lines.size()));
}

// The common end of an edit. The parent is told last, when text, caret and scroll position already
// agree, since its handler may query the control.
void Changed(HWND hwnd, SEdit* s) {
    s->modified = true;
    ScrollToCaret(hwnd, s);
    Repaint(hwnd);
    NotifyParent(hwnd, EN_UPDATE);
    NotifyParent(hwnd, EN_CHANGE);
}

// Typing, deleting, cutting, pasting and EM_REPLACESEL all change the text here; an empty string
// just deletes the selection. ES_READONLY is not looked at, so callers that must respect it check
// first, while EM_REPLACESEL works on a read-only box too.
void ReplaceSelection(HWND hwnd, SEdit* s, std::u16string_view with) {
    size_t a = std::min(s->anchor, s->caret), b = std::max(s->anchor, s->caret);
    std::u16string add(with);
    if (!Multi(hwnd)) {
        add.erase(std::remove_if(add.begin(), add.end(),
                                 [](char16_t c) { return c == u'\r' || c == u'\n'; }),
                  add.end());
    }
    const DWORD style = Style(hwnd);
    for (auto& c : add) {
        if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        } else if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    // The selection is about to go, so its length counts as free: limit 10, 8 units of text and 3
    // selected leave room for 5. The comparison comes first because the text can already exceed
    // the limit, after EM_LIMITTEXT lowered it or through the window name, and the unsigned
    // subtraction would wrap.
    size_t room = s->limit > s->text.size() - (b - a) ? s->limit - (s->text.size() - (b - a)) : 0;
    bool cut = add.size() > room;
    if (cut) {
        add.resize(room);
    }
    s->text.replace(a, b - a, add);
    s->anchor = s->caret = a + add.size();
    Changed(hwnd, s);
    // What fits has been inserted by now; EN_MAXTEXT reports that the rest was dropped, and
    // follows EN_CHANGE.
    if (cut) {
        NotifyParent(hwnd, EN_MAXTEXT);
    }
}

size_t HitIndex(HWND hwnd, SEdit* s, int x, int y) {
    HFONT font = ControlFont(hwnd, s->font);
    auto lines = Layout(hwnd, s, font);
    RECT a = TextArea(hwnd);
    int th = FontHeight(font);
    // While dragging, y can lie above or below the box. The line is then beyond the visible ones
    // and is clamped to the text, which lets MoveCaret scroll towards the mouse.
    int line = Multi(hwnd) ? s->firstLine + (y - a.top) / th : 0;
    line = std::clamp(line, 0, static_cast<int>(lines.size()) - 1);
    const SLine& L = lines[static_cast<size_t>(line)];
    std::u16string shown = Shown(hwnd, s);
    for (size_t k = 0; k < L.len; ++k) {
        int left = MeasureText(font, std::u16string_view(shown).substr(L.start, k)).cx;
        int right = MeasureText(font, std::u16string_view(shown).substr(L.start, k + 1)).cx;
        // The middle of a character decides: if it spans 10 to 20, a hit at 14 puts the caret
        // before it and one at 16 goes on to the next character. Past the last middle the end of
        // the line is returned.
        if (x - a.left < (left + right) / 2) {
            return L.start + k;
        }
    }
    return L.start + L.len;
}

// The cases may leave firstLine out of range, as SB_BOTTOM does with count; ClampScroll corrects
// it afterwards. The parent hears EN_VSCROLL only if the position really changed. thumb is a line
// index, used by the two thumb codes alone.
void VScroll(HWND hwnd, SEdit* s, WORD code, int thumb) {
    HFONT font = ControlFont(hwnd, s->font);
    int count = static_cast<int>(Layout(hwnd, s, font).size());
    int vis = VisibleLines(hwnd, font);
    int old = s->firstLine;
    switch (code) {
        case SB_LINEUP:
            --s->firstLine;
            break;
        case SB_LINEDOWN:
            ++s->firstLine;
            break;
        case SB_PAGEUP:
            s->firstLine -= vis;
            break;
        case SB_PAGEDOWN:
            s->firstLine += vis;
            break;
        case SB_TOP:
            s->firstLine = 0;
            break;
        case SB_BOTTOM:
            s->firstLine = count;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            s->firstLine = thumb;
            break;
        default:
            break;
    }
    ClampScroll(hwnd, s, font, count);
    if (s->firstLine != old) {
        Repaint(hwnd);
        NotifyParent(hwnd, EN_VSCROLL);
    }
}

// An empty selection leaves the clipboard as it was, and a password box copies nothing.
void Copy(HWND hwnd, SEdit* s) {
    size_t a = std::min(s->anchor, s->caret), b = std::max(s->anchor, s->caret);
    if (a < b && !(Style(hwnd) & ES_PASSWORD)) {
        SetClipboardText(std::u16string_view(s->text).substr(a, b - a));
    }
}

void Paint(HWND hwnd, SEdit* s, CCanvas& c) {
    HFONT font = ControlFont(hwnd, s->font);
    const RECT r = ClientRectOf(hwnd);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    const bool focus = HasFocus(hwnd);
    c.Fill(r, SysColour(enabled && !ReadOnly(hwnd) ? COLOR_WINDOW : COLOR_BTNFACE));
    auto lines = Layout(hwnd, s, font);
    const RECT a = TextArea(hwnd);
    const int th = FontHeight(font);
    const std::u16string shown = Shown(hwnd, s);
    const size_t selA = std::min(s->anchor, s->caret), selB = std::max(s->anchor, s->caret);
    const bool showSel = focus || (Style(hwnd) & ES_NOHIDESEL);
    const int vis = VisibleLines(hwnd, font);
    const COLORREF textColour = SysColour(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    const int first = Multi(hwnd) ? s->firstLine : 0;
    // Single-line text is centred in the height of the client area, while multi-line text starts
    // at the top margin.
    int y = Multi(hwnd) ? a.top : (r.bottom - th) / 2;
    // Single-line boxes scroll sideways to keep the caret in view.
    int xShift = 0;
    if (!Multi(hwnd)) {
        int caretX = MeasureText(font, std::u16string_view(shown).substr(0, s->caret)).cx;
        int width = a.right - a.left;
        // With a caret at 150 in a width of 100 the shift is 52, which puts the caret at 98, two
        // pixels inside the right edge.
        if (caretX > width - 2) {
            xShift = caretX - width + 2;
        }
    }
    // One line more than fit whole is drawn, so that a partly visible last line appears; the
    // canvas clips it.
    for (int k = first; k < static_cast<int>(lines.size()) && k < first + vis + 1; ++k) {
        const SLine& L = lines[static_cast<size_t>(k)];
        std::u16string_view line = std::u16string_view(shown).substr(L.start, L.len);
        const int x0 = a.left - xShift;
        // Converts the selection to offsets in this line: selection 2 to 7 on a line with start 5
        // and length 4 gives from 0, to 2.
        if (showSel && selA < selB && selB > L.start && selA <= L.start + L.len) {
            size_t from = std::max(selA, L.start) - L.start;
            size_t to = std::min(selB, L.start + L.len) - L.start;
            int sx0 = x0 + MeasureText(font, line.substr(0, from)).cx;
            int sx1 = x0 + MeasureText(font, line.substr(0, to)).cx;
            // The order matters: the highlight is filled over the plain text, then the selected
            // part is drawn on top of it. The tail is drawn again because the fill may have
            // covered the edge of its first glyph.
            c.Text(font, x0, y, line, textColour);
            c.Fill({sx0, y, sx1, y + th}, SysColour(COLOR_HIGHLIGHT));
            c.Text(font, sx0, y, line.substr(from, to - from), SysColour(COLOR_HIGHLIGHTTEXT));
            if (to < L.len) {
                c.Text(font, sx1, y, line.substr(to), textColour);
            }
        } else {
            c.Text(font, x0, y, line, textColour);
        }
        // The caret shows only with the focus and without a selection. Requiring LineOf to name
        // this line also makes sure that s->caret - L.start cannot wrap below zero.
        if (focus && selA == selB && LineOf(lines, s->caret) == k) {
            int cx = x0 + MeasureText(font, line.substr(0, s->caret - L.start)).cx;
            c.VLine(cx, y, y + th, textColour);
        }
        y += th;
    }
    // Drawn last and along the client edge rather than the text area, so it covers text that runs
    // too far right.
    if (HasVScroll(hwnd)) {
        DrawVScrollBar(c, r, s->firstLine, vis, static_cast<int>(lines.size()), enabled);
    }
}

// Clamps the target to the text, so callers may pass one past the end. With extend the anchor
// stays and the selection stretches to the new caret; otherwise the selection is dropped.
void MoveCaret(HWND hwnd, SEdit* s, size_t to, bool extend) {
    s->caret = std::min(to, s->text.size());
    if (!extend) {
        s->anchor = s->caret;
    }
    ScrollToCaret(hwnd, s);
    Repaint(hwnd);
}

// Returns true when the key is used up, and also when it is deliberately ignored; false sends it
// to DefWindowProcW. Printable characters do not come here but through Char.
bool KeyDown(HWND hwnd, SEdit* s, WPARAM vk) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    HFONT font = ControlFont(hwnd, s->font);
    if (ctrl) {
        switch (vk) {
            case 'A':
                s->anchor = 0;
                s->caret = s->text.size();
                Repaint(hwnd);
                return true;
            case 'C':
            case VK_INSERT:
                Copy(hwnd, s);
                return true;
            case 'X':
                // Cut and paste go through the control's own messages, so the read-only test there
                // covers the keyboard as well.
                SendMessageW(hwnd, WM_CUT, 0, 0);
                return true;
            case 'V':
                SendMessageW(hwnd, WM_PASTE, 0, 0);
                return true;
            default:
                break;
        }
    }
    auto lines = Layout(hwnd, s, font);
    const int line = LineOf(lines, s->caret);
    const SLine& L = lines[static_cast<size_t>(line)];
    switch (vk) {
        case VK_LEFT:
            MoveCaret(hwnd, s, s->caret > 0 ? s->caret - 1 : 0, shift);
            // The caret must not stop between '\r' and '\n'. In "a\r\nb" a step left from 3 lands
            // on 2, inside the break, and is moved on to 1; VK_RIGHT jumps from 1 to 3 in the same
            // way.
            if (s->caret > 0 && s->text[s->caret] == u'\n' && s->text[s->caret - 1] == u'\r') {
                MoveCaret(hwnd, s, s->caret - 1, shift);
            }
            return true;
        case VK_RIGHT: {
            size_t to = s->caret + 1;
            if (s->caret < s->text.size() && s->text[s->caret] == u'\r' && to < s->text.size() &&
                s->text[to] == u'\n') {
                ++to;
            }
            MoveCaret(hwnd, s, to, shift);
            return true;
        }
        case VK_HOME:
            MoveCaret(hwnd, s, ctrl ? 0 : L.start, shift);
            return true;
        case VK_END:
            MoveCaret(hwnd, s, ctrl ? s->text.size() : L.start + L.len, shift);
            return true;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
            if (!Multi(hwnd)) {
                return true;
            }
            int step = (vk == VK_UP || vk == VK_DOWN) ? 1 : VisibleLines(hwnd, font);
            int target = std::clamp(line + ((vk == VK_UP || vk == VK_PRIOR) ? -step : step), 0,
                                    static_cast<int>(lines.size()) - 1);
            const SLine& T = lines[static_cast<size_t>(target)];
            // The column is counted in characters, not pixels, and shortened to the target line.
            // It is not remembered, so crossing a short line loses the old column.
            size_t col = std::min(s->caret - L.start, T.len);
            MoveCaret(hwnd, s, T.start + col, shift);
            return true;
        }
        case VK_DELETE:
            if (ReadOnly(hwnd)) {
                return true;
            }
            if (shift) {
                SendMessageW(hwnd, WM_CUT, 0, 0);
                return true;
            }
            // Without a selection, the next character is selected first, or both halves of a
            // "\r\n", and then deleted like any selection. At the end of the text there is nothing
            // to select and the parent is not notified.
            if (s->anchor == s->caret && s->caret < s->text.size()) {
                s->anchor =
                    s->caret + ((s->text[s->caret] == u'\r' && s->caret + 1 < s->text.size() &&
                                 s->text[s->caret + 1] == u'\n')
                                    ? 2
                                    : 1);
            }
            if (s->anchor != s->caret) {
                ReplaceSelection(hwnd, s, u"");
            }
            return true;
        default:
            return false;
    }
}

void Char(HWND hwnd, SEdit* s, WCHAR ch) {
    if (ReadOnly(hwnd)) {
        return;
    }
    // Backspace mirrors VK_DELETE: it selects the character before the caret, or a whole "\r\n",
    // and removes that.
    if (ch == 0x08) {
        if (s->anchor == s->caret && s->caret > 0) {
            s->anchor = s->caret - ((s->caret >= 2 && s->text[s->caret - 1] == u'\n' &&
                                     s->text[s->caret - 2] == u'\r')
                                        ? 2
                                        : 1);
        }
        if (s->anchor != s->caret) {
            ReplaceSelection(hwnd, s, u"");
        }
        return;
    }
    if (ch == u'\r') {
        if (Multi(hwnd)) {
            ReplaceSelection(hwnd, s, u"\r\n");
        }
        return;
    }
    // Ctrl combinations also arrive as control characters. Without this test Ctrl+C would copy in
    // KeyDown and then replace the selection with character 3.
    if (ch < 0x20) {
        return;
    }
    // Restricts typing only; pasted text, EM_REPLACESEL and WM_SETTEXT do not pass through here.
    if ((Style(hwnd) & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
        MessageBeep(0);
        return;
    }
    ReplaceSelection(hwnd, s, std::u16string(1, ch));
}

// The first switch handles the messages that create and end the state; all others need s and come
// after the null check.
LRESULT CALLBACK EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SEdit* s = ControlState<SEdit>(hwnd);
    switch (msg) {
        case WM_NCCREATE: {
            auto* st = new SEdit();
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            if (cs && cs->lpszName) {
                st->text = cs->lpszName;
            }
            SetControlState(hwnd, st);
            return TRUE;
        }
        case WM_NCDESTROY:
            // The window forgets the state before it is deleted, so a later message finds null and
            // takes the DefWindowProcW path.
            SetControlState<SEdit>(hwnd, nullptr);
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
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            const auto* m = reinterpret_cast<const MSG*>(lParam);
            // Enter is claimed only by a writable multi-line box with ES_WANTRETURN; otherwise the
            // dialog may use it for its default button. lParam may be null when no particular key
            // is asked about.
            if (m && Multi(hwnd) && m->message == WM_KEYDOWN && m->wParam == VK_RETURN &&
                (Style(hwnd) & ES_WANTRETURN) && !ReadOnly(hwnd)) {
                code |= DLGC_WANTMESSAGE;
            }
            return code;
        }
        // Replaces everything without going through ReplaceSelection: line breaks and letter case
        // stay as given, text over the limit is cut without EN_MAXTEXT, and the box counts as
        // unmodified.
        case WM_SETTEXT: {
            const auto* t = reinterpret_cast<LPCWSTR>(lParam);
            s->text = t ? t : u"";
            if (s->text.size() > s->limit) {
                s->text.resize(s->limit);
            }
            s->anchor = s->caret = 0;
            s->firstLine = 0;
            s->modified = false;
            Repaint(hwnd);
            NotifyParent(hwnd, EN_UPDATE);
            NotifyParent(hwnd, EN_CHANGE);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buf = reinterpret_cast<WCHAR*>(lParam);
            if (!buf || wParam == 0) {
                return 0;
            }
            // wParam counts the terminator: a buffer of 5 receives at most 4 characters and the
            // null.
            size_t n = std::min(s->text.size(), static_cast<size_t>(wParam) - 1);
            std::copy(s->text.begin(), s->text.begin() + static_cast<std::ptrdiff_t>(n), buf);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(s->text.size());
        case EM_SETSEL: {
            const auto start = static_cast<LONG>(static_cast<LONG_PTR>(wParam));
            const auto end = static_cast<LONG>(lParam);
            const size_t n = s->text.size();
            // A start of -1 only drops the selection. 0 and -1 select everything, with the caret
            // at the end. A reversed pair such as 5 and 2 is swapped, so the caret ends at the
            // higher position, 5.
            if (start == -1) {
                s->anchor = s->caret;
            } else {
                s->anchor = std::min(static_cast<size_t>(std::max<LONG>(start, 0)), n);
                s->caret = end < 0 ? n : std::min(static_cast<size_t>(end), n);
                if (start > 0 && end >= 0 && end < start) {
                    std::swap(s->anchor, s->caret);
                }
            }
            ScrollToCaret(hwnd, s);
            Repaint(hwnd);
            return 0;
        }
        case EM_GETSEL: {
            auto a = static_cast<DWORD>(std::min(s->anchor, s->caret));
            auto b = static_cast<DWORD>(std::max(s->anchor, s->caret));
            if (wParam) {
                *reinterpret_cast<DWORD*>(wParam) = a;
            }
            if (lParam) {
                *reinterpret_cast<DWORD*>(lParam) = b;
            }
            // The pointers receive full 32-bit positions; the packed result has 16 bits for each,
            // so larger ones are capped at 65535.
            return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<DWORD>(a, 0xFFFF)),
                                                 static_cast<WORD>(std::min<DWORD>(b, 0xFFFF))));
        }
        case EM_REPLACESEL:
            ReplaceSelection(hwnd, s, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
            return 0;
        case EM_SETREADONLY: {
            // The style bit is the only record of the read-only state, and ReadOnly reads it
            // afresh on each call.
            DWORD st = wParam ? (Style(hwnd) | ES_READONLY) : (Style(hwnd) & ~ES_READONLY);
            SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(static_cast<LONG>(st)));
            Repaint(hwnd);
            return TRUE;
        }
        case EM_LIMITTEXT:
            // 0 lifts the limit to a very large value. Text that is already longer stays; only
            // later edits are held to the new limit.
            s->limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(s->limit);
        case EM_GETMODIFY:
            return s->modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            s->modified = wParam != 0;
            return 0;
        case EM_GETLINECOUNT:
            return static_cast<LRESULT>(Layout(hwnd, s, ControlFont(hwnd, s->font)).size());
        case EM_GETFIRSTVISIBLELINE:
            return Multi(hwnd) ? s->firstLine : 0;
        case EM_LINEINDEX: {
            auto lines = Layout(hwnd, s, ControlFont(hwnd, s->font));
            auto line = static_cast<LONG_PTR>(wParam);
            // -1 asks for the line with the caret. Lines are displayed lines, so the answers
            // depend on width and font when the box wraps.
            if (line == -1) {
                line = LineOf(lines, s->caret);
            }
            if (line < 0 || line >= static_cast<LONG_PTR>(lines.size())) {
                return -1;
            }
            return static_cast<LRESULT>(lines[static_cast<size_t>(line)].start);
        }
        case EM_LINEFROMCHAR: {
            auto lines = Layout(hwnd, s, ControlFont(hwnd, s->font));
            auto index = static_cast<LONG_PTR>(wParam);
            return LineOf(lines, index < 0 ? s->caret
                                           : std::min(static_cast<size_t>(index), s->text.size()));
        }
        case EM_LINELENGTH: {
            auto lines = Layout(hwnd, s, ControlFont(hwnd, s->font));
            auto index = static_cast<LONG_PTR>(wParam);
            // wParam is a character index here, not a line number; a negative one means the caret.
            int line = LineOf(
                lines, index < 0 ? s->caret : std::min(static_cast<size_t>(index), s->text.size()));
            return static_cast<LRESULT>(lines[static_cast<size_t>(line)].len);
        }
        case EM_GETLINE: {
            auto lines = Layout(hwnd, s, ControlFont(hwnd, s->font));
            auto* buf = reinterpret_cast<WCHAR*>(lParam);
            if (!buf || wParam >= lines.size()) {
                return 0;
            }
            // The caller puts the buffer's capacity in its first WORD, which must be read before
            // the copy overwrites it. No terminator is added; the result is the number of
            // characters copied.
            const size_t cap = static_cast<WORD>(buf[0]);
            const SLine& L = lines[wParam];
            size_t n = std::min(cap, L.len);
            std::copy(s->text.begin() + static_cast<std::ptrdiff_t>(L.start),
                      s->text.begin() + static_cast<std::ptrdiff_t>(L.start + n), buf);
            return static_cast<LRESULT>(n);
        }
        case EM_LINESCROLL: {
            HFONT font = ControlFont(hwnd, s->font);
            // Only the vertical amount in lParam is used.
            s->firstLine += static_cast<int>(lParam);
            ClampScroll(hwnd, s, font, static_cast<int>(Layout(hwnd, s, font).size()));
            Repaint(hwnd);
            return TRUE;
        }
        case EM_SCROLL: {
            int before = s->firstLine;
            VScroll(hwnd, s, static_cast<WORD>(wParam), 0);
            // Reports the lines really moved, after clamping, which can be fewer than were asked
            // for.
            return MAKELONG(static_cast<WORD>(s->firstLine - before), TRUE);
        }
        case EM_SCROLLCARET:
            ScrollToCaret(hwnd, s);
            Repaint(hwnd);
            return TRUE;
        case WM_VSCROLL:
            VScroll(hwnd, s, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
            return 0;
        case WM_MOUSEWHEEL: {
            if (!Multi(hwnd)) {
                return 0;
            }
            // Three lines per notch: a delta of 240 is 2 notches, so 6 steps, upward when
            // positive. A delta smaller than one notch does nothing.
            int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            for (int k = 0; k < std::abs(notches) * 3; ++k) {
                VScroll(hwnd, s, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
            }
            return 0;
        }
        case WM_COPY:
            Copy(hwnd, s);
            return 0;
        case WM_CUT:
            if (!ReadOnly(hwnd)) {
                Copy(hwnd, s);
                ReplaceSelection(hwnd, s, u"");
            }
            return 0;
        case WM_CLEAR:
            if (!ReadOnly(hwnd)) {
                ReplaceSelection(hwnd, s, u"");
            }
            return 0;
        case WM_PASTE:
            if (!ReadOnly(hwnd)) {
                if (auto t = GetClipboardText()) {
                    ReplaceSelection(hwnd, s, *t);
                }
            }
            return 0;
        case WM_SETFOCUS:
            // Caret, and mostly the selection too, are painted only with the focus, so gaining or
            // losing it needs a repaint.
            Repaint(hwnd);
            NotifyParent(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Repaint(hwnd);
            NotifyParent(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(hwnd);
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            // The + 2 undoes the right margin of TextArea and gives the left edge of the bar.
            if (HasVScroll(hwnd) && x >= TextArea(hwnd).right + 2) {
                RECT r = ClientRectOf(hwnd);
                const int arrow = std::min<int>(SCROLLBAR_WIDTH, r.bottom / 2);
                // In a box 100 high, y below 17 is the upper arrow and y from 83 the lower one;
                // between them the middle, 50, separates page up from page down, wherever the
                // thumb stands.
                WORD code = y < arrow               ? SB_LINEUP
                            : y >= r.bottom - arrow ? SB_LINEDOWN
                            : y < r.bottom / 2      ? SB_PAGEUP
                                                    : SB_PAGEDOWN;
                VScroll(hwnd, s, code, 0);
                return 0;
            }
            // The anchor set here stays for the whole drag, as WM_MOUSEMOVE always extends. The
            // capture keeps the moves coming when the mouse leaves the box, until WM_LBUTTONUP
            // releases it.
            MoveCaret(hwnd, s, HitIndex(hwnd, s, x, y), GetKeyState(VK_SHIFT) < 0);
            s->dragging = true;
            SetCapture(hwnd);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (s->dragging) {
                MoveCaret(hwnd, s, HitIndex(hwnd, s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)),
                          true);
            }
            return 0;
        case WM_LBUTTONUP:
            if (s->dragging) {
                s->dragging = false;
                ReleaseCapture();
            }
            return 0;
        case WM_KEYDOWN:
            if (KeyDown(hwnd, s, wParam)) {
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_CHAR:
            Char(hwnd, s, static_cast<WCHAR>(wParam));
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

WNDPROC EditProc() {
    return EditWndProc;
}

} // namespace mirabu::dialog
