/*
 * Turns mouse and action input into a choice from a sliding menu. The button group finds the
 * hovered entry, shows its highlight and latches a click; the menu polls that latch while it is
 * open and runs a state machine through opening, open, decided, closing or kept open. Both keep
 * offsets so that panel parts and highlights slide together. The menu needs its parts and buttons
 * set up before it is opened, and then one Update per frame. A decision of -1 means cancelled.
 */
#include "game/dungeon/CockpitMenu.h"

#include <new>

#include "common/soundcontrol/SoundControl.h"
#include "game/dungeon/CockpitLayout.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kSeHover = 0;
constexpr DWORD kSeDecide = 1;
constexpr DWORD kGreyEntry = 0x808080;
constexpr DWORD kLitEntry = 0xFFFFFF;

} // namespace

SCockpitInput CurrentCockpitInput() {
    SCockpitInput in;
    in.mouseX = g_Input.GetMouseX();
    in.mouseY = g_Input.GetMouseY();
    // The input object reports stillness, so the flag is inverted here.
    in.mouseMoved = !g_Input.IsMouseUnmoved();
    in.held = g_Input.GetHeldActions();
    in.pressed = g_Input.GetPressedActions();
    in.released = g_Input.GetReleasedActions();
    return in;
}

// ---- CDungeonCockpitButton ----

HRESULT CDungeonCockpitButton::Create(CVTexture* texture, CGsSprite* sprite,
                                      const SSimpleButtonRecord* buttons, INT32 buttonCount,
                                      const SGraphicPartRecord* parts, INT32 partCount) {
    if (texture == nullptr || buttons == nullptr || parts == nullptr || buttonCount < 0 ||
        partCount < 0) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : bad arguments");
    }
    // Drops the previous set first, so a repeated Create starts from empty arrays and zero counts.
    Release();
    m_Buttons.reset(new (std::nothrow) CSimpleButton[size_t(buttonCount)]);
    m_Parts.reset(new (std::nothrow) CGraphicParts[size_t(partCount)]);
    m_PartBases.reset(new (std::nothrow) POINT[size_t(partCount)]);
    if (!m_Buttons || !m_Parts || !m_PartBases) {
        Release();
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error : out of memory");
    }
    // The counts are set only once all three arrays exist, so loops bounded by them never index a
    // missing array.
    m_ButtonCount = buttonCount;
    m_PartCount = partCount;
    for (INT32 i = 0; i < buttonCount; ++i) {
        const HRESULT hr = m_Buttons[size_t(i)].Create(&buttons[i]);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : button %d", i);
        }
    }
    for (INT32 i = 0; i < partCount; ++i) {
        CGraphicParts& part = m_Parts[size_t(i)];
        const HRESULT hr = part.CreateFromRecord(texture, sprite, parts[i]);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : part %d", i);
        }
        part.SetOffset(float(parts[i].x), float(parts[i].y));
        // The record's own offset is kept apart because SetOffset on a part replaces the old
        // value; each slide step is computed from this base.
        m_PartBases[size_t(i)] = POINT{parts[i].x, parts[i].y};
        // Highlight 1, which the star menu's close button selects, is blended additively; the
        // others are drawn normally.
        part.SetDrawMode(i == 1 ? BLEND_ADD : BLEND_NORMAL);
        part.SetVisible(false);
    }
    m_Clicked = m_Pressed = m_ClickedByMouse = m_Refresh = false;
    m_Decided = -1;
    m_Hover = -1;
    return S_OK;
}

void CDungeonCockpitButton::Release() {
    m_Buttons.reset();
    m_Parts.reset();
    m_PartBases.reset();
    m_ButtonCount = 0;
    m_PartCount = 0;
    m_Clicked = m_Pressed = m_ClickedByMouse = m_Refresh = false;
}

// Tests run in priority order: cancel, left release, left held, then hover. The early returns
// freeze m_Hover while the button is held on an entry, so dragging to a neighbour does not switch
// the choice.
void CDungeonCockpitButton::ReadInput(const SCockpitInput& in) {
    if (in.Released(CockpitActionRightClick) || in.Released(CockpitActionCancel)) {
        // Clearing the hover before latching the click makes TakeDecision deliver -1, which the
        // menu takes as cancel.
        m_Hover = -1;
        m_Clicked = true;
        return;
    }
    if (in.Released(CockpitActionLeftClick)) {
        // The release must still lie on the entry that was hovered; letting go elsewhere drops the
        // click.
        if (m_Hover >= 0 && m_Buttons[size_t(m_Hover)].HitTest(in.mouseX, in.mouseY)) {
            m_Clicked = true;
            m_ClickedByMouse = true;
            PlayStaticSe(kSeDecide);
        }
        m_Pressed = false;
        return;
    }
    if (in.Held(CockpitActionLeftClick) && m_Hover >= 0) {
        m_Pressed = true;
        m_Cursor.SetMode(CCursorAnimation::ModeHold);
        return;
    }
    m_Pressed = false;
    // A resting mouse keeps the current hover, unless a refresh was requested because the menu may
    // have appeared under the cursor.
    if (!in.mouseMoved && !m_Refresh) {
        return;
    }
    m_Refresh = false;
    for (INT32 i = 0; i < m_ButtonCount; ++i) {
        if (m_Buttons[size_t(i)].HitTest(in.mouseX, in.mouseY)) {
            // Sound and blink restart on a change of entry, not on each movement inside the same
            // one.
            if (i != m_Hover) {
                PlayStaticSe(kSeHover);
                m_Cursor.SetMode(CCursorAnimation::ModeBlink);
            }
            m_Hover = i;
            return;
        }
    }
    m_Hover = -1;
    for (INT32 i = 0; i < m_ButtonCount; ++i) {
        m_Buttons[size_t(i)].SetState(CSimpleButton::StateNormal);
    }
    m_Clicked = false;
    m_Pressed = false;
}

// Rebuilds all looks from m_Hover and m_Pressed each frame: everything is reset first, so at most
// one button is focused and one highlight visible.
void CDungeonCockpitButton::UpdateLooks() {
    for (INT32 i = 0; i < m_ButtonCount; ++i) {
        m_Buttons[size_t(i)].SetState(CSimpleButton::StateNormal);
    }
    for (INT32 i = 0; i < m_PartCount; ++i) {
        m_Parts[size_t(i)].SetVisible(false);
    }
    if (m_Hover < 0 || m_Hover >= m_ButtonCount) {
        return;
    }
    CSimpleButton& button = m_Buttons[size_t(m_Hover)];
    button.SetState(m_Pressed ? CSimpleButton::StatePressed : CSimpleButton::StateFocused);
    if (button.GetPart() < DWORD(m_PartCount)) {
        CGraphicParts& part = m_Parts[button.GetPart()];
        // The position comes from the button and the offset from the highlight's record. Star
        // entry 2 gives position (222, 175) while the offset stays (-8, -4) at rest.
        part.SetPosition(float(button.GetHitRect().left), float(button.GetHitRect().top));
        part.SetVisible(true);
    }
}

void CDungeonCockpitButton::Update(DWORD ms, const SCockpitInput& input) {
    m_Timer += ms;
    // Input comes before the looks so that the highlight shows this frame's hover.
    ReadInput(input);
    UpdateLooks();
    m_Cursor.Update(ms);
    for (INT32 i = 0; i < m_ButtonCount; ++i) {
        m_Buttons[size_t(i)].UpdateBlink(ms);
    }
}

// Consumes the latched click, so each click is reported once. True does not mean an entry was
// chosen: after a cancel m_Decided is -1.
bool CDungeonCockpitButton::TakeDecision() {
    if (!m_Clicked) {
        return false;
    }
    m_Decided = m_Hover;
    m_Clicked = false;
    return true;
}

// Moves the highlights but not the buttons' hit areas. With the star menu hidden at (0, 525),
// highlight 0 with base (-8, -4) gets offset (-8, 521).
void CDungeonCockpitButton::SetOffset(INT32 x, INT32 y) {
    m_OffsetX = x;
    m_OffsetY = y;
    for (INT32 i = 0; i < m_PartCount; ++i) {
        m_Parts[size_t(i)].SetOffset(float(m_PartBases[size_t(i)].x + x),
                                     float(m_PartBases[size_t(i)].y + y));
    }
}

HRESULT CDungeonCockpitButton::Draw() {
    for (INT32 i = 0; i < m_PartCount; ++i) {
        CGraphicParts& part = m_Parts[size_t(i)];
        // All highlights share the cursor animation's value as alpha, which makes the visible one
        // pulse.
        part.SetAlpha(m_Cursor.GetValue());
        const HRESULT hr = part.Draw();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : part %d", i);
        }
    }
    return S_OK;
}

// ---- CDungeonCockpitMenu ----

HRESULT CDungeonCockpitMenu::Setup(CGraphicParts* const* parts, INT32 count, INT32 shownX,
                                   INT32 shownY, INT32 hiddenX, INT32 hiddenY) {
    if (parts == nullptr || count < 0) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : bad part list");
    }
    // Copies the pointers only; the parts belong to the caller and must outlive this list or be
    // dropped through Release.
    m_Parts.assign(parts, parts + count);
    m_Shown = POINT{shownX, shownY};
    m_Hidden = POINT{hiddenX, hiddenY};
    SetOffset(float(hiddenX), float(hiddenY));
    return S_OK;
}

void CDungeonCockpitMenu::Release() {
    m_Parts.clear();
    m_Buttons.Release();
}

void CDungeonCockpitMenu::SetOffset(float x, float y) {
    m_OffsetX = x;
    m_OffsetY = y;
    for (CGraphicParts* part : m_Parts) {
        if (part != nullptr) {
            part->SetOffset(x, y);
        }
    }
    // Highlights take whole pixels, so the fraction is cut: a slide value of 262.5 moves them by
    // 262.
    m_Buttons.SetOffset(INT32(x), INT32(y));
}

// Entry i is coloured through part i + 1, because part 0 of the list belongs to no entry. The
// index must lie within 0 and kEntries - 1.
void CDungeonCockpitMenu::EnableEntry(INT32 i, bool on) {
    m_Enabled[i] = on;
    if (i < m_Buttons.GetButtonCount()) {
        m_Buttons.GetButton(i)->Enable(on);
    }
    if (size_t(i + 1) < m_Parts.size() && m_Parts[size_t(i + 1)] != nullptr) {
        m_Parts[size_t(i + 1)]->SetColour(on ? kLitEntry : kGreyEntry);
    }
}

// Mode 1 counts A as zero and mode 2 counts B as zero. With A = 3 and B = 2, mode 0 enables
// entries 0 to 3 and 11; mode 1 leaves 1 and 11. Entry 11 needs no stars, so the menu can be left
// with any non-negative counts.
void CDungeonCockpitMenu::SetEntryCounts(INT32 countA, INT32 countB, DWORD mode) {
    m_Counts[0] = mode == 1 ? 0 : countA;
    m_Counts[1] = mode == 2 ? 0 : countB;
    for (INT32 i = 0; i < kEntries; ++i) {
        const bool met = m_Counts[0] >= cockpit::kStarThresholds[i][0] &&
                         m_Counts[1] >= cockpit::kStarThresholds[i][1];
        EnableEntry(i, met);
        // Entries 0 and 1 go on to the member choice.
        m_Closes[i] = i >= 2;
    }
}

// No entry closes the menu in this setup, so a chosen one leaves it kept open; part colours are
// not touched.
void CDungeonCockpitMenu::EnableAll() {
    for (INT32 i = 0; i < kEntries; ++i) {
        m_Enabled[i] = true;
        m_Closes[i] = false;
        if (i < m_Buttons.GetButtonCount()) {
            m_Buttons.GetButton(i)->Enable(true);
        }
    }
}

// Even without animation the state stays at opening until the next Update, which also clears
// m_Finished.
void CDungeonCockpitMenu::Open(bool animate) {
    m_State = StateOpening;
    m_Decided = -1;
    m_Time = 0;
    m_AnimateOpen = animate;
    if (animate) {
        m_SlideX.StartMs(kSlideMs, float(m_Hidden.x), float(m_Shown.x), 2);
        m_SlideY.StartMs(kSlideMs, float(m_Hidden.y), float(m_Shown.y), 2);
    } else {
        SetOffset(float(m_Shown.x), float(m_Shown.y));
    }
    // The mouse may already rest on an entry, so hover is tested once without movement.
    m_Buttons.RequestRefresh();
}

void CDungeonCockpitMenu::Close(bool force, bool animate) {
    // Unless forced, a decided entry that does not close the menu keeps it on screen.
    if (m_Decided >= 0 && m_Decided < kEntries && !force && !m_Closes[m_Decided]) {
        m_State = StateKeptOpen;
        return;
    }
    m_State = StateClosing;
    m_Time = 0;
    m_AnimateClose = animate;
    if (animate) {
        m_SlideX.StartMs(kSlideMs, float(m_Shown.x), float(m_Hidden.x), 2);
        m_SlideY.StartMs(kSlideMs, float(m_Shown.y), float(m_Hidden.y), 2);
    } else {
        SetOffset(float(m_Hidden.x), float(m_Hidden.y));
    }
}

// Returns a kept-open menu to input without sliding; m_Decided holds the old choice until a new
// one is made.
void CDungeonCockpitMenu::Resume() {
    m_Finished = false;
    m_State = StateOpen;
}

void CDungeonCockpitMenu::ApplySlides() {
    SetOffset(m_SlideX.GetValue(), m_SlideY.GetValue());
}

void CDungeonCockpitMenu::Update(DWORD ms, const SCockpitInput& input) {
    switch (m_State) {
        case StateOpening:
            m_Time += ms;
            m_Finished = false;
            if (m_AnimateOpen) {
                m_SlideX.AdvanceMs(ms);
                m_SlideY.AdvanceMs(ms);
                ApplySlides();
            }
            if (m_Time >= kSlideMs || !m_AnimateOpen) {
                // Snaps to the exact end position, whatever the last frame's length left in the
                // slides.
                SetOffset(float(m_Shown.x), float(m_Shown.y));
                m_Time = 0;
                m_State = StateOpen;
            }
            break;
        case StateOpen:
            m_Buttons.Update(ms, input);
            if (m_Buttons.TakeDecision()) {
                const INT32 index = m_Buttons.GetDecided();
                // A click on a disabled entry has already been consumed by TakeDecision and is
                // simply ignored, so the menu stays open.
                if (index == -1 || (index < kEntries && m_Enabled[index])) {
                    m_Decided = index;
                    m_State = StateDecided;
                }
            }
            break;
        case StateDecided:
            m_Time += ms;
            // The choice stays on display for m_DecidedDelay before the menu moves on, and input
            // is not read meanwhile.
            if (m_Time >= m_DecidedDelay) {
                m_Time = 0;
                if (m_Decided >= 0 && !m_Closes[m_Decided]) {
                    m_State = StateKeptOpen;
                } else {
                    // Reached for a cancel or a closing entry; forced, so that Close cannot divert
                    // to the kept-open state.
                    Close(true, true);
                }
            }
            break;
        case StateClosing:
            m_Time += ms;
            m_Finished = false;
            if (m_AnimateClose) {
                m_SlideX.AdvanceMs(ms);
                m_SlideY.AdvanceMs(ms);
                ApplySlides();
            }
            if (m_Time >= kSlideMs || !m_AnimateClose) {
                m_Time = 0;
                m_Finished = true;
                m_State = StateClosed;
                SetOffset(float(m_Hidden.x), float(m_Hidden.y));
                // Has the hover tested afresh when the menu next reads input, since the mouse may
                // have moved while it was closed.
                m_Buttons.RequestRefresh();
            }
            break;
        case StateKeptOpen:
            // Reports completion while the menu is still visible; it stays in this state until
            // Resume, Close or Open is called.
            m_Finished = true;
            m_Time = 0;
            break;
        default:
            break;
    }
}
