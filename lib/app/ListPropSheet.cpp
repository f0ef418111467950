/*
 * Builds a tree list and a swappable child dialog on an owner dialog and keeps the two in step
 * through window messages. Create puts both in place of two placeholder controls, and AddPage then
 * fills the tree, each item carrying the address of its page record. A new tree selection arrives
 * as a notification in OnMessage, which finds the record and runs Switch; ShowPage reaches Switch
 * directly. The two window procedures find the sheet through the window's user data, and on
 * WM_DESTROY they reset the sheet's handles, so whoever destroys a window leaves no stale handle
 * behind.
 */
#include "lib/app/ListPropSheet.h"

#include <algorithm>

#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace {

constexpr DWORD kListStyle = 0x50010037; // child, visible, tab stop, buttons, lines, no drag

// A control's rectangle in its dialog's client coordinates.
bool AreaInOwner(HWND owner, HWND control, RECT* area) {
    RECT wr{};
    if (control == nullptr || !GetWindowRect(control, &wr)) {
        return false;
    }
    POINT topLeft{wr.left, wr.top};
    // Only the corner is converted; the size comes from the screen rectangle. With the client
    // origin at (100, 200), a control at (110, 220)-(310, 420) gives (10, 20)-(210, 220). The
    // output is written only on success, which PageArea relies on for its fallback.
    ScreenToClient(owner, &topLeft);
    *area = {topLeft.x, topLeft.y, topLeft.x + (wr.right - wr.left),
             topLeft.y + (wr.bottom - wr.top)};
    return true;
}

HINSTANCE InstanceOf(HWND window) {
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}

} // namespace

LRESULT CallSubclassedProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (proc == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0;
    }
    // CallWindowProcW is needed because a value read from GWLP_WNDPROC may be a handle that only
    // this function understands, not a callable address.
    return CallWindowProcW(proc, hwnd, message, wParam, lParam);
}

CListPropSheet::~CListPropSheet() {
    Clear();
}

bool CListPropSheet::Create(HWND owner, int listItemId, int pageItemId, DWORD emptyTemplate,
                            UINT notifyMessage) {
    Clear();
    const HINSTANCE instance = InstanceOf(owner);
    const LRESULT font = SendMessageW(owner, WM_GETFONT, 0, 0);

    HWND placeholder = GetDlgItem(owner, listItemId);
    RECT listArea{};
    if (!AreaInOwner(owner, placeholder, &listArea)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Measured first, then destroyed: the list is created with the same control id, which must not
    // stay in use by the placeholder.
    DestroyWindow(placeholder);
    m_list = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_TREEVIEWW, u"", kListStyle, listArea.left, listArea.top,
        listArea.right - listArea.left, listArea.bottom - listArea.top, owner,
        reinterpret_cast<HMENU>(static_cast<LONG_PTR>(listItemId)), instance, this);
    if (m_list == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    SendMessageW(m_list, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    // Both old values are saved before they are replaced, because ListProc forwards every message
    // to m_listProc and puts both back on WM_DESTROY.
    m_listProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_list, GWLP_WNDPROC));
    m_listUserData = GetWindowLongPtrW(m_list, GWLP_USERDATA);
    SetWindowLongPtrW(m_list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProc));
    SetWindowLongPtrW(m_list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_currentId = LISTPROP_NO_PAGE;
    m_current = nullptr;

    placeholder = GetDlgItem(owner, pageItemId);
    RECT pageArea{};
    if (!AreaInOwner(owner, placeholder, &pageArea)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    DestroyWindow(placeholder);
    m_emptyTemplate = emptyTemplate;
    // Until a page is chosen the sheet stands on id 0 with no page record.
    m_currentId = 0;
    // m_current is null here, so PageProc attaches the dialog without calling a page's dialogProc.
    m_page = CreatePageDialog(owner, emptyTemplate, pageArea);
    if (m_page == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_owner = owner;
    m_notifyMessage = notifyMessage;
    m_tracking = 0;
    return true;
}

bool CListPropSheet::AddPage(const SListPropPageInfo* page) {
    // Refuses an id out of range, a duplicate, or a parent not yet added. The range check also
    // keeps LISTPROP_NO_PAGE from ever being a page id. The page's dialogProc is stored unchecked
    // and must be valid, since PageProc calls it directly.
    if (page == nullptr || page->id >= LISTPROP_MAX_ID || m_pages.count(page->id) != 0 ||
        (page->parentId != LISTPROP_NO_PAGE && m_pages.count(page->parentId) == 0)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The address of this record goes into the tree item and later into m_current. That works
    // because std::map never moves its elements when others are added or erased.
    SListPropPage& record = m_pages[page->id];
    record.info = *page;
    record.item = nullptr;
    // The kept length describes the kept copy, so a reader of GetPageInfo stays inside it.
    const DWORD length =
        page->title != nullptr ? std::min(page->titleLength, LISTPROP_TITLE_MAX) : 0;
    // A titleLength of 100 is cut to 64, and the terminator lands in title[64], the last slot. A
    // null title copies nothing, so GetPageInfo later returns an empty string instead of null.
    std::copy(page->title, page->title + length, record.title);
    record.title[length] = 0;
    record.info.title = record.title;
    record.info.titleLength = length;

    WCHAR itemText[32];
    TVINSERTSTRUCTW insert{};
    insert.hParent = page->parentId == LISTPROP_NO_PAGE ? TVI_ROOT : m_pages[page->parentId].item;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    if (page->title != nullptr) {
        insert.item.pszText = record.title;
    } else {
        // A local buffer is enough, because the tree view copies the text while inserting.
        mirabu::FormatW(itemText, 32, u"item %u", page->id);
        insert.item.pszText = itemText;
    }
    insert.item.lParam = reinterpret_cast<LPARAM>(&record);
    const auto item = reinterpret_cast<HTREEITEM>(
        SendMessageW(m_list, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (item == nullptr) {
        // Without an item the page could not be selected, so the record goes too and the id is
        // free for another try.
        m_pages.erase(page->id);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    record.item = item;
    // Expanding comes after the insertion, since an item without children cannot be expanded.
    SendMessageW(m_list, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(insert.hParent));
    return true;
}

bool CListPropSheet::GetPageInfo(SListPropPageInfo* page) const {
    if (page == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The id is the input and the rest is overwritten. The returned title points into the sheet's
    // record and stays valid until Clear.
    const auto found = m_pages.find(page->id);
    if (found == m_pages.end()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    *page = found->second.info;
    return true;
}

bool CListPropSheet::SelectPage(DWORD id) {
    if (m_pages.empty()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The map is ordered by id, so its first element is the page with the smallest id.
    const SListPropPage* page = id == LISTPROP_NO_PAGE ? &m_pages.begin()->second : FindPage(id);
    if (page == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The page changes inside this call, when the tree's notification reaches OnMessage by way of
    // the owner. The true returned below does not tell whether it did.
    SendMessageW(m_list, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(page->item));
    return true;
}

bool CListPropSheet::ShowPage(DWORD id, bool force) {
    if (!force && id == m_currentId) {
        return true;
    }
    SListPropPage* page = nullptr;
    if (id != LISTPROP_NO_PAGE) {
        page = FindPage(id);
        if (page == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
    }
    return Switch(id, page) != ESwitch::Failed;
}

CListPropSheet::ESwitch CListPropSheet::Switch(DWORD id, SListPropPage* page) {
    // Taken before the old dialog is destroyed, while its current position can still be read.
    const RECT area = PageArea();
    SListPropPageNotify notify{LISTPROP_PAGE_CHANGING, this, id, m_currentId, page, m_current};
    const auto notifyParam = reinterpret_cast<LPARAM>(&notify);
    // The page is asked first, and its veto spares the owner the question. As a dialog, the page
    // vetoes by setting DWLP_MSGRESULT to non-zero and returning TRUE. The empty page never
    // vetoes, because PageProc answers 0 for it.
    if ((m_page != nullptr && SendMessageW(m_page, m_notifyMessage, 0, notifyParam) != 0) ||
        SendMessageW(m_owner, m_notifyMessage, 0, notifyParam) != 0) {
        return ESwitch::Vetoed;
    }
    if (m_page != nullptr) {
        // m_current must still name the old page here, because PageProc passes WM_DESTROY on to
        // that page's dialogProc.
        DestroyWindow(m_page);
    }
    m_page = nullptr;
    m_currentId = LISTPROP_NO_PAGE;
    m_current = nullptr;
    if (page != nullptr) {
        // The page's procedure sees its WM_INITDIALOG through the current record.
        m_currentId = id;
        m_current = page;
        m_page = CreatePageDialog(m_owner, page->info.dialogTemplate, area);
        if (m_page == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            m_currentId = LISTPROP_NO_PAGE;
            m_current = nullptr;
            return ESwitch::Failed;
        }
    } else {
        m_page = CreatePageDialog(m_owner, m_emptyTemplate, area);
        if (m_page == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return ESwitch::Failed;
        }
    }
    // The record filled before the switch is reused, so going from page 3 to page 7 still reports
    // currentId 3 and newId 7, although m_currentId is already 7.
    notify.code = LISTPROP_PAGE_CHANGED;
    SendMessageW(m_owner, m_notifyMessage, 0, notifyParam);
    return ESwitch::Done;
}

// Closes without asking or notifying anyone. m_pageArea survives, so a later Switch puts its
// dialog in the same place.
bool CListPropSheet::ClosePage() {
    if (m_page != nullptr) {
        DestroyWindow(m_page); // the page procedure forgets the page
        m_page = nullptr;
        m_currentId = LISTPROP_NO_PAGE;
        m_current = nullptr;
    }
    return true;
}

// Both windows go before the records: the tree items hold record addresses, and the page's
// WM_DESTROY still calls dialogProc through m_current.
void CListPropSheet::Clear() {
    if (m_list != nullptr) {
        DestroyWindow(m_list);
        m_list = nullptr;
    }
    if (m_page != nullptr) {
        DestroyWindow(m_page);
        m_page = nullptr;
    }
    m_owner = nullptr;
    m_currentId = LISTPROP_NO_PAGE;
    m_current = nullptr;
    m_pages.clear();
}

bool CListPropSheet::OnMessage(HWND owner, UINT message, WPARAM wParam, LPARAM lParam,
                               LRESULT* result) {
    // The page's dialogProc receives the owner's window handle here, not that of its own dialog.
    if (message == WM_ACTIVATE) {
        if (m_current == nullptr) {
            return false;
        }
        *result = m_current->info.dialogProc(owner, message, wParam, lParam);
        return true;
    }
    if (message != WM_NOTIFY || lParam == 0) {
        return false;
    }
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->hwndFrom != m_list || m_list == nullptr || header->code != TVN_SELCHANGINGW) {
        return false;
    }
    const LPARAM chosen = reinterpret_cast<const NMTREEVIEWW*>(lParam)->itemNew.lParam;
    if (chosen == 0) {
        return false;
    }
    // The item names its record by address; it is looked up rather than trusted.
    SListPropPage* page = nullptr;
    for (auto& [id, record] : m_pages) {
        if (reinterpret_cast<LPARAM>(&record) == chosen) {
            page = &record;
        }
    }
    if (page != nullptr && page->info.id == m_currentId) {
        return false;
    }
    // The switch runs while the tree is still asking, so a page that cannot be created stops the
    // selection from moving.
    if (page == nullptr || Switch(page->info.id, page) == ESwitch::Failed) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        *result = 1;
        SetWindowLongPtrW(owner, DWLP_MSGRESULT, 1);
        return true;
    }
    return false;
}

HWND CListPropSheet::CreatePageDialog(HWND owner, DWORD dialogTemplate, const RECT& area) {
    // PageProc handles WM_INITDIALOG inside this call, before the dialog is moved to its area and
    // before the caller has stored it in m_page.
    HWND dialog =
        CreateDialogParamW(InstanceOf(owner), MAKEINTRESOURCEW(static_cast<WORD>(dialogTemplate)),
                           owner, &PageProc, reinterpret_cast<LPARAM>(this));
    if (dialog == nullptr) {
        return nullptr;
    }
    m_pageArea = area;
    MoveWindow(dialog, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
    ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

// Where the page dialog shown now stands; after it was destroyed from outside, where it stood.
RECT CListPropSheet::PageArea() const {
    RECT area = m_pageArea;
    if (m_page != nullptr) {
        AreaInOwner(m_owner, m_page, &area);
    }
    return area;
}

SListPropPage* CListPropSheet::FindPage(DWORD id) {
    const auto found = m_pages.find(id);
    return found == m_pages.end() ? nullptr : &found->second;
}

void CListPropSheet::NotifyList(DWORD code) {
    SListPropListNotify notify{code, this, static_cast<DWORD>(GetDlgCtrlID(m_list))};
    SendMessageW(m_owner, m_notifyMessage, 0, reinterpret_cast<LPARAM>(&notify));
}

INT_PTR CALLBACK CListPropSheet::PageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* sheet = reinterpret_cast<CListPropSheet*>(lParam);
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        if (sheet->m_current == nullptr) {
            return TRUE;
        }
        const SListPropPageInfo& info = sheet->m_current->info;
        // Set before the page's own WM_INITDIALOG, so that the page can already read its DWLP_USER
        // value there.
        SetWindowLongPtrW(dialog, DWLP_USER, info.userValue);
        info.dialogProc(dialog, WM_INITDIALOG, wParam, info.initValue);
        return TRUE;
    }
    auto* sheet = reinterpret_cast<CListPropSheet*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    if (sheet == nullptr) {
        return TRUE; // not attached yet
    }
    if (message == WM_DESTROY) {
        if (sheet->m_current != nullptr) {
            sheet->m_current->info.dialogProc(dialog, message, wParam, lParam);
        }
        // With the user data cleared, messages that follow WM_DESTROY stop at the null check above
        // and no longer touch the sheet.
        SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        sheet->m_page = nullptr;
        sheet->m_current = nullptr;
        sheet->m_currentId = LISTPROP_NO_PAGE;
        return TRUE;
    }
    if (sheet->m_current != nullptr) {
        return sheet->m_current->info.dialogProc(dialog, message, wParam, lParam);
    }
    return 0;
}

LRESULT CALLBACK CListPropSheet::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* sheet = reinterpret_cast<CListPropSheet*>(GetWindowLongPtrW(list, GWLP_USERDATA));
    if (sheet == nullptr) {
        return DefWindowProcW(list, message, wParam, lParam);
    }
    // Read up front because the WM_DESTROY case clears m_listProc, yet the tree view must still
    // receive that message to release its own data.
    const WNDPROC previous = sheet->m_listProc;
    switch (message) {
        case WM_MOUSEMOVE:
            if (!sheet->m_tracking) {
                // A TME_LEAVE request ends once WM_MOUSELEAVE is delivered. m_tracking therefore
                // limits it, and the entered notification, to one per stay, and the next move
                // after leaving asks again.
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, list, HOVER_DEFAULT};
                TrackMouseEvent(&track);
                sheet->m_tracking = 1;
                sheet->NotifyList(LISTPROP_LIST_ENTERED);
            }
            break;
        case WM_MOUSELEAVE:
            if (sheet->m_tracking) {
                sheet->m_tracking = 0;
                sheet->NotifyList(LISTPROP_LIST_LEFT);
            }
            break;
        case WM_DESTROY:
            SetWindowLongPtrW(list, GWLP_USERDATA, sheet->m_listUserData);
            SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sheet->m_listProc));
            sheet->m_listProc = nullptr;
            sheet->m_listUserData = 0;
            sheet->m_list = nullptr;
            break;
        default:
            break;
    }
    return CallSubclassedProc(previous, list, message, wParam, lParam);
}
