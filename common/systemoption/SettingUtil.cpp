/*
 * Carries the plumbing shared by settings pages. A page procedure finds its settings work through
 * PageSettingWork, stores its page work there with SetPageWork, and hooks its described controls
 * with AttachPageItems, after which those controls tell the frame when the mouse enters or leaves.
 * Slider and checkbox helpers convert between setting values and control states, and the Add
 * functions append items to a template begun by PageTemplate. The work owns the page work until it
 * is replaced or DeletePageWork is called.
 */
#include "common/systemoption/SettingUtil.h"

#include "common/systemoption/SettingListPropProc.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/CommCtrl.h"

// m_Inside turns the stream of mouse moves into one OnHover per entry and one OnLeave per exit.
// The function returns false for every message and leaves the result untouched.
bool CSettingPageItem::WindowProc(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
    CSettingListProp* frame = m_pWork != nullptr ? m_pWork->m_pFrame : nullptr;
    if (message == WM_MOUSEMOVE && !m_Inside) {
        m_Inside = true;
        // Windows drops a leave request once it has delivered WM_MOUSELEAVE, so tracking is
        // requested again at each entry. Without it m_Inside would stay true and later entries
        // would go unreported.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, HOVER_DEFAULT};
        TrackMouseEvent(&track);
        if (frame != nullptr && m_pWork->m_pPage != nullptr) {
            frame->OnHover(GetDlgCtrlID(hwnd), m_pWork->m_pPage->help);
        }
    } else if (message == WM_MOUSELEAVE && m_Inside) {
        m_Inside = false;
        if (frame != nullptr) {
            frame->OnLeave(GetDlgCtrlID(hwnd));
        }
    }
    return false;
}

CSettingWork* PageSettingWork(HWND page) {
    // The sheet also hands the frame's own activation to the page procedure: the frame is no
    // page and holds no work.
    if ((GetWindowLongPtrW(page, GWL_STYLE) & WS_CHILD) == 0) {
        return nullptr;
    }
    // DWLP_USER reads as zero until something is stored there, so callers must expect null early
    // in a page's life.
    return reinterpret_cast<CSettingWork*>(GetWindowLongPtrW(page, DWLP_USER));
}

void SetPageWork(CSettingWork* work, CSettingPageWork* pageWork) {
    // Ownership passes in even on failure: without a work to hold it, pageWork is deleted here and
    // the caller must not use it again.
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        delete pageWork;
        return;
    }
    delete work->m_pPageWork;
    work->m_pPageWork = pageWork;
}

void DeletePageWork(CSettingWork* work) {
    if (work != nullptr) {
        delete work->m_pPageWork;
        // Clearing the pointer lets a second call, or a later SetPageWork, run without deleting
        // the same object twice.
        work->m_pPageWork = nullptr;
    }
}

void AttachPageItems(HWND page, CSettingWork* work, CSettingPageItem* items, const int* ids,
                     size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The work is set before subclassing, so the first message to reach WindowProc already
        // finds it. items and ids run in parallel and both need count entries.
        items[i].m_pWork = work;
        HWND control = GetDlgItem(page, ids[i]);
        if (control == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            continue;
        }
        items[i].Subclass(control);
    }
}

void SetupSlider(HWND dialog, int control, int a, int b, int value, int steps) {
    SendDlgItemMessageW(dialog, control, TBM_SETRANGEMAX, FALSE, steps);
    SendDlgItemMessageW(dialog, control, TBM_SETRANGEMIN, FALSE, 0);
    // The position comes last because a trackbar clamps it to the range in force at that moment.
    SetSliderValue(dialog, control, a, b, value, steps);
}

void SetSliderValue(HWND dialog, int control, int a, int b, int value, int steps) {
    // An empty range would divide by zero below; the slider then keeps its position.
    if (a == b) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    // Adding 0.5 rounds to the nearest step. With a=0, b=255, steps=100, a value of 128 gives 50.2
    // + 0.5, cut to 50. A reversed range works too, as both differences turn negative: a=100, b=0,
    // steps=10, value 25 gives 8.
    const auto position = static_cast<LPARAM>(
        static_cast<double>(value - a) * steps / static_cast<double>(b - a) + 0.5);
    SendDlgItemMessageW(dialog, control, TBM_SETPOS, TRUE, position);
}

int GetSliderValue(HWND trackbar, int a, int b, int steps) {
    if (steps < 1) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0;
    }
    const auto position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // Integer division drops the fraction: position 50 of 100 on 0..255 gives 12750 / 100 = 127.
    // Multiplying before dividing keeps the precision.
    return a + (b - a) * position / steps;
}

std::u16string VolumePercentText(DWORD volume) {
    WCHAR text[32];
    // The whole percentage is cut, not rounded: 200 gives 20000 / 255 = 78, where
    // VolumePercentFineText shows 78.4%.
    mirabu::FormatW(text, 32, u"%d", static_cast<int>(volume * 100 / 255));
    return text;
}

std::u16string VolumePercentFineText(DWORD volume) {
    WCHAR text[32];
    mirabu::FormatW(text, 32, u"%.1f%%", volume * 100.0 / 255.0);
    return text;
}

std::u16string SecondsText(DWORD ms) {
    WCHAR text[32];
    mirabu::FormatW(text, 32, u"%.1f 秒", ms / 1000.0);
    return text;
}

bool IsChecked(HWND dialog, int control) {
    return SendDlgItemMessageW(dialog, control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetCheck(HWND dialog, int control, bool on) {
    CheckDlgButton(dialog, control, on ? BST_CHECKED : BST_UNCHECKED);
}

void EnableControls(HWND dialog, const int* ids, size_t count, bool enable) {
    for (size_t i = 0; i < count; ++i) {
        EnableWindow(GetDlgItem(dialog, ids[i]), enable);
    }
}

void LoadChecks(HWND dialog, const SSettingValues& values, const SSettingCheck* checks,
                size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SetCheck(dialog, checks[i].control, values.*checks[i].value);
    }
}

// AddCheck makes auto checkboxes, which toggle before they send BN_CLICKED, so IsChecked reads the
// new state here.
bool StoreCheck(HWND dialog, SSettingValues* values, const SSettingCheck* checks, size_t count,
                int control) {
    for (size_t i = 0; i < count; ++i) {
        if (checks[i].control == control) {
            values->*checks[i].value = IsChecked(dialog, control);
            return true;
        }
    }
    return false;
}

mirabu::dialog::SDialogTemplate PageTemplate(int id) {
    mirabu::dialog::SDialogTemplate t;
    t.id = id;
    // WS_CHILD is also the style PageSettingWork tests to tell a page from the frame.
    t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
    t.cx = 287;
    t.cy = 221;
    return t;
}

void AddItem(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* cls, const char16_t* text,
             DWORD style, int x, int y, int cx, int cy) {
    mirabu::dialog::SDialogItem item;
    item.id = id;
    item.className = cls;
    item.text = text;
    item.style = style;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    t->items.push_back(item);
}

void AddCheck(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* text, int x, int y,
              int cx, bool visible) {
    AddItem(t, id, u"BUTTON", text, (visible ? WS_VISIBLE : 0) | WS_TABSTOP | BS_AUTOCHECKBOX, x, y,
            cx, 10);
}

// WS_GROUP opens a group that runs to the next item carrying it, so the radios of one choice must
// be added one after another, the first with firstOfGroup set. Otherwise checking one would clear
// buttons of another choice.
void AddRadio(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* text, int x, int y,
              int cx, bool firstOfGroup) {
    AddItem(t, id, u"BUTTON", text,
            WS_VISIBLE | BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP | WS_TABSTOP : 0), x, y, cx,
            10);
}

void AddLabel(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* text, int x, int y,
              int cx, DWORD align) {
    AddItem(t, id, u"STATIC", text, WS_VISIBLE | align, x, y, cx, 8);
}

void AddGroup(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* text, int x, int y,
              int cx, int cy, bool visible) {
    AddItem(t, id, u"BUTTON", text, (visible ? WS_VISIBLE : 0) | BS_GROUPBOX, x, y, cx, cy);
}

void AddSlider(mirabu::dialog::SDialogTemplate* t, int id, bool vertical, int x, int y, int cx,
               int cy) {
    AddItem(t, id, TRACKBAR_CLASSW, u"",
            WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS | (vertical ? TBS_VERT | TBS_BOTH : 0), x, y,
            cx, cy);
}

void AddDropDownList(mirabu::dialog::SDialogTemplate* t, int id, int x, int y, int cx) {
    AddItem(t, id, WC_COMBOBOXW, u"", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, x, y,
            cx, 120);
}
