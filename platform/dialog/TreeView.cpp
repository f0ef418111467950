// The tree view ("SysTreeView32"): items with text and a value, expanding, selection with its
// notifications (the parent may veto a change), keyboard and mouse.
#include "platform/dialog/DialogInternal.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace mirabu::dialog {

namespace {

// Keeps a tree of text items under a hidden root, one STree per window, and shows it as indented
// rows. A handle is an item's address; STree::items owns the items, the parent and children
// pointers only link them, and ItemOf checks a handle before use. Visible flattens the open
// branches into a row list, on which scrolling, painting, hit testing and key moves work by index.
// Input and messages reach SelectItem and Expand, which ask the parent through WM_NOTIFY before a
// change and report it afterwards. RegisterBuiltInControls ties this and the other built-in window
// classes to their procedures.
struct SItem {
    std::u16string text;
    LPARAM lParam = 0;
    // Top-level items point to STree::root and the root itself has null here. Loops that climb the
    // tree test p->parent to stop before the root.
    SItem* parent = nullptr;
    std::vector<SItem*> children;
    // Stays set while an ancestor is closed, so reopening that ancestor brings the inner branches
    // back as they were.
    bool expanded = false;
    bool bold = false;
    int childrenFlag = -1; // TVIF_CHILDREN as given; -1: from the children
};

// Each item is allocated separately, so its address, and with it the handle, stays the same as the
// map changes. The root lives outside the map and is therefore not a valid handle. Top-level items
// point into this object, so it must not be moved or copied.
struct STree {
    HFONT font = nullptr;
    std::map<SItem*, std::unique_ptr<SItem>> items;
    SItem root;
    SItem* selected = nullptr;
    // An index into the list from Visible, not an item. Whatever changes the number of rows should
    // be followed by ClampScroll.
    int firstVisible = 0;
    int indent = 19;
    // A single press on an item is waiting for its release, which then sends NM_CLICK.
    bool clicking = false;
};

HTREEITEM Handle(SItem* item) {
    return reinterpret_cast<HTREEITEM>(item);
}

// Looks the value up by address without dereferencing it, so null, TVI_ROOT and handles of deleted
// items come back as null. Call it on each handle that arrives from outside.
SItem* ItemOf(STree* t, HTREEITEM h) {
    auto* p = reinterpret_cast<SItem*>(h);
    return t->items.count(p) ? p : nullptr;
}

// A given childrenFlag wins over the real list. A parent can thus show a button on an item that is
// still empty and insert the children when TVN_ITEMEXPANDINGW arrives.
bool HasChildren(const SItem* it) {
    return it->childrenFlag >= 0 ? it->childrenFlag > 0 : !it->children.empty();
}

// Visits each item before its children, which is the order of the rows on screen, and does not
// enter closed branches.
void CollectVisible(SItem* parent, std::vector<SItem*>* out) {
    for (SItem* c : parent->children) {
        out->push_back(c);
        if (c->expanded) {
            CollectVisible(c, out);
        }
    }
}

// Built anew on each call, so the list is a snapshot: inserting, deleting or expanding makes its
// indices stale, and deleting leaves dangling pointers in it. "Visible" means not hidden in a
// closed branch; the row may still be scrolled out of view.
std::vector<SItem*> Visible(STree* t) {
    std::vector<SItem*> v;
    CollectVisible(&t->root, &v);
    return v;
}

// Counts the ancestors below the hidden root: 0 for a top-level item, 2 for a child of its child.
int Depth(const SItem* it) {
    int d = 0;
    for (const SItem* p = it->parent; p && p->parent; p = p->parent) {
        ++d;
    }
    return d;
}

// The font's height plus 4 pixels, and at least 16: a height of 13 gives rows of 17. Painting, hit
// testing and scrolling all have to use this same value.
int RowHeight(HWND hwnd, STree* t) {
    return std::max(16, FontHeight(ControlFont(hwnd, t->font)) + 4);
}

// Counts whole rows only, so 100 pixels with rows of 17 give 5. The minimum of 1 keeps page moves
// and the scroll limits meaningful in a tiny window.
int VisibleRows(HWND hwnd, STree* t) {
    return std::max(1, static_cast<int>(ClientRectOf(hwnd).bottom) / RowHeight(hwnd, t));
}

void ClampScroll(HWND hwnd, STree* t) {
    int count = static_cast<int>(Visible(t).size());
    // The last allowed value puts the final row at the bottom: 20 rows with 5 in view allow 0 to
    // 15. If all rows fit, the result is 0. Callers may therefore set any value first and clamp
    // afterwards.
    t->firstVisible = std::clamp(t->firstVisible, 0, std::max(0, count - VisibleRows(hwnd, t)));
}

void EnsureVisible(HWND hwnd, STree* t, SItem* it) {
    for (SItem* p = it->parent; p && p->parent; p = p->parent) {
        // Sets the flags directly and not through Expand, so the parent gets no expanding
        // notifications here and cannot refuse.
        p->expanded = true;
    }
    auto v = Visible(t);
    // With all ancestors open, the item is certain to be in the list.
    int row = static_cast<int>(std::find(v.begin(), v.end(), it) - v.begin());
    int rows = VisibleRows(hwnd, t);
    if (row < t->firstVisible) {
        t->firstVisible = row;
    } else if (row >= t->firstVisible + rows) {
        // Scrolls just far enough: with 5 rows in view from row 0, row 7 gives 7 - 5 + 1 = 3, so
        // rows 3 to 7 show.
        t->firstVisible = row - rows + 1;
    }
    ClampScroll(hwnd, t);
}

// Selection is derived from STree::selected and not stored in the item, so two items cannot both
// count as selected.
UINT StateOf(STree* t, SItem* it) {
    return (it == t->selected ? TVIS_SELECTED : 0) | (it->expanded ? TVIS_EXPANDED : 0) |
           (it->bold ? TVIS_BOLD : 0);
}

// A null item leaves a null handle and zero state, which is how "no selection" appears in a
// notification. The text is not filled in, and the mask says so; a parent that needs it asks with
// TVM_GETITEMW.
void Describe(STree* t, SItem* it, TVITEMW* out) {
    *out = {};
    out->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    out->hItem = Handle(it);
    if (it) {
        out->state = StateOf(t, it);
        out->stateMask = 0xFFFF;
        out->lParam = it->lParam;
    }
}

// Returns the parent's answer, which SelectItem and Expand read as a refusal when it is not 0. For
// the larger notifications hdr is the first member, so the parent can cast the pointer back to the
// whole structure.
LRESULT Notify(HWND hwnd, NMHDR* hdr, UINT code) {
    hdr->hwndFrom = hwnd;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    hdr->code = code;
    return SendMessageW(GetParent(hwnd), WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// Changes the selection in a fixed order: ask the parent, check that everything still exists,
// store, then report. Returns false if the change was refused or its target has gone; a null item
// clears the selection.
bool SelectItem(HWND hwnd, STree* t, SItem* item, UINT action) {
    // Selecting the current item again sends no notifications, but still scrolls it into view.
    if (item == t->selected) {
        if (item) {
            EnsureVisible(hwnd, t, item);
            Repaint(hwnd);
        }
        return true;
    }
    NMTREEVIEWW nm{};
    nm.action = action;
    Describe(t, t->selected, &nm.itemOld);
    Describe(t, item, &nm.itemNew);
    if (Notify(hwnd, &nm.hdr, TVN_SELCHANGINGW) != 0) {
        return false; // vetoed
    }
    // The parent's handler may have deleted the item or destroyed the window, so the state is
    // fetched afresh and the item looked up again before either is touched.
    t = ControlState<STree>(hwnd);
    if (!IsWindow(hwnd) || !t || (item && !ItemOf(t, Handle(item)))) {
        return false;
    }
    t->selected = item;
    if (item) {
        EnsureVisible(hwnd, t, item);
    }
    Repaint(hwnd);
    // Filled in again because the state bits have changed: the new item now carries TVIS_SELECTED
    // and the old one has lost it. If the old item was deleted meanwhile, the copy made before
    // asking is sent as it stands.
    Describe(t, item, &nm.itemNew);
    if (nm.itemOld.hItem && ItemOf(t, nm.itemOld.hItem)) {
        nm.itemOld.state = StateOf(t, reinterpret_cast<SItem*>(nm.itemOld.hItem));
    }
    Notify(hwnd, &nm.hdr, TVN_SELCHANGEDW);
    return true;
}

// Opens or closes one item. Returns true without notifying if it is already in the wanted state,
// and false if the parent refuses or the code names no action.
bool Expand(HWND hwnd, STree* t, SItem* it, WPARAM code) {
    bool want = it->expanded;
    // The low two bits hold the action; the higher bits are modifier flags and are ignored here.
    switch (code & 3) {
        case TVE_EXPAND:
            want = true;
            break;
        case TVE_COLLAPSE:
            want = false;
            break;
        case TVE_TOGGLE:
            want = !it->expanded;
            break;
        default:
            return false;
    }
    if (want == it->expanded) {
        return true;
    }
    NMTREEVIEWW nm{};
    nm.action = static_cast<UINT>(want ? TVE_EXPAND : TVE_COLLAPSE);
    Describe(t, it, &nm.itemNew);
    // Sent while the item still has its old state, so a parent can insert children in its handler
    // and have them appear as soon as the branch opens.
    if (Notify(hwnd, &nm.hdr, TVN_ITEMEXPANDINGW) != 0) {
        return false;
    }
    it->expanded = want;
    // Closing a branch would hide a selection inside it, so the closing item is selected in its
    // place. The climb starts at the selection's parent, which means an item that is itself
    // selected needs no change.
    if (!want && t->selected) {
        for (SItem* p = t->selected->parent; p; p = p->parent) {
            if (p == it) {
                SelectItem(hwnd, t, it, TVC_UNKNOWN);
                break;
            }
        }
    }
    // Closing may leave fewer rows than the scroll position assumes.
    ClampScroll(hwnd, t);
    Repaint(hwnd);
    Describe(t, it, &nm.itemNew);
    Notify(hwnd, &nm.hdr, TVN_ITEMEXPANDEDW);
    return true;
}

// Deletes the children first, the last one first, and then the item. Each gets its own
// TVN_DELETEITEMW while still linked and owned, with its lParam in itemOld, so the parent can
// release data attached to it. The pointer is dead when this returns.
void DeleteTree(HWND hwnd, STree* t, SItem* it) {
    // Ends because each nested call removes its item from this very list.
    while (!it->children.empty()) {
        DeleteTree(hwnd, t, it->children.back());
    }
    NMTREEVIEWW nm{};
    Describe(t, it, &nm.itemOld);
    Notify(hwnd, &nm.hdr, TVN_DELETEITEMW);
    if (t->selected == it) {
        // Cleared without a selection notification; no neighbour is selected instead.
        t->selected = nullptr;
    }
    auto& sib = it->parent->children;
    // Unlinked before the erase, because erasing from the map frees the item and its parent
    // pointer with it.
    sib.erase(std::remove(sib.begin(), sib.end(), it), sib.end());
    t->items.erase(it);
}

// Takes over only the fields named in the mask, and of the state only the bits in stateMask. It
// neither notifies nor repaints, and it does not change the selection even if TVIS_SELECTED is
// given.
void ApplyItem(SItem* it, const TVITEMW& tv) {
    if ((tv.mask & TVIF_TEXT) && tv.pszText) {
        it->text = tv.pszText;
    }
    if (tv.mask & TVIF_PARAM) {
        it->lParam = tv.lParam;
    }
    if (tv.mask & TVIF_STATE) {
        if (tv.stateMask & TVIS_EXPANDED) {
            it->expanded = (tv.state & TVIS_EXPANDED) != 0;
        }
        if (tv.stateMask & TVIS_BOLD) {
            it->bold = (tv.state & TVIS_BOLD) != 0;
        }
    }
    if (tv.mask & TVIF_CHILDREN) {
        it->childrenFlag = tv.cChildren != 0 ? 1 : 0;
    }
}

// The left edge of an item's label. With an indent of 19, an item at depth 2 starts at 3 + 2 * 19
// = 41, or at 60 when TVS_LINESATROOT adds a column for the top level.
int ItemX(HWND hwnd, STree* t, const SItem* it) {
    const bool atRoot = (Style(hwnd) & TVS_LINESATROOT) != 0;
    return 3 + (Depth(it) + (atRoot ? 1 : 0)) * t->indent;
}

// Row hit: the item and whether the click was on its button.
SItem* Hit(HWND hwnd, STree* t, int x, int y, bool* onButton, bool* onLabel) {
    *onButton = false;
    *onLabel = false;
    auto v = Visible(t);
    int row = t->firstVisible + y / RowHeight(hwnd, t);
    // y needs its own test because integer division rounds towards zero: -5 / 17 is 0 and would
    // hit the first row.
    if (y < 0 || row < 0 || row >= static_cast<int>(v.size())) {
        return nullptr;
    }
    SItem* it = v[static_cast<size_t>(row)];
    const int ix = ItemX(hwnd, t, it);
    // The whole indent column left of the label counts as the button, which gives a larger target
    // than the 9-pixel box.
    if (x >= ix - t->indent && x < ix && HasChildren(it)) {
        *onButton = true;
    }
    HFONT font = ControlFont(hwnd, t->font);
    // Two pixels of margin on each side of the text. Paint and TVM_GETITEMRECT use the same width,
    // so the three must change together.
    int w = MeasureText(font, it->text).cx + 4;
    *onLabel = x >= ix && x < ix + w;
    return it;
}

void Paint(HWND hwnd, STree* t, CCanvas& c) {
    const RECT r = ClientRectOf(hwnd);
    const DWORD style = Style(hwnd);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    const bool focus = HasFocus(hwnd);
    c.Fill(r, SysColour(COLOR_WINDOW));
    HFONT font = ControlFont(hwnd, t->font);
    const int th = FontHeight(font);
    const int rh = RowHeight(hwnd, t);
    auto v = Visible(t);
    const int rows = VisibleRows(hwnd, t);
    const bool scroll = static_cast<int>(v.size()) > rows;
    const COLORREF lineColour = RGB(160, 160, 160);
    // Draws one row more than fits entirely, so a part row at the bottom edge is not left blank.
    for (int k = t->firstVisible; k < static_cast<int>(v.size()) && k <= t->firstVisible + rows;
         ++k) {
        SItem* it = v[static_cast<size_t>(k)];
        const int y = (k - t->firstVisible) * rh;
        const int ix = ItemX(hwnd, t, it);
        const int cy = y + rh / 2;
        // The middle of the indent column: with a label at 60 and an indent of 19 the column runs
        // from 41 to 59, and this gives 50.
        const int bx = ix - t->indent / 2 - 1;
        // Top-level items have a column for a button only with TVS_LINESATROOT.
        const bool showButton = (style & TVS_HASBUTTONS) && HasChildren(it) &&
                                (it->parent != &t->root || (style & TVS_LINESATROOT));
        if (style & TVS_HASLINES) {
            if (it->parent != &t->root || (style & TVS_LINESATROOT)) {
                for (int x = bx; x < ix - 1; x += 2) {
                    c.Pixel(x, cy, lineColour);
                }
                const auto& sib = it->parent->children;
                const bool last = sib.back() == it;
                const bool first = sib.front() == it && it->parent == &t->root;
                // The upright starts at the row's centre for the very first item, which has
                // nothing above it, and stops at the centre for a last sibling, forming the
                // corner. Steps of two make it dotted.
                for (int yy = first ? cy : y; yy < (last ? cy : y + rh); yy += 2) {
                    c.Pixel(bx, yy, lineColour);
                }
            }
            // Lines of the ancestors that have siblings below.
            int ax = bx - t->indent;
            // Climbs one ancestor and one indent column at a time, so ax is the column of p. The
            // line passes through this row if p still has a sibling further down.
            for (SItem* p = it->parent; p && p->parent; p = p->parent, ax -= t->indent) {
                if (p->parent == &t->root && !(style & TVS_LINESATROOT)) {
                    break;
                }
                if (p->parent->children.back() != p) {
                    for (int yy = y; yy < y + rh; yy += 2) {
                        c.Pixel(ax, yy, lineColour);
                    }
                }
            }
        }
        if (showButton) {
            // Painted after the lines so that it covers them. An expanded item shows only the bar,
            // a minus; the extra upright makes it a plus.
            RECT b{bx - 4, cy - 4, bx + 5, cy + 5};
            c.Fill(b, SysColour(COLOR_WINDOW));
            c.Frame(b, RGB(145, 145, 145));
            c.HLine(bx - 2, bx + 3, cy, SysColour(COLOR_WINDOWTEXT));
            if (!it->expanded) {
                c.VLine(bx, cy - 2, cy + 3, SysColour(COLOR_WINDOWTEXT));
            }
        }
        const int w = MeasureText(font, it->text).cx + 4;
        RECT label{ix, y + 1, ix + w, y + rh - 1};
        COLORREF textColour = SysColour(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        // Without the focus, the selected row is marked only if TVS_SHOWSELALWAYS is set, and then
        // in the button colour.
        if (it == t->selected) {
            if (focus) {
                c.Fill(label, SysColour(COLOR_HIGHLIGHT));
                textColour = SysColour(COLOR_HIGHLIGHTTEXT);
            } else if (style & TVS_SHOWSELALWAYS) {
                c.Fill(label, SysColour(COLOR_BTNFACE));
            }
        }
        c.Text(font, ix + 2, y + (rh - th) / 2, it->text, textColour);
        if (it == t->selected && focus) {
            c.DottedFrame(label, SysColour(COLOR_HIGHLIGHTTEXT));
        }
    }
    // Goes last, on top of any row that reaches under it. It is just a picture, so the clicks on
    // it are handled in WM_LBUTTONDOWN.
    if (scroll) {
        DrawVScrollBar(c, r, t->firstVisible, rows, static_cast<int>(v.size()), enabled);
    }
}

// With toEnd set, only the sign of delta counts: negative goes to the first row, otherwise to the
// last. Without it, the move is clamped to the list, so a page move near an end stops at that end.
void MoveSelection(HWND hwnd, STree* t, int delta, bool toEnd) {
    auto v = Visible(t);
    if (v.empty()) {
        return;
    }
    int row =
        t->selected ? static_cast<int>(std::find(v.begin(), v.end(), t->selected) - v.begin()) : -1;
    int target = toEnd ? (delta < 0 ? 0 : static_cast<int>(v.size()) - 1)
                       : std::clamp(row + delta, 0, static_cast<int>(v.size()) - 1);
    // With nothing selected there is no row to move from, so any such key selects the first one.
    if (row < 0 && !toEnd) {
        target = 0;
    }
    SelectItem(hwnd, t, v[static_cast<size_t>(target)], TVC_BYKEYBOARD);
}

LRESULT CALLBACK TreeWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    STree* t = ControlState<STree>(hwnd);
    switch (msg) {
        case WM_NCCREATE:
            SetControlState(hwnd, new STree());
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_NCDESTROY:
            // The slot is emptied before the delete, so messages that still follow see null and
            // get the default handling.
            SetControlState<STree>(hwnd, nullptr);
            delete t;
            return 0;
        default:
            break;
    }
    if (!t) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_SETFONT:
            t->font = reinterpret_cast<HFONT>(wParam);
            if (lParam) {
                Repaint(hwnd);
            }
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(t->font);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case TVM_INSERTITEMW: {
            const auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
            if (!ins) {
                return 0;
            }
            // A null parent or TVI_ROOT means top level. An unknown handle fails the insert with 0
            // before anything is allocated.
            SItem* parent =
                (!ins->hParent || ins->hParent == TVI_ROOT) ? &t->root : ItemOf(t, ins->hParent);
            if (!parent) {
                return 0;
            }
            auto owned = std::make_unique<SItem>();
            SItem* it = owned.get();
            it->parent = parent;
            ApplyItem(it, ins->item);
            auto& sib = parent->children;
            HTREEITEM after = ins->hInsertAfter;
            if (after == TVI_FIRST) {
                sib.insert(sib.begin(), it);
            } else if (after == TVI_SORT) {
                // Goes before the first sibling with a greater text, so equal texts keep their
                // order of insertion. The comparison is by character code, which puts "B" before
                // "a", and it relies on the siblings being sorted already.
                auto pos = std::find_if(sib.begin(), sib.end(),
                                        [&](SItem* o) { return it->text < o->text; });
                sib.insert(pos, it);
            } else if (!after || after == TVI_LAST || after == TVI_ROOT) {
                sib.push_back(it);
            } else {
                // Looked up only among the children of this parent; an item from elsewhere, or a
                // deleted one, makes the new item the last.
                auto pos = std::find(sib.begin(), sib.end(), reinterpret_cast<SItem*>(after));
                sib.insert(pos == sib.end() ? pos : pos + 1, it);
            }
            // From here on the map owns the item and ItemOf accepts its handle.
            t->items[it] = std::move(owned);
            Repaint(hwnd);
            return reinterpret_cast<LRESULT>(Handle(it));
        }
        case TVM_DELETEITEM: {
            auto h = reinterpret_cast<HTREEITEM>(lParam);
            // A null handle or TVI_ROOT empties the whole tree.
            if (!h || h == TVI_ROOT) {
                while (!t->root.children.empty()) {
                    DeleteTree(hwnd, t, t->root.children.back());
                }
                t->firstVisible = 0;
            } else if (SItem* it = ItemOf(t, h)) {
                DeleteTree(hwnd, t, it);
            } else {
                return FALSE;
            }
            ClampScroll(hwnd, t);
            Repaint(hwnd);
            return TRUE;
        }
        case TVM_EXPAND: {
            SItem* it = ItemOf(t, reinterpret_cast<HTREEITEM>(lParam));
            return it && Expand(hwnd, t, it, wParam) ? TRUE : FALSE;
        }
        case TVM_GETNEXTITEM: {
            SItem* it = ItemOf(t, reinterpret_cast<HTREEITEM>(lParam));
            auto v = Visible(t);
            auto sibIndex = [&](SItem* x) {
                auto& s = x->parent->children;
                return static_cast<size_t>(std::find(s.begin(), s.end(), x) - s.begin());
            };
            // These queries concern the tree as a whole and ignore the handle in lParam, so they
            // come before the check that it names an item.
            switch (wParam) {
                case TVGN_ROOT:
                    return t->root.children.empty()
                               ? 0
                               : reinterpret_cast<LRESULT>(t->root.children.front());
                case TVGN_CARET:
                    return reinterpret_cast<LRESULT>(t->selected);
                case TVGN_FIRSTVISIBLE:
                    return t->firstVisible < static_cast<int>(v.size())
                               ? reinterpret_cast<LRESULT>(v[static_cast<size_t>(t->firstVisible)])
                               : 0;
                case TVGN_LASTVISIBLE:
                    return v.empty() ? 0 : reinterpret_cast<LRESULT>(v.back());
                case TVGN_DROPHILITE:
                    return 0;
                default:
                    break;
            }
            if (!it) {
                return 0;
            }
            switch (wParam) {
                case TVGN_NEXT: {
                    size_t i = sibIndex(it);
                    return i + 1 < it->parent->children.size()
                               ? reinterpret_cast<LRESULT>(it->parent->children[i + 1])
                               : 0;
                }
                case TVGN_PREVIOUS: {
                    size_t i = sibIndex(it);
                    return i > 0 ? reinterpret_cast<LRESULT>(it->parent->children[i - 1]) : 0;
                }
                case TVGN_PARENT:
                    // The hidden root is reported as 0, since its address is not a handle that
                    // other messages would accept.
                    return it->parent == &t->root ? 0 : reinterpret_cast<LRESULT>(it->parent);
                case TVGN_CHILD:
                    return it->children.empty() ? 0
                                                : reinterpret_cast<LRESULT>(it->children.front());
                case TVGN_NEXTVISIBLE:
                case TVGN_PREVIOUSVISIBLE: {
                    // Neighbours by row, across levels. An item inside a closed branch has no row,
                    // so the answer is 0.
                    auto pos = std::find(v.begin(), v.end(), it);
                    if (pos == v.end()) {
                        return 0;
                    }
                    if (wParam == TVGN_NEXTVISIBLE) {
                        return pos + 1 == v.end() ? 0 : reinterpret_cast<LRESULT>(*(pos + 1));
                    }
                    return pos == v.begin() ? 0 : reinterpret_cast<LRESULT>(*(pos - 1));
                }
                default:
                    return 0;
            }
        }
        case TVM_SELECTITEM: {
            auto h = reinterpret_cast<HTREEITEM>(lParam);
            SItem* it = ItemOf(t, h);
            // A null handle is allowed and clears the selection with TVGN_CARET; a handle that
            // names no item is refused.
            if (h && !it) {
                return FALSE;
            }
            if (wParam == TVGN_CARET) {
                return SelectItem(hwnd, t, it, TVC_UNKNOWN) ? TRUE : FALSE;
            }
            if (wParam == TVGN_FIRSTVISIBLE && it) {
                EnsureVisible(hwnd, t, it);
                auto v = Visible(t);
                // EnsureVisible has opened the ancestors, and this then puts the item at the top.
                // Near the end the clamp wins: with 20 rows and 5 in view, row 18 leaves row 15 on
                // top.
                t->firstVisible = static_cast<int>(std::find(v.begin(), v.end(), it) - v.begin());
                ClampScroll(hwnd, t);
                Repaint(hwnd);
                return TRUE;
            }
            return wParam == TVGN_DROPHILITE ? TRUE : FALSE;
        }
        case TVM_GETITEMW: {
            auto* tv = reinterpret_cast<TVITEMW*>(lParam);
            SItem* it = tv ? ItemOf(t, tv->hItem) : nullptr;
            if (!it) {
                return FALSE;
            }
            if ((tv->mask & TVIF_TEXT) && tv->pszText && tv->cchTextMax > 0) {
                // Keeps one place for the terminator: with cchTextMax 4, "abcdef" is returned as
                // "abc" and a zero.
                size_t n = std::min(it->text.size(), static_cast<size_t>(tv->cchTextMax) - 1);
                std::copy(it->text.begin(), it->text.begin() + static_cast<std::ptrdiff_t>(n),
                          tv->pszText);
                tv->pszText[n] = 0;
            }
            if (tv->mask & TVIF_PARAM) {
                tv->lParam = it->lParam;
            }
            if (tv->mask & TVIF_STATE) {
                // A stateMask of 0 is taken as a request for all the bits.
                tv->state = StateOf(t, it) & (tv->stateMask ? tv->stateMask : 0xFFFFu);
            }
            if (tv->mask & TVIF_CHILDREN) {
                tv->cChildren = HasChildren(it) ? 1 : 0;
            }
            return TRUE;
        }
        case TVM_SETITEMW: {
            const auto* tv = reinterpret_cast<const TVITEMW*>(lParam);
            SItem* it = tv ? ItemOf(t, tv->hItem) : nullptr;
            if (!it) {
                return FALSE;
            }
            ApplyItem(it, *tv);
            // The new state may have closed the item, leaving fewer rows.
            ClampScroll(hwnd, t);
            Repaint(hwnd);
            return TRUE;
        }
        case TVM_GETCOUNT:
            return static_cast<LRESULT>(t->items.size());
        case TVM_GETINDENT:
            return t->indent;
        case TVM_SETINDENT:
            // The floor also catches zero and negative values, so deeper items keep moving to the
            // right and the button column keeps some width.
            t->indent = std::max(8, static_cast<int>(wParam));
            Repaint(hwnd);
            return 0;
        case TVM_GETVISIBLECOUNT:
            return VisibleRows(hwnd, t);
        case TVM_ENSUREVISIBLE: {
            SItem* it = ItemOf(t, reinterpret_cast<HTREEITEM>(lParam));
            if (!it) {
                return FALSE;
            }
            EnsureVisible(hwnd, t, it);
            Repaint(hwnd);
            return TRUE;
        }
        case TVM_GETITEMRECT: {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            if (!rc) {
                return FALSE;
            }
            HTREEITEM h = nullptr;
            // The caller passes the handle in the first bytes of the rectangle that receives the
            // answer, so it has to be read before the result is written. memcpy avoids reading a
            // pointer through a RECT, which may be less strictly aligned.
            std::memcpy(&h, rc, sizeof h);
            SItem* it = ItemOf(t, h);
            auto v = Visible(t);
            auto pos = std::find(v.begin(), v.end(), it);
            if (!it || pos == v.end()) {
                return FALSE;
            }
            const int rh = RowHeight(hwnd, t);
            // A row scrolled out of view still gets a rectangle: row 2 with row 5 on top and rows
            // of 17 has y = -51. Only items in closed branches fail.
            const int y = (static_cast<int>(pos - v.begin()) - t->firstVisible) * rh;
            if (wParam) {
                const int ix = ItemX(hwnd, t, it);
                *rc = {ix, y, ix + MeasureText(ControlFont(hwnd, t->font), it->text).cx + 4,
                       y + rh};
            } else {
                *rc = {0, y, ClientRectOf(hwnd).right, y + rh};
            }
            return TRUE;
        }
        case TVM_HITTEST: {
            auto* ht = reinterpret_cast<TVHITTESTINFO*>(lParam);
            if (!ht) {
                return 0;
            }
            bool onButton = false, onLabel = false;
            SItem* it = Hit(hwnd, t, ht->pt.x, ht->pt.y, &onButton, &onLabel);
            ht->hItem = Handle(it);
            // The order matters: the button lies left of the label as well, so it must be tested
            // before TVHT_ONITEMINDENT.
            ht->flags = !it                             ? TVHT_NOWHERE
                        : onButton                      ? TVHT_ONITEMBUTTON
                        : onLabel                       ? TVHT_ONITEMLABEL
                        : ht->pt.x < ItemX(hwnd, t, it) ? TVHT_ONITEMINDENT
                                                        : TVHT_ONITEMRIGHT;
            return reinterpret_cast<LRESULT>(it);
        }
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_UP:
                    MoveSelection(hwnd, t, -1, false);
                    return 0;
                case VK_DOWN:
                    MoveSelection(hwnd, t, 1, false);
                    return 0;
                case VK_PRIOR:
                    MoveSelection(hwnd, t, -VisibleRows(hwnd, t), false);
                    return 0;
                case VK_NEXT:
                    MoveSelection(hwnd, t, VisibleRows(hwnd, t), false);
                    return 0;
                case VK_HOME:
                    MoveSelection(hwnd, t, -1, true);
                    return 0;
                case VK_END:
                    MoveSelection(hwnd, t, 1, true);
                    return 0;
                case VK_LEFT:
                    if (SItem* it = t->selected) {
                        // The first press closes an open item and the next goes to its parent. On
                        // a closed top-level item the key does nothing.
                        if (it->expanded && HasChildren(it)) {
                            Expand(hwnd, t, it, TVE_COLLAPSE);
                        } else if (it->parent != &t->root) {
                            SelectItem(hwnd, t, it->parent, TVC_BYKEYBOARD);
                        }
                    }
                    return 0;
                case VK_RIGHT:
                    if (SItem* it = t->selected) {
                        if (HasChildren(it) && !it->expanded) {
                            Expand(hwnd, t, it, TVE_EXPAND);
                        } else if (!it->children.empty()) {
                            SelectItem(hwnd, t, it->children.front(), TVC_BYKEYBOARD);
                        }
                    }
                    return 0;
                case VK_ADD:
                case VK_SUBTRACT:
                    if (t->selected) {
                        Expand(hwnd, t, t->selected, wParam == VK_ADD ? TVE_EXPAND : TVE_COLLAPSE);
                    }
                    return 0;
                case VK_RETURN: {
                    NMHDR hdr{};
                    Notify(hwnd, &hdr, NM_RETURN);
                    return 0;
                }
                default:
                    return DefWindowProcW(hwnd, msg, wParam, lParam);
            }
        case WM_CHAR:
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(hwnd);
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            const RECT r = ClientRectOf(hwnd);
            // Clicks on the painted scroll bar are taken here, before any row is looked up. The
            // upper half scrolls one row up, the lower half one row down.
            if (static_cast<int>(Visible(t).size()) > VisibleRows(hwnd, t) &&
                x >= r.right - SCROLLBAR_WIDTH) {
                t->firstVisible += y < r.bottom / 2 ? -1 : 1;
                ClampScroll(hwnd, t);
                Repaint(hwnd);
                return 0;
            }
            bool onButton = false, onLabel = false;
            SItem* it = Hit(hwnd, t, x, y, &onButton, &onLabel);
            if (!it) {
                return 0;
            }
            if (onButton || (msg == WM_LBUTTONDBLCLK && HasChildren(it))) {
                Expand(hwnd, t, it, TVE_TOGGLE);
            }
            // Expand lets the parent run code that may delete the item, so the pointer is checked
            // against the map before it is selected.
            if (!onButton && ItemOf(t, Handle(it))) {
                SelectItem(hwnd, t, it, TVC_BYMOUSE);
            }
            // A double click does not set clicking, so its release sends no further NM_CLICK.
            if (msg == WM_LBUTTONDBLCLK) {
                NMHDR hdr{};
                Notify(hwnd, &hdr, NM_DBLCLK);
            } else {
                t->clicking = true;
            }
            return 0;
        }
        case WM_LBUTTONUP:
            if (t->clicking) {
                // Cleared before the parent is told, so a handler that pumps messages cannot cause
                // a second NM_CLICK.
                t->clicking = false;
                NMHDR hdr{};
                Notify(hwnd, &hdr, NM_CLICK);
            }
            return 0;
        case WM_RBUTTONUP: {
            NMHDR hdr{};
            Notify(hwnd, &hdr, NM_RCLICK);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            // Turning the wheel forward gives a positive delta and scrolls up, three rows a notch.
            t->firstVisible -= notches * 3;
            ClampScroll(hwnd, t);
            Repaint(hwnd);
            return 0;
        }
        case WM_VSCROLL:
            // The cases may push firstVisible below 0 or past the end; the ClampScroll after the
            // switch brings it back.
            switch (LOWORD(wParam)) {
                case SB_LINEUP:
                    --t->firstVisible;
                    break;
                case SB_LINEDOWN:
                    ++t->firstVisible;
                    break;
                case SB_PAGEUP:
                    t->firstVisible -= VisibleRows(hwnd, t);
                    break;
                case SB_PAGEDOWN:
                    t->firstVisible += VisibleRows(hwnd, t);
                    break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK:
                    t->firstVisible = static_cast<SHORT>(HIWORD(wParam));
                    break;
                default:
                    break;
            }
            ClampScroll(hwnd, t);
            Repaint(hwnd);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            // The selected row's colours and its dotted frame depend on the focus.
            Repaint(hwnd);
            NMHDR hdr{};
            Notify(hwnd, &hdr, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
            return 0;
        }
        case WM_PRINTCLIENT:
            if (CCanvas* c = CCanvas::FromDc(reinterpret_cast<HDC>(wParam))) {
                Paint(hwnd, t, *c);
            }
            return 0;
        default:
            return ControlDefault(hwnd, msg, wParam, lParam);
    }
}

} // namespace

WNDPROC TreeViewProc() {
    return TreeWndProc;
}

// Has to run before a window of any of these classes is created, because creation finds the
// procedure by class name.
void RegisterBuiltInControls() {
    RegisterControlClass(u"BUTTON", ButtonProc(), kControlExtra);
    RegisterControlClass(u"STATIC", StaticProc(), kControlExtra);
    RegisterControlClass(u"EDIT", EditProc(), kControlExtra);
    RegisterControlClass(WC_TREEVIEWW, TreeViewProc(), kControlExtra);
    RegisterControlClass(TRACKBAR_CLASSW, TrackbarProc(), kControlExtra);
    RegisterControlClass(WC_LISTVIEWW, ListViewProc(), kControlExtra);
    RegisterControlClass(WC_COMBOBOXW, ComboBoxProc(), kControlExtra);
}

} // namespace mirabu::dialog
