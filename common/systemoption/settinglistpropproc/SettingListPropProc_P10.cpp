// The characters page: each character's own text colour and voice, in a list with the colour
// chooser and a popup volume slider under the clicked cell.
#include <iterator>
#include <new>

#include "common/gameres/GameTables.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/CommCtrl.h"
#include "platform/gdi/WinGdi.h"

namespace {

constexpr int kList = 1266;
constexpr int kColourSwitch = 1268;
constexpr int kColourLabel = 1270;
constexpr int kColourButton = 1267;
constexpr int kVoiceSwitch = 1269;
constexpr int kVoiceSlider = 1028;
constexpr int kVoiceControls[] = {1271, 1272, 1273, kVoiceSlider};
constexpr int kPopupSlider = 1324;
constexpr int kColumnColour = 1;
constexpr int kColumnVoice = 2;
// Characters from this number on come first in the list and those below it are appended at the
// end, so a row number does not equal a character number.
constexpr DWORD kFirstListed = 3;

constexpr int kDescribed[] = {1309, 1266, 1268, 1270, 1267, 1269, 1271, 1272, 1028, 1273};

// The colours the chooser offers besides: white until the player makes some, kept for the run.
COLORREF s_CustomColours[16] = {
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

// The record keeps colours as 0xRRGGBB; the drawing calls take COLORREF.
COLORREF ToColorRef(DWORD rgb) {
    // Reverses the order of the bytes: 0xFF8000 has red FF, green 80 and blue 00, which as a
    // COLORREF is 0x0080FF.
    return RGB(static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb));
}
// The way back, for a colour picked in the chooser: 0x0080FF becomes 0xFF8000 again.
DWORD FromColorRef(COLORREF c) {
    return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) |
           GetBValue(c);
}

} // namespace

// The popup slider under a "声" cell.
class CPopupVolumeSlider {
public:
    // The popup window keeps a pointer to this object, so it has to be destroyed before the object
    // goes.
    virtual ~CPopupVolumeSlider() { Close(); }

    // Shows the slider with its top edge at `at`, centred on that point, in screen coordinates.
    // Slider moves are passed on to `page`, which reads the position itself.
    bool Open(HWND page, POINT at, int position) {
        Close();
        m_Target = page;
        m_At = at;
        m_RangeMax = 255;
        m_PageSize = 51;
        m_Position = position;
        // WM_INITDIALOG runs inside this call and reads the members, so they have to be filled
        // before it. The template 217 is the one registered at the end of
        // RegisterSettingPage10Template.
        m_hWnd = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(217), page, &Proc,
                                    reinterpret_cast<LPARAM>(this));
        if (m_hWnd == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        ShowWindow(m_hWnd, SW_SHOW);
        return true;
    }
    // DestroyWindow runs the WM_DESTROY case below before it returns, and that clears m_hWnd; a
    // second Close therefore does nothing.
    void Close() {
        if (m_hWnd != nullptr) {
            DestroyWindow(m_hWnd);
        }
    }
    HWND GetWindow() const { return m_hWnd; }
    HWND GetTrackbar() const { return m_Trackbar; }

private:
    static INT_PTR CALLBACK Proc(HWND popup, UINT message, WPARAM wParam, LPARAM lParam) {
        // Null before WM_INITDIALOG has stored the pointer and again after WM_DESTROY, hence the
        // tests in the cases that use it.
        auto* self = reinterpret_cast<CPopupVolumeSlider*>(GetWindowLongPtrW(popup, DWLP_USER));
        switch (message) {
            case WM_INITDIALOG: {
                SetWindowLongPtrW(popup, DWLP_USER, lParam);
                self = reinterpret_cast<CPopupVolumeSlider*>(lParam);
                self->m_hWnd = popup;
                self->m_Trackbar = GetDlgItem(popup, kPopupSlider);
                RECT r{};
                GetWindowRect(popup, &r);
                // Moves left by half the width to centre the popup: with x at 300 and a width of
                // 120 it starts at 240.
                SetWindowPos(popup, nullptr, self->m_At.x - (r.right - r.left) / 2, self->m_At.y, 0,
                             0, SWP_NOSIZE | SWP_NOZORDER);
                SendMessageW(self->m_Trackbar, TBM_SETRANGEMIN, FALSE, 0);
                SendMessageW(self->m_Trackbar, TBM_SETRANGEMAX, FALSE, self->m_RangeMax);
                // A page of 51 divides the range of 0 to 255 into five equal jumps.
                SendMessageW(self->m_Trackbar, TBM_SETPAGESIZE, 0, self->m_PageSize);
                SendMessageW(self->m_Trackbar, TBM_SETPOS, TRUE, self->m_Position);
                return TRUE;
            }
            // Losing the activation closes the popup, so a click elsewhere is enough to dismiss
            // it.
            case WM_ACTIVATE:
                if (LOWORD(wParam) == WA_INACTIVE) {
                    DestroyWindow(popup);
                }
                return TRUE;
            case WM_HSCROLL:
                if (self != nullptr) {
                    // Passed on with the same lParam, so that OnScroll can recognise the popup's
                    // trackbar by its window.
                    SendMessageW(self->m_Target, WM_HSCROLL, wParam, lParam);
                }
                return TRUE;
            case WM_DESTROY:
                if (self != nullptr) {
                    // The window can also go by losing the activation, without Close. Clearing the
                    // handles here keeps Open, Close and OnScroll from using a window that no
                    // longer exists.
                    self->m_hWnd = nullptr;
                    self->m_Trackbar = nullptr;
                }
                SetWindowLongPtrW(popup, DWLP_USER, 0);
                return TRUE;
            default:
                return FALSE;
        }
    }

    HWND m_hWnd = nullptr;
    HWND m_Trackbar = nullptr;
    HWND m_Target = nullptr;
    POINT m_At{0, 0};
    int m_RangeMax = 255;
    int m_PageSize = 51;
    int m_Position = 0;
};

namespace {

// State of the open page. The popup is a member, so deleting the page work also closes a popup
// that is still showing.
struct SPage12Work : CSettingPageWork {
    CSettingPageItem items[std::size(kDescribed)];
    HWND list = nullptr;
    // -1 stands for no selection; selectedCharacter counts only while this is 0 or more.
    int selectedRow = -1;
    DWORD selectedCharacter = 0;
    CPopupVolumeSlider popup;
};

SPage12Work* PageWorkOf(CSettingWork* work) {
    return dynamic_cast<SPage12Work*>(work->m_pPageWork);
}

void SetCell(HWND list, int row, int column, const WCHAR* text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Writes the colour and voice columns of one row. An own colour leaves the cell without text,
// because OnNotify paints it as the cell's background. The volume appears only for a character
// that has one and whose voice is on; otherwise the cell shows the cross.
void WriteRow(HWND list, int row, DWORD character, const SSettingValues& v) {
    SetCell(list, row, kColumnColour, v.characterColourEnabled[character] ? u"" : u"×");
    if (HasSpeakerVolume(character) && v.characterVoiceEnabled[character]) {
        SetCell(list, row, kColumnVoice,
                VolumePercentFineText(v.characterVoiceVolume[character]).c_str());
    } else {
        SetCell(list, row, kColumnVoice, u"×");
    }
}

// Looks for the row by the character number in its lParam, because the list order differs from the
// numbering. Returns -1 for a character that is not listed.
int RowOf(HWND list, DWORD character) {
    const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (static_cast<DWORD>(item.lParam) == character) {
            return row;
        }
    }
    return -1;
}

void RewriteCharacter(SPage12Work* pw, DWORD character, const SSettingValues& v) {
    const int row = RowOf(pw->list, character);
    if (row >= 0) {
        WriteRow(pw->list, row, character, v);
    }
}

// Appends a row with the name only; OnInit writes the other two columns once the rows are
// complete.
void AddRow(HWND list, DWORD character, const WCHAR* name) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<LPWSTR>(name);
    item.lParam = static_cast<LPARAM>(character);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Brings the controls beside the list in line with the selection. OnNotify calls it whenever the
// selection changes, and OnInit once at the end.
void ShowSelected(HWND page, SPage12Work* pw, const SSettingValues& v) {
    if (pw->selectedRow < 0) {
        EnableWindow(GetDlgItem(page, kColourSwitch), FALSE);
        SetCheck(page, kColourSwitch, false);
        EnableWindow(GetDlgItem(page, kVoiceSwitch), FALSE);
        EnableWindow(GetDlgItem(page, kColourLabel), FALSE);
        EnableWindow(GetDlgItem(page, kColourButton), FALSE);
        EnableControls(page, kVoiceControls, std::size(kVoiceControls), false);
    } else {
        const DWORD c = pw->selectedCharacter;
        const bool ownVolume = HasSpeakerVolume(c);
        EnableWindow(GetDlgItem(page, kColourSwitch), TRUE);
        SetCheck(page, kColourSwitch, v.characterColourEnabled[c]);
        EnableWindow(GetDlgItem(page, kColourLabel), v.characterColourEnabled[c]);
        EnableWindow(GetDlgItem(page, kColourButton), v.characterColourEnabled[c]);
        EnableWindow(GetDlgItem(page, kVoiceSwitch), ownVolume);
        SetCheck(page, kVoiceSwitch, v.characterVoiceEnabled[c]);
        // The volume controls need both a character with a volume of its own and the voice
        // switched on.
        EnableControls(page, kVoiceControls, std::size(kVoiceControls),
                       ownVolume && v.characterVoiceEnabled[c]);
        // For a character without a volume the slider is disabled and simply stays where it was.
        if (ownVolume) {
            SendDlgItemMessageW(page, kVoiceSlider, TBM_SETPOS, TRUE, v.characterVoiceVolume[c]);
        }
    }
    // The button is owner-drawn in the selected character's colour, so a new selection requires
    // repainting it.
    InvalidateRect(GetDlgItem(page, kColourButton), nullptr, TRUE);
}

// Lets the player pick a character's colour. It is reached from the colour button and from a click
// on the colour cell, and marks the settings as modified itself, but only when a colour was
// confirmed.
void ChooseColour(HWND page, CSettingWork* work, SPage12Work* pw, DWORD character) {
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof(cc);
    cc.hwndOwner = page;
    cc.rgbResult = ToColorRef(work->m_Values.characterColour[character]);
    cc.lpCustColors = s_CustomColours;
    // CC_RGBINIT makes the dialog start from rgbResult, the character's present colour.
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    if (!ChooseColorW(&cc)) {
        return;
    }
    work->m_Values.characterColour[character] = FromColorRef(cc.rgbResult);
    RewriteCharacter(pw, character, work->m_Values);
    InvalidateRect(GetDlgItem(page, kColourButton), nullptr, TRUE);
    MarkSettingsModified(work);
}

// Opens the popup under the clicked voice cell, at the present volume. It only displays the value;
// later moves arrive in OnScroll, which stores them for the selected character.
void OpenPopup(HWND page, CSettingWork* work, SPage12Work* pw, const NMITEMACTIVATE* click) {
    RECT cell{};
    // LVM_GETSUBITEMRECT reads its request from the rectangle itself: the column goes into `top`
    // and the wanted area into `left`. The answer then overwrites both.
    cell.top = kColumnVoice;
    cell.left = LVIR_BOUNDS;
    SendMessageW(pw->list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(click->iItem),
                 reinterpret_cast<LPARAM>(&cell));
    // Horizontally at the click and vertically at the lower edge of the cell, converted from list
    // to screen coordinates because the popup is a window of its own.
    POINT at{click->ptAction.x, cell.bottom};
    ClientToScreen(pw->list, &at);
    const auto character = static_cast<DWORD>(click->lParam);
    pw->popup.Open(page, at, work->m_Values.characterVoiceVolume[character]);
}

LRESULT OnNotify(HWND page, CSettingWork* work, SPage12Work* pw, NMHDR* hdr) {
    SSettingValues& v = work->m_Values;
    switch (hdr->code) {
        case LVN_ITEMCHANGED: {
            const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
            // The row that loses the selection is reported as well; only the one that gains it
            // updates the stored selection.
            if ((nm->uChanged & LVIF_STATE) && (nm->uNewState & LVIS_SELECTED) &&
                !(nm->uOldState & LVIS_SELECTED)) {
                pw->selectedRow = nm->iItem;
                pw->selectedCharacter = static_cast<DWORD>(nm->lParam);
                ShowSelected(page, pw, v);
            }
            return 0;
        }
        case NM_CUSTOMDRAW: {
            auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
            if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
                return CDRF_NOTIFYITEMDRAW;
            }
            if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                return CDRF_NOTIFYSUBITEMDRAW;
            }
            if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
                const auto c = static_cast<DWORD>(cd->nmcd.lItemlParam);
                // The character number is checked before it indexes the settings arrays.
                if (cd->iSubItem == kColumnColour && c < SETTING_CHARACTER_COUNT &&
                    v.characterColourEnabled[c]) {
                    cd->clrTextBk = ToColorRef(v.characterColour[c]);
                    // With the selected flag removed, the highlight of the chosen row does not
                    // cover the character's colour.
                    cd->nmcd.uItemState &= ~CDIS_SELECTED;
                } else {
                    // Set explicitly, so that the colour of one cell does not carry over to the
                    // next.
                    cd->clrTextBk = GetSysColor(COLOR_WINDOW);
                }
            }
            return CDRF_DODEFAULT;
        }
        case NM_CLICK: {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(hdr);
            // A click beside the rows clears the selection, since the branch above does not react
            // to a row being deselected.
            if (click->iItem < 0) {
                pw->selectedRow = -1;
                ShowSelected(page, pw, v);
            } else if (click->iSubItem == kColumnColour) {
                ChooseColour(page, work, pw, static_cast<DWORD>(click->lParam));
            } else if (click->iSubItem == kColumnVoice) {
                OpenPopup(page, work, pw, click);
            }
            return 0;
        }
        default:
            return 0;
    }
}

// Paints the button's face in the selected character's colour, or in the plain button colour
// without a selection, then adds edge, disabled frame and focus mark according to the item state.
void DrawColourButton(const DRAWITEMSTRUCT* dis, const SPage12Work* pw, const SSettingValues& v) {
    RECT r = dis->rcItem;
    if (pw->selectedRow >= 0) {
        HBRUSH brush = CreateSolidBrush(ToColorRef(v.characterColour[pw->selectedCharacter]));
        FillRect(dis->hDC, &r, brush);
        // The brush is made anew for each painting and has to be released here; the system brush
        // in the other branch must not be deleted.
        DeleteObject(brush);
    } else {
        FillRect(dis->hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
    }
    if (dis->itemState & ODS_SELECTED) {
        // BF_ADJUST shrinks `r` to the inside of the edge, so the frame that follows lies within
        // it. The disabled frame and the focus mark go back to rcItem for that reason.
        DrawEdge(dis->hDC, &r, EDGE_SUNKEN, BF_RECT | BF_MONO | BF_ADJUST);
        FrameRect(dis->hDC, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
    } else {
        DrawEdge(dis->hDC, &r, EDGE_RAISED, BF_RECT | BF_MONO | BF_ADJUST);
    }
    if (dis->itemState & ODS_DISABLED) {
        FrameRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_BTNSHADOW));
    }
    if (dis->itemState & ODS_FOCUS) {
        RECT focus{dis->rcItem.left + 3, dis->rcItem.top + 3, dis->rcItem.right - 3,
                   dis->rcItem.bottom - 3};
        DrawFocusRect(dis->hDC, &focus);
    }
}

// Fills the list in two passes: first the names with the character number as lParam, then the
// colour and voice cells of each row, found through that number.
void OnInit(HWND page, CSettingWork* work) {
    auto* pw = new (std::nothrow) SPage12Work();
    SetPageWork(work, pw);
    if (pw == nullptr) {
        return;
    }
    AttachPageItems(page, work, pw->items, kDescribed, std::size(kDescribed));
    pw->list = GetDlgItem(page, kList);
    // The mask limits the change to this one style and leaves the others as they are.
    SendMessageW(pw->list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                 LVS_EX_FULLROWSELECT);
    const struct {
        const WCHAR* text;
        int width;
        int fmt;
    } columns[] = {
        {u"名前", 100, LVCFMT_LEFT}, {u"色", 30, LVCFMT_CENTER}, {u"声", 45, LVCFMT_RIGHT}};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        col.fmt = columns[i].fmt;
        col.cx = columns[i].width;
        col.pszText = const_cast<LPWSTR>(columns[i].text);
        col.iSubItem = i;
        SendMessageW(pw->list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&col));
    }
    for (DWORD c = kFirstListed; c < SETTING_CHARACTER_COUNT; ++c) {
        if (IsSpeakerListed(c)) {
            // A character whose flag is not set yet is listed under question marks, so its name is
            // not given away.
            AddRow(pw->list, c, IsCharacterFlagSet(c) ? GetSpeakerName(c) : u"？？？");
        }
    }
    // The characters 0 to 2 go to the end of the list and are named without asking for the flag.
    for (DWORD c = 0; c < kFirstListed; ++c) {
        if (IsSpeakerListed(c)) {
            AddRow(pw->list, c, GetSpeakerName(c));
        }
    }
    const auto rows = static_cast<int>(SendMessageW(pw->list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(pw->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        WriteRow(pw->list, row, static_cast<DWORD>(item.lParam), work->m_Values);
    }
    SetupVolumeTrackbar(GetDlgItem(page, kVoiceSlider));
    // Starting values only: selecting row 0 below sends LVN_ITEMCHANGED, and OnNotify then takes
    // the row and character from the list itself.
    pw->selectedRow = 0;
    pw->selectedCharacter = kFirstListed;
    LVITEMW select{};
    select.state = LVIS_SELECTED | LVIS_FOCUSED;
    select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(pw->list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
    ShowSelected(page, pw, work->m_Values);
}

void OnCommand(HWND page, CSettingWork* work, SPage12Work* pw, int control, WORD code) {
    // Without a selection there is no character to change, so selectedCharacter is not used.
    if (code != BN_CLICKED || pw->selectedRow < 0) {
        return;
    }
    SSettingValues& v = work->m_Values;
    const DWORD c = pw->selectedCharacter;
    switch (control) {
        case kColourButton:
            ChooseColour(page, work, pw, c);
            // Returns instead of leaving the switch, because ChooseColour has already updated the
            // row and the modified mark, or nothing was changed.
            return;
        case kColourSwitch:
            v.characterColourEnabled[c] = IsChecked(page, kColourSwitch);
            EnableWindow(GetDlgItem(page, kColourLabel), v.characterColourEnabled[c]);
            EnableWindow(GetDlgItem(page, kColourButton), v.characterColourEnabled[c]);
            InvalidateRect(GetDlgItem(page, kColourButton), nullptr, TRUE);
            break;
        case kVoiceSwitch:
            v.characterVoiceEnabled[c] = IsChecked(page, kVoiceSwitch);
            EnableControls(page, kVoiceControls, std::size(kVoiceControls),
                           v.characterVoiceEnabled[c]);
            break;
        default:
            // Other controls must not reach the lines below, which mark the settings as modified.
            return;
    }
    RewriteCharacter(pw, c, v);
    MarkSettingsModified(work);
}

// Stores a new volume for the selected character, from either the slider on the page or the one in
// the popup.
void OnScroll(HWND page, CSettingWork* work, SPage12Work* pw, HWND trackbar) {
    if (pw->selectedRow < 0) {
        return;
    }
    SSettingValues& v = work->m_Values;
    const DWORD c = pw->selectedCharacter;
    const auto position = static_cast<WORD>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // GetTrackbar is null while the popup is closed, so without the second test a message without
    // a trackbar would be taken for the popup's.
    if (trackbar == pw->popup.GetTrackbar() && trackbar != nullptr) {
        v.characterVoiceVolume[c] = position;
        // Keeps the page's slider in step. Setting a position from code sends no WM_HSCROLL, so
        // this does not come back here.
        SendDlgItemMessageW(page, kVoiceSlider, TBM_SETPOS, TRUE, position);
    } else if (GetDlgCtrlID(trackbar) == kVoiceSlider) {
        v.characterVoiceVolume[c] = position;
    } else {
        return;
    }
    RewriteCharacter(pw, c, v);
    MarkSettingsModified(work);
}

} // namespace

// Up to four controls share one text and unused places hold 0; the row with -1 ends the table and
// must stay last.
const SettingControlHelp g_SettingPage10Help[] = {
    {{1266, 1309, 0, 0},
     u"設定の一覧です。\n設定を変更するキャラクターをこの一覧から選んでください。"},
    {{1268, 0, 0, 0},
     u"指定した色でキャラクターのセリフの文字を表示するようにします。\n\n「テキスト」ページの「キャ"
     u"ラ"
     u"クター毎にセリフの色を変える」のチェックマークが外れている場合この設定は無視されます。"},
    {{1267, 1270, 0, 0}, u"セリフの文字の色を設定します。"},
    {{1269, 0, 0, 0},
     u"キャラクターの音声を再生するようにします。\n\n「サウンド」ページの音声設定で音声を再生しない"
     u"設定になっている場合、この設定は無視されます。"},
    {{1271, 1272, 1273, 1028},
     u"キャラクターの音声の音量を設定します。\n\n「サウンド」ページの音声設定に対する割合で音量を指"
     u"定します。"},
    {{-1, 0, 0, 0}, nullptr},
};

INT_PTR CALLBACK SettingPage10Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    // Handled before the page work is looked up, because OnInit is what creates it; the messages
    // below need it.
    if (message == WM_INITDIALOG) {
        OnInit(page, work);
        return TRUE;
    }
    SPage12Work* pw = PageWorkOf(work);
    if (pw == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            // Lets through only what the list itself sends.
            if (hdr == nullptr || hdr->hwndFrom != pw->list) {
                return FALSE;
            }
            // Carries the custom draw answers back to the list, since the TRUE below says only
            // that the message was handled.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, OnNotify(page, work, pw, hdr));
            return TRUE;
        }
        case WM_COMMAND:
            OnCommand(page, work, pw, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_HSCROLL:
            OnScroll(page, work, pw, reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_DRAWITEM: {
            const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (dis->CtlID != kColourButton) {
                return FALSE;
            }
            DrawColourButton(dis, pw, work->m_Values);
            return TRUE;
        }
        case WM_DESTROY:
            // Also closes an open popup, which is a member of the page work; `pw` must not be used
            // after this.
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

// Registers two templates, the page and the small popup that CPopupVolumeSlider opens.
void RegisterSettingPage10Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(197);
    AddLabel(&t, 1309, u"キャラクター(&C)", 7, 7, 100);
    AddItem(&t, kList, WC_LISTVIEWW, u"",
            WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 7,
            18, 130, 196);
    AddCheck(&t, kColourSwitch, u"セリフの色を変える(&S)", 145, 18, 135);
    AddLabel(&t, kColourLabel, u"色(&F)", 155, 36, 30);
    // BS_OWNERDRAW sends the painting to WM_DRAWITEM, where DrawColourButton shows the colour in
    // place of this caption.
    AddItem(&t, kColourButton, u"BUTTON", u"color(&F)", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 190,
            33, 50, 14);
    AddCheck(&t, kVoiceSwitch, u"音声を再生する(&P)", 145, 60, 135);
    AddLabel(&t, 1271, u"音量(&V)", 155, 78, 40);
    AddLabel(&t, 1272, u"最小", 155, 95, 20);
    AddSlider(&t, kVoiceSlider, false, 175, 90, 80, 18);
    AddLabel(&t, 1273, u"最大", 257, 95, 20);
    mirabu::dialog::RegisterDialogTemplate(t);

    mirabu::dialog::SDialogTemplate popup;
    // Has to be the number that CPopupVolumeSlider::Open asks for.
    popup.id = 217;
    popup.style = WS_POPUP | WS_BORDER | DS_SETFONT;
    popup.cx = 100;
    popup.cy = 20;
    AddItem(&popup, kPopupSlider, TRACKBAR_CLASSW, u"", WS_VISIBLE | WS_TABSTOP, 2, 2, 96, 16);
    mirabu::dialog::RegisterDialogTemplate(popup);
}
