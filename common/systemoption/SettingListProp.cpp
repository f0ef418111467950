/*
 * Builds the settings window, fills its page sheet from the caller's table and turns window
 * messages into calls of the caller's callbacks. SetDesc has to run before RunModal or
 * CreateModeless, since the window reads pages and callbacks from m_Desc while it opens.
 * DialogProc finds the frame through the window's user data and passes messages to Handle, which
 * offers them to the sheet first. Buttons and the sheet's list report the mouse to OnHover and
 * OnLeave, which share one timer and m_DescriptionId to decide when the description text goes.
 */
#include "common/systemoption/SettingListProp.h"

#include <string>

#include "common/main.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/utilitys/Utility.h"
#include "common/utilitys/WindowUtil.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/DialogSystem.h"

namespace {

constexpr UINT_PTR kDescriptionTimer = 1;
constexpr size_t kTitleLimit = 1024;

const SettingControlHelp s_FrameHelp[] = {
    {{IDOK, 0, 0, 0}, u"変更した設定を保存してダイアログを閉じます。"},
    {{IDCANCEL, 0, 0, 0}, u"設定を変更せずダイアログを閉じます。\n変更した設定は破棄されます。"},
    {{IDC_SETTING_TREE, 0, 0, 0}, u"設定を行うぺージ（分類）をここから選択してください。"},
    {{IDC_SETTING_RESET_ALL, 0, 0, 0}, u"全ての設定を初期状態に戻します。"},
    {{IDC_SETTING_RESET_PAGE, 0, 0, 0}, u"現在表示されているページの設定を初期状態に戻します。"},
    {{-1, 0, 0, 0}, nullptr},
};

// Returns the row whose ids contain id, or null when the table is null or has no match. A 0 in ids
// is an empty slot, so an id of 0 never matches. Only a row whose first id is -1 ends the search,
// so a table must have one.
const SettingControlHelp* FindHelp(const SettingControlHelp* table, INT32 id) {
    for (; table != nullptr && table->ids[0] != -1; ++table) {
        for (INT32 candidate : table->ids) {
            if (candidate != 0 && candidate == id) {
                return table;
            }
        }
    }
    return nullptr;
}

// Stands in for callbacks the caller left null, so the places that call them need no null test.
bool AnswerTrue(HWND, LPARAM, void*) {
    return true;
}

bool Failed(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    return false;
}

} // namespace

// Turns the stream of WM_MOUSEMOVE messages into one OnHover per visit: m_Inside is set at the
// first move and cleared by WM_MOUSELEAVE. The messages are only watched; no result is written.
bool CSettingDialogLPItem::WindowProc(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_MOUSEMOVE && !m_Inside) {
        m_Inside = true;
        // Windows sends WM_MOUSELEAVE only when asked, and one request gives one message, so
        // tracking is requested again on each entry.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, HOVER_DEFAULT};
        TrackMouseEvent(&track);
        if (m_pFrame != nullptr) {
            m_pFrame->OnHover(GetDlgCtrlID(hwnd), nullptr);
        }
    } else if (message == WM_MOUSELEAVE && m_Inside) {
        m_Inside = false;
        if (m_pFrame != nullptr) {
            m_pFrame->OnLeave(GetDlgCtrlID(hwnd));
        }
    }
    return false;
}

CSettingListProp::~CSettingListProp() {
    Close();
}

bool CSettingListProp::SetDesc(const SettingListPropDesc* desc) {
    if (desc == nullptr || desc->pages == nullptr || desc->pageSize < sizeof(SettingListPropPage)) {
        return Failed(SRCLOC);
    }
    // Only the block is copied. The page table and the context stay the caller's and must outlive
    // the dialog, because FindPage and the callbacks use them while it is open.
    m_Desc = *desc;
    for (SettingListPropCallback* callback :
         {&m_Desc.onInit, &m_Desc.onDestroy, &m_Desc.onOk, &m_Desc.onCancel, &m_Desc.onReset,
          &m_Desc.onPageChanged, &m_Desc.onCanLeave, &m_Desc.onHelp}) {
        if (*callback == nullptr) {
            *callback = &AnswerTrue;
        }
    }
    return true;
}

INT_PTR CSettingListProp::RunModal(HWND parent) {
    // Set before the window exists, because EndWith and Close choose between EndDialog and
    // DestroyWindow by it.
    m_Modal = true;
    m_Result = 0;
    RegisterSettingFrameTemplates();
    return DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(IDD_SETTING_FRAME), parent, &DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

HWND CSettingListProp::CreateModeless(HWND parent) {
    m_Modal = false;
    m_Result = 0;
    RegisterSettingFrameTemplates();
    HWND dialog = CreateDialogParamW(g_hInstance, MAKEINTRESOURCEW(IDD_SETTING_FRAME), parent,
                                     &DialogProc, reinterpret_cast<LPARAM>(this));
    if (dialog != nullptr) {
        ShowWindow(dialog, SW_SHOW);
    }
    return dialog;
}

// Does nothing when no window is recorded, so the destructor can call it at any time. It asks
// neither onOk nor onCancel.
void CSettingListProp::Close() {
    if (m_hWnd == nullptr) {
        return;
    }
    m_Result = 0;
    if (m_Modal) {
        EndDialog(m_hWnd, 0);
    } else {
        DestroyWindow(m_hWnd);
    }
}

void CSettingListProp::EndWith(BYTE result) {
    // The result is stored first: DestroyWindow sends WM_DESTROY before it returns, and OnDestroy
    // copies m_Result into the close info.
    m_Result = result;
    if (m_Modal) {
        EndDialog(m_hWnd, result);
    } else {
        DestroyWindow(m_hWnd);
    }
}

// Steps through the table by m_Desc.pageSize bytes, as a caller's row may be larger than
// SettingListPropPage. The row with page id -1 must exist, because nothing else ends the loop when
// the id is not found.
const SettingListPropPage* CSettingListProp::FindPage(INT32 id) const {
    const auto* bytes = static_cast<const BYTE*>(m_Desc.pages);
    for (;; bytes += m_Desc.pageSize) {
        const auto* page = reinterpret_cast<const SettingListPropPage*>(bytes);
        if (page->pageId == -1) {
            return nullptr;
        }
        if (page->pageId == id) {
            return page;
        }
    }
}

INT_PTR CALLBACK CSettingListProp::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* frame = reinterpret_cast<CSettingListProp*>(lParam);
        // Later messages carry no frame pointer, so it is kept in the window. Messages that come
        // before WM_INITDIALOG, or after OnDestroy clears the slot, find null below and get
        // default handling.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        if (frame == nullptr) {
            return Failed(SRCLOC);
        }
        frame->m_hWnd = dialog;
        frame->OnInitDialog(dialog);
        return FALSE; // the focus is on the tree
    }
    auto* frame = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (frame == nullptr) {
        return FALSE;
    }
    return frame->Handle(dialog, message, wParam, lParam);
}

bool CSettingListProp::OnInitDialog(HWND dialog) {
    // The :: picks the Windows function over the class's own GetWindow. A dialog made without a
    // parent has no owner and is centred in the work area instead.
    HWND parent = ::GetWindow(dialog, GW_OWNER);
    if (parent != nullptr) {
        CenterWindowOverWindow(parent, dialog, false);
    } else {
        CenterWindowInWorkArea(dialog, false);
    }
    m_DescriptionId = -1;
    m_TimerId = SetTimer(dialog, kDescriptionTimer, SETTING_DESCRIPTION_DELAY, nullptr);
    if (!m_Sheet.Create(dialog, IDC_SETTING_TREE, IDC_SETTING_PAGE_AREA, IDD_SETTING_EMPTY,
                        SETTING_SHEET_NOTIFY)) {
        return Failed(SRCLOC);
    }
    // The loop's 4 must match both this list and the size of m_Items.
    const int buttons[] = {IDOK, IDCANCEL, IDC_SETTING_RESET_ALL, IDC_SETTING_RESET_PAGE};
    for (size_t i = 0; i < 4; ++i) {
        m_Items[i].m_pFrame = this;
        m_Items[i].m_Inside = false;
        if (!m_Items[i].Subclass(GetDlgItem(dialog, buttons[i]))) {
            return Failed(SRCLOC);
        }
    }
    const auto* bytes = static_cast<const BYTE*>(m_Desc.pages);
    for (;; bytes += m_Desc.pageSize) {
        const auto* page = reinterpret_cast<const SettingListPropPage*>(bytes);
        if (page->pageId == -1) {
            break;
        }
        SListPropPageInfo info{};
        info.id = static_cast<DWORD>(page->pageId);
        info.parentId = page->parentId < 0 ? LISTPROP_NO_PAGE : static_cast<DWORD>(page->parentId);
        info.title = page->title;
        info.titleLength = page->title != nullptr
                               ? static_cast<DWORD>(std::u16string_view(page->title).size())
                               : 0;
        info.dialogTemplate = page->dialogTemplate;
        info.dialogProc = page->dialogProc;
        info.userValue = reinterpret_cast<LONG_PTR>(m_Desc.context);
        // The row's own address goes along with the page, so a page-change callback can get back
        // to the caller's full record, including fields the frame does not know.
        info.initValue = reinterpret_cast<LPARAM>(page);
        if (!m_Sheet.AddPage(&info)) {
            return Failed(SRCLOC);
        }
    }
    if (!m_Desc.onInit(dialog, 0, m_Desc.context)) {
        return Failed(SRCLOC);
    }
    const DWORD start =
        m_Desc.startPage < 0 ? LISTPROP_NO_PAGE : static_cast<DWORD>(m_Desc.startPage);
    // A start page that cannot be selected is logged but does not stop the dialog from opening.
    if (!m_Sheet.SelectPage(start)) {
        Failed(SRCLOC);
    }
    SetFocus(GetDlgItem(dialog, IDC_SETTING_TREE));
    return true;
}

// The shown page is refreshed only after onReset returns true; a false answer leaves it as it is
// and is not logged.
void CSettingListProp::Reset(INT32 page) {
    if (m_Desc.onReset(m_hWnd, page, m_Desc.context) && !m_Sheet.RefreshPage()) {
        Failed(SRCLOC);
    }
}

INT_PTR CSettingListProp::Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT sheetResult = 0;
    // The sheet sees each message first. When it takes one, its result goes straight back, so the
    // cases below get only what it left.
    if (m_Sheet.OnMessage(dialog, message, wParam, lParam, &sheetResult)) {
        return sheetResult;
    }
    const auto current = static_cast<INT32>(m_Sheet.GetCurrentPageId());
    switch (message) {
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of wParam for itself in WM_SYSCOMMAND, so they are
            // masked off before the comparison. A true answer from onHelp also keeps the system's
            // own help cursor from starting.
            if ((wParam & 0xFFF0) == SC_CONTEXTHELP) {
                return m_Desc.onHelp(dialog, current, m_Desc.context);
            }
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_SETTING_RESET_ALL:
                    Reset(-1);
                    return TRUE;
                case IDC_SETTING_RESET_PAGE:
                    Reset(current);
                    return TRUE;
                case IDC_SETTING_HELP:
                    m_Desc.onHelp(dialog, current, m_Desc.context);
                    return TRUE;
                case IDOK:
                    if (m_Desc.onOk(dialog, 0, m_Desc.context)) {
                        EndWith(1);
                    }
                    return TRUE;
                case IDCANCEL:
                    // Esc and the title bar's close box arrive as IDCANCEL too, so a false answer
                    // here keeps the dialog open for them as well.
                    if (m_Desc.onCancel(dialog, 0, m_Desc.context)) {
                        EndWith(0);
                    }
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_TIMER:
            if (wParam == kDescriptionTimer) {
                m_DescriptionId = -1;
                SetDlgItemTextW(dialog, IDC_SETTING_DESCRIPTION, u"");
                // A window timer repeats until it is killed. Setting m_TimerId to 0 lets
                // StartClearTimer arm it again.
                KillTimer(dialog, kDescriptionTimer);
                m_TimerId = 0;
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            OnDestroy(dialog);
            return FALSE;
        case SETTING_SHEET_NOTIFY:
            OnSheetNotify(dialog, lParam);
            // A dialog procedure hands back a message result through DWLP_MSGRESULT and by
            // returning TRUE.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

void CSettingListProp::OnDestroy(HWND dialog) {
    // The page id is read before ClosePage and Clear run, so onDestroy learns which page was
    // showing. The struct lives on this stack, so the callback must not keep its address.
    SSettingCloseInfo close{static_cast<INT32>(m_Sheet.GetCurrentPageId()), m_Result};
    if (!m_Desc.onCanLeave(dialog, 0, m_Desc.context)) {
        Failed(SRCLOC);
        return;
    }
    m_Sheet.ClosePage();
    if (!m_Desc.onDestroy(dialog, reinterpret_cast<LPARAM>(&close), m_Desc.context)) {
        Failed(SRCLOC);
        return;
    }
    if (m_TimerId != 0) {
        KillTimer(dialog, kDescriptionTimer);
        m_TimerId = 0;
    }
    for (CSettingDialogLPItem& item : m_Items) {
        item.Release();
    }
    m_Sheet.Clear();
    // From here DialogProc finds no frame and ignores what still arrives, such as WM_NCDESTROY.
    // With m_hWnd null, a late OnHover, StartClearTimer or Close does nothing.
    SetWindowLongPtrW(dialog, DWLP_USER, 0);
    m_hWnd = nullptr;
}

void CSettingListProp::OnSheetNotify(HWND dialog, LPARAM lParam) {
    // Each notification struct handled here begins with its code, which decides the type lParam is
    // cast to.
    const auto code = *reinterpret_cast<const DWORD*>(lParam);
    switch (code) {
        case LISTPROP_PAGE_CHANGING: {
            const auto* notify = reinterpret_cast<const SListPropPageNotify*>(lParam);
            if (notify->sheet == &m_Sheet && !m_Desc.onCanLeave(dialog, 0, m_Desc.context)) {
                Failed(SRCLOC);
            }
            return;
        }
        case LISTPROP_PAGE_CHANGED: {
            const auto* notify = reinterpret_cast<const SListPropPageNotify*>(lParam);
            if (notify->sheet != &m_Sheet) {
                return;
            }
            SetTitle(dialog, notify->newId);
            const SettingListPropPage* page = FindPage(static_cast<INT32>(notify->newId));
            EnableWindow(GetDlgItem(dialog, IDC_SETTING_RESET_PAGE),
                         page != nullptr && (page->flags & SETTING_PAGE_RESETTABLE) != 0);
            if (page == nullptr) {
                Failed(SRCLOC);
                return;
            }
            m_Desc.onPageChanged(dialog, lParam, m_Desc.context);
            return;
        }
        case LISTPROP_LIST_ENTERED:
        case LISTPROP_LIST_LEFT: {
            const auto* notify = reinterpret_cast<const SListPropListNotify*>(lParam);
            if (notify->sheet != &m_Sheet) {
                return;
            }
            if (code == LISTPROP_LIST_ENTERED) {
                OnHover(static_cast<INT32>(notify->listId), nullptr);
            } else {
                OnLeave(static_cast<INT32>(notify->listId));
            }
            return;
        }
        default:
            return;
    }
}

// Builds the path from the shown page upwards, putting each parent in front. For a page 17 with
// parent 15 and grandparent 14, path grows from アナログ入力調整 to DirectInput > アナログ入力調整 and then to
// ゲームコントローラ > DirectInput > アナログ入力調整. If the sheet does not know a page on the way, the window
// keeps its old title.
void CSettingListProp::SetTitle(HWND dialog, DWORD pageId) {
    std::u16string path;
    SListPropPageInfo info{};
    info.id = pageId;
    // The limit ends the walk if parent links ever form a loop.
    for (int depth = 0; depth < 64; ++depth) {
        if (!m_Sheet.GetPageInfo(&info)) {
            Failed(SRCLOC);
            return;
        }
        const std::u16string title = info.title != nullptr ? info.title : u"";
        path = path.empty() ? title : title + u" > " + path;
        if (info.parentId == LISTPROP_NO_PAGE) {
            break;
        }
        info.id = info.parentId;
    }
    DWORD major = 0, minor = 0, build = 0, revision = 0;
    GetVersionNumbers(&major, &minor, &build, &revision);
    WCHAR text[kTitleLimit + 1];
    mirabu::FormatW(text, kTitleLimit + 1, u"%s ( %s ver. %u.%u.%u.%u ) - [ %s ]", u"環境設定",
                    g_GameTitle, major, minor, build, revision, path.c_str());
    SetWindowTextW(dialog, text);
}

void CSettingListProp::ShowDescription(INT32 id, const WCHAR* text) {
    // A waiting clear timer would wipe the new text. Killing it means that moving to another
    // button within 500 ms swaps the texts with no empty box between.
    if (m_TimerId != 0) {
        KillTimer(m_hWnd, kDescriptionTimer);
        m_TimerId = 0;
    }
    m_DescriptionId = id;
    SetDlgItemTextW(m_hWnd, IDC_SETTING_DESCRIPTION, text);
}

void CSettingListProp::StartClearTimer() {
    // A timer already running is left alone, so repeated calls do not put off the clearing.
    if (m_TimerId == 0 && m_hWnd != nullptr) {
        m_TimerId = SetTimer(m_hWnd, kDescriptionTimer, SETTING_DESCRIPTION_DELAY, nullptr);
    }
}

void CSettingListProp::OnHover(INT32 id, const SettingControlHelp* table) {
    if (m_hWnd == nullptr) {
        return;
    }
    const SettingControlHelp* row = FindHelp(table != nullptr ? table : s_FrameHelp, id);
    if (row != nullptr) {
        ShowDescription(id, row->text);
    } else if (table == nullptr) {
        // Only frame controls without a row start the clearing; a page control without one leaves
        // the text standing.
        StartClearTimer();
    }
}

void CSettingListProp::OnLeave(INT32 id) {
    // A negative id applies to whatever is shown. Otherwise only the described control counts:
    // once Cancel's text is up, a late leave from OK does not match m_DescriptionId and the text
    // stays.
    if (id < 0 || id == m_DescriptionId) {
        StartClearTimer();
    }
}

// ---- templates --------------------------------------------------------------------------------

void RegisterSettingFrameTemplates() {
    using mirabu::dialog::SDialogItem;
    using mirabu::dialog::SDialogTemplate;
    if (mirabu::dialog::FindDialogTemplate(IDD_SETTING_FRAME) != nullptr) {
        return;
    }
    SDialogTemplate frame;
    frame.id = IDD_SETTING_FRAME;
    frame.caption = u"環境設定";
    frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    frame.cx = 404;
    frame.cy = 300;
    // Item order is also the tab order, so the buttons are added from left to right.
    auto add = [&](int id, const char16_t* cls, const char16_t* text, DWORD style, int x, int y,
                   int cx, int cy) {
        SDialogItem item;
        item.id = id;
        item.className = cls;
        item.text = text;
        item.style = style;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        frame.items.push_back(item);
    };
    add(IDC_SETTING_TREE, u"STATIC", u"", WS_VISIBLE | SS_ETCHEDFRAME, 7, 7, 100, 221);
    // Marks the place for the pages; OnInitDialog gives its id to the sheet. It is not visible
    // itself, and its 287 by 221 size equals that of the empty page template below.
    add(IDC_SETTING_PAGE_AREA, u"STATIC", u"", SS_ETCHEDFRAME, 111, 7, 287, 221);
    add(IDC_STATIC, u"BUTTON", u"説明", WS_VISIBLE | BS_GROUPBOX, 7, 230, 391, 40);
    add(IDC_SETTING_DESCRIPTION, u"STATIC", u"", WS_VISIBLE | SS_LEFT, 13, 241, 379, 26);
    add(IDC_STATIC, u"STATIC", u"", WS_VISIBLE | SS_ETCHEDHORZ, 7, 275, 391, 1);
    add(IDC_SETTING_RESET_ALL, u"BUTTON", u"全て初期化(&X)",
        WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 7, 280, 70, 14);
    add(IDC_SETTING_RESET_PAGE, u"BUTTON", u"現在のページを初期化(&U)",
        WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 81, 280, 100, 14);
    add(IDC_SETTING_HELP, u"BUTTON", u"ヘルプ(&H)", WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 212,
        280, 60, 14);
    add(IDOK, u"BUTTON", u"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 276, 280, 58, 14);
    // The right edges line up: 340 + 58 = 398, as do 7 + 391 for the description box and 111 + 287
    // for the page area.
    add(IDCANCEL, u"BUTTON", u"キャンセル", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 340, 280, 58,
        14);
    mirabu::dialog::RegisterDialogTemplate(frame);

    SDialogTemplate empty;
    empty.id = IDD_SETTING_EMPTY;
    empty.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
    empty.cx = 287;
    empty.cy = 221;
    mirabu::dialog::RegisterDialogTemplate(empty);
}
