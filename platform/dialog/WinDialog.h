// Dialog boxes, standard controls and message boxes under the Win32 names the game calls.
// Dialogs are windows of the window layer (platform/window/WinUser.h): the same handles, message
// functions, focus, timers and subclassing. Values are the platform's documented values.
//
// Differences from the platform worth knowing:
// - Dialog templates are described in code (platform/dialog/DialogSystem.h) and registered by
//   resource id; DialogBoxParamW / CreateDialogParamW look them up by MAKEINTRESOURCEW(id).
// - Headless, a modal dialog or message box that nobody answers returns its default button
//   (see DialogSystem.h for the order in which answers are taken).
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/window/WinUser.h"

// ---------------------------------------------------------------------------------------------
// Dialog procedure and per-dialog data
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// A dialog procedure's return value tells whether it handled the message; the answer itself goes
// into this slot through SetWindowLongPtrW before returning TRUE.
constexpr int DWLP_MSGRESULT = 0;
// The offsets follow the type sizes, so they differ between builds: with 8-byte LRESULT and
// pointers the slots start at 0, 8 and 16, with 4-byte ones at 0, 4 and 8. Use the names, not the
// numbers.
constexpr int DWLP_DLGPROC = DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
// Bytes of extra window storage for a dialog. With 8-byte slots DWLP_USER ends at 16 + 8 = 24,
// which still fits in 30.
constexpr int DLGWINDOWEXTRA = 30;

// Dialog styles
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_LOCALEDIT = 0x0020;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_NOIDLEMSG = 0x0100;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_NOFAILCREATE = 0x0010;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;
constexpr DWORD DS_CONTEXTHELP = 0x2000;
// Two bits, 0x40 | 0x08 = 0x48. Compare the masked value with DS_SHELLFONT, because a plain
// non-zero test also succeeds for DS_SETFONT alone.
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Dialog messages
constexpr UINT WM_GETDLGCODE = 0x0087;
// The low word of lParam decides how wParam is read: non-zero means a control handle, zero means a
// direction (0 for next, non-zero for previous).
constexpr UINT WM_NEXTDLGCTL = 0x0028;
// The window uses the font without taking ownership, so the sender keeps it alive while the
// control uses it and deletes it afterwards.
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_GETICON = 0x007F;
// lParam points to a DRAWITEMSTRUCT that is valid for the duration of the message; copy out what
// is needed later.
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_HELP = 0x0053;
// For this message and the WM_CTLCOLOR* ones below, a dialog procedure returns the background
// brush directly as its result instead of storing it in DWLP_MSGRESULT.
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_PRINT = 0x0317;
constexpr UINT WM_PRINTCLIENT = 0x0318;
constexpr UINT WM_UPDATEUISTATE = 0x0128;
constexpr UINT WM_CHANGEUISTATE = 0x0127;
// The DM_ messages take WM_USER + 0 to WM_USER + 2, so a dialog's private messages must start
// above them or they will be taken for default button requests.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr UINT DM_REPOSITION = WM_USER + 2;
// Sits in the high word of the DM_GETDEFID answer, with the id in the low word. For IDOK the
// answer is 0x534B0001; zero means there is no default button.
constexpr WORD DC_HASDEFID = 0x534B;

// WM_GETDLGCODE answers
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
// The same bit as DLGC_WANTALLKEYS. The difference lies in when it is returned: a control can look
// at the message passed in lParam and claim just that one key.
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Command ids
constexpr int IDOK = 1;
// Escape in a dialog arrives as a WM_COMMAND with this id even when the dialog has no such button,
// so a procedure that handles it also covers the keyboard.
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;
// Shared by labels that are not addressed individually, so looking up a control by this id cannot
// pick out a particular one. Give a static its own id if its text must change.
constexpr int IDC_STATIC = -1;

// WM_SYSCOMMAND
constexpr UINT SC_CONTEXTHELP = 0xF180;

// Scroll bars and their messages
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr WORD SB_LINEUP = 0;
// Horizontal and vertical names share values, so a switch cannot list both. WM_HSCROLL or
// WM_VSCROLL tells which direction is meant.
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_LEFT = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_RIGHT = 7;
constexpr WORD SB_ENDSCROLL = 8;

// ---------------------------------------------------------------------------------------------
// Buttons
constexpr DWORD BS_PUSHBUTTON = 0x0000;
// The kinds up to BS_OWNERDRAW are numbers, not flags. BS_AUTORADIOBUTTON (0x9) also has the bit
// of BS_DEFPUSHBUTTON (0x1), so mask with BS_TYPEMASK and compare for equality.
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_3STATE = 0x0005;
constexpr DWORD BS_AUTO3STATE = 0x0006;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_USERBUTTON = 0x0008;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_PUSHBOX = 0x000A;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD BS_LEFTTEXT = 0x0020;
constexpr DWORD BS_TEXT = 0x0000;
constexpr DWORD BS_ICON = 0x0040;
constexpr DWORD BS_BITMAP = 0x0080;
constexpr DWORD BS_LEFT = 0x0100;
constexpr DWORD BS_RIGHT = 0x0200;
// Equals BS_LEFT | BS_RIGHT, so test both bits together: a check for BS_LEFT alone also matches
// centred text.
constexpr DWORD BS_CENTER = 0x0300;
constexpr DWORD BS_TOP = 0x0400;
constexpr DWORD BS_BOTTOM = 0x0800;
// Equals BS_TOP | BS_BOTTOM and needs the same two-bit comparison as BS_CENTER.
constexpr DWORD BS_VCENTER = 0x0C00;
constexpr DWORD BS_PUSHLIKE = 0x1000;
constexpr DWORD BS_MULTILINE = 0x2000;
// Without this style a button does not report focus changes (BN_SETFOCUS, BN_KILLFOCUS) to its
// parent; BN_CLICKED does not depend on it.
constexpr DWORD BS_NOTIFY = 0x4000;
constexpr DWORD BS_FLAT = 0x8000;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BM_GETIMAGE = 0x00F6;
constexpr UINT BM_SETIMAGE = 0x00F7;

// Zero is also the high word of a WM_COMMAND sent by a menu. lParam separates the two: it holds
// the button's handle here and is zero for a menu.
constexpr WORD BN_CLICKED = 0;
constexpr WORD BN_PAINT = 1;
constexpr WORD BN_DOUBLECLICKED = 5;
constexpr WORD BN_SETFOCUS = 6;
constexpr WORD BN_KILLFOCUS = 7;

constexpr UINT BST_UNCHECKED = 0x0000;
// The check state is a number in the low two bits; pushed and focus are separate flags above it. A
// BM_GETSTATE answer of 0x000D means checked (1), pushed (4) and focused (8).
constexpr UINT BST_CHECKED = 0x0001;
constexpr UINT BST_INDETERMINATE = 0x0002;
constexpr UINT BST_PUSHED = 0x0004;
constexpr UINT BST_FOCUS = 0x0008;

// ---------------------------------------------------------------------------------------------
// Statics
constexpr DWORD SS_LEFT = 0x0000;
// As with buttons, the low bits hold a kind, here five of them. SS_ICON (3) equals SS_CENTER |
// SS_RIGHT, so mask with SS_TYPEMASK before comparing.
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_BLACKRECT = 0x0004;
constexpr DWORD SS_GRAYRECT = 0x0005;
constexpr DWORD SS_WHITERECT = 0x0006;
constexpr DWORD SS_BLACKFRAME = 0x0007;
constexpr DWORD SS_GRAYFRAME = 0x0008;
constexpr DWORD SS_WHITEFRAME = 0x0009;
constexpr DWORD SS_SIMPLE = 0x000B;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
constexpr DWORD SS_OWNERDRAW = 0x000D;
constexpr DWORD SS_BITMAP = 0x000E;
constexpr DWORD SS_ETCHEDHORZ = 0x0010;
constexpr DWORD SS_ETCHEDVERT = 0x0011;
constexpr DWORD SS_ETCHEDFRAME = 0x0012;
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_NOPREFIX = 0x0080;
// A static reports STN_CLICKED and STN_DBLCLK to its parent when it has this style.
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr DWORD SS_CENTERIMAGE = 0x0200;
constexpr DWORD SS_REALSIZEIMAGE = 0x0800;
constexpr DWORD SS_SUNKEN = 0x1000;

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr WORD STN_CLICKED = 0;
constexpr WORD STN_DBLCLK = 1;
// The IMAGE_ values go in wParam of STM_SETIMAGE and BM_SETIMAGE and tell how the handle in lParam
// is to be read.
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;

// System icons
inline LPCWSTR const IDI_HAND = MAKEINTRESOURCEW(32513);
// These pointers carry a small integer instead of an address. Compare them by value; reading one
// as text would access invalid memory.
inline LPCWSTR const IDI_QUESTION = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDI_EXCLAMATION = MAKEINTRESOURCEW(32515);
inline LPCWSTR const IDI_ASTERISK = MAKEINTRESOURCEW(32516);
inline LPCWSTR const IDI_WINLOGO = MAKEINTRESOURCEW(32517);
inline LPCWSTR const IDI_SHIELD = MAKEINTRESOURCEW(32518);
inline LPCWSTR const IDI_ERROR = IDI_HAND;
inline LPCWSTR const IDI_WARNING = IDI_EXCLAMATION;
inline LPCWSTR const IDI_INFORMATION = IDI_ASTERISK;
BOOL DestroyIcon(HICON icon); // system icons are shared: nothing to free

// ---------------------------------------------------------------------------------------------
// Edit controls
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_LOWERCASE = 0x0010;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_OEMCONVERT = 0x0400;
constexpr DWORD ES_READONLY = 0x0800;
// Lets Enter insert a line break in a multiline edit; otherwise the key goes to the dialog's
// default button.
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr DWORD ES_NUMBER = 0x2000;

constexpr UINT EM_GETSEL = 0x00B0;
// Positions are character indexes with the end excluded. 0 and -1 select the whole text; a start
// of -1 removes the selection.
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_GETRECT = 0x00B2;
constexpr UINT EM_SCROLL = 0x00B5;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_LINEINDEX = 0x00BB;
// Takes a character index, not a line number. To measure line n, get its first character with
// EM_LINEINDEX and pass that.
constexpr UINT EM_LINELENGTH = 0x00C1;
constexpr UINT EM_REPLACESEL = 0x00C2;
// The first WORD of the buffer must hold its size in characters before the message is sent. The
// copied line has no terminator, so add one using the returned length.
constexpr UINT EM_GETLINE = 0x00C4;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_CANUNDO = 0x00C6;
constexpr UINT EM_UNDO = 0x00C7;
constexpr UINT EM_LINEFROMCHAR = 0x00C9;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;

constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
// Changing the text from code can raise this as well, so a handler that writes back into the same
// edit needs a guard against re-entry.
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_UPDATE = 0x0400;
constexpr WORD EN_ERRSPACE = 0x0500;
constexpr WORD EN_MAXTEXT = 0x0501;
constexpr WORD EN_HSCROLL = 0x0601;
constexpr WORD EN_VSCROLL = 0x0602;

constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;

// ---------------------------------------------------------------------------------------------
// Notifications
struct NMHDR {
    // Larger notification structures begin with an NMHDR, so the lParam of WM_NOTIFY can be read
    // as this type first and cast to the larger one once code is known. That works only while the
    // header is the first member.
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

// Combo boxes (the drop-down list kind)
inline constexpr const WCHAR* WC_COMBOBOXW = u"ComboBox";
constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
// A number, not a flag: 3 is CBS_SIMPLE | CBS_DROPDOWN. Compare the low two bits as a whole.
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
// The message carries no buffer size. Ask CB_GETLBTEXTLEN first and allocate one character more
// for the terminator.
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
// An index of -1 clears the selection. CBN_SELCHANGE reports the user's choices, not this message,
// so code that selects an item must update dependent state itself.
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
// CB_GETCURSEL gives this when nothing is selected, so check for it before using the result as an
// index.
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr WORD CBN_SELENDOK = 9;
constexpr WORD CBN_SELENDCANCEL = 10;

// Owner-drawn controls
constexpr UINT ODT_MENU = 1;
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODT_STATIC = 5;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_GRAYED = 0x0002;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_DEFAULT = 0x0020;
constexpr UINT ODS_NOFOCUSRECT = 0x0200;

// hDC is a drawing context of the dialog painter (platform/dialog/DialogPaint.h).
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    // Unsigned, so the -1 that marks an empty list box or combo box arrives as 0xFFFFFFFF; check
    // for it before fetching an item.
    UINT itemID;
    UINT itemAction;
    // A combination of ODS_ flags: 0x0011 is selected (0x0001) with focus (0x0010). Test single
    // bits instead of comparing the whole value.
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// ---------------------------------------------------------------------------------------------
// Message boxes
constexpr UINT MB_OK = 0x00000000;
// The type is split into fields: buttons in the low four bits, then icon, then default button.
// MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 is 0x134, which the masks below split into 0x4, 0x30
// and 0x100.
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
// Equals MB_ICONHAND | MB_ICONQUESTION, so icon values are alternatives: combining those two shows
// a different icon. Compare after masking with MB_ICONMASK.
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_USERICON = 0x00000080;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
// The default button also decides the result of an unanswered headless box: MB_YESNO with this
// value gives IDNO (7), without it IDYES (6).
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFBUTTON4 = 0x00000300;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_HELP = 0x00004000;
constexpr UINT MB_NOFOCUS = 0x00008000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_DEFAULT_DESKTOP_ONLY = 0x00020000;
constexpr UINT MB_TOPMOST = 0x00040000;
constexpr UINT MB_RIGHT = 0x00080000;
constexpr UINT MB_RTLREADING = 0x00100000;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_MODEMASK = 0x00003000;
// The five masks together cover the low 16 bits. MB_SETFOREGROUND and the flags above it lie
// outside them and are tested directly.
constexpr UINT MB_MISCMASK = 0x0000C000;

// MessageBeep: no sound is made.
BOOL MessageBeep(UINT type);

// Shows a modal message box and returns the button pressed (IDOK, IDYES, IDNO ...), or 0 on
// failure. Called on a thread other than the one that owns the main window, the box is shown on
// the main window's thread and this thread waits for the answer.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---------------------------------------------------------------------------------------------
// Dialog boxes
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam);
INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc);
// Modeless: returns the window handle without waiting for an answer. The caller's message loop has
// to offer messages to IsDialogMessageW for keyboard navigation, and the dialog is closed with
// DestroyWindow, not EndDialog.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM initParam);
HWND CreateDialogW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc);
// Ends a modal dialog; result becomes the return value of the DialogBoxParamW or DialogBoxW call
// that is waiting. The dialog procedure keeps running after this call, so return promptly.
BOOL EndDialog(HWND dialog, INT_PTR result);
// TRUE means the message has already been processed; passing it on to TranslateMessage or
// DispatchMessage would handle it twice.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
// For window procedures of private dialog classes. It calls the dialog procedure itself, so
// calling it from a DLGPROC would recurse.
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Converts dialog units to pixels in place: x times the base width over 4, y times the base height
// over 8. With a base of 8 by 16, the point (10, 10) becomes (20, 20).
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// Packs the base width in the low word and the height in the high word, both for the system font.
// For a dialog with its own font, use MapDialogRect.
LONG GetDialogBaseUnits();
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// maxCount counts characters including the terminator: for WCHAR[64] pass 64, not the byte size,
// and at most 63 characters of text arrive.
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
// isSigned chooses how the same bits are written: 0xFFFFFFFF appears as -1 when TRUE and as
// 4294967295 when FALSE.
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Zero is both a valid number and the failure result; translated tells them apart. With isSigned,
// cast the result back to int.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
// Returns a BST_ value. BST_INDETERMINATE is non-zero too, so compare a three-state box with
// BST_CHECKED.
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks checkId and clears the other buttons from firstId to lastId inclusive, so a group's ids
// should be consecutive with no unrelated button among them.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);

// ---------------------------------------------------------------------------------------------
// System colours (the classic light scheme)
constexpr int COLOR_SCROLLBAR = 0;
// These are indexes, not colours. The brush form adds 1 so that index 0 does not become a null
// brush: COLOR_WINDOW (5) is passed as (HBRUSH)6. The named indexes have gaps at 10 to 12 and at
// 25.
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
// The result has the COLORREF layout 0x00BBGGRR. Zero is also black, so it cannot serve as an
// error check.
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index); // shared: not deleted

// ---------------------------------------------------------------------------------------------
// Drawing on a painter's context (WM_DRAWITEM's hDC, NM_CUSTOMDRAW's hdc). A brush is one of
// CreateSolidBrush, GetSysColorBrush, or (HBRUSH)(COLOR_* + 1).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawFocusRect(HDC dc, const RECT* rect);

constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
// An edge pairs one outer border (low two bits) with one inner border (next two): raised is 1 | 4
// = 5, sunken 2 | 8 = 10, etched 2 | 4 = 6 and bump 1 | 8 = 9.
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_MIDDLE = 0x0800;
constexpr UINT BF_SOFT = 0x1000;
// Because of this flag DrawEdge takes a writable rectangle; pass a copy if the outer bounds are
// needed afterwards.
constexpr UINT BF_ADJUST = 0x2000;
constexpr UINT BF_FLAT = 0x4000;
constexpr UINT BF_MONO = 0x8000;
// BF_ADJUST shrinks *rect by the borders drawn.
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);

constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
constexpr UINT DI_DEFAULTSIZE = 0x0008;
// Icons and the window layer's cursors (picture cursors as they are, system shapes drawn as an
// arrow outline); cx, cy 0: the picture's own size.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                UINT flags);

// ---------------------------------------------------------------------------------------------
// The colour chooser. Its dialog holds the red, green and blue edits (ids COLOR_RED,
// COLOR_GREEN, COLOR_BLUE) and the 16 custom colour cells; OK takes the edits' colour.
constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;
constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
constexpr DWORD CC_SHOWHELP = 0x00000008;
constexpr DWORD CC_ANYCOLOR = 0x00000100;
constexpr DWORD CC_SOLIDCOLOR = 0x00000080;
// Despite the shared prefix, these are control ids inside the chooser, not indexes for
// GetSysColor.
constexpr int COLOR_RED = 706;
constexpr int COLOR_GREEN = 707;
constexpr int COLOR_BLUE = 708;
// Cell i, counted from 0, has id COLOR_CUSTOM1 + i: cell 5 is 726 and the last, cell 15, is 736.
constexpr int COLOR_CUSTOM1 = 721; // the 16 cells: 721 .. 736

struct CHOOSECOLORW {
    // Win32 callers set this to sizeof(CHOOSECOLORW) before the call.
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    // Used in both directions: with CC_RGBINIT it supplies the starting colour, and after OK it
    // holds the chosen one.
    COLORREF rgbResult;
    // The caller owns this array, which must have room for 16 entries and stay valid throughout
    // the call.
    COLORREF* lpCustColors; // 16 colours
    DWORD Flags;
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
};
// True after OK (rgbResult holds the colour), false after Cancel or on bad arguments.
BOOL ChooseColorW(CHOOSECOLORW* cc);
