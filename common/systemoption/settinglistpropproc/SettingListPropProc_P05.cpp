// The key pages: the actions with the keys or pad buttons of one device, a capture box, and
// assigning and deleting keys.
#include <iterator>
#include <new>

#include "common/gameres/GameTables.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingUtil.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "lib/app/Logger.h"
#include "platform/dialog/CommCtrl.h"

namespace {

constexpr int kPadList = 1180;
constexpr int kList = 1117;
constexpr int kActionHelp = 1119;
constexpr int kKeyLabel = 1158;
constexpr int kKeyBox = 1153;
constexpr int kAssign = 1120;
constexpr int kAssignedLabel = 1325;
constexpr int kAssignedAction = 1157;
constexpr int kDelete = 1154;

// The length of this array also sizes SPage05Work::items, so a control added here gets its item
// without a second edit.
constexpr int kDescribed[] = {1180, 1117, 1158, 1153, 1120, 1325, 1157, 1154};

// OnInit hands these values on to SelectPad as the mode of the key box, so their numbering has to
// agree with the KEYEDIT_MODE_ values used there.
constexpr DWORD kKindKeyboard = 0;
constexpr DWORD kKindDirectInput = 1;
constexpr DWORD kKindXInput = 2;

// State of one open key page. The list rows hold pointers to the entries of `set` in their lParam,
// so a change to the set must be followed by refreshing the rows that pointed to the entries it
// removed or replaced.
struct SPage05Work : CSettingPageWork {
    CSettingPageItem items[std::size(kDescribed)];
    DWORD kind = kKindKeyboard;
    // Points into the m_Keys of the setting work and is not owned; changes made through it land
    // there at once.
    CKeyAssignInfo* set = nullptr;
};

// An action is one 64-bit value here, but the name, help and set functions take it as two halves:
// 0x0000000200000001 gives 1 from ActionLow and 2 from ActionHigh.
DWORD ActionLow(UINT64 action) {
    return static_cast<DWORD>(action);
}
DWORD ActionHigh(UINT64 action) {
    return static_cast<DWORD>(action >> 32);
}

// Gets back the entry pointer that InsertRow or RewriteRow stored as the row's lParam. Null means
// that the list has no such row. The entry belongs to the key set, so the pointer must not be kept
// across a change of that set.
const KeyAssignEntry* RowEntry(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
        return nullptr;
    }
    return reinterpret_cast<const KeyAssignEntry*>(item.lParam);
}

int RowCount(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

// Starting from -1 makes the search include row 0. The list is created with LVS_SINGLESEL, so the
// first hit is the whole selection; -1 comes back when nothing is selected.
int SelectedRow(HWND list) {
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void SetCell(HWND list, int row, int column, const WCHAR* text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void SetKeyCell(HWND list, int row, const KeyAssignEntry* entry) {
    WCHAR name[KEYCODE_NAME_LENGTH] = {};
    GetKeyCodeName(name, &entry->key);
    SetCell(list, row, 1, name);
}

const WCHAR* ActionName(const KeyAssignEntry* entry) {
    return GetInputActionName(ActionLow(entry->action), ActionHigh(entry->action));
}

// Inserts a row; only the first row of an action names it.
bool InsertRow(HWND list, int row, const KeyAssignEntry* entry, bool named) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    // An empty first column marks a further key of the action named above it.
    item.pszText = const_cast<LPWSTR>(named ? ActionName(entry) : u"");
    item.lParam = reinterpret_cast<LPARAM>(entry);
    // The control answers with the index it really used, or -1 on failure, so the key cell is
    // written at that index and not at the requested one.
    const auto at =
        static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (at < 0) {
        return false;
    }
    SetKeyCell(list, at, entry);
    // A row put in front of another row of the same action becomes the one that names it, so the
    // name of the row behind is blanked. When FillList appends rows there is no row behind and
    // RowEntry gives null.
    const KeyAssignEntry* next = RowEntry(list, at + 1);
    if (next != nullptr && next->action == entry->action) {
        SetCell(list, at + 1, 0, u"");
    }
    return true;
}

// Rewrites a row in place with another entry.
void RewriteRow(HWND list, int row, const KeyAssignEntry* entry, bool named) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<LPWSTR>(named ? ActionName(entry) : u"");
    // The pointer is replaced along with the text, because the entry the row held before may
    // already be gone from the set.
    item.lParam = reinterpret_cast<LPARAM>(entry);
    SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    SetKeyCell(list, row, entry);
}

// Rebuilds the list from the set. Rows are inserted in the order in which the set is walked;
// Assign and Delete rely on this when they use IndexOf of an entry as its row number.
void FillList(HWND page, SPage05Work* pw) {
    HWND list = GetDlgItem(page, kList);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    if (pw->set == nullptr) {
        return;
    }
    int row = 0;
    // Needed because `previous` starts at 0: without it a first entry whose action is 0 would pass
    // for a continuation. For the actions 5, 5, 7 the rows are named, blank, named.
    bool first = true;
    UINT64 previous = 0;
    // FindNext takes no arguments and goes on from the last search, so nothing in this loop may
    // start another search on the same set.
    for (const KeyAssignEntry* e = pw->set->FindFirst(0, 0); e != nullptr;
         e = pw->set->FindNext()) {
        if (!InsertRow(list, row, e, first || e->action != previous)) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return;
        }
        ++row;
        first = false;
        previous = e->action;
    }
}

// Selecting a row that was not selected makes the list send LVN_ITEMCHANGED before this returns,
// so ShowRow has already run through OnNotify. Callers that want other button states or texts must
// set them afterwards.
void SelectRow(HWND list, int row) {
    LVITEMW state{};
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void ClearBox(HWND page) {
    const KeyCode placeholder = KeyCode::Placeholder();
    SendDlgItemMessageW(page, kKeyBox, WM_KEYEDIT_SETKEY, 0,
                        reinterpret_cast<LPARAM>(&placeholder));
}

// The selected row (-1: none) into the description, the buttons and the box.
void ShowRow(HWND page, int row) {
    HWND list = GetDlgItem(page, kList);
    SetDlgItemTextW(page, kActionHelp, u"");
    bool deletable = false;
    if (row >= 0) {
        // The range is checked first, so a row number left over from a longer list ends in the
        // error branch.
        const KeyAssignEntry* entry = row < RowCount(list) ? RowEntry(list, row) : nullptr;
        if (entry == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        } else {
            SetDlgItemTextW(
                page, kActionHelp,
                GetInputActionHelp(ActionLow(entry->action), ActionHigh(entry->action)));
            // A placeholder entry stands for an action without a key, so there is nothing to
            // delete.
            deletable = !entry->key.IsPlaceholder();
        }
    }
    EnableWindow(GetDlgItem(page, kDelete), deletable);
    SetDlgItemTextW(page, kAssignedAction, u"");
    ClearBox(page);
    // Comes after ClearBox, so that it has the last word over anything OnBoxUpdate did to the
    // button while the box was being emptied.
    EnableWindow(GetDlgItem(page, kAssign), FALSE);
    // The box is usable only with a row chosen, since Assign takes the action from the selected
    // row.
    EnableWindow(GetDlgItem(page, kKeyBox), row >= 0);
    EnableWindow(GetDlgItem(page, kKeyLabel), row >= 0);
}

// The box's text changed: which action has its key, and whether it may be assigned.
void OnBoxUpdate(HWND page, CSettingWork* work, SPage05Work* pw) {
    WCHAR text[KEYCODE_NAME_LENGTH] = {};
    GetDlgItemTextW(page, kKeyBox, text, KEYCODE_NAME_LENGTH);
    const bool hasText = text[0] != 0;
    // A first answer from the text alone; with a key in the box the last line of this function
    // replaces it by the stricter test.
    EnableWindow(GetDlgItem(page, kAssign), hasText);
    if (!hasText || pw->set == nullptr) {
        return;
    }
    // The text shows only that the box is filled. The key itself comes from m_KeyEdit, which
    // therefore has to hold it by the time EN_UPDATE arrives.
    const KeyCode& key = work->m_KeyEdit.GetKey();
    const UINT64 action = pw->set->FindActionOfKey(&key);
    SetDlgItemTextW(page, kAssignedAction,
                    GetInputActionName(ActionLow(action), ActionHigh(action)));
    // Action 0 means that no action has the key yet. A key in use is refused, which keeps a key
    // with one action; Delete depends on that when it removes by key alone.
    EnableWindow(GetDlgItem(page, kAssign), action == 0 && IsCapturedKey(key));
}

// Gives the key in the box to the action of the selected row, then refills the list and selects
// the new entry's row.
void Assign(HWND page, CSettingWork* work, SPage05Work* pw) {
    HWND list = GetDlgItem(page, kList);
    const int row = SelectedRow(list);
    const KeyAssignEntry* selected = row >= 0 ? RowEntry(list, row) : nullptr;
    if (selected == nullptr || pw->set == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    // Action and key are copied out here because `selected` points into the set, whose entries are
    // replaced further down.
    const UINT64 action = selected->action;
    // An action without keys is represented by a single placeholder entry, which has to make room
    // for the real key. An action that already has key A keeps it and gets B as a second row.
    const bool replacing = selected->key.IsPlaceholder();
    const KeyCode key = work->m_KeyEdit.GetKey();
    // The set is changed on a copy, so that a failing step leaves list and set as they were.
    CKeyAssignInfo changed(*pw->set);
    if (replacing && (!changed.RemoveAction(ActionLow(action), ActionHigh(action)) ||
                      changed.FindFirst(ActionLow(action), ActionHigh(action)) != nullptr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    if (changed.AddEntry(ActionLow(action), ActionHigh(action), &key) == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    *pw->set = changed;
    // The copy's entries are gone with it: every row takes its entry from the set again.
    FillList(page, pw);
    // AddEntry's result belongs to the copy, so the entry is searched for again in the real set,
    // among the entries of this action.
    const KeyAssignEntry* added = nullptr;
    for (const KeyAssignEntry* e = pw->set->FindFirst(ActionLow(action), ActionHigh(action));
         e != nullptr; e = pw->set->FindNext()) {
        if (e->key.SameKey(key)) {
            added = e;
        }
    }
    // The index in the set is also the row number, because FillList has just inserted the rows in
    // set order.
    const int at = added != nullptr ? pw->set->IndexOf(added) : -1;
    if (at < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    SelectRow(list, at);
    // These calls must follow SelectRow: the selection runs ShowRow, which empties the
    // assigned-action text, and the name of the action that now has the key is then put back.
    EnableWindow(GetDlgItem(page, kAssign), FALSE);
    EnableWindow(GetDlgItem(page, kDelete), TRUE);
    SetDlgItemTextW(page, kAssignedAction, ActionName(added));
    MarkSettingsModified(work);
}

// Takes the selected key from its action. If other keys remain the row disappears; if it was the
// last one the row stays and shows a placeholder, so that the action can still be chosen.
void Delete(HWND page, CSettingWork* work, SPage05Work* pw) {
    HWND list = GetDlgItem(page, kList);
    const int row = SelectedRow(list);
    const KeyAssignEntry* selected = row >= 0 ? RowEntry(list, row) : nullptr;
    if (selected == nullptr || pw->set == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    const UINT64 action = selected->action;
    // Copied because the entry that `selected` points to does not outlive RemoveKey.
    const KeyCode key = selected->key;
    if (!pw->set->RemoveKey(&key)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    const KeyAssignEntry* first = pw->set->FindFirst(ActionLow(action), ActionHigh(action));
    int select = row;
    if (first != nullptr) {
        SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
        const int rows = RowCount(list);
        // Keeps the selection at the same place, or moves it up when the last row went: deleting
        // row 9 of 10 leaves 9 rows, so row 8 is selected.
        select = row < rows ? row : rows - 1;
        // The row now at that index may be the action's first remaining entry.
        const int firstRow = pw->set->IndexOf(first);
        // Deleting the named row of an action leaves its next key on a row with a blank name. With
        // the keys in rows 4 and 5, deleting row 4 moves row 5 up, and rewriting row 4 gives it
        // the name.
        if (firstRow >= 0 && firstRow < rows) {
            RewriteRow(list, firstRow, first, true);
        }
    } else {
        // An action must keep at least one entry, or it would vanish from the list at the next
        // FillList and no key could be assigned to it any more.
        const KeyCode placeholder = KeyCode::Placeholder();
        const KeyAssignEntry* added =
            pw->set->AddEntry(ActionLow(action), ActionHigh(action), &placeholder);
        if (added == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return;
        }
        RewriteRow(list, row, added, true);
    }
    SelectRow(list, select);
    // Called directly because a row rewritten in place was already selected; SelectRow then
    // changes nothing, and no notification would refresh the buttons.
    ShowRow(page, select);
    MarkSettingsModified(work);
}

// Mixes three quarters of the window colour with one quarter of the text colour, channel by
// channel. White 255 and black 0 give (765 >> 2) + 0 = 191. Two channels of 255 give 191 + 63 =
// 254, so a sum never spills into the next channel.
COLORREF Faded(COLORREF window, COLORREF text) {
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const DWORD w = (window >> shift) & 0xFF;
        const DWORD t = (text >> shift) & 0xFF;
        out |= (((w * 3) >> 2) + (t >> 2)) << shift;
    }
    return out;
}

// The value returned here reaches the list through DWLP_MSGRESULT, which matters for the custom
// draw answers.
LRESULT OnNotify(HWND page, SPage05Work* pw, NMHDR* hdr) {
    switch (hdr->code) {
        case LVN_ITEMCHANGED: {
            const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
            // Moving the selection reports the row that loses it as well as the one that gains it.
            // Reacting only to the change from unselected to selected avoids showing the old row.
            if ((nm->uChanged & LVIF_STATE) && (nm->uNewState & LVIS_SELECTED) &&
                !(nm->uOldState & LVIS_SELECTED)) {
                ShowRow(page, nm->iItem);
            }
            return 0;
        }
        case NM_DBLCLK:
            if (reinterpret_cast<const NMITEMACTIVATE*>(hdr)->iItem >= 0) {
                SetFocus(GetDlgItem(page, kKeyBox));
            }
            return 0;
        // A row that loses its selection is ignored above, so a click beside the rows has to reset
        // the description and the buttons here.
        case NM_CLICK:
            if (reinterpret_cast<const NMITEMACTIVATE*>(hdr)->iItem < 0) {
                ShowRow(page, -1);
                EnableWindow(GetDlgItem(page, kAssign), FALSE);
                EnableWindow(GetDlgItem(page, kDelete), FALSE);
            }
            return 0;
        case NM_CUSTOMDRAW: {
            auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
            // Each stage must ask for the next one: without these two answers the list would never
            // send the per-cell stage in which the colours are set.
            if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
                return CDRF_NOTIFYITEMDRAW;
            }
            if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                return CDRF_NOTIFYSUBITEMDRAW;
            }
            if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
                const auto* entry = reinterpret_cast<const KeyAssignEntry*>(cd->nmcd.lItemlParam);
                const COLORREF window = GetSysColor(COLOR_WINDOW);
                const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
                // Both colours are set for each cell, because a value left in the structure can
                // carry over to the next column.
                cd->clrText = text;
                if (cd->iSubItem == 1 && entry != nullptr && entry->key.IsPlaceholder()) {
                    cd->clrText = Faded(window, text);
                }
                cd->clrTextBk = window;
            }
            return CDRF_DODEFAULT;
        }
        default:
            (void)pw;
            return 0;
    }
}

// Builds the page for one kind of device. The key set, the pad chosen in the key box and the
// choice in the pad list have to agree from the start.
void OnInit(HWND page, CSettingWork* work, DWORD kind) {
    auto* pw = new (std::nothrow) SPage05Work();
    // Stored before the null test, so that after a failed allocation SettingPage05Proc finds no
    // page work and leaves notifications and commands alone.
    SetPageWork(work, pw);
    if (pw == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    pw->kind = kind;
    // DirectInput pads take the sets from index 1 on, so the first pad, slot 0, uses m_Keys[1];
    // the pad list handler below counts in the same way.
    pw->set = &work->m_Keys[kind == kKindDirectInput ? 1
                            : kind == kKindXInput    ? SETTING_KEYSET_XINPUT
                                                     : SETTING_KEYSET_KEYBOARD];
    const BYTE padType = work->m_Values.padType;
    // The notice appears when the page's device is not the pad type in the settings: 1 goes with
    // DirectInput and 2 with XInput. The keyboard page never shows it.
    if ((kind == kKindDirectInput && padType != 1) || (kind == kKindXInput && padType != 2)) {
        ShowControllerNotice(page, true);
    }
    AttachPageItems(page, work, pw->items, kDescribed, std::size(kDescribed));
    HWND box = GetDlgItem(page, kKeyBox);
    if (kind == kKindDirectInput) {
        FillPadCombo(page, kPadList, work, false);
        // Choosing an entry from code sends no CBN_SELCHANGE, so the matching set and pad are
        // chosen by hand in this function.
        SendDlgItemMessageW(page, kPadList, CB_SETCURSEL, 0, 0);
        work->m_KeyEdit.Attach(box, 0, work->m_Pads);
    } else {
        work->m_KeyEdit.Attach(box, 0, nullptr);
        ShowWindow(GetDlgItem(page, kPadList), SW_HIDE);
    }
    work->m_KeyEdit.SelectPad(kind, 0);

    HWND list = GetDlgItem(page, kList);
    // A mask of 0 applies the whole style value and so clears extended styles that are not named
    // here.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const WCHAR* columns[] = {u"操作/機能", u"キー"};
    for (int i = 0; i < 2; ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.cx = 150;
        col.pszText = const_cast<LPWSTR>(columns[i]);
        col.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&col));
    }
    FillList(page, pw);
    // No row is selected yet, so these stay off until ShowRow turns them on.
    const int disabled[] = {kAssign, kDelete, kKeyBox, kKeyLabel};
    EnableControls(page, disabled, std::size(disabled), false);
    SetDlgItemTextW(page, kAssignedAction, u"");
    SetDlgItemTextW(page, kActionHelp, u"");
}

} // namespace

// Up to four controls share one text and unused places hold 0. The row with -1 ends the table and
// must stay last.
const SettingControlHelp g_SettingPage05Help[] = {
    {{1180, 0, 0, 0}, u"設定を行うゲームコントローラです。"},
    {{1117, 0, 0, 0},
     u"キー設定の一覧です。\n\n新しくキーを割り当てる場合は、割り当て先の操作/機能を選択し、「キ"
     u"ー」テキストボックスをクリックてください。\n割り当てているキーを削除する場合は、削除したいキ"
     u"ーを選択した後に「削除」ボタンをクリックしてください。"},
    {{1153, 1158, 0, 0},
     u"一覧で選択した操作/機能に新しく割り当てるキー/ボタンをここに入力してください。\n\nこのテキス"
     u"トボックスをクリックしてから直接キーボードのキーやゲームコントローラのボタンを押すことでキー"
     u"の名前が入力されます。\n名前が入力されている状態で「割り当て」ボタンをクリックすることで新し"
     u"く割り当てされます。\n既に割り当て済みのキーは新しく割り当てる事はできません。"},
    {{1120, 0, 0, 0},
     u"「キー」テキストボックスに表示されているキーを一覧で選択している操作/機能に追加で割り当てま"
     u"す。"},
    {{1157, 1325, 0, 0},
     u"「キー」テキストボックスに表示されているキーに既に割り当てられている操作/機能の名前です。"},
    {{1154, 0, 0, 0}, u"一覧で選択しているキーの割り当てを削除します。"},
    {{-1, 0, 0, 0}, nullptr},
};

// Serves the keyboard, DirectInput and XInput pages alike; the parameter of the page record, read
// at WM_INITDIALOG, tells them apart. Later messages work on the page work that OnInit stored.
INT_PTR CALLBACK SettingPage05Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageSettingWork(page);
    if (work == nullptr) {
        return FALSE;
    }
    // Null until OnInit has run, so the messages that need the state test it first.
    auto* pw = dynamic_cast<SPage05Work*>(work->m_pPageWork);
    switch (message) {
        case WM_INITDIALOG: {
            const auto* record = reinterpret_cast<const SettingPageRecord*>(lParam);
            OnInit(page, work, record != nullptr ? record->parameter : kKindKeyboard);
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (pw == nullptr || hdr == nullptr || hdr->idFrom != kList) {
                return FALSE;
            }
            // A dialog procedure's own return value says only that the message was handled; the
            // result for the list has to be stored separately.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, OnNotify(page, pw, hdr));
            return TRUE;
        }
        case WM_COMMAND: {
            if (pw == nullptr) {
                return FALSE;
            }
            const int control = LOWORD(wParam);
            const WORD code = HIWORD(wParam);
            if (control == kKeyBox && code == EN_UPDATE) {
                OnBoxUpdate(page, work, pw);
            } else if (control == kAssign && code == BN_CLICKED) {
                Assign(page, work, pw);
            } else if (control == kDelete && code == BN_CLICKED) {
                Delete(page, work, pw);
            } else if (control == kPadList && code == CBN_SELCHANGE &&
                       pw->kind == kKindDirectInput) {
                const auto slot =
                    static_cast<INT32>(SendDlgItemMessageW(page, kPadList, CB_GETCURSEL, 0, 0));
                // CB_GETCURSEL answers -1 when nothing is chosen, and that must not become an
                // index into m_Keys.
                if (slot >= 0 && slot < static_cast<INT32>(DI_DEVICE_LIMIT)) {
                    pw->set = &work->m_Keys[slot + 1];
                    work->m_KeyEdit.SelectPad(KEYEDIT_MODE_DIRECTINPUT, slot);
                    FillList(page, pw);
                    // Refilling drops the selection along with the old rows, so the description,
                    // the buttons and the box are reset to match.
                    ShowRow(page, -1);
                }
            } else {
                return FALSE;
            }
            return TRUE;
        }
        case WM_DESTROY:
            // The key edit is part of the setting work and outlives the page, so it has to let go
            // of the box before that window is destroyed.
            work->m_KeyEdit.Detach();
            DeletePageWork(work);
            return TRUE;
        default:
            return FALSE;
    }
}

// The pad list is part of the template for each kind of device; OnInit hides it where there is no
// pad to choose.
void RegisterSettingPage05Template() {
    mirabu::dialog::SDialogTemplate t = PageTemplate(165);
    AddDropDownList(&t, kPadList, 7, 4, 200);
    // LVS_SINGLESEL is what SelectedRow counts on, and LVS_SHOWSELALWAYS keeps the chosen row
    // visible while the focus is in the key box.
    AddItem(&t, kList, WC_LISTVIEWW, u"",
            WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 7,
            21, 273, 100);
    AddGroup(&t, IDC_STATIC, u"操作/機能の説明", 7, 124, 273, 32);
    AddItem(&t, kActionHelp, u"STATIC", u"", WS_VISIBLE | SS_LEFT, 14, 135, 259, 18);
    AddLabel(&t, kKeyLabel, u"キー(&K) :", 7, 162, 40);
    AddItem(&t, kKeyBox, u"EDIT", u"", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 50,
            160, 120, 12);
    AddItem(&t, kAssign, u"BUTTON", u"割り当て(&A)", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 175,
            159, 50, 14);
    AddItem(&t, kDelete, u"BUTTON", u"削除(&D)", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 230, 159,
            50, 14);
    AddLabel(&t, kAssignedLabel, u"割り当て済み操作/機能 :", 7, 178, 90);
    AddLabel(&t, kAssignedAction, u"", 100, 178, 180);
    AddControllerNotice(&t);
    mirabu::dialog::RegisterDialogTemplate(t);
}
