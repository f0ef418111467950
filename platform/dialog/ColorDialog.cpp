// ChooseColorW: a modal dialog with the red, green and blue edits, a preview of the colour and
// the caller's 16 custom colours, which a click copies into the edits.
#include "platform/dialog/DialogInternal.h"

#include "platform/gdi/WinGdi.h"

#include <algorithm>

namespace mirabu::dialog {

namespace {

constexpr int kPreviewId = 709;
// Bounds each index into lpCustColors: ids COLOR_CUSTOM1 to COLOR_CUSTOM1 + 15 stand for entries 0
// to 15.
constexpr int kCustomCount = 16;

// Reached through DWLP_USER. It lives on ChooseColorW's stack, so it is valid only while the
// dialog runs, and cc remains the caller's.
struct SChooser {
    CHOOSECOLORW* cc = nullptr;
};

// Reads the colour afresh from the edits, which are its only store while the dialog is open. A
// field that doesn't parse counts as 0, and values are capped before narrowing, as 300 would
// otherwise wrap to 44: blank, 128 and 300 give RGB(0, 128, 255).
COLORREF EditColour(HWND dialog) {
    auto channel = [&](int id) {
        BOOL ok = FALSE;
        const UINT v = GetDlgItemInt(dialog, id, &ok, FALSE);
        return static_cast<BYTE>(ok ? std::min<UINT>(v, 255) : 0);
    };
    return RGB(channel(COLOR_RED), channel(COLOR_GREEN), channel(COLOR_BLUE));
}

// Doesn't touch the preview; that is repainted when EN_CHANGE arrives from an edit.
void SetEdits(HWND dialog, COLORREF colour) {
    SetDlgItemInt(dialog, COLOR_RED, GetRValue(colour), FALSE);
    SetDlgItemInt(dialog, COLOR_GREEN, GetGValue(colour), FALSE);
    SetDlgItemInt(dialog, COLOR_BLUE, GetBValue(colour), FALSE);
}

INT_PTR CALLBACK ChooserProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<SChooser*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            // s was read before the pointer was stored, so it has to be set again for this
            // message. Later messages get it from DWLP_USER.
            s = reinterpret_cast<SChooser*>(lParam);
            SetEdits(dialog, (s->cc->Flags & CC_RGBINIT) ? s->cc->rgbResult : RGB(0, 0, 0));
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK) {
                // The only write to the caller's structure; Cancel leaves rgbResult as it was.
                s->cc->rgbResult = EditColour(dialog);
                EndDialog(dialog, IDOK);
            } else if (id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
            } else if (id >= COLOR_CUSTOM1 && id < COLOR_CUSTOM1 + kCustomCount &&
                       HIWORD(wParam) == BN_CLICKED && s->cc->lpCustColors) {
                // The id test before this keeps the index within 0 to 15. The click changes only
                // the edits, and the result still waits for OK.
                SetEdits(dialog, s->cc->lpCustColors[id - COLOR_CUSTOM1]);
            } else if (HIWORD(wParam) == EN_CHANGE) {
                // No id test is needed to tell the edits apart, because the preview recomputes all
                // three channels when drawn.
                Repaint(GetDlgItem(dialog, kPreviewId));
            }
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            COLORREF colour = 0;
            if (dis->CtlID == kPreviewId) {
                colour = EditColour(dialog);
            } else if (s->cc->lpCustColors && dis->CtlID >= COLOR_CUSTOM1 &&
                       dis->CtlID < COLOR_CUSTOM1 + kCustomCount) {
                colour = s->cc->lpCustColors[dis->CtlID - COLOR_CUSTOM1];
            } else {
                // Also taken for the custom colour buttons when the caller gave no lpCustColors,
                // which leaves them undrawn here.
                return FALSE;
            }
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(dis->hDC, &dis->rcItem, brush);
            DeleteObject(brush);
            // A copy, because dis is const and DrawEdge takes a writable rectangle. The edge must
            // follow the fill, which covers the whole item.
            RECT edge = dis->rcItem;
            DrawEdge(dis->hDC, &edge, EDGE_SUNKEN, BF_RECT);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Builds the layout in code. The ids given here are the ones ChooserProc tests, and the owner-draw
// styles are what bring the swatches and the preview to its WM_DRAWITEM case.
SDialogTemplate ChooserTemplate() {
    SDialogTemplate t;
    t.caption = u"色の設定";
    t.cx = 196;
    t.cy = 130;
    auto add = [&](int id, const char16_t* cls, const char16_t* text, DWORD style, int x, int y,
                   int cx, int cy) {
        SDialogItem item;
        item.id = id;
        item.className = cls;
        item.text = text;
        item.style = WS_VISIBLE | style;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        t.items.push_back(item);
    };
    add(IDC_STATIC, u"STATIC", u"作成した色(&C):", SS_LEFT, 7, 7, 90, 8);
    for (int i = 0; i < kCustomCount; ++i) {
        // Two rows of eight: i = 9 is column 1, row 1, so x = 7 + 14 = 21 and y = 18 + 12 = 30.
        add(COLOR_CUSTOM1 + i, u"BUTTON", u"", BS_OWNERDRAW | WS_TABSTOP, 7 + (i % 8) * 14,
            18 + (i / 8) * 12, 12, 10);
    }
    add(kPreviewId, u"STATIC", u"", SS_OWNERDRAW, 130, 18, 58, 22);
    add(IDC_STATIC, u"STATIC", u"赤(&R):", SS_RIGHT, 100, 50, 40, 8);
    // ES_NUMBER keeps typing to digits but sets no upper limit; EditColour does the capping.
    add(COLOR_RED, u"EDIT", u"", ES_NUMBER | WS_BORDER | WS_TABSTOP, 144, 48, 44, 12);
    add(IDC_STATIC, u"STATIC", u"緑(&G):", SS_RIGHT, 100, 66, 40, 8);
    add(COLOR_GREEN, u"EDIT", u"", ES_NUMBER | WS_BORDER | WS_TABSTOP, 144, 64, 44, 12);
    add(IDC_STATIC, u"STATIC", u"青(&U):", SS_RIGHT, 100, 82, 40, 8);
    add(COLOR_BLUE, u"EDIT", u"", ES_NUMBER | WS_BORDER | WS_TABSTOP, 144, 80, 44, 12);
    add(IDOK, u"BUTTON", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 84, 108, 50, 14);
    add(IDCANCEL, u"BUTTON", u"キャンセル", BS_PUSHBUTTON | WS_TABSTOP, 138, 108, 50, 14);
    return t;
}

} // namespace

} // namespace mirabu::dialog

BOOL ChooseColorW(CHOOSECOLORW* cc) {
    // A null pointer or a size other than this build's structure is refused before any other field
    // is read.
    if (cc == nullptr || cc->lStructSize != sizeof(CHOOSECOLORW)) {
        return FALSE;
    }
    mirabu::dialog::SChooser state{cc};
    // Built on the first call and shared as const by later ones. Cancel and any other result but
    // IDOK both return FALSE.
    static const mirabu::dialog::SDialogTemplate t = mirabu::dialog::ChooserTemplate();
    return mirabu::dialog::DialogBoxTemplate(t, cc->hwndOwner, mirabu::dialog::ChooserProc,
                                             reinterpret_cast<LPARAM>(&state)) == IDOK
               ? TRUE
               : FALSE;
}
