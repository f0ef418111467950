// MessageBoxW: a dialog built from the type, with Japanese button texts, on the thread that owns
// the main window.
#include "platform/dialog/DialogInternal.h"

#include "platform/base/Sync.h"
#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace mirabu::dialog {

namespace {

constexpr int kIconId = 20;
constexpr int kTextId = 0xFFFF;

// Lives on ShowHere's stack and reaches MessageBoxProc through lParam; the pointer holds because
// the dialog is modal and ends before ShowHere returns.
struct SBoxInfo {
    UINT type = 0;
    std::vector<int> buttons;
};

// The order matters twice: it is the order on screen from left to right, and the MB_DEFBUTTON
// number indexes into it. An unknown type falls back to a single OK.
std::vector<int> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default:
            return {IDOK};
    }
}

const char16_t* ButtonText(int id) {
    switch (id) {
        case IDOK:
            return u"OK";
        case IDCANCEL:
            return u"キャンセル";
        case IDABORT:
            return u"中止(&A)";
        case IDRETRY:
            return u"再試行(&R)";
        case IDIGNORE:
            return u"無視(&I)";
        case IDYES:
            return u"はい(&Y)";
        case IDNO:
            return u"いいえ(&N)";
        case IDTRYAGAIN:
            return u"再実行(&T)";
        case IDCONTINUE:
            return u"続行(&C)";
        case IDHELP:
            return u"ヘルプ";
        default:
            return u"";
    }
}

// Null means no icon. ShowHere uses the same answer to reserve the space and create the icon
// control that MessageBoxProc fills.
LPCWSTR IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return IDI_HAND;
        case MB_ICONQUESTION:
            return IDI_QUESTION;
        case MB_ICONEXCLAMATION:
            return IDI_EXCLAMATION;
        case MB_ICONASTERISK:
            return IDI_ASTERISK;
        default:
            return nullptr;
    }
}

INT_PTR CALLBACK MessageBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: {
            auto* info = reinterpret_cast<SBoxInfo*>(lParam);
            // Stored first, since WM_COMMAND reads the record from here.
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            if (LPCWSTR icon = IconOf(info->type)) {
                SendDlgItemMessageW(dlg, kIconId, STM_SETICON,
                                    reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
            }
            // The default button number sits in bits 8 and up: MB_DEFBUTTON2 is 0x100 and gives
            // index 1. A number beyond the last button is cut to the last one. ShowHere repeats
            // this for the button style, and both must agree.
            size_t def = std::min<size_t>((info->type & MB_DEFMASK) >> 8, info->buttons.size() - 1);
            int defId = info->buttons[def];
            SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(defId), 0);
            if (HWND b = GetDlgItem(dlg, defId)) {
                SetFocus(b);
            }
            if (info->type & MB_SETFOREGROUND) {
                SetForegroundWindow(dlg);
            }
            // FALSE tells the dialog manager to leave the focus where it was just put.
            return FALSE;
        }
        case WM_COMMAND: {
            auto* info = reinterpret_cast<SBoxInfo*>(GetWindowLongPtrW(dlg, DWLP_USER));
            const int id = LOWORD(wParam);
            const auto& b = info->buttons;
            // Ids of no button in this box are ignored, so Escape, which arrives as IDCANCEL, does
            // not close a Yes/No box.
            if (std::find(b.begin(), b.end(), id) != b.end()) {
                EndDialog(dlg, id);
            } else if (id == IDCANCEL && b.size() == 1 && b[0] == IDOK) {
                EndDialog(dlg, IDOK); // Escape closes a box that only has OK
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Measures the text and buttons, lays them out in a template and runs it modally on the calling
// thread. Returns the id of the chosen button, or 0 if the dialog failed.
int ShowHere(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    SBoxInfo info;
    info.type = type;
    info.buttons = ButtonsOf(type);
    if (type & MB_HELP) {
        info.buttons.push_back(IDHELP);
    }
    const std::u16string message = text ? text : u"";
    const std::u16string title = caption ? caption : u"エラー";

    HFONT font = DialogFont(u"MS UI Gothic", -12);
    RECT work{0, 0, 1280, 760};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Five eighths of the work area less 80, kept between 200 and 600: a width of 800 gives 420,
    // and 1280 gives 720, cut to 600.
    const int maxText = std::clamp(static_cast<int>(work.right - work.left) * 5 / 8 - 80, 200, 600);
    auto lines = WrapText(font, message, maxText);
    int textW = 0;
    for (const auto& l : lines) {
        textW = std::max<int>(textW, MeasureText(font, l).cx);
    }
    const int th = FontHeight(font);
    const int textH = static_cast<int>(lines.size()) * th;
    const bool hasIcon = IconOf(type) != nullptr;
    const int margin = 14;
    const int textX = hasIcon ? margin + 32 + 12 : margin;
    const int contentH = std::max(textH, hasIcon ? 32 : 0);
    // Centres a text shorter than the icon beside it: one 12-pixel line next to the 32-pixel icon
    // starts at 14 + 10 = 24. A taller text starts at the margin.
    const int textY = margin + (contentH - textH) / 2;

    const int bh = 23, gap = 8;
    std::vector<int> bw;
    int buttonsW = 0;
    for (int id : info.buttons) {
        int w =
            std::max<int>(75, MeasureText(font, StripMnemonic(ButtonText(id), nullptr)).cx + 16);
        bw.push_back(w);
        // The gap is added before every button but the first, so two buttons of 75 need 158.
        buttonsW += w + (buttonsW ? gap : 0);
    }
    // The widest of text, button row and 180. An icon with a 100-pixel text needs 58 + 100 + 14 =
    // 172 and one button 103, so the box becomes 180 wide.
    const int clientW = std::max({textX + textW + margin, buttonsW + 2 * margin, 180});
    const int buttonsY = margin + contentH + margin + 4;
    const int clientH = buttonsY + bh + 11;

    SDialogTemplate t;
    t.id = 0;
    t.caption = title;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.exStyle = (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
    t.cx = clientW;
    t.cy = clientH;
    t.pixels = true;
    if (hasIcon) {
        t.items.push_back({kIconId, u"STATIC", u"", WS_VISIBLE | SS_ICON, margin, margin, 32, 32});
    }
    t.items.push_back({kTextId, u"STATIC", message, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textX,
                       textY, textW + 2, textH});
    // The button row is aligned to the right margin: in a box 180 wide a single 75-pixel button
    // starts at 91.
    int x = clientW - margin - buttonsW;
    const size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, info.buttons.size() - 1);
    for (size_t i = 0; i < info.buttons.size(); ++i) {
        DWORD style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                      (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        t.items.push_back({info.buttons[i], u"BUTTON", ButtonText(info.buttons[i]), style, x,
                           buttonsY, bw[i], bh});
        x += bw[i] + gap;
    }

    SDialogRecord patch;
    patch.templateId = 0;
    patch.caption = title;
    patch.text = message;
    patch.type = type;
    INT_PTR r = RunModalTemplate(t, owner, MessageBoxProc, reinterpret_cast<LPARAM>(&info), &patch);
    return r < 0 ? 0 : static_cast<int>(r);
}

// A box asked for by another thread runs on the main window's thread, from a timer of the main
// window that its message loop dispatches.
struct SRemoteBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    // Keeps a null text or caption apart from an empty one across the copy, because ShowHere gives
    // a null caption its default title.
    bool hasText;
    bool hasCaption;
    UINT type;
    int result = 0;
    bool done = false;
    std::mutex mx;
    std::condition_variable cv;
};

std::mutex& RemoteLock() {
    static std::mutex m;
    return m;
}
std::map<UINT_PTR, std::shared_ptr<SRemoteBox>>& RemoteBoxes() {
    // Allocated and never freed, so the map stays usable while static objects are destroyed at
    // exit.
    static auto* m = new std::map<UINT_PTR, std::shared_ptr<SRemoteBox>>();
    return *m;
}

void CALLBACK RemoteBoxTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // The timer would repeat, and the box below runs its own message loop that could dispatch it
    // again, so it is stopped first.
    KillTimer(hwnd, id);
    std::shared_ptr<SRemoteBox> box;
    {
        std::lock_guard lk(RemoteLock());
        auto it = RemoteBoxes().find(id);
        // The entry is missing when the waiting thread has given up; no box is shown then.
        if (it == RemoteBoxes().end()) {
            return;
        }
        box = it->second;
        RemoteBoxes().erase(it);
    }
    // Runs without either lock held, since the box can stay open for as long as the user likes.
    // The shared pointer keeps the record alive even if the waiting thread has left.
    int r = ShowHere(box->owner, box->hasText ? box->text.c_str() : nullptr,
                     box->hasCaption ? box->caption.c_str() : nullptr, box->type);
    std::lock_guard lk(box->mx);
    box->result = r;
    box->done = true;
    box->cv.notify_all();
}

int ShowOnThreadOf(HWND target, HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    auto box = std::make_shared<SRemoteBox>();
    box->owner = owner;
    box->hasText = text != nullptr;
    box->hasCaption = caption != nullptr;
    box->text = text ? text : u"";
    box->caption = caption ? caption : u"";
    box->type = type;
    static UINT_PTR nextId = 0x4D420000;
    UINT_PTR id = 0;
    {
        std::lock_guard lk(RemoteLock());
        id = nextId++;
        // Registered before the timer is set, because the timer may fire on the other thread
        // before SetTimer returns here. The lock also guards nextId.
        RemoteBoxes()[id] = box;
    }
    if (!SetTimer(target, id, 0, RemoteBoxTimer)) {
        std::lock_guard lk(RemoteLock());
        RemoteBoxes().erase(id);
        return 0;
    }
    std::unique_lock lk(box->mx);
    while (!box->done) {
        box->cv.wait_for(lk, std::chrono::milliseconds(20));
        if (box->done) {
            break;
        }
        // Released while messages are handled, so that RemoteBoxTimer can store its result.
        // Without the peek, a SendMessage from the main thread to a window of this thread would
        // block both threads.
        lk.unlock();
        MSG m{};
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // answers what is sent to this thread
        bool gone = !IsWindow(target);
        lk.lock();
        // If the target window is gone its timer will not fire, so the wait ends with 0; a result
        // that arrived in the meantime takes precedence. Taking RemoteLock while holding box->mx
        // cannot deadlock, as RemoteBoxTimer releases the first before it locks the second.
        if (gone && !box->done) {
            std::lock_guard rl(RemoteLock());
            RemoteBoxes().erase(id);
            return 0;
        }
    }
    return box->result;
}

} // namespace

} // namespace mirabu::dialog

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    using namespace mirabu::dialog;
    // Without a main window, or when called on its thread, the box runs right here. Waiting in
    // ShowOnThreadOf on that thread would block the message loop that has to dispatch the timer.
    HWND main = mirabu::GetMainWindow();
    if (main && IsWindow(main) &&
        GetWindowThreadProcessId(main, nullptr) != GetCurrentThreadId()) {
        return ShowOnThreadOf(main, owner, text, caption, type);
    }
    return ShowHere(owner, text, caption, type);
}
