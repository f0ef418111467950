/*
 * Gives a tree node of the user interface its behaviour and supplies the two basic message
 * procedures. Events reach an item through m_Procedure, and several kinds climb to the parent when
 * DefaultItemProc gets them. Focus and capture belong to the owning CControl, while positions,
 * locks and navigation are worked out here from the parent link and the id-ordered child map. For
 * an arrow press, DefaultItemProc picks a direction, FindNavigationTarget proposes an item, the
 * ancestors may change it, and CControl::SetFocus carries it out. Procedures can destroy items, so
 * code that continues after a message often needs a CItemWatch.
 */
#include <iterator>

#include "common/userinterface/WidgetRoot.h"
#include "lib/app/Logger.h"

namespace GsUIF {

namespace {

// A navigation rule has its kind in the high word and its argument in the low word. 0x00000005
// names the sibling with id 5; 0x00020001 is relative with argument 1, the previous sibling in
// FindByRule.
constexpr DWORD kRuleKindMask = 0xFFFF0000;
constexpr DWORD kRuleById = 0x00000000;
constexpr DWORD kRuleReserved = 0x00010000;
constexpr DWORD kRuleRelative = 0x00020000;
constexpr DWORD kRuleStay = 0x00030000;
// As many hops as there are WORD ids, so a chain of distinct siblings can be followed to its end,
// while a ring that avoids the starting item, such as 5 to 6 to 5, still stops.
constexpr DWORD kMaxRuleHops = 65536;

// Arrow actions, in the order they are looked at, and the direction each stands for.
constexpr DWORD kArrowActions[4] = {0x8, 0x10, 0x20, 0x40};
constexpr DWORD kDownOrRight = 0x50;
constexpr DWORD kUpOrLeft = 0x28;

DWORD RuleOf(const SItemDesc& desc, DWORD direction) {
    switch (direction) {
        case 0:
            return desc.navUp;
        case 1:
            return desc.navDown;
        case 2:
            return desc.navLeft;
        default:
            return desc.navRight;
    }
}

void WriteEmptyText(void* buffer) {
    if (buffer != nullptr) {
        static_cast<WCHAR*>(buffer)[0] = 0;
    }
}

} // namespace

// ---- messages -------------------------------------------------------------------------------

DWORD CItem::SendMessage(DWORD message, void* parameter) {
    // Called without a null test: m_Procedure is filled from the form class, and SetProcedure
    // swaps null for DefaultItemProc. The call may destroy this item.
    return m_Procedure(this, message, parameter, m_UserData);
}

DWORD CItem::SendMessageToParent(DWORD message, void* parameter) {
    return m_pParent != nullptr ? m_pParent->SendMessage(message, parameter) : 0;
}

bool CItem::SetProcedure(ItemProc procedure) {
    m_Procedure = procedure != nullptr ? procedure : DefaultItemProc;
    return true;
}

bool CItem::SetUserData(UINT_PTR data) {
    m_UserData = data;
    return true;
}

// ---- focus, capture, levels -----------------------------------------------------------------

bool CItem::SetFocus(bool byMouse) {
    if (m_pControl == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // True doesn't prove that this item got the focus: if it is no focus target, the control
    // clears the focus instead and can still report success.
    return m_pControl->SetFocus(this, byMouse);
}

bool CItem::HasFocus() const {
    return m_pControl != nullptr && m_pControl->GetFocusItem() == this;
}

bool CItem::KillFocus() {
    if (!HasFocus()) {
        return false;
    }
    return m_pControl->SetFocus(nullptr, false);
}

bool CItem::SetCapture() {
    if (m_pControl == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Capture is one flag on the control and belongs to whichever item has the focus, so an item
    // without the focus can't claim it. CControl::SetFocus drops the flag when the focus is to
    // change.
    if (!HasFocus()) {
        return false;
    }
    m_pControl->SetCaptureFlag(true);
    return true;
}

bool CItem::ReleaseCapture() {
    if (m_pControl == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (!HasFocus()) {
        return false;
    }
    m_pControl->SetCaptureFlag(false);
    return true;
}

void CItem::RequestHitTest() {
    if (m_pControl != nullptr) {
        m_pControl->RequestHitTest();
    }
}

// Affects this item alone: children copy their parent's level once, in CreateItem. The current
// focus isn't examined again here.
bool CItem::SetInputLevel(DWORD level) {
    m_InputLevel = level;
    return true;
}

bool CItem::IsInputActive() const {
    return m_pControl != nullptr && m_pControl->IsLevelActive(m_InputLevel, m_Desc.modal != 0);
}

// ---- geometry and state ---------------------------------------------------------------------

bool CItem::SetSize(INT32 width, INT32 height) {
    if (width < 0 || height < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_Desc.width = width;
    m_Desc.height = height;
    return true;
}

bool CItem::SetPosition(INT32 x, INT32 y) {
    m_Desc.x = x;
    m_Desc.y = y;
    UpdateAbsPosition();
    return true;
}

// Relies on the parent's absolute position being current, hence the top-down order: a parent at
// 100 and an x of 20 give 120, and the children build on 120.
void CItem::UpdateAbsPosition() {
    m_AbsX = (m_pParent != nullptr ? m_pParent->m_AbsX : 0) + m_Desc.x;
    m_AbsY = (m_pParent != nullptr ? m_pParent->m_AbsY : 0) + m_Desc.y;
    for (const auto& entry : m_Children) {
        entry.second->UpdateAbsPosition();
    }
}

bool CItem::Enable(bool enable) {
    CItemWatch watch(this);
    if (enable) {
        m_Desc.flags &= ~ITEM_DISABLED;
    } else {
        // Set before the focus is dropped, so a procedure that tries to give the focus back
        // meanwhile finds the item locked.
        m_Desc.flags |= ITEM_DISABLED;
        if (HasFocus()) {
            m_pControl->SetFocus(nullptr, false);
            if (!watch.IsAlive()) {
                return true;
            }
        }
    }
    PropagateLock();
    return true;
}

// Writes this item's effective lock into bit 0 of its children's m_Inherited, then has the
// children pass on their own IsLocked result. A child with ITEM_OWN_STATE that isn't disabled
// records the bit but hands an unlocked state to its children.
void CItem::PropagateLock() {
    const bool locked = IsLocked();
    CItemWatch watch(this);
    auto next = m_Children.begin();
    while (next != m_Children.end()) {
        CItem* child = next->second;
        const WORD id = child->m_Desc.id;
        if (locked) {
            child->m_Inherited |= 1;
        } else {
            child->m_Inherited &= ~1u;
        }
        CItemWatch childWatch(child);
        // Even an item that ignores its ancestors' state gives up the focus here.
        if (locked && child->HasFocus()) {
            m_pControl->SetFocus(nullptr, false);
        }
        if (childWatch.IsAlive()) {
            child->PropagateLock();
        }
        if (!watch.IsAlive()) {
            return;
        }
        // Searching again by id keeps the loop valid when a procedure erased or added children,
        // where a saved iterator could dangle. After id 4 it goes on with the lowest id above 4.
        next = m_Children.upper_bound(id);
    }
}

bool CItem::IsLocked() const {
    if ((m_Desc.flags & ITEM_DISABLED) != 0) {
        return true;
    }
    return (m_Desc.flags & ITEM_OWN_STATE) == 0 && (m_Inherited & 1) != 0;
}

bool CItem::IsFocusTarget() const {
    return m_pControl != nullptr && (m_Desc.flags & ITEM_FOCUSABLE) != 0 && !IsLocked() &&
           IsInputActive();
}

bool CItem::SetAppFlag1(bool on) {
    const bool old = (m_Desc.flags & ITEM_APP_FLAG1) != 0;
    m_Desc.flags = on ? (m_Desc.flags | ITEM_APP_FLAG1) : (m_Desc.flags & ~ITEM_APP_FLAG1);
    return old;
}

bool CItem::SetAppFlag2(bool on) {
    const bool old = (m_Desc.flags & ITEM_APP_FLAG2) != 0;
    m_Desc.flags = on ? (m_Desc.flags | ITEM_APP_FLAG2) : (m_Desc.flags & ~ITEM_APP_FLAG2);
    return old;
}

// The right and bottom edges are outside: with m_AbsX 100 and width 50, x from 100 to 149 hits.
// m_HitTestProc is asked after the rectangle, so it can narrow the area but not widen it.
bool CItem::HitTestRect(INT32 x, INT32 y) {
    const bool inside =
        m_AbsX <= x && x < m_AbsX + m_Desc.width && m_AbsY <= y && y < m_AbsY + m_Desc.height;
    if (!inside) {
        return false;
    }
    return m_HitTestProc != nullptr ? m_HitTestProc(this, x, y) : true;
}

bool CItem::DeleteChildren() {
    if (m_pControl == nullptr || m_pControl->IsDestroying(this)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // DeleteItem erases the child from this map, so the loop takes the first entry afresh.
    // Children added by a procedure meanwhile are deleted too.
    while (!m_Children.empty()) {
        m_pControl->DeleteItem(m_Children.begin()->second);
    }
    return true;
}

// Searches the subtree below this item in one of two ways: for the given item, or, when item is
// null, for a descendant marked m_Dying. The given pointer is compared but not dereferenced, so it
// may belong to an item that is gone.
bool CItem::HasBelow(const CItem* item) const {
    for (const auto& entry : m_Children) {
        if ((item != nullptr ? entry.second == item : entry.second->m_Dying) ||
            entry.second->HasBelow(item)) {
            return true;
        }
    }
    return false;
}

// ---- searches -------------------------------------------------------------------------------

CItem* CItem::FindChildById(WORD id) const {
    const auto found = m_Children.find(id);
    return found != m_Children.end() ? found->second : nullptr;
}

bool CItem::Passes(DWORD filters) const {
    if ((filters & FIND_FOCUSABLE) != 0 && !IsFocusTarget()) {
        return false;
    }
    if ((filters & FIND_ENABLED) != 0 && IsLocked()) {
        return false;
    }
    return (filters & FIND_UNSKIPPED) == 0 || (m_Desc.flags & ITEM_SKIPPED) == 0;
}

bool CItem::IsFirstChild() const {
    return m_pParent != nullptr && m_pParent->m_Children.begin()->second == this;
}

// Bits 8 to 11 of mode select the search and bits 0 to 3 the filters: 0x207 means kind 2, the
// navLeft rule, with filters 7. An item without a parent has nowhere to go.
CItem* CItem::FindNavigationTarget(DWORD mode) {
    if (m_pParent == nullptr) {
        return nullptr;
    }
    const DWORD kind = (mode >> 8) & 0xF;
    const DWORD filters = mode & 0xF;
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:
            return FindByRule(kind, filters);
        case 4:
            return FindSibling(true, filters);
        case 5:
            return FindSibling(false, filters);
        case 6:
            return FindNextGroup(filters);
        case 7:
            return FindPreviousGroup(filters);
        default:
            return nullptr;
    }
}

// Follows the item's rule for one arrow. If a by-id rule leads to an item that fails the filters,
// that item's rule for the same direction is tried next. With 3 pointing to 4, and 4 failing and
// pointing to 7, the answer from 3 is 7 if it passes. Coming back to the start returns the start,
// even if it fails the filters.
CItem* CItem::FindByRule(DWORD direction, DWORD filters) {
    const DWORD rule = RuleOf(m_Desc, direction);
    const DWORD ruleKind = rule & kRuleKindMask;
    if (ruleKind == kRuleStay) {
        return this;
    }
    if (ruleKind > kRuleStay) {
        return nullptr;
    }
    if (ruleKind == kRuleReserved) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    if (ruleKind == kRuleRelative) {
        switch (rule & 0xFFFF) {
            case 0:
                return FindSibling(true, filters);
            case 1:
                return FindSibling(false, filters);
            case 4:
                return FindNextGroup(filters);
            case 5:
                return FindPreviousGroup(filters);
            default:
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return nullptr;
        }
    }
    CItem* candidate = m_pParent->FindChildById(static_cast<WORD>(rule));
    for (DWORD hop = 0; hop < kMaxRuleHops && candidate != nullptr; ++hop) {
        if (candidate->Passes(filters) || candidate == this) {
            return candidate;
        }
        const DWORD next = RuleOf(candidate->m_Desc, direction);
        // The chain met a rule of another kind, which isn't followed: the item stays put, or null
        // is returned under FIND_NO_WRAP.
        if ((next & kRuleKindMask) != kRuleById) {
            return (filters & FIND_NO_WRAP) != 0 ? nullptr : this;
        }
        candidate = m_pParent->FindChildById(static_cast<WORD>(next));
    }
    // A candidate left over here means the hop limit ran out; an id with no sibling ends the loop
    // with null and isn't logged.
    if (candidate != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return nullptr;
}

// Tries the siblings in id order from this item to the end, then from the other end back to it.
// Among ids 1, 2 and 3, going forward from 3 tries 1, then 2. If none passes, the item itself is
// returned untested; FIND_NO_WRAP skips the second part and gives null.
CItem* CItem::FindSibling(bool forward, DWORD filters) {
    const auto& siblings = m_pParent->m_Children;
    const auto self = siblings.find(m_Desc.id);
    if (forward) {
        for (auto it = std::next(self); it != siblings.end(); ++it) {
            if (it->second->Passes(filters)) {
                return it->second;
            }
        }
        if ((filters & FIND_NO_WRAP) != 0) {
            return nullptr;
        }
        for (auto it = siblings.begin(); it != self; ++it) {
            if (it->second->Passes(filters)) {
                return it->second;
            }
        }
        return this;
    }
    // A reverse iterator made from self refers to the entry before it, so the item itself isn't
    // tested.
    for (auto it = std::make_reverse_iterator(self); it != siblings.rend(); ++it) {
        if (it->second->Passes(filters)) {
            return it->second;
        }
    }
    if ((filters & FIND_NO_WRAP) != 0) {
        return nullptr;
    }
    for (auto it = siblings.rbegin(); it->second != this; ++it) {
        if (it->second->Passes(filters)) {
            return it->second;
        }
    }
    return this;
}

// A forward depth-first walk from the item. A flag-0x4 item heads a group when it is the first of
// its list or when the walk examined another item of its list before it.
CItem* CItem::FindNextGroup(DWORD filters) {
    // The item's own children come first; without children the walk starts at the next sibling. at
    // is a position in the children of list, so the two must change together.
    const CItem* list = this;
    std::map<WORD, CItem*>::const_iterator at = m_Children.cbegin();
    if (m_Children.empty()) {
        list = m_pParent;
        at = std::next(m_pParent->m_Children.find(m_Desc.id));
    }
    bool examinedInList = false;
    for (;;) {
        if (at == list->m_Children.end()) {
            // This list is used up, so go on behind its owner one level higher. Past the root's
            // last child the answer is null, without wrapping.
            const CItem* up = list->m_pParent;
            if (up == nullptr) {
                return nullptr;
            }
            at = std::next(up->m_Children.find(list->m_Desc.id));
            list = up;
            examinedInList = false;
            continue;
        }
        CItem* candidate = at->second;
        const DWORD flags = candidate->m_Desc.flags;
        const bool first = at == list->m_Children.begin();
        // Say the walk starts at a childless item 1, and its childless siblings 2 and 3 both carry
        // ITEM_GROUP_LATER. 2 is no head, as nothing in the list was examined before it; 3 is one.
        const bool head = (flags & ITEM_GROUP) != 0 ||
                          ((flags & ITEM_GROUP_LATER) != 0 && (first || examinedInList));
        examinedInList = true;
        if (head && candidate->Passes(filters)) {
            return candidate;
        }
        if (!candidate->m_Children.empty()) {
            list = candidate;
            at = candidate->m_Children.begin();
            examinedInList = false;
        } else {
            ++at;
        }
    }
}

// A backward walk in reverse pre-order: an item is examined after its children. A non-head that
// passes the filters is remembered and is the answer when a head fails them.
CItem* CItem::FindPreviousGroup(DWORD filters) {
    // Replaced at every further match, so it ends as the passing item examined last, the one
    // closest to the head.
    CItem* remembered = nullptr;
    CItem* candidate = nullptr;
    bool climbed = false;
    // One step back: to the previous sibling, or from a first child up to the parent. climbed
    // records that the parent's children are done, which keeps the walk from descending into them
    // again.
    const auto moveBack = [&](const CItem* from) {
        if (from->IsFirstChild()) {
            candidate = from->m_pParent;
            climbed = true;
        } else {
            candidate = std::prev(from->m_pParent->m_Children.find(from->m_Desc.id))->second;
            climbed = false;
        }
    };
    moveBack(this);
    for (;;) {
        if (!climbed && !candidate->m_Children.empty()) {
            candidate = candidate->m_Children.rbegin()->second;
            continue;
        }
        const DWORD flags = candidate->m_Desc.flags;
        const bool head = (flags & ITEM_GROUP) != 0 ||
                          ((flags & ITEM_GROUP_LATER) != 0 && candidate->IsFirstChild());
        if (head) {
            if (candidate->Passes(filters)) {
                return candidate;
            }
            if (remembered != nullptr) {
                return remembered;
            }
        } else if (candidate->Passes(filters)) {
            remembered = candidate;
        }
        // The root has no parent; reaching it ends the search with null, even if an item is
        // remembered.
        if (candidate->m_pParent == nullptr) {
            return nullptr;
        }
        moveBack(candidate);
    }
}

// ---- procedures -----------------------------------------------------------------------------

DWORD DefaultItemProc(CItem* item, DWORD message, void* parameter, UINT_PTR /*userData*/) {
    switch (message) {
        // Nonzero lets CreateItem finish; on 0 it deletes the new item and fails.
        case FM_CREATE:
            return 1;
        case FM_INPUT: {
            const DWORD repeated = static_cast<const SInputRecord*>(parameter)->repeated;
            DWORD direction = 0;
            // The first match wins when several arrows repeat at once: 0x50 gives direction 1,
            // down, and the right arrow is ignored.
            while (direction < 4 && (repeated & kArrowActions[direction]) == 0) {
                ++direction;
            }
            if (direction == 4) {
                return 0;
            }
            // Fetched before the parent is asked, because that message may destroy the item.
            CControl* control = item->GetControl();
            CItem* target = item->FindNavigationTarget((direction << 8) | 7);
            CItemWatch targetWatch(target);
            SMoveRequest request{direction << 8, target, item};
            item->SendMessageToParent(FM_MOVEREQUEST, &request);
            // Drops a target that died during the request. If an ancestor put in another target,
            // that one is taken as given.
            if (request.target == target && target != nullptr && !targetWatch.IsAlive()) {
                request.target = nullptr;
            }
            if (control != nullptr) {
                control->SetFocus(request.target, false);
            }
            return 0;
        }
        case FM_HITTEST: {
            const auto* point = static_cast<const SPointRecord*>(parameter);
            return item->HitTestRect(point->x, point->y) ? 1 : 0;
        }
        case FM_NOTIFY:
        case FM_NAVIGATE:
        case FM_MOVEREQUEST:
            return item->SendMessageToParent(message, parameter);
        case FM_GETTEXT:
            WriteEmptyText(parameter);
            return 1;
        default:
            return 0;
    }
}

DWORD RootItemProc(CItem* item, DWORD message, void* parameter, UINT_PTR /*userData*/) {
    switch (message) {
        case FM_CREATE:
        case FM_HITTEST:
            return 1;
        case FM_GETTEXT:
            WriteEmptyText(parameter);
            return 1;
        case FM_INPUT: {
            // Reached only while no item has the focus: an arrow brings it back to the items.
            const auto& children = item->GetChildren();
            if (children.empty()) {
                return 0;
            }
            const DWORD repeated = static_cast<const SInputRecord*>(parameter)->repeated;
            CItem* first = children.begin()->second;
            SNavigateRecord navigate{};
            // Down and right start at the first child, or at the next group head if that child
            // can't take the focus. They are tested first, so they win over up and left.
            if ((repeated & kDownOrRight) != 0) {
                navigate.target = first->IsFocusTarget()
                                      ? first
                                      : first->FindNavigationTarget(FIND_NEXT_GROUP | 7);
                navigate.vertical = (repeated & 0x10) != 0 ? 1 : 0;
            } else if ((repeated & kUpOrLeft) != 0) {
                if (!first->IsFocusTarget()) {
                    first = first->FindNavigationTarget(FIND_NEXT_GROUP | 7);
                }
                navigate.target =
                    first != nullptr ? first->FindNavigationTarget(FIND_PREVIOUS | 7) : nullptr;
                navigate.backward = 1;
                navigate.vertical = (repeated & 0x8) != 0 ? 1 : 0;
            } else {
                return 0;
            }
            CControl* control = item->GetControl();
            CItem* target = navigate.target;
            if (target != nullptr) {
                CItemWatch targetWatch(target);
                // The target, or an ancestor to which its procedure forwards the message, may
                // replace navigate.target before the focus moves.
                target->SendMessage(FM_NAVIGATE, &navigate);
                if (navigate.target == target && !targetWatch.IsAlive()) {
                    navigate.target = nullptr;
                }
            }
            if (control != nullptr) {
                control->SetFocus(navigate.target, false);
            }
            return 0;
        }
        default:
            return 0;
    }
}

HRESULT CreatePlainItem(CItem** out, CControl* control, CItem* parent, WORD id, UINT_PTR user1,
                        UINT_PTR user2, ItemProc procedure, UINT_PTR userData, DWORD flags) {
    if (out == nullptr || control == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    SItemDesc desc{};
    desc.id = id;
    desc.flags = flags;
    desc.width = ROOT_WIDTH;
    desc.height = ROOT_HEIGHT;
    desc.navUp = NAV_PREVIOUS;
    desc.navDown = NAV_NEXT;
    desc.navLeft = NAV_PREVIOUS;
    desc.navRight = NAV_NEXT;
    desc.user1 = user1;
    desc.user2 = user2;
    CItem* item = nullptr;
    const HRESULT hr = control->CreateItem(&item, parent, FORMCLASS_ITEM, &desc, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    // Installed after creation, so this procedure doesn't receive FM_CREATE; the class procedure
    // has already answered it.
    if (procedure != nullptr) {
        item->SetProcedure(procedure);
    }
    item->SetUserData(userData);
    // IsLevelActive accepts this value in any state, with or without a modal token. Items created
    // later below this one copy it.
    item->SetInputLevel(0xFFFFFFFF);
    *out = item;
    return S_OK;
}

} // namespace GsUIF
