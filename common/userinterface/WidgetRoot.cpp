/*
 * Owns the item tree and decides which item hears about input. Initialize has to run before
 * CreateItem, which hangs new items below the root or another item; Terminate tears the tree down.
 * Update takes one frame's input in the order mouse, wheel, actions and sends it to m_pFocus, or
 * to the root for wheel and actions when nothing has the focus. SetFocus, DeleteItem and the input
 * levels all act on that same focus. Messages run procedures that may delete items, so pointers
 * needed afterwards are checked through a CItemWatch.
 */
#include "common/userinterface/WidgetRoot.h"

#include <new>

#include "common/MainWindow.h"
#include "common/userinterface/ButtonForm.h"
#include "common/userinterface/EditBoxForm.h"
#include "common/userinterface/RadioButtonForm.h"
#include "common/userinterface/ScrollBarForm.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace GsUIF {

CControl g_UIControl;

// ---- form classes ---------------------------------------------------------------------------

namespace {

constexpr SFormClass kRootClass{u"root", RootItemProc};
constexpr SFormClass kItemClass{u"Item", DefaultItemProc};
constexpr SFormClass kButtonClass{u"Button", ButtonProc};
constexpr SFormClass kScrollBarClass{u"ScrollBar", ScrollBarProc};
constexpr SFormClass kRadioClass{u"Radio", RadioProc};
constexpr SFormClass kEditClass{u"Edit", EditProc};

// Searched in this order.
constexpr const SFormClass* kFormClasses[] = {
    &kRootClass, &kItemClass, &kButtonClass, &kScrollBarClass, &kRadioClass, &kEditClass, nullptr};

bool SameName(const WCHAR* a, const WCHAR* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Click actions: while one is held the hit test runs every frame.
constexpr DWORD kClickActions = 0x1 | 0x2 | 0x4;

} // namespace

const SFormClass* FindFormClass(const WCHAR* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const SFormClass* const* entry = kFormClasses; *entry != nullptr; ++entry) {
        if (SameName((*entry)->name, name)) {
            return *entry;
        }
    }
    return nullptr;
}

// ---- item watches ---------------------------------------------------------------------------

// Outlives its item while a watch holds it.
struct SItemLife {
    // Number of CItemWatch objects on the item. ~CItem clears alive, and whichever goes last, the
    // item or a watch, deletes the record. The count is a plain DWORD, so items and watches belong
    // on one thread.
    DWORD watchers;
    bool alive;
};

CItemWatch::CItemWatch(CItem* item) : m_pLife(item != nullptr ? item->m_pLife : nullptr) {
    if (m_pLife != nullptr) {
        ++m_pLife->watchers;
    }
}

CItemWatch::~CItemWatch() {
    if (m_pLife != nullptr && --m_pLife->watchers == 0 && !m_pLife->alive) {
        delete m_pLife;
    }
}

// Also false for a watch made on null, so a caller for whom null is a valid target has to test for
// that separately.
bool CItemWatch::IsAlive() const {
    return m_pLife != nullptr && m_pLife->alive;
}

CItem::~CItem() {
    if (m_pLife != nullptr) {
        m_pLife->alive = false;
        if (m_pLife->watchers == 0) {
            delete m_pLife;
        }
    }
}

// Returns whether the item survived the message; on false the caller must not touch it again. The
// parent's reply is stored in either case, if answer is given.
bool NotifyParent(CItem* item, DWORD code, UINT_PTR value, BYTE byMouse, DWORD* answer) {
    CItemWatch watch(item);
    SNotify notify{code, item, value, byMouse};
    const DWORD result = item->SendMessageToParent(FM_NOTIFY, &notify);
    if (answer != nullptr) {
        *answer = result;
    }
    return watch.IsAlive();
}

// ---- control --------------------------------------------------------------------------------

CControl::~CControl() {
    Terminate();
}

bool CControl::Initialize() {
    Terminate();
    CItem* root = new (std::nothrow) CItem();
    SItemLife* life = new (std::nothrow) SItemLife{0, true};
    if (root == nullptr || life == nullptr) {
        delete root;
        delete life;
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    root->m_pLife = life;
    root->m_pControl = this;
    root->m_pFormClass = &kRootClass;
    root->m_Desc.width = ROOT_WIDTH;
    root->m_Desc.height = ROOT_HEIGHT;
    // Converted to CDebugHierarchy* before it becomes an integer: a base part may lie at another
    // address than the whole object, so a reader has to cast back to that same type.
    root->m_Desc.user2 = reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(this));
    root->m_Procedure = RootItemProc;
    root->m_InputLevel = m_NormalLevel;
    m_pRoot = root;
    return true;
}

void CControl::Terminate() {
    // A procedure may call this while the root is being deleted, and the m_Dying test keeps it
    // from being deleted twice.
    if (m_pRoot != nullptr && !m_pRoot->m_Dying) {
        DeleteItem(m_pRoot);
        m_pRoot = nullptr;
    }
    m_pFocus = nullptr;
    m_Capture = false;
    delete static_cast<DWORD*>(m_pModalToken);
    m_pModalToken = nullptr;
}

HRESULT CControl::CreateItem(CItem** out, CItem* parent, const WCHAR* formClass,
                             const SItemDesc* desc, void* createParam) {
    if (out == nullptr || desc == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    const SFormClass* form = FindFormClass(formClass);
    if (form == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_NOT_FOUND;
    }
    CItem* item = new (std::nothrow) CItem();
    SItemLife* life = new (std::nothrow) SItemLife{0, true};
    if (item == nullptr || life == nullptr) {
        delete item;
        delete life;
        return E_OUTOFMEMORY;
    }
    item->m_pLife = life;
    CItem* linkTo = parent != nullptr ? parent : m_pRoot;
    if (linkTo == nullptr || linkTo->m_pControl != this) {
        delete item;
        return E_INVALIDARG;
    }
    item->m_Desc = *desc;
    item->m_pFormClass = form;
    item->m_InputLevel = parent != nullptr ? parent->m_InputLevel : m_NormalLevel;
    item->m_Procedure = form->procedure;
    const HRESULT hr = AddChild(linkTo, item);
    if (FAILED(hr)) {
        delete item;
        return hr;
    }
    // Set after AddChild, which rejects a child that already has a parent or a control. Both must
    // be in place before FM_CREATE, so that the procedure can create children of its own.
    item->m_pParent = linkTo;
    item->m_pControl = this;

    CItemWatch watch(item);
    // Creation fails if the procedure answers 0 or destroys its own item. The item is linked by
    // now, so it goes through DeleteItem and receives FM_DESTROY even after a failed FM_CREATE.
    if (item->SendMessage(FM_CREATE, createParam) == 0 || !watch.IsAlive()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        if (watch.IsAlive() && !IsDestroying(item)) {
            DeleteItem(item);
        }
        return E_FAIL;
    }
    *out = item;
    return S_OK;
}

HRESULT CControl::AddChild(CItem* parent, CItem* child) {
    if (parent->m_pControl == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_MISSING_OBJECT;
    }
    if (child == nullptr || child == parent || child->m_pControl != nullptr ||
        child->m_pParent != nullptr) {
        return E_INVALIDARG;
    }
    // Ids are unique among siblings and serve as the map key. DeleteItem erases by m_Desc.id, so
    // the id must not change while the item is linked.
    if (parent->m_Children.count(child->m_Desc.id) != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_ITEM_ID_EXISTS;
    }
    try {
        parent->m_Children.emplace(child->m_Desc.id, child);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    child->m_Inherited = parent->IsLocked() ? (child->m_Inherited | 1) : (child->m_Inherited & ~1u);
    child->PropagateLock();
    // Worked out from the parent argument because child->m_pParent isn't set yet;
    // UpdateAbsPosition on the child would take its parent's position as 0,0.
    child->m_AbsX = parent->m_AbsX + child->m_Desc.x;
    child->m_AbsY = parent->m_AbsY + child->m_Desc.y;
    for (const auto& entry : child->m_Children) {
        entry.second->UpdateAbsPosition();
    }
    return S_OK;
}

bool CControl::DestroyItem(CItem* item) {
    // The order matters: IsInTree just compares pointers, so a pointer to nothing in the tree is
    // turned down before IsDestroying reads through it. Null goes first, since HasBelow takes it
    // as a search for dying items.
    if (item == nullptr || item == m_pRoot || !IsInTree(item) || IsDestroying(item)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    DeleteItem(item);
    return true;
}

bool CControl::IsInTree(const CItem* item) const {
    return m_pRoot != nullptr && m_pRoot->HasBelow(item);
}

// True if the item, an ancestor or a descendant is being deleted. The descendant counts because
// deleting an item from within its child's FM_DESTROY would free the child while its own
// DeleteItem still runs.
bool CControl::IsDestroying(const CItem* item) const {
    for (const CItem* up = item; up != nullptr; up = up->m_pParent) {
        if (up->m_Dying) {
            return true;
        }
    }
    return item->HasBelow(nullptr);
}

void CControl::DeleteItem(CItem* item) {
    // Marked before any message, so that procedures can't start a second deletion of this branch
    // through DestroyItem or DeleteChildren.
    item->m_Dying = true;
    if (item == m_pFocus) {
        SetFocus(nullptr, false);
        // A parent may keep the focus where it is, but not on an item that goes.
        if (m_pFocus == item) {
            m_pFocus = nullptr;
            m_Capture = false;
        }
    }
    item->SendMessage(FM_DESTROY, nullptr);
    // The item's own procedure hears nothing after FM_DESTROY. Notices from children deleted below
    // still climb through DefaultItemProc to the parent, so the item is unlinked after them.
    item->m_Procedure = DefaultItemProc;
    while (!item->m_Children.empty()) {
        DeleteItem(item->m_Children.begin()->second);
    }
    if (item->m_pParent != nullptr) {
        item->m_pParent->m_Children.erase(item->m_Desc.id);
        item->m_pParent = nullptr;
    }
    delete item;
}

// Asks four parties in turn, and a nonzero answer refuses: the old item's parent, the old item,
// the new item's parent, the new item. A refusal on the old side returns without moving the focus;
// one on the new side leaves no focus, since the old item has already been told. An item that is
// no focus target counts as null, which clears the focus.
bool CControl::SetFocus(CItem* item, bool byMouse) {
    if (item != nullptr) {
        if (item->m_pControl != this) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        if (!item->IsFocusTarget()) {
            item = nullptr;
        }
    }
    if (item == m_pFocus) {
        return true;
    }
    m_Capture = false;
    CItemWatch incoming(item);
    if (CItem* old = m_pFocus; old != nullptr) {
        CItemWatch outgoing(old);
        if (old->m_pParent != nullptr) {
            SNotify notify{NOTIFY_FOCUS_GOING, old, reinterpret_cast<UINT_PTR>(item), 0};
            if (old->SendMessageToParent(FM_NOTIFY, &notify) != 0) {
                return false;
            }
        }
        if (outgoing.IsAlive() && old->SendMessage(FM_KILLFOCUS, item) != 0) {
            return false;
        }
    }
    if (item != nullptr && !incoming.IsAlive()) {
        item = nullptr;
    }
    if (item == nullptr) {
        m_pFocus = nullptr;
        return true;
    }
    // Read again, since the messages above may have deleted the old item or moved the focus.
    CItem* previous = m_pFocus;
    if (item->m_pParent != nullptr) {
        SNotify notify{NOTIFY_FOCUS_COMING, item, reinterpret_cast<UINT_PTR>(previous),
                       static_cast<BYTE>(byMouse ? 1 : 0)};
        if (item->SendMessageToParent(FM_NOTIFY, &notify) != 0 || !incoming.IsAlive()) {
            m_pFocus = nullptr;
            return false;
        }
    }
    SSetFocusRecord record{previous, static_cast<BYTE>(byMouse ? 1 : 0)};
    if (item->SendMessage(FM_SETFOCUS, &record) != 0 || !incoming.IsAlive()) {
        m_pFocus = nullptr;
        return false;
    }
    m_pFocus = item;
    return true;
}

// ---- input levels ---------------------------------------------------------------------------

bool CControl::IsLevelActive(DWORD level, bool modal) const {
    if (level == 0xFFFFFFFF) {
        return true;
    }
    if (m_pModalToken != nullptr) {
        return modal && level == m_ModalLevel;
    }
    return !modal && level == m_NormalLevel;
}

bool CControl::MoveInputLevel(void* token, bool raise) {
    if (token != nullptr && token != m_pModalToken) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // A reference, so the change below lands in the member itself: the modal level for a token,
    // the normal one for null. Moves beyond 0 or 0xFFFFFFFF are refused, which prevents wrapping.
    DWORD& level = token != nullptr ? m_ModalLevel : m_NormalLevel;
    if (level == (raise ? 0xFFFFFFFF : 0)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    level = raise ? level + 1 : level - 1;
    DropFocusOfInactiveLevel();
    return true;
}

bool CControl::PushInputLevel(void* token) {
    return MoveInputLevel(token, true);
}

bool CControl::PopInputLevel(void* token) {
    return MoveInputLevel(token, false);
}

void CControl::DropFocusOfInactiveLevel() {
    if (m_pFocus != nullptr && !m_pFocus->IsInputActive()) {
        m_pFocus->KillFocus();
    }
}

HRESULT CControl::AcquireModalToken(void** out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    if (m_pModalToken != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_PENDING;
    }
    // The stored value isn't used; the address identifies the holder. ReleaseModalToken or
    // Terminate frees it, not the caller.
    DWORD* token = new (std::nothrow) DWORD(0);
    if (token == nullptr) {
        return E_OUTOFMEMORY;
    }
    m_pModalToken = token;
    *out = token;
    return S_OK;
}

HRESULT CControl::ReleaseModalToken(void* token) {
    if (token == nullptr) {
        return S_FALSE;
    }
    if (token != m_pModalToken) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    delete static_cast<DWORD*>(m_pModalToken);
    m_pModalToken = nullptr;
    return S_OK;
}

// ---- per-frame input ------------------------------------------------------------------------

bool CControl::Update(const CInputPlus* input, const INT32* wheelSteps, DWORD /*frameMs*/,
                      bool skipMouse) {
    if (input == nullptr || wheelSteps == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    SInputRecord actions{static_cast<DWORD>(input->GetHeldActions()),
                         static_cast<DWORD>(input->GetPressedActions()),
                         static_cast<DWORD>(input->GetRepeatActions()),
                         static_cast<DWORD>(input->GetReleasedActions())};

    const bool mousePass = !skipMouse && (!input->IsMouseUnmoved() || m_HitTestRequest ||
                                          (actions.held & kClickActions) != 0);
    // Cleared before any message goes out, so a request made by a procedure during this pass
    // counts for the next frame.
    m_HitTestRequest = false;
    if (mousePass) {
        SMouseRecord mouse{input->GetMouseX(), input->GetMouseY(), 1};
        // Under capture the focus item keeps getting the mouse outside its area, and inside tells
        // it which case applies. Otherwise the focus follows the mouse, and a null target asks for
        // it to be cleared.
        if (m_Capture) {
            if (m_pFocus != nullptr) {
                SPointRecord point{mouse.x, mouse.y};
                mouse.inside = m_pFocus->SendMessage(FM_HITTEST, &point) != 0 ? 1 : 0;
            }
        } else {
            CItem* target = m_pRoot != nullptr ? HitTest(m_pRoot, mouse.x, mouse.y) : nullptr;
            if (target != m_pFocus) {
                SetFocus(target, true);
            }
        }
        if (m_pFocus != nullptr) {
            m_pFocus->SendMessage(FM_MOUSE, &mouse);
        }
    }

    if (*wheelSteps != 0) {
        SWheelRecord wheel{*wheelSteps, GetWheelScrollLines()};
        if (CItem* target = m_pFocus != nullptr ? m_pFocus : m_pRoot; target != nullptr) {
            target->SendMessage(FM_WHEEL, &wheel);
        }
    }

    if ((actions.held | actions.pressed | actions.repeated | actions.released) != 0) {
        // Read after the mouse pass, so a click can reach the item that got the focus in this same
        // frame.
        CItem* target = m_pFocus != nullptr ? m_pFocus : m_pRoot;
        if (target != nullptr && !target->IsLocked() && target->IsInputActive()) {
            target->SendMessage(FM_INPUT, &actions);
        }
    }
    return true;
}

// Children are tried in id order, so where ids 3 and 7 overlap, 3 wins if it yields a target. A
// child that is hit gets FM_HITTEST twice, from its parent's loop and again on entry to its own
// call.
CItem* CControl::HitTest(CItem* item, INT32 x, INT32 y) {
    SPointRecord point{x, y};
    CItemWatch watch(item);
    if (item->SendMessage(FM_HITTEST, &point) == 0 || !watch.IsAlive()) {
        return nullptr;
    }
    auto next = item->m_Children.begin();
    while (next != item->m_Children.end()) {
        CItem* child = next->second;
        const WORD id = child->m_Desc.id;
        CItemWatch childWatch(child);
        if (child->SendMessage(FM_HITTEST, &point) != 0 && childWatch.IsAlive() &&
            watch.IsAlive()) {
            CItem* found = HitTest(child, x, y);
            if (!watch.IsAlive()) {
                return nullptr;
            }
            // The outer focus target wins: for a focusable button in a focusable panel, the button
            // is found first and then replaced by the panel. The item the search began with is the
            // answer when nothing below it is found.
            if (found != nullptr) {
                return childWatch.IsAlive() && child->IsFocusTarget() ? child : found;
            }
        }
        if (!watch.IsAlive()) {
            return nullptr;
        }
        // Found again by id: the procedures may have changed the children.
        next = item->m_Children.upper_bound(id);
    }
    return item->IsFocusTarget() ? item : nullptr;
}

} // namespace GsUIF
