// A property sheet on an ordinary dialog: one placeholder control becomes a tree list of pages
// (pages may have child pages), another the area where the chosen page's own modeless child
// dialog is shown. Switching pages asks the current page and the owner first, then destroys the
// old page dialog and creates the new one in the same place. Only one page dialog exists at a
// time. Runs on the thread that owns the dialog.
#pragma once

#include <map>

#include "platform/base/WinTypes.h"
#include "platform/dialog/CommCtrl.h"
#include "platform/dialog/WinDialog.h"

class CListPropSheet;

constexpr DWORD LISTPROP_NO_PAGE = 0xFFFFFFFF;
constexpr DWORD LISTPROP_MAX_ID = 0x10000; // page ids lie below
constexpr DWORD LISTPROP_TITLE_MAX = 64;   // characters kept of a title

// What a page is made of; given to AddPage, returned by GetPageInfo.
struct SListPropPageInfo {
    DWORD id;
    DWORD parentId;       // LISTPROP_NO_PAGE for a top-level page
    const WCHAR* title;   // null: the list shows "item <id>"
    DWORD titleLength;    // in characters
    DWORD dialogTemplate; // resource id of the page's dialog (low 16 bits)
    DLGPROC dialogProc;
    LONG_PTR userValue; // the page dialog's DWLP_USER
    LPARAM initValue;   // lParam of the page's WM_INITDIALOG
    DWORD reserved;     // kept and returned, not used
};

// One page as the sheet keeps it: the description (its title pointing at the sheet's own copy),
// the page's list item and that copy.
struct SListPropPage {
    SListPropPageInfo info;
    HTREEITEM item;
    WCHAR title[LISTPROP_TITLE_MAX + 1];
};

// Notifications, sent with the sheet's notify message (wParam 0, lParam the record).
constexpr DWORD LISTPROP_PAGE_CHANGING = 1; // to the page shown and the owner; non-zero vetoes
constexpr DWORD LISTPROP_PAGE_CHANGED = 2;  // to the owner
constexpr DWORD LISTPROP_LIST_ENTERED = 3;  // the mouse came into the list
constexpr DWORD LISTPROP_LIST_LEFT = 4;     // the mouse left it

struct SListPropPageNotify {
    DWORD code; // LISTPROP_PAGE_CHANGING or LISTPROP_PAGE_CHANGED
    CListPropSheet* sheet;
    DWORD newId;
    DWORD currentId;
    SListPropPage* newPage; // null for the empty page
    SListPropPage* currentPage;
};

struct SListPropListNotify {
    DWORD code; // LISTPROP_LIST_ENTERED or LISTPROP_LIST_LEFT
    CListPropSheet* sheet;
    DWORD listId;
};

class CListPropSheet {
public:
    CListPropSheet() = default;
    virtual ~CListPropSheet();
    CListPropSheet(const CListPropSheet&) = delete;
    CListPropSheet& operator=(const CListPropSheet&) = delete;

    // Called from the owner's WM_INITDIALOG: the list takes the place of control listItemId, the
    // empty page (template emptyTemplate) that of pageItemId.
    bool Create(HWND owner, int listItemId, int pageItemId, DWORD emptyTemplate,
                UINT notifyMessage);
    // Parents before their children.
    bool AddPage(const SListPropPageInfo* page);
    // Fills the page whose id is given in page->id.
    bool GetPageInfo(SListPropPageInfo* page) const;
    // Selects the page's list item (LISTPROP_NO_PAGE: the smallest id); the list's selection
    // notification then switches the page.
    bool SelectPage(DWORD id);
    // Switches the page area (LISTPROP_NO_PAGE: the empty page); true also when vetoed.
    bool ShowPage(DWORD id, bool force);
    bool RefreshPage() { return ShowPage(m_currentId, true); }
    bool ClosePage();
    DWORD GetCurrentPageId() const { return m_currentId; }
    void Clear();
    // The owner's dialog procedure offers every message here first and, when this answers
    // true, returns *result. A refused selection change also goes into the owner's
    // DWLP_MSGRESULT, so that the list keeps its selection.
    bool OnMessage(HWND owner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    enum class ESwitch { Failed, Vetoed, Done };

    ESwitch Switch(DWORD id, SListPropPage* page);
    HWND CreatePageDialog(HWND owner, DWORD dialogTemplate, const RECT& area);
    RECT PageArea() const;
    SListPropPage* FindPage(DWORD id);
    void NotifyList(DWORD code);

    static INT_PTR CALLBACK PageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_owner = nullptr;
    HWND m_list = nullptr;
    HWND m_page = nullptr;
    DWORD m_emptyTemplate = 0;
    UINT m_notifyMessage = 0;
    BYTE m_tracking = 0;
    std::map<DWORD, SListPropPage> m_pages;
    DWORD m_currentId = LISTPROP_NO_PAGE;
    SListPropPage* m_current = nullptr;
    WNDPROC m_listProc = nullptr;
    LONG_PTR m_listUserData = 0;
    RECT m_pageArea{0, 0, 0, 0}; // where the last page dialog was placed
};

// CallWindowProcW to a saved procedure; a missing one is logged and answers 0.
LRESULT CallSubclassedProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
