/*
 * Drives a CListPropSheet inside an owner dialog on headless windows and checks which page stands,
 * what the list shows, and what the pages and the owner are told. The fixture registers the
 * templates, Open creates the owner, and the owner's WM_INITDIALOG creates the sheet. From then on
 * OwnerProc offers each message to the sheet first. The dialog procedures are plain functions, so
 * they reach the running test through g_seen and g_sheet, which must be set before Open; they log
 * events in SSeen for the tests to compare.
 */
#include "lib/app/ListPropSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lib/app/LogTestSupport.h"
#include "tests/platform/dialog/DialogTestUtil.h"

using namespace dtest;

namespace {

constexpr int kListId = 1142;
constexpr int kAreaId = 1143;
constexpr int kOwnerTemplate = 170;
constexpr int kEmptyTemplate = 171;
constexpr int kPageTemplate = 201; // every page of these tests; the pages tell themselves apart
// Not registered by the fixture, so a page that uses it can be added but its dialog cannot be
// created.
constexpr int kMissingTemplate = 299;
constexpr int kEmptyMarkId = 1700; // a control only the empty page has
// Handed to Create as the message number for the sheet's notifications; lParam points to a
// structure that begins with the code.
constexpr UINT kNotify = WM_APP;

// What the callbacks saw, plus two switches that make them refuse a change. Notifications are
// stored as copies, because the procedures see them only through lParam during the message.
struct SSeen {
    struct SPageEvent {
        UINT message;
        HWND hwnd;
        LPARAM lParam;
        LONG_PTR user; // DWLP_USER at WM_INITDIALOG
    };
    std::vector<SPageEvent> page;
    std::vector<SListPropPageNotify> changes; // codes 1 and 2 seen by the owner
    std::vector<SListPropListNotify> mouse;   // codes 3 and 4
    std::vector<DWORD> pageChanging;          // code 1 as the page saw it: new id
    bool pageVetoes = false;
    bool ownerVetoes = false;
};

SSeen* g_seen = nullptr;
CListPropSheet* g_sheet = nullptr;

INT_PTR CALLBACK PageProc(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            // The user value is read during WM_INITDIALOG itself, so a match shows that the sheet
            // had stored it by the time the page is initialised.
            g_seen->page.push_back({msg, dlg, lParam, GetWindowLongPtrW(dlg, DWLP_USER)});
            return TRUE;
        case WM_DESTROY:
        case WM_ACTIVATE:
            g_seen->page.push_back({msg, dlg, lParam, 0});
            return TRUE;
        case kNotify: {
            const auto* n = reinterpret_cast<const SListPropPageNotify*>(lParam);
            g_seen->pageChanging.push_back(n->newId);
            // A dialog procedure answers through DWLP_MSGRESULT and returns TRUE to say that it
            // did. Returning FALSE leaves the message unanswered, and the change goes on.
            if (g_seen->pageVetoes) {
                SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// The owner as the settings dialog builds it: the sheet sees every message first.
INT_PTR CALLBACK OwnerProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        // At this point the placeholder controls exist and the owner is not shown yet, so the
        // sheet can take their places.
        EXPECT_TRUE(g_sheet->Create(dlg, kListId, kAreaId, kEmptyTemplate, kNotify));
        return TRUE;
    }
    LRESULT result = 0;
    if (g_sheet->OnMessage(dlg, msg, wParam, lParam, &result)) {
        return result;
    }
    if (msg == kNotify) {
        // The notification structures share the code as their first field, so it is read before
        // the type is chosen: the two list codes carry the smaller list structure, the rest the
        // page structure.
        const DWORD code = *reinterpret_cast<const DWORD*>(lParam);
        if (code == LISTPROP_LIST_ENTERED || code == LISTPROP_LIST_LEFT) {
            g_seen->mouse.push_back(*reinterpret_cast<const SListPropListNotify*>(lParam));
            return TRUE;
        }
        g_seen->changes.push_back(*reinterpret_cast<const SListPropPageNotify*>(lParam));
        // Only the question before a change can be refused; the code after it is a report.
        if (code == LISTPROP_PAGE_CHANGING && g_seen->ownerVetoes) {
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
        }
        return TRUE;
    }
    return FALSE;
}

mirabu::dialog::SDialogTemplate ChildTemplate(int id,
                                              std::vector<mirabu::dialog::SDialogItem> items) {
    // Replaces the style given by Template with that of a child dialog, because a page must live
    // inside the owner. DS_CONTROL lets keyboard navigation pass into its controls.
    auto t = Template(id, u"", 180, 150, std::move(items));
    t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
    return t;
}

// Builds a page whose values give away its id: page 10 gets user value 0x500A and init value
// 0x700A, so swapped or mixed-up values are noticed. An init of 0 selects the default. The title
// is only pointed to, so it must live until AddPage has run.
SListPropPageInfo Page(DWORD id, DWORD parent, const char16_t* title, LPARAM init = 0) {
    SListPropPageInfo p{};
    p.id = id;
    p.parentId = parent;
    p.title = title;
    p.titleLength = title ? static_cast<DWORD>(std::char_traits<char16_t>::length(title)) : 0;
    p.dialogTemplate = kPageTemplate;
    p.dialogProc = PageProc;
    p.userValue = 0x5000 + id;
    p.initValue = init ? init : 0x7000 + id;
    return p;
}

class ListPropSheetTest : public CDialogFixture {
protected:
    void SetUp() override {
        CDialogFixture::SetUp();
        g_seen = &m_seen;
        g_sheet = &m_sheet;
        using mirabu::dialog::RegisterDialogTemplate;
        // The two STATIC controls are placeholders that mark the places of the list and the page
        // area; the sheet replaces them.
        RegisterDialogTemplate(Template(
            kOwnerTemplate, u"環境設定", 300, 170,
            {Item(kListId, u"STATIC", u"", 0, 5, 5, 100, 150),
             Item(kAreaId, u"STATIC", u"", 0, 112, 5, 180, 150),
             Item(IDOK, u"BUTTON", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 240, 158, 50, 12)}));
        RegisterDialogTemplate(ChildTemplate(
            kEmptyTemplate, {Item(kEmptyMarkId, u"STATIC", u"左の一覧から項目を選んでください。", 0,
                                  10, 10, 160, 20)}));
        RegisterDialogTemplate(ChildTemplate(
            kPageTemplate, {Item(IDC_STATIC, u"BUTTON", u"音量", BS_GROUPBOX, 5, 5, 170, 60),
                            Item(1201, u"BUTTON", u"BGMを再生する(&B)",
                                 BS_AUTOCHECKBOX | WS_TABSTOP, 15, 20, 150, 12),
                            Item(1202, u"BUTTON", u"効果音を再生する(&S)",
                                 BS_AUTOCHECKBOX | WS_TABSTOP, 15, 40, 150, 12)}));
    }
    void TearDown() override {
        // The order matters: closing pages and destroying the owner still sends messages, and the
        // procedures use g_seen and g_sheet without a null check. Both pointers are therefore
        // cleared only after the windows are gone.
        m_sheet.Clear();
        if (m_owner && IsWindow(m_owner)) {
            DestroyWindow(m_owner);
        }
        g_sheet = nullptr;
        g_seen = nullptr;
        mirabu::dialog::UnregisterDialogTemplate(kOwnerTemplate);
        mirabu::dialog::UnregisterDialogTemplate(kEmptyTemplate);
        mirabu::dialog::UnregisterDialogTemplate(kPageTemplate);
        CDialogFixture::TearDown();
    }

    HWND Open() {
        // WM_INITDIALOG runs inside this call, before m_owner is assigned, so the helpers based on
        // m_owner work only once it returns.
        m_owner =
            CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kOwnerTemplate), nullptr, OwnerProc, 0);
        EXPECT_NE(m_owner, nullptr);
        ShowWindow(m_owner, SW_SHOW);
        return m_owner;
    }
    // The sheet's list takes over the placeholder's id, so one lookup serves for both; after Clear
    // it gives null.
    HWND List() const { return GetDlgItem(m_owner, kListId); }

    // The page dialogs standing in the owner now.
    std::vector<HWND> PageDialogs() const {
        // Whatever child is neither the list nor the OK button counts as a page. A placeholder
        // left behind would therefore make OnlyPage fail with two.
        std::vector<HWND> out;
        for (HWND c = GetWindow(m_owner, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (c != List() && GetDlgCtrlID(c) != IDOK) {
                out.push_back(c);
            }
        }
        return out;
    }
    // A wrong count is reported but does not end the test; the caller then gets the first page, or
    // null if there is none.
    HWND OnlyPage() const {
        auto pages = PageDialogs();
        EXPECT_EQ(pages.size(), 1u);
        return pages.empty() ? nullptr : pages.front();
    }
    // The page dialog's window rectangle as {left, top, right, bottom}.
    std::vector<LONG> PageRect() const {
        // The edges go into a vector because RECT has no comparison that EXPECT_EQ could use.
        RECT r{};
        GetWindowRect(OnlyPage(), &r);
        return {r.left, r.top, r.right, r.bottom};
    }
    bool EmptyPageShown() const { return GetDlgItem(OnlyPage(), kEmptyMarkId) != nullptr; }

    std::u16string ItemText(HTREEITEM item) const {
        WCHAR text[128] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        // The buffer has room for 127 characters, so a title that escaped the limit of 64 would
        // show up longer.
        tv.pszText = text;
        tv.cchTextMax = 128;
        SendMessageW(List(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        return text;
    }
    // The list item whose record is page id (the items carry their records' addresses).
    HTREEITEM ItemOf(DWORD id) const {
        // Walks the tree depth first with its own stack. The child is pushed after the sibling and
        // so comes out first; null handles from items without either are skipped. Each item's
        // lParam is read as a record address, so the list must hold only items the sheet added.
        std::vector<HTREEITEM> todo{Next(TVGN_ROOT, nullptr)};
        while (!todo.empty()) {
            HTREEITEM item = todo.back();
            todo.pop_back();
            if (item == nullptr) {
                continue;
            }
            TVITEMW tv{};
            tv.mask = TVIF_PARAM;
            tv.hItem = item;
            SendMessageW(List(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
            if (reinterpret_cast<const SListPropPage*>(tv.lParam)->info.id == id) {
                return item;
            }
            todo.push_back(Next(TVGN_NEXT, item));
            todo.push_back(Next(TVGN_CHILD, item));
        }
        return nullptr;
    }
    HTREEITEM Next(WPARAM how, HTREEITEM item) const {
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(List(), TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM Selected() const { return Next(TVGN_CARET, nullptr); }
    // Page 3 hangs under page 2, so its parent has to be added before it.
    void AddThree() {
        for (const SListPropPageInfo& p :
             {Page(1, LISTPROP_NO_PAGE, u"サウンド"),
              Page(2, LISTPROP_NO_PAGE, u"ゲームコントローラ"), Page(3, 2, u"DirectInput")}) {
            ASSERT_TRUE(m_sheet.AddPage(&p));
        }
    }
    // Reading empties the log, so each call returns the codes since the last one. Some tests call
    // it only to start afresh.
    std::vector<DWORD> Codes() {
        std::vector<DWORD> codes;
        for (const auto& n : m_seen.changes) {
            codes.push_back(n.code);
        }
        m_seen.changes.clear();
        return codes;
    }

    SSeen m_seen;
    CListPropSheet m_sheet;
    HWND m_owner = nullptr;
};

} // namespace

TEST_F(ListPropSheetTest, CreateReplacesThePlaceholdersAndStandsOnIdZero) {
    Open();
    HWND list = List();
    ASSERT_NE(list, nullptr);
    // The mask keeps the 32 style bits of the pointer-sized value.
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & 0xFFFFFFFF, 0x50010037);
    EXPECT_NE(GetWindowLongPtrW(list, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    EXPECT_EQ(SendMessageW(list, WM_GETFONT, 0, 0), SendMessageW(m_owner, WM_GETFONT, 0, 0));
    // The area's placeholder is gone, and the empty page stands in its place.
    EXPECT_EQ(GetDlgItem(m_owner, kAreaId), nullptr);
    ASSERT_TRUE(EmptyPageShown());

    // The empty page takes the page area's place and size, the list the list's.
    RECT listRect{}, pageRect{};
    GetWindowRect(list, &listRect);
    GetWindowRect(OnlyPage(), &pageRect);
    // In the template the list spans 5 to 105 and the area starts at 112, both with the same top
    // and height, so these relations hold at whatever scale the dialog is built.
    EXPECT_GT(pageRect.left, listRect.right);
    EXPECT_EQ(pageRect.top, listRect.top);
    EXPECT_EQ(pageRect.bottom - pageRect.top, listRect.bottom - listRect.top);
    // Id 0 is current although no page has been added; only the empty page stands there.
    EXPECT_EQ(m_sheet.GetCurrentPageId(), 0u);

    // Missing placeholders are refused.
    testsupport::CCapturedLog log;
    CListPropSheet other;
    EXPECT_FALSE(other.Create(m_owner, 4711, kAreaId, kEmptyTemplate, kNotify));
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST_F(ListPropSheetTest, AddPageRefusesAndListsItsItems) {
    Open();
    AddThree();
    testsupport::CCapturedLog log;
    // One case for each refusal: an id above 0xFFFF, an id already in use, and a parent that was
    // not added.
    const SListPropPageInfo refused[] = {
        Page(0x10000, LISTPROP_NO_PAGE, u"too big"),
        Page(2, LISTPROP_NO_PAGE, u"again"),
        Page(9, 8, u"no parent"),
    };
    for (const SListPropPageInfo& p : refused) {
        // Cleared for each case, so that every refusal has to log an error of its own.
        log.Clear();
        EXPECT_FALSE(m_sheet.AddPage(&p)) << p.id;
        EXPECT_TRUE(log.Contains(u"error"));
    }
    EXPECT_FALSE(m_sheet.AddPage(nullptr));
    // The refused pages left no item in the list.
    EXPECT_EQ(SendMessageW(List(), TVM_GETCOUNT, 0, 0), 3);

    // No title: "item <id>".
    const SListPropPageInfo untitled = Page(7, LISTPROP_NO_PAGE, nullptr);
    ASSERT_TRUE(m_sheet.AddPage(&untitled));
    EXPECT_EQ(ItemText(ItemOf(7)), u"item 7");

    // A 70-character title is cut to 64, and the record describes its own copy.
    std::u16string longTitle;
    for (int i = 0; i < 70; ++i) {
        longTitle += static_cast<char16_t>(u'A' + i % 26);
    }
    SListPropPageInfo titled = Page(8, 2, nullptr);
    // The title is set after Page so that its length can be given by hand.
    titled.title = longTitle.c_str();
    titled.titleLength = 70;
    ASSERT_TRUE(m_sheet.AddPage(&titled));
    EXPECT_EQ(ItemText(ItemOf(8)), longTitle.substr(0, 64));
    SListPropPageInfo info{};
    info.id = 8;
    ASSERT_TRUE(m_sheet.GetPageInfo(&info));
    // A different address shows that the record points to its own text, so the caller's string may
    // go away after AddPage.
    EXPECT_NE(info.title, longTitle.c_str());
    EXPECT_EQ(std::u16string(info.title, info.titleLength), longTitle.substr(0, 64));
    // The cut title still ends with a terminator, right behind its 64 characters.
    EXPECT_EQ(info.title[64], 0);
    EXPECT_EQ(info.parentId, 2u);
    EXPECT_EQ(info.dialogProc, &PageProc);
    EXPECT_EQ(info.userValue, 0x5008);
    EXPECT_EQ(info.initValue, 0x7008);

    // Children hang under their parent, which is expanded.
    auto parentOf = [&](HTREEITEM item) { return Next(TVGN_PARENT, item); };
    EXPECT_EQ(parentOf(ItemOf(3)), ItemOf(2));
    EXPECT_EQ(parentOf(ItemOf(8)), ItemOf(2));
    EXPECT_EQ(parentOf(ItemOf(1)), nullptr);
    // The child is the next visible item only if its parent is expanded.
    EXPECT_EQ(Next(TVGN_NEXTVISIBLE, ItemOf(2)), ItemOf(3));

    info.id = 5;
    log.Clear();
    EXPECT_FALSE(m_sheet.GetPageInfo(&info));
    EXPECT_FALSE(m_sheet.GetPageInfo(nullptr));
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST_F(ListPropSheetTest, SelectingTheSmallestIdShowsItsPage) {
    Open();
    testsupport::CCapturedLog log;
    // For SelectPage this value means the page with the smallest id, which needs at least one
    // page.
    EXPECT_FALSE(m_sheet.SelectPage(LISTPROP_NO_PAGE)); // no pages yet
    // The smallest id is added in the middle, so neither the first nor the last page added would
    // pass for it.
    for (DWORD id : {30u, 10u, 20u}) {
        const SListPropPageInfo p = Page(id, LISTPROP_NO_PAGE, u"page");
        ASSERT_TRUE(m_sheet.AddPage(&p));
    }
    EXPECT_FALSE(m_sheet.SelectPage(99));
    ASSERT_TRUE(m_sheet.SelectPage(LISTPROP_NO_PAGE));
    EXPECT_EQ(m_sheet.GetCurrentPageId(), 10u);
    EXPECT_EQ(Selected(), ItemOf(10));
    ASSERT_FALSE(EmptyPageShown());

    // The page's dialog got its user value and init value; the owner heard codes 1 and 2.
    ASSERT_EQ(m_seen.page.size(), 1u);
    EXPECT_EQ(m_seen.page[0].message, static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(m_seen.page[0].hwnd, OnlyPage());
    EXPECT_EQ(m_seen.page[0].lParam, 0x700A);
    EXPECT_EQ(m_seen.page[0].user, 0x500A);
    ASSERT_EQ(m_seen.changes.size(), 2u);
    EXPECT_EQ(m_seen.changes[0].code, LISTPROP_PAGE_CHANGING);
    EXPECT_EQ(m_seen.changes[0].sheet, &m_sheet);
    EXPECT_EQ(m_seen.changes[0].newId, 10u);
    // The empty page counts as id 0 but has no record, so the owner gets a null currentPage and
    // must check it before use.
    EXPECT_EQ(m_seen.changes[0].currentId, 0u);
    EXPECT_EQ(m_seen.changes[0].currentPage, nullptr);
    ASSERT_NE(m_seen.changes[0].newPage, nullptr);
    EXPECT_EQ(m_seen.changes[0].newPage->info.id, 10u);
    EXPECT_EQ(m_seen.changes[1].code, LISTPROP_PAGE_CHANGED);
    EXPECT_EQ(m_seen.changes[1].newId, 10u);
    EXPECT_TRUE(m_seen.pageChanging.empty()); // the empty page answers for itself

    // The page shown lies where the empty page stood.
    ASSERT_TRUE(m_sheet.ShowPage(LISTPROP_NO_PAGE, false));
    EXPECT_TRUE(EmptyPageShown());
    EXPECT_EQ(m_sheet.GetCurrentPageId(), LISTPROP_NO_PAGE);
}

TEST_F(ListPropSheetTest, PageZeroRightAfterCreateKeepsTheEmptyPage) {
    Open();
    for (DWORD id : {0u, 1u}) {
        const SListPropPageInfo p = Page(id, LISTPROP_NO_PAGE, u"page");
        ASSERT_TRUE(m_sheet.AddPage(&p));
    }
    // The current id is already 0, so the sheet sees no change: the list selects the item, but no
    // dialog is created and nobody is notified.
    ASSERT_TRUE(m_sheet.SelectPage(0));
    EXPECT_EQ(Selected(), ItemOf(0));
    EXPECT_EQ(m_sheet.GetCurrentPageId(), 0u);
    EXPECT_TRUE(EmptyPageShown());
    EXPECT_TRUE(m_seen.page.empty());
    EXPECT_TRUE(m_seen.changes.empty());

    // Another id is a real change and replaces the empty page.
    ASSERT_TRUE(m_sheet.SelectPage(1));
    EXPECT_EQ(m_sheet.GetCurrentPageId(), 1u);
    EXPECT_FALSE(EmptyPageShown());
}

TEST_F(ListPropSheetTest, AVetoKeepsTheOldPage) {
    Open();
    AddThree();
    ASSERT_TRUE(m_sheet.ShowPage(1, false));
    const HWND first = OnlyPage();
    m_seen.changes.clear();
    m_seen.page.clear();

    for (bool byPage : {true, false}) {
        SCOPED_TRACE(byPage ? "the page" : "the owner");
        m_seen.pageVetoes = byPage;
        m_seen.ownerVetoes = !byPage;
        m_seen.pageChanging.clear();
        // A veto is not a failure: ShowPage still returns true, and only the current id tells that
        // the page stayed.
        EXPECT_TRUE(m_sheet.ShowPage(2, false));
        EXPECT_EQ(m_sheet.GetCurrentPageId(), 1u);
        EXPECT_EQ(OnlyPage(), first);
        EXPECT_TRUE(m_seen.page.empty()); // nothing destroyed, nothing created
        EXPECT_EQ(m_seen.pageChanging, std::vector<DWORD>{2});
        // The page answers first; its veto spares the owner the question.
        EXPECT_EQ(Codes(), byPage ? std::vector<DWORD>{} : std::vector<DWORD>{1});
    }
    // Through the list the sheet leaves the answer to the owner, which lets the list move.
    m_seen.ownerVetoes = false;
    m_seen.pageVetoes = true;
    // SelectPage returns true here as well. The list now stands on 3 while page 1 is still shown,
    // so selection and page can differ.
    ASSERT_TRUE(m_sheet.SelectPage(3));
    EXPECT_EQ(m_sheet.GetCurrentPageId(), 1u);
    EXPECT_EQ(OnlyPage(), first);
    EXPECT_EQ(Selected(), ItemOf(3));

    m_seen.pageVetoes = false;
    ASSERT_TRUE(m_sheet.ShowPage(2, false));
    EXPECT_EQ(m_sheet.GetCurrentPageId(), 2u);
    // The codes come from this change alone: in the vetoed SelectPage(3) the page refused before
    // the owner was asked, so nothing was logged.
    EXPECT_EQ(Codes(), (std::vector<DWORD>{1, 2}));
}

TEST_F(ListPropSheetTest, RefreshRebuildsTheCurrentPage) {
    Open();
    AddThree();
    ASSERT_TRUE(m_sheet.SelectPage(2));
    const HWND before = OnlyPage();
    const std::vector<LONG> beforeRect = PageRect();
    m_seen.page.clear();
    // Drops the codes of the first selection so that only those of the refresh are counted.
    Codes();

    ASSERT_TRUE(m_sheet.RefreshPage());
    EXPECT_EQ(m_sheet.GetCurrentPageId(), 2u);
    ASSERT_EQ(m_seen.page.size(), 2u);
    // The old dialog is destroyed before the new one is initialised, so whatever a page keeps only
    // in its controls is lost in a refresh.
    EXPECT_EQ(m_seen.page[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(m_seen.page[0].hwnd, before);
    EXPECT_EQ(m_seen.page[1].message, static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(m_seen.page[1].lParam, 0x7002);
    EXPECT_EQ(m_seen.page[1].user, 0x5002);
    EXPECT_EQ(m_seen.pageChanging, std::vector<DWORD>{2});
    ASSERT_EQ(m_seen.changes.size(), 2u);
    for (const auto& n : m_seen.changes) {
        // A refresh runs as a change from page 2 to itself: the page and the owner are both asked
        // first, with the new and the current id equal.
        EXPECT_EQ(n.newId, 2u);
        EXPECT_EQ(n.currentId, 2u);
    }
    EXPECT_EQ(Codes(), (std::vector<DWORD>{1, 2}));
    EXPECT_EQ(PageRect(), beforeRect);
}

TEST_F(ListPropSheetTest, PageDestroyedFromOutside) {
    Open();
    AddThree();
    ASSERT_TRUE(m_sheet.SelectPage(1));
    HWND page = OnlyPage();
    const std::vector<LONG> where = PageRect();
    m_seen.page.clear();
    ASSERT_TRUE(DestroyWindow(page));
    // The sheet notices the loss without being told and holds no handle to the dead window.
    EXPECT_EQ(m_sheet.GetCurrentPageId(), LISTPROP_NO_PAGE);
    ASSERT_EQ(m_seen.page.size(), 1u);
    EXPECT_EQ(m_seen.page[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_TRUE(PageDialogs().empty());
    EXPECT_TRUE(m_sheet.ClosePage()); // nothing left to close

    // The next page comes up where the last one stood.
    ASSERT_TRUE(m_sheet.ShowPage(3, false));
    // With no dialog left to measure, the position has to come from what the sheet remembered.
    EXPECT_EQ(PageRect(), where);

    EXPECT_TRUE(m_sheet.ClosePage());
    EXPECT_EQ(m_sheet.GetCurrentPageId(), LISTPROP_NO_PAGE);
    EXPECT_TRUE(PageDialogs().empty());
}

TEST_F(ListPropSheetTest, APageThatCannotBeMadeKeepsTheListWhereItWas) {
    Open();
    AddThree();
    SListPropPageInfo broken = Page(4, LISTPROP_NO_PAGE, u"壊れたページ");
    broken.dialogTemplate = kMissingTemplate;
    // Adding a page does not try its template; the error appears only when the page is to be
    // shown.
    ASSERT_TRUE(m_sheet.AddPage(&broken));
    ASSERT_TRUE(m_sheet.SelectPage(1));
    testsupport::CCapturedLog log;

    // The old page is closed before the new one turns out to be impossible. The list stays on 1
    // and SelectPage returns true, yet no page stands afterwards.
    ASSERT_TRUE(m_sheet.SelectPage(4));
    EXPECT_TRUE(log.Contains(u"error"));
    EXPECT_EQ(Selected(), ItemOf(1)); // the sheet refused the change to the list
    EXPECT_EQ(m_sheet.GetCurrentPageId(), LISTPROP_NO_PAGE);
    EXPECT_TRUE(PageDialogs().empty());

    log.Clear();
    // Unlike SelectPage, ShowPage reports the failure in its result; an unknown id fails too.
    EXPECT_FALSE(m_sheet.ShowPage(4, false));
    EXPECT_FALSE(m_sheet.ShowPage(77, false));
    EXPECT_TRUE(log.Contains(u"error"));
    // A failed page does not block the sheet: the next good one comes up as usual.
    ASSERT_TRUE(m_sheet.ShowPage(2, false));
    EXPECT_EQ(m_sheet.GetCurrentPageId(), 2u);
}

TEST_F(ListPropSheetTest, ActivationReachesTheCurrentPage) {
    HWND owner = Open();
    AddThree();
    SendMessageW(owner, WM_ACTIVATE, WA_ACTIVE, 0);
    // The empty page stands here, and it does not run PageProc.
    EXPECT_TRUE(m_seen.page.empty()); // no page yet
    ASSERT_TRUE(m_sheet.SelectPage(1));
    m_seen.page.clear();
    // Starts at a value the sheet does not return, so that a written result can be told from an
    // untouched one.
    LRESULT result = -1;
    EXPECT_TRUE(m_sheet.OnMessage(owner, WM_ACTIVATE, WA_INACTIVE, 0, &result));
    EXPECT_EQ(result, TRUE);
    ASSERT_EQ(m_seen.page.size(), 1u);
    EXPECT_EQ(m_seen.page[0].message, static_cast<UINT>(WM_ACTIVATE));
    // The page's procedure is called with the owner's window, so in this message it must not take
    // its dlg argument for the page.
    EXPECT_EQ(m_seen.page[0].hwnd, owner); // with the owner's handle
}

TEST_F(ListPropSheetTest, MouseEnteringAndLeavingTheList) {
    HWND owner = Open();
    AddThree();
    SetActiveWindow(owner);
    RECT listRect{};
    GetWindowRect(List(), &listRect);
    POINT inside{listRect.left + 20, listRect.top + 20};
    POINT outside{listRect.right + 5, listRect.bottom - 5};
    // Injected mouse positions are given in the owner's client coordinates, while GetWindowRect
    // works in screen coordinates.
    ScreenToClient(owner, &inside);
    ScreenToClient(owner, &outside);
    auto move = [](POINT p) {
        mirabu::SInputEvent e;
        e.kind = mirabu::EInputKind::MouseMove;
        e.x = p.x;
        e.y = p.y;
        mirabu::InjectInput(e);
        MSG m{};
        // Draining the queue here lets the notifications arrive before the test counts them.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
        }
    };
    move(inside);
    // A move within the list gives no second notification; the count below stays at one.
    move({inside.x + 3, inside.y + 3});
    ASSERT_EQ(m_seen.mouse.size(), 1u);
    EXPECT_EQ(m_seen.mouse[0].code, LISTPROP_LIST_ENTERED);
    EXPECT_EQ(m_seen.mouse[0].sheet, &m_sheet);
    EXPECT_EQ(m_seen.mouse[0].listId, static_cast<DWORD>(kListId));
    move(outside);
    ASSERT_EQ(m_seen.mouse.size(), 2u);
    EXPECT_EQ(m_seen.mouse[1].code, LISTPROP_LIST_LEFT);
    // Leaving arms the check again, so coming back is reported as a new entry.
    move(inside);
    ASSERT_EQ(m_seen.mouse.size(), 3u);
    EXPECT_EQ(m_seen.mouse[2].code, LISTPROP_LIST_ENTERED);
}

TEST_F(ListPropSheetTest, ClearAndAnOwnerThatGoesFirst) {
    testsupport::CCapturedLog log;
    HWND owner = Open();
    AddThree();
    ASSERT_TRUE(m_sheet.SelectPage(1));
    m_sheet.Clear();
    // Clear removes the list and the page but leaves the owner standing; the page records go as
    // well.
    EXPECT_EQ(List(), nullptr);
    EXPECT_TRUE(PageDialogs().empty());
    EXPECT_EQ(m_sheet.GetCurrentPageId(), LISTPROP_NO_PAGE);
    SListPropPageInfo info{};
    info.id = 1;
    EXPECT_FALSE(m_sheet.GetPageInfo(&info));

    // A sheet whose owner is destroyed first forgets its windows with it.
    DestroyWindow(owner);
    CListPropSheet second;
    // Must be set before Open, because the owner's WM_INITDIALOG creates whichever sheet g_sheet
    // points to.
    g_sheet = &second;
    owner = Open();
    const SListPropPageInfo p = Page(1, LISTPROP_NO_PAGE, u"サウンド");
    ASSERT_TRUE(second.AddPage(&p));
    ASSERT_TRUE(second.SelectPage(1));
    DestroyWindow(owner);
    // The window is already destroyed, so TearDown must not find it here.
    m_owner = nullptr;
    EXPECT_EQ(second.GetCurrentPageId(), LISTPROP_NO_PAGE);
    second.Clear(); // the windows are gone already
    // The second sheet ends with this test, and TearDown comes after that; the pointer must not
    // outlive it.
    g_sheet = &m_sheet;
}

TEST_F(ListPropSheetTest, PictureOfASheetWithThreePages) {
    HWND owner = Open();
    AddThree();
    ASSERT_TRUE(m_sheet.SelectPage(3));
    CheckDlgButton(OnlyPage(), 1201, BST_CHECKED);
    // A tree view draws its selection in the highlight colour while it has the focus.
    SetFocus(List());
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(mirabu::dialog::RenderDialog(owner, &px, &w, &h));
    EXPECT_TRUE(mirabu::dialog::WriteDialogPng(owner, "list-prop-sheet.png"));
    // The selected item is drawn in the highlight colour.
    const DWORD highlight = GetSysColor(COLOR_HIGHLIGHT);
    // GetSysColor keeps red in the lowest byte and the picture keeps blue there, so the two swap
    // places: 0xD77800 becomes 0x0078D7.
    const std::uint32_t rgb =
        ((highlight & 0xFF) << 16) | (highlight & 0xFF00) | ((highlight >> 16) & 0xFF);
    int highlighted = 0;
    for (std::uint32_t p : px) {
        // The top byte of a pixel is masked off, so only its colour is compared.
        highlighted += (p & 0xFFFFFF) == rgb ? 1 : 0;
    }
    // A loose lower bound: it shows that a filled bar is there without depending on the exact
    // width of the text.
    EXPECT_GT(highlighted, 100);
}
