// The widget tree of the game's screens: light-weight items on the virtual screen, created by
// form-class name, each with a procedure that receives numbered messages as a window procedure
// does. One control owns the tree, the focus, the mouse capture and the input levels that decide
// which items take input while a modal screen is open. The toolkit draws nothing: screens draw
// their items from the items' positions and the notifications they receive.
#pragma once

#include <map>

#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CInputPlus;

namespace GsUIF {

class CControl;
class CItem;

// (item, message, parameter, user data) -> answer.
using ItemProc = DWORD (*)(CItem* item, DWORD message, void* parameter, UINT_PTR userData);
// A finer hit test inside the item's rectangle.
using ItemHitTestProc = bool (*)(CItem* item, INT32 x, INT32 y);

// Messages; 10, 11 and 14 are never sent.
constexpr DWORD FM_CREATE = 1;       // creation parameter; 0 makes the creation fail
constexpr DWORD FM_DESTROY = 2;      // null
constexpr DWORD FM_INPUT = 3;        // SInputRecord
constexpr DWORD FM_MOUSE = 4;        // SMouseRecord
constexpr DWORD FM_WHEEL = 5;        // SWheelRecord
constexpr DWORD FM_KILLFOCUS = 6;    // CItem* next focus; non-zero keeps the focus
constexpr DWORD FM_SETFOCUS = 7;     // SSetFocusRecord; non-zero refuses the focus
constexpr DWORD FM_HITTEST = 8;      // SPointRecord; non-zero: the point hits
constexpr DWORD FM_NOTIFY = 9;       // SNotify, sent to the parent
constexpr DWORD FM_NAVIGATE = 12;    // SNavigateRecord
constexpr DWORD FM_MOVEREQUEST = 13; // SMoveRequest, sent to the parent
constexpr DWORD FM_GETTEXT = 15;     // WCHAR buffer

// Item flags.
constexpr DWORD ITEM_FOCUSABLE = 0x1;   // takes the focus, found by the hit test
constexpr DWORD ITEM_GROUP = 0x2;       // heads a group
constexpr DWORD ITEM_GROUP_LATER = 0x4; // heads a group when reached inside its list
constexpr DWORD ITEM_SKIPPED = 0x8;     // skipped by searches filtering with 4
constexpr DWORD ITEM_OWN_STATE = 0x10;  // ignores the disabled state of its ancestors
constexpr DWORD ITEM_DISABLED = 0x10000;
constexpr DWORD ITEM_APP_FLAG1 = 0x100000; // never read by the toolkit
constexpr DWORD ITEM_APP_FLAG2 = 0x200000; // never read by the toolkit

// Navigation rules: high word the kind, low word its argument.
constexpr DWORD NAV_NEXT = 0x20000;
constexpr DWORD NAV_PREVIOUS = 0x20001;
constexpr DWORD NAV_NEXT_GROUP = 0x20004;
constexpr DWORD NAV_PREVIOUS_GROUP = 0x20005;
constexpr DWORD NAV_STAY = 0x30000;
constexpr DWORD NAV_NONE = 0xFFFFFFFF;

// Modes of FindNavigationTarget: a search kind (bits 8-11) and filters (bits 0-3).
constexpr DWORD FIND_UP = 0x000; // kinds 0-3 follow the rule of that direction
constexpr DWORD FIND_DOWN = 0x100;
constexpr DWORD FIND_LEFT = 0x200;
constexpr DWORD FIND_RIGHT = 0x300;
constexpr DWORD FIND_NEXT = 0x400;
constexpr DWORD FIND_PREVIOUS = 0x500;
constexpr DWORD FIND_NEXT_GROUP = 0x600;
constexpr DWORD FIND_PREVIOUS_GROUP = 0x700;
constexpr DWORD FIND_FOCUSABLE = 0x1; // can take the focus
constexpr DWORD FIND_ENABLED = 0x2;   // not effectively disabled
constexpr DWORD FIND_UNSKIPPED = 0x4; // without flag 0x8
constexpr DWORD FIND_NO_WRAP = 0x8;   // null instead of wrapping or falling back to the item

// Notification codes (FM_NOTIFY).
constexpr DWORD NOTIFY_FOCUS_BY_MOUSE = 2;
constexpr DWORD NOTIFY_FOCUS_BY_KEY = 3;
constexpr DWORD NOTIFY_PRESS = 4;
constexpr DWORD NOTIFY_REPEAT = 5;
constexpr DWORD NOTIFY_PRESS_LEFT = 6;
constexpr DWORD NOTIFY_FOCUS_LOST = 7;
constexpr DWORD NOTIFY_FOCUS_COMING = 8; // value: previous focus; non-zero refuses
constexpr DWORD NOTIFY_FOCUS_GOING = 9;  // value: next focus; non-zero keeps it
constexpr DWORD NOTIFY_CLICK = 10;
constexpr DWORD NOTIFY_DECIDE = 11;
constexpr DWORD NOTIFY_CANCEL = 15; // non-zero drops the button's focus
constexpr DWORD NOTIFY_PART_ENTER = 16;
constexpr DWORD NOTIFY_PART_PRESS = 17;
constexpr DWORD NOTIFY_PART_PRESS_LEFT = 18;
constexpr DWORD NOTIFY_PART_LEAVE = 19;
constexpr DWORD NOTIFY_POSITION = 20;
constexpr DWORD NOTIFY_RADIO_ENTER = 22;
constexpr DWORD NOTIFY_RADIO_PRESS = 23;
constexpr DWORD NOTIFY_RADIO_PRESS_LEFT = 24;
constexpr DWORD NOTIFY_RADIO_LEAVE = 25;
constexpr DWORD NOTIFY_RADIO_CLICK = 26;
constexpr DWORD NOTIFY_RADIO_DECIDE = 27;

// A sibling with the same id exists.
constexpr HRESULT HR_ITEM_ID_EXISTS = HRESULT_FROM_WIN32(5010); // 0x80071392

// Class names for CreateItem.
constexpr WCHAR FORMCLASS_NONE[] = u"";
constexpr WCHAR FORMCLASS_ITEM[] = u"Item";
constexpr WCHAR FORMCLASS_BUTTON[] = u"Button";
constexpr WCHAR FORMCLASS_SCROLLBAR[] = u"ScrollBar";
constexpr WCHAR FORMCLASS_RADIO[] = u"Radio";
constexpr WCHAR FORMCLASS_EDIT[] = u"Edit";

constexpr INT32 ROOT_WIDTH = 800;
constexpr INT32 ROOT_HEIGHT = 600;

// The description an item is created from; callers zero it before filling it.
struct SItemDesc {
    WORD id; // unique among the siblings; orders them
    DWORD flags;
    INT32 x; // relative to the parent
    INT32 y;
    INT32 width;
    INT32 height;
    DWORD navUp;
    DWORD navDown;
    DWORD navLeft;
    DWORD navRight;
    UINT_PTR user1; // the creator's words, never read by the toolkit
    UINT_PTR user2;
    DWORD modal; // non-zero: the item belongs to the modal input level
};

// Low 32 bits of the frame's action sets.
struct SInputRecord {
    DWORD held;
    DWORD pressed;
    DWORD repeated;
    DWORD released;
};

struct SMouseRecord {
    INT32 x;
    INT32 y;
    BYTE inside; // with the capture: whether the point hits the focus item
};

struct SWheelRecord {
    INT32 steps;
    DWORD lines; // the system's wheel scroll lines
};

struct SSetFocusRecord {
    CItem* previous;
    BYTE byMouse;
};

struct SPointRecord {
    INT32 x;
    INT32 y;
};

struct SNavigateRecord {
    BYTE backward;
    BYTE vertical;
    WORD reserved;
    CItem* target; // in/out
};

struct SMoveRequest {
    DWORD direction; // 0 up, 0x100 down, 0x200 left, 0x300 right
    CItem* target;   // in/out: the parent may replace it
    CItem* item;     // the item that moves
};

struct SNotify {
    DWORD code;
    CItem* item; // the sender
    UINT_PTR value;
    BYTE byMouse;
};

struct SFormClass {
    WCHAR name[260];
    ItemProc procedure;
};

struct SItemLife;

// Tells a caller whether a procedure it ran destroyed an item meanwhile: procedures may destroy
// items, themselves included, while they handle a message.
class CItemWatch {
public:
    explicit CItemWatch(CItem* item);
    ~CItemWatch();
    CItemWatch(const CItemWatch&) = delete;
    CItemWatch& operator=(const CItemWatch&) = delete;

    // False for a destroyed item and for none.
    bool IsAlive() const;

private:
    SItemLife* m_pLife;
};

class CItem {
public:
    virtual ~CItem();
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    DWORD SendMessage(DWORD message, void* parameter);
    // 0 without a parent.
    DWORD SendMessageToParent(DWORD message, void* parameter);

    // Null restores DefaultItemProc.
    bool SetProcedure(ItemProc procedure);
    ItemProc GetProcedure() const { return m_Procedure; }
    bool SetUserData(UINT_PTR data);
    UINT_PTR GetUserData() const { return m_UserData; }

    bool SetFocus(bool byMouse);
    bool HasFocus() const;
    bool KillFocus();
    // Only the focus item takes or gives back the capture.
    bool SetCapture();
    bool ReleaseCapture();
    void RequestHitTest();

    bool SetInputLevel(DWORD level);
    DWORD GetInputLevel() const { return m_InputLevel; }
    bool IsInputActive() const;

    void SetNavigationUp(DWORD rule) { m_Desc.navUp = rule; }
    void SetNavigationDown(DWORD rule) { m_Desc.navDown = rule; }
    void SetNavigationLeft(DWORD rule) { m_Desc.navLeft = rule; }
    void SetNavigationRight(DWORD rule) { m_Desc.navRight = rule; }
    void SetHitTestProc(ItemHitTestProc proc) { m_HitTestProc = proc; }

    // Negative sizes are refused.
    bool SetSize(INT32 width, INT32 height);
    // Relative to the parent; the subtree follows.
    bool SetPosition(INT32 x, INT32 y);

    bool Enable(bool enable);
    // Effectively disabled.
    bool IsLocked() const;
    bool IsFocusTarget() const;
    // Return the old value.
    bool SetAppFlag1(bool on);
    bool SetAppFlag2(bool on);

    CItem* FindChildById(WORD id) const;
    // FIND_* kind | filters.
    CItem* FindNavigationTarget(DWORD mode);
    // The default answer to FM_HITTEST.
    bool HitTestRect(INT32 x, INT32 y);
    // Destroys every child, as destroying the item does.
    bool DeleteChildren();

    WORD GetId() const { return m_Desc.id; }
    DWORD GetFlags() const { return m_Desc.flags; }
    const SItemDesc& GetDesc() const { return m_Desc; }
    INT32 GetX() const { return m_Desc.x; }
    INT32 GetY() const { return m_Desc.y; }
    // Screen position: the parent's plus the item's own.
    INT32 GetAbsX() const { return m_AbsX; }
    INT32 GetAbsY() const { return m_AbsY; }
    INT32 GetWidth() const { return m_Desc.width; }
    INT32 GetHeight() const { return m_Desc.height; }
    CControl* GetControl() const { return m_pControl; }
    CItem* GetParent() const { return m_pParent; }
    const SFormClass* GetFormClass() const { return m_pFormClass; }
    // Children by ascending id.
    const std::map<WORD, CItem*>& GetChildren() const { return m_Children; }

private:
    friend class CControl;
    friend class CItemWatch;
    CItem() = default;

    bool Passes(DWORD filters) const;
    CItem* FindByRule(DWORD direction, DWORD filters);
    CItem* FindSibling(bool forward, DWORD filters);
    CItem* FindNextGroup(DWORD filters);
    CItem* FindPreviousGroup(DWORD filters);
    bool IsFirstChild() const;
    // Whether the item is in the subtree (compared by pointer only, so a stale pointer is never
    // followed); null asks for an item being destroyed.
    bool HasBelow(const CItem* item) const;
    // Enable's step 2: the children's inherited state from this item's state, down the tree.
    void PropagateLock();
    void UpdateAbsPosition();

    CControl* m_pControl = nullptr;
    CItem* m_pParent = nullptr;
    const SFormClass* m_pFormClass = nullptr;
    SItemDesc m_Desc{};
    DWORD m_Inherited = 0; // bit 0: an ancestor is disabled
    INT32 m_AbsX = 0;
    INT32 m_AbsY = 0;
    ItemProc m_Procedure = nullptr;
    UINT_PTR m_UserData = 0;
    std::map<WORD, CItem*> m_Children;
    DWORD m_InputLevel = 0xFFFFFFFF;
    ItemHitTestProc m_HitTestProc = nullptr;
    SItemLife* m_pLife = nullptr;
    bool m_Dying = false; // being destroyed
};

class CControl : public virtual CDebugHierarchy {
public:
    CControl() = default;
    virtual ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // Deletes any tree and token and creates the root item.
    bool Initialize();
    void Terminate();

    // One frame of mouse, wheel and action input; false (logged) without input state or wheel
    // steps.
    bool Update(const CInputPlus* input, const INT32* wheelSteps, DWORD frameMs, bool skipMouse);

    HRESULT CreateItem(CItem** out, CItem* parent, const WCHAR* formClass, const SItemDesc* desc,
                       void* createParam);
    bool DestroyItem(CItem* item);

    bool SetFocus(CItem* item, bool byMouse);
    CItem* GetFocusItem() const { return m_pFocus; }
    CItem* GetRootItem() const { return m_pRoot; }
    bool IsCaptured() const { return m_Capture; }
    // The next Update repeats the mouse hit test even if the mouse did not move.
    void RequestHitTest() { m_HitTestRequest = true; }

    DWORD GetInputLevel(bool modal) const { return modal ? m_ModalLevel : m_NormalLevel; }
    // With the modal token the modal level moves, else the normal level.
    bool PushInputLevel(void* token);
    bool PopInputLevel(void* token);
    HRESULT AcquireModalToken(void** out);
    HRESULT ReleaseModalToken(void* token);
    bool IsLevelActive(DWORD level, bool modal) const;

private:
    friend class CItem;

    HRESULT AddChild(CItem* parent, CItem* child);
    CItem* HitTest(CItem* item, INT32 x, INT32 y);
    // Destroys an item with its subtree (no checks).
    void DeleteItem(CItem* item);
    bool IsInTree(const CItem* item) const;
    // The item, an ancestor or a descendant is being destroyed.
    bool IsDestroying(const CItem* item) const;
    void SetCaptureFlag(bool on) { m_Capture = on; }
    void DropFocusOfInactiveLevel();
    bool MoveInputLevel(void* token, bool raise);

    CItem* m_pRoot = nullptr;
    CItem* m_pFocus = nullptr;
    bool m_Capture = false;
    bool m_HitTestRequest = false;
    DWORD m_NormalLevel = 0;
    DWORD m_ModalLevel = 0;
    void* m_pModalToken = nullptr;
};

// The one control of the game.
extern CControl g_UIControl;

// Null for an unknown or a null name.
const SFormClass* FindFormClass(const WCHAR* name);

// An "Item" at 0,0 sized 800x600 that wraps to its siblings, at input level -1.
HRESULT CreatePlainItem(CItem** out, CControl* control, CItem* parent, WORD id, UINT_PTR user1,
                        UINT_PTR user2, ItemProc procedure, UINT_PTR userData, DWORD flags);

DWORD DefaultItemProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData);
DWORD RootItemProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData);

// Sends the notification {code, item, value, byMouse} to the item's parent. False when the
// parent's procedure destroyed the item meanwhile: the caller must not touch it then.
bool NotifyParent(CItem* item, DWORD code, UINT_PTR value = 0, BYTE byMouse = 0,
                  DWORD* answer = nullptr);

} // namespace GsUIF
