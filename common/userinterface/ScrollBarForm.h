// "ScrollBar": two arrow buttons, a track and a thumb whose length shows the page in proportion
// to the range. Screens set range, page and value, draw the bar from the part rectangles and the
// thumb fields, and react to the notifications (above all the new position).
//
// Part rectangles are relative to the bar's item; the hit rectangles are on the screen and follow
// the item wherever it is placed.
#pragma once

#include "common/userinterface/WidgetRoot.h"

namespace GsUIF {

// Mode bits of a scroll bar.
constexpr DWORD SCROLLBAR_FIXED_THUMB = 0x1;
constexpr DWORD SCROLLBAR_VERTICAL = 0x2;
constexpr DWORD SCROLLBAR_PAGE_RANGE = 0x4; // stops at range - page
constexpr DWORD SCROLLBAR_TRACK_IS_THUMB = 0x8;
constexpr DWORD SCROLLBAR_SNAP = 0x10;
constexpr DWORD SCROLLBAR_NO_KEYS = 0x20;
constexpr DWORD SCROLLBAR_HIT_PARTS_ONLY = 0x100;

// Part rectangles.
constexpr DWORD SCROLLBAR_PART_DECREMENT = 0; // left or up arrow
constexpr DWORD SCROLLBAR_PART_INCREMENT = 1; // right or down arrow
constexpr DWORD SCROLLBAR_PART_TRACK = 2;

// Hit parts.
constexpr DWORD SCROLLBAR_HIT_INCREMENT = 0;
constexpr DWORD SCROLLBAR_HIT_DECREMENT = 1;
constexpr DWORD SCROLLBAR_HIT_THUMB = 2;
constexpr DWORD SCROLLBAR_HIT_PAGE_FORWARD = 3;
constexpr DWORD SCROLLBAR_HIT_PAGE_BACK = 4;
constexpr DWORD SCROLLBAR_HIT_NONE = 5;

constexpr INT32 SCROLLBAR_MAX_RANGE = 30000;

// Creation parameter.
struct SScrollBarParam {
    DWORD mode;
    INT32 arrowSize;
    INT32 thumbSize;
};

struct SScrollBarRect {
    INT32 x;
    INT32 y;
    INT32 w;
    INT32 h;
};

class CScrollBarForm {
public:
    enum EState : DWORD {
        Initial = 0,
        Focused = 1,     // no current part
        PartCurrent = 2, // a current part
        PartPressed = 3, // arrow or page area pressed, pointer on it
        PartOff = 4,     // pressed, pointer off the part
        Dragging = 5,    // thumb drag, pointer in the drag area
        DragOutside = 6, // thumb drag, pointer outside the drag area
        KeyScrolling = 7,
    };

    CScrollBarForm() = default;
    virtual ~CScrollBarForm() = default;
    CScrollBarForm(const CScrollBarForm&) = delete;
    CScrollBarForm& operator=(const CScrollBarForm&) = delete;

    bool Init(CItem* item, const SScrollBarParam* param);
    // Lays the parts out from (x, y) relative to the item; a negative arrow size keeps the
    // current one, a negative track length fills the bar between the arrows.
    bool Layout(INT32 arrowSize, INT32 x, INT32 y, INT32 width, INT32 height, INT32 trackLength);

    void SetValue(INT32 value);
    void Move(INT32 delta, bool pageRange);
    void MoveThumb(INT32 delta);
    void SetRange(INT32 range);
    void SetPage(INT32 page);
    void SetThumbLength(INT32 length);
    // A part rectangle (left, top, right, bottom) relative to the item.
    bool SetPartRect(DWORD part, const RECT& rect);
    // The five screen hit rectangles from the parts and the item's current place.
    void UpdateHitRects();

    // Handlers of FM_INPUT, FM_MOUSE and FM_WHEEL; false: not handled.
    bool HandleInput(const SInputRecord& input);
    bool HandleMouse(const SMouseRecord& mouse);
    bool HandleWheel(const SWheelRecord& wheel);
    // False when a notification destroyed the bar.
    bool OnKillFocus();
    bool OnSetFocus(bool byMouse);
    // FM_HITTEST with SCROLLBAR_HIT_PARTS_ONLY.
    bool IsOnPart(INT32 x, INT32 y);

    CItem* GetItem() const { return m_pItem; }
    DWORD GetMode() const { return m_Mode; }
    DWORD GetState() const { return m_State; }
    DWORD GetHover() const { return m_Hover; }
    DWORD GetCurrent() const { return m_Current; }
    INT32 GetRange() const { return m_Range; }
    INT32 GetPage() const { return m_Page; }
    INT32 GetPosition() const { return m_Position; }
    INT32 GetTravel() const { return m_Travel; }
    INT32 GetThumbLength() const { return m_ThumbLength; }
    INT32 GetThumbOffset() const { return m_ThumbOffset; }
    INT32 GetMinThumb() const { return m_MinThumb; }
    const SScrollBarRect& GetPartRect(DWORD part) const { return m_PartRect[part]; }
    const RECT& GetHitRect(DWORD part) const { return m_HitRect[part]; }

private:
    bool IsVertical() const { return (m_Mode & SCROLLBAR_VERTICAL) != 0; }
    INT32 Span() const;
    INT32 TrackLength() const;
    INT32 TrackBreadth() const;
    INT32 OriginX() const;
    INT32 OriginY() const;
    void UpdateThumb();
    void PositionToOffset();
    void OffsetToPosition();
    DWORD HitPart(INT32 x, INT32 y) const;
    bool InDragArea(INT32 x, INT32 y) const;
    // Each returns false when a notification destroyed the bar: it must not be touched then.
    bool Notify(DWORD code, UINT_PTR value, BYTE byMouse);
    bool NotifyPosition();
    bool Drag(INT32 x, INT32 y);
    bool SetCurrentPart(DWORD part, bool force);
    // One step by the current part; true when the position changed.
    bool StepByPart(DWORD held);
    bool KeyScroll(const SInputRecord& input, bool pressedOnly, bool* handled);
    bool EndPress(bool reportLeave, bool force);
    // The action handlers of the states; true: handled.
    bool OnPartPress(const SInputRecord& input);
    bool OnPressedInput(const SInputRecord& input);
    bool OnDragRelease(const SInputRecord& input);
    bool OnKeyHold(const SInputRecord& input);

    CItem* m_pItem = nullptr;
    DWORD m_Mode = 0;
    DWORD m_Hover = SCROLLBAR_HIT_NONE;
    DWORD m_Current = SCROLLBAR_HIT_NONE;
    INT32 m_Range = 1;
    INT32 m_Page = 1;
    INT32 m_Position = 0;
    INT32 m_Travel = 0;
    INT32 m_ThumbLength = 0;
    INT32 m_ThumbOffset = 0;
    INT32 m_MinThumb = 1;
    SScrollBarRect m_PartRect[3] = {{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}};
    DWORD m_State = Initial;
    RECT m_HitRect[5] = {};
    INT32 m_LastX = 0;
    INT32 m_LastY = 0;
    INT32 m_DragX = 0;
    INT32 m_DragY = 0;
    INT32 m_DragOffset = 0;
};

DWORD ScrollBarProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData);

// range {min, max, step}: the position of value; false (logged) without bar or range, or with a
// step of 0.
bool SetScrollBarValue(CScrollBarForm* bar, const INT32* range, INT32 value);
// range {min, max, step, page}: (max - min) / step positions and the page.
bool SetScrollBarRange(CScrollBarForm* bar, const INT32* range);
// {left, top, right, bottom} of part 0..2, relative to the bar's item.
bool GetScrollBarPartRect(CScrollBarForm* bar, DWORD part, INT32* out);

} // namespace GsUIF
