// Our own calls of the dialog library: dialog templates described in code, the control class
// registry, headless answers and the record of shown dialogs, and pictures of dialogs.
#pragma once

#include "platform/dialog/WinDialog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabu::dialog {

// ---- templates -------------------------------------------------------------------------------

// One control of a template. Rectangle in dialog units (or pixels, see SDialogTemplate::pixels).
// WS_CHILD is implied. For a static with SS_ICON the text is ignored (the icon comes with
// STM_SETICON).
struct SDialogItem {
    int id = IDC_STATIC;
    std::u16string className; // "BUTTON", "STATIC", "EDIT", "SysTreeView32", or a registered one
    std::u16string text;
    DWORD style = WS_VISIBLE;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    DWORD exStyle = 0;
};

// A dialog: caption, style, size in dialog units of its font, and the controls in Tab order.
// The face is looked up through the GDI layer ("MS UI Gothic" maps to an IPA face); the size in
// points becomes a character height of -MulDiv(points, 96, 72) pixels.
struct SDialogTemplate {
    int id = 0;
    std::u16string caption;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    std::u16string fontFace = u"MS UI Gothic";
    int pointSize = 9;
    bool pixels = false; // sizes are pixels rather than dialog units (built-in dialogs)
    std::vector<SDialogItem> items;
};

// Registers (or replaces) the template for its resource id; DialogBoxParamW(hInst,
// MAKEINTRESOURCEW(id), ...) then finds it, whatever the instance.
void RegisterDialogTemplate(const SDialogTemplate& dialogTemplate);
bool UnregisterDialogTemplate(int id);
const SDialogTemplate* FindDialogTemplate(int id);

// Dialogs straight from a template that is not registered.
INT_PTR DialogBoxTemplate(const SDialogTemplate& dialogTemplate, HWND owner, DLGPROC proc,
                          LPARAM initParam);
HWND CreateDialogTemplate(const SDialogTemplate& dialogTemplate, HWND parent, DLGPROC proc,
                          LPARAM initParam);

// ---- controls --------------------------------------------------------------------------------

// A control class: its window procedure runs like any window procedure; it paints itself when
// it receives WM_PRINTCLIENT with wParam = a painter context (platform/dialog/DialogPaint.h).
// Registered classes are (re)registered with the window layer whenever a dialog is created.
// The built-in classes are "BUTTON", "STATIC", "EDIT" and "SysTreeView32".
void RegisterControlClass(const std::u16string& name, WNDPROC proc, int extraBytes);

// ---- pictures for statics ---------------------------------------------------------------------

// A picture for STM_SETIMAGE with IMAGE_BITMAP (an SS_BITMAP static takes its size); null when
// the file is missing or no PNG. The caller deletes it once no static shows it.
HBITMAP LoadBitmapFromPng(std::u16string_view path);
bool DeleteBitmap(HBITMAP bitmap);

// ---- headless answers and the record ---------------------------------------------------------

// What was shown: a template dialog (templateId set) or a message box (templateId 0).
struct SDialogRecord {
    int templateId = 0;
    std::u16string caption;
    std::u16string text; // message boxes: the message
    UINT type = 0;       // message boxes: the MB_* type
    HWND owner = nullptr;
    bool modal = false;
    INT_PTR result = 0;        // modal: what it returned
    DWORD thread = 0;          // the window layer's id of the thread that showed it
    std::u16string answeredBy; // "driver", "pushed", "script", "default", "forced", "" (user)
    bool shown = false;        // the dialog became visible at some time
};
std::vector<SDialogRecord> TakeDialogRecords();

// A modal dialog that waits for input takes its answer, in this order:
// 1. the driver, when one is installed: it is called with the dialog each time the modal loop
//    has nothing to do, and acts by messages (SendMessageW, InjectInput, EndDialog ...);
//    it returns false to leave the dialog to the next sources;
// 2. an answer pushed with PushAnswer;
// 3. a dialog answer of the input script (MIRABU_INPUT: "dialog WORD");
// 4. headless, or a run steered by a frame limit or an input script (no player waits on it): the
//    default button (DM_GETDEFID; the message box's MB_DEFBUTTONn); when pressing it leaves the
//    dialog open, IDCANCEL is sent next, and then the dialog is ended with IDCANCEL.
// An answer names a button: a number (the control id), one of "ok", "cancel", "abort", "retry",
// "ignore", "yes", "no", "close", "help", "tryagain", "continue", "default", or the button's
// text without its '&' (e.g. "はい"). The button is pressed (WM_COMMAND with BN_CLICKED), so the
// dialog procedure decides what happens. "text STRING" types STRING into the control with the
// focus instead and waits for the next answer. Answers are taken on the thread that runs the
// dialog.
void PushAnswer(int buttonId);
void PushAnswer(const std::u16string& answer);
void ClearAnswers();
using DialogDriver = std::function<bool(HWND dialog)>;
void SetDialogDriver(DialogDriver driver); // an empty function removes it

// ---- pictures --------------------------------------------------------------------------------

// Renders a top-level dialog (caption and frame included) into 0x00RRGGBB pixels.
bool RenderDialog(HWND dialog, std::vector<std::uint32_t>* pixels, int* width, int* height);
bool WriteDialogPng(HWND dialog, const std::string& path);

// The system icon behind an icon handle: 32513 (error), 32514 (question), 32515 (warning),
// 32516 (information), 32512 (application) ...; 0 for none.
int SystemIconId(HICON icon);

} // namespace mirabu::dialog
