/*
 * Runs a scroll bar as a state machine over one position, a thumb offset in pixels and five screen
 * hit rectangles. Input arrives through the item procedure. Mouse records set the part under the
 * pointer, while button and key records press, step or drag according to the state. Setters and
 * steps start from the position and derive the offset. Dragging starts from the offset and derives
 * the position. Either way the hit rectangles are rebuilt. A parent notification may destroy the
 * bar, so a false result has to end the work before another member is touched.
 */
#include "common/userinterface/ScrollBarForm.h"
#include "common/userinterface/FormLifetime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "lib/app/Logger.h"

namespace GsUIF {

namespace {

constexpr DWORD kLeftClick = 0x1;
constexpr DWORD kUp = 0x8;
constexpr DWORD kDown = 0x10;
constexpr DWORD kLeft = 0x20;
constexpr DWORD kRight = 0x40;
// Held together with an arrow key or a pressed arrow button, this bit turns a step of 1 into a
// step of one page.
constexpr DWORD kDecide = 0x80;
// The drag goes on while the pointer stays this close to the track.
constexpr INT32 kDragMargin = 32;

// A range whose end lies below its start gives its start (a thumb longer than the track).
INT32 Limit(INT32 value, INT32 low, INT32 high) {
    // The order of min and max matters. With low 0 and high -3, min gives -3 or less and max lifts
    // it to 0, whereas std::clamp is undefined for such bounds.
    return std::max(low, std::min(value, high));
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647. Callers add or multiply in 64 bits
// first and narrow here.
INT32 ToInt32(INT64 value) {
    return static_cast<INT32>(std::clamp<INT64>(value, std::numeric_limits<INT32>::min(),
                                                std::numeric_limits<INT32>::max()));
}

// The right and bottom edges are excluded, so touching rectangles never both match, and one of
// zero width or height matches nothing.
bool Contains(const RECT& rect, INT32 x, INT32 y) {
    return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

RECT ToScreen(const SScrollBarRect& part, INT32 x, INT32 y) {
    return RECT{part.x + x, part.y + y, part.x + x + part.w, part.y + y + part.h};
}

} // namespace

// ---- geometry -------------------------------------------------------------------------------

bool CScrollBarForm::Init(CItem* item, const SScrollBarParam* param) {
    if (item == nullptr || param == nullptr || param->arrowSize < 0 || param->thumbSize < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_Mode = param->mode;
    // The thumb can be limited to the track only once the track has a length, so the layout comes
    // first.
    if (!Layout(param->arrowSize, 0, 0, item->GetWidth(), item->GetHeight(), -1)) {
        return false;
    }
    if ((m_Mode & SCROLLBAR_FIXED_THUMB) != 0) {
        SetThumbLength(param->thumbSize);
    }
    // The item is stored only after the layout has succeeded. Until then the hit rectangles are
    // computed with an origin of 0, so they have to be rebuilt on the next line.
    m_pItem = item;
    UpdateHitRects();
    return true;
}

bool CScrollBarForm::Layout(INT32 arrowSize, INT32 x, INT32 y, INT32 width, INT32 height,
                            INT32 trackLength) {
    if (width < 0 || height < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const bool vertical = IsVertical();
    // The current size is read from the decrement arrow, before the assignments below overwrite
    // that rectangle.
    if (arrowSize < 0) {
        arrowSize = vertical ? m_PartRect[0].h : m_PartRect[0].w;
    }
    if (trackLength < 0) {
        // A bar 200 long with arrows of 16 gets a track of 168. Arrows that need more than the
        // whole length leave a track of 0.
        trackLength = std::max(0, (vertical ? height : width) - 2 * arrowSize);
    }
    if (vertical) {
        m_PartRect[0] = {x, y, width, arrowSize};
        // The increment arrow is placed from the far end of the bar, so an explicit track length
        // does not move it.
        m_PartRect[1] = {x, y + height - arrowSize, width, arrowSize};
        m_PartRect[2] = {x, y + arrowSize, width, trackLength};
    } else {
        m_PartRect[0] = {x, y, arrowSize, height};
        m_PartRect[1] = {x + width - arrowSize, y, arrowSize, height};
        m_PartRect[2] = {x + arrowSize, y, trackLength, height};
    }
    UpdateThumb();
    UpdateHitRects();
    return true;
}

// Takes edges but stores a corner and a size. Changing any part recomputes the thumb, since the
// track may be the one that changed.
bool CScrollBarForm::SetPartRect(DWORD part, const RECT& rect) {
    if (part > SCROLLBAR_PART_TRACK) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_PartRect[part] = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    UpdateThumb();
    UpdateHitRects();
    return true;
}

INT32 CScrollBarForm::TrackLength() const {
    return IsVertical() ? m_PartRect[2].h : m_PartRect[2].w;
}

INT32 CScrollBarForm::TrackBreadth() const {
    return IsVertical() ? m_PartRect[2].w : m_PartRect[2].h;
}

// The screen origin of the track. Before an item is set it is the plain offset within the bar.
INT32 CScrollBarForm::OriginX() const {
    return m_PartRect[2].x + (m_pItem != nullptr ? m_pItem->GetAbsX() : 0);
}

INT32 CScrollBarForm::OriginY() const {
    return m_PartRect[2].y + (m_pItem != nullptr ? m_pItem->GetAbsY() : 0);
}

// The highest position the thumb can express. With range 100 and page 10 it is 90 in page-range
// mode and 100 otherwise. The setters keep the page within the range, so it is never negative, but
// it is 0 when both are equal.
INT32 CScrollBarForm::Span() const {
    return (m_Mode & SCROLLBAR_PAGE_RANGE) != 0 ? m_Range - m_Page : m_Range;
}

void CScrollBarForm::UpdateThumb() {
    const INT32 length = TrackLength();
    INT32 thumb = m_ThumbLength;
    if ((m_Mode & SCROLLBAR_FIXED_THUMB) == 0) {
        // The share is computed in 16.16 fixed point, in 64 bits because the product exceeds 32.
        // Page 10 of range 100 on a track of 200 gives 20 pixels. The range is at least 1, so the
        // division is defined.
        const INT64 scaled = (static_cast<INT64>(m_Page) * 65536) * length / m_Range;
        // A small page in a large range would shrink the thumb to nothing, so the minimum length
        // applies.
        thumb = std::max(ToInt32(scaled >> 16), m_MinThumb);
    }
    m_Travel = length - thumb;
    m_ThumbLength = thumb;
    m_ThumbOffset =
        static_cast<INT32>(std::floor(static_cast<double>(m_Position) / m_Range * m_Travel + 0.5));
}

void CScrollBarForm::PositionToOffset() {
    const INT32 span = Span();
    // When the page covers the whole range there is nothing to scroll. The thumb rests at the
    // start and the division by 0 is avoided.
    if (span == 0) {
        m_ThumbOffset = 0;
        return;
    }
    // Rounds to the nearest pixel: position 45 of span 90 with travel 180 gives offset 90. The
    // position may lie past the span, because SetValue limits it to the full range, so it is
    // capped for drawing while the stored value stays.
    m_ThumbOffset = static_cast<INT32>(
        std::floor(static_cast<double>(std::min(m_Position, span)) / span * m_Travel + 0.5));
}

void CScrollBarForm::OffsetToPosition() {
    // A thumb that fills the track cannot select a position, so the position becomes 0 and no
    // division takes place.
    if (m_Travel == 0) {
        m_Position = 0;
        return;
    }
    // The inverse of PositionToOffset, also rounded: offset 51 with span 90 and travel 180 is 25.5
    // and gives position 26.
    m_Position = static_cast<INT32>(
        std::floor(static_cast<double>(m_ThumbOffset) * Span() / m_Travel + 0.5));
}

void CScrollBarForm::UpdateHitRects() {
    const INT32 ax = m_pItem != nullptr ? m_pItem->GetAbsX() : 0;
    const INT32 ay = m_pItem != nullptr ? m_pItem->GetAbsY() : 0;
    // Part and hit indices number the arrows in opposite order, so use the named constants here
    // and never a shared index.
    m_HitRect[SCROLLBAR_HIT_INCREMENT] = ToScreen(m_PartRect[SCROLLBAR_PART_INCREMENT], ax, ay);
    m_HitRect[SCROLLBAR_HIT_DECREMENT] = ToScreen(m_PartRect[SCROLLBAR_PART_DECREMENT], ax, ay);
    const INT32 ox = OriginX();
    const INT32 oy = OriginY();
    const INT32 length = TrackLength();
    const INT32 breadth = TrackBreadth();
    const INT32 offset = m_ThumbOffset;
    const INT32 thumb = m_ThumbLength;
    if (IsVertical()) {
        // The track is cut into three touching pieces: before the thumb, the thumb, and after it.
        // At offset 0 the first piece is empty and cannot be hit.
        m_HitRect[SCROLLBAR_HIT_PAGE_BACK] = {ox, oy, ox + breadth, oy + offset};
        m_HitRect[SCROLLBAR_HIT_THUMB] = {ox, oy + offset, ox + breadth, oy + offset + thumb};
        m_HitRect[SCROLLBAR_HIT_PAGE_FORWARD] = {ox, oy + offset + thumb, ox + breadth,
                                                 oy + length};
    } else {
        m_HitRect[SCROLLBAR_HIT_PAGE_BACK] = {ox, oy, ox + offset, oy + breadth};
        m_HitRect[SCROLLBAR_HIT_THUMB] = {ox + offset, oy, ox + offset + thumb, oy + breadth};
        m_HitRect[SCROLLBAR_HIT_PAGE_FORWARD] = {ox + offset + thumb, oy, ox + length,
                                                 oy + breadth};
    }
}

DWORD CScrollBarForm::HitPart(INT32 x, INT32 y) const {
    // The arrows come first in the index order, so they win where a custom part rectangle overlaps
    // the track.
    for (DWORD part = 0; part < SCROLLBAR_HIT_NONE; ++part) {
        if (Contains(m_HitRect[part], x, y)) {
            const bool page = part == SCROLLBAR_HIT_PAGE_FORWARD || part == SCROLLBAR_HIT_PAGE_BACK;
            // In this mode the page areas count as thumb, so pressing anywhere on the track starts
            // a drag instead of a page step.
            return page && (m_Mode & SCROLLBAR_TRACK_IS_THUMB) != 0 ? SCROLLBAR_HIT_THUMB : part;
        }
    }
    return SCROLLBAR_HIT_NONE;
}

bool CScrollBarForm::IsOnPart(INT32 x, INT32 y) {
    // The item may have been placed elsewhere since the last message, so the screen rectangles are
    // refreshed before the test.
    UpdateHitRects();
    return std::any_of(std::begin(m_HitRect), std::end(m_HitRect),
                       [&](const RECT& rect) { return Contains(rect, x, y); });
}

bool CScrollBarForm::InDragArea(INT32 x, INT32 y) const {
    const INT32 ox = OriginX();
    const INT32 oy = OriginY();
    // The margin applies on all four sides. A track 10 wide and 200 high at (100, 50) accepts x
    // from 68 to 141 and y from 18 to 281.
    const RECT area{ox - kDragMargin, oy - kDragMargin, ox + m_PartRect[2].w + kDragMargin,
                    oy + m_PartRect[2].h + kDragMargin};
    return Contains(area, x, y);
}

// ---- setters --------------------------------------------------------------------------------

void CScrollBarForm::SetValue(INT32 value) {
    // Setting a value sends no notification. Only the input handlers report a new position.
    m_Position = Limit(value, 0, m_Range);
    PositionToOffset();
    UpdateHitRects();
}

void CScrollBarForm::Move(INT32 delta, bool pageRange) {
    // The sum is formed in 64 bits so that a huge delta stops at an end of the range instead of
    // wrapping. Callers compare the position before and after to learn whether it changed.
    const INT64 moved = static_cast<INT64>(m_Position) + delta;
    m_Position = Limit(ToInt32(moved), 0, pageRange ? m_Range - m_Page : m_Range);
    PositionToOffset();
    UpdateHitRects();
}

void CScrollBarForm::MoveThumb(INT32 delta) {
    // Here the offset leads and the position follows. The thumb keeps its exact pixel even if that
    // lies between two positions.
    m_ThumbOffset = Limit(ToInt32(static_cast<INT64>(m_ThumbOffset) + delta), 0, m_Travel);
    OffsetToPosition();
    UpdateHitRects();
}

void CScrollBarForm::SetRange(INT32 range) {
    // The lower limit of 1 keeps the range usable as a divisor. Page and position are then cut to
    // the new range, in that order of dependence.
    m_Range = Limit(range, 1, SCROLLBAR_MAX_RANGE);
    m_Page = std::min(m_Page, m_Range);
    m_Position = std::min(m_Position, m_Range);
    UpdateThumb();
    UpdateHitRects();
}

void CScrollBarForm::SetPage(INT32 page) {
    m_Page = Limit(page, 1, m_Range);
    UpdateThumb();
    UpdateHitRects();
}

void CScrollBarForm::SetThumbLength(INT32 length) {
    // The same call has two meanings: the real length for a fixed thumb, otherwise the smallest
    // length a proportional thumb may shrink to.
    if ((m_Mode & SCROLLBAR_FIXED_THUMB) != 0) {
        m_ThumbLength = Limit(length, 0, TrackLength());
    } else {
        m_MinThumb = Limit(length, 1, TrackLength());
    }
    UpdateThumb();
    UpdateHitRects();
}

// ---- notifications and state ----------------------------------------------------------------

bool CScrollBarForm::Notify(DWORD code, UINT_PTR value, BYTE byMouse) {
    return NotifyParent(m_pItem, code, value, byMouse);
}

bool CScrollBarForm::NotifyPosition() {
    return Notify(NOTIFY_POSITION, static_cast<UINT_PTR>(m_Position), 0);
}

// Reports the leave of the old part before the enter of the new one. The current part changes only
// after the enter notice returns, so the parent still reads the old one during both.
bool CScrollBarForm::SetCurrentPart(DWORD part, bool force) {
    if (part != m_Current) {
        if (m_Current < SCROLLBAR_HIT_NONE && !Notify(NOTIFY_PART_LEAVE, m_Current, 1)) {
            return false;
        }
        if (part < SCROLLBAR_HIT_NONE) {
            if (!Notify(NOTIFY_PART_ENTER, part, 1)) {
                return false;
            }
            m_Current = part;
        } else {
            m_Current = SCROLLBAR_HIT_NONE;
        }
        m_State = m_Current < SCROLLBAR_HIT_NONE ? PartCurrent : Focused;
        return true;
    }
    // After a press the part may be unchanged. Forcing sends the enter notice again and brings the
    // state back from pressed or dragging to PartCurrent.
    if (m_Current < SCROLLBAR_HIT_NONE && force) {
        if (!Notify(NOTIFY_PART_ENTER, m_Current, 1)) {
            return false;
        }
        m_State = PartCurrent;
    }
    return true;
}

bool CScrollBarForm::Drag(INT32 x, INT32 y) {
    // Movement is measured from where the drag began, not from the last record. Overshooting an
    // end therefore adds up no error: the thumb stays there until the pointer comes back.
    const INT32 moved = IsVertical() ? y - m_DragY : x - m_DragX;
    const INT32 before = m_ThumbOffset;
    m_ThumbOffset = Limit(ToInt32(static_cast<INT64>(m_DragOffset) + moved), 0, m_Travel);
    OffsetToPosition();
    if ((m_Mode & SCROLLBAR_SNAP) != 0) {
        // Moves the thumb onto the nearest position. With span 4 and travel 100, offset 30 gives
        // position 1, and the thumb goes to 25.
        PositionToOffset();
    }
    UpdateHitRects();
    // Compares pixels, not positions, so a small movement can report the same position again.
    return m_ThumbOffset == before || NotifyPosition();
}

bool CScrollBarForm::StepByPart(DWORD held) {
    const INT32 before = m_Position;
    // The arrows move by 1, or by a page while the decide key is held. The page areas always move
    // by a page and always stop at range minus page, whatever the mode.
    const INT32 step = (held & kDecide) != 0 ? m_Page : 1;
    const bool pageRange = (m_Mode & SCROLLBAR_PAGE_RANGE) != 0;
    switch (m_Current) {
        case SCROLLBAR_HIT_INCREMENT:
            Move(step, pageRange);
            break;
        case SCROLLBAR_HIT_DECREMENT:
            Move(-step, pageRange);
            break;
        case SCROLLBAR_HIT_PAGE_FORWARD:
            Move(m_Page, true);
            break;
        case SCROLLBAR_HIT_PAGE_BACK:
            Move(-m_Page, true);
            break;
        default:
            break;
    }
    return m_Position != before;
}

bool CScrollBarForm::KeyScroll(const SInputRecord& input, bool pressedOnly, bool* handled) {
    *handled = false;
    if ((m_Mode & SCROLLBAR_NO_KEYS) != 0) {
        return true;
    }
    // A scroll starts only on a fresh key press. Once it runs, key repeats continue it.
    const DWORD keys = pressedOnly ? input.pressed : input.pressed | input.repeated;
    const DWORD back = IsVertical() ? kUp : kLeft;
    const DWORD forward = IsVertical() ? kDown : kRight;
    INT32 delta = 0;
    DWORD part = SCROLLBAR_HIT_NONE;
    // If both directions arrive in one record, backward wins.
    if ((keys & back) != 0) {
        delta = -1;
        part = SCROLLBAR_HIT_DECREMENT;
    } else if ((keys & forward) != 0) {
        delta = 1;
        part = SCROLLBAR_HIT_INCREMENT;
    } else {
        return true;
    }
    if ((input.held & kDecide) != 0) {
        delta *= m_Page;
    }
    // The arrow button matching the key becomes the current part, so the parent can show it
    // pressed. When it is already current, only a fresh press is reported and repeats are not.
    if (part != m_Current) {
        if (m_Current < SCROLLBAR_HIT_NONE && !Notify(NOTIFY_PART_LEAVE, m_Current, 0)) {
            return false;
        }
        m_Current = part;
        if (!Notify(NOTIFY_PART_PRESS, part, 0)) {
            return false;
        }
    } else if (pressedOnly && !Notify(NOTIFY_PART_PRESS, part, 0)) {
        return false;
    }
    const INT32 before = m_Position;
    Move(delta, (m_Mode & SCROLLBAR_PAGE_RANGE) != 0);
    if (m_Position != before && !NotifyPosition()) {
        return false;
    }
    // The state is entered even if the position was already at its end, so that the key release is
    // still followed and reported.
    m_State = KeyScrolling;
    m_pItem->SetCapture();
    *handled = true;
    return true;
}

bool CScrollBarForm::EndPress(bool reportLeave, bool force) {
    if (reportLeave && !Notify(NOTIFY_PART_LEAVE, m_Current, 1)) {
        return false;
    }
    m_pItem->ReleaseCapture();
    m_pItem->RequestHitTest();
    // The pointer may have moved during the press, so the part now under it becomes current.
    return SetCurrentPart(m_Hover, force);
}

// ---- input handlers -------------------------------------------------------------------------

bool CScrollBarForm::HandleInput(const SInputRecord& input) {
    UpdateHitRects();
    bool handled = false;
    switch (m_State) {
        case Initial:
            return true;
        case Focused:
            // A destroyed bar counts as handled, so that the procedure returns at once.
            return !KeyScroll(input, true, &handled) || handled;
        case PartCurrent:
            return OnPartPress(input);
        case PartPressed:
            return OnPressedInput(input);
        case PartOff:
            if ((input.held & kLeftClick) == 0) {
                EndPress(true, false);
            }
            return true;
        case Dragging:
            return OnDragRelease(input);
        case DragOutside:
            // HandleMouse has already put the thumb back when the pointer left the drag area, so
            // releasing the button out here keeps the old position.
            if ((input.held & kLeftClick) == 0) {
                EndPress(m_Hover != m_Current, true);
            }
            return true;
        case KeyScrolling:
            return OnKeyHold(input);
        default:
            return false;
    }
}

bool CScrollBarForm::OnPartPress(const SInputRecord& input) {
    bool handled = false;
    // Keys go first. Without a handled key the record may still be a click on the current part.
    if (!KeyScroll(input, true, &handled) || handled) {
        return true;
    }
    if (m_Current >= SCROLLBAR_HIT_NONE) {
        m_State = Focused;
        return false;
    }
    if ((input.held & kLeftClick) == 0) {
        return false;
    }
    if (!Notify(NOTIFY_PART_PRESS, m_Current, 1)) {
        return true;
    }
    if (m_Current == SCROLLBAR_HIT_THUMB) {
        // Remembered as the base of the drag and as the place to return to if the pointer leaves
        // the drag area.
        m_DragOffset = m_ThumbOffset;
        if ((m_Mode & SCROLLBAR_TRACK_IS_THUMB) == 0) {
            m_DragX = m_LastX;
            m_DragY = m_LastY;
            // A delta of 0 leaves the thumb in place and recomputes the position from its offset,
            // so the notice that follows matches the thumb.
            MoveThumb(0);
            if (!NotifyPosition()) {
                return true;
            }
        } else {
            // The thumb's centre goes to the pointer.
            const RECT& thumb = m_HitRect[SCROLLBAR_HIT_THUMB];
            // The centre serves as the grip. A vertical thumb 20 high at 100 has its centre at
            // 110, so a pointer at 150 moves it by 40, as far as the track allows.
            m_DragX = thumb.left + ((thumb.right - thumb.left) >> 1);
            m_DragY = thumb.top + ((thumb.bottom - thumb.top) >> 1);
            if (!Drag(m_LastX, m_LastY)) {
                return true;
            }
        }
        m_pItem->SetCapture();
        m_State = Dragging;
        return true;
    }
    // The first step happens on the press itself. Further ones come from button repeats in
    // OnPressedInput.
    if (StepByPart(input.held) && !NotifyPosition()) {
        return true;
    }
    m_pItem->SetCapture();
    m_State = PartPressed;
    return true;
}

bool CScrollBarForm::OnPressedInput(const SInputRecord& input) {
    if ((input.held & kLeftClick) != 0) {
        // The result of the notice can be ignored, because nothing of the bar is used after it.
        if ((input.repeated & kLeftClick) != 0 && StepByPart(input.held)) {
            NotifyPosition();
        }
        return true;
    }
    EndPress(m_Hover != m_Current, true);
    return true;
}

bool CScrollBarForm::OnDragRelease(const SInputRecord& input) {
    if ((input.held & kLeftClick) != 0) {
        return true;
    }
    m_Position = Limit(m_Position, 0, m_Range);
    // During a drag the thumb may rest between two positions. On release it settles on the pixel
    // that belongs to the position.
    PositionToOffset();
    UpdateHitRects();
    if (NotifyPosition()) {
        EndPress(m_Hover != m_Current, true);
    }
    return true;
}

bool CScrollBarForm::OnKeyHold(const SInputRecord& input) {
    bool handled = false;
    if (!KeyScroll(input, false, &handled) || handled) {
        return true;
    }
    const DWORD arrows = IsVertical() ? (kUp | kDown) : (kLeft | kRight);
    // A held arrow key without a repeat in this record keeps the scroll alive. Only the two keys
    // of the bar's own axis count.
    if ((m_Mode & SCROLLBAR_NO_KEYS) != 0 || (input.held & arrows) != 0) {
        return true;
    }
    if (!Notify(NOTIFY_PART_LEAVE, m_Current, 0)) {
        return true;
    }
    m_pItem->ReleaseCapture();
    // The scroll was not made by the pointer, so the old hover is dropped until the next mouse
    // record sets it.
    m_Hover = SCROLLBAR_HIT_NONE;
    // The current part stays on the arrow.
    m_State = PartCurrent;
    return true;
}

bool CScrollBarForm::HandleMouse(const SMouseRecord& mouse) {
    UpdateHitRects();
    m_Hover = HitPart(mouse.x, mouse.y);
    // Button records are handled without coordinates, so a drag starts from this stored point.
    m_LastX = mouse.x;
    m_LastY = mouse.y;
    switch (m_State) {
        case Focused:
        case PartCurrent:
            SetCurrentPart(m_Hover, false);
            return true;
        case PartPressed:
            // Leaving the part pauses its repeats, since they are taken only in PartPressed. Page
            // steps can cause this too: once the thumb has arrived under the pointer, the next
            // mouse record finds a different part.
            if (m_Hover != m_Current && Notify(NOTIFY_PART_PRESS_LEFT, m_Current, 1)) {
                m_State = PartOff;
            }
            return true;
        case PartOff:
            // Only a return to the part first pressed resumes the press. Other parts do not react
            // while the button is down.
            if (m_Hover == m_Current && Notify(NOTIFY_PART_PRESS, m_Current, 1)) {
                m_State = PartPressed;
            }
            return true;
        case Dragging:
            if (InDragArea(mouse.x, mouse.y)) {
                Drag(mouse.x, mouse.y);
                return true;
            }
            // Out of the area the thumb goes back to where the drag began.
            m_ThumbOffset = Limit(m_DragOffset, 0, m_Travel);
            OffsetToPosition();
            UpdateHitRects();
            // The parent has to learn of the restored position as well, because it was told of the
            // ones in between.
            if (Notify(NOTIFY_PART_PRESS_LEFT, m_Current, 1) && NotifyPosition()) {
                m_State = DragOutside;
            }
            return true;
        case DragOutside:
            // The drag resumes from its original start point. The order of the tests matters: if
            // either notice destroys the bar, the state is not written.
            if (InDragArea(mouse.x, mouse.y) && Notify(NOTIFY_PART_PRESS, m_Current, 1) &&
                Drag(mouse.x, mouse.y)) {
                m_State = Dragging;
            }
            return true;
        default:
            // The initial and the key-scrolling states swallow the mouse.
            return true;
    }
}

bool CScrollBarForm::HandleWheel(const SWheelRecord& wheel) {
    // The wheel is refused during presses, drags and key scrolling, where it would change the
    // position under them.
    if (m_State != Focused && m_State != PartCurrent) {
        return false;
    }
    const INT32 before = m_Position;
    // The sign is turned, so positive steps go towards the start: 3 lines and 1 step give -3.
    const INT64 delta = -static_cast<INT64>(wheel.lines) * wheel.steps;
    Move(ToInt32(delta), (m_Mode & SCROLLBAR_PAGE_RANGE) != 0);
    if (m_Position != before) {
        NotifyPosition();
    }
    return true;
}

bool CScrollBarForm::OnKillFocus() {
    if (m_Current < SCROLLBAR_HIT_NONE && !Notify(NOTIFY_PART_LEAVE, m_Current, 1)) {
        return false;
    }
    // The fields are reset before the last notice, so the parent finds the bar without a current
    // part and nothing is written afterwards.
    m_Current = SCROLLBAR_HIT_NONE;
    m_Hover = SCROLLBAR_HIT_NONE;
    m_State = Focused;
    return Notify(NOTIFY_FOCUS_LOST, 0, 0);
}

bool CScrollBarForm::OnSetFocus(bool byMouse) {
    m_Current = SCROLLBAR_HIT_NONE;
    m_Hover = SCROLLBAR_HIT_NONE;
    // This takes a new bar out of Initial, the state in which input is swallowed.
    m_State = Focused;
    return Notify(byMouse ? NOTIFY_FOCUS_BY_MOUSE : NOTIFY_FOCUS_BY_KEY, 0, 0);
}

// ---- procedure and helpers ------------------------------------------------------------------

DWORD ScrollBarProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    // Lifetime messages are handled first. What follows relies on the user data pointing to the
    // bar.
    if (DWORD result = 0; HandleFormLifetime<CScrollBarForm, SScrollBarParam>(
            item, message, parameter, userData, &result)) {
        return result;
    }
    auto* form = reinterpret_cast<CScrollBarForm*>(userData);
    if (form == nullptr) {
        return DefaultItemProc(item, message, parameter, userData);
    }
    switch (message) {
        case FM_INPUT:
            // True also covers a bar destroyed during the call, so neither the bar nor the default
            // procedure is used after it.
            if (form->HandleInput(*static_cast<const SInputRecord*>(parameter))) {
                return 0;
            }
            break;
        case FM_MOUSE:
            if (form->HandleMouse(*static_cast<const SMouseRecord*>(parameter))) {
                return 0;
            }
            break;
        case FM_WHEEL:
            if (form->HandleWheel(*static_cast<const SWheelRecord*>(parameter))) {
                return 0;
            }
            break;
        case FM_KILLFOCUS:
            // False means the bar is gone, so the default procedure is skipped. Otherwise it still
            // gets the focus message.
            if (!form->OnKillFocus()) {
                return 0;
            }
            break;
        case FM_SETFOCUS:
            if (!form->OnSetFocus(static_cast<const SSetFocusRecord*>(parameter)->byMouse != 0)) {
                return 0;
            }
            break;
        case FM_HITTEST:
            if ((form->GetMode() & SCROLLBAR_HIT_PARTS_ONLY) != 0) {
                const auto* point = static_cast<const SPointRecord*>(parameter);
                return form->IsOnPart(point->x, point->y) ? 1 : 0;
            }
            break;
        default:
            break;
    }
    return DefaultItemProc(item, message, parameter, userData);
}

namespace {

// Refuses what the bar functions cannot work with: no bar, no range, a step of 0.
bool CheckBarRange(const CScrollBarForm* bar, const INT32* range) {
    if (bar == nullptr || range == nullptr || range[2] == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

} // namespace

bool SetScrollBarValue(CScrollBarForm* bar, const INT32* range, INT32 value) {
    if (!CheckBarRange(bar, range)) {
        return false;
    }
    // Values below the minimum go to position 0. Those above the maximum are cut to it below.
    if (value < range[0]) {
        bar->SetValue(0);
        return true;
    }
    const INT64 limited = std::min(value, range[1]);
    // The division drops the remainder: with {10, 50, 5} the value 32 gives 22 / 5, position 4.
    bar->SetValue(ToInt32((limited - range[0]) / range[2]));
    return true;
}

bool SetScrollBarRange(CScrollBarForm* bar, const INT32* range) {
    if (!CheckBarRange(bar, range)) {
        return false;
    }
    // With {0, 100, 5, 4} the bar gets 20 positions and a page of 4. The page counts positions,
    // not value units, and is set second because it is limited by the new range.
    bar->SetRange(ToInt32((static_cast<INT64>(range[1]) - range[0]) / range[2]));
    bar->SetPage(range[3]);
    return true;
}

bool GetScrollBarPartRect(CScrollBarForm* bar, DWORD part, INT32* out) {
    if (bar == nullptr || part > SCROLLBAR_PART_TRACK || out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const SScrollBarRect& rect = bar->GetPartRect(part);
    // Turns corner and size back into edges, the reverse of SetPartRect.
    out[0] = rect.x;
    out[1] = rect.y;
    out[2] = rect.x + rect.w;
    out[3] = rect.y + rect.h;
    return true;
}

} // namespace GsUIF
