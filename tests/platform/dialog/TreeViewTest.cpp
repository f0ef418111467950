/*
 * Checks that a tree view keeps its structure and tells its owner about changes of selection,
 * which the owner can refuse. Insert and Next wrap the tree's messages, and TreeOwner, the
 * dialog's procedure, notes the selection notifications in the STreeSeen behind g_treeSeen. The
 * single test is one long sequence: each step starts from the selection and the expanded state the
 * previous one left, so moving a step changes what later checks should expect.
 */
#include "DialogTestUtil.h"

#include <string>
#include <vector>

using namespace dtest;

namespace {

constexpr int kTreeId = 1142;
constexpr LPARAM kLocked = 99; // the page the dialog refuses to switch to

struct STreeSeen {
    std::vector<UINT> codes;
    std::vector<UINT> actions;
    LPARAM lastNew = 0;
};
STreeSeen* g_treeSeen = nullptr;

INT_PTR CALLBACK TreeOwner(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        return TRUE;
    }
    if (msg == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
        // Other notifications of the tree are left alone, so the recorded lists hold only
        // selection events and can be compared exactly.
        if (nm->hdr.idFrom != kTreeId ||
            (nm->hdr.code != TVN_SELCHANGINGW && nm->hdr.code != TVN_SELCHANGEDW)) {
            return FALSE;
        }
        g_treeSeen->codes.push_back(nm->hdr.code);
        g_treeSeen->actions.push_back(nm->action);
        // The notification carries the new item's lParam, so the owner knows which page is meant
        // without asking the tree.
        g_treeSeen->lastNew = nm->itemNew.lParam;
        if (nm->hdr.code == TVN_SELCHANGINGW && nm->itemNew.lParam == kLocked) {
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE); // veto
            return TRUE;
        }
        return TRUE; // handled; DWLP_MSGRESULT stays 0
    }
    return FALSE;
}

// Appends an item under parent, or at the top level for TVI_ROOT. TVI_LAST keeps the order of the
// calls, which the navigation checks depend on.
HTREEITEM Insert(HWND tree, HTREEITEM parent, const char16_t* text, LPARAM value) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = const_cast<LPWSTR>(text);
    ins.item.lParam = value;
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Wraps TVM_GETNEXTITEM; the kinds TVGN_ROOT and TVGN_CARET need no starting item, so callers pass
// null for them.
HTREEITEM Next(HWND tree, WPARAM how, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

} // namespace

TEST_F(CDialogFixture, TreeSelectionChangeCanBeVetoedByTheOwner) {
    STreeSeen seen;
    g_treeSeen = &seen;
    auto t = Template(
        170, u"環境設定", 300, 200,
        {Item(kTreeId, WC_TREEVIEWW, u"",
              WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 5,
              5, 120, 180)});
    HWND dlg = mirabu::dialog::CreateDialogTemplate(t, nullptr, TreeOwner, 0);
    ASSERT_NE(dlg, nullptr);
    HWND tree = GetDlgItem(dlg, kTreeId);
    HTREEITEM sound = Insert(tree, TVI_ROOT, u"サウンド", 1);
    HTREEITEM pad = Insert(tree, TVI_ROOT, u"ゲームコントローラ", 14);
    HTREEITEM di = Insert(tree, pad, u"DirectInput", 15);
    HTREEITEM locked = Insert(tree, TVI_ROOT, u"キーコンフィグ", kLocked);
    ASSERT_TRUE(sound && pad && di && locked);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 4);

    // Navigation.
    EXPECT_EQ(Next(tree, TVGN_ROOT, nullptr), sound);
    EXPECT_EQ(Next(tree, TVGN_NEXT, sound), pad);
    EXPECT_EQ(Next(tree, TVGN_CHILD, pad), di);
    EXPECT_EQ(Next(tree, TVGN_PARENT, di), pad);
    EXPECT_EQ(Next(tree, TVGN_PARENT, pad), nullptr);
    // Next to pad's child di comes locked, and while pad is collapsed di is skipped.
    EXPECT_EQ(Next(tree, TVGN_NEXTVISIBLE, pad), locked); // collapsed
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(pad));
    EXPECT_EQ(Next(tree, TVGN_NEXTVISIBLE, pad), di);

    WCHAR text[8];
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    item.hItem = pad;
    item.pszText = text;
    // The size includes the terminating zero, so 7 of the 9 characters fit.
    item.cchTextMax = 8;
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(text), u"ゲームコントロ"); // cut to the buffer
    EXPECT_EQ(item.lParam, 14);
    EXPECT_TRUE(item.state & TVIS_EXPANDED);

    // A permitted change: both notifications, in order.
    EXPECT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(di)));
    EXPECT_EQ(Next(tree, TVGN_CARET, nullptr), di);
    EXPECT_EQ(seen.codes, (std::vector<UINT>{TVN_SELCHANGINGW, TVN_SELCHANGEDW}));
    EXPECT_EQ(seen.lastNew, 15);

    // The veto: the selection stays and no "changed" follows.
    seen = {};
    EXPECT_FALSE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(locked)));
    EXPECT_EQ(Next(tree, TVGN_CARET, nullptr), di);
    EXPECT_EQ(seen.codes, (std::vector<UINT>{TVN_SELCHANGINGW}));

    // Keys move the selection and say so.
    seen = {};
    SetFocus(tree);
    SendMessageW(tree, WM_KEYDOWN, VK_UP, 0);
    // The expanded pad is the row right above its first child di, so one step up lands on it.
    EXPECT_EQ(Next(tree, TVGN_CARET, nullptr), pad);
    // One entry for the "changing" and one for the "changed" notification.
    ASSERT_EQ(seen.actions.size(), 2u);
    EXPECT_EQ(seen.actions[0], TVC_BYKEYBOARD);
    SendMessageW(tree, WM_KEYDOWN, VK_LEFT, 0); // collapses the selected parent
    EXPECT_EQ(Next(tree, TVGN_NEXTVISIBLE, pad), locked);
    // With pad collapsed the next row down is the locked one, so the owner refuses and the
    // selection stays.
    SendMessageW(tree, WM_KEYDOWN, VK_DOWN, 0); // vetoed
    EXPECT_EQ(Next(tree, TVGN_CARET, nullptr), pad);

    // Collapsing the parent of the selection selects the parent.
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(pad));
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(di));
    SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(pad));
    EXPECT_EQ(Next(tree, TVGN_CARET, nullptr), pad);

    // Deleting the selection leaves none.
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(pad));
    EXPECT_EQ(Next(tree, TVGN_CARET, nullptr), nullptr);
    // Deleting pad takes its child di along: 4 - 2 leaves the sound and the locked items.
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 2);
    DestroyWindow(dlg);
    // Cleared after the window is gone, because TreeOwner writes through the pointer if a
    // selection notification arrives during the destruction.
    g_treeSeen = nullptr;
}
